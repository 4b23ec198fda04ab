// Dialogs on small and scaled screens: a dialog of any making (controls at fixed places, a layout that can
// shrink, a layout that cannot, a fixed size around a layout, one that resizes itself while it shows, one
// given a place off the screen) fits the screen it opens on with its whole frame, and every control can still
// be reached; one that fits is left as it was made.
#include "lib/controls/vdScreenFit.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>
#include <string>
#include <vector>

#include "lib/controls/MultiDialog.h"
#include "lib/controls/commonObjectsVisual.h"
#include "lib/controls/vdBrowseFolder.h"
#include "lib/controls/vdColorComboBoxPicker.h"
#include "lib/controls/vdDialogs.h"
#include "lib/controls/vdMessageDlgs.h"
#include "lib/controls/vdQuestions.h"
#include "tests/lib/controls/ScreenFitChecks.h"
#include "tests/support/TestSandbox.h"

namespace vd {
namespace {

using test::kSmallScreens;
using test::reachable;

// A dialog as the program's code makes one, with a button that accepts it.
struct MadeDialog {
  const char* kind;
  std::function<void(TvdForm& form, QPushButton& ok)> make;
  bool scrolls;  // on every small screen
};

// Controls at fixed places in a fixed size wider and taller than the screens, the OK button at the far corner.
void fixedPlaces(TvdForm& form, QPushButton& ok) {
  form.setFixedSize(700, 520);
  auto* field = new QLineEdit(&form);
  field->setObjectName("field");
  field->setGeometry(8, 8, 300, 24);
  auto* right = new QLineEdit(&form);
  right->setObjectName("right");
  right->setGeometry(480, 8, 212, 24);
  auto* far = new QLineEdit(&form);
  far->setObjectName("far");
  far->setGeometry(8, 440, 200, 24);
  ok.setGeometry(700 - 88, 520 - 36, 80, 28);
}

// A layout whose list would like much room but can do with little.
void shrinkingLayout(TvdForm& form, QPushButton& ok) {
  auto* layout = new QVBoxLayout(&form);
  auto* list = new QListWidget(&form);
  for (int i = 0; i < 60; ++i) list->addItem(QStringLiteral("line %1").arg(i));
  layout->addWidget(list, 1);
  layout->addWidget(&ok, 0, Qt::AlignRight);
  form.resize(760, 460);
}

// A layout whose content cannot be made smaller than the screens.
void stiffLayout(TvdForm& form, QPushButton& ok) {
  auto* layout = new QVBoxLayout(&form);
  auto* picture = new QLabel(QStringLiteral("a picture that keeps its size"), &form);
  picture->setMinimumSize(680, 500);
  layout->addWidget(picture);
  layout->addWidget(&ok, 0, Qt::AlignRight);
}

// A fixed size around a layout that can do with less (as the connection wizard is made).
void fixedAroundLayout(TvdForm& form, QPushButton& ok) {
  form.setFixedSize(504, 430);
  auto* layout = new QVBoxLayout(&form);
  layout->addWidget(new QLabel(QStringLiteral("A page"), &form));
  layout->addWidget(new QListWidget(&form), 1);
  layout->addWidget(&ok, 0, Qt::AlignRight);
}

TEST(DialogFit, EveryDialogFitsASmallScreenAndEveryControlCanBeReached) {
  const MadeDialog dialogs[] = {
      {"controls at fixed places", fixedPlaces, true},
      {"a layout that can shrink", shrinkingLayout, false},
      {"a layout that cannot", stiffLayout, true},
      {"a fixed size around a layout", fixedAroundLayout, false},
  };
  for (const MadeDialog& made : dialogs) {
    for (const test::TSmallScreen& screen : kSmallScreens) {
      SCOPED_TRACE(std::string(made.kind) + " on " + screen.name);
      auto* form = vdCreateForm<TvdForm>();
      auto* ok = new QPushButton(QStringLiteral("OK"), form);
      QObject::connect(ok, &QPushButton::clicked, form, &QDialog::accept);
      made.make(*form, *ok);
      const QSize designed = form->size();
      const bool sized = form->testAttribute(Qt::WA_Resized);  // else the size Qt gives it as it shows
      TDialogFit* fit = test::dialogFit(*form);
      ASSERT_NE(fit, nullptr) << "every base form fits itself";
      fit->fitInto(screen.area);
      form->show();
      QApplication::setActiveWindow(form);
      QApplication::processEvents();

      EXPECT_TRUE(screen.area.contains(test::outerRect(*form))) << "the frame, title bar included, lies on the screen";
      EXPECT_EQ(fit->Scroller() != nullptr, made.scrolls);
      if (sized) {
        EXPECT_EQ(fit->Wanted(), designed);
      }
      for (QWidget* control : form->findChildren<QWidget*>()) {
        if (qobject_cast<QPushButton*>(control) == nullptr && qobject_cast<QLineEdit*>(control) == nullptr) continue;
        EXPECT_TRUE(reachable(*control, screen.area)) << control->objectName().toStdString();
      }
      if (std::string(made.kind) == "controls at fixed places" && screen.area.height() == 480) {
        test::saveScreen(*form, screen.area, "dialogfit-fixed-places-640x480");
      }
      // Where it scrolls, a control reached by Tab comes into sight.
      if (fit->Scroller() != nullptr) {
        QScrollArea& scroller = *fit->Scroller();
        scroller.verticalScrollBar()->setValue(0);
        scroller.horizontalScrollBar()->setValue(0);
        ok->setFocusPolicy(Qt::StrongFocus);
        QWidget* before = ok->previousInFocusChain();
        before->setFocus();
        QTest::keyClick(before, Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), ok);
        const QRect inView(ok->mapTo(scroller.viewport(), QPoint(0, 0)), ok->size());
        EXPECT_TRUE(scroller.viewport()->rect().contains(inView)) << "the OK button came into sight";
      }
      QTest::mouseClick(ok, Qt::LeftButton);
      EXPECT_EQ(form->result(), QDialog::Accepted) << "a click on it answers the dialog";
      TvdCustomForm::Free(form);
    }
  }
}

TEST(DialogFit, ADialogThatFitsIsLeftAsItWasMadeAndCentred) {
  auto* form = vdCreateForm<TvdForm>();
  auto* ok = new QPushButton(QStringLiteral("OK"), form);
  ok->setGeometry(300, 250, 80, 28);
  form->setFixedSize(400, 300);
  const QRect area(0, 0, 1280, 1024);
  test::dialogFit(*form)->fitInto(area);
  form->show();
  QApplication::processEvents();
  EXPECT_EQ(form->size(), QSize(400, 300));
  EXPECT_EQ(form->minimumSize(), QSize(400, 300)) << "its limits are its code's";
  EXPECT_EQ(test::dialogFit(*form)->Scroller(), nullptr);
  EXPECT_EQ(ok->parentWidget(), form) << "its controls stay where its code put them";
  EXPECT_LE(std::abs(test::outerRect(*form).center().x() - area.center().x()), 1);
  EXPECT_LE(std::abs(test::outerRect(*form).center().y() - area.center().y()), 1);
  TvdCustomForm::Free(form);
}

// A place stored on a larger screen, or chosen by the dialog's own code, is brought back onto the screen.
TEST(DialogFit, APlaceOffTheScreenIsBroughtBackOntoIt) {
  const QRect area(0, 0, 640, 480);
  struct Case {
    QPoint place;
    bool whileShown;
  };
  for (const Case& c : {Case{{1000, 900}, false}, Case{{-300, -200}, false}, Case{{600, 20}, true}}) {
    SCOPED_TRACE(std::to_string(c.place.x()) + "," + std::to_string(c.place.y()));
    auto* form = vdCreateForm<TvdForm>();
    form->resize(300, 200);
    test::dialogFit(*form)->fitInto(area);
    if (!c.whileShown) form->move(c.place);
    form->show();
    QApplication::processEvents();
    if (c.whileShown) form->move(c.place);
    EXPECT_TRUE(area.contains(test::outerRect(*form)));
    EXPECT_EQ(form->size(), QSize(300, 200));
    TvdCustomForm::Free(form);
  }
}

// A dialog that grows while it shows (a panel that opens below its controls) scrolls when the screen is too
// small for it, and needs no scrolling once it is small again.
TEST(DialogFit, ADialogThatResizesItselfWhileShownKeepsFitting) {
  const QRect area(0, 0, 640, 400);
  auto* form = vdCreateForm<TvdForm>();
  form->setFixedWidth(357);
  form->setMinimumHeight(274);
  form->setMaximumHeight(490);
  form->resize(357, 274);
  auto* ok = new QPushButton(QStringLiteral("OK"), form);
  ok->setGeometry(268, 26, 81, 25);
  auto* panel = new QLineEdit(form);
  panel->setObjectName("panel");
  panel->setGeometry(8, 450, 341, 30);
  panel->hide();
  TDialogFit* fit = test::dialogFit(*form);
  fit->fitInto(area);
  form->show();
  QApplication::processEvents();
  EXPECT_EQ(form->height(), 274);

  panel->show();
  form->resize(357, 490);
  QApplication::processEvents();
  EXPECT_TRUE(area.contains(test::outerRect(*form)));
  EXPECT_LT(form->height(), 490);
  ASSERT_NE(fit->Scroller(), nullptr);
  EXPECT_TRUE(reachable(*panel, area)) << "the opened panel can be scrolled to";
  EXPECT_TRUE(reachable(*ok, area));

  panel->hide();
  form->resize(357, 274);
  QApplication::processEvents();
  EXPECT_EQ(form->height(), 274);
  EXPECT_EQ(fit->Scroller()->verticalScrollBar()->maximum(), 0) << "nothing to scroll at the short height";
  TvdCustomForm::Free(form);
}

// The dialogs of the controls as the program opens them, with long texts where they size themselves by their
// text, on small and scaled screens: the whole frame on the screen and every button within reach; Escape
// closes each. (The file dialogs have their own test, with their favourites panel.)
TEST(DialogFit, TheControlsDialogsFitASmallOrScaledScreen) {
  std::u16string longText;
  for (int i = 0; i < 200; ++i) longText += u"a long report line ";
  const test::TestSandbox sandbox;
  struct Dialog {
    const char* name;
    std::function<void()> open;
  };
  const Dialog dialogs[] = {
      {"browse-folder",
       [&] {
         TvdBrowseForFolderDialog folders;
         folders.Directory = sandbox.root().u16string();
         folders.Execute();
       }},
      {"question",
       [&] {
         vdAsk(longText,
               TvdQuestionButtonDefault::Create(u"&Yes", mrYes, TvdQuestionButtonDefault::Create(u"Cancel", mrCancel)),
               nullptr, 0);
       }},
      {"message", [&] { vdMessageDlg(longText, longText, mtError, msgDlgButton(mbOK) | msgDlgButton(mbCancel), 0); }},
      {"identity",
       [&] {
         vdMultiDialog(longText, 3, {u"Register", u"Unregister", u"Skip"});
       }},
      {"input",
       [] {
         std::u16string value = u"a name";
         InputQuery(u"New category", u"Name of the new category:", value);
       }},
      {"colour",
       [] {
         TSpTBXColorPickerSubMenuItem picker;
         picker.ChooseCustom();
       }},
  };
  for (const Dialog& dialog : dialogs) {
    for (const test::TSmallScreen& screen : kSmallScreens) {
      SCOPED_TRACE(std::string(dialog.name) + " on " + screen.name);
      bool shown = false;
      QPointer<QWidget> seen;
      QTimer::singleShot(0, [&] {
        QWidget* form = QApplication::activeModalWidget();
        if (form == nullptr) return;
        shown = true;
        seen = form;
        TDialogFit* fit = test::dialogFit(*form);
        EXPECT_NE(fit, nullptr) << "every dialog fits itself";
        if (fit != nullptr) fit->fitInto(screen.area);
        QApplication::processEvents();
        EXPECT_TRUE(screen.area.contains(test::outerRect(*form)))
            << "the frame, title bar included, lies on the screen";
        for (QAbstractButton* button : form->findChildren<QPushButton*>()) {
          if (!button->isVisibleTo(form)) continue;
          EXPECT_TRUE(reachable(*button, screen.area)) << button->text().toStdString();
        }
        if (screen.area.height() == 480) test::saveScreen(*form, screen.area, std::string("dialogfit-") + dialog.name);
        QWidget* focused = form->focusWidget() != nullptr ? form->focusWidget() : form;
        QTest::keyClick(focused, Qt::Key_Escape);
        if (!QTest::qWaitFor([&] { return seen == nullptr || !seen->isVisible(); }, 2000)) {
          ADD_FAILURE() << "Escape left it open";
          qobject_cast<QDialog*>(form)->reject();
        }
      });
      dialog.open();
      EXPECT_TRUE(shown) << "no dialog came up";
    }
  }
}

}  // namespace
}  // namespace vd

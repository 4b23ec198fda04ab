/*
 * These tests drive the hint window the way a person would and check three results: the answer
 * sent to the caller, whether the window still shows, and its geometry. A target made by the
 * fixture appends each message it receives to a shared list, so a test clicks or types and then
 * compares the whole list, which also catches an answer sent twice. ShowCoolHintHere hands back
 * the form, or null when it declines to show, and CloseCoolHint ends a round before the next hint
 * is opened. Placement is tested apart from answering, partly on plain rectangles that need no
 * real panel or icons.
 */
#include "lib/controls/CoolHintForm.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPainter>
#include <QPushButton>
#include <QRasterWindow>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "lib/controls/vdImageList.h"

namespace vd {
namespace {

using Answer = std::tuple<unsigned, std::uintptr_t, std::intptr_t>;

class CoolHintTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Closing comes first and the posted deferred deletions are flushed after it, so a form
    // awaiting deletion is gone before the next test starts. Both happen while the fixture still
    // exists, because the target's callback writes to its answers through a captured this.
    CloseCoolHint();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  TCoolHintTarget window() {
    return TCoolHintTarget::Window([this](unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
      answers.push_back({message, wParam, lParam});
    });
  }
  TCoolHintForm* show(TCoolHintTarget target, int x = 700, int y = 500) {
    // The text carries a carriage return between its two sentences; the label is expected to show
    // it as a line feed.
    return ShowCoolHintHere(std::move(target), x, y, 0, nullptr,
                            "New Updates of Vendalore are downloaded.\rDo you want to install them now?");
  }
  static QRect screen() { return QGuiApplication::primaryScreen()->geometry(); }

  std::vector<Answer> answers;
};

TEST_F(CoolHintTest, YesAndNoAnswerTheWindowAndClose) {
  struct Case {
    bool yes;
    std::uintptr_t wParam;
  };
  // Yes must send wParam 1 and No wParam 0, both with lParam 0. The list is emptied per round,
  // since both rounds share one fixture.
  for (const Case c : {Case{true, 1}, Case{false, 0}}) {
    answers.clear();
    TCoolHintForm* hint = show(window());
    ASSERT_NE(hint, nullptr);
    ASSERT_TRUE(hint->isVisible());
    EXPECT_FALSE(hint->SpTBXYes()->isHidden());
    EXPECT_EQ(hint->Label1()->text(),
              "New Updates of Vendalore are downloaded.\nDo you want to install them now?");
    (c.yes ? hint->SpTBXYes() : hint->SpTBXNo())->click();
    EXPECT_EQ(answers, (std::vector<Answer>{{kCoolHintAnswerMessage, c.wParam, 0}}));
    EXPECT_FALSE(hint->isVisible());
    CloseCoolHint();
  }
}

// Another program's window where the person types: a bare window of the window system, no widget of this
// application (so that the hint may show beside it). It keeps the keys it got, modifiers left out.
class TypingWindow : public QRasterWindow {
 public:
  std::vector<std::string> typed;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    // QTest::keyClick with a modifier also presses the modifier key itself, so Alt+Y arrives as
    // Alt and then Y with Alt held. Dropping the bare modifier leaves one entry per keystroke,
    // "Alt+Y", which can be compared with the expected list.
    const int key = event->key();
    if (key == Qt::Key_Alt || key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Meta) return;
    typed.push_back(QKeySequence(event->keyCombination()).toString().toStdString());
  }
};

// The question appears while the person types elsewhere: it takes nothing of the keyboard, and the keys that
// would answer it (a space on its focused button, Alt+Y, Enter, Alt+N, Escape) reach the other window. Once the
// person brings it forward (a click on it, or on the notification icon), its keys answer it, Escape as the close
// glyph does.
TEST_F(CoolHintTest, AQuestionLeavesTheKeyboardWhereThePersonTypesUntilBroughtForward) {
  // Text and picture are mouse clicks on the label and the image, while icon calls BringForward
  // directly. The table pairs these with both answers and with the variant that turns away first.
  enum class Road { text, picture, icon };
  struct Case {
    Road broughtBy;
    bool turnsAwayFirst;  // brought forward, then back to the other window, then forward again
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    std::uintptr_t wParam;
  };
  const Case cases[] = {
      {Road::text, false, Qt::Key_Y, Qt::AltModifier, 1},
      {Road::text, true, Qt::Key_N, Qt::AltModifier, 0},
      {Road::picture, false, Qt::Key_Return, Qt::NoModifier, 1},
      {Road::icon, false, Qt::Key_N, Qt::AltModifier, 0},  // the icon's click comes as BringForward
      {Road::icon, true, Qt::Key_Enter, Qt::NoModifier, 1},
      {Road::text, false, Qt::Key_Escape, Qt::NoModifier, 0},  // the close glyph's key
  };
  const std::pair<Qt::Key, Qt::KeyboardModifiers> typing[] = {
      {Qt::Key_Space, Qt::NoModifier}, {Qt::Key_Y, Qt::AltModifier},     {Qt::Key_Return, Qt::NoModifier},
      {Qt::Key_N, Qt::AltModifier},    {Qt::Key_Escape, Qt::NoModifier}, {Qt::Key_Space, Qt::NoModifier}};
  const std::vector<std::string> typedThere = {"Space", "Alt+Y", "Return", "Alt+N", "Esc", "Space"};
  for (const Case& c : cases) {
    SCOPED_TRACE(QKeySequence(c.key | c.modifiers).toString().toStdString() + " after road " +
                 std::to_string(static_cast<int>(c.broughtBy)));
    answers.clear();
    // Declared inside the loop, so each case starts with a new window and an empty list of typed
    // keys.
    TypingWindow other;
    other.resize(300, 200);
    other.show();
    other.requestActivate();
    // Activation is granted by the window system some time after the request. The keyboard must
    // really be here before the hint appears, or the later check that focus stayed would prove
    // nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == &other; }, 10000));

    TCoolHintForm* hint = show(window());
    ASSERT_NE(hint, nullptr);
    // The first keys come before anything else is handled, the rest after the hint has settled.
    for (const auto& [key, modifiers] : typing) {
      QTest::keyClick(&other, key, modifiers);
      // Return is the third of six keys, so this event pass falls between Space, Alt+Y, Return and
      // the second group of Alt+N, Escape, Space.
      if (key == Qt::Key_Return) QApplication::processEvents();
    }
    QTest::qWait(250);  // a mnemonic would click its button a moment later
    EXPECT_TRUE(answers.empty()) << "answered by keys meant for another window";
    EXPECT_EQ(other.typed, typedThere);
    EXPECT_EQ(QGuiApplication::focusWindow(), &other) << "the keyboard stays where the person types";
    EXPECT_TRUE(hint->isVisible());
    EXPECT_FALSE(hint->BroughtForward());

    const auto bringForward = [&] {
      if (c.broughtBy == Road::icon) {
        hint->BringForward();
      } else {
        QTest::mouseClick(c.broughtBy == Road::text ? hint->Label1() : hint->Image1(), Qt::LeftButton);
      }
    };
    bringForward();
    if (c.turnsAwayFirst) {
      // The hint has to be active before focus is sent back. Otherwise the wait for the other
      // window could succeed at once, on the focus it had held all along, and turning away would
      // not be exercised.
      ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == hint; }, 2000));
      other.requestActivate();
      ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == &other; }, 10000));
      EXPECT_FALSE(hint->BroughtForward()) << "turned away, the person has to bring it forward again";
      QTest::keyClick(&other, Qt::Key_Y, Qt::AltModifier);
      QTest::qWait(250);
      EXPECT_TRUE(answers.empty()) << "answered by keys meant for another window";
      // Removes the Alt+Y just typed into the other window, so that the last comparison with
      // typedThere still holds and shows that the answering key did not land there.
      other.typed.pop_back();
      bringForward();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == hint; }, 2000));
    EXPECT_TRUE(answers.empty()) << "bringing it forward answers nothing";
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused->window(), hint);
    // Sent to the widget with the focus inside the hint, as a real keystroke would be. The wait
    // that follows is needed because a mnemonic clicks its button with a short delay.
    QTest::keyClick(focused, c.key, c.modifiers);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !answers.empty(); }, 2000)) << "no answer came";
    EXPECT_EQ(answers, (std::vector<Answer>{{kCoolHintAnswerMessage, c.wParam, 0}}));
    EXPECT_EQ(other.typed, typedThere);
    CloseCoolHint();
  }
}

// A plain close() returns false, and Escape does nothing while the hint has not been brought
// forward. The close glyph does end it and sends the same answer as No, wParam 0.
TEST_F(CoolHintTest, ClosingIsRefusedUntilAButtonWasClicked) {
  TCoolHintForm* hint = show(window());
  ASSERT_NE(hint, nullptr);
  EXPECT_FALSE(hint->close()) << "Alt+F4 is refused";
  QTest::keyClick(hint, Qt::Key_Escape);
  EXPECT_TRUE(hint->isVisible());
  EXPECT_TRUE(answers.empty());
  hint->CloseGlyph()->OnClick(hint->CloseGlyph());
  EXPECT_EQ(answers, (std::vector<Answer>{{kCoolHintAnswerMessage, 0, 0}})) << "the close glyph says No";
  EXPECT_FALSE(hint->isVisible());
}

// With OkOnly the No button stays and is relabelled "Ok", while Yes is hidden. With NoButtons both
// are hidden and the close glyph is the remaining way to end the hint.
TEST_F(CoolHintTest, WithoutAWindowThereIsOneOkButtonOrNone) {
  TCoolHintForm* hint = show(TCoolHintTarget::OkOnly());
  ASSERT_NE(hint, nullptr);
  EXPECT_TRUE(hint->SpTBXYes()->isHidden());
  EXPECT_FALSE(hint->SpTBXNo()->isHidden());
  EXPECT_EQ(hint->SpTBXNo()->text(), "Ok");
  hint->SpTBXNo()->click();
  EXPECT_FALSE(hint->isVisible()) << "Ok closes without sending";
  CloseCoolHint();

  hint = show(TCoolHintTarget::NoButtons());
  ASSERT_NE(hint, nullptr);
  EXPECT_TRUE(hint->SpTBXYes()->isHidden());
  EXPECT_TRUE(hint->SpTBXNo()->isHidden());
  hint->CloseGlyph()->OnClick(hint->CloseGlyph());
  EXPECT_FALSE(hint->isVisible()) << "the close glyph still ends it";
}

// The same form goes through shown, minimized and hidden. A minimized window still counts as
// showing, so null is returned until the form is hidden.
TEST_F(CoolHintTest, NothingShowsWhileAWindowOfTheApplicationShows) {
  QWidget mainForm;
  mainForm.show();
  EXPECT_EQ(show(window()), nullptr);
  mainForm.showMinimized();
  EXPECT_EQ(show(window()), nullptr) << "a minimized window keeps its taskbar entry";
  mainForm.hide();
  EXPECT_NE(show(window()), nullptr);
}

// Quadrants number the screen halves: add 1 for the right half and 2 for the lower half. On a 1920
// by 1080 screen the point (1820, 100) gives quadrant 1, left edge 1820 - 257 - 1 = 1562 and tail
// tip at x 242 in the window. The point (-40, 100000) is first clamped to (0, 1079), which gives
// quadrant 2 and top edge 1079 - 92 - 1 = 986.
TEST_F(CoolHintTest, TheQuadrantOfThePointPlacesTheWindowAndItsTail) {
  const QRect s = screen();
  const int w = 257;
  const int h = 92;
  struct Case {
    QPoint point;
    int quadrant;
    QPoint topLeft;
    QPoint tip;  // in the window
  };
  const Case cases[] = {
      {{100, 100}, 0, {100, 100}, {15, 0}},
      {{s.width() - 100, 100}, 1, {s.width() - 100 - w - 1, 100}, {w - 15, 0}},
      {{100, s.height() - 50}, 2, {100, s.height() - 50 - h - 1}, {22, h}},
      {{s.width() - 30, s.height() - 50}, 3, {s.width() - 30 - w - 1, s.height() - 50 - h - 1}, {w - 22, h}},
      {{-40, 100000}, 2, {0, s.height() - 1 - h - 1}, {22, h}},  // clamped to the screen first
  };
  for (const Case& c : cases) {
    TCoolHintForm* hint = show(window(), c.point.x(), c.point.y());
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->Quadrant(), c.quadrant) << c.point.x() << "," << c.point.y();
    EXPECT_EQ(hint->pos(), c.topLeft) << c.quadrant;
    EXPECT_EQ(hint->size(), QSize(w, h));
    EXPECT_EQ(hint->Tail()[1], c.tip) << c.quadrant;
    // The tip itself can lie at y = 92, one past the last row, so the probe steps a few pixels
    // inwards. For quadrant 0 it tests (17, 6), for quadrant 3 (232, 86).
    EXPECT_TRUE(hint->mask().contains(c.tip + QPoint(c.quadrant % 2 == 0 ? 2 : -3, c.quadrant < 2 ? 6 : -6)))
        << "the tail is part of the shape";
    // Quadrant 0 probes (255, 2) and quadrant 3 probes (1, 90): the strip beside the tail must not
    // belong to the window's shape.
    EXPECT_FALSE(hint->mask().contains(QPoint(c.quadrant % 2 == 0 ? w - 2 : 1, c.quadrant < 2 ? 2 : h - 2)))
        << "the far corner on the tail's side is cut away";
    // The panel sits lower, at 20 instead of 5, when the tail occupies the top of the window.
    EXPECT_EQ(hint->Panel1()->y(), c.quadrant < 2 ? 20 : 5);
    CloseCoolHint();
  }
}

TEST_F(CoolHintTest, APointNearTheEdgeNarrowsTheWindow) {
  const QRect s = screen();
  auto* hint = vdCreateForm<TCoolHintForm>();
  hint->resize(s.width(), 92);  // wider than the room to the right of a left-hand point
  // Ten pixels left of the middle keeps the point in quadrant 0. On a 1920 wide screen it is x =
  // 950, leaving 1920 - 950 = 970 pixels, and the window must shrink to that.
  hint->ShowAt(s.width() / 2 - 10, 100, 0, nullptr, "text");
  EXPECT_EQ(hint->Quadrant(), 0);
  EXPECT_EQ(hint->width(), s.width() - (s.width() / 2 - 10));
  // QRect::right() is the last column inside the rectangle, so width - 7 leaves six free columns
  // beside the button.
  EXPECT_EQ(hint->SpTBXNo()->geometry().right(), hint->Panel1()->width() - 7) << "the buttons stay at the right";
  hint->SpTBXNo()->click();
  TvdCustomForm::Free(hint);
}

// Passing the screen, work area and icon rectangles in makes the result independent of the real
// desktop. For the bottom panel, icons at 900 to 959 give x = 930 + 22 = 952 and y = 760 - 10 =
// 750. A 257 wide hint shown there starts at 952 - 257 - 1 = 694, and its tail tip at 235 lands on
// 929, the middle of the icons.
TEST_F(CoolHintTest, ThePointBesideTheNotificationIcons) {
  const QRect screen(0, 0, 1000, 800);
  struct Case {
    QRect workArea;
    QRect icons;
    QPoint expected;
    const char* why;
  };
  const Case cases[] = {
      {screen, {}, {999, 799}, "no panel and no icons: the work area's bottom right corner"},
      {{0, 0, 1000, 800}, {940, 770, 40, 20}, {959, 760}, "no panel: above icons in the lower half"},
      {{0, 0, 1000, 800}, {20, 4, 40, 20}, {39, 33}, "no panel: below icons in the upper half"},
      {{0, 0, 1000, 760}, {900, 770, 60, 20}, {930 + 22, 750}, "above the icons of a bottom panel"},
      {{0, 0, 1000, 760}, {}, {980 + 22, 750}, "the panel's right end when the icons' place is unknown"},
      {{0, 30, 1000, 770}, {100, 5, 40, 20}, {120 - 22, 40}, "below a top panel, left of the middle"},
      {{0, 0, 940, 800}, {950, 700, 40, 60}, {970 + 22, 690}, "above the icons of a right-hand panel"},
  };
  for (const Case& c : cases) EXPECT_EQ(GetPosVDTrayOn(screen, c.workArea, c.icons), c.expected) << c.why;
}

TEST_F(CoolHintTest, AScreenshotForTheEye) {
  const char* folder = std::getenv("VD_GRAB_DIR");
  if (folder == nullptr) GTEST_SKIP() << "set VD_GRAB_DIR to keep pictures of the hint";
  TvdImageList pictures(32, 32);
  QImage picture(32, 32, QImage::Format_ARGB32);
  picture.fill(Qt::transparent);
  {
    // The inner block ends the painter before the picture is handed to the image list.
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0x30, 0x8c, 0xc6));
    painter.drawEllipse(2, 2, 28, 28);
    painter.setPen(Qt::white);
    painter.drawText(QRect(2, 2, 28, 28), Qt::AlignCenter, "i");
  }
  pictures.Add(picture);
  const QRect s = screen();
  for (const auto& [x, y, name] : {std::tuple{s.width() - 30, s.height() - 40, "hint-bottom-right.png"},
                                   std::tuple{100, 100, "hint-top-left.png"}}) {
    TCoolHintForm* hint = ShowCoolHintHere(
        window(), x, y, 0, &pictures, "New Updates of Vendalore are downloaded.\rDo you want to install them now?");
    ASSERT_NE(hint, nullptr);
    QImage image(hint->size(), QImage::Format_RGB32);
    image.fill(Qt::darkGray);  // the desktop around the shape
    // Rendering is limited to the window's mask, so the cut-away corners keep the grey background
    // and the outline can be seen in the picture.
    hint->render(&image, QPoint(), hint->mask());
    ASSERT_TRUE(image.save(QString::fromUtf8(folder) + "/" + name));
    CloseCoolHint();
  }
}

}  // namespace
}  // namespace vd

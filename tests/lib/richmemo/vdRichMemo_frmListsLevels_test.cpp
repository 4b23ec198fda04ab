// The customize-list dialog: levels added and removed, types switched back and forth through their variants,
// the number format's display form, bullet characters (with the character grid), fonts, pictures, positions,
// odd lists, and what OK and Cancel answer; with screenshots.
#include "lib/richmemo/dialogs/vdRichMemo_frmListsLevels.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAbstractTextDocumentLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

#include "lib/common/vdScriptedQuestions.h"
#include "lib/controls/vdOfficeRadioBtn.h"
#include "lib/richmemo/dialogs/vdRVGrids.h"
#include "lib/richmemo/dialogs/vdRichMemo_frmCharactersGrid.h"
#include "lib/richmemo/dialogs/vdRichMemo_frmNumberingBullets.h"
#include "lib/richview/engine/ui/RichView.h"
#include "tests/lib/controls/ScreenFitChecks.h"
#include "tests/lib/richmemo/DialogTestSupport.h"
#include "tests/lib/richmemo/MemoTestSupport.h"
#include "tests/support/TestSandbox.h"

namespace vd {
namespace {

using LevelsForm = TfrmRichMemoListLevels;

TRVListLevel numberedLevel(int index, TRVListType type, const std::string& format) {
  TRVListLevel level;
  level.ListType = type;
  level.FormatString = format;
  level.LeftIndent = 24 * (index + 1);
  level.FirstIndent = 0;
  level.MarkerIndent = 24 * index;
  level.Font.Name = u"DejaVu Sans";
  return level;
}

TvdRVListInfo numberedList(int levels) {
  TvdRVListInfo list;
  for (int i = 0; i < levels; ++i) {
    std::string format;
    for (int j = 0; j <= i; ++j) format += "%s.";
    list.Levels.push_back(numberedLevel(i, rvlstDecimal, format));
  }
  return list;
}

struct ShownForm {
  explicit ShownForm(const TRVListInfo& list) : form(vdCreateForm<LevelsForm>()) {
    form->Setup(list);
    form->show();
    QApplication::setActiveWindow(form);
    test::settle();
  }
  ~ShownForm() { TvdCustomForm::Free(form); }
  LevelsForm* operator->() const { return form; }
  LevelsForm* form;
};

int markersIn(const TRichView& view) {
  int markers = 0;
  for (int i = 0; i < view.ItemCount(); ++i) markers += view.Document().GetItemStyle(i) == rvsListMarker;
  return markers;
}

TEST(frmListsLevels, AnEmptyListOpensWithNothingSelected) {
  ShownForm form{TvdRVListInfo{}};
  EXPECT_EQ(form->lbLevels->currentRow(), -1);
  EXPECT_EQ(form->lbLevels->count(), 0);
  EXPECT_EQ(form->Preview()->ItemCount(), 0);
  EXPECT_EQ(form->speLevelCount->value(), 0);
  form->speLevelCount->setValue(2);
  EXPECT_EQ(form->WorkingList().Levels.size(), 2u);
  EXPECT_EQ(form->lbLevels->currentRow(), 1);  // the last level is shown
  EXPECT_EQ(markersIn(*form->Preview()), 2);
  EXPECT_EQ(form->speLevelCount->minimum(), 1);
}

TEST(frmListsLevels, RaisingTheCountCopiesTheIndentsOfTheLevelBefore) {
  TvdRVListInfo list = numberedList(2);
  list.Levels[1].LeftIndent = 60;
  list.Levels[1].FirstIndent = 5;
  list.Levels[1].MarkerIndent = 40;
  ShownForm form{list};
  form->speLevelCount->setValue(4);
  ASSERT_EQ(form->WorkingList().Levels.size(), 4u);
  EXPECT_EQ(form->lbLevels->count(), 4);
  EXPECT_EQ(form->lbLevels->currentRow(), 3);
  for (auto kind : {LevelsForm::vBulleted, LevelsForm::vNumbered, LevelsForm::vPicture}) {
    const auto& levels = form->Variant(kind).Levels;
    ASSERT_GE(levels.size(), 4u);
    for (int i : {2, 3}) {
      EXPECT_EQ(levels[i].LeftIndent, 60) << kind << " level " << i;
      EXPECT_EQ(levels[i].FirstIndent, 5);
      EXPECT_EQ(levels[i].MarkerIndent, 40);
    }
  }
  EXPECT_EQ(form->WorkingList().Levels[2].LeftIndent, 60);
  EXPECT_EQ(markersIn(*form->Preview()), 4);
  form->speLevelCount->setValue(1);
  EXPECT_EQ(form->WorkingList().Levels.size(), 1u);
  EXPECT_EQ(form->lbLevels->count(), 1);
  EXPECT_EQ(form->WorkingList().Levels[0].FormatString, "%s.");  // the first level is untouched
}

TEST(frmListsLevels, SwitchingTypesRestoresWhatTheLevelHadAsThatKind) {
  TvdRVListInfo list = numberedList(1);
  ShownForm form{list};
  ASSERT_EQ(form->PanelMode(), LevelsForm::pmNumbering);
  EXPECT_EQ(form->edNumbering->text(), QStringLiteral("<L1>."));
  form->edNumbering->setText(QStringLiteral("(<L1>)"));
  EXPECT_EQ(form->WorkingList().Levels[0].FormatString, "(%0:s)");

  form->cbxListType->setCurrentIndex(0);  // bullet
  EXPECT_EQ(form->PanelMode(), LevelsForm::pmBullets);
  EXPECT_TRUE(form->pnlBullets->isVisible());
  EXPECT_EQ(form->WorkingList().Levels[0].ListType, rvlstUnicodeBullet);
  EXPECT_EQ(form->WorkingList().Levels[0].FormatStringW, u"\u00B7");

  form->cbxListType->setCurrentIndex(2);  // I, II, III
  EXPECT_EQ(form->WorkingList().Levels[0].ListType, rvlstUpperRoman);
  EXPECT_EQ(form->WorkingList().Levels[0].FormatString, "(%0:s)");
  EXPECT_EQ(form->edNumbering->text(), QStringLiteral("(<L1>)"));

  form->cbxListType->setCurrentIndex(0);
  form->orgBulletCharacters->SetItemIndex(1);  // Courier New "o"
  form->orgBulletCharacters->OnClick(*form->orgBulletCharacters);
  form->cbxListType->setCurrentIndex(1);
  form->cbxListType->setCurrentIndex(0);
  EXPECT_EQ(form->WorkingList().Levels[0].FormatStringW, u"o");  // the bullet it had
  EXPECT_EQ(form->WorkingList().Levels[0].Font.Name, u"Courier New");

  form->cbxListType->setCurrentIndex(6);  // image
  EXPECT_EQ(form->WorkingList().Levels[0].ListType, rvlstPicture);
  EXPECT_TRUE(form->pnlImage->isVisible());
}

TEST(frmListsLevels, NumberFormatsShowTheirCountersAsLevelMarkers) {
  const struct {
    const char16_t* stored;
    int level;
    const char16_t* shown;
    const char16_t* storedAgain;
  } cases[] = {
      {u"%s.", 0, u"<L1>.", u"%0:s."},
      // Plain "%s" takes the levels from the first one on, as the engine fills them.
      {u"%s.%s.", 1, u"<L1>.<L2>.", u"%0:s.%1:s."},
      {u"%0:s.%1:s.", 1, u"<L1>.<L2>.", u"%0:s.%1:s."},
      {u"%1:s-%0:s", 1, u"<L2>-<L1>", u"%1:s-%0:s"},
      // A percent sign is text and stays text.
      {u"%s%%", 0, u"<L1>%", u"%0:s%%"},
      // A marker of a deeper level is no counter of this one.
      {u"%3:s", 1, u"<L4>", u"<L4>"},
      {u"<L0><Lx><L", 2, u"<L0><Lx><L", u"<L0><Lx><L"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(numberingToDisplay(c.stored, c.level), c.shown) << QString::fromStdU16String(c.stored).toStdString();
    EXPECT_EQ(numberingFromDisplay(c.shown, c.level), c.storedAgain);
    EXPECT_EQ(numberingToDisplay(numberingFromDisplay(c.shown, c.level), c.level), c.shown);
  }
}

TEST(frmListsLevels, SetAppendsTheChosenLevelsMarker) {
  ShownForm form{numberedList(2)};
  form->lbLevels->setCurrentRow(1);
  ASSERT_EQ(form->cbxNumber->count(), 2);
  EXPECT_EQ(form->cbxNumber->itemText(0), QStringLiteral("Level 1"));
  EXPECT_EQ(form->cbxNumber->itemText(1), QStringLiteral("This Level"));
  form->edNumbering->clear();
  form->cbxNumber->setCurrentIndex(0);
  QTest::mouseClick(form->btnSetNumber, Qt::LeftButton);
  QTest::keyClicks(form->edNumbering, QStringLiteral("."));
  form->cbxNumber->setCurrentIndex(1);
  QTest::mouseClick(form->btnSetNumber, Qt::LeftButton);
  EXPECT_EQ(form->edNumbering->text(), QStringLiteral("<L1>.<L2>"));
  EXPECT_EQ(form->WorkingList().Levels[1].FormatString, "%0:s.%1:s");
  EXPECT_EQ(form->Variant(LevelsForm::vNumbered).Levels[1].FormatString, "%0:s.%1:s");
}

TEST(frmListsLevels, ClickingABulletGivesItToTheLevel) {
  TvdRVListInfo list = numberedList(1);
  list.Levels[0].ListType = rvlstUnicodeBullet;
  list.Levels[0].FormatStringW = u"\u2022";
  ShownForm form{list};
  EXPECT_EQ(form->orgBulletCharacters->ItemIndex(), 5);
  EXPECT_EQ(form->BulletCharacter(5).Character(), u"\u2022");  // the level's own bullet
  form->orgBulletCharacters->Button(2)->click();  // Courier New "-"
  const TRVListLevel& level = form->WorkingList().Levels[0];
  EXPECT_EQ(level.ListType, rvlstUnicodeBullet);
  EXPECT_EQ(level.FormatStringW, u"-");
  EXPECT_EQ(level.Font.Name, u"Courier New");
  EXPECT_EQ(level.Font.Size, 10);
  EXPECT_EQ(form->Variant(LevelsForm::vBulleted).Levels[0].FormatStringW, u"-");
  EXPECT_EQ(form->BulletCharacter(5).Character(), u"-");  // the sixth follows the level
}

TEST(frmListsLevels, FontButtonsEditTheBulletOrTheNumber) {
  TvdRVListInfo list = numberedList(2);
  list.Levels[1].ListType = rvlstUnicodeBullet;
  list.Levels[1].FormatStringW = u"\u00B7";
  ShownForm form{list};
  int asked = 0;
  form->OnChooseFont = [&](QFont& font) {
    ++asked;
    font = QFont(QStringLiteral("DejaVu Serif"), 14);
    font.setBold(true);
    return true;
  };
  // The first level's number font.
  QTest::mouseClick(form->btnNumberFont, Qt::LeftButton);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(form->WorkingList().Levels[0].Font.Name, u"DejaVu Serif");
  EXPECT_EQ(form->WorkingList().Levels[0].Font.Size, 14);
  EXPECT_EQ(form->WorkingList().Levels[0].Font.Style, fsBold);
  EXPECT_EQ(form->WorkingList().Levels[0].FormatString, "%0:s.");

  form->lbLevels->setCurrentRow(1);
  form->orgBulletCharacters->Button(0)->click();
  QTest::mouseClick(form->btnFont, Qt::LeftButton);
  EXPECT_EQ(asked, 1) << "the first bullet's font is fixed";
  form->orgBulletCharacters->Button(3)->click();
  QTest::mouseClick(form->btnFont, Qt::LeftButton);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(form->BulletCharacter(3).Font.Name, u"DejaVu Serif");
  EXPECT_EQ(form->WorkingList().Levels[1].Font.Name, u"DejaVu Serif");
  EXPECT_EQ(form->WorkingList().Levels[1].FormatStringW, u"\u00D8");
}

TEST(frmListsLevels, BulletButtonOpensTheCharacterGrid) {
  TvdRVListInfo list = numberedList(1);
  list.Levels[0].ListType = rvlstUnicodeBullet;
  list.Levels[0].FormatStringW = u"*";
  list.Levels[0].Font.Name = u"DejaVu Sans";
  ShownForm form{list};
  QString openedOn;
  test::whenModal<TfrmRichMemoCharactersGrid>([&](TfrmRichMemoCharactersGrid& grid) {
    openedOn = grid.lbCharCode->text();
    QTest::keyClick(grid.vdRVCharGrid, Qt::Key_Right);
    grid.btnOK->click();
  });
  QTest::mouseClick(form->btnBullet, Qt::LeftButton);
  EXPECT_EQ(openedOn, QStringLiteral("42"));
  EXPECT_EQ(form->WorkingList().Levels[0].FormatStringW, u"+");
  EXPECT_EQ(form->WorkingList().Levels[0].ListType, rvlstUnicodeBullet);
  EXPECT_TRUE(form->BulletCharacter(5).Unicode);
}

TEST(frmListsLevels, PositionsGoIntoEveryVariant) {
  ShownForm form{numberedList(2)};
  form->lbLevels->setCurrentRow(1);
  form->cbxBulletPosition->setCurrentIndex(1);
  form->speBulletPosAt->setValue(30);
  form->speTextPositionLeft->setValue(70);
  form->speBulletPositionFirst->setValue(-4);
  for (const TvdRVListInfo* list : {&form->WorkingList(), &form->Variant(LevelsForm::vBulleted),
                                    &form->Variant(LevelsForm::vNumbered), &form->Variant(LevelsForm::vPicture)}) {
    const TRVListLevel& level = list->Levels[1];
    EXPECT_EQ(level.MarkerAlignment, rvmaRight);
    EXPECT_EQ(level.MarkerIndent, 30);
    EXPECT_EQ(level.LeftIndent, 70);
    EXPECT_EQ(level.FirstIndent, -4);
  }
  EXPECT_EQ(form->WorkingList().Levels[0].LeftIndent, 24);
  form->cbOneLevelPreview->setChecked(true);
  EXPECT_TRUE(form->WorkingList().OneLevelPreview);
  EXPECT_TRUE(form->Variant(LevelsForm::vPicture).OneLevelPreview);
}

TEST(frmListsLevels, APictureIsCutTo32Pixels) {
  test::TestSandbox sandbox;
  const QString big = QDir(QString::fromStdString(sandbox.root().string())).filePath(QStringLiteral("big.bmp"));
  QImage picture(100, 100, QImage::Format_RGB32);
  picture.fill(Qt::red);
  ASSERT_TRUE(picture.save(big, "BMP"));
  const QString broken = QDir(QString::fromStdString(sandbox.root().string())).filePath(QStringLiteral("broken.bmp"));
  {
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("BM not a picture");
  }
  ShownForm form{numberedList(1)};
  QString next = big;
  form->OnChooseImageFile = [&](std::u16string& name) {
    name = next.toStdU16String();
    return true;
  };
  form->cbxListType->setCurrentIndex(6);
  QTest::mouseClick(form->btnImage, Qt::LeftButton);
  EXPECT_EQ(form->PanelPicture().size(), QSize(32, 32));
  EXPECT_EQ(form->WorkingList().Levels[0].ListType, rvlstPicture);

  auto script = std::make_shared<TScriptedQuestionHandler>();
  script->answer("richmemo.listLevels.pictureNotLoaded", mrOk);
  TQuestionHandlerScope scope(script);
  next = broken;
  QTest::mouseClick(form->btnImage, Qt::LeftButton);
  EXPECT_EQ(script->asked().size(), 1u);
  EXPECT_EQ(form->PanelPicture().size(), QSize(32, 32)) << "the picture it had stays";
}

// Lists from files may hold more levels than the dialog offers, or types and sizes it has no item for.
TEST(frmListsLevels, OddListsOpenAndComeBackWhole) {
  TvdRVListInfo list;
  const TRVListType types[] = {rvlstImageList, rvlstImageListCounter, rvlstPicture, rvlstBullet};
  for (int i = 0; i < 12; ++i) {
    TRVListLevel level = numberedLevel(i, types[i % 4], "%s%99:s%");
    level.LeftIndent = -50 * i;
    level.Font.Size = i == 3 ? 0 : 5000;
    level.FormatStringW = i == 5 ? u"" : u"\u2022\u2022";
    list.Levels.push_back(level);
  }
  TRVListInfo given;
  given.Assign(list);
  bool shownAll = false;
  test::whenModal<LevelsForm>([&](LevelsForm& form) {
    EXPECT_EQ(form.speLevelCount->maximum(), 12);
    EXPECT_EQ(form.lbLevels->count(), 12);
    for (int i = 0; i < 12; ++i) form.lbLevels->setCurrentRow(i);
    shownAll = true;
    form.btnOK->click();
  });
  ASSERT_TRUE(executeRichMemoListLevelsDialog(list));
  EXPECT_TRUE(shownAll);
  EXPECT_EQ(list.Levels.size(), 12u);
  // Looking at a counter level makes it decimal, which it counts like, and keeps its format.
  EXPECT_EQ(list.Levels[1].ListType, rvlstDecimal);
  EXPECT_EQ(list.Levels[1].FormatStringW, u"\u2022\u2022");
  EXPECT_EQ(list.Levels[3].FormatString, given.Levels[3].FormatString);
}

TEST(frmListsLevels, OkAnswersTheEditsAndCancelNothing) {
  TvdRVListInfo list = numberedList(2);
  const TvdRVListInfo given = list;
  test::whenModal<LevelsForm>([](LevelsForm& form) {
    form.lbLevels->setCurrentRow(1);
    form.btnOK->click();
  });
  EXPECT_TRUE(executeRichMemoListLevelsDialog(list));
  EXPECT_EQ(list.Levels, given.Levels) << "looking changes nothing";

  test::whenModal<LevelsForm>([](LevelsForm& form) {
    form.speLevelCount->setValue(3);
    QTest::keyClick(&form, Qt::Key_Escape);
  });
  EXPECT_FALSE(executeRichMemoListLevelsDialog(list));
  EXPECT_EQ(list.Levels.size(), 2u);

  test::whenModal<LevelsForm>([](LevelsForm& form) {
    form.speLevelCount->setValue(3);
    form.cbxListType->setCurrentIndex(4);  // A, B, C
    form.btnOK->click();
  });
  EXPECT_TRUE(executeRichMemoListLevelsDialog(list));
  ASSERT_EQ(list.Levels.size(), 3u);
  EXPECT_EQ(list.Levels[2].ListType, rvlstUpperAlpha);
  EXPECT_EQ(list.Levels[2].FormatString, "%2:s.");
  EXPECT_EQ(list.Levels[0].FormatString, "%s.");
}

// No picture bullet is offered: the list's type "image" cannot be chosen, by a click in the box's list or by the
// arrow keys, and pointing at it says why; a level that is a picture already keeps its type, and its panel shows
// why in place of "Image...".
TEST(frmListsLevels, APictureBulletIsNotOfferedAndTheDialogSaysWhy) {
  ShownForm form{numberedList(1)};
  QComboBox* types = form->cbxListType;
  const QString why = QString::fromStdU16String(kPictureBulletsNotOffered);
  EXPECT_EQ(types->itemText(LevelsForm::kImageItem), QStringLiteral("image"));
  EXPECT_EQ(types->itemData(LevelsForm::kImageItem, Qt::ToolTipRole).toString(), why);

  // A click on "image" in the open list chooses nothing.
  QTest::mouseClick(types, Qt::LeftButton);
  QAbstractItemView* list = types->view();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(list->window()));
  test::writeScreenshot(*list->window(), QStringLiteral("dialog-customize-list-types"));
  const QRect image = list->visualRect(types->model()->index(LevelsForm::kImageItem, 0));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, image.center());
  types->hidePopup();
  test::settle();
  EXPECT_EQ(types->currentIndex(), 1) << "1, 2, 3, ...";
  EXPECT_EQ(form->WorkingList().Levels[0].ListType, rvlstDecimal);

  // Nor do the arrow keys reach it from the item before it.
  types->setCurrentIndex(5);  // a, b, c, ...
  types->setFocus();
  QTest::keyClick(types, Qt::Key_Down);
  EXPECT_EQ(types->currentIndex(), 5);
  EXPECT_EQ(form->WorkingList().Levels[0].ListType, rvlstLowerAlpha);

  // A level that holds a picture (a list made elsewhere) is shown as one, with the note and no "Image...".
  TvdRVListInfo pictures = numberedList(1);
  pictures.Levels[0].ListType = rvlstPicture;
  ShownForm picture{pictures};
  EXPECT_EQ(picture->cbxListType->currentIndex(), LevelsForm::kImageItem);
  EXPECT_TRUE(picture->pnlImage->isVisible());
  EXPECT_FALSE(picture->btnImage->isVisible());
  EXPECT_TRUE(picture->lblPictureNotOffered->isVisible());
  EXPECT_EQ(picture->lblPictureNotOffered->text(), why);
  EXPECT_EQ(picture->WorkingList().Levels[0].ListType, rvlstPicture) << "looking changes nothing";
  test::writeDialogScreenshot(*picture.form, QStringLiteral("dialog-customize-list-picture-not-offered"));
}

TEST(frmListsLevels, Screenshots) {
  ShownForm numbered{numberedList(3)};
  numbered->lbLevels->setCurrentRow(1);
  test::settle();
  test::writeDialogScreenshot(*numbered.form, QStringLiteral("dialog-customize-list-numbered"));

  TvdRVListInfo bullets = numberedList(3);
  for (auto& level : bullets.Levels) {
    level.ListType = rvlstUnicodeBullet;
    level.FormatStringW = u"\u2022";
  }
  ShownForm bulleted{bullets};
  test::settle();
  test::writeDialogScreenshot(*bulleted.form, QStringLiteral("dialog-customize-list-bullets"));
}

// ---- Opened as a person opens it: "Customize..." in the numbering and bullets gallery -----------------------

// A caret's list of `count` bulleted levels whose first level has Symbol's bullet (code 0xB7), as lists written
// by other programs have it; the deeper levels have "o".
TvdRVListInfo symbolBulletList(int count) {
  TvdRVListInfo list;
  for (int i = 0; i < count; ++i) {
    TRVListLevel& level = list.AddLevel();
    level.ListType = rvlstUnicodeBullet;
    level.FormatStringW = i == 0 ? u"\u00B7" : u"o";
    level.FormatString = i == 0 ? "\xB7" : "o";
    level.Font.Name = i == 0 ? u"Symbol" : u"DejaVu Sans";
    level.LeftIndent = 24 * (i + 1);
    level.MarkerIndent = 24 * i + 12;
    level.MarkerAlignment = rvmaCenter;
  }
  return list;
}

// Opens the gallery on the caret's `list` (its bulleted tab, the caret's list chosen), presses "Customize..."
// and runs `steps` on the customize-list dialog; answers whether the gallery was confirmed.
bool customizeFromTheGallery(TRVListInfo& list, std::function<void(LevelsForm&)> steps) {
  test::whenModal<TfrmRichMemoNumberingBullets>([steps](TfrmRichMemoNumberingBullets& gallery) {
    EXPECT_EQ(gallery.ActiveTab(), TfrmRichMemoNumberingBullets::kTabBulleted);
    test::whenModal<LevelsForm>([steps](LevelsForm& form) {
      test::settle();
      steps(form);
    });
    QTest::mouseClick(gallery.btnCustomize, Qt::LeftButton);
    // A cancelled customizing leaves the gallery open.
    if (gallery.isVisible()) gallery.btnCancel->click();
  });
  TvdRVFontInfo text;
  text.FontName = u"DejaVu Sans";
  text.Size = 10;
  bool newList = false, useStart = false;
  int start = 0;
  return executeRichMemoNumberingBulletsDialog(list, text, TvdRVParaInfo(), newList, start, useStart);
}

// Dark pixels (what a black character leaves on the light background) in a part of a picture.
int darkPixels(const QImage& picture, const QRect& part) {
  int dark = 0;
  const QRect inside = part & picture.rect();
  for (int y = inside.top(); y <= inside.bottom(); ++y)
    for (int x = inside.left(); x <= inside.right(); ++x) dark += qGray(picture.pixel(x, y)) < 160;
  return dark;
}

// The dark pixels of the preview where its first level's marker stands: left of the first line's text, as the
// screen shows it.
int firstMarkerInk(TRichView& preview) {
  const QTextBlock first = preview.document()->begin();
  const QTextLine line = first.layout()->lineAt(0);
  const QRectF block = preview.document()->documentLayout()->blockBoundingRect(first);
  // The marker is the paragraph's first character; the text starts after it.
  const int textStart = static_cast<int>(block.left() + line.cursorToX(1));
  const int top = static_cast<int>(block.top() + line.y()) - preview.verticalScrollBar()->value();
  return darkPixels(preview.viewport()->grab().toImage(),
                    QRect(0, top, textStart, static_cast<int>(std::ceil(line.height()))));
}

// The dark pixels in the middle of a bullet button, where its picture is drawn.
int bulletButtonInk(TvdOfficeRadioGroup& gallery, int index) {
  QWidget& button = *gallery.Button(index);
  const QImage picture = button.grab().toImage();
  const QPoint centre = button.rect().center();
  return darkPixels(picture, QRect(centre - QPoint(12, 12), QSize(24, 24)));
}

// Whether every group and panel the control stands in shows it whole, up to its window.
bool notCut(QWidget& control, QWidget& window) {
  for (QWidget* parent = control.parentWidget(); parent != nullptr; parent = parent->parentWidget()) {
    if (!parent->rect().contains(QRect(control.mapTo(parent, QPoint(0, 0)), control.size()))) return false;
    if (parent == &window) break;
  }
  return true;
}

// The preview opens at its top, however many levels the list has, and stays where the person scrolled it while
// levels are chosen and changed. Symbol's bullet on the first level shows in the preview and in the bullet
// gallery, whether or not the Symbol font is installed (where it is not, a face that has the bullet draws it).
TEST(frmListsLevels, FromTheGalleryThePreviewOpensAtItsTopWithTheFirstBulletDrawn) {
  TvdRVListInfo list = symbolBulletList(9);
  int openedAt = -1, scrollRange = 0, keptAt = -1, scrolledTo = -1;
  int markerInk = 0, ownBulletInk = 0, symbolBulletInk = 0, textInk = 0;
  const bool ok = customizeFromTheGallery(list, [&](LevelsForm& form) {
    TRichView& preview = *form.Preview();
    QScrollBar& scroll = *preview.verticalScrollBar();
    openedAt = scroll.value();
    scrollRange = scroll.maximum();
    markerInk = firstMarkerInk(preview);
    // The first line's text shows too: the marker area is found where the text is.
    textInk = darkPixels(preview.viewport()->grab().toImage(), QRect(0, 0, preview.viewport()->width(), 40));
    ownBulletInk = bulletButtonInk(*form.orgBulletCharacters, LevelsForm::kBulletCharacters - 1);
    symbolBulletInk = bulletButtonInk(*form.orgBulletCharacters, 0);
    test::writeDialogScreenshot(form, QStringLiteral("dialog-customize-list-symbol-bullet"));

    // Scrolled half-way with the wheel, then the fifth level chosen and its text moved: the preview stays.
    QWheelEvent wheel(QPointF(20, 20), preview.viewport()->mapToGlobal(QPointF(20, 20)), QPoint(), QPoint(0, -240),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(preview.viewport(), &wheel);
    scrolledTo = scroll.value();
    QTest::mouseClick(form.lbLevels->viewport(), Qt::LeftButton, Qt::NoModifier,
                      form.lbLevels->visualItemRect(form.lbLevels->item(4)).center());
    form.speTextPositionLeft->setFocus();
    QTest::keyClick(form.speTextPositionLeft, Qt::Key_Up);
    test::settle();
    keptAt = scroll.value();
    test::writeDialogScreenshot(form, QStringLiteral("dialog-customize-list-scrolled"));
    QTest::keyClick(&form, Qt::Key_Escape);
  });
  EXPECT_FALSE(ok);
  EXPECT_GT(scrollRange, 0) << "nine levels do not fit the preview";
  EXPECT_EQ(openedAt, 0) << "the preview opens at its first level";
  EXPECT_GT(scrolledTo, 0);
  EXPECT_EQ(keptAt, scrolledTo) << "choosing and changing a level leaves the preview where it was scrolled";
  EXPECT_GT(textInk, 0);
  EXPECT_GT(markerInk, 3) << "the first level's bullet shows in the preview";
  EXPECT_GT(ownBulletInk, 3) << "the level's own bullet shows in the gallery";
  EXPECT_GT(symbolBulletInk, 3) << "Symbol's bullet shows in the gallery";
}

// On a small or scaled screen (640 by 480; 1280 by 1024 and 1280 by 800 at scale 2; 640 by 400 with a window
// frame) the dialog lies whole on the screen without scrolling: the level list, the bullet gallery and the preview
// shrink, and every control, OK and Cancel above all, shows whole where the person can reach it; the keys and clicks
// still work. Where the screen has room it keeps its design, 641 by 427.
TEST(frmListsLevels, FromTheGalleryItFitsASmallOrScaledScreenWithEveryControlWhole) {
  struct Screen {
    QRect area;
    const char* name;
  };
  std::vector<Screen> screens;
  for (const test::TSmallScreen& small : test::kSmallScreens) screens.push_back({small.area, small.name});
  screens.push_back({QRect(0, 0, 1280, 1024), "1280x1024"});
  // What 640 by 400 leaves inside a window manager's usual frame (4 pixels a side, a title bar of 30), which
  // this platform does not draw.
  screens.push_back({QRect(0, 0, 632, 366), "640x400-inside-a-frame"});
  for (const Screen& screen : screens) {
    SCOPED_TRACE(screen.name);
    TvdRVListInfo list = symbolBulletList(3);
    const bool ok = customizeFromTheGallery(list, [&](LevelsForm& form) {
      TDialogFit* fit = test::dialogFit(form);
      ASSERT_NE(fit, nullptr);
      fit->fitInto(screen.area);
      QApplication::processEvents();
      EXPECT_EQ(fit->Scroller(), nullptr) << "nothing to scroll to";
      EXPECT_TRUE(screen.area.contains(test::outerRect(form))) << "the frame, title bar included, lies on the screen";
      const auto whole = [&](std::initializer_list<QWidget*> controls) {
        for (QWidget* control : controls) {
          EXPECT_TRUE(test::reachable(*control, screen.area)) << control->objectName().toStdString();
          const QRect inForm(control->mapTo(&form, QPoint(0, 0)), control->size());
          EXPECT_TRUE(form.rect().contains(inForm)) << control->objectName().toStdString();
          EXPECT_TRUE(notCut(*control, form)) << control->objectName().toStdString();
        }
      };
      whole({form.lbLevels, form.speLevelCount, form.cbxListType, form.orgBulletCharacters, form.btnFont,
             form.btnBullet, form.cbxBulletPosition, form.speBulletPosAt, form.speTextPositionLeft,
             form.speBulletPositionFirst, form.Preview(), form.cbOneLevelPreview, form.btnOK, form.btnCancel});
      for (QPushButton* button : {form.btnOK, form.btnCancel})
        EXPECT_GE(button->width(), button->sizeHint().width()) << button->text().toStdString() << " shows whole";
      for (int i = 0; i < form.orgBulletCharacters->ButtonCount(); ++i)
        EXPECT_GE(form.orgBulletCharacters->Button(i)->height(), 34) << "bullet " << i << " shows its picture whole";
      EXPECT_GT(form.Preview()->viewport()->height(), 60) << "the preview still shows its text";
      if (screen.area.width() > 1000) {
        EXPECT_EQ(form.size(), QSize(641, 427));
      }
      test::saveScreen(form, screen.area, std::string("dialog-customize-list-") + screen.name);

      // The numbering panel takes the gallery's place, whole as well.
      form.cbxListType->setFocus();
      QTest::keyClick(form.cbxListType, Qt::Key_Down);  // "1, 2, 3, ..."
      QApplication::processEvents();
      EXPECT_EQ(form.PanelMode(), LevelsForm::pmNumbering);
      whole({form.edNumbering, form.cbxNumber, form.btnSetNumber, form.btnNumberFont});
      test::saveScreen(form, screen.area, std::string("dialog-customize-list-numbered-") + screen.name);
      QTest::mouseClick(form.btnOK, Qt::LeftButton);
    });
    EXPECT_TRUE(ok) << "confirming the customized list confirms the gallery";
    ASSERT_EQ(list.Levels.size(), 3u);
    EXPECT_EQ(list.Levels[0].ListType, rvlstDecimal);
  }
}

}  // namespace
}  // namespace vd

// The customize-list dialog: levels added and removed, types switched back and forth through their variants,
// the number format's display form, bullet characters (with the character grid), fonts, pictures, positions,
// odd lists, and what OK and Cancel answer; with screenshots.
#include "lib/richmemo/dialogs/vdRichMemo_frmListsLevels.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include "lib/common/vdScriptedQuestions.h"
#include "lib/controls/vdOfficeRadioBtn.h"
#include "lib/richmemo/dialogs/vdRVGrids.h"
#include "lib/richmemo/dialogs/vdRichMemo_frmCharactersGrid.h"
#include "lib/richview/engine/ui/RichView.h"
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

}  // namespace
}  // namespace vd

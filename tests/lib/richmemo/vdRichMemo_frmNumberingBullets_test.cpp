// The numbering and bullets gallery: its templates, the tab and template it opens on for the caret's list,
// the numbering choices, customizing, odd lists, the memo's "Bullets and Numbering..." command; with
// screenshots of both tabs.
#include "lib/richmemo/dialogs/vdRichMemo_frmNumberingBullets.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

#include "lib/controls/vdOfficeRadioBtn.h"
#include "lib/richmemo/dialogs/vdRichMemo_frmListsLevels.h"
#include "lib/richmemo/edit/vdRichViewEdit.h"
#include "lib/richmemo/vdRichMemoActionTable.h"
#include "tests/lib/richmemo/DialogTestSupport.h"
#include "tests/lib/richmemo/MemoTestSupport.h"

namespace vd {
namespace {

using BulletsForm = TfrmRichMemoNumberingBullets;

// Underline and italics are both set so that a test can tell what a marker takes over from the
// text: the template test expects italics to stay and the underline to go.
TvdRVFontInfo textStyle(int size = 10) {
  TvdRVFontInfo style;
  style.FontName = u"DejaVu Sans";
  style.Size = size;
  style.Style = fsUnderline | fsItalic;
  return style;
}

// Makes one level per given type, in order. The "%s)" format differs from the ':' and '.' endings
// the tests ask templates for, so a list that was left alone can be told from one that was filled
// in. A bullet level carries its character in FormatStringW and leaves FormatString empty.
TvdRVListInfo listOf(std::initializer_list<TRVListType> types) {
  TvdRVListInfo list;
  for (TRVListType type : types) {
    TRVListLevel& level = list.AddLevel();
    level.ListType = type;
    level.FormatString = type == rvlstUnicodeBullet ? "" : "%s)";
    if (type == rvlstUnicodeBullet) level.FormatStringW = u"\u2022";
  }
  return list;
}

// What one run of the gallery gave back: ok is the dialog function's return value, the other three
// are its output arguments, passed in with these defaults. The list itself is changed in place and
// is not part of the answer.
struct Answer {
  bool ok = false;
  bool newList = false;
  int start = 0;
  bool useStart = false;
};

// Runs the gallery on `list` with `steps` done on it.
Answer runGallery(TRVListInfo& list, std::function<void(BulletsForm&)> steps, int size = 10) {
  // The handler has to be in place before the dialog call below, which returns only once the
  // dialog is closed. So `steps` must end by closing the form, and the tests' lambdas may capture
  // their locals by reference.
  test::whenModal<BulletsForm>([steps](BulletsForm& form) { steps(form); });
  Answer a;
  const TvdRVParaInfo para;
  a.ok = executeRichMemoNumberingBulletsDialog(list, textStyle(size), para, a.newList, a.start, a.useStart);
  return a;
}

// How much of a preview is not the background: a rendered preview shows its text and markers.
int inkIn(const QImage& preview) {
  int ink = 0;
  // The top left pixel stands for the background, so the count means something only while a
  // preview draws nothing in that corner. The image must have at least one pixel.
  const QRgb background = preview.pixel(0, 0);
  for (int y = 0; y < preview.height(); ++y)
    for (int x = 0; x < preview.width(); ++x) ink += preview.pixel(x, y) != background;
  return ink;
}

TEST(frmNumberingBullets, TemplatesFollowTheTextFont) {
  const TvdRVParaInfo para;
  const TvdRVFontInfo text = textStyle();
  TvdRVListInfo numbered, bulleted;
  // Asks for three numbered levels with lower case letters and a colon. The requested type goes to
  // the first level only and the next is decimal, while the colon ends the format at each depth:
  // "%s:", "%s.%s:", "%s.%s.%s:".
  ASSERT_TRUE(AssignListInfo(numbered, 3, &text, &para, true, rvlstLowerAlpha, ':', 0));
  ASSERT_EQ(numbered.Levels.size(), 3u);
  EXPECT_EQ(numbered.Levels[0].ListType, rvlstLowerAlpha);
  EXPECT_EQ(numbered.Levels[1].ListType, rvlstDecimal);
  EXPECT_EQ(numbered.Levels[0].FormatString, "%s:");
  EXPECT_EQ(numbered.Levels[1].FormatString, "%s.%s:");
  EXPECT_EQ(numbered.Levels[2].FormatString, "%s.%s.%s:");
  EXPECT_EQ(numbered.Levels[0].Font.Name, u"DejaVu Sans");
  EXPECT_EQ(numbered.Levels[0].Font.Style, fsItalic) << "markers are never underlined";
  // Indents grow by one equal step per level, so the third level stands at three times the first.
  EXPECT_EQ(numbered.Levels[2].LeftIndent, 3 * numbered.Levels[0].LeftIndent);

  // With both character arguments 0 each level gets its own default bullet and the font that
  // belongs to it, as listed below.
  ASSERT_TRUE(AssignListInfo(bulleted, 5, &text, &para, false, rvlstUnicodeBullet, 0, 0));
  ASSERT_EQ(bulleted.Levels.size(), 3u);  // at most three levels
  const std::pair<const char16_t*, const char16_t*> bullets[] = {
      {u"Symbol", u"\u00B7"}, {u"Courier New", u"o"}, {u"Wingdings", u"\u00A7"}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(bulleted.Levels[i].ListType, rvlstUnicodeBullet);
    EXPECT_EQ(bulleted.Levels[i].Font.Name, bullets[i].first);
    EXPECT_EQ(bulleted.Levels[i].FormatStringW, bullets[i].second);
    EXPECT_EQ(bulleted.Levels[i].MarkerAlignment, rvmaCenter);
  }
  TvdRVListInfo wingdings, own;
  AssignListInfo(wingdings, 0, &text, &para, false, rvlstUnicodeBullet, 216, 0);
  EXPECT_EQ(wingdings.Levels.size(), 1u);
  EXPECT_EQ(wingdings.Levels[0].FormatStringW, u"\u00D8");
  EXPECT_EQ(wingdings.Levels[0].Font.Name, u"Wingdings");
  // A character in the last argument wins over the 216 before it, and the marker then keeps the
  // text's own font.
  AssignListInfo(own, 1, &text, &para, false, rvlstUnicodeBullet, 216, u'\u2192');
  EXPECT_EQ(own.Levels[0].FormatStringW, u"\u2192");
  EXPECT_EQ(own.Levels[0].Font.Name, u"DejaVu Sans");

  // Without a text style or a paragraph the call returns false and must not touch the list. Had it
  // written anything, the format would have become "%s." instead of "%s)".
  TvdRVListInfo untouched = listOf({rvlstDecimal});
  EXPECT_FALSE(AssignListInfo(untouched, 1, nullptr, &para, true, rvlstDecimal, '.', 0));
  EXPECT_FALSE(AssignListInfo(untouched, 1, &text, nullptr, true, rvlstDecimal, '.', 0));
  EXPECT_EQ(untouched.Levels[0].FormatString, "%s)");
}

TEST(frmNumberingBullets, LargerFontsGiveLargerIndents) {
  const TvdRVParaInfo para;
  int previousNumbered = 0, previousBulleted = 0;
  // The sizes must stay in ascending order, as each indent is compared with the one before. The
  // first is compared with 0, which also requires it to be positive.
  for (int size : {8, 12, 24, 48}) {
    const TvdRVFontInfo text = textStyle(size);
    TvdRVListInfo numbered, bulleted;
    AssignListInfo(numbered, 3, &text, &para, true, rvlstDecimal, '.', 0);
    AssignListInfo(bulleted, 3, &text, &para, false, rvlstUnicodeBullet, 0, 0);
    const int step = numbered.Levels[0].LeftIndent;
    EXPECT_GT(step, previousNumbered) << size;
    EXPECT_GT(bulleted.Levels[0].LeftIndent, previousBulleted) << size;
    // Bulleted steps are three quarters of the numbered ones.
    EXPECT_NEAR(bulleted.Levels[0].LeftIndent, step * 0.75, 1.0) << size;
    EXPECT_EQ(numbered.Levels[1].LeftIndent, 2 * step);
    // The marker stands half a first-level indent to the left of its text: with a first-level
    // indent of 18 it is 9 before the level's LeftIndent.
    EXPECT_EQ(bulleted.Levels[2].MarkerIndent, bulleted.Levels[2].LeftIndent - bulleted.Levels[0].LeftIndent / 2);
    previousNumbered = step;
    previousBulleted = bulleted.Levels[0].LeftIndent;
  }
}

TEST(frmNumberingBullets, NoListOpensTheNumberedTabOnAnEmptyTemplate) {
  TvdRVListInfo list;
  // The starting values are ones the checks below would reject, so a handler that never ran cannot
  // pass for a correct form.
  int tab = -1, selected = -1, previewInk = 0;
  bool spinEnabled = true;
  const Answer a = runGallery(list, [&](BulletsForm& form) {
    tab = form.ActiveTab();
    selected = form.orgNumbering->ItemIndex();
    spinEnabled = form.speStartFrom->isEnabled();
    previewInk = inkIn(form.Preview(0));
    form.btnOK->click();
  });
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(tab, BulletsForm::kTabNumbered);
  EXPECT_EQ(selected, 0);
  EXPECT_FALSE(spinEnabled);
  EXPECT_GT(previewInk, 500) << "three plain paragraphs of dashes";
  EXPECT_TRUE(list.Levels.empty()) << "an empty template removes the list";
  EXPECT_TRUE(a.newList);
}

TEST(frmNumberingBullets, ANumberedListCanBeContinued) {
  TvdRVListInfo list = listOf({rvlstUpperRoman, rvlstDecimal});
  const TvdRVListInfo given = list;
  QStringList choices;
  int tab = -1;
  const Answer a = runGallery(list, [&](BulletsForm& form) {
    tab = form.ActiveTab();
    for (int i = 0; i < form.cbxNumber->count(); ++i) choices << form.cbxNumber->itemText(i);
    // For a list that is already numbered the gallery proposes entry 1, "continue numbering". That
    // choice needs no start value, so the spin box is disabled, and plain OK must hand the list
    // back as it was.
    EXPECT_EQ(form.cbxNumber->currentIndex(), 1);
    EXPECT_FALSE(form.speStartFrom->isEnabled());
    form.btnOK->click();
  });
  EXPECT_EQ(tab, BulletsForm::kTabNumbered);
  EXPECT_EQ(choices, (QStringList{QStringLiteral("create a new list, starting from"),
                                  QStringLiteral("continue numbering"), QStringLiteral("reset numbering to")}));
  EXPECT_TRUE(a.ok);
  EXPECT_FALSE(a.newList);
  EXPECT_FALSE(a.useStart);
  EXPECT_EQ(list.Levels, given.Levels);
}

// Each case starts on a one-level decimal list, performs its steps and presses OK. newList, start
// and useStart are the expected output arguments, and levels is the size of the list that comes
// back.
TEST(frmNumberingBullets, NumberingChoicesAnswerWhatTheUserChose) {
  const struct {
    const char* why;
    std::function<void(BulletsForm&)> steps;
    bool newList;
    int start;
    bool useStart;
    size_t levels;
  } cases[] = {
      {"reset numbering to 5",
       [](BulletsForm& f) {
         f.cbxNumber->setCurrentIndex(2);
         f.speStartFrom->setValue(5);
       },
       false, 5, true, 1},
      {"a new list from 7",
       [](BulletsForm& f) {
         // The choice must be changed first: the form opens on "continue numbering" with the spin
         // box disabled, and a disabled box takes no typed keys.
         f.cbxNumber->setCurrentIndex(0);
         f.speStartFrom->setFocus();
         // Selecting the old value makes the typed digit replace it. Otherwise the 7 would join
         // what is shown, turning a 1 into 17 or 71.
         f.speStartFrom->selectAll();
         QTest::keyClicks(f.speStartFrom, QStringLiteral("7"));
       },
       true, 7, true, 1},
      {"another template starts a new list at 1",
       [](BulletsForm& f) {
         f.cbxNumber->setCurrentIndex(2);
         f.speStartFrom->setValue(9);
         // Clicked last on purpose: picking another template has to override the reset to 9 chosen
         // just before, giving a new list from 1. This template has a single level, so the level
         // count alone would not show the change.
         f.orgNumbering->Button(2)->click();
       },
       true, 1, true, 1},
      {"the bulleted tab always makes a new list",
       [](BulletsForm& f) {
         f.SpTBXTabControl1->setCurrentIndex(BulletsForm::kTabBulleted);
         // The three levels come from the bullet template, replacing the one-level list. A start
         // value has no use for bullets, so useStart is false although start still reads 1.
         f.orgBullets->Button(1)->click();
       },
       true, 1, false, 3},
      {"back on the numbered tab the shown choice holds",
       [](BulletsForm& f) {
         // Going to the other tab and back without picking a template must lose nothing: "continue
         // numbering" still holds and the one-level list returns.
         f.SpTBXTabControl1->setCurrentIndex(BulletsForm::kTabBulleted);
         f.SpTBXTabControl1->setCurrentIndex(BulletsForm::kTabNumbered);
       },
       false, 1, false, 1},
  };
  for (const auto& c : cases) {
    // Made afresh for each case, because the gallery writes its result into the list.
    TvdRVListInfo list = listOf({rvlstDecimal});
    const Answer a = runGallery(list, [&](BulletsForm& form) {
      c.steps(form);
      form.btnOK->click();
    });
    EXPECT_TRUE(a.ok) << c.why;
    EXPECT_EQ(a.newList, c.newList) << c.why;
    EXPECT_EQ(a.start, c.start) << c.why;
    EXPECT_EQ(a.useStart, c.useStart) << c.why;
    EXPECT_EQ(list.Levels.size(), c.levels) << c.why;
  }
}

TEST(frmNumberingBullets, BulletedOrMixedListsOpenTheBulletedTab) {
  // The second list begins with a decimal level, yet its one bullet level is enough to send the
  // whole list to the bulleted tab.
  for (auto types :
       {std::vector<TRVListType>{rvlstUnicodeBullet}, std::vector<TRVListType>{rvlstDecimal, rvlstBullet}}) {
    TvdRVListInfo list;
    for (TRVListType type : types) list.AddLevel().ListType = type;
    const TvdRVListInfo given = list;
    int tab = -1;
    // The two counts start away from what is expected: 0 levels for the first numbered template,
    // and 1 or 2 for the first bulleted one.
    size_t numberedFirst = 99, bulletedFirst = 0;
    const Answer a = runGallery(list, [&](BulletsForm& form) {
      tab = form.ActiveTab();
      // The given list takes the first place on the tab it belongs to, and the first place on the
      // other tab stays an empty template.
      numberedFirst = form.Template(0).Levels.size();
      bulletedFirst = form.Template(BulletsForm::kFirstBulleted).Levels.size();
      EXPECT_EQ(form.orgBullets->ItemIndex(), 0);
      form.btnOK->click();
    });
    EXPECT_EQ(tab, BulletsForm::kTabBulleted);
    EXPECT_EQ(numberedFirst, 0u);
    EXPECT_EQ(bulletedFirst, types.size());
    EXPECT_EQ(list.Levels, given.Levels);
    // The bulleted tab reports a new list even when the given one comes back unchanged.
    EXPECT_TRUE(a.newList);
  }
}

TEST(frmNumberingBullets, CancelLeavesTheList) {
  TvdRVListInfo list = listOf({rvlstDecimal});
  const TvdRVListInfo given = list;
  const Answer a = runGallery(list, [](BulletsForm& form) {
    // Another template is picked first, so that Escape has a choice to discard.
    form.orgNumbering->Button(3)->click();
    QTest::keyClick(&form, Qt::Key_Escape);
  });
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(list.Levels, given.Levels);
}

TEST(frmNumberingBullets, CustomizingAnEmptyTemplateStartsFromThreeBulletLevels) {
  TvdRVListInfo list;
  size_t offered = 0;
  const Answer a = runGallery(list, [&](BulletsForm& form) {
    // This handler is set from inside the gallery's own and before the Customize click, since that
    // click opens a second modal dialog on top of the first.
    test::whenModal<TfrmRichMemoListLevels>([&](TfrmRichMemoListLevels& customize) {
      offered = customize.WorkingList().Levels.size();
      EXPECT_EQ(customize.WorkingList().Levels[1].FormatStringW, u"o");
      customize.cbxListType->setCurrentIndex(1);  // the first level numbered
      customize.btnOK->click();
    });
    // No OK click on the gallery follows: the click returns after the inner dialog was confirmed,
    // and that confirmation has to close the gallery too.
    form.btnCustomize->click();
  });
  EXPECT_EQ(offered, 3u);
  EXPECT_TRUE(a.ok) << "confirming the customized list confirms the gallery";
  ASSERT_EQ(list.Levels.size(), 3u);
  EXPECT_EQ(list.Levels[0].ListType, rvlstDecimal);
  EXPECT_EQ(list.Levels[1].ListType, rvlstUnicodeBullet);
}

TEST(frmNumberingBullets, CancelledCustomizingKeepsTheGalleryOpen) {
  TvdRVListInfo list = listOf({rvlstDecimal});
  bool stillOpen = false;
  const Answer a = runGallery(list, [&](BulletsForm& form) {
    test::whenModal<TfrmRichMemoListLevels>([](TfrmRichMemoListLevels& customize) {
      // Raises the level count before cancelling, so the single level found at the end proves that
      // the edit never reached the gallery's list.
      customize.speLevelCount->setValue(3);
      customize.btnCancel->click();
    });
    form.btnCustomize->click();
    stillOpen = form.isVisible();
    form.btnOK->click();
  });
  EXPECT_TRUE(stillOpen);
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(list.Levels.size(), 1u);
}

// Lists from files: more levels than nine, types without a gallery of their own, sizes out of range.
TEST(frmNumberingBullets, OddListsAreShownAndComeBackUnchanged) {
  TvdRVListInfo list;
  // Even levels are decimal and odd ones are image list counters. Indents run from 0 down to -440,
  // and the font size is 0 on levels 0, 3, 6 and 9 and 20000 on the others.
  for (int i = 0; i < 12; ++i) {
    TRVListLevel& level = list.AddLevel();
    level.ListType = i % 2 ? rvlstImageListCounter : rvlstDecimal;
    // Names an argument number far beyond the twelve levels and ends on a lone percent sign, so
    // drawing the preview has to cope with a malformed format.
    level.FormatString = "%99:s%";
    level.LeftIndent = -40 * i;
    level.MarkerIndent = 100000;
    level.Font.Size = i % 3 == 0 ? 0 : 20000;
  }
  list.OneLevelPreview = true;
  const TvdRVListInfo given = list;
  int ink = 0;
  const Answer a = runGallery(list, [&](BulletsForm& form) {
    ink = inkIn(form.Preview(0));
    form.btnOK->click();
  });
  EXPECT_GT(ink, 0);
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(list.Levels, given.Levels);
  // Checked by itself because the comparison of Levels above does not cover this flag of the list.
  EXPECT_TRUE(list.OneLevelPreview);
}

// Expects nothing about the pictures. It closes with Cancel, as the answer is not used.
TEST(frmNumberingBullets, Screenshots) {
  TvdRVListInfo list = listOf({rvlstDecimal, rvlstLowerAlpha});
  runGallery(list, [](BulletsForm& form) {
    test::settle();
    test::writeDialogScreenshot(form, QStringLiteral("dialog-numbering"));
    form.SpTBXTabControl1->setCurrentIndex(BulletsForm::kTabBulleted);
    test::settle();
    test::writeDialogScreenshot(form, QStringLiteral("dialog-bullets"));
    form.btnCancel->click();
  });
}

// The memo's "Bullets and Numbering..." opens the gallery on the caret's paragraph and applies the answer.
TEST(frmNumberingBullets, TheMemoCommandAppliesTheChosenList) {
  auto memo = test::makeShownMemo();
  memo->Editor()->InsertText(u"first");
  TvdRichMemoCommandAction* command = memo->Actions().FindByTag(kCmdBulletsAndNumbering);
  ASSERT_NE(command, nullptr);
  ASSERT_TRUE(memo->Context().OnBulletsDialog) << "the memo installs the gallery itself";

  // Set before the command is triggered, because trigger() returns only after the gallery has
  // closed and its answer has been applied.
  test::whenModal<BulletsForm>([](BulletsForm& form) {
    form.orgNumbering->Button(1)->click();  // 1. / 1.1. / 1.1.1.
    form.btnOK->click();
  });
  command->trigger();
  int listNo = -1, level = -1, start = 0;
  bool reset = false;
  // An ASSERT, not an EXPECT, since listNo is used as an index right below and means nothing when
  // the caret's paragraph has no list.
  ASSERT_TRUE(memo->Editor()->GetCurrentListInfo(listNo, level, start, reset));
  const TRVListInfo& applied = memo->Editor()->Style()->ListStyles[listNo];
  ASSERT_EQ(applied.Levels.size(), 3u);
  EXPECT_EQ(applied.Levels[0].ListType, rvlstDecimal);

  // Opened again on that list, an empty template removes it.
  test::whenModal<BulletsForm>([](BulletsForm& form) {
    EXPECT_EQ(form.ActiveTab(), BulletsForm::kTabNumbered);
    // The first numbered template now holds the three levels applied a moment ago, which shows
    // that the command passes the caret's list to the gallery.
    EXPECT_EQ(form.Template(0).Levels.size(), 3u);
    form.SpTBXTabControl1->setCurrentIndex(BulletsForm::kTabBulleted);
    // For a numbered list the first bulleted template is the empty one, so choosing it takes the
    // paragraph out of its list and the query below returns false.
    form.orgBullets->Button(0)->click();
    form.btnOK->click();
  });
  command->trigger();
  EXPECT_FALSE(memo->Editor()->GetCurrentListInfo(listNo, level, start, reset));
}

}  // namespace
}  // namespace vd

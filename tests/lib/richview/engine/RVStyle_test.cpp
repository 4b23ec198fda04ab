// The style sheet: collections add, copy, delete and assign; the look-ups find equal styles apart from their
// ignore sets, trying the given style first.
#include "lib/richview/engine/RVStyle.h"

#include <gtest/gtest.h>

#include <functional>

#include "lib/common/vdExceptions.h"

namespace vd {
namespace {

constexpr TColor kRed = 0x0000FF;  // BGR

TEST(RVStyleTest, NewSheetHasOneTextAndOneParagraphStyle) {
  TRVStyle sheet;
  EXPECT_EQ(sheet.TextStyles.Count(), 1);
  EXPECT_EQ(sheet.ParaStyles.Count(), 1);
  EXPECT_EQ(sheet.ListStyles.Count(), 0);
  EXPECT_EQ(sheet.TextStyles[0].Owner(), &sheet);
  EXPECT_EQ(sheet.TextStyles[0].Index(), 0);
  EXPECT_THROW(sheet.TextStyles[1], EListError);
  EXPECT_EQ(sheet.TextStyles.Item(1), nullptr);
}

TEST(RVStyleTest, FindSuchStyleHonoursIgnoreSets) {
  TRVStyle sheet;
  TFontInfo& bold = sheet.TextStyles.Add();
  bold.Style = fsBold;
  bold.BaseStyleNo = 0;
  TFontInfo probe;
  probe.Style = fsBold;
  struct Case {
    TRVFontInfoProperties ignore;
    int expected;
    const char* why;
  };
  const Case cases[] = {
      {{}, -1, "the base style differs"},
      {{rvfiBaseStyleNo}, 1, "the base style is ignored"},
      {{rvfiBaseStyleNo, rvfiBold}, 0, "bold ignored too: style 0 matches first"},
  };
  for (const Case& c : cases) EXPECT_EQ(sheet.TextStyles.FindSuchStyle(probe, c.ignore), c.expected) << c.why;
  // The style to start from is tried first.
  EXPECT_EQ(sheet.TextStyles.FindSuchStyle(probe, {rvfiBaseStyleNo, rvfiBold}, 1), 1);
  probe.BaseStyleNo = 0;
  EXPECT_EQ(sheet.TextStyles.FindOrAdd(probe), 1);
  probe.Size = 12;
  EXPECT_EQ(sheet.TextStyles.FindOrAdd(probe), 2);
  EXPECT_EQ(sheet.TextStyles[2].Size, 12);
}

// A sheet big enough for the look-ups to go through their hash tables: what they answer must stay what a walk of
// the sheet would answer while styles are changed in place, inserted, deleted and asked with other ignore sets.
TEST(RVStyleTest, LookUpsInALargeSheetFollowEveryChange) {
  TRVStyle sheet;
  for (int i = 1; i < 60; ++i) sheet.TextStyles.Add().Size = 100 + i;
  auto sized = [](int size, TFontStyles style = 0) {
    TFontInfo probe;
    probe.Size = size;
    probe.Style = style;
    return probe;
  };
  // A walk of the sheet: the answer every look-up must give.
  auto walk = [&](const TFontInfo& probe, TRVFontInfoProperties ignore) {
    for (int i = 0; i < sheet.TextStyles.Count(); ++i)
      if (sheet.TextStyles[i].IsEqual(probe, ignore)) return i;
    return -1;
  };
  struct Step {
    std::function<void()> change;
    TFontInfo probe;
    TRVFontInfoProperties ignore;
    int expected;
    const char* why;
  };
  const Step steps[] = {
      {[] {}, sized(130), {}, 30, "a style among many"},
      {[] {}, sized(999), {}, -1, "no style of that size"},
      {[&] { sheet.TextStyles[30].Size = 999; }, sized(999), {}, 30, "changed in place after a look-up"},
      {[] {}, sized(130), {}, -1, "its old properties no longer find it"},
      {[&] { sheet.TextStyles.Item(40)->Style = fsBold; }, sized(140, fsBold), {}, 40, "changed through Item"},
      {[] {}, sized(140), {rvfiBold}, 40, "another ignore set gets a table of its own"},
      {[&] { sheet.TextStyles[45].Style = fsBold; }, sized(145), {rvfiBold}, 45,
       "a change reaches the other ignore set's table too"},
      {[&] { sheet.TextStyles.Add().Size = 150; }, sized(150), {}, 50, "an equal style added later: the first wins"},
      {[&] { sheet.TextStyles.Delete(10); }, sized(150), {}, 49, "deleting renumbers the styles after it"},
      {[&] { sheet.TextStyles.Insert(0, std::make_unique<TFontInfo>()); }, sized(999), {}, 30,
       "inserting renumbers them too"},
      {[&] {
         for (int i = 0; i < 3 * sheet.TextStyles.Count(); ++i) (void)sheet.TextStyles[i % 20];
         sheet.TextStyles[5].Size = 777;
       },
       sized(777), {}, 5, "more styles handed out than the sheet holds"},
  };
  for (const Step& step : steps) {
    step.change();
    EXPECT_EQ(sheet.TextStyles.FindSuchStyle(step.probe, step.ignore), step.expected) << step.why;
    EXPECT_EQ(walk(step.probe, step.ignore), step.expected) << step.why << " (the walk)";
  }
}

TEST(RVStyleTest, ParagraphIgnoreRangeCoversTheBackground) {
  TParaInfo a, b;
  b.Background.Color = kRed;
  b.Background.BorderOffsets.Left = 3;
  EXPECT_FALSE(a.IsEqual(b));
  EXPECT_TRUE(a.IsEqual(b, TRVParaInfoProperties::range(10, 14)));
  b.LeftIndent = 5;
  EXPECT_FALSE(a.IsEqual(b, TRVParaInfoProperties::range(10, 14)));
}

TEST(RVStyleTest, ListStylesCompareTheirLevels) {
  TRVStyle sheet;
  TRVListInfo list;
  list.AddLevel().ListType = rvlstDecimal;
  EXPECT_EQ(sheet.ListStyles.FindSuchStyle(list), -1);
  const int added = sheet.ListStyles.AddCopy(list);
  EXPECT_EQ(sheet.ListStyles.FindSuchStyle(list), added);
  list.Levels[0].StartFrom = 3;
  EXPECT_EQ(sheet.ListStyles.FindSuchStyle(list), -1);
}

TEST(RVStyleTest, AssignCopiesEverySheetAndDeleteRenumbers) {
  TRVStyle source;
  source.TextStyles.Add().FontName = u"Courier New";
  source.ParaStyles.Add().Alignment = rvaRight;
  source.ListStyles.Add().AddLevel();
  source.DefTabWidth = 30;
  TRVStyle target;
  const uint64_t revision = target.Revision();
  target.Assign(source);
  EXPECT_NE(target.Revision(), revision);
  EXPECT_EQ(target.TextStyles.Count(), 2);
  EXPECT_EQ(target.TextStyles[1].FontName, u"Courier New");
  EXPECT_EQ(target.ParaStyles[1].Alignment, rvaRight);
  EXPECT_EQ(target.ListStyles.Count(), 1);
  EXPECT_EQ(target.DefTabWidth, 30);
  EXPECT_NE(&target.TextStyles[1], &source.TextStyles[1]);
  target.TextStyles.Delete(0);
  EXPECT_EQ(target.TextStyles[0].FontName, u"Courier New");
  EXPECT_EQ(target.TextStyles[0].Index(), 0);
}

// A sheet of subclasses: every collection makes the subclass, and copies keep it.
class TaggedFont : public TFontInfo {
 public:
  std::string Id;
  void Assign(const TFontInfo& source) override {
    TFontInfo::Assign(source);
    if (auto* tagged = dynamic_cast<const TaggedFont*>(&source)) Id = tagged->Id;
  }
};
class TaggedSheet : public TRVStyle {
 public:
  TaggedSheet() { ResetDefaults(); }
  std::unique_ptr<TFontInfo> CreateTextStyle() const override { return std::make_unique<TaggedFont>(); }
};

// The marker text and the list-levels dialog read a numbered level's format alike. Pieces are written as
// text, or as "<N>" for level N's counter.
TEST(RVStyleTest, NumberFormatsReadAsTextAndCounters) {
  const auto pieces = [](std::u16string_view format) {
    std::u16string out;
    for (const TRVNumberFormatPart& part : parseNumberFormat(format)) {
      if (part.level < 0) out += u"[" + part.text + u"]";
      else out += u"<" + std::u16string(1, static_cast<char16_t>(u'0' + part.level)) + u">";
    }
    return out;
  };
  struct Case {
    std::u16string_view format;
    std::u16string_view expected;
  };
  for (const Case& c : {Case{u"%s.", u"<0>[.]"}, Case{u"%s.%s.", u"<0>[.]<1>[.]"},
                        Case{u"(%2:s) %s", u"[(]<2>[) ]<0>"}, Case{u"%1s", u"<1>"}, Case{u"100%%", u"[100%]"},
                        // A percent sign that starts no counter stays with the text after it.
                        Case{u"%1%s", u"[%1]<0>"}, Case{u"5% off", u"[5% off]"}, Case{u"%", u"[%]"},
                        // A level number too long to be one is text, not an overflowing counter.
                        Case{u"%99999999999s", u"[%99999999999s]"}}) {
    EXPECT_EQ(pieces(c.format), c.expected) << std::string(c.format.begin(), c.format.end());
  }
}

TEST(RVStyleTest, SubclassFactoriesFillTheCollections) {
  TaggedSheet sheet;
  TaggedFont probe;
  probe.Id = "x";
  const int index = sheet.TextStyles.AddCopy(probe);
  auto* copy = dynamic_cast<TaggedFont*>(&sheet.TextStyles[index]);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->Id, "x");
  EXPECT_NE(dynamic_cast<TaggedFont*>(&sheet.TextStyles[0]), nullptr);
}

}  // namespace
}  // namespace vd

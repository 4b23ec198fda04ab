// The memo's style sheet: its styles are the memo's classes, export ids exist only while exporting, list
// styles made separately never merge, and styles without a reading direction get one.
#include "lib/richview/style/vdRVStyle.h"

#include <gtest/gtest.h>

#include <functional>

#include "lib/common/vdExceptions.h"

namespace vd {
namespace {

// Runs fn and turns its outcome into a string, so that a test can check a message in one
// EXPECT_EQ. Exception and the classes derived from it are caught; anything else passes through
// and fails the test in gtest. A call that raises nothing gives "(nothing raised)", which equals
// none of the messages expected below.
std::string exceptionText(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const Exception& e) {
    return e.what();
  }
  return "(nothing raised)";
}

TEST(vdRVStyleTest, NewSheetHasMemoDefaultsAndIsNotExporting) {
  TvdRichMemoRVStyle sheet;
  EXPECT_FALSE(sheet.Exporting());
  EXPECT_FALSE(sheet.UseSound);
  ASSERT_EQ(sheet.TextStyles.Count(), 1);
  ASSERT_EQ(sheet.ParaStyles.Count(), 1);
  EXPECT_EQ(sheet.ListStyles.Count(), 0);
  // The later tests static_cast elements of these collections to the memo's classes, which is
  // valid only because the sheet really creates them so. The dynamic_casts prove it here, for the
  // ready-made styles and for one made by Add.
  EXPECT_NE(dynamic_cast<TvdRVFontInfo*>(&sheet.TextStyles[0]), nullptr);
  EXPECT_NE(dynamic_cast<TvdRVParaInfo*>(&sheet.ParaStyles[0]), nullptr);
  EXPECT_NE(dynamic_cast<TvdRVListInfo*>(&sheet.ListStyles.Add()), nullptr);
  EXPECT_EQ(sheet.TextStyles[0].FontName, u"Arial");
  EXPECT_EQ(sheet.TextStyles[0].Owner(), &sheet);
}

TEST(vdRVStyleTest, ExportGivesIndexesAndEndExportEmptiesThem) {
  TvdRichMemoRVStyle sheet;
  sheet.TextStyles.Add();
  sheet.TextStyles.Add();
  sheet.ListStyles.Add();
  // Outside an export the id of a memo sheet's style is refused with an exception, not returned as
  // an empty string.
  EXPECT_EQ(exceptionText([&] { getRVInfoExportId(sheet.TextStyles[1]); }), "RichMemo is not in exporting mode.");

  sheet.BeginExport();
  EXPECT_TRUE(sheet.Exporting());
  // An id is the style's index as decimal text, counted in its own collection. So the first text,
  // paragraph and list styles all have "0", and an id means something only together with the kind
  // of style.
  EXPECT_EQ(getRVInfoExportId(sheet.TextStyles[0]), "0");
  EXPECT_EQ(getRVInfoExportId(sheet.TextStyles[1]), "1");
  EXPECT_EQ(getRVInfoExportId(sheet.TextStyles[2]), "2");
  EXPECT_EQ(getRVInfoExportId(sheet.ParaStyles[0]), "0");
  EXPECT_EQ(getRVInfoExportId(sheet.ListStyles[0]), "0");
  // The refused second call must leave the running export as it was, so the mode is checked again
  // afterwards.
  EXPECT_EQ(exceptionText([&] { sheet.BeginExport(); }), "RichMemo is already in exporting mode.");
  EXPECT_TRUE(sheet.Exporting());

  sheet.EndExport();
  EXPECT_FALSE(sheet.Exporting());
  // The fields are read directly because getRVInfoExportId would raise once the export has ended.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(static_cast<TvdRVFontInfo&>(sheet.TextStyles[i]).ExportId, "");
  EXPECT_EQ(static_cast<TvdRVListInfo&>(sheet.ListStyles[0]).ExportId, "");
  sheet.BeginExport();  // may begin again after the end
  sheet.EndExport();
}

TEST(vdRVStyleTest, ExportIdOfStylesOutsideAMemoSheetIsEmpty) {
  // The field holds "7", yet the result is empty: without a memo sheet as owner the stored id is
  // not consulted, and nothing is raised either.
  TvdRVFontInfo freeStanding;
  freeStanding.ExportId = "7";
  EXPECT_EQ(getRVInfoExportId(freeStanding), "");
  TRVStyle plain;
  EXPECT_EQ(getRVInfoExportId(plain.TextStyles[0]), "");
  EXPECT_EQ(traslateRVInfo(&plain.TextStyles[0]).Kind, rvikNone);
  EXPECT_EQ(traslateRVInfo(nullptr).Kind, rvikNone);

  TvdRichMemoRVStyle sheet;
  // For a memo style the translation gives the kind, the owning sheet and a pointer to the very
  // same style object, not to a copy. A null pointer or a plain sheet's style gives rvikNone
  // instead.
  TvdRVInfoTranslation t = traslateRVInfo(&sheet.ParaStyles[0]);
  EXPECT_EQ(t.Kind, rvikPara);
  EXPECT_EQ(t.Sheet, &sheet);
  EXPECT_EQ(t.Para, &sheet.ParaStyles[0]);
}

TEST(vdRVStyleTest, IndexLookupsMatchExportIdsCaseSensitively) {
  TvdRichMemoRVStyle sheet;
  // The ids are set by hand without BeginExport, since the lookups work outside an export too. The
  // sheet's ready-made style keeps index 0 with an empty id, so "f" lands at 1 and "F" at 2.
  static_cast<TvdRVFontInfo&>(sheet.TextStyles.Add()).ExportId = "f";
  static_cast<TvdRVFontInfo&>(sheet.TextStyles.Add()).ExportId = "F";
  static_cast<TvdRVParaInfo&>(sheet.ParaStyles[0]).ExportId = "p1";
  static_cast<TvdRVListInfo&>(sheet.ListStyles.Add()).ExportId = "l1";
  EXPECT_EQ(indexOfFontInfo(&sheet.TextStyles, "F"), 2);
  EXPECT_EQ(indexOfFontInfo(&sheet.TextStyles, "f"), 1);
  EXPECT_EQ(indexOfFontInfo(&sheet.TextStyles, "x"), -1);
  EXPECT_EQ(indexOfFontInfo(nullptr, "f"), -1);
  EXPECT_EQ(indexOfParaInfo(&sheet.ParaStyles, "p1"), 0);
  EXPECT_EQ(indexOfParaInfo(nullptr, "p1"), -1);
  EXPECT_EQ(indexOfListInfo(&sheet.ListStyles, "l1"), 0);
  EXPECT_EQ(indexOfListInfo(&sheet.ListStyles, "L1"), -1);

  TRVStyle plain;  // styles of the plain classes have no export ids
  EXPECT_EQ(indexOfFontInfo(&plain.TextStyles, ""), -1);

  clearRVStyleExportIds(&sheet);
  EXPECT_EQ(indexOfFontInfo(&sheet.TextStyles, "F"), -1);
  EXPECT_EQ(indexOfListInfo(&sheet.ListStyles, "l1"), -1);
  // After the clearing all three text styles have an empty id, and the first match wins. A search
  // for an empty id therefore finds style 0 here and does not mean "none", while on the plain
  // sheet above it gives -1.
  EXPECT_EQ(indexOfFontInfo(&sheet.TextStyles, ""), 0);
}

TEST(vdRVStyleTest, AssignAndEqualityCarryExportIdsButNotNames) {
  TvdRVFontInfo a;
  a.ExportId = "3";
  a.StyleName = u"Heading";
  a.Size = 14;
  TvdRVFontInfo b;
  EXPECT_FALSE(b.IsEqual(a));
  b.Assign(a);
  EXPECT_EQ(b.ExportId, "3");
  EXPECT_EQ(b.StyleName, u"");
  // The names still differ here, "Heading" against an empty one, so equality ignores StyleName
  // just as Assign leaves it out.
  EXPECT_TRUE(b.IsEqual(a));
  b.ExportId = "4";
  EXPECT_FALSE(b.IsEqual(a)) << "export ids differ";
  TFontInfo plain;
  plain.Size = 14;
  EXPECT_TRUE(b.IsEqual(plain)) << "a plain style has no export id to compare";

  TvdRVParaInfo p, q;
  p.ExportId = "1";
  EXPECT_FALSE(q.IsEqual(p));
  // Only symmetry is checked: both directions must give the same answer, whichever it is.
  EXPECT_TRUE(q.IsEqual(p, {}) == p.IsEqual(q, {}));
  q.Assign(p);
  EXPECT_TRUE(q.IsEqual(p));
}

TEST(vdRVStyleTest, ListStylesMadeSeparatelyNeverMerge) {
  TvdRichMemoRVStyle sheet;
  TRVListInfo& first = sheet.ListStyles.Add();
  first.AddLevel();
  TvdRVListInfo probe;
  probe.AddLevel();
  // Both list styles have one default level and differ by their Guid alone, which is enough to
  // keep them apart.
  EXPECT_NE(static_cast<TvdRVListInfo&>(first).Guid(), probe.Guid());
  EXPECT_FALSE(probe.Guid().empty());
  EXPECT_EQ(sheet.ListStyles.FindSuchStyle(probe), -1);
  // No equal style is found, so probe is appended after first and gets index 1.
  EXPECT_EQ(sheet.ListStyles.FindOrAdd(probe), 1);
  EXPECT_EQ(sheet.ListStyles.Count(), 2);
  EXPECT_EQ(sheet.ListStyles.FindSuchStyle(first), 0) << "a style is equal to itself";
  TRVListInfo plain;
  plain.AddLevel();
  EXPECT_FALSE(first.IsEqual(plain));
}

TEST(vdRVStyleTest, AssignFromAnotherMemoSheetCopiesStylesAndExportIds) {
  TvdRichMemoRVStyle source;
  static_cast<TvdRVFontInfo&>(source.TextStyles.Add()).ExportId = "b";
  source.ListStyles.Add().AddLevel();
  source.SpacesInTab = 4;
  TvdRichMemoRVStyle target;
  // Assign replaces the target's styles and does not append to them: the target began with one
  // text style and ends with the source's two, not three.
  target.Assign(source);
  ASSERT_EQ(target.TextStyles.Count(), 2);
  EXPECT_NE(dynamic_cast<TvdRVFontInfo*>(&target.TextStyles[1]), nullptr);
  EXPECT_EQ(indexOfFontInfo(&target.TextStyles, "b"), 1);
  EXPECT_EQ(target.ListStyles.Count(), 1);

  TRVStyle plain;
  plain.TextStyles.Add();
  plain.SpacesInTab = 3;
  target.Assign(plain);
  EXPECT_EQ(target.TextStyles.Count(), 2);
  EXPECT_NE(dynamic_cast<TvdRVFontInfo*>(&target.TextStyles[1]), nullptr) << "copies are of the memo's classes";
  EXPECT_EQ(target.SpacesInTab, 3);
}

TEST(vdRVStyleTest, BaseStyleUse) {
  TvdRichMemoRVStyle sheet;
  // Style 1 names style 0 as its base, and nothing names style 1. The paragraph style also has
  // index 0, but a text style's BaseStyleNo does not count for it.
  sheet.TextStyles.Add().BaseStyleNo = 0;
  sheet.TextStyles.Add();
  EXPECT_TRUE(getRVInfoIsUsedAsBaseStyle(sheet.TextStyles[0]));
  EXPECT_FALSE(getRVInfoIsUsedAsBaseStyle(sheet.TextStyles[1]));
  EXPECT_FALSE(getRVInfoIsUsedAsBaseStyle(sheet.ParaStyles[0])) << "bases are looked for in the same collection";
}

TEST(vdRVStyleTest, ValidateBidiModeFillsOnlyUnspecifiedStyles) {
  struct Case {
    TRVBiDiMode before;
    TRVAlignment alignment;
    TRVBiDiMode mode;
    TRVBiDiMode after;
    TRVAlignment alignmentAfter;
    const char* why;
  };
  const Case cases[] = {
      {rvbdUnspecified, rvaJustify, rvbdRightToLeft, rvbdRightToLeft, rvaRight, "justified right to left"},
      {rvbdUnspecified, rvaJustify, rvbdLeftToRight, rvbdLeftToRight, rvaLeft, "justified left to right"},
      {rvbdUnspecified, rvaCenter, rvbdRightToLeft, rvbdRightToLeft, rvaCenter, "other alignments stay"},
      {rvbdUnspecified, rvaJustify, rvbdUnspecified, rvbdLeftToRight, rvaLeft, "the interface is left to right"},
      {rvbdRightToLeft, rvaJustify, rvbdLeftToRight, rvbdRightToLeft, rvaJustify, "a set direction stays"},
  };
  // Alignment changes only together with a direction that was unspecified: justified text then
  // goes to the side where reading starts. In the last case the direction was already set, so the
  // style stays justified. Fonts have no alignment and share just the direction columns.
  for (const Case& c : cases) {
    TParaInfo para;
    para.BiDiMode = c.before;
    para.Alignment = c.alignment;
    validateRVInfoBidiMode(para, c.mode);
    EXPECT_EQ(para.BiDiMode, c.after) << c.why;
    EXPECT_EQ(para.Alignment, c.alignmentAfter) << c.why;
    TFontInfo font;
    font.BiDiMode = c.before;
    validateRVInfoBidiMode(font, c.mode);
    EXPECT_EQ(font.BiDiMode, c.after) << c.why;
  }
}

TEST(vdRVStyleTest, ClearAndValidateMakesEveryStyleLeftToRight) {
  TvdRichMemoRVStyle sheet;
  // Clearing the ids does not end the export. That is why getRVInfoExportId below can return an
  // empty string for style 0, which had "0", where it would otherwise raise.
  sheet.BeginExport();
  sheet.TextStyles.Add().BiDiMode = rvbdRightToLeft;
  sheet.ParaStyles[0].Alignment = rvaJustify;
  clearRVStyleExportIdsAndValidate(&sheet);
  EXPECT_EQ(getRVInfoExportId(sheet.TextStyles[0]), "");
  EXPECT_EQ(sheet.TextStyles[0].BiDiMode, rvbdLeftToRight);
  // A direction that was already set survives, so the sheet may still hold right-to-left styles
  // after this call.
  EXPECT_EQ(sheet.TextStyles[1].BiDiMode, rvbdRightToLeft);
  EXPECT_EQ(sheet.ParaStyles[0].BiDiMode, rvbdLeftToRight);
  EXPECT_EQ(sheet.ParaStyles[0].Alignment, rvaLeft);
  clearRVStyleExportIdsAndValidate(nullptr);
}

TEST(vdRVStyleTest, HtmlBackgroundToPlacement) {
  struct Case {
    std::u16string_view repeat, attachment, position;
    TBackgroundStyle expected;
  };
  // Repetition decides first: "repeat-x" with "top left" is tiled and its position is ignored.
  // Without repetition a corner needs one vertical and one horizontal word, in either order, with
  // case and extra spaces ignored. "top" alone or "top top" names no corner and gives bsCentered.
  const Case cases[] = {
      {u"repeat", u"scroll", u"", bsTiledAndScrolled},
      {u"repeat-x", u"fixed", u"top left", bsTiled},
      {u"No-Repeat", u"fixed", u"left top", bsTopLeft},
      {u"no-repeat", u"", u"  TOP   left ", bsTopLeft},
      {u"no-repeat", u"", u"right top", bsTopRight},
      {u"no-repeat", u"", u"bottom left", bsBottomLeft},
      {u"no-repeat", u"", u"right bottom", bsBottomRight},
      {u"no-repeat", u"", u"top", bsCentered},
      {u"no-repeat", u"", u"top top", bsCentered},
      {u"no-repeat", u"", u"center center", bsCentered},
      {u"no-repeat", u"", u"", bsCentered},
  };
  // The position is narrowed character by character for the failure message, which loses nothing
  // because the table's positions are plain ASCII.
  for (const Case& c : cases)
    EXPECT_EQ(htmlBgParamsToRVBgStyle(c.repeat, c.attachment, c.position), c.expected)
        << std::string(c.position.begin(), c.position.end());
}

}  // namespace
}  // namespace vd

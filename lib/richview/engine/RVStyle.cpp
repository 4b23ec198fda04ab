/*
 * Gives the style sheet's text, paragraph and list styles their copying, comparing and hashing,
 * and splits the format strings of list markers into text and level numbers. In each style class
 * Assign is the one place that lists the fields to copy, and Clone goes through it. IsEqual
 * decides whether two styles are the same, with chosen properties left out, and LookupHash gives a
 * number to find candidates by. The two must agree: styles equal under an ignore set must hash
 * alike under that same set, while unequal ones may collide. TRVStyle holds the three collections
 * and copies, clears or refills them together.
 */
#include "lib/richview/engine/RVStyle.h"

#include <functional>
#include <utility>

namespace vd {

namespace {

// Mixes values into one hash; a property left out mixes in nothing, so that styles that differ only there hash
// alike.
class THashMix {
 public:
  // A skipped value does not move the state at all, so two hashes can be compared only when both
  // were made with the same ignore set and the same order of calls.
  template <typename V>
  THashMix& add(bool ignored, const V& value) {
    // The multiplication between values makes their order count: the same two indents swapped
    // between fields normally give another hash. The arithmetic is unsigned, so it wraps on
    // overflow without harm. The added constant moves the state even where a value hashes to 0.
    if (!ignored) value_ = (value_ ^ std::hash<V>{}(value)) * 0x100000001B3ull + 0x9E3779B97F4A7C15ull;
    return *this;
  }
  size_t value() const { return value_; }

 private:
  size_t value_ = 0xCBF29CE484222325ull;
};

}  // namespace

// Looks for the object itself, not for an equal style, so duplicates in a collection each get
// their own index. Gives -1 for a style that belongs to no collection or is not found in its own.
// The search is linear, so keep the result rather than asking again in a loop.
int TCustomRVInfo::Index() const {
  if (!items_) return -1;
  for (size_t i = 0; i < items_->size(); ++i)
    if ((*items_)[i].get() == this) return static_cast<int>(i);
  return -1;
}

// Copies the style's values but not items_, so the target stays in the collection it belongs to
// and keeps its Index. A field added to the class has to be added here too, or Clone and the
// copying of styles lose it.
void TFontInfo::Assign(const TFontInfo& s) {
  if (&s == this) return;
  FontName = s.FontName;
  FallbackFontName = s.FallbackFontName;
  Size = s.Size;
  Style = s.Style;
  Color = s.Color;
  BackColor = s.BackColor;
  Charset = s.Charset;
  Unicode = s.Unicode;
  VShift = s.VShift;
  CharSpacing = s.CharSpacing;
  BiDiMode = s.BiDiMode;
  Protection = s.Protection;
  Jump = s.Jump;
  HoverColor = s.HoverColor;
  HoverBackColor = s.HoverBackColor;
  HoverUnderline = s.HoverUnderline;
  JumpCursor = s.JumpCursor;
  NextStyleNo = s.NextStyleNo;
  BaseStyleNo = s.BaseStyleNo;
  Standard = s.Standard;
}

// A property in `ig` counts as equal whatever its values. FallbackFontName and Standard are not
// compared, so styles that differ only there are equal.
bool TFontInfo::IsEqual(const TFontInfo& o, TRVFontInfoProperties ig) const {
  auto same = [&](TRVFontInfoProperty p, bool equal) { return ig.has(p) || equal; };
  // Each font style bit has a property of its own, so Style is compared bit by bit: with rvfiBold
  // ignored, bold italic equals italic.
  auto bitSame = [&](TRVFontInfoProperty p, TFontStyles bit) {
    return ig.has(p) || (Style & bit) == (o.Style & bit);
  };
  return same(rvfiFontName, FontName == o.FontName) && same(rvfiSize, Size == o.Size) &&
         same(rvfiCharset, Charset == o.Charset) && same(rvfiUnicode, Unicode == o.Unicode) &&
         bitSame(rvfiBold, fsBold) && bitSame(rvfiItalic, fsItalic) && bitSame(rvfiUnderline, fsUnderline) &&
         bitSame(rvfiStrikeOut, fsStrikeOut) && same(rvfiVShift, VShift == o.VShift) &&
         same(rvfiColor, Color == o.Color) && same(rvfiBackColor, BackColor == o.BackColor) &&
         same(rvfiJump, Jump == o.Jump) && same(rvfiHoverColor, HoverColor == o.HoverColor) &&
         same(rvfiHoverBackColor, HoverBackColor == o.HoverBackColor) &&
         same(rvfiJumpCursor, JumpCursor == o.JumpCursor) && same(rvfiProtection, Protection == o.Protection) &&
         same(rvfiCharSpacing, CharSpacing == o.CharSpacing) && same(rvfiBiDiMode, BiDiMode == o.BiDiMode) &&
         same(rvfiBaseStyleNo, BaseStyleNo == o.BaseStyleNo) &&
         same(rvfiNextStyleNo, NextStyleNo == o.NextStyleNo) &&
         same(rvfiHoverUnderline, HoverUnderline == o.HoverUnderline);
}

// Each value mixed in here is one IsEqual compares under the same property. Hashing something
// IsEqual does not look at would give equal styles different hashes, and a lookup by hash would
// miss them.
size_t TFontInfo::LookupHash(TRVFontInfoProperties ig) const {
  TFontStyles bits = 0;
  // Ignored bits are left at 0 instead of hashing Style whole: with rvfiBold ignored, bold italic
  // and italic both hash as italic alone.
  for (const auto& [property, bit] : {std::pair{rvfiBold, fsBold}, std::pair{rvfiItalic, fsItalic},
                                      std::pair{rvfiUnderline, fsUnderline}, std::pair{rvfiStrikeOut, fsStrikeOut}})
    if (!ig.has(property)) bits |= Style & bit;
  return THashMix()
      .add(ig.has(rvfiFontName), FontName)
      .add(ig.has(rvfiSize), Size)
      .add(ig.has(rvfiCharset), Charset)
      .add(ig.has(rvfiUnicode), Unicode)
      .add(false, bits)
      .add(ig.has(rvfiVShift), VShift)
      .add(ig.has(rvfiColor), Color)
      .add(ig.has(rvfiBackColor), BackColor)
      .add(ig.has(rvfiJump), Jump)
      .add(ig.has(rvfiHoverColor), HoverColor)
      .add(ig.has(rvfiHoverBackColor), HoverBackColor)
      .add(ig.has(rvfiJumpCursor), JumpCursor)
      .add(ig.has(rvfiProtection), Protection)
      .add(ig.has(rvfiCharSpacing), CharSpacing)
      .add(ig.has(rvfiBiDiMode), BiDiMode)
      .add(ig.has(rvfiBaseStyleNo), BaseStyleNo)
      .add(ig.has(rvfiNextStyleNo), NextStyleNo)
      .add(ig.has(rvfiHoverUnderline), HoverUnderline)
      .value();
}

// The copy is made fresh and filled by Assign, so it does not take over the membership in this
// style's collection; the caller owns it.
std::unique_ptr<TFontInfo> TFontInfo::Clone() const {
  auto copy = std::make_unique<TFontInfo>();
  copy->Assign(*this);
  return copy;
}

// As for fonts, items_ is left alone. Border and Background are copied whole, so a member added to
// them comes along here, but IsEqual has to be told of it by hand.
void TParaInfo::Assign(const TParaInfo& s) {
  if (&s == this) return;
  FirstIndent = s.FirstIndent;
  LeftIndent = s.LeftIndent;
  RightIndent = s.RightIndent;
  SpaceBefore = s.SpaceBefore;
  SpaceAfter = s.SpaceAfter;
  Alignment = s.Alignment;
  LineSpacing = s.LineSpacing;
  LineSpacingType = s.LineSpacingType;
  BiDiMode = s.BiDiMode;
  Options = s.Options;
  Border = s.Border;
  Background = s.Background;
  NextParaNo = s.NextParaNo;
  DefStyleNo = s.DefStyleNo;
  BaseStyleNo = s.BaseStyleNo;
  Standard = s.Standard;
}

// Border and background are compared member by member because each member can be ignored on its
// own; Options has one property and is compared whole. Standard is not compared.
bool TParaInfo::IsEqual(const TParaInfo& o, TRVParaInfoProperties ig) const {
  auto same = [&](TRVParaInfoProperty p, bool equal) { return ig.has(p) || equal; };
  const TRVBorder& b = Border;
  const TRVBorder& ob = o.Border;
  return same(rvpiFirstIndent, FirstIndent == o.FirstIndent) && same(rvpiLeftIndent, LeftIndent == o.LeftIndent) &&
         same(rvpiRightIndent, RightIndent == o.RightIndent) &&
         same(rvpiSpaceBefore, SpaceBefore == o.SpaceBefore) && same(rvpiSpaceAfter, SpaceAfter == o.SpaceAfter) &&
         same(rvpiAlignment, Alignment == o.Alignment) && same(rvpiNextParaNo, NextParaNo == o.NextParaNo) &&
         same(rvpiDefStyleNo, DefStyleNo == o.DefStyleNo) && same(rvpiLineSpacing, LineSpacing == o.LineSpacing) &&
         same(rvpiLineSpacingType, LineSpacingType == o.LineSpacingType) &&
         same(rvpiBackground_Color, Background.Color == o.Background.Color) &&
         same(rvpiBackground_BOLeft, Background.BorderOffsets.Left == o.Background.BorderOffsets.Left) &&
         same(rvpiBackground_BOTop, Background.BorderOffsets.Top == o.Background.BorderOffsets.Top) &&
         same(rvpiBackground_BORight, Background.BorderOffsets.Right == o.Background.BorderOffsets.Right) &&
         same(rvpiBackground_BOBottom, Background.BorderOffsets.Bottom == o.Background.BorderOffsets.Bottom) &&
         same(rvpiBorder_Color, b.Color == ob.Color) && same(rvpiBorder_Style, b.Style == ob.Style) &&
         same(rvpiBorder_Width, b.Width == ob.Width) &&
         same(rvpiBorder_InternalWidth, b.InternalWidth == ob.InternalWidth) &&
         same(rvpiBorder_BOLeft, b.BorderOffsets.Left == ob.BorderOffsets.Left) &&
         same(rvpiBorder_BOTop, b.BorderOffsets.Top == ob.BorderOffsets.Top) &&
         same(rvpiBorder_BORight, b.BorderOffsets.Right == ob.BorderOffsets.Right) &&
         same(rvpiBorder_BOBottom, b.BorderOffsets.Bottom == ob.BorderOffsets.Bottom) &&
         same(rvpiBorder_Vis_Left, b.VisibleBorders.Left == ob.VisibleBorders.Left) &&
         same(rvpiBorder_Vis_Top, b.VisibleBorders.Top == ob.VisibleBorders.Top) &&
         same(rvpiBorder_Vis_Right, b.VisibleBorders.Right == ob.VisibleBorders.Right) &&
         same(rvpiBorder_Vis_Bottom, b.VisibleBorders.Bottom == ob.VisibleBorders.Bottom) &&
         same(rvpiOptions, Options == o.Options) && same(rvpiBiDiMode, BiDiMode == o.BiDiMode) &&
         same(rvpiBaseStyleNo, BaseStyleNo == o.BaseStyleNo);
}

// Hashes fewer values than IsEqual compares: border and background offsets, the border's inner
// width and its visible sides are left out. Paragraphs that differ only there share a hash, and
// IsEqual has to tell them apart.
size_t TParaInfo::LookupHash(TRVParaInfoProperties ig) const {
  return THashMix()
      .add(ig.has(rvpiFirstIndent), FirstIndent)
      .add(ig.has(rvpiLeftIndent), LeftIndent)
      .add(ig.has(rvpiRightIndent), RightIndent)
      .add(ig.has(rvpiSpaceBefore), SpaceBefore)
      .add(ig.has(rvpiSpaceAfter), SpaceAfter)
      .add(ig.has(rvpiAlignment), Alignment)
      .add(ig.has(rvpiNextParaNo), NextParaNo)
      .add(ig.has(rvpiDefStyleNo), DefStyleNo)
      .add(ig.has(rvpiLineSpacing), LineSpacing)
      .add(ig.has(rvpiLineSpacingType), LineSpacingType)
      .add(ig.has(rvpiBackground_Color), Background.Color)
      .add(ig.has(rvpiBorder_Color), Border.Color)
      .add(ig.has(rvpiBorder_Style), Border.Style)
      .add(ig.has(rvpiBorder_Width), Border.Width)
      .add(ig.has(rvpiOptions), Options)
      .add(ig.has(rvpiBiDiMode), BiDiMode)
      .add(ig.has(rvpiBaseStyleNo), BaseStyleNo)
      .value();
}

std::unique_ptr<TParaInfo> TParaInfo::Clone() const {
  auto copy = std::make_unique<TParaInfo>();
  copy->Assign(*this);
  return copy;
}

// Types not listed, including ones added later, count as having no number until they are put here.
bool IsNumberedListType(TRVListType type) {
  switch (type) {
    case rvlstDecimal:
    case rvlstLowerAlpha:
    case rvlstUpperAlpha:
    case rvlstLowerRoman:
    case rvlstUpperRoman:
    case rvlstImageListCounter:
      return true;
    default:
      return false;
  }
}

// Splits a marker format into runs of text (level below 0) and placeholders (level 0 and up,
// counted from 0). "%0:s.%1:s)" gives level 0, ".", level 1, ")"; an empty format gives no parts.
// Levels are not checked against a list and may be as high as 999999, so the caller must check
// them before using one as an index.
std::vector<TRVNumberFormatPart> parseNumberFormat(std::u16string_view format) {
  std::vector<TRVNumberFormatPart> parts;
  const auto addText = [&parts](char16_t c) {
    // Text goes on in the last part unless that is a placeholder, so neighbouring characters make
    // one part.
    if (parts.empty() || parts.back().level >= 0) parts.emplace_back();
    parts.back().text += c;
  };
  // The level for the next "%s" without a number. Numbered placeholders do not move it: "%2:s%s"
  // gives levels 2 and 0.
  int next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != u'%') {
      addText(format[i]);
      continue;
    }
    size_t j = i + 1;
    int index = -1;
    if (j < format.size() && format[j] >= u'0' && format[j] <= u'9') {
      index = 0;
      // Bounded, so that a long run of digits cannot overflow: it stays text.
      while (j < format.size() && format[j] >= u'0' && format[j] <= u'9' && index < 100000)
        index = index * 10 + (format[j++] - u'0');
      // The colon is optional, so "%1s" reads the same as "%1:s".
      if (j < format.size() && format[j] == u':') ++j;
    }
    if (j < format.size() && format[j] == u's') {
      parts.push_back({{}, index < 0 ? next++ : index});
      // Moves to the "s"; the loop's own step then passes it.
      i = j;
    } else {
      // No placeholder after all: the percent sign is text, and since `i` stays, what was read
      // after it is gone through again. "%5x" comes out as the text "%5x".
      addText(u'%');
      // "%%" gives one percent sign. With digits between, the second sign is not swallowed, as it
      // may begin a placeholder: "%1%s" gives the text "%1" and then level 0.
      if (j == i + 1 && j < format.size() && format[j] == u'%') i = j;
    }
  }
  return parts;
}

bool TRVListLevel::HasNumbers() const { return IsNumberedListType(ListType); }

// Use the reference before Levels changes again, as growing may move the levels.
TRVListLevel& TRVListInfo::AddLevel() {
  Levels.emplace_back();
  return Levels.back();
}

void TRVListInfo::Assign(const TRVListInfo& s) {
  if (&s == this) return;
  Levels = s.Levels;
  OneLevelPreview = s.OneLevelPreview;
  BaseStyleNo = s.BaseStyleNo;
  Standard = s.Standard;
}

// Lists have no properties to ignore, so the set is unused. BaseStyleNo and Standard do not count;
// the order of the levels does.
bool TRVListInfo::IsEqual(const TRVListInfo& o, IgnoreSet) const {
  return Levels == o.Levels && OneLevelPreview == o.OneLevelPreview;
}

// Takes only some of each level's values, and of its font only the name; lists that differ
// elsewhere collide and are told apart by IsEqual.
size_t TRVListInfo::LookupHash(IgnoreSet) const {
  THashMix mix;
  mix.add(false, OneLevelPreview).add(false, Levels.size());
  for (const TRVListLevel& level : Levels)
    mix.add(false, level.ListType)
        .add(false, level.StartFrom)
        .add(false, level.LeftIndent)
        .add(false, level.FirstIndent)
        .add(false, level.MarkerIndent)
        .add(false, level.FormatString)
        .add(false, level.FormatStringW)
        .add(false, level.Font.Name);
  return mix.value();
}

std::unique_ptr<TRVListInfo> TRVListInfo::Clone() const {
  auto copy = std::make_unique<TRVListInfo>();
  copy->Assign(*this);
  return copy;
}

// A new sheet has text style 0 and paragraph style 0, but no list style.
TRVStyle::TRVStyle() {
  TextStyles.Add();
  ParaStyles.Add();
}

TRVStyle::~TRVStyle() = default;

std::unique_ptr<TFontInfo> TRVStyle::CreateTextStyle() const { return std::make_unique<TFontInfo>(); }
std::unique_ptr<TParaInfo> TRVStyle::CreateParaStyle() const { return std::make_unique<TParaInfo>(); }
std::unique_ptr<TRVListInfo> TRVStyle::CreateListStyle() const { return std::make_unique<TRVListInfo>(); }

// Changed comes last, when the styles and settings are all in place. Assigning a sheet to itself
// returns before it.
void TRVStyle::Assign(const TRVStyle& source) {
  if (&source == this) return;
  TextStyles.Assign(source.TextStyles);
  ParaStyles.Assign(source.ParaStyles);
  ListStyles.Assign(source.ListStyles);
  SpacesInTab = source.SpacesInTab;
  DefTabWidth = source.DefTabWidth;
  Color = source.Color;
  SelColor = source.SelColor;
  UseSound = source.UseSound;
  Changed();
}

// Puts back the styles a new sheet starts with; the tab, colour and sound settings keep their
// values.
void TRVStyle::ResetDefaults() {
  ClearStyles();
  TextStyles.Add();
  ParaStyles.Add();
}

// Leaves not even a style 0, so code that runs before new styles are added must check the count
// first.
void TRVStyle::ClearStyles() {
  TextStyles.Clear();
  ParaStyles.Clear();
  ListStyles.Clear();
}

}  // namespace vd

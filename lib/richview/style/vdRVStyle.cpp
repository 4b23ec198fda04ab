/*
 * Gives text, paragraph and list styles an export id and lets their sheet number them for writing.
 * The sheet's factories create the extended style classes, and the helpers recognise those by
 * dynamic_cast, passing over styles of other classes. An export runs from BeginExport, which
 * numbers the styles, through reads with getRVInfoExportId, to EndExport, which empties the ids
 * again; the sheet's exporting flag guards that order. The remaining functions look styles up by
 * id, settle reading directions and the default text style after a load, and map CSS backgrounds
 * to placements.
 */
#include "lib/richview/style/vdRVStyle.h"

#include "lib/common/vdExceptions.h"
#include "lib/common/vdLocale.h"
#include "lib/common/vdStrUtils.h"
#include "lib/richview/engine/RVData.h"

namespace vd {

namespace {

// Every style of the sheet's three collections that is of the memo's classes.
template <typename Fn>
void forEachExportStyle(TRVStyle& sheet, Fn fn) {
  // The callback gets the id by reference, so it can rewrite it, and the index within the style's
  // own collection. Numbering restarts for each collection: "0" can name a text, a paragraph and a
  // list style at once. Styles of other classes are skipped but still count, so an id always
  // matches the position in the collection.
  for (int i = 0; i < sheet.TextStyles.Count(); ++i)
    if (auto* s = dynamic_cast<TvdRVFontInfo*>(&sheet.TextStyles[i])) fn(s->ExportId, i);
  for (int i = 0; i < sheet.ParaStyles.Count(); ++i)
    if (auto* s = dynamic_cast<TvdRVParaInfo*>(&sheet.ParaStyles[i])) fn(s->ExportId, i);
  for (int i = 0; i < sheet.ListStyles.Count(); ++i)
    if (auto* s = dynamic_cast<TvdRVListInfo*>(&sheet.ListStyles[i])) fn(s->ExportId, i);
}

// A linear search in which the first match wins. An empty `id` matches the first style whose id is
// empty, so once the ids are cleared such a search can give an index instead of -1.
template <typename Info, typename Collection>
int indexOfExportId(const Collection* styles, std::string_view id) {
  if (!styles) return -1;
  for (int i = 0; i < styles->Count(); ++i) {
    const auto* s = dynamic_cast<const Info*>(styles->Item(i));
    if (s && s->ExportId == id) return i;
  }
  return -1;
}

// Cuts everything up to U+0020 from both ends, tabs and line breaks included. The result is a view
// into the caller's text and must not outlive it.
std::u16string_view trimmed(std::u16string_view s) {
  while (!s.empty() && s.front() <= u' ') s.remove_prefix(1);
  while (!s.empty() && s.back() <= u' ') s.remove_suffix(1);
  return s;
}

}  // namespace

// --- text styles ---

void TvdRVFontInfo::Assign(const TFontInfo& source) {
  TFontInfo::Assign(source);
  // A source of another class has none of these fields, so the ones already here keep their
  // values.
  if (auto* s = dynamic_cast<const TvdRVFontInfo*>(&source)) {
    ExportId = s->ExportId;
    CharScale = s->CharScale;
    StyleEx = s->StyleEx;
  }
}

bool TvdRVFontInfo::IsEqual(const TFontInfo& other, TRVFontInfoProperties ignore) const {
  if (!TFontInfo::IsEqual(other, ignore)) return false;
  auto* o = dynamic_cast<const TvdRVFontInfo*>(&other);
  // Against a style of another class the inherited comparison above decides alone.
  return !o || (o->ExportId == ExportId && o->CharScale == CharScale && o->StyleEx == StyleEx);
}

// The copy is filled through Assign, so it carries the export id but starts with an empty
// StyleName.
std::unique_ptr<TFontInfo> TvdRVFontInfo::Clone() const {
  auto copy = std::make_unique<TvdRVFontInfo>();
  copy->Assign(*this);
  return copy;
}

// --- paragraph styles ---

void TvdRVParaInfo::Assign(const TParaInfo& source) {
  TParaInfo::Assign(source);
  if (auto* s = dynamic_cast<const TvdRVParaInfo*>(&source)) ExportId = s->ExportId;
}

bool TvdRVParaInfo::IsEqual(const TParaInfo& other, TRVParaInfoProperties ignore) const {
  if (!TParaInfo::IsEqual(other, ignore)) return false;
  auto* o = dynamic_cast<const TvdRVParaInfo*>(&other);
  return !o || o->ExportId == ExportId;
}

std::unique_ptr<TParaInfo> TvdRVParaInfo::Clone() const {
  auto copy = std::make_unique<TvdRVParaInfo>();
  copy->Assign(*this);
  return copy;
}

// --- list styles ---

TvdRVListInfo::TvdRVListInfo() : guid_(CreateGUID()) {}

void TvdRVListInfo::Assign(const TRVListInfo& source) {
  TRVListInfo::Assign(source);
  if (auto* s = dynamic_cast<const TvdRVListInfo*>(&source)) ExportId = s->ExportId;
}

bool TvdRVListInfo::IsEqual(const TRVListInfo& other, IgnoreSet ignore) const {
  auto* o = dynamic_cast<const TvdRVListInfo*>(&other);
  // Assign does not copy guid_, and each construction makes a new one, so even a Clone does not
  // compare equal to its source.
  return o && TRVListInfo::IsEqual(other, ignore) && o->guid_ == guid_ && o->ExportId == ExportId;
}

std::unique_ptr<TRVListInfo> TvdRVListInfo::Clone() const {
  auto copy = std::make_unique<TvdRVListInfo>();
  copy->Assign(*this);
  return copy;
}

// --- the sheet ---

TvdRichMemoRVStyle::TvdRichMemoRVStyle() {
  ResetDefaults();  // the base made its defaults before our factories were in place
  UseSound = false;
}

std::unique_ptr<TFontInfo> TvdRichMemoRVStyle::CreateTextStyle() const { return std::make_unique<TvdRVFontInfo>(); }
std::unique_ptr<TParaInfo> TvdRichMemoRVStyle::CreateParaStyle() const { return std::make_unique<TvdRVParaInfo>(); }
std::unique_ptr<TRVListInfo> TvdRichMemoRVStyle::CreateListStyle() const {
  return std::make_unique<TvdRVListInfo>();
}

void TvdRichMemoRVStyle::Assign(const TRVStyle& source) {
  if (&source == this) return;
  if (!dynamic_cast<const TvdRichMemoRVStyle*>(&source)) {
    TRVStyle::Assign(source);
    return;
  }
  // Between two memo sheets just the three collections are taken over; this sheet's exporting flag
  // stays as it was.
  TextStyles.Assign(source.TextStyles);
  ParaStyles.Assign(source.ParaStyles);
  ListStyles.Assign(source.ListStyles);
  Changed();
}

void TvdRichMemoRVStyle::BeginExport() {
  if (exporting_) throw Exception("RichMemo is already in exporting mode.");
  try {
    forEachExportStyle(*this, [](std::string& id, int index) { id = std::to_string(index); });
  } catch (...) {
    // Some ids may already be set when the numbering fails. The flag goes up all the same, so
    // another BeginExport throws until EndExport has emptied them.
    exporting_ = true;
    throw;
  }
  exporting_ = true;
}

void TvdRichMemoRVStyle::EndExport() {
  exporting_ = false;
  clearRVStyleExportIds(this);
}

// --- helpers over styles ---

TvdRVInfoTranslation traslateRVInfo(const TCustomRVInfo* style) {
  TvdRVInfoTranslation t;
  if (!style) return t;
  // The result holds non-const pointers, so a style passed in as const can be changed through
  // them.
  auto* s = const_cast<TCustomRVInfo*>(style);
  if ((t.Font = dynamic_cast<TvdRVFontInfo*>(s))) t.Kind = rvikFont;
  else if ((t.Para = dynamic_cast<TvdRVParaInfo*>(s))) t.Kind = rvikPara;
  else if ((t.List = dynamic_cast<TvdRVListInfo*>(s))) t.Kind = rvikList;
  else return t;
  t.Sheet = dynamic_cast<TvdRichMemoRVStyle*>(style->Owner());
  return t;
}

std::string getRVInfoExportId(const TCustomRVInfo& style) {
  TvdRVInfoTranslation t = traslateRVInfo(&style);
  // This test comes before the exporting check: a style without a memo sheet gives an empty id and
  // never raises.
  if (!t.Sheet) return {};
  if (!t.Sheet->Exporting()) throw Exception("RichMemo is not in exporting mode.");
  switch (t.Kind) {
    case rvikFont: return t.Font->ExportId;
    case rvikPara: return t.Para->ExportId;
    case rvikList: return t.List->ExportId;
    default: return {};
  }
}

bool getRVInfoIsUsedAsBaseStyle(const TCustomRVInfo& style) {
  TvdRVInfoTranslation t = traslateRVInfo(&style);
  if (!t.Sheet) return false;
  const int index = style.Index();
  if (index < 0) return false;
  // BaseStyleNo counts within the style's own collection, so text style 2 and paragraph style 2
  // are unrelated; the switch below picks the one collection to search. A style that names itself
  // as base does not count.
  auto usedIn = [&](const auto& styles) {
    for (int i = 0; i < styles.Count(); ++i)
      if (i != index && styles[i].BaseStyleNo == index) return true;
    return false;
  };
  switch (t.Kind) {
    case rvikFont: return usedIn(t.Sheet->TextStyles);
    case rvikPara: return usedIn(t.Sheet->ParaStyles);
    case rvikList: return usedIn(t.Sheet->ListStyles);
    default: return false;
  }
}

int indexOfFontInfo(const TFontInfos* textStyles, std::string_view id) {
  return indexOfExportId<TvdRVFontInfo>(textStyles, id);
}
int indexOfParaInfo(const TParaInfos* paraStyles, std::string_view id) {
  return indexOfExportId<TvdRVParaInfo>(paraStyles, id);
}
int indexOfListInfo(const TRVListInfos* listStyles, std::string_view id) {
  return indexOfExportId<TvdRVListInfo>(listStyles, id);
}

void clearRVStyleExportIds(TRVStyle* sheet) {
  if (!sheet) return;
  forEachExportStyle(*sheet, [](std::string& id, int) { id.clear(); });
}

void clearRVStyleExportIdsAndValidate(TRVStyle* sheet) {
  if (!sheet) return;
  clearRVStyleExportIds(sheet);
  for (int i = 0; i < sheet->TextStyles.Count(); ++i) validateRVInfoBidiMode(sheet->TextStyles[i], rvbdLeftToRight);
  for (int i = 0; i < sheet->ParaStyles.Count(); ++i) validateRVInfoBidiMode(sheet->ParaStyles[i], rvbdLeftToRight);
}

void validateRVInfoBidiMode(TCustomRVInfo& style, TRVBiDiMode mode) {
  // Settled first, so that the alignment choice below has a definite direction to work from.
  if (mode == rvbdUnspecified) mode = vdLocale().RightToLeftInterface() ? rvbdRightToLeft : rvbdLeftToRight;
  if (auto* para = dynamic_cast<TParaInfo*>(&style)) {
    // Leaving here also keeps the alignment: a justified paragraph that already has a direction
    // stays justified.
    if (para->BiDiMode != rvbdUnspecified) return;
    para->BiDiMode = mode;
    if (para->Alignment == rvaJustify) para->Alignment = mode == rvbdRightToLeft ? rvaRight : rvaLeft;
  } else if (auto* font = dynamic_cast<TFontInfo*>(&style)) {
    if (font->BiDiMode == rvbdUnspecified) font->BiDiMode = mode;
  }
}

TBackgroundStyle htmlBgParamsToRVBgStyle(std::u16string_view repeat, std::u16string_view attachment,
                                         std::u16string_view position) {
  // Every repeat value other than no-repeat tiles, an empty one or repeat-x included, and the
  // position is then ignored.
  if (!WideSameText(repeat, u"no-repeat")) return attachment == u"fixed" ? bsTiled : bsTiledAndScrolled;
  // For " Right  TOP " this gives "right  top"; the cut at the first blank leaves "right" and,
  // trimmed once more, "top". The comparison accepts the two words in either order, so the result
  // is bsTopRight.
  const std::u16string pos = WideLowerCase(trimmed(position));
  const size_t blank = pos.find(u' ');
  const std::u16string_view all(pos);
  const std::u16string_view first = all.substr(0, blank);
  const std::u16string_view second =
      blank == std::u16string::npos ? std::u16string_view() : trimmed(all.substr(blank + 1));
  auto is = [&](std::u16string_view a, std::u16string_view b) {
    return (first == a && second == b) || (first == b && second == a);
  };
  if (is(u"top", u"left")) return bsTopLeft;
  if (is(u"top", u"right")) return bsTopRight;
  if (is(u"bottom", u"left")) return bsBottomLeft;
  if (is(u"bottom", u"right")) return bsBottomRight;
  // Whatever names no corner ends up here: "center", percentages, an empty position, or a single
  // word such as "top", whose second part is empty.
  return bsCentered;
}

void detachDefaultTextStyle(TRVDocument& doc) {
  TRVStyle* sheet = doc.Style();
  if (!sheet || !sheet->TextStyles.IsValid(0)) return;
  const int styleNo = sheet->TextStyles.AddCopy(sheet->TextStyles[0]);
  TFontInfo& style = sheet->TextStyles[styleNo];
  // Only the copy is altered; style 0 keeps its own settings.
  style.Unicode = true;
  style.Standard = false;
  validateRVInfoBidiMode(style, rvbdLeftToRight);
  doc.RefreshFormats();
  for (int i = 0; i < doc.ItemCount(); ++i)
    if (doc.GetItemTextStyle(i) == 0) doc.SetItemTextStyle(i, styleNo);
}

}  // namespace vd

// The memo's style sheet: the style sheet of every rich view that the system fills (the memo's editor, the
// rich label, the loaders' temporary editors, the registration wizard's views). Its text, paragraph and list
// styles carry an export id and a style name; while the sheet is exporting every style's export id is its
// index, so that the VDF writer can name styles, and a loaded document's styles keep the ids their VDF
// definitions carried until the loader clears them.
//
//   auto sheet = std::make_unique<TvdRichMemoRVStyle>();   // one default text and paragraph style
//   sheet->BeginExport();  ... getRVInfoExportId(sheet->TextStyles[0]) == "0" ...  sheet->EndExport();
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "lib/richview/engine/RVStyle.h"

namespace vd {

class TvdRichMemoRVStyle;
class TTagParamList;

// The extended font styles of a text style (TvdRVFontInfo::StyleEx).
inline constexpr unsigned rvfsOverline = 0x01;
inline constexpr unsigned rvfsAllCaps = 0x02;

// Finds the style of a definition's BASE export id in its collection (-1: none). The readers keep an index
// of export ids and pass one; without it the collection is searched.
using TvdRVFindStyleById = std::function<int(const std::string& id)>;

// A text style with an export id and a style name.
class TvdRVFontInfo : public TFontInfo {
 public:
  std::string ExportId;
  std::u16string StyleName;
  int CharScale = 100;     // width of the characters in percent
  unsigned StyleEx = 0;    // rvfsOverline, rvfsAllCaps

  // The FONTDEF tag of the style (vdRVStyleVDF.cpp): its export id, its base's, and the properties that
  // differ from its base style or, without a base, from `defaultStyle`. Empty when there is nothing to write.
  // The sheet must be exporting.
  std::string GetVDFDefinition(bool unicode, const TFontInfo* defaultStyle) const;
  // Sets the style from a FONTDEF tag's attributes; "Invalid parameters." without sheet or attributes.
  void RestoreFromVDF(TRVStyle* sheet, const TTagParamList* attributes, const TvdRVFindStyleById& findBase = {});
  std::string DumpExtra() const override;

  // The inherited properties, and from a style of this class also the export id (not the style name).
  void Assign(const TFontInfo& source) override;
  // Equal properties, and equal export ids when `other` is of this class.
  bool IsEqual(const TFontInfo& other, TRVFontInfoProperties ignore = {}) const override;
  std::unique_ptr<TFontInfo> Clone() const override;
};

// A paragraph style with an export id and a style name.
class TvdRVParaInfo : public TParaInfo {
 public:
  std::string ExportId;
  std::u16string StyleName;

  // The PARADEF tag of the style; "Invalid parameters." when it has neither base nor `defaultStyle`.
  std::string GetVDFDefinition(bool unicode, const TParaInfo* defaultStyle) const;
  // While a memo template is inserted, a background close to white is read as none.
  void RestoreFromVDF(TRVStyle* sheet, const TTagParamList* attributes, const TvdRVFindStyleById& findBase = {},
                      bool insertingTemplate = false);
  std::string DumpExtra() const override;

  void Assign(const TParaInfo& source) override;
  bool IsEqual(const TParaInfo& other, TRVParaInfoProperties ignore = {}) const override;
  std::unique_ptr<TParaInfo> Clone() const override;
};

// A list style with an export id, a style name and a GUID text of its own, made when the style is created
// and never copied: two list styles made separately are never equal, so no look-up merges them.
class TvdRVListInfo : public TRVListInfo {
 public:
  TvdRVListInfo();

  std::string ExportId;
  std::u16string StyleName;
  const std::string& Guid() const { return guid_; }

  // The LISTDEF tag of the style: its levels as differences from the base's levels, or from the level
  // before (a first level without base from a default level); the reader fills what is absent the same way.
  std::string GetVDFDefinition(bool unicode) const;
  void RestoreFromVDF(TRVStyle* sheet, const TTagParamList* attributes, const TvdRVFindStyleById& findBase = {});
  std::string DumpExtra() const override;

  void Assign(const TRVListInfo& source) override;
  // Equal levels, equal GUID texts and equal export ids (a list style of another class is never equal).
  bool IsEqual(const TRVListInfo& other, IgnoreSet ignore = {}) const override;
  std::unique_ptr<TRVListInfo> Clone() const override;

 private:
  std::string guid_;
};

class TvdRichMemoRVStyle : public TRVStyle {
 public:
  // One default text style and one default paragraph style of the memo's classes; not exporting; no sounds.
  TvdRichMemoRVStyle();

  std::unique_ptr<TFontInfo> CreateTextStyle() const override;
  std::unique_ptr<TParaInfo> CreateParaStyle() const override;
  std::unique_ptr<TRVListInfo> CreateListStyle() const override;

  // From another memo style sheet: its text, paragraph and list styles (export ids included); from any other
  // sheet the inherited copy.
  void Assign(const TRVStyle& source) override;

  bool Exporting() const { return exporting_; }
  // Gives every text, paragraph and list style its index as its export id ("0", "1", ...). Raises
  // "RichMemo is already in exporting mode." when the sheet is exporting already.
  void BeginExport();
  // Empties every export id and leaves exporting mode.
  void EndExport();

 private:
  bool exporting_ = false;
};

// What kind of memo style a style object is, and the memo style sheet that owns its collection.
enum TvdRVInfoKind { rvikNone, rvikFont, rvikPara, rvikList };
struct TvdRVInfoTranslation {
  TvdRVInfoKind Kind = rvikNone;
  TvdRVFontInfo* Font = nullptr;
  TvdRVParaInfo* Para = nullptr;
  TvdRVListInfo* List = nullptr;
  TvdRichMemoRVStyle* Sheet = nullptr;  // null when the collection has no memo style sheet as its owner
};
TvdRVInfoTranslation traslateRVInfo(const TCustomRVInfo* style);

// The export id of a memo text, paragraph or list style; empty for a style of no memo style sheet. Raises
// "RichMemo is not in exporting mode." when the owning sheet is not exporting.
std::string getRVInfoExportId(const TCustomRVInfo& style);
// Whether another style of the same collection of the owning memo style sheet is based on this one.
bool getRVInfoIsUsedAsBaseStyle(const TCustomRVInfo& style);

// Index of the first memo style whose export id equals `id` (case-sensitive); -1 when none or no collection.
int indexOfFontInfo(const TFontInfos* textStyles, std::string_view id);
int indexOfParaInfo(const TParaInfos* paraStyles, std::string_view id);
int indexOfListInfo(const TRVListInfos* listStyles, std::string_view id);

// Empties the export id of every text, paragraph and list style of the sheet.
void clearRVStyleExportIds(TRVStyle* sheet);
// The same, and gives every text and paragraph style without a reading direction the left-to-right one.
void clearRVStyleExportIdsAndValidate(TRVStyle* sheet);
// For a text or paragraph style whose reading direction is unspecified: sets `mode` (unspecified: right to
// left when the interface runs right to left, else left to right); a justified paragraph then aligns to
// the side the text starts from. Styles with a reading direction are left alone.
void validateRVInfoBidiMode(TCustomRVInfo& style, TRVBiDiMode mode);

class TRVDocument;
// Keeps a memo's typing style its own after a load: adds a copy of text style 0 (Unicode, not standard, left
// to right when it had no reading direction) and moves every top-level item of style 0 to it. Nothing when
// the sheet has no style 0.
void detachDefaultTextStyle(TRVDocument& doc);

// The background placement for a CSS background's repeat, attachment and position values.
TBackgroundStyle htmlBgParamsToRVBgStyle(std::u16string_view repeat, std::u16string_view attachment,
                                         std::u16string_view position);

}  // namespace vd

// The reading side of the VDF loader: turns VDF text into the items of a rich-view container and the styles
// of its sheet (definitions become styles, F, P and LM switch to them; tables, links, tabs, pictures,
// smileys, the background). TvdRichViewVDFLoader (vdRVVDFLoader.h) drives it for the loader framework; the
// HTML filler and tests may use it directly:
//
//   TvdRichMemoRVStyle sheet;  TRVDocument doc(&sheet);
//   TvdVDFReader reader(doc, &sheet, settings);
//   reader.ReadW(u"<vdf><p id=0>Hello</vdf>");   // or ReadBytes(bytes, kRVEncoding8Bit)
//   reader.Finish();                             // always: ends open tables, clears the export ids
//
// A read is one bulk edit of the document (TRVBulkEdit), from the first text to Finish: it leaves no undo steps.
//
// Bad input never raises: unknown tags and attributes are passed over, unreadable values keep defaults, and
// sizes from the text are clamped (tables, spans, placeholder pictures, nesting).
#pragma once

#include <QImage>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lib/richview/style/vdRVStyle.h"

namespace vd {

class TCustomRVData;
class TRVBulkEdit;
class TRVDocument;
class TRVTableItemInfo;
class TTagParamList;
class TTagParser;

// Limits on what a text may ask for.
// Tables: the document's cell bounds (TRVCellLimits), which the writer respects too; a text
// beyond them is refused (ERVCellLimit).
inline constexpr int kVDFMaxTableDepth = 8;  // kRVMostNestedTables, which the writers check
inline constexpr int kVDFMaxPlaceholderSize = 2048;
inline constexpr int kVDFMaxImageSize = 32767;
inline constexpr qint64 kVDFMaxImagePixels = qint64{32} << 20;  // an embedded picture decodes into 128 MB at most

struct TvdVDFReadSettings {
  bool AllowTables = true;
  bool AllowImages = true;
  bool AllowSmiles = true;  // else a smiley reads as its text
  // Find addresses in the text and make them links (a sheet whose owner is not an editor).
  bool LinkDetection = false;
  // Asked for the picture of an IMG or IMGBG content id; leaves `picture` null when it has none.
  std::function<void(const std::string& name, std::u16string& message, QImage& picture)> LoadPicture;
  // Receives the background colour (BGCOLOR) and an embedded background picture; null: the document of the
  // container that is read into.
  TRVDocument* ColorTarget = nullptr;
  // Receives a background picture that the picture request supplies (the loader's background view).
  TRVDocument* BackgroundTarget = nullptr;
  // The paragraph look when the sheet has no paragraph style: right to left (the interface's default).
  bool RightToLeftDefault = false;
  // A memo template is being inserted: paragraph backgrounds close to white read as none.
  bool InsertingTemplate = false;
};

class TvdVDFReader {
 public:
  // `data` receives the items; `sheet` (a memo style sheet, or any sheet) receives the styles.
  TvdVDFReader(TCustomRVData& data, TRVStyle* sheet, TvdVDFReadSettings settings = {});
  ~TvdVDFReader();
  TvdVDFReader(const TvdVDFReader&) = delete;
  TvdVDFReader& operator=(const TvdVDFReader&) = delete;

  void ReadW(std::u16string_view text);
  // 8-bit text in the system code page (encoding 1), UTF-8 (2) or UTF-16 little-endian bytes (4); each is
  // made UTF-16 before anything is read, so references resolve to any character. Raises "Invalid
  // parameters." for another encoding.
  void ReadBytes(std::string_view bytes, int encoding);
  // Ends what the text left open (tables, a pending list item), adds an empty paragraph to an empty
  // document, clears the sheet's export ids and ends the read's edit. Called by the destructor when not called
  // before.
  void Finish();

 private:
  struct TableEntry;
  // The sheet's styles of one kind by export id, kept up to date as styles are added: definitions and
  // references each looked through the whole sheet before, which made a text with many definitions
  // quadratic.
  struct StyleIdIndex {
    size_t indexed = 0;                                   // styles of the sheet looked at so far
    std::unordered_map<std::string, std::vector<int>> byId;  // in increasing order; "" for styles without one
  };
  struct ContainerEntry {
    TCustomRVData* data;
    int table;  // index in tables_ whose cell this is; -1 for the document
  };
  struct PendingText {
    bool active = false;
    std::u16string text;
    int style = 0;
    std::u16string tag;
    int paraNo = -1;  // 0 or more: starts a paragraph of that style
    bool lineBreak = false;
  };
  struct Marker {
    int list = -1, level = 0, start = 1;
    bool useStart = false;
    // Read after a P tag: it opens that paragraph, even when no item follows. Read before it, it waits for
    // the next paragraph.
    bool owned = false;
  };

  void onTag(const std::string& name, TTagParamList& params);
  void onText(std::u16string_view text);
  void addLine(std::u16string_view text);

  TCustomRVData& current() const { return *containers_.back().data; }
  TRVDocument& colorTarget() const;
  void ensureStyles();
  // Decides whether the next item starts a paragraph and adds a pending list marker before it; answers the
  // paragraph number to add the item with (-1: continues) and whether it goes on a new line.
  int beginItem(bool& lineBreak);
  void endItem(int index, bool lineBreak);
  void addText(std::u16string_view text, const std::u16string& tag);
  void addTextIn(std::u16string_view text, const std::u16string& tag, int style);
  void addObject(std::unique_ptr<class TCustomRVItemInfo> item, std::u16string_view name = {});
  void addTab(const std::u16string& leader);
  void addEmptyText();
  void flushText();
  // A P tag or the end of a container: a paragraph asked for that got no item, or a list marker that got no
  // text, becomes an item of its own.
  // `ending`: the container or the text ends, and a waiting list marker gets a paragraph of its own.
  void closeParagraph(bool ending = false);
  int linkStyle();
  void closeTable();
  // Gives the table at least `rows` rows (within its declared rows and the limits); false when it cannot.
  bool ensureRows(TableEntry& entry, int rows);

  void tagFontDef(TTagParamList& p);
  void tagParaDef(TTagParamList& p);
  void tagListDef(TTagParamList& p);
  void tagF(TTagParamList& p);
  void tagP(TTagParamList& p);
  void tagHR(TTagParamList& p);
  void tagTable(TTagParamList& p);
  void tagTD(TTagParamList& p);
  void tagImg(TTagParamList& p);
  void tagImgEmb(TTagParamList& p);
  void tagImgBg(TTagParamList& p, bool embedded);

  TRVStyle* sheet_;
  TvdVDFReadSettings settings_;
  std::vector<ContainerEntry> containers_;
  std::vector<std::unique_ptr<TableEntry>> tables_;
  std::unique_ptr<TvdRVFontInfo> workFont_;
  std::unique_ptr<TvdRVParaInfo> workPara_;
  int curText_ = -1;
  int curPara_ = -1;
  int lastPara_ = -1;
  bool paragraphAsked_ = false;
  bool lineBreak_ = false;
  bool readingOn_ = false;
  bool finished_ = false;
  int ignoredTables_ = 0;  // TABLE tags beyond the nesting limit, whose cells flow into the text
  StyleIdIndex textIds_;
  StyleIdIndex paraIds_;
  StyleIdIndex listIds_;
  std::u16string link_;
  PendingText pending_;
  std::optional<Marker> marker_;
  std::unique_ptr<TRVBulkEdit> bulk_;  // from the first text read to the end of Finish
};

}  // namespace vd

// The rich-view loaders: turn a text in any of the system's rich formats (VDF, RTF, HTML, plain text) into a
// rich-view document and style sheet, and put it into a view or editor. TvdRichViewLoader is the base; one
// subclass reads each format (vdRVVDFLoader, vdRVRTFLoader, vdRVHTMLLoader, vdRVPlainLoader). The class
// operations below are static and take the loader class last: left out (null) they detect the format from
// the content and pick the subclass; given, they use that format.
//
//   TRichView view;  view.SetStyle(new TvdRichMemoRVStyle(), true);        // a view needs a style sheet
//   TvdRichViewLoader::loadA("first line\r\nsecond line", &view);          // format detected: plain text
//   TFileStream file(path, fmOpenRead);
//   TvdRichViewLoader::loadFromStream(file, kRVEncoding8Bit, &view);       // RTF, HTML, VDF or plain text
//   TvdRichViewLoaderParameters options;  options.AllowImages = true;
//   options.OnLoadPicture = [&](auto& name, auto& message, QImage& picture) { picture = lookUp(name); };
//   TvdRichViewLoader::loadW(html, &view, &options);
//
// A load builds the new document and style sheet apart, with no widget, and puts them into the view only
// when the read succeeded; a failed load leaves the view as it was and says why when the reader gave a
// reason. loadDocument reads into a document and style sheet that no view shows.
//
// Adding a format: derive from TvdRichViewLoader, override readStream (and what else the format needs), give
// the class a static Class() and answer it in loaderClassForFormat (vdRVLoaderClasses.cpp).
#pragma once

#include <QImage>
#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "lib/richview/vdRVReadOptions.h"
#include "lib/richview/vdRVViews.h"

class QTextEdit;

namespace vd::oldhtml {
class IFontService;
}

namespace vd {

class TStream;
class TCustomRVData;
class TRVDocument;
class TRVStyle;
class TFontInfo;
class TRichViewEdit;
class TvdRichViewLoader;
class IvdRVReadContext;

// A format's loader class: its name and how to make a loader of it.
struct TvdRichViewLoaderClass {
  const char* ClassName;
  std::unique_ptr<TvdRichViewLoader> (*Create)();
};

// The formats, in the order in which detection tries them (plain text is what none of the others is).
enum TvdRVLoaderFormat { rvlfVDF, rvlfRTF, rvlfHTML, rvlfPlain };
// The loader class of a format (vdRVLoaderClasses.cpp).
const TvdRichViewLoaderClass& loaderClassForFormat(TvdRVLoaderFormat format);
// The format of a text: each test applied to the 8-bit text and to the UTF-16 text (either may be empty);
// the first that matches wins: VDF ("<vdf" at the start), RTF ("{\rtf" at the start), HTML ("<html" and its
// ">" within the first 4,096 characters, or a start that only a page has: a comment, "<!DOCTYPE html" or a
// page's tag such as "<p>" or "<div>"), else plain text.
TvdRVLoaderFormat detectLoaderFormat(std::string_view text8, std::u16string_view text16);

// Where a read puts its content: into an existing container (Data), or into a new document of the target's
// kind that the reader makes for the sheet (Create). SheetOwner is the view whose document the read stands
// for: settings that go with a view (colour, background, margins) belong on the document that receives the
// content.
struct TvdRVReadTarget {
  TCustomRVData* Data = nullptr;
  std::unique_ptr<TRVDocument> Created;
  // The content is for an editor (no automatic links in plain text, and its long lines are not wrapped). A new
  // document made for anything else is shown only, and keeps its items' tags and names beside the text
  // (TRVDocument::SetLabelsBeside).
  bool ForEditor = false;
  // Makes the new document when the content goes to an editor whose documents are of a class of their own
  // (empty: a plain TRVDocument).
  std::function<std::unique_ptr<TRVDocument>(TRVStyle* sheet)> MakeDocument;
  QTextEdit* SheetOwner = nullptr;
  IvdRVReadContext* Context = nullptr;  // the caller's (vdRVReadContext.h); null: no memo
  TRVCellLimits CellLimits;  // the cell bounds of a new document
  // The container to fill: Data, or a new document for `sheet` (kept in Created) when there is none.
  TCustomRVData& Ensure(TRVStyle* sheet);
};

// A document read with no view: its style sheet, and the document built on it (destroyed first).
struct TvdRVLoadedDocument {
  std::unique_ptr<TRVStyle> Sheet;
  std::unique_ptr<TRVDocument> Document;
};

// What a read depends on besides its bytes. Nothing else shapes it: no process-wide setting is read.
struct TvdRVReadOptions {
  int Encoding = kRVEncoding8Bit;
  const TvdRichViewLoaderClass* Class = nullptr;            // the format; null: sniffed from the bytes
  const TvdRichViewLoaderParameters* Parameters = nullptr;  // the load's options record (null: none)
  // The new sheet is of this sheet's kind and takes its spaces per tab (null: a memo style sheet).
  const TRVStyle* SheetModel = nullptr;
  const TFontInfo* DefaultFont = nullptr;  // unformatted text's look (null: a default text style)
  // Text style 0 of a text the parameters' default font shaped (null: DefaultFont).
  const TFontInfo* BaseFont = nullptr;
  // Read as for an editor: no automatic links in plain text and VDF, no wrapping of plain text's long lines.
  bool ForEditor = false;
  // Makes the new document when it is for an editor whose documents are of a class of their own.
  std::function<std::unique_ptr<TRVDocument>(TRVStyle* sheet)> MakeDocument;
  TRichViewEdit* SourceEditor = nullptr;  // the editor the text comes from (its settings travel)
  IvdRVReadContext* Context = nullptr;    // the permissions and pictures of the editor it is for
  // The cell bounds of the document made (an insert reads within those of the document it goes into).
  TRVCellLimits CellLimits;
};

// A read's outcome: the document and its sheet, or why the text was refused.
struct TvdRVReadResult {
  TvdRVLoadedDocument Loaded;  // both set when Read
  bool Read = false;
  std::string Refusal;  // the reader's words for a refused text (empty when it gave none)
  const TvdRichViewLoaderClass* Class = nullptr;  // the format that read the bytes
  explicit operator bool() const { return Read; }
};

// The one read of a document: the format sniffed once from the bytes (unless the options name it), the bytes
// parsed once into a new document and sheet that no view shows. No widget is made.
[[nodiscard]] TvdRVReadResult rvRead(std::string_view bytes, const TvdRVReadOptions& options);
// The format of a read's bytes: `cls` when given, else sniffed from up to 8,192 bytes as 8-bit text and up to
// 16,384 bytes as UTF-16 (big-endian for kRVEncodingUTF16BE, else little-endian), the UTF-16 result unless it
// is plain text.
const TvdRichViewLoaderClass& loaderClassForBytes(std::string_view bytes, int encoding,
                                                  const TvdRichViewLoaderClass* cls = nullptr);

// An RTF text found in UTF-16 (a string a program holds, a file saved as UTF-16), as the RTF loader, which reads
// bytes, takes it: its UTF-8 behind UTF-8's byte-order mark, which tells the RTF reader that its characters past
// ASCII are those characters. `encoding` becomes kRVEncoding8Bit. False, and nothing changed, unless `cls` is
// the RTF loader and the encoding UTF-16. For a format found from the content (a read does it before it
// reads); a stream handed to the RTF loader by name stays in the encoding it was given.
bool rvNarrowRTFText(std::string& bytes, int& encoding, const TvdRichViewLoaderClass& cls);

// The loaders' options variant (a plain loader's style numbers, ...); readers ignore what is not theirs.
using TvdRVLoaderOptions = std::any;

class TvdRichViewLoader {
 public:
  TvdRichViewLoader() = default;
  TvdRichViewLoader(const TvdRichViewLoader&) = delete;
  TvdRichViewLoader& operator=(const TvdRichViewLoader&) = delete;
  virtual ~TvdRichViewLoader() = default;

  // ---- Per format (what a subclass overrides) ----

  // Empties the new sheet's text styles and adds one made from the default font (Unicode, standard, left to
  // right when unspecified); takes the old sheet's spaces per tab. "Invalid parameters." without a new sheet
  // or a default font. The view, when there is one, is the view the document is for.
  virtual void prepareTextStyles(QTextEdit* view, TRVStyle* newSheet, TvdRVLoaderOptions& options,
                                 const TFontInfo* defaultFont, const TRVStyle* oldSheet);
  // Adds a left-to-right paragraph style when the sheet has none; clears the export ids and gives every text
  // and paragraph style a reading direction. "Invalid parameters." without a sheet.
  virtual void prepareParaStyles(QTextEdit* view, TRVStyle* sheet);
  // Finishes every load once the new document and sheet are in the view (vdRVAfterLoad), with the caller's
  // context (null: none).
  virtual void afterLoad(QTextEdit* view, TvdRichViewLoaderParameters* options, IvdRVReadContext* context);
  // Finishes a load that no view shows: the steps of afterLoad that need no view or editor.
  virtual void afterLoadDocument(TRVDocument& document, TvdRichViewLoaderParameters* options);
  // The format's own step on a read document before any view shows it (none in the base).
  virtual void afterReadDocument(TRVDocument& /*document*/, const TvdRichViewLoaderParameters* /*options*/) {}
  // Reads the stream's remaining bytes (in `encoding`) into the target. False when something is missing;
  // "Invalid parameters." for an encoding the format does not read.
  virtual bool readStream(TStream& stream, int encoding, TRichViewEdit* editor, TvdRVReadTarget& target,
                          TRVStyle* sheet, TvdRichViewLoaderParameters* options) = 0;
  // Reads a UTF-16 text; the base reads it as a stream of UTF-16 little-endian bytes.
  virtual bool readText(const char16_t* text, int64_t length, TRichViewEdit* editor, TvdRVReadTarget& target,
                        TRVStyle* sheet, TvdRichViewLoaderParameters* options);
  // Takes what prepareTextStyles left in the options variant.
  virtual void setOptions(const TvdRVLoaderOptions& options);
  // After readStream answered false: why, in the words the user reads; empty when the format gives no reason.
  virtual std::string failureReason() const { return {}; }

  // The picture request field and the view that receives background pictures.
  TvdLoadPictureEvent LoadPicture;
  QTextEdit* BackgroundView = nullptr;

  // ---- Class operations ----

  // The loader class for a stream: `cls` when given; else detected from up to 8,192 bytes read as 8-bit text
  // and up to 16,384 bytes read as UTF-16 (big-endian for kRVEncodingUTF16BE, else little-endian), the
  // UTF-16 result unless it is plain text. The stream's position is kept.
  static const TvdRichViewLoaderClass& loaderClassForStream(TStream& stream,
                                                            const TvdRichViewLoaderClass* cls = nullptr,
                                                            int encoding = 0);
  static const TvdRichViewLoaderClass& loaderClassForText(std::string_view text8, std::u16string_view text16,
                                                          const TvdRichViewLoaderClass* cls = nullptr);
  static const TvdRichViewLoaderClass& loaderClassForTextA(std::string_view text,
                                                           const TvdRichViewLoaderClass* cls = nullptr);
  static const TvdRichViewLoaderClass& loaderClassForTextW(std::u16string_view text,
                                                           const TvdRichViewLoaderClass* cls = nullptr);

  // Replaces the view's document and style sheet by the stream's content. The view is a TRichView or a
  // TRichViewEdit that has a style sheet ("Invalid parameters." otherwise); the source editor, when given,
  // is the editor the text comes from (its settings travel). True when the read succeeded; false (the view
  // unchanged) when the reader refused the text, with the reader's reason in `reason` when it gave one. An
  // exception from a reader leaves the view unchanged too and passes on. The context is the caller's for the
  // view (vdRVReadContext.h); without one nothing but the options shapes the load.
  static bool load(TStream& stream, int encoding, TRichViewEdit* sourceEditor,
                   TvdRichViewLoaderParameters* options, QTextEdit* view,
                   const TvdRichViewLoaderClass* cls = nullptr, std::string* reason = nullptr,
                   IvdRVReadContext* context = nullptr);
  // load with the view as its own source and no options.
  static bool loadFromStream(TStream& stream, int encoding, QTextEdit* view,
                             const TvdRichViewLoaderClass* cls = nullptr, std::string* reason = nullptr);
  // load of an 8-bit text (system code page) and of a UTF-16 text.
  static bool loadA(std::string_view text, QTextEdit* view, TvdRichViewLoaderParameters* options = nullptr,
                    const TvdRichViewLoaderClass* cls = nullptr, std::string* reason = nullptr,
                    IvdRVReadContext* context = nullptr);
  static bool loadW(std::u16string_view text, QTextEdit* view, TvdRichViewLoaderParameters* options = nullptr,
                    const TvdRichViewLoaderClass* cls = nullptr, std::string* reason = nullptr,
                    IvdRVReadContext* context = nullptr);
  // Reads the stream into a new document and style sheet (a memo style sheet) that no view shows, with no
  // widget made: format detection, the read, and the after-load steps that need no view (pictures through the
  // options' request, style numbers and indents made sane, fonts that are not installed replaced).
  // `defaultFont` is the look of unformatted text (null: a default text style); `forEditor` reads the text
  // as for an editor (no automatic links in plain text and VDF). False when the reader refused the text
  // (`result` then untouched, the reason in `reason` when the reader gave one).
  static bool loadDocument(TStream& stream, int encoding, TvdRVLoadedDocument& result,
                           TvdRichViewLoaderParameters* options = nullptr,
                           const TvdRichViewLoaderClass* cls = nullptr, const TFontInfo* defaultFont = nullptr,
                           std::string* reason = nullptr, bool forEditor = false);
  // The view's whole document as RTF into the stream (vdRVRTFLoader); nothing when either is missing.
  static void saveRTF(QTextEdit* view, TStream* stream);

  // Inserts the stream's content at the editor's caret (replacing the selection) as one editing step: the
  // text is read into a document of its own first (readForInsert; nothing is inserted when that read fails),
  // its styles are merged into the editor's sheet, and the caret's paragraph takes the content's first paragraph style
  // unless KeepParagraphStyle. The caret ends after the content with `keepCaretAtEnd`, else where the
  // selection started. False without an editor that has a style sheet, or when nothing was loaded. The
  // context is the caller's for the editor (its permissions and pictures; its after-load step is a load's only).
  // A refused text's reason goes to `reason` when given.
  static bool insert(TStream& stream, int encoding, bool keepCaretAtEnd, TvdRichViewLoaderParameters* options,
                     TRichViewEdit* editor, const TvdRichViewLoaderClass* cls = nullptr,
                     IvdRVReadContext* context = nullptr, std::string* reason = nullptr);
  static bool insertA(std::string_view text, TRichViewEdit* editor, bool keepCaretAtEnd,
                      TvdRichViewLoaderParameters* options = nullptr, const TvdRichViewLoaderClass* cls = nullptr,
                      IvdRVReadContext* context = nullptr);
  static bool insertW(std::u16string_view text, TRichViewEdit* editor, bool keepCaretAtEnd,
                      TvdRichViewLoaderParameters* options = nullptr, const TvdRichViewLoaderClass* cls = nullptr,
                      IvdRVReadContext* context = nullptr);
  // Appends the text at the end of the editor's document (after a paragraph break when `onNewLine` and the
  // last paragraph holds text), keeping the user's selection.
  static bool appendW(std::u16string_view text, TRichViewEdit* editor, bool onNewLine,
                      TvdRichViewLoaderParameters* options = nullptr, const TvdRichViewLoaderClass* cls = nullptr,
                      IvdRVReadContext* context = nullptr);

  // The inner read of load: the stream into `target` with `sheet`; styles the read added lose their
  // protections. A new document (target.Created) is filled as one edit with undo off. Answers the reader's
  // result, and its reason for a refusal in `reason` when given.
  static bool loadDocumentData(TStream& stream, int encoding, TRichViewEdit* editor, TvdRVLoaderOptions& variant,
                               TvdRichViewLoaderParameters* options, TvdRVReadTarget& target, TRVStyle* sheet,
                               QTextEdit* sheetOwner = nullptr, const TvdRichViewLoaderClass* cls = nullptr,
                               std::string* reason = nullptr);
  // The read of insert: the stream into a document and memo style sheet of their own, with the after-load
  // steps a load into an editor takes (Tahoma 10 pt unless the options give a default font; the spaces per
  // tab of the sheet it goes into, when given; the context's permissions and pictures, never its after-load
  // step). No widget takes part: the options' line prefix and suffix, header and footer are edits of the read
  // document. The read document takes the cell bounds of the one it goes into (`targetCells`, when given).
  // False when the reader refused (its reason in `reason` when given).
  static bool readForInsert(TStream& stream, int encoding, TvdRichViewLoaderParameters* options,
                            const TRVStyle* targetSheet, const TvdRichViewLoaderClass* cls,
                            IvdRVReadContext* context, TvdRVLoadedDocument& result,
                            std::string* reason = nullptr, const TRVCellLimits* targetCells = nullptr);
  // A UTF-16 text straight into document data (the HTML filler's VDF fragments); the class is detected from
  // the text's 8-bit copy unless given.
  static bool loadTextIntoDocument(const char16_t* text, int64_t length, TRichViewEdit* editor,
                                   TvdRichViewLoaderParameters* options, TvdRVLoaderOptions& variant,
                                   TvdRVReadTarget& target, TRVStyle* sheet,
                                   const TvdRichViewLoaderClass* cls = nullptr);

  // ---- Conversions of a document (vdRVConversions.cpp) ----

  // The editor's document, or its selection, as VDF into the stream, and byte for byte into the mirror when
  // one is given: UTF-16 little-endian (with the byte-order mark when asked) or 8-bit ASCII. Nothing without
  // stream or editor. The context, when the editor is a memo's, says how its pictures go out.
  static void convertEditToVDF(TRichViewEdit* editor, TStream* stream, TStream* mirror, bool unicode,
                               bool selectionOnly, bool byteOrderMark, const IvdRVReadContext* context = nullptr);
  // A text of any format (the 8-bit source, else the UTF-16 one) read into a document of its own and written
  // as VDF with the byte-order mark switch on.
  static void convertToVDF(const std::string* source8, const std::u16string* source16, TStream* stream,
                           TStream* mirror, bool unicode, bool selectionOnly);
  // The same as 8-bit VDF text; "Invalid parameters." without a source, empty for an empty one.
  static void convertToVDFString(const std::string* source8, const std::u16string* source16, std::string& result);
  // The document of the editor, or of a source read into a document of its own, as plain text (line width 80):
  // UTF-16, or 8-bit in the code page of the system locale.
  static void convertToTextA(TRichViewEdit* editor, const std::string* source8, std::string& result,
                             const std::u16string* source16, const TvdRichViewLoaderClass* cls = nullptr);
  static void convertToTextW(TRichViewEdit* editor, const std::string* source8, std::u16string& result,
                             const std::u16string* source16, const TvdRichViewLoaderClass* cls = nullptr);
  // The document as an HTML page into the stream. Unless keepStyleNames, every style of the sheet gets a new
  // unique name ("A" and a GUID's digits) first and keeps it. Pictures go into a temporary folder when asked,
  // else into the page itself. Nothing without a stream, or without editor and sources. The context, when
  // the editor is a memo's, names its pictures and smileys.
  static void convertToHTML(TRichViewEdit* editor, const std::string* source8, const std::u16string* source16,
                            TStream* stream, bool alternative, bool picturesInTempFolder, bool unicode,
                            bool keepStyleNames, const TvdRichViewLoaderClass* cls = nullptr,
                            const IvdRVReadContext* context = nullptr);

  // Permission tests: false when the context forbids it; else true without options, else the option and not
  // PlainText.
  static bool AllowedTables(const TvdRichViewLoaderParameters* options, const IvdRVReadContext* context);
  static bool AllowedImages(const TvdRichViewLoaderParameters* options, const IvdRVReadContext* context);
  static bool AllowedSmiles(const TvdRichViewLoaderParameters* options, const IvdRVReadContext* context);
  // The picture request for a load: the options' OnLoadPicture, else the context's.
  static TvdLoadPictureEvent GetLoadPictureMethod(const TvdRichViewLoaderParameters* options,
                                                  const IvdRVReadContext* context);
};

// Puts a read document and its sheet into the view (a TRichView or TRichViewEdit) in place of its own, the view
// owning the sheet; `finish` runs once the view shows it (an exception from it puts the former document back
// and passes on); then an editor's caret goes to the start.
void rvShowLoaded(QTextEdit* view, TvdRVLoadedDocument loaded, const std::function<void()>& finish);

}  // namespace vd

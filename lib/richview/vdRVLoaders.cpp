#include "lib/richview/vdRVLoaders.h"

#include <QFont>
#include <QFontInfo>
#include <QPointer>
#include <QTextCursor>
#include <QTextDocument>
#include <new>
#include <optional>

#include "lib/common/commonTypes.h"
#include "lib/common/vdStreams.h"
#include "lib/richview/style/vdRVStyle.h"
#include "lib/richview/engine/RVData.h"
#include "lib/richview/engine/ui/RichView.h"
#include "lib/richview/engine/ui/RichViewEdit.h"
#include "lib/richview/vdRVAfterLoad.h"
#include "lib/richview/vdRVAfterLoadEdit.h"
#include "lib/richview/vdRVBorrowedStream.h"
#include "lib/richview/vdRVReadContext.h"
#include "lib/text/tagUtils.h"
#include "platform/CodePage.h"

namespace vd {

namespace {

constexpr int64_t kSniffBytes8 = 8192;

constexpr int64_t kSniffBytes16 = 16384;


// Reads up to `count` bytes from the stream's position and puts the position back.
std::string peekBytes(TStream& stream, int64_t count) {
  const int64_t start = stream.Position();
  std::string bytes(static_cast<size_t>(count), '\0');
  int64_t got = 0;
  while (got < count) {
    const int64_t n = stream.Read(bytes.data() + got, count - got);
    if (n <= 0) break;
    got += n;
  }
  bytes.resize(static_cast<size_t>(got));
  stream.SetPosition(start);
  return bytes;
}

std::u16string utf16FromBytes(std::string_view bytes, bool bigEndian) {
  std::u16string text(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i) {
    const auto b0 = static_cast<unsigned char>(bytes[2 * i]);
    const auto b1 = static_cast<unsigned char>(bytes[2 * i + 1]);
    text[i] = static_cast<char16_t>(bigEndian ? (b0 << 8) | b1 : (b1 << 8) | b0);
  }
  return text;
}

}  // namespace

bool rvNarrowRTFText(std::string& bytes, int& encoding, const TvdRichViewLoaderClass& cls) {
  if (&cls != &loaderClassForFormat(rvlfRTF)) return false;
  if (encoding != kRVEncodingUTF16LE && encoding != kRVEncodingUTF16BE) return false;
  const std::u16string text = utf16FromBytes(bytes, encoding == kRVEncodingUTF16BE);
  std::string rtf = "\xEF\xBB\xBF";
  rtf.reserve(rtf.size() + text.size() + text.size() / 8);
  rtf += platform::fromWide(text, platform::CP_UTF8);
  bytes = std::move(rtf);
  encoding = kRVEncoding8Bit;
  return true;
}

namespace {

std::unique_ptr<TRVStyle> newSheetLike(const TRVStyle& sheet) {
  std::unique_ptr<TRVStyle> fresh;
  if (dynamic_cast<const TvdRichMemoRVStyle*>(&sheet)) fresh = std::make_unique<TvdRichMemoRVStyle>();
  else fresh = std::make_unique<TRVStyle>();
  fresh->ClearStyles();
  return fresh;
}

// Keeps an editor's redrawing stopped for a scope.
class TUpdateBracket {
 public:
  explicit TUpdateBracket(TRichViewEdit* editor) : editor_(editor) {
    if (editor_) editor_->BeginUpdate();
  }
  ~TUpdateBracket() {
    if (editor_) editor_->EndUpdate();
  }
  TUpdateBracket(const TUpdateBracket&) = delete;
  TUpdateBracket& operator=(const TUpdateBracket&) = delete;

 private:
  QPointer<TRichViewEdit> editor_;
};

// The view's document and sheet while a loaded pair is shown in their place, to be put back on failure.
struct TViewState {
  std::unique_ptr<TRVStyle> ownedSheet;  // null when the view did not own its sheet
  TRVStyle* sheet = nullptr;
  std::unique_ptr<TRVDocument> document;
};

TViewState takeViewState(QTextEdit* view) {
  TViewState state;
  state.sheet = rvViewStyle(view);
  if (auto* v = qobject_cast<TRichView*>(view)) {
    state.ownedSheet = v->TakeStyle();
    state.document = v->TakeDocument();
  } else if (auto* e = qobject_cast<TRichViewEdit*>(view)) {
    state.ownedSheet = e->TakeStyle();
    state.document = e->TakeDocument();
  }
  return state;
}

// The view shows the empty document that takeViewState left: the sheet goes in first (so that only that
// empty document is formatted again), then the document, which was built with that sheet.
void putViewState(QTextEdit* view, std::unique_ptr<TRVDocument> document, TRVStyle* sheet, bool owned) {
  if (auto* v = qobject_cast<TRichView*>(view)) {
    v->SetStyle(sheet, owned);
    v->SetDocument(std::move(document));
  } else if (auto* e = qobject_cast<TRichViewEdit*>(view)) {
    e->SetStyle(sheet, owned);
    e->SetDocument(std::move(document));
  }
}

}  // namespace

// ---- read targets ----

TCustomRVData& TvdRVReadTarget::Ensure(TRVStyle* sheet) {
  if (!Data) {
    if (!Created) {
      if (MakeDocument) Created = MakeDocument(sheet);
      if (!Created) Created = std::make_unique<TRVDocument>(sheet);
      Created->SetLabelsBeside(!ForEditor);
      Created->CellLimits = CellLimits;
    }
    Data = Created.get();
  }
  return *Data;
}

// ---- format detection ----

namespace {

// A page without an <html> tag that says what it is at its start, after blanks and a byte-order mark: a
// comment, "<!DOCTYPE html", or one of the tags that pages and pasted fragments begin with ("<p>Hello</p>"),
// followed by ">", "/" or a blank. The tags are those by which browsers take an unlabelled text for HTML, and
// the other blocks and phrases a fragment of a page starts with; a text in angle brackets of any other word
// stays plain text. ("<html" has its own test, which wants its ">".)
template <typename Char>
bool startsAsHTMLPage(std::basic_string_view<Char> text) {
  size_t i = 0;
  if constexpr (sizeof(Char) == 1) {
    if (text.substr(0, 3) == std::basic_string_view<Char>("\xEF\xBB\xBF")) i = 3;
  } else {
    if (!text.empty() && text[0] == 0xFEFF) i = 1;
  }
  const auto isBlank = [](Char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; };
  while (i < text.size() && isBlank(text[i])) ++i;
  const auto startsWith = [&](std::string_view word) {
    if (text.size() - i < word.size()) return false;
    for (size_t k = 0; k < word.size(); ++k) {
      Char c = text[i + k];
      if (c >= 'a' && c <= 'z') c = static_cast<Char>(c - 32);
      if (c != static_cast<Char>(word[k])) return false;
    }
    return true;
  };
  if (startsWith("<!--")) return true;
  if (startsWith("<!DOCTYPE")) {
    i += 9;
    while (i < text.size() && isBlank(text[i])) ++i;
    return startsWith("HTML");
  }
  static constexpr std::string_view kStartTags[] = {
      "HEAD", "BODY", "SCRIPT", "IFRAME", "STYLE", "TITLE", "META", "LINK", "P", "DIV", "SPAN", "FONT",
      "TABLE", "A", "B", "I", "U", "EM", "STRONG", "BR", "HR", "IMG", "H1", "H2", "H3", "H4", "H5", "H6", "UL",
      "OL", "DL", "PRE", "BLOCKQUOTE", "CENTER"};
  if (!startsWith("<")) return false;
  ++i;
  for (std::string_view tag : kStartTags) {
    if (!startsWith(tag)) continue;
    const size_t after = i + tag.size();
    if (after == text.size() || text[after] == '>' || text[after] == '/' || isBlank(text[after])) return true;
  }
  return false;
}

}  // namespace

TvdRVLoaderFormat detectLoaderFormat(std::string_view text8, std::u16string_view text16) {
  if (isVDF(text8) || isVDF(text16)) return rvlfVDF;
  if (isRTF(text8) || isRTF(text16)) return rvlfRTF;
  if (isHTML(text8) || isHTML(text16)) return rvlfHTML;
  if (startsAsHTMLPage(text8) || startsAsHTMLPage(text16)) return rvlfHTML;
  return rvlfPlain;
}

const TvdRichViewLoaderClass& TvdRichViewLoader::loaderClassForText(std::string_view text8,
                                                                    std::u16string_view text16,
                                                                    const TvdRichViewLoaderClass* cls) {
  if (cls) return *cls;
  return loaderClassForFormat(detectLoaderFormat(text8, text16));
}

const TvdRichViewLoaderClass& TvdRichViewLoader::loaderClassForTextA(std::string_view text,
                                                                     const TvdRichViewLoaderClass* cls) {
  return loaderClassForText(text, {}, cls);
}

const TvdRichViewLoaderClass& TvdRichViewLoader::loaderClassForTextW(std::u16string_view text,
                                                                     const TvdRichViewLoaderClass* cls) {
  return loaderClassForText({}, text, cls);
}

const TvdRichViewLoaderClass& loaderClassForBytes(std::string_view bytes, int encoding,
                                                  const TvdRichViewLoaderClass* cls) {
  if (cls) return *cls;
  const std::string_view sniffed = bytes.substr(0, kSniffBytes16);
  const std::u16string text16 = utf16FromBytes(sniffed, encoding == kRVEncodingUTF16BE);
  const TvdRVLoaderFormat wide = detectLoaderFormat({}, text16);
  if (wide != rvlfPlain) return loaderClassForFormat(wide);
  return loaderClassForFormat(detectLoaderFormat(sniffed.substr(0, kSniffBytes8), {}));
}

const TvdRichViewLoaderClass& TvdRichViewLoader::loaderClassForStream(TStream& stream,
                                                                      const TvdRichViewLoaderClass* cls,
                                                                      int encoding) {
  if (cls) return *cls;
  return loaderClassForBytes(peekBytes(stream, kSniffBytes16), encoding);
}

// ---- per format, the base behaviour ----

void TvdRichViewLoader::prepareTextStyles(QTextEdit*, TRVStyle* newSheet, TvdRVLoaderOptions&,
                                          const TFontInfo* defaultFont, const TRVStyle* oldSheet) {
  if (!newSheet || !defaultFont) throw VDException(kInvalidParameters);
  if (oldSheet) newSheet->SpacesInTab = oldSheet->SpacesInTab;
  newSheet->TextStyles.Clear();
  TFontInfo& style = newSheet->TextStyles.Add();
  style.Assign(*defaultFont);
  style.Unicode = true;
  style.Standard = true;
  validateRVInfoBidiMode(style, rvbdLeftToRight);
  clearRVStyleExportIds(newSheet);
}

void TvdRichViewLoader::prepareParaStyles(QTextEdit*, TRVStyle* sheet) {
  if (!sheet) throw VDException(kInvalidParameters);
  // Right to left would be the default where the memo manager or the interface reads right to left; nothing
  // sets either default here, so the added style reads left to right.
  if (sheet->ParaStyles.Count() == 0) {
    TParaInfo& para = sheet->ParaStyles.Add();
    para.Alignment = rvaLeft;
    para.BiDiMode = rvbdLeftToRight;
    para.Standard = true;
  }
  clearRVStyleExportIdsAndValidate(sheet);
}

void TvdRichViewLoader::afterLoad(QTextEdit* view, TvdRichViewLoaderParameters* options, IvdRVReadContext* context) {
  rvAfterLoad(view, options, context);
}

void TvdRichViewLoader::afterLoadDocument(TRVDocument& document, TvdRichViewLoaderParameters* options) {
  rvAfterLoadDocument(document, options);
}

bool TvdRichViewLoader::readText(const char16_t* text, int64_t length, TRichViewEdit* editor,
                                 TvdRVReadTarget& target, TRVStyle* sheet, TvdRichViewLoaderParameters* options) {
  if (!text || length < 1) return false;
  TBorrowedMemoryStream stream(text, length * 2);
  return readStream(stream, kNativeUTF16, editor, target, sheet, options);
}

void TvdRichViewLoader::setOptions(const TvdRVLoaderOptions&) {}

// ---- permissions ----

bool TvdRichViewLoader::AllowedTables(const TvdRichViewLoaderParameters* options,
                                      const IvdRVReadContext* context) {
  return rvAllowedTables(options, context);
}

bool TvdRichViewLoader::AllowedImages(const TvdRichViewLoaderParameters* options,
                                      const IvdRVReadContext* context) {
  return rvAllowedImages(options, context);
}

bool TvdRichViewLoader::AllowedSmiles(const TvdRichViewLoaderParameters* options,
                                      const IvdRVReadContext* context) {
  return rvAllowedSmiles(options, context);
}

TvdLoadPictureEvent TvdRichViewLoader::GetLoadPictureMethod(const TvdRichViewLoaderParameters* options,
                                                            const IvdRVReadContext* context) {
  return rvPictureRequest(options, context);
}

// ---- loading ----

bool TvdRichViewLoader::loadDocumentData(TStream& stream, int encoding, TRichViewEdit* editor,
                                         TvdRVLoaderOptions& variant, TvdRichViewLoaderParameters* options,
                                         TvdRVReadTarget& target, TRVStyle* sheet, QTextEdit* sheetOwner,
                                         const TvdRichViewLoaderClass* cls, std::string* reason) {
  if (!sheet) return false;
  const TvdRichViewLoaderClass& chosen = loaderClassForStream(stream, cls, encoding);
  std::unique_ptr<TvdRichViewLoader> loader = chosen.Create();
  const int textStyles = sheet->TextStyles.Count();
  const int paraStyles = sheet->ParaStyles.Count();
  if (sheetOwner) target.SheetOwner = sheetOwner;
  loader->setOptions(variant);
  bool ok;
  // A document too large to hold is refused with the reason, before the process runs short of memory (the
  // document's item bounds) or when it does all the same.
  std::string refusal;
  try {
    // A new document is filled as one edit with undo off: Qt then takes in the whole content as one change
    // and lays each paragraph out once, and keeps no undo steps for a document nobody has edited yet.
    std::optional<TRVBulkEdit> bulk;
    if (!target.Data) {
      auto& document = static_cast<TRVDocument&>(target.Ensure(sheet));
      if (options) document.ItemLimits = options->ItemLimits;
      bulk.emplace(document);
    }
    ok = loader->readStream(stream, encoding, editor, target, sheet, options);
  } catch (const ERVItemLimit& e) {
    ok = false;
    refusal = e.what();
  } catch (const ERVCellLimit& e) {
    // A reader's own bounds may be wider than the document's cell bounds.
    ok = false;
    refusal = e.what();
  } catch (const std::bad_alloc&) {
    ok = false;
    refusal = kNotEnoughMemory;
  }
  if (!ok && reason) *reason = refusal.empty() ? loader->failureReason() : refusal;
  if (ok) {
    constexpr TRVProtectOptions kDropped = rvprStyleProtect | rvprModifyProtect | rvprDeleteProtect |
                                           rvprConcateProtect | rvprParaStartProtect;
    for (int i = textStyles; i < sheet->TextStyles.Count(); ++i) sheet->TextStyles[i].Protection &= ~kDropped;
    for (int i = paraStyles; i < sheet->ParaStyles.Count(); ++i)
      sheet->ParaStyles[i].Options &= ~(rvpaoStyleProtect | rvpaoDoNotWantReturns);
  }
  return ok;
}

bool TvdRichViewLoader::loadTextIntoDocument(const char16_t* text, int64_t length, TRichViewEdit* editor,
                                             TvdRichViewLoaderParameters* options, TvdRVLoaderOptions& variant,
                                             TvdRVReadTarget& target, TRVStyle* sheet,
                                             const TvdRichViewLoaderClass* cls) {
  if (!text || length < 1 || !sheet) return false;
  const std::u16string_view view(text, static_cast<size_t>(length));
  std::string copy8;
  copy8.reserve(std::min<size_t>(view.size(), kSniffBytes8));
  for (char16_t c : view.substr(0, kSniffBytes8)) copy8.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  const TvdRichViewLoaderClass& chosen = loaderClassForTextA(copy8, cls);
  std::unique_ptr<TvdRichViewLoader> loader = chosen.Create();
  loader->setOptions(variant);
  return loader->readText(text, length, editor, target, sheet, options);
}

TvdRVReadResult rvRead(std::string_view bytes, const TvdRVReadOptions& options) {
  TvdRVReadResult result;
  const TvdRichViewLoaderClass& chosen = loaderClassForBytes(bytes, options.Encoding, options.Class);
  // The format found from the content: an RTF text found in UTF-16 is read as RTF. One named by the caller is
  // read in the encoding given (the RTF loader refuses UTF-16).
  // (Only such a text is copied: any other is read where it lies.)
  if (!options.Class && &chosen == &loaderClassForFormat(rvlfRTF) &&
      (options.Encoding == kRVEncodingUTF16LE || options.Encoding == kRVEncodingUTF16BE)) {
    std::string narrowBytes(bytes);
    TvdRVReadOptions narrowed = options;
    if (rvNarrowRTFText(narrowBytes, narrowed.Encoding, chosen)) {
      narrowed.Class = &chosen;
      return rvRead(narrowBytes, narrowed);
    }
  }
  result.Class = &chosen;
  std::unique_ptr<TvdRichViewLoader> loader = chosen.Create();
  const TvdRichMemoRVStyle memoModel;
  const TRVStyle& model = options.SheetModel ? *options.SheetModel : memoModel;
  const TFontInfo plain;
  const TFontInfo& defaultFont = options.DefaultFont ? *options.DefaultFont : plain;
  const TFontInfo& baseFont = options.BaseFont ? *options.BaseFont : defaultFont;

  std::unique_ptr<TRVStyle> sheet = newSheetLike(model);
  TvdRVLoaderOptions variant;
  loader->prepareTextStyles(nullptr, sheet.get(), variant, &defaultFont, &model);
  // A font that is not installed is shown in another (as the after-load steps decide again once the reader
  // has added its styles): said before the text goes in, the text's formats are made with it, rather than
  // written anew afterwards paragraph by paragraph.
  ReplaceMissingFonts(*sheet);
  sheet->SpacesInTab = model.SpacesInTab;

  TvdRVReadTarget target;
  target.CellLimits = options.CellLimits;
  target.ForEditor = options.ForEditor;
  target.MakeDocument = options.MakeDocument;
  target.Context = options.Context;
  // The texts the after-load steps put around the content are no part of what the reader reads.
  std::optional<TvdRichViewLoaderParameters> parameters;
  if (options.Parameters) {
    parameters.emplace(*options.Parameters);
    parameters->LinePrefix.clear();
    parameters->LineSuffix.clear();
    parameters->HeaderText.clear();
    parameters->FooterText.clear();
  }
  TBorrowedMemoryStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
  if (!TvdRichViewLoader::loadDocumentData(stream, options.Encoding, options.SourceEditor, variant,
                                           parameters ? &*parameters : nullptr, target, sheet.get(), nullptr,
                                           &chosen, &result.Refusal))
    return result;
  target.Ensure(sheet.get());
  result.Read = true;
  // A reader that filled a container of its own choosing leaves no document: the result has an empty one.
  if (!target.Created) {
    result.Loaded.Document = std::make_unique<TRVDocument>(sheet.get());
    result.Loaded.Sheet = std::move(sheet);
    return result;
  }

  loader->prepareParaStyles(nullptr, sheet.get());
  TRVDocument& document = *target.Created;
  // Whether it is empty is seen at its first item: the list the read left is not read again for this.
  if (document.IsEmpty()) document.AddText(u"", 0, 0);
  if (options.Parameters && options.Parameters->DefaultFont && !options.Parameters->KeepParagraphStyle) {
    // The default font shaped what was read; the base font stays text style 0.
    TFontInfo& base = sheet->TextStyles[0];
    base.FontName = baseFont.FontName;
    base.Size = baseFont.Size;
    base.Style = baseFont.Style;
  }
  result.Loaded.Sheet = std::move(sheet);
  result.Loaded.Document = std::move(target.Created);
  return result;
}

void rvShowLoaded(QTextEdit* view, TvdRVLoadedDocument loaded, const std::function<void()>& finish) {
  TRichViewEdit* editor = rvViewEditor(view);
  TUpdateBracket bracket(editor);
  // The view's former pair is kept until the load is over.
  TViewState former = takeViewState(view);
  TRVStyle* shownSheet = loaded.Sheet.release();
  putViewState(view, std::move(loaded.Document), shownSheet, true);
  try {
    if (finish) finish();
    if (editor && editor->ItemCount() > 0) editor->SetCaret(0, editor->Document().GetOffsBeforeItem(0));
  } catch (...) {
    TViewState failed = takeViewState(view);
    putViewState(view, std::move(former.document), former.sheet, former.ownedSheet != nullptr);
    former.ownedSheet.release();
    failed.document.reset();
    throw;
  }
  former.document.reset();
}

namespace {

// The load of a text's bytes into a view: the one read, the steps that need no view, the swap, the steps
// that need the view.
bool loadBytes(std::string_view bytes, int encoding, TRichViewEdit* sourceEditor,
               TvdRichViewLoaderParameters* options, QTextEdit* view, const TvdRichViewLoaderClass* cls,
               std::string* reason, IvdRVReadContext* context) {
  if (!rvIsView(view)) return false;
  TRVDocument* oldDocument = rvViewDocument(view);
  TRVStyle* oldSheet = oldDocument->Style();
  if (!oldSheet || oldDocument->UsesOwnStyle()) throw VDException(kInvalidParameters);
  TRichViewEdit* viewEditor = rvViewEditor(view);
  TUpdateBracket bracket(viewEditor);

  TFontInfo viewFont;
  fontInfoFromQFont(view->font(), viewFont);
  // A memo's editor loads with the memo's default text style, and keeps its current text style as the base
  // style of a text reduced to the default font; other views use their own font for both.
  const TFontInfo* memoStyle = context ? context->DefaultTextStyle() : nullptr;
  std::unique_ptr<TFontInfo> keptFont;
  if (memoStyle && viewEditor && oldSheet->TextStyles.IsValid(viewEditor->CurTextStyleNo()))
    keptFont = oldSheet->TextStyles[viewEditor->CurTextStyleNo()].Clone();

  TvdRVReadOptions read;
  read.Encoding = encoding;
  read.Class = cls;
  read.Parameters = options;
  read.SheetModel = oldSheet;
  read.DefaultFont = options && options->DefaultFont ? options->DefaultFont : memoStyle ? memoStyle : &viewFont;
  read.BaseFont = keptFont ? keptFont.get() : &viewFont;
  read.ForEditor = viewEditor != nullptr;
  if (viewEditor)
    read.MakeDocument = [viewEditor](TRVStyle* sheet) { return viewEditor->NewDocument(sheet); };
  read.SourceEditor = sourceEditor;
  read.Context = context;
  TvdRVReadResult result = rvRead(bytes, read);
  if (!result) {
    if (reason) *reason = std::move(result.Refusal);
    return false;
  }
  std::unique_ptr<TvdRichViewLoader> loader = result.Class->Create();

  // What the after-load step changes in the text's look (pictures, the sheet's repairs, the margins) is made
  // while no view shows the document: the formats follow with no layout to redo, where in the view each
  // change would make it lay the changed paragraphs out again (the margins: all of them). Short of memory
  // there, the read is refused like one that ran short while reading.
  try {
    rvAfterLoadBeforeView(*result.Loaded.Document, options, context, viewEditor != nullptr);
  } catch (const std::bad_alloc&) {
    if (reason) *reason = kNotEnoughMemory;
    return false;
  }

  rvShowLoaded(view, std::move(result.Loaded), [&] { loader->afterLoad(view, options, context); });
  return true;
}

}  // namespace

bool TvdRichViewLoader::load(TStream& stream, int encoding, TRichViewEdit* sourceEditor,
                             TvdRichViewLoaderParameters* options, QTextEdit* view,
                             const TvdRichViewLoaderClass* cls, std::string* reason, IvdRVReadContext* context) {
  if (!rvIsView(view)) return false;
  return loadBytes(readRest(stream), encoding, sourceEditor, options, view, cls, reason, context);
}

bool TvdRichViewLoader::loadDocument(TStream& stream, int encoding, TvdRVLoadedDocument& result,
                                     TvdRichViewLoaderParameters* options, const TvdRichViewLoaderClass* cls,
                                     const TFontInfo* defaultFont, std::string* reason, bool forEditor) {
  TvdRVReadOptions read;
  read.Encoding = encoding;
  read.Class = cls;
  read.Parameters = options;
  read.DefaultFont = defaultFont;
  read.ForEditor = forEditor;
  TvdRVReadResult loaded = rvRead(readRest(stream), read);
  if (!loaded) {
    if (reason) *reason = std::move(loaded.Refusal);
    return false;
  }
  loaded.Class->Create()->afterLoadDocument(*loaded.Loaded.Document, options);
  result.Document.reset();
  result.Sheet = std::move(loaded.Loaded.Sheet);
  result.Document = std::move(loaded.Loaded.Document);
  return true;
}

bool TvdRichViewLoader::readForInsert(TStream& stream, int encoding, TvdRichViewLoaderParameters* options,
                                      const TRVStyle* targetSheet, const TvdRichViewLoaderClass* cls,
                                      IvdRVReadContext* context, TvdRVLoadedDocument& result, std::string* reason,
                                      const TRVCellLimits* targetCells) {
  TvdRichMemoRVStyle model;
  model.UseSound = false;
  if (targetSheet) model.SpacesInTab = targetSheet->SpacesInTab;
  TFontInfo tahoma;
  fontInfoFromQFont(QFont(QStringLiteral("Tahoma"), 10), tahoma);
  TvdRVReadOptions read;
  read.Encoding = encoding;
  read.Class = cls;
  read.Parameters = options;
  read.SheetModel = &model;
  read.DefaultFont = options && options->DefaultFont ? options->DefaultFont : &tahoma;
  read.BaseFont = &tahoma;
  read.ForEditor = true;
  read.Context = context;
  if (targetCells) read.CellLimits = *targetCells;
  TvdRVReadResult loaded = rvRead(readRest(stream), read);
  if (!loaded) {
    if (reason) *reason = std::move(loaded.Refusal);
    return false;
  }
  TRVDocument& document = *loaded.Loaded.Document;
  // Prefixes, suffixes, header and footer are edits of the read document, made where no view shows it.
  if (options) rvAfterLoadEditDocument(document, *options, context);
  loaded.Class->Create()->afterLoadDocument(document, options);
  result.Document.reset();
  result.Sheet = std::move(loaded.Loaded.Sheet);
  result.Document = std::move(loaded.Loaded.Document);
  return true;
}

bool TvdRichViewLoader::loadFromStream(TStream& stream, int encoding, QTextEdit* view,
                                       const TvdRichViewLoaderClass* cls, std::string* reason) {
  return load(stream, encoding, rvViewEditor(view), nullptr, view, cls, reason);
}

bool TvdRichViewLoader::loadA(std::string_view text, QTextEdit* view, TvdRichViewLoaderParameters* options,
                              const TvdRichViewLoaderClass* cls, std::string* reason, IvdRVReadContext* context) {
  return loadBytes(text, kRVEncoding8Bit, rvViewEditor(view), options, view, cls, reason, context);
}

bool TvdRichViewLoader::loadW(std::u16string_view text, QTextEdit* view, TvdRichViewLoaderParameters* options,
                              const TvdRichViewLoaderClass* cls, std::string* reason, IvdRVReadContext* context) {
  const std::string_view bytes(reinterpret_cast<const char*>(text.data()), text.size() * 2);
  return loadBytes(bytes, kNativeUTF16, rvViewEditor(view), options, view, cls, reason, context);
}

}  // namespace vd

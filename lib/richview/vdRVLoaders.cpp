#include "lib/richview/vdRVLoaders.h"
#include "lib/richview/vdRVMemoHooks.h"

#include <QFont>
#include <QFontInfo>
#include <QPointer>
#include <bit>

#include "lib/common/commonTypes.h"
#include "lib/common/vdStreams.h"
#include "lib/richview/style/vdRVStyle.h"
#include "lib/richmemo/edit/vdRichViewEdit.h"
#include "lib/richmemo/edit/vdRichViewEditRVData.h"
#include "lib/richview/engine/RVData.h"
#include "lib/richview/engine/ui/RichView.h"
#include "lib/richview/engine/ui/RichViewEdit.h"
#include "lib/richview/vdRVAfterLoad.h"
#include "lib/richview/vdRVTempForm.h"
#include "lib/text/tagUtils.h"

namespace vd {

namespace {

constexpr int64_t kSniffBytes8 = 8192;
constexpr int64_t kSniffBytes16 = 16384;

// A read-only stream over memory the caller keeps alive.
class TBorrowedMemoryStream : public TCustomMemoryStream {
 public:
  TBorrowedMemoryStream(const void* memory, int64_t size) { SetPointer(const_cast<void*>(memory), size); }
  int64_t Write(const void*, int64_t) override { return 0; }
};

constexpr int kNativeUTF16 = std::endian::native == std::endian::little ? kRVEncodingUTF16LE : kRVEncodingUTF16BE;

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

// The texts that afterLoad puts around the content are set aside while the content is read.
class TSetAsideTexts {
 public:
  explicit TSetAsideTexts(TvdRichViewLoaderParameters* options) : options_(options) {
    if (!options_) return;
    std::swap(saved_[0], options_->LinePrefix);
    std::swap(saved_[1], options_->LineSuffix);
    std::swap(saved_[2], options_->HeaderText);
    std::swap(saved_[3], options_->FooterText);
  }
  ~TSetAsideTexts() { restore(); }
  void restore() {
    if (!options_) return;
    options_->LinePrefix = std::move(saved_[0]);
    options_->LineSuffix = std::move(saved_[1]);
    options_->HeaderText = std::move(saved_[2]);
    options_->FooterText = std::move(saved_[3]);
    options_ = nullptr;
  }
  TSetAsideTexts(const TSetAsideTexts&) = delete;
  TSetAsideTexts& operator=(const TSetAsideTexts&) = delete;

 private:
  TvdRichViewLoaderParameters* options_;
  std::u16string saved_[4];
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

// ---- the views ----

TRVDocument* rvViewDocument(QTextEdit* view) {
  if (auto* v = qobject_cast<TRichView*>(view)) return &v->Document();
  if (auto* e = qobject_cast<TRichViewEdit*>(view)) return &e->Document();
  return nullptr;
}

TRVStyle* rvViewStyle(QTextEdit* view) {
  TRVDocument* document = rvViewDocument(view);
  return document ? document->Style() : nullptr;
}

TRichViewEdit* rvViewEditor(QTextEdit* view) { return qobject_cast<TRichViewEdit*>(view); }

TvdRichViewEdit* rvMemoEditor(QTextEdit* view) { return qobject_cast<TvdRichViewEdit*>(view); }

bool rvIsView(QTextEdit* view) { return rvViewDocument(view) != nullptr; }

void rvViewFormat(QTextEdit* view) {
  if (auto* v = qobject_cast<TRichView*>(view)) v->Format();
  else if (auto* e = qobject_cast<TRichViewEdit*>(view)) e->Format();
}

void fontInfoFromQFont(const QFont& font, TFontInfo& style) {
  style.FontName = font.family().toStdU16String();
  const int points = font.pointSize() > 0 ? font.pointSize() : QFontInfo(font).pointSize();
  style.Size = points > 0 ? points : 10;
  TFontStyles bits = 0;
  if (font.bold()) bits |= fsBold;
  if (font.italic()) bits |= fsItalic;
  if (font.underline()) bits |= fsUnderline;
  if (font.strikeOut()) bits |= fsStrikeOut;
  style.Style = bits;
  style.Color = rvclWindowText;
}

// ---- read targets ----

TCustomRVData& TvdRVReadTarget::Ensure(TRVStyle* sheet) {
  if (!Data) {
    if (!Created) {
      if (MemoEditorData) Created = std::make_unique<TvdRichViewEditRVData>(sheet);
      else Created = std::make_unique<TRVDocument>(sheet);
    }
    Data = Created.get();
  }
  return *Data;
}

// ---- format detection ----

TvdRVLoaderFormat detectLoaderFormat(std::string_view text8, std::u16string_view text16) {
  if (isVDF(text8) || isVDF(text16)) return rvlfVDF;
  if (isRTF(text8) || isRTF(text16)) return rvlfRTF;
  if (isHTML(text8) || isHTML(text16)) return rvlfHTML;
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

const TvdRichViewLoaderClass& TvdRichViewLoader::loaderClassForStream(TStream& stream,
                                                                      const TvdRichViewLoaderClass* cls,
                                                                      int encoding) {
  if (cls) return *cls;
  const std::string bytes = peekBytes(stream, kSniffBytes16);
  const std::string_view text8 = std::string_view(bytes).substr(0, kSniffBytes8);
  const std::u16string text16 = utf16FromBytes(bytes, encoding == kRVEncodingUTF16BE);
  const TvdRVLoaderFormat wide = detectLoaderFormat({}, text16);
  const TvdRVLoaderFormat narrow = detectLoaderFormat(text8, {});
  return loaderClassForFormat(wide != rvlfPlain ? wide : narrow);
}

// ---- per format, the base behaviour ----

void TvdRichViewLoader::prepareTextStyles(QTextEdit* view, TRVStyle* newSheet, TvdRVLoaderOptions&,
                                          const TFontInfo* defaultFont, const TRVStyle* oldSheet) {
  if (!view || !newSheet || !defaultFont) throw VDException(kInvalidParameters);
  if (oldSheet) newSheet->SpacesInTab = oldSheet->SpacesInTab;
  newSheet->TextStyles.Clear();
  TFontInfo& style = newSheet->TextStyles.Add();
  style.Assign(*defaultFont);
  style.Unicode = true;
  style.Standard = true;
  validateRVInfoBidiMode(style, rvbdLeftToRight);
  clearRVStyleExportIds(newSheet);
}

void TvdRichViewLoader::prepareParaStyles(QTextEdit* view, TRVStyle* sheet) {
  if (!view || !sheet) throw VDException(kInvalidParameters);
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

void TvdRichViewLoader::afterLoad(QTextEdit* view, TvdRichViewLoaderParameters* options) {
  rvAfterLoad(view, options);
}

bool TvdRichViewLoader::readText(const char16_t* text, int64_t length, TRichViewEdit* editor,
                                 TvdRVReadTarget& target, TRVStyle* sheet, TvdRichViewLoaderParameters* options) {
  if (!text || length < 1) return false;
  TBorrowedMemoryStream stream(text, length * 2);
  return readStream(stream, kNativeUTF16, editor, target, sheet, options);
}

void TvdRichViewLoader::setOptions(const TvdRVLoaderOptions&) {}

// ---- permissions ----

namespace {

// The memo's permissions for a memo's editor: tables, pictures, smileys; false for an editor of no memo.
bool memoPermissions(const TRichViewEdit* editor, bool& tables, bool& images, bool& smiles) {
  const auto& hook = rvMemoHooks().Permissions;
  return editor && hook && hook(editor, tables, images, smiles);
}

}  // namespace

bool TvdRichViewLoader::AllowedTables(const TvdRichViewLoaderParameters* options, TRichViewEdit* editor) {
  bool tables = true, images = true, smiles = true;
  if (memoPermissions(editor, tables, images, smiles) && !tables) return false;
  return !options || (options->AllowTables && !options->PlainText);
}

bool TvdRichViewLoader::AllowedImages(const TvdRichViewLoaderParameters* options, TRichViewEdit* editor) {
  bool tables = true, images = true, smiles = true;
  if (memoPermissions(editor, tables, images, smiles) && !images) return false;
  return !options || (options->AllowImages && !options->PlainText);
}

bool TvdRichViewLoader::AllowedSmiles(const TvdRichViewLoaderParameters* options, TRichViewEdit* editor) {
  bool tables = true, images = true, smiles = true;
  if (memoPermissions(editor, tables, images, smiles) && !smiles) return false;
  return !options || (options->AllowSmiles && !options->PlainText);
}

TvdLoadPictureEvent TvdRichViewLoader::GetLoadPictureMethod(const TvdRichViewLoaderParameters* options,
                                                            TRichViewEdit* editor) {
  // The options' request wins over the memo's own.
  if (options && options->OnLoadPicture) return options->OnLoadPicture;
  if (editor && rvMemoHooks().PictureRequest) return rvMemoHooks().PictureRequest(editor);
  return {};
}

// ---- the temporary editor ----

std::unique_ptr<TvdRichViewEdit> TvdRichViewLoader::createTempEdit(QTextEdit* sourceView, std::string_view) {
  TvdRichViewEdit* source = rvMemoEditor(sourceView);
  auto editor = source && source->Memo()
                    ? std::make_unique<TvdRichViewEdit>(TvdRVTempForm::instance(), source->Memo(), true, nullptr)
                    : std::make_unique<TvdRichViewEdit>(TvdRVTempForm::instance());
  editor->setFont(QFont(QStringLiteral("Tahoma"), 10));
  auto sheet = std::make_unique<TvdRichMemoRVStyle>();
  sheet->UseSound = false;
  if (const TRVStyle* source = rvViewStyle(sourceView)) sheet->SpacesInTab = source->SpacesInTab;
  editor->SetStyle(sheet.release(), true);
  return editor;
}

// ---- loading ----

bool TvdRichViewLoader::loadDocumentData(TStream& stream, int encoding, TRichViewEdit* editor,
                                         TvdRVLoaderOptions& variant, TvdRichViewLoaderParameters* options,
                                         TvdRVReadTarget& target, TRVStyle* sheet, QTextEdit* sheetOwner,
                                         const TvdRichViewLoaderClass* cls) {
  if (!sheet) return false;
  const TvdRichViewLoaderClass& chosen = loaderClassForStream(stream, cls, encoding);
  std::unique_ptr<TvdRichViewLoader> loader = chosen.Create();
  const int textStyles = sheet->TextStyles.Count();
  const int paraStyles = sheet->ParaStyles.Count();
  if (sheetOwner) target.SheetOwner = sheetOwner;
  loader->setOptions(variant);
  const bool ok = loader->readStream(stream, encoding, editor, target, sheet, options);
  if (!ok && options) options->FailureReason = loader->failureReason();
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

bool TvdRichViewLoader::load(TStream& stream, int encoding, TRichViewEdit* sourceEditor,
                             TvdRichViewLoaderParameters* options, QTextEdit* view,
                             const TvdRichViewLoaderClass* cls) {
  if (!rvIsView(view)) return false;
  TRVDocument* oldDocument = rvViewDocument(view);
  TRVStyle* oldSheet = oldDocument->Style();
  if (!oldSheet || oldDocument->UsesOwnStyle()) throw VDException(kInvalidParameters);
  TRichViewEdit* viewEditor = rvViewEditor(view);
  TUpdateBracket bracket(rvMemoEditor(view));

  // The new sheet outlives the temporary editor that shows it while it is filled.
  std::unique_ptr<TRVStyle> newSheet = newSheetLike(*oldSheet);
  std::unique_ptr<TvdRichViewEdit> temp = createTempEdit(view, "load");
  const TvdRichViewLoaderClass& chosen = loaderClassForStream(stream, cls, encoding);
  temp->SetStyle(newSheet.get(), false);
  temp->setFont(view->font());

  TFontInfo viewFont;
  fontInfoFromQFont(view->font(), viewFont);
  // A memo's editor loads with the memo's default text style, and keeps its current text style as the base
  // style of a text reduced to the default font; other views use their own font for both.
  const TFontInfo* memoStyle = rvMemoHooks().DefaultTextStyle ? rvMemoHooks().DefaultTextStyle(view) : nullptr;
  const TFontInfo* defaultFont =
      options && options->DefaultFont ? options->DefaultFont : memoStyle ? memoStyle : &viewFont;
  std::unique_ptr<TFontInfo> keptFont;
  if (memoStyle && viewEditor && oldSheet->TextStyles.IsValid(viewEditor->CurTextStyleNo()))
    keptFont = oldSheet->TextStyles[viewEditor->CurTextStyleNo()].Clone();
  const TFontInfo& fontToKeep = keptFont ? *keptFont : viewFont;
  TvdRVLoaderOptions variant;
  std::unique_ptr<TvdRichViewLoader> loader = chosen.Create();
  loader->prepareTextStyles(view, newSheet.get(), variant, defaultFont, oldSheet);

  TvdRVReadTarget target;
  target.ForEditor = viewEditor != nullptr;
  target.MemoEditorData = rvMemoEditor(view) != nullptr;
  bool ok;
  {
    TSetAsideTexts setAside(options);
    newSheet->SpacesInTab = oldSheet->SpacesInTab;
    ok = loadDocumentData(stream, encoding, sourceEditor, variant, options, target, newSheet.get(), temp.get(),
                          &chosen);
  }
  if (!ok) return false;
  target.Ensure(newSheet.get());
  if (!target.Created) return ok;  // the reader filled a container of its own choosing

  loader->prepareParaStyles(view, newSheet.get());
  TRVDocument& document = *target.Created;
  if (document.ItemCount() == 0) document.AddText(u"", 0, 0);
  if (options && options->DefaultFont && !options->KeepParagraphStyle) {
    // The default font shaped what was read; the view's own font stays the base style.
    TFontInfo& base = newSheet->TextStyles[0];
    base.FontName = fontToKeep.FontName;
    base.Size = fontToKeep.Size;
    base.Style = fontToKeep.Style;
  }

  // The loaded pair goes into the view; the view's former pair is kept until the load is over.
  TViewState former = takeViewState(view);
  TRVStyle* shownSheet = newSheet.release();
  putViewState(view, std::move(target.Created), shownSheet, true);
  temp.reset();
  try {
    loader->afterLoad(view, options);  // formats the view as its last step
    if (viewEditor && viewEditor->ItemCount() > 0) viewEditor->SetCaret(0, viewEditor->Document().GetOffsBeforeItem(0));
  } catch (...) {
    TViewState failed = takeViewState(view);
    putViewState(view, std::move(former.document), former.sheet, former.ownedSheet != nullptr);
    former.ownedSheet.release();
    failed.document.reset();
    throw;
  }
  former.document.reset();
  return true;
}

bool TvdRichViewLoader::loadFromStream(TStream& stream, int encoding, QTextEdit* view,
                                       const TvdRichViewLoaderClass* cls) {
  return load(stream, encoding, rvViewEditor(view), nullptr, view, cls);
}

bool TvdRichViewLoader::loadA(std::string_view text, QTextEdit* view, TvdRichViewLoaderParameters* options,
                              const TvdRichViewLoaderClass* cls) {
  TBorrowedMemoryStream stream(text.data(), static_cast<int64_t>(text.size()));
  return load(stream, kRVEncoding8Bit, rvViewEditor(view), options, view, cls);
}

bool TvdRichViewLoader::loadW(std::u16string_view text, QTextEdit* view, TvdRichViewLoaderParameters* options,
                              const TvdRichViewLoaderClass* cls) {
  TBorrowedMemoryStream stream(text.data(), static_cast<int64_t>(text.size()) * 2);
  return load(stream, kNativeUTF16, rvViewEditor(view), options, view, cls);
}

}  // namespace vd

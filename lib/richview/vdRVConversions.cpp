// The loaders' conversions of a document to VDF, plain text and HTML.
#include <QFont>
#include <QString>
#include <bit>

#include "lib/common/TempFilesMgr.h"
#include "lib/common/commonTypes.h"
#include "lib/common/vdLocaleInfo.h"
#include "lib/common/vdStrUtils.h"
#include "lib/common/vdStreams.h"
#include "lib/richview/style/vdRVStyle.h"
#include "lib/richview/engine/RVData.h"
#include "lib/richview/engine/ui/RichViewEdit.h"
#include "lib/richview/vdRVExport.h"
#include "lib/richview/vdRVLoaders.h"
#include "lib/richview/vdRVReadContext.h"
#include "lib/richview/vdRVVDFWriter.h"
#include "platform/CodePage.h"

namespace vd {

namespace {

// Both streams get the same bytes in the same order. The main stream must exist, since only the
// mirror is tested for null; an empty string leaves both untouched.
void writeBytes(TStream* stream, TStream* mirror, const std::string& bytes) {
  if (bytes.empty()) return;
  stream->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  if (mirror) mirror->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

// A source text read into a document of its own, as a read for an editor goes (Tahoma
// 10 pt, no automatic links), the 8-bit source first; an empty document when nothing could be read.
TvdRVLoadedDocument loadSource(const std::string* source8, const std::u16string* source16,
                               const TvdRichViewLoaderClass* cls) {
  TFontInfo font;
  fontInfoFromQFont(QFont(QStringLiteral("Tahoma"), 10), font);
  TvdRVLoadedDocument loaded;
  if (source8 || source16) {
    // The UTF-16 text is handed over as raw bytes, so its length doubles: "abc" is 3 units and 6
    // bytes. No byte order mark is put in front, so the encoding passed below has to name this
    // machine's byte order.
    TStringStream stream(source8 ? *source8
                                 : std::string(reinterpret_cast<const char*>(source16->data()), source16->size() * 2));
    const int encoding = source8 ? kRVEncoding8Bit
                                 : std::endian::native == std::endian::little ? kRVEncodingUTF16LE : kRVEncodingUTF16BE;
    TvdRichViewLoader::loadDocument(stream, encoding, loaded, nullptr, cls, &font, nullptr, true);
  }
  // Callers dereference Document without a test, so a failed or skipped load must still yield one.
  // The sheet is made first because the document is built on a plain pointer to it; the returned
  // struct owns both and has to outlive any use of the document.
  if (!loaded.Document) {
    loaded.Sheet = std::make_unique<TvdRichMemoRVStyle>();
    loaded.Document = std::make_unique<TRVDocument>(loaded.Sheet.get());
  }
  return loaded;
}

// The caller's settings are changed here: Unicode is overwritten so that the writer and the byte
// conversion agree. A byte order mark is asked for only in Unicode output, whatever the flag says.
void writeVDF(const TRVDocument& document, TvdVDFWriteSettings& settings, TStream* stream, TStream* mirror,
              bool unicode, bool byteOrderMark) {
  settings.Unicode = unicode;
  const std::u16string text = TvdVDFWriter::Write(document, settings);
  writeBytes(stream, mirror, TvdVDFWriter::ToBytes(text, unicode, unicode && byteOrderMark));
}

}  // namespace

void TvdRichViewLoader::convertEditToVDF(TRichViewEdit* editor, TStream* stream, TStream* mirror, bool unicode,
                                         bool selectionOnly, bool byteOrderMark, const IvdRVReadContext* context) {
  if (!editor || !stream) return;
  TvdVDFWriteSettings settings;
  settings.Unicode = unicode;
  // Without a memo (it brings its picture list) pictures are written only when a selection goes to the
  // clipboard, and then with their bodies.
  settings.Images = selectionOnly;
  settings.EmbedImages = selectionOnly;
  if (selectionOnly) {
    // Asking for a selection when there is none writes nothing at all, rather than falling back to
    // the whole document.
    if (!editor->SelectionExists()) return;
    settings.Selection = true;
    editor->GetSelectionBounds(settings.StartItem, settings.StartOffset, settings.EndItem, settings.EndOffset);
  }
  // A memo's editor writes its pictures as the memo says (embedded, or by content id).
  if (context) context->PrepareVDFWrite(settings);
  // The settings must be complete by now: the context ran last, so its picture choices replace the
  // defaults set above.
  const std::u16string text = TvdVDFWriter::Write(editor->Document(), settings);
  writeBytes(stream, mirror, TvdVDFWriter::ToBytes(text, unicode, unicode && byteOrderMark));
}

// With both sources given, the 8-bit one is read and the other ignored, as loadSource decides.
void TvdRichViewLoader::convertToVDF(const std::string* source8, const std::u16string* source16, TStream* stream,
                                     TStream* mirror, bool unicode, bool selectionOnly) {
  if (!stream || (!source8 && !source16)) return;
  // A document read from a text has no selection to write.
  if (selectionOnly) return;
  TvdRVLoadedDocument loaded = loadSource(source8, source16, nullptr);
  TvdVDFWriteSettings settings;
  settings.Images = false;  // without a memo to name them, pictures stay out
  settings.EmbedImages = false;
  // The mark is requested here but takes effect only with `unicode`; convertToVDFString passes
  // false and so gets none.
  writeVDF(*loaded.Document, settings, stream, mirror, unicode, true);
}

// Missing sources throw before the result is cleared, so the caller's old string survives the
// exception.
void TvdRichViewLoader::convertToVDFString(const std::string* source8, const std::u16string* source16,
                                           std::string& result) {
  if (!source8 && !source16) throw VDException(kInvalidParameters);
  result.clear();
  // An empty source gives an empty string, not the VDF of an empty document. An empty 8-bit source
  // ends here even if the UTF-16 one has text.
  if ((source8 && source8->empty()) || (!source8 && source16->empty())) return;
  TStringStream stream;
  convertToVDF(source8, source8 ? nullptr : source16, &stream, nullptr, false, false);
  result = stream.DataString();
}

// The editor takes precedence over both sources. With none of the three, the result keeps its old
// value.
void TvdRichViewLoader::convertToTextW(TRichViewEdit* editor, const std::string* source8, std::u16string& result,
                                       const std::u16string* source16, const TvdRichViewLoaderClass* cls) {
  if (!editor && !source8 && !source16) return;
  if (editor) {
    result = RVSaveText(editor->Document(), 80);
    return;
  }
  // The loaded document is a temporary that lives to the end of this statement, long enough for
  // the save to read it.
  result = RVSaveText(*loadSource(source8, source16, cls).Document, 80);
}

void TvdRichViewLoader::convertToTextA(TRichViewEdit* editor, const std::string* source8, std::string& result,
                                       const std::u16string* source16, const TvdRichViewLoaderClass* cls) {
  // Tested here as well as in convertToTextW: without it, the untouched local text would be
  // converted and replace the caller's result with an empty one.
  if (!editor && !source8 && !source16) return;
  std::u16string text;
  convertToTextW(editor, source8, text, source16, cls);
  // The bytes depend on the user's default locale, so the same text can come out differently on
  // another machine.
  result = platform::fromWide(text, CodePageFromLocale(userDefaultLCID()));
}

void TvdRichViewLoader::convertToHTML(TRichViewEdit* editor, const std::string* source8,
                                      const std::u16string* source16, TStream* stream, bool /*alternative*/,
                                      bool picturesInTempFolder, bool unicode, bool keepStyleNames,
                                      const TvdRichViewLoaderClass* cls, const IvdRVReadContext* context) {
  if (!stream || (!editor && !source8 && !source16)) return;
  // Declared outside the branch because `document` below may refer into it until the page is
  // written.
  TvdRVLoadedDocument loaded;
  if (!editor) loaded = loadSource(source8, source16, cls);
  const TRVDocument& document = editor ? editor->Document() : *loaded.Document;
  TRVStyle* sheet = document.Style();
  // For an editor this is its own live sheet, not a copy, so the new names stay after the export;
  // `keepStyleNames` prevents that. Styles that are not of the vd classes fail the cast and keep
  // what they have.
  if (!keepStyleNames && sheet) {
    // New unique names: every style becomes a class of its own in the page.
    for (int i = 0; i < sheet->TextStyles.Count(); ++i)
      if (auto* s = dynamic_cast<TvdRVFontInfo*>(&sheet->TextStyles[i]))
        s->StyleName = platform::toWide(CreateComponentGUIDName());
    for (int i = 0; i < sheet->ParaStyles.Count(); ++i)
      if (auto* s = dynamic_cast<TvdRVParaInfo*>(&sheet->ParaStyles[i]))
        s->StyleName = platform::toWide(CreateComponentGUIDName());
    for (int i = 0; i < sheet->ListStyles.Count(); ++i)
      if (auto* s = dynamic_cast<TvdRVListInfo*>(&sheet->ListStyles[i]))
        s->StyleName = platform::toWide(CreateComponentGUIDName());
  }
  TvdRVHTMLSaveOptions options;
  options.Unicode = unicode;
  if (editor && context) context->PrepareHTMLWrite(options);
  if (picturesInTempFolder) {
    // Set after the context has prepared the options, so a temporary folder replaces any picture
    // folder it chose. If none could be created, the options stay as they were.
    const std::u16string folder = TempFilesManager().CreateTempFolder(u"vd.convertToHTML");
    if (!folder.empty()) options.PictureFolder = QString::fromStdU16String(folder).toStdString();
  }
  const std::string html = RVSaveHTML(document, options);
  writeBytes(stream, nullptr, html);
}

}  // namespace vd

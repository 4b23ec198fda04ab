// The loaders' conversions of a document to VDF, plain text and HTML.
#include <QString>

#include "lib/common/TempFilesMgr.h"
#include "lib/common/commonTypes.h"
#include "lib/common/vdLocaleInfo.h"
#include "lib/common/vdStrUtils.h"
#include "lib/common/vdStreams.h"
#include "lib/richview/style/vdRVStyle.h"
#include "lib/richmemo/edit/vdRichViewEdit.h"
#include "lib/richview/engine/ui/RichViewEdit.h"
#include "lib/richview/vdRVExport.h"
#include "lib/richview/vdRVLoaders.h"
#include "lib/richview/vdRVMemoHooks.h"
#include "lib/richview/vdRVVDFWriter.h"
#include "platform/CodePage.h"

namespace vd {

namespace {

void writeBytes(TStream* stream, TStream* mirror, const std::string& bytes) {
  if (bytes.empty()) return;
  stream->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  if (mirror) mirror->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

// The editor to convert: the given one, or a temporary editor with the source loaded (the 8-bit one first).
std::unique_ptr<TvdRichViewEdit> loadSource(const std::string* source8, const std::u16string* source16,
                                          const TvdRichViewLoaderClass* cls) {
  std::unique_ptr<TvdRichViewEdit> editor = TvdRichViewLoader::createTempEdit(nullptr, "convert");
  if (source8) {
    TvdRichViewLoader::loadA(*source8, editor.get(), nullptr, cls);
  } else if (source16) {
    TvdRichViewLoader::loadW(*source16, editor.get(), nullptr, cls);
  }
  return editor;
}

}  // namespace

void TvdRichViewLoader::convertEditToVDF(TRichViewEdit* editor, TStream* stream, TStream* mirror, bool unicode,
                                         bool selectionOnly, bool byteOrderMark) {
  if (!editor || !stream) return;
  TvdVDFWriteSettings settings;
  settings.Unicode = unicode;
  // Without a memo (it brings its picture list) pictures are written only when a selection goes to the
  // clipboard, and then with their bodies.
  settings.Images = selectionOnly;
  settings.EmbedImages = selectionOnly;
  if (selectionOnly) {
    if (!editor->SelectionExists()) return;
    settings.Selection = true;
    editor->GetSelectionBounds(settings.StartItem, settings.StartOffset, settings.EndItem, settings.EndOffset);
  }
  // A memo's editor writes its pictures as the memo says (embedded, or by content id), and its smileys.
  settings.SmileyOf = rvMemoHooks().SmileyOf;
  if (rvMemoHooks().VDFWrite) rvMemoHooks().VDFWrite(*editor, settings);
  const std::u16string text = TvdVDFWriter::Write(editor->Document(), settings);
  writeBytes(stream, mirror, TvdVDFWriter::ToBytes(text, unicode, unicode && byteOrderMark));
}

void TvdRichViewLoader::convertToVDF(const std::string* source8, const std::u16string* source16, TStream* stream,
                                     TStream* mirror, bool unicode, bool selectionOnly) {
  if (!stream || (!source8 && !source16)) return;
  std::unique_ptr<TvdRichViewEdit> editor = loadSource(source8, source16, nullptr);
  convertEditToVDF(editor.get(), stream, mirror, unicode, selectionOnly, true);
}

void TvdRichViewLoader::convertToVDFString(const std::string* source8, const std::u16string* source16,
                                           std::string& result) {
  if (!source8 && !source16) throw VDException(kInvalidParameters);
  result.clear();
  if ((source8 && source8->empty()) || (!source8 && source16->empty())) return;
  TStringStream stream;
  convertToVDF(source8, source8 ? nullptr : source16, &stream, nullptr, false, false);
  result = stream.DataString();
}

void TvdRichViewLoader::convertToTextW(TRichViewEdit* editor, const std::string* source8, std::u16string& result,
                                       const std::u16string* source16, const TvdRichViewLoaderClass* cls) {
  if (!editor && !source8 && !source16) return;
  std::unique_ptr<TvdRichViewEdit> temporary;
  if (!editor) {
    temporary = loadSource(source8, source16, cls);
    editor = temporary.get();
  }
  result = RVSaveText(editor->Document(), 80);
}

void TvdRichViewLoader::convertToTextA(TRichViewEdit* editor, const std::string* source8, std::string& result,
                                       const std::u16string* source16, const TvdRichViewLoaderClass* cls) {
  if (!editor && !source8 && !source16) return;
  std::u16string text;
  convertToTextW(editor, source8, text, source16, cls);
  result = platform::fromWide(text, CodePageFromLocale(userDefaultLCID()));
}

void TvdRichViewLoader::convertToHTML(TRichViewEdit* editor, const std::string* source8,
                                      const std::u16string* source16, TStream* stream, bool /*alternative*/,
                                      bool picturesInTempFolder, bool unicode, bool keepStyleNames,
                                      const TvdRichViewLoaderClass* cls) {
  if (!stream || (!editor && !source8 && !source16)) return;
  std::unique_ptr<TvdRichViewEdit> temporary;
  if (!editor) {
    temporary = loadSource(source8, source16, cls);
    editor = temporary.get();
  }
  TRVStyle* sheet = editor->Style();
  if (!keepStyleNames && sheet) {
    // New unique names: every style becomes a class of its own in the page.
    for (int i = 0; i < sheet->TextStyles.Count(); ++i)
      if (auto* s = dynamic_cast<TvdRVFontInfo*>(&sheet->TextStyles[i])) s->StyleName = platform::toWide(CreateComponentGUIDName());
    for (int i = 0; i < sheet->ParaStyles.Count(); ++i)
      if (auto* s = dynamic_cast<TvdRVParaInfo*>(&sheet->ParaStyles[i])) s->StyleName = platform::toWide(CreateComponentGUIDName());
    for (int i = 0; i < sheet->ListStyles.Count(); ++i)
      if (auto* s = dynamic_cast<TvdRVListInfo*>(&sheet->ListStyles[i])) s->StyleName = platform::toWide(CreateComponentGUIDName());
  }
  TvdRVHTMLSaveOptions options;
  options.Unicode = unicode;
  if (!temporary && rvMemoHooks().HTMLWrite) rvMemoHooks().HTMLWrite(*editor, options);
  if (picturesInTempFolder) {
    const std::u16string folder = TempFilesManager().CreateTempFolder(u"vd.convertToHTML");
    if (!folder.empty()) options.PictureFolder = QString::fromStdU16String(folder).toStdString();
  }
  const std::string html = RVSaveHTML(editor->Document(), options);
  writeBytes(stream, nullptr, html);
}

}  // namespace vd

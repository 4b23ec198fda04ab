/*
 * Moves content between the memo's editor and the system clipboard and takes picture files dropped
 * on the editor. Install hooks copy, paste and the drop filter into a memo's context. Copying
 * writes the selection in several formats into one QMimeData; pasting picks or checks a format,
 * reads it, and hands it to the loader of that format inside one undo step with spelling held off.
 * memoPaste is the outer layer that holds back updates and turns exceptions into messages, while
 * memoPasteFromClipboard does the work and throws. Paste special and the quoted and plain pastes
 * only fill in a request and go through memoPaste.
 */
#include "lib/richmemo/vdRichMemoClipboard.h"

#include <QApplication>
#include <QDropEvent>
#include <QFileInfo>
#include <QImageReader>
#include <QClipboard>
#include <QGuiApplication>
#include <QUrl>
#include <bit>
#include <cstring>
#include <mutex>

#include "lib/common/tools.h"
#include "lib/common/vdHtmlCoding.h"
#include "lib/common/vdStreams.h"
#include "lib/controls/vdGraphicsTypes.h"
#include "lib/richmemo/dialogs/vdRichMemo_frmPasteSpecial.h"
#include "lib/richmemo/edit/vdRichMemoClipboardFormats.h"
#include "lib/richmemo/edit/vdRichMemo_Utils.h"
#include "lib/richmemo/vdExternalDropTarget.h"
#include "lib/richmemo/vdRichMemoContext.h"
#include "lib/richmemo/vdRichMemoLoading.h"
#include "lib/richview/engine/RVItem.h"
#include "lib/richview/engine/rtf/RVRTFWriter.h"
#include "lib/richview/vdRVExport.h"
#include "lib/richview/vdRVLoaders.h"
#include "lib/richview/vdRVVDFWriter.h"
#include "lib/text/htmlClipboardFormat.h"
#include "lib/text/tagUtils.h"
#include "lib/text/tagUtilsVisual.h"
#include "lib/text/ui/vdClipboard.h"

namespace vd {

namespace {

// QGuiApplication::clipboard() needs a GUI application object, so with a plain QCoreApplication,
// or none at all, this gives null. Callers must test the result.
QClipboard* systemClipboard() {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return nullptr;
  return QGuiApplication::clipboard();
}

// The look of a text style as the HTML conversions take it.
TCssFont cssFontOf(const TFontInfo& style) {
  TCssFont font;
  font.name = style.FontName;
  font.color = static_cast<int32_t>(ColorToRGB(style.Color));
  font.size = style.Size;
  // Style is a set of bit flags. Bold, italic and underline are carried over; other flags set
  // there are not.
  font.bold = (style.Style & fsBold) != 0;
  font.italic = (style.Style & fsItalic) != 0;
  font.underline = (style.Style & fsUnderline) != 0;
  return font;
}

// Holds the memo's spelling off while a paste runs and lets it go on afterwards.
class TPasteSpellingScope {
 public:
  // The lock is taken before the flag is set, so a thread that reads SpellingPaused under the same
  // lock does not see it change midway. The mutex is recursive, which lets code called during the
  // paste lock the context again on this thread.
  explicit TPasteSpellingScope(TvdRichMemoContext& context) : context_(context), lock_(context.Lock()) {
    context_.SpellingPaused = true;
  }
  ~TPasteSpellingScope() {
    // The flag is cleared while the lock is still held, and the lock is released before the
    // callback, so that spelling can start without waiting for this scope. The callback runs
    // inside a destructor, so it must not let an exception out: that would end the program.
    context_.SpellingPaused = false;
    lock_.unlock();
    if (context_.OnRestartSpelling) context_.OnRestartSpelling(context_);
  }
  TPasteSpellingScope(const TPasteSpellingScope&) = delete;
  TPasteSpellingScope& operator=(const TPasteSpellingScope&) = delete;

 private:
  TvdRichMemoContext& context_;
  std::unique_lock<std::recursive_mutex> lock_;
};

// The undo step of the paste, closed on every path.
class TUndoGroup {
 public:
  // The editor must not be null and must outlive the group, since both ends call it without a
  // test.
  explicit TUndoGroup(TRichViewEdit* editor) : editor_(editor) { editor_->BeginUndoGroup(); }
  ~TUndoGroup() { editor_->EndUndoGroup(); }
  TUndoGroup(const TUndoGroup&) = delete;
  TUndoGroup& operator=(const TUndoGroup&) = delete;

 private:
  TRichViewEdit* editor_;
};

// The format a plain paste takes: the preferred ones first, then the rest of the priority list.
uint32_t bestFormat(const QMimeData* data) {
  // The order decides when a program offers several formats: a clipboard with both HTML and RTF
  // pastes as HTML, and a memo's own copy, which carries all three, pastes in its own format.
  const uint32_t preferred[] = {CF_RICHMEMO(), CF_HTML(), CF_RTF()};
  for (uint32_t format : preferred) {
    if (memoClipboardHasFormat(data, format)) return format;
  }
  for (uint32_t format : pasteClipboardFormats()) {
    if (memoClipboardHasFormat(data, format)) return format == CF_TEXT ? CF_UNICODETEXT : format;
  }
  // Reached when nothing known is on the clipboard. The text then reads as empty and the paste
  // ends without a message.
  return CF_TEXT;
}

// The memo's own format as text: UTF-16 with its byte-order mark, else UTF-8.
std::u16string ownFormatText(const QByteArray& bytes) {
  // The casts matter because char may be signed, and a byte 0xFF would then compare as -1. After
  // the mark, 10 bytes give (10 - 2) / 2 = 4 characters; an odd last byte is dropped. Copies made
  // by memoSelectionMimeData are UTF-8 and take the other path.
  if (bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0xFF && static_cast<uint8_t>(bytes[1]) == 0xFE) {
    std::u16string text(static_cast<size_t>((bytes.size() - 2) / 2), u'\0');
    std::memcpy(text.data(), bytes.constData() + 2, text.size() * 2);
    return text;
  }
  return QString::fromUtf8(bytes).toStdU16String();
}

// An unreadable picture throws, so that memoPaste reports it; a memo with images switched off just
// gets false and nothing is inserted.
bool insertPicture(TvdRichMemoContext& context, const QImage& picture) {
  if (picture.isNull()) throw VDRichMemoException("The picture on the clipboard could not be read.");
  if (!context.HasOption(rmoEnableImages)) return false;
  // copy() makes a deep copy, so the document's picture does not share its pixels with the
  // clipboard's image.
  context.Editor()->InsertPicture(u"", picture.copy());
  return true;
}

// Pictures dropped on the editor.
class TPictureDropFilter : public QObject {
 public:
  // The memo's widget is the parent and deletes the filter. The filter keeps a reference to the
  // context, not a copy.
  explicit TPictureDropFilter(TvdRichMemoContext& context) : QObject(&context.Widget()), context_(context) {}

  // Returning false lets the editor handle the event as usual; returning true ends it here. Qt
  // sends moves and the drop only after the drag has been accepted on entry, so all three event
  // types get the same answer.
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) return false;
    TvdRichViewEdit* editor = context_.Editor();
    // Files for attachments are the form's.
    if (!editor || watched != editor->viewport() || context_.attachmentDropTarget || context_.OnDropFiles) return false;
    // Valid for the three types let through above, because Qt's drag-enter and drag-move events
    // derive from QDropEvent.
    auto* drop = static_cast<QDropEvent*>(event);
    const std::vector<std::u16string> files = TvdExternalDropTarget::FilesOf(drop->mimeData());
    if (files.empty()) return false;
    if (!memoAcceptsDroppedFiles(context_, files)) {
      // Refused but still consumed: otherwise the editor's own drop handling would get the event
      // and could insert something for the files.
      drop->ignore();
      return true;
    }
    // Set to copy explicitly, so that a source which proposed a move is not told to remove its
    // files.
    drop->setDropAction(Qt::CopyAction);
    drop->accept();
    if (type == QEvent::Drop) insertFiles(*editor, drop->position().toPoint(), files);
    return true;
  }

 private:
  void insertFiles(TvdRichViewEdit& editor, const QPoint& at, const std::vector<std::u16string>& files) {
    // The filter sits on the viewport, so the event's position is already in the coordinates
    // cursorForPosition expects. The new cursor has no selection, so text selected before the drop
    // is not replaced.
    editor.setTextCursor(editor.cursorForPosition(at));
    std::u16string failed;
    editor.BeginUndoGroup();
    for (const std::u16string& file : files) {
      // The earlier check looked at the file name alone; this is where the content is tested. A
      // text file renamed to "a.png" gets this far and is reported, while the other files still go
      // in.
      QImageReader reader(QString::fromStdU16String(file));
      const QImage picture = reader.read();
      if (picture.isNull()) {
        failed += (failed.empty() ? u"" : u", ") + file;
        continue;
      }
      editor.InsertPicture(QFileInfo(QString::fromStdU16String(file)).fileName().toStdU16String(), picture);
    }
    // The group is closed before the message opens, so the undo step is complete while the user
    // reads it.
    editor.EndUndoGroup();
    if (!failed.empty()) errorMessage("richmemo.pictureDrop", u"These pictures could not be read: " + failed);
  }

  TvdRichMemoContext& context_;
};

}  // namespace

// All or nothing: one file with another extension refuses the whole drop. The extension is
// compared in lower case, so "Photo.JPG" passes as "jpg", and a name without an extension fails.
bool memoAcceptsDroppedFiles(const TvdRichMemoContext& context, const std::vector<std::u16string>& files) {
  if (files.empty() || !context.CanEdit() || !context.HasOption(rmoEnableImages)) return false;
  for (const std::u16string& file : files) {
    const QString suffix = QFileInfo(QString::fromStdU16String(file)).suffix().toLower();
    if (suffix != QLatin1String("bmp") && suffix != QLatin1String("gif") && suffix != QLatin1String("jpg") &&
        suffix != QLatin1String("png") && suffix != QLatin1String("jpeg"))
      return false;
  }
  return true;
}

// Without an editor the drop filter is left out, but the callbacks are still set. They capture
// nothing and work on the context passed to them.
void TvdRichMemoClipboard::Install(TvdRichMemoContext& context) {
  if (TvdRichViewEdit* editor = context.Editor())
    editor->viewport()->installEventFilter(new TPictureDropFilter(context));
  context.OnCopy = [](TvdRichMemoContext& c, bool cut) { memoCopyToClipboard(c, cut); };
  context.OnPaste = [](TvdRichMemoContext& c) { memoPaste(c); };
}

// ---- Copy -----------------------------------------------------------------------------------------------

std::unique_ptr<QMimeData> memoSelectionMimeData(TvdRichMemoContext& context) {
  // Null means there is nothing to copy; the caller then leaves the clipboard as it is.
  TvdRichViewEdit* editor = context.Editor();
  if (!editor || !editor->SelectionExists()) return nullptr;
  auto data = std::make_unique<QMimeData>();

  // The memo's own format: what another memo reads back unchanged (pictures when the memo allows them).
  TvdVDFWriteSettings settings;
  settings.Unicode = true;
  settings.Images = context.HasOption(rmoEnableImages);
  settings.EmbedImages = true;
  settings.Selection = true;
  editor->GetSelectionBounds(settings.StartItem, settings.StartOffset, settings.EndItem, settings.EndOffset);
  settings.DefaultTextStyle = context.DefaultTextStyle.get();
  settings.DefaultParaStyle = context.DefaultParaStyle.get();
  const std::u16string vdf = TvdVDFWriter::Write(editor->Document(), settings);

  if (!vdf.empty()) {
    data->setData(kRichMemoClipboardMimeType, QString::fromStdU16String(vdf).toUtf8());
    // HTML and RTF are written from the selection read back into a document of its own.
    TvdRichViewLoaderParameters options;
    // Pictures and smileys follow the memo's own options, and NoAutoLinks keeps addresses in the
    // copied text from turning into links on the way.
    options.AllowTables = true;
    options.AllowImages = context.HasOption(rmoEnableImages);
    options.AllowSmiles = context.HasOption(rmoEnableSmiles);
    options.NoAutoLinks = true;
    TvdRVLoadedDocument selection;
    // The string's memory is passed as raw bytes, two per character, so the encoding below has to
    // name this machine's byte order. If the reading back fails, HTML and RTF are simply missing;
    // the memo's format and the plain text still go out.
    TStringStream stream(std::string(reinterpret_cast<const char*>(vdf.data()), vdf.size() * 2));
    const int encoding = std::endian::native == std::endian::little ? kRVEncodingUTF16LE : kRVEncodingUTF16BE;
    if (TvdRichViewLoader::readForInsert(stream, encoding, &options, editor->Style(),
                                         &loaderClassForFormat(rvlfVDF), nullptr, selection)) {
      TvdRVHTMLSaveOptions html;
      html.Unicode = true;
      data->setData(QStringLiteral("text/html"), QByteArray::fromStdString(RVSaveHTML(*selection.Document, html)));
      data->setData(QStringLiteral("text/rtf"), QByteArray::fromStdString(SaveRTF(*selection.Document)));
    }
  }
  QString text = QString::fromStdU16String(editor->GetSelText());
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  data->setText(text);

  // A lone picture goes as a picture too, for programs that take nothing else.
  int i1 = 0, o1 = 0, i2 = 0, o2 = 0;
  editor->GetSelectionBounds(i1, o1, i2, o2);
  const TRVDocument& doc = editor->Document();
  // Start and end in the same item, and that item a graphic, means the selection is one picture. A
  // picture selected together with neighbouring text spans several items and is not offered as an
  // image.
  if (i1 == i2 && i1 >= 0 && i1 < doc.ItemCount()) {
    if (const auto* picture = doc.GetItemAs<TRVGraphicItemInfo>(i1)) {
      if (!picture->Image.isNull()) data->setImageData(picture->Image);
    }
  }
  return data;
}

void memoCopyToClipboard(TvdRichMemoContext& context, bool cut) {
  TvdRichViewEdit* editor = context.Editor();
  QClipboard* clipboard = systemClipboard();
  std::unique_ptr<QMimeData> data;
  try {
    data = memoSelectionMimeData(context);
  } catch (const std::exception&) {
    // A failure while writing the formats is treated like an empty selection: a beep, and the old
    // clipboard content stays.
    data.reset();
  }
  if (!editor || !clipboard || !data) {
    QApplication::beep();
    return;
  }
  // The clipboard takes ownership, hence release(). Deleting comes after this, so a cut that could
  // not be copied removes nothing, and in a read-only memo a cut acts as a copy.
  clipboard->setMimeData(data.release());
  if (cut && context.CanEdit()) {
    editor->BeginUndoGroup();
    editor->DeleteSelection();
    editor->EndUndoGroup();
  }
}

// ---- Paste ----------------------------------------------------------------------------------------------

bool memoPasteFromClipboard(TvdRichMemoContext& context, const TvdMemoPasteRequest& request) {
  TvdRichViewEdit* editor = context.Editor();
  if (!editor || !context.CanEdit()) return false;
  QClipboard* clipboard = systemClipboard();
  // memoPaste compares this exact text to choose its "clipboard busy" message, so the two must be
  // changed together.
  if (!clipboard) throw VDRichMemoException("Cannot open clipboard");
  const QMimeData* data = clipboard->mimeData();
  uint32_t format = request.Format;
  if (format != 0) {
    if (!memoClipboardHasFormat(data, format))
      throw VDRichMemoClipboardException("There's no such format in clipboard!");
  } else {
    format = bestFormat(data);
  }

  // Destroyed in reverse order on each return or throw below: the undo group closes first, then
  // spelling restarts on the finished text.
  TPasteSpellingScope spelling(context);
  TUndoGroup undo(editor);

  QByteArray bytes;
  QString text;
  QImage picture;
  readMemoClipboardFormat(data, format, bytes, text, picture);
  // RTF that cannot be read as such is taken from the clipboard's HTML instead.
  if (format == CF_RTF() && bytes.isEmpty() && memoClipboardHasFormat(data, CF_HTML())) {
    // The format changes along with the data, so the options and the branch chosen below treat the
    // content as HTML.
    format = CF_HTML();
    readMemoClipboardFormat(data, format, bytes, text, picture);
  }

  TvdRichViewLoaderParameters options;
  options.AllowTables = true;
  options.AllowImages = true;
  options.AllowSmiles = true;
  options.Fonts = context.Fonts;
  // Must live until the loader is done, because the picture callback in the options comes from it.
  TvdRichMemoReadContext readContext(context);
  options.OnLoadPicture = readContext.PictureRequest();
  const bool ownOrRich = format == CF_RICHMEMO() || format == CF_HTML() || format == CF_RTF();
  // "Pasting using default font" is for text from other programs: a memo's own copy (its own format) keeps
  // what was copied, its fonts, bold and italic, and its lists with their bullets and indents.
  if (context.PastingUseDefFont && format != CF_RICHMEMO()) {
    // With the default font on, HTML and RTF still keep their paragraph styles, while plain text
    // does not. With it off, or for the memo's own format, paragraph styles are kept only for the
    // rich formats and only when tables are enabled.
    options.DefaultFont = context.DefaultTextStyle.get();
    options.KeepParagraphStyle = ownOrRich || format == CF_HTMLTEXT();
  } else {
    options.KeepParagraphStyle = context.HasOption(rmoEnableTables) && ownOrRich;
  }
  if (request.Quote) {
    options.LinePrefix = request.LinePrefix;
    options.LineSuffix = request.LineEnd;
    options.HeaderText = request.TextBefore;
    options.FooterText = request.TextAfter;
  }

  const TRVStyle* sheet = editor->Style();
  // Remembered before anything is inserted, so that typing can go on in this style after the
  // paste.
  const int typingStyle = editor->CurTextStyleNo();
  const TvdRichViewLoaderClass* html = &loaderClassForFormat(rvlfHTML);
  bool pasted = false;
  if (format == CF_BITMAP) {
    pasted = insertPicture(context, picture);
  } else if (format == CF_TEXT || format == CF_UNICODETEXT) {
    // An empty text is no error: both scopes still close and the caller gets false.
    if (text.isEmpty()) return false;
    const std::u16string plain = text.toStdU16String();
    // Tabs choose the route, since HTML treats a tab as ordinary white space. "a b" becomes an
    // HTML page, while text with a tab between a and b goes to the plain loader, with the typing
    // font replacing the default font set above.
    if (plain.find(u'\t') == std::u16string::npos) {
      // Text without tabs goes in as HTML, so that it takes the typing font and the paragraph's direction
      // and alignment.
      TCssFont font;
      if (const TFontInfo* style = sheet->TextStyles.Item(typingStyle)) font = cssFontOf(*style);
      const TParaInfo* para = sheet->ParaStyles.Item(editor->CurParaStyleNo());
      const bool rightToLeft = para && para->BiDiMode == rvbdRightToLeft;
      const int alignment = para ? static_cast<int>(para->Alignment) : vdAlignLeft;
      const std::u16string page = ConvertTextToHTMLW(plain, u"", u"", &font, 0, alignment, rightToLeft);
      pasted = TvdRichViewLoader::insertW(page, editor, true, &options, html, &readContext);
    } else {
      options.DefaultFont = sheet->TextStyles.Item(typingStyle);
      pasted =
          TvdRichViewLoader::insertW(plain, editor, true, &options, &loaderClassForFormat(rvlfPlain), &readContext);
    }
  } else if (format == CF_RICHMEMO()) {
    pasted = TvdRichViewLoader::insertW(ownFormatText(bytes), editor, true, &options, &loaderClassForFormat(rvlfVDF),
                                        &readContext);
  } else if (format == CF_RTF()) {
    pasted = TvdRichViewLoader::insertA(std::string_view(bytes.constData(), bytes.size()), editor, true, &options,
                                        &loaderClassForFormat(rvlfRTF), &readContext);
  } else if (format == CF_HTML()) {
    std::string fragment;
    std::string folder;
    // This format puts a header before the markup; only the fragment is used from here on, decoded
    // as UTF-8.
    PrepareHTMLFormatClipboardHeader(std::string_view(bytes.constData(), bytes.size()), folder, fragment);
    TCssFont font;
    if (context.DefaultTextStyle) font = cssFontOf(*context.DefaultTextStyle);
    const std::u16string page = NormalizeHTML(QString::fromUtf8(fragment).toStdU16String(), &font);
    pasted = TvdRichViewLoader::insertW(page, editor, true, &options, html, &readContext);
  } else if (format == CF_HTMLTEXT()) {
    pasted = TvdRichViewLoader::insertW(text.toStdU16String(), editor, true, &options, html, &readContext);
  }
  // Content was read but no loader took it, so the user should hear of it. When nothing was read,
  // false is enough.
  if (!pasted && (!bytes.isEmpty() || !text.isEmpty()))
    throw VDRichMemoException("The clipboard's content could not be read.");
  // A style number has meaning only in the sheet it was read from, hence the test that the editor
  // still uses that sheet and that the number is still valid.
  if (sheet == editor->Style() && editor->Style()->TextStyles.IsValid(typingStyle) && !editor->SelectionExists())
    editor->ApplyTextStyle(typingStyle);
  return pasted;
}

std::vector<std::u16string> clipboardFiles() {
  std::vector<std::u16string> files;
  QClipboard* clipboard = systemClipboard();
  const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
  if (!data || !data->hasUrls()) return files;
  for (const QUrl& url : data->urls()) {
    if (url.isLocalFile()) files.push_back(url.toLocalFile().toStdU16String());
  }
  return files;
}

void memoPaste(TvdRichMemoContext& context, const TvdMemoPasteRequest& request) {
  if (context.memoType == rmtMicrosoftWord) throw VDRichMemoException("Not implemented.");
  // Files are offered only when no format was asked for. If the handler returns false, the
  // ordinary paste follows.
  if (request.Format == 0 && context.OnPasteFiles) {
    const std::vector<std::u16string> files = clipboardFiles();
    if (!files.empty() && context.OnPasteFiles(context.Memo(), files)) return;
  }
  context.BeginUpdate();
  try {
    (void)memoPasteFromClipboard(context, request);
  } catch (const VDRichMemoClipboardException&) {
    // Updates are released before the message in each handler, so the memo is not left frozen
    // behind an open dialog.
    context.EndUpdate();
    errorMessage("richmemo.noSuchFormat", kNoSuchClipboardFormat);
    return;
  } catch (const std::exception& e) {
    context.EndUpdate();
    const std::string message = e.what();
    if (message == "Cannot open clipboard")
      say("richmemo.clipboardBusy", kClipboardBusy);
    else
      errorMessage("richmemo.pasteFailed",
                   u"The clipboard's content was not pasted: " + QString::fromStdString(message).toStdU16String());
    return;
  }
  context.EndUpdate();
}

void memoPasteSpecial(TvdRichMemoContext& context) {
  uint32_t format = 0;
  bool extra = false;
  std::u16string lineStart, before, after, lineEnd;
  // A cancelled dialog ends here. The zero test that follows is needed because memoPaste reads
  // format 0 as "choose the best one".
  if (!ExecutePasteAs(format, extra, lineStart, before, after, lineEnd)) return;
  // Confirming an empty list pastes nothing.
  if (format == 0) return;
  TvdMemoPasteRequest request;
  request.Format = format;
  // The four texts take effect only while Quote is set, so without the extra options they are
  // carried along but ignored.
  request.Quote = extra;
  request.LinePrefix = lineStart;
  request.TextBefore = before;
  request.TextAfter = after;
  request.LineEnd = lineEnd;
  memoPaste(context, request);
}

// True means the command belongs here, even when a read-only memo made it do nothing; false lets
// the caller try elsewhere, as for kCmdPasteAs or kCmdPasteQuotedName.
bool TvdRichMemoClipboard::ExecuteCommand(TvdRichMemoContext& context, TvdRichMemoAction& action) {
  switch (action.Tag) {
    case kCmdPasteQuoted:
      if (context.CanEdit()) {
        TvdMemoPasteRequest quoted;
        // Naming the format skips both the file handler and the rich formats. If the clipboard has
        // no text, the user is told that the format is missing.
        quoted.Format = CF_UNICODETEXT;
        quoted.Quote = true;
        quoted.LinePrefix = u"> ";
        memoPaste(context, quoted);
      }
      return true;
    case kCmdPastePlainText:
      if (context.CanEdit()) {
        TvdMemoPasteRequest plain;
        plain.Format = CF_UNICODETEXT;
        memoPaste(context, plain);
      }
      return true;
    case kCmdPasteSpecial:
      if (context.CanEdit()) memoPasteSpecial(context);
      return true;
    default:
      return false;
  }
}

}  // namespace vd

// The memo's documents: loading and saving through the rich-view loaders and writers, files, and the list of
// the document's pictures with their content ids.
#include <QString>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>

#include "lib/common/commonFunctions.h"
#include "lib/common/tools.h"
#include "lib/common/vdLocaleInfo.h"
#include "lib/common/vdQuestionHandler.h"
#include "lib/common/vdScopeGuard.h"
#include "lib/common/vdStrUtils.h"
#include "lib/common/vdStreams.h"
#include "lib/richmemo/vdRichMemo.h"
#include "lib/richmemo/vdRichMemoDocuments.h"
#include "lib/richview/engine/RVTable.h"
#include "lib/richview/engine/ui/RichViewEdit.h"
#include "lib/richview/vdRVReadOptions.h"

namespace vd {

namespace {

std::atomic<int> pictureCounter{0};

// The memo's own lock and redrawing, released in reverse order on every path.
class TLoadScope {
 public:
  explicit TLoadScope(TvdRichMemo& memo) : memo_(memo), guard_(memo.Lock()) { memo_.BeginUpdate(); }
  ~TLoadScope() { memo_.EndUpdate(); }

 private:
  TvdRichMemo& memo_;
  std::lock_guard<std::recursive_mutex> guard_;
};

void collectPictures(const TCustomRVData& data, std::vector<const TRVGraphicItemInfo*>& found) {
  for (int i = 0; i < data.ItemCount(); ++i) {
    if (const TRVTableItemInfo* table = data.GetTable(i)) {
      for (int r = 0; r < table->RowCount(); ++r) {
        for (int c = 0; c < table->ColCount(); ++c) {
          if (const TRVTableCellData* cell = table->Cells(r, c)) collectPictures(*cell, found);
        }
      }
      continue;
    }
    if (const auto* picture = data.GetItemAs<TRVGraphicItemInfo>(i)) found.push_back(picture);
  }
}

}  // namespace

// ---- Streams ----------------------------------------------------------------------------------------------

void TvdRichMemo::LoadFromStream(TStream& stream) {
  const int64_t start = stream.Position();
  const int encoding = getEncoding(&stream);
  if (encoding < encAnsi || encoding > encUTF16LE) throw VDRichMemoException(kInvalidStreamEncoding);
  // getEncoding steps over the byte-order mark it found.
  const bool byteOrderMark = stream.Position() != start;
  LoadFromStreamEnc(stream, encoding);
  if (PlainTextForm.Encoding != 0) PlainTextForm.ByteOrderMark = byteOrderMark;
}

void TvdRichMemo::LoadFromStreamEnc(TStream& stream, int encoding) {
  if (destroying_) return;
  if (context_->memoType == rmtMicrosoftWord) throw VDRichMemoException(kNotImplemented);
  ReadStream(stream, encoding, false);
  Modified = false;
  emit documentLoaded();
}

void TvdRichMemo::ReadStream(TStream& stream, int encoding, bool insert) {
  if (!editor_) return;
  // The new text's content ids must not find the former document's pictures; a failed read keeps the document,
  // so its pictures come back.
  std::vector<TPicInfo> former = std::move(pictures_);
  FreePictureList();
  {
    TLoadScope scope(*this);
    {
      TScopeGuard restoreNotifyOnExit([this, notify = std::exchange(NotifyChanges, false)] { NotifyChanges = notify; });
      TScopeGuard restorePicturesOnFailure([this, &former] { pictures_ = std::move(former); });
      const TvdTextForm form = richMemoDocuments().Read(*this, stream, encoding, insert);
      if (!insert) PlainTextForm = form;
      restorePicturesOnFailure.dismiss();
    }
    editor_->ClearUndo();
    // A read document's caret starts at its text: before a first list marker, a typed letter would not belong
    // to the item, and Tab would not act on it as on the item's text.
    if (!insert && editor_->Document().ItemCount() > 0 && editor_->Document().GetItemStyle(0) == rvsListMarker)
      editor_->SetCaret(0, 1);
  }
  if (context_->OnRestartSpelling) context_->OnRestartSpelling(*context_);
  if (insert) EditorChange();
}

void TvdRichMemo::SaveToStream(TStream& stream, TvdRichMemoSaveFormat format) {
  if (context_->memoType == rmtMicrosoftWord) throw VDRichMemoException(kNotImplemented);
  WriteStream(stream, format, false, false);
  Modified = false;
}

void TvdRichMemo::SaveToStreamW(TStream& stream, TvdRichMemoSaveFormat format, bool byteOrderMark) {
  if (context_->memoType == rmtMicrosoftWord) throw VDRichMemoException(kNotImplemented);
  WriteStream(stream, format, byteOrderMark, true);
  Modified = false;
}

void TvdRichMemo::WriteStream(TStream& stream, TvdRichMemoSaveFormat format, bool byteOrderMark, bool unicode) {
  if (!editor_) return;
  if (format == kSaveRTF && unicode) throw VDRichMemoException(kInvalidStreamEncoding);
  richMemoDocuments().Write(*this, stream, format, byteOrderMark, unicode);
}

// ---- Files ------------------------------------------------------------------------------------------------

void TvdRichMemo::LoadFromFile(const std::u16string& fileName) {
  TFileStream file(std::filesystem::path(fileName), fmOpenRead | fmShareDenyNone);
  LoadFromStream(file);
  // Only a file that was read becomes the memo's: a later save must not replace a file the memo could not read.
  FileName = fileName;
}

void TvdRichMemo::OpenFileCommand(const std::u16string& fileName, bool insert) {
  try {
    if (insert)
      InsertFromFile(fileName);
    else
      LoadFromFile(fileName);
  } catch (const Exception& e) {
    errorMessage("richmemo.fileNotRead",
                 u"Could not open file \"" + fileName + u"\". " + QString::fromUtf8(e.what()).toStdU16String());
  }
}

void TvdRichMemo::SaveFileCommand(const std::u16string& fileName, TvdRichMemoSaveFormat format, bool unicode) {
  try {
    (void)SaveToFile(fileName, format, unicode);
  } catch (const std::exception& e) {
    errorMessage("richmemo.fileNotSaved",
                 u"Could not save file \"" + fileName + u"\". " + QString::fromUtf8(e.what()).toStdU16String());
  }
}

void TvdRichMemo::InsertFromFile(const std::u16string& fileName) {
  std::unique_ptr<TFileStream> file;
  try {
    file = std::make_unique<TFileStream>(std::filesystem::path(fileName), fmOpenRead | fmShareDenyNone);
  } catch (const Exception&) {
    errorMessage("richmemo.fileInUse", u"Could not open file \"" + fileName +
                                           u"\", it may already be in use by another application.");
    return;
  }
  const int encoding = getEncoding(file.get());
  if (encoding != encAnsi && encoding != encUTF8 && encoding != encUTF16LE)
    throw VDRichMemoException(kInvalidStreamEncoding);
  ReadStream(*file, encoding, true);
  FileName = fileName;
  Modified = true;
}

bool TvdRichMemo::SaveToFile(const std::u16string& fileName, TvdRichMemoSaveFormat format, bool unicode) {
  // The document is written whole into memory first, then replaces the file in one step; the process's
  // current folder is left alone (pictures are written with their own names, not relative to it).
  TMemoryStream buffer;
  const bool wasModified = Modified;
  if (format == kSavePlainText && PlainTextForm.Encoding != 0) {
    if (!WriteTextAsRead(buffer)) return false;
  } else if (unicode) {
    SaveToStreamW(buffer, format, true);
  } else {
    SaveToStream(buffer, format);
  }
  std::string bytes(static_cast<size_t>(buffer.Size()), '\0');
  buffer.SetPosition(0);
  if (!bytes.empty()) buffer.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  if (!saveStringToFile(bytes, std::filesystem::path(fileName), false)) {
    // The text is not in the file: it stays changed, so that closing still asks to save it.
    Modified = wasModified;
    throw EFCreateError("Cannot create file \"" + QString::fromStdU16String(fileName).toStdString() + "\".");
  }
  FileName = fileName;
  return true;
}

bool TvdRichMemo::WriteTextAsRead(TStream& stream) {
  std::u16string missing;
  if (!richMemoDocuments().WriteText(*this, stream, PlainTextForm, &missing)) {
    // A character typed since that the text's code page lacks: asked rather than written as "?".
    const unsigned codePage = CodePageFromLocale(userDefaultLCID());
    TQuestion question;
    question.id = "richmemo.textEncoding";
    question.kind = TQuestionKind::question;
    question.caption = u"Save as text";
    question.text = u"The text has characters that code page " + QString::number(codePage).toStdU16String() +
                    u" cannot hold, such as " + missing + u".";
    question.detail =
        u"Save it as UTF-8 (Unicode) with its byte-order mark to keep every character, or cancel "
        u"and leave the file as it is.";
    question.buttons = {{u"Save as &UTF-8", mrYes}, {u"Cancel", mrCancel}};
    question.defaultResult = mrYes;
    question.cancelResult = mrCancel;
    if (askQuestion(question) != mrYes) return false;
    // UTF-8 with its mark: Windows programs read it as UTF-8 too, which they may not do without one.
    TvdTextForm utf8 = PlainTextForm;
    utf8.Encoding = kRVEncodingUTF8;
    utf8.ByteOrderMark = true;
    richMemoDocuments().WriteText(*this, stream, utf8);
    PlainTextForm = utf8;
  }
  Modified = false;
  return true;
}

// ---- Pictures ---------------------------------------------------------------------------------------------

std::string TvdRichMemo::GetNewCID(const QImage& picture) {
  std::string id;
  if (OnGetPictureId) OnGetPictureId(*this, id, picture);
  if (id.empty()) id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
  if (id.rfind("cid:", 0) != 0) id = "cid:" + id;
  return id;
}

int TvdRichMemo::PreparePictureList() {
  if (!editor_) return 0;
  std::vector<const TRVGraphicItemInfo*> found;
  collectPictures(editor_->Document(), found);
  std::vector<TPicInfo> list;
  for (const TRVGraphicItemInfo* item : found) {
    TPicInfo info;
    info.Item = item;
    info.Graphic = item->Image;
    info.Number = ++pictureCounter;
    const auto old = std::find_if(pictures_.begin(), pictures_.end(),
                                  [item](const TPicInfo& entry) { return entry.Item == item; });
    info.ContentId = old != pictures_.end() ? old->ContentId : GetNewCID(item->Image);
    list.push_back(std::move(info));
  }
  const QImage& background = editor_->Document().BackgroundBitmap;
  if (!background.isNull()) {
    TPicInfo info;
    info.Graphic = background;
    info.Number = ++pictureCounter;
    info.BackgroundPicture = true;
    const auto old = std::find_if(pictures_.begin(), pictures_.end(),
                                  [](const TPicInfo& entry) { return entry.BackgroundPicture && !entry.Item; });
    info.ContentId = old != pictures_.end() ? old->ContentId : GetNewCID(background);
    list.push_back(std::move(info));
  }
  pictures_ = std::move(list);
  return static_cast<int>(pictures_.size());
}

int TvdRichMemo::IndexOfPicture(const TRVGraphicItemInfo* item) const {
  for (size_t i = 0; i < pictures_.size(); ++i) {
    if (pictures_[i].Item == item) return static_cast<int>(i);
  }
  return -1;
}

int TvdRichMemo::IndexOfBackgroundPicture() const {
  for (size_t i = 0; i < pictures_.size(); ++i) {
    if (pictures_[i].BackgroundPicture && !pictures_[i].Item) return static_cast<int>(i);
  }
  return -1;
}

void TvdRichMemo::LoadImage(const std::string& name, std::u16string& text, QImage& picture) {
  for (const TPicInfo& entry : pictures_) {
    if (entry.ContentId == name) {
      picture = entry.Graphic;
      return;
    }
  }
  if (!OnImageRequest) return;
  OnImageRequest(*this, name, text, picture);
  if (!picture.isNull()) {
    TPicInfo info;
    info.Graphic = picture;
    info.Number = ++pictureCounter;
    info.ContentId = name;
    pictures_.push_back(std::move(info));
  }
}

}  // namespace vd

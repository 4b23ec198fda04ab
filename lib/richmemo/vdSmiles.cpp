#include "lib/richmemo/vdSmiles.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QTimer>
#include <QWidgetAction>

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <unordered_map>

#include "lib/richmemo/vdRichMemo.h"
#include "lib/richmemo/vdRichMemoGlobals.h"
#include "lib/richmemo/vdSmilePalette.h"
#include "lib/richview/engine/RVData.h"
#include "lib/richview/engine/ui/RichViewEdit.h"

namespace vd {

namespace {

std::atomic<TGifImageList*> processSmileList{nullptr};

// The fingerprint of a picture: the CRC-32 and size of its rendering on white, saved as a BMP.
void fingerprint(const QImage& picture, uint32_t& crc, int64_t& size) {
  QImage canvas(picture.size(), QImage::Format_RGB888);
  canvas.fill(Qt::white);
  {
    QPainter painter(&canvas);
    painter.drawImage(QPoint(0, 0), picture);
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  canvas.save(&buffer, "BMP");
  crc = static_cast<uint32_t>(::crc32(0L, reinterpret_cast<const Bytef*>(bytes.constData()),
                                      static_cast<uInt>(bytes.size())));
  size = bytes.size();
}

// A decimal number read from a blank-padded field; false when the field holds none.
bool readPaddedNumber(std::string_view field, int& value) {
  size_t end = field.find(' ');
  if (end == std::string_view::npos) end = field.size();
  if (end == 0) return false;
  const auto result = std::from_chars(field.data(), field.data() + end, value);
  return result.ec == std::errc() && result.ptr == field.data() + end;
}

std::string padded(int value, size_t width) {
  std::string text = std::to_string(value);
  // A number that does not fit its field would overflow into the next one: it is written as 0 instead.
  if (text.size() > width) text = "0";
  text.resize(width, ' ');
  return text;
}

}  // namespace

int gifFrameDelay(int delay) { return std::clamp(delay, 50, 10000); }
int smileAnimatorDelay(int listDelay) { return std::max(listDelay, 100); }

// ---- TGifImageList -----------------------------------------------------------------------------------------

std::string TGifImageList::GetName(int index) const {
  return index >= 0 && index < GetCount() ? items_[index].Name : std::string();
}

std::string TGifImageList::GetFileName(int index) const {
  return index >= 0 && index < GetCount() ? items_[index].FileName : std::string();
}

int TGifImageList::FrameCount(int index) const {
  return index >= 0 && index < GetCount() ? static_cast<int>(items_[index].Frames.size()) : 0;
}

int TGifImageList::FrameDelay(int index, int frame) const {
  if (index < 0 || index >= GetCount()) return 0;
  const auto& delays = items_[index].Delays;
  return frame >= 0 && frame < static_cast<int>(delays.size()) ? delays[frame] : 0;
}

QImage TGifImageList::FirstFrame(int index) const { return Frame(index, 0); }

QImage TGifImageList::Frame(int index, int frame) const {
  if (index < 0 || index >= GetCount()) return {};
  const auto& frames = items_[index].Frames;
  return frame >= 0 && frame < static_cast<int>(frames.size()) ? frames[frame] : QImage();
}

int TGifImageList::IndexOf(const std::string& name) const {
  for (int i = 0; i < GetCount(); ++i) {
    if (items_[i].Name == name) return i;
  }
  return -1;
}

bool TGifImageList::FindByPicture(const QImage& picture, int& index) const {
  index = -1;
  if (picture.isNull()) return false;
  uint32_t crc = 0;
  int64_t size = 0;
  fingerprint(picture, crc, size);
  for (int i = 0; i < GetCount(); ++i) {
    if (items_[i].FingerprintCrc == crc && items_[i].FingerprintSize == size) {
      index = i;
      return true;
    }
  }
  return false;
}

bool TGifImageList::Contains(const std::string& name) const {
  return names_.find(name + '\x01') != std::string::npos;
}

bool TGifImageList::AddFromFile(const std::string& name, const std::string& fileName) {
  QImageReader reader(QString::fromStdString(fileName));
  TItem item;
  item.Name = name;
  item.FileName = QFileInfo(QString::fromStdString(fileName)).fileName().toStdString();
  while (reader.canRead()) {
    const QImage frame = reader.read();
    if (frame.isNull()) break;
    item.Frames.push_back(frame.convertToFormat(QImage::Format_ARGB32));
    item.Delays.push_back(gifFrameDelay(reader.nextImageDelay()));
  }
  return add(std::move(item));
}

bool TGifImageList::AddFromData(const std::string& name, const std::string& fileName, const QByteArray& data) {
  QBuffer buffer;
  buffer.setData(data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  TItem item;
  item.Name = name;
  item.FileName = fileName;
  while (reader.canRead()) {
    const QImage frame = reader.read();
    if (frame.isNull()) break;
    item.Frames.push_back(frame.convertToFormat(QImage::Format_ARGB32));
    item.Delays.push_back(gifFrameDelay(reader.nextImageDelay()));
  }
  return add(std::move(item));
}

bool TGifImageList::add(TItem item) {
  if (item.Frames.empty() || item.Name.empty()) return false;
  fingerprint(item.Frames[0], item.FingerprintCrc, item.FingerprintSize);
  if (items_.empty()) {
    width_ = item.Frames[0].width() < 10 ? 21 : item.Frames[0].width();
    height_ = item.Frames[0].height() < 10 ? 21 : item.Frames[0].height();
  }
  names_ += item.Name + '\x01';
  items_.push_back(std::move(item));
  return true;
}

TGifImageList* smileList() { return processSmileList.load(); }
void setSmileList(TGifImageList* list) { processSmileList.store(list); }

bool IsSmileExists(const std::string& name) {
  const TGifImageList* list = smileList();
  return list && list->Contains(name);
}

int GetSmileIDByUrl(const std::u16string& url) {
  const TGifImageList* list = smileList();
  if (!list) return -1;
  const std::u16string prefix = smileyImageServer();
  if (url.find(prefix) == std::u16string::npos) return -1;
  for (int i = 0; i < list->GetCount(); ++i) {
    if (prefix + QString::fromStdString(list->GetFileName(i)).toStdU16String() == url) return i;
  }
  return -1;
}

// ---- TvdSmile ----------------------------------------------------------------------------------------------

TvdSmile::TvdSmile(int index, std::string name) : index_(index), name_(std::move(name)) {}

void TvdSmile::SetText(const std::string& name) {
  name_ = name;
  if (const TGifImageList* list = smileList()) index_ = list->IndexOf(name);
}

int TvdSmile::Width() const {
  const TGifImageList* list = smileList();
  return list && index_ >= 0 && index_ < list->GetCount() ? list->FirstFrame(index_).width() : 0;
}

int TvdSmile::Height() const {
  const TGifImageList* list = smileList();
  return list && index_ >= 0 && index_ < list->GetCount() ? list->FirstFrame(index_).height() : 0;
}

std::string TvdSmile::FileName() const {
  const TGifImageList* list = smileList();
  if (!list || index_ < 0 || index_ >= list->GetCount()) return "nil.gif";
  return list->GetFileName(index_);
}

QImage TvdSmile::Picture() const {
  const TGifImageList* list = smileList();
  return list ? list->FirstFrame(index_) : QImage();
}

std::string TvdSmile::SaveToStream() const {
  // The index field holds three characters: an index that does not fit is written as 0 rather than
  // spilling into the length field. A name of 100 characters or more is written with length 0 and no name.
  std::string data = padded(index_ >= -99 && index_ <= 999 ? index_ : 0, 3);
  if (name_.size() >= 100) return data + padded(0, 2);
  return data + padded(static_cast<int>(name_.size()), 2) + name_;
}

bool TvdSmile::LoadFromStream(std::string_view data) {
  if (data.size() < 5) return false;
  int index = -1, length = 0;
  if (!readPaddedNumber(data.substr(0, 3), index) || !readPaddedNumber(data.substr(3, 2), length)) return false;
  if (length < 0 || static_cast<size_t>(length) > data.size() - 5) return false;
  index_ = index;
  name_ = std::string(data.substr(5, static_cast<size_t>(length)));
  return true;
}

// ---- TvdSmileGraphicItemInfo ---------------------------------------------------------------------------

TvdSmileGraphicItemInfo::TvdSmileGraphicItemInfo() : TRVGraphicItemInfo(rvsSmiley, false) {}

TvdSmileGraphicItemInfo::TvdSmileGraphicItemInfo(TvdSmile smile)
    : TRVGraphicItemInfo(rvsSmiley, false), smile_(std::move(smile)) {
  Image = smile_.Picture();
  Name = QString::fromStdString(smile_.Name()).toStdU16String();
}

void TvdSmileGraphicItemInfo::SetSmileText(const std::string& text) {
  smile_.SetText(text);
  Image = smile_.Picture();
  Name = QString::fromStdString(text).toStdU16String();
}

std::unique_ptr<TCustomRVItemInfo> TvdSmileGraphicItemInfo::Clone() const {
  auto copy = std::make_unique<TvdSmileGraphicItemInfo>(smile_);
  copy->Spacing = Spacing;
  copy->VAlign = VAlign;
  return copy;
}

QSizeF TvdSmileGraphicItemInfo::Measure(const TRVDocument&, double) const {
  return QSizeF(smile_.Width() + 2 * Spacing, smile_.Height() + 2 * Spacing);
}

void TvdSmileGraphicItemInfo::Draw(QPainter& painter, const QRectF& rect, const TRVDocument&) const {
  const TGifImageList* list = smileList();
  if (!list) return;
  const int frames = list->FrameCount(smile_.Index());
  if (frames == 0) return;
  const QImage frame = list->Frame(smile_.Index(), CurrentFrame % frames);
  painter.drawImage(rect.topLeft() + QPointF(Spacing, Spacing), frame);
}

std::string TvdSmileGraphicItemInfo::DumpProperties() const {
  return " smile=" + smile_.SaveToStream();
}

// ---- The memo's smileys ----------------------------------------------------------------------------------

void InsertGifPicture(TRichViewEdit& editor, const TvdSmile& smile) {
  try {
    auto item = std::make_unique<TvdSmileGraphicItemInfo>(smile);
    editor.InsertItem(std::move(item), {}, QString::fromStdString(smile.Name()).toStdU16String());
  } catch (...) {
    // A smiley that cannot be inserted leaves the document as it was.
  }
}

void insertSmileyAtCaret(TvdRichMemo& memo, int index) {
  const TGifImageList* list = smileList();
  TRichViewEdit* editor = memo.Editor();
  if (!list || !editor || !memo.CanEdit() || index < 0 || index >= list->GetCount()) return;
  memo.BeginUpdate();
  editor->BeginUndoGroup();
  editor->InsertText(u" ");
  InsertGifPicture(*editor, TvdSmile(index, list->GetName(index)));
  editor->InsertText(u" ");
  editor->EndUndoGroup();
  memo.EndUpdate();
}

void buildSmileyMenu(TvdRichMemo& memo, QMenu& menu) {
  menu.clear();
  const TGifImageList* list = smileList();
  if (!list || list->GetCount() == 0) return;
  auto* palette = new TvdTBXImgPalette(&menu, list);
  palette->setObjectName(QStringLiteral("smileyPalette"));
  palette->OnCellClick = [&memo, &menu](int index) {
    menu.close();
    insertSmileyAtCaret(memo, index);
  };
  auto* item = new QWidgetAction(&menu);
  item->setDefaultWidget(palette);
  menu.addAction(item);
}

void setSmileAnimation(TvdRichMemo* memo, bool on) {
  if (!memo) return;
  auto* timer = memo->findChild<QTimer*>(QStringLiteral("smileAnimator"), Qt::FindDirectChildrenOnly);
  if (!on) {
    delete timer;
    return;
  }
  if (timer) return;
  timer = new QTimer(memo);
  timer->setObjectName(QStringLiteral("smileAnimator"));
  timer->setInterval(100);
  auto clock = std::make_shared<QElapsedTimer>();
  auto due = std::make_shared<std::unordered_map<const void*, qint64>>();
  clock->start();
  QObject::connect(timer, &QTimer::timeout, memo, [memo, clock, due] {
    const TGifImageList* list = smileList();
    TRichViewEdit* editor = memo->Editor();
    if (!list || !editor || !editor->isVisible()) return;
    TRVDocument& doc = editor->Document();
    bool changed = false;
    const qint64 now = clock->elapsed();
    for (int i = 0; i < doc.ItemCount(); ++i) {
      if (doc.GetItemStyle(i) != rvsSmiley) continue;
      auto* smile = doc.GetItemAs<TvdSmileGraphicItemInfo>(i);
      if (!smile) continue;
      const int frames = list->FrameCount(smile->GetSmileIndex());
      if (frames < 2) continue;
      qint64& next = (*due)[smile];
      if (next == 0) next = now + smileAnimatorDelay(list->FrameDelay(smile->GetSmileIndex(), smile->CurrentFrame));
      if (now < next) continue;
      smile->CurrentFrame = (smile->CurrentFrame + 1) % frames;
      next = now + smileAnimatorDelay(list->FrameDelay(smile->GetSmileIndex(), smile->CurrentFrame));
      changed = true;
    }
    if (changed) editor->viewport()->update();
  });
  timer->start();
}

}  // namespace vd

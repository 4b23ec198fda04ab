/*
 * Decodes pictures into frames and delays, keeps them as named items, and answers lookups by
 * index, name or appearance. Both loading methods gather frames through readFrames and end in add,
 * the one place where an item enters the list, so its fingerprint, the name text and the palette
 * size are settled there. FindByPicture later compares a picture's fingerprint with the stored
 * ones. A process-wide atomic pointer names the list that other code reads.
 */
#include "lib/richmemo/vdSmileList.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>

#include <zlib.h>

#include <algorithm>
#include <atomic>

namespace vd {

namespace {

// Holds the address only and never deletes the list, so whoever registers one must keep it alive
// until it is replaced or cleared with null.
std::atomic<TGifImageList*> processSmileList{nullptr};

// The fingerprint of a picture: the CRC-32 and size of its rendering on white, saved as a BMP.
void fingerprint(const QImage& picture, uint32_t& crc, int64_t& size) {
  QImage canvas(picture.size(), QImage::Format_RGB888);
  // White shows through transparent pixels, so a transparent picture and its copy flattened on
  // white give the same bytes.
  canvas.fill(Qt::white);
  {
    // The inner block ends the painting before the canvas is saved.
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

}  // namespace

int gifFrameDelay(int delay) { return std::clamp(delay, 50, 10000); }

namespace {

// Every frame the reader gives, up to the first it cannot decode, with its delay.
void readFrames(QImageReader& reader, std::vector<QImage>& frames, std::vector<int>& delays) {
  while (reader.canRead()) {
    const QImage frame = reader.read();
    if (frame.isNull()) break;
    frames.push_back(frame.convertToFormat(QImage::Format_ARGB32));
    // Asked after read(), so the delay belongs to the frame just decoded; pushing both together
    // keeps frames and delays equal in length. A still picture reports 0, which becomes 50.
    delays.push_back(gifFrameDelay(reader.nextImageDelay()));
  }
}

}  // namespace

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
  // Set first, so a failed search leaves -1 and not the caller's old value.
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
  // Drops the directory: "icons/smile.gif" is kept as "smile.gif".
  item.FileName = QFileInfo(QString::fromStdString(fileName)).fileName().toStdString();
  readFrames(reader, item.Frames, item.Delays);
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
  readFrames(reader, item.Frames, item.Delays);
  return add(std::move(item));
}

bool TGifImageList::add(TItem item) {
  if (item.Frames.empty() || item.Name.empty()) return false;
  fingerprint(item.Frames[0], item.FingerprintCrc, item.FingerprintSize);
  // Only the first item sets the palette size, each side on its own: a first frame 8 wide and 19
  // high gives 21 by 19.
  if (items_.empty()) {
    width_ = item.Frames[0].width() < 10 ? 21 : item.Frames[0].width();
    height_ = item.Frames[0].height() < 10 ? 21 : item.Frames[0].height();
  }
  // Must come before the move below, after which the item's name can no longer be relied on.
  names_ += item.Name + '\x01';
  items_.push_back(std::move(item));
  return true;
}

TGifImageList* smileList() { return processSmileList.load(); }
void setSmileList(TGifImageList* list) { processSmileList.store(list); }

}  // namespace vd

// The smiley list: TGifImageList is the catalogue of smiley pictures (frames, delays, fingerprints) by
// name; one list, registered with setSmileList, is the process-wide smiley list that the memo's smileys and
// the smiley palette read.
//
//   auto list = std::make_unique<TGifImageList>();  list->AddFromFile(":-)", "smile.gif");
//   setSmileList(list.get());
#pragma once

#include <QByteArray>
#include <QImage>

#include <cstdint>
#include <string>
#include <vector>

namespace vd {

// A frame's delay in a GIF list: its own, at least 50 and at most 10,000 ms.
int gifFrameDelay(int delay);

class TGifImageList {
 public:
  struct TItem {
    std::string Name;                 // the smiley's text
    std::string FileName;             // its file name (for HTML export)
    std::vector<QImage> Frames;       // rendered frames, all of the picture's size
    std::vector<int> Delays;          // milliseconds, 50 to 10,000
    uint32_t FingerprintCrc = 0;      // CRC-32 and byte size of the first frame drawn on white, as a BMP
    int64_t FingerprintSize = 0;
  };

  int GetCount() const { return static_cast<int>(items_.size()); }
  // Empty for an index outside the list.
  std::string GetName(int index) const;
  std::string GetFileName(int index) const;
  int FrameCount(int index) const;
  int FrameDelay(int index, int frame) const;
  // The first frame; null for a bad index.
  QImage FirstFrame(int index) const;
  QImage Frame(int index, int frame) const;
  // The index of the name (exact), -1 when absent.
  int IndexOf(const std::string& name) const;
  // The first item whose fingerprint equals the picture's, false when none.
  bool FindByPicture(const QImage& picture, int& index) const;
  // The picture size the palettes use (each raised to 21 when below 10).
  int Width() const { return width_; }
  int Height() const { return height_; }
  // Whether the name followed by the character 1 occurs in the list's name text.
  bool Contains(const std::string& name) const;

  // Reads an animated GIF (any picture Qt reads); false when it cannot be read.
  bool AddFromFile(const std::string& name, const std::string& fileName);
  bool AddFromData(const std::string& name, const std::string& fileName, const QByteArray& data);

 private:
  bool add(TItem item);
  std::vector<TItem> items_;
  std::string names_;  // every name followed by the character 1
  int width_ = 21;
  int height_ = 21;
};

// The process-wide smiley list; none is registered in this program by default.
TGifImageList* smileList();
void setSmileList(TGifImageList* list);

}  // namespace vd

// Smileys: small animated GIF pictures that stand in a memo document as picture items and are known by a
// short text name (a typed emoticon). TGifImageList is the catalogue (frames, delays, fingerprints); one list,
// registered with setSmileList, is the process-wide smiley list. TvdSmile is a smiley picture by index and
// name; TvdSmileGraphicItemInfo is its document item (style number -13), drawn from the list and animated
// while the memo animates smileys.
//
//   auto list = std::make_unique<TGifImageList>();  list->AddFromFile(u":-)", "smile.gif");
//   setSmileList(list.get());
//   InsertGifPicture(*editor, TvdSmile(list->IndexOf(":-)"), ":-)"));
#pragma once

#include <QImage>
#include <QMenu>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lib/richview/engine/RVItem.h"

namespace vd {

class TRichViewEdit;
class TvdRichMemo;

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

// Whether the list knows the name; false without a list.
bool IsSmileExists(const std::string& name);
// The image server's address that smileys go out with in HTML (see smileyImageServer).
// -1 without a list or when the address does not hold the server's prefix; else the first index whose
// prefix plus file name equals the address.
int GetSmileIDByUrl(const std::u16string& url);

// A smiley picture: an index into the smiley list (-1 none) and its name.
class TvdSmile {
 public:
  TvdSmile() = default;
  TvdSmile(int index, std::string name);

  int Index() const { return index_; }
  const std::string& Name() const { return name_; }
  // The index becomes that of the name in the list (unchanged without a list).
  void SetText(const std::string& name);
  // The list's picture size; 0 without a list or index.
  int Width() const;
  int Height() const;
  // "nil.gif" without a list or index.
  std::string FileName() const;
  // The first frame (null without a list).
  QImage Picture() const;

  // The stream form: 3 bytes, the index as decimal ASCII padded with blanks; 2 bytes, the name's length as
  // decimal ASCII padded with blanks (0 when the name has 100 or more characters); then the name.
  std::string SaveToStream() const;
  // False (the smiley unchanged) for a form that is too short or holds no numbers.
  bool LoadFromStream(std::string_view data);

 private:
  int index_ = -1;
  std::string name_;
};

// The document item of a smiley.
class TvdSmileGraphicItemInfo : public TRVGraphicItemInfo {
 public:
  TvdSmileGraphicItemInfo();
  explicit TvdSmileGraphicItemInfo(TvdSmile smile);

  const TvdSmile& Smile() const { return smile_; }
  int GetSmileIndex() const { return smile_.Index(); }
  const std::string& GetSmileText() const { return smile_.Name(); }
  std::string GetSmileFileName() const { return smile_.FileName(); }
  void SetSmileText(const std::string& text);
  // The frame shown (advanced by the memo's animation).
  int CurrentFrame = 0;

  std::unique_ptr<TCustomRVItemInfo> Clone() const override;
  QSizeF Measure(const TRVDocument& document, double availableWidth) const override;
  void Draw(QPainter& painter, const QRectF& rect, const TRVDocument& document) const override;
  std::string DumpProperties() const override;

 private:
  TvdSmile smile_;
};

// Inserts the smiley at the editor's caret as a smiley item named after it; a failure is swallowed.
void InsertGifPicture(TRichViewEdit& editor, const TvdSmile& smile);
// Fills the memo's smiley menu with a palette of the list's smileys (nothing without a list); clicking one
// closes the menu and inserts the smiley (insertSmileyAtCaret).
void buildSmileyMenu(TvdRichMemo& memo, QMenu& menu);
// Inserts a blank, the smiley of the list and a blank at the memo's caret as one undo step; nothing without
// a list, for an index outside it, or while the memo cannot edit.
void insertSmileyAtCaret(TvdRichMemo& memo, int index);
// The smiley animator's delay of a frame: the list's, at least 100 ms.
int smileAnimatorDelay(int listDelay);

}  // namespace vd

// Smileys: small animated GIF pictures that stand in a memo document as picture items and are known by a
// short text name (a typed emoticon), from the smiley list (vdSmileList.h). TvdSmile is a smiley picture by index and
// name; TvdSmileGraphicItemInfo is its document item (style number -13), drawn from the list and animated
// while the memo animates smileys.
//
//   auto list = std::make_unique<TGifImageList>();  list->AddFromFile(u":-)", "smile.gif");
//   setSmileList(list.get());
//   InsertGifPicture(*editor, TvdSmile(list->IndexOf(":-)"), ":-)"));
#pragma once

#include <QImage>
#include <QMenu>
#include <QPointer>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lib/richmemo/vdRichMemoContext.h"
#include "lib/richmemo/vdSmileList.h"
#include "lib/richview/engine/RVItem.h"
#include "lib/richview/vdRVSmileItem.h"

namespace vd {

class TRichViewEdit;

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
class TvdSmileGraphicItemInfo : public TRVGraphicItemInfo, public IvdRVSmiley {
 public:
  TvdSmileGraphicItemInfo();
  explicit TvdSmileGraphicItemInfo(TvdSmile smile);

  const TvdSmile& Smile() const { return smile_; }
  int GetSmileIndex() const { return smile_.Index(); }
  const std::string& GetSmileText() const { return smile_.Name(); }
  std::string GetSmileFileName() const { return smile_.FileName(); }
  void SetSmileText(const std::string& text);
  int SmileyIndex() const override { return GetSmileIndex(); }
  std::u16string SmileyText() const override;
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
void buildSmileyMenu(TvdRichMemoContext& context, QMenu& menu);
// Inserts a blank, the smiley of the list and a blank at the memo's caret as one undo step; nothing without
// a list, for an index outside it, or while the memo cannot edit.
void insertSmileyAtCaret(TvdRichMemoContext& context, int index);

// The memo's smiley feature: fills the toolbar's smiley menu from the smiley list when the memo installs it
// and shows the menu while the memo allows pictures and smileys; while the memo's options ask for it, the
// smileys of its document animate through their frames.
class TvdRichMemoSmileys final : public IvdRichMemoFeature {
 public:
  ~TvdRichMemoSmileys() override;
  void Install(TvdRichMemoContext& context) override;
  void OptionsChanged(TvdRichMemoContext& context) override;

 private:
  QPointer<QTimer> animator_;
};
// The smiley step of a load into the memo's editor: without smileys allowed every smiley item becomes its
// text; with smileys and automatic replacement the smileys' texts in the document become smiley pictures
// (only after a blank or at an item's start).
void applyMemoSmileys(TvdRichMemoContext& context);
// The smiley animator's delay of a frame: the list's, at least 100 ms.
int smileAnimatorDelay(int listDelay);

}  // namespace vd

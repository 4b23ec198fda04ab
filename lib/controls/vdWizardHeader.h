// The banner at the top of a wizard window: a bold caption and a wrapped comment for the current page, a
// page picture (or a large symbol character in a coloured box) at the side, an etched line at the bottom and
// a thin colour gradient above it. Set PageNo (and the picture) on every page change; the page number picks
// the caption and the comment from their lists. Also the gradient and bitmap drawing routines it uses.
#pragma once

#include <QImage>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "lib/controls/MirrorControls.h"  // TBiDiMode
#include "lib/controls/vdGraphicsTypes.h"

class QPainter;

namespace vd {

// ---- Gradients ------------------------------------------------------------------------------------------

enum TglGradientDir : uint8_t {
  fgdHorizontal,      // horizontal bands, the colours running from top to bottom
  fgdVertical,        // vertical stripes, the colours running from left to right
  fgdLeftBias,        // diagonal lines from the top-left corner
  fgdRightBias,       // diagonal lines from the top-right corner
  fgdRectangle,       // nested rectangles from the border to the centre
  fgdHorzConvergent,  // horizontal, the second colour in the middle
  fgdVertConvergent,  // vertical, the second colour in the middle
};

// The class library's brush styles; the hatched ones fill with their hatch pattern.
enum TBrushStyle : uint8_t {
  bsSolid,
  bsClear,
  bsHorizontal,
  bsVertical,
  bsFDiagonal,
  bsBDiagonal,
  bsCross,
  bsDiagCross
};

using TPercentRange = int;  // 0..100

// Two colours with a change event.
class TvdWizardHeaderTwainColors {
 public:
  virtual ~TvdWizardHeaderTwainColors() = default;

  TColor FromColor() const { return fromColor_; }
  void SetFromColor(TColor value);
  TColor ToColor() const { return toColor_; }
  void SetToColor(TColor value);
  // The colours as $00BBGGRR (system colours resolved when they were set).
  TColor FromRGB() const { return fromRGB_; }
  TColor ToRGB() const { return toRGB_; }

  std::function<void()> OnChange;

 protected:
  void changed() const;

 private:
  TColor fromColor_ = 8421504;  // grey
  TColor toColor_ = 0;          // black
  TColor fromRGB_ = 8421504;
  TColor toRGB_ = 0;
};

class TvdWizardHeaderCustomGradient : public TvdWizardHeaderTwainColors {
 public:
  bool Active() const { return active_; }
  void SetActive(bool value);
  bool BufferedDraw() const { return bufferedDraw_; }
  void SetBufferedDraw(bool value);
  TglGradientDir Orientation() const { return orientation_; }
  void SetOrientation(TglGradientDir value);
  // 1..255; values outside are clamped.
  int Steps() const { return steps_; }
  void SetSteps(int value);
  // 0..100; values outside are clamped.
  TPercentRange PercentFilling() const { return percentFilling_; }
  void SetPercentFilling(TPercentRange value);
  TBrushStyle BrushStyle() const { return brushStyle_; }
  void SetBrushStyle(TBrushStyle value);

 private:
  bool active_ = false;
  bool bufferedDraw_ = false;
  TglGradientDir orientation_ = fgdHorizontal;
  int steps_ = 255;
  TPercentRange percentFilling_ = 100;
  TBrushStyle brushStyle_ = bsSolid;
};

class TvdWizardHeaderGradient : public TvdWizardHeaderCustomGradient {};

// Draws the gradient into the rectangle. Nothing when it is not active, has a single step, or the device has
// fewer than 16 bits per pixel. Step i of n has, per channel, from + MulDiv(i, to - from, n - 1); drawing
// stops after the first step whose share i / n of the steps exceeds PercentFilling. The pen (width and style)
// draws the diagonal lines of the two bias orientations.
void GradientBox(QPainter& painter, const QRect& rect, const TvdWizardHeaderCustomGradient& gradient,
                 int penWidth, Qt::PenStyle penStyle);

// ---- Bitmaps --------------------------------------------------------------------------------------------

enum TBitmapPlacement : uint8_t { bpPlain, bpStretch, bpStretchProportional, bpTile };
enum TBitmapDrawState : uint8_t {
  bdsNormal,
  bdsDisabled,    // embossed: the shape in the button-highlight colour offset by one pixel, then in the
                  // button-shadow colour, over the button face
  bdsRecoloured,  // white becomes the button-highlight colour and grey the button-shadow colour
};

// The picture prepared for drawing into a rectangle of the given size: placed at (x, y) (plain), stretched,
// stretched keeping its aspect ratio, or tiled from (x, y); drawn in the state. Where the picture is not, and
// with `transparent` where it has the transparent colour, the result is transparent. A disabled-mask colour
// other than clNone is first made black, so that it belongs to the embossed shape.
QImage CreateBitmapExt(const QImage& bitmap, const QSize& size, int x, int y, TBitmapPlacement placement,
                       TBitmapDrawState state, bool transparent, TColor transparentColor,
                       TColor disabledMaskColor = clNone);
// CreateBitmapExt drawn into the rectangle.
void DrawBitmapExt(QPainter& painter, const QImage& bitmap, const QRect& rect, int x, int y,
                   TBitmapPlacement placement, TBitmapDrawState state, bool transparent, TColor transparentColor,
                   TColor disabledMaskColor = clNone);
// Replaces every pixel of the colour by the new colour.
void ChangeBitmapColor(QImage& bitmap, TColor color, TColor newColor);
// The pixel at the top-left (corner 1), bottom-left (2), top-right (3) or bottom-right (other corners); 0 for
// corner 0 or an empty bitmap.
TColor GetTransparentColor(const QImage& bitmap, int corner);
// Whether the bitmap has a picture (a width and a height).
bool IsItAFilledBitmap(const QImage& bitmap);
// The height of a line of text in the painter's font.
int CanvasMaxTextHeight(const QPainter& painter);

// ---- Header controls ------------------------------------------------------------------------------------

// The base of the header: tool tips take its own hint colour while the pointer is over it, and it tells of
// the pointer's coming and going and of palette changes.
class TExWizardHeader : public QWidget {
  Q_OBJECT

 public:
  explicit TExWizardHeader(QWidget* owner = nullptr);

  // The tool tips' background while the pointer is over the control; clNone keeps the application's.
  TColor HintColor() const { return hintColor_; }
  void SetHintColor(TColor value) { hintColor_ = value; }
  bool MouseOver() const { return mouseOver_; }

  std::function<void(QWidget* sender)> OnMouseEnter;
  std::function<void(QWidget* sender)> OnMouseLeave;
  std::function<void(QWidget* sender)> OnParentColorChange;

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  TColor hintColor_ = clNone;
  QColor savedHintColor_;
  bool mouseOver_ = false;
};

class TvdWizardHeader : public TExWizardHeader {
  Q_OBJECT

 public:
  // 60 pixels high; gradient active from the window colour to the highlight colour, fgdVertical; the
  // caption font is the control's font in bold, the symbol font "Wingdings" 26 points bold; page 1.
  explicit TvdWizardHeader(QWidget* owner = nullptr);

  int PageNo() const { return pageNo_; }
  void SetPageNo(int value);
  const std::vector<std::u16string>& Captions() const { return captions_; }
  void SetCaptions(std::vector<std::u16string> value);
  const std::vector<std::u16string>& Comments() const { return comments_; }
  void SetComments(std::vector<std::u16string> value);
  // Only its first character is drawn; the first paint cuts it to that.
  const std::u16string& Symbol() const { return symbol_; }
  void SetSymbol(std::u16string value);
  const QFont& CaptionFont() const { return captionFont_; }
  void SetCaptionFont(const QFont& value);
  const QFont& CommentFont() const { return commentFont_; }
  void SetCommentFont(const QFont& value);
  const QFont& SymbolFont() const { return symbolFont_; }
  void SetSymbolFont(const QFont& value);
  TColor SymbolColor() const { return symbolColor_; }
  void SetSymbolColor(TColor value);
  // The page picture, drawn transparently (the colour of its bottom-left pixel); empty until one is set.
  const QImage& Glyph() const { return glyph_; }
  void SetGlyph(const QImage& value);
  // Changes to the gradient repaint the header.
  TvdWizardHeaderGradient& Gradient() { return gradient_; }
  bool BufferedDraw() const { return bufferedDraw_; }
  void SetBufferedDraw(bool value);
  // Setting the reading direction swaps the gradient's two colours. With ParentBiDiMode the header follows
  // its parent's layout direction.
  TBiDiMode BiDiMode() const { return biDiMode_; }
  void SetBiDiMode(TBiDiMode value);
  bool ParentBiDiMode() const { return parentBiDiMode_; }
  void SetParentBiDiMode(bool value) { parentBiDiMode_ = value; }

  // The caption and comment that the page number picks: the entry min(PageNo, count - 1), or "Caption" and
  // "Some comment text" for an empty list.
  std::u16string CurrentCaption() const;
  std::u16string CurrentComment() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void paintHeader(QPainter& painter);

  int pageNo_ = 1;
  std::vector<std::u16string> captions_;
  std::vector<std::u16string> comments_;
  std::u16string symbol_;
  QFont captionFont_;
  QFont commentFont_;
  QFont symbolFont_;
  TColor symbolColor_ = clHighlightText;
  QImage glyph_;
  TvdWizardHeaderGradient gradient_;
  bool bufferedDraw_ = false;
  TBiDiMode biDiMode_ = bdLeftToRight;
  bool parentBiDiMode_ = true;
};

}  // namespace vd

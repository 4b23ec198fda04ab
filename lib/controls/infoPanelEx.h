// TInfoPanelEx: an anti-aliased message panel (a framed, optionally rounded and gradient-filled box with a
// text, an optional glyph, an optional hover glow and a height that can follow its text). Its look comes from
// a painter object chosen by the theme; derive a painter and override GetPainterClass for a look of your own.
// The registration wizard shows its status in one; the question dialog's speech bubble is one.
#pragma once

#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

#include "lib/controls/gdiPlusObjects.h"
#include "lib/controls/vdGraphicsTypes.h"
#include "lib/controls/vdImageList.h"

namespace vd {

enum TInfoPanelTheme : uint8_t { iptXP, iptVista, iptVistaRounded };
enum TInfoPanelKind : uint8_t { ikInfo, ikWarning, ikCustom };
enum TInfoPanelVerticalAlign : uint8_t { vaTop, vaMiddle, vaBottom };
enum TInfoPanelGlyphPosition : uint8_t { gpNone, gpLeft, gpRight };
enum TInfoPanelHottrackStyle : uint8_t { htLighten, htColor };

// The colours that the kinds give both majorColor and minorColor.
inline constexpr TColor kInfoPanelInfoColor = 0x00FDD5DA;
inline constexpr TColor kInfoPanelWarningColor = 0x00B4D9FA;
// The glow's full level; it fades by one per tick of the glow timer.
inline constexpr int kInfoPanelGlowMax = 50;
inline constexpr int kInfoPanelGlowInterval = 5;  // ms

// Colour arithmetic of the painters (system colours are resolved first).
// Adds n to red, green and blue, each kept within 0..255.
TColor lightenColor(TColor color, int n);
// Per channel (weight × c1 + (255 − weight) × c2) div 256.
TColor MixColors(TColor color1, TColor color2, int weight);
// (76 × red + 150 × green + 30 × blue) div 256.
int colorIntensity(TColor color);

class TInfoPanelEx;
class TInfoPanelPainter;

// What GetPainterClass answers: makes the painter of a theme for a panel.
using TInfoPanelPainterClass = std::unique_ptr<TInfoPanelPainter> (*)(TInfoPanelEx& panel);

// Watches the panel's font for its painter, which rebuilds its own font when the panel's changes.
class TInfoPainterFontAdapter : public QObject {
  Q_OBJECT

 public:
  TInfoPainterFontAdapter(TInfoPanelPainter& painter, QWidget& panel);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TInfoPanelPainter& painter_;
};

// Draws a panel. Everything it draws it reads through the overridable Get... operations, so that a derived
// painter can change one aspect of the look.
class TInfoPanelPainter {
 public:
  explicit TInfoPanelPainter(TInfoPanelEx& panel);
  virtual ~TInfoPanelPainter();
  TInfoPanelPainter(const TInfoPanelPainter&) = delete;
  TInfoPanelPainter& operator=(const TInfoPanelPainter&) = delete;

  // The size the panel needs for its caption and glyph; false when it cannot be measured (no window yet).
  virtual bool Measure(TGDIPlusCanvas& canvas, QSize& size);
  // PaintFrame, then PaintContent.
  virtual void Paint(TGDIPlusCanvas& canvas);
  // Fills the client rectangle with the panel's Color unless it is clNone.
  virtual void PaintFrame(TGDIPlusCanvas& canvas);
  // The glyph into its rectangle, then the caption in the text rectangle.
  virtual void PaintContent(TGDIPlusCanvas& canvas);

  virtual int GetGlowLevel();
  virtual TColor GetBackgroundColor();
  // The client rectangle inset by margin + borderWidth, then 1 smaller in width and height.
  virtual QRectF GetFrameRect();
  virtual TColor GetBorderColor();
  virtual int GetBorderWidth();
  virtual bool HasGlyph();
  virtual QRectF GetClientRectF();
  virtual QFont GetFont();
  virtual TColor GetTextColor();
  // gpLeft and gpRight exchanged in a right-to-left panel.
  virtual TInfoPanelGlyphPosition GetGlyphPosition();
  virtual TColor ApplyHotTrack(TColor color);
  virtual TColor GetHotTrackColor();
  virtual bool IsHot();
  virtual TInfoPanelHottrackStyle GetHotTrackStyle();
  // The glyph's picture; null without a glyph.
  virtual QPixmap GetGlyphIcon();
  virtual QRectF GetGlyphRect();
  virtual TColor GetMajorColor();
  virtual int GetMargin();
  virtual int GetInnerMargin();
  virtual TColor GetMinorColor();
  virtual std::u16string GetCaption();
  virtual QRectF GetTextRect();
  virtual bool IsSingleLine();
  virtual int GetRoundValue();
  virtual void UpdateFont();
  virtual void UpdateStringFormat();

  TInfoPanelEx& Panel() const { return panel_; }
  const TGPStringFormat& StringFormat() const { return *stringFormat_; }
  const QFont& GPFont() const { return *font_; }

 private:
  std::unique_ptr<TInfoPainterFontAdapter> fontAdapter_;
  TInfoPanelEx& panel_;
  std::unique_ptr<TGPStringFormat> stringFormat_;
  std::unique_ptr<QFont> font_;
};

// A painter whose frame is a path.
class TPathInfoPanelPainter : public TInfoPanelPainter {
 public:
  using TInfoPanelPainter::TInfoPanelPainter;
  virtual QPainterPath GetPath(const QRectF& rect) = 0;
};

// A flat box in the major colour with a lightened border.
class TXPInfoPanelPainter : public TPathInfoPanelPainter {
 public:
  using TPathInfoPanelPainter::TPathInfoPanelPainter;
  static std::unique_ptr<TInfoPanelPainter> Create(TInfoPanelEx& panel);
  TColor GetBorderColor() override;
  void PaintFrame(TGDIPlusCanvas& canvas) override;
  QPainterPath GetPath(const QRectF& rect) override;
};

// A glassy box: the top third shades from the minor to the major colour, the rest back again.
class TVistaInfoPanelPainter : public TPathInfoPanelPainter {
 public:
  using TPathInfoPanelPainter::TPathInfoPanelPainter;
  static std::unique_ptr<TInfoPanelPainter> Create(TInfoPanelEx& panel);
  TColor GetBorderColor() override;
  TColor GetTextColor() override;
  TColor GetMinorColor() override;
  void PaintFrame(TGDIPlusCanvas& canvas) override;
  QPainterPath GetPath(const QRectF& rect) override;
};

// The glassy box with corners rounded by roundValue.
class TVistaRoundedInfoPanelPainter : public TVistaInfoPanelPainter {
 public:
  using TVistaInfoPanelPainter::TVistaInfoPanelPainter;
  static std::unique_ptr<TInfoPanelPainter> Create(TInfoPanelEx& panel);
  QPainterPath GetPath(const QRectF& rect) override;
};

class TInfoPanelEx : public TGDIPlusCustomControl {
  Q_OBJECT

 public:
  // A panel made in code starts with every property zero, false or empty (theme iptXP, kind ikInfo,
  // alignment taLeftJustify, imageIndex 0); ReadState gives it the designed look.
  explicit TInfoPanelEx(QWidget* parent = nullptr);
  ~TInfoPanelEx() override;

  // ---- Properties: each setter stores a changed value and re-lays the panel out ----
  TAlignment alignment() const { return alignment_; }
  void setAlignment(TAlignment value) { assign(alignment_, value); }
  bool autoColorWeight() const { return autoColorWeight_; }
  void setAutoColorWeight(bool value) { assign(autoColorWeight_, value); }
  bool autoHeight() const { return autoHeight_; }
  void setAutoHeight(bool value) { assign(autoHeight_, value); }
  TColor borderColor() const { return borderColor_; }
  void setBorderColor(TColor value) { assign(borderColor_, value); }
  int borderWidth() const { return borderWidth_; }
  void setBorderWidth(int value) { assign(borderWidth_, value); }
  const std::u16string& caption() const { return caption_; }
  void setCaption(const std::u16string& value) { assign(caption_, value); }
  const std::u16string& captionW() const { return caption_; }
  void setCaptionW(const std::u16string& value) { setCaption(value); }
  TInfoPanelGlyphPosition glyphPosition() const { return glyphPosition_; }
  void setGlyphPosition(TInfoPanelGlyphPosition value) { assign(glyphPosition_, value); }
  // Kept for the forms that set it; it has no effect.
  bool hideWhenNoCaption() const { return hideWhenNoCaption_; }
  void setHideWhenNoCaption(bool value) { hideWhenNoCaption_ = value; }
  const std::u16string& hint() const { return hint_; }
  void setHint(const std::u16string& value);
  TColor hottrackColor() const { return hottrackColor_; }
  void setHottrackColor(TColor value) { assign(hottrackColor_, value); }
  bool hottracking() const { return hottracking_; }
  void setHottracking(bool value);
  TInfoPanelHottrackStyle hottrackStyle() const { return hottrackStyle_; }
  void setHottrackStyle(TInfoPanelHottrackStyle value) { assign(hottrackStyle_, value); }
  int imageIndex() const { return imageIndex_; }
  // An index other than -1 while glyphPosition is gpNone also puts the glyph on the left.
  void setImageIndex(int value);
  TvdImageList* imageList() const { return imageList_; }
  void setImageList(TvdImageList* value);
  TInfoPanelKind kind() const { return kind_; }
  void setKind(TInfoPanelKind value) { assign(kind_, value); }
  // Setting either colour makes the kind ikCustom.
  TColor majorColor() const { return majorColor_; }
  void setMajorColor(TColor value);
  TColor minorColor() const { return minorColor_; }
  void setMinorColor(TColor value);
  int margin() const { return margin_; }
  void setMargin(int value) { assign(margin_, value); }
  int roundValue() const { return roundValue_; }
  void setRoundValue(int value) { assign(roundValue_, value); }
  int innerMargin() const { return innerMargin_; }
  void setInnerMargin(int value) { assign(innerMargin_, value); }
  bool singleLine() const { return singleLine_; }
  void setSingleLine(bool value) { assign(singleLine_, value); }
  TInfoPanelTheme theme() const { return theme_; }
  // Also replaces the painter by one of the theme's class.
  void setTheme(TInfoPanelTheme value);
  TInfoPanelVerticalAlign valignment() const { return valignment_; }
  void setValignment(TInfoPanelVerticalAlign value) { assign(valignment_, value); }
  // A transparent panel shows its parent wherever it paints nothing.
  bool transparent() const { return transparent_; }
  void setTransparent(bool value) { assign(transparent_, value); }
  // The background (clWindow by default; clNone paints none) and the text colour (clWindowText).
  TColor Color() const { return color_; }
  void setColor(TColor value) { assign(color_, value); }
  TColor FontColor() const { return fontColor_; }
  void setFontColor(TColor value) { assign(fontColor_, value); }

  int glowLevel() const { return glowLevel_; }
  bool glowing() const { return glowTimer_.isActive(); }
  TInfoPanelPainter& Painter() const { return *painter_; }

  // The painter class of a theme.
  virtual TInfoPanelPainterClass GetPainterClass(TInfoPanelTheme theme) const;
  // Draws the user's attention: creates the window when needed and starts the glow.
  void Highlight();
  // Repaints, unless the panel is being destroyed.
  void Redraw();
  // With autoHeight, gives the panel the height its painter measures.
  void AdjustHeight();
  // Loads the panel as a form would: gives it the designed values (alignment centred, autoHeight, glyph on the
  // left, hot-track colour $0033AAFF, hot-track style htColor, kind ikCustom, both colours clHighlight,
  // margin 5, roundValue 10, innerMargin 3, vaMiddle, theme iptVistaRounded), lets the reader set the
  // designed properties, and re-lays out.
  void ReadState(const std::function<void(TInfoPanelEx&)>& reader);

  // Whether the panel has its window; Measure and the glow need it.
  bool HandleAllocated() const;
  void HandleNeeded();

 signals:
  // The panel's height followed its text.
  void resized();

 protected:
  // Called once the panel has its window: re-lays out.
  virtual void CreateWnd();
  void Paint() override;
  bool ClearsBufferBeforePaint() const override { return transparent_; }
  // One tick of the fading glow.
  void GlowTimerTick();
  // Replaces the painter by a new one of GetPainterClass(theme) (derived panels call it from their
  // constructor, where the base constructor could not yet see their override).
  void RecreatePainter();
  // Re-lays the panel out after a change.
  void Relayout();
  // Whether the mouse cursor is inside the client rectangle.
  virtual bool CursorInside() const;

  void resizeEvent(QResizeEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  template <class T>
  void assign(T& field, const T& value) {
    if (field == value) return;
    field = value;
    Relayout();
  }
  void StartGlow();
  void ApplyKindColors();

  TAlignment alignment_ = taLeftJustify;
  bool autoColorWeight_ = false;
  bool autoHeight_ = false;
  TColor borderColor_ = clBlack;
  int borderWidth_ = 0;
  std::u16string caption_;
  TInfoPanelGlyphPosition glyphPosition_ = gpNone;
  bool hideWhenNoCaption_ = false;
  std::u16string hint_;
  TColor hottrackColor_ = clBlack;
  bool hottracking_ = false;
  TInfoPanelHottrackStyle hottrackStyle_ = htLighten;
  int imageIndex_ = 0;
  QPointer<TvdImageList> imageList_;
  TInfoPanelKind kind_ = ikInfo;
  TColor majorColor_ = clBlack;
  int margin_ = 0;
  int roundValue_ = 0;
  int innerMargin_ = 0;
  TColor minorColor_ = clBlack;
  bool singleLine_ = false;
  TInfoPanelTheme theme_ = iptXP;
  TInfoPanelVerticalAlign valignment_ = vaTop;
  bool transparent_ = false;
  TColor color_ = clWindow;
  TColor fontColor_ = clWindowText;

  QTimer glowTimer_;
  std::unique_ptr<TInfoPanelPainter> painter_;
  int updateCount_ = 0;  // nothing raises it here; a change is applied at once
  bool changePending_ = false;
  int glowLevel_ = 0;
  bool windowLaidOut_ = false;
  bool destroying_ = false;
};

}  // namespace vd

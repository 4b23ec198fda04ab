/*
 * Draws a caption with an optional picture on a themed, glowing ground and fits the panel's height
 * to it. The panel holds the settings and the painter reads them back through its getters, so
 * colours, rectangles and glow are worked out afresh at each paint. The setters here store a value
 * and call Relayout, which rebuilds the font and string format, measures, applies the kind's
 * colours and asks for a repaint. Measuring needs a created window, so the first real layout waits
 * for CreateWnd. The glow level, raised by the mouse or Highlight and lowered by the timer, tints
 * the major and minor colours.
 */
#include "lib/controls/infoPanelEx.h"

#include <QCursor>
#include <QEvent>
#include <QMouseEvent>
#include <QResizeEvent>
#include <algorithm>
#include <cmath>

#include "lib/common/vdScopeGuard.h"
#include "lib/controls/gdiPlusFunctions.h"

namespace vd {

// ---- Colour arithmetic -----------------------------------------------------------------------------------

TColor lightenColor(TColor color, int n) {
  const TColor rgb = ColorToRGB(color);
  // Each channel is clamped on its own, so a large n ends in white and a negative one darkens.
  // Callers may pass far more than 255.
  auto channel = [n](int value) { return std::clamp(value + n, 0, 255); };
  return RGB(channel(GetRValue(rgb)), channel(GetGValue(rgb)), channel(GetBValue(rgb)));
}

// The weight runs from 0 to 255 and is color1's share. The two shares add up to 255 but are
// divided by 256, with the fraction dropped: weight 128 of 200 and 100 gives (25600 + 12700) / 256
// = 149.
TColor MixColors(TColor color1, TColor color2, int weight) {
  const TColor c1 = ColorToRGB(color1);
  const TColor c2 = ColorToRGB(color2);
  auto mix = [weight](int a, int b) { return (weight * a + (255 - weight) * b) / 256; };
  return RGB(mix(GetRValue(c1), GetRValue(c2)), mix(GetGValue(c1), GetGValue(c2)),
             mix(GetBValue(c1), GetBValue(c2)));
}

// The three factors add up to 256, so the result stays within 0 to 255: white gives 255, pure
// green 150 * 255 / 256 = 149.
int colorIntensity(TColor color) {
  const TColor rgb = ColorToRGB(color);
  return (76 * GetRValue(rgb) + 150 * GetGValue(rgb) + 30 * GetBValue(rgb)) / 256;
}

// ---- Font adapter ----------------------------------------------------------------------------------------

TInfoPainterFontAdapter::TInfoPainterFontAdapter(TInfoPanelPainter& painter, QWidget& panel) : painter_(painter) {
  // The filter sees the panel's events before the panel does, which spares the panel any font
  // handling of its own.
  panel.installEventFilter(this);
}

bool TInfoPainterFontAdapter::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FontChange) {
    painter_.UpdateFont();
    painter_.Panel().Redraw();
  }
  // The base filter returns false, so the panel still gets the event.
  return QObject::eventFilter(watched, event);
}

// ---- Painter ---------------------------------------------------------------------------------------------

TInfoPanelPainter::TInfoPanelPainter(TInfoPanelEx& panel)
    : panel_(panel), stringFormat_(std::make_unique<TGPStringFormat>()), font_(std::make_unique<QFont>()) {
  fontAdapter_ = std::make_unique<TInfoPainterFontAdapter>(*this, panel);
  // The painter is complete only as its base here, so these are the base's: a derived painter that changes
  // them rebuilds at the next re-layout.
  TInfoPanelPainter::UpdateFont();
  TInfoPanelPainter::UpdateStringFormat();
}

TInfoPanelPainter::~TInfoPanelPainter() = default;

// Without a created window the size is left untouched and the result is false, which AdjustHeight
// takes as a reason to leave the height alone.
bool TInfoPanelPainter::Measure(TGDIPlusCanvas& canvas, QSize& size) {
  if (!panel_.HandleAllocated()) return false;
  // The space on one side, counted twice per direction. With margin 5, inner margin 3 and border 1
  // it is 9, so a text 40 high beside a glyph 16 high needs 18 + 40 = 58.
  const int border = GetMargin() + GetInnerMargin() + GetBorderWidth();
  const QRectF glyph = GetGlyphRect();
  const double extraWidth = 2 * border + (HasGlyph() ? GetInnerMargin() : 0);
  const double extraHeight = 2 * border;
  // The text rectangle comes from the panel's present width, so this width decides where the lines
  // wrap and thereby the height.
  const QRectF text = measureStringW(canvas, GetCaption(), GetFont(), GetTextRect(), &StringFormat());
  const double width = std::trunc(text.width()) + glyph.width() + extraWidth;
  const double height = std::trunc(extraHeight) + std::max(text.height(), glyph.height());
  size = QSize(static_cast<int>(width), static_cast<int>(height));
  return true;
}

// The frame comes first because its fills would cover the glyph and the caption.
void TInfoPanelPainter::Paint(TGDIPlusCanvas& canvas) {
  PaintFrame(canvas);
  PaintContent(canvas);
}

void TInfoPanelPainter::PaintFrame(TGDIPlusCanvas& canvas) {
  const TColor background = GetBackgroundColor();
  // clNone leaves the buffer's pixels as they are.
  if (background == clNone) return;
  TGDIPlusSolidBrush& brush = canvas.SolidBrush();
  setSolidBrushColor(brush, colorToARGB(background));
  canvas.FillRectangle(brush, GetClientRectF());
}

void TInfoPanelPainter::PaintContent(TGDIPlusCanvas& canvas) {
  const QPixmap glyph = GetGlyphIcon();
  if (!glyph.isNull()) canvas.DrawImage(glyph, GetGlyphRect());
  TGDIPlusSolidBrush& brush = canvas.SolidBrush();
  // The solid brush is shared across the canvas and still has the colour of the last fill, so it
  // is set anew before the text.
  setSolidBrushColor(brush, colorToARGB(GetTextColor()));
  drawStringW(canvas, GetCaption(), GetFont(), brush, &StringFormat(), GetTextRect());
}

int TInfoPanelPainter::GetGlowLevel() { return panel_.glowLevel(); }

TColor TInfoPanelPainter::GetBackgroundColor() { return panel_.Color(); }

QRectF TInfoPanelPainter::GetFrameRect() {
  // The frame lies inside margin and border, one pixel short at the right and bottom. A client of
  // 200 x 60 with margin 5 and border 1 gives an inset of 6 and a frame of 187 x 47.
  const int inset = panel_.margin() + panel_.borderWidth();
  const QRect client = panel_.rect();
  return QRectF(client.x() + inset, client.y() + inset, client.width() - 2 * inset - 1,
                client.height() - 2 * inset - 1);
}

TColor TInfoPanelPainter::GetBorderColor() { return panel_.borderColor(); }

int TInfoPanelPainter::GetBorderWidth() { return panel_.borderWidth(); }

// GetGlyphIcon and GetGlyphRect use the image list without a check of their own once this has
// returned true.
bool TInfoPanelPainter::HasGlyph() {
  return panel_.imageList() != nullptr && panel_.imageIndex() >= 0 && panel_.glyphPosition() != gpNone;
}

QRectF TInfoPanelPainter::GetClientRectF() { return QRectF(panel_.rect()); }

QFont TInfoPanelPainter::GetFont() { return panel_.font(); }

TColor TInfoPanelPainter::GetTextColor() {
  const TColor font = panel_.FontColor();
  // The ground's intensity includes the glow, so the text colour can shift while the panel is hot.
  // The lower bound of 1 keeps a black ground from dividing by zero.
  if (!panel_.autoColorWeight()) return font;
  // Light grounds leave the text nearly as it is; on darker ones it turns white.
  const int intensity = std::max(1, colorIntensity(GetMajorColor()));
  // The power makes a steep step: intensity 255 lightens the font colour by 1, 200 by 14, and from
  // about 160 downwards by more than 255, which is white. The cap of 255 also catches the infinity
  // that very dark grounds produce, so the product below fits an int.
  const double weight = std::min(255.0, std::pow(std::sinh(32 * 3.14 / intensity), 12));
  return lightenColor(font, static_cast<int>(std::lround(weight * 32768)));
}

// Left and right swap in a right-to-left layout. Code that places things must ask here and not the
// panel, or glyph and text would overlap.
TInfoPanelGlyphPosition TInfoPanelPainter::GetGlyphPosition() {
  const TInfoPanelGlyphPosition position = panel_.glyphPosition();
  if (panel_.layoutDirection() != Qt::RightToLeft) return position;
  if (position == gpLeft) return gpRight;
  if (position == gpRight) return gpLeft;
  return position;
}

TColor TInfoPanelPainter::ApplyHotTrack(TColor color) {
  if (!IsHot()) return color;
  const int level = GetGlowLevel();
  if (GetHotTrackStyle() == htLighten) return lightenColor(color, level);
  // The level is scaled to a weight: the full level gives 255, half of it 127.5, rounded to 128.
  // At full glow the hot-track colour therefore replaces almost all of the original.
  const int weight = std::min(255L, std::lround(static_cast<double>(level) / kInfoPanelGlowMax * 255));
  return MixColors(GetHotTrackColor(), color, weight);
}

TColor TInfoPanelPainter::GetHotTrackColor() { return panel_.hottrackColor(); }

bool TInfoPanelPainter::IsHot() { return GetGlowLevel() > 0; }

TInfoPanelHottrackStyle TInfoPanelPainter::GetHotTrackStyle() { return panel_.hottrackStyle(); }

QPixmap TInfoPanelPainter::GetGlyphIcon() {
  if (!HasGlyph()) return QPixmap();
  return panel_.imageList()->GetPixmap(panel_.imageIndex());
}

QRectF TInfoPanelPainter::GetGlyphRect() {
  if (!HasGlyph()) return QRectF();
  const QRectF client = GetClientRectF();
  const TvdImageList* images = panel_.imageList();
  const double d = GetMargin() + GetInnerMargin() + GetBorderWidth();
  // In a client 200 wide with 9 around and a picture 16 wide, x is 200 - 9 - 16 = 175 on the right
  // and 9 on the left.
  const double x =
      GetGlyphPosition() == gpRight ? client.x() + client.width() - d - images->Width() : client.x() + d;
  // A single line has its glyph centred vertically; with several lines the glyph stays at the top,
  // level with the start of the text area.
  const double y = IsSingleLine() ? client.y() + (client.height() - images->Height()) / 2 : client.y() + d;
  return QRectF(x, y, images->Width(), images->Height());
}

TColor TInfoPanelPainter::GetMajorColor() { return ApplyHotTrack(panel_.majorColor()); }

int TInfoPanelPainter::GetMargin() { return panel_.margin(); }

int TInfoPanelPainter::GetInnerMargin() { return panel_.innerMargin(); }

TColor TInfoPanelPainter::GetMinorColor() { return ApplyHotTrack(panel_.minorColor()); }

std::u16string TInfoPanelPainter::GetCaption() { return panel_.caption(); }

QRectF TInfoPanelPainter::GetTextRect() {
  const QRectF client = GetClientRectF();
  const double e = GetMargin() + GetInnerMargin() + GetBorderWidth();
  const bool glyph = HasGlyph();
  // The side with the glyph gives up the glyph's width and one more inner margin as a gap. With 9
  // around, a glyph of 16 and an inner margin of 3, f is 28; a client 200 wide leaves 163 for the
  // text. With the glyph on the right the text ends at 172, 3 before the glyph at 175.
  const double f = glyph ? e + std::trunc(GetGlyphRect().width()) + GetInnerMargin() : e;
  const double left = glyph && GetGlyphPosition() == gpRight ? client.x() + e : client.x() + f;
  return QRectF(left, client.y() + e, client.width() - f - e, client.height() - 2 * e);
}

bool TInfoPanelPainter::IsSingleLine() { return panel_.singleLine(); }

int TInfoPanelPainter::GetRoundValue() { return panel_.roundValue(); }

void TInfoPanelPainter::UpdateFont() {
  const QFont& source = panel_.font();
  auto font = std::make_unique<QFont>(source.family());
  // QFont reports a point size of -1 when the font was set in pixels, and the pixel size is then
  // the one to copy.
  if (source.pointSizeF() > 0) {
    font->setPointSizeF(source.pointSizeF());
  } else {
    font->setPixelSize(source.pixelSize());
  }
  setFontStyles(*font, fontStylesOf(source));
  font_ = std::move(font);
}

void TInfoPanelPainter::UpdateStringFormat() {
  const bool rightToLeft = panel_.layoutDirection() == Qt::RightToLeft;
  auto format = std::make_unique<TGPStringFormat>(TGPStringFormat::GenericDefault());
  if (rightToLeft && panel_.alignment() != taCenter) format->flags |= StringFormatFlagsDirectionRightToLeft;
  if (IsSingleLine()) format->flags |= StringFormatFlagsNoWrap;
  TAlignment alignment = panel_.alignment();
  // With the direction flag set, near means the right edge. The swap makes up for that:
  // taLeftJustify becomes far, which is again the left edge. Centred text needs neither flag nor
  // swap.
  if (rightToLeft && alignment != taCenter) alignment = alignment == taLeftJustify ? taRightJustify : taLeftJustify;
  switch (alignment) {
    case taLeftJustify: format->alignment = StringAlignmentNear; break;
    case taRightJustify: format->alignment = StringAlignmentFar; break;
    case taCenter: format->alignment = StringAlignmentCenter; break;
  }
  switch (panel_.valignment()) {
    case vaTop: format->lineAlignment = StringAlignmentNear; break;
    case vaMiddle: format->lineAlignment = StringAlignmentCenter; break;
    case vaBottom: format->lineAlignment = StringAlignmentFar; break;
  }
  stringFormat_ = std::move(format);
}

// ---- XP and Vista painters -------------------------------------------------------------------------------

namespace {

// The pen belongs to the canvas and is shared, so both colour and width are set on each call.
void drawBorder(TGDIPlusCanvas& canvas, const QPainterPath& path, TColor color, int width) {
  TGDIPlusPen& pen = canvas.Pen();
  setPenColor(pen, colorToARGB(color));
  setPenWidth(pen, width);
  canvas.DrawPath(pen, path);
}

void fillGradient(TGDIPlusCanvas& canvas, const QRectF& rect, TColor from, TColor to) {
  TGDIPlusLinearGradientBrush& brush = canvas.LinearGradientBrush();
  setLinearGradientBrushColor1(brush, colorToARGB(from));
  setLinearGradientBrushColor2(brush, colorToARGB(to));
  // The rebuild keeps the brush's two colours, so they must be set before it. At 89.5 degrees the
  // gradient runs almost straight down, with `from` at the top and `to` at the bottom.
  rebuildLinearGradientBrush(brush, rect, 89.5);
  canvas.FillRectangle(brush, rect);
}

}  // namespace

std::unique_ptr<TInfoPanelPainter> TXPInfoPanelPainter::Create(TInfoPanelEx& panel) {
  return std::make_unique<TXPInfoPanelPainter>(panel);
}

TColor TXPInfoPanelPainter::GetBorderColor() { return lightenColor(TPathInfoPanelPainter::GetBorderColor(), 150); }

void TXPInfoPanelPainter::PaintFrame(TGDIPlusCanvas& canvas) {
  TPathInfoPanelPainter::PaintFrame(canvas);
  const QRectF frame = GetFrameRect();
  TGDIPlusSolidBrush& brush = canvas.SolidBrush();
  setSolidBrushColor(brush, colorToARGB(GetMajorColor()));
  canvas.FillRectangle(brush, frame);
  // The border goes last so that the fill does not cover the inner half of its line.
  drawBorder(canvas, GetPath(frame), GetBorderColor(), GetBorderWidth());
}

QPainterPath TXPInfoPanelPainter::GetPath(const QRectF& rect) { return rectanglePath(rect); }

std::unique_ptr<TInfoPanelPainter> TVistaInfoPanelPainter::Create(TInfoPanelEx& panel) {
  return std::make_unique<TVistaInfoPanelPainter>(panel);
}

TColor TVistaInfoPanelPainter::GetBorderColor() {
  return lightenColor(TPathInfoPanelPainter::GetBorderColor(), 150);
}

TColor TVistaInfoPanelPainter::GetTextColor() { return lightenColor(TPathInfoPanelPainter::GetTextColor(), 10); }

// The glow is already in the base's colour, so the 80 is added on top of the tinted value.
TColor TVistaInfoPanelPainter::GetMinorColor() { return lightenColor(TPathInfoPanelPainter::GetMinorColor(), 80); }

void TVistaInfoPanelPainter::PaintFrame(TGDIPlusCanvas& canvas) {
  TPathInfoPanelPainter::PaintFrame(canvas);
  const QRectF frame = GetFrameRect();
  const double x = frame.x(), y = frame.y(), w = frame.width(), h = frame.height();
  const QPainterPath path = GetPath(frame);
  // The gradients fill plain rectangles; the clip cuts them to the outline, whatever shape GetPath
  // gives it.
  canvas.SetClip(path);
  {
    // The clip has to be gone before the border is drawn, since the outer half of the line lies
    // outside the path.
    TScopeGuard resetClipOnExit([&] { canvas.ResetClip(); });
    // Given by their corners: the top third, a pixel more so that no seam shows, then the rest.
    fillGradient(canvas, QRectF(QPointF(x, y), QPointF(x + w, y + h / 3 + 1)), GetMinorColor(), GetMajorColor());
    // The major colour forms a band a third of the way down, fading to the minor colour both ways.
    // For a frame 60 high the first fill covers 0 to 21 and this one 20 to 60.
    fillGradient(canvas, QRectF(QPointF(x, y + h / 3), QPointF(x + w, y + h)), GetMajorColor(), GetMinorColor());
  }
  drawBorder(canvas, path, GetBorderColor(), GetBorderWidth());
}

QPainterPath TVistaInfoPanelPainter::GetPath(const QRectF& rect) { return rectanglePath(rect); }

std::unique_ptr<TInfoPanelPainter> TVistaRoundedInfoPanelPainter::Create(TInfoPanelEx& panel) {
  return std::make_unique<TVistaRoundedInfoPanelPainter>(panel);
}

QPainterPath TVistaRoundedInfoPanelPainter::GetPath(const QRectF& rect) {
  // The round value is the side of each corner's box and so twice the radius: 10 rounds with a
  // radius of 5, and 0 gives square corners.
  const double e = GetRoundValue();
  const double x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
  QPainterPath path;
  // The corners go clockwise from the upper right. addPathArc joins each to the last by a straight
  // line, which makes the right, bottom and left edges; closing the path adds the top one.
  addPathArc(path, QRectF(x + w - e, y, e, e), 270, 90);
  addPathArc(path, QRectF(x + w - e, y + h - e, e, e), 0, 90);
  addPathArc(path, QRectF(x, y + h - e, e, e), 90, 90);
  addPathArc(path, QRectF(x, y, e, e), 180, 90);
  path.closeSubpath();
  return path;
}

// ---- The panel -------------------------------------------------------------------------------------------

TInfoPanelEx::TInfoPanelEx(QWidget* parent) : TGDIPlusCustomControl(parent) {
  glowTimer_.setInterval(kInfoPanelGlowInterval);
  connect(&glowTimer_, &QTimer::timeout, this, &TInfoPanelEx::GlowTimerTick);
  // The painter must exist before Relayout, which uses it unchecked.
  painter_ = GetPainterClass(theme_)(*this);
  Relayout();
}

TInfoPanelEx::~TInfoPanelEx() {
  // Set first, so that Redraw and StartGlow do nothing to a panel that is going away.
  destroying_ = true;
  glowTimer_.stop();
  // The painter refers to the panel and so has to go while the panel is still whole.
  painter_.reset();
}

void TInfoPanelEx::setHint(const std::u16string& value) {
  if (hint_ == value) return;
  hint_ = value;
  setToolTip(QString::fromStdU16String(value));
  Relayout();
}

// Switching off leaves mouse tracking on; mouseMoveEvent checks the flag itself, and a running
// glow fades out as usual.
void TInfoPanelEx::setHottracking(bool value) {
  if (hottracking_ == value) return;
  // The glow starts on a mere move of the mouse, with no button held.
  if (value) setMouseTracking(true);
  hottracking_ = value;
  Relayout();
}

void TInfoPanelEx::setImageIndex(int value) {
  if (imageIndex_ == value) return;
  imageIndex_ = value;
  // HasGlyph refuses gpNone, so a chosen picture would stay hidden without a side.
  if (value != -1 && glyphPosition_ == gpNone) glyphPosition_ = gpLeft;
  Relayout();
}

void TInfoPanelEx::setImageList(TvdImageList* value) {
  if (imageList_ == value) return;
  imageList_ = value;
  Relayout();
}

void TInfoPanelEx::setMajorColor(TColor value) {
  if (majorColor_ == value) return;
  majorColor_ = value;
  // Relayout would write the kind's own colour over the new one if the kind were not made custom
  // first.
  kind_ = ikCustom;
  Relayout();
}

void TInfoPanelEx::setMinorColor(TColor value) {
  if (minorColor_ == value) return;
  minorColor_ = value;
  kind_ = ikCustom;
  Relayout();
}

void TInfoPanelEx::setTheme(TInfoPanelTheme value) {
  if (theme_ == value) return;
  theme_ = value;
  RecreatePainter();
  Relayout();
}

TInfoPanelPainterClass TInfoPanelEx::GetPainterClass(TInfoPanelTheme theme) const {
  switch (theme) {
    case iptXP: return &TXPInfoPanelPainter::Create;
    case iptVista: return &TVistaInfoPanelPainter::Create;
    case iptVistaRounded: break;
  }
  // The rounded painter also serves any value outside the enumeration.
  return &TVistaRoundedInfoPanelPainter::Create;
}

void TInfoPanelEx::RecreatePainter() {
  // The old painter goes first, and its event filter with it, so that two painters never listen to
  // the panel at once. Callers follow with Relayout to give the new one its font and format.
  painter_.reset();
  painter_ = GetPainterClass(theme_)(*this);
}

void TInfoPanelEx::Relayout() {
  // While updates are held back the flag stays set, recording that a layout is still owed.
  changePending_ = true;
  if (updateCount_ > 0) return;
  // Font and format first, so that the height is measured with what the change brings.
  painter_->UpdateFont();
  painter_->UpdateStringFormat();
  AdjustHeight();
  ApplyKindColors();
  Redraw();
  changePending_ = false;
}

void TInfoPanelEx::ApplyKindColors() {
  switch (kind_) {
    case ikInfo: majorColor_ = minorColor_ = kInfoPanelInfoColor; break;
    case ikWarning: majorColor_ = minorColor_ = kInfoPanelWarningColor; break;
    case ikCustom: break;
  }
}

void TInfoPanelEx::Redraw() {
  if (!destroying_) update();
}

void TInfoPanelEx::AdjustHeight() {
  if (!autoHeight_ || painter_ == nullptr) return;
  QSize size;
  if (!painter_->Measure(Canvas(), size)) return;
  // The resize can lead through resizeEvent back into this method. The width is unchanged, so the
  // same height comes out and the chain ends there. The signal follows each successful
  // measurement, even when the height already fitted.
  if (size.height() != height()) resize(width(), size.height());
  emit resized();
}

// Puts the fields below back to their defaults, lets the reader change them and lays out at the
// end. The fields are written directly, since the setters would lay out each time. An empty reader
// leaves the plain defaults; fields not listed keep their values.
void TInfoPanelEx::ReadState(const std::function<void(TInfoPanelEx&)>& reader) {
  alignment_ = taCenter;
  autoColorWeight_ = false;
  autoHeight_ = true;
  glyphPosition_ = gpLeft;
  hottrackColor_ = 0x0033AAFF;
  hottracking_ = false;
  hottrackStyle_ = htColor;
  kind_ = ikCustom;
  majorColor_ = clHighlight;
  margin_ = 5;
  roundValue_ = 10;
  innerMargin_ = 3;
  minorColor_ = clHighlight;
  singleLine_ = false;
  valignment_ = vaMiddle;
  theme_ = iptVistaRounded;
  // The painter has to match the default theme before the reader runs, because setTheme does
  // nothing when the theme is unchanged.
  RecreatePainter();
  if (reader) reader(*this);
  Relayout();
}

bool TInfoPanelEx::HandleAllocated() const { return testAttribute(Qt::WA_WState_Created); }

void TInfoPanelEx::HandleNeeded() {
  if (!HandleAllocated()) create();
  if (!windowLaidOut_) CreateWnd();
}

// Reached from HandleNeeded or showEvent, whichever comes first; the flag keeps the other from
// repeating it. Only now can Measure succeed.
void TInfoPanelEx::CreateWnd() {
  windowLaidOut_ = true;
  Relayout();
}

void TInfoPanelEx::Paint() {
  Canvas().SetSmoothingMode(SmoothingModeAntiAlias);
  painter_->Paint(Canvas());
}

void TInfoPanelEx::Highlight() {
  HandleNeeded();
  StartGlow();
}

void TInfoPanelEx::StartGlow() {
  // A new start during a fade goes straight back to the full level.
  glowLevel_ = kInfoPanelGlowMax;
  if (HandleAllocated() && !destroying_) glowTimer_.start();
  Redraw();
}

bool TInfoPanelEx::CursorInside() const { return rect().contains(mapFromGlobal(QCursor::pos())); }

void TInfoPanelEx::GlowTimerTick() {
  // The level holds while the cursor is inside and drops by one per tick once it has left. At 0
  // the timer stops, and the redraw below paints the panel without glow.
  if (!CursorInside()) {
    --glowLevel_;
    if (glowLevel_ < 1) {
      glowLevel_ = 0;
      glowTimer_.stop();
    }
  }
  Redraw();
}

void TInfoPanelEx::resizeEvent(QResizeEvent* event) {
  // The base replaces the buffer and its canvas, and AdjustHeight measures on the new canvas, so
  // the base goes first.
  TGDIPlusCustomControl::resizeEvent(event);
  AdjustHeight();
}

void TInfoPanelEx::mouseMoveEvent(QMouseEvent* event) {
  TGDIPlusCustomControl::mouseMoveEvent(event);
  if (hottracking_) StartGlow();
}

void TInfoPanelEx::showEvent(QShowEvent* event) {
  TGDIPlusCustomControl::showEvent(event);
  if (!windowLaidOut_) CreateWnd();
}

void TInfoPanelEx::changeEvent(QEvent* event) {
  TGDIPlusCustomControl::changeEvent(event);
  // The string format and the glyph side follow the reading direction.
  if (event->type() == QEvent::LayoutDirectionChange && painter_ != nullptr) Relayout();
}

}  // namespace vd

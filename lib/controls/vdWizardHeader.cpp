/*
 * Paints a wizard's page header: a caption, a comment below it, a glyph or a symbol in a box, and
 * a gradient line near the bottom. Free functions draw the gradients as runs of coloured steps and
 * prepare bitmaps; the widget classes use them from the paint event. The header's setters store a
 * value and ask for a repaint, and paintHeader works out the whole layout anew from the widget's
 * size and reading direction. The gradient object reports its changes through OnChange, which the
 * header ties to its own repaint.
 */
#include "lib/controls/vdWizardHeader.h"

#include <QEnterEvent>
#include <QPainter>
#include <QPalette>
#include <QToolTip>

#include <algorithm>
#include <utility>

namespace vd {
namespace {

// Each channel moves by i / (n - 1) of its distance, so step 0 has the first colour and step n - 1
// exactly the second: red from 0 to 255 in 6 steps is 102 at step 2. A single step would divide by
// zero and is answered beforehand.
QColor stepColor(TColor from, TColor to, int i, int n) {
  if (n <= 1) return toQColor(from);
  const auto channel = [&](uint8_t a, uint8_t b) { return std::clamp(a + MulDiv(i, b - a, n - 1), 0, 255); };
  return QColor(channel(GetRValue(from), GetRValue(to)), channel(GetGValue(from), GetGValue(to)),
                channel(GetBValue(from), GetBValue(to)));
}

QBrush brushOf(const QColor& color, TBrushStyle style) {
  switch (style) {
    case bsSolid:
      return QBrush(color);
    case bsClear:
      return QBrush(Qt::NoBrush);
    case bsHorizontal:
      return QBrush(color, Qt::HorPattern);
    case bsVertical:
      return QBrush(color, Qt::VerPattern);
    case bsFDiagonal:
      return QBrush(color, Qt::FDiagPattern);
    case bsBDiagonal:
      return QBrush(color, Qt::BDiagPattern);
    case bsCross:
      return QBrush(color, Qt::CrossPattern);
    case bsDiagCross:
      return QBrush(color, Qt::DiagCrossPattern);
  }
  return QBrush(color);
}

// One gradient's settings as plain values, so that a copy with the two colours exchanged can draw
// the second half of a convergent gradient. The pen serves the diagonal lines alone, the brush
// style the bands and rectangles.
struct GradientRun {
  TColor from;
  TColor to;
  int steps;
  int percentFilling;
  TBrushStyle brushStyle;
  int penWidth;
  Qt::PenStyle penStyle;

  // Drawing stops after the first step whose share of the steps exceeds the filling.
  bool stopsAfter(int i, int n) const { return i * 100.0 / n > percentFilling; }
  void fill(QPainter& painter, const QRect& band, int i, int n) const {
    painter.fillRect(band, brushOf(stepColor(from, to, i, n), brushStyle));
  }

  void bands(QPainter& painter, const QRect& r, bool horizontal) const {
    const int extent = horizontal ? r.height() : r.width();
    const int n = std::min(steps, extent);
    for (int i = 0; i < n; ++i) {
      // A band ends where the next begins, both computed from the whole extent, so rounding leaves
      // neither gaps nor overlaps: an extent of 60 in 4 bands has its edges at 0, 15, 30, 45 and
      // 60.
      const int start = MulDiv(i, extent, n);
      const int end = MulDiv(i + 1, extent, n);
      fill(painter,
           horizontal ? QRect(r.left(), r.top() + start, r.width(), end - start)
                      : QRect(r.left() + start, r.top(), end - start, r.height()),
           i, n);
      // With 10 bands and a filling of 50, band 5 gives 50 and goes on, band 6 gives 60 and is the
      // last, so seven are painted. A filling of 100 is never exceeded.
      if (stopsAfter(i, n)) break;
    }
  }

  // Paints each rectangle over the one before, whose rim stays visible. For 100 x 40 and 64 steps
  // the halves are 50 and 20, so n is 20 and step 10 is inset by 25 and 10. With a solid brush,
  // stopping early leaves the middle in the last colour, as each rectangle is filled whole.
  void rectangles(QPainter& painter, const QRect& r) const {
    const int halfWidth = r.width() / 2;
    const int halfHeight = r.height() / 2;
    const int n = std::min(steps, std::min(halfWidth, halfHeight));
    for (int i = 0; i < n; ++i) {
      const int dx = MulDiv(i, halfWidth, n);
      const int dy = MulDiv(i, halfHeight, n);
      fill(painter, QRect(r.left() + dx, r.top() + dy, r.width() - 2 * dx, r.height() - 2 * dy), i, n);
      if (stopsAfter(i, n)) break;
    }
  }

  // Diagonal lines: one end runs along the top and then down the far side, the other down the near side and
  // then along the bottom, by the pen width per line.
  void diagonals(QPainter& painter, const QRect& r, bool fromRight) const {
    const int w = r.width();
    const int h = r.height();
    const int total = w + h;
    const int n = std::min(steps, total);
    const int advance = std::max(penWidth, 1);
    const auto column = [&](int offset) { return fromRight ? r.left() + w - 1 - offset : r.left() + offset; };
    painter.save();
    painter.setClipRect(r, Qt::IntersectClip);
    int t = 0;
    for (int i = 0; i < n; ++i) {
      painter.setPen(QPen(stepColor(from, to, i, n), penWidth, penStyle));
      const int lines = MulDiv(i + 1, total, n) - MulDiv(i, total, n);
      for (int j = 0; j < lines; ++j, t += advance) {
        // In a 30 x 20 rectangle at the origin, counted from the left, t = 10 joins (10, 0) with
        // (0, 10), and t = 35 joins (29, 5) with (15, 19). The min calls hold both ends at the far
        // corner once t runs past it.
        const QPoint alongTop =
            t < w ? QPoint(column(t), r.top()) : QPoint(column(w - 1), r.top() + std::min(t - w, h - 1));
        const QPoint downSide =
            t < h ? QPoint(column(0), r.top() + t) : QPoint(column(std::min(t - h, w - 1)), r.top() + h - 1);
        painter.drawLine(alongTop, downSide);
      }
      if (stopsAfter(i, n)) break;
    }
    painter.restore();
  }

  void draw(QPainter& painter, const QRect& r, TglGradientDir orientation) const {
    switch (orientation) {
      case fgdHorizontal:
        bands(painter, r, true);
        break;
      case fgdVertical:
        bands(painter, r, false);
        break;
      case fgdRectangle:
        rectangles(painter, r);
        break;
      case fgdLeftBias:
        diagonals(painter, r, false);
        break;
      case fgdRightBias:
        diagonals(painter, r, true);
        break;
      case fgdHorzConvergent:
      case fgdVertConvergent: {
        const bool horizontal = orientation == fgdHorzConvergent;
        // The first half is rounded down and the second takes the rest, so a height of 7 splits
        // into 3 and 4 with no row left out.
        const QRect first = horizontal ? QRect(r.left(), r.top(), r.width(), r.height() / 2)
                                       : QRect(r.left(), r.top(), r.width() / 2, r.height());
        const QRect second = horizontal ? QRect(r.left(), first.bottom() + 1, r.width(), r.height() - first.height())
                                        : QRect(first.right() + 1, r.top(), r.width() - first.width(), r.height());
        bands(painter, first, horizontal);
        // With the ends exchanged, the second colour meets itself in the middle and the first one
        // stands at both outer edges. Steps and filling apply to each half by itself.
        GradientRun swapped = *this;
        std::swap(swapped.from, swapped.to);
        swapped.bands(painter, second, horizontal);
        break;
      }
    }
  }
};

QColor rgbOf(TColor color) { return toQColor(ColorToRGB(color)); }

bool sameRgb(QRgb pixel, const QColor& color) {
  return qRed(pixel) == color.red() && qGreen(pixel) == color.green() && qBlue(pixel) == color.blue();
}

// The embossed look of a disabled picture: every pixel that is not white (after the disabled-mask colour has
// been made black) belongs to the shape.
QImage embossed(const QImage& source, TColor disabledMaskColor, bool transparent, const QColor& transparentColor) {
  const QColor maskColor = disabledMaskColor == clNone ? QColor() : rgbOf(disabledMaskColor);
  QImage shape(source.size(), QImage::Format_ARGB32);
  shape.fill(Qt::transparent);
  for (int y = 0; y < source.height(); ++y) {
    for (int x = 0; x < source.width(); ++x) {
      QRgb pixel = source.pixel(x, y);
      if (qAlpha(pixel) == 0 || (transparent && sameRgb(pixel, transparentColor))) continue;
      if (maskColor.isValid() && sameRgb(pixel, maskColor)) pixel = qRgb(0, 0, 0);
      if ((pixel & 0xFFFFFF) != 0xFFFFFF) shape.setPixel(x, y, qRgba(0, 0, 0, 255));
    }
  }
  const auto tinted = [&](const QColor& color) {
    QImage copy = shape;
    QPainter painter(&copy);
    // SourceIn keeps the shape's alpha and takes the new colour, which turns the black silhouette
    // into one of that colour.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(copy.rect(), color);
    return copy;
  };
  QImage result(source.size(), QImage::Format_ARGB32);
  result.fill(rgbOf(clBtnFace));
  QPainter painter(&result);
  // The light copy goes first, one pixel right and down, and the dark one over it, so light shows
  // as an edge below and to the right. A lone pixel at (3, 3) ends dark there and light at (4, 4).
  painter.drawImage(1, 1, tinted(rgbOf(clBtnHighlight)));
  painter.drawImage(0, 0, tinted(rgbOf(clBtnShadow)));
  return result;
}

}  // namespace

// ---- Gradients ------------------------------------------------------------------------------------------

void TvdWizardHeaderTwainColors::changed() const {
  if (OnChange) OnChange();
}

void TvdWizardHeaderTwainColors::SetFromColor(TColor value) {
  fromColor_ = value;
  // The colour is kept as given and also resolved here, at the call; GradientBox draws from the
  // resolved value.
  fromRGB_ = ColorToRGB(value);
  changed();
}

void TvdWizardHeaderTwainColors::SetToColor(TColor value) {
  toColor_ = value;
  toRGB_ = ColorToRGB(value);
  changed();
}

void TvdWizardHeaderCustomGradient::SetActive(bool value) {
  active_ = value;
  changed();
}

void TvdWizardHeaderCustomGradient::SetBufferedDraw(bool value) {
  bufferedDraw_ = value;
  changed();
}

void TvdWizardHeaderCustomGradient::SetOrientation(TglGradientDir value) {
  orientation_ = value;
  changed();
}

void TvdWizardHeaderCustomGradient::SetSteps(int value) {
  steps_ = std::clamp(value, 1, 255);
  changed();
}

void TvdWizardHeaderCustomGradient::SetPercentFilling(TPercentRange value) {
  percentFilling_ = std::clamp(value, 0, 100);
  changed();
}

void TvdWizardHeaderCustomGradient::SetBrushStyle(TBrushStyle value) {
  brushStyle_ = value;
  changed();
}

void GradientBox(QPainter& painter, const QRect& rect, const TvdWizardHeaderCustomGradient& gradient,
                 int penWidth, Qt::PenStyle penStyle) {
  if (!gradient.Active() || gradient.Steps() == 1 || rect.isEmpty()) return;
  if (painter.device() == nullptr || painter.device()->depth() < 16) return;
  const GradientRun run{gradient.FromRGB(), gradient.ToRGB(), gradient.Steps(), gradient.PercentFilling(),
                        gradient.BrushStyle(), penWidth, penStyle};
  if (!gradient.BufferedDraw()) {
    run.draw(painter, rect, gradient.Orientation());
    return;
  }
  // The buffer has the rectangle's size and its own origin, hence the shifted rectangle below. It
  // starts transparent so that the unfilled part and the gaps of a pattern brush let the
  // background through.
  QImage buffer(rect.size(), QImage::Format_ARGB32_Premultiplied);
  buffer.fill(Qt::transparent);
  {
    QPainter bufferPainter(&buffer);
    run.draw(bufferPainter, QRect(QPoint(0, 0), rect.size()), gradient.Orientation());
  }
  painter.drawImage(rect.topLeft(), buffer);
}

// ---- Bitmaps --------------------------------------------------------------------------------------------

QImage CreateBitmapExt(const QImage& bitmap, const QSize& size, int x, int y, TBitmapPlacement placement,
                       TBitmapDrawState state, bool transparent, TColor transparentColor, TColor disabledMaskColor) {
  QImage result(size, QImage::Format_ARGB32_Premultiplied);
  result.fill(Qt::transparent);
  if (!IsItAFilledBitmap(bitmap) || size.isEmpty()) return result;
  const QColor transparentRgb = rgbOf(transparentColor);
  // 32 bits a pixel with plain alpha, so that colours compare exactly and a row can be walked as
  // QRgb. The state is applied first, then the transparent colour is cleared, then the picture is
  // placed.
  QImage picture = bitmap.convertToFormat(QImage::Format_ARGB32);
  if (state == bdsDisabled) {
    picture = embossed(picture, disabledMaskColor, transparent, transparentRgb);
  } else if (state == bdsRecoloured) {
    ChangeBitmapColor(picture, clWhite, clBtnHighlight);
    ChangeBitmapColor(picture, RGB(128, 128, 128), clBtnShadow);
  }
  if (transparent) {
    for (int row = 0; row < picture.height(); ++row) {
      auto* line = reinterpret_cast<QRgb*>(picture.scanLine(row));
      for (int column = 0; column < picture.width(); ++column) {
        if (sameRgb(line[column], transparentRgb)) line[column] = qRgba(0, 0, 0, 0);
      }
    }
  }
  QPainter painter(&result);
  switch (placement) {
    case bpPlain:
      painter.drawImage(x, y, picture);
      break;
    case bpStretch:
      painter.drawImage(result.rect(), picture);
      break;
    case bpStretchProportional: {
      // The largest size of the same shape that fits, centred: 40 x 20 into 100 x 100 becomes 100
      // x 50 at (0, 25). As with bpStretch, x and y play no part.
      const QSize scaled = picture.size().scaled(size, Qt::KeepAspectRatio);
      painter.drawImage(
          QRect(QPoint((size.width() - scaled.width()) / 2, (size.height() - scaled.height()) / 2), scaled), picture);
      break;
    }
    case bpTile:
      // Tiles run right and down from (x, y), and the last ones are cut at the image's edge. The
      // filled-bitmap test above makes both strides positive; with a zero stride the loops would
      // not end.
      for (int top = y; top < size.height(); top += picture.height()) {
        for (int left = x; left < size.width(); left += picture.width()) painter.drawImage(left, top, picture);
      }
      break;
  }
  return result;
}

void DrawBitmapExt(QPainter& painter, const QImage& bitmap, const QRect& rect, int x, int y,
                   TBitmapPlacement placement, TBitmapDrawState state, bool transparent, TColor transparentColor,
                   TColor disabledMaskColor) {
  painter.drawImage(rect.topLeft(), CreateBitmapExt(bitmap, rect.size(), x, y, placement, state, transparent,
                                                    transparentColor, disabledMaskColor));
}

void ChangeBitmapColor(QImage& bitmap, TColor color, TColor newColor) {
  if (bitmap.isNull()) return;
  if (bitmap.format() != QImage::Format_ARGB32 && bitmap.format() != QImage::Format_RGB32) {
    bitmap = bitmap.convertToFormat(bitmap.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  }
  const QColor from = rgbOf(color);
  const QColor to = rgbOf(newColor);
  for (int row = 0; row < bitmap.height(); ++row) {
    auto* line = reinterpret_cast<QRgb*>(bitmap.scanLine(row));
    for (int column = 0; column < bitmap.width(); ++column) {
      // The pixel keeps its own alpha, so soft edges survive the change.
      if (sameRgb(line[column], from)) line[column] = qRgba(to.red(), to.green(), to.blue(), qAlpha(line[column]));
    }
  }
}

TColor GetTransparentColor(const QImage& bitmap, int corner) {
  if (corner == 0 || !IsItAFilledBitmap(bitmap)) return 0;
  const int right = bitmap.width() - 1;
  const int bottom = bitmap.height() - 1;
  switch (corner) {
    case 1:
      return fromQColor(bitmap.pixelColor(0, 0));
    case 2:
      return fromQColor(bitmap.pixelColor(0, bottom));
    case 3:
      return fromQColor(bitmap.pixelColor(right, 0));
    default:
      return fromQColor(bitmap.pixelColor(right, bottom));
  }
}

bool IsItAFilledBitmap(const QImage& bitmap) { return !bitmap.isNull() && bitmap.width() > 0 && bitmap.height() > 0; }

// The line height of the font the painter has now, so the font must be set before the call.
int CanvasMaxTextHeight(const QPainter& painter) { return QFontMetrics(painter.font()).height(); }

// ---- TExWizardHeader ------------------------------------------------------------------------------------

TExWizardHeader::TExWizardHeader(QWidget* owner) : QWidget(owner) {
  savedHintColor_ = QToolTip::palette().color(QPalette::ToolTipBase);
}

void TExWizardHeader::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  // A second enter without a leave would save the already changed colour, and leaveEvent could not
  // bring back the real one. The tooltip palette is shared by the whole application.
  if (mouseOver_) return;
  mouseOver_ = true;
  QPalette palette = QToolTip::palette();
  savedHintColor_ = palette.color(QPalette::ToolTipBase);
  if (hintColor_ != clNone) {
    palette.setColor(QPalette::ToolTipBase, toQColor(hintColor_));
    QToolTip::setPalette(palette);
  }
  if (OnMouseEnter) OnMouseEnter(this);
}

void TExWizardHeader::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  if (mouseOver_) {
    QPalette palette = QToolTip::palette();
    palette.setColor(QPalette::ToolTipBase, savedHintColor_);
    QToolTip::setPalette(palette);
  }
  mouseOver_ = false;
  if (OnMouseLeave) OnMouseLeave(this);
}

void TExWizardHeader::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange && OnParentColorChange) OnParentColorChange(this);
}

// ---- TvdWizardHeader ------------------------------------------------------------------------------------

TvdWizardHeader::TvdWizardHeader(QWidget* owner) : TExWizardHeader(owner) {
  // Promises Qt that each paint covers the whole widget, so the background is not cleared first;
  // paintHeader keeps the promise by filling the full rectangle at its start.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  resize(width(), 60);
  captionFont_ = font();
  captionFont_.setBold(true);
  symbolFont_ = QFont(QStringLiteral("Wingdings"));
  symbolFont_.setPointSize(26);
  symbolFont_.setBold(true);
  gradient_.SetFromColor(clWindow);
  gradient_.SetToColor(clHighlight);
  gradient_.SetOrientation(fgdVertical);
  gradient_.SetActive(true);
  gradient_.OnChange = [this] { update(); };
}

void TvdWizardHeader::SetPageNo(int value) {
  // Stored unchecked; pick limits it when a text is read, so the page may be set before the texts.
  pageNo_ = value;
  update();
}

void TvdWizardHeader::SetCaptions(std::vector<std::u16string> value) {
  captions_ = std::move(value);
  update();
}

void TvdWizardHeader::SetComments(std::vector<std::u16string> value) {
  comments_ = std::move(value);
  update();
}

void TvdWizardHeader::SetSymbol(std::u16string value) {
  symbol_ = std::move(value);
  update();
}

void TvdWizardHeader::SetCaptionFont(const QFont& value) {
  captionFont_ = value;
  update();
}

void TvdWizardHeader::SetCommentFont(const QFont& value) {
  commentFont_ = value;
  update();
}

void TvdWizardHeader::SetSymbolFont(const QFont& value) {
  symbolFont_ = value;
  update();
}

void TvdWizardHeader::SetSymbolColor(TColor value) {
  symbolColor_ = value;
  update();
}

void TvdWizardHeader::SetGlyph(const QImage& value) {
  glyph_ = value;
  update();
}

void TvdWizardHeader::SetBufferedDraw(bool value) {
  bufferedDraw_ = value;
  update();
}

void TvdWizardHeader::SetBiDiMode(TBiDiMode value) {
  // Setting the same mode again has to stop here, or the colours would be exchanged back.
  if (value == biDiMode_) return;
  biDiMode_ = value;
  // The gradient runs toward the reading side.
  const TColor from = gradient_.FromColor();
  // The handler is set aside during the exchange, so one repaint is asked for rather than three.
  const auto onChange = std::exchange(gradient_.OnChange, nullptr);
  gradient_.SetFromColor(gradient_.ToColor());
  gradient_.SetToColor(from);
  gradient_.OnChange = onChange;
  update();
}

namespace {

std::u16string pick(const std::vector<std::u16string>& texts, int pageNo, const char16_t* fallback) {
  if (texts.empty()) return fallback;
  // Past the end the last text stays: page 5 with three texts takes index 2, and a negative page
  // takes index 0.
  const int index = std::clamp(pageNo, 0, static_cast<int>(texts.size()) - 1);
  return texts[static_cast<std::size_t>(index)];
}

}  // namespace

std::u16string TvdWizardHeader::CurrentCaption() const { return pick(captions_, pageNo_, u"Caption"); }
std::u16string TvdWizardHeader::CurrentComment() const { return pick(comments_, pageNo_, u"Some comment text"); }

QSize TvdWizardHeader::sizeHint() const { return {QWidget::sizeHint().width(), 60}; }

void TvdWizardHeader::changeEvent(QEvent* event) {
  TExWizardHeader::changeEvent(event);
  if (event->type() == QEvent::LayoutDirectionChange && parentBiDiMode_) {
    SetBiDiMode(layoutDirection() == Qt::RightToLeft ? bdRightToLeft : bdLeftToRight);
  }
}

void TvdWizardHeader::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (!bufferedDraw_) {
    paintHeader(painter);
    return;
  }
  QImage buffer(size(), QImage::Format_ARGB32_Premultiplied);
  {
    QPainter bufferPainter(&buffer);
    paintHeader(bufferPainter);
  }
  painter.drawImage(0, 0, buffer);
}

void TvdWizardHeader::paintHeader(QPainter& painter) {
  const bool rightToLeft = biDiMode_ != bdLeftToRight;
  // Cuts the symbol to one character. A surrogate pair is one character in two UTF-16 units, and
  // half of one could not be drawn.
  if (symbol_.size() > 1) {
    const bool pair = symbol_[0] >= 0xD800 && symbol_[0] <= 0xDBFF && symbol_[1] >= 0xDC00 && symbol_[1] <= 0xDFFF;
    symbol_.resize(pair ? 2 : 1);
  }
  const int w = width();
  const int h = height();
  painter.fillRect(rect(), toQColor(clWindow));

  // The text area, as edges (right and bottom exclusive).
  int left = rightToLeft ? 60 : 20;
  // 60 pixels are kept on the picture's side and 20 on the other: at a width of 400 the text runs
  // from 20 to 340, mirrored from 60 to 380.
  int right = rightToLeft ? w - 20 : w - 60;
  int top = 8;
  const int bottom = h - 5;
  const Qt::Alignment side = rightToLeft ? Qt::AlignRight : Qt::AlignLeft;
  const auto area = [&] { return QRect(left, top, std::max(right - left, 0), std::max(bottom - top, 0)); };

  painter.setPen(toQColor(clWindowText));
  painter.setFont(captionFont_);
  painter.drawText(area(), side | Qt::AlignTop | Qt::TextSingleLine, QString::fromStdU16String(CurrentCaption()));
  top += CanvasMaxTextHeight(painter);
  if (rightToLeft) {
    right -= 20;
  } else {
    left += 20;
  }

  painter.setFont(commentFont_);
  const QString comment = QString::fromStdU16String(CurrentComment());
  const int flags = side | Qt::AlignTop | Qt::TextWordWrap;
  // The comment is centred in what remains under the caption. At a height of 60 bottom is 55; with
  // top at 24 and a text 15 high, 16 pixels are free and it moves down by 8. A text too high gives
  // a negative shift and moves up instead.
  QRect measured = painter.boundingRect(area(), flags, comment);
  measured.translate(0, (bottom - (measured.top() + measured.height())) / 2);
  painter.drawText(measured, flags, comment);

  if (IsItAFilledBitmap(glyph_)) {
    // The margin above the glyph also serves beside it: 32 x 32 in a header 60 high gives 14, so x
    // is 14 when mirrored and w - 46 otherwise.
    const int d = (h - glyph_.height()) / 2;
    // Mirrored: as far from the left edge as it stands from the right one in left-to-right reading.
    const int x = rightToLeft ? d : w - glyph_.width() - d;
    DrawBitmapExt(painter, glyph_, QRect(QPoint(x, d), glyph_.size()), 0, 0, bpPlain, bdsNormal, true,
                  GetTransparentColor(glyph_, 2));
  } else if (!symbol_.empty()) {
    // Leaves room for the gradient line: at a height of 60 this is 47 with it and 50 without.
    // QRect counts its second point as inside, hence the - 1, which makes the box 45 wide in both
    // reading directions.
    const int boxBottom = bottom - 5 - (gradient_.Active() ? 3 : 0);
    const QRect box = rightToLeft ? QRect(QPoint(left + 5, top + 5), QPoint(left + 50 - 1, boxBottom - 1))
                                  : QRect(QPoint(right - 50, top + 5), QPoint(right - 5 - 1, boxBottom - 1));
    painter.fillRect(box, toQColor(clHighlight));
    painter.setFont(symbolFont_);
    painter.setPen(toQColor(symbolColor_));
    painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, QString::fromStdU16String(symbol_));
  }

  // The etched line along the bottom.
  painter.setPen(toQColor(clBtnShadow));
  painter.drawLine(0, h - 2, w - 1, h - 2);
  painter.setPen(toQColor(clBtnHighlight));
  painter.drawLine(0, h - 1, w - 1, h - 1);

  // Follows the comment's indent, since left or right has been moved by 20: at 400 x 60, read left
  // to right, it covers x from 40 to 339 and y from 50 to 53. The dash style matters to the
  // diagonal orientations alone.
  GradientBox(painter, QRect(left, bottom - 5, std::max(right - left, 0), 4), gradient_, 1, Qt::DashLine);
}

}  // namespace vd

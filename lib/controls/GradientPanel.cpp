/*
 * Paints a horizontal strip: a vertical gradient, optional one-pixel lines along its top and
 * bottom edges, and a caption on top. The setters only store a value and schedule a repaint;
 * paintEvent works out colours, alignment and text position afresh from the stored state each
 * time. Right-to-left reading therefore takes effect at the next paint, with nothing cached to
 * refresh.
 */
#include "lib/controls/GradientPanel.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>

#include "lib/common/vdLocale.h"
#include "lib/controls/commonFunctionsVisual.h"

namespace vd {

namespace {

constexpr int kDefaultHeight = 19;
constexpr int kCaptionMargin = 4;

// Either source is enough: the program's own locale or Qt's layout direction.
bool rightToLeftInterface() { return vdLocale().RightToLeftInterface() || QGuiApplication::isRightToLeft(); }

}  // namespace

TXPHighlightPanel::TXPHighlightPanel(QWidget* owner) : QWidget(owner) {
  resize(width(), kDefaultHeight);
}

QSize TXPHighlightPanel::sizeHint() const { return {QWidget::sizeHint().width(), kDefaultHeight}; }

void TXPHighlightPanel::SetHighlighted(bool value) {
  highlighted_ = value;
  update();
}

void TXPHighlightPanel::SetAlignment(TAlignment value) {
  alignment_ = value;
  update();
}

void TXPHighlightPanel::SetCaptionW(const std::u16string& value) {
  caption_ = value;
  update();
}

void TXPHighlightPanel::SetPaintTopLine(bool value) {
  paintTopLine_ = value;
  update();
}

void TXPHighlightPanel::paintEvent(QPaintEvent* event) {
  const QRect client = rect();
  if (client.isEmpty()) return;
  // The desktop's button-face colour is what the toolbar theme answers; a strip in it would not show, so
  // the button shadow stands in for it.
  const TColor base = highlighted_ ? HighlightColor : clBtnShadow;
  TColor top = clWindow;
  TColor bottom = base;
  // Swapped before both the gradient and the top line use them, so the top line keeps the colour
  // of the gradient's lower end.
  if (switchedColors_) std::swap(top, bottom);

  QPainter painter(this);
  QLinearGradient gradient(0, client.top(), 0, client.bottom());
  gradient.setColorAt(0, toQColor(top));
  gradient.setColorAt(1, toQColor(bottom));
  painter.fillRect(client, gradient);

  const int right = event->rect().right();
  if (paintTopLine_)
    painter.fillRect(QRect(QPoint(client.left(), client.top()), QPoint(right, client.top())), toQColor(bottom));
  if (paintBottomLine_) {
    painter.fillRect(QRect(QPoint(client.left(), client.bottom()), QPoint(right, client.bottom())),
                     toQColor(clHighlight));
  }

  if (caption_.empty()) return;
  painter.setFont(font());
  painter.setPen(palette().color(QPalette::WindowText));
  // Mirrored in a local copy, so alignment_ keeps the value that was set and repeated paints don't
  // flip it back and forth.
  TAlignment alignment = alignment_;
  if (rightToLeftInterface() && alignment != taCenter) {
    alignment = alignment == taLeftJustify ? taRightJustify : taLeftJustify;
  }
  const int textWidth = GetTextWidthW(&painter, caption_);
  const int textHeight = GetTextHeightW(&painter);
  // For a client 200 wide and a text 50 wide, x is 4, 146 or 75.
  const int x = alignment == taLeftJustify    ? kCaptionMargin
                : alignment == taRightJustify ? client.width() - textWidth - kCaptionMargin
                                              : (client.width() - textWidth) / 2;
  const int y = (client.height() - textHeight) / 2;
  // x already allows for mirroring; AlignAbsolute keeps Qt from mirroring again.
  painter.drawText(QRect(x, y, textWidth, textHeight),
                   Qt::AlignAbsolute | Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip,
                   QString::fromStdU16String(caption_));
}

}  // namespace vd

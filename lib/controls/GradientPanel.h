// A caption strip, 19 pixels high, painted as a vertical gradient from the window colour to the theme's
// colour (orange while highlighted), with an optional top line and a highlight-coloured bottom line; the
// error-report dialog heads its screenshot with one.
#pragma once

#include <QWidget>

#include <string>

#include "lib/controls/vdGraphicsTypes.h"

namespace vd {

class TXPHighlightPanel : public QWidget {
  Q_OBJECT

 public:
  // The gradient's end while highlighted ($00BBGGRR).
  static constexpr TColor HighlightColor = 0x0044BBFF;

  explicit TXPHighlightPanel(QWidget* owner = nullptr);

  // Exchanges the gradient's two colours; takes effect at the next paint.
  bool SwitchedColors() const { return switchedColors_; }
  void SetSwitchedColors(bool value) { switchedColors_ = value; }
  bool Highlighted() const { return highlighted_; }
  void SetHighlighted(bool value);
  // Left, right or centre; left and right change places in a right-to-left user interface.
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment value);
  // Kept for the forms that set it; the painting does not use it.
  TColor Color() const { return color_; }
  void SetColor(TColor value) { color_ = value; }
  const std::u16string& CaptionW() const { return caption_; }
  void SetCaptionW(const std::u16string& value);
  bool PaintTopLine() const { return paintTopLine_; }
  void SetPaintTopLine(bool value);
  // Takes effect at the next paint.
  bool paintBottomLine() const { return paintBottomLine_; }
  void SetpaintBottomLine(bool value) { paintBottomLine_ = value; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool switchedColors_ = false;
  bool highlighted_ = false;
  TAlignment alignment_ = taLeftJustify;
  TColor color_ = clBtnFace;
  std::u16string caption_;
  bool paintTopLine_ = false;
  bool paintBottomLine_ = true;
};

}  // namespace vd

// The alignment panel of the themed forms: a layout block that takes its parent's colour, never takes the
// focus, and with the colour clNone lets its parent's background (gradients, themes) show through it. The
// registration wizard builds its page layout from these panels.
#pragma once

#include <QWidget>

#include <functional>

#include "lib/controls/vdGraphicsTypes.h"

namespace vd {

class TSpTBXAlignmentPanel : public QWidget {
  Q_OBJECT

 public:
  explicit TSpTBXAlignmentPanel(QWidget* owner = nullptr);

  // The panel's colour: while ParentColor is on, the parent's (an alignment panel's colour, else the colour
  // of the parent's background); clNone paints nothing, so that the parent shows through.
  TColor Color() const;
  // Sets the panel's own colour and turns ParentColor off.
  void SetColor(TColor color);
  bool ParentColor() const { return parentColor_; }
  void SetParentColor(bool parentColor);

  bool CanFocus() const { return false; }

  // Told after every change of size.
  std::function<void(TSpTBXAlignmentPanel* sender)> OnResize;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  TColor color_ = clNone;
  bool parentColor_ = true;
};

}  // namespace vd

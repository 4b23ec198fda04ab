// The panel that the program's forms place instead of a plain panel: a raised frame with a centred caption
// and a list of components that it keeps but does not own. Derived panels (the tutorial-video player, the
// character grid's zoom panel) stand on TvdCustomPanel.
#pragma once

#include <QFrame>

#include <string>

#include "lib/common/commonComponents.h"
#include "lib/controls/vdGraphicsTypes.h"

namespace vd {

class TvdCustomPanel : public QFrame {
  Q_OBJECT

 public:
  // With the opaque-controls option on, the panel paints its own background instead of showing its
  // parent's.
  explicit TvdCustomPanel(QWidget* owner = nullptr);
  ~TvdCustomPanel() override;

  // Components the panel keeps; a component that is destroyed leaves the list by itself.
  TvdComponentList& Components() { return *components_; }

  const std::u16string& Caption() const { return caption_; }
  void SetCaption(const std::u16string& caption);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment alignment);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TvdComponentList* components_;
  std::u16string caption_;
  TAlignment alignment_ = taCenter;
};

// The panel as forms place it.
class TvdPanel : public TvdCustomPanel {
  Q_OBJECT

 public:
  explicit TvdPanel(QWidget* owner = nullptr) : TvdCustomPanel(owner) {}
};

}  // namespace vd

/*
 * Draws a raised panel with its caption on top, asking for a repaint only when the caption or the
 * alignment really changes.
 */
#include "lib/controls/vdPanel.h"

#include <QPainter>

#include "lib/controls/commonObjectsVisual.h"

namespace vd {

TvdCustomPanel::TvdCustomPanel(QWidget* owner)
    : QFrame(owner), components_(new TvdComponentList(/*ownsObjects=*/false)) {
  setFrameStyle(QFrame::Panel | QFrame::Raised);
  if (OpaqueControls) setAutoFillBackground(true);
}

// Frees the list alone: it was made with ownsObjects false, so the components in it are left to
// their owners.
TvdCustomPanel::~TvdCustomPanel() { delete components_; }

void TvdCustomPanel::SetCaption(const std::u16string& caption) {
  if (caption == caption_) return;
  caption_ = caption;
  update();
}

void TvdCustomPanel::SetAlignment(TAlignment alignment) {
  if (alignment == alignment_) return;
  alignment_ = alignment;
  update();
}

void TvdCustomPanel::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  if (caption_.empty()) return;
  QPainter painter(this);
  const Qt::Alignment horizontal = alignment_ == taLeftJustify    ? Qt::AlignLeft
                                   : alignment_ == taRightJustify ? Qt::AlignRight
                                                                  : Qt::AlignHCenter;
  // contentsRect() leaves out the frame, so a left- or right-aligned caption starts inside the
  // border.
  painter.drawText(contentsRect(), horizontal | Qt::AlignVCenter, QString::fromStdU16String(caption_));
}

}  // namespace vd

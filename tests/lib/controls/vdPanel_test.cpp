/*
 * Checks that a panel covers its parent's background only while the global OpaqueControls is on,
 * and that its component list refers to components without owning them.
 */
#include "lib/controls/vdPanel.h"

#include <gtest/gtest.h>

#include "lib/controls/commonObjectsVisual.h"
#include "tests/lib/controls/PaintTestSupport.h"

namespace vd {
namespace {

using test::describe;
using test::rendered;
using test::StripedParent;

TEST(VdPanel, OpaqueControlsHideTheParentsBackground) {
  for (const bool opaque : {false, true}) {
    OpaqueControls = opaque;
    StripedParent parent;
    parent.resize(100, 100);
    auto* panel = new TvdPanel(&parent);
    panel->setGeometry(10, 10, 80, 80);
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, Qt::blue);
    panel->setPalette(palette);
    const QImage image = rendered(parent);
    // Reset straight after rendering, before the checks, so that the global flag does not carry
    // over into other tests.
    OpaqueControls = false;
    const QColor inside = image.pixelColor(50, 50);
    // Two pixels to the right, which lands on another stripe when the parent shows through.
    const QColor beside = image.pixelColor(52, 50);
    if (opaque) {
      EXPECT_EQ(inside, QColor(Qt::blue)) << describe(inside);
      EXPECT_EQ(beside, QColor(Qt::blue)) << describe(beside);
    } else {
      EXPECT_NE(inside, beside) << "the stripes show through";
    }
  }
}

TEST(VdPanel, KeepsComponentsWithoutOwningThem) {
  auto* panel = new TvdPanel;
  auto* kept = new TComponent;
  auto* dropped = new TComponent;
  panel->Components().Add(kept);
  panel->Components().Add(dropped);
  TComponent::Free(dropped);
  EXPECT_EQ(panel->Components().Count(), 1) << "a destroyed component leaves the list";
  // The panel goes first while kept is still listed. Had the panel owned it, the next line would
  // read freed memory.
  delete panel;
  EXPECT_EQ(kept->Name(), "") << "still alive after the panel is gone";
  TComponent::Free(kept);
}

}  // namespace
}  // namespace vd

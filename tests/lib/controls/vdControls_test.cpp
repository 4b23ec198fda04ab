/*
 * Checks how a native window id and a screen point are turned back into the widget they belong to.
 * The id lookups need only one shown form. The point lookups share a small widget tree, built and
 * shown by a constructor, whose global() maps a widget's own coordinates to the screen coordinates
 * the functions take.
 */
#include "lib/controls/vdControls.h"

#include <QApplication>
#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>

namespace vd {
namespace {

TEST(FindControl, ByNativeWindow) {
  QWidget form;
  form.show();
  EXPECT_EQ(vdFindControl(form.winId()), &form);
  EXPECT_EQ(vdObjectFromHWnd(form.winId()), &form);
  EXPECT_EQ(vdFindControl(0), nullptr);
  // A window id that no widget of this process has, as another process's window would be.
  EXPECT_EQ(vdFindControl(form.winId() + 100000), nullptr);
  EXPECT_EQ(vdObjectFromHWnd(form.winId() + 100000), nullptr);
}

struct FormUnderTheCursor {
  QWidget form;
  // Owned by form through the parent link; form must stay declared first, as this initialiser
  // takes its address.
  QWidget* panel = new QWidget(&form);
  QLabel* label = new QLabel("label", panel);
  QLabel* disabled = new QLabel("off", panel);

  FormUnderTheCursor() {
    form.setGeometry(100, 100, 300, 200);
    panel->setGeometry(10, 10, 200, 100);
    label->setGeometry(5, 5, 50, 20);
    disabled->setGeometry(60, 5, 50, 20);
    disabled->setEnabled(false);
    form.show();
    // Lets the pending show and move events run before points are mapped to the screen.
    QApplication::processEvents();
  }
  QPoint global(QWidget* widget, QPoint local = {2, 2}) const { return widget->mapToGlobal(local); }
};

TEST(FindControl, UnderAScreenPoint) {
  FormUnderTheCursor f;
  EXPECT_EQ(vdFindVCLWindow(f.global(f.label)), f.label);
  // The labels end at x 110 and y 25 of the panel, so (150, 80) hits the bare panel.
  EXPECT_EQ(vdFindVCLWindow(f.global(f.panel, {150, 80})), f.panel);
  EXPECT_EQ(vdFindVCLWindow(f.global(&f.form, {250, 150})), &f.form);
  EXPECT_EQ(vdFindVCLWindow(f.global(f.disabled)), f.panel) << "disabled widgets are passed over";
  EXPECT_EQ(vdFindVCLWindow(QPoint(5000, 5000)), nullptr);
}

TEST(FindControl, DragTargetsWithAndWithoutDisabledControls) {
  FormUnderTheCursor f;
  EXPECT_EQ(vdFindDragTarget(f.global(f.disabled), false), f.panel);
  EXPECT_EQ(vdFindDragTarget(f.global(f.disabled), true), f.disabled);
  EXPECT_EQ(vdFindDragTarget(f.global(f.label), false), f.label);
  EXPECT_EQ(vdFindDragTarget(QPoint(5000, 5000), true), nullptr);
  f.label->hide();
  EXPECT_EQ(vdFindDragTarget(f.global(f.label), true), f.panel) << "hidden widgets are not targets";
}

}  // namespace
}  // namespace vd

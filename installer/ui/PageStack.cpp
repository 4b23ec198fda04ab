#include "installer/ui/PageStack.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

namespace vd {

TPageStack::TPageStack(QWidget* parent) : QStackedWidget(parent) {}

int TPageStack::heightForWidth(int width) const {
  // Qt's stack answers the largest height any of its pages would like, and a scroll area takes that as
  // the least it may give them: a page with a word-wrapped label then scrolled by a few pixels although its
  // licence view could have been a little shorter, and a short page scrolled for a taller one.
  // The page lies inside the stack's margins: it is narrower than the stack, and the stack taller than it.
  const QMargins around = contentsMargins() + QMargins(frameWidth(), frameWidth(), frameWidth(), frameWidth());
  const int inner = std::max(width - around.left() - around.right(), 0);
  int height = minimumHeight();
  if (const QWidget* page = currentWidget()) {
    const QLayout* layout = page->layout();
    const int least = layout != nullptr && layout->hasHeightForWidth() ? layout->totalMinimumHeightForWidth(inner)
                                                                       : page->minimumSizeHint().height();
    height = std::max({height, least + around.top() + around.bottom(), page->minimumHeight()});
  }
  return height;
}

QSize TPageStack::minimumSizeHint() const {
  const QWidget* page = currentWidget();
  return page != nullptr ? page->minimumSizeHint().expandedTo(page->minimumSize()) : QStackedWidget::minimumSizeHint();
}

QScrollArea* newPageScroller(TPageStack& pages, QWidget& parent) {
  auto* scroller = new QScrollArea(&parent);
  scroller->setFrameShape(QFrame::NoFrame);
  scroller->setWidgetResizable(true);
  scroller->setAutoFillBackground(false);
  scroller->viewport()->setAutoFillBackground(false);
  scroller->setWidget(&pages);
  // Each page scrolls by its own needs: another page asks the area to measure again, and opens at its top
  // (and its reading start), wherever the page before was scrolled to.
  QObject::connect(&pages, &QStackedWidget::currentChanged, scroller, [scroller] {
    QEvent request(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(scroller, &request);
    for (QScrollBar* bar : {scroller->verticalScrollBar(), scroller->horizontalScrollBar()})
      bar->setValue(bar->minimum());
  });
  pages.setAutoFillBackground(false);
  return scroller;
}

}  // namespace vd

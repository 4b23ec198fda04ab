#include "installer/ui/PageStack.h"

#include <QLayout>
#include <QScrollArea>

#include <algorithm>

namespace vd {

TPageStack::TPageStack(QWidget* parent) : QStackedWidget(parent) {}

int TPageStack::heightForWidth(int width) const {
  // Qt's stack answers the largest height its pages would like, and a scroll area takes that as the
  // least it may give them: a page with a word-wrapped label then scrolled by a few pixels although its
  // licence view could have been a little shorter.
  int height = minimumHeight();
  for (int i = 0; i < count(); ++i) {
    const QWidget* page = widget(i);
    const QLayout* layout = page->layout();
    const int least = layout != nullptr && layout->hasHeightForWidth() ? layout->totalMinimumHeightForWidth(width)
                                                                       : page->minimumSizeHint().height();
    height = std::max({height, least, page->minimumHeight()});
  }
  return height;
}

QScrollArea* newPageScroller(TPageStack& pages, QWidget& parent) {
  auto* scroller = new QScrollArea(&parent);
  scroller->setFrameShape(QFrame::NoFrame);
  scroller->setWidgetResizable(true);
  scroller->setAutoFillBackground(false);
  scroller->viewport()->setAutoFillBackground(false);
  scroller->setWidget(&pages);
  pages.setAutoFillBackground(false);
  return scroller;
}

}  // namespace vd

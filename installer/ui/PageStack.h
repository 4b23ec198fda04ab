// The pages of the installer's wizards, scrolled when the screen leaves their window less room than they
// need while the buttons below them stay in sight. The stack answers, for a width, the least height its
// shown page needs (a licence or a list at its smallest, wrapped texts whole), not the height they would like,
// so that a scroll area around it scrolls only when the pages cannot fit.
#pragma once

#include <QStackedWidget>

class QScrollArea;

namespace vd {

class TPageStack : public QStackedWidget {
  Q_OBJECT

 public:
  explicit TPageStack(QWidget* parent = nullptr);

  // The shown page's needs.
  int heightForWidth(int width) const override;
  QSize minimumSizeHint() const override;
};

// A frameless scroll area in the parent that holds the pages and sizes them to itself where they fit; it
// paints nothing of its own, so the window's background shows through. A page opens scrolled to its top.
QScrollArea* newPageScroller(TPageStack& pages, QWidget& parent);

}  // namespace vd

// Painting helpers of the controls' tests: a widget rendered into an image, and a parent that paints a
// pattern of its own so that a test sees whether a child lets it show through.
#pragma once

#include <QImage>
#include <QPainter>
#include <QWidget>

#include <string>

namespace vd::test {

inline QImage rendered(QWidget& widget) {
  QImage image(widget.size(), QImage::Format_RGB32);
  image.fill(Qt::magenta);
  widget.render(&image);
  return image;
}

inline std::string describe(const QColor& color) { return color.name().toStdString(); }

// Red and green stripes two pixels wide, as a themed form paints its own background.
class StripedParent : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    for (int x = 0; x < width(); x += 4) {
      painter.fillRect(x, 0, 2, height(), Qt::red);
      painter.fillRect(x + 2, 0, 2, height(), Qt::green);
    }
  }
};

}  // namespace vd::test

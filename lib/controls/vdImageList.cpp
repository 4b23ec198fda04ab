#include "lib/controls/vdImageList.h"

#include <QPainter>

namespace vd {

TvdImageList::TvdImageList(int width, int height, QObject* parent)
    : QObject(parent), width_(width), height_(height) {}

int TvdImageList::Add(const QPixmap& picture) {
  images_.push_back(picture);
  return Count() - 1;
}

QPixmap TvdImageList::GetPixmap(int index) const { return HasIndex(index) ? images_[index] : QPixmap(); }

void TvdImageList::Draw(QPainter& painter, int x, int y, int index) const {
  if (HasIndex(index)) painter.drawPixmap(x, y, images_[index]);
}

}  // namespace vd

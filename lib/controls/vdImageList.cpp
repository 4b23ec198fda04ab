/*
 * Keeps pictures in a vector and hands them out by index. Lookup, replacement and drawing test the
 * index with HasIndex first, and indexes stay valid because pictures are only appended or replaced
 * in place.
 */
#include "lib/controls/vdImageList.h"

#include <QPainter>

namespace vd {

TvdImageList::TvdImageList(int width, int height, QObject* parent)
    : QObject(parent), width_(width), height_(height) {}

int TvdImageList::Add(const QImage& picture) {
  images_.push_back(picture);
  return Count() - 1;
}

void TvdImageList::Replace(int index, const QImage& picture) {
  if (HasIndex(index)) images_[index] = picture;
}

QImage TvdImageList::GetImage(int index) const { return HasIndex(index) ? images_[index] : QImage(); }

QPixmap TvdImageList::GetPixmap(int index) const {
  return HasIndex(index) ? QPixmap::fromImage(images_[index]) : QPixmap();
}

void TvdImageList::Draw(QPainter& painter, int x, int y, int index) const {
  if (HasIndex(index)) painter.drawImage(x, y, images_[index]);
}

}  // namespace vd

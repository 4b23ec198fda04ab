// A list of equally sized pictures that controls show by index (glyphs of info panels, pictures of the
// question dialogs, button images). Controls keep it through a QPointer, so a list that goes away is simply
// gone for them.
#pragma once

#include <QImage>
#include <QObject>
#include <QPixmap>
#include <vector>

class QPainter;

namespace vd {

class TvdImageList : public QObject {
  Q_OBJECT

 public:
  TvdImageList(int width, int height, QObject* parent = nullptr);

  int Width() const { return width_; }
  int Height() const { return height_; }
  int Count() const { return static_cast<int>(images_.size()); }

  // Appends the picture and answers its index (the count before adding).
  int Add(const QImage& picture);
  int Add(const QPixmap& picture) { return Add(picture.toImage()); }
  // Puts the picture in place of the one at the index; nothing for an index outside the list.
  void Replace(int index, const QImage& picture);
  // The picture at the index; a null picture for an index outside the list.
  QImage GetImage(int index) const;
  QPixmap GetPixmap(int index) const;
  bool HasIndex(int index) const { return index >= 0 && index < Count(); }
  // Draws the picture at the index with its top left corner at (x, y); nothing for an index outside.
  void Draw(QPainter& painter, int x, int y, int index) const;

 private:
  int width_;
  int height_;
  // Kept as images, which need no window system: a process-wide list may outlive the application object.
  std::vector<QImage> images_;
};

}  // namespace vd

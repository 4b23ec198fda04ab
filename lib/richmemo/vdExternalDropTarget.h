// TvdExternalDropTarget: a drop target with no window of its own. A memo refers to one through its
// attachmentDropTarget property and hands it the drag events of its editor, so that the memo's owner receives
// dropped files (attachments) while the memo keeps the drop. It keeps the data of the current drag from the
// moment the drag enters (or drops) until the next drag.
//
//   TvdExternalDropTarget target;  target.OnDrop = [](auto& t, const auto& files) { attach(files); };
//   memo.SetattachmentDropTarget(&target);
#pragma once

#include <QMimeData>
#include <QObject>
#include <QPoint>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vd {

class TvdExternalDropTarget : public QObject {
  Q_OBJECT

 public:
  explicit TvdExternalDropTarget(QObject* owner = nullptr);
  ~TvdExternalDropTarget() override;

  // The drop effects (Qt's drop actions) it accepts; copy by default.
  Qt::DropActions DragTypes = Qt::CopyAction;

  // The data of the current (or last) drag; null before the first one.
  const QMimeData* DataObject() const { return data_.get(); }
  // The local files of the data ("text/uri-list" entries that are files); empty when there are none.
  std::vector<std::u16string> Files() const;
  static std::vector<std::u16string> FilesOf(const QMimeData* data);

  // The four operations of a drop target. Each answers the effect in `effect` (Qt::IgnoreAction when it
  // refuses); Enter and Drop keep a copy of the data first.
  void DragEnter(const QMimeData* data, Qt::KeyboardModifiers keys, QPoint point, Qt::DropAction& effect);
  void DragOver(Qt::KeyboardModifiers keys, QPoint point, Qt::DropAction& effect);
  void DragLeave();
  void Drop(const QMimeData* data, Qt::KeyboardModifiers keys, QPoint point, Qt::DropAction& effect);

  // Told when a drag with files enters (may change the effect) and when files are dropped.
  std::function<void(TvdExternalDropTarget& sender, Qt::DropAction& effect)> OnEnter;
  std::function<void(TvdExternalDropTarget& sender)> OnLeave;
  std::function<void(TvdExternalDropTarget& sender, const std::vector<std::u16string>& files)> OnDrop;

 private:
  void keep(const QMimeData* data);
  Qt::DropAction negotiate(Qt::DropAction proposed) const;
  std::unique_ptr<QMimeData> data_;
  bool accepted_ = false;
};

}  // namespace vd

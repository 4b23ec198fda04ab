/*
 * Runs the four steps of a drag for a receiver without a window: the data is copied as the drag
 * enters, its local files decide whether it is taken, and a drop hands those files to OnDrop.
 * DragOver relies on the decision DragEnter left in accepted_, which DragLeave and Drop clear.
 */
#include "lib/richmemo/vdExternalDropTarget.h"

#include <QUrl>

namespace vd {

TvdExternalDropTarget::TvdExternalDropTarget(QObject* owner) : QObject(owner) {}

TvdExternalDropTarget::~TvdExternalDropTarget() = default;

std::vector<std::u16string> TvdExternalDropTarget::FilesOf(const QMimeData* data) {
  std::vector<std::u16string> files;
  if (!data || !data->hasUrls()) return files;
  for (const QUrl& url : data->urls()) {
    if (url.isLocalFile()) files.push_back(url.toLocalFile().toStdU16String());
  }
  return files;
}

std::vector<std::u16string> TvdExternalDropTarget::Files() const { return FilesOf(data_.get()); }

void TvdExternalDropTarget::keep(const QMimeData* data) {
  auto copy = std::make_unique<QMimeData>();
  if (data) {
    // The formats are copied because DataObject and Files read them after the event's own data may
    // be gone.
    for (const QString& format : data->formats()) copy->setData(format, data->data(format));
  }
  data_ = std::move(copy);
}

// Keeps a proposed action that DragTypes allows, else takes the first allowed of copy, move and
// link: with copy and move allowed, a proposed link becomes copy.
Qt::DropAction TvdExternalDropTarget::negotiate(Qt::DropAction proposed) const {
  if (DragTypes & proposed) return proposed;
  for (Qt::DropAction action : {Qt::CopyAction, Qt::MoveAction, Qt::LinkAction}) {
    if (DragTypes & action) return action;
  }
  return Qt::IgnoreAction;
}

void TvdExternalDropTarget::DragEnter(const QMimeData* data, Qt::KeyboardModifiers, QPoint, Qt::DropAction& effect) {
  keep(data);
  accepted_ = !Files().empty();
  effect = accepted_ ? negotiate(effect) : Qt::IgnoreAction;
  if (accepted_ && OnEnter) OnEnter(*this, effect);
}

void TvdExternalDropTarget::DragOver(Qt::KeyboardModifiers, QPoint, Qt::DropAction& effect) {
  effect = accepted_ ? negotiate(effect) : Qt::IgnoreAction;
}

void TvdExternalDropTarget::DragLeave() {
  accepted_ = false;
  if (OnLeave) OnLeave(*this);
}

void TvdExternalDropTarget::Drop(const QMimeData* data, Qt::KeyboardModifiers, QPoint, Qt::DropAction& effect) {
  keep(data);
  const std::vector<std::u16string> files = Files();
  // Cleared before OnDrop runs, so a DragOver without a new DragEnter is refused.
  accepted_ = false;
  if (files.empty()) {
    effect = Qt::IgnoreAction;
    return;
  }
  effect = negotiate(effect);
  if (OnDrop) OnDrop(*this, files);
}

}  // namespace vd

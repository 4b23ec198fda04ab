/*
 * Adapts a tree of package nodes to a Qt tree view without copying it: the row adapter hands out
 * indexes that carry node pointers and reads texts, colours, marks and pictures from the nodes
 * when asked. A click on a box runs from the adapter's setData through a callback to the view,
 * which lets the package model decide, repaints the rows and then tells its listeners. Since the
 * indexes hold raw node pointers, rebuild must follow whenever the nodes have been replaced;
 * refresh is enough when just their marks or texts changed.
 */
#include "installer/ui/PackageTreeView.h"

#include <QAbstractItemModel>
#include <QBrush>
#include <QHeaderView>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <functional>
#include <utility>

#include "installer/PackageModel.h"
#include "platform/CodePage.h"

namespace vd {
namespace {

constexpr int kNameWidth = 250;

// Package names and status texts are byte strings, so they go through the platform's code page
// conversion; reading them as UTF-8 could garble accented letters.
QString fromSystemText(const std::string& text) { return QString::fromStdU16String(platform::toWide(text)); }

// A value without a case of its own is shown in navy, through the default label.
QColor colorOf(TStatusColor color) {
  switch (color) {
    case TStatusColor::maroon:
      return {0x80, 0x00, 0x00};
    case TStatusColor::silver:
      return {0xC0, 0xC0, 0xC0};
    case TStatusColor::navy:
    default:
      return {0x00, 0x00, 0x80};
  }
}

// A 16-pixel picture: a round badge in the colour with a white sign on it.
enum class TSign { none, plus, check, arrowUp };

// The circle starts at 1.5 and is 13 wide, so it ends at 14.5; with half of the one-pixel outline
// added it covers 1 to 15 and keeps clear of the edge of the 16-pixel picture.
QIcon badge(const QColor& color, TSign sign) {
  QPixmap picture(16, 16);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(color.darker(140));
  painter.setBrush(color);
  painter.drawEllipse(QRectF(1.5, 1.5, 13, 13));
  QPen pen(Qt::white, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  switch (sign) {
    case TSign::plus:
      painter.drawLine(QPointF(8, 4.5), QPointF(8, 11.5));
      painter.drawLine(QPointF(4.5, 8), QPointF(11.5, 8));
      break;
    case TSign::check:
      painter.drawPolyline(QPolygonF({QPointF(4.5, 8.5), QPointF(7, 11), QPointF(11.5, 5)}));
      break;
    case TSign::arrowUp:
      painter.drawLine(QPointF(8, 4.5), QPointF(8, 11.5));
      painter.drawPolyline(QPolygonF({QPointF(5, 7.5), QPointF(8, 4.5), QPointF(11, 7.5)}));
      break;
    case TSign::none:
      break;
  }
  return QIcon(picture);
}

// A package that only groups others: a small folder.
QIcon folder() {
  QPixmap picture(16, 16);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QColor(0x9A, 0x7B, 0x2C));
  painter.setBrush(QColor(0xF2, 0xCF, 0x6B));
  QPainterPath path;
  path.moveTo(1.5, 4.5);
  path.lineTo(6, 4.5);
  path.lineTo(7.5, 6);
  path.lineTo(14.5, 6);
  path.lineTo(14.5, 13.5);
  path.lineTo(1.5, 13.5);
  path.closeSubpath();
  painter.drawPath(path);
  return QIcon(picture);
}

}  // namespace

// The list is built at the first call, not at program start, because a QPixmap needs a running
// QGuiApplication. The position in the list is the number that statusImageIndex answers, so the
// order here and that function must change together.
const std::vector<QIcon>& TPackageTreeView::statusImages() {
  static const std::vector<QIcon> images{
      folder(),                                         // 0 no files
      badge(QColor(0x2F, 0x6F, 0xD0), TSign::plus),     // 1 install
      badge(QColor(0x3C, 0xA0, 0x3C), TSign::check),    // 2 ok
      badge(QColor(0x2F, 0x6F, 0xD0), TSign::arrowUp),  // 3 update available
      badge(QColor(0xC8, 0x30, 0x30), TSign::arrowUp),  // 4 required update
      badge(QColor(0xE0, 0x8A, 0x1E), TSign::plus),     // 5 install missing parts
  };
  return images;
}

// The package model's tree as the view reads it: an index carries its node; texts, marks and pictures are
// read from the node when they are painted.
class TPackageTreeRows : public QAbstractItemModel {
 public:
  // The adapter holds no rule about check marks: it reports the clicked node through this callback
  // and leaves the change to the view and the package model.
  TPackageTreeRows(QObject* parent, std::function<void(TPackageTreeNode&)> clicked)
      : QAbstractItemModel(parent), clicked_(std::move(clicked)) {}

  // The pointer changes between the two reset calls, so that the view drops its indexes into the
  // old tree before it asks for rows of the new one.
  void setPackageModel(TPackageModel* model) {
    beginResetModel();
    model_ = model;
    endResetModel();
  }
  // The model's tree was built anew.
  void reset() {
    // A reset makes the view forget its indexes, selection, opened and hidden rows; after a
    // rebuild those would point to nodes that are no longer in the tree.
    beginResetModel();
    endResetModel();
  }
  // Every row's marks and texts may have changed: one notice per parent's rows.
  void changedAll() {
    if (model_ != nullptr) changedBelow(model_->root(), QModelIndex());
  }

  // An index of another model is refused, since its internal pointer would not be a node and the
  // cast would go wrong.
  TPackageTreeNode* nodeOf(const QModelIndex& index) const {
    return index.isValid() && index.model() == this ? static_cast<TPackageTreeNode*>(index.internalPointer()) : nullptr;
  }
  // The root has no row of its own and gives an invalid index, as Qt expects for the top level.
  // Other nodes know their row, so no search among the siblings is needed.
  QModelIndex indexOf(const TPackageTreeNode* node, int column = 0) const {
    if (model_ == nullptr || node == nullptr || node == &model_->root() || node->parent == nullptr) return {};
    return createIndex(static_cast<int>(node->row), column, const_cast<TPackageTreeNode*>(node));
  }

  // An invalid parent stands for the root, whose children are the top rows. A row or column out of
  // range gives an invalid index; both columns of a row carry the same node.
  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override {
    const TPackageTreeNode* above = parent.isValid() ? nodeOf(parent) : rootNode();
    if (above == nullptr || row < 0 || column < 0 || column > 1 || static_cast<size_t>(row) >= above->children.size()) {
      return {};
    }
    return createIndex(row, column, above->children[static_cast<size_t>(row)].get());
  }
  // A top row's parent node is the root, for which indexOf answers an invalid index; that tells Qt
  // the row lies at the top.
  QModelIndex parent(const QModelIndex& index) const override {
    const TPackageTreeNode* node = nodeOf(index);
    return node != nullptr ? indexOf(node->parent) : QModelIndex();
  }
  int rowCount(const QModelIndex& parent = QModelIndex()) const override {
    // By Qt's convention children hang below the first column; without this the status column
    // would seem to have the same subtree again.
    if (parent.isValid() && parent.column() != 0) return 0;
    const TPackageTreeNode* node = parent.isValid() ? nodeOf(parent) : rootNode();
    return node != nullptr ? static_cast<int>(node->children.size()) : 0;
  }
  int columnCount(const QModelIndex& /*parent*/ = QModelIndex()) const override { return 2; }

  Qt::ItemFlags flags(const QModelIndex& index) const override {
    const TPackageTreeNode* node = nodeOf(index);
    if (node == nullptr) return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Without this flag the item delegate ignores clicks on the box, so a package whose mark is
    // fixed still shows it but does not reach setData.
    if (index.column() == 0 && node->checkEnabled) flags |= Qt::ItemIsUserCheckable;
    return flags;
  }
  QVariant data(const QModelIndex& index, int role) const override {
    const TPackageTreeNode* node = nodeOf(index);
    if (node == nullptr || node->package == nullptr) return {};
    const TInstallPackage& package = *node->package;
    if (index.column() == 0) {
      switch (role) {
        case Qt::DisplayRole:
          return fromSystemText(package.name());
        case Qt::DecorationRole:
          // at() throws when the image index lies beyond the picture list, instead of reading past
          // its end.
          return TPackageTreeView::statusImages().at(static_cast<size_t>(statusImageIndex(package)));
        case Qt::CheckStateRole:
          return node->checkState == TCheckState::checked ? Qt::Checked
                 : node->checkState == TCheckState::mixed ? Qt::PartiallyChecked
                                                          : Qt::Unchecked;
        default:
          return {};
      }
    }
    switch (role) {
      case Qt::DisplayRole:
        // Text and colour depend on the check mark as well as on the package, which is why a click
        // must repaint this column too.
        return fromSystemText(statusColumnText(package, node->isChecked()));
      case Qt::ForegroundRole:
        return QBrush(colorOf(statusColor(package, node->isChecked())));
      default:
        return {};
    }
  }
  // A click on the check box (or the space key on the row): the package model decides what it does, whatever
  // mark the click asked for.
  bool setData(const QModelIndex& index, const QVariant& /*value*/, int role) override {
    TPackageTreeNode* node = nodeOf(index);
    if (role != Qt::CheckStateRole || node == nullptr || index.column() != 0) return false;
    // No dataChanged is sent here: the callback ends in refresh, which announces the rows after
    // the model has decided.
    clicked_(*node);
    return true;
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    if (section == 0) return QStringLiteral("Package");
    if (section == 1) return QStringLiteral("Status");
    return {};
  }

 private:
  // Without a package model there is no root, and rowCount then answers 0: an empty tree.
  const TPackageTreeNode* rootNode() const { return model_ != nullptr ? &model_->root() : nullptr; }
  // Sends one range per parent, over both columns: three children give the range from (0,0) to
  // (2,1). It then goes down into children that have children themselves, since a range covers one
  // parent's rows.
  void changedBelow(const TPackageTreeNode& node, const QModelIndex& parent) {
    if (node.children.empty()) return;
    const int last = static_cast<int>(node.children.size()) - 1;
    emit dataChanged(index(0, 0, parent), index(last, 1, parent));
    for (const auto& child : node.children) {
      if (!child->children.empty()) changedBelow(*child, indexOf(child.get()));
    }
  }

  TPackageModel* model_ = nullptr;
  std::function<void(TPackageTreeNode&)> clicked_;
};

TPackageTreeView::TPackageTreeView(QWidget* parent)
    : QTreeView(parent), rows_(new TPackageTreeRows(this, [this](TPackageTreeNode& node) { checkClickedOn(node); })) {
  // setModel gives the view a new selection model, so the connection to selectionChanged has to be
  // made after it.
  setModel(rows_);
  header()->resizeSection(0, kNameWidth);
  header()->setStretchLastSection(true);
  // Lets the view measure one row and use that height for the rest, which keeps a very large tree
  // quick to lay out.
  setUniformRowHeights(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &TPackageTreeView::packageSelected);
}

void TPackageTreeView::setPackageModel(TPackageModel* model) {
  model_ = model;
  rows_->setPackageModel(model);
  rebuild();
}

// The order matters: the reset clears opened and hidden rows, then showAllRows sets them anew from
// the nodes. The signal is sent by hand because a reset clears the selection without
// selectionChanged.
void TPackageTreeView::rebuild() {
  rows_->reset();
  showAllRows();
  emit packageSelected();
}

void TPackageTreeView::showAllRows() {
  if (model_ == nullptr) return;
  // Every package is open; only those with children need telling, which costs nothing before the view lays
  // its rows out anew (expandAll would look at every row of a tree of many packages at once).
  for (TPackageTreeNode* node : model_->nodes()) {
    if (!node->children.empty()) setExpanded(indexOf(node), true);
    if (!node->checkVisible) setRowHidden(static_cast<int>(node->row), indexOf(node->parent), true);
  }
}

// Selection, opened rows and scroll position stay, as the rows are announced as changed and not
// reset.
void TPackageTreeView::refresh() { rows_->changedAll(); }

QModelIndex TPackageTreeView::indexOf(const TPackageTreeNode* node) const { return rows_->indexOf(node); }

TPackageTreeNode* TPackageTreeView::nodeOf(const QModelIndex& index) const { return rows_->nodeOf(index); }

TPackageTreeNode* TPackageTreeView::selectedNode() const {
  // A selected row may give an index for both columns; they carry the same node, so the first one
  // will do.
  const QModelIndexList selected = selectionModel()->selectedIndexes();
  return selected.isEmpty() ? nullptr : nodeOf(selected.front());
}

void TPackageTreeView::clickCheck(TPackageTreeNode& node) {
  const QModelIndex index = indexOf(&node);
  // The root, or a node while no model is set, has no row to click.
  if (!index.isValid()) return;
  // What a click on the box does to the row; the model then decides.
  const bool checked = rows_->data(index, Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked;
  // The value sent is what a user's click would ask for; setData ignores it and passes on the
  // node.
  rows_->setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

void TPackageTreeView::checkClickedOn(TPackageTreeNode& node) {
  if (model_ == nullptr) return;
  // The model may refuse the click, or change other rows with it: the rows show its marks again.
  model_->clickCheck(node);
  // The rows are refreshed before the signal goes out, so listeners find the tree already showing
  // the model's marks.
  refresh();
  emit checkClicked();
}

}  // namespace vd

#include "installer/ui/PackageTreeView.h"

#include <QHeaderView>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "installer/PackageModel.h"
#include "platform/CodePage.h"

namespace vd {
namespace {

constexpr int kNodeRole = Qt::UserRole + 1;
constexpr int kNameWidth = 250;

QString fromSystemText(const std::string& text) { return QString::fromStdU16String(platform::toWide(text)); }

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

TPackageTreeView::TPackageTreeView(QWidget* parent) : QTreeWidget(parent) {
  setColumnCount(2);
  setHeaderLabels({QStringLiteral("Package"), QStringLiteral("Status")});
  header()->resizeSection(0, kNameWidth);
  header()->setStretchLastSection(true);
  setUniformRowHeights(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setSelectionMode(QAbstractItemView::SingleSelection);
  connect(this, &QTreeWidget::itemChanged, this, &TPackageTreeView::rowChanged);
  connect(this, &QTreeWidget::itemSelectionChanged, this, &TPackageTreeView::packageSelected);
}

void TPackageTreeView::setPackageModel(TPackageModel* model) {
  model_ = model;
  rebuild();
}

void TPackageTreeView::rebuild() {
  updating_ = true;
  clear();
  if (model_ != nullptr) {
    for (const auto& child : model_->root().children) addRows(*child, nullptr);
  }
  expandAll();
  updating_ = false;
  emit packageSelected();
}

void TPackageTreeView::addRows(TPackageTreeNode& node, QTreeWidgetItem* parentRow) {
  auto* row = parentRow != nullptr ? new QTreeWidgetItem(parentRow) : new QTreeWidgetItem(this);
  row->setData(0, kNodeRole, QVariant::fromValue(reinterpret_cast<quintptr>(&node)));
  showNode(row);
  for (const auto& child : node.children) addRows(*child, row);
}

void TPackageTreeView::showNode(QTreeWidgetItem* row) {
  const TPackageTreeNode* node = nodeOf(row);
  if (node == nullptr || node->package == nullptr) return;
  const TInstallPackage& package = *node->package;
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (node->checkEnabled) flags |= Qt::ItemIsUserCheckable;
  row->setFlags(flags);
  const Qt::CheckState state = node->checkState == TCheckState::checked  ? Qt::Checked
                               : node->checkState == TCheckState::mixed ? Qt::PartiallyChecked
                                                                        : Qt::Unchecked;
  row->setCheckState(0, state);
  row->setText(0, fromSystemText(package.name()));
  row->setIcon(0, statusImages().at(static_cast<size_t>(statusImageIndex(package))));
  row->setText(1, fromSystemText(statusColumnText(package, node->isChecked())));
  row->setForeground(1, colorOf(statusColor(package, node->isChecked())));
  row->setHidden(!node->checkVisible);
}

void TPackageTreeView::refresh() {
  updating_ = true;
  for (QTreeWidgetItemIterator it(this); *it != nullptr; ++it) showNode(*it);
  updating_ = false;
  viewport()->update();
}

QTreeWidgetItem* TPackageTreeView::rowOf(const TPackageTreeNode* node) const {
  for (QTreeWidgetItemIterator it(const_cast<TPackageTreeView*>(this)); *it != nullptr; ++it) {
    if (nodeOf(*it) == node) return *it;
  }
  return nullptr;
}

TPackageTreeNode* TPackageTreeView::nodeOf(const QTreeWidgetItem* row) const {
  if (row == nullptr) return nullptr;
  return reinterpret_cast<TPackageTreeNode*>(row->data(0, kNodeRole).value<quintptr>());
}

TPackageTreeNode* TPackageTreeView::selectedNode() const {
  const QList<QTreeWidgetItem*> selected = selectedItems();
  return selected.isEmpty() ? nullptr : nodeOf(selected.front());
}

void TPackageTreeView::clickCheck(TPackageTreeNode& node) {
  QTreeWidgetItem* row = rowOf(&node);
  if (row == nullptr) return;
  // What a click on the box does to the row; the model then decides.
  row->setCheckState(0, row->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

void TPackageTreeView::rowChanged(QTreeWidgetItem* row, int column) {
  if (updating_ || column != 0 || model_ == nullptr) return;
  TPackageTreeNode* node = nodeOf(row);
  if (node == nullptr) return;
  // The row shows what the click asked for; the model may refuse it, so the rows show its marks again.
  model_->clickCheck(*node);
  refresh();
  emit checkClicked();
}

}  // namespace vd

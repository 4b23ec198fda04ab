// The package tree of the packages page: the package model's nodes with their check boxes (a required
// package shows a grey check), status texts in the status colours and status pictures. A click on a check
// box goes to the model (which refuses what a package does not allow and rebuilds the download list); the
// tree then shows the model's marks again. The main form fills it after every reload of the model. The rows
// are read from the model's nodes as they are painted, so that a tree of a hundred thousand packages is
// shown at once and a click repaints what shows.
#pragma once

#include <QIcon>
#include <QTreeView>

#include <vector>

namespace vd {

class TPackageModel;
class TPackageTreeRows;
struct TPackageTreeNode;

class TPackageTreeView : public QTreeView {
  Q_OBJECT

 public:
  explicit TPackageTreeView(QWidget* parent = nullptr);

  // The model is not owned; nil empties the tree.
  void setPackageModel(TPackageModel* model);
  TPackageModel* packageModel() const { return model_; }
  // Shows the model's tree again after it was built anew: all rows expanded, hidden packages left out.
  void rebuild();
  // Shows the model's check marks, texts and pictures again on the rows.
  void refresh();

  // The row of a node and the node of a row; an invalid index and nil when there is none.
  QModelIndex indexOf(const TPackageTreeNode* node) const;
  TPackageTreeNode* nodeOf(const QModelIndex& index) const;
  // The selected row's node; nil without a selection.
  TPackageTreeNode* selectedNode() const;
  // Clicks the check box of the node's row, as the user does.
  void clickCheck(TPackageTreeNode& node);

  // The pictures of the first column, by image index (0 a package without files, 1..5 by status).
  static const std::vector<QIcon>& statusImages();

 signals:
  // A check box was clicked (whether the model took the change or not).
  void checkClicked();
  // The selected package changed.
  void packageSelected();

 private:
  // Opens every package with children and hides the packages the model does not show.
  void showAllRows();
  void checkClickedOn(TPackageTreeNode& node);

  TPackageModel* model_ = nullptr;
  TPackageTreeRows* rows_;
};

}  // namespace vd

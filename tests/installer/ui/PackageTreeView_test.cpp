// The package tree of the packages page over the package model: check boxes as the model keeps them (a
// required package grey and fixed), clicks that the model refuses or passes on to children and parents,
// status texts and colours, pictures, and packages the tree does not show.
#include "installer/ui/PackageTreeView.h"

#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#include "installer/PackageModel.h"
#include "tools/vdufbuilder/VdufBuilder.h"
#include "tests/support/TestSandbox.h"

namespace vd {
namespace {

namespace fs = std::filesystem;

class PackageTreeTest : public ::testing::Test {
 protected:
  void load(const std::string& packages, bool firstInstallation = true) {
    fs::create_directories(program_);
    test::writeBinaryFile(working_ / "versions.xml",
                          "<?xml version=\"1.0\"?>\n<versions>" + packages + "</versions>");
    TPackageContext context;
    context.programFolder = program_;
    context.languageCode = "ENU";
    context.firstInstallation = firstInstallation;
    model_ = std::make_unique<TPackageModel>(context, working_);
    model_->reloadTree();
    tree_.setPackageModel(model_.get());
  }
  QModelIndex row(const char* id, int column = 0) {
    const QModelIndex first = tree_.indexOf(model_->findNode(id));
    return first.sibling(first.row(), column);
  }
  QString text(const char* id, int column) { return row(id, column).data().toString(); }
  Qt::CheckState checkState(const char* id) { return row(id).data(Qt::CheckStateRole).value<Qt::CheckState>(); }
  void click(const char* id) { tree_.clickCheck(*model_->findNode(id)); }

  test::TestSandbox sandbox_;
  fs::path program_ = sandbox_.root() / "program";
  fs::path working_ = sandbox_.root();
  std::unique_ptr<TPackageModel> model_;
  TPackageTreeView tree_;
};

const char kNested[] =
    R"(<package id="office" default="T"><name>Office</name>)"
    R"(  <package id="word" default="T"><name>Word add-in</name><file name="dlls\word.dll" required="1.0"/></package>)"
    R"(  <package id="excel"><name>Excel add-in</name><file name="dlls\excel.dll" required="1.0"/></package>)"
    R"(</package>)"
    R"(<package id="core" required="T"><name>Core</name><file name="Vendalore.exe" required="2.0"/></package>)"
    R"(<package id="secret" hidden="T"><name>Hidden</name><file name="hidden.dll" required="1.0"/></package>)";

TEST_F(PackageTreeTest, RowsShowTheModelsMarksTextsAndPictures) {
  load(kNested);
  ASSERT_EQ(tree_.model()->rowCount(), 3);
  EXPECT_EQ(text("office", 0), "Office");
  EXPECT_EQ(tree_.model()->rowCount(row("office")), 2);
  EXPECT_EQ(row("word").parent(), row("office"));
  EXPECT_EQ(row("excel").row(), 1);
  EXPECT_TRUE(tree_.isExpanded(row("office")));
  EXPECT_EQ(checkState("office"), Qt::PartiallyChecked);  // a checked child makes the parent mixed
  EXPECT_EQ(checkState("word"), Qt::Checked);
  EXPECT_EQ(checkState("excel"), Qt::Unchecked);
  EXPECT_EQ(checkState("core"), Qt::PartiallyChecked);  // required: the grey check
  EXPECT_TRUE(row("word").flags() & Qt::ItemIsUserCheckable);
  EXPECT_TRUE(tree_.isRowHidden(row("secret").row(), QModelIndex()));
  EXPECT_FALSE(tree_.isRowHidden(row("core").row(), QModelIndex()));

  EXPECT_EQ(text("word", 1), "Install");
  EXPECT_EQ(row("word", 1).data(Qt::ForegroundRole).value<QBrush>().color(), QColor(0, 0, 0x80));  // navy
  EXPECT_EQ(text("excel", 1), "No Change");
  EXPECT_EQ(row("excel", 1).data(Qt::ForegroundRole).value<QBrush>().color(), QColor(0xC0, 0xC0, 0xC0));  // silver
  EXPECT_EQ(text("office", 1), "");  // a package without files shows no status
  EXPECT_EQ(TPackageTreeView::statusImages().size(), 6u);
  EXPECT_FALSE(row("word").data(Qt::DecorationRole).value<QIcon>().isNull());
}

TEST_F(PackageTreeTest, ClicksGoThroughTheModel) {
  load(kNested);
  int clicks = 0;
  QObject::connect(&tree_, &TPackageTreeView::checkClicked, [&] { ++clicks; });

  click("core");  // a required package refuses
  EXPECT_EQ(checkState("core"), Qt::PartiallyChecked);
  click("office");  // a mixed parent becomes unchecked, and its children with it
  EXPECT_EQ(checkState("office"), Qt::Unchecked);
  EXPECT_EQ(checkState("word"), Qt::Unchecked);
  click("excel");  // a checked child makes its parent mixed again
  EXPECT_EQ(checkState("excel"), Qt::Checked);
  EXPECT_EQ(checkState("office"), Qt::PartiallyChecked);
  EXPECT_EQ(text("excel", 1), "Install");
  EXPECT_EQ(clicks, 3);

  // The space key on the current row, as the user gives it.
  tree_.setCurrentIndex(row("excel"));
  QTest::keyClick(&tree_, Qt::Key_Space);
  EXPECT_EQ(model_->findNode("excel")->checkState, TCheckState::unchecked);
  EXPECT_EQ(checkState("excel"), Qt::Unchecked);
  EXPECT_EQ(clicks, 4);
}

TEST_F(PackageTreeTest, TheSelectedPackageIsTold) {
  load(kNested);
  int selections = 0;
  QObject::connect(&tree_, &TPackageTreeView::packageSelected, [&] { ++selections; });
  EXPECT_EQ(tree_.selectedNode(), nullptr);
  tree_.setCurrentIndex(row("word"));
  EXPECT_EQ(tree_.selectedNode(), model_->findNode("word"));
  EXPECT_GE(selections, 1);
  tree_.setPackageModel(nullptr);
  EXPECT_EQ(tree_.model()->rowCount(), 0);
  EXPECT_EQ(tree_.selectedNode(), nullptr);
}

}  // namespace
}  // namespace vd

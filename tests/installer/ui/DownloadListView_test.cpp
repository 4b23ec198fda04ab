// The download list of the installation page: what a row shows as the session tells its rows, the progress
// bar laid over the status cell of the downloading row, large sizes shown in proportion, and which rows lie
// wholly in view.
#include "installer/ui/DownloadListView.h"

#include <QHeaderView>
#include <QProgressBar>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vd {
namespace {

struct TListFixture {
  TListFixture() {
    page.resize(540, 300);
    bar = new QProgressBar(&page);
    list = new TDownloadListView(bar, &page);
    list->setGeometry(8, 8, 524, 284);
    page.show();
  }
  void add(const std::string& name, int64_t packed, bool required) {
    TDownloadRow row;
    row.displayName = name;
    row.packedSize = packed;
    row.required = required;
    row.statusText = "for download";
    rows.push_back(row);
    list->rowAdded(row);
  }
  void setState(size_t index, TVersionDownloadState state, const std::string& status) {
    rows[index].state = state;
    rows[index].statusText = status;
    list->rowsChanged(rows);
  }
  QWidget page;
  QProgressBar* bar = nullptr;
  TDownloadListView* list = nullptr;
  std::vector<TDownloadRow> rows;
};

TEST(DownloadListView, RowsShowWhatTheSessionTellsOfThem) {
  struct Case {
    TVersionDownloadState state;
    const char* status;
  };
  const Case cases[] = {
      {TVersionDownloadState::waiting, "for download"}, {TVersionDownloadState::downloaded, "downloaded"},
      {TVersionDownloadState::canceled, "canceled"},    {TVersionDownloadState::failed, "failed Connection refused"},
      {TVersionDownloadState::uninstall, "uninstall"},  {TVersionDownloadState::downloading, ""},
  };
  TListFixture f;
  f.add("Client", 2048, false);
  f.add("Help", 0, true);
  ASSERT_EQ(f.list->topLevelItemCount(), 2);
  QTreeWidgetItem* row = f.list->topLevelItem(0);
  EXPECT_EQ(row->text(0), "Client");
  EXPECT_EQ(row->text(1), "2 KB");
  EXPECT_EQ(f.list->topLevelItem(1)->text(0), "Help (required)");
  EXPECT_EQ(f.list->topLevelItem(1)->text(1), "");  // no size known
  ASSERT_NE(f.list->rowData(row), nullptr);
  EXPECT_EQ(f.list->rowData(row)->displayName, "Client");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    f.setState(0, c.state, c.status);
    EXPECT_EQ(row->text(2).toStdString(), c.status);
    EXPECT_EQ(row->toolTip(0).toStdString(), c.status);  // the hint of a row is its status
  }
  f.list->rowsCleared();
  EXPECT_EQ(f.list->topLevelItemCount(), 0);
}

TEST(DownloadListView, TheBarLiesOverTheStatusCellOfTheDownloadingRow) {
  TListFixture f;
  f.add("Client", 2048, false);
  f.add("Help", 4096, false);
  f.list->downloadProgress(true, 200, 50);
  EXPECT_FALSE(f.bar->isVisible());  // no row downloads yet
  f.setState(1, TVersionDownloadState::downloading, "");
  f.list->downloadProgress(true, 200, 50);
  EXPECT_TRUE(f.bar->isVisible());
  EXPECT_EQ(f.bar->maximum(), 200);
  EXPECT_EQ(f.bar->value(), 50);
  const QRect cell = f.list->visualRect(f.list->model()->index(1, 2));
  const QPoint topLeft = f.page.mapFromGlobal(f.list->viewport()->mapToGlobal(cell.topLeft()));
  EXPECT_EQ(f.bar->geometry(), QRect(topLeft, QSize(cell.width() + 1, cell.height())));
  EXPECT_GT(topLeft.y(), f.list->geometry().top() + f.list->header()->height());  // below the header

  // A package over 2 GiB is shown in proportion.
  f.list->downloadProgress(true, int64_t{1} << 40, int64_t{1} << 39);
  EXPECT_NEAR(static_cast<double>(f.bar->value()) / f.bar->maximum(), 0.5, 1e-6);
  f.list->downloadProgress(false, 0, 0);
  EXPECT_FALSE(f.bar->isVisible());
}

TEST(DownloadListView, OnlyRowsInsideTheListCountAsWhollyVisible) {
  TListFixture f;
  for (int i = 0; i < 60; ++i) f.add("Package " + std::to_string(i), 1024, false);
  EXPECT_TRUE(f.list->isRowWhollyVisible(0));
  EXPECT_FALSE(f.list->isRowWhollyVisible(59));
  EXPECT_FALSE(f.list->isRowWhollyVisible(60));
  // A downloading row out of view gets no bar.
  f.setState(59, TVersionDownloadState::downloading, "");
  f.list->downloadProgress(true, 100, 10);
  EXPECT_FALSE(f.bar->isVisible());
}

}  // namespace
}  // namespace vd

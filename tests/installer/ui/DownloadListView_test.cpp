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
    list->rowsAdded({row});
  }
  void setState(size_t index, TVersionDownloadState state, const std::string& status) {
    rows[index].state = state;
    rows[index].statusText = status;
    list->rowsChanged({{index, rows[index]}});
  }
  // What the list shows in a cell, for a role.
  std::string cell(int row, int column, int role = Qt::DisplayRole) const {
    return list->model()->index(row, column).data(role).toString().toStdString();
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
  ASSERT_EQ(f.list->rowCount(), 2);
  EXPECT_EQ(f.cell(0, 0), "Client");
  EXPECT_EQ(f.cell(0, 1), "2 KB");
  EXPECT_EQ(f.cell(1, 0), "Help (required)");
  EXPECT_EQ(f.cell(1, 1), "");  // no size known
  ASSERT_NE(f.list->rowData(0), nullptr);
  EXPECT_EQ(f.list->rowData(0)->displayName, "Client");
  EXPECT_EQ(f.list->rowData(2), nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    f.setState(0, c.state, c.status);
    EXPECT_EQ(f.cell(0, 2), c.status);
    EXPECT_EQ(f.cell(0, 0, Qt::ToolTipRole), c.status);  // the hint of a row is its status
    EXPECT_EQ(f.cell(1, 2), "for download") << "the other row stays as it was";
  }
  // A change of a row the list does not hold is left out.
  f.list->rowsChanged({{7, f.rows[0]}});
  EXPECT_EQ(f.list->rowCount(), 2);
  f.list->rowsCleared();
  EXPECT_EQ(f.list->rowCount(), 0);
}

TEST(DownloadListView, ARebuildsRowsArriveTogetherAfterTheRowsThere) {
  TListFixture f;
  f.add("Client", 2048, false);
  std::vector<TDownloadRow> more(3);
  for (size_t i = 0; i < more.size(); ++i) {
    more[i].displayName = "Part " + std::to_string(i);
    more[i].statusText = "for download";
  }
  more[2].state = TVersionDownloadState::downloading;  // a row that arrives downloading carries the bar
  more[2].statusText.clear();
  f.list->rowsAdded(more);
  ASSERT_EQ(f.list->rowCount(), 4);
  EXPECT_EQ(f.cell(0, 0), "Client");
  EXPECT_EQ(f.cell(1, 0), "Part 0");
  EXPECT_EQ(f.cell(3, 0), "Part 2");
  f.list->downloadProgress(true, 10, 5);
  EXPECT_TRUE(f.bar->isVisible());
  f.list->rowsAdded({});
  EXPECT_EQ(f.list->rowCount(), 4);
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

// The download list of the installation page: what a row shows for each state of its entry, the progress
// bar laid over the status cell of the downloading row, large sizes shown in proportion, and which rows lie
// wholly in view.
#include "installer/ui/DownloadListView.h"

#include <QHeaderView>
#include <QProgressBar>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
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
  TQERNVersionDownload& add(const std::string& name, int64_t packed, bool required, bool uninstall = false) {
    items.push_back(std::make_unique<TQERNVersionDownload>(name, name + ".dll", name, "1.0", "", packed, packed * 2,
                                                           required, uninstall));
    list->addRow(*items.back());
    return *items.back();
  }
  QWidget page;
  QProgressBar* bar = nullptr;
  TDownloadListView* list = nullptr;
  std::vector<std::unique_ptr<TQERNVersionDownload>> items;
};

TEST(DownloadListView, RowsShowTheirEntriesStateByState) {
  struct Case {
    int state;
    const char* status;
  };
  const Case cases[] = {
      {qvdWaiting, "for download"}, {qvdDownloaded, "downloaded"}, {qvdCanceled, "canceled"},
      {qvdUninstall, "uninstall"},  {qvdDownloading, ""},
  };
  TListFixture f;
  TQERNVersionDownload& client = f.add("Client", 2048, false);
  TQERNVersionDownload& help = f.add("Help", 0, true);
  ASSERT_EQ(f.list->topLevelItemCount(), 2);
  QTreeWidgetItem* row = f.list->topLevelItem(0);
  EXPECT_EQ(row->text(0), "Client");
  EXPECT_EQ(row->text(1), "2 KB");
  EXPECT_EQ(f.list->topLevelItem(1)->text(0), "Help (required)");
  EXPECT_EQ(f.list->topLevelItem(1)->text(1), "");  // no size known
  EXPECT_EQ(TDownloadListView::entryOf(row), &client);
  EXPECT_EQ(f.list->rowOf(help), f.list->topLevelItem(1));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    client.setState(c.state);
    f.list->invalidateRows();
    EXPECT_EQ(row->text(2).toStdString(), c.status);
    EXPECT_EQ(row->toolTip(0).toStdString(), c.status);  // the hint of a row is its status
  }
  f.list->clearRows();
  EXPECT_EQ(f.list->topLevelItemCount(), 0);
}

TEST(DownloadListView, TheBarLiesOverTheStatusCellOfTheDownloadingRow) {
  TListFixture f;
  f.add("Client", 2048, false);
  TQERNVersionDownload& help = f.add("Help", 4096, false);
  help.setState(qvdDownloading);
  f.list->setProgressVisible(true);
  f.list->setProgress(200, 50);
  EXPECT_TRUE(f.bar->isVisible());
  EXPECT_EQ(f.bar->maximum(), 200);
  EXPECT_EQ(f.bar->value(), 50);
  const QRect cell = f.list->visualRect(f.list->model()->index(1, 2));
  const QPoint topLeft = f.page.mapFromGlobal(f.list->viewport()->mapToGlobal(cell.topLeft()));
  EXPECT_EQ(f.bar->geometry(), QRect(topLeft, QSize(cell.width() + 1, cell.height())));
  EXPECT_GT(topLeft.y(), f.list->geometry().top() + f.list->header()->height());  // below the header

  // A package over 2 GiB is shown in proportion.
  f.list->setProgress(int64_t{1} << 40, int64_t{1} << 39);
  EXPECT_NEAR(static_cast<double>(f.bar->value()) / f.bar->maximum(), 0.5, 1e-6);
  f.list->setProgressVisible(false);
  EXPECT_FALSE(f.bar->isVisible());
}

TEST(DownloadListView, OnlyRowsInsideTheListCountAsWhollyVisible) {
  TListFixture f;
  for (int i = 0; i < 60; ++i) f.add("Package " + std::to_string(i), 1024, false);
  EXPECT_TRUE(f.list->isRowWhollyVisible(*f.items.front()));
  EXPECT_FALSE(f.list->isRowWhollyVisible(*f.items.back()));
  TQERNVersionDownload stranger("Other", "other.dll", "other", "1.0", "", 0, 0, false, false);
  EXPECT_FALSE(f.list->isRowWhollyVisible(stranger));
}

}  // namespace
}  // namespace vd

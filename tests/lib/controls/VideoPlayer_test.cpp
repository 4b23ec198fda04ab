#include "lib/controls/VideoPlayer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTimer>
#include <fstream>

#include "lib/controls/vdMessageDlgs.h"
#include "lib/controls/vdVideoPlayer.h"
#include "tests/lib/controls/DialogTestSupport.h"
#include "tests/support/TestSandbox.h"

namespace vd {
namespace {

TEST(VideoPlayer, WithoutAFlashPlayerAMovieStaysUnplayed) {
  test::TestSandbox sandbox;
  std::filesystem::path movie = sandbox.root() / "intro.swf";
  std::ofstream(movie) << "FWS";
  TVideoPlayer player;
  EXPECT_FALSE(player.PlayButtonShown());
  player.SetMovieURLs(movie.string(), "");
  EXPECT_TRUE(player.PlayButtonShown());
  bool asked = false;
  player.OnGoPlay = [&](TVideoPlayer&, bool& done) { asked = true, done = false; };
  player.GoPlay();
  EXPECT_TRUE(asked);
  EXPECT_TRUE(player.FlashFailed());
  EXPECT_FALSE(player.Playing());
  EXPECT_TRUE(player.PlayButtonShown());
}

TEST(VideoPlayer, ALocalCopyIsUsedAndAFailedDownloadIsShownOnce) {
  test::TestSandbox sandbox;
  TVideoPlayer player;
  // A local non-empty copy: no download.
  const std::string url = "http://127.0.0.1:9/intro.swf";
  std::filesystem::path copy = getMovieFileName(url, "", 1).fileName;
  std::ofstream(copy) << "FWS";
  player.SetMovieURLs(url, "");
  player.GoPlay();
  EXPECT_FALSE(player.Downloading());
  EXPECT_TRUE(player.FlashFailed());

  // No copy: the download fails (nothing listens there) and says so.
  std::filesystem::remove(copy);
  QSignalSpy ended(&player, &TVideoPlayer::DownloadEnded);
  // The message comes once the download has failed, so look for it until it is there.
  QString shown;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (auto* form = qobject_cast<TvdDialogForm*>(QApplication::activeModalWidget())) {
      for (QLabel* label : form->findChildren<QLabel*>()) shown += label->text();
      form->close();
    }
  });
  poll.start(20);
  player.GoPlay();
  EXPECT_TRUE(player.Downloading());
  ASSERT_TRUE(ended.wait(30000));
  EXPECT_TRUE(player.DownloadFailed());
  EXPECT_TRUE(shown.contains(QStringLiteral("Unable to play video"))) << shown.toStdString();
  EXPECT_FALSE(std::filesystem::exists(copy)) << "nothing is kept";
  // Until GoPlay again, Play does not retry.
  player.Play(true);
  EXPECT_FALSE(player.Downloading());
}

}  // namespace
}  // namespace vd

/*
 * Exercises TVideoPlayer and its helpers without a real Flash plugin: playing, stopping, the
 * first-frame picture, growth to the movie's size, downloads and failures. The fixture installs a
 * factory that gives the player fake Flash players, and these write what they are asked into a log
 * the tests read back. The movies are small SWF files made here, with just enough header for their
 * size to be read. Download tests use a local server and let the event loop run until the player
 * signals the end. The plain TEST cases leave the factory unset, so playback there has to fail.
 */
#include "lib/controls/VideoPlayer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <fstream>

#include "lib/common/ui/vdQtDispatcher.h"
#include "lib/common/vdHttpSend.h"
#include "lib/controls/ShockwaveFlash.h"
#include "lib/controls/vdMessageDlgs.h"
#include "lib/controls/vdVideoPlayer.h"
#include "tests/lib/controls/DialogTestSupport.h"
#include "tests/lib/controls/MovieTestServer.h"
#include "tests/support/TestSandbox.h"
#include "tools/qernserver/QernTestCertificates.h"

namespace vd {
namespace {

// An SWF file whose frame is width x height pixels (a 16-bit field width, then the four fields in twips).
std::string swfMovie(int width, int height) {
  // The order is xMin, xMax, yMin, yMax, at 20 twips to the pixel: 550 x 400 gives 0, 11000, 0,
  // 8000. The fields are signed 16-bit numbers in SWF, so a side must stay at or below 1638
  // pixels.
  const uint32_t fields[4] = {0, static_cast<uint32_t>(width) * 20, 0, static_cast<uint32_t>(height) * 20};
  std::vector<bool> bits;
  auto put = [&](uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) bits.push_back(((value >> i) & 1u) != 0);
  };
  // Five bits say how wide the four fields are, which makes 5 + 4 * 16 = 69 bits. Rounded up they
  // fill 9 bytes, and the unused low bits of the last byte stay zero.
  put(16, 5);
  for (uint32_t field : fields) put(field, 16);
  std::string rect((bits.size() + 7) / 8, '\0');
  // SWF packs bits from the highest of each byte downwards, so bit 0 of the list lands on 0x80 of
  // the first byte.
  for (size_t i = 0; i < bits.size(); ++i)
    if (bits[i]) rect[i / 8] = static_cast<char>(rect[i / 8] | (0x80 >> (i % 8)));
  std::string body = rect + std::string(64, '\x11');
  std::string head("FWS\x08", 4);
  // The length counts the 8 header bytes too and is stored lowest byte first: 8 + 9 + 64 = 81 for
  // movies of any size made here.
  const uint32_t length = static_cast<uint32_t>(8 + body.size());
  for (int i = 0; i < 4; ++i) head += static_cast<char>((length >> (8 * i)) & 0xFF);
  return head + body;
}

// A Flash player that records what its control asked and paints its frame in one colour.
struct FlashLog {
  std::vector<std::string> calls;
  // Players alive now, not players ever made: the constructor adds one and the destructor takes it
  // away, so 0 shows that the control has really been freed.
  int players = 0;
};

class FakeFlashPlayer : public IvdFlashPlayer {
 public:
  explicit FakeFlashPlayer(FlashLog& log) : log_(log) { ++log_.players; }
  ~FakeFlashPlayer() override { --log_.players; }
  void SetMovie(const std::u16string& movie) override {
    // Only the file name is logged, since the sandbox folder in front of it is not something a
    // test can compare with.
    log_.calls.push_back("movie " + std::filesystem::path(movie).filename().string());
  }
  void SetPlaying(bool playing) override { log_.calls.push_back(playing ? "playing" : "not playing"); }
  void Play() override { log_.calls.push_back("play"); }
  void Paint(QPainter& painter, const QRect& area) override { painter.fillRect(area, QColor(200, 0, 0)); }

 private:
  // Held by reference, so the log must outlive the player; the fixture owns it, and widgets made
  // in a test body are gone before the fixture is.
  FlashLog& log_;
};

class VideoPlayerWithFlash : public ::testing::Test {
 protected:
  void SetUp() override {
    installQtDispatcher();
    // The factory captures the fixture, so TearDown has to take it out again before the fixture
    // dies. That also leaves later tests without a Flash player unless they install one.
    setFlashPlayerFactory([this] { return std::make_unique<FakeFlashPlayer>(log); });
    movie = sandbox.root() / "intro.swf";
    // The stream is a temporary, closed at the end of this statement, so the whole movie is on
    // disk before a player opens it.
    std::ofstream(movie, std::ios::binary) << swfMovie(550, 400);
  }
  void TearDown() override {
    setFlashPlayerFactory(nullptr);
    freeMovieDownloaderThreads();
  }

  test::TestSandbox sandbox;
  FlashLog log;
  std::filesystem::path movie;
};

TEST_F(VideoPlayerWithFlash, PlaysInTheControlAndStopsByFreeingIt) {
  QWidget parent;
  parent.resize(800, 600);
  auto* player = new TVideoPlayer(&parent);
  // Painting with a first frame wanted would create a control and log calls of its own, which
  // would upset the exact call list expected below.
  player->ShowFirstFrame = false;
  player->setGeometry(10, 20, 300, 200);
  player->SetMovieURLs(movie.string(), "");
  parent.show();
  player->GoPlay();
  ASSERT_NE(player->Flash(), nullptr);
  EXPECT_TRUE(player->Playing());
  EXPECT_FALSE(player->PlayButtonShown());
  EXPECT_EQ(log.calls, std::vector<std::string>({"playing", "movie intro.swf", "play"}));
  EXPECT_EQ(player->Flash()->geometry(), player->rect()) << "the control fills the player";
  // The fake reports no size, so these numbers come from the movie's own header: 11000 / 20 = 550
  // and 8000 / 20 = 400.
  EXPECT_EQ(player->MovieWidth(), 550);
  EXPECT_EQ(player->MovieHeight(), 400);
  EXPECT_EQ(player->geometry(), QRect(10, 20, 300, 200)) << "no growth without AutoSize";
  player->resize(320, 210);
  EXPECT_EQ(player->Flash()->geometry(), player->rect());

  player->Play(false);
  EXPECT_EQ(player->Flash(), nullptr);
  EXPECT_EQ(log.players, 0);
  EXPECT_FALSE(player->Playing());
  EXPECT_TRUE(player->PlayButtonShown());
}

TEST_F(VideoPlayerWithFlash, TheFirstFrameIsTakenFromTheControlAndFittedIntoThePanel) {
  TVideoPlayer player;
  player.resize(400, 300);
  player.SetMovieURLs(movie.string(), "");
  const QImage shown = player.grab().toImage();
  ASSERT_FALSE(player.FirstFrame().isNull());
  // The picture takes the panel's full size, neither the movie's 550 x 400 nor the 400 x 290 that
  // keeping its proportions would give.
  EXPECT_EQ(player.FirstFrame().size(), QSize(400, 300));
  EXPECT_EQ(player.FrameRect(), QRect(0, 0, 400, 300));
  EXPECT_EQ(player.Flash(), nullptr) << "the control was only lent for the picture";
  EXPECT_EQ(log.players, 0);
  EXPECT_FALSE(player.Playing());
  // This is the colour FakeFlashPlayer::Paint fills with, so finding it proves that the picture
  // went through the control and onto the widget.
  EXPECT_EQ(QColor(shown.pixel(5, 5)), QColor(200, 0, 0));
  // Taken once; a stop makes it stale again.
  log.calls.clear();
  player.grab();
  EXPECT_TRUE(log.calls.empty());
  player.Play(false);
  player.grab();
  EXPECT_FALSE(log.calls.empty());
}

TEST_F(VideoPlayerWithFlash, AnUnalignedPlayerGrowsToTheMovieInTenSteps) {
  QWidget parent;
  parent.resize(900, 700);
  auto* player = new TVideoPlayer(&parent);
  player->ShowFirstFrame = false;
  player->AutoSize = true;
  player->setGeometry(100, 50, 200, 120);
  player->SetMovieURLs(movie.string(), "");
  parent.show();
  std::vector<QRect> steps;
  QTimer watch;
  // Notes a geometry only when it differs from the last one. The timer fires only when the event
  // loop gets to it and can miss steps on a busy machine, so the test asks for at least two
  // geometries rather than ten.
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (steps.empty() || steps.back() != player->geometry()) steps.push_back(player->geometry());
  });
  watch.start(1);
  player->GoPlay();
  EXPECT_TRUE(QTest::qWaitFor([&] { return player->size() == QSize(550, 400); }, 60000));
  EXPECT_EQ(player->geometry(), QRect(100, 50, 550, 400)) << "anchored left and top";
  EXPECT_GE(steps.size(), 2u) << "grown in steps, not at once";
}

// Each step covers a tenth of the way, counted from the start and not from the previous step. Step
// 1 gives 200 + 350 / 10 = 235 by 120 + 280 / 10 = 148. Anchored right and bottom, the edges at
// 300 and 170 stay, so the corner moves to 300 - 235 = 65 and 170 - 148 = 22. With no anchors the
// result also keeps the right and bottom edges: 300 - 550 = -250.
TEST(VideoPlayerGrowth, StepsTowardTheMovieKeepTheAnchoredEdges) {
  const QRect start(100, 50, 200, 120);
  struct Case {
    int step;
    Qt::Edges anchors;
    QRect bounds;
  } cases[] = {
      {1, Qt::LeftEdge | Qt::TopEdge, QRect(100, 50, 235, 148)},
      {5, Qt::LeftEdge | Qt::TopEdge, QRect(100, 50, 375, 260)},
      {10, Qt::LeftEdge | Qt::TopEdge, QRect(100, 50, 550, 400)},
      {1, Qt::RightEdge | Qt::BottomEdge, QRect(65, 22, 235, 148)},
      {10, Qt::Edges(), QRect(-250, -230, 550, 400)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(videoGrowthStep(start, 550, 400, c.step, c.anchors), c.bounds) << "step " << c.step;
  }
  // Shrinking truncates toward the start as well.
  EXPECT_EQ(videoGrowthStep(QRect(0, 0, 100, 100), 95, 95, 1, Qt::LeftEdge | Qt::TopEdge), QRect(0, 0, 100, 100));
}

TEST_F(VideoPlayerWithFlash, AnAlignedPlayerGrowsItsFormWithinTheScreenLimit) {
  // Replaces the fixture's movie before the player is told of it; this one is wider than the
  // player but lower.
  std::ofstream(movie, std::ios::binary) << swfMovie(1100, 300);
  QWidget form;
  auto* layout = new QVBoxLayout(&form);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* player = new TVideoPlayer;
  player->ShowFirstFrame = false;
  player->AutoSize = true;
  layout->addWidget(player);
  form.move(300, 200);
  form.resize(1000, 400);
  form.show();
  // Lays the player out at once, without waiting for the event loop, so that growth starts from a
  // known width of 1000.
  layout->activate();
  ASSERT_EQ(player->width(), 1000);
  player->SetMovieURLs(movie.string(), "");
  player->GoPlay();
  // No waiting here: the form has its new size when GoPlay returns. Of the 100 pixels wanted only
  // 24 fit, and the form moves left by half of them, 300 - 12 = 288, which keeps it centred where
  // it was.
  EXPECT_EQ(form.width(), 1024) << "100 more would pass the 1024 limit";
  EXPECT_EQ(form.height(), 400) << "the movie is lower than the player";
  EXPECT_EQ(form.x(), 288);
  EXPECT_EQ(form.y(), 200);
}

TEST_F(VideoPlayerWithFlash, ADownloadedMovieIsKeptAndPlayed) {
  test::clearProxySettings();
  const auto certificates = test::makeQernTestCertificates(sandbox.root() / "tls");
  setHttpTrustedCAFile(certificates.caCertificate);
  test::MovieTestServer server(certificates.serverCertificate, certificates.serverKey);
  ASSERT_TRUE(server.running());
  // The padding makes the body 81 + 70000 = 70081 bytes, the value the progress bar must end on.
  // The header's own length does not count it, but the kept file must match to the last byte.
  const std::string bytes = swfMovie(320, 240) + std::string(70000, 'x');
  server.route("/intro.swf", "200 OK", bytes);
  TVideoPlayer player;
  player.ShowFirstFrame = false;
  player.resize(400, 300);
  player.SetMovieURLs(server.url("/intro.swf"), "");
  // The spy is connected before GoPlay, so no signal can slip past it.
  QSignalSpy ended(&player, &TVideoPlayer::DownloadEnded);
  player.GoPlay();
  EXPECT_TRUE(player.Downloading());
  ASSERT_NE(player.ProgressBar(), nullptr);
  ASSERT_TRUE(ended.wait(60000));
  setHttpTrustedCAFile({});
  EXPECT_FALSE(player.DownloadFailed());
  EXPECT_FALSE(player.ProgressBar()->isVisible());
  EXPECT_EQ(player.ProgressBar()->value(), static_cast<int>(bytes.size()));
  const TMovieFile kept = getMovieFileName(server.url("/intro.swf"), "", 0);
  ASSERT_TRUE(kept.found);
  std::ifstream in(kept.fileName, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);
  EXPECT_TRUE(player.Playing());
  EXPECT_EQ(log.calls.back(), "play");
  EXPECT_EQ(player.MovieWidth(), 320);
}

TEST_F(VideoPlayerWithFlash, APlayerFreedDuringItsDownloadIsNotCalledBack) {
  test::clearProxySettings();
  const auto certificates = test::makeQernTestCertificates(sandbox.root() / "tls");
  setHttpTrustedCAFile(certificates.caCertificate);
  test::MovieTestServer server(certificates.serverCertificate, certificates.serverKey);
  ASSERT_TRUE(server.running());
  // The last argument makes the server hold its answer until release(), which gives the test a
  // moment when the download is surely under way.
  server.route("/slow.swf", "200 OK", swfMovie(320, 240) + std::string(70000, 'x'), "", true);
  auto player = std::make_unique<TVideoPlayer>();
  player->SetMovieURLs(server.url("/slow.swf"), "");
  player->GoPlay();
  ASSERT_TRUE(player->Downloading());
  EXPECT_TRUE(QTest::qWaitFor([&] { return server.holding(); }, 60000));
  // The order matters: the player goes while the server still holds the answer, and only then is
  // the answer let go, so the download ends with its player already gone.
  player.reset();
  server.release();
  // The download runs to its end in the list; its handlers no longer lead to the player.
  freeMovieDownloaderThreads();
  setHttpTrustedCAFile({});
  EXPECT_EQ(log.players, 0);
  EXPECT_FALSE(getMovieFileName(server.url("/slow.swf"), "", 0).found) << "nobody kept the movie";
}

TEST(VideoPlayer, WithoutAFlashPlayerAMovieStaysUnplayed) {
  installQtDispatcher();
  test::TestSandbox sandbox;
  std::filesystem::path movie = sandbox.root() / "intro.swf";
  std::ofstream(movie) << "FWS";
  TVideoPlayer player;
  EXPECT_FALSE(player.PlayButtonShown());
  player.SetMovieURLs(movie.string(), "");
  EXPECT_TRUE(player.PlayButtonShown());
  bool asked = false;
  // Leaving done false hands the request back to the player, which then tries to play by itself;
  // FlashFailed below shows that it did.
  player.OnGoPlay = [&](TVideoPlayer&, bool& done) { asked = true, done = false; };
  player.GoPlay();
  EXPECT_TRUE(asked);
  EXPECT_TRUE(player.FlashFailed());
  EXPECT_FALSE(player.Playing());
  EXPECT_TRUE(player.PlayButtonShown());
  EXPECT_EQ(player.Flash(), nullptr);
  player.grab();
  EXPECT_TRUE(player.FirstFrame().isNull()) << "no player, no first frame";
}

TEST(VideoPlayer, ALocalCopyIsUsedAndAFailedDownloadIsShownOnce) {
  installQtDispatcher();
  test::TestSandbox sandbox;
  TVideoPlayer player;
  // A local non-empty copy: no download.
  const std::string url = "http://127.0.0.1:9/intro.swf";
  // Asks for the name under which a copy of this address would be kept, so the file written there
  // is the one the player finds.
  std::filesystem::path copy = getMovieFileName(url, "", 1).fileName;
  std::ofstream(copy) << "FWS";
  player.SetMovieURLs(url, "");
  player.GoPlay();
  EXPECT_FALSE(player.Downloading());
  // Failing for want of a Flash player shows that playback got as far as the local copy instead of
  // turning to the network.
  EXPECT_TRUE(player.FlashFailed());

  // No copy: the download fails (nothing listens there) and says so.
  std::filesystem::remove(copy);
  QSignalSpy ended(&player, &TVideoPlayer::DownloadEnded);
  // The message comes once the download has failed, so look for it until it is there.
  QString shown;
  QTimer poll;
  // The message is modal and nobody is there to answer it, so the timer reads its labels and
  // closes it. It is started before GoPlay so that the message cannot come up unattended.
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

/*
 * Checks a control that draws through a player supplied by a replaceable factory. Without a
 * factory, or with one that returns null, construction throws and leaves no child in the owner;
 * with one, calls on the control reach the player in order. The factory is global, so each test
 * clears it at the end to keep it from reaching the next.
 */
#include "lib/controls/ShockwaveFlash.h"

#include <gtest/gtest.h>

#include <QPainter>

#include "lib/common/vdOle.h"

namespace vd {
namespace {

TEST(ShockwaveFlash, WithoutAPlayerTheControlCannotBeMade) {
  setFlashPlayerFactory(nullptr);
  EXPECT_FALSE(isFlashPlayerInstalled());
  QWidget owner;
  try {
    TShockwaveFlash flash(&owner);
    FAIL() << "a control without a player";
  } catch (const EOleSysError& error) {
    // The code is compared as unsigned because the constant has its top bit set and would be
    // negative as a signed 32-bit value.
    EXPECT_EQ(static_cast<uint32_t>(error.ErrorCode()), 0x80040154u) << "class not registered";
  }
  EXPECT_TRUE(owner.findChildren<QWidget*>().isEmpty()) << "nothing is left behind";
  // A factory that makes no player is no player either.
  setFlashPlayerFactory([] { return std::unique_ptr<IvdFlashPlayer>(); });
  EXPECT_THROW(TShockwaveFlash flash(&owner), EOleSysError);
  setFlashPlayerFactory(nullptr);
}

// Records calls in a list the test owns, so the entries can still be read after the control and
// its player are gone. Paint fills green and logs nothing.
struct Calls : IvdFlashPlayer {
  std::vector<std::string>* log;
  explicit Calls(std::vector<std::string>* to) : log(to) {}
  void SetMovie(const std::u16string& movie) override {
    log->push_back("movie " + QString::fromStdU16String(movie).toStdString());
  }
  void SetPlaying(bool playing) override { log->push_back(playing ? "playing" : "stopped"); }
  void Play() override { log->push_back("play"); }
  void Paint(QPainter& painter, const QRect& area) override { painter.fillRect(area, Qt::green); }
};

TEST(ShockwaveFlash, APluggedInPlayerGetsTheControlsCalls) {
  std::vector<std::string> log;
  setFlashPlayerFactory([&] { return std::make_unique<Calls>(&log); });
  EXPECT_TRUE(isFlashPlayerInstalled());
  {
    TShockwaveFlash flash;
    flash.resize(40, 30);
    flash.SetPlaying(true);
    flash.SetMovie(u"/videos/intro.swf");
    flash.Play();
    EXPECT_TRUE(flash.Playing());
    EXPECT_EQ(flash.Movie(), u"/videos/intro.swf");
    EXPECT_EQ(flash.GetWindow(), &flash);
    EXPECT_FALSE(flash.Destroying());
    // The point (20, 15) is the middle of the 40 by 30 control, and its green shows that the
    // player's Paint drew there.
    EXPECT_EQ(QColor(flash.grab().toImage().pixel(20, 15)), QColor(Qt::green));
  }
  // Compared after the control's scope has ended, so an extra call made during destruction would
  // show up as well.
  EXPECT_EQ(log, std::vector<std::string>({"playing", "movie /videos/intro.swf", "play"}));
  setFlashPlayerFactory(nullptr);
}

}  // namespace
}  // namespace vd

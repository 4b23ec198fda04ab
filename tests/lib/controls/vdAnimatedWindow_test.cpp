/*
 * Tests the spinner window that floats over a host widget, and the function that blends one frame
 * with its mask. The blending is checked on single pixels without a window. The window tests share
 * a fixture with a shown, active form, a host inside it and two image lists, and create the
 * spinner centred on that host. Starting, hiding and returning happen through the event loop, so
 * the tests wait for visibility and then check position, frame or clipping.
 */
#include "lib/controls/vdAnimatedWindow.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#include "lib/controls/vdImageList.h"

namespace vd {
namespace {

// RGB32 carries no transparency, so any opacity in a composite must come from the mask.
QImage solidSquare(QColor color, int size = 32) {
  QImage image(size, size, QImage::Format_RGB32);
  image.fill(color);
  return image;
}

TEST(ComposeAnimationFrame, TheMaskGivesEachPixelItsOpacity) {
  const QImage frame = solidSquare(QColor(200, 100, 50), 1);
  struct Case {
    QColor mask;
    QRgb expected;
    const char* why;
  };
  // In the third case the mask's mean is (90 + 120 + 151) / 3 = 120, which becomes the alpha. Red
  // is then 200 * 120 / 255 = 94.1, cut to 94, and blue is 50 * 120 / 255 = 23.5, cut to 23.
  const Case cases[] = {
      {QColor(255, 255, 255), qRgba(200, 100, 50, 255), "white shows the frame unchanged"},
      {QColor(0, 0, 0), qRgba(0, 0, 0, 0), "black makes it fully transparent"},
      {QColor(90, 120, 151), qRgba(94, 47, 23, 120), "the mean of the mask, premultiplied and truncated"},
  };
  for (const Case& c : cases) {
    const QImage composite = ComposeAnimationFrame(frame, solidSquare(c.mask, 1));
    EXPECT_EQ(composite.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(composite.pixel(0, 0), c.expected) << c.why;
  }
  EXPECT_EQ(ComposeAnimationFrame(frame, QImage()).pixel(0, 0), qRgba(200, 100, 50, 255)) << "no mask: opaque";
}

class AnimatedWindowTest : public ::testing::Test {
 protected:
  // Frames 0, 1 and 2 are red, green and blue, with a single white mask image for them. The form
  // is activated here because the spinner runs only while the host's window is active.
  AnimatedWindowTest() : frames(32, 32), mask(32, 32) {
    for (QColor color : {QColor(Qt::red), QColor(Qt::green), QColor(Qt::blue)}) frames.Add(solidSquare(color));
    mask.Add(solidSquare(Qt::white));
    form.setGeometry(100, 100, 300, 200);
    host = new QWidget(&form);
    host->setGeometry(50, 40, 120, 100);
    form.show();
    activate(form);
  }

  // Activation is granted by the window system later, so this waits for it and answers false on a
  // timeout.
  static bool activate(QWidget& window) {
    window.activateWindow();
    return QTest::qWaitForWindowActive(&window);
  }
  // The point (60, 50) is the middle of the 120 by 100 host. The window also has the host as its
  // Qt parent, so the returned pointer must go before the fixture's form does, or it would be
  // deleted twice.
  std::unique_ptr<TAnimatedWindow> make() {
    const QPoint centre = host->mapToGlobal(QPoint(60, 50));
    return std::unique_ptr<TAnimatedWindow>(ShowAnimatedWindowHere(host, centre.x(), centre.y(), &frames, &mask));
  }
  bool showsAgain(TAnimatedWindow& window) {
    return QTest::qWaitFor([&] { return window.isVisible(); }, 5000);
  }

  TvdImageList frames;
  TvdImageList mask;
  QWidget form;
  QWidget* host;
};

TEST_F(AnimatedWindowTest, NoFramesNoWindow) {
  TvdImageList empty(32, 32);
  // Both an empty list and a null list give a null pointer instead of a window.
  EXPECT_EQ(ShowAnimatedWindowHere(host, 0, 0, &empty, &mask), nullptr);
  EXPECT_EQ(ShowAnimatedWindowHere(host, 0, 0, nullptr, &mask), nullptr);
}

TEST_F(AnimatedWindowTest, ShownNotAnimatingTakesTheFrameSizeAndNeverTheFocus) {
  auto window = make();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->size(), QSize(32, 32));
  EXPECT_FALSE(window->Animating());
  EXPECT_EQ(window->TransparentWindow(), 180);
  EXPECT_EQ(window->TransparentColor(), fromQColor(Qt::red)) << "the first frame's top-left pixel";
  EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowTransparentForInput)) << "clicks go to the window below";
  EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
  EXPECT_TRUE(form.isActiveWindow()) << "the host's window stays active";
  EXPECT_EQ(window->parent(), host) << "destroyed with its host";
}

TEST_F(AnimatedWindowTest, RunsCentredOnTheHostWhileItsWindowIsActive) {
  ASSERT_TRUE(form.isActiveWindow());
  auto window = make();
  window->SetAnimationInterval(20);
  window->StartAnimation();
  ASSERT_TRUE(showsAgain(*window));
  // Half of the 32 pixel frame is 16, so the top-left corner lies 16 pixels left of and above the
  // host's centre.
  EXPECT_EQ(window->pos(), host->mapToGlobal(QPoint(60 - 16, 50 - 16)));
  EXPECT_TRUE(QTest::qWaitFor([&] { return window->FrameIndex() == 2; }, 5000)) << "the frames advance";
  // No events run between the wait and this read, so the frame is still number 2, and the white
  // mask leaves its blue unchanged.
  EXPECT_EQ(window->Composite().pixelColor(5, 5), QColor(Qt::blue));

  window->StopAnimation();
  EXPECT_FALSE(window->isVisible()) << "stopping hides it at once";

  QWidget other;
  other.show();
  ASSERT_TRUE(activate(other));
  window->StartAnimation();
  // Staying hidden can't be waited for as an event, so the test allows a fixed time in which a
  // wrong show would appear.
  QTest::qWait(400);
  EXPECT_FALSE(window->isVisible()) << "not while another window is active";
  ASSERT_TRUE(activate(form));
  EXPECT_TRUE(showsAgain(*window)) << "back once the host's window is active again";
}

TEST_F(AnimatedWindowTest, MovingTheHostsWindowHidesItUntilTheMovesEnd) {
  auto window = make();
  window->StartAnimation();
  ASSERT_TRUE(showsAgain(*window));
  form.move(160, 130);
  // Checked without running the event loop, so the hiding must happen within the move itself.
  EXPECT_FALSE(window->isVisible());
  ASSERT_TRUE(showsAgain(*window));
  EXPECT_EQ(window->pos(), host->mapToGlobal(QPoint(60 - 16, 50 - 16)));
}

TEST_F(AnimatedWindowTest, APartOfTheHostOutsideItsParentClipsTheSpinner) {
  auto window = make();
  window->StartAnimation();
  ASSERT_TRUE(showsAgain(*window));
  // Qt answers an empty region when a widget has no mask, so empty means unclipped here, not fully
  // hidden.
  EXPECT_TRUE(window->mask().isEmpty()) << "wholly inside: no clipping";
  // The host hangs over the form's right edge so that the spinner's right half is outside.
  host->setGeometry(300 - 60 - 8, 40, 120, 100);
  ASSERT_TRUE(showsAgain(*window));
  // The host's centre is now at x = 232 + 60 = 292, so the spinner spans 276 to 308 while the form
  // ends at 300. Columns 0 to 23 remain, which includes column 2 and excludes column 30.
  const QRegion visible = window->mask();
  EXPECT_FALSE(visible.isEmpty());
  EXPECT_TRUE(visible.contains(QPoint(2, 16)));
  EXPECT_FALSE(visible.contains(QPoint(30, 16)));
}

}  // namespace
}  // namespace vd

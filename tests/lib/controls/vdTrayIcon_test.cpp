/*
 * Drives the tray icon through the messages a notification area would send and reads the outcome
 * from Shell(), the main form and the event handlers. The fixture ties together an image list, a
 * shown main form and the icon under test. What becomes visible depends on the combined state of
 * active, loaded, visibility flags and application window, so the order of the set-up calls
 * matters in each test. Timer work is mostly stepped by hand; a few tests wait for the real
 * timers.
 */
#include "lib/controls/vdTrayIcon.h"

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/controls/vdImageList.h"

namespace vd {
namespace {

QImage solidIcon(QColor color) {
  QImage image(16, 16, QImage::Format_RGB32);
  image.fill(color);
  return image;
}

// The colour in the middle of the icon the notification area shows.
QColor shownColour(TvdTrayIcon& icon) {
  // The images are filled with a single colour, so one pixel from the middle tells which of them
  // is shown.
  return icon.Shell().Icon().pixmap(16, 16).toImage().pixelColor(8, 8);
}

// Steps the timers' work by hand, so that the tests need not wait for them.
class SteppedTrayIcon : public TvdTrayIcon {
 public:
  using TvdTrayIcon::AnimationTick;
  using TvdTrayIcon::ClickTimerFired;
  using TvdTrayIcon::TvdTrayIcon;
};

class TrayIconTest : public ::testing::Test {
 protected:
  TrayIconTest() : icons(16, 16) {
    // The list holds red at 0, green at 1 and blue at 2. Magenta for the application's icon is in
    // neither the list nor a test's own icon, so falling back to it can be recognised.
    for (QColor color : {QColor(Qt::red), QColor(Qt::green), QColor(Qt::blue)}) icons.Add(solidIcon(color));
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(solidIcon(Qt::magenta))));
    form.resize(200, 100);
    form.show();
    icon.SetMainForm(&form);
    // The part before the bar is the short hint that becomes the tip.
    icon.SetHint("Vendalore Update|Downloads the updates");
  }
  // The window icon belongs to the whole application, so it is reset for the tests that follow.
  ~TrayIconTest() override { QApplication::setWindowIcon(QIcon()); }

  void press(unsigned down, unsigned up) {
    icon.HandleTrayMessage(down, QPoint(5, 5), {});
    icon.HandleTrayMessage(up, QPoint(5, 5), {});
  }

  // Members are destroyed in reverse order, so the icon goes first, while the list and the form it
  // was given pointers to still exist. Keep it last.
  TvdImageList icons;
  QWidget form;
  SteppedTrayIcon icon;
};

TEST_F(TrayIconTest, ActivatingPutsTheIconWithItsShortHintIntoTheNotificationArea) {
  icon.Loaded();
  EXPECT_FALSE(icon.Shell().Shown());
  icon.SetActive(true);
  EXPECT_TRUE(icon.IconAdded());
  EXPECT_TRUE(icon.Shell().Shown());
  EXPECT_EQ(icon.Shell().Tip(), "Vendalore Update");
  icon.SetHint(std::string(200, 'x'));
  EXPECT_EQ(icon.Shell().Tip().size(), 127) << "a changed hint reaches the shown icon, cut to the tip's size";
  icon.SetActive(false);
  EXPECT_FALSE(icon.Shell().Shown());
}

TEST_F(TrayIconTest, TheIconIndexPicksTheImageOrFallsBack) {
  icon.SetActive(true);
  // The list has the indices 0 to 2, so 3 is the first one past its end.
  icon.SetIcons(&icons);
  struct Case {
    int index;
    QIcon own;
    QColor expected;
    const char* why;
  };
  const QIcon yellow(QPixmap::fromImage(solidIcon(Qt::yellow)));
  const Case cases[] = {
      {1, QIcon(), Qt::green, "inside the list: its image"},
      {3, yellow, Qt::yellow, "past the list: the icon of its own"},
      {-1, yellow, Qt::yellow, "below the list likewise"},
      {5, QIcon(), Qt::magenta, "without one: the application's icon"},
  };
  for (const Case& c : cases) {
    icon.SetIcon(c.own);
    icon.SetIconIndex(c.index);
    EXPECT_EQ(shownColour(icon), c.expected) << c.why;
  }
}

TEST_F(TrayIconTest, TheAnimationCyclesThroughTheImages) {
  icon.SetIcons(&icons);
  std::vector<int> told;
  icon.OnAnimate = [&](TvdTrayIcon*, int index) { told.push_back(index); };
  icon.SetAnimated(true);
  EXPECT_FALSE(icon.Animating()) << "no animation before the icon is there";
  icon.SetActive(true);
  EXPECT_TRUE(icon.Animating());
  for (int i = 0; i < 4; ++i) icon.AnimationTick();
  // The first tick already moves on from image 0, and after 2 the cycle wraps: 1, 2, 0, 1.
  EXPECT_EQ(told, (std::vector<int>{1, 2, 0, 1}));
  EXPECT_EQ(shownColour(icon), QColor(Qt::green));

  icon.SetAutoAnimate(false);
  // The handler is still told on this tick, but of the unchanged index 1; a step would have given
  // 2.
  icon.AnimationTick();
  EXPECT_EQ(told.back(), 1) << "without AutoAnimate the handler steps the icon itself";

  icon.SetAutoAnimate(true);
  icon.SetIconIndex(0);
  // The base is where the cycle wraps to: from 0 the ticks go to 1 and 2, then back to 1 and never
  // to 0.
  icon.SetAnimationIconBase(1);
  told.clear();
  for (int i = 0; i < 4; ++i) icon.AnimationTick();
  EXPECT_EQ(told, (std::vector<int>{1, 2, 1, 2})) << "the cycle starts at the base";

  icon.SetDelay(20);
  int ticks = 0;
  icon.OnAnimate = [&](TvdTrayIcon*, int) { ++ticks; };
  EXPECT_TRUE(QTest::qWaitFor([&] { return ticks >= 2; }, 5000)) << "the timer drives it at the delay";
}

TEST_F(TrayIconTest, ARestartedNotificationAreaGetsTheIconBack) {
  icon.SetIcons(&icons);
  icon.SetAnimated(true);
  icon.SetActive(true);
  ASSERT_EQ(icon.Shell().AddCount(), 1);
  // A new notification area knows none of the old icons, so an active icon must be added a second
  // time although it counts as shown already.
  icon.HandleTaskbarCreated();
  EXPECT_EQ(icon.Shell().AddCount(), 2);
  EXPECT_TRUE(icon.Shell().Shown());
  EXPECT_TRUE(icon.Animating());

  icon.SetActive(false);
  icon.HandleTaskbarCreated();
  EXPECT_FALSE(icon.Shell().Shown()) << "an inactive icon stays away";
}

TEST_F(TrayIconTest, ASingleClickWaitsForTheDoubleClickTime) {
  int clicks = 0;
  int doubleClicks = 0;
  icon.OnClick = [&](TvdTrayIcon*) { ++clicks; };
  icon.OnDblClick = [&](TvdTrayIcon*) { ++doubleClicks; };
  icon.SetActive(true);

  press(WM_LBUTTONDOWN, WM_LBUTTONUP);
  EXPECT_EQ(clicks, 0) << "not before the double-click time";
  EXPECT_TRUE(QTest::qWaitFor([&] { return clicks == 1; }, 5000));

  // This press starts the wait for a single click again, and the double-click message has to
  // cancel it. Waiting 150 ms beyond the interval gives a click that was wrongly kept the time to
  // fire.
  press(WM_LBUTTONDOWN, WM_LBUTTONUP);
  icon.HandleTrayMessage(WM_LBUTTONDBLCLK, QPoint(5, 5), {});
  QTest::qWait(QApplication::doubleClickInterval() + 150);
  EXPECT_EQ(clicks, 1) << "a double click drops the pending click";
  EXPECT_EQ(doubleClicks, 1);

  // A double click ends with a button release of its own, which has no matching press and must not
  // count as a new click.
  icon.HandleTrayMessage(WM_LBUTTONUP, QPoint(5, 5), {});
  QTest::qWait(QApplication::doubleClickInterval() + 150);
  EXPECT_EQ(clicks, 1) << "a button that did not go down on the icon makes no click";
}

TEST_F(TrayIconTest, MinimizingHidesTheApplicationAndAClickRestoresIt) {
  icon.SetVisibility(tv(tvVisibleTaskBar) | tv(tvAutoHide) | tv(tvRestoreClick) | tv(tvAutoHideIcon));
  icon.Loaded();
  icon.SetActive(true);
  EXPECT_FALSE(icon.IconAdded()) << "with tvAutoHideIcon no icon while the application shows";

  form.showMinimized();
  // The window's change of state is handled through the event loop, so the events need time to run
  // before the checks.
  QTest::qWait(50);
  EXPECT_FALSE(form.isVisible()) << "minimizing with tvAutoHide takes the window off the taskbar";
  EXPECT_FALSE(icon.ApplicationVisible());
  // Hiding also clears tvVisibleTaskBar and restoring sets it again, so the flag follows the state
  // of the application and does not keep what was set.
  EXPECT_FALSE(hasVisibility(icon.Visibility(), tvVisibleTaskBar));
  EXPECT_TRUE(icon.Shell().Shown()) << "and the icon appears";

  press(WM_LBUTTONDOWN, WM_LBUTTONUP);
  // The click is acted on only when the double-click time has run out; firing the timer by hand
  // saves that wait.
  icon.ClickTimerFired();
  EXPECT_TRUE(form.isVisible());
  EXPECT_FALSE(form.isMinimized());
  EXPECT_TRUE(icon.ApplicationVisible());
  EXPECT_TRUE(hasVisibility(icon.Visibility(), tvVisibleTaskBar));
  EXPECT_FALSE(icon.Shell().Shown()) << "the icon goes with tvAutoHideIcon";
}

TEST_F(TrayIconTest, WithoutTheTaskbarEntryTheFormStartsHidden) {
  icon.SetVisibility(tv(tvAutoHide));  // as the installer's background mode sets it
  icon.SetActive(true);
  icon.Loaded();
  EXPECT_FALSE(form.isVisible());
  EXPECT_FALSE(icon.ApplicationVisible());
  EXPECT_TRUE(icon.Shell().Shown());

  icon.SetVisibility(tv(tvAutoHide) | tv(tvVisibleTaskBar));
  EXPECT_TRUE(form.isVisible()) << "adding tvVisibleTaskBar restores it";
  icon.SetVisibility(tv(tvAutoHide));
  EXPECT_FALSE(form.isVisible()) << "removing it hides it again";
}

TEST_F(TrayIconTest, DoubleClickUsesTheMenusDefaultAndTheVisibility) {
  QMenu menu;
  QAction* open = menu.addAction("Open");
  menu.setDefaultAction(open);
  int opened = 0;
  QObject::connect(open, &QAction::triggered, [&] { ++opened; });
  icon.SetPopupMenu(&menu);
  icon.SetVisibility(tv(tvVisibleTaskBar) | tv(tvMinimizeDbClick) | tv(tvRestoreDbClick));
  icon.SetActive(true);

  // One double click does two things: it triggers the menu's default action and toggles the
  // application. The second therefore raises opened to 2, where the right button's double click
  // leaves it.
  icon.HandleTrayMessage(WM_LBUTTONDBLCLK, QPoint(5, 5), {});
  EXPECT_EQ(opened, 1);
  EXPECT_FALSE(form.isVisible()) << "tvMinimizeDbClick hides the visible application";
  icon.HandleTrayMessage(WM_LBUTTONDBLCLK, QPoint(5, 5), {});
  EXPECT_TRUE(form.isVisible()) << "tvRestoreDbClick brings it back";
  icon.HandleTrayMessage(WM_RBUTTONDBLCLK, QPoint(5, 5), {});
  EXPECT_EQ(opened, 2) << "only the left button's double click does more";
}

TEST_F(TrayIconTest, TheContextRequestMayBeHandledByTheOwner) {
  QMenu menu;
  menu.addAction("Exit");
  icon.SetPopupMenu(&menu);
  QPoint askedAt;
  bool handle = true;
  // The handler's last argument decides: true keeps the popup menu closed, false lets it open. As
  // handle is captured by reference, changing it below affects the next request.
  icon.OnContextPopup = [&](TvdTrayIcon*, QPoint at, bool& handled) {
    askedAt = at;
    handled = handle;
  };
  icon.HandleTrayMessage(WM_CONTEXTMENU, QPoint(30, 40), {});
  EXPECT_EQ(askedAt, QPoint(30, 40));
  EXPECT_FALSE(menu.isVisible());
  handle = false;
  // The keyboard's selection of the icon takes the same way as the context menu message.
  icon.HandleTrayMessage(NIN_KEYSELECT, QPoint(30, 40), {});
  EXPECT_TRUE(menu.isVisible());
  menu.hide();
}

TEST_F(TrayIconTest, BalloonsAreCountedAndTakenAway) {
  icon.SetActive(true);
  int shown = 0;
  int clicked = 0;
  icon.OnBalloonShow = [&](TvdTrayIcon*) { ++shown; };
  icon.OnBalloonClick = [&](TvdTrayIcon*) {
    ++clicked;
    // The exception must not leave HandleTrayMessage, and the balloon has to go all the same. The
    // count is raised before the throw so that the call can be seen.
    throw std::runtime_error("ignored");
  };
  icon.ShowBalloonHint(u"Updates", u"Ready to install", bitInfo, 30000, false);
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(icon.Shell().BalloonText(), "Ready to install");
  icon.HandleTrayMessage(NIN_BALLOONUSERCLICK, QPoint(), {});
  EXPECT_EQ(clicked, 1);
  EXPECT_EQ(icon.Shell().BalloonText(), "") << "a clicked balloon goes";

  icon.ShowBalloonHint(u"Updates", u"Short", bitInfo, 50, false);
  EXPECT_TRUE(QTest::qWaitFor([&] { return icon.Shell().BalloonText().isEmpty(); }, 5000))
      << "a timeout below ten seconds is kept by the component";
}

}  // namespace
}  // namespace vd

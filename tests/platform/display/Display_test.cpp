// Whether the program has a display to show its windows on: the installer's start and the demonstrations ask
// before Qt's application object would abort on none.
#include "platform/display/Display.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/HeldNameService.h"

namespace vd::platform {
namespace {

// Without a display, or with an X display that does not answer, Qt would end the program with an abort; the
// program tells that it needs one instead. Only X is asked whether it answers, and only when Qt has nothing else
// to try.
TEST(checkDisplay, NeedsADisplayThatAnswersOrAPlatformNamed) {
  using State = TDisplayState;
  struct Case {
    std::map<std::string, std::string> environment;
    State expected;
    const char* why;
  };
  const Case cases[] = {
      {{}, State::missing, "nothing set"},
      {{{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}}, State::missing, "empty is unset"},
      {{{"DISPLAY", ":0"}}, State::available, "a live X display"},
      {{{"DISPLAY", ":99"}}, State::unreachable, "an X display whose server is gone"},
      {{{"WAYLAND_DISPLAY", "wayland-0"}}, State::available, "Wayland is left to Qt"},
      {{{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":99"}}, State::available, "Qt may choose Wayland"},
      {{{"QT_QPA_PLATFORM", "offscreen"}}, State::available, "drawn offscreen"},
      {{{"QT_QPA_PLATFORM", "offscreen"}, {"DISPLAY", ":99"}}, State::available, "offscreen needs no X"},
      {{{"QT_QPA_PLATFORM", "xcb;offscreen"}, {"DISPLAY", ":99"}}, State::available, "Qt falls back"},
      {{{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", ":99"}}, State::unreachable, "X alone, asked for"},
      {{{"QT_QPA_PLATFORM", "xcb:nograb"}, {"DISPLAY", ":99"}}, State::unreachable, "X with its options"},
      {{{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", ":0"}}, State::available, "X asked for, live"},
      {{{"QT_QPA_PLATFORM", "xcb"}, {"WAYLAND_DISPLAY", "wayland-0"}}, State::missing, "X asked for, none set"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> asked;
    const State state = checkDisplay(
        [&c](const char* name) -> const char* {
          const auto found = c.environment.find(name);
          return found == c.environment.end() ? nullptr : found->second.c_str();
        },
        [&asked](const char* display) {
          asked.emplace_back(display);
          return std::string_view(display) == ":0";
        });
    EXPECT_EQ(state, c.expected) << c.why;
    EXPECT_LE(asked.size(), 1u) << c.why;
  }
}

// The real connection: a display number that no server on this machine serves does not answer (and costs no
// wait: the local socket is refused at once).
TEST(checkDisplay, AnXDisplayWithoutAServerDoesNotAnswer) {
  EXPECT_FALSE(x11DisplayAnswers(":7391"));
  EXPECT_FALSE(x11DisplayAnswers("not a display name"));
}

// A display on a host whose name the name service never answers (or that drops the connect) does not answer
// either, within the time it is given: the installer's start once waited for it for ever, before it had said
// anything, and so did the demonstrations' look for a screen.
TEST(checkDisplay, AnXDisplayWhoseHostIsNeverLookedUpDoesNotAnswerInTime) {
  using namespace std::chrono_literals;
  std::optional<test::THeldNameService> names(std::in_place);
  const std::string display = test::heldHostName("display") + ":0";
  const auto started = std::chrono::steady_clock::now();
  auto answers = std::async(std::launch::async, [&] { return x11DisplayAnswers(display.c_str(), 300ms); });
  const bool ended = answers.wait_for(10s) == std::future_status::ready;
  const auto took = std::chrono::steady_clock::now() - started;
  names.reset();  // a connect still waiting for the name ends now
  EXPECT_TRUE(ended) << "the display's name was waited for";
  EXPECT_FALSE(answers.get());
  EXPECT_LT(took, 5s);
}

// A program that can work without a screen draws offscreen when the display it names does not answer, as
// when none is set; a platform chosen by hand stays chosen.
TEST(drawOffscreenWithoutDisplay, TakesADeadXDisplayForNone) {
  struct Case {
    const char* display;   // nullptr: unset
    const char* platform;  // nullptr: unset
    const char* expected;  // QT_QPA_PLATFORM afterwards, nullptr: unset
    const char* why;
  };
  const Case cases[] = {
      {nullptr, nullptr, "offscreen", "no display"},
      {":7391", nullptr, "offscreen", "an X display whose server is gone"},
      {":7391", "", "offscreen", "an empty choice is no choice"},
      {":7391", "xcb", "xcb", "chosen by hand"},
      {nullptr, "minimal", "minimal", "another platform chosen"},
  };
  const auto setOrUnset = [](const char* name, const char* value) {
    if (value == nullptr) {
      ::unsetenv(name);
    } else {
      ::setenv(name, value, 1);
    }
  };
  const std::string keptPlatform = std::getenv("QT_QPA_PLATFORM") ? std::getenv("QT_QPA_PLATFORM") : "";
  const bool hadPlatform = std::getenv("QT_QPA_PLATFORM") != nullptr;
  const std::string keptDisplay = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
  const bool hadDisplay = std::getenv("DISPLAY") != nullptr;
  const std::string keptWayland = std::getenv("WAYLAND_DISPLAY") ? std::getenv("WAYLAND_DISPLAY") : "";
  const bool hadWayland = std::getenv("WAYLAND_DISPLAY") != nullptr;
  ::unsetenv("WAYLAND_DISPLAY");
  for (const Case& c : cases) {
    setOrUnset("DISPLAY", c.display);
    setOrUnset("QT_QPA_PLATFORM", c.platform);
    EXPECT_FALSE(hasDisplay()) << c.why;
    drawOffscreenWithoutDisplay();
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (c.expected == nullptr) {
      EXPECT_EQ(platform, nullptr) << c.why;
    } else {
      EXPECT_STREQ(platform, c.expected) << c.why;
    }
  }
  setOrUnset("QT_QPA_PLATFORM", hadPlatform ? keptPlatform.c_str() : nullptr);
  setOrUnset("DISPLAY", hadDisplay ? keptDisplay.c_str() : nullptr);
  setOrUnset("WAYLAND_DISPLAY", hadWayland ? keptWayland.c_str() : nullptr);
}

}  // namespace
}  // namespace vd::platform

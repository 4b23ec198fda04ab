#include "platform/StopSignals.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/Sandbox.h"

namespace vd::platform {
namespace {

namespace fs = std::filesystem;

std::string fileText(const fs::path& file) {
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A program stopped half-way by a signal: its clean-ups run newest first (a registration that went runs no
// more), whatever the main thread is busy with, and it ends with 128 + the signal's number.
void stoppedHalfWay(int signal, const fs::path& log, const fs::path& folder) {
  TStopCleanups stops;
  const auto removeFolder = stops.add([folder] { fs::remove_all(folder); });
  const auto first = stops.add([log] { std::ofstream(log, std::ios::app) << "first;"; });
  const auto second = stops.add([log] { std::ofstream(log, std::ios::app) << "second;"; });
  {
    const auto gone = stops.add([log] { std::ofstream(log, std::ios::app) << "gone;"; });
  }
  ::raise(signal);
  // Busy elsewhere, as a demonstration waiting on its server is.
  std::this_thread::sleep_for(std::chrono::seconds(30));
  std::exit(0);
}

TEST(StopCleanups, ASignalRunsTheCleanupsAndEndsTheProgram) {
  // Forked, so that the child writes where this test looks.
  GTEST_FLAG_SET(death_test_style, "fast");
  struct Case {
    int signal;
    int exitCode;
    const char* why;
  };
  const Case cases[] = {
      {SIGTERM, 143, "a script's stop"},
      {SIGINT, 130, "Ctrl+C in a terminal"},
  };
  for (const Case& c : cases) {
    const fs::path log = sandboxRoot() / ("log-" + std::to_string(c.signal));
    const fs::path folder = sandboxRoot() / ("demo-" + std::to_string(c.signal));
    fs::create_directories(folder / "keys");
    std::ofstream(folder / "keys" / "ca.key") << "secret";
    EXPECT_EXIT(stoppedHalfWay(c.signal, log, folder), testing::ExitedWithCode(c.exitCode), "") << c.why;
    EXPECT_EQ(fileText(log), "second;first;") << c.why << ": newest first, a registration that went runs no more";
    EXPECT_FALSE(fs::exists(folder)) << c.why << ": the folder went";
  }
}

TEST(StopCleanups, WithoutASignalNothingRuns) {
  bool ran = false;
  {
    TStopCleanups stops;
    const auto registration = stops.add([&ran] { ran = true; });
  }
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace vd::platform

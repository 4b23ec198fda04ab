/*
 * Checks that a file in use by another process is recognised and refused for an exclusive open,
 * for two kinds of use: a file that is only mapped into memory, and a program file that is being
 * executed. Each test starts a real second process on a file in its sandbox, gives it time to take
 * hold, and kills it at the end. The mapping test also checks that the file becomes free again
 * once the holder is gone.
 */
#include "platform/FileInUse.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>

#include "platform/ProgramStart.h"
#include "tests/support/TestSandbox.h"

namespace vd::platform {
namespace {

namespace fs = std::filesystem;

// Starts a program that signals readiness by creating `ready`, and waits for that.
StartResult startHolder(const fs::path& program, const std::vector<std::string>& arguments, const fs::path& ready) {
  StartResult started = startProgram(program, arguments);
  // Polls 1000 times at 10 ms, so about 10 seconds at most. Running out of time is not reported:
  // the result still says started, and the caller's own checks then fail.
  for (int i = 0; i < 1000 && started.started() && !fs::exists(ready); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return started;
}

TEST(FileInUse, MappedByAnotherProcess) {
  test::TestSandbox sandbox;
  const fs::path python = findProgramInPath("python3");
  if (python.empty()) GTEST_SKIP() << "python3 is not installed";
  const fs::path file = sandbox.root() / "mapped.dll";
  const fs::path ready = sandbox.root() / "ready";
  // The temporary stream closes at the end of this statement, so the bytes are on file and this
  // process holds no descriptor when the holder maps it.
  std::ofstream(file) << "a library's bytes";
  // The file is mapped and its descriptor closed: only the mapping shows that it is in use.
  StartResult holder = startHolder(python,
                                   {"-c",
                                    "import ctypes, os, sys, time\n"
                                    "libc = ctypes.CDLL(None)\n"
                                    "libc.mmap.restype = ctypes.c_void_p\n"
                                    "libc.mmap.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int,\n"
                                    "                      ctypes.c_int, ctypes.c_int, ctypes.c_long]\n"
                                    "fd = os.open(sys.argv[1], os.O_RDONLY)\n"
                                    "assert libc.mmap(None, 16, 1, 1, fd, 0) not in (None, 2**64 - 1)\n"
                                    "os.close(fd)\n"
                                    "open(sys.argv[2], 'w').close()\n"
                                    "time.sleep(30)\n",
                                    file.string(), ready.string()},
                                   ready);
  ASSERT_TRUE(holder.started());
  EXPECT_TRUE(fileUsedByOtherProcess(file));
  EXPECT_EQ(tryOpenExclusive(file), ERROR_SHARING_VIOLATION);
  ::kill(holder.pid, SIGKILL);
  // SIGKILL takes effect asynchronously, so the mapping may outlive the call for a moment; up to
  // about 5 seconds are allowed.
  for (int i = 0; i < 500 && fileUsedByOtherProcess(file); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(tryOpenExclusive(file), 0);
}

TEST(FileInUse, RunningProgramCannotBeOpenedForWriting) {
  test::TestSandbox sandbox;
  const fs::path sleep = findProgramInPath("sleep");
  ASSERT_FALSE(sleep.empty());
  const fs::path copy = sandbox.root() / "sleep";
  fs::copy_file(sleep, copy);
  StartResult running = startProgram(copy, {"30"});
  ASSERT_TRUE(running.started());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(tryOpenExclusive(copy), ERROR_SHARING_VIOLATION);
  ::kill(running.pid, SIGKILL);
}

}  // namespace
}  // namespace vd::platform

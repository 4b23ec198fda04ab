#include "lib/common/commonShellExecute.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "lib/common/commonFunctions.h"
#include "lib/common/vdDispatcher.h"
#include "lib/common/vdExceptionHooks.h"
#include "platform/CodePage.h"
#include "platform/ShellOpen.h"

namespace vd {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A background thread of the list; `finished` is set as the last thing it does.
struct Worker {
  std::thread thread;
  std::shared_ptr<std::atomic<bool>> finished;
};

// Module state. Never destroyed: threads the end of the program did not wait for may still touch it.
struct State {
  std::mutex lock;  // the thread list and the call hooks
  std::vector<Worker> workers;
  TShellExecuteBeginCall beginCall;
  TShellExecuteEndCall endCall;
  // The callbacks waiting for their program's end.
  IntfPtr<TInterfaceList> callbacks{new TInterfaceList};

  // Waits for started programs and for the end of the workers: exit codes, the shut-down flag, the
  // lifetime tokens of exit handlers and `finished` all change under this mutex or signal through it.
  std::mutex waitLock;
  std::condition_variable waitChanged;
  bool shuttingDown = false;
};

State& state() {
  static State* s = new State;
  return *s;
}

void signalWaiters() {
  State& s = state();
  { std::lock_guard guard(s.waitLock); }
  s.waitChanged.notify_all();
}

struct Request {
  platform::ShellRequest shell;
  IntfPtr<IShellExecuteCallback> callback;
  std::promise<int> answer;  // the shell's result, set once
};

struct ProcessEnd {
  bool ended = false;
  int exitCode = 0;
};

void deliver(IntfPtr<IShellExecuteCallback> callback, uint32_t exitCode) {
  State& s = state();
  if (s.callbacks->Remove(IntfPtr<IInterface>(callback.get())) < 0) return;  // dropped by the program's end
  try {
    callback->ProcessFinished(exitCode);
  } catch (...) {
    reportExceptionTakeCurrent();
  }
}

// A completion that reaches the user-interface thread after shellExecuteFinalize finds its callback dropped
// and does nothing.
void postCompletion(const IntfPtr<IShellExecuteCallback>& callback, int exitCode) {
  vdDispatcher().post([callback, exitCode] { deliver(callback, static_cast<uint32_t>(exitCode)); });
}

// Opens the request; the shell's result.
int openOnce(Request& request, const std::shared_ptr<ProcessEnd>& end, std::weak_ptr<void>& handlerAlive) {
  platform::ShellRequest shell = request.shell;
  if (request.callback) {
    // The shell keeps a copy of the exit handler only while a program it started runs; the token inside
    // tells when the last copy is gone, which is how a document opener (no program to wait for) shows.
    std::shared_ptr<void> token(nullptr, [](auto) { signalWaiters(); });
    handlerAlive = token;
    shell.onExit = [end, token](int exitCode) {
      State& s = state();
      {
        std::lock_guard guard(s.waitLock);
        end->ended = true;
        end->exitCode = exitCode;
      }
      s.waitChanged.notify_all();
    };
  }
  return platform::shellOpen(shell);
}

void run(const std::shared_ptr<Request>& request, const std::shared_ptr<std::atomic<bool>>& finished) {
  State& s = state();
  bool answered = false;
  try {
    auto end = std::make_shared<ProcessEnd>();
    std::weak_ptr<void> handlerAlive;
    int result = openOnce(*request, end, handlerAlive);
    if (result <= 32) {
      std::error_code ec;
      const fs::path file(request->shell.file);
      if (fs::exists(file, ec) && isEXEFileNoDamage(file)) {
        request->shell.verb.clear();
        result = openOnce(*request, end, handlerAlive);
      }
    }
    request->answer.set_value(result);
    answered = true;

    if (request->callback && result > 32) {
      std::unique_lock wait(s.waitLock);
      while (!end->ended && !s.shuttingDown && !handlerAlive.expired()) s.waitChanged.wait_for(wait, 2s);
      if (end->ended) {
        const int exitCode = end->exitCode;
        wait.unlock();
        postCompletion(request->callback, exitCode);
      }
    }
  } catch (...) {
    reportExceptionTakeCurrent();
  }
  if (!answered) {
    try {
      request->answer.set_value(-1);
    } catch (...) {
    }
  }
  {
    std::lock_guard guard(s.waitLock);
    finished->store(true);
  }
  s.waitChanged.notify_all();
}

// Joins the threads that have ended; the caller holds s.lock.
void reapFinished(State& s) {
  auto done = std::partition(s.workers.begin(), s.workers.end(), [](const Worker& w) { return !w.finished->load(); });
  for (auto it = done; it != s.workers.end(); ++it) it->thread.join();
  s.workers.erase(done, s.workers.end());
}

bool start(std::u16string_view verb, std::u16string_view file, const std::vector<std::u16string>& parameters,
           const fs::path& directory, const IntfPtr<IShellExecuteCallback>& callback, int* result) {
  State& s = state();
  if (result != nullptr) *result = -1;

  auto request = std::make_shared<Request>();
  request->shell.verb = platform::fromWide(verb, platform::CP_UTF8);
  request->shell.file = platform::fromWide(file, platform::CP_UTF8);
  for (const auto& parameter : parameters) {
    request->shell.parameters.push_back(platform::fromWide(parameter, platform::CP_UTF8));
  }
  request->shell.directory = directory;
  request->callback = callback;
  auto answer = request->answer.get_future();
  if (callback) s.callbacks->Add(IntfPtr<IInterface>(callback.get()));

  TShellExecuteBeginCall beginCall;
  TShellExecuteEndCall endCall;
  {
    std::lock_guard guard(s.lock);
    reapFinished(s);
    auto finished = std::make_shared<std::atomic<bool>>(false);
    try {
      s.workers.push_back(Worker{std::thread(run, request, finished), finished});
    } catch (const std::system_error&) {
      if (callback) s.callbacks->Remove(IntfPtr<IInterface>(callback.get()));
      return false;
    }
    beginCall = s.beginCall;
    endCall = s.endCall;
  }
  if (result == nullptr) return true;

  // Only the shell's answer is waited for, never the started program.
  if (beginCall) beginCall();
  *result = answer.get();
  if (endCall) endCall(true);
  return *result > 32;
}

}  // namespace

bool shellExecuteBackground(std::u16string_view verb, std::u16string_view file, int& result) {
  return start(verb, file, {}, {}, nullptr, &result);
}

bool shellExecuteBackground(std::u16string_view verb, std::u16string_view file,
                            const std::vector<std::u16string>& parameters, const std::filesystem::path& directory,
                            int* result) {
  return start(verb, file, parameters, directory, nullptr, result);
}

bool shellExecuteBackground(std::u16string_view verb, std::u16string_view file,
                            const std::vector<std::u16string>& parameters, const std::filesystem::path& directory,
                            const IntfPtr<IShellExecuteCallback>& callback, int* result) {
  return start(verb, file, parameters, directory, callback, result);
}

bool shellExecuteSafeModule(std::u16string_view file) {
  int result = -1;
  return shellExecuteBackground(u"open", file, result);
}

void setShellExecuteCallHooks(TShellExecuteBeginCall beginCall, TShellExecuteEndCall endCall) {
  State& s = state();
  std::lock_guard guard(s.lock);
  s.beginCall = std::move(beginCall);
  s.endCall = std::move(endCall);
}

void shellExecuteFinalize(int timeoutMs) {
  State& s = state();
  std::vector<Worker> workers;
  {
    std::lock_guard guard(s.lock);
    workers.swap(s.workers);
  }
  {
    std::unique_lock wait(s.waitLock);
    s.shuttingDown = true;
    s.waitChanged.notify_all();
    const auto allFinished = [&] {
      return std::all_of(workers.begin(), workers.end(), [](const Worker& w) { return w.finished->load(); });
    };
    s.waitChanged.wait_for(wait, std::chrono::milliseconds(std::max(timeoutMs, 0)), allFinished);
  }
  for (auto& worker : workers) {
    // A thread still inside the shell after the time is up is left to the end of the process.
    if (worker.finished->load()) {
      worker.thread.join();
    } else {
      worker.thread.detach();
    }
  }
  s.callbacks->Clear();
  std::lock_guard wait(s.waitLock);
  s.shuttingDown = false;
}

}  // namespace vd

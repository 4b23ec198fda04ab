// What the caller of unpacking and placement (the download run, a test) hands in for one installation: what
// runs between the attempts at a locked file, the pause between them, whether a file counts as locked, where
// unpack progress goes, how the user is asked, and the Cancel button's stop. Nothing of it is process-wide,
// so two installations with contexts of their own never see each other's.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "lib/common/vdQuestionHandler.h"

namespace vd {

// The receiver of unpack progress (the main form): the entry's expanded target name, the bytes done and
// the total; a negative total while an entry is placed.
using TUnpackProgress = std::function<void(const std::string& targetName, int64_t done, int64_t total)>;

// The Cancel button's request to stop the retries of a locked file. Placing an entry clears it at its start,
// so a request stops the current entry only. A request for good (the work is given up: the program ends)
// stops the retries of every entry from then on. Safe to request from any thread.
class TPlacementStop {
 public:
  void request() noexcept { requested_ = true; }
  void requestForGood() noexcept { forGood_ = true; }
  void clear() noexcept { requested_ = false; }
  bool requested() const noexcept { return requested_ || forGood_; }

 private:
  std::atomic<bool> requested_{false};
  std::atomic<bool> forGood_{false};
};

struct TPlacementContext {
  std::function<void()> processMessages;                       // between attempts; empty: nothing
  std::function<void(int milliseconds)> sleep;                 // the pause between attempts; empty: a real sleep
  std::function<bool(const std::filesystem::path&)> isLocked;  // true fails the attempt; empty: never
  // An error (errno) that fails the attempt as the system would, such as a full disk; 0 or empty: none.
  std::function<int(const std::filesystem::path&)> failsWith;
  TUnpackProgress progress;                                    // empty: nobody is told
  TPlacementStop* stop = nullptr;                              // must outlive the work; none: nothing stops it
  std::function<int(const TQuestion&)> askUser;                // the question of a locked file; empty: askQuestion

  void reportProgress(const std::string& targetName, int64_t done, int64_t total) const {
    if (progress) progress(targetName, done, total);
  }
  bool locked(const std::filesystem::path& file) const { return isLocked && isLocked(file); }
  int failureOf(const std::filesystem::path& file) const { return failsWith ? failsWith(file) : 0; }
  bool stopRequested() const { return stop != nullptr && stop->requested(); }
  int ask(const TQuestion& question) const { return askUser ? askUser(question) : askQuestion(question); }
  // Pending messages, then the pause.
  void waitBetweenAttempts(int milliseconds) const;
};

}  // namespace vd

// What the caller of unpacking and placement (the download run, a test) hands in for one installation: what
// runs between the attempts at a locked file, the pause between them, whether a file counts as locked, where
// unpack progress goes, how the user is asked, and the stop of the work (the Cancel button, the program's
// end). Nothing of it is process-wide, so two installations with contexts of their own never see each
// other's.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>

#include "lib/common/vdQuestionHandler.h"

namespace vd {

// The receiver of unpack progress (the main form): the entry's expanded target name, the bytes done and
// the total; a negative total while an entry is placed.
using TUnpackProgress = std::function<void(const std::string& targetName, int64_t done, int64_t total)>;

struct TPlacementContext {
  std::function<void()> processMessages;                       // between attempts; empty: nothing
  std::function<void(int milliseconds)> sleep;                 // the pause between attempts; empty: a real sleep
  std::function<bool(const std::filesystem::path&)> isLocked;  // true fails the attempt; empty: never
  // An error (errno) that fails the attempt as the system would, such as a full disk; 0 or empty: none.
  std::function<int(const std::filesystem::path&)> failsWith;
  TUnpackProgress progress;                                    // empty: nobody is told
  // Once stopped, a file in use is not tried again (nor asked about), the pause between attempts ends, and
  // no further entry is unpacked; a package whose placing has begun is finished, or put back as it was when
  // one of its files cannot be placed, and no further package is. None: nothing stops the work.
  std::stop_token stop;
  std::function<int(const TQuestion&)> askUser;                // the question of a locked file; empty: askQuestion

  void reportProgress(const std::string& targetName, int64_t done, int64_t total) const {
    if (progress) progress(targetName, done, total);
  }
  bool locked(const std::filesystem::path& file) const { return isLocked && isLocked(file); }
  int failureOf(const std::filesystem::path& file) const { return failsWith ? failsWith(file) : 0; }
  bool stopRequested() const { return stop.stop_requested(); }
  int ask(const TQuestion& question) const { return askUser ? askUser(question) : askQuestion(question); }
  // Pending messages, then the pause (cut short by the stop).
  void waitBetweenAttempts(int milliseconds) const;
};

}  // namespace vd

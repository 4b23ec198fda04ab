/*
 * Keeps a bounded list of stamped lines in memory, guarded by one mutex. addLine appends at the
 * back and drops from the front, lastLinesList copies from the back, and lastLines joins that copy
 * into one text.
 */
#include "qern/src/QERNLog.h"

#include <algorithm>

#include "lib/common/vdDateUtils.h"
#include "lib/common/vdFormatSettings.h"
#include "qern/src/QERNTermination.h"

namespace vd {

void TQERNLog::setOnLine(TLineEvent event) {
  std::lock_guard guard(lock_);
  onLine_ = std::move(event);
}

std::vector<std::string> TQERNLog::lines() const {
  std::lock_guard guard(lock_);
  return {lines_.begin(), lines_.end()};
}

int TQERNLog::count() const {
  std::lock_guard guard(lock_);
  return static_cast<int>(lines_.size());
}

void TQERNLog::clear() {
  std::lock_guard guard(lock_);
  lines_.clear();
}

std::string QERNLogTimeStamp() {
  // Settings of their own: the stamp has colons whatever the locale's time separator.
  return FormatDateTime("hh:nn:ss:zzz", Now(), TFormatSettings());
}

void addLine(TQERNLog* log, std::string_view text) {
  if (log == nullptr || QERNApplicationTerminating()) return;
  TQERNLog::TLineEvent event;
  {
    std::lock_guard guard(log->lock_);
    if (log->lines_.size() >= TQERNLog::kMaxLines) log->lines_.pop_front();
    std::string line = QERNLogTimeStamp();
    line += ' ';
    line += text;
    log->lines_.push_back(std::move(line));
    event = log->onLine_;
  }
  // The handler runs on a copy and outside the lock: the mutex is not recursive, so a handler that
  // reads or adds to this log would otherwise deadlock.
  if (event) event(*log, log->name() + " : " + std::string(text));
}

std::vector<std::string> lastLinesList(const TQERNLog* log, int n) {
  std::vector<std::string> result;
  if (log == nullptr) return result;
  std::lock_guard guard(log->lock_);
  const size_t held = log->lines_.size();
  // A negative n takes all lines, and a large one is cut down: 10 with 3 lines held gives 3.
  const size_t take = n < 0 ? held : std::min(held, static_cast<size_t>(n));
  result.reserve(take);
  for (size_t i = 0; i < take; ++i) result.push_back(log->lines_[held - 1 - i]);
  return result;
}

void lastLines(const TQERNLog* log, int n, std::string& text) {
  text.clear();
  for (const std::string& line : lastLinesList(log, n)) {
    text += line;
    text += "\r\n";
  }
}

}  // namespace vd

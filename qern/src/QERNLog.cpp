#include "qern/src/QERNLog.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "qern/src/QERNInit.h"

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
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  localtime_r(&seconds, &local);
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d:%03d", local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(millis));
  return buffer;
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
  if (event) event(*log, log->name() + " : " + std::string(text));
}

std::vector<std::string> lastLinesList(const TQERNLog* log, int n) {
  std::vector<std::string> result;
  if (log == nullptr) return result;
  std::lock_guard guard(log->lock_);
  const size_t held = log->lines_.size();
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

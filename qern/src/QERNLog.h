// The framework's short log of communication events, kept in memory: the data layer adds a line for each
// event worth knowing, and every queued exception report carries the newest lines, so that a report shows
// what happened just before the error. Log what happened, never a password or another secret.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vd {

class TQERNLog {
 public:
  // The most lines a log holds: a new line drops the oldest when more than kMaxLines - 1 are held.
  static constexpr int kMaxLines = 501;

  // Called after a line was added, with the log's name, " : " and the text joined.
  using TLineEvent = std::function<void(TQERNLog& log, const std::string& text)>;

  explicit TQERNLog(std::string name = {}) : name_(std::move(name)) {}
  TQERNLog(const TQERNLog&) = delete;
  TQERNLog& operator=(const TQERNLog&) = delete;

  const std::string& name() const { return name_; }
  void setName(std::string name) { name_ = std::move(name); }
  void setOnLine(TLineEvent event);

  // The lines held, oldest first, each "hh:nn:ss:zzz" + blank + text.
  std::vector<std::string> lines() const;
  int count() const;
  void clear();

 private:
  friend void addLine(TQERNLog* log, std::string_view text);
  friend std::vector<std::string> lastLinesList(const TQERNLog* log, int n);

  std::string name_;
  mutable std::mutex lock_;
  std::deque<std::string> lines_;
  TLineEvent onLine_;
};

// Adds one line stamped with the local time. Nothing happens for a missing log or while the application
// is terminating.
void addLine(TQERNLog* log, std::string_view text);
// The newest n lines (all of them for -1), newest first, each followed by CR LF; empty for a missing or
// empty log.
void lastLines(const TQERNLog* log, int n, std::string& text);
// The same lines as a list, newest first.
std::vector<std::string> lastLinesList(const TQERNLog* log, int n);

// The local time as "hh:nn:ss:zzz", the stamp of a log line.
std::string QERNLogTimeStamp();

}  // namespace vd

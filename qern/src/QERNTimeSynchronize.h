// The time query: asks the server for its time ("TIMESYNC") and, when the answer came within 5 seconds,
// publishes the client's time-zone difference (the local offset from UTC in days) as the one that the "gd"
// date conditions of that server's data use: the owner's pool keeps it, so another server's conditions
// never see it.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "qern/src/QERNCommunicationItems.h"

namespace vd {

// The local clock's offset from UTC now, in days (east of Greenwich positive).
double QERNLocalTimeZoneDifference();

class TQERNTimeSynchronize : public TQERNCommunicationItem {
 public:
  using TClock = std::function<std::chrono::steady_clock::time_point()>;
  // Answers later than this are dropped.
  static constexpr std::chrono::seconds kMaxAnswerTime{5};

  explicit TQERNTimeSynchronize(TQERNDatabaseOwner* owner) : TQERNCommunicationItem(owner) {}

  static std::string getItemClassName() { return "TimeSync"; }
  std::string itemClassName() const override { return getItemClassName(); }
  // "TIMESYNC", then the answer (a string); kept only when it came within kMaxAnswerTime.
  void sendOnline(TQERNDatabaseOwner* owner, TQERNConnectorDatabase& connector) override;
  // With a kept answer the time-zone difference is published on the owner's pool (setTimeDifference);
  // without a pool there is no server to keep it for.
  void onAccepted(TQERNDatabaseOwner* owner) override;

  std::string answer;
  bool answerKept = false;
  // The clock that times the answer (replaceable for tests).
  TClock clock = [] { return std::chrono::steady_clock::now(); };
};

// Registers the time query under "TimeSync" (at start, once).
void QERNRegisterTimeSynchronize();

}  // namespace vd

/*
 * Times one exchange with the server and, if it was quick enough, gives the owner's pool the local
 * UTC offset; the answer's text plays no part in that value.
 */
#include "qern/src/QERNTimeSynchronize.h"

#include <ctime>

#include "qern/src/QERNConnectorPool.h"

namespace vd {

double QERNLocalTimeZoneDifference() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // Seconds to days: two hours east is 7200 / 86400, about 0.083.
  return static_cast<double>(local.tm_gmtoff) / 86400.0;
}

void TQERNTimeSynchronize::sendOnline(TQERNDatabaseOwner* /*owner*/, TQERNConnectorDatabase& connector) {
  const auto began = clock();
  connector.writeString("TIMESYNC");
  std::string text = connector.readString();
  // The time covers both sending and reading, and exactly 5 seconds still counts.
  answerKept = clock() - began <= kMaxAnswerTime;
  answer = answerKept ? std::move(text) : std::string();
}

void TQERNTimeSynchronize::onAccepted(TQERNDatabaseOwner* owner) {
  TQERNConnectorPool* pool = owner != nullptr ? owner->pool() : nullptr;
  if (answerKept && pool != nullptr) pool->setTimeDifference(QERNLocalTimeZoneDifference());
}

void QERNRegisterTimeSynchronize() { registerComItemClass(comItemClassOf<TQERNTimeSynchronize>()); }

}  // namespace vd

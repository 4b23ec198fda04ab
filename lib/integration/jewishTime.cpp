#include "lib/integration/jewishTime.h"

namespace vd {

TMolad MoladOfMetonicCycle(int32_t) { return {}; }
TMolad FindTishriMolad(int32_t) { return {}; }
double findTishriStartDateTime(int32_t) { return 0; }
double daylightSavingStart(double) { return 0; }
double daylightSavingEnd(double) { return 0; }
std::array<uint8_t, 44> daylightSavingRecord(double) { return {}; }
void setDaylightSavingToRegistry(double) {}

}  // namespace vd

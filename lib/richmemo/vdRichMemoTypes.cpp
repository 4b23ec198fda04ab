/*
 * Packs a tag and a data byte into one int, unpacks them again, and forwards boolean configuration
 * lookups.
 */
#include "lib/richmemo/vdRichMemoTypes.h"

#include "lib/common/configuration.h"

namespace vd {

namespace {
constexpr int kMaxTag = 8388607;
}

int createValueFromTagAndData(int tag, uint8_t data) {
  if (tag < 0 || tag >= kMaxTag) throw VDRichMemoException(kInvalidTagValue);
  // Tag 2 with data 5 gives 517.
  return (tag << 8) | data;
}

int getTagAndDataFromValue(int value, uint8_t& data) {
  data = static_cast<uint8_t>(value & 0xFF);
  // Shifting as unsigned brings in zeros, so -1 yields tag 16777215 rather than -1.
  return static_cast<int>(static_cast<unsigned>(value) >> 8);
}

bool getConfBoolEx(std::u16string_view key, bool defaultValue) { return getConfBool(key, defaultValue); }

}  // namespace vd

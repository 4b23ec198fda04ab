/*
 * Keeps settings as text in one sorted vector and converts them to and from typed values at the
 * edge. Typed setters build a text and pass it to setConf; typed getters take the text from
 * getConf and fall back to the caller's default when it does not parse. Both routines first divert
 * system names to the hooks, so the table never sees them. TvdConfiguration puts the same routines
 * behind an interface, and a static initializer at the end creates the shared instance.
 */
#include "lib/common/configuration.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "lib/common/DateTimeConvert.h"
#include "lib/common/vdDebugMode.h"
#include "lib/common/vdExceptions.h"
#include "lib/common/vdFloatText.h"
#include "lib/common/vdFormatSettings.h"
#include "lib/common/vdLocaleCompare.h"
#include "platform/CodePage.h"

namespace vd {

// Either hook may be empty, so each is tested before it is called: without them a system write is
// dropped and a system read gives the caller's default.
TSetSystemConfHook setSystemConfHook;
TGetSystemConfHook getSystemConfHook;

namespace {

struct ConfEntry {
  std::u16string name;
  std::u16string value;
  std::u16string defaultValue;
  bool readOnly = false;
};

// Sorted by name without regard to case, so names that differ only in case are one setting. Entries are
// never removed.
using ConfTable = std::vector<ConfEntry>;

// Never destroyed: modules may still read settings while the process ends.
ConfTable& table() {
  // Built on first use, so static initializers in other files can already store settings.
  static auto* entries = new ConfTable;
  return *entries;
}

// Where the name is, or where it would go; `found` tells which.
std::size_t findName(std::u16string_view name, bool& found) {
  const ConfTable& entries = table();
  auto it = std::lower_bound(entries.begin(), entries.end(), name, [](const ConfEntry& entry, auto key) {
    return localeCompareW(entry.name, key, true) < 0;
  });
  // lower_bound gives the first entry not below the name, which may be a larger name or the end;
  // only an equal one counts as found.
  found = it != entries.end() && localeCompareW(it->name, name, true) == 0;
  return static_cast<std::size_t>(it - entries.begin());
}

// The pointer is good only until the next insertion, which may move the vector's entries.
ConfEntry* findEntry(std::u16string_view name) {
  bool found = false;
  const std::size_t index = findName(name, found);
  return found ? &table()[index] : nullptr;
}

// The name of a system setting without its prefix, or nothing for a table name.
bool systemName(std::u16string_view name, std::string& rest) {
  std::string name8 = platform::fromWide(name);
  if (!isSystemConfig(name8)) return false;
  // "@@VD:Lang" gives "Lang". When the name is not a system name, rest is left untouched.
  rest = name8.substr(SystemConfPrefix.size());
  return true;
}

// For ASCII only, such as the output of std::to_string: each char becomes one UTF-16 unit with no
// code page conversion.
std::u16string asciiToWide(std::string_view text) { return std::u16string(text.begin(), text.end()); }

// Leaves value untouched on failure. The whole text must be a number that fits 32 bits: "12 "
// fails because of the space, 2147483648 because it is out of range.
bool tryTextToInt(std::u16string_view text, int32_t& value) {
  std::string digits = platform::fromWide(text);
  std::string_view view = digits;
  // from_chars takes a minus sign but not a plus sign; a sign must be followed by a digit.
  if (!view.empty() && view.front() == '+') {
    view.remove_prefix(1);
    // Without this test "+-5" would lose its plus sign and read as -5.
    if (view.empty() || view.front() < '0' || view.front() > '9') return false;
  }
  int32_t result = 0;
  auto [end, ec] = std::from_chars(view.data(), view.data() + view.size(), result);
  if (ec != std::errc() || end != view.data() + view.size()) return false;
  value = result;
  return true;
}

// The shortest text that reads back to the same double, with the locale's decimal separator.
std::u16string floatToText(double value) {
  // Must use the same separator as tryTextToFloat, or stored numbers would not read back.
  return platform::toWide(DoubleToText(value, LocaleDecimalSeparator()));
}

bool tryTextToFloat(std::u16string_view text, double& value) {
  long double result = 0;
  if (!TextToFloat(platform::fromWide(text), result, LocaleDecimalSeparator())) return false;
  // Where long double is wider than double, a text such as "1e400" can parse to a finite number
  // that no double can hold; it is refused here. Infinities and NaN skip this test and are
  // converted.
  if (std::isfinite(result) && std::fabs(result) > static_cast<long double>(std::numeric_limits<double>::max())) {
    return false;
  }
  value = static_cast<double>(result);
  return true;
}

}  // namespace

void initializeConfiguration() {
  table();
  // The reference is filled only while it is nil, so an object already in place survives a second
  // call.
  IntfPtr<IvdConfiguration>& reference = vdConfiguration();
  if (!reference) reference = IntfPtr<IvdConfiguration>(new TvdConfiguration);
}

bool isSystemConfig(std::string_view name) { return AnsiStartsText(SystemConfPrefix, name); }

void setConf(std::u16string_view name, std::u16string_view value, bool isDefault) {
  std::string rest;
  // Comes before the length check, which is why system names have no limit. The hook is not told
  // about isDefault.
  if (systemName(name, rest)) {
    if (setSystemConfHook) setSystemConfHook(rest, std::u16string(value));
    return;
  }
  // Counts UTF-16 units, so 39 pass and 40 do not; a character outside the basic plane takes two.
  if (static_cast<int64_t>(name.size()) > MaxConfNameLength) {
    if (isDebugMode()) {
      throw Exception("Invalid config name \"" + platform::fromWide(name, platform::CP_UTF8) + "\" - too long - " +
                      std::to_string(name.size()) + " characters, should be max. 39");
    }
    return;
  }
  bool found = false;
  const std::size_t index = findName(name, found);
  ConfTable& entries = table();
  if (!found) {
    // Inserting at the index findName gave keeps the vector sorted, which its binary search
    // depends on. The value goes in as the default here and as the current value below. The
    // spelling of this first write stays.
    entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(index),
                   ConfEntry{std::u16string(name), std::u16string(), std::u16string(value), false});
  } else if (isDefault) {
    entries[index].defaultValue = value;
  }
  // Taken only after the insertion, which may have moved the entries.
  ConfEntry& entry = entries[index];
  // Writing "1" to a new name, then "2", leaves value "2" and default "1". Writing "3" with
  // isDefault makes both "3". Once the name is read-only, a plain "4" changes nothing, but
  // isDefault still gets through.
  if (isDefault || !entry.readOnly) entry.value = value;
}

void setConfReadOnly(std::u16string_view name, bool readOnly) {
  // The name must be stored before it can be marked. System names are never in the table, so they
  // are ignored as well.
  if (ConfEntry* entry = findEntry(name)) entry->readOnly = readOnly;
}

std::u16string getConf(std::u16string_view name, std::u16string_view defaultValue) {
  std::string rest;
  if (systemName(name, rest)) {
    std::u16string answer;
    // The hook's text counts only when it returns true; anything it wrote before returning false
    // is discarded.
    if (getSystemConfHook && getSystemConfHook(rest, answer)) return answer;
    return std::u16string(defaultValue);
  }
  if (const ConfEntry* entry = findEntry(name)) return entry->value;
  return std::u16string(defaultValue);
}

std::u16string getConfDefValue(std::u16string_view name) {
  if (const ConfEntry* entry = findEntry(name)) return entry->defaultValue;
  return {};
}

void setConfInt(std::u16string_view name, int32_t value) { setConf(name, asciiToWide(std::to_string(value))); }

int32_t getConfInt(std::u16string_view name, int32_t defaultValue) {
  int32_t value = 0;
  // A missing name comes back as empty text, which does not parse, so it ends in the default too.
  return tryTextToInt(getConf(name), value) ? value : defaultValue;
}

void setConfColor(std::u16string_view name, TColor color) { setConf(name, asciiToWide(std::to_string(color))); }

TColor getConfColor(std::u16string_view name, TColor defaultValue) {
  const std::u16string text = getConf(name);
  // Must come before parsing: empty text does not parse and would otherwise give defaultValue. The
  // default is left for text that is no number, such as "red".
  if (text.empty()) return clNone;
  int32_t value = 0;
  return tryTextToInt(text, value) ? value : defaultValue;
}

void setConfFloat(std::u16string_view name, double value) { setConf(name, floatToText(value)); }

double getConfFloat(std::u16string_view name, double defaultValue) {
  double value = 0;
  return tryTextToFloat(getConf(name), value) ? value : defaultValue;
}

void setConfTime(std::u16string_view name, TDateTime value) {
  // Only what the long time pattern prints is kept, and getConfTime parses by that same pattern.
  setConf(name, platform::toWide(FormatDateTime(FormatSettings().LongTimeFormat, value)));
}

TDateTime getConfTime(std::u16string_view name, TDateTime defaultValue) {
  const std::u16string text = getConf(name);
  if (text.empty()) return defaultValue;
  try {
    // One copy serves both the pattern and the parsing, so the two always agree.
    const TFormatSettings settings = FormatSettings();
    return FormatStrToDateTime(settings.LongTimeFormat, platform::fromWide(text), settings);
  } catch (const Exception&) {
    return defaultValue;
  }
}

void setConfBool(std::u16string_view name, bool value) { setConf(name, value ? u"-1" : u"0"); }

bool getConfBool(std::u16string_view name, bool defaultValue) {
  const std::u16string text = getConf(name);
  double number = 0;
  // Numbers are tried first, so the stored "-1" and "0" read back as true and false. A word such
  // as "yes" passes all three tests and gives the default.
  if (tryTextToFloat(text, number)) return number != 0;
  if (WideSameText(text, u"True")) return true;
  if (WideSameText(text, u"False")) return false;
  return defaultValue;
}

void setConfFont(std::u16string_view name, const TFont* font) {
  if (font != nullptr) setConf(name, fontToStr(*font));
}

void getConfFont(std::u16string_view name, TFont* font, const TFont* defaultFont) {
  if (font == nullptr) return;
  const std::u16string text = getConf(name);
  // The default must go in before the text; the other way round it would overwrite the stored
  // attributes.
  if (defaultFont != nullptr) *font = *defaultFont;
  strToFont(text, *font);
}

// ---- TvdConfiguration ------------------------------------------------------------------------------------

void TvdConfiguration::setConf(std::u16string_view name, std::u16string_view value, bool isDefault) {
  // The vd:: prefix is essential here and in the forwarders below: without it the name would find
  // the member itself.
  vd::setConf(name, value, isDefault);
}
void TvdConfiguration::setConfReadOnly(std::u16string_view name, bool readOnly) {
  vd::setConfReadOnly(name, readOnly);
}
void TvdConfiguration::setConfInt(std::u16string_view name, int32_t value) { vd::setConfInt(name, value); }
void TvdConfiguration::setConfColor(std::u16string_view name, TColor color) { vd::setConfColor(name, color); }
void TvdConfiguration::setConfTime(std::u16string_view name, TDateTime value) { vd::setConfTime(name, value); }
void TvdConfiguration::setConfFloat(std::u16string_view name, double value) { vd::setConfFloat(name, value); }
void TvdConfiguration::setConfBool(std::u16string_view name, bool value) { vd::setConfBool(name, value); }
void TvdConfiguration::setConfFont(std::u16string_view name, const TFont* font) { vd::setConfFont(name, font); }
std::u16string TvdConfiguration::getConf(std::u16string_view name, std::u16string_view defaultValue) {
  return vd::getConf(name, defaultValue);
}
std::u16string TvdConfiguration::getConfDefValue(std::u16string_view name) { return vd::getConfDefValue(name); }
int32_t TvdConfiguration::getConfInt(std::u16string_view name, int32_t defaultValue) {
  return vd::getConfInt(name, defaultValue);
}
TColor TvdConfiguration::getConfColor(std::u16string_view name, TColor defaultValue) {
  return vd::getConfColor(name, defaultValue);
}
TDateTime TvdConfiguration::getConfTime(std::u16string_view name, TDateTime defaultValue) {
  return vd::getConfTime(name, defaultValue);
}
double TvdConfiguration::getConfFloat(std::u16string_view name, double defaultValue) {
  return vd::getConfFloat(name, defaultValue);
}
bool TvdConfiguration::getConfBool(std::u16string_view name, bool defaultValue) {
  return vd::getConfBool(name, defaultValue);
}
void TvdConfiguration::getConfFont(std::u16string_view name, TFont* font, const TFont* defaultFont) {
  vd::getConfFont(name, font, defaultFont);
}

void TvdConfiguration::addListener(TConfChangeProc listener) {
  if (listener != nullptr) listeners_.Add(listener);
}
void TvdConfiguration::addListener(const TConfChangeMethod&) {}
void TvdConfiguration::removeListener(TConfChangeProc listener) { listeners_.Remove(listener); }
void TvdConfiguration::removeListener(const TConfChangeMethod&) {}

IntfPtr<IvdConfiguration>& vdConfiguration() {
  // Nil until initializeConfiguration has run, so a static initializer that needs the object
  // earlier must call that first.
  static IntfPtr<IvdConfiguration> reference;
  return reference;
}

namespace {

// Exists only for its initializer, which sets up the table and the shared object during static
// initialization.
[[maybe_unused]] const bool configurationReady = [] {
  initializeConfiguration();
  return true;
}();

}  // namespace

}  // namespace vd

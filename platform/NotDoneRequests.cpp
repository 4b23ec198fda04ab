/*
 * Keeps a short log per area in the current user's part of the registry store, one numbered subkey
 * for each record. Writing takes the number after the highest one present, fills the new key and
 * then drops the oldest beyond the limit. Reading walks the same numbers upwards, so number order
 * stands for age.
 */
#include "platform/NotDoneRequests.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/Registry.h"

namespace vd::platform {

namespace {

constexpr std::size_t kKeptRecords = 100;

std::u16string areaPath(std::u16string_view area) {
  std::u16string path(NotDoneKey);
  path += u'\\';
  path += area;
  return path;
}

// The record numbers of an area in ascending order (names that are not numbers are not records).
std::vector<unsigned long> recordNumbers(const RegKey& areaKey) {
  std::vector<std::u16string> names;
  std::vector<unsigned long> numbers;
  if (areaKey.subKeyNames(names) != RegResult::Success) return numbers;
  for (const auto& name : names) {
    // At most nine digits keep the value below 1000000000, so the sum cannot overflow even a
    // 32-bit unsigned long.
    if (name.empty() || name.size() > 9) continue;
    unsigned long number = 0;
    bool digits = true;
    for (char16_t c : name) {
      if (c < u'0' || c > u'9') {
        digits = false;
        break;
      }
      number = number * 10 + (c - u'0');
    }
    if (digits) numbers.push_back(number);
  }
  // Sorted as numbers, since as text "10" would come before "9"; the writer takes the last as the
  // highest and deletes from the front.
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

std::u16string numberName(unsigned long number) {
  std::string text = std::to_string(number);
  return std::u16string(text.begin(), text.end());
}

}  // namespace

bool recordNotDoneRequest(std::u16string_view area, std::u16string_view action, const NotDoneDetails& details) {
  RegKey areaKey;
  if (RegKey::root(RegRoot::CurrentUser).create(areaPath(area), RegAccess::ReadWrite, areaKey) != RegResult::Success)
    return false;
  std::vector<unsigned long> numbers = recordNumbers(areaKey);
  // Gaps are not refilled: after 3 and 7 comes 8.
  unsigned long next = numbers.empty() ? 1 : numbers.back() + 1;
  RegKey record;
  if (areaKey.create(numberName(next), RegAccess::ReadWrite, record) != RegResult::Success) return false;
  bool written = record.writeString(u"Action", action) == RegResult::Success;
  // The write stands left of &&, so one failed value does not keep the later ones from being
  // tried.
  for (const auto& [name, value] : details) written = record.writeString(name, value) == RegResult::Success && written;
  // Keep the area small: the oldest records go.
  numbers.push_back(next);
  // With records 1 to 100 present and 101 just added, only i = 0 passes the test and record 1
  // goes.
  for (std::size_t i = 0; i + kKeptRecords < numbers.size(); ++i) areaKey.deleteTree(numberName(numbers[i]));
  return written;
}

std::vector<NotDoneRequest> notDoneRequests(std::u16string_view area) {
  std::vector<NotDoneRequest> requests;
  RegKey areaKey;
  if (RegKey::root(RegRoot::CurrentUser).open(areaPath(area), RegAccess::Read, areaKey) != RegResult::Success)
    return requests;
  for (unsigned long number : recordNumbers(areaKey)) {
    RegKey record;
    // A record that cannot be opened, perhaps trimmed since the listing, is left out.
    if (areaKey.open(numberName(number), RegAccess::Read, record) != RegResult::Success) continue;
    NotDoneRequest request;
    std::vector<RegValueInfo> values;
    record.values(values);
    for (const auto& value : values) {
      std::u16string text;
      record.readString(value.name, text);
      if (value.name == u"Action")
        request.action = text;
      else
        request.details.emplace_back(value.name, text);
    }
    requests.push_back(std::move(request));
  }
  return requests;
}

}  // namespace vd::platform

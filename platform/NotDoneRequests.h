// Requests that this system cannot carry out, because what they ask for does not exist here: elevation,
// Office automation, the kernel file-system driver. Each one is recorded in the registry store, so that a
// support person or a test can see what was asked, and the caller then answers its "not done" result.
//
// A record is the key HKEY_CURRENT_USER "Software\Vendalore\Platform\NotDone\<area>\<number>" (numbers count
// up from 1) with the REG_SZ value "Action" and one REG_SZ value per detail, in order. An area keeps its
// last 100 records.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vd::platform {

using NotDoneDetails = std::vector<std::pair<std::u16string, std::u16string>>;

struct NotDoneRequest {
  std::u16string action;
  NotDoneDetails details;
};

// Records one request; false when the registry store refused the write (the caller's answer stays the same).
bool recordNotDoneRequest(std::u16string_view area, std::u16string_view action, const NotDoneDetails& details);
// The records of an area, oldest first.
std::vector<NotDoneRequest> notDoneRequests(std::u16string_view area);

inline constexpr std::u16string_view NotDoneKey = u"Software\\Vendalore\\Platform\\NotDone";

}  // namespace vd::platform

#include "platform/Elevation.h"

#include <string>

#include "platform/NotDoneRequests.h"
#include "platform/ShellOpen.h"

namespace vd::platform {

int startElevated(const std::filesystem::path& program, const std::vector<std::u16string>& arguments,
                  const std::filesystem::path& workingFolder) {
  NotDoneDetails details{{u"Program", program.u16string()}, {u"Folder", workingFolder.u16string()}};
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string name = "Argument" + std::to_string(i + 1);
    details.emplace_back(std::u16string(name.begin(), name.end()), arguments[i]);
  }
  recordNotDoneRequest(u"Elevation", u"runas", details);
  return SE_ERR_ACCESSDENIED;
}

}  // namespace vd::platform

/*
 * Asks the system anew on each call and keeps no results; user name and administrator check both
 * go by the effective user id, so they agree.
 */
#include "platform/Identity.h"

#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <vector>

#include "platform/Processes.h"

namespace vd::platform {

std::string currentUserName() {
  const uid_t uid = ::geteuid();
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf answers -1 when it knows no limit, hence the fallback size.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // An unknown id returns 0 with found left null, so both are tested.
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_name != nullptr && *found->pw_name != '\0') {
    return found->pw_name;
  }
  if (const char* user = std::getenv("USER"); user != nullptr && *user != '\0') return user;
  return std::to_string(uid);
}

std::string computerName() {
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  std::string result(name);
  // "pc7.example.org" becomes "pc7".
  if (auto dot = result.find('.'); dot != std::string::npos) result.resize(dot);
  return result;
}

int currentProcessId() { return static_cast<int>(::getpid()); }

std::filesystem::path executablePath() { return processExecutable(::getpid()); }

bool isAdministrator() { return ::geteuid() == 0; }

}  // namespace vd::platform

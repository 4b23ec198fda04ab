// A name service that does not answer, for code that asks the system's resolver itself (libcurl's transfers):
// while a THeldNameService exists, every lookup of a name ending in ".held.invalid" through getaddrinfo waits
// until the service goes, as a hung resolver daemon or a network whose name servers are silent keeps it. Other
// names go to the system's resolver as always. At its end the service answers the held lookups (no such name)
// and waits until none is held any more, so that nothing a test started waits on it afterwards.
//
// It works by standing in for getaddrinfo in the test program that links it (the program's own definition
// comes before the C library's for every library the program loads). The framework's own lookups have a seam
// of their own (setHostResolver, tests/qern/src/HeldResolver.h).
#pragma once

#include <cstddef>
#include <string>

namespace vd::test {

// A name the service holds: "<label>.held.invalid".
std::string heldHostName(const std::string& label);

class THeldNameService {
 public:
  THeldNameService();
  ~THeldNameService();
  THeldNameService(const THeldNameService&) = delete;
  THeldNameService& operator=(const THeldNameService&) = delete;

  // The lookups that wait right now, and all that were asked since the service began.
  std::size_t waiting() const;
  std::size_t asked() const;
};

}  // namespace vd::test

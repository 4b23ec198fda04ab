// The command line of the qern-test-server program, read into server options, so that a client can be
// tried by hand against the same server the tests use.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tools/qernserver/QernTestServer.h"

namespace vd::test {

struct QernServerCommandLine {
  QernTestServerOptions options;
  std::filesystem::path makeCertificatesFolder;  // --make-certs: write test certificates there and exit
  bool help = false;
};

// Reads the arguments (without the program name); raises EQernTestServerError with a plain message for an
// unknown option, a missing value or a malformed one.
QernServerCommandLine parseQernServerCommandLine(const std::vector<std::string>& arguments);

// The text shown for --help.
std::string qernServerUsage();

}  // namespace vd::test

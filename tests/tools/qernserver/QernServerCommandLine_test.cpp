/*
 * Checks how parseQernServerCommandLine turns a list of argument strings into a result that holds
 * the server's options, a help flag and a folder for certificates. One case passes many options
 * together and reads each value back, so options that disturb one another would show. The other
 * feeds lists that must raise EQernTestServerError, then two that need no port, certificate or
 * user. The arguments come without a program name, so the first string is already an option.
 */
#include "tools/qernserver/QernServerCommandLine.h"

#include <gtest/gtest.h>

namespace vd::test {
namespace {

TEST(QernServerCommandLine, ReadsEveryOption) {
  // A user's name ends at the first colon: "anna:se:cret" gives anna the password "se:cret", and
  // "bert:" gives bert an empty one, which is allowed.
  const QernServerCommandLine line = parseQernServerCommandLine(
      {"--port", "7113", "--tls", "--cert", "s.pem", "--key", "s.key", "--files", "pkg", "--versions", "v.xml",
       "--uploads", "up", "--user", "anna:se:cret", "--user", "bert:", "--no-compression"});
  const QernTestServerOptions& o = line.options;
  EXPECT_EQ(o.port, 7113);
  EXPECT_TRUE(o.tls);
  // The arguments name no TLS version, so this is what --tls alone leaves.
  EXPECT_EQ(o.tlsVersions, QernTlsVersions::Modern);
  EXPECT_EQ(o.certificateFile, "s.pem");
  EXPECT_EQ(o.keyFile, "s.key");
  EXPECT_EQ(o.filesFolder, "pkg");
  EXPECT_EQ(o.versionsXmlFile, "v.xml");
  EXPECT_EQ(o.uploadFolder, "up");
  EXPECT_EQ(o.users, (std::map<std::string, std::string>{{"anna", "se:cret"}, {"bert", ""}}));
  EXPECT_EQ(o.compression, QernCompression::Never);
  EXPECT_FALSE(line.help);
}

TEST(QernServerCommandLine, RefusesWhatItCannotUse) {
  const std::vector<std::vector<std::string>> bad = {
      {"--port"},              // a value is missing
      {"--port", "65536"},     // out of range
      {"--port", "12ab"},      // not a number
      {"--user", "anna"},      // no password part
      {"--user", ":secret"},   // no name
      {"--tls"},               // TLS without certificate and key
      {"--tls10", "--cert", "c.pem"},
      {"--verbose"},           // unknown
  };
  for (const auto& arguments : bad) {
    EXPECT_THROW(parseQernServerCommandLine(arguments), EQernTestServerError) << arguments.front();
  }
  EXPECT_TRUE(parseQernServerCommandLine({"--help"}).help);
  EXPECT_EQ(parseQernServerCommandLine({"--make-certs", "out"}).makeCertificatesFolder, "out");
}

}  // namespace
}  // namespace vd::test

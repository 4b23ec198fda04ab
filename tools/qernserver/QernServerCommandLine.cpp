/*
 * Turns the words of the command line into server options in one pass from left to right, and
 * holds the usage text. An option with a value fetches the next word through a local helper that
 * also moves the loop's index, so the loop goes on behind the value. The rule that spans several
 * options, the files TLS needs, is checked after the loop, so their order does not matter to it.
 */
#include "tools/qernserver/QernServerCommandLine.h"

#include <charconv>

namespace vd::test {

namespace {

// The whole text must be one number: "80x" fails because reading stops before the end, "-1"
// because the value is unsigned, and "70000" is read but exceeds 65535.
std::uint16_t portFrom(const std::string& text) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value > 65535) {
    throw EQernTestServerError("--port needs a number from 0 to 65535, not \"" + text + "\"");
  }
  return static_cast<std::uint16_t>(value);
}

}  // namespace

std::string qernServerUsage() {
  return "usage: qern-test-server [options]\n"
         "  --port N             port on 127.0.0.1 (0: a free one; plain: even or 7111, TLS: odd)\n"
         "  --tls                speak TLS (needs --cert and --key)\n"
         "  --tls10              TLS 1.0 only\n"
         "  --cert FILE          PEM certificate (and chain) of the server\n"
         "  --key FILE           PEM private key of the server\n"
         "  --files DIR          DOWNLOAD serves DIR/<package>-<version>.vduf, DOWNLOADFILE DIR/<name>\n"
         "  --versions FILE      the answer to getVersionsXML\n"
         "  --uploads DIR        where finished uploads are written\n"
         "  --user NAME:PASSWORD a user who may log in (repeatable)\n"
         "  --no-compression     never switch the block layer on\n"
         "  --make-certs DIR     write a test CA and certificates into DIR and exit\n"
         "  --help               this text\n";
}

QernServerCommandLine parseQernServerCommandLine(const std::vector<std::string>& arguments) {
  QernServerCommandLine result;
  QernTestServerOptions& options = result.options;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& option = arguments[i];
    // Moves i onto the value, so call it once per option. A value is not checked for leading
    // dashes: "--cert --tls" takes "--tls" as the file name.
    auto value = [&]() -> const std::string& {
      if (i + 1 >= arguments.size()) throw EQernTestServerError(option + " needs a value");
      return arguments[++i];
    };
    if (option == "--port") {
      options.port = portFrom(value());
    } else if (option == "--tls") {
      options.tls = true;
    } else if (option == "--tls10") {
      options.tls = true;
      options.tlsVersions = QernTlsVersions::Tls10Only;
    } else if (option == "--cert") {
      options.certificateFile = value();
    } else if (option == "--key") {
      options.keyFile = value();
    } else if (option == "--files") {
      options.filesFolder = value();
    } else if (option == "--versions") {
      options.versionsXmlFile = value();
    } else if (option == "--uploads") {
      options.uploadFolder = value();
    } else if (option == "--user") {
      const std::string& user = value();
      const std::size_t colon = user.find(':');
      if (colon == std::string::npos || colon == 0) {
        throw EQernTestServerError("--user needs NAME:PASSWORD, not \"" + user + "\"");
      }
      // The split is at the first colon, so "ann:a:b" gives the user "ann" the password "a:b". An
      // empty password is accepted, and a repeated name replaces the earlier password.
      options.users[user.substr(0, colon)] = user.substr(colon + 1);
    } else if (option == "--no-compression") {
      options.compression = QernCompression::Never;
    } else if (option == "--make-certs") {
      result.makeCertificatesFolder = value();
    } else if (option == "--help" || option == "-h") {
      result.help = true;
    } else {
      throw EQernTestServerError("unknown option \"" + option + "\"");
    }
  }
  // Help and certificate making are let through without the two files, so "--tls --make-certs DIR"
  // is accepted.
  if (options.tls && result.makeCertificatesFolder.empty() && !result.help &&
      (options.certificateFile.empty() || options.keyFile.empty())) {
    throw EQernTestServerError("--tls needs --cert and --key");
  }
  return result;
}

}  // namespace vd::test

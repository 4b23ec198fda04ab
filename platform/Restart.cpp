/*
 * Asks the login manager, by running dbus-send, whether this user may restart the computer, and
 * asks it to restart. Both public functions build their command with managerCall, run it with
 * runSystemRequest and judge the result in the same order: not started, then a non-zero exit code,
 * then success. Only restartSupport reads the reply itself, through replyString; for
 * restartComputer an exit code of 0 is acceptance enough. Neither calls the other, so a caller
 * that wants to know beforehand asks restartSupport first.
 */
#include "platform/Restart.h"

#include <string>
#include <string_view>
#include <vector>

#include "platform/CodePage.h"
#include "platform/SystemRequests.h"

namespace vd::platform {
namespace {

constexpr char kDbusSend[] = "dbus-send";
// How long an answer may take: a question is answered at once; a restart may wait for the user's password.
constexpr char kQuestionTimeout[] = "--reply-timeout=5000";
constexpr char kRestartTimeout[] = "--reply-timeout=120000";

// Follows the order dbus-send expects: options, object path, interface and method joined by a dot,
// then the method's own arguments as type:value, such as "boolean:true". Output is captured
// because the answer and the text of a failure are both read from it.
SystemRequest managerCall(const char* timeout, const char* method, std::vector<std::string> arguments = {}) {
  SystemRequest request;
  request.program = kDbusSend;
  request.arguments = {"--system",
                       "--print-reply",
                       timeout,
                       std::string("--dest=") + kLoginManager,
                       kLoginManagerObject,
                       std::string(kLoginManagerInterface) + "." + method};
  for (std::string& argument : arguments) request.arguments.push_back(std::move(argument));
  request.captureOutput = true;
  return request;
}

// The first line of what dbus-send said, for the user (at most 300 characters).
std::u16string firstLine(std::string_view output) {
  const auto start = output.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos) return {};
  output.remove_prefix(start);
  // With no line break left, find_first_of gives npos and substr keeps the whole text.
  output = output.substr(0, output.find_first_of("\r\n"));
  if (output.size() > 300) output = output.substr(0, 300);
  std::u16string line = toWide(output, CP_UTF8);
  // A sentence of its own in the user's message.
  if (!line.empty() && line.back() != u'.') line += u'.';
  return line;
}

// The string of a reply as dbus-send prints it ("   string \"yes\""); empty when the reply holds none.
std::string replyString(std::string_view output) {
  constexpr std::string_view kString = "string \"";
  const auto at = output.find(kString);
  if (at == std::string_view::npos) return {};
  const auto start = at + kString.size();
  const auto end = output.find('"', start);
  // An opening quote without a closing one counts as no string at all.
  return end == std::string_view::npos ? std::string() : std::string(output.substr(start, end - start));
}

const std::u16string kNoSender =
    u"Restarting the computer needs dbus-send (Debian's package dbus-bin), and it is "
    u"not installed on this computer.";

}  // namespace

RestartSupport restartSupport() {
  RestartSupport support;
  if (!systemProgramInstalled(kDbusSend)) {
    support.reason = kNoSender;
    return support;
  }
  const SystemRequestResult answer = runSystemRequest(managerCall(kQuestionTimeout, "CanReboot"));
  // The program was found a moment ago, but starting it can still fail, so this case needs its own
  // test before exitCode means anything.
  if (!answer.started) {
    support.reason = kNoSender;
    return support;
  }
  if (answer.exitCode != 0) {
    support.reason = u"The computer's login manager (logind) does not answer: " + firstLine(answer.output);
    return support;
  }
  const std::string can = replyString(answer.output);
  if (can == "yes" || can == "challenge") {
    support.available = true;
  } else if (can == "no") {
    support.reason = u"The computer's login manager (logind) does not let this user restart the computer.";
  } else {
    // Any other word ends here, and so does a reply without a string: replyString then gives an
    // empty text and the message shows empty quotes.
    support.reason = u"The computer's login manager (logind) cannot restart this computer (it answered \"" +
                     toWide(can, CP_UTF8) + u"\").";
  }
  return support;
}

RestartRequest restartComputer() {
  RestartRequest request;
  const SystemRequestResult answer = runSystemRequest(managerCall(kRestartTimeout, "Reboot", {"boolean:true"}));
  if (!answer.started) {
    request.reason = kNoSender;
  } else if (answer.exitCode != 0) {
    request.reason =
        u"The computer's login manager (logind) refused to restart the computer: " + firstLine(answer.output);
  } else {
    request.accepted = true;
  }
  return request;
}

}  // namespace vd::platform

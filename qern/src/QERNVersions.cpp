#include "qern/src/QERNVersions.h"

#include "lib/common/tools.h"
#include "lib/common/vdExceptions.h"
#include "lib/common/vdUrlCoding.h"
#include "platform/CodePage.h"
#include "platform/ShellOpen.h"
#include "qern/src/QERNInit.h"
#include "qern/src/QERNTexts.h"

namespace vd {

namespace {

void openDownload(std::string_view downloadAddress, std::string_view dataVersion) {
  // The address comes from the server: only a web address is opened, never a path or another scheme.
  platform::shellOpenWebAddress(std::string(downloadAddress) + "?dataVersion=" + URLEncodeValueA(dataVersion));
}

}  // namespace

bool checkVersion(std::string_view serverVersion, std::string_view downloadAddress, std::string_view dataVersion) {
  const TQERNApplicationInfo& application = QERNApplication();
  // A server that announces no version offers nothing (a size version would count as lower than it).
  if (serverVersion.empty() || !isLowerVersion(application.version, serverVersion)) return true;
  const std::string text = formatQERNText(
      SQERNNewerVersion, {application.shortName, application.version, serverVersion, downloadAddress});
  if (ask(kQuestionNewerVersion, platform::toWide(text))) openDownload(downloadAddress, dataVersion);
  return true;
}

void invalidVersion(std::string_view message, std::string_view serverVersion, std::string_view downloadAddress,
                    std::string_view dataVersion) {
  (void)serverVersion;
  const std::string text = std::string(message) + "\r\n" + formatQERNText(SQERNVisitForNewVersion, {downloadAddress});
  if (ask(kQuestionInvalidVersion, platform::toWide(text))) openDownload(downloadAddress, dataVersion);
  QERNTerminateApplication();
  throw EAbort();
}

}  // namespace vd

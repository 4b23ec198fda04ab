/*
 * Passes the wizard's calls on to the installer host and answers its questions from the command
 * line and the media needs. The server connection is the one thing it stores: startDownload
 * converts it to 8-bit text and keeps it for the accessors, and only then starts the run.
 */
#include "installer/registration/RegistrationLink.h"

#include "installer/InstallPackages.h"
#include "installer/InstallerCommandLine.h"
#include "platform/CodePage.h"

namespace vd {

TRegistrationLink::TRegistrationLink(const TInstallerCommandLine& commandLine, IRegistrationLinkHost& host,
                                     const TMediaNeeds& media)
    : commandLine_(commandLine), installer_(host), media_(media) {}

bool TRegistrationLink::hasParameter(std::string_view parameter) { return commandLine_.hasWord(parameter); }

void TRegistrationLink::startDownload(std::u16string_view host, std::u16string_view port,
                                      std::u16string_view database, std::u16string_view /*userName*/) {
  host_ = platform::fromWide(host);
  port_ = installer_.tlsAvailable() ? platform::fromWide(port) : kPlainPort;
  database_ = platform::fromWide(database);
  // Later calls renew the stored server but start no second run; from then on statusClicked with
  // kRetryTag starts one. The flag is set before the run, so connectionSet() already answers true
  // during it.
  if (connectionSet_) return;
  connectionSet_ = true;
  installer_.startRegistrationRun();
}

void TRegistrationLink::statusClicked(int tag) {
  if (tag == kRetryTag) installer_.startRegistrationRun();
}

void TRegistrationLink::wizardClosed() {
  detachWizard();
  installer_.endRegistration();
}

void TRegistrationLink::setLanguage(int locale) { installer_.switchLanguage(locale); }

int TRegistrationLink::installerFlag() { return commandLine_.languageId(); }

void TRegistrationLink::wizardShown() {}

void TRegistrationLink::startClient(std::u16string_view extraParameters) {
  installer_.startClient(platform::fromWide(extraParameters));
}

void TRegistrationLink::restartWindows() { installer_.restartWindows(); }

bool TRegistrationLink::needsMediaSetup() { return media_.wmf9Needed() || media_.wmf11Needed(); }

}  // namespace vd

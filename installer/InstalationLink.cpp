/*
 * Forwards the installer's notifications to the registration wizard attached at the moment,
 * testing the pointer on each call. Calls made before attachWizard or after detachWizard are
 * dropped, not queued, so a wizard attached later does not receive them.
 */
#include "installer/InstalationLink.h"

namespace vd {

void TInstalationLink::notifyFlashReady() {
  if (wizard_) wizard_->flashReady();
}

void TInstalationLink::notifySoundReady() {
  if (wizard_) wizard_->soundReady();
}

void TInstalationLink::showProgress(int index, int count, int position, int total, std::u16string_view text,
                                    bool done) {
  if (wizard_) wizard_->showProgress(index, count, position, total, text, done);
}

void TInstalationLink::showStatus(bool visible, std::u16string_view text, int tag, bool attention, bool highlight) {
  if (wizard_) wizard_->showStatus(visible, text, tag, attention, highlight);
}

// The answer false can mean a disabled language or an absent wizard; wizard() tells the two apart.
bool TInstalationLink::isLanguageEnabled(int locale) { return wizard_ && wizard_->isLanguageEnabled(locale); }

void TInstalationLink::languageChanged(int locale) {
  if (wizard_) wizard_->languageChanged(locale);
}

void TInstalationLink::setPartnerName(std::string_view name) {
  if (wizard_) wizard_->setPartnerName(name);
}

void TInstalationLink::setForceReboot() {
  if (wizard_) wizard_->setForceReboot();
}

}  // namespace vd

// The link between the installer and the online-registration wizard. The wizard calls the link's ten
// operations (start the download, start the client, restart Windows, ...), which the installer implements;
// the installer tells the wizard through the link's routines (progress, status, Flash and sound ready,
// language, partner name, forced restart), which do nothing while no wizard is linked.
#pragma once

#include <string>
#include <string_view>

namespace vd {

// What the wizard offers the installer; the registration wizard implements it.
class IRegistrationWizard {
 public:
  virtual ~IRegistrationWizard() = default;
  virtual void flashReady() = 0;  // flashReady := true; the video starts on its page
  virtual void soundReady() = 0;  // soundReady := true; the commentary starts on its page
  virtual void showProgress(int index, int count, int position, int total, std::u16string_view text, bool done) = 0;
  virtual void showStatus(bool visible, std::u16string_view text, int tag, bool attention, bool highlight) = 0;
  virtual bool isLanguageEnabled(int locale) = 0;
  virtual void languageChanged(int locale) = 0;
  virtual void setPartnerName(std::string_view name) = 0;
  virtual void setForceReboot() = 0;
};

class TInstalationLink {
 public:
  virtual ~TInstalationLink() = default;

  // ---- The ten operations, in the order of their slots ----
  // Whether the installer's command line holds the switch ("/forcereboot").
  virtual bool hasParameter(std::string_view parameter) = 0;
  // The server the wizard registered with: the installer downloads from it; the first call starts the
  // download, later calls only renew the values. The user name is not used.
  virtual void startDownload(std::u16string_view host, std::u16string_view port, std::u16string_view database,
                             std::u16string_view userName) = 0;
  // The status panel was clicked; tag 1 (a failed connection) tries again.
  virtual void statusClicked(int tag) = 0;
  // The wizard is closing: the installer leaves registration mode and ends the program.
  virtual void wizardClosed() = 0;
  // Switch the user interface to the locale; the installer then calls languageChanged.
  virtual void setLanguage(int locale) = 0;
  // The locale id of "/lang=" (0 when absent).
  virtual int installerFlag() = 0;
  virtual void wizardShown() = 0;
  // Starts the installed client with its usual parameters, a blank and the extra ones.
  virtual void startClient(std::u16string_view extraParameters) = 0;
  // A forced restart of Windows.
  virtual void restartWindows() = 0;
  // Whether the Windows Media runtime still has to be installed.
  virtual bool needsMediaSetup() = 0;

  // ---- The wizard's attachment ----
  // The wizard sets itself when created and clears itself when destroyed; the link does not own it.
  void attachWizard(IRegistrationWizard* wizard) { wizard_ = wizard; }
  void detachWizard() { wizard_ = nullptr; }
  IRegistrationWizard* wizard() const { return wizard_; }

  // ---- What the installer tells the wizard; nothing happens while none is linked ----
  void notifyFlashReady();
  void notifySoundReady();
  void showProgress(int index, int count, int position, int total, std::u16string_view text, bool done);
  void showStatus(bool visible, std::u16string_view text, int tag, bool attention, bool highlight);
  // False while no wizard is linked.
  bool isLanguageEnabled(int locale);
  void languageChanged(int locale);
  void setPartnerName(std::string_view name);
  void setForceReboot();

 private:
  IRegistrationWizard* wizard_ = nullptr;
};

}  // namespace vd

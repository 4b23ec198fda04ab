// The installer's side of the registration link: the ten operations the wizard calls, carried out on the
// installer through IRegistrationLinkHost (the main form implements it). The main form owns one link for its
// whole life and hands it to the wizard.
#pragma once

#include <string>
#include <string_view>

#include "installer/InstalationLink.h"

namespace vd {

class TInstallerCommandLine;
class TMediaNeeds;

// What the link asks of the installer.
class IRegistrationLinkHost {
 public:
  virtual ~IRegistrationLinkHost() = default;
  // Whether the TLS libraries can be loaded; without them the port becomes "7111".
  virtual bool tlsAvailable() = 0;
  // The registration start-up run: store the connection, fetch the version list, download and install.
  virtual void startRegistrationRun() = 0;
  // Leave registration mode, ask every download's worker to stop and end the program.
  virtual void endRegistration() = 0;
  // The language switch (it asks the wizard through the link whether the language is offered).
  virtual void switchLanguage(int locale) = 0;
  virtual void startClient(std::string_view extraParameters) = 0;
  virtual void restartWindows() = 0;
};

class TRegistrationLink : public TInstalationLink {
 public:
  // The command line, the host and the media needs must outlive the link.
  TRegistrationLink(const TInstallerCommandLine& commandLine, IRegistrationLinkHost& host, const TMediaNeeds& media);

  bool hasParameter(std::string_view parameter) override;
  void startDownload(std::u16string_view host, std::u16string_view port, std::u16string_view database,
                     std::u16string_view userName) override;
  void statusClicked(int tag) override;
  void wizardClosed() override;
  void setLanguage(int locale) override;
  int installerFlag() override;
  void wizardShown() override;
  void startClient(std::u16string_view extraParameters) override;
  void restartWindows() override;
  bool needsMediaSetup() override;

  // The server the wizard handed over (8-bit, system code page).
  const std::string& host() const { return host_; }
  const std::string& port() const { return port_; }
  const std::string& database() const { return database_; }
  // The wizard has handed over its connection at least once.
  bool connectionSet() const { return connectionSet_; }

  // The status click tag that asks to try the connection again.
  static constexpr int kRetryTag = 1;
  // The port of the plain connection used when TLS is not available.
  static constexpr char kPlainPort[] = "7111";

 private:
  const TInstallerCommandLine& commandLine_;
  IRegistrationLinkHost& installer_;
  const TMediaNeeds& media_;
  std::string host_, port_, database_;
  bool connectionSet_ = false;
};

}  // namespace vd

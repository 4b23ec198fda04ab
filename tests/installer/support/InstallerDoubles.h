// Doubles of the installation's seams: an integration that writes what the actions ask of it into an event
// log, a registration wizard that records what the installer tells it, a link without a wizard's side, and
// stub processes (StubProcess.h: a copy of "sleep" under a chosen name) that stand for the client and Office
// applications.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "installer/InstalationLink.h"
#include "installer/InstallerIntegration.h"
#include "platform/CodePage.h"
#include "tools/updaterun/HeadlessRunHost.h"
#include "tools/updaterun/StubProcess.h"

namespace vd::test {

// Paths in the log are written with the program folder as "<p>" and the system folder as "<sys>", so that
// expectations read as the version list names the files.
class TPathNames {
 public:
  TPathNames(std::filesystem::path program, std::filesystem::path system)
      : program_(program.string()), system_(system.string()) {}
  std::string operator()(const std::filesystem::path& path) const {
    std::string text = path.string();
    if (!system_.empty() && text.starts_with(system_)) return "<sys>" + text.substr(system_.size());
    if (!program_.empty() && text.starts_with(program_)) return "<p>" + text.substr(program_.size());
    return text;
  }

 private:
  std::string program_;
  std::string system_;
};

class TRecordingIntegration : public IInstallerIntegration {
 public:
  TRecordingIntegration(std::vector<std::string>& log, const TPathNames& names) : log_(log), names_(names) {}

  std::filesystem::path pluginDll;
  std::deque<int> accessResults;  // TryAcceesToFile answers these in turn, then 0
  int installResult = cbfsDone;
  int uninstallResult = cbfsDone;
  bool restartNeeded = false;

  std::filesystem::path getPluginDllFileName() override { return pluginDll; }
  int TryAcceesToFile(const std::filesystem::path& file) override {
    log_.push_back("TryAcceesToFile " + names_(file));
    if (accessResults.empty()) return 0;
    const int result = accessResults.front();
    accessResults.pop_front();
    return result;
  }
  bool RegisterMSOfficeSendToAddIn() override {
    log_.push_back("RegisterMSOfficeSendToAddIn");
    return true;
  }
  bool UnRegisterMSOfficeSentToAddIn() override {
    log_.push_back("UnRegisterMSOfficeSentToAddIn");
    return true;
  }
  bool registerLibraries(bool doRegister, bool silent) override {
    log_.push_back("registerLibraries " + std::to_string(doRegister) + " " + std::to_string(silent));
    return true;
  }
  int installCbFSDriver(const std::filesystem::path& x86, const std::filesystem::path& x64,
                        const std::filesystem::path& ia64, bool& restart) override {
    log_.push_back("installCbFSDriver [" + names_(x86) + "] [" + names_(x64) + "] [" + names_(ia64) + "]");
    restart = restartNeeded;
    return installResult;
  }
  int uninstallCbFSDriver(bool& restart) override {
    log_.push_back("uninstallCbFSDriver");
    restart = restartNeeded;
    return uninstallResult;
  }

 private:
  std::vector<std::string>& log_;
  const TPathNames& names_;
};

class TRecordingWizard : public IRegistrationWizard {
 public:
  std::vector<std::string> events;

  void flashReady() override { events.push_back("flashReady"); }
  void soundReady() override { events.push_back("soundReady"); }
  void showProgress(int index, int count, int position, int total, std::u16string_view text, bool done) override {
    events.push_back("progress " + std::to_string(index) + " " + std::to_string(count) + " " +
                     std::to_string(position) + " " + std::to_string(total) + " " + platform::fromWide(text) +
                     (done ? " done" : ""));
  }
  void showStatus(bool visible, std::u16string_view text, int tag, bool attention, bool highlight) override {
    events.push_back(std::string("status ") + (visible ? "shown" : "hidden") + " \"" + platform::fromWide(text) +
                     "\" tag " + std::to_string(tag) + (attention ? " attention" : "") +
                     (highlight ? " highlight" : ""));
  }
  bool isLanguageEnabled(int) override { return true; }
  void languageChanged(int) override {}
  void setPartnerName(std::string_view) override {}
  void setForceReboot() override { events.push_back("forceReboot"); }
};

// The link with its ten operations doing nothing: the tests look at what the installer tells the wizard.
using TQuietLink = THeadlessLink;

}  // namespace vd::test

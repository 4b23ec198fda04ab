// A main form without widgets, and the printing pieces around it: the host observes the update session and
// prints every step it tells (run states, pages, the package tree, the notification-area hint, placed files,
// the end of the program) and what the run tells the registration wizard's status line and progress bar, so
// that an update can be followed on a terminal or in a test's transcript. Fixtures for the end-to-end test
// and the update demo (tools/updatedemo); the program's own form observes the same session with widgets.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "installer/update/DownloadRun.h"
#include "installer/update/UpdateSession.h"
#include "installer/InstalationLink.h"
#include "lib/common/vdQuestionHandler.h"

namespace vd {

class TPackageModel;

namespace test {

// The text for a terminal: UTF-8, line breaks as " / ".
std::string printable(std::u16string_view text);
// A path inside the program folder as the version list names it; others in full.
std::string shownPath(const std::filesystem::path& path, const std::filesystem::path& programFolder);
const char* runStateName(TRunState state);

class THeadlessRunHost : public IUpdateSessionObserver, public IRegistrationWizard {
 public:
  // The model is the one the run installs from; the host prints it. Files placed are named relative to the
  // program folder.
  THeadlessRunHost(std::ostream& out, TPackageModel& model, std::filesystem::path programFolder);

  // Called when the run shows the install hint; the answer goes to TUpdateSession::hintAnswered.
  std::function<void()> onInstallHint;
  // Called after every reload of the package tree (the download list is rebuilt then).
  std::function<void()> onTreeReloaded;

  bool terminated() const { return terminated_; }
  bool formClosed() const { return formClosed_; }
  bool hintShown() const { return hintShown_; }
  TRunState runState() const { return runState_; }
  void printTree();

  // IUpdateSessionObserver
  void runStateChanged(TRunState state) override;
  void pageRequested(int page) override;
  void companyControlsRequested() override;
  void packageTreeReloaded() override;
  void installHintRequested(std::u16string_view text) override;
  void installHintClosed() override;
  void unpackProgress(const std::string& targetName, int64_t done, int64_t total) override;
  void closeForm() override;
  void programEnding() override;

  // IRegistrationWizard: the status line and the progress the run reports.
  void flashReady() override;
  void soundReady() override;
  void showProgress(int index, int count, int position, int total, std::u16string_view text, bool done) override;
  void showStatus(bool visible, std::u16string_view text, int tag, bool attention, bool highlight) override;
  bool isLanguageEnabled(int) override { return false; }
  void languageChanged(int) override {}
  void setPartnerName(std::string_view) override {}
  void setForceReboot() override;

 private:
  std::ostream& out_;
  TPackageModel& model_;
  std::filesystem::path programFolder_;
  TRunState runState_ = TRunState::idle;
  bool terminated_ = false;
  bool formClosed_ = false;
  bool hintShown_ = false;
  int lastRowDone_ = -1;
};

// The link of a run without the registration wizard's side: the wizard's operations are never called.
class THeadlessLink : public TInstalationLink {
 public:
  bool hasParameter(std::string_view) override { return false; }
  void startDownload(std::u16string_view, std::u16string_view, std::u16string_view, std::u16string_view) override {}
  void statusClicked(int) override {}
  void wizardClosed() override {}
  void setLanguage(int) override {}
  int installerFlag() override { return 0; }
  void wizardShown() override {}
  void startClient(std::u16string_view) override {}
  void restartWindows() override {}
  bool needsMediaSetup() override { return false; }
};

// Prints every question with the answer the inner handler gives (an unscripted one is printed, then raised
// on as the inner handler raised it).
class TPrintingQuestionHandler : public IQuestionHandler {
 public:
  TPrintingQuestionHandler(std::shared_ptr<IQuestionHandler> inner, std::ostream& out)
      : inner_(std::move(inner)), out_(out) {}
  int ask(const TQuestion& question) override;

 private:
  std::shared_ptr<IQuestionHandler> inner_;
  std::ostream& out_;
};

}  // namespace test
}  // namespace vd

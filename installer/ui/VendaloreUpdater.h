// The installer's main window: the three pages (welcome, packages, installation), the buttons and the
// notification-area icon kept in step with the update session (installer/update/UpdateSession.h), which it
// observes; the user's answers go back to the session. It also carries the messages the form posts to itself
// (1025 with wParam 1 fetch the version list, 2 download and install), the hint window's answer (15000) and
// the framework's broadcast from a second instance. The start-up creates it once with
// vdCreateForm<TVendaloreUpdater>(services); its creation runs the start (command line, single instance,
// first page or background run) and shows the form unless it runs in the background.
#pragma once

#include <QPointer>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "installer/CompanyConnections.h"
#include "installer/CustomInstallerForm.h"
#include "installer/InstallPackages.h"
#include "installer/InstallerCommandLine.h"
#include "installer/InstallerIntegration.h"
#include "installer/update/DownloadRun.h"
#include "installer/update/InstallerInstance.h"
#include "installer/update/UpdateSession.h"
#include "installer/ui/UpdaterPages.h"
#include "lib/controls/commonObjectsVisual.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QWidget;

namespace vd {

class IConnectionTester;
class TDownloadListView;
class TScreenFit;
class TInstallerInstance;
class TRegistrationLink;
class TLicenceView;
class TPackageModel;
class TPackageTreeView;
class TCoolHintForm;
class TvdImageList;
class TvdTrayIcon;

// The messages of the form, with the numbers the Windows program used.
inline constexpr unsigned kUpdaterCommandMessage = 0x0400 + 1;  // WM_USER+1
inline constexpr std::uintptr_t kFetchVersionInformation = 1;
inline constexpr std::uintptr_t kStartMainRun = 2;
inline constexpr unsigned kHintAnswerMessage = 15000;  // wParam 1 install now, 0 quit

// The run-time localizer as the main form uses it for the language switch. Left empty (not initialised),
// the form never switches languages.
struct TUpdaterLocalizer {
  bool initialized = false;
  // The folder of the compiled language files ("languages\build").
  std::filesystem::path buildFolder;
  // Whether the localizer has a language file for the locale.
  std::function<bool(int locale)> offers;
  // The localizer's default language (used for a locale it does not offer).
  std::function<int()> defaultLanguage;
  // Switches the user interface to the locale.
  std::function<void(int locale)> switchTo;
};

// What the start-up gives the main form. Every member has a working default except the ones marked.
struct TUpdaterServices {
  // The command line without the program's own name.
  std::vector<std::string> arguments;
  // The installer's own executable's file name (self-update); empty: the running program's.
  std::string ownFileName;
  // Makes the version downloader. Empty: the framework's downloader.
  std::function<std::unique_ptr<IVersionDownloadRun>()> makeDownloader;
  // The connection wizard over the session's connection tester: the new connection's name, empty when
  // cancelled. Empty function: no wizard, which counts as cancelled.
  std::function<std::string(IConnectionTester& tester)> newConnection;
  // Opens the online-registration wizard ("/register") with the link. Empty: no wizard opens.
  std::function<void(TInstalationLink& link)> runOnlineRegistration;
  TUpdaterLocalizer localizer;
  // The per-package actions' integration. Empty: makeInstallerIntegration().
  std::unique_ptr<IInstallerIntegration> integration;
  // Program starts, setups, the process killer's settings and dispatcher of the run.
  TDownloadRunHooks runHooks;
  // Whether the TLS libraries can be used (else the plain port "7111"). Empty: true.
  std::function<bool()> tlsAvailable;
  // Ends the message loop. Empty: QCoreApplication::exit(0), now and again once the loop runs (the form may
  // end the program while it is still being created).
  std::function<void()> terminateApplication;
  // Whether the Shift key is held (leaving the welcome page with Shift fetches the version list again).
  // Empty: the keyboard's state.
  std::function<bool()> shiftHeld;
  // Whether Outlook is installed. Empty: isOutlookInstalled(); a failure counts as not installed.
  std::function<bool()> outlookInstalled;
  // The media probes of the package rules. Empty members: the system's probes.
  TMediaNeeds::TProbes mediaProbes = TMediaNeeds::systemProbes();
};

class TVendaloreUpdater : public TvdForm, public TfrmCustomInstallerForm, private IUpdateSessionObserver {
  Q_OBJECT

 public:
  explicit TVendaloreUpdater(TUpdaterServices services, QWidget* owner = nullptr);
  ~TVendaloreUpdater() override;

  // Posts a message to the form, handled in order on the user-interface thread: kUpdaterCommandMessage
  // (wParam 1 or 2) or kHintAnswerMessage (wParam 1 or 0). Callable from any thread.
  void postMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam = 0);
  // The framework's broadcast message; wParam 1 with lParam 0 brings the form to the front and, when idle,
  // reloads the companies and the package tree. Answers whether it was handled (wParam 1).
  bool frameworkMessage(std::uintptr_t wParam, std::intptr_t lParam);

  // ---- State, for the start-up and for tests ----
  // The session; nil for a second instance, which ends at once.
  TUpdateSession* session() const { return session_.get(); }
  // The form asked to end the program (second instance, Exit, a finished run, ...).
  bool terminating() const { return terminating_; }
  // The program's exit code so far (the session's outcome through exitCodeOf).
  int exitCode() const { return session_ != nullptr ? session_->exitCode() : kExitSucceeded; }
  int pageIndex() const;
  TRunState runState() const { return runState_; }
  const TInstallerFlags& flags() const {
    static const TInstallerFlags none;
    return session_ != nullptr ? session_->flags() : none;
  }
  const TInstallerCommandLine& commandLine() const {
    static const TInstallerCommandLine none;
    return session_ != nullptr ? session_->commandLine() : none;
  }
  TRegistrationLink* link() const { return session_ != nullptr ? session_->link() : nullptr; }
  TDownloadRun* run() const { return session_ != nullptr ? session_->run() : nullptr; }
  TPackageModel* model() const { return session_ != nullptr ? session_->model() : nullptr; }
  IVersionDownloadRun* downloader() const { return session_ != nullptr ? session_->downloader() : nullptr; }
  bool licenceAccepted() const { return licenceAccepted_ == 1; }
  bool firstInstallation() const { return session_ != nullptr && session_->firstInstallation(); }
  const std::string& languageCode() const { return languageCode_; }
  const std::vector<TCompanyConnection>& companies() const {
    static const std::vector<TCompanyConnection> none;
    return session_ != nullptr ? session_->companies() : none;
  }

  // ---- Widgets (tests press them) ----
  QPushButton* nextButton() const { return ui_.nextButton; }
  QPushButton* backButton() const { return ui_.backButton; }
  QPushButton* exitButton() const { return ui_.exitButton; }
  QPushButton* cancelButton() const { return ui_.cancelButton; }
  QPushButton* helpButton() const { return ui_.helpButton; }
  QComboBox* languageBox() const { return ui_.languageBox; }
  QComboBox* companyBox() const { return ui_.companyBox; }
  QPushButton* newConnectionButton() const { return ui_.newConnectionButton; }
  TLicenceView* licenceView() const { return ui_.licenceView; }
  QCheckBox* licenceCheck() const { return ui_.licenceCheck; }
  QCheckBox* forceCheck() const { return ui_.forceCheck; }
  TPackageTreeView* packageTree() const { return ui_.packageTree; }
  QLabel* descriptionLabel() const { return ui_.descriptionLabel; }
  QLabel* downloadSizeLabel() const { return ui_.downloadSizeLabel; }
  TDownloadListView* downloadList() const { return ui_.downloadList; }
  QProgressBar* progressBar() const { return ui_.progressBar; }
  QLabel* statusLabel() const { return ui_.statusLabel; }
  QFrame* fetchingPanel() const { return ui_.fetchingPanel; }
  QWidget* page(int index) const;
  TvdTrayIcon* tray() const { return ui_.tray; }
  // The install question beside the notification area while it shows.
  TCoolHintForm* installHint() const;

  // ---- What the form shows (the session's observer; tests call them too) ----
  void setRunState(TRunState state);
  void showPage(int page);
  // Shows the package tree again after the session rebuilt the model (the session's rebuild when it has one).
  void reloadPackageTree();
  void terminateApplication();
  // Sizes the form to its designed size or, on a smaller screen, to what the available area (screen
  // coordinates, in device-independent pixels) leaves inside the window frame, the pages scrolling; and
  // centres its frame there with the title bar on the screen. The screen's own area when not given.
  void fitToScreen();
  void fitInto(const QRect& available);
  // Tells the session whether the form is seen.
  void setVisible(bool visible) override;

 protected:
  // The start logic (FormCreate).
  void DoCreate() override;
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void connectWidgets();
  // Start-up steps.
  bool takeSingleInstance();
  void createSession();
  TUpdateSessionFront sessionFront();
  void initialise();
  void fillLanguageList();
  // Ends the message loop (the session's front).
  void endProgram();

  // ---- IUpdateSessionObserver ----
  void runStateChanged(TRunState state) override { setRunState(state); }
  void pageRequested(int page) override { showPage(page); }
  void companyControlsRequested() override { ui_.showCompanyControls(true); }
  void companiesChanged() override;
  void packageTreeReloaded() override;
  void modeDecided() override;
  void installHintRequested(std::u16string_view text) override;
  void installHintClosed() override;
  void unpackProgress(const std::string& targetName, int64_t done, int64_t total) override;
  void closeForm() override { hide(); }
  void programEnding() override { terminating_ = true; }

  // Pages and buttons.
  void handleMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);
  void nextClicked();
  void backClicked();
  void enteringPage(int page);
  void updateNext();
  void setNextEnabled(bool enabled);
  void helpClicked();

  // Welcome page.
  void languageChanged(int index, bool byUser);
  void companyChanged(int index);
  void licenceCheckClicked(bool checked);
  void showLicenceView();
  void hideLicenceView();
  void loadLicenceText();

  // Packages page.
  void packageSelected();
  void updateDownloadSize();

  void switchLanguageNow(int locale);
  void trayClicked();
  void bringToFront();
  // The run's call to show the form. A background run's hidden form waits until it has something to show (the
  // unpacking, or the wait for the client to close), so that no empty window stands behind the question to
  // close the client.
  void runBringsToFront();

  TUpdaterServices services_;
  std::filesystem::path programFolder_;
  TUpdaterPages ui_;
  std::unique_ptr<TInstallerInstance> instance_;
  std::unique_ptr<TUpdateSession> session_;

  // The fields of the form.
  bool licenceShown_ = false;
  std::string languageCode_ = "ENU";
  int licenceAccepted_ = 0;
  TRunState runState_ = TRunState::idle;
  bool terminating_ = false;
  bool showWhenWorking_ = false;  // runBringsToFront waits for the installation to show
  bool constructing_ = true;
  TScreenFit* screenFit_ = nullptr;  // a child of the form
  bool backWasDisabled_ = true;
  bool fillingLanguages_ = false;
  bool fillingCompanies_ = false;
  QPointer<QWidget> foregroundWindow_;
  QPointer<TCoolHintForm> hint_;
};

}  // namespace vd

// The installer's main window and its controller: the three pages (welcome, packages, installation), the
// buttons and the notification-area icon kept in step with the run state, the messages the form posts to
// itself (1025 with wParam 1 fetch the version list, 2 download and install), the hint window's answer
// (15000) and the framework's broadcast from a second instance. The start-up creates it once with
// vdCreateForm<TVendaloreUpdater>(services); its creation runs the whole start logic (command line, single
// instance, first page or background run) and shows the form unless it runs in the background.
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
#include "installer/update/DownloadRun.h"
#include "installer/InstallPackages.h"
#include "installer/InstallerIntegration.h"
#include "installer/InstallerCommandLine.h"
#include "installer/registration/RegistrationLink.h"
#include "lib/controls/commonObjectsVisual.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QWidget;

namespace vd::platform {
class MessageListener;
class NamedMutex;
}  // namespace vd::platform

namespace vd {

class IQERNVersionDownloadView;
class TDownloadListView;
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

inline constexpr char kInstallerMutexName[] = "VendaloreInstall.exe";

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
  // Makes the version downloader over the download list's view. Empty: the framework's downloader.
  std::function<std::unique_ptr<IVersionDownloadRun>(IQERNVersionDownloadView& view)> makeDownloader;
  // The connection wizard over the downloader's pool: the new connection's name, empty when cancelled.
  // Empty function: no wizard, which counts as cancelled.
  std::function<std::string(IVersionDownloadRun& downloader)> newConnection;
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

class TVendaloreUpdater : public TvdForm,
                          public TfrmCustomInstallerForm,
                          public IDownloadRunHost,
                          public IRegistrationLinkHost {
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
  // The form asked to end the program (second instance, Exit, a finished run, ...).
  bool terminating() const { return terminating_; }
  int pageIndex() const;
  TRunState runState() const { return runState_; }
  const TInstallerFlags& flags() const { return flags_; }
  const TInstallerCommandLine& commandLine() const { return commandLine_; }
  TRegistrationLink* link() const { return link_.get(); }
  TDownloadRun* run() const { return run_.get(); }
  TPackageModel* model() const { return model_.get(); }
  IVersionDownloadRun* downloader() const { return downloader_.get(); }
  bool licenceAccepted() const { return licenceAccepted_ == 1; }
  bool firstInstallation() const { return firstInstallation_; }
  const std::string& languageCode() const { return languageCode_; }
  const std::vector<TCompanyConnection>& companies() const { return companies_; }

  // ---- Widgets (tests press them) ----
  QPushButton* nextButton() const { return nextButton_; }
  QPushButton* backButton() const { return backButton_; }
  QPushButton* exitButton() const { return exitButton_; }
  QPushButton* cancelButton() const { return cancelButton_; }
  QPushButton* helpButton() const { return helpButton_; }
  QComboBox* languageBox() const { return languageBox_; }
  QComboBox* companyBox() const { return companyBox_; }
  QPushButton* newConnectionButton() const { return newConnectionButton_; }
  TLicenceView* licenceView() const { return licenceView_; }
  QCheckBox* licenceCheck() const { return licenceCheck_; }
  QCheckBox* forceCheck() const { return forceCheck_; }
  TPackageTreeView* packageTree() const { return packageTree_; }
  QLabel* descriptionLabel() const { return descriptionLabel_; }
  QLabel* downloadSizeLabel() const { return downloadSizeLabel_; }
  TDownloadListView* downloadList() const { return downloadList_; }
  QProgressBar* progressBar() const { return progressBar_; }
  QLabel* statusLabel() const { return statusLabel_; }
  QFrame* fetchingPanel() const { return fetchingPanel_; }
  QWidget* page(int index) const;
  TvdTrayIcon* tray() const { return tray_; }
  // The install question beside the notification area while it shows.
  TCoolHintForm* installHint() const;

  // ---- IDownloadRunHost ----
  void setRunState(TRunState state) override;
  void showPage(int page) override;
  void showCompanyControls() override;
  void reloadPackageTree() override;
  bool formVisible() override;
  void bringToFront() override;
  void processMessages() override;
  void terminateApplication() override;
  bool applicationTerminating() override { return terminating_; }
  void closeForm() override;
  void showInstallHint(std::u16string_view text) override;
  void closeInstallHint() override;
  void rememberForegroundWindow() override;
  void restoreForegroundWindow() override;
  bool tlsAvailable() override;

  // ---- IRegistrationLinkHost ----
  void startRegistrationRun() override;
  void endRegistration() override;
  void switchLanguage(int locale) override;
  void startClient(std::string_view extraParameters) override;
  void restartWindows() override;

 protected:
  // The start logic (FormCreate).
  void DoCreate() override;
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildWidgets();
  QWidget* buildWelcomePage();
  QWidget* buildPackagesPage();
  QWidget* buildInstallationPage();
  QWidget* buildButtonPanels();

  // Start-up steps.
  bool takeSingleInstance();
  void setBrowserEmulation();
  void readCommandLine();
  void createRun();
  // Hands the form's host, port, database, client and flags to the run and the package rules.
  void syncRunSettings();
  void leaveBackgroundMode();
  bool handleForceVersion();
  void registerMailClient();
  void initialise();
  void fillLanguageList();

  // Pages and buttons.
  void handleMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);
  // Runs a step of the download run; commands that come meanwhile wait until it is over.
  void runExclusively(const std::function<void()>& step);
  // Stores the wizard's connection, fetches the version list, then the early and the main run.
  void registrationRun();
  void nextClicked();
  void backClicked();
  void enteringPage(int page);
  void updateNext();
  void setNextEnabled(bool enabled);
  void cancelClicked();
  void helpClicked();

  // Welcome page.
  void languageChanged(int index, bool byUser);
  void companyChanged(int index);
  void newConnectionClicked();
  void licenceCheckClicked(bool checked);
  void showLicenceView();
  void hideLicenceView();
  void loadLicenceText();
  bool licenceViewShown() const;
  // Fills the company list from "connections.xml" (running the connection wizard when there is none);
  // raises EAbort, with the program ending, when no connection can be had.
  bool loadCompanyConnections(bool takeValues);
  void takeCompanyValues(int index);
  void updateCompanyControls();
  std::string runConnectionWizard();

  // Packages page.
  void packageSelected();
  void packageChecksChanged();
  void updateDownloadSize();

  // Installation page.
  void unpackProgress(const std::string& targetName, int64_t done, int64_t total);
  void placeStatusLabel();

  bool versionListNeedsFetch() const;
  std::filesystem::path programFolder() const;
  void switchLanguageNow(int locale);
  void trayClicked();

  TUpdaterServices services_;
  std::filesystem::path programFolder_;

  // Model and run.
  TInstallerCommandLine commandLine_;
  TInstallerFlags flags_;
  std::unique_ptr<TMediaNeeds> media_;
  std::unique_ptr<TRegistrationLink> link_;
  std::unique_ptr<IVersionDownloadRun> downloader_;
  std::unique_ptr<TPackageModel> model_;
  std::unique_ptr<IInstallerIntegration> integration_;
  std::unique_ptr<TDownloadRun> run_;
  std::unique_ptr<platform::NamedMutex> instanceMutex_;
  std::unique_ptr<platform::MessageListener> listener_;
  std::vector<TCompanyConnection> companies_;

  // The fields of the form.
  bool licenceShown_ = false;
  bool firstInstallation_ = false;
  std::string ownFileName_;
  int languageId_ = 0;
  std::string languageCode_ = "ENU";
  int licenceAccepted_ = 0;
  bool updateMode_ = false;
  std::string host_, port_, database_;
  std::string clientPath_ = "Vendalore.exe";
  std::string partnerName_;
  std::string connectionName_;
  std::string modeWord_;
  TRunState runState_ = TRunState::idle;
  bool terminating_ = false;
  bool constructing_ = true;
  bool backWasDisabled_ = true;
  bool fillingLanguages_ = false;
  bool fillingCompanies_ = false;
  bool outlookInstalled_ = false;
  QPointer<QWidget> foregroundWindow_;

  // Widgets.
  QStackedWidget* pages_ = nullptr;
  QLabel* logo_ = nullptr;
  QComboBox* languageBox_ = nullptr;
  QLabel* companyText_ = nullptr;
  QLabel* companyLabel_ = nullptr;
  QComboBox* companyBox_ = nullptr;
  QPushButton* newConnectionButton_ = nullptr;
  TLicenceView* licenceView_ = nullptr;
  QCheckBox* licenceCheck_ = nullptr;
  QCheckBox* forceCheck_ = nullptr;
  TPackageTreeView* packageTree_ = nullptr;
  QLabel* descriptionLabel_ = nullptr;
  QLabel* downloadSizeLabel_ = nullptr;
  TDownloadListView* downloadList_ = nullptr;
  QProgressBar* progressBar_ = nullptr;
  QLabel* statusLabel_ = nullptr;
  QStackedWidget* buttonPanels_ = nullptr;
  QWidget* normalPanel_ = nullptr;
  QWidget* runPanel_ = nullptr;
  QPushButton* helpButton_ = nullptr;
  QPushButton* runHelpButton_ = nullptr;
  QPushButton* backButton_ = nullptr;
  QPushButton* nextButton_ = nullptr;
  QPushButton* exitButton_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
  QFrame* fetchingPanel_ = nullptr;
  TvdTrayIcon* tray_ = nullptr;
  TvdImageList* hintImages_ = nullptr;
  QPointer<TCoolHintForm> hint_;
  QWidget* companyRow_ = nullptr;
  QWidget* welcomeStretch_ = nullptr;
  bool companyControlsWanted_ = false;

  // Command messages that came while a run step was going on.
  struct TDeferredMessage {
    unsigned message;
    std::uintptr_t wParam;
    std::intptr_t lParam;
  };
  bool runBusy_ = false;
  std::vector<TDeferredMessage> deferred_;
};

}  // namespace vd

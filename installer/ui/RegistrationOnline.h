// The online-registration wizard ("/register"): welcome, licence, the registration page with its field
// checks and the account check with the registration service, the result, the introductory video, the
// triggers text with its spoken commentary and the wait while the client starts. The installer downloads
// and installs meanwhile and reports through the installation link; the wizard shows that in its foot.
// One wizard exists at a time; runOnlineRegistration makes it. Questions go through the question handler
// (identifiers below and in installer/registration), so that every road runs headless in tests.
#pragma once

#include <QImage>
#include <QPointer>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "installer/CustomInstallerForm.h"
#include "installer/InstalationLink.h"
#include "installer/registration/RegistrationAccount.h"
#include "installer/registration/RegistrationFields.h"
#include "installer/registration/RegistrationFinish.h"
#include "lib/controls/commonObjectsVisual.h"

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QFrame;
class QGridLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPrinter;
class QPushButton;
class QStackedWidget;
class QTextDocument;
class QToolButton;

namespace vd::oldhtml {
class IFontService;
}

namespace vd {

class TAnimatedWindow;
class TInfoPanelEx;
class TPageStack;
class TScreenFit;
class TRegistrationDocumentView;
class TRegistrationPageText;
class TRVDocument;
class TVideoPlayer;
class TvdAppRegistryStorage;
class TvdAudioInputItem;
class TvdAudioPlayer;
class TvdImageList;

// The wizard's pages, by index.
enum TRegistrationPage : int {
  rpWelcome = 0,
  rpLicense = 1,
  rpRegistration = 2,
  rpResult = 3,
  rpVideo = 4,
  rpTriggers = 5,
  rpWait = 6,
};

// The wizard's own questions.
inline constexpr const char* kQuitInstallationQuestion = "registration.quitInstallation";
inline constexpr const char* kQuitRegistrationQuestion = "registration.quitRegistration";

// A language the installer offers (the localizer's list).
struct TRegistrationLanguage {
  int locale = 0;
  std::u16string name;
};

// What the wizard is given besides its link. Every member has a working default.
struct TRegistrationWizardOptions {
  // The hosts of the public registration service and of the test server (configuration values).
  std::u16string publicHost = std::u16string(kRegistrationHost);
  std::u16string testHost = std::u16string(kRegistrationTestHost);
  // The folder of the licence, the movie and the commentary; empty: the program's folder.
  std::filesystem::path programFolder;
  // The languages of the language menu besides English (the localizer's language file).
  std::vector<TRegistrationLanguage> languages;
  // The user's default locale (which languages are usable); 0: the system's.
  int userLocale = 0;
  // The wizard's texts in the current language; empty: English.
  std::function<std::u16string(std::u16string_view english)> translate;
  // The print preview of the result page's document. Empty: Qt's print preview dialog.
  std::function<void(QTextDocument& document, const QString& title)> printPreview;
  // Asks where to save the page's picture; the chosen filter's index (0: bitmaps) comes back in `filter`.
  // Empty path: cancelled. Empty function: the file dialog.
  std::function<std::filesystem::path(int& filter)> askSaveFile;
  // Opens the error-report form (Ctrl+Shift+F1). Empty: the program's error-report form.
  std::function<void()> sendReport;
  // The fonts the pages' HTML is measured with: the program's screen fonts. Null: a fixed list at 96 pixels
  // per inch, the same on every machine.
  std::shared_ptr<const oldhtml::IFontService> fonts;
  // How the registration requests reach the service (the program's wait dialog). Empty: no dialog, HttpGetText.
  // Its stop is the wizard's own (set by the wizard).
  TRequestTransport transport;
};

class TfrmRegistrationOnline : public TvdForm, public TfrmCustomInstallerForm, public IRegistrationWizard {
  Q_OBJECT

 public:
  TfrmRegistrationOnline(TInstalationLink& link, TRegistrationWizardOptions options);
  ~TfrmRegistrationOnline() override;

  // The one wizard while it lives; nil otherwise.
  static TfrmRegistrationOnline* instance();

  // ---- What the installer tells the wizard (through the link) ----
  void flashReady() override;
  void soundReady() override;
  void showProgress(int index, int count, int position, int total, std::u16string_view text, bool done) override;
  void showStatus(bool visible, std::u16string_view text, int tag, bool attention, bool highlight) override;
  bool isLanguageEnabled(int locale) override;
  void languageChanged(int locale) override;
  void setPartnerName(std::string_view name) override;
  void setForceReboot() override;

  // ---- The buttons' work (tests call them as the user's clicks do) ----
  void continueClick();
  void backClick();
  // "Validate Email" / "New Email".
  void modeClick();
  void helpClick();
  void revealClick();
  void newPasswordClick();
  void printClick();
  void saveClick();
  // A language chosen in the language menu.
  void chooseLanguage(int locale);

  // ---- The steps ----
  void applyServerSettings();
  bool checkAccount();
  bool checkEmail();
  void showOutcome(bool success, const TServerResult& result);
  void saveValues();
  void loadValues();
  bool checkActivation();
  void finish();
  // The field check; with `focus` the first failing field takes the focus.
  bool fieldCheck(bool focus = false);
  // Resets the registration page: fully (every field emptied, page 0), or keeping the entries but emptying
  // the e-mail when asked.
  void resetRegistrationPage(bool full, bool emptyEmail);
  // Moves to the page as the debug menu does (loading its view, starting its animation or video).
  void showPage(int page);

  // ---- State ----
  int pageIndex() const;
  bool accountMode() const { return accountMode_; }
  bool inputsValid() const { return inputsValid_; }
  bool notChecked() const { return notChecked_; }
  bool registrationCompleted() const { return registrationCompleted_; }
  bool licenceAgreed() const { return licenceAgreed_; }
  bool licenceFileFound() const { return licenceFileFound_; }
  bool installationDone() const { return installationDone_; }
  bool statusAttention() const { return statusAttention_; }
  bool forceReboot() const { return forceReboot_; }
  bool passwordHidden() const { return passwordHidden_; }
  bool flashIsReady() const { return flashReady_; }
  bool soundIsReady() const { return soundReady_; }
  const std::u16string& languageCode() const { return languageCode_; }
  const std::string& partnerName() const { return partnerName_; }
  const TServerResult& account() const { return account_; }
  const TRegistrationServerSettings& serverSettings() const { return server_; }
  TWaitingThread* waitingThread() const { return waitingThread_.get(); }
  // The commentary being played; nil when none.
  const std::shared_ptr<TvdAudioInputItem>& sound() const { return sound_; }
  // The licence file that was looked for last.
  const std::filesystem::path& licenceFile() const { return licenceFile_; }
  // The movie and the commentary for the current language.
  std::filesystem::path movieFile() const;
  std::filesystem::path commentaryFile() const;

  // ---- Controls, for tests ----
  QLineEdit* emailEdit() const { return emailEdit_; }
  QLineEdit* userNameEdit() const { return userNameEdit_; }
  QLineEdit* passwordEdit() const { return passwordEdit_; }
  QLineEdit* realNameEdit() const { return realNameEdit_; }
  QComboBox* countryBox() const { return countryBox_; }
  QComboBox* businessBox() const { return businessBox_; }
  QLineEdit* employeeCountEdit() const { return employeeEdit_; }
  QCheckBox* licenceCheck() const { return licenceCheck_; }
  QCheckBox* newsletterCheck() const { return newsletterCheck_; }
  QPushButton* continueButton() const { return continueButton_; }
  QPushButton* backButton() const { return backButton_; }
  QPushButton* modeButton() const { return modeButton_; }
  QToolButton* printSaveButton() const { return printSaveButton_; }
  QToolButton* languageButton() const { return languageButton_; }
  QToolButton* debugButton() const { return debugButton_; }
  QMenu* languageMenu() const { return languageMenu_; }
  QProgressBar* progressBar() const { return progressBar_; }
  QLabel* progressLabel() const { return progressLabel_; }
  TInfoPanelEx* statusPanel() const { return statusPanel_; }
  QFrame* fieldPanel(TRegistrationFieldTag tag) const;
  QLabel* fieldNote(TRegistrationFieldTag tag) const;  // e-mail, user name and password only
  QWidget* accountPanel() const { return accountPanel_; }
  QWidget* entryPanel() const { return entryPanel_; }
  TRegistrationPageText* welcomeText() const { return lbWelcome_; }
  TRegistrationPageText* loginInfoText() const { return lbLoginInfo_; }
  TRegistrationPageText* accountWarningText() const { return lbAccountWarning_; }
  TRegistrationPageText* resultText() const { return lbResultInfo_; }
  TRegistrationPageText* accountInfoText() const { return lbAccountInfo_; }
  TRegistrationPageText* waitText() const { return lbPleaseWait_; }
  TRegistrationPageText* videoText() const { return lbLoadingVideo_; }
  TRegistrationDocumentView* licenceView() const { return rvLicense_; }
  TRegistrationDocumentView* triggersView() const { return rvTriggers_; }
  TVideoPlayer* videoPlayer() const { return videoPlayer_; }
  TAnimatedWindow* videoWaitWindow() const { return videoWaitWindow_; }
  TAnimatedWindow* startWaitWindow() const { return startWaitWindow_; }
  // The wizard's settings storage ("Software\Vendalore\RegistrationOnline").
  TvdAppRegistryStorage& storage() const { return *storage_; }
  // The page's picture as Save writes it.
  QImage pagePicture();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Escape closes the wizard as its close box does (asking first), never only hides it.
  void reject() override;

 private:
  // ---- Building ----
  void buildForm();
  QWidget* buildRegistrationPage();
  QWidget* addField(QGridLayout& grid, int row, TRegistrationFieldTag tag, const char* label, QWidget* editor,
                    bool mandatory, QWidget* beside = nullptr);
  void buildLanguageMenu();
  void buildDebugMenu();
  void createWaitAnimations();
  void applyTexts();
  void fillLists();

  // ---- Pages ----
  void setPage(int page);
  void enterPage(int page, int previous);
  void leavePage(int page);
  void focusFirstControl(int page);
  void refreshButtons();
  void loadLicence();
  void loadTriggers();
  bool startVideo();
  void stopVideo();
  void startCommentary();
  void playCommentary();
  void stopCommentary();
  void setAccountMode(bool on);

  // ---- Fields ----
  void fieldChanged();
  void emailChanged();
  // The user clicked or tabbed into the user name: it no longer follows the e-mail.
  void userEnteredName();
  void setFieldState(TRegistrationFieldTag field, QWidget* label, bool shown, const std::u16string& text,
                     TMessageKind kind, bool focus);
  void setWarning(const std::u16string& text, TMessageKind kind);
  void applyFieldCheck(const TFieldCheck& check, bool focus);
  void focusField(TRegistrationFieldTag tag);
  TAccountEntries entries() const;
  TAccountCheck accountCheck() const;
  std::u16string wrapText(std::u16string_view text) const;
  std::u16string tr16(std::u16string_view english) const;

  // Whether the wizard went, or is closing, while a check waited for the service (or a question): the check's
  // outcome is then for nobody. Read `self` before anything of the wizard.
  static bool goneMeanwhile(const QPointer<TfrmRegistrationOnline>& self);

  // ---- Foot ----
  void hideTimerFired();
  QImage linkPicture(const std::string& location) const;
  void pageLinkClicked(const std::u16string& link);

  TInstalationLink& link_;
  TRegistrationWizardOptions options_;
  // The stop of the requests to the service: requested when the wizard closes or goes (the program's end
  // closes it), so that a request under way ends at once, as stopped.
  std::stop_source requestStop_;
  std::unique_ptr<TvdAppRegistryStorage> storage_;

  // The form state.
  bool allowSizing_ = false;
  std::u16string languageCode_;
  QImage background_;
  bool inputsValid_ = false;
  TRegistrationServerSettings server_;
  bool flashReady_ = false;
  bool statusAttention_ = false;
  bool statusAutoHide_ = false;
  bool accountMode_ = false;
  bool installationDone_ = false;
  bool licenceAgreed_ = false;
  bool licenceFileFound_ = false;
  bool licenceLoaded_ = false;
  bool notChecked_ = true;
  bool newsletterAgreed_ = true;
  std::string partnerName_;
  bool forceReboot_ = false;
  bool registrationCompleted_ = false;
  bool resetting_ = false;
  bool passwordHidden_ = true;
  TServerResult account_;
  bool triggersLoaded_ = false;
  std::unique_ptr<TWaitingThread> waitingThread_;
  bool changingLanguage_ = false;
  bool soundReady_ = false;
  std::shared_ptr<TvdAudioPlayer> audioPlayer_;
  bool userEditedName_ = false;
  std::shared_ptr<TvdAudioInputItem> sound_;
  std::filesystem::path licenceFile_;
  bool closing_ = false;
  bool closeAnswered_ = false;
  int languageLocale_ = 0;

  // The controls.
  TPageStack* pages_ = nullptr;
  TRegistrationPageText* lbWelcome_ = nullptr;
  TRegistrationDocumentView* rvLicense_ = nullptr;
  QCheckBox* licenceCheck_ = nullptr;
  QCheckBox* newsletterCheck_ = nullptr;
  TRegistrationPageText* lbLoginInfo_ = nullptr;
  TRegistrationPageText* lbAccountWarning_ = nullptr;
  QWidget* entryPanel_ = nullptr;
  QWidget* accountPanel_ = nullptr;
  TRegistrationPageText* lbAccountInfo_ = nullptr;
  QPushButton* newPasswordButton_ = nullptr;
  QLineEdit* emailEdit_ = nullptr;
  QLineEdit* userNameEdit_ = nullptr;
  QLineEdit* passwordEdit_ = nullptr;
  QLineEdit* realNameEdit_ = nullptr;
  QComboBox* countryBox_ = nullptr;
  QComboBox* businessBox_ = nullptr;
  QLineEdit* employeeEdit_ = nullptr;
  QPushButton* modeButton_ = nullptr;
  QToolButton* revealButton_ = nullptr;
  QLabel* emailMark_ = nullptr;
  QLabel* legend_ = nullptr;
  QFrame* panels_[8] = {};
  QLabel* labels_[8] = {};
  QLabel* notes_[8] = {};
  TRegistrationPageText* lbResultInfo_ = nullptr;
  TRegistrationPageText* lbLoadingVideo_ = nullptr;
  QWidget* videoHost_ = nullptr;
  QWidget* videoPanel_ = nullptr;
  TVideoPlayer* videoPlayer_ = nullptr;
  TRegistrationDocumentView* rvTriggers_ = nullptr;
  TRegistrationPageText* lbPleaseWait_ = nullptr;
  QWidget* waitHost_ = nullptr;
  TAnimatedWindow* videoWaitWindow_ = nullptr;
  TAnimatedWindow* startWaitWindow_ = nullptr;
  TvdImageList* frames_ = nullptr;
  TvdImageList* masks_ = nullptr;
  QLabel* banner_ = nullptr;

  QPushButton* helpButton_ = nullptr;
  QToolButton* languageButton_ = nullptr;
  QMenu* languageMenu_ = nullptr;
  QToolButton* printSaveButton_ = nullptr;
  QToolButton* debugButton_ = nullptr;
  QPushButton* backButton_ = nullptr;
  QPushButton* continueButton_ = nullptr;
  QProgressBar* progressBar_ = nullptr;
  QLabel* progressLabel_ = nullptr;
  TInfoPanelEx* statusPanel_ = nullptr;
  QTimer hideTimer_;
  TScreenFit* screenFit_ = nullptr;  // a child of the form
};

// Makes the wizard unless one exists, shows it, brings it to the front and attaches it to the hidden
// application window (which closes it when the desktop session ends). Answers the wizard.
TfrmRegistrationOnline* runOnlineRegistration(TInstalationLink& link, TRegistrationWizardOptions options = {});

// The language menu's rules: the native language (English) is always usable, another one when it is the
// user's locale, in debug mode, or when both are among Czech, Slovak and Polish.
bool languagesCompatible(int locale, int userLocale, bool debugMode);
// The language's code ("EN", "CZ", "HE").
std::u16string registrationLanguageCode(int locale);
// Whether the language is written right to left.
bool isRightToLeftLanguage(int locale);

// Prints the result page's document (a copy: it is paged for the printer), pictures and list markers
// included.
void printRegistrationPage(TRVDocument& document, QPrinter& printer);

}  // namespace vd

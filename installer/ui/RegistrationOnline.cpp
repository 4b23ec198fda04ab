/*
 * Runs the online registration as a wizard of seven pages beside an installation that goes on in
 * the background. The buttons choose the next page in continueClick and backClick, setPage
 * performs the change, and refreshButtons derives the look of the controls from the state flags.
 * Entries pass through fieldCheck to the account requests, whose answers come back through
 * showOutcome. The installation reports through calls such as showProgress, flashReady and
 * soundReady, at whatever page the wizard stands. Requests can outlast the wizard, so code after
 * one must ask goneMeanwhile before it touches a member. Values are stored at page changes and on
 * closing, and read back when the wizard is shown or changes its language.
 */
#include "installer/ui/RegistrationOnline.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFocusEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "installer/registration/RegistrationCountries.h"
#include "installer/registration/RegistrationTexts.h"
#include "installer/registration/RegistrationValues.h"
#include "installer/ui/ApplicationWindow.h"
#include "installer/ui/InstallerPictures.h"
#include "installer/ui/PageStack.h"
#include "installer/ui/RegistrationResources.h"
#include "installer/ui/RegistrationTextViews.h"
#include "lib/controls/vdScreenFit.h"
#include "lib/common/vdConfinedFolder.h"
#include "lib/common/vdDebugMode.h"
#include "lib/common/vdHtmlCoding.h"
#include "lib/common/vdLocaleInfo.h"
#include "lib/common/vdQuestionHandler.h"
#include "lib/common/vdRegistryStorage.h"
#include "lib/common/vdStrUtils.h"
#include "lib/common/vdStreams.h"
#include "lib/controls/OnlineSupport.h"
#include "lib/controls/ShockwaveFlash.h"
#include "lib/controls/VideoPlayer.h"
#include "lib/controls/commonFunctionsVisual.h"
#include "lib/controls/infoPanelEx.h"
#include "lib/controls/richlabel/RichLabel.h"
#include "lib/controls/vdAnimatedWindow.h"
#include "lib/controls/vdAudioPlayer.h"
#include "lib/controls/vdImageList.h"
#include "lib/integration/ui/ExceptSend.h"
#include "lib/richview/engine/RVData.h"
#include "platform/CodePage.h"
#include "platform/Identity.h"
#include "platform/SpecialFolders.h"

namespace vd {
namespace fs = std::filesystem;

namespace {

// The one open wizard, set by the constructor and cleared by the destructor; runOnlineRegistration
// uses it to find a wizard that is already open.
TfrmRegistrationOnline* theWizard = nullptr;

constexpr int kFormWidth = 705;
constexpr int kFormHeight = 530;
// The two bands have fixed heights and startVideo subtracts the same numbers, so that the movie
// covers just the pages between them. At the default form height that leaves 530 - 79 - 70 = 381
// pixels.
constexpr int kLogoBand = 79;
constexpr int kButtonBand = 70;
constexpr int kHideDelayMs = 5000;
// The word is a translation key used in the welcome text and in the button's tooltip, so both name
// the button alike in the chosen language.
constexpr char16_t kContinueWord[] = u"Continue";
constexpr char16_t kGetHelpWord[] = u"Get Help";

QString q(std::u16string_view text) { return QString::fromStdU16String(std::u16string(text)); }

// Plain or translated text must pass through here before it is put into page HTML; otherwise a "<"
// or "&" in it would be read as markup.
std::u16string escaped(std::u16string_view text) { return htmlCodeStringW(text); }

// The colour of a message kind.
QColor kindColour(TMessageKind kind) {
  switch (kind) {
    case TMessageKind::green: return QColor(0, 128, 0);
    case TMessageKind::grey: return QColor(128, 128, 128);
    case TMessageKind::red: return QColor(255, 0, 0);
    // Black leaves the switch for the return below, which also serves a value outside the
    // enumeration.
    case TMessageKind::black: break;
  }
  return QColor(0, 0, 0);
}

// Shows the wait cursor for as long as the object lives, so an early return or an exception
// restores it too. Qt stacks override cursors, so set and restore must pair up; a copy would
// restore twice, hence copying is forbidden. It holds nothing of the wizard and may outlive it.
class TWaitCursor {
 public:
  TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
  TWaitCursor(const TWaitCursor&) = delete;
  TWaitCursor& operator=(const TWaitCursor&) = delete;
};

TQuestion question(const char* id, TQuestionKind kind, std::u16string caption, std::u16string text,
                   std::vector<TQuestionButton> buttons, int defaultResult, int cancelResult) {
  TQuestion result;
  result.id = id;
  result.kind = kind;
  result.caption = std::move(caption);
  result.text = std::move(text);
  result.buttons = std::move(buttons);
  result.defaultResult = defaultResult;
  result.cancelResult = cancelResult;
  return result;
}

// A file in the program folder's folder whose name matches ignoring case (names on Windows do); empty when there
// is none. The folder is reached from the program folder without following a link.
fs::path findIgnoringCase(const fs::path& program, const char* folderName, const std::u16string& name) {
  const fs::path folder = program / folderName;
  const TConfinedFolder::TOpened opened = TConfinedFolder::openNamed(program).openBelow(folderName, false);
  // A missing folder, or one that can't be opened without following a link, counts as a folder
  // without the file.
  if (opened.outcome != TConfinedFolderOpening::opened) return {};
  std::error_code ec;
  // The exact name is tried first, which spares the listing where the file system ignores case or
  // the spelling fits.
  if (fs::is_regular_file(folder / name, ec)) return folder / name;
  const std::optional<std::vector<TConfinedEntry>> entries = opened.folder.list();
  if (!entries) return {};
  for (const TConfinedEntry& entry : *entries) {
    const fs::path file = folder / entry.name;
    // On a file system that tells case apart, "VendaloreLicense.en.rtf" finds
    // "VendaloreLicense.EN.rtf" here. A folder of that name is passed over.
    if (WideSameText(fs::path(entry.name).u16string(), name) && fs::is_regular_file(file, ec)) return file;
  }
  return {};
}

// A file that can't be opened gives an empty vector and no exception, so the caller has to see to
// the failure when it loads the bytes.
std::vector<unsigned char> fileBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The picture of a language's menu item: its code written centred in highlight colours.
QIcon languageIcon(const std::u16string& code, const QPalette& palette) {
  QPixmap picture(16, 16);
  picture.fill(palette.color(QPalette::Highlight));
  QPainter painter(&picture);
  QFont font = painter.font();
  font.setPixelSize(9);
  font.setBold(true);
  painter.setFont(font);
  painter.setPen(palette.color(QPalette::HighlightedText));
  painter.drawText(picture.rect(), Qt::AlignCenter, q(code));
  painter.end();
  return QIcon(picture);
}

// The notes beside the fields ("remaining 20 characters") take two short lines; a narrower column leaves the
// fields room to show the country list's prompt whole on a 640-pixel screen.
constexpr int kFieldNoteWidth = 100;

// The e-mail row and the entry panel are two grids: the same column widths keep their fields in line.
void alignFieldColumns(QGridLayout& grid) {
  // 0 marks the editor column, which takes the room that is left. The others are fixed: 170 is the
  // caption width and 96 the greatest button width in addField, so with the mark and the note 170
  // + 10 + 96 + 100 = 376 pixels are spoken for. Change the numbers in both places together.
  const int widths[] = {170, 0, 10, 96, kFieldNoteWidth};
  for (int column = 0; column < 5; ++column) {
    if (widths[column] != 0) {
      grid.setColumnMinimumWidth(column, widths[column]);
      grid.setColumnStretch(column, 0);
    } else {
      grid.setColumnStretch(column, 1);
    }
  }
}

// The list position, not the text, goes into the stored values and the account entries. Inserting
// or moving a type would therefore change what a stored choice means. The texts are English keys
// that fillLists translates.
const std::vector<std::u16string>& businessTypes() {
  static const std::vector<std::u16string> types = {
      u"N/A",        u"Healthcare",           u"Banking & Finance",     u"Insurance",
      u"Telecommunications", u"Energy and Utilities", u"Automotive & Transportation", u"Tourism & Travel",
      u"Education & eLearning", u"Government", u"Software & Technology", u"Retail",
      u"Consulting", u"Other"};
  return types;
}

}  // namespace

// ---- Language rules --------------------------------------------------------------------------------------

bool languagesCompatible(int locale, int userLocale, bool debugMode) {
  // Debug mode opens the whole language list, whatever the user's locale is.
  if (locale == userLocale || debugMode) return true;
  const auto slavic = [](int id) { return id == 1029 || id == 1051 || id == 1045; };
  // The three ids form one group: a user with locale 1029 may choose 1051 or 1045 as well, while
  // with any other locale just the same id fits.
  return slavic(locale) && slavic(userLocale);
}

std::u16string registrationLanguageCode(int locale) {
  // No locale chosen yet counts as English.
  if (locale == 0 || locale == 1033) return u"EN";
  // The low ten bits are the primary language, without the regional variant: 1029 is 0x405, and
  // 0x405 & 0x3FF = 5. The files of this language are named with "CZ", so the code is not taken
  // from the locale name.
  if ((locale & 0x3FF) == 5) return u"CZ";
  const std::string tag = icuLocaleName(static_cast<LCID>(locale));
  std::u16string code;
  // The first two letters of the locale name become the code, so "de-DE" gives "DE". An unknown
  // locale with an empty name falls back to "EN".
  for (size_t i = 0; i < tag.size() && i < 2; ++i)
    code += static_cast<char16_t>(std::toupper(static_cast<unsigned char>(tag[i])));
  return code.empty() ? u"EN" : code;
}

bool isRightToLeftLanguage(int locale) {
  // Dropping the variant bits makes all regions of a language count: 0x0801 & 0x3FF = 0x01, which
  // is in the list below.
  const int primary = locale & 0x3FF;
  return primary == 0x0D /* Hebrew */ || primary == 0x01 /* Arabic */ || primary == 0x29 /* Farsi */ ||
         primary == 0x20 /* Urdu */;
}

// ---- Creation --------------------------------------------------------------------------------------------

TfrmRegistrationOnline::TfrmRegistrationOnline(TInstalationLink& link, TRegistrationWizardOptions options)
    : TvdForm(nullptr), link_(link), options_(std::move(options)), storage_(std::make_unique<TvdAppRegistryStorage>()) {
  theWizard = this;
  storage_->SetRoot(kRegistrationStorageRoot);
  notChecked_ = true;
  inputsValid_ = false;
  registrationCompleted_ = false;
  passwordHidden_ = true;
  // Read once here; setForceReboot can still set the flag later, but nothing in the wizard clears
  // it.
  forceReboot_ = link_.hasParameter("/forcereboot");
  flashReady_ = flashInstalled();
  soundReady_ = !link_.needsMediaSetup();
  link_.attachWizard(this);

  setObjectName(QStringLiteral("frmRegistrationOnline"));
  // Closing destroys the wizard, so code that waits or calls back holds it through a QPointer and
  // checks that before use.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  buildForm();
  // The labels are found as children of the form, so this has to follow buildForm; it precedes
  // applyTexts so that the first texts are laid out with the given fonts.
  for (TRegistrationPageText* text : findChildren<TRegistrationPageText*>())
    text->label()->Fonts = options_.fonts.get();
  screenFit_ = new TScreenFit(*this, size());
  TInstallerWindowParams params;
  CreateParams(params);
  if (const QIcon icon = iconFromResource(params.icon); !icon.isNull()) setWindowIcon(icon);
  // The pictures must exist before a page can start its wait animation, as startVideo and showPage
  // hand them to the animated window.
  createWaitAnimations();
  // Texts come before the reset: applyTexts also fills the country and business lists, in which
  // the reset then selects the first entry.
  applyTexts();
  resetRegistrationPage(true, true);

  // The timer is set to repeat, but hideTimerFired stops it at its first tick, so a status is
  // hidden at most once per start.
  hideTimer_.setSingleShot(false);
  hideTimer_.setInterval(kHideDelayMs);
  connect(&hideTimer_, &QTimer::timeout, this, [this] { hideTimerFired(); });
}

TfrmRegistrationOnline::~TfrmRegistrationOnline() {
  // A check still waiting on the stack (the wizard freed inside its wait) ends at once and reads nothing of it.
  requestStop_.request_stop();
  waitingThread_.reset();
  // The clip is stopped and released before the player it was taken from is dealt with.
  if (sound_) sound_->Stop(false);
  sound_.reset();
  createAudioPlayer(true, audioPlayer_);
  // The link may already belong to another wizard; that one must not be detached by the end of
  // this one.
  if (link_.wizard() == this) link_.detachWizard();
  if (theWizard == this) theWizard = nullptr;
}

TfrmRegistrationOnline* TfrmRegistrationOnline::instance() { return theWizard; }

// The English text is the key. Without a translator it is shown as it is, so the wizard also works
// with no language files.
std::u16string TfrmRegistrationOnline::tr16(std::u16string_view english) const {
  return options_.translate ? options_.translate(english) : std::u16string(english);
}

// Turns a CR LF pair into a line break: "a\r\nb" becomes "a<br>b". A lone CR or LF stays as it is.
// The text is taken as HTML and not escaped here, so the caller must have escaped the plain parts
// of it.
std::u16string TfrmRegistrationOnline::wrapText(std::u16string_view text) const {
  std::u16string html;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
      html += u"<br>";
      // Steps over the LF, which has been used up together with the CR.
      ++i;
    } else {
      html += text[i];
    }
  }
  return registrationFormat(u"<html><div style=\"font-size:12pt\">%s</div></html>", {html});
}

void TfrmRegistrationOnline::buildForm() {
  // The window takes the size of the background picture, which paintEvent draws unscaled at the
  // top left corner. From 120 dpi on the larger picture is used; if none can be loaded, the
  // default size applies.
  background_ = registrationPicture(logicalDpiX() >= 120 ? "BACKGROUND_IMAGE120" : "BACKGROUND_IMAGE96");
  setFixedSize(background_.isNull() ? QSize(kFormWidth, kFormHeight) : background_.size());

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  // The logo band.
  auto* logoBand = new QWidget(this);
  logoBand->setFixedHeight(kLogoBand);
  auto* logoLayout = new QHBoxLayout(logoBand);
  logoLayout->setContentsMargins(16, 8, 16, 8);
  auto* logo = new QLabel(logoBand);
  logo->setPixmap(installerLogo());
  banner_ = new QLabel(logoBand);
  banner_->setObjectName(QStringLiteral("lbBanner"));
  QFont bannerFont = banner_->font();
  bannerFont.setPointSize(16);
  bannerFont.setBold(true);
  banner_->setFont(bannerFont);
  banner_->setStyleSheet(QStringLiteral("color: navy;"));
  logoLayout->addWidget(logo);
  logoLayout->addStretch(1);
  logoLayout->addWidget(banner_);
  outer->addWidget(logoBand);

  // The pages (the tab strip is hidden: only the buttons move between them).
  pages_ = new TPageStack(this);
  // The pages are added below in the order of the rp constants, since setPage hands the constant
  // to the stack as an index. A new page has to be put into both at the same place.
  pages_->setContentsMargins(12, 4, 12, 0);
  outer->addWidget(newPageScroller(*pages_, *this), 1);

  // 0: welcome.
  auto* welcome = new QWidget(pages_);
  auto* welcomeLayout = new QGridLayout(welcome);
  lbWelcome_ = new TRegistrationPageText(welcome);
  lbWelcome_->setObjectName(QStringLiteral("lbWelcome"));
  auto* mascot = new QLabel(welcome);
  mascot->setPixmap(QPixmap::fromImage(registrationMascot()));
  welcomeLayout->addWidget(lbWelcome_, 0, 0, 1, 2);
  welcomeLayout->addWidget(mascot, 1, 1, Qt::AlignRight | Qt::AlignBottom);
  welcomeLayout->setRowStretch(0, 1);
  pages_->addWidget(welcome);

  // 1: licence.
  auto* licence = new QWidget(pages_);
  auto* licenceLayout = new QVBoxLayout(licence);
  rvLicense_ = new TRegistrationDocumentView(licence);
  rvLicense_->setObjectName(QStringLiteral("rvLicense"));
  licenceCheck_ = new QCheckBox(licence);
  licenceCheck_->setObjectName(QStringLiteral("cbLicence"));
  newsletterCheck_ = new QCheckBox(licence);
  newsletterCheck_->setObjectName(QStringLiteral("cbNewsletter"));
  licenceLayout->addWidget(rvLicense_, 1);
  licenceLayout->addWidget(licenceCheck_);
  licenceLayout->addWidget(newsletterCheck_, 0, Qt::AlignTop);
  connect(licenceCheck_, &QCheckBox::toggled, this, [this](bool on) {
    // Without a licence text there is nothing to agree with.
    if (on && !licenceFileFound_) {
      // Without the blocker, taking the mark back would raise toggled again from inside its own
      // handler.
      QSignalBlocker block(licenceCheck_);
      licenceCheck_->setChecked(false);
      on = false;
    }
    // The flag, not the box, is what the page rules and the stored state use; refreshButtons
    // writes it back to the box.
    licenceAgreed_ = on;
    refreshButtons();
  });
  connect(newsletterCheck_, &QCheckBox::toggled, this, [this](bool on) { newsletterAgreed_ = on; });
  pages_->addWidget(licence);

  // 2: registration.
  pages_->addWidget(buildRegistrationPage());

  // 3: result.
  auto* result = new QWidget(pages_);
  auto* resultLayout = new QVBoxLayout(result);
  lbResultInfo_ = new TRegistrationPageText(result);
  lbResultInfo_->setObjectName(QStringLiteral("lbResultInfo"));
  // Pictures in the result text are looked up by name in the program's own pictures, through
  // linkPicture.
  lbResultInfo_->OnLoadImage = [this](const std::string& location) { return linkPicture(location); };
  lbResultInfo_->OnLinkClick = [this](const std::u16string& target) { pageLinkClicked(target); };
  resultLayout->addWidget(lbResultInfo_);
  pages_->addWidget(result);

  // 4: video.
  auto* video = new QWidget(pages_);
  auto* videoLayout = new QVBoxLayout(video);
  lbLoadingVideo_ = new TRegistrationPageText(video);
  lbLoadingVideo_->setObjectName(QStringLiteral("lbLoadingVideo"));
  lbLoadingVideo_->setFixedHeight(60);
  videoHost_ = new QWidget(video);
  // The host is as large as one frame of the wait animation, whose image lists are made for 32 by
  // 32 pictures.
  videoHost_->setFixedSize(32, 32);
  videoLayout->addStretch(1);
  videoLayout->addWidget(lbLoadingVideo_);
  videoLayout->addWidget(videoHost_, 0, Qt::AlignHCenter);
  videoLayout->addStretch(2);
  pages_->addWidget(video);

  // 5: triggers.
  auto* triggers = new QWidget(pages_);
  auto* triggersLayout = new QVBoxLayout(triggers);
  rvTriggers_ = new TRegistrationDocumentView(triggers);
  rvTriggers_->setObjectName(QStringLiteral("rvTriggers"));
  triggersLayout->addWidget(rvTriggers_);
  pages_->addWidget(triggers);

  // 6: wait.
  auto* wait = new QWidget(pages_);
  auto* waitLayout = new QVBoxLayout(wait);
  lbPleaseWait_ = new TRegistrationPageText(wait);
  lbPleaseWait_->setObjectName(QStringLiteral("lbPleaseWait"));
  lbPleaseWait_->setFixedHeight(60);
  waitHost_ = new QWidget(wait);
  waitHost_->setFixedSize(32, 32);
  waitLayout->addStretch(1);
  waitLayout->addWidget(lbPleaseWait_);
  waitLayout->addWidget(waitHost_, 0, Qt::AlignHCenter);
  waitLayout->addStretch(2);
  pages_->addWidget(wait);

  // The video panel lies over the pages while a movie plays.
  videoPanel_ = new QWidget(this);
  // The panel belongs to no layout; startVideo gives it its place and raises it above the pages.
  videoPanel_->hide();

  // The button band: the installation's progress (or its status) above the buttons.
  auto* buttonBand = new QWidget(this);
  buttonBand->setFixedHeight(kButtonBand);
  auto* band = new QVBoxLayout(buttonBand);
  band->setContentsMargins(16, 6, 16, 6);
  band->setSpacing(4);
  auto* statusArea = new QWidget(buttonBand);
  statusArea->setFixedHeight(20);
  auto* statusLayout = new QHBoxLayout(statusArea);
  statusLayout->setContentsMargins(0, 0, 0, 0);
  progressLabel_ = new QLabel(statusArea);
  progressLabel_->setObjectName(QStringLiteral("lbProgress"));
  progressLabel_->setTextFormat(Qt::PlainText);
  progressBar_ = new QProgressBar(statusArea);
  progressBar_->setObjectName(QStringLiteral("pbProgress"));
  progressBar_->setFixedHeight(14);
  progressBar_->setTextVisible(true);
  statusLayout->addWidget(progressLabel_, 2);
  statusLayout->addWidget(progressBar_, 3);
  // The status panel shares the 20-pixel strip with the progress bar but is not in its layout:
  // showStatus lays it over the whole strip and hides the bar and its label meanwhile.
  statusPanel_ = new TInfoPanelEx(statusArea);
  statusPanel_->setObjectName(QStringLiteral("ipStatus"));
  statusPanel_->setRoundValue(7);
  statusPanel_->setMargin(2);
  statusPanel_->setInnerMargin(2);
  // The panel's mouse presses are caught in eventFilter, which passes its tag on to the installer
  // link.
  statusPanel_->installEventFilter(this);
  statusPanel_->hide();
  band->addWidget(statusArea);
  auto* buttons = new QHBoxLayout();
  buttons->setContentsMargins(0, 0, 0, 0);
  band->addLayout(buttons);
  helpButton_ = new QPushButton(buttonBand);
  helpButton_->setObjectName(QStringLiteral("btnHelp"));
  connect(helpButton_, &QPushButton::clicked, this, [this] { helpClick(); });
  languageButton_ = new QToolButton(buttonBand);
  languageButton_->setObjectName(QStringLiteral("btnLanguage"));
  languageButton_->setPopupMode(QToolButton::InstantPopup);
  languageMenu_ = new QMenu(languageButton_);
  languageButton_->setMenu(languageMenu_);
  printSaveButton_ = new QToolButton(buttonBand);
  printSaveButton_->setObjectName(QStringLiteral("btnPrintSave"));
  printSaveButton_->setPopupMode(QToolButton::InstantPopup);
  auto* printMenu = new QMenu(printSaveButton_);
  printMenu->addAction(QStringLiteral("Print"), this, [this] { printClick(); });
  printMenu->addAction(QStringLiteral("Save"), this, [this] { saveClick(); });
  printSaveButton_->setMenu(printMenu);
  printSaveButton_->setIcon(QIcon(QPixmap::fromImage(registrationLinkPicture("printbutton"))));
  debugButton_ = new QToolButton(buttonBand);
  debugButton_->setObjectName(QStringLiteral("btnDebug"));
  debugButton_->setText(QStringLiteral("Debug"));
  debugButton_->setPopupMode(QToolButton::InstantPopup);
  backButton_ = new QPushButton(buttonBand);
  backButton_->setObjectName(QStringLiteral("btnBack"));
  connect(backButton_, &QPushButton::clicked, this, [this] { backClick(); });
  continueButton_ = new QPushButton(buttonBand);
  continueButton_->setObjectName(QStringLiteral("btnContinue"));
  continueButton_->setDefault(true);
  connect(continueButton_, &QPushButton::clicked, this, [this] { continueClick(); });
  buttons->addWidget(helpButton_);
  buttons->addWidget(languageButton_);
  buttons->addWidget(printSaveButton_);
  buttons->addWidget(debugButton_);
  buttons->addStretch(1);
  buttons->addWidget(backButton_);
  buttons->addWidget(continueButton_);
  outer->addWidget(buttonBand);

  // The menus come last because filling them uses the buttons they hang on and the form's palette.
  buildLanguageMenu();
  buildDebugMenu();
}

// Adds one row: caption, framed editor, mandatory mark, an optional button and, for some fields, a
// note. Caption, frame and note are filed under the field's tag, by which setFieldState,
// applyTexts and focusField work. Answers the frame around the editor.
QWidget* TfrmRegistrationOnline::addField(QGridLayout& grid, int row, TRegistrationFieldTag tag, const char* label,
                                          QWidget* editor, bool mandatory, QWidget* beside) {
  auto* caption = new QLabel(QString::fromUtf8(label), grid.parentWidget());
  caption->setTextFormat(Qt::PlainText);
  caption->setFixedWidth(170);
  labels_[tag] = caption;
  auto* panel = new QFrame(grid.parentWidget());
  // setFieldState uses this name as its style sheet selector, so that the red background colours
  // the frame and does not spread to the editor inside.
  panel->setObjectName(QStringLiteral("pnField%1").arg(tag));
  panel->setProperty("tag", static_cast<int>(tag));
  auto* panelLayout = new QHBoxLayout(panel);
  panelLayout->setContentsMargins(2, 2, 2, 2);
  panelLayout->addWidget(editor);
  panels_[tag] = panel;
  grid.addWidget(caption, row, 0);
  grid.addWidget(panel, row, 1);
  auto* mark = new QLabel(mandatory ? QStringLiteral("*") : QString(), grid.parentWidget());
  mark->setStyleSheet(QStringLiteral("color: red;"));
  grid.addWidget(mark, row, 2);
  // The mark of the e-mail row is kept because refreshButtons hides it while an existing account
  // is shown.
  if (tag == ftEmail) emailMark_ = mark;
  if (beside != nullptr) {
    beside->setMaximumWidth(96);
    grid.addWidget(beside, row, 3);
  }
  // These three fields have a note beside them. The others show a failed check by the red frame
  // alone.
  if (tag == ftEmail || tag == ftUserName || tag == ftPassword) {
    auto* note = new QLabel(grid.parentWidget());
    note->setObjectName(QStringLiteral("lbNote%1").arg(tag));
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    notes_[tag] = note;
    note->setFixedWidth(kFieldNoteWidth);
    grid.addWidget(note, row, 4);
  }
  return panel;
}

// Builds the page for both of its modes: the e-mail row stays, and below it stands either the
// entry panel or the account panel, as refreshButtons decides from accountMode_. The signals are
// connected at the end, so building the controls runs no check.
QWidget* TfrmRegistrationOnline::buildRegistrationPage() {
  auto* page = new QWidget(pages_);
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  lbLoginInfo_ = new TRegistrationPageText(page);
  lbLoginInfo_->setObjectName(QStringLiteral("lbLoginInfo"));
  lbLoginInfo_->setFixedHeight(60);
  layout->addWidget(lbLoginInfo_);

  // The e-mail row stays in both modes; the rest is the entry panel or the account panel.
  auto* emailRow = new QWidget(page);
  auto* emailGrid = new QGridLayout(emailRow);
  emailGrid->setContentsMargins(0, 0, 0, 0);
  emailEdit_ = new QLineEdit(emailRow);
  emailEdit_->setObjectName(QStringLiteral("edEmail"));
  modeButton_ = new QPushButton(emailRow);
  modeButton_->setObjectName(QStringLiteral("btnMode"));
  connect(modeButton_, &QPushButton::clicked, this, [this] { modeClick(); });
  addField(*emailGrid, 0, ftEmail, "", emailEdit_, true, modeButton_);
  alignFieldColumns(*emailGrid);
  layout->addWidget(emailRow);

  entryPanel_ = new QWidget(page);
  auto* grid = new QGridLayout(entryPanel_);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setVerticalSpacing(1);
  userNameEdit_ = new QLineEdit(entryPanel_);
  userNameEdit_->setObjectName(QStringLiteral("edUserName"));
  userNameEdit_->setMaxLength(kMaxUserNameLength);
  // eventFilter has to see how the field was entered, which QLineEdit's own signals don't tell.
  userNameEdit_->installEventFilter(this);
  passwordEdit_ = new QLineEdit(entryPanel_);
  passwordEdit_->setObjectName(QStringLiteral("edPassword"));
  revealButton_ = new QToolButton(entryPanel_);
  revealButton_->setObjectName(QStringLiteral("btnReveal"));
  revealButton_->setText(QStringLiteral("abc"));
  connect(revealButton_, &QToolButton::clicked, this, [this] { revealClick(); });
  realNameEdit_ = new QLineEdit(entryPanel_);
  realNameEdit_->setObjectName(QStringLiteral("edRealName"));
  countryBox_ = new QComboBox(entryPanel_);
  countryBox_->setObjectName(QStringLiteral("cbCountry"));
  businessBox_ = new QComboBox(entryPanel_);
  businessBox_->setObjectName(QStringLiteral("cbBusiness"));
  // The lists' longest entries (country names) would otherwise set the page's least width.
  for (QComboBox* box : {countryBox_, businessBox_}) {
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(16);
  }
  employeeEdit_ = new QLineEdit(entryPanel_);
  employeeEdit_->setObjectName(QStringLiteral("edEmployees"));
  // Digits alone can be typed, and an empty field is accepted, since the number of employees may
  // be left out.
  employeeEdit_->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), employeeEdit_));
  // The captions are empty here; applyTexts writes them, now and after a change of language.
  addField(*grid, 0, ftUserName, "", userNameEdit_, false);
  addField(*grid, 1, ftPassword, "", passwordEdit_, true, revealButton_);
  addField(*grid, 2, ftRealName, "", realNameEdit_, true);
  addField(*grid, 3, ftCountry, "", countryBox_, true);
  addField(*grid, 4, ftBusinessType, "", businessBox_, false);
  addField(*grid, 5, ftEmployeeCount, "", employeeEdit_, false);
  legend_ = new QLabel(entryPanel_);
  legend_->setStyleSheet(QStringLiteral("color: red;"));
  grid->addWidget(legend_, 6, 1);
  alignFieldColumns(*grid);
  layout->addWidget(entryPanel_);

  accountPanel_ = new QWidget(page);
  auto* accountLayout = new QVBoxLayout(accountPanel_);
  accountLayout->setContentsMargins(0, 0, 0, 0);
  lbAccountInfo_ = new TRegistrationPageText(accountPanel_);
  lbAccountInfo_->setObjectName(QStringLiteral("lbAccountInfo"));
  newPasswordButton_ = new QPushButton(accountPanel_);
  newPasswordButton_->setObjectName(QStringLiteral("btnNewPassword"));
  connect(newPasswordButton_, &QPushButton::clicked, this, [this] { newPasswordClick(); });
  accountLayout->addWidget(lbAccountInfo_, 1);
  accountLayout->addWidget(newPasswordButton_, 0, Qt::AlignLeft);
  // Hidden from the start, as the wizard opens in entry mode.
  accountPanel_->hide();
  layout->addWidget(accountPanel_, 1);

  lbAccountWarning_ = new TRegistrationPageText(page);
  lbAccountWarning_->setObjectName(QStringLiteral("lbAccountWarning"));
  lbAccountWarning_->setFixedHeight(44);
  layout->addWidget(lbAccountWarning_);

  connect(emailEdit_, &QLineEdit::textChanged, this, [this] { emailChanged(); });
  // A name the user typed, however the field got the focus, is never replaced by a suggestion.
  connect(userNameEdit_, &QLineEdit::textEdited, this, [this] { userEditedName_ = true; });
  for (QLineEdit* edit : {userNameEdit_, passwordEdit_, realNameEdit_, employeeEdit_}) {
    // textChanged also fires when the code sets a text. During a reset fieldChanged ignores it, so
    // that a half-emptied page is not checked.
    connect(edit, &QLineEdit::textChanged, this, [this] { fieldChanged(); });
  }
  for (QComboBox* box : {countryBox_, businessBox_}) {
    connect(box, &QComboBox::currentIndexChanged, this, [this] { fieldChanged(); });
  }
  return page;
}

void TfrmRegistrationOnline::createWaitAnimations() {
  // The image lists are shared by the wait animations of the video page and the last page.
  frames_ = new TvdImageList(32, 32, this);
  for (const QImage& frame : registrationWaitFrames()) frames_->Add(frame);
  masks_ = new TvdImageList(32, 32, this);
  masks_->Add(registrationWaitMask());
}

void TfrmRegistrationOnline::fillLists() {
  // Clearing and refilling a box changes its current index, which would start a field check for
  // each step while the list is incomplete.
  QSignalBlocker blockCountry(countryBox_);
  QSignalBlocker blockBusiness(businessBox_);
  countryBox_->clear();
  // The prompt takes position 0, so an index of 0 means that no country has been chosen and the
  // first country has index 1. focusFirstControl relies on this.
  countryBox_->addItem(q(tr16(u"Please select your country")));
  for (const std::u16string& name : registrationCountries()) countryBox_->addItem(q(tr16(name)));
  countryBox_->setCurrentIndex(0);
  businessBox_->clear();
  // Here position 0 is a real entry, "N/A", so the field has no unset state.
  for (const std::u16string& type : businessTypes()) businessBox_->addItem(q(tr16(type)));
  businessBox_->setCurrentIndex(0);
}

// Writes all texts in the current language and runs again after each change of language. Refilling
// the lists puts both selections back to the first entry, so languageChanged calls loadValues
// afterwards to restore them.
void TfrmRegistrationOnline::applyTexts() {
  std::u16string caption = tr16(u"Online Registration");
  if (isDebugMode()) {
    std::error_code ec;
    const auto written = fs::last_write_time(platform::executablePath(), ec);
    std::u16string build;
    if (!ec) {
      // The number counts from the file clock's own epoch, which need not be 1970. It tells two
      // builds apart but can't be read as a date. If the time can't be read, the build stays
      // empty.
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(written.time_since_epoch()).count();
      const std::string text = std::to_string(seconds);
      build.assign(text.begin(), text.end());
    }
    caption = registrationFormat(u"%s (build %s)", {caption, build});
  }
  setWindowTitle(q(caption));
  banner_->setText(q(tr16(u"Online Registration")));

  const std::u16string bodyStyle = u"font-size:12pt";
  std::u16string welcome =
      registrationFormat(u"<div style=\"font-size:16pt;text-align:center;color:navy\"><b>%s</b></div>",
                         {escaped(tr16(u"Welcome to the Vendalore installation program"))});
  welcome += openParagraph(bodyStyle) +
             escaped(tr16(u"This wizard will download all necessary components and will help you create an account "
                          u"which you will need to login to the Vendalore.")) +
             u"</p>";
  // The sentence is escaped before its %s is replaced, because boldWord brings markup that must
  // survive. Escaping the finished sentence would show the tags as text.
  welcome +=
      openParagraph(bodyStyle) +
      registrationFormat(escaped(tr16(u"Please press %s to go to the next screen.")), {boldWord(tr16(kContinueWord))}) +
      u"</p>";
  welcome +=
      openParagraph(bodyStyle) +
      registrationFormat(escaped(tr16(u"If you are not sure what to do, you can press the %s button at any time. %s "
                                      u"will direct you to Vendalore Online Support Specialist through your "
                                      u"internet browser.")),
                         {boldWord(tr16(kGetHelpWord)), boldWord(tr16(kGetHelpWord))}) +
      u"</p>";
  lbWelcome_->setText(wrapText(welcome));
  lbLoginInfo_->setText(wrapText(escaped(
      tr16(u"Please enter your email address and choose a login name and password.\r\nIf your email address is already "
           u"registered in the system, please enter the registered email address and password."))));
  lbPleaseWait_->setText(wrapText(u"<div style=\"text-align:center\">" +
                                  escaped(tr16(u"Please wait, Vendalore is starting...")) + u"</div>"));
  lbLoadingVideo_->setText(wrapText(u"<div style=\"text-size:14pt;text-align:center\">" +
                                    escaped(tr16(u"Please wait, we are installing video support...")) + u"</div>"));

  licenceCheck_->setText(q(tr16(u"I agree with the license")));
  newsletterCheck_->setText(q(tr16(u"Send me the Vendalore newsletter")));
  labels_[ftEmail]->setText(q(tr16(u"Enter your email address. (You must enter a valid email address for the "
                                   u"confirmation process)")));
  labels_[ftEmail]->setWordWrap(true);
  labels_[ftUserName]->setText(q(tr16(u"Select a User Name.")));
  labels_[ftPassword]->setText(q(tr16(u"Select a unique password with a minimum of 5 characters.")));
  labels_[ftRealName]->setText(q(tr16(u"Enter your First and Last Name.")));
  labels_[ftCountry]->setText(q(tr16(u"Select the country in which you are located.")));
  labels_[ftBusinessType]->setText(q(tr16(u"Select your type of business.")));
  labels_[ftEmployeeCount]->setText(q(tr16(u"Enter the size of your company.")));
  for (int tag = ftEmail; tag <= ftEmployeeCount; ++tag) labels_[tag]->setWordWrap(true);
  emailEdit_->setToolTip(q(tr16(u"Email field\r\nThe email will be used to activate your new Vendalore account.\r\nIt "
                                u"will be also used for further possible authorizations - it is linked to your "
                                u"password.")));
  userNameEdit_->setToolTip(q(tr16(u"User name field\r\nThe user name will be used to login to Vendalore.\r\nYou must "
                                   u"remember your user name and password to be able to connect to Vendalore.")));
  passwordEdit_->setToolTip(q(tr16(u"Password field\r\nThe password will be used to login to Vendalore.\r\nYou must "
                                   u"remember your user name and password to be able to connect to Vendalore.")));
  realNameEdit_->setToolTip(q(tr16(u"Please enter your name in real life.")));
  businessBox_->setToolTip(q(tr16(u"Please select your bussiness type.")));
  employeeEdit_->setToolTip(q(tr16(u"Please fill number of employees.")));
  countryBox_->setToolTip(q(tr16(u"Please enter your country.")));
  revealButton_->setToolTip(q(tr16(u"Click here to show or hide password.")));
  legend_->setText(q(tr16(u"* mandatory fields")));
  newPasswordButton_->setText(q(tr16(u"Get New Password")));
  helpButton_->setText(q(tr16(u"Get &Help")));
  backButton_->setText(q(tr16(u"&Back")));
  progressLabel_->setText(q(tr16(u"Downloading components:")));
  printSaveButton_->setToolTip(q(tr16(u"Print")) + QStringLiteral(" / ") + q(tr16(u"Save")));
  fillLists();

  // The documents are read again in the new language when their page is shown next.
  licenceLoaded_ = false;
  triggersLoaded_ = false;
  // A document on the page now shown is read at once; the other one waits until its page is
  // entered.
  if (pageIndex() == rpLicense) loadLicence();
  if (pageIndex() == rpTriggers) loadTriggers();
  refreshButtons();
}

// ---- Languages -------------------------------------------------------------------------------------------

void TfrmRegistrationOnline::buildLanguageMenu() {
  languageMenu_->clear();
  const int userLocale = options_.userLocale != 0 ? options_.userLocale : static_cast<int>(userDefaultLCID());
  // English heads the menu and is skipped in the installer's list, so that it does not appear
  // twice.
  std::vector<TRegistrationLanguage> languages = {{1033, u"English"}};
  for (const TRegistrationLanguage& language : options_.languages) {
    if (language.locale != 1033) languages.push_back(language);
  }
  bool anyEnabled = false;
  bool anyVisible = false;
  for (const TRegistrationLanguage& language : languages) {
    const bool enabled = language.locale == 1033 || languagesCompatible(language.locale, userLocale, isDebugMode());
    // A language that doesn't fit the user's locale is left out of the menu rather than shown
    // grey.
    const bool visible = enabled || isDebugMode();
    const std::u16string code = registrationLanguageCode(language.locale);
    QAction* item = languageMenu_->addAction(languageIcon(code, palette()), q(language.name));
    item->setToolTip(q(code));
    item->setProperty("groupIndex", language.locale);
    // The top bit marks a language written from right to left: Hebrew's 1037 (0x40D) gives
    // 0x8000040D. The plain locale stands in "groupIndex", by which the menu is searched.
    const unsigned tag =
        static_cast<unsigned>(language.locale) | (isRightToLeftLanguage(language.locale) ? 0x80000000u : 0);
    item->setData(tag);
    item->setEnabled(enabled);
    item->setVisible(visible);
    const int locale = language.locale;
    connect(item, &QAction::triggered, this, [this, locale] { chooseLanguage(locale); });
    anyEnabled = anyEnabled || enabled;
    anyVisible = anyVisible || visible;
  }
  languageButton_->setVisible(anyEnabled && anyVisible);
  // Before the first languageChanged the locale is 0, and English is taken as the current
  // language: its item turns bold and lends the button its picture.
  const int current = languageLocale_ != 0 ? languageLocale_ : 1033;
  for (QAction* item : languageMenu_->actions()) {
    if (item->property("groupIndex").toInt() != current) continue;
    QFont bold = item->font();
    bold.setBold(true);
    item->setFont(bold);
    languageButton_->setIcon(item->icon());
    languageButton_->setToolTip(item->text());
  }
}

bool TfrmRegistrationOnline::isLanguageEnabled(int locale) {
  // A locale that isn't in the menu counts as not enabled.
  bool enabled = false;
  for (QAction* item : languageMenu_->actions()) {
    if (item->property("groupIndex").toInt() == locale) enabled = item->isEnabled();
  }
  return enabled;
}

void TfrmRegistrationOnline::chooseLanguage(int locale) {
  // Saved first, because languageChanged empties the page and fills it again from the stored
  // values. The mask removes the right-to-left bit, should the locale carry it.
  saveValues();
  link_.setLanguage(locale & 0x7FFFFFFF);
}

void TfrmRegistrationOnline::languageChanged(int locale) {
  // While the flag is set, loadValues lets reopenedPage know that the wizard is changing its
  // language and is not being opened.
  changingLanguage_ = true;
  languageLocale_ = locale;
  buildLanguageMenu();
  std::u16string code = registrationLanguageCode(locale);
  // File names use the code in lower case, while the menu shows it in capitals.
  for (char16_t& c : code) c = static_cast<char16_t>(std::tolower(c));
  languageCode_ = code;
  setLayoutDirection(isRightToLeftLanguage(locale) ? Qt::RightToLeft : Qt::LeftToRight);
  // The reset takes the wizard to the welcome page and clears the fields; loadValues then brings
  // back the stored entries and page. The password is not among the stored values, so it has to be
  // typed again.
  resetRegistrationPage(true, true);
  applyTexts();
  loadValues();
  changingLanguage_ = false;
}

// ---- What the installer tells ------------------------------------------------------------------------------

void TfrmRegistrationOnline::flashReady() {
  flashReady_ = true;
  // On the video page startVideo has so far shown just the wait animation; called again with the
  // flag set, it starts the movie.
  if (pageIndex() == rpVideo) startVideo();
  refreshButtons();
}

void TfrmRegistrationOnline::soundReady() {
  soundReady_ = true;
  // The triggers page may have been entered while sound was not yet ready; its commentary then
  // starts now.
  if (pageIndex() == rpTriggers) startCommentary();
}

void TfrmRegistrationOnline::showProgress(int index, int count, int position, int total, std::u16string_view text,
                                          bool done) {
  // The end of the installation is reported without numbers, so it is handled before the range
  // check, and the bar keeps its last state.
  if (done) {
    installationDone_ = true;
    refreshButtons();
    return;
  }
  // Reports without a usable item or size are dropped, which also keeps zero out of the position's
  // calculation.
  if (index < 0 || count == 0 || total == 0) return;
  // The bar has a fixed scale of 1000 steps for the whole installation; when no position can be
  // worked out, its value and text stay as they were.
  progressBar_->setRange(0, 1000);
  if (const std::optional<int> at = installationProgressPosition(index, count, position, total)) {
    progressBar_->setValue(*at);
    progressBar_->setFormat(QStringLiteral("%1/%2").arg(index).arg(count));
  }
  progressLabel_->setText(q(text));
  progressBar_->show();
  progressLabel_->show();
  statusPanel_->hide();
}

void TfrmRegistrationOnline::showStatus(bool visible, std::u16string_view text, int tag, bool attention,
                                        bool highlight) {
  statusPanel_->setSingleLine(false);
  statusPanel_->setAutoHeight(true);
  statusPanel_->setCaption(std::u16string(text));
  statusPanel_->setProperty("tag", tag);
  // Tag 0 means that a click has nothing to do, so the panel doesn't light up under the mouse.
  // Another tag goes to statusClicked when the panel is pressed.
  statusPanel_->setHottracking(tag != 0);
  // Remembered beyond the display: while it is set, continueClick does not leave the registration
  // page.
  statusAttention_ = attention;
  statusPanel_->setMajorColor(attention ? TColor(0x009696FF) : TColor(0x002AD4B9));
  statusPanel_->setMinorColor(attention ? TColor(0x009696FF) : TColor(0x002AD4B9));
  if (visible) {
    // The panel is in no layout, so it is fitted to the strip each time it is shown.
    statusPanel_->setGeometry(statusPanel_->parentWidget()->rect());
    statusPanel_->show();
    statusPanel_->raise();
    progressBar_->hide();
    progressLabel_->hide();
    if (attention) {
      // A status that needs attention stays until the next report; a timer left from an earlier
      // status must not hide it.
      hideTimer_.stop();
    } else {
      // A status goes away by itself once the installation is done. Before that the timer still
      // runs, but its tick leaves the panel in place.
      statusAutoHide_ = installationDone_;
      hideTimer_.start();
    }
  } else {
    statusPanel_->hide();
    hideTimer_.stop();
  }
  if (highlight) statusPanel_->Highlight();
  refreshButtons();
}

void TfrmRegistrationOnline::hideTimerFired() {
  // The flag was fixed when the status was shown, so an installation that ends in between doesn't
  // hide a status shown before.
  if (statusAutoHide_) statusPanel_->hide();
  hideTimer_.stop();
}

void TfrmRegistrationOnline::setPartnerName(std::string_view name) { partnerName_ = std::string(name); }

void TfrmRegistrationOnline::setForceReboot() {
  forceReboot_ = true;
  refreshButtons();
}

// ---- Showing and painting ----------------------------------------------------------------------------------

void TfrmRegistrationOnline::showEvent(QShowEvent* event) {
  TvdForm::showEvent(event);
  static const char kShown[] = "vdRegistrationShown";
  // Qt sends a show event each time the window is shown again after being hidden. The property
  // lets the steps below run at the first one, so that entries aren't overwritten and the download
  // isn't started twice.
  if (property(kShown).toBool()) return;
  setProperty(kShown, true);
  link_.wizardShown();
  loadValues();
  progressBar_->setRange(0, 0);
  progressBar_->setValue(0);
  // The bar ends with the range 0 to 1 and value 0, which is drawn empty. Left at 0 to 0, Qt would
  // show a busy bar.
  progressBar_->setRange(0, 1);
  progressBar_->setFormat(QString());
  applyServerSettings();
}

void TfrmRegistrationOnline::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  // Drawn before the base class paints, so that the picture lies beneath everything else.
  if (!background_.isNull()) painter.drawImage(0, 0, background_);
  TvdForm::paintEvent(event);
}

void TfrmRegistrationOnline::keyPressEvent(QKeyEvent* event) {
  // Ctrl+Shift+F1 sends a report, through the given function if there is one. The modifiers must
  // match exactly; with Alt held too, the key goes the normal way.
  if (event->key() == Qt::Key_F1 && event->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier)) {
    if (options_.sendReport) {
      options_.sendReport();
    } else {
      SendException("Send Detailed Report to the Vendalore Development Team", nullptr, nullptr, storage_.get(), true);
    }
    return;
  }
  TvdForm::keyPressEvent(event);
}

bool TfrmRegistrationOnline::eventFilter(QObject* watched, QEvent* event) {
  if (watched == userNameEdit_) {
    // Tab, Shift+Tab and a shortcut are the keyboard's click into the field; the wizard's own focusing is not.
    const bool entered =
        event->type() == QEvent::MouseButtonPress ||
        (event->type() == QEvent::FocusIn &&
         [reason = static_cast<QFocusEvent*>(event)->reason()] {
           return reason == Qt::MouseFocusReason || reason == Qt::TabFocusReason ||
                  reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
         }());
    if (entered) userEnteredName();
  }
  if (watched == statusPanel_ && event->type() == QEvent::MouseButtonPress) {
    // The tag is the one showStatus stored with the text, so the installer knows which message was
    // clicked.
    link_.statusClicked(statusPanel_->property("tag").toInt());
  }
  // The filter watches without consuming: field and panel still get the event unless the base
  // class takes it.
  return TvdForm::eventFilter(watched, event);
}

void TfrmRegistrationOnline::userEnteredName() {
  if (userEditedName_) return;
  // Entering the field counts as editing it: from now on emailChanged leaves the name alone, even
  // if the user doesn't alter it.
  userEditedName_ = true;
  // The suggestion is taken or typed over whole, never typed onto: it is selected once the click that
  // placed the caret has been handled.
  if (!userNameEdit_->text().isEmpty()) {
    QTimer::singleShot(0, userNameEdit_, [edit = userNameEdit_] { edit->selectAll(); });
  }
}

// ---- Server settings ---------------------------------------------------------------------------------------

void TfrmRegistrationOnline::applyServerSettings() {
  server_ = registrationServerSettings(isDebugMode(), options_.publicHost, options_.testHost);
  // The start is queued, so the caller, such as the first show event, finishes before the download
  // begins. If the wizard is destroyed first, Qt drops the call.
  QMetaObject::invokeMethod(
      this,
      [this] {
        link_.startDownload(server_.serverHost, server_.serverPort, server_.downloadDatabase, server_.downloadUser);
      },
      Qt::QueuedConnection);
}

TAccountCheck TfrmRegistrationOnline::accountCheck() const {
  // The options are copied, so that this request gets the wizard's stop token and the stored
  // transport stays unchanged. Closing or destroying the wizard then ends the request.
  TRequestTransport transport = options_.transport;
  transport.stop = requestStop_.get_token();
  return TAccountCheck(server_.serverHost, server_.serverPort, isSLLPresent(), std::move(transport));
}

bool TfrmRegistrationOnline::goneMeanwhile(const QPointer<TfrmRegistrationOnline>& self) {
  // The pointer is tested first; the stop flag is a member and may be read just while the wizard
  // exists. A true answer covers both a destroyed wizard and one that is closing.
  return self.isNull() || self->requestStop_.stop_requested();
}

// ---- Pages -------------------------------------------------------------------------------------------------

int TfrmRegistrationOnline::pageIndex() const { return pages_ != nullptr ? pages_->currentIndex() : 0; }

// The one place that changes the page: it limits the number to the existing pages, stops what the
// old page plays, then shows the new one and sets the focus. Setting the same page again stops
// nothing but sets the focus anew. What a page needs, such as its document or movie, must be
// started by the caller.
void TfrmRegistrationOnline::setPage(int page) {
  page = std::clamp(page, 0, static_cast<int>(rpWait));
  const int previous = pageIndex();
  if (previous != page) leavePage(previous);
  pages_->setCurrentIndex(page);
  enterPage(page, previous);
}

void TfrmRegistrationOnline::leavePage(int page) {
  // Movie and commentary belong to their page; without this they would go on behind the next one.
  if (page == rpVideo) stopVideo();
  if (page == rpTriggers) stopCommentary();
}

void TfrmRegistrationOnline::enterPage(int page, int /*previous*/) { focusFirstControl(page); }

// Picks the control the user needs next. On the registration page that is the first mandatory or
// suggested entry still empty, from top to bottom, and the Continue button when nothing is
// missing.
void TfrmRegistrationOnline::focusFirstControl(int page) {
  QWidget* target = continueButton_;
  if (page == rpLicense) target = licenceCheck_;
  if (page == rpRegistration && !accountMode_) {
    if (emailEdit_->text().isEmpty()) {
      target = emailEdit_;
    } else if (userNameEdit_->text().isEmpty()) {
      target = userNameEdit_;
    } else if (passwordEdit_->text().isEmpty()) {
      target = passwordEdit_;
    } else if (realNameEdit_->text().isEmpty()) {
      // The country box stands at 0 on its prompt, and at -1 when the list is empty; both mean
      // that nothing is chosen.
      target = realNameEdit_;
    } else if (countryBox_->currentIndex() <= 0) {
      target = countryBox_;
    }
  }
  // A disabled control can't take the focus, so it then stays where it is.
  if (target->isEnabled()) target->setFocus();
}

// Brings buttons, panels and boxes in line with the state flags and the page. It changes no flag
// itself, so it can be called at any time and has to be called after a flag has changed.
void TfrmRegistrationOnline::refreshButtons() {
  const int page = pageIndex();
  backButton_->setEnabled(page > rpWelcome);
  printSaveButton_->setVisible(page == rpResult);
  debugButton_->setVisible(isDebugMode());

  continueButton_->setText(q(tr16(u"&Continue")));
  continueButton_->setToolTip(q(tr16(kContinueWord)));
  // The arrows point the way the pages go: leftwards forward when the wizard reads right to left.
  const auto arrow = [this](const char* name) {
    const QImage picture = registrationPicture(name);
    return QIcon(QPixmap::fromImage(layoutDirection() == Qt::RightToLeft ? picture.mirrored(true, false) : picture));
  };
  backButton_->setIcon(arrow("BACK_IMAGE16"));
  continueButton_->setIcon(arrow("CONTINUE_IMAGE16"));
  bool enabled = true;
  // The licence must be agreed to before the wizard goes on; continueClick checks this again
  // before the registration page.
  if (page == rpLicense) enabled = licenceAgreed_;
  // The video page holds the user until the movie player is ready, as flashReady reports.
  if (page == rpVideo) enabled = flashReady_;
  // Normally this page starts the program, so it waits for the installation to end. With a forced
  // reboot the button keeps its usual text and is enabled at once.
  if (page == rpTriggers && !forceReboot_) {
    continueButton_->setText(q(tr16(u"&Start Vendalore")));
    continueButton_->setToolTip(q(tr16(u"Click here and you will be redirected to the Vendalore login screen.")));
    enabled = installationDone_;
  }
  if (page == rpWait) {
    continueButton_->setText(q(tr16(u"&Close")));
    continueButton_->setToolTip(q(tr16(u"Click here to close the registration window")));
    continueButton_->setIcon(QIcon(QPixmap::fromImage(registrationPicture("OK_GREEN_IMAGE16"))));
  }
  continueButton_->setEnabled(enabled);

  accountPanel_->setVisible(accountMode_);
  entryPanel_->setVisible(!accountMode_);
  emailMark_->setVisible(!accountMode_);
  // A note about the e-mail no longer applies once the address belongs to a known account.
  if (accountMode_) notes_[ftEmail]->hide();
  // In account mode the address is the one just checked; "New Email" has to be pressed before it
  // can be changed.
  emailEdit_->setEnabled(!accountMode_);
  modeButton_->setText(q(tr16(accountMode_ ? u"New Email" : u"Validate Email")));
  modeButton_->setToolTip(q(tr16(accountMode_ ? u"Take me back. I want to enter a new values!"
                                              : u"This will ensure the email you have entered is not linked to an "
                                                u"existing Vendalore user")));
  {
    // Without the blockers setChecked would raise toggled, and the licence handler would call this
    // method again from within itself.
    QSignalBlocker blockLicence(licenceCheck_);
    QSignalBlocker blockNewsletter(newsletterCheck_);
    licenceCheck_->setChecked(licenceAgreed_);
    newsletterCheck_->setChecked(newsletterAgreed_);
  }
  passwordEdit_->setEchoMode(passwordHidden_ ? QLineEdit::Password : QLineEdit::Normal);
}

// Goes straight to a page for the debug menu: it prepares what the page needs but skips the checks
// and requests that continueClick makes.
void TfrmRegistrationOnline::showPage(int page) {
  if (page == rpLicense) loadLicence();
  if (page == rpTriggers) {
    loadTriggers();
    startCommentary();
  }
  if (page == rpVideo) startVideo();
  // The animated window is made once and started again on later visits. showPage and finish share
  // it.
  if (page == rpWait && startWaitWindow_ == nullptr) {
    const QPoint centre = waitHost_->mapToGlobal(waitHost_->rect().center());
    startWaitWindow_ = ShowAnimatedWindowHere(waitHost_, centre.x(), centre.y(), frames_, masks_);
  }
  if (page == rpWait && startWaitWindow_ != nullptr) startWaitWindow_->StartAnimation();
  setPage(page);
  refreshButtons();
}

// Works out the next page, runs the check or request that guards it, and moves if that succeeds.
// Movie and commentary are started before setPage, which stops just what belongs to the page being
// left.
void TfrmRegistrationOnline::continueClick() {
  const int p = pageIndex();
  if (statusAttention_) {
    statusPanel_->Highlight();
    // A status that needs attention holds the user on the registration page; on other pages it is
    // highlighted and the wizard goes on.
    if (p == rpRegistration) return;
  }
  int n = p + 1;
  // Once agreed to, the licence is not shown again: from the welcome page the way leads straight
  // to the registration.
  if (p == rpWelcome && licenceAgreed_) n = rpRegistration;
  // In account mode the user already has an account, so the request to create one and its result
  // page are left out.
  if (n == rpResult && accountMode_) n = rpVideo;
  // startVideo answers false when there is nothing to play, and the page is skipped. In account
  // mode the way from the registration can thus lead straight to the triggers page.
  if (n == rpVideo && !startVideo()) n = rpTriggers;
  bool move = true;
  switch (n) {
    case rpLicense: loadLicence(); break;
    case rpRegistration: move = licenceAgreed_; break;
    case rpResult: move = checkAccount(); break;
    case rpVideo: break;
    case rpTriggers:
      loadTriggers();
      startCommentary();
      break;
    // Three steps in one condition: the activation check must pass, then finish runs, and the page
    // changes if finish left a waiting thread. If the check fails, finish is not called.
    case rpWait: move = checkActivation() && (finish(), waitingThread_ != nullptr); break;
    default:
      move = false;
      // Continue on the last page leads past the final page number and closes the wizard instead.
      close();
      return;
  }
  // After a refused request the wizard may already be gone. Only the local variable is read here,
  // so no member is touched on the way out.
  if (!move) return;
  setPage(std::min(n, static_cast<int>(rpWait)));
  // Saved after the change, because the stored state includes the current page.
  saveValues();
  refreshButtons();
}

void TfrmRegistrationOnline::backClick() {
  const int p = pageIndex();
  if (p == rpRegistration && accountMode_) {
    // In account mode Back leaves that mode and stays on the page, as the "New Email" button does.
    modeClick();
    return;
  }
  int b = p - 1;
  // An agreed licence is passed over on the way back as well: from page 2, b is 1, becomes -1, and
  // the limit below turns it into 0, the welcome page.
  if (b == rpLicense && licenceAgreed_) b = -1;
  // The result page was not visited in account mode, so the way back leads to the registration.
  if (b == rpResult && accountMode_) b = rpRegistration;
  // startVideo also starts the movie when it can, so the page is ready as soon as setPage shows
  // it. If there is nothing to show, the page before it is taken, with the same rule for account
  // mode.
  if (b == rpVideo && (!isFlashPlayerInstalled() || !startVideo())) {
    b = rpVideo - 1;
    if (b == rpResult && accountMode_) b = rpRegistration;
  }
  setPage(std::max(b, 0));
  saveValues();
  refreshButtons();
}

void TfrmRegistrationOnline::helpClick() {
  getSupport(u"Registration Online : " + server_.downloadDatabase + u"@" + server_.serverHost);
}

void TfrmRegistrationOnline::revealClick() {
  passwordHidden_ = !passwordHidden_;
  refreshButtons();
}

// The button has two meanings: in account mode it returns to the entries, keeping what was typed
// and clearing the notes; otherwise it asks the service about the address. A failed check ends
// here without touching a member, as the wizard may be gone by then.
void TfrmRegistrationOnline::modeClick() {
  if (accountMode_) {
    // "New Email": back to the entries.
    resetRegistrationPage(false, false);
    setAccountMode(false);
    return;
  }
  if (checkEmail()) setAccountMode(true);
}

void TfrmRegistrationOnline::setAccountMode(bool on) {
  // The flag is set first, because the field check, the buttons and the choice of focus all read
  // it.
  accountMode_ = on;
  fieldCheck();
  refreshButtons();
  focusFirstControl(pageIndex());
}

void TfrmRegistrationOnline::newPasswordClick() {
  // Copied: the wizard may go while the request waits.
  const std::u16string email = account_.email;
  accountCheck().askAndResetPassword(email);
}

// ---- Licence, triggers, video and commentary ---------------------------------------------------------------

void TfrmRegistrationOnline::loadLicence() {
  if (licenceLoaded_) return;
  const fs::path program = options_.programFolder.empty() ? platform::specialFolder(platform::SpecialFolder::program)
                                                          : options_.programFolder;
  // Before the first change of language the code is empty, and the English file is taken.
  const std::u16string code = languageCode_.empty() ? u"en" : languageCode_;
  licenceFile_ = findIgnoringCase(program, "licenses", u"VendaloreLicense." + code + u".rtf");
  // The English licence stands in when the language has no file. A language file that exists but
  // can't be loaded is not replaced by it and ends in the message below.
  if (licenceFile_.empty()) licenceFile_ = findIgnoringCase(program, "licenses", u"VendaloreLicense.en.rtf");
  if (!licenceFile_.empty() && rvLicense_->loadDocument(fileBytes(licenceFile_))) {
    licenceFileFound_ = true;
    licenceLoaded_ = true;
  } else {
    // The name of the file that was looked for is kept even though it doesn't exist.
    if (licenceFile_.empty()) licenceFile_ = program / "licenses" / (u"VendaloreLicense." + code + u".rtf");
    rvLicense_->loadText(tr16(u"There is no license text file.\r\nPlease contact Vendalore support."));
    licenceFileFound_ = false;
    // Without a readable text an earlier agreement is withdrawn, which blocks the way to the
    // registration. licenceLoaded_ stays false, so the file is looked for again at the next visit.
    licenceAgreed_ = false;
  }
  refreshButtons();
}

void TfrmRegistrationOnline::loadTriggers() {
  if (triggersLoaded_) return;
  std::u16string code = languageCode_.empty() ? u"EN" : languageCode_;
  // The resource name ends in the language code: "EN" before a language is set, then the
  // lower-case code, such as "cz".
  std::string name = "INSTALLER_VENDALORETRIGGERS_";
  for (const char16_t c : code) name += static_cast<char>(c);
  if (const std::optional<std::vector<std::uint8_t>> text = registrationResource(name)) {
    // The flag follows the success of loading, so a document that was refused is tried again at
    // the next visit.
    triggersLoaded_ = rvTriggers_->loadDocument(std::vector<unsigned char>(text->begin(), text->end()));
  }
}

fs::path TfrmRegistrationOnline::movieFile() const {
  const fs::path folder = options_.programFolder.empty() ? platform::specialFolder(platform::SpecialFolder::program)
                                                         : options_.programFolder;
  const std::u16string code = languageCode_.empty() ? u"en" : languageCode_;
  // The English movie has no language in its name: "en" gives video_intro.swf, "cz" gives
  // video_intro_cz.swf.
  const std::u16string name = code == u"en" ? u"video_intro.swf" : u"video_intro_" + code + u".swf";
  return folder / "training" / "videos" / "video_intro" / name;
}

fs::path TfrmRegistrationOnline::commentaryFile() const {
  const fs::path folder = options_.programFolder.empty() ? platform::specialFolder(platform::SpecialFolder::program)
                                                         : options_.programFolder;
  const std::u16string code = languageCode_.empty() ? u"en" : languageCode_;
  // Here the code is part of the name for English too: Vendalore_And_Triggers_en.wma.
  return folder / "sound" / (u"Vendalore_And_Triggers_" + code + u".wma");
}

// Answers whether the video page has something to show, be it the movie itself or the wait
// animation while the player is still being installed. On false the callers skip the page. A
// repeated call starts the movie from a new player.
bool TfrmRegistrationOnline::startVideo() {
  std::error_code ec;
  const fs::path movie = movieFile();
  // Without a movie for the language there is no fallback to the English one; the page is skipped.
  if (!fs::is_regular_file(movie, ec)) return false;
  // Where no movie player can exist the page has nothing to show: it is skipped as without a movie.
  if (!isFlashPlayerInstalled()) return false;
  if (!flashReady_) {
    if (videoWaitWindow_ == nullptr) {
      const QPoint centre = videoHost_->mapToGlobal(videoHost_->rect().center());
      videoWaitWindow_ = ShowAnimatedWindowHere(videoHost_, centre.x(), centre.y(), frames_, masks_);
    }
    if (videoWaitWindow_ != nullptr) videoWaitWindow_->StartAnimation();
    // True although nothing plays yet: the page is shown with its animation, and flashReady calls
    // again when the player is there.
    return true;
  }
  try {
    delete videoPlayer_;
    // Cleared before the new player is made: if its constructor throws, the handler below deletes
    // a null pointer and not the old player a second time.
    videoPlayer_ = nullptr;
    if (videoWaitWindow_ != nullptr) videoWaitWindow_->StopAnimation();
    videoPlayer_ = new TVideoPlayer(videoPanel_);
    // Covers the form between logo and button band. At the default size of 705 by 530 that is 705
    // by 381, starting at y = 79.
    videoPanel_->setGeometry(rect().adjusted(0, kLogoBand, 0, -kButtonBand));
    videoPlayer_->setGeometry(videoPanel_->rect());
    videoPlayer_->SetMovieURLs(movie.string(), movie.filename().string());
    videoPlayer_->Play(true);
    videoPanel_->show();
    videoPanel_->raise();
    continueButton_->setFocus();
  } catch (const std::exception&) {
    // A player that fails part of the way is removed, and the wizard goes on as if there were no
    // movie.
    delete videoPlayer_;
    videoPlayer_ = nullptr;
    videoPanel_->hide();
    return false;
  }
  return true;
}

// Can be called with nothing playing, as closeEvent does from whatever page is shown.
void TfrmRegistrationOnline::stopVideo() {
  if (videoPlayer_ != nullptr) {
    videoPlayer_->Play(false);
    delete videoPlayer_;
    videoPlayer_ = nullptr;
  }
  if (videoWaitWindow_ != nullptr) videoWaitWindow_->StopAnimation();
  videoPanel_->hide();
}

void TfrmRegistrationOnline::startCommentary() {
  std::error_code ec;
  const fs::path file = commentaryFile();
  if (!soundReady_ || !fs::is_regular_file(file, ec)) return;
  // Without an audio output there is nobody to hear it.
  if (!audioOutputAvailable()) return;
  // The player is made when the first commentary is due and kept for later visits, until the
  // destructor.
  if (!audioPlayer_) createAudioPlayer(false, audioPlayer_);
  // The earlier clip is stopped and dropped first, so that two commentaries don't overlap when the
  // page is entered again.
  if (sound_) sound_->Stop(true);
  sound_.reset();
  try {
    // The clip reads from the stream it is given; the file is opened so that others may still use
    // it meanwhile.
    sound_ =
        audioPlayer_->AddItemFromStream(vdMediaWMA, std::make_unique<TFileStream>(file, fmOpenRead | fmShareDenyNone));
  } catch (const std::exception&) {
    sound_.reset();
  }
  // Playing is queued because the callers start the commentary before they change the page. By the
  // time it runs the clip may be gone, so playCommentary tests for it.
  if (sound_) QMetaObject::invokeMethod(this, [this] { playCommentary(); }, Qt::QueuedConnection);
}

void TfrmRegistrationOnline::playCommentary() {
  if (!sound_) return;
  try {
    sound_->Play();
  } catch (const EvdMediaException&) {
    // The device cannot play this clip: the page stays silent.
  }
}

void TfrmRegistrationOnline::stopCommentary() {
  // The clip is stopped but kept; startCommentary replaces it at the next visit.
  if (sound_) sound_->Stop(true);
}

// ---- Fields ------------------------------------------------------------------------------------------------

QFrame* TfrmRegistrationOnline::fieldPanel(TRegistrationFieldTag tag) const {
  // A tag outside the field range, such as ftNone, gives null instead of reading beyond the array.
  return tag >= ftEmail && tag <= ftEmployeeCount ? panels_[tag] : nullptr;
}

QLabel* TfrmRegistrationOnline::fieldNote(TRegistrationFieldTag tag) const {
  // The three fields with notes come first in the tag order, so the upper limit is ftPassword.
  return tag >= ftEmail && tag <= ftPassword ? notes_[tag] : nullptr;
}

void TfrmRegistrationOnline::emailChanged() {
  // Suggests a user name from the address as long as the user has not entered the name field.
  // During a reset the e-mail is emptied by the code, and no suggestion must follow from that.
  if (!userEditedName_ && !resetting_) {
    userNameEdit_->setText(q(createUsernameFromEmail(emailEdit_->text().toStdU16String(), kMaxUserNameLength)));
  }
  fieldChanged();
}

void TfrmRegistrationOnline::fieldChanged() {
  // A reset clears one field after another and runs a single check at its end.
  if (resetting_) return;
  fieldCheck();
}

// Shows or hides a field's note and colours its frame. Label and frame are independent: a null
// label changes the frame alone, which is how fields without a note are marked.
void TfrmRegistrationOnline::setFieldState(TRegistrationFieldTag field, QWidget* label, bool shown,
                                           const std::u16string& text, TMessageKind kind, bool focus) {
  if (label != nullptr) {
    label->setVisible(shown);
    if (auto* plain = qobject_cast<QLabel*>(label)) {
      plain->setText(q(text));
      plain->setStyleSheet(QStringLiteral("color: %1;").arg(kindColour(kind).name()));
    }
  }
  if (QFrame* panel = fieldPanel(field)) {
    // The frame turns red for a visible red note, or for red without a label. A red kind with a
    // hidden note clears it: applyFieldCheck may pass a note that is not shown.
    panel->setStyleSheet(kind == TMessageKind::red && (shown || label == nullptr)
                             ? QStringLiteral("QFrame#%1 { background: rgb(255, 0, 0); }").arg(panel->objectName())
                             : QString());
  }
  if (focus) focusField(field);
}

void TfrmRegistrationOnline::setWarning(const std::u16string& text, TMessageKind kind) {
  // The text goes in as HTML, so plain text must be escaped by the caller. Red gives the colour
  // "#ff0000" and is set larger and centred as well.
  std::u16string html = u"<font color=" + kindColour(kind).name().toStdU16String() + u">" + text + u"</font>";
  if (kind == TMessageKind::red) html = u"<div style=\"font-size:13pt;text-align:center\">" + html + u"</div>";
  lbAccountWarning_->setText(wrapText(html));
}

void TfrmRegistrationOnline::focusField(TRegistrationFieldTag tag) {
  // The array is read by tag: position 0 is empty and ftEmail comes first after it. The range test
  // keeps ftNone from reaching the empty place, and a disabled field is left alone.
  QWidget* fields[] = {nullptr, emailEdit_, userNameEdit_, passwordEdit_, realNameEdit_, countryBox_, businessBox_,
                       employeeEdit_};
  if (tag >= ftEmail && tag <= ftEmployeeCount && fields[tag]->isEnabled()) fields[tag]->setFocus();
}

// Puts the outcome of checkFields on the page. It decides nothing itself, so the rules for the
// entries stay in one function without controls.
void TfrmRegistrationOnline::applyFieldCheck(const TFieldCheck& check, bool focus) {
  inputsValid_ = check.inputsValid;
  modeButton_->setEnabled(check.modeButtonEnabled);
  const auto showNote = [this](TRegistrationFieldTag tag, const TFieldNote& note) {
    setFieldState(tag, notes_[tag], note.shown, note.text, note.kind, false);
    if (!note.shown) setFieldState(tag, nullptr, false, {}, TMessageKind::black, false);
  };
  showNote(ftEmail, check.email);
  showNote(ftUserName, check.userName);
  showNote(ftPassword, check.password);
  // Real name and country have no note, so a failed check shows in their frames alone.
  setFieldState(ftRealName, nullptr, false, {}, check.realNameMarked ? TMessageKind::red : TMessageKind::black, false);
  setFieldState(ftCountry, nullptr, false, {}, check.countryMarked ? TMessageKind::red : TMessageKind::black, false);
  if (check.warning) setWarning(*check.warning, check.warningKind);
  // The focus moves when the user asked for a check; while typing it must stay in the field being
  // edited.
  if (focus && check.firstFailing != ftNone) focusField(check.firstFailing);
  // showNote may just have made the e-mail note visible again, so it is hidden last.
  if (accountMode_) notes_[ftEmail]->hide();
}

// Collects the page's entries and mode flags, lets checkFields judge them and shows the outcome.
// It runs on each change without focus, and with focus before a request; the result tells whether
// the request may be made.
bool TfrmRegistrationOnline::fieldCheck(bool focus) {
  TFieldInputs inputs;
  inputs.email = emailEdit_->text().toStdU16String();
  inputs.userName = userNameEdit_->text().toStdU16String();
  inputs.password = passwordEdit_->text().toStdU16String();
  inputs.realName = realNameEdit_->text().toStdU16String();
  inputs.country = countryBox_->currentIndex();
  inputs.accountMode = accountMode_;
  inputs.notChecked = notChecked_;
  inputs.resetting = resetting_;
  const TFieldCheck check = checkFields(inputs);
  applyFieldCheck(check, focus);
  return check.result;
}

// Takes a copy of the entries, so that the request works on its own values and doesn't depend on
// the controls while it waits. Country and business type are passed as list positions.
TAccountEntries TfrmRegistrationOnline::entries() const {
  TAccountEntries entries;
  entries.email = emailEdit_->text().toStdU16String();
  entries.userName = userNameEdit_->text().toStdU16String();
  entries.password = passwordEdit_->text().toStdU16String();
  entries.realName = realNameEdit_->text().toStdU16String();
  entries.employeeCount = employeeEdit_->text().toStdU16String();
  entries.country = countryBox_->currentIndex();
  entries.businessType = businessBox_->currentIndex();
  entries.newsletterAgreed = newsletterAgreed_;
  entries.partnerName = partnerName_;
  return entries;
}

// Clears notes and the warning; emptyEmail also empties the address, and full empties the rest and
// returns to the welcome page. "New Email" uses (false, false), a new start of the wizard or
// another language (true, true), and stored values or a return from the activation (false, true).
void TfrmRegistrationOnline::resetRegistrationPage(bool full, bool emptyEmail) {
  // Keeps the signals of the cleared fields from starting checks and from suggesting a user name.
  resetting_ = true;
  notChecked_ = true;
  setWarning(pressContinueText(), TMessageKind::black);
  for (int tag = ftEmail; tag <= ftEmployeeCount; ++tag) {
    setFieldState(static_cast<TRegistrationFieldTag>(tag), notes_[tag], false, {}, TMessageKind::black, false);
  }
  if (emptyEmail) emailEdit_->clear();
  if (full) {
    userNameEdit_->clear();
    userNameEdit_->setMaxLength(kMaxUserNameLength);
    passwordEdit_->clear();
    realNameEdit_->clear();
    employeeEdit_->clear();
    countryBox_->setCurrentIndex(0);
    businessBox_->setCurrentIndex(0);
    account_ = {};
    // Cleared before setPage, so that the page change already sees entry mode.
    accountMode_ = false;
    setPage(rpWelcome);
    statusPanel_->setRoundValue(7);
    statusPanel_->hide();
    registrationCompleted_ = false;
  }
  // Runs while resetting_ is still set, since checkFields takes that flag into account.
  fieldCheck();
  resetting_ = false;
  focusFirstControl(pageIndex());
  refreshButtons();
}

// ---- The exchanges with the service ------------------------------------------------------------------------

bool TfrmRegistrationOnline::checkAccount() {
  // From here on checkFields knows that the user has asked for a check; a reset sets the flag
  // back.
  notChecked_ = false;
  // The account of an earlier answer must not survive a check that fails.
  account_ = {};
  if (!fieldCheck(true)) return false;
  TWaitCursor busy;
  TCheckOutcome outcome;
  // Taken before the request, during which the wizard may be closed or destroyed. After it the
  // pointer tells whether members may still be used.
  const QPointer<TfrmRegistrationOnline> self(this);
  try {
    outcome = accountCheck().checkAccount(entries());
  } catch (const EServerRequestRefused& refused) {
    // Asked before the warning is set, because the labels are gone with the wizard. The same
    // question follows a normal answer below.
    if (goneMeanwhile(self)) return false;
    setWarning(escaped(platform::toWide(refused.what())), TMessageKind::red);
    registrationCompleted_ = false;
    return false;
  }
  if (goneMeanwhile(self)) return false;
  account_ = outcome.account;
  // The address is taken from the field, whatever the answer carries, so that it is the one the
  // user entered.
  account_.email = emailEdit_->text().toStdU16String();
  showOutcome(outcome.success, account_);
  // Saved at once, as the stored state includes the account's database and user, even if the
  // wizard is closed on the next page.
  saveValues();
  refreshButtons();
  return outcome.success;
}

// Asks the service about the address alone; success means an account to show, and modeClick then
// switches to account mode. The steps and the test after the request follow checkAccount.
bool TfrmRegistrationOnline::checkEmail() {
  if (statusAttention_) statusPanel_->Highlight();
  notChecked_ = false;
  account_ = {};
  if (!fieldCheck(true)) return false;
  TWaitCursor busy;
  const QPointer<TfrmRegistrationOnline> self(this);
  const TCheckOutcome outcome = accountCheck().checkEmail(emailEdit_->text().toStdU16String());
  if (goneMeanwhile(self)) return false;
  account_ = outcome.account;
  showOutcome(outcome.success, account_);
  saveValues();
  return outcome.success;
}

void TfrmRegistrationOnline::showOutcome(bool success, const TServerResult& result) {
  const TOutcomeView view = outcomeView(success, result);
  if (success) {
    // Both texts are filled on success, since the same answer may be shown on the result page or
    // in the account panel.
    lbResultInfo_->setText(wrapText(view.resultText));
    lbAccountInfo_->setText(wrapText(view.accountText));
  } else {
    const auto fieldMessage = [this](TRegistrationFieldTag tag, const std::u16string& message, bool focus) {
      // A field the answer says nothing about keeps its present state.
      if (message.empty()) return;
      setFieldState(tag, notes_[tag], true, message, TMessageKind::red, focus);
    };
    fieldMessage(ftEmail, view.emailMessage, view.focus == TOutcomeFocus::email);
    fieldMessage(ftUserName, view.userNameMessage, view.focus == TOutcomeFocus::userName);
    fieldMessage(ftPassword, view.passwordMessage, view.focus == TOutcomeFocus::password);
  }
  setWarning(view.warning, view.warningKind);
  registrationCompleted_ = view.registrationCompleted;
}

// Stores the entries, the page and the agreement for the next start. The password is left out. It
// runs after page changes and requests, before a change of language and on closing.
void TfrmRegistrationOnline::saveValues() {
  TRegistrationValues values;
  values.email = emailEdit_->text().toStdU16String();
  values.userName = userNameEdit_->text().toStdU16String();
  values.realName = realNameEdit_->text().toStdU16String();
  values.employeeCount = employeeEdit_->text().toStdU16String();
  values.country = countryBox_->currentIndex();
  values.businessType = businessBox_->currentIndex();
  values.activeTab = pageIndex();
  values.completed = registrationCompleted_;
  values.newsletterAgreed = newsletterAgreed_;
  saveRegistrationState(*storage_, values, licenceAgreed_, account_.database, account_.user);
}

void TfrmRegistrationOnline::loadValues() {
  licenceAgreed_ = licenceAgreedBefore();
  const TRegistrationValues values = loadRegistrationValues(*storage_);
  newsletterAgreed_ = values.newsletterAgreed;
  // After a finished registration the entries are not brought back, and the wizard stays on its
  // present page.
  if (values.completed) {
    refreshButtons();
    return;
  }
  resetRegistrationPage(false, true);
  // The order matters: setting the address may suggest a user name through emailChanged, and the
  // stored name then replaces the suggestion.
  emailEdit_->setText(q(values.email));
  userNameEdit_->setText(q(values.userName));
  realNameEdit_->setText(q(values.realName));
  employeeEdit_->setText(q(values.employeeCount));
  // A stored position may not fit the list; then the first entry is taken, which for the country
  // is the prompt.
  countryBox_->setCurrentIndex(values.country >= 0 && values.country < countryBox_->count() ? values.country : 0);
  businessBox_->setCurrentIndex(values.businessType >= 0 && values.businessType < businessBox_->count()
                                    ? values.businessType
                                    : 0);
  // The page to open depends on the agreement and on whether the language is being changed. Its
  // document is loaded here because setPage doesn't do it.
  const int page = reopenedPage(values.activeTab, licenceAgreed_, changingLanguage_);
  if (page == rpLicense) loadLicence();
  if (page == rpTriggers) loadTriggers();
  setPage(page);
  // setPage puts the focus on the agreement box; after reopening it goes to the text instead, so
  // that the keyboard can scroll it.
  if (page == rpLicense) rvLicense_->setFocus();
  refreshButtons();
}

bool TfrmRegistrationOnline::checkActivation() {
  TActivationAnswer answer;
  const QPointer<TfrmRegistrationOnline> self(this);
  {
    // The block ends the wait cursor before the answer is acted on.
    TWaitCursor busy;
    answer = accountCheck().checkActivation(emailEdit_->text().toStdU16String());
  }
  if (goneMeanwhile(self)) return false;
  switch (answer) {
    case TActivationAnswer::activated:
    // A later activation counts as passed too: the user may go on to the program.
    case TActivationAnswer::activateLater: return true;
    case TActivationAnswer::backToRegistration:
      // The address is emptied so that another one can be entered, while the other entries stay
      // for the new attempt.
      resetRegistrationPage(false, true);
      setPage(rpRegistration);
      refreshButtons();
      return false;
    case TActivationAnswer::notActivated:
    // Without an activation, or after a stopped request, the wizard stays on its page and keeps
    // its entries.
    case TActivationAnswer::stopped: break;
  }
  return false;
}

// Hands over to the end of the installation and closes the wizard when that reports back. The
// callback holds a QPointer, because the user may close the wizard first.
void TfrmRegistrationOnline::finish() {
  QPointer<TfrmRegistrationOnline> self(this);
  waitingThread_ = finishRegistration(link_, forceReboot_, [self](bool /*clientStarted*/) {
    if (self == nullptr) return;
    if (self->startWaitWindow_ != nullptr) self->startWaitWindow_->StopAnimation();
    self->close();
  });
  // Without a waiting thread there is nothing to wait for; continueClick sees the null and does
  // not go to the wait page.
  if (waitingThread_ == nullptr) return;
  if (startWaitWindow_ == nullptr) {
    const QPoint centre = waitHost_->mapToGlobal(waitHost_->rect().center());
    startWaitWindow_ = ShowAnimatedWindowHere(waitHost_, centre.x(), centre.y(), frames_, masks_);
  }
  if (startWaitWindow_ != nullptr) startWaitWindow_->StartAnimation();
}

// ---- Print and save ----------------------------------------------------------------------------------------

QImage TfrmRegistrationOnline::linkPicture(const std::string& location) const {
  return registrationLinkPicture(location);
}

void TfrmRegistrationOnline::pageLinkClicked(const std::u16string& target) {
  // The two names are the link targets for printing and saving; other targets are ignored.
  if (target == u"printbutton") printClick();
  if (target == u"savebutton") saveClick();
}

void TfrmRegistrationOnline::printClick() {
  // The preview works on a copy, so that paging it for the paper leaves the page as it is.
  std::unique_ptr<TRVDocument> copy = lbResultInfo_->printCopy();
  const QString title = q(tr16(u"Online Registration"));
  if (options_.printPreview) {
    // A given preview function replaces the dialog and gets the document just for the call, as the
    // copy is freed on return.
    options_.printPreview(*copy->Qt(), title);
    return;
  }
  QPrinter printer(QPrinter::HighResolution);
  printer.setDocName(title);
  QPrintPreviewDialog preview(&printer, this);
  preview.setWindowTitle(title);
  new TDialogFit(preview);
  // The copy is captured by reference, which holds because exec returns before this method does,
  // and the preview asks for its pages meanwhile.
  connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
          [&copy](QPrinter* target) { printRegistrationPage(*copy, *target); });
  preview.exec();
}

void printRegistrationPage(TRVDocument& document, QPrinter& printer) {
  // Qt prints a document that is not paged through a clone of it, which has none of the engine's items
  // (pictures, list markers); the page is paged for the paper itself, in screen pixels, and Qt scales it.
  QTextDocument* text = document.Qt();
  const double screenDpi = 96.0;
  // Converts the paper size from printer dots to screen pixels: 4800 dots at 600 dpi are 8 inches,
  // and 4800 * 96 / 600 = 768 pixels.
  text->setPageSize(QSizeF(printer.width() * screenDpi / printer.logicalDpiX(),
                           printer.height() * screenDpi / printer.logicalDpiY()));
  text->print(&printer);
}

QImage TfrmRegistrationOnline::pagePicture() { return grab().toImage().convertToFormat(QImage::Format_ARGB32); }

void TfrmRegistrationOnline::saveClick() {
  // Taken before the file dialog opens, so that the picture shows the page as it was when Save was
  // chosen.
  const QImage picture = pagePicture();
  // 0 stands for bitmap files and 1 for all files; a given askSaveFile function has to set it the
  // same way.
  int filter = 0;
  fs::path file;
  if (options_.askSaveFile) {
    file = options_.askSaveFile(filter);
  } else {
    const QString bitmaps = QStringLiteral("Bitmap Files (*.BMP *.bmp)");
    QFileDialog dialog(this, q(tr16(u"Save")), QString(), bitmaps + QStringLiteral(";;All Files (*)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    new TDialogFit(dialog);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
      file = fs::path(dialog.selectedFiles().constFirst().toStdU16String());
    }
    filter = dialog.selectedNameFilter() == bitmaps ? 0 : 1;
  }
  // An empty path means that the user cancelled.
  if (file.empty()) return;
  // With the bitmap filter "page" becomes "page.bmp"; a name that has an extension is kept.
  if (filter == 0 && !file.has_extension()) file += ".bmp";
  // With the other filter Qt chooses the format from the extension, as for "page.png"; the null
  // format below asks for that. The comparison ignores case, so ".BMP" counts as a bitmap too.
  const bool bitmap = filter == 0 || WideSameText(file.extension().u16string(), u".bmp");
  if (!picture.save(QString::fromStdU16String(file.u16string()), bitmap ? "BMP" : nullptr)) {
    askQuestion(question("registration.saveFailed", TQuestionKind::error, tr16(u"Online Registration"),
                         registrationFormat(tr16(u"The page could not be saved as %s."), {file.u16string()}),
                         {{u"OK", mrOk}}, mrOk, mrOk));
  }
}

// ---- Closing -----------------------------------------------------------------------------------------------

void TfrmRegistrationOnline::closeEvent(QCloseEvent* event) {
  // A second close, for instance from the callback in finish, passes without asking again or
  // repeating the steps below.
  if (closing_) {
    event->accept();
    return;
  }
  // With a forced reboot the wizard closes without a question.
  if (!forceReboot_) {
    // At most one question is asked: about the running installation first, and about the
    // unfinished registration when the installation is done. "No" is both the default and the
    // answer to a cancelled question, so closing needs a deliberate choice.
    if (!installationDone_) {
      const int answer = askQuestion(question(
          kQuitInstallationQuestion, TQuestionKind::question, tr16(u"Online Registration"),
          tr16(u"Installation is still running. Do you really want to quit?"),
          {{tr16(u"No, Continue Installation"), mrNo}, {tr16(u"Yes, Terminate Installation"), mrYes}}, mrNo, mrNo));
      if (answer != mrYes) {
        event->ignore();
        return;
      }
    } else if (!registrationCompleted_) {
      const int answer = askQuestion(question(
          kQuitRegistrationQuestion, TQuestionKind::question, tr16(u"Online Registration"),
          tr16(u"Registration has not finished sucessfully.\r\nDo you really want to quit?"),
          {{tr16(u"No, continue the registration."), mrNo}, {tr16(u"Yes, register later."), mrYes}}, mrNo, mrNo));
      if (answer != mrYes) {
        event->ignore();
        return;
      }
    }
  }
  closing_ = true;
  // A request under way ends now, as stopped; its check then leaves the wizard alone.
  requestStop_.request_stop();
  stopVideo();
  stopCommentary();
  link_.wizardClosed();
  // Saved before the event is accepted, because acceptance leads to the destruction of the wizard
  // and its storage.
  saveValues();
  event->accept();
}

// Escape in a dialog would hide it without a close event; going through close keeps the questions
// and the saving.
void TfrmRegistrationOnline::reject() { close(); }

// ---- Debug menu --------------------------------------------------------------------------------------------

void TfrmRegistrationOnline::buildDebugMenu() {
  auto* menu = new QMenu(debugButton_);
  debugButton_->setMenu(menu);
  QAction* sizing = menu->addAction(QStringLiteral("Allow Sizing"));
  sizing->setCheckable(true);
  connect(sizing, &QAction::toggled, this, [this](bool on) {
    allowSizing_ = on;
    if (on) {
      // The present size becomes the least one and the upper limit is lifted; switching off lets
      // the screen fit set the size again.
      setMinimumSize(size());
      setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
      screenFit_->fit();
    }
  });
  menu->addAction(QStringLiteral("Restart Download"), this, [this] { applyServerSettings(); });
  menu->addAction(QStringLiteral("Show Question"), this, [] {
    static const std::pair<const char16_t*, int> results[] = {
        {u"mrYes", mrYes}, {u"mrNo", mrNo}, {u"mrOk", mrOk}, {u"mrCancel", mrCancel}, {u"mrAbort", mrAbort},
        {u"mrRetry", mrRetry}, {u"mrIgnore", mrIgnore}, {u"mrAll", mrAll}, {u"mrNoToAll", mrNoToAll},
        {u"mrYesToAll", mrYesToAll}};
    std::vector<TQuestionButton> buttons;
    for (const auto& [name, result] : results) buttons.push_back({name, result});
    askQuestion(question("registration.debugQuestion", TQuestionKind::question, u"Question", u"Question?",
                         std::move(buttons), mrYes, mrCancel));
  });
  menu->addAction(QStringLiteral("Show Exception"), this, [] { throw Exception("dummy exception"); });
  menu->addAction(QStringLiteral("Finish Installation"), this, [this] {
    // The zeros do no harm: with done set, showProgress returns before it looks at them.
    showProgress(0, 0, 0, 0, u"", true);
    showStatus(true, u"Installation Done", 0, false, true);
  });
  menu->addAction(QStringLiteral("Ask To Activate"), this, [this] { checkActivation(); });
  menu->addAction(QStringLiteral("Ask To Reboot"), this, [] { askRestart(); });
  QAction* flash = menu->addAction(QStringLiteral("Toggle Flash Ready ()"));
  connect(flash, &QAction::triggered, this, [this] {
    if (flashReady_) {
      flashReady_ = false;
      refreshButtons();
    } else {
      flashReady();
    }
  });
  // The text is set when the menu opens, since the flag may have changed since through the
  // installer.
  connect(menu, &QMenu::aboutToShow, this, [this, flash] {
    flash->setText(flashReady_ ? QStringLiteral("Toggle Flash Ready (ready)")
                               : QStringLiteral("Toggle Flash Ready (not ready)"));
  });
  menu->addAction(QStringLiteral("Show Welcome Page"), this, [this] { showPage(rpWelcome); });
  menu->addAction(QStringLiteral("Show License Page"), this, [this] { showPage(rpLicense); });
  menu->addAction(QStringLiteral("Show Login Page"), this, [this] { showPage(rpRegistration); });
  menu->addAction(QStringLiteral("Show Triggers Page"), this, [this] { showPage(rpTriggers); });
  menu->addAction(QStringLiteral("Show Wait Page"), this, [this] { showPage(rpWait); });
  menu->addAction(QStringLiteral("Show Play Video"), this, [this] { showPage(rpVideo); });
  QMenu* dummies = menu->addMenu(QStringLiteral("Show Dummy Result"));
  // Each entry shows the result page for a made-up answer with these flags, without asking the
  // service. The flags are captured by value, as the loop variable ends with its round.
  for (const TServerResultFlags flags : {0x1u, 0x4001u, 0x4u, 0x2u, 0x202u, 0x12u}) {
    dummies->addAction(QStringLiteral("0x%1").arg(flags, 0, 16), this, [this, flags] {
      TServerResult dummy;
      dummy.flags = flags;
      dummy.email = u"dummy@vendalore.com";
      dummy.database = u"Vendalore Public";
      dummy.user = u"dummy";
      lbResultInfo_->setText(wrapText(vd::resultText(dummy)));
      setPage(rpResult);
      refreshButtons();
    });
  }
}

// ---- The one wizard ----------------------------------------------------------------------------------------

TfrmRegistrationOnline* runOnlineRegistration(TInstalationLink& link, TRegistrationWizardOptions options) {
  TfrmRegistrationOnline* wizard = TfrmRegistrationOnline::instance();
  // If a wizard is already open, it is brought to the front with the link and options it was made
  // with; those passed here are then not used.
  if (wizard == nullptr) wizard = vdCreateForm<TfrmRegistrationOnline>(link, std::move(options));
  wizard->show();
  wizard->raise();
  wizard->activateWindow();
  // The application window is told about the wizard on each call, also when the wizard was open
  // before.
  if (TfrmApplicationWindow* window = TfrmApplicationWindow::instance()) window->attachWizard(wizard);
  return wizard;
}

}  // namespace vd

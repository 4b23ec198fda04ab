/*
 * Builds the updater form's widgets and shows or hides them as the run, the licence and the
 * company choice require. The constructor stacks the pages in a scroller above a fixed strip of
 * buttons, and code elsewhere reaches a page by its number in that stack. showRunState and
 * showUnpackProgress share the status label and the progress bar, which stand in no page layout
 * and are placed by hand. showLicence and showCompanyControls share the remembered wish for the
 * company row, because that row has to give way while the licence shows.
 */
#include "installer/ui/UpdaterPages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <limits>

#include "installer/ui/DownloadListView.h"
#include "installer/ui/InstallerPictures.h"
#include "installer/ui/LicenceView.h"
#include "installer/ui/PageStack.h"
#include "installer/ui/PackageTreeView.h"
#include "lib/controls/vdImageList.h"
#include "lib/controls/vdTrayIcon.h"
#include "platform/CodePage.h"

namespace vd {
namespace {

constexpr int kButtonPanelHeight = 44;
constexpr int kDescriptionWidth = 170;
constexpr int kStatusFontPixels = 13;
constexpr int kTrayDelayMs = 300;

// Qt makes an auto-default button the default one while it has the focus in a dialog. Turning that
// off keeps the Enter key with the button that setDefault names.
QPushButton* makeButton(const QString& caption, QWidget* parent) {
  auto* button = new QPushButton(caption, parent);
  button->setAutoDefault(false);
  button->setMinimumWidth(84);
  return button;
}

}  // namespace

// The text goes through UTF-16 by the system code page; QString's own conversion from bytes would
// read them as UTF-8 and spoil accented names.
QString qFromSystem(std::string_view text) { return QString::fromStdU16String(platform::toWide(text)); }

// The pointers kept here own nothing: the widgets belong to their Qt parents and go with the form.
// The form must therefore be constructed as a widget before this runs.
TUpdaterPages::TUpdaterPages(QWidget& form) : form(form) {
  auto* layout = new QVBoxLayout(&form);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  // The pages, by index; the tab headers of the Windows form are never shown, so a stack serves.
  pages = new TPageStack(&form);
  // The order of these calls fixes the indexes: 0 is the welcome page, 1 the packages, 2 the
  // installation. placeStatusLabel and showUnpackProgress ask for widget(2), so a page put in
  // front would break them.
  pages->addWidget(buildWelcomePage());
  pages->addWidget(buildPackagesPage());
  pages->addWidget(buildInstallationPage());
  pages->addWidget(new QWidget(pages));  // the sheet that is never shown
  // The pages keep their designed size; when the screen leaves the form less, they scroll while the
  // buttons stay in sight below them.
  QWidget* buttons = buildButtonPanels();
  // (Narrower by a scroll bar, so that the pages need no sideways scrolling while they scroll up and down.)
  const int scrollBar = form.style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  // With a scroll bar of 16 pixels the pages need at least 521 by 372: 537 less 16, and 416 less
  // the 44 of the button strip.
  pages->setMinimumSize(kUpdaterClientWidth - scrollBar, kUpdaterClientHeight - kButtonPanelHeight);
  pageScroller = newPageScroller(*pages, form);
  layout->addWidget(pageScroller, 1);
  layout->addWidget(buttons);

  // The panel is a child of the form but in none of its layouts, so it floats over the pages and
  // showRunState has to centre and raise it. Its filled background keeps the page from showing
  // through.
  fetchingPanel = new QFrame(&form);
  fetchingPanel->setFrameShape(QFrame::Box);
  fetchingPanel->setAutoFillBackground(true);
  auto* fetchingLayout = new QVBoxLayout(fetchingPanel);
  fetchingLayout->setContentsMargins(24, 14, 24, 14);
  fetchingLayout->addWidget(new QLabel(QStringLiteral("Downloading installation informations"), fetchingPanel));
  fetchingPanel->adjustSize();
  fetchingPanel->hide();

  // The notification-area icon: still on its first frame, turning while downloading.
  auto* frames = new TvdImageList(16, 16, &form);
  for (const QPixmap& frame : trayAnimationFrames()) frames->Add(frame);
  tray = new TvdTrayIcon(&form);
  tray->SetMainForm(&form);
  tray->SetIcons(frames);
  tray->SetHint("Vendalore Update");
  tray->SetDelay(kTrayDelayMs);
  tray->SetVisibility(tv(tvVisibleTaskBar) | tv(tvAutoHide));
  tray->Loaded();

  hintImages = new TvdImageList(32, 32, &form);
  hintImages->Add(hintPicture());
}

// Creates all that the welcome page may need at once and leaves the company and licence parts
// hidden. Later calls only change visibility, so no pointer to a widget of this page changes while
// the form lives.
QWidget* TUpdaterPages::buildWelcomePage() {
  auto* page = new QWidget();
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(16, 12, 16, 6);
  layout->setSpacing(6);

  logo = new QLabel(page);
  logo->setPixmap(installerLogo());
  layout->addWidget(logo);

  auto* welcome = new QLabel(QStringLiteral("<b>Welcome to Vendalore Installation Program.</b><br>"
                                            "Please choose the language of the installation."),
                             page);
  welcome->setWordWrap(true);
  layout->addWidget(welcome);

  auto* languageRow = new QHBoxLayout();
  auto* languageLabel = new QLabel(QStringLiteral("Language:"), page);
  languageBox = new QComboBox(page);
  languageBox->setMinimumWidth(220);
  languageLabel->setBuddy(languageBox);
  languageRow->addWidget(languageLabel);
  languageRow->addWidget(languageBox);
  languageRow->addStretch(1);
  layout->addLayout(languageRow);

  companyText = new QLabel(QStringLiteral("Next, you need to access to your company on Vendalore server. Choose "
                                           "your company from the list, or create a new connection."),
                            page);
  companyText->setWordWrap(true);
  layout->addWidget(companyText);
  companyRow = new QWidget(page);
  auto* companyLayout = new QHBoxLayout(companyRow);
  companyLayout->setContentsMargins(0, 0, 0, 0);
  companyLabel = new QLabel(QStringLiteral("Company:"), companyRow);
  // The two boxes start at one place: both captions are as wide as the wider of them, never narrower than
  // their text in the desktop's font.
  const int captionWidth = std::max({70, languageLabel->sizeHint().width(), companyLabel->sizeHint().width()});
  // Text widths of 62 and 85 pixels give both captions 85; widths of 52 and 60 give both the
  // minimum of 70.
  for (QLabel* caption : {languageLabel, companyLabel}) caption->setMinimumWidth(captionWidth);
  companyBox = new QComboBox(companyRow);
  companyBox->setMinimumWidth(220);
  companyLabel->setBuddy(companyBox);
  newConnectionButton = makeButton(QStringLiteral("New Connection"), companyRow);
  companyLayout->addWidget(companyLabel);
  companyLayout->addWidget(companyBox);
  companyLayout->addWidget(newConnectionButton);
  companyLayout->addStretch(1);
  layout->addWidget(companyRow);
  companyText->hide();
  companyRow->hide();

  licenceView = new TLicenceView(page);
  licenceView->setMinimumHeight(120);
  layout->addWidget(licenceView, 1);
  licenceCheck = new QCheckBox(QStringLiteral("I agree with licence"), page);
  layout->addWidget(licenceCheck);
  licenceView->hide();
  licenceCheck->hide();

  layout->addStretch(0);
  // An empty filler that takes the spare height while the licence is hidden and so holds the force
  // check at the bottom. showLicence swaps the two, since the licence view has the same stretch
  // and needs that height itself.
  welcomeStretch = new QWidget(page);
  layout->addWidget(welcomeStretch, 1);
  forceCheck = new QCheckBox(QStringLiteral("Force Check for New Version"), page);
  layout->addWidget(forceCheck);
  return page;
}

// The tree takes all the width that the fixed description column leaves. It has no package model
// yet; the form sets one when its session exists and takes it away before the session ends.
QWidget* TUpdaterPages::buildPackagesPage() {
  auto* page = new QWidget();
  auto* layout = new QHBoxLayout(page);
  layout->setContentsMargins(8, 8, 8, 4);
  packageTree = new TPackageTreeView(page);
  packageTree->setIconSize(QSize(16, 16));
  layout->addWidget(packageTree, 1);

  auto* side = new QFrame(page);
  side->setFrameShape(QFrame::StyledPanel);
  side->setFixedWidth(kDescriptionWidth);
  auto* sideLayout = new QVBoxLayout(side);
  descriptionLabel = new QLabel(side);
  descriptionLabel->setWordWrap(true);
  descriptionLabel->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  sideLayout->addWidget(descriptionLabel, 1);
  downloadSizeLabel = new QLabel(side);
  downloadSizeLabel->setWordWrap(true);
  sideLayout->addWidget(downloadSizeLabel);
  layout->addWidget(side);
  return page;
}

QWidget* TUpdaterPages::buildInstallationPage() {
  auto* page = new QWidget();
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(8, 8, 8, 4);
  // Made before the list, whose constructor takes it. As no layout of the page sizes the bar, it
  // gets a size of its own here, from which showUnpackProgress works out the centred position.
  progressBar = new QProgressBar(page);
  progressBar->setTextVisible(false);
  progressBar->resize(300, 18);
  downloadList = new TDownloadListView(progressBar, page);
  layout->addWidget(downloadList);

  // Not added to the layout, so that it can lie over the whole page. The filled background hides
  // what is beneath it.
  statusLabel = new QLabel(page);
  QFont font = statusLabel->font();
  font.setBold(true);
  font.setPixelSize(kStatusFontPixels);
  statusLabel->setFont(font);
  statusLabel->setAlignment(Qt::AlignCenter);
  statusLabel->setWordWrap(true);
  statusLabel->setAutoFillBackground(true);
  statusLabel->hide();
  return page;
}

QWidget* TUpdaterPages::buildButtonPanels() {
  // One of the two panels shows at a time, in the same place.
  auto* bottom = new QStackedWidget(&form);
  bottom->setFixedHeight(kButtonPanelHeight);
  buttonPanels = bottom;

  normalPanel = new QWidget(bottom);
  auto* normal = new QHBoxLayout(normalPanel);
  normal->setContentsMargins(10, 6, 10, 8);
  helpButton = makeButton(QStringLiteral("Get &Help"), normalPanel);
  backButton = makeButton(QStringLiteral("Back"), normalPanel);
  nextButton = makeButton(QStringLiteral("&Next"), normalPanel);
  // The one default button of the strip, so Enter moves the person forward.
  nextButton->setDefault(true);
  exitButton = makeButton(QStringLiteral("&Exit"), normalPanel);
  normal->addWidget(helpButton);
  normal->addStretch(1);
  normal->addWidget(backButton);
  normal->addWidget(nextButton);
  normal->addSpacing(12);
  normal->addWidget(exitButton);
  bottom->addWidget(normalPanel);

  runPanel = new QWidget(bottom);
  auto* running = new QHBoxLayout(runPanel);
  running->setContentsMargins(10, 6, 10, 8);
  runHelpButton = makeButton(QStringLiteral("Get &Help"), runPanel);
  cancelButton = makeButton(QStringLiteral("Cancel"), runPanel);
  running->addWidget(runHelpButton);
  running->addStretch(1);
  running->addWidget(cancelButton);
  bottom->addWidget(runPanel);
  bottom->setCurrentWidget(normalPanel);

  return bottom;
}

// Each call sets the visibility of the panels, the list and the label afresh, so states may follow
// one another in any order. The list shows only when idle or downloading; in the other states the
// label covers its page.
void TUpdaterPages::showRunState(TRunState state, const std::string& clientName) {
  const bool running = state != TRunState::idle;
  buttonPanels->setCurrentWidget(running ? runPanel : normalPanel);
  downloadList->setVisible(state == TRunState::idle || state == TRunState::downloading);
  switch (state) {
    case TRunState::idle:
    case TRunState::downloading:
      statusLabel->hide();
      break;
    case TRunState::installing:
      statusLabel->setText(QStringLiteral("Installing ..."));
      break;
    case TRunState::waitingForClient:
      statusLabel->setText(qFromSystem("Waiting for " + clientName + " to terminate ..."));
      break;
    case TRunState::waitingForInstallation:
      statusLabel->setText(QStringLiteral("Waiting for another installation of Vendalore to end ..."));
      break;
    case TRunState::fetchingVersionList:
      break;
  }
  if (state == TRunState::installing || state == TRunState::waitingForClient ||
      state == TRunState::waitingForInstallation || state == TRunState::fetchingVersionList) {
    placeStatusLabel();
    statusLabel->show();
    statusLabel->raise();
    // Raising the label would bury a bar that is in use, so the bar goes back on top. isHidden
    // tells the bar's own setting, which holds even while another page is in front or the form is
    // hidden.
    if (!progressBar->isHidden()) progressBar->raise();
  }
  if (state == TRunState::fetchingVersionList) {
    fetchingPanel->adjustSize();
    // In the form's own coordinates: a panel of 300 by 50 in a form of 537 by 416 goes to 118,
    // 183.
    fetchingPanel->move((form.width() - fetchingPanel->width()) / 2, (form.height() - fetchingPanel->height()) / 2);
    fetchingPanel->show();
    fetchingPanel->raise();
  } else {
    fetchingPanel->hide();
  }
  tray->SetAnimated(state == TRunState::downloading);
  // A stopped animation could otherwise leave the icon on a frame from the middle of its turn.
  if (state != TRunState::downloading) tray->SetIconIndex(0);
}

// The label is in no layout, so nothing resizes it with the page; the form calls this again from
// its event filter on each resize of page 2.
void TUpdaterPages::placeStatusLabel() { statusLabel->setGeometry(pages->widget(2)->rect()); }

// A negative total marks an entry that is being placed: only the last part of the name shows, so
// "bin/app.dll" reads "app.dll", and the bar goes away. Otherwise the bar is moved to the page's
// middle on every call and so follows a change of the page's size.
void TUpdaterPages::showUnpackProgress(const std::string& targetName, int64_t done, int64_t total) {
  if (total < 0) {
    statusLabel->setText(qFromSystem("Updating " + std::filesystem::path(targetName).filename().string()));
    progressBar->hide();
    return;
  }
  const QWidget* installation = pages->widget(2);
  progressBar->move((installation->width() - progressBar->width()) / 2,
                    installation->height() / 2 + progressBar->height());
  // The bar counts in int, so large totals are halved until they fit. A total of 6,000,000,000
  // needs a shift of 2 and becomes 1,500,000,000; 3,000,000,000 bytes done then become
  // 750,000,000, still one half.
  int shift = 0;
  while ((total >> shift) > std::numeric_limits<int>::max()) ++shift;
  progressBar->setRange(0, static_cast<int>(total >> shift));
  // Clamped before the shift, because QProgressBar ignores a value outside its range and would
  // stay where it was.
  progressBar->setValue(static_cast<int>(std::clamp<int64_t>(done, 0, total) >> shift));
  progressBar->show();
  progressBar->raise();
  statusLabel->setText(qFromSystem("Decompressing " + targetName));
}

// Asks for the view's own setting, not isVisible, so the answer is right while the form is hidden
// or another page is in front.
bool TUpdaterPages::licenceShown() const { return !licenceView->isHidden(); }

// The view's visibility must be set before showCompanyControls runs, which reads it through
// licenceShown. Setting the check box from here does not emit clicked, so the form does not take
// it for the person's answer.
void TUpdaterPages::showLicence(bool shown, bool accepted) {
  licenceView->setVisible(shown);
  licenceCheck->setVisible(shown);
  if (shown) licenceCheck->setChecked(accepted);
  forceCheck->setVisible(!shown);
  welcomeStretch->setVisible(!shown);
  showCompanyControls(companyControlsWanted);
}

// The wish is kept even when it cannot be met. If the controls are wanted while the licence shows
// they stay hidden, and showLicence(false) brings them up by calling here again with the kept
// value.
void TUpdaterPages::showCompanyControls(bool wanted) {
  companyControlsWanted = wanted;
  const bool shown = wanted && !licenceShown();
  companyText->setVisible(shown);
  companyRow->setVisible(shown);
}

}  // namespace vd

// The main form's widgets: the three pages (welcome with language, company and licence; packages with the
// tree and the description; installation with the download list), the two button panels that share the
// bottom, the panel shown while the version list is fetched, the notification-area icon and the hint's
// picture. The form builds them once, connects their signals and shows its state on them; the pages know
// nothing of the session.
#pragma once

#include <QString>

#include <cstdint>
#include <string>
#include <string_view>

#include "installer/update/DownloadRun.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QProgressBar;
class QScrollArea;
class QPushButton;
class QStackedWidget;
class QWidget;

namespace vd {

class TDownloadListView;
class TLicenceView;
class TPageStack;
class TPackageTreeView;
class TvdImageList;
class TvdTrayIcon;

// The form's designed client size; on a smaller screen the form shrinks and the pages scroll.
constexpr int kUpdaterClientWidth = 537;
constexpr int kUpdaterClientHeight = 416;

struct TUpdaterPages {
  // Builds every widget into the form (its layout, its children).
  explicit TUpdaterPages(QWidget& form);

  // The run state on the widgets: the button panel, the download list or the status text over the
  // installation page, the fetching panel, the turning icon. The client's name is for the wait message.
  void showRunState(TRunState state, const std::string& clientName);
  // An entry unpacked (done of total bytes, with the bar in the page's middle) or, with a negative total,
  // placed.
  void showUnpackProgress(const std::string& targetName, int64_t done, int64_t total);
  // The status text covers the installation page.
  void placeStatusLabel();
  // The welcome page with the licence and its check box, or with the force check.
  void showLicence(bool shown, bool accepted);
  bool licenceShown() const;
  // The company text and row, unless the licence shows.
  void showCompanyControls(bool wanted);

  QWidget& form;
  QScrollArea* pageScroller = nullptr;  // holds the pages; scrolls them on a small screen
  TPageStack* pages = nullptr;
  QLabel* logo = nullptr;
  QComboBox* languageBox = nullptr;
  QLabel* companyText = nullptr;
  QWidget* companyRow = nullptr;
  QLabel* companyLabel = nullptr;
  QComboBox* companyBox = nullptr;
  QPushButton* newConnectionButton = nullptr;
  TLicenceView* licenceView = nullptr;
  QCheckBox* licenceCheck = nullptr;
  QWidget* welcomeStretch = nullptr;
  QCheckBox* forceCheck = nullptr;
  TPackageTreeView* packageTree = nullptr;
  QLabel* descriptionLabel = nullptr;
  QLabel* downloadSizeLabel = nullptr;
  TDownloadListView* downloadList = nullptr;
  QProgressBar* progressBar = nullptr;
  QLabel* statusLabel = nullptr;
  QStackedWidget* buttonPanels = nullptr;
  QWidget* normalPanel = nullptr;
  QWidget* runPanel = nullptr;
  QPushButton* helpButton = nullptr;
  QPushButton* runHelpButton = nullptr;
  QPushButton* backButton = nullptr;
  QPushButton* nextButton = nullptr;
  QPushButton* exitButton = nullptr;
  QPushButton* cancelButton = nullptr;
  QFrame* fetchingPanel = nullptr;
  TvdTrayIcon* tray = nullptr;
  TvdImageList* hintImages = nullptr;
  bool companyControlsWanted = false;

 private:
  QWidget* buildWelcomePage();
  QWidget* buildPackagesPage();
  QWidget* buildInstallationPage();
  QWidget* buildButtonPanels();
};

// 8-bit text (system code page) as a QString.
QString qFromSystem(std::string_view text);

}  // namespace vd

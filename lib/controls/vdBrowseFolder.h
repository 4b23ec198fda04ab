// The folder browser: a component around a folder-picking dialog (Qt's own non-native file dialog in folder
// mode inside a form) with a root given by path or special-folder kind, the shell's option set kept
// consistent, a start folder, a status text, placement, and events that accept or refuse a selection, filter
// the items shown and decide about a typed name that is no folder. The memo editor's link dialog picks folders
// with it: set the properties, call Execute, read Directory.
#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

#include "lib/controls/commonObjectsVisual.h"

class QFileDialog;
class QLabel;
class QPushButton;

namespace vd {

// ---- Options ------------------------------------------------------------------------------------------

enum TOptionDir : uint8_t {
  odBrowseForComputer, odOnlyDirectory, odOnlyPrinters, odNoBelowDomain, odSystemAncestorsOnly,
  odFileSystemDirectoryOnly, odStatusAvailable, odIncludeFiles, odIncludeUrls, odEditBox, odNewDialogStyle,
  odShareable, odUsageHint, odNoNewButtonFolder, odValidate
};
using TOptionsDir = uint16_t;  // bit n: option n
constexpr TOptionsDir optionsDir(std::initializer_list<TOptionDir> options) {
  TOptionsDir result = 0;
  for (TOptionDir option : options) result = static_cast<TOptionsDir>(result | (1u << option));
  return result;
}
constexpr bool hasOptionDir(TOptionsDir options, TOptionDir option) { return ((options >> option) & 1u) != 0; }

// The shell's BIF_ flag of each option (odOnlyDirectory has none).
uint32_t OptionsToShellFlags(TOptionsDir options);

// The version of the shell library, major and minor (4.71 is {4, 71}).
struct TShellVersion {
  int major = 6;
  int minor = 0;
  friend constexpr bool operator<(TShellVersion a, TShellVersion b) {
    return a.major != b.major ? a.major < b.major : a.minor < b.minor;
  }
};
// What the folder browser here stands for: the newest shell's behaviour.
inline constexpr TShellVersion kPlatformShellVersion{6, 0};

// The options that a run uses on that shell: without the options it does not know.
TOptionsDir EffectiveOptions(TOptionsDir options, TShellVersion shell);

// ---- Placement, enumeration flags, special folders ------------------------------------------------------

enum TvdFolderPos : uint8_t {
  fpDefault,
  fpScreenCenter,
  fpFormCenter,
  fpTopLeft,
  fpTopRight,
  fpBottomLeft,
  fpBottomRight
};

enum TvdJvBrowsableObjectClass : uint8_t {
  ocFolders, ocNonFolders, ocIncludeHidden, ocInitOnFirstNext, ocNetPrinterSrch, ocSharable, ocStorage
};
using TvdJvBrowsableObjectClasses = uint8_t;  // bit n: class n
// SHCONTF_ flags and back; other bits are dropped.
uint32_t ObjectClassesToFlags(TvdJvBrowsableObjectClasses classes);
TvdJvBrowsableObjectClasses FlagsToObjectClasses(uint32_t flags);

enum TFromDirectory : uint8_t {
  fdNoSpecialFolder, fdRootFolder, fdRecycleBin, fdControlPanel, fdDesktop, fdDesktopDirectory, fdMyComputer,
  fdFonts, fdNetHood, fdNetwork, fdPersonal, fdPrinters, fdPrograms, fdRecent, fdSendTo, fdStartMenu, fdStartup,
  fdTemplates, fdStartUpNonLocalized, fdCommonStartUpNonLocalized, fdCommonDocuments, fdCommonFavorites,
  fdCommonPrograms, fdCommonStartUp, fdCommonTemplates, fdCookies, fdFavorites, fdHistory, fdPrinthood,
  fdConnections, fdAppData, fdInternetCache, fdAdminTools, fdCommonAdminTools, fdCommonAppData, fdLocalAppData,
  fdMyPictures, fdProfile, fdProgramFiles, fdProgramFilesCommon, fdSystem, fdWindows, fdCDBurnArea, fdCommonMusic,
  fdCommonPictures, fdCommonVideo, fdMyDocuments, fdMyVideo, fdProfiles, fdResources, fdResourcesLocalized,
  fdCommonOEMLinks, fdComputersNearMe, fdInternet, fdMyMusic
};
inline constexpr int kFromDirectoryCount = 55;

// Where a special folder is found: the kind in the end (after falling back from kinds the shell does not
// know), its CSIDL (-1 for none), and whether the folder library has to give its path instead.
struct TCSIDLLocation {
  TFromDirectory kind = fdNoSpecialFolder;
  int csidl = -1;
  bool fromFolderLibrary = false;
};
TCSIDLLocation GetCSIDLLocation(TFromDirectory kind, TShellVersion shell, bool isNT = true);
// The folder a CSIDL stands for here: documents, application data (per user, local, common) and the system
// folder; empty for the others (the whole namespace, printers, the control panel, ...).
std::u16string CSIDLToPath(int csidl);

// Where a dialog of that client size goes: on the work area, or centred on the owner's rectangle; frame and
// caption sizes of the window. fpDefault keeps the current position.
QPoint SetDialogPos(TvdFolderPos position, QSize size, QRect workArea, QRect ownerRect, QPoint current,
                    int frameWidth, int frameHeight, int captionHeight);

// ---- The component --------------------------------------------------------------------------------------

class TvdBrowseFolderForm;

class TvdBrowseForFolderDialog : public QObject {
  Q_OBJECT

 public:
  explicit TvdBrowseForFolderDialog(QObject* owner = nullptr);
  ~TvdBrowseForFolderDialog() override;

  // The start folder, and the chosen folder after Execute.
  std::u16string Directory;
  // The chosen item's display name.
  std::u16string DisplayName;
  // Non-zero: the dialog gets a "&Help" button (which does nothing of its own).
  int HelpContext = 0;
  TvdFolderPos Position = fpScreenCenter;
  std::u16string Title;
  std::u16string StatusText;
  // The shell the options and special folders are checked against.
  TShellVersion ShellVersion = kPlatformShellVersion;

  TOptionsDir Options() const { return options_; }
  // Keeps the set consistent: options that need others bring them, options that exclude others clear them.
  void SetOptions(TOptionsDir value);
  TFromDirectory RootDirectory() const { return rootDirectory_; }
  // Going from a special folder to none first copies that folder's path into RootDirectoryPath.
  void SetRootDirectory(TFromDirectory value);
  // The special folder's path while RootDirectory names one, else the path set.
  std::u16string RootDirectoryPath() const;
  // Sets RootDirectory to fdNoSpecialFolder.
  void SetRootDirectoryPath(const std::u16string& value);

  // Told on each selection: Accept (true at first) decides whether OK is enabled.
  std::function<void(TvdBrowseForFolderDialog& sender, const std::u16string& newFolder, bool& accept)> OnAcceptChange;
  std::function<void(TvdBrowseForFolderDialog& sender, const std::u16string& directory)> OnChange;
  // Asked for each folder listed: which kinds of items it shows.
  std::function<void(TvdBrowseForFolderDialog& sender, const std::u16string& folder,
                     TvdJvBrowsableObjectClasses& flags)>
      OnGetEnumFlags;
  std::function<void(TvdBrowseForFolderDialog& sender)> OnInitialized;
  // Asked for each item listed: DoShow (true at first) false hides it.
  std::function<void(TvdBrowseForFolderDialog& sender, const std::u16string& item, bool& doShow)> OnShouldShow;
  // A typed name that is no folder (with odValidate): the dialog closes only when CanCloseDialog stays true.
  std::function<void(TvdBrowseForFolderDialog& sender, const std::u16string& editText, bool& canCloseDialog)>
      OnValidateFailed;

  // The effective options of the current run (EffectiveOptions of Options on ShellVersion).
  TOptionsDir RunOptions() const { return runOptions_; }
  // The text above the folders: Title; with StatusText and the new dialog style (which has no status line)
  // Title, a carriage return and StatusText, or StatusText alone when Title is empty.
  std::u16string TitleText() const;

  // Shows the dialog modally; true when the user chose a folder, which is then in Directory. Raises Exception
  // "Shell not compatible with BrowseForFolder" for a shell older than 4.0.
  bool Execute();
  // The window while Execute runs; nullptr otherwise.
  TvdBrowseFolderForm* Form() const { return form_; }

 private:
  friend class TvdBrowseFolderForm;
  TOptionsDir options_ = optionsDir({odStatusAvailable, odNewDialogStyle});
  TOptionsDir runOptions_ = 0;
  TFromDirectory rootDirectory_ = fdNoSpecialFolder;
  std::u16string rootDirectoryPath_;
  QPointer<TvdBrowseFolderForm> form_;
};

// The dialog's window: the title text, Qt's folder list (non-native, folders only unless files are
// included), the status line of the old dialog style and the buttons.
class TvdBrowseFolderForm : public TvdForm {
  Q_OBJECT

 public:
  TvdBrowseFolderForm(TvdBrowseForFolderDialog& dialog, QWidget* owner);
  ~TvdBrowseFolderForm() override;

  QLabel* TitleLabel = nullptr;
  QLabel* StatusLabel = nullptr;  // only with odStatusAvailable in the old dialog style
  QFileDialog* Folders = nullptr;
  QPushButton* OkButton = nullptr;
  QPushButton* HelpButton = nullptr;  // only with a HelpContext

  // The folder selected now (the one OK would choose).
  std::u16string Selection() const { return selection_; }
  // A new selection: OnAcceptChange decides OK, the status line follows, OnChange is told.
  void SelectionChanged(const std::u16string& path);
  // OK: the selection, or the typed name when it is a folder; a typed name that is no folder asks
  // OnValidateFailed (with odValidate) and is otherwise ignored.
  void Confirm();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void updateStatusText(const std::u16string& path);
  bool insideRoot(const QString& path) const;

  TvdBrowseForFolderDialog& dialog_;
  std::u16string selection_;
  QString root_;
  bool positioned_ = false;
};

}  // namespace vd

/*
 * Lets the user choose a folder, or a file where the options allow it, in a modal window built
 * around Qt's own file dialog. Execute trims the options to the shell version, builds the window,
 * and on OK copies its selection back as a path and a display name. The window and its filter read
 * options and call events on the dialog object while they are open. A root folder is enforced in
 * several places: the filter hides what lies elsewhere, selections outside are ignored, and the
 * list is sent back when it leaves. Tables translate options, item classes and special folders to
 * the shell's numbers.
 */
#include "lib/controls/vdBrowseFolder.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSortFilterProxyModel>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <array>
#include <map>

#include "lib/common/vdExceptions.h"
#include "lib/controls/vdInfoButton.h"
#include "platform/SpecialFolders.h"

namespace vd {

namespace {

// Indexed by TOptionDir, so the order must follow the enum. The second entry is 0 because that
// option has no shell flag, and OptionsToShellFlags reads up to odValidate.
constexpr uint32_t kShellFlags[] = {
    0x1000,  // odBrowseForComputer: BIF_BROWSEFORCOMPUTER
    0,       // odOnlyDirectory
    0x2000,  // odOnlyPrinters: BIF_BROWSEFORPRINTER
    0x0002,  // odNoBelowDomain: BIF_DONTGOBELOWDOMAIN
    0x0008,  // odSystemAncestorsOnly: BIF_RETURNFSANCESTORS
    0x0001,  // odFileSystemDirectoryOnly: BIF_RETURNONLYFSDIRS
    0x0004,  // odStatusAvailable: BIF_STATUSTEXT
    0x4000,  // odIncludeFiles: BIF_BROWSEINCLUDEFILES
    0x0080,  // odIncludeUrls: BIF_BROWSEINCLUDEURLS
    0x0010,  // odEditBox: BIF_EDITBOX
    0x0040,  // odNewDialogStyle: BIF_NEWDIALOGSTYLE
    0x8000,  // odShareable: BIF_SHAREABLE
    0x0100,  // odUsageHint: BIF_UAHINT
    0x0200,  // odNoNewButtonFolder: BIF_NONEWFOLDERBUTTON
    0x0020,  // odValidate: BIF_VALIDATE
};

// Indexed by object class up to ocStorage, one bit for each; both conversions below use it and so
// stay each other's reverse.
constexpr uint32_t kEnumFlags[] = {0x20, 0x40, 0x80, 0x100, 0x200, 0x400, 0x800};

// Option number n is bit n of the set, so option 7 is 0x80.
constexpr TOptionsDir bit(TOptionDir option) { return static_cast<TOptionsDir>(1u << option); }

// One special-folder kind: its CSIDL, the shell version that knows it (major * 100 + minor), whether it needs
// Windows NT, whether the folder library can give its path, and the kind to fall back to.
struct TFolderKind {
  // -1 marks the entry that stands for no folder.
  int csidl;
  // 471 means version 4.71; 0 means that every version knows the folder.
  int shell;
  bool nt;
  // Looked at when the shell does not know the kind: true ends the search for a fallback in
  // GetCSIDLLocation.
  bool folderLibrary;
  // fdNoSpecialFolder ends the chain. Each chain must reach it, or GetCSIDLLocation could loop for
  // ever.
  TFromDirectory fallback;
};

// Indexed by TFromDirectory, so the rows must keep the enum's order. A missing row would still
// compile: the last entry would be all zeros, with the CSIDL of the desktop.
constexpr std::array<TFolderKind, kFromDirectoryCount> kFolderKinds = {{
    {-1, 0, false, false, fdNoSpecialFolder},      // fdNoSpecialFolder
    {0x00, 0, false, false, fdNoSpecialFolder},    // fdRootFolder
    {0x0A, 0, false, false, fdNoSpecialFolder},    // fdRecycleBin
    {0x03, 0, false, false, fdNoSpecialFolder},    // fdControlPanel
    {0x00, 0, false, false, fdNoSpecialFolder},    // fdDesktop
    {0x10, 0, false, false, fdNoSpecialFolder},    // fdDesktopDirectory
    {0x11, 0, false, false, fdNoSpecialFolder},    // fdMyComputer
    {0x14, 0, false, false, fdNoSpecialFolder},    // fdFonts
    {0x13, 0, false, false, fdNoSpecialFolder},    // fdNetHood
    {0x12, 0, false, false, fdNoSpecialFolder},    // fdNetwork
    {0x05, 0, false, true, fdNoSpecialFolder},     // fdPersonal
    {0x04, 0, false, false, fdNoSpecialFolder},    // fdPrinters
    {0x02, 0, false, false, fdNoSpecialFolder},    // fdPrograms
    {0x08, 0, false, false, fdNoSpecialFolder},    // fdRecent
    {0x09, 0, false, false, fdNoSpecialFolder},    // fdSendTo
    {0x0B, 0, false, false, fdNoSpecialFolder},    // fdStartMenu
    {0x07, 0, false, false, fdNoSpecialFolder},    // fdStartup
    {0x15, 0, false, false, fdNoSpecialFolder},    // fdTemplates
    {0x1D, 0, false, false, fdNoSpecialFolder},    // fdStartUpNonLocalized
    {0x1E, 0, true, false, fdNoSpecialFolder},     // fdCommonStartUpNonLocalized
    {0x2E, 0, false, true, fdNoSpecialFolder},     // fdCommonDocuments
    {0x1F, 0, true, false, fdNoSpecialFolder},     // fdCommonFavorites
    {0x17, 0, true, false, fdNoSpecialFolder},     // fdCommonPrograms
    {0x18, 0, true, false, fdNoSpecialFolder},     // fdCommonStartUp
    {0x2D, 0, true, false, fdNoSpecialFolder},     // fdCommonTemplates
    {0x21, 0, false, true, fdNoSpecialFolder},     // fdCookies
    {0x06, 0, false, false, fdNoSpecialFolder},    // fdFavorites
    {0x22, 0, false, true, fdNoSpecialFolder},     // fdHistory
    {0x1B, 0, false, false, fdNoSpecialFolder},    // fdPrinthood
    {0x31, 0, false, false, fdNoSpecialFolder},    // fdConnections
    {0x1A, 471, false, true, fdNoSpecialFolder},   // fdAppData
    {0x20, 472, false, true, fdNoSpecialFolder},   // fdInternetCache
    {0x30, 500, false, true, fdNoSpecialFolder},   // fdAdminTools
    {0x2F, 500, false, true, fdNoSpecialFolder},   // fdCommonAdminTools
    {0x23, 500, false, true, fdNoSpecialFolder},   // fdCommonAppData
    {0x1C, 500, false, true, fdNoSpecialFolder},   // fdLocalAppData
    {0x27, 500, false, true, fdPersonal},          // fdMyPictures
    {0x28, 500, false, false, fdNoSpecialFolder},  // fdProfile
    {0x26, 500, false, true, fdNoSpecialFolder},   // fdProgramFiles
    {0x2B, 500, true, true, fdNoSpecialFolder},    // fdProgramFilesCommon
    {0x25, 500, false, true, fdNoSpecialFolder},   // fdSystem
    {0x24, 500, false, true, fdNoSpecialFolder},   // fdWindows
    {0x3B, 600, false, false, fdNoSpecialFolder},  // fdCDBurnArea
    {0x35, 600, false, false, fdCommonDocuments},  // fdCommonMusic
    {0x36, 600, false, false, fdCommonDocuments},  // fdCommonPictures
    {0x37, 600, false, false, fdCommonDocuments},  // fdCommonVideo
    {0x0C, 600, false, false, fdPersonal},         // fdMyDocuments
    {0x0E, 600, false, false, fdPersonal},         // fdMyVideo
    {0x3E, 600, false, false, fdNoSpecialFolder},  // fdProfiles
    {0x38, 600, false, false, fdNoSpecialFolder},  // fdResources
    {0x39, 600, false, false, fdNoSpecialFolder},  // fdResourcesLocalized
    {0x3A, 600, false, false, fdNoSpecialFolder},  // fdCommonOEMLinks
    {0x3D, 600, false, false, fdNoSpecialFolder},  // fdComputersNearMe
    {0x01, 0, false, false, fdNoSpecialFolder},    // fdInternet
    {0x0D, 0, false, false, fdNoSpecialFolder},    // fdMyMusic
}};

// 4.71 becomes 471 and 5.0 becomes 500, so versions compare as plain numbers as long as the minor
// part is below 100.
int versionNumber(TShellVersion shell) { return shell.major * 100 + shell.minor; }

// Both conditions must hold: fdProgramFilesCommon needs version 5.0 or later and Windows NT.
bool IsOk(TFromDirectory kind, TShellVersion shell, bool isNT) {
  const TFolderKind& entry = kFolderKinds[kind];
  return versionNumber(shell) >= entry.shell && (!entry.nt || isNT);
}

QString qs(const std::u16string& text) { return QString::fromStdU16String(text); }

// The slash added to the folder keeps /data/ab from counting as inside /data/a; a folder such as /
// already ends with one. The test works on the text after "." and ".." are resolved, so the paths
// need not exist.
bool insideFolder(const QString& path, const QString& folder) {
  const QString clean = QDir::cleanPath(path);
  const QString base = QDir::cleanPath(folder);
  return clean == base || clean.startsWith(base.endsWith(u'/') ? base : base + u'/');
}

// The file dialog in folder mode, whose OK and Cancel go to the form instead of closing it.
class FolderList : public QFileDialog {
 public:
  FolderList(QWidget* parent, TvdBrowseFolderForm* form) : QFileDialog(parent), form_(form) {
    // As a plain widget the file dialog sits in the form's layout instead of opening a window of
    // its own.
    setWindowFlags(Qt::Widget);
    // The child widgets looked up by name and the proxy model belong to Qt's own dialog; a native
    // one would have neither.
    setOption(QFileDialog::DontUseNativeDialog, true);
    setSizeGripEnabled(false);
  }
  // The base method is not called, so Confirm alone decides whether the window closes.
  void accept() override { form_->Confirm(); }
  // Cancel and Escape arrive here as a rejection. An accepted result is ignored, because Confirm
  // sets that one on the form.
  void done(int result) override {
    if (result != QDialog::Accepted) form_->SetModalResult(mrCancel);
  }

 private:
  TvdBrowseFolderForm* form_;
};

// The items shown: those inside the root (and the folders above it, which lead there), of the kinds the
// folder asks for, and those OnShouldShow keeps. An exception in an event shows the item.
class FolderFilter : public QSortFilterProxyModel {
 public:
  FolderFilter(TvdBrowseForFolderDialog& dialog, QString root, QObject* parent)
      : QSortFilterProxyModel(parent), dialog_(dialog), root_(std::move(root)) {}

 protected:
  bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override {
    // Without a file system model there are no paths to judge, so the row stays.
    auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
    if (files == nullptr) return true;
    const QModelIndex index = files->index(sourceRow, 0, sourceParent);
    const QString path = files->filePath(index);
    // With the root /data/a, the folder /data stays because it leads there, /data/a/x stays
    // because it is inside, and /data/b goes. Hiding a folder above the root would hide the root
    // with it, since the proxy model drops everything below a rejected row.
    if (!root_.isEmpty() && !insideFolder(path, root_) && !insideFolder(root_, path)) return false;
    try {
      if (dialog_.OnGetEnumFlags) {
        const QString folder = files->filePath(sourceParent);
        // The filter runs for every row, so the event is asked once for each folder and the answer
        // kept. A handler that raises stores nothing and is asked again at the next row.
        auto known = flags_.find(folder);
        if (known == flags_.end()) {
          // The handler starts from folders alone, or folders and files with odIncludeFiles, and
          // may change the set.
          TvdJvBrowsableObjectClasses flags = static_cast<TvdJvBrowsableObjectClasses>(
              1u << ocFolders | (hasOptionDir(dialog_.RunOptions(), odIncludeFiles) ? 1u << ocNonFolders : 0u));
          dialog_.OnGetEnumFlags(dialog_, folder.toStdU16String(), flags);
          known = flags_.emplace(folder, flags).first;
        }
        const TvdJvBrowsableObjectClasses flags = known->second;
        const bool folderItem = files->isDir(index);
        if (folderItem && (flags & (1u << ocFolders)) == 0) return false;
        if (!folderItem && (flags & (1u << ocNonFolders)) == 0) return false;
        // The default set lacks ocIncludeHidden, so once this event is handled hidden items show
        // only if the handler adds that class.
        if (QFileInfo(path).isHidden() && (flags & (1u << ocIncludeHidden)) == 0) return false;
      }
      if (dialog_.OnShouldShow) {
        bool show = true;
        // This answer is not kept: the handler runs each time a row is filtered, so it should be
        // quick.
        dialog_.OnShouldShow(dialog_, path.toStdU16String(), show);
        if (!show) return false;
      }
    } catch (...) {
      // The filter is called from inside Qt's model code, which an exception must not pass
      // through.
      return true;
    }
    return true;
  }

 private:
  TvdBrowseForFolderDialog& dialog_;
  QString root_;
  // Mutable because the filter method is const. It lives as long as the filter, so a newly opened
  // window asks the event afresh.
  mutable std::map<QString, TvdJvBrowsableObjectClasses> flags_;
};

}  // namespace

// odEditBox with odNewDialogStyle gives 0x10 | 0x40, which is 0x50.
uint32_t OptionsToShellFlags(TOptionsDir options) {
  uint32_t flags = 0;
  for (int option = 0; option <= odValidate; ++option) {
    if (hasOptionDir(options, static_cast<TOptionDir>(option))) flags |= kShellFlags[option];
  }
  return flags;
}

// The steps add up: version 4.71 loses the options of 5.0 and of 6.0 but keeps the edit box, while
// 4.0 loses all three groups. The result is a copy, so the caller's own set stays whole.
TOptionsDir EffectiveOptions(TOptionsDir options, TShellVersion shell) {
  const int version = versionNumber(shell);
  if (version < 600) options &= static_cast<TOptionsDir>(~(bit(odUsageHint) | bit(odNoNewButtonFolder)));
  if (version < 500) {
    options &= static_cast<TOptionsDir>(~(bit(odIncludeUrls) | bit(odNewDialogStyle) | bit(odShareable)));
  }
  if (version < 471) options &= static_cast<TOptionsDir>(~(bit(odIncludeFiles) | bit(odEditBox) | bit(odValidate)));
  return options;
}

// Classes 0 and 1 together give 0x20 | 0x40, which is 0x60.
uint32_t ObjectClassesToFlags(TvdJvBrowsableObjectClasses classes) {
  uint32_t flags = 0;
  for (int c = 0; c <= ocStorage; ++c) {
    if ((classes >> c & 1u) != 0) flags |= kEnumFlags[c];
  }
  return flags;
}

// Bits without a class are dropped: 0x61 gives classes 0 and 1, and the 0x01 is lost.
TvdJvBrowsableObjectClasses FlagsToObjectClasses(uint32_t flags) {
  unsigned classes = 0;
  for (int c = 0; c <= ocStorage; ++c) {
    if ((flags & kEnumFlags[c]) != 0) classes |= 1u << c;
  }
  return static_cast<TvdJvBrowsableObjectClasses>(classes);
}

TCSIDLLocation GetCSIDLLocation(TFromDirectory kind, TShellVersion shell, bool isNT) {
  TFromDirectory current = kind;
  // Falls back until a kind is known to the shell or to the folder library. On shell 5.0 fdMyVideo
  // needs 6.0 and has no library path, so it becomes fdPersonal with CSIDL 0x05, while
  // fdCDBurnArea ends with no folder.
  while (current != fdNoSpecialFolder && !kFolderKinds[current].folderLibrary && !IsOk(current, shell, isNT)) {
    current = kFolderKinds[current].fallback;
  }
  TCSIDLLocation location;
  location.kind = current;
  if (current == fdNoSpecialFolder) return location;
  // The shell goes before the library when both know the kind. On shell 4.0 fdAppData, which needs
  // 4.71, is left to the library.
  if (IsOk(current, shell, isNT)) {
    location.csidl = kFolderKinds[current].csidl;
  } else {
    location.fromFolderLibrary = true;
  }
  return location;
}

// Only the folders listed here have a path on this platform. Others, such as the fonts folder
// 0x14, give an empty string, which the window takes as having no root.
std::u16string CSIDLToPath(int csidl) {
  using platform::SpecialFolder;
  SpecialFolder folder;
  switch (csidl) {
    case 0x05:  // CSIDL_PERSONAL
    case 0x0C:  // CSIDL_MYDOCUMENTS
      folder = SpecialFolder::documents;
      break;
    case 0x1A:  // CSIDL_APPDATA
      folder = SpecialFolder::appData;
      break;
    case 0x1C:  // CSIDL_LOCAL_APPDATA
      folder = SpecialFolder::localAppData;
      break;
    case 0x23:  // CSIDL_COMMON_APPDATA
      folder = SpecialFolder::commonAppData;
      break;
    case 0x25:  // CSIDL_SYSTEM
      folder = SpecialFolder::system;
      break;
    default:
      return {};
  }
  return platform::specialFolder(folder).u16string();
}

// The size is that of the client area, so the places measured from the right or bottom edge also
// allow for the frame and caption.
QPoint SetDialogPos(TvdFolderPos position, QSize size, QRect workArea, QRect ownerRect, QPoint current,
                    int frameWidth, int frameHeight, int captionHeight) {
  const int w = size.width(), h = size.height();
  // One past the last pixel, unlike QRect::right(), so that subtracting the width puts the window
  // flush with the edge.
  const int workRight = workArea.x() + workArea.width();
  const int workBottom = workArea.y() + workArea.height();
  switch (position) {
    case fpScreenCenter:
      return {(workArea.width() - w) / 2, (workArea.height() - h) / 2};
    case fpFormCenter:
      // An owner at (100, 100) of 800 by 600 and a window of 420 by 460 give (100 + 190, 100 +
      // 70), or (290, 170).
      return {ownerRect.x() + (ownerRect.width() - w) / 2, ownerRect.y() + (ownerRect.height() - h) / 2};
    case fpTopLeft:
      return workArea.topLeft();
    case fpTopRight:
      return {workRight - w - frameWidth, workArea.y()};
    case fpBottomLeft:
      return {workArea.x(), workBottom - h + frameHeight - captionHeight};
    case fpBottomRight:
      // In a work area of 1920 by 1040 at (0, 0), a window of 420 by 460 with frames of 8 and a
      // caption of 30 goes to (1920 - 420 - 8, 1040 - 460 - 30 - 8), or (1492, 542).
      return {workRight - w - frameWidth, workBottom - h - captionHeight - frameHeight};
    case fpDefault:
    default:
      // fpDefault and values outside the enum leave the window where it is.
      return current;
  }
}

// ---- TvdBrowseForFolderDialog ---------------------------------------------------------------------------

TvdBrowseForFolderDialog::TvdBrowseForFolderDialog(QObject* owner) : QObject(owner) {}

TvdBrowseForFolderDialog::~TvdBrowseForFolderDialog() = default;

void TvdBrowseForFolderDialog::SetOptions(TOptionsDir value) {
  // Both differences are taken before value is changed, so the rules below react to what the
  // caller switched and not to each other's corrections. Adding odUsageHint to a set with
  // odEditBox and odNewDialogStyle drops the edit box and leaves the other two.
  const TOptionsDir added = static_cast<TOptionsDir>(value & ~options_);
  const TOptionsDir removed = static_cast<TOptionsDir>(options_ & ~value);
  auto set = [&value](TOptionDir option) { value = static_cast<TOptionsDir>(value | bit(option)); };
  auto clear = [&value](TOptionDir option) { value = static_cast<TOptionsDir>(value & ~bit(option)); };
  if (hasOptionDir(added, odIncludeUrls)) {
    set(odIncludeFiles);
    set(odEditBox);
    set(odNewDialogStyle);
  }
  if (hasOptionDir(added, odShareable)) set(odNewDialogStyle);
  if (hasOptionDir(added, odUsageHint)) {
    clear(odEditBox);
    set(odNewDialogStyle);
  }
  if (hasOptionDir(added, odValidate)) set(odEditBox);
  if (hasOptionDir(added, odEditBox)) clear(odUsageHint);
  // Typed addresses and their validation need the edit box, so they go with it.
  if (hasOptionDir(removed, odEditBox)) {
    clear(odIncludeUrls);
    clear(odValidate);
  }
  if (hasOptionDir(removed, odNewDialogStyle)) {
    clear(odIncludeUrls);
    clear(odShareable);
    clear(odUsageHint);
  }
  if (hasOptionDir(removed, odIncludeFiles)) clear(odIncludeUrls);
  // Looks at the whole set and not just the changes. Afterwards the edit box and the usage hint
  // are not both present, and odIncludeUrls and odValidate occur only with the edit box.
  if (hasOptionDir(value, odEditBox)) {
    clear(odUsageHint);
  } else {
    clear(odIncludeUrls);
    clear(odValidate);
  }
  if (hasOptionDir(value, odUsageHint)) {
    clear(odEditBox);
    clear(odValidate);
  }
  options_ = value;
}

void TvdBrowseForFolderDialog::SetRootDirectory(TFromDirectory value) {
  // Leaving a special folder keeps its present path as the plain one. This must come before the
  // kind changes, because the path is worked out from the kind.
  if (value == fdNoSpecialFolder && rootDirectory_ != fdNoSpecialFolder) rootDirectoryPath_ = RootDirectoryPath();
  rootDirectory_ = value;
}

// Worked out at each call for a special folder, so it follows ShellVersion. An empty result means
// no root.
std::u16string TvdBrowseForFolderDialog::RootDirectoryPath() const {
  if (rootDirectory_ == fdNoSpecialFolder) return rootDirectoryPath_;
  // A kind only the folder library knows has no path here: that library does not exist on this platform.
  const TCSIDLLocation location = GetCSIDLLocation(rootDirectory_, ShellVersion);
  return location.csidl >= 0 ? CSIDLToPath(location.csidl) : std::u16string();
}

void TvdBrowseForFolderDialog::SetRootDirectoryPath(const std::u16string& value) {
  // The kind is cleared because the getter would otherwise go on answering with the special
  // folder's path.
  rootDirectory_ = fdNoSpecialFolder;
  rootDirectoryPath_ = value;
}

// The new style has no status line, so its status text goes under the title; the form turns the
// "\r" into a line break. It reads the options of the current run, which Execute sets before it
// builds the window.
std::u16string TvdBrowseForFolderDialog::TitleText() const {
  if (StatusText.empty() || !hasOptionDir(runOptions_, odNewDialogStyle)) return Title;
  return Title.empty() ? StatusText : Title + u"\r" + StatusText;
}

bool TvdBrowseForFolderDialog::Execute() {
  if (ShellVersion < TShellVersion{4, 0}) throw Exception("Shell not compatible with BrowseForFolder");
  // The trimmed set is kept apart from options_, so a newer ShellVersion later brings the dropped
  // options back. It must be set before the form is made, whose constructor reads it.
  runOptions_ = EffectiveOptions(options_, ShellVersion);
  QWidget* owner = nullptr;
  if (auto* widget = qobject_cast<QWidget*>(parent())) owner = widget->window();
  // Without a widget as owner, the active window becomes the parent of the modal form; that too
  // may be null.
  if (owner == nullptr) owner = QApplication::activeWindow();
  auto* form = vdCreateForm<TvdBrowseFolderForm>(*this, owner);
  form_ = form;
  const bool chosen = form->ShowModal() == mrOk;
  form_ = nullptr;
  if (chosen) {
    // Directory changes only on OK, and it is also where the next run starts. After a cancel the
    // earlier value stays.
    Directory = QDir::toNativeSeparators(qs(form->Selection())).toStdU16String();
    const QFileInfo info(qs(Directory));
    // The root of a drive or file system has no last name part, so its whole path is shown.
    DisplayName = info.fileName().isEmpty() ? Directory : info.fileName().toStdU16String();
  }
  // Freed only after Selection has been read from it.
  TvdCustomForm::Free(form);
  return chosen;
}

// ---- The window -----------------------------------------------------------------------------------------

TvdBrowseFolderForm::TvdBrowseFolderForm(TvdBrowseForFolderDialog& dialog, QWidget* owner)
    : TvdForm(owner), dialog_(dialog) {
  setObjectName(QStringLiteral("TvdBrowseFolderForm"));
  setWindowTitle(tr("Browse For Folder"));
  const TOptionsDir options = dialog.RunOptions();
  auto* layout = new QVBoxLayout(this);
  TitleLabel = new QLabel(qs(dialog.TitleText()).replace(u'\r', u'\n'), this);
  // Keeps text with angle brackets from being shown as markup.
  TitleLabel->setTextFormat(Qt::PlainText);
  TitleLabel->setWordWrap(true);
  layout->addWidget(TitleLabel);
  // Only the old style has this line. updateStatusText returns at once when there is no label.
  if (hasOptionDir(options, odStatusAvailable) && !hasOptionDir(options, odNewDialogStyle)) {
    StatusLabel = new QLabel(this);
    StatusLabel->setTextFormat(Qt::PlainText);
    layout->addWidget(StatusLabel);
  }

  auto* folders = new FolderList(this, this);
  Folders = folders;
  const bool includeFiles = hasOptionDir(options, odIncludeFiles);
  Folders->setFileMode(includeFiles ? QFileDialog::AnyFile : QFileDialog::Directory);
  Folders->setOption(QFileDialog::ShowDirsOnly, !includeFiles);
  root_ = qs(dialog.RootDirectoryPath());
  if (!root_.isEmpty()) {
    // Replaces the usual shortcuts with the root alone, so that the sidebar does not lead out of
    // it.
    Folders->setSidebarUrls({QUrl::fromLocalFile(root_)});
  }
  if (dialog.OnGetEnumFlags || dialog.OnShouldShow || !root_.isEmpty()) {
    // The model leaves hidden items out by default, and the filter cannot show what the model does
    // not list. They are added so that the event can decide about them.
    if (dialog.OnGetEnumFlags) Folders->setFilter(Folders->filter() | QDir::Hidden);
    Folders->setProxyModel(new FolderFilter(dialog, root_, Folders));
  }
  if (!hasOptionDir(options, odEditBox)) {
    // These are the names Qt gives the widgets inside its dialog. Each lookup is tested, so a
    // widget that is not found just stays as Qt made it.
    for (const char* name : {"fileNameEdit", "fileNameLabel"}) {
      if (auto* widget = Folders->findChild<QWidget*>(QString::fromLatin1(name))) widget->hide();
    }
  }
  for (const char* name : {"fileTypeCombo", "fileTypeLabel"}) {
    if (auto* widget = Folders->findChild<QWidget*>(QString::fromLatin1(name))) widget->hide();
  }
  // The button for new folders belongs to the new style, and even there an option can take it
  // away.
  if (hasOptionDir(options, odNoNewButtonFolder) || !hasOptionDir(options, odNewDialogStyle)) {
    if (auto* button = Folders->findChild<QToolButton*>(QStringLiteral("newFolderButton"))) button->hide();
  }
  if (auto* buttons = Folders->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))) {
    // The file dialog opens rather than saves, so its confirming button is Open. OkButton is
    // tested before each later use, since this lookup too can fail.
    OkButton = buttons->button(QDialogButtonBox::Open);
    if (dialog.HelpContext != 0) {
      HelpButton = buttons->addButton(tr("&Help"), QDialogButtonBox::HelpRole);
      // The quick help at the dialog's context.
      const int context = dialog.HelpContext;
      connect(HelpButton, &QPushButton::clicked, this, [context] { OpenHelpContext(context); });
    }
  }
  layout->addWidget(Folders, 1);

  QString start = qs(dialog.Directory);
  // An empty, missing or outside starting path is replaced by the root, or by the current folder
  // without one: with the root /data, a Directory of /tmp starts in /data.
  if (start.isEmpty() || !QFileInfo(start).exists() || (!root_.isEmpty() && !insideFolder(start, root_))) {
    start = root_.isEmpty() ? QDir::currentPath() : root_;
  }
  const QFileInfo startInfo(start);
  // If the start is a file, the list opens in its folder while the selection below stays on the
  // file.
  Folders->setDirectory(startInfo.isDir() ? start : startInfo.absolutePath());
  // Set before any click, so pressing OK at once returns the starting item.
  selection_ = QDir::cleanPath(startInfo.absoluteFilePath()).toStdU16String();

  connect(Folders, &QFileDialog::currentChanged, this, [this](const QString& path) {
    // An empty path means that no item is current; the folder on view then counts as selected.
    SelectionChanged(path.isEmpty() ? Folders->directory().absolutePath().toStdU16String() : path.toStdU16String());
  });
  connect(Folders, &QFileDialog::directoryEntered, this, [this](const QString& path) {
    if (insideRoot(path)) SelectionChanged(path.toStdU16String());
  });
  // Whatever way the list leaves the root (parent button, history, a typed path), it comes back to it.
  if (auto* files = Folders->findChild<QFileSystemModel*>(); files != nullptr && !root_.isEmpty()) {
    // Queued so that the model finishes its change of root before the list is moved again. Going
    // back signals once more, but the root counts as inside, so it ends there.
    connect(
        files, &QFileSystemModel::rootPathChanged, this,
        [this](const QString& path) {
          if (!insideRoot(path)) Folders->setDirectory(root_);
        },
        Qt::QueuedConnection);
  }
  resize(420, 460);
}

TvdBrowseFolderForm::~TvdBrowseFolderForm() {
  // A focused push button of the file dialog would tell its half-destroyed dialog that it lost the focus.
  if (QWidget* focused = QApplication::focusWidget(); focused != nullptr && isAncestorOf(focused)) {
    focused->clearFocus();
  }
}

bool TvdBrowseFolderForm::insideRoot(const QString& path) const { return root_.isEmpty() || insideFolder(path, root_); }

void TvdBrowseFolderForm::showEvent(QShowEvent* event) {
  TvdForm::showEvent(event);
  // The window is placed and OnInitialized called on the first showing only; a later one keeps the
  // place the user gave it.
  if (positioned_) return;
  positioned_ = true;
  const QRect frame = frameGeometry();
  const QRect client = geometry();
  // The frame can be measured only once the window is shown. A frame 436 wide around a client of
  // 420 gives borders of 8, and a client 38 below the frame's top leaves 30 for the caption. The
  // side border also serves as the bottom one.
  const int frameWidth = (frame.width() - client.width()) / 2;
  const int captionHeight = std::max(0, client.y() - frame.y() - frameWidth);
  const QScreen* here = screen() != nullptr ? screen() : QApplication::primaryScreen();
  const QRect workArea = here != nullptr ? here->availableGeometry() : QRect(0, 0, 800, 600);
  // Without a parent the work area stands in for the owner, so centring on the form centres on the
  // screen.
  const QRect ownerRect = parentWidget() != nullptr ? parentWidget()->window()->frameGeometry() : workArea;
  move(SetDialogPos(dialog_.Position, client.size(), workArea, ownerRect, frame.topLeft(), frameWidth, frameWidth,
                    captionHeight));
  // Runs before OnInitialized, so the OK button, the status line and the change events already
  // reflect the starting item when that handler is called.
  SelectionChanged(selection_);
  if (dialog_.OnInitialized) dialog_.OnInitialized(dialog_);
}

void TvdBrowseFolderForm::updateStatusText(const std::u16string& path) {
  if (StatusLabel == nullptr) return;
  // A fixed status text wins over the path of the selection.
  if (!dialog_.StatusText.empty()) {
    StatusLabel->setText(qs(dialog_.StatusText));
    return;
  }
  // Leaves the label's margin on both sides and 8 pixels more: in a window 420 wide with the label
  // at 11, that is 390. Cutting the middle keeps the drive and the last folder readable.
  const int width = std::max(0, this->width() - 2 * StatusLabel->x() - 8);
  StatusLabel->setText(QFontMetrics(StatusLabel->font()).elidedText(qs(path), Qt::ElideMiddle, width));
}

void TvdBrowseFolderForm::SelectionChanged(const std::u16string& path) {
  // A path outside the root changes nothing: the earlier selection stays and no event is called.
  if (!insideRoot(qs(path))) return;
  selection_ = path;
  bool accept = true;
  if (dialog_.OnAcceptChange) dialog_.OnAcceptChange(dialog_, path, accept);
  if (OkButton != nullptr) {
    // Qt's dialog enables and disables this button by its own rules, so disabling it may not last.
    // The verdict is stored on the button for Confirm to check, and an accepted item leaves the
    // enabling to Qt.
    OkButton->setProperty("vdAccepted", accept);
    if (!accept) OkButton->setEnabled(false);
  }
  updateStatusText(path);
  if (dialog_.OnChange) dialog_.OnChange(dialog_, path);
}

void TvdBrowseFolderForm::Confirm() {
  auto* edit = Folders->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  const QString typed =
      edit != nullptr && hasOptionDir(dialog_.RunOptions(), odEditBox) ? edit->text().trimmed() : QString();
  if (!typed.isEmpty()) {
    // A relative name is taken from the folder on view, and an absolute path stays as typed.
    const QString candidate = QDir(Folders->directory()).absoluteFilePath(typed);
    const QFileInfo info(candidate);
    // A folder always fits, an existing file only with odIncludeFiles.
    const bool fits = info.isDir() || (info.exists() && hasOptionDir(dialog_.RunOptions(), odIncludeFiles));
    if (fits && insideRoot(candidate)) {
      selection_ = QDir::cleanPath(candidate).toStdU16String();
    } else if (hasOptionDir(dialog_.RunOptions(), odValidate)) {
      // Without a handler the window closes even though the name did not fit, and it returns the
      // item selected before. The same happens, with no event at all, when odValidate is off.
      bool canClose = true;
      if (dialog_.OnValidateFailed) dialog_.OnValidateFailed(dialog_, typed.toStdU16String(), canClose);
      if (!canClose) return;
    }
  }
  // A property that was never set also reads as false, so isValid tells "not judged yet" from
  // "refused"; only a refusal keeps the window open.
  if (OkButton != nullptr && !OkButton->property("vdAccepted").toBool() && OkButton->property("vdAccepted").isValid()) {
    return;
  }
  SetModalResult(mrOk);
}

}  // namespace vd

// The package tree of the packages page: reads "versions.xml" into packages nested as the list nests them,
// keeps the check marks consistent between parents and children, and turns the checked packages into the
// download list. A plain model: a tree view shows the nodes, the main form calls the handlers. Everything
// runs on the user-interface thread; a long reading gives the event loop its turns (setTurns) instead of
// holding the thread, and says when its tree is shown.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "installer/InstallPackages.h"
#include "installer/VersionDownloadList.h"
#include "lib/common/vdTask.h"

namespace pugi {
class xml_node;
}

namespace vd {

class TPaintTurns;
class TPlacedVersions;

inline constexpr char kVersionListFileName[] = "versions.xml";
inline constexpr char kVersionListInstallFileName[] = "versionsInstall.xml";
// Packages nested deeper than this are left out of the tree.
inline constexpr int kMaxPackageDepth = 64;
// How long a reading of the version list goes on before the event loop has a turn (the window paints).
inline constexpr std::chrono::milliseconds kPaintTurnEvery{40};

// When a reading gives the event loop its turns: every `every` at most, telling `onTurn` (a test) first.
struct TTurnSettings {
  std::chrono::milliseconds every = kPaintTurnEvery;
  std::function<void()> onTurn;
};

enum class TCheckState : uint8_t { unchecked, checked, mixed };

// One row of the tree. The root node has no package and is never shown.
struct TPackageTreeNode {
  TInstallPackage* package = nullptr;  // owned by the model's package list
  TPackageTreeNode* parent = nullptr;
  std::vector<std::unique_ptr<TPackageTreeNode>> children;
  size_t row = 0;  // its place among its parent's children
  TCheckState checkState = TCheckState::unchecked;
  bool checkEnabled = false;  // the user may change the check box
  bool checkVisible = false;  // the row is shown

  bool isChecked() const { return checkState != TCheckState::unchecked; }  // checked or mixed
};

class TPackageModel {
 public:
  // The downloader may be none (the download list is then not built) and must outlive the model.
  TPackageModel(TPackageContext context, std::filesystem::path workingFolder,
                IVersionDownloadList* downloader = nullptr);
  ~TPackageModel();
  TPackageModel(const TPackageModel&) = delete;
  TPackageModel& operator=(const TPackageModel&) = delete;

  // A tree shown whole again after a reading (the error that ended it, none when it ended well).
  using TShown = std::function<void(std::exception_ptr error)>;

  // Lets a long reading of the list (the installed files are looked at then, one by one) and the building of
  // its download list give the event loop its turns: it goes on in a dispatcher task of its own, so that the
  // window paints meanwhile. Without turns (the default) a reading runs to its end at once. The tree shown
  // stays as it was until the new one is read whole with its download list; a reading or download list begun
  // during a turn is newer, and the one it interrupted stops and leaves the tree and the list to it.
  void setTurns(TTurnSettings turns);

  TPackageContext& context() { return context_; }
  // The working folder + "versions.xml".
  std::filesystem::path versionListPath() const;

  // Reads the version list into the tree. First an empty list is deleted; a "versionsInstall.xml" beside
  // the program replaces the list and is deleted; a "versions.xml" beside the program is copied when there
  // is no list. A list just fetched and read (`fetched`, the document of the file in the working folder) is
  // built from as it is, unless a "versionsInstall.xml" replaced it; without one the file is read as the
  // fetch reads it (readVersionList). A missing list, or one that reader refuses, gives an empty tree and no
  // error.
  // `shown` is told once a tree is shown whole again: this one, or a newer reading's that overtook it (at
  // once when the reading took no turn). Without `shown`, an error of a reading that took no turn is raised
  // here, and a later one reported.
  void loadVersionList(TVersionListDocument fetched = nullptr, TShown shown = {});
  // Loads the version list and builds its download list, then shows both; `shown` as above. With `placed`
  // the files' states come from that record of placed versions rather than from the program folder's file
  // (a run that holds the installation lock has it read already and keeps it current).
  void reloadTree(TVersionListDocument fetched = nullptr, TShown shown = {},
                  std::shared_ptr<const TPlacedVersions> placed = nullptr);
  // The list the tree shown was read from (none before the first reading, or when it was refused): a tree
  // built again within a run is built from it, not from the file again.
  const TVersionListDocument& versionList() const { return versionList_; }
  // A reading is under way (it has taken a turn and not ended yet).
  bool reading() const { return readings_.busy(); }

  const TPackageTreeNode& root() const { return root_; }
  TPackageTreeNode& root() { return root_; }
  const TInstallPackageList& packages() const { return packages_; }
  // Every package node in tree order (a parent before its children).
  std::vector<TPackageTreeNode*> nodes();
  TPackageTreeNode* findNode(std::string_view id);

  // A click on the check box (PackagesListChecking, then PackagesListChecked): a required package refuses;
  // a mixed one becomes unchecked; one without files refuses; otherwise checked and unchecked swap. After a
  // change the check marks are made consistent and the download list is rebuilt. True when it changed.
  // While a reading is under way the tree clicked is about to be replaced: the click changes nothing.
  bool clickCheck(TPackageTreeNode& node);
  // Sets or clears the check (a mixed node is left alone), then makes the marks consistent.
  void setChecked(TPackageTreeNode& node, bool checked);

  // Rebuilds the download list from the checked packages and the flags below, at once.
  void buildDownloadList();
  // The early run's list: the required packages that are not installed in the main run.
  void buildEarlyRunDownloadList();
  // Leaves the files out of the download list until a new tree is read (a run found them placed by another
  // installation), and builds the list again as it was last built (the main run's from the check marks as
  // they stand, or the early run's), so that the rows' states are those of "autoUpdater" now. Nothing of the
  // tree changes: the person's choices stay.
  void leaveOutOfDownloads(const std::vector<const TInstallFile*>& files);
  // The packages to remove, in tree order: unchecked, with a status other than install.
  std::vector<const TInstallPackage*> packagesToRemove();

  bool downloadsAllPresent() const { return downloadsAllPresent_; }
  bool somethingToUpdate() const { return somethingToUpdate_; }
  bool removals() const { return removals_; }
  int64_t downloadSize() const { return downloadSize_; }
  // "Download: " and the size in kilobytes; empty for 0.
  std::string downloadSizeText() const;

 private:
  struct TPrepared;
  struct TTree;
  class TFolderLooks;

  // Starts a reading; `shown` waits for a tree shown whole.
  void startReading(TTask<> reading, TShown shown);
  // A reading: the tree, with its download list when asked, read beside the one shown; then it takes its
  // place, unless a newer reading or download list began during one of its turns (`change` is this
  // reading's number, changes_).
  TTask<> read(TVersionListDocument fetched, uint64_t change, bool withDownloadList,
               std::shared_ptr<const TPlacedVersions> placed = nullptr);
  // Reads the version list into a tree beside the one shown (with the program folder's record of placed
  // versions unless given one); nil when it was overtaken.
  TTask<std::unique_ptr<TTree>> readTree(TVersionListDocument fetched, uint64_t change,
                                         std::shared_ptr<const TPlacedVersions> placed);
  // The reading's packages under `top` into `prepared`, with the installed versions from `placed` and the files.
  TTask<bool> prepareTree(pugi::xml_node top, std::shared_ptr<const TPlacedVersions> placed,
                          std::vector<TPrepared>* prepared, TPaintTurns* turns);
  TTask<bool> startsChecked(const TInstallPackage* package, TPaintTurns* turns) const;
  void takePrepared(std::vector<TPrepared>& prepared, TTree& tree);
  // Tells every `shown` that waits.
  void treeShown(std::exception_ptr error);
  // The tree read takes the place of the one shown.
  void takeTree(TTree& tree);
  void setUpNode(TPackageTreeNode& node, bool checked);
  void makeConsistent(TPackageTreeNode& node);
  void resetDownloadFlags();
  // The download list of the tree under root (the one shown or one being read), emptied first; nothing
  // without a downloader. False when a newer reading or download list began during one of its turns.
  TTask<bool> fillDownloadList(const TPackageTreeNode* root, TPaintTurns* turns);
  // Adds the package's file at the index when it is to download.
  void addDownload(const TInstallPackage& package, size_t index);

  TPackageContext context_;
  std::filesystem::path workingFolder_;
  IVersionDownloadList* downloader_;
  TInstallPackageList packages_;
  TPackageTreeNode root_;
  bool downloadsAllPresent_ = true;
  bool somethingToUpdate_ = false;
  bool removals_ = false;
  int64_t downloadSize_ = 0;
  std::optional<TTurnSettings> turns_;  // none: readings take no turn
  uint64_t changes_ = 0;                // readings of the list and builds of the download list begun
  TVersionListDocument versionList_;
  // The files no download list of this tree takes (leaveOutOfDownloads); the tree's own files.
  std::unordered_set<const TInstallFile*> leftOut_;
  bool earlyRunList_ = false;  // the list built last is the early run's
  std::vector<TShown> waitingForTree_;
  TTaskScope readings_;  // last: it goes first, with the readings that still wait
};

}  // namespace vd

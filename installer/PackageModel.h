// The package tree of the packages page: reads "versions.xml" into packages nested as the list nests them,
// keeps the check marks consistent between parents and children, and turns the checked packages into the
// download list. A plain model: a tree view shows the nodes, the main form calls the handlers.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "installer/InstallPackages.h"
#include "installer/VersionDownloadList.h"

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
// How long a reading of the version list goes on before the window has a turn to paint.
inline constexpr std::chrono::milliseconds kPaintTurnEvery{40};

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

  // Lets the window paint while a long list is read (the installed files are looked at then, one by one)
  // and its download list built; empty: nothing runs meanwhile. The tree shown stays as it was until the new
  // one is read whole with its download list; a reading or download list begun during a turn is newer, and
  // the one it interrupted stops and leaves the tree and the list to it. `every`: the time between turns.
  void setMessagePump(std::function<void()> pump, std::chrono::milliseconds every = kPaintTurnEvery);

  TPackageContext& context() { return context_; }
  // The working folder + "versions.xml".
  std::filesystem::path versionListPath() const;

  // Reads the version list into the tree. First an empty list is deleted; a "versionsInstall.xml" beside
  // the program replaces the list and is deleted; a "versions.xml" beside the program is copied when there
  // is no list. A list just fetched and read (`fetched`, the document of the file in the working folder) is
  // built from as it is, unless a "versionsInstall.xml" replaced it; without one the file is read as the
  // fetch reads it (readVersionList). A missing list, or one that reader refuses, gives an empty tree and no
  // error.
  void loadVersionList(TVersionListDocument fetched = nullptr);
  // Loads the version list and builds its download list, then shows both.
  void reloadTree(TVersionListDocument fetched = nullptr);

  const TPackageTreeNode& root() const { return root_; }
  TPackageTreeNode& root() { return root_; }
  const TInstallPackageList& packages() const { return packages_; }
  // Every package node in tree order (a parent before its children).
  std::vector<TPackageTreeNode*> nodes();
  TPackageTreeNode* findNode(std::string_view id);

  // A click on the check box (PackagesListChecking, then PackagesListChecked): a required package refuses;
  // a mixed one becomes unchecked; one without files refuses; otherwise checked and unchecked swap. After a
  // change the check marks are made consistent and the download list is rebuilt. True when it changed.
  bool clickCheck(TPackageTreeNode& node);
  // Sets or clears the check (a mixed node is left alone), then makes the marks consistent.
  void setChecked(TPackageTreeNode& node, bool checked);

  // Rebuilds the download list from the checked packages and the flags below.
  void buildDownloadList();
  // The early run's list: the required packages that are not installed in the main run.
  void buildEarlyRunDownloadList();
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

  // Reads the version list into a tree beside the one shown; nil when a newer reading or download list
  // began during one of its turns. `change` is this reading's number (changes_).
  std::unique_ptr<TTree> readTree(TVersionListDocument fetched, uint64_t change);
  void prepareTree(const pugi::xml_node& element, size_t parent, int depth, const TPlacedVersions& placed,
                   TFolderLooks& folders, std::vector<TPrepared>& prepared, TPaintTurns& turns);
  bool startsChecked(const TInstallPackage& package, TPaintTurns& turns) const;
  void takePrepared(std::vector<TPrepared>& prepared, TTree& tree);
  // The tree read takes the place of the one shown.
  void takeTree(TTree& tree);
  void setUpNode(TPackageTreeNode& node, bool checked);
  void makeConsistent(TPackageTreeNode& node);
  void resetDownloadFlags();
  // Empties the download list and the flags, then lets fill add the rows; nothing without a downloader.
  // False when fill stopped because a newer reading or download list began during one of its turns.
  bool rebuildDownloadList(uint64_t change, const std::function<bool(TPaintTurns&)>& fill);
  // The download list of the tree under root (the one shown or one being read).
  bool fillDownloadList(const TPackageTreeNode& root, uint64_t change);
  bool addDownloads(const TInstallPackage& package, TPaintTurns& turns);

  TPackageContext context_;
  std::filesystem::path workingFolder_;
  IVersionDownloadList* downloader_;
  TInstallPackageList packages_;
  TPackageTreeNode root_;
  bool downloadsAllPresent_ = true;
  bool somethingToUpdate_ = false;
  bool removals_ = false;
  int64_t downloadSize_ = 0;
  std::function<void()> pump_;
  std::chrono::milliseconds pumpEvery_ = kPaintTurnEvery;
  uint64_t changes_ = 0;  // readings of the list and builds of the download list begun
};

}  // namespace vd

#include "installer/PackageModel.h"

#include <charconv>
#include <chrono>
#include <limits>
#include <unordered_map>

#include "installer/InstallerXml.h"
#include "installer/PlacedVersions.h"
#include "installer/VersionList.h"
#include "lib/common/simpleTools.h"
#include "lib/common/tools.h"
#include "lib/common/vdExceptions.h"
#include "lib/common/vdSafePaths.h"
#include "qern/src/QERNVersions.h"

namespace vd {

namespace fs = std::filesystem;

// Lets the window have its turn while a long list is read or its download list built: every tick is one
// file or package done; the pump runs when the time since its last turn has passed the bound. A reading or
// build that began during a turn is newer, and the one it interrupted stops (tick answers false).
class TPaintTurns {
 public:
  TPaintTurns(const std::function<void()>& pump, std::chrono::milliseconds every, const uint64_t& changes,
              uint64_t mine)
      : pump_(pump), every_(every), changes_(changes), mine_(mine) {}
  bool tick() {
    if (!pump_ || ++ticks_ % kTicksBetweenLooks != 0) return !overtaken();
    if (std::chrono::steady_clock::now() - last_ < every_) return !overtaken();
    pump_();
    last_ = std::chrono::steady_clock::now();
    return !overtaken();
  }
  bool overtaken() const { return changes_ != mine_; }

 private:
  static constexpr unsigned kTicksBetweenLooks = 64;

  const std::function<void()>& pump_;
  std::chrono::milliseconds every_;
  const uint64_t& changes_;
  uint64_t mine_;
  unsigned ticks_ = 0;
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

namespace {

// Equal ignoring the case of the ASCII letters (identifiers and versions).
bool sameVersion(std::string_view a, std::string_view b) { return a.size() == b.size() && startsWith(a, b, false); }

std::string attributeText(const pugi::xml_node& element, const char* name, std::string_view missing = {}) {
  const pugi::xml_attribute attribute = element.attribute(name);
  return attribute ? fromXmlText(attribute.value()) : std::string(missing);
}

bool isTrue(const pugi::xml_node& element, const char* name) { return attributeText(element, name) == "T"; }

// A size attribute: a decimal number of bytes; 0 when absent, negative, not a number or too large.
int64_t sizeAttribute(const pugi::xml_node& element, const char* name) {
  const std::string_view text = element.attribute(name).value();
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 0) return 0;
  return value;
}

// The file element, or nothing when its target or its package file would lead out of their folders.
std::optional<TInstallFile> readFile(const pugi::xml_node& element) {
  TInstallFile file;
  file.name = attributeText(element, "name");
  file.displayName = childText(element, "name");
  file.vduf = attributeText(element, "vduf");
  file.required = attributeText(element, "required");
  file.optional = attributeText(element, "optional", file.required);
  file.force = static_cast<bool>(element.attribute("force"));
  file.fileSize = sizeAttribute(element, "fileSize");
  file.packSize = sizeAttribute(element, "packSize");
  file.action = attributeText(element, "action");
  if (!isConfinedName(file.name) || !isConfinedName(file.packageFileName())) return std::nullopt;
  return file;
}

TPackageElement readPackage(const pugi::xml_node& element, TPaintTurns& turns) {
  TPackageElement package;
  package.id = attributeText(element, "id", "xx");
  if (element.child("name")) package.name = childText(element, "name");
  package.description = removeChars(childText(element, "description"), "\r\n");
  package.hidden = isTrue(element, "hidden");
  package.required = isTrue(element, "required");
  package.byDefault = isTrue(element, "default");
  package.lang = attributeText(element, "lang", "xx");
  package.force = static_cast<bool>(element.attribute("force"));
  for (const pugi::xml_node& child : element.children("file")) {
    if (std::optional<TInstallFile> file = readFile(child)) package.files.push_back(std::move(*file));
    if (!turns.tick()) break;
  }
  return package;
}

void collect(const TPackageTreeNode& node, std::vector<TPackageTreeNode*>& nodes) {
  for (const auto& child : node.children) {
    nodes.push_back(child.get());
    collect(*child, nodes);
  }
}

// Copies through a temporary file beside the target, so that a reader never sees half a list.
bool copyFileReplacing(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  fs::path temporary = target;
  temporary += ".tmp";
  if (!fs::copy_file(source, temporary, fs::copy_options::overwrite_existing, ec)) return false;
  fs::rename(temporary, target, ec);
  if (ec) fs::remove(temporary, ec);
  return !ec;
}

// Ends a download list update on every path.
class TUpdateScope {
 public:
  explicit TUpdateScope(IVersionDownloadList& list) : list_(list) { list_.beginUpdate(); }
  ~TUpdateScope() { list_.endUpdate(); }
  TUpdateScope(const TUpdateScope&) = delete;
  TUpdateScope& operator=(const TUpdateScope&) = delete;

 private:
  IVersionDownloadList& list_;
};

}  // namespace

// A package read from the list before it joins the tree.
struct TPackageModel::TPrepared {
  static constexpr size_t kRoot = static_cast<size_t>(-1);
  std::unique_ptr<TInstallPackage> package;
  size_t parent = kRoot;  // its parent's place among the prepared packages
  bool checked = false;   // its own check, before the marks are made consistent (a required one is mixed)
};

// Whether the folder of a target exists, looked at once for all the files in it: a first installation's
// files lie in folders that do not exist yet, and then none of them needs a look of its own.
class TPackageModel::TFolderLooks {
 public:
  explicit TFolderLooks(const fs::path& programFolder) : programFolder_(programFolder) {}
  bool folderMissing(std::string_view target) {
    const size_t separator = target.find_last_of("\\/");
    if (separator == std::string_view::npos) return false;  // the program folder's own file
    std::string folder(target.substr(0, separator));
    if (const auto found = missing_.find(folder); found != missing_.end()) return found->second;
    bool missing = false;
    try {
      std::error_code ec;
      missing = !fs::is_directory(confinedPath(programFolder_, folder), ec);
    } catch (const std::exception&) {
      // The file's own look decides.
    }
    return missing_.emplace(std::move(folder), missing).first->second;
  }

 private:
  const fs::path& programFolder_;
  std::unordered_map<std::string, bool> missing_;
};

// A tree read beside the one shown.
struct TPackageModel::TTree {
  TPackageTreeNode root;
  TInstallPackageList packages;
  std::shared_ptr<const TPlacedVersions> placed;
};

TPackageModel::TPackageModel(TPackageContext context, fs::path workingFolder, IVersionDownloadList* downloader)
    : context_(std::move(context)), workingFolder_(std::move(workingFolder)), downloader_(downloader) {}

TPackageModel::~TPackageModel() = default;

void TPackageModel::setMessagePump(std::function<void()> pump, std::chrono::milliseconds every) {
  pump_ = std::move(pump);
  pumpEvery_ = every;
}

fs::path TPackageModel::versionListPath() const { return workingFolder_ / kVersionListFileName; }

std::unique_ptr<TPackageModel::TTree> TPackageModel::readTree(TVersionListDocument fetched, uint64_t change) {
  const fs::path listPath = versionListPath();
  std::error_code ec;
  if (fs::is_regular_file(listPath, ec) && fs::file_size(listPath, ec) == 0 && !ec) fs::remove(listPath, ec);

  const fs::path installList = context_.programFolder / kVersionListInstallFileName;
  const fs::path localList = context_.programFolder / kVersionListFileName;
  if (fs::is_regular_file(installList, ec)) {
    if (copyFileReplacing(installList, listPath)) fs::remove(installList, ec);
    fetched = nullptr;  // the list in the working folder is another now
  } else if (!fs::exists(listPath, ec) && fs::is_regular_file(localList, ec)) {
    copyFileReplacing(localList, listPath);
  }

  auto placed = std::make_shared<TPlacedVersions>();
  placed->load(context_.programFolder);
  std::vector<TPrepared> prepared;
  TPaintTurns turns(pump_, pumpEvery_, changes_, change);
  TFolderLooks folders(context_.programFolder);
  try {
    // The file is read as the fetch read it: a list refused there gives no tree here either.
    std::string refused;
    if (fetched == nullptr && fs::is_regular_file(listPath, ec)) fetched = readVersionList(listPath, refused);
    if (fetched != nullptr) {
      prepareTree(fetched->document_element(), TPrepared::kRoot, 0, *placed, folders, prepared, turns);
    }
  } catch (const EAbort&) {
    throw;
  } catch (const std::exception&) {
    // The tree keeps what was read so far.
  }
  if (turns.overtaken()) return nullptr;
  auto tree = std::make_unique<TTree>();
  tree->placed = std::move(placed);
  takePrepared(prepared, *tree);
  return tree;
}

void TPackageModel::takeTree(TTree& tree) {
  // The nodes refer to the packages: they go first.
  root_.children = std::move(tree.root.children);
  for (const auto& child : root_.children) child->parent = &root_;
  packages_ = std::move(tree.packages);
  context_.placed = std::move(tree.placed);
}

void TPackageModel::loadVersionList(TVersionListDocument fetched) {
  const uint64_t change = ++changes_;
  std::unique_ptr<TTree> tree = readTree(std::move(fetched), change);
  if (tree == nullptr) return;
  // The rows refer to the packages' files.
  if (downloader_) downloader_->clear();
  takeTree(*tree);
}

void TPackageModel::reloadTree(TVersionListDocument fetched) {
  // The new tree and its download list are made beside the tree shown, which stays whole while the window
  // has its turns; then the new tree takes its place.
  const uint64_t change = ++changes_;
  std::unique_ptr<TTree> tree = readTree(std::move(fetched), change);
  if (tree == nullptr) return;
  bool filled = false;
  try {
    filled = fillDownloadList(tree->root, change);
  } catch (...) {
    // The rows made so far refer to the new tree's files: it is shown, as far as its list came.
    takeTree(*tree);
    throw;
  }
  // Stopped for a newer reading or list, which replaced the rows and stands.
  if (!filled) return;
  takeTree(*tree);
}

void TPackageModel::prepareTree(const pugi::xml_node& element, size_t parent, int depth, const TPlacedVersions& placed,
                                TFolderLooks& folders, std::vector<TPrepared>& prepared, TPaintTurns& turns) {
  if (depth >= kMaxPackageDepth) return;
  for (const pugi::xml_node& child : element.children("package")) {
    const std::string id = attributeText(child, "id", "xx");
    if (context_.preferredPackagesMode && context_.isPreferred && !context_.isPreferred(id)) continue;
    TPackageElement read = readPackage(child, turns);
    std::vector<std::optional<std::string>> installed;
    installed.reserve(read.files.size());
    for (const TInstallFile& file : read.files) {
      installed.push_back(folders.folderMissing(file.name) ? std::nullopt
                                                           : installedVersion(context_.programFolder, file, &placed));
      if (!turns.tick()) return;
    }
    TPrepared& added = prepared.emplace_back();
    added.package = std::make_unique<TInstallPackage>(std::move(read), context_, std::move(installed));
    added.parent = parent;
    added.checked = startsChecked(*added.package, turns);
    if (turns.overtaken()) return;
    prepareTree(child, prepared.size() - 1, depth + 1, placed, folders, prepared, turns);
  }
}

bool TPackageModel::startsChecked(const TInstallPackage& package, TPaintTurns& turns) const {
  if (package.required()) return false;  // mixed instead
  if ((package.checkedByDefault() && context_.firstInstallation) || package.status() != TPackageStatus::install) {
    return true;
  }
  // A package whose file lies downloaded already was chosen before.
  for (const TInstallFile& file : package.files()) {
    std::error_code ec;
    if (fs::exists(packageFilePath(context_.programFolder, file.packageName(), file.targetVersion()), ec)) return true;
    if (!turns.tick()) return false;
  }
  return false;
}

void TPackageModel::takePrepared(std::vector<TPrepared>& prepared, TTree& tree) {
  std::vector<TPackageTreeNode*> nodes;
  nodes.reserve(prepared.size());
  tree.packages.reserve(prepared.size());
  for (TPrepared& next : prepared) {
    TPackageTreeNode& parent = next.parent == TPrepared::kRoot ? tree.root : *nodes[next.parent];
    tree.packages.push_back(std::move(next.package));
    auto node = std::make_unique<TPackageTreeNode>();
    node->package = tree.packages.back().get();
    node->parent = &parent;
    node->row = parent.children.size();
    TPackageTreeNode& added = *parent.children.emplace_back(std::move(node));
    nodes.push_back(&added);
    setUpNode(added, next.checked);
  }
}

void TPackageModel::setUpNode(TPackageTreeNode& node, bool checked) {
  const TInstallPackage& package = *node.package;
  node.checkEnabled = package.enabled();
  node.checkVisible = package.visible();
  if (package.required()) {
    node.checkState = TCheckState::mixed;
  } else if (checked) {
    node.checkState = TCheckState::checked;
  }
  makeConsistent(node);
}

void TPackageModel::makeConsistent(TPackageTreeNode& node) {
  if (node.checkState == TCheckState::unchecked) {
    for (const auto& child : node.children) {
      // A required package cannot be unchecked, not even through its parent: it would be removed.
      if (child->package && child->package->required()) continue;
      if (child->checkState != TCheckState::unchecked) {
        child->checkState = TCheckState::unchecked;
        makeConsistent(*child);
      }
    }
    return;
  }
  // The root (of the tree shown or of one being read) has no package.
  for (TPackageTreeNode* ancestor = node.parent; ancestor && ancestor->package; ancestor = ancestor->parent) {
    if (ancestor->checkState == TCheckState::mixed) break;
    ancestor->checkState = TCheckState::mixed;
  }
}

bool TPackageModel::clickCheck(TPackageTreeNode& node) {
  const TInstallPackage* package = node.package;
  if (!package || !node.checkEnabled || package->required()) return false;
  if (node.checkState == TCheckState::mixed) {
    node.checkState = TCheckState::unchecked;
  } else if (!package->hasFiles()) {
    return false;
  } else {
    node.checkState = node.checkState == TCheckState::checked ? TCheckState::unchecked : TCheckState::checked;
  }
  makeConsistent(node);
  buildDownloadList();
  return true;
}

void TPackageModel::setChecked(TPackageTreeNode& node, bool checked) {
  if (checked && node.checkState == TCheckState::unchecked) node.checkState = TCheckState::checked;
  else if (!checked && node.checkState == TCheckState::checked) node.checkState = TCheckState::unchecked;
  makeConsistent(node);
}

std::vector<TPackageTreeNode*> TPackageModel::nodes() {
  std::vector<TPackageTreeNode*> result;
  collect(root_, result);
  return result;
}

TPackageTreeNode* TPackageModel::findNode(std::string_view id) {
  for (TPackageTreeNode* node : nodes()) {
    if (node->package->id() == id) return node;
  }
  return nullptr;
}

void TPackageModel::resetDownloadFlags() {
  downloadsAllPresent_ = true;
  removals_ = false;
  somethingToUpdate_ = false;
  downloadSize_ = 0;
}

bool TPackageModel::addDownloads(const TInstallPackage& package, TPaintTurns& turns) {
  const bool forced = package.elementForce();
  const std::vector<TInstallFile>& files = package.files();
  for (size_t i = 0; i < files.size(); ++i) {
    if (!turns.tick()) return false;
    const TInstallFile& file = files[i];
    const std::optional<std::string>& installed = package.installedVersions()[i];
    const std::string target = file.targetVersion();
    if (installed && !package.forceAll() && !isLowerVersion(*installed, target) &&
        !(forced && !sameVersion(*installed, target))) {
      continue;
    }
    downloadSize_ = file.packSize > std::numeric_limits<int64_t>::max() - downloadSize_
                        ? std::numeric_limits<int64_t>::max()
                        : downloadSize_ + file.packSize;
    TVersionDownloadRequest request;
    request.displayName = file.displayName.empty() ? package.name() : file.displayName;
    request.targetFile = file.name;
    request.packageName = file.packageName();
    request.version = target;
    request.furtherText = installed.value_or("");
    request.packedSize = file.packSize;
    request.fileSize = file.fileSize;
    request.required = package.elementRequired();
    request.file = &file;
    if (downloader_->addDownload(request) != TVersionDownloadState::downloaded) downloadsAllPresent_ = false;
    somethingToUpdate_ = true;
  }
  return true;
}

bool TPackageModel::rebuildDownloadList(uint64_t change, const std::function<bool(TPaintTurns&)>& fill) {
  if (!downloader_) return true;
  resetDownloadFlags();
  TUpdateScope update(*downloader_);
  downloader_->clear();
  TPaintTurns turns(pump_, pumpEvery_, changes_, change);
  return fill(turns);
}

void TPackageModel::buildDownloadList() { fillDownloadList(root_, ++changes_); }

bool TPackageModel::fillDownloadList(const TPackageTreeNode& root, uint64_t change) {
  return rebuildDownloadList(change, [this, &root](TPaintTurns& turns) {
    std::vector<TPackageTreeNode*> inOrder;
    collect(root, inOrder);
    for (const TPackageTreeNode* node : inOrder) {
      const TInstallPackage& package = *node->package;
      if ((node->isChecked() && package.mainRun()) || package.forceAll()) {
        if (!addDownloads(package, turns)) return false;
      } else if (!node->isChecked() && package.status() != TPackageStatus::install) {
        const std::vector<TInstallFile>& files = package.files();
        for (size_t i = 0; i < files.size(); ++i) {
          if (!turns.tick()) return false;
          if (!package.installedVersions()[i]) continue;
          const TInstallFile& file = files[i];
          downloader_->addUninstall(file.displayName.empty() ? package.name() : file.displayName, file.name, &file);
        }
        removals_ = true;
      }
    }
    return true;
  });
}

void TPackageModel::buildEarlyRunDownloadList() {
  rebuildDownloadList(++changes_, [this](TPaintTurns& turns) {
    for (const auto& package : packages_) {
      if (!package->mainRun() && package->required() && !addDownloads(*package, turns)) return false;
    }
    return true;
  });
}

std::vector<const TInstallPackage*> TPackageModel::packagesToRemove() {
  std::vector<const TInstallPackage*> result;
  for (TPackageTreeNode* node : nodes()) {
    if (!node->isChecked() && node->package->status() != TPackageStatus::install) result.push_back(node->package);
  }
  return result;
}

std::string TPackageModel::downloadSizeText() const {
  return downloadSize_ > 0 ? "Download: " + IntToKb(downloadSize_) : std::string();
}

}  // namespace vd

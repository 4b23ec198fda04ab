#include "installer/PackageModel.h"

#include <charconv>
#include <chrono>
#include <limits>
#include <optional>
#include <unordered_map>

#include "installer/InstallerXml.h"
#include "installer/PlacedVersions.h"
#include "installer/VersionList.h"
#include "lib/common/simpleTools.h"
#include "lib/common/tools.h"
#include "lib/common/vdConfinedFolder.h"
#include "lib/common/vdDispatcher.h"
#include "lib/common/vdExceptionHooks.h"
#include "lib/common/vdExceptions.h"
#include "lib/common/vdSafePaths.h"
#include "qern/src/QERNVersions.h"

namespace vd {

namespace fs = std::filesystem;

// Gives the event loop its turns while a long list is read or its download list built: every tick is one
// file done (co_await tick()); once the bound has passed since the last turn, the reading goes on in a
// dispatcher task of its own, so that the window paints first. A reading or build that began during a turn
// is newer, and the one it interrupted stops (the tick answers false).
class TPaintTurns {
 public:
  // Without settings no tick ever gives a turn.
  TPaintTurns(const TTurnSettings* settings, const uint64_t& changes, uint64_t mine)
      : settings_(settings), changes_(changes), mine_(mine) {}
  // The reading goes: a turn on its way resumes nothing.
  ~TPaintTurns() { waiting_->handle = nullptr; }
  TPaintTurns(const TPaintTurns&) = delete;
  TPaintTurns& operator=(const TPaintTurns&) = delete;

  struct TTick {
    TPaintTurns* turns;
    bool await_ready() const { return !turns->due(); }
    void await_suspend(std::coroutine_handle<> reading) const { turns->giveTurn(reading); }
    bool await_resume() const { return !turns->overtaken(); }
  };
  TTick tick() { return TTick{this}; }
  bool overtaken() const { return changes_ != mine_; }

 private:
  static constexpr unsigned kTicksBetweenLooks = 64;
  struct TWaiting {
    std::coroutine_handle<> handle;
  };

  bool due() {
    if (settings_ == nullptr || ++ticks_ % kTicksBetweenLooks != 0) return false;
    return std::chrono::steady_clock::now() - last_ >= settings_->every;
  }
  void giveTurn(std::coroutine_handle<> reading) {
    if (settings_->onTurn) settings_->onTurn();
    waiting_->handle = reading;
    vdDispatcher().post([waiting = waiting_, last = &last_] {
      const std::coroutine_handle<> handle = std::exchange(waiting->handle, nullptr);
      if (!handle) return;
      *last = std::chrono::steady_clock::now();
      handle.resume();
    });
  }

  const TTurnSettings* settings_;
  const uint64_t& changes_;
  uint64_t mine_;
  unsigned ticks_ = 0;
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
  std::shared_ptr<TWaiting> waiting_ = std::make_shared<TWaiting>();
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

// The package's own attributes; its files are read beside.
TPackageElement readPackageHead(const pugi::xml_node& element) {
  TPackageElement package;
  package.id = attributeText(element, "id", "xx");
  if (element.child("name")) package.name = childText(element, "name");
  package.description = removeChars(childText(element, "description"), "\r\n");
  package.hidden = isTrue(element, "hidden");
  package.required = isTrue(element, "required");
  package.byDefault = isTrue(element, "default");
  package.lang = attributeText(element, "lang", "xx");
  package.force = static_cast<bool>(element.attribute("force"));
  return package;
}

void collect(const TPackageTreeNode& node, std::vector<TPackageTreeNode*>& nodes) {
  for (const auto& child : node.children) {
    nodes.push_back(child.get());
    collect(*child, nodes);
  }
}

// Copies a list of the program folder (read through it: a link there is not followed) into the working folder,
// through a temporary file beside the target, so that a reader never sees half a list.
bool copyListReplacing(const TConfinedFolder& program, const std::string& name, const fs::path& workingFolder) {
  const std::optional<std::string> list = program.readFile(name, static_cast<std::int64_t>(kMaxInstallerXmlSize));
  if (!list) return false;
  const TConfinedFolder working = TConfinedFolder::makeNamed(workingFolder);
  return working.isOpen() && working.replaceFile(kVersionListFileName, *list);
}

// Runs a task that takes no turn to its end, here, raising its exception here.
TTask<> keepResult(TTask<bool> task, bool* result) { *result = co_await task; }

bool runToItsEnd(TTask<bool> task) {
  bool result = false;
  std::exception_ptr failed;
  {
    TTaskScope scope;
    scope.start(keepResult(std::move(task), &result), [&failed](std::exception_ptr error) { failed = error; });
  }
  if (failed) std::rethrow_exception(failed);
  return result;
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
  TVersionListDocument document;
};

TPackageModel::TPackageModel(TPackageContext context, fs::path workingFolder, IVersionDownloadList* downloader)
    : context_(std::move(context)), workingFolder_(std::move(workingFolder)), downloader_(downloader) {}

TPackageModel::~TPackageModel() = default;

void TPackageModel::setTurns(TTurnSettings turns) { turns_ = std::move(turns); }

fs::path TPackageModel::versionListPath() const { return workingFolder_ / kVersionListFileName; }

TTask<std::unique_ptr<TPackageModel::TTree>> TPackageModel::readTree(TVersionListDocument fetched, uint64_t change,
                                                                     std::shared_ptr<const TPlacedVersions> placed) {
  const fs::path listPath = versionListPath();
  std::error_code ec;
  const TConfinedFolder working = TConfinedFolder::openNamed(workingFolder_);
  if (working.fileSize(kVersionListFileName) == 0) working.removeFile(kVersionListFileName);

  // A list beside the program: "versionsInstall.xml" replaces the working list and is used up; "versions.xml"
  // is taken when the working folder has none.
  const TConfinedFolder program = TConfinedFolder::openNamed(context_.programFolder);
  if (program.kindOf(kVersionListInstallFileName) == TConfinedEntryKind::file) {
    if (copyListReplacing(program, kVersionListInstallFileName, workingFolder_)) {
      program.removeFile(kVersionListInstallFileName);
    }
    fetched = nullptr;  // the list in the working folder is another now
  } else if (working.kindOf(kVersionListFileName) == TConfinedEntryKind::missing &&
             program.kindOf(kVersionListFileName) == TConfinedEntryKind::file) {
    copyListReplacing(program, kVersionListFileName, workingFolder_);
  }

  if (placed == nullptr) {
    auto read = std::make_shared<TPlacedVersions>();
    read->load(context_.programFolder);
    placed = std::move(read);
  }
  std::vector<TPrepared> prepared;
  TPaintTurns turns(turns_ ? &*turns_ : nullptr, changes_, change);
  try {
    // The file is read as the fetch read it: a list refused there gives no tree here either.
    std::string refused;
    if (fetched == nullptr && fs::is_regular_file(listPath, ec)) fetched = readVersionList(listPath, refused);
    if (fetched != nullptr) {
      TTask<bool> preparing = prepareTree(fetched->document_element(), placed, &prepared, &turns);
      co_await preparing;
    }
  } catch (const EAbort&) {
    throw;
  } catch (const std::exception&) {
    // The tree keeps what was read so far.
  }
  if (turns.overtaken()) co_return nullptr;
  auto tree = std::make_unique<TTree>();
  tree->placed = std::move(placed);
  tree->document = std::move(fetched);
  takePrepared(prepared, *tree);
  co_return tree;
}

void TPackageModel::takeTree(TTree& tree) {
  // The nodes refer to the packages: they go first.
  root_.children = std::move(tree.root.children);
  for (const auto& child : root_.children) child->parent = &root_;
  packages_ = std::move(tree.packages);
  leftOut_.clear();  // of the tree that went
  context_.placed = std::move(tree.placed);
  versionList_ = std::move(tree.document);
}

void TPackageModel::loadVersionList(TVersionListDocument fetched, TShown shown) {
  const uint64_t change = ++changes_;
  startReading(read(std::move(fetched), change, false), std::move(shown));
}

void TPackageModel::reloadTree(TVersionListDocument fetched, TShown shown,
                               std::shared_ptr<const TPlacedVersions> placed) {
  const uint64_t change = ++changes_;
  startReading(read(std::move(fetched), change, true, std::move(placed)), std::move(shown));
}

void TPackageModel::startReading(TTask<> reading, TShown shown) {
  if (shown) waitingForTree_.push_back(std::move(shown));
  struct TStart {
    bool returned = false;
    std::exception_ptr unheard;
  };
  auto start = std::make_shared<TStart>();
  readings_.start(std::move(reading), [this, start](std::exception_ptr error) {
    // A reading that ended well has told the waiting itself (or left them to the one that overtook it).
    if (!error) return;
    if (!waitingForTree_.empty()) {
      treeShown(error);
    } else if (start->returned) {
      reportException(error);
    } else {
      start->unheard = error;
    }
  });
  start->returned = true;
  if (start->unheard) std::rethrow_exception(start->unheard);
}

TTask<> TPackageModel::read(TVersionListDocument fetched, uint64_t change, bool withDownloadList,
                            std::shared_ptr<const TPlacedVersions> placed) {
  // The new tree and its download list are made beside the tree shown, which stays whole while the event
  // loop has its turns; then the new tree takes its place.
  TTask<std::unique_ptr<TTree>> reading = readTree(std::move(fetched), change, std::move(placed));
  std::unique_ptr<TTree> tree = co_await reading;
  if (tree == nullptr) co_return;
  if (!withDownloadList) {
    // The rows refer to the packages' files.
    if (downloader_) downloader_->clear();
  } else if (downloader_) {
    TPaintTurns turns(turns_ ? &*turns_ : nullptr, changes_, change);
    bool filled = false;
    try {
      TTask<bool> filling = fillDownloadList(&tree->root, &turns);
      filled = co_await filling;
    } catch (...) {
      // The rows made so far refer to the new tree's files: it is shown, as far as its list came.
      takeTree(*tree);
      throw;
    }
    // Stopped for a newer reading or list, which replaced the rows and stands.
    if (!filled) co_return;
  }
  takeTree(*tree);
  treeShown(nullptr);
}

void TPackageModel::treeShown(std::exception_ptr error) {
  std::vector<TShown> waiting;
  waiting.swap(waitingForTree_);
  for (const TShown& shown : waiting) shown(error);
}

TTask<bool> TPackageModel::prepareTree(pugi::xml_node top, std::shared_ptr<const TPlacedVersions> placed,
                                       std::vector<TPrepared>* prepared, TPaintTurns* turns) {
  // Depth first as the list nests its packages, each before its sub-packages; one level of the walk for
  // every open package, so that the server's nesting costs no stack.
  struct TLevel {
    pugi::xml_node next;  // the next "package" element of the level
    size_t parent;
    int depth;
  };
  TFolderLooks folders(context_.programFolder);
  std::vector<TLevel> levels{{top.child("package"), TPrepared::kRoot, 0}};
  while (!levels.empty()) {
    const pugi::xml_node element = levels.back().next;
    if (!element || levels.back().depth >= kMaxPackageDepth) {
      levels.pop_back();
      continue;
    }
    levels.back().next = element.next_sibling("package");
    const size_t parent = levels.back().parent;
    const int depth = levels.back().depth;
    const std::string id = attributeText(element, "id", "xx");
    if (context_.preferredPackagesMode && context_.isPreferred && !context_.isPreferred(id)) continue;
    TPackageElement read = readPackageHead(element);
    for (const pugi::xml_node& child : element.children("file")) {
      if (std::optional<TInstallFile> file = readFile(child)) read.files.push_back(std::move(*file));
      if (!co_await turns->tick()) co_return false;
    }
    std::vector<std::optional<std::string>> installed;
    std::vector<TFileStamp> stamps;
    installed.reserve(read.files.size());
    stamps.reserve(read.files.size());
    for (const TInstallFile& file : read.files) {
      // What stands is looked at before its version is read: a file placed in between counts as placed after
      // the reading, and a run that holds the installation lock sees it so.
      const bool missing = folders.folderMissing(file.name);
      stamps.push_back(missing ? TFileStamp{} : installedStamp(context_.programFolder, file));
      installed.push_back(missing ? std::nullopt : installedVersion(context_.programFolder, file, placed.get()));
      if (!co_await turns->tick()) co_return false;
    }
    TPrepared& added = prepared->emplace_back();
    added.package =
        std::make_unique<TInstallPackage>(std::move(read), context_, std::move(installed), std::move(stamps));
    added.parent = parent;
    TTask<bool> checking = startsChecked(added.package.get(), turns);
    added.checked = co_await checking;
    if (turns->overtaken()) co_return false;
    levels.push_back({element.child("package"), prepared->size() - 1, depth + 1});
  }
  co_return true;
}

TTask<bool> TPackageModel::startsChecked(const TInstallPackage* package, TPaintTurns* turns) const {
  if (package->required()) co_return false;  // mixed instead
  if ((package->checkedByDefault() && context_.firstInstallation) || package->status() != TPackageStatus::install) {
    co_return true;
  }
  // A package whose file lies downloaded already was chosen before.
  for (const TInstallFile& file : package->files()) {
    std::error_code ec;
    if (fs::exists(packageFilePath(context_.programFolder, file.packageName(), file.targetVersion()), ec)) {
      co_return true;
    }
    if (!co_await turns->tick()) co_return false;
  }
  co_return false;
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
  if (!package || !node.checkEnabled || package->required() || reading()) return false;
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

void TPackageModel::addDownload(const TInstallPackage& package, size_t index) {
  const TInstallFile& file = package.files()[index];
  if (leftOut_.contains(&file)) return;
  const std::optional<std::string>& installed = package.installedVersions()[index];
  const std::string target = file.targetVersion();
  if (installed && !package.forceAll() && !isLowerVersion(*installed, target) &&
      !(package.elementForce() && !sameVersion(*installed, target))) {
    return;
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

void TPackageModel::buildDownloadList() {
  const uint64_t change = ++changes_;
  TPaintTurns noTurns(nullptr, changes_, change);
  runToItsEnd(fillDownloadList(&root_, &noTurns));
  // A reading it interrupted has stopped: the tree shown, with this list, is whole.
  treeShown(nullptr);
}

TTask<bool> TPackageModel::fillDownloadList(const TPackageTreeNode* root, TPaintTurns* turns) {
  if (!downloader_) co_return true;
  earlyRunList_ = false;
  resetDownloadFlags();
  TUpdateScope update(*downloader_);
  downloader_->clear();
  std::vector<TPackageTreeNode*> inOrder;
  collect(*root, inOrder);
  for (const TPackageTreeNode* node : inOrder) {
    const TInstallPackage& package = *node->package;
    const std::vector<TInstallFile>& files = package.files();
    if ((node->isChecked() && package.mainRun()) || package.forceAll()) {
      for (size_t i = 0; i < files.size(); ++i) {
        if (!co_await turns->tick()) co_return false;
        addDownload(package, i);
      }
    } else if (!node->isChecked() && package.status() != TPackageStatus::install) {
      for (size_t i = 0; i < files.size(); ++i) {
        if (!co_await turns->tick()) co_return false;
        if (!package.installedVersions()[i]) continue;
        const TInstallFile& file = files[i];
        downloader_->addUninstall(file.displayName.empty() ? package.name() : file.displayName, file.name, &file);
      }
      removals_ = true;
    }
  }
  co_return true;
}

void TPackageModel::buildEarlyRunDownloadList() {
  ++changes_;
  earlyRunList_ = true;
  if (downloader_) {
    resetDownloadFlags();
    TUpdateScope update(*downloader_);
    downloader_->clear();
    for (const auto& package : packages_) {
      if (package->mainRun() || !package->required()) continue;
      for (size_t i = 0; i < package->files().size(); ++i) addDownload(*package, i);
    }
  }
  treeShown(nullptr);
}

void TPackageModel::leaveOutOfDownloads(const std::vector<const TInstallFile*>& files) {
  leftOut_.insert(files.begin(), files.end());
  if (earlyRunList_) {
    buildEarlyRunDownloadList();
  } else {
    buildDownloadList();
  }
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

#include "installer/PackageModel.h"

#include <charconv>
#include <limits>

#include "installer/InstallerXml.h"
#include "installer/PlacedVersions.h"
#include "lib/common/simpleTools.h"
#include "lib/common/tools.h"
#include "lib/common/vdSafePaths.h"
#include "qern/src/QERNVersions.h"

namespace vd {

namespace fs = std::filesystem;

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

TPackageElement readPackage(const pugi::xml_node& element) {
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
  }
  return package;
}

void collect(TPackageTreeNode& node, std::vector<TPackageTreeNode*>& nodes) {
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

TPackageModel::TPackageModel(TPackageContext context, fs::path workingFolder, IVersionDownloadList* downloader)
    : context_(std::move(context)), workingFolder_(std::move(workingFolder)), downloader_(downloader) {}

fs::path TPackageModel::versionListPath() const { return workingFolder_ / kVersionListFileName; }

void TPackageModel::clear() {
  // The rows and the nodes refer to the packages' files: they go first.
  if (downloader_) downloader_->clear();
  root_.children.clear();
  packages_.clear();
}

void TPackageModel::loadVersionList(TVersionListDocument fetched) {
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

  clear();
  auto placed = std::make_shared<TPlacedVersions>();
  placed->load(context_.programFolder);
  context_.placed = std::move(placed);
  try {
    if (fetched != nullptr) {
      buildTree(fetched->document_element(), root_, 0);
      return;
    }
    if (!fs::is_regular_file(listPath, ec)) return;
    pugi::xml_document document;
    if (loadXmlFile(listPath, document)) buildTree(document.document_element(), root_, 0);
  } catch (const std::exception&) {
    // The tree keeps what was built so far.
  }
}

void TPackageModel::reloadTree(TVersionListDocument fetched) {
  loadVersionList(std::move(fetched));
  buildDownloadList();
}

void TPackageModel::buildTree(const pugi::xml_node& element, TPackageTreeNode& parent, int depth) {
  if (depth >= kMaxPackageDepth) return;
  for (const pugi::xml_node& child : element.children("package")) {
    const std::string id = attributeText(child, "id", "xx");
    if (context_.preferredPackagesMode && context_.isPreferred && !context_.isPreferred(id)) continue;
    packages_.push_back(std::make_unique<TInstallPackage>(readPackage(child), context_));
    auto node = std::make_unique<TPackageTreeNode>();
    node->package = packages_.back().get();
    node->parent = &parent;
    TPackageTreeNode& added = *parent.children.emplace_back(std::move(node));
    setUpNode(added);
    buildTree(child, added, depth + 1);
  }
}

void TPackageModel::setUpNode(TPackageTreeNode& node) {
  const TInstallPackage& package = *node.package;
  node.checkEnabled = package.enabled();
  node.checkVisible = package.visible();
  if (package.required()) {
    node.checkState = TCheckState::mixed;
  } else {
    bool checked = (package.checkedByDefault() && context_.firstInstallation) ||
                   package.status() != TPackageStatus::install;
    for (const TInstallFile& file : package.files()) {
      if (checked) break;
      std::error_code ec;
      checked = fs::exists(packageFilePath(context_.programFolder, file.packageName(), file.targetVersion()), ec);
    }
    if (checked) node.checkState = TCheckState::checked;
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
  for (TPackageTreeNode* ancestor = node.parent; ancestor && ancestor != &root_; ancestor = ancestor->parent) {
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

void TPackageModel::addDownloads(const TInstallPackage& package) {
  const bool forced = package.elementForce();
  for (const TInstallFile& file : package.files()) {
    const std::optional<std::string> installed = installedVersion(context_.programFolder, file, context_.placed.get());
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
}

void TPackageModel::rebuildDownloadList(const std::function<void()>& fill) {
  if (!downloader_) return;
  resetDownloadFlags();
  TUpdateScope update(*downloader_);
  downloader_->clear();
  fill();
}

void TPackageModel::buildDownloadList() {
  rebuildDownloadList([this] {
    for (TPackageTreeNode* node : nodes()) {
      const TInstallPackage& package = *node->package;
      if ((node->isChecked() && package.mainRun()) || package.forceAll()) {
        addDownloads(package);
      } else if (!node->isChecked() && package.status() != TPackageStatus::install) {
        for (const TInstallFile& file : package.files()) {
          if (!installedVersion(context_.programFolder, file, context_.placed.get())) continue;
          downloader_->addUninstall(file.displayName.empty() ? package.name() : file.displayName, file.name, &file);
        }
        removals_ = true;
      }
    }
  });
}

void TPackageModel::buildEarlyRunDownloadList() {
  rebuildDownloadList([this] {
    for (const auto& package : packages_) {
      if (!package->mainRun() && package->required()) addDownloads(*package);
    }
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

// Arbitrary bytes as the server's version list: the package tree is built, every check box is clicked and
// the download list rebuilt. Nothing may crash, and no file or package name may lead out of its folder.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "installer/PackageModel.h"
#include "lib/common/vdSafePaths.h"
#include "qern/src/QERNVersionDownloader.h"

namespace {

namespace fs = std::filesystem;

void require(bool condition) {
  if (!condition) std::abort();
}

class TCountingList : public vd::IVersionDownloadList {
 public:
  void clear() override { rows = 0; }
  vd::TVersionDownloadState addDownload(const vd::TVersionDownloadRequest& request) override {
    require(vd::isConfinedName(request.targetFile));
    require(vd::isConfinedName(vd::packageFileNameOf(request.packageName, request.version)));
    ++rows;
    return vd::TVersionDownloadState::waiting;
  }
  void addUninstall(std::string_view, std::string_view targetFile, const vd::TInstallFile*) override {
    require(vd::isConfinedName(targetFile));
    ++rows;
  }
  size_t rows = 0;
};

// The run's own folder, removed when the fuzzer ends.
struct TFuzzFolder {
  TFuzzFolder() : path(fs::temp_directory_path() / ("versionlist_fuzz-" + std::to_string(::getpid()))) {
    fs::create_directories(path / "working");
    fs::create_directories(path / "program");
  }
  ~TFuzzFolder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path path;
};

const fs::path& folder() {
  static const TFuzzFolder made;
  return made.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    std::ofstream out(folder() / "working" / "versions.xml", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  vd::TPackageContext context;
  context.programFolder = folder() / "program";
  context.languageCode = "ENU";
  context.firstInstallation = size % 2 == 0;
  TCountingList list;
  vd::TPackageModel model(context, folder() / "working", &list);
  model.reloadTree();
  require(model.nodes().size() == model.packages().size());
  for (vd::TPackageTreeNode* node : model.nodes()) model.clickCheck(*node);
  require(model.downloadSize() >= 0);
  model.buildEarlyRunDownloadList();
  return 0;
}

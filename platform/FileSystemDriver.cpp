/*
 * Supplies a driver object without state: queries succeed with an empty answer, while changes are
 * recorded and then refused.
 */
#include "platform/FileSystemDriver.h"

#include "platform/NotDoneRequests.h"

namespace vd::platform {

namespace {

// Widens byte by byte, which is right for ASCII only; a UTF-8 letter of two bytes would become two
// wrong characters.
std::u16string wide(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

class NoFileSystemDriver : public FileSystemDriver {
 public:
  // Nothing to enable: the refusal comes from the calls that would need it.
  bool enableLoadDriverPrivilege() override { return true; }
  bool status(std::string_view, FileSystemDriverStatus& status) override {
    // Clears whatever the caller left in the structure; the true below means that the query
    // worked, not that a driver exists.
    status = {};
    return true;
  }
  bool install(const std::filesystem::path& driverFile, std::string_view productId, bool& restartNeeded) override {
    restartNeeded = false;
    recordNotDoneRequest(u"FileSystemDriver", u"install",
                         {{u"Product", wide(productId)}, {u"File", driverFile.u16string()}});
    return false;
  }
  bool uninstall(std::string_view productId, bool& restartNeeded) override {
    restartNeeded = false;
    recordNotDoneRequest(u"FileSystemDriver", u"uninstall", {{u"Product", wide(productId)}});
    return false;
  }
};

}  // namespace

std::shared_ptr<FileSystemDriver> systemFileSystemDriver() {
  // Built on the first call and shared by all callers afterwards.
  static const std::shared_ptr<FileSystemDriver> driver = std::make_shared<NoFileSystemDriver>();
  return driver;
}

}  // namespace vd::platform

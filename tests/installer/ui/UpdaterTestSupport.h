// The ground of the main form's tests: a sandbox with a program folder, a version downloader in memory whose
// "server" holds package files and the version list (its rows also appear in the form's download list), and
// the services a test gives the form: programs that are only recorded, an integration that writes a log, no
// real end of the program, and a scripted question handler.
#pragma once

#include <QApplication>

#include <QAbstractItemView>
#include <QImage>
#include <QTest>
#include <QWidget>
#include <algorithm>

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "installer/InstallPackages.h"
#include "installer/VersionDownloadRun.h"
#include "installer/ui/VendaloreUpdater.h"
#include "installer/update/QERNVersionDownloadAdapter.h"
#include "installer/package/vdufPackage.h"
#include "installer/package/vdufPlacement.h"
#include "installer/update/QERNVersionDownloadAdapter.h"
#include "lib/common/WideRegistry.h"
#include "lib/common/ui/vdQtDispatcher.h"
#include "lib/common/vdExceptionHooks.h"
#include "lib/common/vdScriptedQuestions.h"
#include "platform/Identity.h"
#include "platform/SpecialFolders.h"
#include "qern/src/QERNInit.h"
#include "qern/src/QERNVersionDownloader.h"
#include "tests/installer/support/InstallerDoubles.h"
#include "tools/vdufbuilder/VdufBuilder.h"
#include "tests/support/TestSandbox.h"

namespace vd::test {

using Log = std::vector<std::string>;

// The version downloader in memory. A successful attempt writes every waiting row's package file from
// `server` into "autoUpdater"; the version list comes from `versionList`.
class TMemoryDownloader : public IVersionDownloadRun {
 public:
  TMemoryDownloader(Log& log, std::filesystem::path programFolder)
      : log_(log), programFolder_(std::move(programFolder)) {}
  ~TMemoryDownloader() override { clear(); }

  std::map<std::string, std::string> server;  // package file name -> bytes
  std::string versionList;                     // "versions.xml" as the server answers it
  std::string versionListError;                // non-empty: the fetch fails with this text
  std::deque<bool> attempts;                   // downloadAll's results in turn, then success
  std::function<void()> duringFetch;           // runs while the version list is "on its way"
  std::function<void()> duringDownload;        // runs while the package files are "on their way"
  bool fetching = false;
  bool startedWhileFetching = false;  // a download began inside a fetch

  void clear() override {
    if (rowsObserver() != nullptr) rowsObserver()->rowsCleared();
    rows_.clear();
    items_.clear();
  }
  TVersionDownloadState addDownload(const TVersionDownloadRequest& request) override {
    TVersionDownloadEntry entry;
    entry.targetFile = request.targetFile;
    entry.packageName = request.packageName;
    entry.version = request.version;
    entry.file = request.file;
    std::error_code ec;
    entry.state = std::filesystem::exists(packageFilePath(programFolder_, request.packageName, request.version), ec)
                      ? TVersionDownloadState::downloaded
                      : TVersionDownloadState::waiting;
    addRow(entry, request.displayName, request.furtherText, request.packedSize, request.fileSize, request.required);
    return entry.state;
  }
  void addUninstall(std::string_view displayName, std::string_view targetFile, const TInstallFile* file) override {
    TVersionDownloadEntry entry;
    entry.targetFile = targetFile;
    entry.state = TVersionDownloadState::uninstall;
    entry.uninstall = true;
    entry.file = file;
    addRow(entry, std::string(displayName), "", 0, 0, false);
  }
  void setConnection(std::string_view host, std::string_view port, std::string_view database) override {
    log_.push_back("setConnection " + std::string(host) + ":" + std::string(port) + "/" + std::string(database));
  }
  void downloadVersionList(TListFetched done) override {
    log_.push_back("downloadVersionList");
    fetching = true;
    if (duringFetch) duringFetch();
    fetching = false;
    if (!versionListError.empty()) {
      done(false, versionListError);
      return;
    }
    std::filesystem::create_directories(getApplicationWorkingDir());
    writeBinaryFile(getApplicationWorkingDir() / "versions.xml", versionList);
    done(true, {});
  }
  void downloadAll(TDownloaded done) override { done(downloadAllNow()); }
  // One attempt, as downloadAll makes it.
  bool downloadAllNow() {
    log_.push_back("downloadAll");
    if (fetching) startedWhileFetching = true;
    if (duringDownload) duringDownload();
    bool ok = true;
    if (!attempts.empty()) {
      ok = attempts.front();
      attempts.pop_front();
    }
    if (!ok) return false;
    for (size_t i = 0; i < rows_.size(); ++i) {
      TVersionDownloadEntry& row = rows_[i];
      if (row.uninstall || row.state == TVersionDownloadState::downloaded) continue;
      const std::filesystem::path file = packageFilePath(programFolder_, row.packageName, row.version);
      const auto found = server.find(file.filename().string());
      if (found == server.end()) return false;
      writeBinaryFile(file, found->second);
      row.state = TVersionDownloadState::downloaded;
      items_[i]->setState(qvdDownloaded);
    }
    if (rowsObserver() != nullptr) {
      std::vector<TDownloadRowChange> changes;
      for (const TDownloadRow& row : rows()) changes.push_back({changes.size(), row});
      rowsObserver()->rowsChanged(changes);
    }
    return !rows_.empty();
  }
  void cancelAll() override { log_.push_back("cancelAll"); }
  void stopAll() override { log_.push_back("stopAll"); }
  std::vector<TVersionDownloadEntry> entries() const override { return rows_; }
  std::vector<TDownloadRow> rows() const override {
    std::vector<TDownloadRow> shown;
    for (const auto& item : items_) shown.push_back(downloadRowOf(*item));
    return shown;
  }

  const std::vector<std::unique_ptr<TQERNVersionDownload>>& items() const { return items_; }

 private:
  void addRow(const TVersionDownloadEntry& entry, const std::string& displayName, const std::string& further,
              int64_t packed, int64_t size, bool required) {
    rows_.push_back(entry);
    auto item = std::make_unique<TQERNVersionDownload>(displayName, entry.targetFile, entry.packageName,
                                                       entry.version, further, packed, size, required,
                                                       entry.uninstall);
    item->setState(entry.uninstall                                       ? qvdUninstall
                   : entry.state == TVersionDownloadState::downloaded ? qvdDownloaded
                                                                          : qvdWaiting);
    if (rowsObserver() != nullptr) rowsObserver()->rowsAdded({downloadRowOf(*item)});
    items_.push_back(std::move(item));
  }

  Log& log_;
  std::filesystem::path programFolder_;
  std::vector<TVersionDownloadEntry> rows_;
  std::vector<std::unique_ptr<TQERNVersionDownload>> items_;
};

// A package file with one stored entry.
inline std::string onePackage(const std::string& target, const std::string& data) {
  return buildPackage({storedEntry(target, data)});
}

inline std::string versionsXml(const std::string& packages) {
  return "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<versions>" + packages + "</versions>";
}

// "connections.xml" with the companies named, each on its own host.
inline std::string connectionsXml(const std::vector<std::string>& names) {
  std::string rows;
  for (size_t i = 0; i < names.size(); ++i) {
    rows += "<row><name>" + names[i] + "</name><host>server" + std::to_string(i + 1) +
            "</host><port>443</port><SSL></SSL><database>DB" + std::to_string(i + 1) +
            "</database><fromNetwork></fromNetwork></row>";
  }
  return "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<data>" + rows + "</data>";
}

class UpdaterFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    QERNInit("Vendalore");
    installQtDispatcher();
  }

  void SetUp() override {
    program_ = sandbox_.root() / "program";
    std::filesystem::create_directories(program_ / "autoUpdater");
    platform::setProgramFolder(program_);
    names_ = TPathNames(program_, platform::specialFolder(platform::SpecialFolder::system));
    // An error that a handler of the form reports instead of raising fails the test.
    setExceptionReportHooks([this](const Exception& e) { reported_.push_back(e.what()); },
                            [this](const std::string& text) { reported_.push_back(text); });
  }

  void TearDown() override {
    clearExceptionReportHooks();
    EXPECT_TRUE(reported_.empty()) << reported_.front();
    delete form_;
    form_ = nullptr;
    QApplication::processEvents();
    std::error_code ec;
    std::filesystem::current_path(startFolder_, ec);
    platform::setProgramFolder({});
  }

  // The services a test runs the form with; change them before create().
  TUpdaterServices services() {
    TUpdaterServices services;
    services.makeDownloader = [this]() -> std::unique_ptr<IVersionDownloadRun> {
      auto downloader = std::make_unique<TMemoryDownloader>(log_, program_);
      downloader_ = downloader.get();
      if (configureDownloader) configureDownloader(*downloader);
      return downloader;
    };
    services.newConnection = [this](IConnectionTester&) {
      log_.push_back("connection wizard");
      return newConnection ? newConnection() : std::string();
    };
    services.integration = std::make_unique<TRecordingIntegration>(log_, names_);
    services.terminateApplication = [this] { log_.push_back("terminate"); };
    services.shiftHeld = [this] { return shiftHeld; };
    services.outlookInstalled = [] { return false; };
    services.mediaProbes.windowsMediaLoadable = [] { return true; };
    services.mediaProbes.flashInstalled = [] { return true; };
    services.mediaProbes.isWin2K = [] { return false; };
    services.mediaProbes.isWinNT = [] { return true; };
    services.runHooks.actions.sleep = [](int) {};
    services.runHooks.placement = placement_;
    services.runHooks.actions.startProgram = [this](const std::filesystem::path& program,
                                                    const std::vector<std::string>& arguments) {
      std::string line = "start " + names_(program);
      for (const std::string& argument : arguments) line += " [" + argument + "]";
      log_.push_back(line);
      return true;
    };
    services.runHooks.broadcastCloseRequest = [this] { log_.push_back("broadcast close"); };
    return services;
  }

  // Creates the form with the command line; `adjust` changes the test's services first.
  TVendaloreUpdater* create(std::vector<std::string> arguments,
                            const std::function<void(TUpdaterServices&)>& adjust = {}) {
    TUpdaterServices given = services();
    given.arguments = std::move(arguments);
    if (adjust) adjust(given);
    form_ = vdCreateForm<TVendaloreUpdater>(std::move(given));
    return form_;
  }

  // Runs what is queued for the user-interface thread (posted messages, the dispatcher's tasks).
  static void pump(int rounds = 5) {
    for (int i = 0; i < rounds; ++i) {
      QApplication::processEvents();
      QApplication::sendPostedEvents();
    }
  }

  // Runs what is queued until the condition holds; false when the time ran out first. Sleeps while nothing is
  // queued, so that the run's own threads (a background run's at the lowest priority) get the processor.
  static bool pumpUntil(const std::function<bool()>& done,
                        std::chrono::milliseconds timeout = std::chrono::milliseconds(30000)) {
    return QTest::qWaitFor(done, static_cast<int>(timeout.count()));
  }

  void acceptLicence() { writeLoginValue(u"licenceReaded", u"1"); }
  static void writeLoginValue(std::u16string_view name, std::u16string_view value) {
    TWideRegistry registry;
    ASSERT_TRUE(registry.OpenKey(u"\\Software\\Vendalore\\login", true));
    registry.WriteString(name, value);
  }
  void writeConnections(const std::vector<std::string>& names) {
    writeBinaryFile(program_ / "connections.xml", connectionsXml(names));
  }
  void writeVersionList(const std::string& xml) {
    std::filesystem::create_directories(getApplicationWorkingDir());
    writeBinaryFile(getApplicationWorkingDir() / "versions.xml", xml);
  }

  // Writes the widget's picture where pictures for the eye go (test::picturePath) and answers its path.
  static std::filesystem::path screenshot(QWidget& widget, const std::string& name) {
    const std::filesystem::path file = test::picturePath(name + ".png");
    widget.grab().save(QString::fromStdString(file.string()));
    return file;
  }

  // What a list or tree of the form shows: its top rows, a top row's cell, a top row's check mark.
  static int rowsOf(const QAbstractItemView& view) { return view.model()->rowCount(); }
  static QString cellText(const QAbstractItemView& view, int row, int column) {
    return view.model()->index(row, column).data().toString();
  }
  static Qt::CheckState checkOf(const QAbstractItemView& view, int row) {
    return view.model()->index(row, 0).data(Qt::CheckStateRole).value<Qt::CheckState>();
  }

  bool logged(const std::string& line) const { return std::find(log_.begin(), log_.end(), line) != log_.end(); }
  int count(const std::string& line) const { return static_cast<int>(std::count(log_.begin(), log_.end(), line)); }

  TestSandbox sandbox_;
  std::filesystem::path program_;
  const std::filesystem::path startFolder_ = std::filesystem::current_path();
  // The run's placement: no pause between attempts; a test may change it before create().
  TPlacementContext placement_ = [] {
    TPlacementContext fast;
    fast.sleep = [](int) {};
    return fast;
  }();
  TPathNames names_{{}, {}};
  Log log_;
  std::shared_ptr<TScriptedQuestionHandler> questions_ = std::make_shared<TScriptedQuestionHandler>();
  TQuestionHandlerScope questionScope_{questions_};
  TVendaloreUpdater* form_ = nullptr;
  TMemoryDownloader* downloader_ = nullptr;
  std::function<void(TMemoryDownloader&)> configureDownloader;
  std::function<std::string()> newConnection;
  bool shiftHeld = false;
  std::vector<std::string> reported_;
};

}  // namespace vd::test

#include "tools/updaterun/HeadlessUpdate.h"

#include <system_error>

#include "installer/CompanyConnections.h"
#include "installer/InstallerIntegration.h"
#include "installer/package/vdufPackage.h"
#include "lib/common/vdDispatcher.h"
#include "platform/Identity.h"
#include "platform/ProgramStart.h"
#include "qern/src/QERNInit.h"
#include "qern/src/QERNVersionDownloader.h"

namespace vd::test {
namespace fs = std::filesystem;

namespace {

// A client file smaller than this counts as no installation.
constexpr std::uintmax_t kInstalledClientSize = 2000000;

// A path inside the program folder as the version list names it; others in full.
std::string shownPath(const fs::path& path, const fs::path& programFolder) {
  const fs::path relative = path.lexically_relative(programFolder);
  if (relative.empty() || *relative.begin() == "..") return path.string();
  return relative.string();
}

bool firstInstallation(const fs::path& programFolder, bool anyCompany) {
  std::error_code ec;
  const fs::path client = programFolder / kClientFileName;
  return !anyCompany || !fs::is_regular_file(client, ec) || fs::file_size(client, ec) < kInstalledClientSize;
}

}  // namespace

THeadlessUpdate::THeadlessUpdate(THeadlessUpdateOptions options, std::ostream& out)
    : options_(std::move(options)), out_(out) {
  setQERNApplicationModule("Installer");
  commandLine_.parse(options_.arguments);
  TInstallerFlags flags = commandLine_.flags();
  flags.background = flags.background || flags.registration;
  commandLine_.setBackgroundMode(flags.background);

  // The first company of "connections.xml"; the command line's values win where it gives them.
  const std::vector<TCompanyConnection> companies = loadConnections(options_.programFolder);
  std::string host, port, database;
  if (!companies.empty()) {
    host = companies.front().host.value_or("");
    port = companies.front().port.value_or("");
    database = companies.front().database.value_or("");
  }
  settings_.programFolder = options_.programFolder;
  settings_.ownFileName = platform::executablePath().filename().string();
  settings_.host = commandLine_.valueOr("host", host);
  settings_.port = commandLine_.valueOr("port", port);
  settings_.database = commandLine_.valueOr("db", database);
  settings_.companySelected = !companies.empty() || commandLine_.value("host").has_value();
  settings_.clientPath = commandLine_.clientPath();
  settings_.clientParameters = commandLine_.clientParameters();
  settings_.flags = flags;
  settings_.preferredPackagesMode = commandLine_.isPreferedPackagesMode();

  TPackageContext context;
  context.programFolder = options_.programFolder;
  context.languageCode = "ENU";
  context.firstInstallation = firstInstallation(options_.programFolder, !companies.empty());
  context.registrationMode = flags.registration;
  context.preferredPackagesMode = settings_.preferredPackagesMode;
  if (commandLine_.hasPreferedPackages()) {
    context.isPreferred = [this](std::string_view id) { return commandLine_.isPreferedPackage(id); };
  }
  model_ = std::make_unique<TPackageModel>(context, downloads_.versionListFile().parent_path(), &downloads_);

  host_ = std::make_unique<THeadlessRunHost>(out_, *model_);
  host_->visible = options_.formVisible;
  host_->onTreeReloaded = [this] { printRows(); };
  host_->onInstallHint = [this] {
    const std::uintptr_t answer = options_.hintAnswer;
    out_ << "[user] answers the hint with " << answer << "\n";
    vdDispatcher().post([this, answer] { run_->hintAnswered(answer); });
  };
  link_.attachWizard(host_.get());

  IInstallerIntegration* integration = options_.integration;
  if (integration == nullptr) {
    ownIntegration_ = makeInstallerIntegration();
    integration = ownIntegration_.get();
  }
  TDownloadRunHooks hooks = options_.hooks;
  hooks.actions.startProgram = [this, start = hooks.actions.startProgram](const fs::path& program,
                                                                         const std::vector<std::string>& arguments) {
    const bool started = start ? start(program, arguments) : platform::startProgram(program, arguments).started();
    out_ << "[start] " << shownPath(program, options_.programFolder);
    for (const std::string& argument : arguments) out_ << " [" << argument << "]";
    out_ << (started ? "" : " (could not be started)") << "\n";
    return started;
  };
  run_ = std::make_unique<TDownloadRun>(settings_, *host_, downloads_, *model_, *integration, link_, hooks);
  downloads_.setOnProgress([this](int index, int count, std::int64_t position, std::int64_t total) {
    run_->downloadProgress(index, count, position, total);
  });
  previousUnpackProgress_ = setUnpackProgress([this](const std::string& target, int64_t, int64_t total) {
    if (total < 0) out_ << "[install] placed " << shownPath(fs::path(target), options_.programFolder) << "\n";
  });
}

THeadlessUpdate::~THeadlessUpdate() {
  setUnpackProgress(previousUnpackProgress_);
  run_.reset();
  link_.detachWizard();
}

bool THeadlessUpdate::run() {
  out_ << "[installer] command line:";
  for (const std::string& argument : options_.arguments) out_ << " [" << argument << "]";
  out_ << "\n[installer] server " << settings_.host << ":" << settings_.port << ", database " << settings_.database
       << "; client " << settings_.clientPath << "\n";

  if (settings_.flags.continueRun) {
    host_->showPage(2);
    host_->reloadPackageTree();
    run_->installDownloads();
    waitForTheEnd();
    return true;
  }
  if (!run_->fetchVersionInformation()) {
    out_ << "[installer] the version list could not be fetched: " << downloads_.versionListError()
         << "\n";
    return false;
  }
  for (const std::string& id : options_.uncheck) {
    TPackageTreeNode* node = model_->findNode(id);
    if (node == nullptr || !node->isChecked()) continue;
    out_ << "[user] unchecks \"" << node->package->name() << "\"\n";
    if (model_->clickCheck(*node)) {
      host_->printTree();
      printRows();
    }
  }
  host_->showPage(2);
  downloadAndInstallAgain();
  return true;
}

void THeadlessUpdate::downloadAndInstallAgain() {
  out_ << "[user] presses " << (model_->downloadsAllPresent() ? "Install" : "Download") << "\n";
  run_->downloadAndInstall(1);
  waitForTheEnd();
  printRows();
}

void THeadlessUpdate::waitForTheEnd() {
  const auto deadline = std::chrono::steady_clock::now() + options_.timeout;
  auto waiting = [this] {
    const TPackageInstallers& setups = run_->setups();
    return run_->waitingForClient() || (!run_->installed() && setups.count() > 0 && !setups.allFinished());
  };
  IvdDispatcher& dispatcher = vdDispatcher();
  while (!host_->terminated() && std::chrono::steady_clock::now() < deadline) {
    const int ran = dispatcher.processPending(std::chrono::milliseconds(20));
    if (ran == 0 && !waiting()) break;
  }
}

std::vector<std::string> THeadlessUpdate::rowTexts() const {
  std::vector<std::string> rows;
  for (const auto& item : downloads_.downloader().items()) {
    rows.push_back(item->displayName() + " | " + item->targetFile() + " | " +
                   TQERNVersionDownloader::getStatusText(*item));
  }
  return rows;
}

void THeadlessUpdate::printRows() {
  out_ << "[form] download list:\n";
  const std::vector<std::string> rows = rowTexts();
  if (rows.empty()) out_ << "         (empty)\n";
  for (const std::string& row : rows) out_ << "         " << row << "\n";
}

}  // namespace vd::test

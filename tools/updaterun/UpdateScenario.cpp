/*
 * Sets up a complete update scene below one root folder: an installed program on disk and a test
 * server that offers packages for it. The constructor only fills lists in memory, so a sample can
 * still be altered through file() before start() turns the lists into server packages, the version
 * list and installed files. Targets keep the backslashes of the version list and become real paths
 * in installedPath. The stub scripts and waitForRecord share one record format and must be changed
 * together.
 */
#include "tools/updaterun/UpdateScenario.h"

#include <sys/stat.h>

#include <algorithm>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <pugixml.hpp>

#include "installer/CompanyConnections.h"
#include "qern/src/QERNSocketConnector.h"
#include "tools/vdufbuilder/VdufBuilder.h"
#include "tools/qernserver/QernTestCertificates.h"

namespace vd::test {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// An explicit vduf name wins; otherwise the last part of the target is used, so
// "tools\\convert.txt" gives "convert.txt".
std::string TSampleFile::packageName() const {
  if (!vduf.empty()) return vduf;
  const size_t separator = target.find_last_of("\\/");
  return separator == std::string::npos ? target : target.substr(separator + 1);
}

TUpdateScenario::TUpdateScenario(fs::path root) : root_(std::move(root)), programFolder_(root_ / "program") {
  // Serves as both the installed and the offered content, and its length forms the version: 31
  // bytes give "31b". The version therefore follows when the text is edited.
  const std::string convert = "tools that are current already\n";
  // The samples differ on purpose in what an update meets: the client is a script that records its
  // start, "help" names its package explicitly, the language file carries an action, "reports" is
  // not installed yet and packs two uncompressed entries, "tools" is the same on both sides, and
  // "oldplugin" is installed but not a default package.
  packages = {
      {"client",
       "Vendalore client",
       true,
       {{"Vendalore.exe", "", "2.0.0.1", "", recordingStub("Vendalore client 1.0", clientRecord()),
         recordingStub("Vendalore client 2.0", clientRecord())}}},
      {"help",
       "Help",
       true,
       {{"help\\manual.txt", "help", "2.0", "", "The manual of version 1.\n", sampleData(150000, 7)}}},
      {"lang-ENU",
       "English texts",
       true,
       {{"languages\\Vendalore.ENU.ntv", "", "2.0", "lang", "English texts 1.0\n", "English texts 2.0\n"}}},
      {"reports",
       "Reports",
       true,
       {{"reports\\report.dll",
         "reports",
         "1.5",
         "",
         std::nullopt,
         sampleData(20000, 3),
         {{"reports\\report.dat", "report layouts 1.5\n"}},
         false}}},
      {"tools",
       "Tools",
       true,
       {{"tools\\convert.txt", "", std::to_string(convert.size()) + "b", "", convert, convert}}},
      {"oldplugin",
       "Old plugin",
       false,
       {{"plugins\\old.dll", "", "1.0", "", "old plugin library\n", "old plugin library 1.0\n"},
        {"plugins\\old.dat", "", "1.0", "", "old plugin data\n", "old plugin data 1.0\n"}}},
  };
  // These are put on disk by start() but appear in no package, so a test can see what a run does
  // to files the version list does not mention.
  otherFiles = {{"userdata\\notes.txt", "the user's own notes\n"},
                {"plugins\\readme.txt", "a file in the plugin's folder that no package names\n"},
                {"languages\\Vendalore.ENU", "compiled English texts\n"},
                {"languages\\build\\Vendalore.ENU", "compiled English texts (build)\n"}};
}

TUpdateScenario::~TUpdateScenario() {
  // There is a server only once start() has created it.
  if (server_) server_->stop();
}

TSampleFile& TUpdateScenario::file(std::string_view target) {
  for (TSamplePackage& package : packages) {
    for (TSampleFile& candidate : package.files) {
      // The match is exact, backslashes included: "help/manual.txt" would not be found. The result
      // refers to the stored sample, so a change made before start() reaches both the server and
      // the disk.
      if (candidate.target == target) return candidate;
    }
  }
  throw std::invalid_argument("no sample file " + std::string(target));
}

fs::path TUpdateScenario::installedPath(std::string_view target) const {
  std::string relative(target);
  // On POSIX systems a backslash is an ordinary character in a file name; unconverted,
  // "help\\manual.txt" would be one oddly named file instead of a file in the folder "help".
  std::replace(relative.begin(), relative.end(), '\\', '/');
  return programFolder_ / relative;
}

std::uint16_t TUpdateScenario::port() const { return server_ ? server_->port() : 0; }

std::string TUpdateScenario::versionsXml() const {
  pugi::xml_document document;
  pugi::xml_node versions = document.append_child("versions");
  for (const TSamplePackage& package : packages) {
    pugi::xml_node element = versions.append_child("package");
    element.append_attribute("id") = package.id.c_str();
    if (package.byDefault) element.append_attribute("default") = "T";
    element.append_child("name").text() = package.name.c_str();
    element.append_child("description").text() = (package.name + ", as the server offers it").c_str();
    for (const TSampleFile& file : package.files) {
      pugi::xml_node entry = element.append_child("file");
      entry.append_attribute("name") = file.target.c_str();
      if (!file.vduf.empty()) entry.append_attribute("vduf") = file.vduf.c_str();
      entry.append_attribute("required") = file.version.c_str();
      // Counts the main file alone, unpacked. For "reports" the size of report.dat is left out
      // here but is part of packSize, which measures the whole built package.
      entry.append_attribute("fileSize") = static_cast<unsigned long long>(file.content.size());
      // start() builds the package again for the server, so this size fits only while the sample
      // stays unchanged between the two.
      entry.append_attribute("packSize") = static_cast<unsigned long long>(packageBytes(file).size());
      if (!file.action.empty()) entry.append_attribute("action") = file.action.c_str();
    }
    if (package.id == "oldplugin") {
      // A name that leads out of the program folder: the installer must neither install nor remove it.
      pugi::xml_node hostile = element.append_child("file");
      // Resolves to one level above the program folder. The entry exists in the list only: it is
      // not in packages, so start() adds no package for it to the server.
      hostile.append_attribute("name") = "..\\outside.txt";
      hostile.append_attribute("required") = "1.0";
    }
  }
  std::ostringstream text;
  document.save(text, "  ");
  return text.str();
}

std::string TUpdateScenario::packageBytes(const TSampleFile& file) const {
  auto entry = [&](const std::string& target, std::string_view bytes) {
    return file.lzma ? lzmaEntry(target, bytes) : storedEntry(target, bytes);
  };
  // The named file comes first and the further entries follow in their order, all packed by the
  // same method.
  std::vector<TVdufEntry> entries{entry(file.target, file.content)};
  for (const auto& [target, bytes] : file.moreEntries) entries.push_back(entry(target, bytes));
  return buildPackage(entries);
}

std::string TUpdateScenario::recordingStub(std::string_view title, const fs::path& record) const {
  const std::string path = record.string();
  // The path stands between single quotes in the script, and a quote inside it would end the
  // string early.
  if (path.find('\'') != std::string::npos) throw std::invalid_argument("a quote in " + path);
  // The script writes the argument count, a newline, then each argument closed by a NUL, which
  // unlike a space or newline cannot occur inside an argument. It writes to a ".part" file and
  // renames it, so a reader finds a whole record or none.
  return "#!/bin/sh\n# " + std::string(title) +
         ": a stand-in that records how it was started.\n"
         "{ printf '%s\\n' \"$#\"; printf '%s\\0' \"$@\"; } > '" +
         path + ".part' && mv '" + path + ".part' '" + path + "'\n";
}

// No value means that no usable record came in time, whereas an empty list means a start without
// arguments. The record is left on disk, so another call returns it again until a new start
// replaces it.
std::optional<std::vector<std::string>> TUpdateScenario::waitForRecord(const fs::path& record,
                                                                       std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::error_code ec;
  while (!fs::exists(record, ec)) {
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(10ms);
  }
  const std::string text = readBinaryFile(record);
  const size_t newline = text.find('\n');
  if (newline == std::string::npos) return std::nullopt;
  const size_t count = std::stoul(text.substr(0, newline));
  std::vector<std::string> arguments;
  size_t start = newline + 1;
  // For the record "2\na b\0\0" the count is 2 and reading starts at 2: the first NUL at 5 gives
  // "a b", the next at 6 gives an empty argument. The count also matters for a start without
  // arguments, where printf still writes one NUL that must not become an argument.
  while (arguments.size() < count && start < text.size()) {
    const size_t end = text.find('\0', start);
    if (end == std::string::npos) break;
    arguments.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return arguments;
}

void TUpdateScenario::start() {
  fs::create_directories(programFolder_);
  // The stub's shell redirection does not create folders, so this one must exist before the client
  // is started.
  fs::create_directories(clientRecord().parent_path());

  const QernTestCertificates certificates = makeQernTestCertificates(root_ / "certificates");
  QernTestServerOptions options;
  options.tls = true;
  options.certificateFile = certificates.serverCertificate;
  options.keyFile = certificates.serverKey;
  options.users = {{"", ""}};  // the installer logs in without a user
  server_ = std::make_unique<QernTestServer>(options);
  server_->start();
  setQERNTrustedCAFile(certificates.caCertificate);

  // Built only now, so that it includes the changes made to the samples since construction.
  server_->setVersionsXml(versionsXml());
  for (const TSamplePackage& package : packages) {
    for (const TSampleFile& file : package.files)
      server_->addPackage(file.packageName(), file.version, packageBytes(file));
  }

  auto install = [](const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    writeBinaryFile(path, bytes);
    // Script contents get the execute bit, without which the installed client stub could not be
    // started.
    if (bytes.starts_with("#!")) ::chmod(path.c_str(), 0755);
  };
  for (const TSamplePackage& package : packages) {
    for (const TSampleFile& file : package.files) {
      // A sample without installed content stays absent from the disk and is new to the
      // installation.
      if (file.installed) install(installedPath(file.target), *file.installed);
    }
  }
  for (const auto& [target, bytes] : otherFiles) install(installedPath(target), bytes);
  install(outsideFile(), "a file outside the program folder\n");
  // Comes after the server's start, because port() gives 0 until there is a server.
  storeConnection(programFolder_, kCompany, kHost, std::to_string(port()), kDatabase);
}

}  // namespace vd::test

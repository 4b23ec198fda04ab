// The package model: versions.xml into a tree with statuses from the installed files' versions, check marks
// kept consistent, and the download list the checked packages yield.
#include "installer/PackageModel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <set>

#include <pugixml.hpp>

#include "installer/VersionList.h"
#include "lib/common/vdDispatcher.h"
#include "lib/common/vdSafePaths.h"
#include "tests/lib/common/PEImageBuilder.h"
#include "tests/support/TestSandbox.h"

namespace vd {
namespace {

namespace fs = std::filesystem;

// The download list in memory; a row is downloaded when its package file lies in "autoUpdater".
class TFakeDownloadList : public IVersionDownloadList {
 public:
  explicit TFakeDownloadList(fs::path programFolder) : programFolder_(std::move(programFolder)) {}
  // Both lists are emptied together, so a comparison made after the model builds its list again
  // sees no rows of an earlier build.
  void clear() override {
    downloads.clear();
    uninstalls.clear();
  }
  // The request is recorded whatever the answer is, and the answer comes from the disk: for
  // package "tools" and version "2.0" it is downloaded once "autoUpdater/tools-2.0.vduf" exists in
  // the program folder. A test therefore chooses the state by writing that file before it loads
  // the list.
  TVersionDownloadState addDownload(const TVersionDownloadRequest& request) override {
    downloads.push_back(request);
    return fs::exists(packageFilePath(programFolder_, request.packageName, request.version))
               ? TVersionDownloadState::downloaded
               : TVersionDownloadState::waiting;
  }
  // The file record is left unnamed and dropped; the display name and the target are kept as a
  // pair, so a test can compare a whole row at once.
  void addUninstall(std::string_view displayName, std::string_view targetFile, const TInstallFile*) override {
    uninstalls.emplace_back(std::string(displayName), std::string(targetFile));
  }
  // Keeps the order and any duplicates, so a test that compares the result with a vector also
  // checks the order in which the model added its rows.
  std::vector<std::string> downloadTargets() const {
    std::vector<std::string> targets;
    for (const auto& d : downloads) targets.push_back(d.targetFile);
    return targets;
  }
  // Each request is kept as a copy, but its "file" still points at a record inside the model's
  // tree. It may be followed only while that tree lives.
  std::vector<TVersionDownloadRequest> downloads;
  std::vector<std::pair<std::string, std::string>> uninstalls;

 private:
  fs::path programFolder_;
};

// Creates missing parent folders and replaces a file that is there. Binary mode keeps the size
// exact, which matters where a file's size stands in for its version. The stream is a temporary,
// so the file is flushed and closed before the function returns.
void writeFile(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

// A program file whose version resource says the version ("3.10.0.7").
void writeProgram(const fs::path& file, const std::string& version) {
  // Zeroed first, because sscanf leaves the parts it doesn't find untouched: "3.10" would give 3,
  // 10, 0, 0.
  int parts[4] = {};
  std::sscanf(version.c_str(), "%d.%d.%d.%d", &parts[0], &parts[1], &parts[2], &parts[3]);
  test::PEImageOptions options;
  options.major = static_cast<uint16_t>(parts[0]);
  options.minor = static_cast<uint16_t>(parts[1]);
  options.release = static_cast<uint16_t>(parts[2]);
  options.build = static_cast<uint16_t>(parts[3]);
  // The image holds zero bytes, so the string below is made from a pair of iterators and not from
  // a C string, which would end at the first zero.
  const std::vector<uint8_t> image = test::buildPEImage(options);
  writeFile(file, std::string(image.begin(), image.end()));
}

// A test sets up context_ and the files on disk first and then calls load(), which reads them.
// Later changes to either reach the tree through another load or reload.
class PackageModelTest : public testing::Test {
 protected:
  // The members are initialized in the order of their declaration: the sandbox gives the root for
  // both folders, and the list needs program_, so sandbox_ and program_ must stay declared before
  // list_.
  PackageModelTest() : program_(sandbox_.root() / "program"), working_(sandbox_.root() / "working"), list_(program_) {
    fs::create_directories(program_);
    fs::create_directories(working_);
    context_.programFolder = program_;
    // The language that the "lang" attribute of a package is compared with on a first
    // installation.
    context_.languageCode = "ENU";
  }

  // Replaces the list in the working folder. A tree already loaded doesn't change until it is read
  // again.
  void writeVersions(const std::string& packages) {
    writeFile(working_ / "versions.xml",
              "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<versions>" + packages + "</versions>");
  }

  // Makes a new model each time, so changes to context_ take effect and no turns, left-out files
  // or clicks carry over from the model before. References to nodes and packages of the earlier
  // model are dead afterwards. This form of reloadTree has finished when it returns, so the tree
  // can be examined at once.
  TPackageModel& load() {
    model_ = std::make_unique<TPackageModel>(context_, working_, &list_);
    model_->reloadTree();
    return *model_;
  }

  // A reading that takes its turns, waited for as the user-interface thread does: running the dispatcher's
  // tasks until a tree is shown.
  void reloadAndWait() {
    // The callback writes to this local by reference. That holds because the loop below doesn't
    // leave the function before the callback has run.
    bool shown = false;
    // No fetched document is passed, so the list is read from the working folder. An empty
    // exception pointer in the callback means that the reading succeeded.
    model_->reloadTree(nullptr, [&](std::exception_ptr error) {
      shown = true;
      EXPECT_FALSE(error);
    });
    while (!shown) vdDispatcher().processPending(std::chrono::milliseconds(10));
  }

  // A missing node is reported with its id. The reference belongs to the tree now shown and ends
  // with the next reload.
  TPackageTreeNode& node(const std::string& id) {
    TPackageTreeNode* found = model_->findNode(id);
    EXPECT_NE(found, nullptr) << id;
    return *found;
  }

  // Declared first and so destroyed last, after the model and the list that use its folders.
  // model_ comes last for the same reason: it holds a pointer to list_ and must go before it.
  test::TestSandbox sandbox_;
  fs::path program_, working_;
  TPackageContext context_;
  TFakeDownloadList list_;
  std::unique_ptr<TPackageModel> model_;
};

// ---- Statuses and the download list from installed versions --------------------------------------------

struct StatusCase {
  const char* why;
  const char* files;                                  // "file" elements of one package
  // The keys are paths on the test machine and use forward slashes, while "downloaded" below
  // repeats the targets as the XML spells them, with backslashes.
  std::map<std::string, std::string> installed;       // target -> version, or "raw:" bytes
  TPackageStatus status;
  // A set, so the order isn't compared here. It is not looked at when the expected status is
  // install, because such a package starts unchecked.
  std::set<std::string> downloaded;                   // targets in the download list
  // Put straight into the "package" start tag; the default lets a row leave it out.
  const char* packageAttributes = "";
};

class PackageStatusTest : public PackageModelTest, public testing::WithParamInterface<StatusCase> {};

TEST_P(PackageStatusTest, StatusAndDownloadsFollowTheInstalledVersions) {
  const StatusCase& c = GetParam();
  // The installed files must stand before load(), since the statuses are worked out while the tree
  // is read.
  for (const auto& [target, version] : c.installed) {
    // "raw:" is four characters, so "raw:hello" writes the five bytes "hello": a file without a
    // version resource, whose version is then its size, "5b".
    if (version.starts_with("raw:")) writeFile(program_ / target, version.substr(4));
    else writeProgram(program_ / target, version);
  }
  writeVersions(std::string("<package id=\"p\" ") + c.packageAttributes + "><name>P</name>" + c.files +
                "</package>");
  load();
  ASSERT_EQ(model_->packages().size(), 1u);
  EXPECT_EQ(model_->packages()[0]->status(), c.status) << c.why;
  // A package with a status other than install starts checked, so its outdated files download.
  if (c.status != TPackageStatus::install) {
    // Nobody has clicked yet, so the mark comes from the status alone. The download list is
    // already built by load() and must hold just the outdated or missing files.
    EXPECT_EQ(node("p").checkState, TCheckState::checked) << c.why;
    const std::vector<std::string> targets = list_.downloadTargets();
    EXPECT_EQ(std::set<std::string>(targets.begin(), targets.end()), c.downloaded) << c.why;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Versions, PackageStatusTest,
    testing::Values(
        StatusCase{"nothing installed", R"(<file name="a.exe" required="1.0.0.0"/>)", {}, TPackageStatus::install, {}},
        StatusCase{"installed and current",
                   R"(<file name="a.exe" required="1.0.0.0"/><file name="dlls\b.dll" required="2.0.0.0"/>)",
                   {{"a.exe", "1.0.0.0"}, {"dlls/b.dll", "2.0.0.0"}},
                   TPackageStatus::ok,
                   {}},
        StatusCase{"one file older than required",
                   R"(<file name="a.exe" required="1.0.0.0"/><file name="dlls\b.dll" required="2.0.0.0"/>)",
                   {{"a.exe", "1.0.0.0"}, {"dlls/b.dll", "1.9.0.0"}},
                   TPackageStatus::updateAvailable,
                   {"dlls\\b.dll"}},
        StatusCase{"optional higher than required is the target",
                   R"(<file name="a.exe" required="1.0.0.0" optional="1.2.0.0"/>)",
                   {{"a.exe", "1.1.0.0"}},
                   TPackageStatus::updateAvailable,
                   {"a.exe"}},
        StatusCase{"optional lower than required: required is the target",
                   R"(<file name="a.exe" required="1.2.0.0" optional="1.0.0.0"/>)",
                   {{"a.exe", "1.2.0.0"}},
                   TPackageStatus::ok,
                   {}},
        StatusCase{"some present, some missing: the missing ones download",
                   R"(<file name="a.exe" required="1.0.0.0"/><file name="b.exe" required="1.0.0.0"/>)",
                   {{"a.exe", "1.0.0.0"}},
                   TPackageStatus::installMissing,
                   {"b.exe"}},
        StatusCase{"a forced file newer than its target is a required update, yet equal-or-newer does not download",
                   R"(<file name="a.exe" required="1.0.0.0" force="T"/>)",
                   {{"a.exe", "1.5.0.0"}},
                   TPackageStatus::requiredUpdate,
                   {}},
        StatusCase{"a forced file at its target version is ok",
                   R"(<file name="a.exe" required="1.0.0.0" force=""/>)",
                   {{"a.exe", "1.0.0.0"}},
                   TPackageStatus::ok,
                   {}},
        StatusCase{"force on the package downloads a newer installed file",
                   R"(<file name="a.exe" required="1.0.0.0"/>)",
                   {{"a.exe", "1.5.0.0"}},
                   TPackageStatus::ok,
                   {"a.exe"},
                   "force=\"\""},
        StatusCase{"force on the package leaves an equal file alone",
                   R"(<file name="a.exe" required="1.0.0.0"/>)",
                   {{"a.exe", "1.0.0.0"}},
                   TPackageStatus::ok,
                   {},
                   "force=\"T\""},
        StatusCase{"no version resource: the size version is lower than a dotted target",
                   R"(<file name="readme.txt" required="1.0"/>)",
                   {{"readme.txt", "raw:hello"}},
                   TPackageStatus::updateAvailable,
                   {"readme.txt"}},
        StatusCase{"no version resource: exactly the size version is current",
                   R"(<file name="readme.txt" required="5b"/>)",
                   {{"readme.txt", "raw:hello"}},
                   TPackageStatus::ok,
                   {}},
        // A folder that does not exist is looked at once for all its files; the others are looked at each.
        StatusCase{"files of a missing folder are missing, their neighbours in a folder that exists are found",
                   R"(<file name="dlls\b.dll" required="2.0.0.0"/><file name="new\c.dll" required="1.0.0.0"/>)"
                   R"(<file name="new\d.dll" required="1.0.0.0"/><file name="dlls\e.dll" required="1.0.0.0"/>)",
                   {{"dlls/b.dll", "2.0.0.0"}},
                   TPackageStatus::installMissing,
                   {"new\\c.dll", "new\\d.dll", "dlls\\e.dll"}},
        StatusCase{"a folder named with forward slashes, nested",
                   R"(<file name="sub/deep\f.dll" required="1.0.0.0"/>)",
                   {{"sub/deep/f.dll", "1.0.0.0"}},
                   TPackageStatus::ok,
                   {}}));

TEST_F(PackageModelTest, DownloadRowsCarryTheFileRecordAndTheSizes) {
  writeProgram(program_ / "Vendalore.exe", "3.9.0.0");
  writeVersions(R"(<package id="client" required="T"><name>Client</name>
      <file name="Vendalore.exe" vduf="client" required="3.10.0.7" fileSize="4096" packSize="2048"><name>Program</name></file>
      <file name="dlls\x.dll" required="1.0" packSize="1024"/></package>)");
  load();
  ASSERT_EQ(list_.downloads.size(), 2u);
  const TVersionDownloadRequest& first = list_.downloads[0];
  EXPECT_EQ(first.displayName, "Program");
  EXPECT_EQ(first.packageName, "client");
  EXPECT_EQ(first.version, "3.10.0.7");
  // The further text of a row is the version installed now, not the one to be fetched.
  EXPECT_EQ(first.furtherText, "3.9.0.0");
  EXPECT_EQ(first.fileSize, 4096);
  EXPECT_EQ(first.packedSize, 2048);
  EXPECT_TRUE(first.required);
  // The row points at the model's own file record, through which the list can reach what the
  // request doesn't repeat.
  ASSERT_NE(first.file, nullptr);
  EXPECT_EQ(first.file->name, "Vendalore.exe");
  // No display name of its own: the package's; no vduf: the target's file name; missing: no installed version.
  EXPECT_EQ(list_.downloads[1].displayName, "Client");
  EXPECT_EQ(list_.downloads[1].packageName, "x.dll");
  EXPECT_EQ(list_.downloads[1].furtherText, "");
  // The packed sizes are added, not the unpacked ones: 2048 + 1024 = 3072 bytes, which the text
  // gives as 3 KB.
  EXPECT_EQ(model_->downloadSize(), 3072);
  EXPECT_EQ(model_->downloadSizeText(), "Download: 3 KB");
  EXPECT_TRUE(model_->somethingToUpdate());
  // Neither "client-3.10.0.7.vduf" nor "x.dll-1.0.vduf" lies in "autoUpdater", so both rows are
  // waiting.
  EXPECT_FALSE(model_->downloadsAllPresent());
}

// The package is neither installed, required nor default, and this is no first installation. The
// package file in "autoUpdater" is thus the one thing that can check it.
TEST_F(PackageModelTest, AlreadyDownloadedPackagesCheckTheirPackageAndCountAsPresent) {
  writeVersions(R"(<package id="tools"><name>Tools</name><file name="t.exe" vduf="tools" required="2.0"/></package>)");
  // The name joins the vduf name and the required version with a hyphen, as packageFilePath does.
  // The file must be there before load(), which sets the check mark.
  writeFile(program_ / "autoUpdater" / "tools-2.0.vduf", "x");
  load();
  EXPECT_EQ(node("tools").checkState, TCheckState::checked);
  EXPECT_EQ(list_.downloadTargets(), std::vector<std::string>{"t.exe"});
  EXPECT_TRUE(model_->downloadsAllPresent());
  // What is downloaded still has to be installed, so there is something to update even though
  // nothing is left to fetch.
  EXPECT_TRUE(model_->somethingToUpdate());
}

TEST_F(PackageModelTest, UncheckingAnInstalledPackageListsItsExistingFilesForRemoval) {
  writeProgram(program_ / "a.exe", "1.0.0.0");
  // b.exe is deliberately not installed. One present and one missing file give a status other than
  // install, so the package starts checked and the click below unchecks it.
  writeVersions(R"(<package id="p"><name>P</name><file name="a.exe" required="1.0.0.0"><name>A</name></file>
      <file name="b.exe" required="1.0.0.0"/></package>)");
  load();
  EXPECT_FALSE(model_->removals());
  ASSERT_TRUE(model_->clickCheck(node("p")));
  EXPECT_EQ(node("p").checkState, TCheckState::unchecked);
  EXPECT_TRUE(model_->removals());
  EXPECT_TRUE(list_.downloads.empty());
  // Only a.exe exists, so there is one row; a file that was never there needs no removal. The row
  // has the file's own display name, "A", and not the package's, "P".
  ASSERT_EQ(list_.uninstalls.size(), 1u);
  EXPECT_EQ(list_.uninstalls[0], std::make_pair(std::string("A"), std::string("a.exe")));
  ASSERT_EQ(model_->packagesToRemove().size(), 1u);
  // The second argument says whether the package is checked; the same status reads differently
  // when it is not.
  EXPECT_EQ(statusColumnText(*node("p").package, false), "Uninstall");
}

// ---- The tree and its check marks -------------------------------------------------------------------------

constexpr const char* kNested = R"(
  <package id="suite"><name>Suite</name><description>All of
it</description>
    <package id="mail"><name>Mail</name><file name="mail.dll" required="1.0"/>
      <package id="outlook"><name>Outlook add-in</name><file name="addin.dll" required="1.0"/></package>
    </package>
    <package id="core" required="T"><name>Core</name><file name="core.dll" required="1.0"/></package>
  </package>
  <other id="ignored"/>
  <package id="extra"><file name="extra.dll" required="1.0"/></package>)";

// Covers the shape of the tree and the marks it starts with. Nothing is installed, so every mark
// here comes from the required "core" and its way up to "suite".
TEST_F(PackageModelTest, NestedPackagesBecomeATreeInDocumentOrder) {
  writeVersions(kNested);
  load();
  // The "other" element between the two packages is skipped and leaves no node.
  ASSERT_EQ(model_->root().children.size(), 2u);
  const TPackageTreeNode& suite = *model_->root().children[0];
  EXPECT_EQ(suite.package->name(), "Suite");
  // The line break inside the description is taken out without a space in its place, so "All of"
  // and "it" run together.
  EXPECT_EQ(suite.package->description(), "All ofit");
  ASSERT_EQ(suite.children.size(), 2u);
  EXPECT_EQ(suite.children[0]->package->id(), "mail");
  EXPECT_EQ(suite.children[0]->children[0]->package->id(), "outlook");
  EXPECT_EQ(suite.children[0]->parent, &suite);
  // "extra" has no name element and gets this fallback text.
  EXPECT_EQ(model_->root().children[1]->package->name(), "Unknown package");
  // The package list holds parents before children.
  std::vector<std::string> ids;
  // A parent comes before its children and a whole subtree before the next sibling, which is why
  // "outlook" stands before "core". Code that walks the list can rely on having met the parent
  // already.
  for (const auto& p : model_->packages()) ids.push_back(p->id());
  EXPECT_EQ(ids, (std::vector<std::string>{"suite", "mail", "outlook", "core", "extra"}));
  // A required child makes its parent mixed; a package without files shows no status and the first picture.
  EXPECT_EQ(node("core").checkState, TCheckState::mixed);
  EXPECT_EQ(suite.checkState, TCheckState::mixed);
  // "suite" has no files of its own, so it has no status to show, even though its sub-packages do.
  EXPECT_EQ(statusColumnText(*suite.package, true), "");
  EXPECT_EQ(statusImageIndex(*suite.package), 0);
  EXPECT_EQ(statusImageIndex(*node("core").package), 1);
}

TEST_F(PackageModelTest, CheckingAChildMarksItsAncestorsAndUncheckingAParentClearsTheSubtree) {
  writeVersions(kNested);
  load();
  ASSERT_TRUE(model_->clickCheck(node("outlook")));
  EXPECT_EQ(node("outlook").checkState, TCheckState::checked);
  EXPECT_EQ(node("mail").checkState, TCheckState::mixed);
  EXPECT_EQ(node("suite").checkState, TCheckState::mixed);
  // Checking "outlook" also brings in mail.dll, because its parent "mail" is now mixed and a mixed
  // package downloads its own files. "suite" is mixed too but has no files, and core.dll is there
  // because "core" is required. The rows follow the order of the package list, not that of the
  // clicks.
  EXPECT_EQ(list_.downloadTargets(), (std::vector<std::string>{"mail.dll", "addin.dll", "core.dll"}));

  // A mixed package becomes unchecked with its sub-packages, but a required one stays.
  ASSERT_TRUE(model_->clickCheck(node("suite")));
  EXPECT_EQ(node("suite").checkState, TCheckState::unchecked);
  EXPECT_EQ(node("mail").checkState, TCheckState::unchecked);
  EXPECT_EQ(node("outlook").checkState, TCheckState::unchecked);
  // "suite" now shows unchecked above a child that is still mixed: a click on the parent sets the
  // parent's own mark, and the required child doesn't push it back.
  EXPECT_EQ(node("core").checkState, TCheckState::mixed);
  EXPECT_EQ(list_.downloadTargets(), std::vector<std::string>{"core.dll"});
}

TEST_F(PackageModelTest, ChecksThatAreRefused) {
  writeVersions(kNested);
  load();
  EXPECT_FALSE(model_->clickCheck(node("core"))) << "required";
  EXPECT_EQ(node("core").checkState, TCheckState::mixed);
  // This first click is accepted because it only clears the mark. The next one would have to check
  // "suite", which has no files to install, and is refused.
  ASSERT_TRUE(model_->clickCheck(node("suite")));  // mixed -> unchecked
  EXPECT_FALSE(model_->clickCheck(node("suite"))) << "no files";
  EXPECT_EQ(node("suite").checkState, TCheckState::unchecked);
  EXPECT_FALSE(model_->clickCheck(model_->root())) << "the root is no package";
}

// The same list is loaded twice with only firstInstallation changed, so the difference in the
// marks comes from that flag alone.
TEST_F(PackageModelTest, LanguageAndDefaultCheckOnlyOnAFirstInstallation) {
  const char* packages = R"(<package id="de" lang="DEU"><file name="de.lng" required="1"/></package>
      <package id="en" lang="ENU"><file name="en.lng" required="1"/></package>
      <package id="def" default="T"><file name="d.dll" required="1"/></package>)";
  writeVersions(packages);
  context_.firstInstallation = true;
  load();
  // "DEU" differs from the context's "ENU", so this package stays unchecked even on a first
  // installation.
  EXPECT_EQ(node("de").checkState, TCheckState::unchecked);
  EXPECT_EQ(node("en").checkState, TCheckState::checked);
  EXPECT_EQ(node("def").checkState, TCheckState::checked);

  context_.firstInstallation = false;
  load();
  EXPECT_EQ(node("en").checkState, TCheckState::unchecked);
  EXPECT_EQ(node("def").checkState, TCheckState::unchecked);
  EXPECT_EQ(model_->downloadSize(), 0);
  // With nothing to download the text is empty rather than a size of zero.
  EXPECT_EQ(model_->downloadSizeText(), "");
}

TEST_F(PackageModelTest, PreferredPackagesModeKeepsOnlyPreferredPackagesAndDownloadsAllTheirFiles) {
  writeProgram(program_ / "a.exe", "1.0.0.0");
  writeVersions(R"(<package id="CLIENT"><file name="a.exe" required="1.0.0.0"/>
        <package id="sub"><file name="s.dll" required="1"/></package>
        <package id="lang"><file name="l.lng" required="1"/></package></package>
      <package id="other"><file name="o.dll" required="1"/></package>)");
  context_.preferredPackagesMode = true;
  // "sub" and "other" are not preferred and must vanish; "lang" is preferred and stays, although
  // it sits deeper in the list, under "CLIENT".
  context_.isPreferred = [](std::string_view id) { return id == "CLIENT" || id == "lang"; };
  load();
  std::vector<std::string> ids;
  for (const auto& p : model_->packages()) ids.push_back(p->id());
  EXPECT_EQ(ids, (std::vector<std::string>{"CLIENT", "lang"}));
  // In this mode the choice is taken from the user: each package becomes required and forced,
  // which is why it shows as mixed, and its check box is neither visible nor enabled.
  for (TPackageTreeNode* n : model_->nodes()) {
    EXPECT_FALSE(n->checkEnabled);
    EXPECT_FALSE(n->checkVisible);
    EXPECT_TRUE(n->package->required());
    EXPECT_TRUE(n->package->forceAll());
    EXPECT_EQ(n->checkState, TCheckState::mixed);
  }
  // The current a.exe downloads too: force all.
  EXPECT_EQ(list_.downloadTargets(), (std::vector<std::string>{"a.exe", "l.lng"}));
  EXPECT_FALSE(model_->clickCheck(node("lang")));
}

// ---- Media setups and the early run ---------------------------------------------------------------------

TEST_F(PackageModelTest, MediaPackagesFollowWhatTheSystemNeeds) {
  // The first four flags set up the system and the command line, the last five are what the two
  // media packages must then say. There is no column for the visibility of WMF11, which must equal
  // wmf11Enabled.
  struct Case {
    const char* why;
    bool wmfLoadable, flashInstalled, registration, forceFlash;
    bool wmf11Required, wmf11Enabled, flashRequired, flashForceAll, flashMainRun;
  };
  // In registration mode Flash stays required but leaves the main run. With /forceflash it is
  // required and forced although it is installed, and WMF11 is not affected.
  const Case cases[] = {
      {"everything present", true, true, false, false, false, false, false, false, true},
      {"nothing present", false, false, false, false, true, true, true, false, true},
      {"registration mode: media setups go to the early run", false, false, true, false, true, true, true, false,
       false},
      {"/forceflash", true, true, false, true, false, false, true, true, true},
  };
  writeVersions(R"(<package id="WMF11"><file name="wmf.exe" required="1"/></package>
      <package id="AdobeFlashPlayerAX"><file name="flash.exe" required="1"/></package>)");
  for (const Case& c : cases) {
    // The probes are replaced by functions that answer from the case, so the result doesn't depend
    // on the machine the test runs on.
    TMediaNeeds::TProbes probes;
    probes.windowsMediaLoadable = [&] { return c.wmfLoadable; };
    probes.flashInstalled = [&] { return c.flashInstalled; };
    probes.isWin2K = [] { return false; };
    probes.isWinNT = [] { return true; };
    const TMediaNeeds media(probes, false, c.forceFlash);
    // The context holds a plain pointer to a local of this loop. It must be set before load() and
    // is taken back at the end of the pass, before the object goes.
    context_.media = &media;
    context_.registrationMode = c.registration;
    load();
    const TInstallPackage& wmf = *node("WMF11").package;
    const TInstallPackage& flash = *node("AdobeFlashPlayerAX").package;
    EXPECT_EQ(wmf.required(), c.wmf11Required) << c.why;
    EXPECT_EQ(wmf.enabled(), c.wmf11Enabled) << c.why;
    EXPECT_EQ(wmf.visible(), c.wmf11Enabled) << c.why;
    EXPECT_EQ(flash.required(), c.flashRequired) << c.why;
    EXPECT_EQ(flash.forceAll(), c.flashForceAll) << c.why;
    EXPECT_EQ(flash.mainRun(), c.flashMainRun) << c.why;
    context_.media = nullptr;
  }
}

TEST_F(PackageModelTest, TheEarlyRunTakesTheRequiredPackagesOutsideTheMainRun) {
  TMediaNeeds::TProbes probes;
  probes.windowsMediaLoadable = [] { return false; };
  probes.flashInstalled = [] { return false; };
  probes.isWin2K = [] { return false; };
  probes.isWinNT = [] { return true; };
  const TMediaNeeds media(probes);
  context_.media = &media;
  context_.registrationMode = true;
  // The id is in lower case here and "WMF11" in the test above; both are recognized as the media
  // package.
  writeVersions(R"(<package id="wmf11"><file name="wmf.exe" required="1"/></package>
      <package id="client" required="T"><file name="c.exe" required="1"/></package>)");
  load();
  // wmf.exe is required but belongs to the early run, so the main list leaves it out. After the
  // next call the list holds wmf.exe alone: "client" is required too, but it is part of the main
  // run.
  EXPECT_EQ(list_.downloadTargets(), std::vector<std::string>{"c.exe"});
  model_->buildEarlyRunDownloadList();
  EXPECT_EQ(list_.downloadTargets(), std::vector<std::string>{"wmf.exe"});
}

// A run that finds files placed by another installation leaves them out of the download list: the list is
// made again as it was last made (the main run's from the check marks as they stand, or the early run's),
// without those files, until a new tree is read; the tree, its check marks and statuses stay as they were.
// The reading notes what stood at each target, which the run compares with what stands once it holds the lock.
TEST_F(PackageModelTest, FilesLeftOutStayOutOfTheDownloadListsUntilANewTree) {
  writeProgram(program_ / "a.exe", "1.0.0.0");
  writeVersions(R"(<package id="p" default="T"><name>P</name><file name="a.exe" required="2.0.0.0"/>
      <file name="b.exe" required="1.0.0.0"/></package>
      <package id="q" default="T"><name>Q</name><file name="q.exe" required="1.0.0.0"/></package>)");
  // Without this the default attribute would not check "q", and q.exe would be missing from the
  // first list.
  context_.firstInstallation = true;
  load();
  EXPECT_EQ(list_.downloadTargets(), (std::vector<std::string>{"a.exe", "b.exe", "q.exe"}));
  const TInstallPackage& p = *node("p").package;
  // A missing file has a stamp as well, one that says it doesn't exist. The stamps therefore run
  // parallel to files(), and the same index means the same file.
  ASSERT_EQ(p.installedStamps().size(), 2u);
  EXPECT_EQ(p.installedStamps()[0], fileStampOf(program_ / "a.exe"));
  EXPECT_TRUE(p.installedStamps()[0].exists);
  EXPECT_FALSE(p.installedStamps()[1].exists);

  ASSERT_TRUE(model_->clickCheck(node("q")));
  // A file is named by the address of its record, so the pointer must come from the tree now
  // shown. The call makes the list again at once: a.exe goes because it is left out, q.exe because
  // of the click before.
  model_->leaveOutOfDownloads({&p.files()[0]});
  EXPECT_EQ(list_.downloadTargets(), std::vector<std::string>{"b.exe"});
  EXPECT_EQ(node("q").checkState, TCheckState::unchecked) << "the person's choice stays";
  // The status still counts both files: a.exe is present and b.exe is missing, whatever the
  // download list leaves out.
  EXPECT_EQ(p.status(), TPackageStatus::installMissing);
  // A click makes the list again: the file stays out.
  ASSERT_TRUE(model_->clickCheck(node("q")));
  EXPECT_EQ(list_.downloadTargets(), (std::vector<std::string>{"b.exe", "q.exe"}));

  // The early run's list is made again as the early run's.
  model_->buildEarlyRunDownloadList();
  const std::vector<std::string> early = list_.downloadTargets();
  // No file is added to those left out, but the list is still made again. It must come out as the
  // early run's, not fall back to the main run's rows.
  model_->leaveOutOfDownloads({});
  EXPECT_EQ(list_.downloadTargets(), early);

  // A new tree knows nothing of what was left out of the old one.
  model_->reloadTree();
  EXPECT_EQ(list_.downloadTargets(), (std::vector<std::string>{"a.exe", "b.exe", "q.exe"}));
}

// ---- Loading the list, and lists that are broken or hostile -----------------------------------------------

TEST_F(PackageModelTest, AListBesideTheProgramIsTakenOver) {
  // The working folder has no list yet, so the one beside the program is taken. The root element
  // is "v" here and "versions" elsewhere; its name doesn't matter.
  writeFile(program_ / "versions.xml", R"(<v><package id="a"/></v>)");
  load();
  EXPECT_EQ(model_->packages().size(), 1u);
  EXPECT_TRUE(fs::exists(working_ / "versions.xml"));

  // "versionsInstall.xml" replaces the working list and is used up.
  writeFile(program_ / "versionsInstall.xml", R"(<v><package id="b"/><package id="c"/></v>)");
  load();
  EXPECT_EQ(model_->packages().size(), 2u);
  EXPECT_FALSE(fs::exists(program_ / "versionsInstall.xml"));
}

// A list the fetch has just read is built from as it is, not read again from the working folder; a
// "versionsInstall.xml" beside the program still replaces it.
TEST_F(PackageModelTest, AFetchedListIsBuiltFromAsReadUnlessAnInstallListReplacesIt) {
  // The list on disk and the fetched one use different ids, so findNode tells which of them the
  // tree was built from.
  writeVersions(R"(<package id="onDisk"><file name="d.exe" required="1"/></package>)");
  auto fetched = std::make_shared<pugi::xml_document>();
  ASSERT_TRUE(fetched->load_string(R"(<versions>
      <package id="fetched" required="T"><file name="f.exe" required="1"/></package>
      <package id="second"/></versions>)"));
  // Built by hand, because load() would read the list from the working folder.
  model_ = std::make_unique<TPackageModel>(context_, working_, &list_);
  model_->reloadTree(fetched);
  EXPECT_NE(model_->findNode("fetched"), nullptr);
  EXPECT_EQ(model_->findNode("onDisk"), nullptr);
  EXPECT_EQ(model_->packages().size(), 2u);
  EXPECT_EQ(list_.downloadTargets(), std::vector<std::string>{"f.exe"});

  writeFile(program_ / "versionsInstall.xml", R"(<v><package id="install"/></v>)");
  // The same document is passed a second time, yet the install list wins and is deleted once it
  // has been taken over.
  model_->reloadTree(fetched);
  EXPECT_NE(model_->findNode("install"), nullptr);
  EXPECT_EQ(model_->packages().size(), 1u);
  EXPECT_FALSE(fs::exists(program_ / "versionsInstall.xml"));
}

TEST_F(PackageModelTest, BrokenListsGiveAnEmptyTree) {
  struct Case {
    const char* why;
    std::string bytes;
  };
  const Case cases[] = {
      {"empty file (deleted)", ""},
      {"not XML", "this is no list"},
      {"unclosed element", "<versions><package id=\"a\">"},
      {"root only", "<versions/>"},
  };
  for (const Case& c : cases) {
    // Written anew for each case, because the empty file is deleted by the load. Each case also
    // gets a new model, so an empty tree can't be left over from the case before.
    writeFile(working_ / "versions.xml", c.bytes);
    load();
    // For the unclosed element this means that a list which can't be read to its end is refused as
    // a whole: package "a" doesn't survive as a partial tree.
    EXPECT_TRUE(model_->packages().empty()) << c.why;
    EXPECT_TRUE(model_->root().children.empty()) << c.why;
    EXPECT_TRUE(list_.downloads.empty()) << c.why;
    EXPECT_EQ(fs::exists(working_ / "versions.xml"), !c.bytes.empty()) << c.why << ": only an empty list is deleted";
  }
}

// The tree is built from the file only as the fetch would take it: a list the fetch refuses (here one of more
// files than an installation can have) gives no tree when it is read for "continue" or a tree shown anew.
TEST_F(PackageModelTest, AListTheFetchRefusesGivesNoTree) {
  std::string files;
  // Runs up to and including the limit, so the list has one file too many: 100001 where 100000 are
  // allowed.
  for (size_t i = 0; i <= kMaxVersionListFiles; ++i) {
    files += "<file name=\"many\\f" + std::to_string(i) + "\" required=\"1\"/>";
  }
  writeVersions("<package id=\"many\" default=\"T\">" + files + "</package>");
  std::string reason;
  EXPECT_FALSE(checkVersionList(working_ / "versions.xml", reason));
  EXPECT_NE(reason.find("more than 100000 files"), std::string::npos) << reason;
  // With this flag and the default attribute the package would be checked and its files listed if
  // the tree were built. The empty download list below therefore says something.
  context_.firstInstallation = true;
  load();
  EXPECT_TRUE(model_->packages().empty());
  EXPECT_TRUE(list_.downloads.empty());
}

TEST_F(PackageModelTest, HostileAttributesAreReadSafely) {
  // Six of the ten files are dropped: one has no name, three have targets outside the program
  // folder, one has a vduf name and one a version that would lead out of "autoUpdater". A bad file
  // costs only itself; the package and the other files stay.
  writeVersions(R"(<package><file/>
      <file name="..\..\evil.exe" required="1"/>
      <file name="/etc/passwd" required="1"/>
      <file name="C:\Windows\x.dll" required="1"/>
      <file name="ok1.dll" vduf="..\..\escape" required="1"/>
      <file name="ok2.dll" required="1\..\..\..\x"/>
      <file name="huge.dll" required="1" packSize="99999999999999999999999" fileSize="-5"/>
      <file name="big1.dll" required="1" packSize="9223372036854775807"/>
      <file name="big2.dll" required="1" packSize="9223372036854775807"/>
      <file name="dlls\.\fine.dll" required="1" packSize="12abc"/>
    </package>)");
  context_.firstInstallation = true;
  load();
  ASSERT_EQ(model_->packages().size(), 1u);
  const TInstallPackage& package = *model_->packages()[0];
  // A package without an id gets this one, so it can still be found and clicked.
  EXPECT_EQ(package.id(), "xx");
  EXPECT_EQ(package.name(), "Unknown package");
  std::vector<std::string> names;
  for (const TInstallFile& file : package.files()) names.push_back(file.name);
  // The last name keeps its "." part: it stays inside the program folder and is stored as written,
  // not normalized.
  EXPECT_EQ(names, (std::vector<std::string>{"huge.dll", "big1.dll", "big2.dll", "dlls\\.\\fine.dll"}));
  // A size that is too large for 64 bits, negative, or followed by other characters counts as 0;
  // "12abc" is not read as 12.
  EXPECT_EQ(package.files()[0].packSize, 0);
  EXPECT_EQ(package.files()[0].fileSize, 0);
  EXPECT_EQ(package.files()[3].packSize, 0);
  // Nothing installed and no default: check it by hand; the sizes add up without overflowing.
  ASSERT_TRUE(model_->clickCheck(*model_->nodes()[0]));
  // big1.dll and big2.dll each have the largest 64-bit size. Their sum stops at INT64_MAX instead
  // of wrapping round to a negative number.
  EXPECT_EQ(model_->downloadSize(), INT64_MAX);
}

TEST_F(PackageModelTest, DeepNestingIsCutAtTheDepthLimit) {
  std::string packages;
  constexpr int kDepth = 5000;
  // One package is nested in another without siblings, so the number of packages read equals the
  // depth reached.
  for (int i = 0; i < kDepth; ++i) packages += "<package id=\"p" + std::to_string(i) + "\">";
  packages += "<file name=\"deep.dll\" required=\"1\"/>";
  for (int i = 0; i < kDepth; ++i) packages += "</package>";
  writeVersions(packages);
  load();
  EXPECT_EQ(model_->packages().size(), static_cast<size_t>(kMaxPackageDepth));
  // Checking the deepest node marks every ancestor.
  TPackageTreeNode* deepest = model_->nodes().back();
  // setChecked is used because clickCheck refuses to check a package without files. The top node
  // can only become mixed if the mark climbs through all the levels between.
  model_->setChecked(*deepest, true);
  EXPECT_EQ(model_->root().children[0]->checkState, TCheckState::mixed);
}

TEST_F(PackageModelTest, WithoutADownloaderNoListIsBuilt) {
  writeVersions(R"(<package id="p"><file name="a" required="1"/></package>)");
  TPackageModel model(context_, working_, nullptr);
  model.reloadTree();
  EXPECT_EQ(model.packages().size(), 1u);
  // Without a list there are no rows that could still be waiting, so this is true, while there is
  // nothing to update either.
  EXPECT_TRUE(model.downloadsAllPresent());
  EXPECT_FALSE(model.somethingToUpdate());
}

// ---- A long list, read while the event loop has its turns ---------------------------------------------------

// A package of many files, each named after the package.
std::string manyFiles(const std::string& id, int files) {
  // The targets lie in a folder named after the id, such as "after\f7", so the start of a row's
  // target tells which list it came from. With the default attribute and a first installation the
  // package starts checked and all its files are listed.
  std::string xml = "<package id=\"" + id + "\" default=\"T\"><name>" + id + "</name>";
  for (int i = 0; i < files; ++i) {
    xml += "<file name=\"" + id + "\\f" + std::to_string(i) + "\" required=\"1.0\" packSize=\"5\"/>";
  }
  return xml + "</package>";
}

// While a long list is read and its download list built, the window has turns to paint; what it shows
// meanwhile is the tree before, whole, until the new tree and its list take its place together.
TEST_F(PackageModelTest, TheWindowsTurnsShowTheTreeBeforeUntilTheNewOneIsWhole) {
  context_.firstInstallation = true;
  writeVersions(manyFiles("before", 1));
  load();
  writeVersions(manyFiles("after", 500));
  // One of the 500 files exists, without a version resource and so older than 1.0. It makes the
  // folder exist, so that each file has to be looked at, and it turns the status from install into
  // installMissing, which is checked below.
  writeFile(program_ / "after" / "f7", "an older f7");  // looked at during the reading
  int turns = 0;
  // With an interval of zero a turn comes at each point where the model may give one, so the count
  // doesn't depend on the speed of the machine. The checks in the callback run while the new tree
  // is only half made.
  model_->setTurns({std::chrono::milliseconds(0), [&] {
                      ++turns;
                      ASSERT_EQ(model_->packages().size(), 1u);
                      EXPECT_EQ(model_->root().children.front()->package->id(), "before");
                      EXPECT_EQ(model_->findNode("before")->checkState, TCheckState::checked);
                    }});
  reloadAndWait();
  EXPECT_GE(turns, 3) << "reading, looking at the files and building the list each had turns";
  ASSERT_EQ(model_->packages().size(), 1u);
  EXPECT_EQ(node("after").package->files().size(), 500u);
  EXPECT_EQ(node("after").package->status(), TPackageStatus::installMissing);
  // 499 files are missing and f7 is outdated, so all 500 are listed.
  EXPECT_EQ(list_.downloads.size(), 500u);
  // The rows point into the tree that is shown, so the records must keep their addresses when the
  // new tree takes its place.
  EXPECT_EQ(list_.downloads.front().file, &node("after").package->files().front());
}

// A reading or a download list begun during a turn is newer: it stands, and the reading it interrupted
// leaves the tree and the list to it instead of putting back what it had read.
TEST_F(PackageModelTest, AReadingBegunDuringATurnStands) {
  struct Case {
    const char* why;
    bool nestedReading;  // else a rebuild of the download list (a click)
    // 400 files hold six full groups of 64 (6 * 64 = 384), hence six turns for each of the three
    // stages and 18 in all.
    int turnOfNested;    // a turn every 64 files: 1-6 read the files, 7-12 look at them, 13-18 list them
  };
  const Case cases[] = {
      {"a newer reading during the reading", true, 1}, {"a newer reading while the files are looked at", true, 9},
      {"a newer reading during the list", true, 15},   {"a click's list during the reading", false, 3},
      {"a click's list during the list", false, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    context_.firstInstallation = true;
    writeVersions(manyFiles("before", 1));
    // Makes a new model, so the turns set in the case before are gone and "before" is loaded
    // without interruption.
    load();
    writeVersions(manyFiles("outer", 400));
    int turns = 0;
    model_->setTurns({std::chrono::milliseconds(0), [&] {
                        // The step runs once, at the chosen turn. Turns that come up inside the
                        // nested reading count on past that number, so the step doesn't start
                        // itself again.
                        if (++turns != c.turnOfNested) return;
                        const bool listing =
                            !list_.downloads.empty() && list_.downloads.front().targetFile.starts_with("outer");
                        // Checks that the turn numbers in the table still fit the stages: if the
                        // group size changed, a case could interrupt another stage than its text
                        // says.
                        EXPECT_EQ(listing, c.turnOfNested > 12) << "the new list is under way from turn 13";
                        if (c.nestedReading) {
                          writeVersions(manyFiles("newer", 2));
                          // This form is finished before the turn ends, so the interrupted reading
                          // goes on with a newer tree already in place and has to notice that.
                          model_->reloadTree();
                        } else {
                          // The new tree isn't shown yet, so this list is built from "before".
                          // Like a newer reading it makes the interrupted one give way, even when
                          // that has already put rows of "outer" into the list.
                          model_->buildDownloadList();
                        }
                      }});
    // Returns also when the reading has given way: its callback is still called, and without an
    // error.
    reloadAndWait();
    // If there had been fewer turns, the nested step would not have run and the checks below would
    // prove nothing.
    ASSERT_GE(turns, c.turnOfNested);
    ASSERT_EQ(model_->packages().size(), 1u);
    const std::string shown = model_->packages().front()->id();
    EXPECT_EQ(shown, c.nestedReading ? "newer" : "before");
    // The rows are those of the tree shown, whose records they keep.
    ASSERT_EQ(list_.downloads.size(), model_->packages().front()->files().size());
    // Comparing addresses shows that no row is left that points into the tree given up.
    EXPECT_EQ(list_.downloads.front().file, &model_->packages().front()->files().front());
  }
}

// ---- How a package shows ----------------------------------------------------------------------------------

TEST(PackageStatusDisplay, TextsColoursAndPictures) {
  struct Case {
    TPackageStatus status;
    const char* checkedText;
    TStatusColor checkedColor;
    const char* uncheckedText;
    TStatusColor uncheckedColor;
    int image;
  };
  // An unchecked package with installed files reads "Uninstall" whatever its status. With nothing
  // installed there is nothing to remove, so it reads "No Change".
  const Case cases[] = {
      {TPackageStatus::install, "Install", TStatusColor::navy, "No Change", TStatusColor::silver, 1},
      {TPackageStatus::installMissing, "Install missing parts", TStatusColor::maroon, "Uninstall",
       TStatusColor::navy, 5},
      {TPackageStatus::requiredUpdate, "Required Update", TStatusColor::maroon, "Uninstall", TStatusColor::navy, 4},
      {TPackageStatus::updateAvailable, "Update Available", TStatusColor::navy, "Uninstall", TStatusColor::navy, 3},
      {TPackageStatus::ok, "Ok", TStatusColor::silver, "Uninstall", TStatusColor::navy, 2},
  };
  test::TestSandbox sandbox;
  const fs::path program = sandbox.root();
  for (const Case& c : cases) {
    // Build a one-file package whose installed file gives the status.
    TPackageElement element;
    TInstallFile file;
    file.name = "a.exe";
    file.required = file.optional = "2.0.0.0";
    file.force = c.status == TPackageStatus::requiredUpdate;
    // The record is copied into the list, so changing the name of the local afterwards gives a
    // second file and leaves the first one as it was.
    element.files.push_back(file);
    if (c.status == TPackageStatus::installMissing) {
      file.name = "b.exe";
      element.files.push_back(file);
    }
    // The sandbox is shared by all the cases, so the program file of the case before has to go
    // first.
    fs::remove(program / "a.exe");
    if (c.status != TPackageStatus::install) {
      const char* version = c.status == TPackageStatus::updateAvailable ? "1.0.0.0"
                            : c.status == TPackageStatus::requiredUpdate ? "3.0.0.0"
                                                                         : "2.0.0.0";
      writeProgram(program / "a.exe", version);
    }
    TPackageContext context;
    context.programFolder = program;
    // Built straight from the element, without XML, tree or download list. The files must be in
    // place before this, as the constructor works out the status.
    const TInstallPackage package(element, context);
    // Stops here if the set-up gives another status, since the texts and colours below would then
    // be compared with the wrong row.
    ASSERT_EQ(package.status(), c.status);
    EXPECT_EQ(statusColumnText(package, true), c.checkedText);
    EXPECT_EQ(statusColor(package, true), c.checkedColor);
    EXPECT_EQ(statusColumnText(package, false), c.uncheckedText);
    EXPECT_EQ(statusColor(package, false), c.uncheckedColor);
    EXPECT_EQ(statusImageIndex(package), c.image);
  }
}

TEST(PackageFilePath, NamesFromTheServerStayInAutoUpdater) {
  const fs::path program = "/opt/vendalore";
  EXPECT_EQ(packageFilePath(program, "client", "3.10.0.7"), program / "autoUpdater" / "client-3.10.0.7.vduf");
  // Backslashes are refused on systems too where they are no separators, as the names come from a
  // list written for Windows paths.
  EXPECT_THROW(packageFilePath(program, "..\\..\\x", "1"), EUnsafeFileName);
  // The version becomes part of the file name, so it is checked like the package name.
  EXPECT_THROW(packageFilePath(program, "x", "1/../../../y"), EUnsafeFileName);
  // Joining a path with an absolute one drops the left side in std::filesystem, so such a name
  // would leave "autoUpdater" without any "..".
  EXPECT_THROW(packageFilePath(program, "/etc/x", "1"), EUnsafeFileName);
}

}  // namespace
}  // namespace vd

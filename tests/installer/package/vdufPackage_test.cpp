#include "installer/package/vdufPackage.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "installer/package/vdufPlacement.h"
#include "lib/common/vdScriptedQuestions.h"
#include "platform/ProgramStart.h"
#include "platform/SpecialFolders.h"
#include "tests/installer/support/InstallerFixture.h"
#include "tools/vdufbuilder/VdufBuilder.h"

namespace vd {
namespace {

namespace fs = std::filesystem;
using test::lzmaEntry;
using test::readBinaryFile;
using test::sampleData;
using test::storedEntry;
using test::TVdufEntry;

class vdufPackage : public test::InstallerFixture {
 protected:
  // Writes the package into "autoUpdater", where the downloader puts them.
  fs::path writePackage(const std::vector<TVdufEntry>& entries, const std::string& name = "client-1.0.vduf") {
    return writePackageBytes(test::buildPackage(entries), name);
  }

  fs::path writePackageBytes(const std::string& bytes, const std::string& name = "client-1.0.vduf") {
    fs::create_directories(autoUpdaterFolder());
    const fs::path file = autoUpdaterFolder() / name;
    test::writeBinaryFile(file, bytes);
    return file;
  }

  // Unpacks and places with the test's context, as the argument text names the package.
  bool decompress(std::string_view argument, std::string* error = nullptr) {
    const TUnpackResult result = decompressFile(placement_, argument);
    if (error != nullptr) *error = result.error;
    return result.placed;
  }

  std::string installed(const fs::path& relative) { return readBinaryFile(program_ / relative); }

  // What lies in "autoUpdater" besides the package files.
  std::vector<std::string> leftovers() {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(autoUpdaterFolder())) {
      if (item.path().extension() != ".vduf") names.push_back(item.path().filename().string());
    }
    return names;
  }
};

TEST_F(vdufPackage, InstallsEveryEntryAndDeletesThePackage) {
  const std::string client = sampleData(60000, 1);
  const std::string plugin = sampleData(30000, 2);
  const std::string system = sampleData(5000, 3);
  const fs::path package = writePackage({
      storedEntry("VendaloreClient.exe", client),
      lzmaEntry("dlls\\vdPlugin.dll", plugin, {.lc = 4, .lp = 1, .pb = 2}),
      storedEntry("%SYSTEM%\\vdSystem.dll", system),
      lzmaEntry("%SYSTEM32%/vdSystem32.dll", system),
      storedEntry("help/manual.txt", "manual"),
      storedEntry("empty.txt", ""),
      // Both flatten to the same temporary name "a.b".
      storedEntry("a.b", "the file a.b"),
      storedEntry("a\\b", "the file b in folder a"),
  });
  test::writeBinaryFile(program_ / "VendaloreClient.exe", "old client");

  std::string error;
  ASSERT_TRUE(decompress(package.filename().string(), &error)) << error;
  EXPECT_EQ(installed("VendaloreClient.exe"), client);
  EXPECT_EQ(installed("dlls/vdPlugin.dll"), plugin);
  const fs::path systemFolder = platform::specialFolder(platform::SpecialFolder::system);
  EXPECT_EQ(readBinaryFile(systemFolder / "vdSystem.dll"), system);
  EXPECT_EQ(readBinaryFile(systemFolder / "vdSystem32.dll"), system);
  EXPECT_EQ(installed("help/manual.txt"), "manual");
  EXPECT_TRUE(fs::exists(program_ / "empty.txt"));
  EXPECT_EQ(fs::file_size(program_ / "empty.txt"), 0u);
  EXPECT_EQ(installed("a.b"), "the file a.b");
  EXPECT_EQ(installed("a/b"), "the file b in folder a");
  EXPECT_FALSE(fs::exists(package));
  EXPECT_TRUE(leftovers().empty());
  EXPECT_TRUE(questions_->asked().empty());
}

// Names as long as the file system takes them, measured as it stores them (a character of the code page may
// take two bytes there): the temporary name of an entry, which holds its whole target path, and the new
// file placed beside a target stay within a name's length, and apart when the names differ only at their
// end. A 255-byte folder name once failed with "File name too long".
TEST_F(vdufPackage, TargetsWithNamesAsLongAsTheFileSystemTakesArePlaced) {
  const std::string e127(127, '\xE9');  // "é" in the code page: 254 bytes on the disk
  const std::string f255(255, 'f');
  const std::string h100(100, 'h');
  const std::vector<std::pair<std::string, std::string>> entries = {
      {f255 + "\\notes.txt", "in a folder of 255 bytes"},
      {e127 + "\\notes.txt", "in a folder of 254 bytes of two-byte characters"},
      {"docs\\" + f255, "a file of 255 bytes"},
      {"docs\\" + e127, "a file of 254 bytes of two-byte characters"},
      {h100 + "\\" + h100 + "\\" + h100 + "a", "names that differ only at their end (a)"},
      {h100 + "\\" + h100 + "\\" + h100 + "b", "names that differ only at their end (b)"},
  };
  std::vector<TVdufEntry> package;
  for (const auto& [target, bytes] : entries) package.push_back(storedEntry(target, bytes));
  const fs::path file = writePackage(package);

  std::string error;
  ASSERT_TRUE(decompress(file.filename().string(), &error)) << error;
  for (const auto& [target, bytes] : entries) {
    std::string relative = target;
    std::replace(relative.begin(), relative.end(), '\\', '/');
    EXPECT_EQ(readBinaryFile(program_ / pathFromText(relative)), bytes) << bytes;
  }
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(leftovers().empty());

  // Each temporary name fits, as the file system measures it, with room for a suffix.
  for (const auto& [target, bytes] : entries) {
    EXPECT_LE(pathFromText(temporaryNameOf(target)).string().size(), kLongestTemporaryName) << bytes;
  }
  EXPECT_NE(temporaryNameOf(entries[4].first), temporaryNameOf(entries[5].first));
}

TEST_F(vdufPackage, UnpacksXzLzmaFiles) {
  const fs::path xz = platform::findProgramInPath("xz");
  if (xz.empty()) GTEST_SKIP() << "xz is not installed; the check against xz's LZMA streams is skipped";
  const std::string data = sampleData(300000, 11);
  const fs::path source = sandbox_.root() / "data.bin";
  test::writeBinaryFile(source, data);
  platform::StartOptions options;
  options.wait = true;
  const auto result = platform::startProgram(xz, {"--format=lzma", "--keep", "--force", source.string()}, options);
  ASSERT_TRUE(result.started());
  ASSERT_EQ(result.exitCode, 0);
  const std::string stream = test::lzmaFromAloneFormat(readBinaryFile(source.string() + ".lzma"));

  const fs::path package = writePackage({test::lzmaStreamEntry("xz.bin", stream, static_cast<uint32_t>(data.size()))});
  std::string error;
  ASSERT_TRUE(decompress(package.string(), &error)) << error;
  EXPECT_EQ(installed("xz.bin"), data);
}

TEST_F(vdufPackage, UnpacksPythonLzmaFiles) {
  // Written by tests/installer/data/make_python_fixture.py, with its own CRC and Python's lzma module.
  const fs::path package =
      writePackageBytes(readBinaryFile(test::testDataFolder() / "python_lzma.vduf"), "python-1.0.vduf");
  std::string error;
  ASSERT_TRUE(decompress("python-1.0.vduf", &error)) << error;
  const std::string stored = installed("python/stored.txt");
  EXPECT_GT(stored.size(), 4096u);
  EXPECT_TRUE(stored.starts_with("line 0000: "));
  EXPECT_EQ(installed("python/lzma-default.txt"), stored);
  EXPECT_EQ(installed("python/lzma-lc1-lp2-pb0.txt"), stored);
}

TEST_F(vdufPackage, BadDataLeavesTheInstallationUntouched) {
  const std::string data = sampleData(20000, 4);
  TVdufEntry flipped = lzmaEntry("dlls\\vdPlugin.dll", data);
  flipped.block[9 + 4 + 100] ^= 0x10;  // a byte of the first chunk's data
  TVdufEntry badProperties =
      test::lzmaStreamEntry("dlls\\vdPlugin.dll", test::withLzmaHeader(test::lzmaEncode(data), 225, 1 << 16), 20000);
  TVdufEntry badDictionary =
      test::lzmaStreamEntry("dlls\\vdPlugin.dll", test::withLzmaHeader(test::lzmaEncode(data), 0x5D, 33554433), 20000);
  TVdufEntry truncated = storedEntry("dlls\\vdPlugin.dll", data);
  truncated.size += 1;

  const std::tuple<const char*, TVdufEntry, const char*> cases[] = {
      {"a flipped byte", flipped, "Compressed block is corrupted"},
      {"a properties byte of 225", badProperties, "lzma: Compressed data is corrupted (3)"},
      {"a dictionary of 33,554,433 bytes", badDictionary, "lzma: Compressed data is corrupted (7)"},
      {"stored data shorter than the entry", truncated, "Compressed block is corrupted"},
  };
  fs::create_directories(program_ / "dlls");
  test::writeBinaryFile(program_ / "dlls" / "vdPlugin.dll", "old plugin");
  for (const auto& [why, bad, message] : cases) {
    // A good entry before the bad one: nothing is placed until every entry is unpacked.
    const fs::path package = writePackage({storedEntry("first.txt", "first"), bad});
    std::string error;
    EXPECT_FALSE(decompress(package.string(), &error)) << why;
    EXPECT_EQ(error, std::string(message) + "; the package is damaged and will be downloaded again") << why;
    EXPECT_EQ(installed("dlls/vdPlugin.dll"), "old plugin") << why;
    EXPECT_FALSE(fs::exists(program_ / "first.txt")) << why;
    // It would fail the same way on every run: the next one downloads it again.
    EXPECT_FALSE(fs::exists(package)) << why;
    EXPECT_TRUE(leftovers().empty()) << why;
  }
}

TEST_F(vdufPackage, RefusesTargetsOutsideTheProgramFolder) {
  const char* const hostile[] = {
      "..\\..\\x",
      "..\\..\\vdufOut",
      "../vdufOut",
      "dlls\\..\\..\\vdufOut",
      "\\vdufOut",
      "/vdufOut",
      "C:\\vdufOut",
      "C:vdufOut",
      "vdufOut:stream",
      "%SYSTEM%..\\vdufOut",
      "%SYSTEM%\\..\\vdufOut",
      "dlls\\%SYSTEM%\\vdufOut",
      "%SYSTEM%",
      "",
      "dlls\\",
      ".",
      "dlls\\vdufOut\x01.dll",
      "dlls\\vdufOut?.dll",
  };
  for (const char* name : hostile) {
    const fs::path package = writePackage({storedEntry("first.txt", "first"), storedEntry(name, "bad")});
    std::string error;
    EXPECT_FALSE(decompress(package.string(), &error)) << name;
    EXPECT_TRUE(error.starts_with("Refused package entry")) << name << ": " << error;
    EXPECT_TRUE(fs::exists(package)) << name;
    EXPECT_FALSE(fs::exists(program_ / "first.txt")) << name;
    EXPECT_TRUE(leftovers().empty()) << name;
  }
  EXPECT_FALSE(fs::exists(sandbox_.root() / "vdufOut"));
  EXPECT_FALSE(fs::exists(sandbox_.root().parent_path() / "vdufOut"));
}

TEST_F(vdufPackage, SystemEntriesUnpackUnderTheirExpandedName) {
  const fs::path package = writePackage({storedEntry("%SYSTEM%\\vdSystem.dll", "system")});
  const fs::path temp = sandbox_.root() / "unpack";
  fs::create_directories(temp);
  TPackage unpacked(TUnpackFolder(temp), package);
  ASSERT_EQ(unpacked.Files().size(), 1u);
  const std::string expanded = (platform::specialFolder(platform::SpecialFolder::system) / "vdSystem.dll").string();
  const TCompressFile& entry = unpacked.Files()[0];
  EXPECT_EQ(expandTargetName(entry.SourceName),
            platform::specialFolder(platform::SpecialFolder::system).string() + "\\vdSystem.dll");
  std::string flattened = expanded;
  for (char& c : flattened) {
    if (c == '/') c = '.';
  }
  // Under a name of its own that starts with the flattened target name.
  EXPECT_EQ(entry.TempFileName.parent_path(), temp);
  EXPECT_TRUE(entry.TempFileName.filename().string().starts_with("." + flattened + kUnpackMark))
      << entry.TempFileName;
  EXPECT_EQ(readBinaryFile(entry.TempFileName), "system");
  EXPECT_EQ(temporaryNameOf("C:\\Windows\\system\\x.dll"), "C..Windows.system.x.dll");
}

TEST_F(vdufPackage, ReportsProgressWhileUnpackingAndPlacing) {
  std::vector<std::tuple<std::string, int64_t, int64_t>> reports;
  placement_.progress = [&](const std::string& name, int64_t done, int64_t total) {
    reports.emplace_back(name, done, total);
  };
  const fs::path package = writePackage({lzmaEntry("dlls\\big.dll", sampleData(20000, 5))});
  ASSERT_TRUE(decompress(package.string()));
  const std::vector<std::tuple<std::string, int64_t, int64_t>> expected = {
      {"dlls\\big.dll", 0, 20000},
      {"dlls\\big.dll", 8096, 20000},
      {"dlls\\big.dll", 16192, 20000},
      {"dlls\\big.dll", 20000, 20000},
      {(program_ / "dlls" / "big.dll").string(), -1, -1},
  };
  EXPECT_EQ(reports, expected);
}

TEST_F(vdufPackage, PlacesBelowABaseFolder) {
  writePackage({storedEntry("file.txt", "in the base folder")}, "base-1.0.vduf");
  ASSERT_TRUE(decompress("base-1.0.vduf*sub\\dir"));
  EXPECT_EQ(installed("sub/dir/file.txt"), "in the base folder");

  const fs::path package = writePackage({storedEntry("file.txt", "x")}, "base-1.1.vduf");
  std::string error;
  EXPECT_FALSE(decompress("base-1.1.vduf*..\\outside", &error));
  EXPECT_TRUE(error.starts_with("Refused package entry")) << error;
  EXPECT_TRUE(fs::exists(package));
  EXPECT_TRUE(leftovers().empty()) << "a refused base folder is known before anything is unpacked";
}

// Someone who may write into the program folder plants links where unpacking and placement write.
TEST_F(vdufPackage, PlantedLinksAreNeitherWrittenThroughNorPlaced) {
  const fs::path outside = sandbox_.root() / "outside";
  fs::create_directories(outside);
  test::writeBinaryFile(outside / "victim.exe", "victim");

  // A link at the name an entry's data once took in "autoUpdater": the unpacking makes a file of its own
  // elsewhere, and neither writes through the link nor places it (nor removes what is not its own).
  fs::create_directories(autoUpdaterFolder());
  fs::create_symlink(outside / "victim.exe", autoUpdaterFolder() / "client.exe");
  fs::path package = writePackage({storedEntry("client.exe", "new client")});
  std::string error;
  EXPECT_TRUE(decompress(package.string(), &error)) << error;
  EXPECT_EQ(readBinaryFile(outside / "victim.exe"), "victim");
  EXPECT_FALSE(fs::is_symlink(program_ / "client.exe"));
  EXPECT_EQ(installed("client.exe"), "new client");
  EXPECT_EQ(leftovers(), std::vector<std::string>{"client.exe"});
  fs::remove(autoUpdaterFolder() / "client.exe");

  // A folder link that leads out: the package is refused, nothing is written outside, and the temporary
  // files go.
  fs::create_directory_symlink(outside, program_ / "dlls");
  package = writePackage({storedEntry("first.txt", "first"), storedEntry("dlls\\x.dll", "x")});
  EXPECT_FALSE(decompress(package.string(), &error));
  EXPECT_TRUE(error.starts_with("Refused target")) << error;
  EXPECT_FALSE(fs::exists(outside / "x.dll"));
  EXPECT_TRUE(fs::exists(package));
  EXPECT_TRUE(leftovers().empty());
  fs::remove(program_ / "dlls");

  // An "autoUpdater" that is a link to somewhere else is not unpacked into.
  fs::rename(autoUpdaterFolder(), program_ / "autoUpdater.real");
  fs::create_directory_symlink(outside, autoUpdaterFolder());
  test::writeBinaryFile(outside / "client-2.0.vduf", test::buildPackage({storedEntry("client.exe", "2.0")}));
  EXPECT_FALSE(decompress("client-2.0.vduf", &error));
  EXPECT_TRUE(error.starts_with("Refused the folder")) << error;
  EXPECT_EQ(installed("client.exe"), "new client");
  EXPECT_EQ(readBinaryFile(outside / "victim.exe"), "victim");
  EXPECT_FALSE(fs::exists(outside / "client.exe"));
  fs::remove(autoUpdaterFolder());
  fs::rename(program_ / "autoUpdater.real", autoUpdaterFolder());
}

// "autoUpdater" swapped again and again for a link to a folder outside while a large package is unpacked and
// placed: whatever the unpacking makes, renames or deletes, it does in the folder it opened, never outside.
TEST_F(vdufPackage, AnUnpackFolderSwappedForALinkLeadsNothingOutside) {
  const fs::path outside = sandbox_.root() / "outside";
  const fs::path link = program_ / "autoUpdater.link";
  fs::create_directories(outside);
  fs::create_directory_symlink(outside, link);
  std::vector<std::string> data;
  std::vector<TVdufEntry> entries;
  for (int i = 0; i < 6; ++i) {
    data.push_back(sampleData(1 << 19, i));
    entries.push_back(storedEntry("big" + std::to_string(i) + ".bin", data.back()));
  }
  const std::string bytes = test::buildPackage(entries);
  // What the outside folder holds: the package under its name and files under the temporary names.
  test::writeBinaryFile(outside / "client-9.0.vduf", bytes);
  for (int i = 0; i < 6; ++i) test::writeBinaryFile(outside / ("big" + std::to_string(i) + ".bin"), "outside");
  // Names with sizes and digests of the contents, so that a difference reads in a few lines.
  auto snapshot = [&] {
    std::map<std::string, std::pair<size_t, size_t>> files;
    for (const auto& item : fs::directory_iterator(outside)) {
      const std::string content = readBinaryFile(item.path());
      files[item.path().filename().string()] = {content.size(), std::hash<std::string>()(content)};
    }
    return files;
  };
  const auto before = snapshot();
  // The folder and the link trade places atomically, so that "autoUpdater" is always one of the two.
  auto exchange = [&] {
    return ::renameat2(AT_FDCWD, autoUpdaterFolder().c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE) == 0;
  };

  int placed = 0;
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    test::writeBinaryFile(autoUpdaterFolder() / "client-9.0.vduf", bytes);
    std::atomic<bool> done{false};
    int swaps = 0;
    std::thread swapper([&] {
      while (!done) {
        if (exchange()) ++swaps;
        std::this_thread::yield();
      }
    });
    std::string error;
    const bool ok = decompress("client-9.0.vduf", &error);
    done = true;
    swapper.join();
    if (swaps % 2 != 0) {
      ASSERT_TRUE(exchange());
    }
    ASSERT_FALSE(fs::is_symlink(autoUpdaterFolder()));

    EXPECT_EQ(snapshot(), before) << "nothing outside was written, replaced or deleted";
    if (ok) {
      ++placed;
      for (int i = 0; i < 6; ++i) EXPECT_TRUE(installed("big" + std::to_string(i) + ".bin") == data[i]) << i;
    } else {
      EXPECT_TRUE(error.starts_with("Refused the folder")) << error;
    }
  }
  EXPECT_GT(placed, 0) << "a folder opened before the swap is unpacked into as it was";
}

// An entry whose target is the package file itself would be placed and then deleted with the package: the
// package is refused as a whole, before anything is placed.
TEST_F(vdufPackage, AnEntryInThePackagesOwnPlaceIsRefused) {
  for (const char* name : {"autoUpdater\\client-1.0.vduf", "autoUpdater/./client-1.0.vduf"}) {
    const std::string bytes = test::buildPackage({storedEntry("first.txt", "first"), storedEntry(name, "entry")});
    const fs::path package = writePackageBytes(bytes);
    std::string error;
    EXPECT_FALSE(decompress(package.string(), &error)) << name;
    EXPECT_NE(error.find("would take the place of the installer's own \"autoUpdater\""), std::string::npos)
        << name << ": " << error;
    EXPECT_EQ(readBinaryFile(package), bytes) << name;
    EXPECT_FALSE(fs::exists(program_ / "first.txt")) << name;
    EXPECT_TRUE(leftovers().empty()) << name;
  }
  // Below a base folder the same name is another file.
  const fs::path package = writePackage({storedEntry("autoUpdater\\client-1.0.vduf", "entry")});
  EXPECT_TRUE(decompress(package.string() + "*sub"));
  EXPECT_EQ(installed("sub/autoUpdater/client-1.0.vduf"), "entry");
  EXPECT_FALSE(fs::exists(package));
}

TEST_F(vdufPackage, AFileThatStaysLockedKeepsThePackage) {
  // The user answers No: one last attempt, then the entry is given up; the other entries are placed.
  questions_->answer("installer.fileLocked", IDNO);
  placement_.isLocked = [&](const fs::path& file) { return file == program_ / "locked.dll"; };
  test::writeBinaryFile(program_ / "locked.dll", "old");
  const fs::path package = writePackage({storedEntry("locked.dll", "new"), storedEntry("free.dll", "new")});
  std::string error;
  EXPECT_FALSE(decompress(package.string(), &error));
  EXPECT_EQ(error, "Not every file of the package could be placed");
  EXPECT_EQ(installed("locked.dll"), "old");
  EXPECT_EQ(installed("free.dll"), "new");
  EXPECT_TRUE(fs::exists(package));
  EXPECT_EQ(questions_->timesAsked("installer.fileLocked"), 1);

  // The next run, with the file free again, completes the package.
  placement_ = makePlacement();
  EXPECT_TRUE(decompress(package.string(), &error)) << error;
  EXPECT_EQ(installed("locked.dll"), "new");
  EXPECT_FALSE(fs::exists(package));
}

// A stop while a package is placed (Cancel, the program's end) places no further entry: every file is the old
// one or the new one whole, nothing unpacked is left beside the package, which is kept for a later run.
TEST_F(vdufPackage, AStopPlacesNoFurtherEntryAndKeepsThePackage) {
  std::stop_source stop;
  placement_.stop = stop.get_token();
  // The first entry is in use until the stop comes.
  placement_.isLocked = [&](const fs::path& file) {
    if (file != program_ / "first.dll") return false;
    stop.request_stop();
    return true;
  };
  for (const char* name : {"first.dll", "second.dll"}) test::writeBinaryFile(program_ / name, "old");
  const fs::path package = writePackage({storedEntry("first.dll", "new"), storedEntry("second.dll", "new")});
  const TUnpackResult result = unpackAndPlace(placement_, package);
  EXPECT_FALSE(result.placed);
  EXPECT_TRUE(result.stopped);
  EXPECT_FALSE(result.packageDeleted);
  EXPECT_EQ(installed("first.dll"), "old");
  EXPECT_EQ(installed("second.dll"), "old");
  EXPECT_TRUE(fs::exists(package));
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
  EXPECT_TRUE(questions_->asked().empty());

  // Stopped while the package is unpacked: nothing is placed and nothing unpacked stays.
  placement_ = makePlacement();
  std::stop_source unpacking;
  placement_.stop = unpacking.get_token();
  placement_.progress = [&](const std::string&, int64_t, int64_t) { unpacking.request_stop(); };
  const TUnpackResult early = unpackAndPlace(placement_, package);
  EXPECT_TRUE(early.stopped);
  EXPECT_EQ(installed("first.dll"), "old");
  EXPECT_TRUE(fs::exists(package));
  EXPECT_EQ(leftovers(), std::vector<std::string>{});

  // The next run places the whole package.
  placement_ = makePlacement();
  EXPECT_TRUE(unpackAndPlace(placement_, package).placed);
  EXPECT_EQ(installed("first.dll"), "new");
  EXPECT_EQ(installed("second.dll"), "new");
}

// Files placing leaves at names of its own anywhere in the program folder: a new file on its way to its
// target's name, an old one kept until its package stands.
std::vector<std::string> placingLeftovers(const fs::path& program) {
  std::vector<std::string> left;
  for (const auto& item : fs::recursive_directory_iterator(program)) {
    const std::string name = item.path().filename().string();
    if (name.find(".vdnew-") != std::string::npos || name.find(".vdold-") != std::string::npos) {
      left.push_back(item.path().lexically_relative(program).string());
    }
  }
  return left;
}

// A stop (Cancel, the program's end) that comes while a package's files are being placed: the placing is
// slowed by the lock test, which counts the targets and stops the work at one of them. The package is
// finished (placing is local and short); when a file of it is in use after the stop, which is not waited for,
// every file placed is put back as it was. Either way no folder holds part of a package.
TEST_F(vdufPackage, AStopWhilePlacingFinishesThePackageOrPutsItBack) {
  struct Case {
    const char* what;
    int files;
    int stopAt;  // the target (counted from 1) at which the stop comes
    int inUse;   // the target (counted from 1) that is in use; 0: none
    bool placed;
  };
  const Case cases[] = {
      {"21 files, the stop at the 9th", 21, 9, 0, true},
      {"the stop at the first", 3, 1, 0, true},
      {"the stop at the 2nd, the 4th in use", 5, 2, 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(program_);
    fs::create_directories(program_ / "autoUpdater");
    fs::create_directories(program_ / "docs");
    auto nameOf = [](int i) { return "docs/chapter" + std::to_string(i) + ".txt"; };
    std::vector<TVdufEntry> entries;
    for (int i = 1; i <= c.files; ++i) {
      entries.push_back(storedEntry("docs\\chapter" + std::to_string(i) + ".txt", "new " + std::to_string(i)));
      // Every other file stood before; the others are new to the installation.
      if (i % 2 == 1) test::writeBinaryFile(program_ / nameOf(i), "old " + std::to_string(i));
    }
    const fs::path package = writePackage(entries);
    std::stop_source stop;
    placement_ = makePlacement();
    placement_.stop = stop.get_token();
    int targets = 0;
    placement_.isLocked = [&](const fs::path& file) {
      if (file.parent_path() != program_ / "docs") return false;
      const bool inUse = file == program_ / nameOf(c.inUse);
      if (!inUse) ++targets;
      if (targets == c.stopAt) stop.request_stop();
      return inUse;
    };
    const TUnpackResult result = unpackAndPlace(placement_, package);
    EXPECT_EQ(result.placed, c.placed) << result.error;
    EXPECT_EQ(result.stopped, !c.placed);
    for (int i = 1; i <= c.files; ++i) {
      const fs::path file = program_ / nameOf(i);
      const std::string now = fs::exists(file) ? readBinaryFile(file) : "(missing)";
      const std::string before = i % 2 == 1 ? "old " + std::to_string(i) : "(missing)";
      EXPECT_EQ(now, c.placed ? "new " + std::to_string(i) : before) << nameOf(i);
    }
    EXPECT_EQ(fs::exists(package), !c.placed);
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
    EXPECT_EQ(placingLeftovers(program_), std::vector<std::string>{});
    EXPECT_TRUE(questions_->asked().empty());
  }
}

// A package entry named like another package kept in "autoUpdater" unpacks under a name of its own: the
// other package stays whole, and so does the package itself.
TEST_F(vdufPackage, AnEntryNamedLikeAPackageFileLeavesThatPackageAlone) {
  const std::string samples = test::buildPackage({storedEntry("samples.txt", "the samples 2.0")});
  writePackageBytes(samples, "samples-2.0.vduf");
  for (const char* entry : {"samples-2.0.vduf", "samples-2.0.vduf.part", "client-1.0.vduf"}) {
    SCOPED_TRACE(entry);
    const fs::path package = writePackage({storedEntry(entry, std::string("the entry ") + entry)});
    std::string error;
    ASSERT_TRUE(decompress(package.filename().string(), &error)) << error;
    EXPECT_EQ(installed(entry), std::string("the entry ") + entry);
    EXPECT_EQ(readBinaryFile(autoUpdaterFolder() / "samples-2.0.vduf"), samples) << "the other package was lost";
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
  }
  std::string error;
  ASSERT_TRUE(decompress("samples-2.0.vduf", &error)) << error;
  EXPECT_EQ(installed("samples.txt"), "the samples 2.0");
}

// A name that no file system here takes (258 bytes in one element) is no file in use: it is neither tried
// again nor asked about (a retry could never succeed), and the outcome says what is wrong with it.
TEST_F(vdufPackage, ANameTooLongForTheFileSystemIsToldAsSuchAndNotRetried) {
  const std::string x258(258, 'x');
  const fs::path package =
      writePackage({storedEntry("short.txt", "short"), storedEntry("docs\\" + x258, "long"), storedEntry(x258 + "\\a", "in a long folder")});
  const TUnpackResult result = unpackAndPlace(placement_, package);
  EXPECT_FALSE(result.placed);
  EXPECT_TRUE(result.unplaceable);
  EXPECT_EQ(result.error, "Not every file of the package could be placed: \"" + (program_ / "docs" / x258).string() +
                              "\" cannot be placed: File name too long");
  EXPECT_EQ(questions_->timesAsked("installer.fileLocked"), 0);
  EXPECT_TRUE(fs::exists(package));
  EXPECT_EQ(leftovers(), std::vector<std::string>{});

  // A file that could be freed is still asked about, with the system's words when they say more.
  const std::u16string asked = fileLockedQuestion(program_ / "a.dll", EACCES).text;
  EXPECT_NE(asked.find(u"(The system says: Permission denied.)"), std::u16string::npos);
  EXPECT_EQ(fileLockedQuestion(program_ / "a.dll", EBUSY).text.find(u"The system says"), std::u16string::npos);
}

// A target the disk has no room for is not "still in use": the question and the outcome say what happened.
TEST_F(vdufPackage, AFullDiskIsToldAsAFullDisk) {
  questions_->answer("installer.fileLocked", IDNO);
  placement_.failsWith = [&](const fs::path& file) { return file == program_ / "big.dll" ? ENOSPC : 0; };
  test::writeBinaryFile(program_ / "big.dll", "old");
  const fs::path package = writePackage({storedEntry("big.dll", "new"), storedEntry("free.dll", "new")});
  std::string error;
  EXPECT_FALSE(decompress(package.string(), &error));
  EXPECT_EQ(error, "Not every file of the package could be placed: there is not enough space on the disk for \"" +
                       (program_ / "big.dll").string() + "\"");
  ASSERT_EQ(questions_->timesAsked("installer.fileLocked"), 1);
  const std::u16string asked = questions_->asked().back().text;
  EXPECT_NE(asked.find(u"There is not enough space on the disk for the file"), std::u16string::npos);
  EXPECT_EQ(asked.find(u"still in use"), std::u16string::npos);
  EXPECT_EQ(installed("big.dll"), "old");
  EXPECT_EQ(installed("free.dll"), "new");
  EXPECT_TRUE(fs::exists(package));
}

TEST_F(vdufPackage, MissingAndTruncatedPackagesFail) {
  std::string error;
  EXPECT_FALSE(decompress("missing.vduf", &error));
  EXPECT_EQ(error, "No such file or directory");
  const std::string bytes = test::buildPackage({storedEntry("a.txt", "aaaa"), storedEntry("b.txt", "bbbb")});
  for (size_t cut : {size_t(0), size_t(3), size_t(7), size_t(12), bytes.size() - 1}) {
    const fs::path package = writePackageBytes(bytes.substr(0, cut));
    EXPECT_FALSE(decompress(package.string(), &error)) << cut;
    EXPECT_NE(error.find("the package is damaged and will be downloaded again"), std::string::npos) << cut;
    EXPECT_FALSE(fs::exists(package)) << cut << ": a package cut short is fetched again";
    EXPECT_FALSE(fs::exists(program_ / "a.txt")) << cut;
  }
}

}  // namespace
}  // namespace vd

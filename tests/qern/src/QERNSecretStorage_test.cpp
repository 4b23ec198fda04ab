#include "qern/src/QERNSecretStorage.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lib/common/vdDebugMode.h"
#include "lib/common/vdExceptionHooks.h"
#include "platform/Identity.h"
#include "platform/ProgramStart.h"
#include "platform/SpecialFolders.h"
#include "qern/src/QERNExceptions.h"
#include "qern/src/QERNSecretCipher.h"
#include "tests/lib/common/ExceptionText.h"
#include "tests/qern/src/HexText.h"

namespace vd {
namespace {

namespace fs = std::filesystem;
using test::exceptionText;

// The pool's password is the machine identity: a random identifier, a colon and the adapter address.
const std::string kIdentity = "Kq3vZ8rTmW1xYb7NcLp0sDf4GhJ2aEo:52:54:00:12:34:56";
const std::string kOtherIdentity = "Kq3vZ8rTmW1xYb7NcLp0sDf4GhJ2aEo:52:54:00:12:34:57";

std::string readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The plain text of a store file, decrypted here from the file format alone.
std::string decryptStoreFile(const std::string& file, const std::string& password) {
  if (file.size() < 24) return {};
  const std::string salt = file.substr(0, 8);
  const THavalDigest digest = havalDigest256Pass5(salt + password);
  TRijndaelKey key;
  std::copy(digest.begin(), digest.end(), key.begin());
  TRijndaelBlock iv;
  std::copy(file.begin() + 8, file.begin() + 24, iv.begin());
  std::string plain = file.substr(24);
  rijndaelDecryptCBC(key, iv, {reinterpret_cast<std::uint8_t*>(plain.data()), plain.size()});
  return plain;
}

// A store file made here from the format alone, for contents the program would not write itself.
std::string makeStoreFile(const std::string& plain, const std::string& password) {
  std::string file = "saltsalt" + std::string("0123456789abcdef") + plain;
  const THavalDigest digest = havalDigest256Pass5(file.substr(0, 8) + password);
  TRijndaelKey key;
  std::copy(digest.begin(), digest.end(), key.begin());
  TRijndaelBlock iv;
  std::copy(file.begin() + 8, file.begin() + 24, iv.begin());
  rijndaelEncryptCBC(key, iv, {reinterpret_cast<std::uint8_t*>(file.data()) + 24, file.size() - 24});
  return file;
}

class SecretStorage : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = platform::specialFolder(platform::SpecialFolder::appData) / "Vendalore";
    fs::remove_all(folder_);
    file_ = folder_ / "qern.example.com";
    setExceptionReportHooks({}, [this](const std::string& text) {
      std::lock_guard guard(reportsLock_);
      reports_.push_back(text);
    });
  }
  void TearDown() override {
    clearExceptionReportHooks();
    setDebugMode(false);
  }

  std::vector<std::string> reports() {
    std::lock_guard guard(reportsLock_);
    return reports_;
  }

  fs::path folder_;
  fs::path file_;
  std::mutex reportsLock_;
  std::vector<std::string> reports_;
};

// ---- the file and its format ------------------------------------------------------------------------------

TEST_F(SecretStorage, ValuesSurviveAReopenAndTheFileHasTheDocumentedLayout) {
  {
    TQERNSecretStorage store;
    store.open(file_, kIdentity, false);
    EXPECT_EQ(store.loadState(), TSecretStoreLoadState::noFile);
    store.setValue("abc", "efgh");  // the line "abc=efgh\r\n" is 10 bytes
  }
  EXPECT_TRUE(fs::exists(file_)) << "the folder is created when missing";
  const std::string file = readBytes(file_);
  EXPECT_EQ(file.size(), 8u + 16u + 104u + 10u);
  EXPECT_EQ(decryptStoreFile(file, kIdentity), std::string(TQERNSecretStorage::checkMarker()) + "abc=efgh\r\n");
  EXPECT_EQ(file.find("efgh"), std::string::npos) << "nothing is stored in the clear";
  EXPECT_EQ(fs::status(file_).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  TQERNSecretStorage again;
  again.open(file_, kIdentity, false);
  EXPECT_EQ(again.loadState(), TSecretStoreLoadState::loaded);
  EXPECT_EQ(again.getValue("ABC", "none"), "efgh") << "names ignore case";
  EXPECT_EQ(again.getValue("missing", "none"), "none");
  EXPECT_FALSE(again.changed());
}

TEST_F(SecretStorage, TwoSavesOfTheSameContentDifferAndBothLoad) {
  TQERNSecretStorage store;
  store.open(file_, kIdentity, false);
  store.setValue("k", "v");
  const std::string first = readBytes(file_);
  store.setValue("k", "w");
  store.setValue("k", "v");
  const std::string second = readBytes(file_);
  EXPECT_NE(first, second) << "new salt and vector at every save";
  EXPECT_EQ(first.size(), second.size());
  for (const std::string& bytes : {first, second}) {
    writeBytes(file_, bytes);
    TQERNSecretStorage reader;
    reader.open(file_, kIdentity, false);
    EXPECT_EQ(reader.getValue("k"), "v");
  }
}

TEST_F(SecretStorage, WholeStringModeReadsTheTextAsItIs) {
  fs::create_directories(folder_);
  const fs::path profile = folder_ / "profile.vdprof";
  const std::string text = "<profile name=\"x\">\r\n<a value=\"1\"/></profile>";
  writeBytes(profile, makeStoreFile(std::string(TQERNSecretStorage::checkMarker()) + text, kIdentity));
  TQERNSecretStorage store;
  store.open(profile, kIdentity, true);
  EXPECT_EQ(store.wholeText(), text);
  EXPECT_EQ(store.loadState(), TSecretStoreLoadState::loaded) << "a whole text needs no line end";
}

// ---- values -----------------------------------------------------------------------------------------------

TEST_F(SecretStorage, EmptyAndNulValuesRemoveTheLineAndUnchangedValuesDoNotSave) {
  TQERNSecretStorage store;
  store.open(file_, kIdentity, false);
  store.setValue("a", "1");
  store.setValue("b", "2");
  store.setValue("c", "3");
  const std::string before = readBytes(file_);
  store.setValue("a", "1");
  EXPECT_EQ(readBytes(file_), before) << "an unchanged value does not save";
  store.setValue("missing", "");
  EXPECT_EQ(readBytes(file_), before) << "removing an absent line changes nothing";

  store.setValue("a", std::string(1, '\0'));
  store.setValue("b", "");
  EXPECT_EQ(decryptStoreFile(readBytes(file_), kIdentity), std::string(TQERNSecretStorage::checkMarker()) + "c=3\r\n");
  store.setValueBool("t", true);
  store.setValueBool("f", false);
  EXPECT_EQ(store.getValue("t"), "-1");
  EXPECT_EQ(store.getValue("f"), "0");
}

// A line break would split the line on the next load, and "=" in a name would move the value: refused.
TEST_F(SecretStorage, RefusesNamesAndValuesThatWouldNotReadBack) {
  TQERNSecretStorage store;
  store.open(file_, kIdentity, false);
  store.setValue("user", "anna");
  struct Case {
    std::string name, value;
    const char* error;
  } cases[] = {
      {"a=b", "1", "QERNException: The name \"a=b\" cannot be kept in the secret storage: names may not hold "
                   "\"=\", CR or LF."},
      {"a\r\nb", "1", nullptr},
      {"user", "x\r\nD.actualHost=elsewhere",
       "QERNException: The value of \"user\" cannot be kept in the secret storage: values may not hold CR or LF."},
      {"user", "x\ny", nullptr},
  };
  for (const Case& c : cases) {
    const std::string text = exceptionText([&] { store.setValue(c.name, c.value); });
    if (c.error != nullptr) {
      EXPECT_EQ(text, c.error);
    } else {
      EXPECT_NE(text, "no exception") << c.name;
    }
  }
  TQERNSecretStorage reader;
  reader.open(file_, kIdentity, false);
  EXPECT_EQ(reader.getValue("user"), "anna");
  EXPECT_EQ(reader.getValue("D.actualHost", "none"), "none");
}

// ---- batches ----------------------------------------------------------------------------------------------

TEST_F(SecretStorage, ABatchSavesOnceAtItsEnd) {
  TQERNSecretStorage store;
  store.open(file_, kIdentity, false);
  store.lock();
  store.lock();
  store.setValue("a", "1");
  store.setValue("b", "2");
  store.unlock();
  EXPECT_FALSE(fs::exists(file_)) << "nested batches save at the outermost end";
  store.unlock();
  EXPECT_EQ(store.batchCount(), 0);
  EXPECT_FALSE(store.changed());
  TQERNSecretStorage reader;
  reader.open(file_, kIdentity, false);
  EXPECT_EQ(reader.getValue("a") + reader.getValue("b"), "12");
}

TEST_F(SecretStorage, UnlockWithoutLockIsReportedAndLeavesTheCounterAtZero) {
  TQERNSecretStorage store;
  store.open(file_, kIdentity, false);
  store.unlock();
  EXPECT_EQ(store.batchCount(), 0);
  EXPECT_EQ(reports(), std::vector<std::string>{"QERN: error with secret storage"});
  store.lock();
  store.setValue("a", "1");
  store.unlock();
  EXPECT_TRUE(fs::exists(file_)) << "the next batch works as usual";

  setDebugMode(true);
  EXPECT_EQ(exceptionText([&] { store.unlock(); }), "QERNException: QERN: error with secret storage");
  EXPECT_EQ(store.batchCount(), 0);
}

// Batches keep other threads' changes out; single changes wait for the batch instead of racing with it.
TEST_F(SecretStorage, ThreadsChangingOneStoreLoseNoValue) {
  TQERNSecretStorage store;
  store.open(file_, kIdentity, false);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&store, t] {
      for (int batch = 0; batch < 3; ++batch) {
        store.lock();
        for (int i = 0; i < 5; ++i) {
          store.setValue("t" + std::to_string(t) + "." + std::to_string(batch * 5 + i), std::to_string(i));
        }
        store.unlock();
      }
      store.setValue("single" + std::to_string(t), "x");
    });
  }
  for (auto& thread : threads) thread.join();
  TQERNSecretStorage reader;
  reader.open(file_, kIdentity, false);
  for (int t = 0; t < 4; ++t) {
    for (int n = 0; n < 15; ++n) {
      EXPECT_EQ(reader.getValue("t" + std::to_string(t) + "." + std::to_string(n)), std::to_string(n % 5));
    }
    EXPECT_EQ(reader.getValue("single" + std::to_string(t)), "x");
  }
}

// ---- opening ----------------------------------------------------------------------------------------------

TEST_F(SecretStorage, OpenTwiceOnTheSameFileDoesNotReloadButReloadDoes) {
  TQERNSecretStorage writer, reader;
  writer.open(file_, kIdentity, false);
  writer.setValue("a", "1");
  reader.open(file_, kIdentity, false);
  writer.setValue("a", "2");
  reader.open(file_, kIdentity, false);
  EXPECT_EQ(reader.getValue("a"), "1");
  reader.reload();
  EXPECT_EQ(reader.getValue("a"), "2");
  EXPECT_TRUE(reader.isOpen());
  EXPECT_TRUE(reader.isOpenedOn(folder_ / "QERN.Example.COM"));
  EXPECT_FALSE(reader.isOpenedOn(folder_ / "other"));
  EXPECT_FALSE(TQERNSecretStorage().isOpen());
}

TEST_F(SecretStorage, AFileUnderAnotherPasswordGivesAnEmptyStoreAndIsKeptWhenReplaced) {
  {
    TQERNSecretStorage store;
    store.open(file_, kOtherIdentity, false);
    store.setValue("pass", "old secret");
  }
  const std::string original = readBytes(file_);
  TQERNSecretStorage store;
  EXPECT_EQ(exceptionText([&] { store.open(file_, kIdentity, false); }), "no exception");
  EXPECT_EQ(store.getValue("pass", "none"), "none");
  EXPECT_EQ(store.loadState(), TSecretStoreLoadState::foreign);
  EXPECT_NE(store.lastError().find("another password"), std::string::npos) << store.lastError();

  store.setValue("pass", "new secret");
  EXPECT_EQ(readBytes(fs::path(file_.string() + ".unreadable")), original) << "the old file is kept as it was";
  TQERNSecretStorage oldOne;
  oldOne.open(fs::path(file_.string() + ".unreadable"), kOtherIdentity, false);
  EXPECT_EQ(oldOne.getValue("pass"), "old secret");
  TQERNSecretStorage newOne;
  newOne.open(file_, kIdentity, false);
  EXPECT_EQ(newOne.getValue("pass"), "new secret");
  for (const std::string& report : reports()) {
    EXPECT_EQ(report.find("old secret"), std::string::npos) << report;
    EXPECT_EQ(report.find("new secret"), std::string::npos) << report;
  }
}

// Cut or damaged files: an empty store (or the whole lines before a cut), a clear error, no exception, and
// the file kept aside byte for byte when the store is next saved.
TEST_F(SecretStorage, TruncatedAndDamagedFilesAreReportedAndKept) {
  std::string good;
  {
    TQERNSecretStorage store;
    store.open(file_, kIdentity, false);
    store.lock();
    store.setValue("host", "10.0.0.1");
    store.setValue("port", "7113");
    store.setValue("zlast", std::string(30, 'x'));
    store.unlock();
    good = readBytes(file_);
  }
  const std::string marker(TQERNSecretStorage::checkMarker());
  std::string flipped = good;
  flipped[30] = static_cast<char>(flipped[30] ^ 1);
  struct Case {
    std::string bytes;
    TSecretStoreLoadState state;
    const char* errorPart;
    const char* port;  // what reads back
    const char* why;
  } cases[] = {
      {"", TSecretStoreLoadState::damaged, "fewer than its header", "", "empty file"},
      {good.substr(0, 10), TSecretStoreLoadState::damaged, "fewer than its header", "", "cut inside the salt"},
      {good.substr(0, 24), TSecretStoreLoadState::damaged, "fewer than its header", "", "header only"},
      {good.substr(0, 24 + 103), TSecretStoreLoadState::damaged, "fewer than its header", "", "cut in the marker"},
      {flipped, TSecretStoreLoadState::foreign, "another password", "", "a changed bit in the marker"},
      {good.substr(0, good.size() - 3), TSecretStoreLoadState::damaged, "last line is cut off", "7113",
       "cut inside the last line: the lines before its block stay"},
      {good.substr(0, good.size() - 40), TSecretStoreLoadState::damaged, "last line is cut off", "",
       "cut inside the second line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    writeBytes(file_, c.bytes);
    TQERNSecretStorage store;
    EXPECT_EQ(exceptionText([&] { store.open(file_, kIdentity, false); }), "no exception");
    EXPECT_EQ(store.loadState(), c.state);
    EXPECT_NE(store.lastError().find(c.errorPart), std::string::npos) << store.lastError();
    EXPECT_EQ(store.getValue("port"), c.port);
    if (c.state == TSecretStoreLoadState::damaged && c.bytes.size() > 128) {
      EXPECT_EQ(store.getValue("host"), "10.0.0.1");
      EXPECT_EQ(store.getValue("zlast"), "") << "a line in the noise of a cut block is never read";
    }
    EXPECT_FALSE(reports().empty());
    store.setValue("port", "443");
    EXPECT_EQ(readBytes(fs::path(file_.string() + ".unreadable")), c.bytes);
    TQERNSecretStorage reader;
    reader.open(file_, kIdentity, false);
    EXPECT_EQ(reader.getValue("port"), "443");
  }
}

TEST_F(SecretStorage, KeptCopiesNeverReplaceEachOther) {
  fs::create_directories(folder_);
  for (const char* bytes : {"first", "second", "third"}) {
    writeBytes(file_, bytes);
    TQERNSecretStorage store;
    store.open(file_, kIdentity, false);
    store.setValue("a", "1");
  }
  EXPECT_EQ(readBytes(fs::path(file_.string() + ".unreadable")), "first");
  EXPECT_EQ(readBytes(fs::path(file_.string() + ".unreadable-1")), "second");
  EXPECT_EQ(readBytes(fs::path(file_.string() + ".unreadable-2")), "third");
}

TEST_F(SecretStorage, AFileTooLargeForAStoreIsNotRead) {
  fs::create_directories(folder_);
  { std::ofstream(file_, std::ios::binary).put('x'); }
  fs::resize_file(file_, static_cast<std::uintmax_t>(TQERNSecretStorage::kMaxFileSize) + 1);  // sparse
  TQERNSecretStorage store;
  store.open(file_, kIdentity, false);
  EXPECT_EQ(store.loadState(), TSecretStoreLoadState::damaged);
  EXPECT_NE(store.lastError().find("too large"), std::string::npos) << store.lastError();
}

TEST_F(SecretStorage, AFolderInTheFilesPlaceIsUnreadable) {
  fs::create_directories(file_);
  TQERNSecretStorage store;
  store.open(file_, kIdentity, false);
  EXPECT_EQ(store.loadState(), TSecretStoreLoadState::unreadable);
  EXPECT_NE(store.lastError().find("not a file"), std::string::npos) << store.lastError();
}

// ---- failed saves -----------------------------------------------------------------------------------------

TEST_F(SecretStorage, AFailedSaveIsReportedAndRetriedByTheNextSave) {
  fs::create_directories(folder_.parent_path());
  writeBytes(folder_, "a file where the folder should be");
  TQERNSecretStorage store;
  store.open(file_, kIdentity, false);
  EXPECT_EQ(exceptionText([&] { store.setValue("a", "1"); }), "no exception");
  EXPECT_TRUE(store.changed());
  EXPECT_NE(store.lastError().find("Cannot save the secret storage"), std::string::npos) << store.lastError();
  ASSERT_FALSE(reports().empty());

  fs::remove(folder_);
  store.save();
  EXPECT_FALSE(store.changed());
  EXPECT_EQ(store.lastError(), "");
  TQERNSecretStorage reader;
  reader.open(file_, kIdentity, false);
  EXPECT_EQ(reader.getValue("a"), "1");
  for (const auto& entry : fs::directory_iterator(folder_)) {
    EXPECT_EQ(entry.path(), file_) << "no temporary file is left behind";
  }
}

// ---- a restart, and the file as OpenSSL reads it ------------------------------------------------------------

constexpr const char* kChildFileVariable = "VD_SECRET_STORE_CHILD_FILE";
const std::string kChildContent = "D.actualHost=qern.example.com\r\nD.actualPort=7113\r\nD.U.pass=s3cret!\r\n";

// The child: a separate run of this program that writes a store and ends.
class WriteStoreInChild : public testing::Test {
 public:
  void TestBody() override {
    TQERNSecretStorage store;
    store.open(std::getenv(kChildFileVariable), kIdentity, false);
    store.lock();
    store.setValue("D.actualHost", "qern.example.com");
    store.setValue("D.actualPort", "7113");
    store.setValue("D.U.pass", "s3cret!");
    store.unlock();
    EXPECT_EQ(store.lastError(), "");
  }
};

const bool childRegistered = [] {
  if (std::getenv(kChildFileVariable) == nullptr) return false;
  testing::RegisterTest("SecretStorageChild", "Write", nullptr, nullptr, __FILE__, __LINE__,
                        []() -> testing::Test* { return new WriteStoreInChild; });
  return true;
}();

bool runOpenssl(const std::vector<std::string>& arguments) {
  platform::StartOptions options;
  options.wait = true;
  const auto result = platform::startProgram(platform::findProgramInPath("openssl"), arguments, options);
  return result.started() && result.exitCode == 0;
}

TEST_F(SecretStorage, AStoreWrittenByAnotherRunReadsBackAndDecryptsWithOpenssl) {
  fs::create_directories(folder_);
  setenv(kChildFileVariable, file_.c_str(), 1);
  platform::StartOptions options;
  options.wait = true;
  const auto child = platform::startProgram(
      platform::executablePath(), {"--gtest_filter=SecretStorageChild.Write", "--gtest_brief=1"}, options);
  unsetenv(kChildFileVariable);
  ASSERT_TRUE(child.started());
  ASSERT_EQ(child.exitCode, 0);

  TQERNSecretStorage store;
  store.open(file_, kIdentity, false);
  EXPECT_EQ(store.getValue("D.actualHost"), "qern.example.com");
  EXPECT_EQ(store.getValue("d.actualport"), "7113");
  EXPECT_EQ(store.getValue("D.U.pass"), "s3cret!");

  if (platform::findProgramInPath("openssl").empty()) GTEST_SKIP() << "openssl is not installed; not checked with it";
  // The key is HAVAL-256/5 over the salt and the password. Whole blocks are plain CBC; the short last block
  // is one CFB-128 step from the last whole cipher block.
  const std::string file = readBytes(file_);
  const std::string plain = std::string(TQERNSecretStorage::checkMarker()) + kChildContent;
  ASSERT_EQ(file.size(), 24 + plain.size());
  ASSERT_NE(plain.size() % 16, 0u) << "the content is chosen to end in a short block";
  const THavalDigest digest = havalDigest256Pass5(file.substr(0, 8) + kIdentity);
  const std::string key = test::hexText(digest);
  const std::string body = file.substr(24);
  const std::size_t whole = body.size() / 16 * 16;
  const fs::path work = folder_ / "openssl";
  fs::create_directories(work);
  writeBytes(work / "blocks.bin", body.substr(0, whole));
  writeBytes(work / "tail.bin", body.substr(whole));
  const std::string iv = test::hexText(file.substr(8, 16));
  const std::string lastBlock = test::hexText(body.substr(whole - 16, 16));
  ASSERT_TRUE(runOpenssl({"enc", "-d", "-aes-256-cbc", "-nopad", "-K", key, "-iv", iv, "-in",
                          (work / "blocks.bin").string(), "-out", (work / "blocks.txt").string()}));
  ASSERT_TRUE(runOpenssl({"enc", "-d", "-aes-256-cfb", "-K", key, "-iv", lastBlock, "-in", (work / "tail.bin").string(),
                          "-out", (work / "tail.txt").string()}));
  EXPECT_EQ(readBytes(work / "blocks.txt") + readBytes(work / "tail.txt"), plain);
}

}  // namespace
}  // namespace vd

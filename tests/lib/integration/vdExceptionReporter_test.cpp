/*
 * Checks the exception reporter from the call that reports an error to the XML file left in the
 * temporary folder. The fixture installs the reporter in a sandbox, the tests report exceptions or
 * plain texts, and reports() reads the files back in the order of their numbers. Some tests skip
 * the files and look at the report lines directly. The installed hooks and the window for
 * duplicates are shared by the whole program, so the teardown puts both back after each test.
 */
#include "lib/integration/vdExceptionReporter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <pugixml.hpp>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "lib/common/commonFunctions.h"
#include "lib/common/vdExceptions.h"
#include "tests/lib/integration/IntegrationSandbox.h"

namespace vd {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One report as read back from disk. hasStack is kept apart because a missing vdeStack and an
// empty one both read as an empty text.
struct ReportFile {
  fs::path path;
  std::string name;
  bool hasStack = false;
  std::string stack;
  std::string visible;
};

class ExceptionReporterTest : public test::IntegrationSandbox {
 protected:
  void SetUp() override {
    IntegrationSandbox::SetUp();
    installExceptionReporter();
  }
  void TearDown() override {
    uninstallExceptionReporter();
    // Tests set the window to 60 seconds or to zero; without this the next test would inherit that
    // value.
    setDuplicateReportWindow(15s);
    IntegrationSandbox::TearDown();
  }

  static fs::path tempFolder() { return fs::path(GetTempPath()); }

  // The report files of the temporary folder, by number.
  static std::vector<ReportFile> reports() {
    std::vector<std::pair<long, fs::path>> found;
    for (const auto& entry : fs::directory_iterator(tempFolder())) {
      const std::string name = entry.path().filename().string();
      // "vdExcp_" has 7 characters and ".xml" has 4, so a name needs more than 11 to hold a
      // number. "vdExcp_12.xml" has 13, which leaves the two digits from position 7.
      if (name.rfind("vdExcp_", 0) == 0 && name.size() > 11 && name.substr(name.size() - 4) == ".xml")
        found.emplace_back(std::stol(name.substr(7, name.size() - 11)), entry.path());
    }
    // Sorts by number, not by name: as text, 10 would come before 9 and the files would no longer
    // follow the order of the reports.
    std::sort(found.begin(), found.end());
    std::vector<ReportFile> files;
    for (const auto& [number, path] : found) {
      pugi::xml_document document;
      const pugi::xml_parse_result parsed = document.load_file(path.c_str());
      EXPECT_TRUE(parsed) << path << ": " << parsed.description();
      ReportFile file;
      file.path = path;
      file.name = document.child("vdeName").text().get();
      // A missing element converts to false, which tells it from one that is there but empty.
      file.hasStack = document.child("vdeStack");
      file.stack = document.child("vdeStack").text().get();
      file.visible = document.child("vdeVisible").text().get();
      EXPECT_EQ(document.first_child().name(), std::string("vdeName")) << "three elements at the top, no root";
      files.push_back(file);
    }
    return files;
  }
};

void throwConversionError() { throw EConvertError("'12x' is not a valid integer value"); }

TEST_F(ExceptionReporterTest, AThrownExceptionBecomesAReportFileWithNameStackAndVisibleFlag) {
  try {
    throwConversionError();
  } catch (const Exception& e) {
    vd::reportException(e);  // the base library's entry, as any module calls it
  }
  const auto files = reports();
  // Stops the test here when no file was written, since files[0] is read next.
  ASSERT_EQ(files.size(), 1u);
  const ReportFile& file = files[0];
  EXPECT_EQ(file.name, "'12x' is not a valid integer value");
  EXPECT_EQ(file.visible, "False");
  ASSERT_TRUE(file.hasStack);
  EXPECT_NE(file.stack.find("Exception class: EConvertError"), std::string::npos);
  EXPECT_NE(file.stack.find("Exception message: '12x' is not a valid integer value"), std::string::npos);
  EXPECT_NE(file.stack.find("RAW STACK LIST"), std::string::npos);
  // The stack starts at the reporting test, named from the program's own symbols, not inside the reporter.
  EXPECT_NE(file.stack.find("AThrownExceptionBecomesAReportFileWithNameStackAndVisibleFlag"), std::string::npos)
      << file.stack;
  EXPECT_EQ(file.stack.find("vd::buildExceptionLog"), std::string::npos);
  EXPECT_NE(file.stack.find("Open handles per process"), std::string::npos) << "the open-objects table";
  EXPECT_NE(file.stack.find("Memory-System  : Load- "), std::string::npos);
  EXPECT_EQ(fs::status(file.path).permissions() & fs::perms::others_read, fs::perms::none)
      << "reports may hold private data";
}

TEST_F(ExceptionReporterTest, TheCurrentExceptionOfAnyKindIsReported) {
  try {
    throw std::out_of_range("index 7 of 3");
  } catch (...) {
    // Has to run inside the handler, because it picks up the exception being handled at that
    // moment.
    reportExceptionTakeCurrent();
  }
  try {
    throw Exception("plain");
  } catch (...) {
    reportExceptionTakeCurrent();
  }
  reportExceptionTakeCurrent();  // outside a handler: nothing
  const auto files = reports();
  // Exactly two files: the call outside a handler added none.
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].name, "std::out_of_range: index 7 of 3") << "a foreign exception is reported as a text";
  // Only the library's own exceptions get the class line; a standard one has its type in front of
  // the message instead.
  EXPECT_EQ(files[0].stack.find("Exception class:"), std::string::npos);
  EXPECT_EQ(files[1].name, "plain");
  EXPECT_NE(files[1].stack.find("Exception class: Exception"), std::string::npos);
}

TEST_F(ExceptionReporterTest, AbortsAndEmptyHooksReportNothing) {
  vd::reportException(EAbort());
  // An abort stays silent on this path too, even when it is marked visible and carries data.
  reportException(EAbort("stop"), true, "data");
  // From here the base library's entry points have no hook to call. The teardown uninstalls once
  // more, so doing it twice has to be harmless.
  uninstallExceptionReporter();
  vd::reportException(EConvertError("after the end"));
  vd::reportException(std::string("after the end"));
  EXPECT_TRUE(reports().empty());
}

TEST_F(ExceptionReporterTest, TheSameExceptionWithinTheWindowIsReportedOnce) {
  // Long enough that a slow run cannot outlast the window between two calls.
  setDuplicateReportWindow(60s);
  const EListError error("List index out of bounds (5)");
  reportException(error, false, "");
  reportException(error, false, "");
  EXPECT_EQ(reports().size(), 1u) << "the same object, class, message and stack within the window";
  // Same class and same text but a different object, so it does not count as a repeat.
  const EListError other("List index out of bounds (5)");
  reportException(other, false, "");
  EXPECT_EQ(reports().size(), 2u) << "another object is another report";
  setDuplicateReportWindow(0ms);
  reportException(other, false, "");
  EXPECT_EQ(reports().size(), 3u) << "after the window the same exception is reported again";
  // A text report in between forgets the last exception.
  setDuplicateReportWindow(60s);
  vd::reportException(std::string("something else"));
  reportException(other, false, "");
  // Three files so far, one for the text and one for the repeated exception make five. Had the
  // text not cleared the memory of the last exception, the repeat would be dropped and four would
  // remain.
  EXPECT_EQ(reports().size(), 5u);
}

TEST_F(ExceptionReporterTest, ATextReportCarriesTheStackButNoExceptionData) {
  vd::reportException(std::string("ERROR: Nested freeing of TfrmMain"));
  const auto files = reports();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].name, "ERROR: Nested freeing of TfrmMain");
  EXPECT_EQ(files[0].visible, "False");
  EXPECT_NE(files[0].stack.find("RAW STACK LIST"), std::string::npos);
  // A text has no exception object behind it, so the lines on class and message are left out while
  // the stack stays.
  EXPECT_EQ(files[0].stack.find("Exception class"), std::string::npos);
}

TEST_F(ExceptionReporterTest, TheReportTextKeepsItsSectionsInOrder) {
  TReportLines lines;
  // With no exception and default information the variable parts are empty, which shows the fixed
  // frame of the report.
  buildExceptionLog(nullptr, TReportInfo{}, lines);
  const std::string separator(100, '-');
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[0], "Vendalore version: ");
  // Only the start of the line is compared, because the rest varies with the machine's settings;
  // rfind with position 0 matches at the beginning alone.
  EXPECT_EQ(lines[1].rfind("Date Formats ", 0), 0u);
  EXPECT_EQ(lines[2].rfind("Internal Date Formats ", 0), 0u);
  EXPECT_EQ(lines[3], separator) << "the empty exception data still closes with its separator";
  EXPECT_EQ(lines[4].rfind("Stack list, generated ", 0), 0u);
  EXPECT_EQ(lines[5], "(00000000){ ========= RAW STACK LIST ========= } ");
  EXPECT_EQ(lines.back(), separator) << "the empty active-controls section closes the report";
  EXPECT_EQ(std::count(lines.begin(), lines.end(), separator), 5)
      << "exception data, stacks, system, objects and active controls";
  EXPECT_EQ(std::find(lines.begin(), lines.end(), "List of loaded modules:"), lines.end());

  // Asked for, the modules section is built but stays hidden; without options only the fixed sections.
  TReportLines withModules;
  buildExceptionLog(nullptr, TReportInfo{"", roDefault | roModules}, withModules);
  EXPECT_EQ(std::find(withModules.begin(), withModules.end(), "List of loaded modules:"), withModules.end());
  ASSERT_NE(getExceptionHandler().Section("modules"), nullptr);
  // The lines stay in the section object, so they can be read from the handler though the report
  // text omits them.
  EXPECT_FALSE(getExceptionHandler().Section("modules")->Lines().empty());
  TReportLines bare;
  const EConvertError error("x");
  buildExceptionLog(&error, TReportInfo{"worker 12", 0}, bare);
  // The same index held the separator in the report without an exception: the exception data
  // starts right after the three heading lines. The thread line stands between class and message
  // because this report names a thread.
  EXPECT_EQ(bare[3], "Exception class: EConvertError");
  EXPECT_EQ(bare[4], "Thread: worker 12");
  EXPECT_EQ(bare[5], "Exception message: x");
  EXPECT_EQ(std::count(bare.begin(), bare.end(), separator), 5) << "empty sections still show their separator";
}

TEST(appendInternalData, IsCutAtItsLimitAndLosesControlCharacters) {
  struct Case {
    size_t length;
    bool cut;
  };
  // The limits are tested from both sides: 20479 characters keep the plain heading, while 20480
  // already get the one marked as cut.
  for (const Case c : {Case{20479, false}, Case{20480, true}, Case{30000, true}}) {
    TReportLines lines{"stack"};
    appendInternalData(lines, std::string(c.length, 'd'));
    // The call appends a heading and the data as one line, behind the line already there.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], c.cut ? "{ ============== INTERNAL DATA (CUT) ============== }"
                              : "{ ============== INTERNAL DATA ============== }")
        << c.length;
    EXPECT_EQ(lines[2].size(), std::min<size_t>(c.length, kInternalDataLimit)) << c.length;
  }
  TReportLines lines;
  // The tab and \x01 each become a blank, while the line break \r\n is kept. The length 7 counts
  // every character, control characters included.
  appendInternalData(lines, std::string("a\tb\x01\r\nc", 7));
  EXPECT_EQ(lines[1], std::string("a b \r\nc"));
}

TEST_F(ExceptionReporterTest, InternalDataAndVisibleFlagReachTheFile) {
  reportException(EConvertError("bad"), true, "row=1\x02;col=2");
  reportException("plain name", nullptr, 0, "", true);
  const auto files = reports();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].visible, "True");
  // In the file the heading and the data are separate lines, and the \x02 has become a blank.
  EXPECT_NE(files[0].stack.find("{ ============== INTERNAL DATA ============== }\nrow=1 ;col=2\n"), std::string::npos)
      << files[0].stack;
  EXPECT_FALSE(files[1].hasStack) << "a report without stack lines has no vdeStack";
  EXPECT_EQ(files[1].name, "plain name");
}

TEST_F(ExceptionReporterTest, NamesThatAreNoValidXmlTextStillGiveAReadableFile) {
  // Holds markup characters, a control character and a byte that is not valid UTF-8. The checks
  // cover the text before and after the last two and leave open what replaces them.
  reportException("<tag> & \"quotes\" \x01 \xFF end", nullptr, 0, "", false);
  const auto files = reports();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].name.rfind("<tag> & \"quotes\"", 0), 0u);
  EXPECT_NE(files[0].name.find(" end"), std::string::npos);
}

TEST_F(ExceptionReporterTest, NumbersTakenByFilesOrLinksAreSkippedAndNeverWrittenThrough) {
  // The numbering does not start at a fixed value, so a first report is written to learn where it
  // stands.
  const fs::path first = reportExceptionToDisk("probe", nullptr, false);
  ASSERT_FALSE(first.empty());
  const std::string stem = first.stem().string();
  // The stem is "vdExcp_" and the number, so the digits start at position 7.
  const long next = std::stol(stem.substr(7)) + 1;
  auto numbered = [&](long n) { return tempFolder() / ("vdExcp_" + std::to_string(n) + ".xml"); };
  for (long n = next; n < next + 4; ++n) writeFile(numbered(n), "taken");
  const fs::path outside = root() / "outside.txt";
  writeFile(outside, "keep me");
  // Four plain files take next to next + 3 and this link takes next + 4, which makes next + 5 the
  // first free number. Opening the link for writing would overwrite the file outside the folder.
  fs::create_symlink(outside, numbered(next + 4));

  const fs::path written = reportExceptionToDisk("after the taken ones", nullptr, true);
  EXPECT_EQ(written, numbered(next + 5));
  EXPECT_EQ(readFile(outside), "keep me");
  EXPECT_EQ(readFile(numbered(next)), "taken");
}

TEST_F(ExceptionReporterTest, ReportsFromManyThreadsEachGetTheirFile) {
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    // Each thread builds its own exception with its own text, so the check for duplicates drops
    // none. The index is captured by value because the loop variable changes while threads start.
    threads.emplace_back([i] { reportException(EConvertError("worker " + std::to_string(i)), false, ""); });
  }
  // All writers must be finished before the folder is read, or a half-written file could fail to
  // parse.
  for (auto& thread : threads) thread.join();
  const auto files = reports();
  ASSERT_EQ(files.size(), 8u);
  std::vector<std::string> names;
  for (const auto& file : files) names.push_back(file.name);
  // Threads finish in no fixed order, so the names are sorted first; with single digits the text
  // order equals the number order.
  std::sort(names.begin(), names.end());
  for (int i = 0; i < 8; ++i) EXPECT_EQ(names[static_cast<size_t>(i)], "worker " + std::to_string(i));
}

}  // namespace
}  // namespace vd

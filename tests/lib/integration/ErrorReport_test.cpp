/*
 * Follows an error report from its parts to its delivery: the subject line, the XML document, the
 * screen capture and the queued message. The plain tests call the building functions directly. The
 * queue tests start a manager through the MailQueueTest fixture, pass a report to queueErrorReport
 * and then examine what the HTTP stub, the SMTP sink or the work folder received. Fake screenshots
 * replace the real capture, so both the bytes and the failures are known in advance.
 */
#include "lib/integration/ErrorReport.h"

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "lib/common/commonFunctions.h"
#include "tests/lib/integration/MailQueueFixture.h"

namespace vd {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::MailQueueTest;

// The second field is used twice: as the program name in the subject and as the category element
// of the XML.
const TErrorReportApplication kApplication{"4.2.1", "Vendalore", "RUNIDENTITY", false};

// A screen capture that writes known bytes, and remembers where and how.
class FakeScreenshot : public TScreenshot {
 public:
  // Static because the report owns the screenshot object, and the test needs these values without
  // relying on that object still existing. They keep the last save until another one overwrites
  // them.
  static inline fs::path savedTo;
  static inline bool blurred = false;
  void SaveAsJpeg(const fs::path& file, bool blur) override {
    savedTo = file;
    blurred = blur;
    std::ofstream(file, std::ios::binary) << "\xFF\xD8 fake jpeg \xFF\xD9";
  }
};

class FailingSave : public TScreenshot {
 public:
  void SaveAsJpeg(const fs::path&, bool) override { throw EWriteError("disk full"); }
};

// The report's children as "element" or "info:name" / "file:name", in order.
std::vector<std::string> outline(const std::string& xml) {
  pugi::xml_document document;
  // ASSERT_TRUE needs a function returning void, so a parse error is only recorded here and the
  // walk goes on with whatever was read.
  EXPECT_TRUE(document.load_string(xml.c_str()));
  std::vector<std::string> names;
  for (pugi::xml_node child : document.child("report").children()) {
    std::string name = child.name();
    if (name == "info" || name == "file") name += ":" + std::string(child.attribute("name").value());
    names.push_back(name);
  }
  return names;
}

TEST(errorReportSubject, TakesTheFirstLineOfTheDescription) {
  // The first line ends before the CR, so no control character gets into the subject. An empty
  // description still leaves its pair of parentheses.
  EXPECT_EQ(errorReportSubject("New bug", kApplication, u"It crashed\r\nwhen I clicked\nthe button"),
            "New bug in Vendalore v. 4.2.1 (It crashed)");
  EXPECT_EQ(errorReportSubject("socket is not active", kApplication, u""),
            "socket is not active in Vendalore v. 4.2.1 ()");
}

TEST(buildErrorReportXml, ElementsInTheirOrder) {
  TErrorReport report;
  report.typedAddress = u"not an address";
  report.description = u"It crashed \u05D0";
  report.exceptionLines = TReportLines{"Access violation.", "second line"};
  const std::string xml = buildErrorReportXml(report, kApplication, 45000.5, true, "");
  EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u);
  // The order is part of the check, and "info:Uptime" is expected twice. A lookup by name would
  // find just the first of them.
  EXPECT_EQ(outline(xml), (std::vector<std::string>{"sender", "sent", "user", "version", "category", "body",
                                                    "info:Exception", "info:Uptime", "info:ApplicationID", "info:ID",
                                                    "info:User", "info:Server", "info:Last Error", "info:Uptime",
                                                    "file:log.txt", "file:screenshot.jpg"}));
  pugi::xml_document document;
  document.load_string(xml.c_str());
  const pugi::xml_node root = document.child("report");
  EXPECT_STREQ(root.attribute("version").value(), "1.0");
  EXPECT_STREQ(root.child("sender").text().get(), "not an address") << "the typed text stays, valid or not";
  // The time is a day count from 1899-12-30: 45000 is 2023-03-15 and the fraction .5 is noon.
  EXPECT_STREQ(root.child("sent").text().get(), "2023-03-15 12:00");
  EXPECT_STREQ(root.child("version").text().get(), "4.2.1");
  EXPECT_STREQ(root.child("category").text().get(), "Vendalore");
  // U+05D0 is written as the two UTF-8 bytes D7 90.
  EXPECT_STREQ(root.child("body").text().get(), "It crashed \xD7\x90");
  EXPECT_STREQ(root.find_child_by_attribute("info", "name", "Exception").text().get(),
               "Access violation.\nsecond line\n");
  EXPECT_STREQ(root.find_child_by_attribute("info", "name", "ApplicationID").text().get(), "RUNIDENTITY");
  EXPECT_STREQ(root.find_child_by_attribute("file", "name", "screenshot.jpg").attribute("part").value(),
               "screenshot.jpg");

  TErrorReportApplication debug = kApplication;
  debug.debugMode = true;
  TErrorReport plain;
  const auto withoutScreenshot = outline(buildErrorReportXml(plain, debug, 45000, false, ""));
  EXPECT_EQ(withoutScreenshot,
            (std::vector<std::string>{"sender", "sent", "user", "version", "category", "body", "info:Uptime",
                                      "info:ApplicationID", "info:DebugMode", "info:ID", "info:User", "info:Server",
                                      "info:Last Error", "info:Uptime", "file:log.txt"}))
      << "no exception lines, debug mode, no screenshot";
  // An error text takes the place of the screenshot's file element and comes last, as an info
  // element.
  const auto failed = outline(buildErrorReportXml(plain, kApplication, 45000, false, "cannot\xC2\xA0grab"));
  EXPECT_EQ(failed.back(), "info:Screenshot error");
}

TEST(screenshotErrorText, BlanksBecomeNoBreakSpaces) {
  // Each blank becomes U+00A0, the bytes C2 A0 in UTF-8, including the one before the bracketed
  // class name.
  EXPECT_EQ(screenshotErrorText(EOutOfMemory("Out of memory")), "Out\xC2\xA0of\xC2\xA0memory\xC2\xA0[EOutOfMemory]");
}

TEST(takeScreenshot, ReportsAFailedCapture) {
  std::string error;
  // An empty hook means there is no capture at all: the result is null, but that does not count as
  // an error.
  setScreenshotHook({});
  EXPECT_EQ(takeScreenshot(error), nullptr);
  EXPECT_EQ(error, "");
  setScreenshotHook([]() -> std::unique_ptr<TScreenshot> { throw EOSError("no screen"); });
  EXPECT_EQ(takeScreenshot(error), nullptr);
  EXPECT_EQ(error, "no\xC2\xA0screen\xC2\xA0[EOSError]");
  setScreenshotHook([] { return std::make_unique<FakeScreenshot>(); });
  // The error still holds the text of the failed capture before this call, so the empty string
  // expected next shows that a success clears it.
  EXPECT_NE(takeScreenshot(error), nullptr);
  EXPECT_EQ(error, "");
  // The hook outlives the test, so it is removed here to keep later tests from capturing through
  // it.
  setScreenshotHook({});
}

class ErrorReportQueueTest : public MailQueueTest {};

TEST_F(ErrorReportQueueTest, AQueuedReportIsUploadedWithItsXmlLogAndScreenshot) {
  TMailSendingManager& manager = startManager();
  TErrorReport report;
  report.subjectPrefix = "New bug";
  report.typedAddress = u"user@example.com";
  report.description = u"Clicked Send\r\nand it failed";
  report.logLines = TReportLines{"log line 1", "log line 2"};
  report.blurScreenshot = true;
  report.screenshot = std::make_unique<FakeScreenshot>();
  queueErrorReport(manager, report, kApplication);

  ASSERT_TRUE(stub_.waitForRequests(1, 20s));
  // The stub sees the request before the manager has dropped the message, so the emptied queue
  // needs a wait of its own. The checks on the deleted file come after it.
  ASSERT_TRUE(waitUntil([&] { return manager.Count() == 0; }));
  EXPECT_TRUE(FakeScreenshot::blurred);
  EXPECT_EQ(FakeScreenshot::savedTo.parent_path(), fs::path(GetTempPath()).parent_path())
      << "the screenshot goes through the program's own temporary folder";
  EXPECT_NE(FakeScreenshot::savedTo.filename(), "screenshot.jpg") << "under an unpredictable name";
  EXPECT_FALSE(fs::exists(FakeScreenshot::savedTo)) << "and is deleted afterwards";

  const test::HttpRequest request = stub_.requests().front();
  const auto parts = test::parseMultipartForm(request.headers.at("content-type"), request.body);
  // One part for the XML and one for each file it names. The part names match the part attributes
  // in the XML, which is how a receiver pairs them.
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0].name, "report");
  EXPECT_EQ(outline(parts[0].bytes).back(), "file:screenshot.jpg");
  pugi::xml_document document;
  ASSERT_TRUE(document.load_string(parts[0].bytes.c_str()));
  EXPECT_STREQ(document.child("report").child("sender").text().get(), "user@example.com");
  // By default pugixml turns CR LF into LF while parsing, so this compares the text and not the
  // line ends stored in the XML.
  EXPECT_STREQ(document.child("report").child("body").text().get(), "Clicked Send\nand it failed");
  EXPECT_EQ(parts[1].name, "log.txt");
  // The log is compared as raw bytes: every line ends in CR LF, the last one too.
  EXPECT_EQ(parts[1].bytes, "log line 1\r\nlog line 2\r\n");
  EXPECT_EQ(parts[2].name, "screenshot.jpg");
  EXPECT_EQ(parts[2].bytes, "\xFF\xD8 fake jpeg \xFF\xD9");
}

TEST_F(ErrorReportQueueTest, ByMailTheSenderIsTheTypedAddressOnlyWhenValid) {
  TMailSendingManager& manager = startManager(mwSMTP);
  struct Case {
    std::u16string typed;
    std::string from;
  };
  const Case cases[] = {{u"user@example.com", "<user@example.com>"}, {u"my name", "<reporter@example.com>"}};
  size_t delivered = 0;
  for (const auto& c : cases) {
    TErrorReport report;
    report.subjectPrefix = "New bug";
    report.typedAddress = c.typed;
    report.description = u"first line\nsecond";
    report.attachScreenshot = false;
    // A screenshot is supplied although attaching is off, so its absence from the mail is due to
    // the flag and not to a missing picture.
    report.screenshot = std::make_unique<FakeScreenshot>();
    queueErrorReport(manager, report, kApplication);
    // The sink keeps the mails of earlier rounds, so the wait is for the running total: 1, then 2.
    // The newest mail is then the last one.
    ASSERT_TRUE(sink_.waitForAccepted(++delivered, 20s));
    const auto message = sink_.accepted().back();
    // Only the beginning is compared, because SMTP allows parameters after the address in MAIL
    // FROM.
    EXPECT_EQ(message.mailFrom.substr(0, c.from.size()), c.from);
    EXPECT_EQ(message.rcptTo, std::vector<std::string>{"<bugs@example.com>"});
    EXPECT_NE(message.data.find("Subject: New bug in Vendalore v. 4.2.1 (first line)\r\n"), std::string::npos);
    EXPECT_EQ(message.data.find("screenshot.jpg"), std::string::npos) << "without Attach Screenshot";
  }
}

TEST_F(ErrorReportQueueTest, AScreenshotThatCannotBeSavedIsNamedInTheReport) {
  // The test relies on the message staying in the queue with this argument, since it reads the
  // attachments from the message's folder.
  TMailSendingManager& manager = startManager(0);
  TErrorReport report;
  report.screenshot = std::make_unique<FailingSave>();
  queueErrorReport(manager, report, kApplication);
  ASSERT_EQ(manager.Count(), 1u);
  // The queued message's report attachment, read from its folder.
  fs::path reportFile;
  // The name of the message folder is not known here, so the tree is searched. With a single
  // message queued, just one file called "report" is expected.
  for (const auto& entry : fs::recursive_directory_iterator(root() / "work")) {
    if (entry.path().filename() == "report") reportFile = entry.path();
  }
  ASSERT_FALSE(reportFile.empty());
  const std::string xml = readFile(reportFile);
  EXPECT_EQ(outline(xml).back(), "info:Screenshot error");
  // The literal is split because "f" is a hex digit: written together, \xA0f would be read as one
  // escape.
  EXPECT_NE(xml.find("disk\xC2\xA0" "full\xC2\xA0[EWriteError]"), std::string::npos);
  std::ifstream in(reportFile.parent_path() / "log.txt");
  std::string firstLine;
  std::getline(in, firstLine);
  EXPECT_NE(firstLine.find("Open handles per process"), std::string::npos) << "no log given: the objects table";
}

TEST_F(ErrorReportQueueTest, AReportThatCannotBeQueuedSaysWhereItIs) {
  TMailSendingManager& manager = startManager(0);
  TErrorReport report;
  // A folder prefix under a file: the message folder cannot be made.
  writeFile(root() / "work" / "mailTransfer", "a file, not a folder");
  // A try block instead of EXPECT_THROW, so that the text of the exception can be checked as well
  // as its type.
  try {
    queueErrorReport(manager, report, kApplication);
    FAIL() << "queued";
  } catch (const EErrorReportNotQueued& error) {
    EXPECT_NE(std::string(error.what()).find("Cannot create the message folder"), std::string::npos);
  }
  // A failed attempt must leave no entry behind in the queue.
  EXPECT_EQ(manager.Count(), 0u);
}

}  // namespace
}  // namespace vd

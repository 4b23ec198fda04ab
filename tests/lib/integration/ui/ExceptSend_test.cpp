/*
 * Drives the send-report form the way a user would and then reads back what the mail queue kept. A
 * test first hands the modal watcher an action, then calls SendException, which comes back only
 * after that action has closed the form. What was queued is read from disk by onlyReport: the mail
 * file, the XML report and the log. The silent reports pass false as the last argument and open no
 * form. The last test needs neither form nor queue and checks the screenshot's blur and JPEG file
 * directly.
 */
#include "lib/integration/ui/ExceptSend.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include "lib/common/vdRegistryStorage.h"
#include "platform/CodePage.h"
#include "tests/lib/integration/ui/ReportUiFixture.h"

namespace vd {
namespace {

namespace fs = std::filesystem;
using test::ReportUiTest;

// What a queued report holds.
struct QueuedReport {
  fs::path folder;
  std::string mail;  // the "mail" file, as UTF-8
  pugi::xml_document xml;
  std::string log;
  std::vector<std::string> outline;  // the report's children: "element" or "file:name" / "info:name"
};

// Decodes UTF-16 with the low byte first. The first two bytes, the place of a byte-order mark, are
// skipped unchecked; after that the bytes 73 00 give 0x0073, "s". The casts to unsigned char keep
// bytes above 0x7F from being sign-extended. A file that cannot be opened gives an empty text, and
// an odd last byte is dropped.
std::string mailText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  std::u16string text;
  for (size_t i = 2; i + 1 < bytes.size(); i += 2)
    text +=
        static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8));
  return platform::fromWide(text, platform::CP_UTF8);
}

class ExceptSendTest : public ReportUiTest {
 protected:
  // Returns null unless exactly one folder is queued. The EXPECT only records the failure, so
  // callers have to ASSERT the pointer before they use it.
  std::unique_ptr<QueuedReport> onlyReport() {
    const auto folders = queuedFolders();
    EXPECT_EQ(folders.size(), 1u);
    if (folders.size() != 1) return nullptr;
    // Held by pointer because a pugi::xml_document cannot be copied.
    auto report = std::make_unique<QueuedReport>();
    report->folder = folders[0];
    report->mail = mailText(folders[0] / kMailFileName);
    EXPECT_TRUE(report->xml.load_file((folders[0] / "report").c_str()));
    report->log = readFile(folders[0] / "log.txt");
    for (pugi::xml_node child : report->xml.child("report").children()) {
      std::string name = child.name();
      // The name attribute tells entries of the same kind apart: a file element named log.txt
      // becomes "file:log.txt". The order of the document is kept, so back() is the last thing
      // listed.
      if (name == "info" || name == "file") name += ":" + std::string(child.attribute("name").value());
      report->outline.push_back(name);
    }
    return report;
  }
  // A missing element gives an empty string, as pugixml's null nodes do, so an absent element and
  // an empty one look the same here.
  static std::string element(const QueuedReport& report, const char* name) {
    return report.xml.child("report").child(name).text().get();
  }
};

TEST_F(ExceptSendTest, TheUserWritesAReportAndCtrlEnterQueuesIt) {
  const TReportLines exceptionLines{"Access violation."};
  const TReportLines logLines{"log 1", "log 2"};
  // Set up before SendException, since that call does not return while the form is open.
  watchModals([&](QWidget& window) {
    auto& form = dynamic_cast<TfrmSendException&>(window);
    EXPECT_EQ(form.windowTitle(), "Send Detailed Report to the Vendalore Development Team");
    EXPECT_EQ(form.lblAddress->text(), "Enter your E-mail address to receive feedback:");
    EXPECT_TRUE(form.cbAttachScreenshot->isChecked());
    EXPECT_FALSE(form.cbBlurScreenshot->isChecked());
    EXPECT_FALSE(form.btnEditImage->isVisible());
    EXPECT_TRUE(form.edAddress->text().isEmpty());
    EXPECT_TRUE(form.HasScreenshot());
    EXPECT_EQ(QApplication::focusWidget(), form.mmDescription) << "the description takes the focus";
    form.edAddress->setText("user@example.com");
    form.mmDescription->setPlainText("First line\nSecond line");
    form.cbBlurScreenshot->setChecked(true);
    // Ctrl+Enter is all that closes the form here; if the shortcut stopped working, SendException
    // would not return.
    QTest::keyClick(form.mmDescription, Qt::Key_Return, Qt::ControlModifier);
  });
  SendException("New bug", &exceptionLines, &logLines, nullptr, true);
  stopWatching();

  ASSERT_EQ(manager_->Count(), 1u);
  const auto report = onlyReport();
  ASSERT_TRUE(report);
  const TErrorReportApplication application = currentReportApplication();
  EXPECT_NE(report->mail.find("sender=user@example.com\r\n"), std::string::npos) << report->mail;
  // The subject takes only the first line of the description, in brackets at its end. The line
  // break in the expected text makes sure that nothing follows it.
  EXPECT_NE(report->mail.find("subject=New bug in " + application.shortName + " v. " + application.version +
                              " (First line)\r\n"),
            std::string::npos)
      << report->mail;
  EXPECT_NE(report->mail.find("receiver=bugs@example.com\r\n"), std::string::npos);
  // The key is matched letter for letter, so its spelling here has to follow the one in the mail
  // file.
  EXPECT_NE(report->mail.find("atttachmentName2=screenshot.jpg\r\n"), std::string::npos);
  EXPECT_EQ(element(*report, "sender"), "user@example.com");
  EXPECT_EQ(element(*report, "body"), "First line\nSecond line");
  EXPECT_EQ(report->outline.back(), "file:screenshot.jpg");
  EXPECT_EQ(report->log, "log 1\r\nlog 2\r\n");
  // The screenshot is a JPEG of the screen's size.
  fs::path screenshot;
  // Found by the start of its name, so the extension on disk does not matter.
  for (const auto& entry : fs::directory_iterator(report->folder)) {
    if (entry.path().filename().string().rfind("screenshot", 0) == 0) screenshot = entry.path();
  }
  ASSERT_FALSE(screenshot.empty());
  QImage picture;
  ASSERT_TRUE(picture.load(QString::fromStdString(screenshot.string()), "JPG"));
  EXPECT_EQ(picture.size(), QGuiApplication::primaryScreen()->size());
}

// The two places treat the typed text differently: the mail's sender falls back to the configured
// reporter address, while the XML report keeps what was typed.
TEST_F(ExceptSendTest, AnInvalidAddressLeavesTheSenderToTheReporterAddress) {
  watchModals([&](QWidget& window) {
    auto& form = dynamic_cast<TfrmSendException&>(window);
    form.edAddress->setText("call me");
    form.cbAttachScreenshot->setChecked(false);
    form.btnSend->click();
  });
  SendException("New bug", nullptr, nullptr, nullptr, true);
  const auto report = onlyReport();
  ASSERT_TRUE(report);
  EXPECT_NE(report->mail.find("sender=reporter@example.com\r\n"), std::string::npos) << report->mail;
  EXPECT_EQ(element(*report, "sender"), "call me") << "the typed text still goes into the report";
  EXPECT_EQ(report->outline.back(), "file:log.txt") << "without Attach Screenshot only the log is listed";
  EXPECT_EQ(report->mail.find("screenshot"), std::string::npos);
  EXPECT_NE(report->log.find("Open handles per process"), std::string::npos) << "no log given: the objects table";
}

TEST_F(ExceptSendTest, CancelQueuesNothingAndASecondFormIsNotOpened) {
  int shown = 0;
  watchModals([&](QWidget& window) {
    ++shown;
    // Called while the first form is still open. A second form would be seen by the watcher as a
    // new window and raise the count to 2.
    SendException("another", nullptr, nullptr, nullptr, true);  // returns at once: one form is open
    static_cast<TfrmSendException&>(window).btnCancel->click();
  });
  SendException("New bug", nullptr, nullptr, nullptr, true);
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(manager_->Count(), 0u);
  EXPECT_TRUE(queuedFolders().empty());
}

// The sender is the configured bug-report address here, not the reporter address that the form
// falls back to.
TEST_F(ExceptSendTest, ASilentReportIsSentFromTheBugReportAddressWithoutAWindow) {
  watchModals([&](QWidget&) { ADD_FAILURE() << "a silent report shows nothing"; });
  SendException("Silent bug", nullptr, nullptr, nullptr, false);
  const auto report = onlyReport();
  ASSERT_TRUE(report);
  EXPECT_EQ(element(*report, "sender"), "bugs@example.com");
  EXPECT_NE(report->mail.find("subject=Silent bug in "), std::string::npos);
}

TEST_F(ExceptSendTest, TheTypedAddressIsKeptForTheNextReport) {
  TvdAppRegistryStorage storage;
  storage.SetRoot(u"Software\\Vendalore\\ReportTests");
  watchModals([&](QWidget& window) {
    auto& form = dynamic_cast<TfrmSendException&>(window);
    form.edAddress->setText("kept@example.com");
    // Cancelled on purpose: the address must be stored even when nothing is sent.
    form.btnCancel->click();
  });
  SendException("New bug", nullptr, nullptr, &storage, true);
  QString restored;
  // Replaces the first action, so the second form is only read and not typed into.
  watchModals([&](QWidget& window) {
    auto& form = dynamic_cast<TfrmSendException&>(window);
    restored = form.edAddress->text();
    form.btnCancel->click();
  });
  SendException("New bug", nullptr, nullptr, &storage, true);
  EXPECT_EQ(restored, "kept@example.com");
}

TEST_F(ExceptSendTest, AReportThatCannotBeQueuedIsAnnounced) {
  manager_.reset();  // no mail queue runs
  // Scripted beforehand, because the question is asked inside SendException.
  questions_->answerDefault("integration.sendReportFailed");
  SendException("New bug", nullptr, nullptr, nullptr, false);
  ASSERT_EQ(questions_->asked().size(), 1u);
  EXPECT_EQ(questions_->asked()[0].text,
            u"ERROR on sending: The outgoing mail queue is not running.\r\nError is stored at: ");
}

TEST(TQtScreenshot, TheBlurLeavesNoSharpEdgesAndTheJpegReadsBack) {
  QImage board(64, 64, QImage::Format_RGB888);
  for (int y = 0; y < 64; ++y) {
    // Squares of 2 by 2 pixels: (0,0) and (1,1) give 0, black, while (2,0) gives 1, white.
    for (int x = 0; x < 64; ++x) board.setPixelColor(x, y, ((x / 2 + y / 2) % 2) != 0 ? Qt::white : Qt::black);
  }
  const QImage blurred = TQtScreenshot::Blurred(board);
  ASSERT_EQ(blurred.size(), board.size());
  int extreme = 0;
  // Leaves out a border of 8 pixels, where a pixel has fewer neighbours to mix with. That leaves
  // 48 by 48, or 2304 pixels.
  for (int y = 8; y < 56; ++y) {
    for (int x = 8; x < 56; ++x) {
      const int grey = qGray(blurred.pixel(x, y));
      // The unblurred board holds only 0 and 255, so all 2304 pixels would count as extreme.
      if (grey < 40 || grey > 215) ++extreme;
    }
  }
  EXPECT_EQ(extreme, 0) << "every pixel is a mix of its neighbourhood";

  const fs::path file = test::makeTempFolder() / "shot.tmp";
  TQtScreenshot(board).SaveAsJpeg(file, false);
  QImage back;
  ASSERT_TRUE(back.load(QString::fromStdString(file.string()), "JPG"));
  EXPECT_EQ(back.size(), board.size());
  fs::remove_all(file.parent_path());
  // A folder that does not exist must end in an exception, not in a silently lost picture.
  EXPECT_THROW(TQtScreenshot(board).SaveAsJpeg("/nonexistent-folder/shot.jpg", false), EWriteError);
}

}  // namespace
}  // namespace vd

// Help at its topic: the help system shows a topic (or a context number's topic) of a compiled help file in the
// program's own viewer, reading the pages out of the help file; the person follows links from topic to topic,
// goes back with Alt+Left, and web addresses go to the desktop's browser. The help file here is a reader over a
// few pages in memory (the memo's tests read a real ".chm" file).
#include "lib/controls/vdHelpViewer.h"

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QUrl>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "lib/controls/HtmlHelp.h"
#include "tests/lib/controls/DesktopOpenerRecorder.h"
#include "tests/support/TestSandbox.h"

namespace vd {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// Where a test keeps a picture for a person to look at (tests/support/TestSandbox.h).
void writePicture(const QImage& picture, const char* name) {
  picture.save(QString::fromStdString(test::picturePath(name).string()));
}

// A context map ("/#IVB": its length, then pairs of a context number and an offset into "/#STRINGS").
std::vector<uint8_t> contextMap(const std::vector<std::pair<uint32_t, uint32_t>>& pairs, int lengthChange = 0) {
  std::vector<uint8_t> map;
  const auto put = [&map](uint32_t value) {
    for (int i = 0; i < 4; ++i) map.push_back(static_cast<uint8_t>(value >> (8 * i)));
  };
  put(static_cast<uint32_t>(static_cast<int>(pairs.size() * 8) + lengthChange));
  for (const auto& [context, offset] : pairs) {
    put(context);
    put(offset);
  }
  return map;
}

class HelpViewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setHtmlHelpEntry(nullptr);
    folder_ = test::makeTempFolder();
    helpFile_ = (folder_ / "quick.chm").u16string();
    std::ofstream(folder_ / "quick.chm") << "ITSF";
    QImage picture(24, 24, QImage::Format_RGB32);
    picture.fill(QColor(0x20, 0xA0, 0x40));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    // A picture on the disk that a page names: never read.
    QImage local(24, 24, QImage::Format_RGB32);
    local.fill(QColor(0xC0, 0x10, 0xC0));
    local.save(QString::fromStdString((folder_ / "local.png").string()));
    std::string filler;
    for (int i = 0; i < 80; ++i)
      filler += "<p>More about the tasks of a working day, line " + std::to_string(i) + ".</p>";
    files_ = {
        {u"/intro.htm",
         bytesOf(
             "<html><head><title>Introduction</title><link rel=\"stylesheet\" type=\"text/css\" "
             "href=\"css/help.css\"></head><body>"
             "<h1>Introduction</h1><p><img src=\"pics/mark.png\"> Vendalore help page.</p>"
             "<p><img src=\"" +
             QUrl::fromLocalFile(QString::fromStdString((folder_ / "local.png").string())).toString().toStdString() +
             "\"></p>"
             "<p><a href=\"html/tasks.htm#done\">Tasks</a> | <a href=\"https://vendalore.example/support\">Support"
             "</a> | <a href=\"javascript:alert(1)\">Script</a></p></body></html>")},
        {u"/css/help.css", bytesOf("h1 { color: #800000; }")},
        {u"/pics/mark.png", std::vector<uint8_t>(png.begin(), png.end())},
        {u"/html/tasks.htm",
         bytesOf("<html><head><title>Action items &amp; tasks</title>"
                 "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\"></head><body>"
                 "<h1>Tasks</h1><p>Caf\xe9 <a href=\"../intro.htm\">Back to the introduction</a></p>" +
                 filler + "<h2><a name=\"done\">Done</a></h2><p>Finished tasks.</p></body></html>")},
        {u"/#IVB", contextMap({{501, 1}, {502, 11}})},
        {u"/#STRINGS", bytesOf(std::string("\0intro.htm\0html/tasks.htm\0", 26))},
    };
  }
  void TearDown() override {
    CloseHelp();
    QApplication::processEvents();
    setCompiledHelpReader(nullptr);
    setHtmlHelpEntry(nullptr);
    fs::remove_all(folder_);
  }

  TCompiledHelpReader reader() {
    return [this](const std::u16string& file, const std::u16string& inner) -> std::optional<std::vector<uint8_t>> {
      reads_.push_back(inner);
      if (file != helpFile_) return std::nullopt;
      const auto found = files_.find(inner);
      if (found == files_.end()) return std::nullopt;
      return found->second;
    };
  }

  // The viewer once it shows a page.
  static TvdHelpViewer* shownViewer() {
    TvdHelpViewer* viewer = HelpViewer();
    if (viewer == nullptr || !QTest::qWaitForWindowExposed(viewer)) return nullptr;
    return viewer;
  }

  // A person's click on the link with that text in the viewer's page.
  static void clickLink(TvdHelpViewer& viewer, const QString& text) {
    QTextBrowser* browser = viewer.Browser();
    QTextDocument* document = browser->document();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
      for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (!fragment.charFormat().isAnchor() || !fragment.text().contains(text)) continue;
        QTextCursor cursor(document);
        cursor.setPosition(fragment.position() + 1);
        browser->ensureCursorVisible();
        browser->setTextCursor(cursor);
        browser->ensureCursorVisible();
        const QPoint at = browser->cursorRect(cursor).center();
        QTest::mouseClick(browser->viewport(), Qt::LeftButton, {}, at);
        return;
      }
    }
    ADD_FAILURE() << "no link " << text.toStdString();
  }

  fs::path folder_;
  std::u16string helpFile_;
  std::map<std::u16string, std::vector<uint8_t>> files_;
  std::vector<std::u16string> reads_;
  test::DesktopOpenerRecorder desktop_;
};

TEST_F(HelpViewerTest, ATopicShowsInTheViewerWithItsPicturesAndStyles) {
  setCompiledHelpReader(reader());
  EXPECT_EQ(HHW(0, helpFile_ + u"::/intro.htm", HH_DISPLAY_TOPIC, 0), 1);
  TvdHelpViewer* viewer = shownViewer();
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(viewer->windowTitle(), QStringLiteral("Introduction"));
  EXPECT_EQ(viewer->CurrentTopic(), u"/intro.htm");
  EXPECT_TRUE(viewer->Browser()->toPlainText().contains(QStringLiteral("Vendalore help page.")));
  const QImage drawn = viewer->grab().toImage();
  for (const char16_t* used : {u"/pics/mark.png", u"/css/help.css"})
    EXPECT_NE(std::find(reads_.begin(), reads_.end(), std::u16string(used)), reads_.end())
        << "read " << QString::fromStdU16String(used).toStdString();
  EXPECT_TRUE(desktop_.opened().empty()) << "the whole help file did not go to the desktop";
  writePicture(drawn, "help-viewer-topic.png");
  bool pictureDrawn = false;
  for (int y = 0; y < drawn.height() && !pictureDrawn; ++y)
    for (int x = 0; x < drawn.width() && !pictureDrawn; ++x)
      pictureDrawn = drawn.pixelColor(x, y) == QColor(0x20, 0xA0, 0x40);
  EXPECT_TRUE(pictureDrawn) << "the page's picture is drawn";
  bool localDrawn = false;
  for (int y = 0; y < drawn.height() && !localDrawn; ++y)
    for (int x = 0; x < drawn.width() && !localDrawn; ++x)
      localDrawn = drawn.pixelColor(x, y) == QColor(0xC0, 0x10, 0xC0);
  EXPECT_FALSE(localDrawn) << "a picture outside the help file is not loaded";
  bool styled = false;
  for (int y = 0; y < 40 && !styled; ++y)
    for (int x = 0; x < 200 && !styled; ++x) styled = drawn.pixelColor(x, y) == QColor(0x80, 0, 0);
  EXPECT_TRUE(styled) << "the heading has the colour of the page's style sheet";
}

// From topic to topic: a link to another topic (at an anchor, in the page's own code page), back with Alt+Left,
// a web address to the desktop's browser, a script address to nothing.
TEST_F(HelpViewerTest, ThePersonFollowsLinksFromTopicToTopic) {
  setCompiledHelpReader(reader());
  HHW(0, helpFile_ + u"::/intro.htm", HH_DISPLAY_TOPIC, 0);
  TvdHelpViewer* viewer = shownViewer();
  ASSERT_NE(viewer, nullptr);
  clickLink(*viewer, QStringLiteral("Tasks"));
  EXPECT_EQ(viewer->CurrentTopic(), u"/html/tasks.htm");
  EXPECT_EQ(viewer->windowTitle(), QStringLiteral("Action items & tasks"));
  EXPECT_TRUE(viewer->Browser()->toPlainText().contains(QStringLiteral("Caf\u00e9"))) << "read in its code page";
  EXPECT_GT(viewer->Browser()->verticalScrollBar()->value(), 0) << "at its anchor";
  writePicture(viewer->grab().toImage(), "help-viewer-linked-topic.png");

  QTest::keyClick(viewer->Browser(), Qt::Key_Left, Qt::AltModifier);
  EXPECT_EQ(viewer->CurrentTopic(), u"/intro.htm");
  clickLink(*viewer, QStringLiteral("Script"));
  EXPECT_EQ(viewer->CurrentTopic(), u"/intro.htm");
  clickLink(*viewer, QStringLiteral("Support"));
  EXPECT_EQ(viewer->CurrentTopic(), u"/intro.htm");
  ASSERT_TRUE(desktop_.waitForCount(1));
  EXPECT_EQ(desktop_.opened(), std::vector<std::string>{"https://vendalore.example/support"});
}

// A context number goes through the help file's context map to its topic; a number the map lacks, and a topic
// the help file lacks, show a page that says so.
TEST_F(HelpViewerTest, AContextNumberShowsItsTopicAndAMissingOneSaysSo) {
  setCompiledHelpReader(reader());
  struct Case {
    std::u16string file;
    unsigned command;
    std::uintptr_t data;
    std::u16string topic;  // empty: a page that says what is missing
    const char* says;
  } cases[] = {
      {helpFile_, HH_HELP_CONTEXT, 502, u"/html/tasks.htm", ""},
      {helpFile_ + u">main", HH_HELP_CONTEXT, 501, u"/intro.htm", ""},
      {helpFile_, HH_HELP_CONTEXT, 4711, u"", "has no topic for the context 4711"},
      {helpFile_ + u"::/missing.htm", HH_DISPLAY_TOPIC, 0, u"", "\"missing.htm\" is not in the help file"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HHW(0, c.file, c.command, c.data), 1) << c.says;
    TvdHelpViewer* viewer = shownViewer();
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->CurrentTopic(), c.topic) << c.says;
    if (c.topic.empty()) {
      EXPECT_TRUE(viewer->Browser()->toPlainText().contains(QString::fromUtf8(c.says)))
          << viewer->Browser()->toPlainText().toStdString();
    }
  }
  writePicture(HelpViewer()->grab().toImage(), "help-viewer-missing-topic.png");
  // A topic shown before the note comes back.
  EXPECT_EQ(HHW(0, helpFile_ + u"::/intro.htm", HH_DISPLAY_TOPIC, 0), 1);
  EXPECT_EQ(HelpViewer()->CurrentTopic(), u"/intro.htm");
  EXPECT_TRUE(HelpViewer()->Browser()->toPlainText().contains(QStringLiteral("Vendalore help page.")));
  EXPECT_TRUE(desktop_.opened().empty());
  CloseHelp();
  QApplication::processEvents();
  EXPECT_EQ(HelpViewer(), nullptr) << "closing the help closes its window";
}

// Without a reader of compiled help files the help file goes to the desktop whole, as before.
TEST_F(HelpViewerTest, WithoutAReaderTheDesktopOpensTheHelpFile) {
  EXPECT_NE(HHW(0, helpFile_ + u"::/intro.htm", HH_DISPLAY_TOPIC, 0), 0);
  EXPECT_EQ(HelpViewer(), nullptr);
  EXPECT_EQ(desktop_.opened().size(), 1u);
}

TEST(HelpTopics, TheContextMapIsReadWithinItsBounds) {
  const std::string strings("\0intro.htm\0tasks.htm", 20);  // the last topic has no NUL: it ends with the file
  struct Case {
    std::optional<std::vector<uint8_t>> map;
    unsigned context;
    std::optional<std::u16string> topic;
    const char* why;
  } cases[] = {
      {contextMap({{1, 1}, {2, 11}}), 1, u"intro.htm", "the first"},
      {contextMap({{1, 1}, {2, 11}}), 2, u"tasks.htm", "a name that ends with the strings"},
      {contextMap({{1, 1}}), 3, std::nullopt, "not in the map"},
      {contextMap({{1, 1}, {2, 11}}, -8), 2, std::nullopt, "the map's length leaves the second pair out"},
      {contextMap({{1, 1}, {2, 11}}, 4000), 2, u"tasks.htm", "a length past the file counts to its end"},
      {contextMap({{1, 0}}), 1, std::nullopt, "an empty name"},
      {contextMap({{1, 900}}), 1, std::nullopt, "an offset past the strings"},
      {std::vector<uint8_t>{1, 0}, 1, std::nullopt, "a map too short for its length"},
      {std::nullopt, 1, std::nullopt, "no map"},
  };
  for (const Case& c : cases) {
    const TCompiledHelpReader reader = [&](const std::u16string&,
                                           const std::u16string& inner) -> std::optional<std::vector<uint8_t>> {
      if (inner == u"/#IVB") return c.map;
      if (inner == u"/#STRINGS") return std::vector<uint8_t>(strings.begin(), strings.end());
      return std::nullopt;
    };
    EXPECT_EQ(HelpTopicOfContext(reader, u"h.chm", c.context), c.topic) << c.why;
  }
}

TEST(HelpTopics, AddressesOfHelpPagesNameTheirTopic) {
  struct Case {
    std::u16string address;
    std::optional<std::u16string> topic;
  } cases[] = {
      {u"mk:@MSITStore:C:\\help\\quick.chm::/html/intro.htm", u"html/intro.htm"},
      {u"ms-its:quick.chm::/intro.htm#part", u"intro.htm#part"},
      {u"ITS:quick.chm::\\intro.htm", u"intro.htm"},
      {u"ms-its:quick.chm::/", std::nullopt},
      {u"https://example.com/a::b", std::nullopt},
      {u"intro.htm", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(HelpTopicOfAddress(c.address), c.topic);
}

}  // namespace
}  // namespace vd

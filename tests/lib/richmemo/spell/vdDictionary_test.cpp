/*
 * Checks how the topics of a compiled help file are read from its contents page, where each topic
 * becomes a line "target=title". Small fragments test the rules of the reader one at a time; then
 * the page is extracted from a real help file, decoded and sent through the same reader.
 */
#include "lib/richmemo/spell/vdDictionary.h"

#include <gtest/gtest.h>

#include "lib/richmemo/spell/HtmlHelpProcessing.h"
#include "platform/CodePage.h"
#include "tests/lib/richmemo/spell/SpellTestData.h"

namespace vd {
namespace {

// The list starts with a line of its own to show that Read appends. If Read cleared the list, the
// erase below would remove a real topic and the comparison would fail.
std::vector<std::u16string> topicsOf(std::u16string_view contents) {
  std::vector<std::u16string> lines{u"kept"};
  TCHMTocRead().Read(contents, lines);
  lines.erase(lines.begin());
  return lines;
}

// A topic is added only when its object closes, and only when both a title and a target were seen
// inside it.
TEST(CHMTocReadTest, TopicsOfContentsFragments) {
  struct Case {
    const char16_t* contents;
    std::vector<std::u16string> lines;
    const char* why;
  };
  const Case cases[] = {
      {u"", {}, "empty text"},
      {u"<OBJECT><param name=\"Name\" value=\"Book\"></OBJECT>", {}, "a book heading has no target"},
      {u"<OBJECT><param name=\"Local\" value=\"a.htm\"></OBJECT>", {}, "a target without title"},
      {u"<OBJECT><param name=\"Name\" value=\"A\"><param name=\"Local\" value=\"a.htm\"></OBJECT>",
       {u"a.htm=A"},
       "one topic"},
      {u"<object><PARAM NAME=\"name\" VALUE=\"First\"><param name=\"NAME\" value=\"Second\">"
       u"<param name=\"LOCAL\" value=\"b.htm\"></object>",
       {u"b.htm=Second"},
       "the second title wins; names in any case"},
      {u"<param name=\"Name\" value=\"Outside\"><param name=\"Local\" value=\"o.htm\">"
       u"<OBJECT><param name=\"Name\" value=\"In\"></OBJECT>",
       {},
       "parameters outside an object are ignored and do not carry into the next"},
      {u"<OBJECT><param name=\"Name\" value=\"Q &amp; A\"><param name=\"Local\" value=\"q.htm#x\"></OBJECT>"
       u"<OBJECT><param name=\"Name\" value=\"B\"><param name=\"Local\" value=\"b.htm\"><param name=\"Other\" "
       u"value=\"z\"></OBJECT>",
       {u"q.htm#x=Q & A", u"b.htm=B"},
       "references decoded, other parameters ignored, topics in order"},
      {u"<OBJECT><param name=\"Name\" value=\"Cut\"><param name=\"Local\" value=\"c.htm\">",
       {},
       "an object never closed adds nothing"},
  };
  for (const auto& c : cases) EXPECT_EQ(topicsOf(c.contents), c.lines) << c.why;
}

TEST(CHMTocReadTest, TopicsOfTheCompiledHelpFileAreItsContentsLines) {
  std::vector<uint8_t> bytes;
  int64_t size = 0;
  ASSERT_TRUE(
      CHMExtractFileToBuf((test::spellTestData("help") / "vendaloreQuick.chm").u16string(), u"toc.hhc", bytes, size));
  // The extracted page is plain bytes, so it is decoded as code page 1252 before the reader, which
  // takes UTF-16, sees it.
  const std::u16string contents = platform::toWide(std::string(bytes.begin(), bytes.end()), 1252);
  const std::vector<std::u16string> expected{u"intro.htm=Introduction", u"tasks.htm=Action items & tasks",
                                             u"messages.htm#send=Messages"};
  EXPECT_EQ(topicsOf(contents), expected);
}

}  // namespace
}  // namespace vd

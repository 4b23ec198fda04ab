// Reads past the bounds of the document they make: each format's loader refuses the text with the bound's
// message, and the view keeps what it showed.
#include <gtest/gtest.h>

#include <string>

#include "lib/richview/engine/ui/RichView.h"
#include "lib/richview/style/vdRVStyle.h"
#include "lib/richview/vdRVHTMLLoader.h"
#include "lib/richview/vdRVLoaders.h"
#include "lib/richview/vdRVPlainLoader.h"
#include "lib/richview/vdRVRTFLoader.h"
#include "lib/richview/vdRVVDFLoader.h"

namespace vd {
namespace {

// Runs a table of texts through the loader each case names, with every text built by repeating a
// small piece until it stays within a bound or passes it. Each case gets a new view that already
// shows a line of plain text. The load then runs with the case's limits and reports through its
// return value and a reason string. A null message marks a text that must be read; otherwise the
// reason must match the message and the earlier line must still be there.
std::string repeated(const std::string& piece, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += piece;
  return out;
}

TEST(RVItemLimitsTest, ReadsPastABoundAreRefusedWithItsMessage) {
  // Leaves the outermost group open, so each text built on it has to add the closing brace. The
  // tables tie \ls1 to list 1, which makes a paragraph with \ls1 a list item.
  const std::string rtfHead =
      "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}{\\*\\listtable{\\list{\\listlevel\\levelnfc23{\\leveltext\\'01\\'95;}"
      "\\fi-360\\li720}\\listid1}}{\\*\\listoverridetable{\\listoverride\\listid1\\ls1}}";
  struct Case {
    const char* what;
    const TvdRichViewLoaderClass& loader;
    std::string text;
    const char* message;  // null: read
    // At most 30 items and 5 list items unless a case says otherwise. Cases about height give a
    // third value, 2000 pixels, and raise the other two to 1000 so that 200 lines cannot meet
    // those first.
    TRVItemLimits limits = {30, 5};
  };
  // The bounds are inclusive: five list items pass a bound of 5, six do not. In the cases mixing
  // text sizes, 20 paragraphs counted at the smallest line height of 10 would come to only 200
  // pixels, so the refusal has to come from the 72-point text (\fs counts half points, hence 144).
  const Case cases[] = {
      {"HTML within the bounds", TvdRichViewHTMLLoader::Class(),
       "<html><body><ul>" + repeated("<li>item</li>", 5) + "</ul></body></html>", nullptr},
      {"HTML list items", TvdRichViewHTMLLoader::Class(),
       "<html><body><ul>" + repeated("<li>item</li>", 6) + "</ul></body></html>",
       "The document has more than 5 list items."},
      {"RTF list items", TvdRichViewRTFLoader::Class(),
       rtfHead + repeated("\\pard{\\listtext\\'95\\tab}\\ls1 item\\par ", 6) + "}",
       "The document has more than 5 list items."},
      {"plain text lines", TvdRichViewPlainLoader::Class(), repeated("line\r\n", 40),
       "The document has more than 30 items."},
      {"VDF paragraphs", TvdRichViewVDFLoader::Class(), "<vdf>" + repeated("<p id=0>text", 40) + "</vdf>",
       "The document has more than 30 items."},
      // Lines taller together than the height bound (a line is at least 10 pixels tall).
      {"plain text within the height bound",
       TvdRichViewPlainLoader::Class(),
       repeated("\r\n", 9),
       nullptr,
       {1000, 1000, 2000}},
      {"plain text empty lines",
       TvdRichViewPlainLoader::Class(),
       repeated("\r\n", 200),
       "The document's lines are more than 2000 pixels tall.",
       {1000, 1000, 2000}},
      {"HTML line breaks",
       TvdRichViewHTMLLoader::Class(),
       "<html><body><p>" + repeated("<br>", 200) + "</p></body></html>",
       "The document's lines are more than 2000 pixels tall.",
       {1000, 1000, 2000}},
      {"RTF paragraphs",
       TvdRichViewRTFLoader::Class(),
       rtfHead + repeated("\\par ", 200) + "}",
       "The document's lines are more than 2000 pixels tall.",
       {1000, 1000, 2000}},
      // A paragraph is as tall as the largest text on it, not its first item.
      {"RTF paragraphs of small and large text",
       TvdRichViewRTFLoader::Class(),
       rtfHead + repeated("\\pard\\fs2 .\\fs144 X\\par ", 20) + "}",
       "The document's lines are more than 2000 pixels tall.",
       {1000, 1000, 2000}},
      {"HTML paragraphs of small and large text",
       TvdRichViewHTMLLoader::Class(),
       "<html><body>" +
           repeated("<p><span style=\"font-size:1pt\">.</span><span style=\"font-size:72pt\">X</span></p>", 20) +
           "</body></html>",
       "The document's lines are more than 2000 pixels tall.",
       {1000, 1000, 2000}},
      {"VDF table rows",
       TvdRichViewVDFLoader::Class(),
       "<vdf><table row=200 col=1>" + repeated("<tr><td><p id=0>row</td></tr>", 200) + "</table></vdf>",
       "The document's lines are more than 2000 pixels tall.",
       {1000, 1000, 2000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TRichView view;
    view.SetStyle(new TvdRichMemoRVStyle(), true);
    // Loaded without options, so the case's limits do not touch this text.
    ASSERT_TRUE(TvdRichViewLoader::loadA("shown before", &view, nullptr, &TvdRichViewPlainLoader::Class()));
    TvdRichViewLoaderParameters options;
    options.ItemLimits = c.limits;
    std::string reason;
    // Passing a bound is an ordinary refusal: false and a reason, no exception.
    const bool read = TvdRichViewLoader::loadA(c.text, &view, &options, &c.loader, &reason);
    EXPECT_EQ(read, c.message == nullptr);
    // A successful read has to leave the reason empty.
    EXPECT_EQ(reason, c.message ? c.message : "");
    if (c.message) {
      EXPECT_EQ(view.Document().GetPlainText(), u"shown before");
    }
  }
}

}  // namespace
}  // namespace vd

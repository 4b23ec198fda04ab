// A word too long to lay out whole, in each format the loaders read: the document holds it in pieces, and
// saving it again in its format gives the word back whole (plain text and VDF byte for byte), and the view's
// copy gives it without the splits between the pieces.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QString>
#include <functional>

#include "lib/richview/engine/RVData.h"
#include "lib/richview/engine/rtf/RVRTFWriter.h"
#include "lib/richview/engine/ui/RichView.h"
#include "lib/richview/vdRVExport.h"
#include "lib/richview/vdRVHTMLLoader.h"
#include "lib/richview/vdRVLoaders.h"
#include "lib/richview/vdRVPlainLoader.h"
#include "lib/richview/vdRVRTFLoader.h"
#include "lib/richview/vdRVVDFLoader.h"
#include "tests/lib/richview/VDFTestSupport.h"

namespace vd {
namespace {

using test::utf8;

std::string word(size_t length) {
  std::string w(length, 'a');
  for (size_t i = 0; i < length; ++i) w[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
  return w;
}

std::string hexEscaped(const std::string& text) {
  std::string out;
  for (char c : text) out += "\\'" + QByteArray(1, c).toHex().toStdString();
  return out;
}

std::string vdfWithLink(const std::string& linkText) {
  test::TLoadedVDF built;
  built.sheet->TextStyles.Add().Jump = true;
  built.doc->AddText(u"see ", 0, 0);
  built.doc->AddText(test::wide(linkText), 1, -1, u"http://example.com/long");
  built.doc->AddText(u" end", 0);
  return utf8(test::writeVDF(*built.doc));
}

bool hasPieces(const TRVDocument& doc) {
  for (int i = 0; i < doc.ItemCount(); ++i)
    if (doc.ContinuesWord(i)) return true;
  return false;
}

TEST(RVLongWordsTest, SavedInTheirFormatTheyComeBackWhole) {
  const std::string w = word(2 * kRVLongestUnbrokenRun + 500);
  // How a second read and save compares with the first: the same bytes, or (HTML, whose import makes its
  // classes anew) the word whole again.
  enum Again { kSameBytes, kWholeWord };
  struct Case {
    const char* format;
    const TvdRichViewLoaderClass& loader;
    std::string input;
    std::function<std::string(const TRVDocument&)> save;
    Again again;
  };
  const auto rtf = [](const TRVDocument& d) { return SaveRTF(d); };
  const Case cases[] = {
      {"plain text", TvdRichViewPlainLoader::Class(), "see " + w + " end\r\nnext " + w,
       [](const TRVDocument& d) { return utf8(RVSaveText(d)); }, kSameBytes},
      {"HTML with a link", TvdRichViewHTMLLoader::Class(),
       "<html><body><p>see <a href=\"http://example.com/long\">" + w + "</a> end</p></body></html>",
       [](const TRVDocument& d) { return RVSaveHTML(d, TvdRVHTMLSaveOptions{}); }, kWholeWord},
      {"RTF as text", TvdRichViewRTFLoader::Class(),
       "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\pard see " + w + " end\\par}", rtf, kSameBytes},
      {"RTF as hex", TvdRichViewRTFLoader::Class(),
       "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\pard see " + hexEscaped(w) + " end\\par}", rtf, kSameBytes},
      {"VDF with a link", TvdRichViewVDFLoader::Class(), vdfWithLink(w),
       [](const TRVDocument& d) { return utf8(test::writeVDF(d)); }, kSameBytes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    std::string saved[2];
    for (std::string& out : saved) {
      TRichView view;
      view.SetStyle(new TvdRichMemoRVStyle(), true);
      ASSERT_TRUE(TvdRichViewLoader::loadA(&out == saved ? c.input : saved[0], &view, nullptr, &c.loader));
      EXPECT_TRUE(hasPieces(view.Document()));
      out = c.save(view.Document());
      EXPECT_NE(out.find(w), std::string::npos) << out.substr(0, 400);
    }
    if (c.again == kSameBytes) {
      EXPECT_EQ(saved[1], saved[0]);
    }
  }
  // Plain text saves as it was read.
  TRichView view;
  view.SetStyle(new TvdRichMemoRVStyle(), true);
  const std::string text = "see " + w + " end\r\nnext " + w;
  ASSERT_TRUE(TvdRichViewLoader::loadA(text, &view, nullptr, &TvdRichViewPlainLoader::Class()));
  EXPECT_EQ(utf8(RVSaveText(view.Document())), text);
}

TEST(RVLongWordsTest, ACopyFromTheViewHoldsTheWordWhole) {
  const std::string w = word(kRVLongestUnbrokenRun * 3);
  TRichView view;
  view.SetStyle(new TvdRichMemoRVStyle(), true);
  ASSERT_TRUE(TvdRichViewLoader::loadA("before " + w + " after", &view, nullptr, &TvdRichViewPlainLoader::Class()));
  ASSERT_TRUE(hasPieces(view.Document()));
  view.selectAll();
  view.copy();
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "before " + w + " after");
  EXPECT_EQ(QApplication::clipboard()->mimeData()->html().count(QString::fromStdString(w)), 1);
}

}  // namespace
}  // namespace vd

// The loader framework: format detection, the loads into read-only views and editors, the swap that leaves a
// view as it was when a read fails, and the argument checks.
#include "lib/richview/vdRVLoaders.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QTextDocument>
#include <algorithm>
#include <cstring>
#include <vector>

#include "lib/common/commonTypes.h"
#include "lib/common/vdStreams.h"
#include "lib/richview/style/vdRVStyle.h"
#include "lib/richview/engine/RVData.h"
#include "lib/richview/engine/RVDump.h"
#include "lib/richview/engine/ui/RichView.h"
#include "lib/richview/engine/ui/RichViewEdit.h"
#include "lib/richview/vdRVAfterLoadEdit.h"
#include "lib/richview/vdRVDocumentCaret.h"
#include "lib/richview/vdRVHTMLLoader.h"
#include "lib/richview/vdRVPlainLoader.h"
#include "lib/richview/vdRVRTFLoader.h"
#include "lib/richview/vdRVVDFLoader.h"

namespace vd {
namespace {

// Exercises the loader framework from format detection to the finished document, with two helpers:
// a loader that throws midway and a stream that counts its reads. Most loads go through a view or
// an editor holding a style sheet, and the checks compare texts, dumps or sheet pointers before
// and after. Other tests read straight into a document and sheet and assert that no widget exists
// meanwhile, so widgets of other tests must be gone by then. The last ones cover the read result
// and the cell bounds an insert takes from its document.
std::string bytesOf(std::u16string_view text, bool bigEndian) {
  std::string out;
  for (char16_t c : text) {
    const char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
    out += bigEndian ? hi : lo;
    out += bigEndian ? lo : hi;
  }
  return out;
}

// A loader that fails halfway through its read, after adding items and styles.
class TFailingLoader : public TvdRichViewLoader {
 public:
  // A function-local static, so each call gives the same descriptor and its address stays valid.
  // The framework gets this name and factory and makes the loader itself.
  static const TvdRichViewLoaderClass& Class() {
    static const TvdRichViewLoaderClass cls{"TFailingLoader", [] {
                                              return std::unique_ptr<TvdRichViewLoader>(new TFailingLoader);
                                            }};
    return cls;
  }
  bool readStream(TStream&, int, TRichViewEdit*, TvdRVReadTarget& target, TRVStyle* sheet,
                  TvdRichViewLoaderParameters*) override {
    // Changes both the sheet and the document before throwing. If a load worked on the view
    // directly, the size 30 style and the text "half" would be left behind.
    sheet->TextStyles.Add().Size = 30;
    target.Ensure(sheet).AddText(u"half", 0, 0);
    throw VDException("broken text");
  }
};

// A stream over bytes that counts how often each byte was read, and the reads that returned anything.
class TCountingStream : public TStream {
 public:
  explicit TCountingStream(std::string bytes) : bytes_(std::move(bytes)), reads_(bytes_.size(), 0) {}
  // Gives what is left when less remains than was asked: with 10 bytes, position 8 and a count of
  // 5 it returns 2. At the end, or for a negative count, it returns 0 and moves nothing.
  int64_t Read(void* buffer, int64_t count) override {
    const int64_t left = static_cast<int64_t>(bytes_.size()) - position_;
    const int64_t got = std::clamp<int64_t>(left, 0, std::max<int64_t>(count, 0));
    std::memcpy(buffer, bytes_.data() + position_, static_cast<size_t>(got));
    // Counted by position in the data, so seeking back and reading again raises the same bytes to
    // 2, while bytes that were skipped stay at 0.
    for (int64_t i = 0; i < got; ++i) ++reads_[static_cast<size_t>(position_ + i)];
    position_ += got;
    return got;
  }
  // Takes nothing; the bytes stay as the constructor got them.
  int64_t Write(const void*, int64_t) override { return 0; }
  // The result is held between 0 and the size, which keeps Read's remaining count from going
  // negative. From the end, an offset of -3 on 10 bytes gives position 7.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    const int64_t end = static_cast<int64_t>(bytes_.size());
    const int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? position_ : end;
    position_ = std::clamp<int64_t>(base + offset, 0, end);
    return position_;
  }
  // The most times any byte was read, and the fewest.
  int mostReads() const { return reads_.empty() ? 0 : *std::max_element(reads_.begin(), reads_.end()); }
  // Zero for an empty stream, where min_element would return the end iterator, which must not be
  // dereferenced.
  int fewestReads() const { return reads_.empty() ? 0 : *std::min_element(reads_.begin(), reads_.end()); }

 private:
  // Has to stay declared before reads_: members are initialised in declaration order, and the
  // constructor sizes reads_ from this one.
  std::string bytes_;
  std::vector<int> reads_;
  int64_t position_ = 0;
};

class RVLoadersTest : public ::testing::Test {
 protected:
  // Without a sheet set here the loads would throw "Invalid parameters.", as ArgumentsAreChecked
  // shows. The view owns the sheet, so the tests do not delete it.
  void SetUp() override { view.SetStyle(new TvdRichMemoRVStyle(), true); }
  TRichView view;
};

TEST(RVLoaderDetection, PicksTheFormatFromTheText) {
  struct Case {
    std::string text;
    TvdRVLoaderFormat format;
    const char* why;
  };
  // Near misses stand beside the matches: one blank before <vdf> already makes plain text, while
  // blanks before an HTML tag do not matter, and a longer word such as "bodyguard" does not count
  // as the tag it begins with.
  const Case cases[] = {
      {"<vdf><p id=0>x</vdf>", rvlfVDF, "VDF root at the start"},
      {"<VDF>", rvlfVDF, "any case"},
      {" <vdf>", rvlfPlain, "a blank in front is plain text"},
      {"{\\rtf1\\ansi x}", rvlfRTF, "RTF group at the start"},
      {"{\\RTF1}", rvlfRTF, "any case"},
      {"<!DOCTYPE html>\n<HTML lang=\"en\"><body>x</body></html>", rvlfHTML, "<html> near the start"},
      {"<!doctype HTML>\n<head><title>t</title></head><p>x", rvlfHTML, "a page without <html> that says it is one"},
      {"\xEF\xBB\xBF\r\n<BODY bgcolor=white>x</body>", rvlfHTML, "a page that starts with <body>"},
      {"<!-- saved from a browser -->\n<p>x</p>", rvlfHTML, "a page that begins with a comment"},
      {"<p>Hello</p>", rvlfHTML, "a bare fragment of a page"},
      {"\r\n<DIV class=\"a\">x</div>", rvlfHTML, "a fragment's block in any case after blanks"},
      {"<br/>after", rvlfHTML, "an empty tag closed by a slash"},
      {"<bodyguard> x", rvlfPlain, "another word that starts alike"},
      {"<pre-release notes>", rvlfPlain, "a word that only begins with a tag's name"},
      {"<name@example.com> wrote:", rvlfPlain, "an address in angle brackets is plain text"},
      {"<!DOCTYPE note SYSTEM \"note.dtd\"><note>x</note>", rvlfPlain, "a document type that is not HTML"},
      {"<html title=\"a>b\"", rvlfPlain, "the tag never closes outside quotes"},
      {std::string(5000, 'x') + "<html>", rvlfPlain, "too far from the start"},
      {"There is no license text file.\r\nPlease contact Vendalore support.", rvlfPlain, "plain text"},
      {"", rvlfPlain, "empty"},
  };
  for (const Case& c : cases) {
    // The same text is judged twice, as a string and through a stream, so the two ways of
    // detection cannot drift apart.
    EXPECT_EQ(detectLoaderFormat(c.text, {}), c.format) << c.why << ": " << c.text.substr(0, 40);
    TStringStream stream(c.text);
    stream.SetPosition(0);
    EXPECT_STREQ(TvdRichViewLoader::loaderClassForStream(stream).ClassName,
                 loaderClassForFormat(c.format).ClassName)
        << c.why;
    EXPECT_EQ(stream.Position(), 0) << "the sniffing keeps the position";
  }
}

TEST(RVLoaderDetection, ReadsUtf16StreamsInEitherOrder) {
  const std::u16string vdf = u"<vdf><p id=0>x</vdf>";
  TStringStream little(bytesOf(vdf, false));
  // The null class asks for detection. The encoding has to be passed along, since in UTF-16 each
  // letter of the root tag takes two bytes.
  EXPECT_STREQ(TvdRichViewLoader::loaderClassForStream(little, nullptr, kRVEncodingUTF16LE).ClassName,
               "TvdRichViewVDFLoader");
  TStringStream big(bytesOf(u"<html><body>x</body></html>", true));
  EXPECT_STREQ(TvdRichViewLoader::loaderClassForStream(big, nullptr, kRVEncodingUTF16BE).ClassName,
               "TvdRichViewHTMLLoader");
  // A named class is used whatever the text.
  TStringStream any(std::string("<vdf>"));
  EXPECT_STREQ(TvdRichViewLoader::loaderClassForStream(any, &TvdRichViewPlainLoader::Class()).ClassName,
               "TvdRichViewPlainLoader");
}

TEST_F(RVLoadersTest, TheLicenceMessageGivesTwoParagraphs) {
  ASSERT_TRUE(TvdRichViewLoader::loadA("There is no license text file.\r\nPlease contact Vendalore support.", &view));
  const TRVDocument& doc = view.Document();
  // The line end is not an item of its own; it shows only as a paragraph start on the second item.
  ASSERT_EQ(doc.ItemCount(), 2) << DumpDocument(doc);
  EXPECT_EQ(doc.GetItemText(0), u"There is no license text file.");
  EXPECT_EQ(doc.GetItemText(1), u"Please contact Vendalore support.");
  EXPECT_TRUE(doc.IsParaStart(0));
  EXPECT_TRUE(doc.IsParaStart(1));
  EXPECT_EQ(doc.GetPlainText(), u"There is no license text file.\r\nPlease contact Vendalore support.");
}

TEST_F(RVLoadersTest, ASecondLoadReplacesTheFirstStylesIncluded) {
  TvdRichViewLoaderParameters options;
  // Hebrew and an address give the first load something that plain ASCII text does not need, so
  // leftovers would show.
  ASSERT_TRUE(TvdRichViewLoader::loadW(u"\u05E9\u05DC\u05D5\u05DD http://example.com/a", &view, &options));
  ASSERT_TRUE(TvdRichViewLoader::loadA("plain", &view));
  TRichView fresh;
  fresh.SetStyle(new TvdRichMemoRVStyle(), true);
  ASSERT_TRUE(TvdRichViewLoader::loadA("plain", &fresh));
  // A view loaded just once is the yardstick: whatever the first load left behind would make the
  // dumps differ.
  EXPECT_EQ(DumpDocument(view.Document()), DumpDocument(fresh.Document()));
}

TEST_F(RVLoadersTest, AnEmptyTextLeavesOneEmptyParagraph) {
  ASSERT_TRUE(TvdRichViewLoader::loadA("first", &view));
  // An empty text is a real load: it succeeds and removes "first" instead of doing nothing.
  ASSERT_TRUE(TvdRichViewLoader::loadW(u"", &view));
  ASSERT_EQ(view.Document().ItemCount(), 1);
  EXPECT_EQ(view.Document().GetItemText(0), u"");
  EXPECT_TRUE(view.Document().IsParaStart(0));
}

TEST_F(RVLoadersTest, TheViewOwnsTheNewSheet) {
  TvdRichMemoRVStyle* before = dynamic_cast<TvdRichMemoRVStyle*>(view.Style());
  ASSERT_TRUE(TvdRichViewLoader::loadA("x", &view));
  // The load replaces the sheet the view owned, so the old pointer is only compared here and must
  // not be dereferenced.
  EXPECT_NE(view.Style(), before);
  EXPECT_NE(dynamic_cast<TvdRichMemoRVStyle*>(view.Style()), nullptr) << "the new sheet is of the old one's class";
  std::unique_ptr<TRVStyle> owned = view.TakeStyle();
  EXPECT_EQ(owned.get(), view.Style());
  // TakeStyle hands over ownership while the view goes on using the sheet. Without giving it back,
  // the unique_ptr would delete the sheet at the end of the test, before the fixture's view is
  // destroyed.
  view.SetStyle(owned.release(), true);
}

TEST_F(RVLoadersTest, AFailedReadLeavesTheViewAsItWas) {
  ASSERT_TRUE(TvdRichViewLoader::loadA("kept text", &view));
  const std::string before = DumpDocument(view.Document());
  // The address is kept as well as the dump, so a sheet replaced by an equal one would also be
  // noticed.
  const TRVStyle* sheet = view.Style();
  TStringStream stream(std::string("anything"));
  EXPECT_THROW(TvdRichViewLoader::load(stream, kRVEncoding8Bit, nullptr, nullptr, &view, &TFailingLoader::Class()),
               VDException);
  EXPECT_EQ(view.Style(), sheet);
  EXPECT_EQ(DumpDocument(view.Document()), before);
}

TEST_F(RVLoadersTest, ArgumentsAreChecked) {
  TRichView bare;  // shows with the sheet its document made for itself: it was given none
  try {
    TvdRichViewLoader::loadA("x", &bare);
    FAIL() << "a view without a style sheet was loaded";
  } catch (const VDException& e) {
    EXPECT_STREQ(e.what(), "Invalid parameters.");
  }
  // A missing view is answered with false, unlike a missing sheet or an unknown encoding, which
  // throw.
  EXPECT_FALSE(TvdRichViewLoader::loadA("x", nullptr));
  for (int encoding : {0, 5, -1}) {
    TStringStream stream(std::string("text"));
    try {
      TvdRichViewLoader::loadFromStream(stream, encoding, &view);
      FAIL() << "encoding " << encoding << " was read";
    } catch (const VDException& e) {
      EXPECT_STREQ(e.what(), "Invalid parameters.");
    }
  }
}

// Reading makes no widget: each format goes into a document and style sheet while no widget exists.
TEST(RVLoadDocument, EachFormatIsReadWithNoWidget) {
  // Has to hold at the start, or the later checks would prove nothing: a widget still alive from
  // another test stops this one here.
  ASSERT_TRUE(QApplication::allWidgets().isEmpty());
  const struct {
    std::string text;
    const TvdRichViewLoaderClass* cls;
    std::u16string first;
  } cases[] = {
      {"plain words\r\nsecond line", &TvdRichViewPlainLoader::Class(), u"plain words"},
      {"<vdf><p id=0>vdf words</vdf>", &TvdRichViewVDFLoader::Class(), u"vdf words"},
      {"{\\rtf1 rtf words\\par}", &TvdRichViewRTFLoader::Class(), u"rtf words"},
      {"<html><body><p>html words</p><table><tr><td>cell</td></tr></table></body></html>",
       &TvdRichViewHTMLLoader::Class(), u"html words"},
  };
  for (const auto& c : cases) {
    TStringStream stream(c.text);
    TvdRVLoadedDocument loaded;
    // No class is passed, so the read relies on detection; the next check shows which class that
    // text leads to.
    ASSERT_TRUE(TvdRichViewLoader::loadDocument(stream, kRVEncoding8Bit, loaded)) << c.text;
    EXPECT_EQ(TvdRichViewLoader::loaderClassForTextA(c.text).ClassName, c.cls->ClassName) << c.text;
    ASSERT_TRUE(loaded.Document && loaded.Sheet);
    // The document points at the sheet next to it and does not own it, so the two have to be kept
    // together.
    EXPECT_EQ(loaded.Document->Style(), loaded.Sheet.get());
    ASSERT_GT(loaded.Document->ItemCount(), 0);
    EXPECT_EQ(loaded.Document->GetItemText(0), c.first) << c.text;
    EXPECT_FALSE(loaded.Document->Qt()->isUndoAvailable()) << "a read leaves no undo steps: " << c.text;
    EXPECT_TRUE(QApplication::allWidgets().isEmpty()) << c.text;
  }
  // A refusal leaves the result alone and says why.
  TStringStream cut(std::string("{\\rtf1 {\\b cut short"));
  TvdRVLoadedDocument loaded;
  std::string reason;
  EXPECT_FALSE(TvdRichViewLoader::loadDocument(cut, kRVEncoding8Bit, loaded, nullptr, nullptr, nullptr, &reason));
  EXPECT_EQ(reason, "The RTF text ends before its groups are closed.");
  EXPECT_FALSE(loaded.Document);
  EXPECT_TRUE(QApplication::allWidgets().isEmpty());
}

// The read of an insert edits prefixes, suffixes, header and footer into its document with no widget, and
// gives the same text as a load with the same options into an editor, which makes those edits in itself.
TEST(RVLoadDocument, AnInsertsPrefixSuffixHeaderAndFooterAreMadeWithNoWidget) {
  ASSERT_TRUE(QApplication::allWidgets().isEmpty());
  // Builds new options for each read, so the two passes start from equal values and share no
  // state.
  const auto shaping = [] {
    TvdRichViewLoaderParameters options;
    options.LinePrefix = u"> ";
    options.LineSuffix = u" <";
    options.HeaderText = u"head\r\n";
    options.FooterText = u" foot";
    return options;
  };
  const struct {
    std::string text;
    const TvdRichViewLoaderClass* cls;
  } cases[] = {
      {"plain words\r\nsecond line", &TvdRichViewPlainLoader::Class()},
      {"<vdf><p id=0>vdf words</vdf>", &TvdRichViewVDFLoader::Class()},
      {"{\\rtf1 rtf words\\par second\\par}", &TvdRichViewRTFLoader::Class()},
      {"<html><body><p>html words</p><table><tr><td>cell</td></tr></table><p>after</p></body></html>",
       &TvdRichViewHTMLLoader::Class()},
      // A list paragraph first: the header goes into a paragraph of its own without the list.
      {"<html><body><ol><li>listed</li><li>second</li></ol></body></html>", &TvdRichViewHTMLLoader::Class()},
      // Right to left: the suffix where the Hebrew text begins, the prefix where it ends.
      {"{\\rtf1 \\rtlpar \\u1513?\\u1500?\\u1493?\\u1501? \\par}", &TvdRichViewRTFLoader::Class()},
  };
  // Results are kept by case index because the comparison waits until all the reads without
  // widgets are done.
  std::vector<std::u16string> read;
  std::vector<std::string> dumps;
  for (const auto& c : cases) {
    TStringStream stream(c.text);
    TvdRichViewLoaderParameters options = shaping();
    TvdRVLoadedDocument loaded;
    ASSERT_TRUE(TvdRichViewLoader::readForInsert(stream, kRVEncoding8Bit, &options, nullptr, c.cls, nullptr, loaded))
        << c.text;
    EXPECT_TRUE(QApplication::allWidgets().isEmpty()) << c.text;
    EXPECT_EQ(options.LinePrefix, u"> ") << "the options keep their texts";
    read.push_back(loaded.Document->GetPlainText());
    dumps.push_back(DumpDocument(*loaded.Document));
  }
  // The header ends with a line break and so gets a line of its own, without prefix or suffix. The
  // footer has none and joins the last line after its suffix: "> second line <" and then " foot".
  EXPECT_EQ(read[0], u"head\r\n> plain words <\r\n> second line < foot");

  // A second loop, not part of the first: an editor alive during the reads would break the check
  // that no widget exists.
  for (size_t i = 0; i < std::size(cases); ++i) {
    TRichViewEdit edit;
    edit.setFont(QFont(QStringLiteral("Tahoma"), 10));  // the font an insert reads with
    edit.SetStyle(new TvdRichMemoRVStyle(), true);
    TvdRichViewLoaderParameters options = shaping();
    ASSERT_TRUE(TvdRichViewLoader::loadA(cases[i].text, &edit, &options, cases[i].cls));
    EXPECT_EQ(read[i], edit.Document().GetPlainText()) << cases[i].text;
    // The dump goes further than the text and can show differences in how the items are built
    // where the texts agree.
    EXPECT_EQ(dumps[i], DumpDocument(edit.Document())) << cases[i].text;
  }
}

// Each format's bytes are taken from the stream once: the format is sniffed from the bytes read, not from a
// peek at the stream that a second read follows, whether the text goes into a view, a document or an editor.
TEST(RVLoaderReads, EachFormatTakesItsBytesFromTheStreamOnce) {
  const std::string texts[] = {
      "plain words\r\nsecond line",
      "<vdf><p id=0>vdf words</vdf>",
      "{\\rtf1 rtf words\\par}",
      "<html><body><p>html words</p></body></html>",
  };
  for (const std::string& text : texts) {
    TRichView view;
    view.SetStyle(new TvdRichMemoRVStyle(), true);
    // Each target gets its own stream, so the counts of one load cannot hide or add to those of
    // another.
    TCountingStream intoView(text);
    ASSERT_TRUE(TvdRichViewLoader::loadFromStream(intoView, kRVEncoding8Bit, &view)) << text;
    TCountingStream intoDocument(text);
    TvdRVLoadedDocument loaded;
    ASSERT_TRUE(TvdRichViewLoader::loadDocument(intoDocument, kRVEncoding8Bit, loaded)) << text;
    TRichViewEdit editor;
    editor.SetStyle(new TvdRichMemoRVStyle(), true);
    TCountingStream intoEditor(text);
    ASSERT_TRUE(TvdRichViewLoader::insert(intoEditor, kRVEncoding8Bit, true, nullptr, &editor)) << text;
    for (const TCountingStream* stream : {&intoView, &intoDocument, &intoEditor}) {
      // Both bounds are needed: a most of 1 rules out a second pass, a fewest of 1 rules out bytes
      // never taken.
      EXPECT_EQ(stream->mostReads(), 1) << text;
      EXPECT_EQ(stream->fewestReads(), 1) << text;
    }
  }
}

// The read itself: the result holds the document and the format that read it, or the reader's refusal.
TEST(RVLoaderReads, AReadAnswersTheDocumentOrWhyItWasRefused) {
  TvdRVReadOptions options;
  TvdRVReadResult read = rvRead("{\\rtf1 words\\par}", options);
  ASSERT_TRUE(read);
  // Comparing addresses works because Class() gives the same object on each call.
  EXPECT_EQ(read.Class, &TvdRichViewRTFLoader::Class());
  ASSERT_TRUE(read.Loaded.Document && read.Loaded.Sheet);
  EXPECT_EQ(read.Loaded.Document->Style(), read.Loaded.Sheet.get());
  EXPECT_EQ(read.Loaded.Document->GetItemText(0), u"words");
  EXPECT_TRUE(read.Refusal.empty());

  const TvdRVReadResult refused = rvRead("{\\rtf1 {\\b cut short", options);
  EXPECT_FALSE(refused);
  EXPECT_EQ(refused.Refusal, "The RTF text ends before its groups are closed.");
  EXPECT_FALSE(refused.Loaded.Document);

  // A named format is read as that format whatever the bytes look like.
  options.Class = &TvdRichViewPlainLoader::Class();
  const TvdRVReadResult plain = rvRead("{\\rtf1 words\\par}", options);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain.Loaded.Document->GetItemText(0), u"{\\rtf1 words\\par}");
}

// A read takes the cell bounds it is given; an insert reads within those of the document it goes into, so a
// document that holds smaller tables than the default takes no larger ones through a paste.
TEST(RVLoaderReads, AnInsertReadsWithinTheCellBoundsOfItsDocument) {
  const std::u16string table = u"<html><body><table><tr><td>a<td>b<td>c</tr><tr><td>d<td>e<td>f</tr></table></body></html>";
  TvdRVReadOptions options;
  // The first value is the number of cells a table may have. The page's table has two rows of
  // three, 6 cells, so it is over the bound.
  options.CellLimits = {4, 100, 10};
  // Two bytes for each char16_t, copied in the machine's order; on a little-endian machine that is
  // the encoding named next.
  const std::string bytes(reinterpret_cast<const char*>(table.data()), table.size() * 2);
  options.Encoding = kRVEncodingUTF16LE;
  const TvdRVReadResult read = rvRead(bytes, options);
  EXPECT_FALSE(read);
  EXPECT_EQ(read.Refusal, "A table has more than 4 cells.");

  // Declared before the document, which keeps a pointer to it, and so destroyed after it.
  TvdRichMemoRVStyle sheet;
  TRVDocument document(&sheet);
  document.CellLimits = {4, 100, 10};
  TRVDocumentCaret caret(document);
  EXPECT_FALSE(rvInsertAtCaret(caret, table, true));
  // Six cells against a bound of 6 pass. The same caret is used again, so the refused insert has
  // to leave it usable.
  document.CellLimits = {6, 100, 10};
  EXPECT_TRUE(rvInsertAtCaret(caret, table, true));
}

TEST_F(RVLoadersTest, LoadsIntoAnEditorToo) {
  TRichViewEdit edit;
  edit.SetStyle(new TvdRichMemoRVStyle(), true);
  ASSERT_TRUE(TvdRichViewLoader::loadA("one\r\ntwo http://example.com", &edit));
  // The address stays inside the second line's item; making it a link would need an item of its
  // own and raise the count.
  ASSERT_EQ(edit.Document().ItemCount(), 2) << DumpDocument(edit.Document());
  EXPECT_EQ(edit.Document().GetItemTag(1), u"") << "an editor gets no automatic links";
  // After a load the editor's caret is in the first item, not at the end of the text.
  EXPECT_EQ(edit.CurItemNo(), 0);
}

}  // namespace
}  // namespace vd

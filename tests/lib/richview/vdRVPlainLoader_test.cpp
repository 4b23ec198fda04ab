// The plain-text loader: lines and empty lines, the direction of each paragraph, links in read-only views,
// long lines kept whole, the encodings, and the wrapping of long lines with an options record.
#include "lib/richview/vdRVPlainLoader.h"

#include <gtest/gtest.h>

#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "lib/common/commonTypes.h"
#include "lib/common/vdStreams.h"
#include "lib/richview/style/vdRVStyle.h"
#include "lib/richview/engine/RVDump.h"
#include "lib/richview/engine/ui/RichView.h"
#include "lib/richview/engine/ui/RichViewEdit.h"
#include "lib/richview/vdRVExport.h"
#include <unistd.h>

namespace vd {
namespace {

class RVPlainLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override { view.SetStyle(new TvdRichMemoRVStyle(), true); }
  const TRVDocument& doc() const { return view.Document(); }
  TRVBiDiMode paraMode(int item) const { return view.Style()->ParaStyles[doc().GetItemPara(item)].BiDiMode; }
  TRichView view;
};

// (paragraph start, line break, text) of every item.
std::string shape(const TCustomRVData& data) {
  std::string out;
  for (int i = 0; i < data.ItemCount(); ++i) {
    out += data.IsParaStart(i) ? "P" : data.IsLineBreak(i) ? "L" : "+";
    out += "[";
    for (char16_t c : data.GetItemText(i)) out += c < 0x80 ? static_cast<char>(c) : '?';
    out += "]";
  }
  return out;
}

TEST_F(RVPlainLoaderTest, LinesBecomeParagraphsAndEmptyLinesLineBreaks) {
  struct Case {
    std::u16string text;
    std::string shape;
    const char* why;
  };
  const Case cases[] = {
      {u"abc\r\ndef", "P[abc]P[def]", "CR LF is one break"},
      {u"abc\ndef", "P[abc]P[def]", "LF alone"},
      {u"abc\rdef", "P[abc]P[def]", "CR alone"},
      {u"abc\n\ndef", "P[abc]L[]P[def]", "LF LF leaves an empty line inside the first paragraph"},
      {u"abc\r\rdef", "P[abc]L[]P[def]", "CR CR likewise"},
      {u"abc\n\rdef", "P[abc]L[]P[def]", "LF CR is two breaks"},
      {u"abc\r\n\r\ndef", "P[abc]L[]P[def]", "an empty line between CR LF pairs"},
      {u"\r\nabc", "P[]P[abc]", "an empty first line"},
      {u"abc\r\n", "P[abc]P[]", "a final line end starts an empty paragraph"},
      {u"a", "P[a]", "one character"},
      {u"abc\nd", "P[abc]P[d]", "a one-character last line after LF is a paragraph of its own"},
      {u"abc\rd", "P[abc]P[d]", "after CR too"},
      {u"abc\nde", "P[abc]P[de]", "and a two-character one"},
      {u"a\nb\nc", "P[a]P[b]P[c]", "one-character lines throughout"},
      {u"abc\n1", "P[abc]P[1]", "a digit"},
      {u"abc\n\u05D0", "P[abc]P[?]", "a letter of the other direction, with no empty item before it"},
      {u"\u05D0\u05D1\n1", "P[??]P[1]", "after a right-to-left line"},
      {u"abc\n\u05D0\r\n", "P[abc]P[?]P[]", "and a final line end after it"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(TvdRichViewLoader::loadW(c.text, &view, nullptr, &TvdRichViewPlainLoader::Class()));
    EXPECT_EQ(shape(doc()), c.shape) << c.why;
    // With an options record (as the memo loads), lines this short are not wrapped: the same paragraphs.
    TvdRichViewLoaderParameters options;
    ASSERT_TRUE(TvdRichViewLoader::loadW(c.text, &view, &options, &TvdRichViewPlainLoader::Class()));
    EXPECT_EQ(shape(doc()), c.shape) << c.why << " (with options)";
    TRichViewEdit edit;
    edit.SetStyle(new TvdRichMemoRVStyle(), true);
    ASSERT_TRUE(TvdRichViewLoader::loadW(c.text, &edit, &options, &TvdRichViewPlainLoader::Class()));
    EXPECT_EQ(shape(edit.Document()), c.shape) << c.why << " (editor)";
  }
}

TEST_F(RVPlainLoaderTest, ParagraphsReadInTheDirectionOfTheirFirstStrongCharacter) {
  // Expected directions from Python's unicodedata.bidirectional: the first character of class L gives left to
  // right, R or AL right to left; a line with neither keeps the direction of the line before it.
  struct Line {
    std::u16string text;
    char direction;
  };
  const Line lines[] = {
      {u"Hello world", 'L'},
      {u"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD", 'R'},  // Hebrew
      {u"12345", 'R'},                                              // digits keep the line before
      {u"\u0645\u0631\u062D\u0628\u0627", 'R'},                     // Arabic (AL)
      {u"2024-01-01", 'R'},
      {u"(!) abc", 'L'},                                  // neutrals before the first letter
      {u"123 \u05E9\u05DC\u05D5\u05DD", 'R'},             // digits, then Hebrew
      {u"  ... ", 'R'},                                   // no strong character at all
      {u"abc \u05E9\u05DC\u05D5\u05DD", 'L'},
      {u"\u05E9\u05DC\u05D5\u05DD abc", 'R'},
      {u"\u0661\u0662\u0663", 'R'},                       // Arabic-Indic digits (AN) are not strong
      {u"\u03A9 omega", 'L'},                             // Greek
      {u"\u06F1\u06F2\u06F3 \u0641\u0627\u0631\u0633\u06CC", 'R'},  // Persian digits (EN), then letters
      {u"\U0001D400 math", 'L'},                          // a letter outside the BMP
  };
  std::u16string text;
  for (const Line& line : lines) text += line.text + u"\r\n";
  text += u"end";
  ASSERT_TRUE(TvdRichViewLoader::loadW(text, &view));
  int paragraph = -1;
  for (int i = 0; i < doc().ItemCount(); ++i) {
    if (!doc().IsParaStart(i)) continue;
    ++paragraph;
    if (paragraph >= static_cast<int>(std::size(lines))) break;
    const TRVBiDiMode expected = lines[paragraph].direction == 'L' ? rvbdLeftToRight : rvbdRightToLeft;
    EXPECT_EQ(paraMode(i), expected) << "line " << paragraph;
    const TParaInfo& para = view.Style()->ParaStyles[doc().GetItemPara(i)];
    EXPECT_EQ(para.Alignment, expected == rvbdLeftToRight ? rvaLeft : rvaRight) << "line " << paragraph;
  }
  EXPECT_EQ(paragraph, static_cast<int>(std::size(lines)));
}

// The last line is a line as any other: one of a single character takes that character's direction, not the
// direction of the line before it, whatever ends the line before.
TEST_F(RVPlainLoaderTest, TheLastLineTakesTheDirectionOfItsOwnFirstStrongCharacter) {
  struct Case {
    std::u16string text;
    std::string directions;  // of each paragraph
    const char* why;
  };
  const Case cases[] = {
      {u"\u05D0\u05D1\na", "RL", "a Latin letter after a Hebrew line, LF"},
      {u"\u05D0\u05D1\ra", "RL", "CR"},
      {u"\u05D0\u05D1\r\na", "RL", "CR LF"},
      {u"abc\n\u05D0", "LR", "a Hebrew letter after a Latin line"},
      {u"\u05D0\u05D1\n1", "RR", "a digit keeps the direction of the line before"},
      {u"\u05D0\u05D1\nab", "RL", "as a longer last line does"},
      {u"\u05D0\n\na", "RL", "after an empty line"},
  };
  for (const Case& c : cases) {
    TvdRichViewLoaderParameters options;
    for (TvdRichViewLoaderParameters* withOptions : {static_cast<TvdRichViewLoaderParameters*>(nullptr), &options}) {
      ASSERT_TRUE(TvdRichViewLoader::loadW(c.text, &view, withOptions, &TvdRichViewPlainLoader::Class()));
      std::string directions;
      for (int i = 0; i < doc().ItemCount(); ++i)
        if (doc().IsParaStart(i)) directions += paraMode(i) == rvbdRightToLeft ? 'R' : 'L';
      EXPECT_EQ(directions, c.directions) << c.why << (withOptions ? " (with options)" : "") << "\n"
                                          << DumpDocument(doc());
    }
  }
}

TEST_F(RVPlainLoaderTest, RunsOfEachDirectionTakeTheirOwnTextStyle) {
  ASSERT_TRUE(TvdRichViewLoader::loadW(u"abc \u05E9\u05DC\u05D5\u05DD", &view));
  ASSERT_EQ(doc().ItemCount(), 2) << DumpDocument(doc());
  EXPECT_EQ(view.Style()->TextStyles[doc().GetItemStyle(0)].BiDiMode, rvbdLeftToRight);
  EXPECT_EQ(view.Style()->TextStyles[doc().GetItemStyle(1)].BiDiMode, rvbdRightToLeft);
  EXPECT_EQ(doc().GetItemText(1), u"\u05E9\u05DC\u05D5\u05DD");
}

TEST_F(RVPlainLoaderTest, AddressesBecomeLinksInAReadOnlyView) {
  ASSERT_TRUE(TvdRichViewLoader::loadW(u"see http://example.com/a?b=1 or mail info@vendalore.com now", &view));
  std::vector<std::pair<std::u16string, std::u16string>> links;
  for (int i = 0; i < doc().ItemCount(); ++i) {
    const TFontInfo& style = view.Style()->TextStyles[doc().GetItemStyle(i)];
    EXPECT_EQ(style.Jump, !doc().GetItemTag(i).empty()) << "item " << i;
    if (style.Jump) {
      links.emplace_back(doc().GetItemText(i), doc().GetItemTag(i));
      EXPECT_EQ(style.Color, 0xFF0000u);
      EXPECT_TRUE(style.Style & fsUnderline);
    }
  }
  ASSERT_EQ(links.size(), 2u) << DumpDocument(doc());
  EXPECT_EQ(links[0].first, u"http://example.com/a?b=1");
  EXPECT_EQ(links[0].second, u"http://example.com/a?b=1");
  EXPECT_EQ(links[1].first, u"info@vendalore.com");
  EXPECT_EQ(links[1].second, u"mailto:info@vendalore.com");
  EXPECT_EQ(doc().GetPlainText(), u"see http://example.com/a?b=1 or mail info@vendalore.com now");

  TRichViewEdit edit;
  edit.SetStyle(new TvdRichMemoRVStyle(), true);
  ASSERT_TRUE(TvdRichViewLoader::loadW(u"see http://example.com/a", &edit));
  ASSERT_EQ(edit.Document().ItemCount(), 1) << "an editor keeps the address as text";
}

// A read-only view keeps its link targets beside the text, so that a text of many addresses does not make Qt
// hold a format for each; handed to an editor, the document writes them into the formats, where typing into a
// link keeps its target.
TEST_F(RVPlainLoaderTest, AViewKeepsItsLinkTargetsBesideTheText) {
  constexpr int kLinks = 300;
  std::u16string text;
  for (int i = 0; i < kLinks; ++i)
    text += u"page http://example.com/" + QString::number(i).toStdU16String() + u" here\r\n";
  ASSERT_TRUE(TvdRichViewLoader::loadW(text, &view));
  EXPECT_TRUE(doc().LabelsBeside());
  EXPECT_LT(doc().Qt()->allFormats().size(), 60);
  auto targets = [](const TRVDocument& d) {
    std::vector<std::u16string> out;
    for (int i = 0; i < d.ItemCount(); ++i)
      if (!d.GetItemTag(i).empty()) out.push_back(d.GetItemText(i) + u" -> " + d.GetItemTag(i));
    return out;
  };
  const std::vector<std::u16string> shown = targets(doc());
  ASSERT_EQ(shown.size(), static_cast<size_t>(kLinks));
  EXPECT_EQ(shown[7], u"http://example.com/7 -> http://example.com/7");

  TRichViewEdit edit;
  edit.SetStyle(view.TakeStyle().release(), true);
  edit.SetDocument(view.TakeDocument());
  EXPECT_FALSE(edit.Document().LabelsBeside());
  EXPECT_EQ(targets(edit.Document()), shown);
  EXPECT_FALSE(edit.CanUndo());
  edit.show();
  int link = 0;
  while (edit.Document().GetItemTag(link).empty()) ++link;
  edit.SetCaret(link, 5);  // "http|://example.com/0"
  QTest::keyClicks(&edit, "s");
  EXPECT_EQ(edit.Document().GetItemText(link), u"https://example.com/0");
  EXPECT_EQ(edit.Document().GetItemTag(link), u"http://example.com/0");
}

TEST_F(RVPlainLoaderTest, LongLinesKeepEveryCharacter) {
  std::u16string line;
  for (int i = 0; i < 12000; ++i) line += static_cast<char16_t>(u'a' + i % 26);
  line[9999] = u'\xD83D';  // a surrogate pair across the item limit stays whole
  line[10000] = u'\xDE00';
  ASSERT_TRUE(TvdRichViewLoader::loadW(line + u"\r\nnext", &view));
  std::u16string joined;
  for (int i = 0; i < doc().ItemCount(); ++i) {
    if (doc().IsParaStart(i) && i > 0) break;
    const std::u16string text = doc().GetItemText(i);
    EXPECT_LE(text.size(), TvdRichViewPlainLoader::kMaxItemLength);
    joined += text;
  }
  EXPECT_EQ(joined, line);
  EXPECT_EQ(doc().GetPlainText(), line + u"\r\nnext");
}

TEST_F(RVPlainLoaderTest, ReadsTheEncodingsAlike) {
  const std::string utf8 = "Gr\xC3\xBC\xC3\x9F" "e \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D\r\nhttp://example.com \xE2\x82\xAC";
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("vd_plain_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  {
    std::ofstream(dir / "utf8.txt", std::ios::binary) << utf8;
  }
  std::string dumps[3];
  const std::pair<const char*, int> forms[] = {
      {"UTF-8", kRVEncodingUTF8}, {"UTF-16LE", kRVEncodingUTF16LE}, {"UTF-16BE", kRVEncodingUTF16BE}};
  for (size_t k = 0; k < std::size(forms); ++k) {
    const std::filesystem::path out = dir / (std::string(forms[k].first) + ".txt");
    const std::string command = std::string("iconv -f UTF-8 -t ") + forms[k].first + " '" +
                                (dir / "utf8.txt").string() + "' > '" + out.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    TFileStream stream(out, fmOpenRead);
    ASSERT_TRUE(TvdRichViewLoader::loadFromStream(stream, forms[k].second, &view)) << forms[k].first;
    dumps[k] = DumpDocument(doc());
  }
  std::filesystem::remove_all(dir);
  EXPECT_EQ(dumps[0], dumps[1]);
  EXPECT_EQ(dumps[0], dumps[2]);
  EXPECT_EQ(doc().GetItemText(0).substr(0, 5), u"Gr\u00FC\u00DFe");

  // 8-bit text is read in the system code page (1252 here); a byte-order mark is not part of the text.
  ASSERT_TRUE(TvdRichViewLoader::loadA("caf\xE9 \x80", &view));
  EXPECT_EQ(doc().GetItemText(0), u"caf\u00E9 \u20AC");
  ASSERT_TRUE(TvdRichViewLoader::loadW(u"\uFEFFtext", &view));
  EXPECT_EQ(doc().GetItemText(0), u"text");
}

TEST(RVPlainLoaderWrap, CutsLongLinesAfterTheFirstBlankPastTheLimit) {
  TvdRichViewPlainLoader loader;
  TvdRichViewLoaderParameters options;
  int columns = 0;

  std::u16string words;
  while (words.size() < 250)
    words += u"word" + std::u16string(1, static_cast<char16_t>(u'0' + words.size() % 7)) + u" ";
  words.resize(250);
  std::u16string wrapped = words;
  loader.wrapLines(wrapped, &options, columns, false, 1);
  size_t start = 0, pieces = 0;
  std::u16string rejoined;
  while (true) {
    const size_t end = wrapped.find(u"\r\n", start);
    const std::u16string piece = wrapped.substr(start, end == std::u16string::npos ? end : end - start);
    rejoined += piece;
    ++pieces;
    if (end == std::u16string::npos) {
      EXPECT_LE(piece.size(), 100u);
      break;
    }
    ASSERT_GE(piece.size(), 101u);
    EXPECT_EQ(piece.back(), u' ') << "a piece ends with the first blank at or after its 101st character";
    EXPECT_EQ(piece.find(u' ', 100), piece.size() - 1);
    start = end + 2;
  }
  EXPECT_EQ(rejoined, words);
  EXPECT_EQ(pieces, 3u);

  std::u16string word(130, u'x');
  loader.wrapLines(word, &options, columns, false, 1);
  EXPECT_EQ(word, std::u16string(121, u'x') + u"\r\n" + std::u16string(9, u'x'));

  // A link that crosses the allowance is never cut: the piece runs one character past it.
  const std::u16string link = u"http://example.com/" + std::u16string(60, u'p');
  std::u16string withLink = std::u16string(90, u'a') + u" " + link + u" tail";
  const std::u16string original = withLink;
  loader.wrapLines(withLink, &options, columns, false, 1);
  const size_t cut = withLink.find(u"\r\n");
  ASSERT_NE(cut, std::u16string::npos);
  EXPECT_EQ(withLink.substr(0, cut), std::u16string(90, u'a') + u" " + link + u" ");
  EXPECT_EQ(withLink.substr(cut + 2), u"tail");

  // Prefix before the first piece; header before line 0, footer after the last line; nothing without options.
  options.LinePrefix = u"> ";
  options.HeaderText = u"H";
  options.FooterText = u"F";
  std::u16string shortLine = u"short";
  loader.wrapLines(shortLine, &options, columns, true, 0);
  EXPECT_EQ(shortLine, u"H\r\n> short\r\nF");
  std::u16string untouched = original;
  loader.wrapLines(untouched, nullptr, columns, true, 0);
  EXPECT_EQ(untouched, original);
}

TEST_F(RVPlainLoaderTest, ThroughLoadOnlyTheWrappingTakesEffect) {
  TvdRichViewLoaderParameters options;
  options.HeaderText = u"header";
  std::u16string line;
  for (int i = 0; i < 30; ++i) line += u"word ";
  ASSERT_TRUE(TvdRichViewLoader::loadW(line, &view, &options));
  EXPECT_EQ(options.HeaderText, u"header") << "the record gets its texts back";
  int paragraphs = 0;
  for (int i = 0; i < doc().ItemCount(); ++i) paragraphs += doc().IsParaStart(i);
  EXPECT_EQ(paragraphs, 2) << DumpDocument(doc());
}

// A text read for an editor (as the memo reads a file, with an options record) keeps every line whole: no
// break the text did not have, a long word in one piece when written, and the characters of a line of mixed
// directions in their order, for the layout to show by the bidirectional algorithm. A view that only shows the
// text wraps its long lines, as before.
TEST_F(RVPlainLoaderTest, ATextReadForAnEditorKeepsItsLinesAsTheyAre) {
  const std::u16string shalom = u"\u05E9\u05DC\u05D5\u05DD";
  const std::u16string olam = u"\u05E2\u05D5\u05DC\u05DD";
  std::u16string words;
  while (words.size() < 319) words += u"status=ok value=" + QString::number(words.size()).toStdU16String() + u" ";
  words.resize(319);
  std::u16string hebrewWords;
  while (hebrewWords.size() < 400) hebrewWords += shalom + u" (" + QString::number(hebrewWords.size()).toStdU16String() + u") ";
  const struct Case {
    const char* why;
    std::u16string text;
    int paragraphs;
  } cases[] = {
      {"a line of 319 characters of words", words + u"\r\nshort", 2},
      {"a word of 20,000 characters", std::u16string(20000, u'x') + u"\r\n", 2},
      {"a word past the longest item", std::u16string(12000, u'y'), 1},
      {"Hebrew in brackets inside a Latin line", u"Hello (" + shalom + u") world\r\nnext", 2},
      {"Latin in brackets inside a Hebrew line", shalom + u" (Hello) " + olam + u"\r\n" + olam, 2},
      {"a long Hebrew line with numbers in brackets", hebrewWords + u"\r\n", 2},
      {"a long line with an address past the wrap", std::u16string(95, u'a') + u" http://example.com/" +
                                                        std::u16string(80, u'p') + u" tail",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TvdRichViewLoaderParameters options;
    TRichViewEdit edit;
    edit.SetStyle(new TvdRichMemoRVStyle(), true);
    ASSERT_TRUE(TvdRichViewLoader::loadW(c.text, &edit, &options, &TvdRichViewPlainLoader::Class()));
    int paragraphs = 0;
    for (int i = 0; i < edit.Document().ItemCount(); ++i) paragraphs += edit.Document().IsParaStart(i);
    EXPECT_EQ(paragraphs, c.paragraphs);
    EXPECT_EQ(RVSaveText(edit.Document()), c.text);
    // Without an options record, and in a view that only shows it, the characters keep their order too.
    ASSERT_TRUE(TvdRichViewLoader::loadW(c.text, &view, nullptr, &TvdRichViewPlainLoader::Class()));
    EXPECT_EQ(RVSaveText(doc()), c.text);
  }

  // The view wraps a long line when it is given an options record (a rich label's text, say).
  TvdRichViewLoaderParameters options;
  ASSERT_TRUE(TvdRichViewLoader::loadW(words, &view, &options, &TvdRichViewPlainLoader::Class()));
  int paragraphs = 0;
  for (int i = 0; i < doc().ItemCount(); ++i) paragraphs += doc().IsParaStart(i);
  EXPECT_EQ(paragraphs, 3) << "319 characters wrap into three lines";
}

// Read for an editor, a text whose lines end in different ways keeps each line's end: written with its
// usual line end and the kept ones, it is the text it was. Lines that end alike need no mark.
TEST_F(RVPlainLoaderTest, LinesOfMixedEndsKeepTheirEndsInAnEditor) {
  const struct Case {
    const char* why;
    std::u16string text;
    std::u16string usual;
  } cases[] = {
      {"CR LF, then LF", u"one\r\ntwo\nthree\r\nfour\n", u"\r\n"},
      {"empty lines between, each ended otherwise", u"one\r\ntwo\nthree\r\n\nfour\n\r\n\n\rfive\rsix\r\n", u"\r\n"},
      {"LF first, a CR alone at the end", u"a\nb\r\n\r\nc\r", u"\n"},
      {"an empty first line", u"\n\r\nx\n", u"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TRichViewEdit edit;
    edit.SetStyle(new TvdRichMemoRVStyle(), true);
    TvdRichViewLoaderParameters options;
    ASSERT_TRUE(TvdRichViewLoader::loadW(c.text, &edit, &options, &TvdRichViewPlainLoader::Class()));
    EXPECT_EQ(RVSaveText(edit.Document(), 80, c.usual, true), c.text) << DumpDocument(edit.Document());
  }
}

// A paragraph can hold neither the paragraph separator U+2029 nor the noncharacters U+FDD0 and U+FDD1, which
// mark the document's frames: the separator ends a line, as CR and LF do (kept as it was where the text is read
// for an editor, which writes it again), and the two noncharacters are read as U+FFFD. Nothing after them is
// lost.
TEST_F(RVPlainLoaderTest, AParagraphSeparatorEndsALineAndFrameMarksAreNoCharacters) {
  const struct Case {
    const char* why;
    std::u16string text;
    std::string shape;
    std::u16string written;  // by an editor, with the text's own line ends
    std::u16string usual;    // the text's first CR, LF or CR LF (CR LF without one)
    std::u16string viewed;   // by a view, whose paragraphs all end in CR LF
  } cases[] = {
      {"a separator between two lines", u"abc\u2029def", "P[abc]P[def]", u"abc\u2029def", u"\r\n", u"abc\r\ndef"},
      {"a separator at the end", u"abc\u2029", "P[abc]P[]", u"abc\u2029", u"\r\n", u"abc\r\n"},
      {"a separator alone", u"\u2029", "P[]P[]", u"\u2029", u"\r\n", u"\r\n"},
      {"separators among LF line ends", u"one\u2029two\nthree\u2029\nfour\n", "P[one]P[two]P[three]L[]P[four]P[]",
       u"one\u2029two\nthree\u2029\nfour\n", u"\n", u"one\r\ntwo\r\nthree\r\n\r\nfour\r\n"},
      {"a separator first, then CR LF", u"\u2029a\r\nb", "P[]P[a]P[b]", u"\u2029a\r\nb", u"\r\n", u"\r\na\r\nb"},
      {"the frames' marks inside a line", u"a\uFDD0b\uFDD1c\rd", "P[a?b?c]P[d]", u"a\uFFFDb\uFFFDc\rd", u"\r",
       u"a\uFFFDb\uFFFDc\r\nd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ASSERT_TRUE(TvdRichViewLoader::loadW(c.text, &view, nullptr, &TvdRichViewPlainLoader::Class()));
    EXPECT_EQ(shape(doc()), c.shape);
    EXPECT_EQ(RVSaveText(doc()), c.viewed);

    TRichViewEdit edit;
    edit.SetStyle(new TvdRichMemoRVStyle(), true);
    TvdRichViewLoaderParameters options;
    ASSERT_TRUE(TvdRichViewLoader::loadW(c.text, &edit, &options, &TvdRichViewPlainLoader::Class()));
    EXPECT_EQ(shape(edit.Document()), c.shape) << "(editor)";
    EXPECT_EQ(RVSaveText(edit.Document(), 80, c.usual, true), c.written) << DumpDocument(edit.Document());
  }
}

TEST(RVPlainLoaderOptions, TheVariantCarriesTheSevenStyleNumbers) {
  TvdRichViewPlainLoader loader;
  loader.setOptions(TvdRVLoaderOptions(std::string("not the numbers")));
  EXPECT_EQ(loader.LinkTextNo, 0);
  loader.setOptions(TvdRVLoaderOptions(std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(loader.LeftToRightParaNo, 1);
  EXPECT_EQ(loader.LinkTextNo, 7);
}

}  // namespace
}  // namespace vd

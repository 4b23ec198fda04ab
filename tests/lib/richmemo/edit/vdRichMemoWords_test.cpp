// The word around a position, across the text items of a paragraph.
#include "lib/richmemo/edit/vdRichMemoWords.h"

#include <gtest/gtest.h>

#include "lib/richview/engine/RVData.h"

namespace vd {
namespace {

// Checks the word lookup and the text between two positions on documents built by hand, without an
// editor. A WordCase row holds a caret position and the word expected there. Offsets count from 1:
// the input offset is a caret place before that character, while the end offset names the word's
// last letter, so "one" runs from 1 to 3 and a caret at 4 still finds it.
struct WordCase {
  int item, offset;
  const char16_t* text;
  int startItem, startOffset, endItem, endOffset;
  bool inLink;
};

TEST(VdRichMemoWordAt, AcrossItemsOfOneParagraph) {
  TRVStyle sheet;
  while (sheet.TextStyles.Count() < 3) sheet.TextStyles.Add();
  // Style 2 is the link style. A word counts as in a link if part of it is, so a caret in the
  // plain "thr" also expects InLink.
  sheet.TextStyles[2].Jump = true;
  TRVDocument doc(&sheet);
  doc.AddText(u"one tw", 0, 0);   // 0
  doc.AddText(u"o-thr", 1);       // 1: "two" spans items 0 and 1
  doc.AddText(u"ee", 2, -1, u"x");  // 2: a link continues "three"
  doc.AddText(u"next", 0, 0);     // 3: a new paragraph: never joined
  const WordCase cases[] = {
      {0, 1, u"one", 0, 1, 0, 3, false},
      {0, 4, u"one", 0, 1, 0, 3, false},   // right after the word
      {0, 6, u"two", 0, 5, 1, 1, false},
      {1, 1, u"two", 0, 5, 1, 1, false},
      {1, 4, u"three", 1, 3, 2, 2, true},
      {2, 2, u"three", 1, 3, 2, 2, true},
      {3, 1, u"next", 3, 1, 3, 4, false},
  };
  for (const WordCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.item) + ":" + std::to_string(c.offset));
    const TWordInfo word = WordAt(doc, c.item, c.offset);
    EXPECT_EQ(word.Text, c.text);
    EXPECT_EQ(word.StartItem, c.startItem);
    EXPECT_EQ(word.StartOffset, c.startOffset);
    EXPECT_EQ(word.EndItem, c.endItem);
    EXPECT_EQ(word.EndOffset, c.endOffset);
    EXPECT_EQ(word.InLink, c.inLink);
  }
  // An item that does not exist gives an empty word rather than an error.
  const TWordInfo none = WordAt(doc, 99, 1);
  EXPECT_EQ(none.StartItem, 0);
  EXPECT_TRUE(none.Text.empty());
}

TEST(VdRichMemoWordAt, TextInBounds) {
  TRVDocument doc;
  doc.AddText(u"abc", 0, 0);
  doc.AddText(u"def", 0);
  doc.AddText(u"ghi", 0);
  // The arguments run start item, start offset, end offset, end item. Offsets are caret places, so
  // 2 to 3 takes only "b".
  EXPECT_EQ(GetTextInBounds(doc, 0, 2, 3, 0), u"b");
  EXPECT_EQ(GetTextInBounds(doc, 0, 2, 2, 2), u"bcdefg");
  EXPECT_EQ(GetTextInBounds(doc, 2, 2, 2, 0), u"bcdefg");  // swapped
  EXPECT_EQ(GetTextInBounds(doc, 0, 1, 1, 5), u"");        // beyond the document
}

}  // namespace
}  // namespace vd

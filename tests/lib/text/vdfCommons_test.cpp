/*
 * Checks the tag table lookup and the text encoding of the format. The lookup turns a name or an
 * id into a tag record, and the encoded text is fed to the parser to show that it reads back
 * unchanged.
 */
#include "lib/text/vdfCommons.h"

#include <gtest/gtest.h>

#include <string>

#include "lib/common/vdCharCollections.h"
#include "lib/text/vdfFormat.h"
#include "lib/text/vdfReader.h"

namespace vd {
namespace {

TEST(VDFTagTable, NumbersTheFormatsTagsInOrder) {
  // Ids start at 1 and the table at index 0, hence the id - 1. Container tags come first, so a
  // comparison with vdfLastContainerTag is enough to tell them apart.
  for (int id = 1; id <= vdfLastTag; ++id) {
    TVDFTagStruct tag;
    ASSERT_TRUE(GetVDFTagStruct(kVDFTags[static_cast<size_t>(id - 1)].name, tag)) << id;
    EXPECT_EQ(tag.Id, id);
    EXPECT_EQ(tag.IsContainer, kVDFTags[static_cast<size_t>(id - 1)].container) << tag.Name;
    EXPECT_EQ(tag.IsContainer, id <= vdfLastContainerTag);
  }
  TVDFTagStruct tag;
  EXPECT_FALSE(GetVDFTagStruct("SHOWMEBUTTON", tag)) << "known to the rich-view loader only";
  EXPECT_EQ(tag.Id, vdfTagUnknown);
}

TEST(VDFTagTable, FillsTagRecords) {
  TVDFTagStruct tag;
  // The slash marks a closing tag and is not part of the name, which is stored in capitals.
  EXPECT_TRUE(GetVDFTagStruct("/td", tag));
  EXPECT_EQ(tag.Name, "TD");
  EXPECT_EQ(tag.Id, vdfTagTD);
  EXPECT_FALSE(tag.IsOpen);
  EXPECT_TRUE(tag.IsContainer);

  // An unknown name gives false, but the record is still filled with the name and the open or
  // closing form.
  EXPECT_FALSE(GetVDFTagStruct("/font", tag));
  EXPECT_EQ(tag.Name, "FONT");
  EXPECT_EQ(tag.Id, 0);
  EXPECT_FALSE(tag.IsOpen);
  EXPECT_FALSE(tag.IsContainer);

  MakeVDFTagStruct(vdfTagLM, true, tag);
  EXPECT_EQ(tag.Name, "LM");
  EXPECT_FALSE(tag.IsContainer);
  TVDFTagStruct closing;
  EXPECT_FALSE(MakeCloseVDFTagStruct(tag, closing)) << "a flat tag has no closing form";
  MakeVDFTagStruct(vdfTagA, true, tag);
  ASSERT_TRUE(MakeCloseVDFTagStruct(tag, closing));
  EXPECT_EQ(closing.Name, "A");
  EXPECT_EQ(closing.Id, vdfTagA);
  EXPECT_FALSE(closing.IsOpen);
  MakeVDFTagStruct(99, true, tag);
  EXPECT_EQ(tag.Id, 0);
  EXPECT_EQ(tag.Name, "");
}

// In a run of blanks only the first stays plain, so "a  b" becomes "a &#32;b". A surrogate pair is
// written as one number, D83D DE00 as 128512, while a lone surrogate stays as it is.
TEST(VDFEncodeText, EscapesWhatReadingWouldChange) {
  struct Case {
    std::u16string text;
    std::u16string encoded;
  };
  const Case cases[] = {
      {u"a<b>&\"c\"'", u"a&lt;b&gt;&amp;&quot;c&quot;'"},
      {u"x\x00A0y\x00E9\x00FE\x00FF\x0416", u"x&nbsp;y\x00E9\x00FE&#255;&#1046;"},
      {u"a  b   ", u"a &#32;b &#32;&#32;"},
      {u"\xD83D\xDE00 \xD800", u"&#128512; \xD800"},
  };
  for (const Case& c : cases) {
    TWideCharCollection builder(8, 8);
    VDFEncodeText(c.text, builder);
    EXPECT_EQ(builder.GetText(true), c.encoded);
    TVDFParser parser;
    std::u16string read;
    // Appends, because the parser may deliver the text in several pieces.
    parser.OnText = [&](TVDFParser&, const std::u16string& text) { read += text; };
    parser.Parse(c.encoded);
    EXPECT_EQ(read, c.text);
  }
}

}  // namespace
}  // namespace vd

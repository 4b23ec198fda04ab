// The memo's paste formats and their descriptions, the Hebrew font test and the character sets.
#include "lib/richmemo/edit/vdRichMemo_Utils.h"

#include <QFontDatabase>
#include <QStringList>
#include <gtest/gtest.h>

#include <QIcon>
#include <QImage>

#include <set>

#include "lib/controls/vdImageList.h"
#include "lib/text/ui/vdClipboard.h"

namespace vd {
namespace {

// Checks the memo's shared tables and helpers: the clipboard formats it pastes and their
// descriptions, the test for Hebrew fonts, the character sets, and the image list with one picture
// per slot. The image list is one object for the whole process, so the test that redraws a slot
// has to put the compiled picture back.
TEST(vdRichMemoUtilsTest, PastePriorityOrder) {
  setupClipboardFormats();
  // The comparison covers order as well as content: the memo's own format comes first, rich text
  // and HTML come before plain text, and the bitmap is last.
  const TvdClipboardFormats expected = {RegisterClipboardFormat(u"Vendalore RichMemo Format"),
                                        RegisterClipboardFormat(u"Rich Text Format"),
                                        RegisterClipboardFormat(u"HTML Format"),
                                        RegisterClipboardFormat(u"text/html"),
                                        CF_UNICODETEXT,
                                        CF_TEXT,
                                        CF_BITMAP};
  EXPECT_EQ(pasteClipboardFormats(), expected);
  for (uint32_t f : expected) EXPECT_TRUE(isInClipboardFormats(f)) << f;
  EXPECT_FALSE(isInClipboardFormats(CF_URL())) << "described, but not pasted";
  EXPECT_FALSE(isInClipboardFormats(CF_RICHVIEW())) << "described, but not pasted";
  EXPECT_FALSE(isInClipboardFormats(CF_DIB));
  EXPECT_FALSE(isInClipboardFormats(0));
}

TEST(vdRichMemoUtilsTest, FormatDescriptions) {
  struct Case {
    uint32_t format;
    std::u16string_view expected;
  };
  const Case cases[] = {
      {CF_TEXT, u"Inserts the contents of the Clipboard as text without any formatting."},
      {CF_UNICODETEXT, u"Inserts the contents of the Clipboard as unicode text without any formatting."},
      {CF_RICHMEMO(), u"Inserts the contents of the Clipboard as text with Vendalore format."},
      {CF_HTMLTEXT(), u"Inserts the contents of the Clipboard as text with HTML format."},
      {CF_HTML(), u"Inserts the contents of the Clipboard as text with HTML format."},
      {CF_URL(), u"Inserts the contents of the Clipboard as hyperlink."},
      {CF_RTF(), u"Inserts the contents of the Clipboard as text with microsofts font and table formatting."},
      {CF_RICHVIEW(), u"Inserts the contents of the Clipboard as text with richview font and table formatting."},
      {CF_BITMAP, u""},
      {RegisterClipboardFormat(u"Some Other Format"), u""},
  };
  for (const Case& c : cases) {
    // Starts with a leftover text so that a format without a description, such as CF_BITMAP, is
    // seen to clear the string and not just leave it alone.
    std::u16string description = u"stale";
    getClipboardFormatDescription(c.format, description);
    EXPECT_EQ(description, c.expected) << c.format;
  }
  // Both share one description, so the table above could not tell if they were the same number.
  EXPECT_NE(CF_HTML(), CF_HTMLTEXT());
}

TEST(vdRichMemoUtilsTest, HebrewFonts) {
  EXPECT_FALSE(IsFontHebrew(u""));
  EXPECT_FALSE(IsFontHebrew(u"No Such Font Family Anywhere"));
  // The family comes from the machine's own fonts, as no font name can be relied on everywhere;
  // the two negative checks above run even when this one skips.
  const QStringList families = QFontDatabase::families(QFontDatabase::Hebrew);
  if (families.isEmpty()) GTEST_SKIP() << "no font with Hebrew glyphs installed";
  const std::u16string hebrew = families.first().toStdU16String();
  EXPECT_TRUE(IsFontHebrew(hebrew));
  // The forty spaces push the x beyond character 31, so with a family name shorter than that, what
  // is left to compare is the name padded with spaces, which must not match.
  EXPECT_FALSE(IsFontHebrew(hebrew + std::u16string(40, u' ') + u"x")) << "the name is cut to 31 characters";
}

TEST(vdRichMemoUtilsTest, CharacterSets) {
  EXPECT_EQ((std::array<char16_t, 4>{u'-', u'\u2013', u'\u2014', u'*'}), vdListStartChars);
  EXPECT_EQ(vdApostropheChars, u"`'\u2019");
  // The exact sizes catch a character added or lost that the samples below would not show.
  EXPECT_EQ(vdBracketChars.size(), 17u);
  EXPECT_EQ(vdWordDelimiters.size(), 40u);
  // Includes the no-break space and the ellipsis, which split words just as the plain space and
  // the full stop do.
  for (char16_t c : {u' ', u'\t', u'.', u'\u00A0', u'\u2026', u'"'})
    EXPECT_NE(vdWordDelimiters.find(c), std::u16string_view::npos) << int(c);
  EXPECT_EQ(vdWordDelimiters.find(u'a'), std::u16string_view::npos);
  EXPECT_EQ(vdBulletChar4, u'\u00B7');
  EXPECT_EQ(vdBulletFontNames[0], u"Symbol");
}

TEST(vdRichMemoUtilsTest, SharedImageListHoldsAPictureForEverySlot) {
  // The pictures are compiled in: every slot has its own 16x16 picture without an icon theme at run time.
  TvdImageList* images = richMemoImages();
  ASSERT_NE(images, nullptr);
  // A second call must return the same list, not build another.
  EXPECT_EQ(images, richMemoImages());
  EXPECT_EQ(images->Width(), 16);
  EXPECT_EQ(images->Height(), 16);
  EXPECT_EQ(images->Count(), kRichMemoImageCount);
  std::set<std::string_view> names;
  for (int slot = 0; slot < kRichMemoImageCount; ++slot) {
    // The insert reports false for a name already in the set, so this proves that no two slots
    // share a name.
    EXPECT_TRUE(names.insert(richMemoImageName(slot)).second) << richMemoImageName(slot);
    // A slot number is not used as a list index directly; richMemoImageIndexes translates it. The
    // assertion stops the test before GetImage is called with a missing index.
    ASSERT_TRUE(images->HasIndex(richMemoImageIndexes[slot])) << richMemoImageName(slot);
    const QImage picture = images->GetImage(richMemoImageIndexes[slot]);
    EXPECT_EQ(picture.size(), QSize(16, 16)) << richMemoImageName(slot);
    EXPECT_FALSE(richMemoIcon(slot).isNull()) << richMemoImageName(slot);
  }
  // Valid slots run from 0 to kRichMemoImageCount - 1; one step outside at either end gives an
  // empty name or a null icon.
  EXPECT_TRUE(richMemoImageName(kRichMemoImageCount).empty());
  EXPECT_TRUE(richMemoIcon(-1).isNull());

  // A redrawn picture takes the slot's place; the compiled one stays available to draw from.
  const QImage original = richMemoImageResource(rmiHighlight);
  QImage red(16, 16, QImage::Format_ARGB32);
  red.fill(Qt::red);
  setRichMemoImage(rmiHighlight, red);
  // The count is unchanged because the picture is replaced in place, not appended, so the indexes
  // of the other slots stay valid.
  EXPECT_EQ(images->Count(), kRichMemoImageCount);
  EXPECT_EQ(images->GetImage(richMemoImageIndexes[rmiHighlight]).pixelColor(3, 3), QColor(Qt::red));
  EXPECT_EQ(richMemoImageResource(rmiHighlight), original);
  // Without this, later users of the shared list in the same process would get the red square.
  setRichMemoImage(rmiHighlight, original);
}

}  // namespace
}  // namespace vd

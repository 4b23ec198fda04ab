/*
 * Exercises the clipboard wrapper on the application's real clipboard, from format numbers to raw
 * bytes. Data goes in as text or as a byte buffer and comes back as text or through a stream, with
 * Qt's own clipboard as a second reader for some text. Writes between an Open and its matching
 * Close gather in one content, whereas a write outside such a pair replaces what was there. The
 * clipboard outlives a single test, so cases that read content first write their own.
 */
#include "lib/text/ui/vdClipboard.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <array>

#include "lib/common/vdStreams.h"

namespace vd {
namespace {

// Returns the raw bytes of one format, including any terminating NUL. GetAsStream answers true
// even for an absent format, so absence is recognised by the negative size.
std::string bytesOf(uint32_t format) {
  TMemoryStream stream;
  int64_t size = 0;
  EXPECT_TRUE(Clipboard().GetAsStream(format, &stream, true, size));
  if (size < 0) return "<missing>";
  return std::string(static_cast<const char*>(stream.Memory()), static_cast<size_t>(size));
}

TEST(vdClipboardTest, RegisteredNamesHaveStableNumbers) {
  // The last two names differ only in letter case and share 0xC004, so lookup ignores case.
  const struct {
    const char16_t* name;
    uint32_t number;
  } cases[] = {
      {u"text/html", 0xC000}, {u"HTML Format", 0xC001}, {u"Rich Text Format", 0xC002},
      {u"Vendalore RichMemo Format", 0xC003}, {u"Vendalore BiDi Text", 0xC004}, {u"vendalore bidi text", 0xC004},
  };
  for (const auto& c : cases) EXPECT_EQ(RegisterClipboardFormat(c.name), c.number);
  EXPECT_EQ(HtmlTextClipboardFormat(), 0xC000u);
  EXPECT_EQ(RegisterClipboardFormat(u""), 0u);
  // This number is not fixed in advance, so only its reuse is checked. The name keeps the spelling
  // of its first registration.
  const uint32_t fresh = RegisterClipboardFormat(u"Some Other Format");
  EXPECT_EQ(RegisterClipboardFormat(u"SOME OTHER FORMAT"), fresh);
  EXPECT_EQ(GetClipboardFormatRegisteredName(fresh), u"Some Other Format");
  EXPECT_EQ(ClipboardFormatMimeType(CF_TEXT), "text/plain");
  EXPECT_EQ(ClipboardFormatMimeType(CF_UNICODETEXT), "text/plain");
  EXPECT_EQ(ClipboardFormatMimeType(0xC000), "text/html");
  // This name is not a MIME type, so it is carried in the form Qt uses for native Windows formats.
  EXPECT_EQ(ClipboardFormatMimeType(0xC004), "application/x-qt-windows-mime;value=\"Vendalore BiDi Text\"");

  EXPECT_EQ(Clipboard().GetFormatName(CF_TEXT), u"Unformatted Text");
  EXPECT_EQ(Clipboard().GetFormatName(CF_UNICODETEXT), u"Unformatted Unicode Text");
  EXPECT_EQ(Clipboard().GetFormatName(CF_BITMAP), u"");
  EXPECT_EQ(Clipboard().GetFormatName(0xC001), u"HTML Format");
}

TEST(vdClipboardTest, OneOpenMakesOneContentSeparateOpensReplaceIt) {
  TvdClipboard& clipboard = Clipboard();
  const uint32_t rtf = RegisterClipboardFormat(u"Rich Text Format");
  ASSERT_TRUE(clipboard.Open());
  ASSERT_TRUE(clipboard.Open());  // nested
  EXPECT_TRUE(clipboard.SetAsWideText(u"ab"));
  EXPECT_TRUE(clipboard.SetBuffer(rtf, "{\\rtf1}", 7));
  // Ends only the inner Open; the outer one still holds the content together.
  clipboard.Close();
  EXPECT_TRUE(clipboard.HasFormat(CF_UNICODETEXT));  // written data is readable while open
  clipboard.Close();
  clipboard.Close();  // unbalanced: nothing happens
  EXPECT_TRUE(clipboard.HasFormat(CF_UNICODETEXT));
  EXPECT_TRUE(clipboard.HasFormat(rtf));
  EXPECT_EQ(bytesOf(rtf), "{\\rtf1}");

  // No Open is pending now, so the RTF write that follows starts a new content and "cd" is gone.
  EXPECT_TRUE(clipboard.SetAsWideText(u"cd"));
  EXPECT_TRUE(clipboard.SetBuffer(rtf, "x", 1));
  EXPECT_FALSE(clipboard.HasFormat(CF_UNICODETEXT));
  EXPECT_TRUE(clipboard.HasFormat(rtf));

  EXPECT_TRUE(clipboard.Clear());
  EXPECT_FALSE(clipboard.HasFormat(rtf));
  EXPECT_EQ(clipboard.GetFormatCount(), 0);
}

TEST(vdClipboardTest, TextFormatsCarryTheirTerminatingNul) {
  TvdClipboard& clipboard = Clipboard();
  EXPECT_TRUE(clipboard.SetAsText(""));
  // Empty text is still one NUL byte, and two bytes in the 16-bit format. The count constructor is
  // needed because a literal would end at the NUL.
  EXPECT_EQ(bytesOf(CF_TEXT), std::string(1, '\0'));
  EXPECT_TRUE(clipboard.SetAsWideText(u""));
  EXPECT_EQ(bytesOf(CF_UNICODETEXT), std::string(2, '\0'));
  EXPECT_TRUE(clipboard.SetAsText("caf\xE9"));  // 1252
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8("caf\xC3\xA9"));
  EXPECT_EQ(bytesOf(CF_TEXT), std::string("caf\xE9") + '\0');
}

TEST(vdClipboardTest, GetAsTextCutsAtTheFirstNulAndFillsOneOutput) {
  TvdClipboard& clipboard = Clipboard();
  const std::u16string withNul = std::u16string(u"ab") + u'\0' + u"cd";
  // SetBuffer counts bytes: the five UTF-16 units make 10. GetAsText then yields only the two
  // before the NUL.
  ASSERT_TRUE(clipboard.SetBuffer(CF_UNICODETEXT, withNul.data(), 2 * withNul.size()));
  std::string narrow = "x";
  std::u16string wide;
  EXPECT_TRUE(clipboard.GetAsText(CF_UNICODETEXT, narrow, wide));
  EXPECT_EQ(wide, u"ab");
  EXPECT_TRUE(narrow.empty());

  const std::u16string nulFirst = std::u16string(1, u'\0') + u"x";
  ASSERT_TRUE(clipboard.SetBuffer(CF_UNICODETEXT, nulFirst.data(), 2 * nulFirst.size()));
  // A NUL in first place gives empty text but still true, because the format was present.
  EXPECT_TRUE(clipboard.GetAsText(CF_UNICODETEXT, narrow, wide));
  EXPECT_TRUE(wide.empty());

  const std::u16string html = u"<b>hi</b>";
  // The two extra bytes cover the NUL behind c_str(): 9 units give 2 * 9 + 2 = 20 bytes.
  ASSERT_TRUE(clipboard.SetBuffer(HtmlTextClipboardFormat(), html.c_str(), 2 * html.size() + 2));
  EXPECT_TRUE(clipboard.GetAsText(HtmlTextClipboardFormat(), narrow, wide));
  EXPECT_EQ(wide, html);
  EXPECT_TRUE(narrow.empty());

  ASSERT_TRUE(clipboard.SetAsText("plain"));
  EXPECT_TRUE(clipboard.GetAsText(CF_TEXT, narrow, wide));
  EXPECT_EQ(narrow, "plain");
  EXPECT_TRUE(wide.empty());
  EXPECT_FALSE(clipboard.GetAsText(HtmlTextClipboardFormat(), narrow, wide));
}

TEST(vdClipboardTest, PreferredFormatAndEnumeration) {
  TvdClipboard& clipboard = Clipboard();
  const uint32_t rtf = RegisterClipboardFormat(u"Rich Text Format");
  const uint32_t memo = RegisterClipboardFormat(u"Vendalore RichMemo Format");
  ASSERT_TRUE(clipboard.Open());
  clipboard.SetAsText("a");
  clipboard.SetAsWideText(u"a");
  clipboard.SetBuffer(rtf, "r", 1);
  clipboard.Close();
  // Only CF_TEXT is asked for, yet the Unicode format is the answer when both are present.
  const std::array<uint32_t, 1> text{CF_TEXT};
  EXPECT_EQ(clipboard.GetPreferredFormat(text, {}), CF_UNICODETEXT);
  const std::array<uint32_t, 1> preferred{memo};
  // `memo` is not on the clipboard, so the preferred list yields nothing and the search goes on
  // through `further` to `rtf`.
  const std::array<uint32_t, 2> further{memo, rtf};
  EXPECT_EQ(clipboard.GetPreferredFormat(preferred, further), rtf);
  EXPECT_EQ(clipboard.GetPreferredFormat(preferred, {}), 0u);

  const int count = clipboard.GetFormatCount();
  EXPECT_EQ(count, 3);  // Unicode text, text, RTF
  // Enumeration does not follow the order of writing: "a" was set as CF_TEXT first, but Unicode
  // text leads.
  EXPECT_EQ(clipboard.GetFormats(0), CF_UNICODETEXT);
  EXPECT_EQ(clipboard.GetFormats(count - 1), rtf);
  EXPECT_EQ(clipboard.GetFormats(count), 0);
}

TEST(vdClipboardTest, StreamAppendsAndPointsAtTheNewData) {
  TvdClipboard& clipboard = Clipboard();
  ASSERT_TRUE(clipboard.SetAsText("xyz"));
  TMemoryStream stream;
  stream.WriteBuffer("head", 4);
  int64_t size = 0;
  // With false the stream keeps "head" and the data is appended. "xyz" and its NUL are 4 bytes, so
  // the total is 8, and the position is left at 4, where the new data begins.
  EXPECT_TRUE(clipboard.GetAsStream(CF_TEXT, &stream, false, size));
  EXPECT_EQ(size, 4);
  EXPECT_EQ(stream.Position(), 4);
  EXPECT_EQ(stream.Size(), 8);
  // A null stream makes the call itself fail, while an absent format, below, returns true; both
  // set the size to -1.
  EXPECT_FALSE(clipboard.GetAsStream(CF_TEXT, nullptr, false, size));
  EXPECT_EQ(size, -1);

  EXPECT_TRUE(clipboard.GetAsStream(RegisterClipboardFormat(u"Missing Format"), &stream, true, size));
  EXPECT_EQ(size, -1);
  EXPECT_EQ(clipboard.LastError, TvdClipboard::errTransfer);

  EXPECT_FALSE(clipboard.SetBuffer(CF_TEXT, nullptr, 5));
  EXPECT_EQ(clipboard.LastError, TvdClipboard::errTransfer);
}

}  // namespace
}  // namespace vd

// Pictures carried in a page as data: URLs: read without a host (PNG, JPEG, GIF), refused for other types and
// for data beyond the bounds that hold for every picture of a page.
#include "lib/richview/html/filler/vdRVDataPictures.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include <string>

#include "tests/lib/richview/html/filler/FillerFixture.h"

namespace {

using vd::oldhtml::kMaxPictureBytes;
using vd::oldhtml::readDataUrlPicture;

std::string encoded(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes.toStdString();
}

QImage filled(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::darkGreen);
  return image;
}

std::string base64(const std::string& bytes) {
  return QByteArray::fromStdString(bytes).toBase64().toStdString();
}

// One pixel; Qt reads GIF but does not write it.
const std::string kGif("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\x00!\xf9\x04\x01\x00\x00\x00\x00,"
                       "\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02" "D\x01\x00;",
                       43);

TEST(HtmlDataPictures, AreReadWithoutAHost) {
  const std::string png = base64(encoded(filled(8, 4), "png"));
  std::string wrapped;  // as a page's source breaks a long attribute into lines
  for (size_t i = 0; i < png.size(); i += 20) wrapped += png.substr(i, 20) + "\r\n  ";
  const std::string percent = QByteArray::fromStdString(encoded(filled(3, 2), "png")).toPercentEncoding().toStdString();
  struct Case {
    std::string src;
    int width, height;  // 0: no picture
    const char* why;
  } cases[] = {
      {"data:image/png;base64," + png, 8, 4, "PNG, as the memo's HTML export writes it"},
      {"data:image/jpeg;base64," + base64(encoded(filled(6, 5), "jpeg")), 6, 5, "JPEG"},
      {"data:image/gif;base64," + base64(kGif), 1, 1, "GIF"},
      {"DATA:Image/PNG;charset=x;BASE64," + png, 8, 4, "names in any case, with a parameter"},
      {"data:image/png;base64," + wrapped, 8, 4, "base64 across lines"},
      {"data:image/png," + percent, 3, 2, "percent-encoded bytes"},
      {"data:image/svg+xml;base64," + base64("<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'/>"), 0, 0,
       "a type that is not read"},
      {"data:text/plain;base64," + png, 0, 0, "not a picture type"},
      {"data:image/jpeg;base64," + png, 0, 0, "PNG bytes that say they are JPEG"},
      {"data:image/png;base64,!!!!" + png, 0, 0, "broken base64"},
      {"data:image/png;base64", 0, 0, "no data"},
      {"data:image/png;base64," + base64(encoded(filled(30000, 1), "png")), 0, 0, "wider than any picture may be"},
  };
  for (const Case& c : cases) {
    auto page = vd::test::importPage(std::string_view("<p>x<img src=\"" + c.src + "\"></p>"));
    const auto* item = page->document->ItemCount() > 1 ? page->document->GetItemAs<vd::TRVGraphicItemInfo>(1) : nullptr;
    if (c.width == 0) {
      EXPECT_EQ(item, nullptr) << c.why << "\n" << page->dump();
      continue;
    }
    ASSERT_NE(item, nullptr) << c.why << "\n" << page->dump();
    EXPECT_EQ(item->Image.size(), QSize(c.width, c.height)) << c.why;
  }
}

TEST(HtmlDataPictures, AHostsPictureComesFirst) {
  const std::string src = "data:image/png;base64," + base64(encoded(filled(8, 4), "png"));
  auto page = vd::test::importPage(std::string_view("<img src=\"" + src + "\">"), [](vd::oldhtml::TRvHtmlImporter& i) {
    i.OnLoadImage = [](const std::string&, std::string&, QImage& out) { out = filled(2, 2); };
  });
  const auto* item = page->document->GetItemAs<vd::TRVGraphicItemInfo>(0);
  ASSERT_NE(item, nullptr) << page->dump();
  EXPECT_EQ(item->Image.size(), QSize(2, 2));
}

// Base64 beyond the bound is refused before it is copied or decoded; percent-encoded data once decoded. The
// page's attribute is measured where it stands, blanks not counted.
TEST(HtmlDataPictures, OversizedDataIsRefused) {
  std::string huge = "data:image/png;base64,";
  huge.append(kMaxPictureBytes / 3 * 4 + 8, 'A');
  EXPECT_TRUE(readDataUrlPicture(huge).isNull());
  std::string percent = "data:image/gif,";
  percent.append(kMaxPictureBytes + 1, 'A');
  EXPECT_TRUE(readDataUrlPicture(percent).isNull());

  const size_t limit = kMaxPictureBytes / 3 * 4 + 4;  // base64 characters
  struct Case {
    std::u16string src;
    bool beyond;
    const char* why;
  } cases[] = {
      {u"data:image/png;base64," + std::u16string(limit + 1, u'A'), true, "one character more than the bound"},
      {u"  DATA:image/png;BASE64," + std::u16string(limit + 1, u'A'), true, "names in any case, after blanks"},
      {u"data:image/png;base64," + std::u16string(limit, u'A'), false, "at the bound"},
      {u"data:image/png;base64," + std::u16string(limit, u'A') + u"\r\n\r\n", false, "line breaks do not count"},
      {u"data:image/png," + std::u16string(limit + 1, u'A'), false, "percent-encoded data may be three times longer"},
      {u"http://e.com/" + std::u16string(limit + 1, u'A'), false, "not a data: URL"},
  };
  for (const Case& c : cases) EXPECT_EQ(vd::oldhtml::dataUrlBeyondBounds(c.src), c.beyond) << c.why;
}

// A picture that cannot be shown leaves its alternative text where it stood, as a text browser shows it; a
// picture the page carries itself that cannot be read leaves a mark even without one. The rest of the page
// loads.
TEST(HtmlDataPictures, UnreadablePicturesLeaveTheirAlternativeText) {
  const std::string good = base64(encoded(filled(8, 4), "png"));
  const std::string damaged = base64(encoded(filled(8, 4), "png").substr(0, 40));
  struct Case {
    std::string html;
    const char16_t* text;  // the page's text, pictures aside
    bool picture;
    const char* why;
  } cases[] = {
      {"<p>a <img alt=\"Logo\" src=\"data:image/png;base64," + damaged + "\"> b</p>", u"a Logo b", false,
       "a damaged PNG"},
      {"<p>a <img alt=\" Logo \" src=\"data:image/png;base64,!!!!\"> b</p>", u"a Logo b", false, "broken base64"},
      {"<p>a <img src=\"data:image/png;base64," + damaged + "\"> b</p>", u"a [picture] b", false,
       "no alternative text: a mark"},
      {"<p>a <img alt=\"Away\" src=\"http://e.com/p.png\"> b</p>", u"a Away b", false, "a web picture not loaded"},
      {"<p>a <img src=\"http://e.com/p.png\"> b</p>", u"a  b", false, "a web picture without text leaves nothing"},
      {"<p>a <img alt=\"Logo\" src=\"data:image/png;base64," + good + "\"> b</p>", u"a  b", true,
       "a picture that was read shows itself"},
  };
  for (const Case& c : cases) {
    auto page = vd::test::importPage(std::string_view(c.html));
    std::u16string text;
    bool picture = false;
    for (int i = 0; i < page->document->ItemCount(); ++i) {
      if (page->document->GetItemStyle(i) >= 0) text += page->document->GetItemText(i);
      picture = picture || page->document->GetItemAs<vd::TRVGraphicItemInfo>(i) != nullptr;
    }
    EXPECT_EQ(text, c.text) << c.why << "\n" << page->dump();
    EXPECT_EQ(picture, c.picture) << c.why;
  }
  // Inside a link the text is the link's.
  auto page = vd::test::importPage(std::string_view("<a href=\"http://x.y/\"><img alt=\"Home\" src=\"data:,\"></a>"));
  ASSERT_EQ(page->document->ItemCount(), 1) << page->dump();
  EXPECT_EQ(page->document->GetItemText(0), u"Home");
  EXPECT_EQ(page->document->GetItemTag(0), u"http://x.y/");
}

}  // namespace

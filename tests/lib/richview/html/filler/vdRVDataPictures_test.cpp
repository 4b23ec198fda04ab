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

// Base64 beyond the bound is refused before it is copied or decoded; percent-encoded data once decoded.
TEST(HtmlDataPictures, OversizedDataIsRefused) {
  std::string huge = "data:image/png;base64,";
  huge.append(kMaxPictureBytes / 3 * 4 + 8, 'A');
  EXPECT_TRUE(readDataUrlPicture(huge).isNull());
  std::string percent = "data:image/gif,";
  percent.append(kMaxPictureBytes + 1, 'A');
  EXPECT_TRUE(readDataUrlPicture(percent).isNull());
}

}  // namespace

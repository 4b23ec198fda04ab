#include "installer/ui/RegistrationTextViews.h"

#include <QApplication>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vd {
namespace {

TEST(RegistrationPageText, PicturesComeOnlyFromTheOwner) {
  TRegistrationPageText label;
  label.resize(300, 100);
  std::vector<std::string> asked;
  label.OnLoadImage = [&](const std::string& location) {
    asked.push_back(location);
    QImage picture(16, 16, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    return location == "printbutton" ? picture : QImage();
  };
  label.setText(u"<p>Print <a href=\"printbutton\"><img src=\"printbutton\"></a> "
                u"<img src=\"file:///etc/hostname\"> here</p>");
  label.document()->documentLayout();
  label.grab();
  EXPECT_EQ(asked, (std::vector<std::string>{"printbutton", "file:///etc/hostname"}))
      << "every picture is asked of the owner, none loaded by the label";

  TRegistrationPageText bare;
  bare.setText(u"<p>before <img src=\"printbutton\"> after</p>");
  bare.grab();
  EXPECT_NE(bare.plainText().find(u"after"), std::u16string::npos) << "without a handler the rest shows";
}

TEST(RegistrationPageText, ASecondTextReplacesTheFirst) {
  TRegistrationPageText label;
  label.setText(u"<p style=\"color:red\"><b>first</b></p>");
  label.setText(u"<p>second</p>");
  EXPECT_EQ(label.plainText(), u"second");
  EXPECT_EQ(label.text(), u"<p>second</p>");
}

TEST(RegistrationDocumentView, ReadsRtfHtmlAndPlainText) {
  TRegistrationDocumentView view;
  const std::string rtf = R"({\rtf1\ansi\ansicpg1250 Spou\'9a\'9d\par druh\'fd})";
  ASSERT_TRUE(view.loadDocument(std::vector<unsigned char>(rtf.begin(), rtf.end())));
  EXPECT_EQ(view.plainText(), u"Spou\u0161\u0165\ndruh\u00fd");
  const std::string html = "<html><body><p>a <b>b</b></p></body></html>";
  ASSERT_TRUE(view.loadDocument(std::vector<unsigned char>(html.begin(), html.end())));
  EXPECT_EQ(view.plainText(), u"a b");
  view.loadText(u"There is no license text file.\r\nPlease contact Vendalore support.");
  EXPECT_EQ(view.plainText(), u"There is no license text file.\nPlease contact Vendalore support.");
}

}  // namespace
}  // namespace vd

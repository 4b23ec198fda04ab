/*
 * Feeds markup and document bytes to the registration page's label and document view, then checks
 * what comes back as plain text, as callbacks to the owner and as a printed PDF. The label's
 * handlers are set before its text, so that a picture can be asked for from the moment the markup
 * is read. Widgets are painted with grab(), which needs no visible window.
 */
#include "installer/ui/RegistrationTextViews.h"
#include "installer/ui/RegistrationOnline.h"

#include <QApplication>
#include <QFileInfo>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTextDocument>

#include <gtest/gtest.h>

#include "lib/controls/richlabel/RichLabel.h"
#include "lib/richview/engine/RVDump.h"
#include "lib/richview/engine/ui/RichView.h"

#include <string>
#include <vector>

namespace vd {
namespace {

TEST(RegistrationPageText, PicturesComeOnlyFromTheOwner) {
  TRegistrationPageText label;
  label.resize(300, 100);
  std::vector<std::string> asked;
  label.OnLoadImage = [&](const std::string& location) {
    // Records the request before answering, so refused locations count too; the null image stands
    // for a picture the owner doesn't have.
    asked.push_back(location);
    QImage picture(16, 16, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    return location == "printbutton" ? picture : QImage();
  };
  label.setText(u"<p>Print <a href=\"printbutton\"><img src=\"printbutton\"></a> "
                u"<img src=\"file:///etc/hostname\"> here</p>");
  label.grab();
  // The comparison is exact: order matters, and a picture asked for twice would fail it.
  EXPECT_EQ(asked, (std::vector<std::string>{"printbutton", "file:///etc/hostname"}))
      << "every picture is asked of the owner, none loaded by the label";

  TRegistrationPageText bare;
  bare.setText(u"<p>before <img src=\"printbutton\"> after</p>");
  bare.grab();
  EXPECT_NE(bare.plainText().find(u"after"), std::u16string::npos) << "without a handler the rest shows";
}

TEST(RegistrationPageText, LinksReachTheOwnerAndThePrintCopyKeepsPicturesAndMarkers) {
  TRegistrationPageText label;
  label.resize(400, 200);
  label.OnLoadImage = [](const std::string&) {
    QImage picture(16, 16, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    return picture;
  };
  std::vector<std::u16string> clicked;
  label.OnLinkClick = [&](const std::u16string& link) { clicked.push_back(link); };
  label.setText(u"<p>Print <a href=\"printbutton\"><img src=\"printbutton\"></a></p><ol><li>one</li><li>two</li></ol>");
  TRichView& view = *label.label()->View();
  // Stays -1 if no picture item exists, which the assertion catches before the index is used; with
  // several, the last would win.
  int picture = -1;
  for (int i = 0; i < view.Document().ItemCount(); ++i)
    if (view.Document().GetItemStyle(i) == rvsHotPicture || view.Document().GetItemStyle(i) == rvsPicture) picture = i;
  ASSERT_GE(picture, 0) << DumpItems(view.Document());
  // Emitting the signal directly spares the test from finding the picture's place on screen.
  emit view.jump(QString::fromStdU16String(view.Document().GetItemTag(picture)), &view.Document(), picture);
  EXPECT_EQ(clicked, std::vector<std::u16string>{u"printbutton"});

  std::unique_ptr<TRVDocument> copy = label.printCopy();
  EXPECT_EQ(DumpItems(*copy), DumpItems(label.document()));
  // The picture and the list markers add no characters, so the space after "Print" stays at the
  // line's end.
  EXPECT_EQ(label.plainText(), u"Print \none\ntwo") << "paragraphs on lines of their own";
  QTemporaryDir folder;
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(folder.filePath(QStringLiteral("page.pdf")));
  printRegistrationPage(*copy, printer);
  // A missing file has size 0, so this also fails when nothing was printed.
  EXPECT_GT(QFileInfo(folder.filePath(QStringLiteral("page.pdf"))).size(), 1000);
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
  // In code page 1250 the bytes 9a, 9d and fd are U+0161, U+0165 and U+00FD; \par becomes the line
  // break.
  const std::string rtf = R"({\rtf1\ansi\ansicpg1250 Spou\'9a\'9d\par druh\'fd})";
  ASSERT_TRUE(view.loadDocument(std::vector<unsigned char>(rtf.begin(), rtf.end())));
  EXPECT_EQ(view.plainText(), u"Spou\u0161\u0165\ndruh\u00fd");
  const std::string html = "<html><body><p>a <b>b</b></p></body></html>";
  // The same view is loaded again, so each load has to replace the text before it.
  ASSERT_TRUE(view.loadDocument(std::vector<unsigned char>(html.begin(), html.end())));
  EXPECT_EQ(view.plainText(), u"a b");
  view.loadText(u"There is no license text file.\r\nPlease contact Vendalore support.");
  EXPECT_EQ(view.plainText(), u"There is no license text file.\nPlease contact Vendalore support.");
}

}  // namespace
}  // namespace vd

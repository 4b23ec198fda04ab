// A selection in the editor base leaves the selected items as they are: selecting up to a picture, and typing
// once the selection is gone.
#include "lib/richview/engine/ui/RichViewEdit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTextCursor>

#include "lib/richview/engine/RVDump.h"

namespace vd {
namespace {

TEST(RichViewEditSelection, ASelectionEndingAfterAPictureKeepsEveryItem) {
  TRVStyle sheet;
  sheet.TextStyles.Add().Style = fsBold;
  TRichViewEdit edit;
  edit.SetStyle(&sheet);
  edit.resize(400, 300);
  edit.show();
  edit.setFocus();
  QApplication::setActiveWindow(&edit);
  TRVDocument& doc = edit.Document();
  doc.AddText(u"a", 0, 0);
  doc.AddText(u"b", 1);
  QTextCursor end = edit.textCursor();
  end.setPosition(2);
  edit.setTextCursor(end);
  QImage red(4, 3, QImage::Format_RGB32);
  red.fill(Qt::red);
  edit.InsertPicture(u"red", red);
  const std::string before = DumpItems(doc);
  ASSERT_EQ(doc.ItemCount(), 3) << before;

  struct Case {
    const char* why;
    int anchor, position;
  };
  for (const Case& c : {Case{"forwards, the caret after the picture", 0, 3},
                        Case{"backwards, the caret before the text", 3, 0},
                        Case{"the picture alone", 2, 3}}) {
    SCOPED_TRACE(c.why);
    QTextCursor selection = edit.textCursor();
    selection.setPosition(c.anchor);
    selection.setPosition(c.position, QTextCursor::KeepAnchor);
    edit.setTextCursor(selection);
    EXPECT_EQ(DumpItems(doc), before);
  }

  // Once the selection is gone, typing after the picture makes text, not a part of the picture.
  QTextCursor caret = edit.textCursor();
  caret.setPosition(3);
  edit.setTextCursor(caret);
  QTest::keyClicks(&edit, "x");
  ASSERT_EQ(doc.ItemCount(), 4) << DumpItems(doc);
  EXPECT_EQ(doc.GetItemStyle(2), rvsPicture);
  EXPECT_EQ(doc.GetItemText(3), u"x");
}

}  // namespace
}  // namespace vd

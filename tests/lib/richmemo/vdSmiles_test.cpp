// Smileys: their stream form, the behaviour without a smiley list, and a list of animated pictures whose
// smileys show in the memo; and files dropped on the memo reaching its handler and drop target.
#include "lib/richmemo/vdSmiles.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

#include "lib/common/vdStreams.h"
#include "lib/richmemo/vdExternalDropTarget.h"
#include "lib/richmemo/vdRichMemoGlobals.h"
#include "lib/richmemo/vdSmilePalette.h"
#include "lib/richmemo/vdRichMemo.h"
#include "lib/richview/engine/RVDump.h"
#include "lib/richview/engine/ui/RichViewEdit.h"
#include "tests/lib/richmemo/MemoTestSupport.h"

namespace vd {
namespace {

TEST(SmileStream, IndexAndNameInTheirFields) {
  struct Case {
    int index;
    std::string name;
    std::string stream;
  };
  const Case cases[] = {
      {7, "abc", std::string("7  3 abc")},
      {-1, "", std::string("-1 0 ")},
      {123, ":-)", std::string("1233 :-)")},
      {12345, "x", std::string("0  1 x")},             // an index too long for its field is not spilled
      {5, std::string(120, 'n'), std::string("5  0 ")},  // a name of 100 characters or more goes without it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    const TvdSmile smile(c.index, c.name);
    EXPECT_EQ(smile.SaveToStream(), c.stream);
    TvdSmile back;
    ASSERT_TRUE(back.LoadFromStream(c.stream));
    if (c.stream.substr(3, 2) != "0 " || c.name.empty()) {
      EXPECT_EQ(back.Name(), c.name.size() < 100 ? c.name : "");
    }
  }
  TvdSmile seven;
  ASSERT_TRUE(seven.LoadFromStream("7  3 abc"));
  EXPECT_EQ(seven.Index(), 7);
  EXPECT_EQ(seven.Name(), "abc");
  // Short, non-numeric or lying forms change nothing.
  for (const char* bad : {"", "7  ", "ab 3 abc", "7  9 abc", "7  x abc"}) {
    TvdSmile smile(1, "kept");
    EXPECT_FALSE(smile.LoadFromStream(bad)) << bad;
    EXPECT_EQ(smile.Name(), "kept");
  }
}

TEST(SmileWithoutList, NothingIsFound) {
  setSmileList(nullptr);
  EXPECT_EQ(GetSmileIDByUrl(u"https://smiles.vendalore.com/smile.gif"), -1);
  EXPECT_FALSE(IsSmileExists(":-)"));
  const TvdSmile smile(3, ":-)");
  EXPECT_EQ(smile.Width(), 0);
  EXPECT_EQ(smile.Height(), 0);
  EXPECT_EQ(smile.FileName(), "nil.gif");
  EXPECT_EQ(gifFrameDelay(0), 50);
  EXPECT_EQ(smileAnimatorDelay(gifFrameDelay(0)), 100);
  EXPECT_EQ(gifFrameDelay(20000), 10000);
}

// A two-frame animated picture: red then blue squares of 16 pixels, written as a GIF when Qt can, else as
// two PNG frames in a list of their own.
QByteArray squareGif(QColor colour) {
  QImage image(16, 16, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// A 16 by 16 animated GIF of two frames (the first colour, then the second), each shown for 200 ms. Its
// picture data clears the code table before every pixel, so every code has 3 bits.
QByteArray twoFrameGif(QColor first, QColor second) {
  QByteArray gif("GIF89a");
  auto word = [&gif](int value) {
    gif.append(static_cast<char>(value & 0xFF));
    gif.append(static_cast<char>(value >> 8));
  };
  word(16);
  word(16);
  gif.append("\x80\x00\x00", 3);  // a global table of two colours
  for (const QColor& c : {first, second}) {
    gif.append(static_cast<char>(c.red()));
    gif.append(static_cast<char>(c.green()));
    gif.append(static_cast<char>(c.blue()));
  }
  for (int frame = 0; frame < 2; ++frame) {
    gif.append("\x21\xF9\x04\x00", 4);  // graphic control: the delay in hundredths of a second
    word(20);
    gif.append("\x00\x00", 2);
    gif.append('\x2C');
    word(0);
    word(0);
    word(16);
    word(16);
    gif.append('\x00');
    gif.append('\x02');  // minimum code size: clear is 4, end is 5
    QByteArray data;
    uint32_t bits = 0;
    int count = 0;
    auto code = [&](uint32_t value) {
      bits |= value << count;
      count += 3;
      while (count >= 8) {
        data.append(static_cast<char>(bits & 0xFF));
        bits >>= 8;
        count -= 8;
      }
    };
    for (int pixel = 0; pixel < 256; ++pixel) {
      code(4);
      code(static_cast<uint32_t>(frame));
    }
    code(5);
    if (count > 0) data.append(static_cast<char>(bits & 0xFF));
    for (qsizetype pos = 0; pos < data.size(); pos += 255) {
      const qsizetype n = std::min<qsizetype>(255, data.size() - pos);
      gif.append(static_cast<char>(n));
      gif.append(data.mid(pos, n));
    }
    gif.append('\x00');
  }
  gif.append('\x3B');
  return gif;
}

class SmileListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(list.AddFromData(":-)", "smile.png", squareGif(Qt::red)));
    ASSERT_TRUE(list.AddFromData(":-(", "sad.png", squareGif(Qt::blue)));
    setSmileList(&list);
  }
  void TearDown() override { setSmileList(nullptr); }
  TGifImageList list;
};

TEST_F(SmileListTest, LooksUpNamesAddressesAndPictures) {
  EXPECT_EQ(list.GetCount(), 2);
  EXPECT_EQ(list.IndexOf(":-("), 1);
  EXPECT_EQ(list.IndexOf(":-|"), -1);
  EXPECT_TRUE(IsSmileExists(":-)"));
  EXPECT_FALSE(IsSmileExists(":-"));
  EXPECT_EQ(list.Width(), 16);
  EXPECT_EQ(GetSmileIDByUrl(u"https://smiles.vendalore.com/sad.png"), 1);
  EXPECT_EQ(GetSmileIDByUrl(u"https://elsewhere.example/sad.png"), -1);
  int index = -1;
  QImage blue(16, 16, QImage::Format_RGB32);
  blue.fill(Qt::blue);
  EXPECT_TRUE(list.FindByPicture(blue, index));
  EXPECT_EQ(index, 1);
  TvdSmile smile;
  smile.SetText(":-(");
  EXPECT_EQ(smile.Index(), 1);
  EXPECT_EQ(smile.Width(), 16);
  EXPECT_EQ(smile.FileName(), "sad.png");
}

TEST_F(SmileListTest, SmileysFromTheMenuShowInTheMemoAndGoInAsOneStep) {
  auto memo = test::makeShownMemo();
  memo->Setoptions(memo->options() | rmo(rmoEnableImages) | rmo(rmoEnableSmiles));
  QMenu menu;
  buildSmileyMenu(memo->Context(), menu);
  auto* palette = menu.findChild<TvdTBXImgPalette*>(QStringLiteral("smileyPalette"));
  ASSERT_NE(palette, nullptr);
  QTest::mouseClick(palette, Qt::LeftButton, {}, palette->CellRect(0).center());
  TRVDocument& doc = memo->Editor()->Document();
  int smileItem = -1;
  for (int i = 0; i < doc.ItemCount(); ++i) {
    if (doc.GetItemStyle(i) == rvsSmiley) smileItem = i;
  }
  ASSERT_GE(smileItem, 0);
  auto* smile = doc.GetItemAs<TvdSmileGraphicItemInfo>(smileItem);
  ASSERT_NE(smile, nullptr);
  EXPECT_EQ(smile->GetSmileText(), ":-)");
  EXPECT_EQ(doc.GetItemName(smileItem), u":-)");
  EXPECT_NE(DumpDocument(doc).find("smile=0  3 :-)"), std::string::npos);
  // A blank, the smiley, a blank.
  ASSERT_EQ(doc.ItemCount(), 3);
  EXPECT_EQ(doc.GetItemText(0), u" ");
  EXPECT_EQ(smileItem, 1);
  EXPECT_EQ(doc.GetItemText(2), u" ");

  // One undo takes the blanks and the smiley away together; redo brings them back.
  memo->Editor()->undo();
  EXPECT_EQ(doc.ItemCount(), 0) << DumpDocument(doc);
  memo->Editor()->redo();
  ASSERT_EQ(doc.ItemCount(), 3);

  // The smiley shows: its red square is painted in the editor.
  memo->Editor()->Format();
  test::settle();
  const QImage shot = memo->Editor()->viewport()->grab().toImage();
  int red = 0;
  for (int y = 0; y < shot.height(); ++y) {
    for (int x = 0; x < shot.width(); ++x) red += shot.pixelColor(x, y) == QColor(Qt::red) ? 1 : 0;
  }
  EXPECT_GE(red, 100);
  test::writeScreenshot(*memo, QStringLiteral("richmemo-smiley"));
}

// A memo made with a smiley list shows the toolbar's smiley menu while it allows pictures and smileys; a click on
// a smiley of its palette inserts it. Without a list the menu stays hidden.
TEST_F(SmileListTest, TheToolbarsSmileyMenuInsertsTheClickedSmiley) {
  auto memo = test::makeShownMemo();
  QMenu* menu = memo->Context().SmileysMenu;
  ASSERT_NE(menu, nullptr);
  QToolButton* button = nullptr;
  for (auto* candidate : memo->Toolbar()->findChildren<QToolButton*>())
    if (candidate->defaultAction() == menu->menuAction()) button = candidate;
  ASSERT_NE(button, nullptr);
  memo->Setoptions(memo->options() & ~rmo(rmoEnableImages));
  EXPECT_FALSE(button->isVisible());
  memo->Setoptions(memo->options() | rmo(rmoEnableImages) | rmo(rmoEnableSmiles));
  test::settle();
  ASSERT_TRUE(button->isVisible());
  // The button opens its menu and waits in it: the click on the smiley comes while it shows.
  bool clicked = false;
  QTimer::singleShot(50, [&] {
    auto* shown = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    auto* palette = shown ? shown->findChild<TvdTBXImgPalette*>(QStringLiteral("smileyPalette")) : nullptr;
    if (palette) {
      test::writeScreenshot(*shown, QStringLiteral("richmemo-smiley-menu"));
      QTest::mouseClick(palette, Qt::LeftButton, {}, palette->CellRect(1).center());
      clicked = true;
    }
    while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
  });
  QTest::mouseClick(button, Qt::LeftButton);
  test::settle();
  ASSERT_TRUE(clicked);
  TRVDocument& doc = memo->Editor()->Document();
  ASSERT_EQ(doc.ItemCount(), 3) << DumpDocument(doc);
  ASSERT_EQ(doc.GetItemStyle(1), rvsSmiley);
  EXPECT_EQ(doc.GetItemAs<TvdSmileGraphicItemInfo>(1)->GetSmileText(), ":-(");
  test::writeScreenshot(*memo, QStringLiteral("richmemo-smiley-button"));

  setSmileList(nullptr);
  auto plain = test::makeShownMemo();
  plain->Setoptions(plain->options() | rmo(rmoEnableImages) | rmo(rmoEnableSmiles));
  EXPECT_TRUE(plain->Context().SmileysMenu->isEmpty());
  EXPECT_FALSE(plain->Context().SmileysMenu->menuAction()->isVisible());
}

// The memo animates the smileys of its document while its options ask for it, and stops when they no longer
// do.
TEST_F(SmileListTest, TheMemoAnimatesItsSmileysOnlyWhileItsOptionsAskForIt) {
  ASSERT_TRUE(list.AddFromData(";-)", "wink.gif", twoFrameGif(Qt::green, Qt::blue)));
  auto memo = test::makeShownMemo();
  memo->Setoptions(memo->options() | rmo(rmoEnableImages) | rmo(rmoEnableSmiles) | rmo(rmoEnableSmileAnimation));
  insertSmileyAtCaret(memo->Context(), list.IndexOf(";-)"));
  TRVDocument& doc = memo->Editor()->Document();
  TvdSmileGraphicItemInfo* smile = nullptr;
  for (int i = 0; i < doc.ItemCount() && !smile; ++i) {
    if (doc.GetItemStyle(i) == rvsSmiley) smile = doc.GetItemAs<TvdSmileGraphicItemInfo>(i);
  }
  ASSERT_NE(smile, nullptr);
  // Each frame shows for 200 ms.
  auto frameChangesWithin = [smile](int ms) {
    const int first = smile->CurrentFrame;
    for (int waited = 0; waited < ms && smile->CurrentFrame == first; waited += 50) QTest::qWait(50);
    return smile->CurrentFrame != first;
  };
  EXPECT_TRUE(frameChangesWithin(2000));
  memo->Setoptions(memo->options() & static_cast<TvdRichMemoOptions>(~rmo(rmoEnableSmileAnimation)));
  EXPECT_FALSE(frameChangesWithin(600));
  memo->Setoptions(memo->options() | rmo(rmoEnableSmileAnimation));
  EXPECT_TRUE(frameChangesWithin(2000));
}

// The animation rests while the document holds no smiley (a shown document that does not change costs
// nothing) and starts again when one comes.
TEST_F(SmileListTest, ASmileyThatComesAfterAWhileWithoutOneAnimates) {
  ASSERT_TRUE(list.AddFromData(";-)", "wink.gif", twoFrameGif(Qt::green, Qt::blue)));
  auto memo = test::makeShownMemo();
  memo->Setoptions(memo->options() | rmo(rmoEnableImages) | rmo(rmoEnableSmiles) | rmo(rmoEnableSmileAnimation));
  QTest::qWait(300);  // a few turns of the animation with nothing to animate
  insertSmileyAtCaret(memo->Context(), list.IndexOf(";-)"));
  TRVDocument& doc = memo->Editor()->Document();
  TvdSmileGraphicItemInfo* smile = nullptr;
  for (int i = 0; i < doc.ItemCount() && !smile; ++i)
    if (doc.GetItemStyle(i) == rvsSmiley) smile = doc.GetItemAs<TvdSmileGraphicItemInfo>(i);
  ASSERT_NE(smile, nullptr);
  const int first = smile->CurrentFrame;
  EXPECT_TRUE(QTest::qWaitFor([&] { return smile->CurrentFrame != first; }, 5000));
  // A document that comes in whole, as a loader hands it over, animates too.
  TRichViewEdit* editor = memo->Editor();
  std::unique_ptr<TRVDocument> withSmiley = editor->TakeDocument();
  QTest::qWait(300);  // the animation rests again over the empty document
  editor->SetDocument(std::move(withSmiley));
  const int before = smile->CurrentFrame;
  EXPECT_TRUE(QTest::qWaitFor([&] { return smile->CurrentFrame != before; }, 5000));
}

// The palette: about as many columns as rows, the smiley under the mouse animates through its frames, and
// hovering and clicking report the smiley's index.
TEST_F(SmileListTest, PaletteLaysOutAnimatesAndReportsItsCells) {
  struct Case {
    int count, columns, rows;
  };
  for (const Case& c : {Case{1, 1, 1}, Case{2, 1, 2}, Case{3, 2, 2}, Case{5, 2, 3}, Case{7, 3, 3}, Case{10, 3, 4}}) {
    TGifImageList many;
    for (int i = 0; i < c.count; ++i)
      ASSERT_TRUE(many.AddFromData(":" + std::to_string(i), "s.png", squareGif(Qt::red)));
    TvdTBXImgPalette palette(nullptr, &many);
    EXPECT_EQ(palette.Columns(), c.columns) << c.count;
    EXPECT_EQ(palette.Rows(), c.rows) << c.count;
    EXPECT_EQ(palette.size(), QSize(c.columns * (16 + 2 * TvdTBXImgPalette::kCellMargin),
                                    c.rows * (16 + 2 * TvdTBXImgPalette::kCellMargin)));
    EXPECT_EQ(palette.CellAt(palette.CellRect(c.count - 1).center()), c.count - 1);
    EXPECT_EQ(palette.CellAt(QPoint(palette.width() + 1, 1)), -1);
  }

  TGifImageList animated;
  ASSERT_TRUE(animated.AddFromData(":-)", "smile.png", squareGif(Qt::red)));
  ASSERT_TRUE(animated.AddFromData(";-)", "wink.gif", twoFrameGif(Qt::green, Qt::blue)));
  ASSERT_EQ(animated.FrameCount(1), 2);
  TvdTBXImgPalette palette(nullptr, &animated);
  palette.show();
  std::vector<std::string> events;
  palette.OnCellHover = [&](int index) { events.push_back("hover " + std::to_string(index)); };
  palette.OnCellClick = [&](int index) { events.push_back("click " + std::to_string(index)); };
  QTest::mouseMove(&palette, palette.CellRect(1).center());
  EXPECT_EQ(palette.HotCell(), 1);
  EXPECT_EQ(palette.HotFrame(), 0);
  // The next frame is due after the frame's delay; after the last frame the first comes again.
  auto* timer = palette.findChild<QTimer*>();
  ASSERT_NE(timer, nullptr);
  EXPECT_TRUE(timer->isActive());
  EXPECT_EQ(timer->interval(), animated.FrameDelay(1, 0));
  EXPECT_EQ(palette.grab().toImage().pixelColor(palette.CellRect(1).center()), QColor(Qt::green));
  palette.AdvanceFrame();
  EXPECT_EQ(palette.HotFrame(), 1);
  EXPECT_EQ(palette.grab().toImage().pixelColor(palette.CellRect(1).center()), QColor(Qt::blue));
  test::writeScreenshot(palette, QStringLiteral("richmemo-smiley-palette"));
  palette.AdvanceFrame();
  EXPECT_EQ(palette.HotFrame(), 0);
  QTest::mouseClick(&palette, Qt::LeftButton, {}, palette.CellRect(1).center());
  QTest::mouseClick(&palette, Qt::RightButton, {}, palette.CellRect(0).center());  // not a choice
  QTest::mouseMove(&palette, palette.CellRect(0).center());
  EXPECT_EQ(events, (std::vector<std::string>{"hover 1", "click 1", "hover 0"}));
  QTest::mouseMove(&palette, palette.CellRect(1).center());
  // Away from the palette nothing animates; every smiley shows its first frame.
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&palette, &leave);
  EXPECT_EQ(palette.HotCell(), -1);
  EXPECT_FALSE(timer->isActive());
  const QImage shot = palette.grab().toImage();
  EXPECT_EQ(shot.pixelColor(palette.CellRect(1).center()), QColor(Qt::green));
  EXPECT_EQ(shot.pixelColor(palette.CellRect(0).center()), QColor(Qt::red));
}

TEST_F(SmileListTest, SmileysSaveAndOpenInVdfAndGoIntoHtmlByTheExportMode) {
  TvdRichMemo memo;
  memo.Setoptions(memo.options() | rmo(rmoEnableImages) | rmo(rmoEnableSmiles));
  TRichViewEdit& editor = *memo.Editor();
  editor.InsertText(u"Hi ");
  InsertGifPicture(editor, TvdSmile(1, ":-("));
  editor.InsertText(u" there");

  // VDF keeps the smiley: opened again it is the memo's smiley item, with its picture.
  TStringStream vdf;
  memo.SaveToStream(vdf, kSaveVDF);
  EXPECT_NE(vdf.DataString().find("<smile id=1 smilestr=\":-(\">"), std::string::npos) << vdf.DataString();
  vdf.SetPosition(0);
  memo.LoadFromStream(vdf);
  // A load replaces the editor's document: it is asked for again after each.
  auto findSmile = [&editor]() -> const TvdSmileGraphicItemInfo* {
    const TRVDocument& doc = editor.Document();
    for (int i = 0; i < doc.ItemCount(); ++i)
      if (const auto* smile = doc.GetItemAs<TvdSmileGraphicItemInfo>(i)) return smile;
    return nullptr;
  };
  const TvdSmileGraphicItemInfo* smile = findSmile();
  ASSERT_NE(smile, nullptr) << DumpDocument(editor.Document());
  EXPECT_EQ(smile->GetSmileText(), ":-(");
  EXPECT_EQ(smile->GetSmileIndex(), 1);
  EXPECT_EQ(smile->Image.width(), 16);
  EXPECT_EQ(editor.Document().GetPlainText(), u"Hi  there");

  // HTML: mode 0 writes the smiley's text, 1 its file name, 2 the image server's address of it.
  struct Case {
    uint8_t mode;
    std::string expected;
  };
  for (const Case& c :
       {Case{0, "Hi </span>:-(<span"}, Case{1, "<img src=\"sad.png\" width=\"16\" height=\"16\" alt=\":-(\">"},
        Case{2, "<img src=\"https://smiles.vendalore.com/sad.png\""}}) {
    memo.Context().SmileyExportMode = c.mode;
    TStringStream html;
    memo.SaveToStream(html, kSaveHTML);
    EXPECT_NE(html.DataString().find(c.expected), std::string::npos) << int(c.mode) << "\n" << html.DataString();
  }

  // A memo without smileys opens the same file with the smiley's text in its place.
  memo.Setoptions(memo.options() & ~rmo(rmoEnableSmiles));
  vdf.SetPosition(0);
  memo.LoadFromStream(vdf);
  EXPECT_EQ(findSmile(), nullptr);
  EXPECT_EQ(editor.Document().GetPlainText(), u"Hi :-( there");
}

// A copy of a smiley's picture (pasted or imported as a plain picture) becomes the smiley again when the
// memo replaces smiley pictures; without smileys allowed, it becomes the smiley's text.
TEST_F(SmileListTest, PicturesOfSmileysBecomeSmileysAfterALoad) {
  TvdRichMemo memo;
  memo.Setoptions(memo.options() | rmo(rmoEnableImages) | rmo(rmoEnableSmiles));
  ASSERT_TRUE(memo.HasOption(rmoAutoReplaceSmilesFromWMFOnPaste));
  TvdRichMemo source;
  source.Setoptions(memo.options());
  source.Editor()->Document().AddText(u"a ", 0, 0);
  source.Editor()->Document().AddPicture(u"", list.FirstFrame(0));
  source.Editor()->Format();
  TStringStream rtf;
  source.SaveToStream(rtf, kSaveRTF);
  for (const bool smileys : {true, false}) {
    memo.Setoptions(smileys ? memo.options() | rmo(rmoEnableSmiles) : memo.options() & ~rmo(rmoEnableSmiles));
    rtf.SetPosition(0);
    memo.LoadFromStream(rtf);
    const TRVDocument& doc = memo.Editor()->Document();
    ASSERT_EQ(doc.ItemCount(), smileys ? 2 : 1) << DumpDocument(doc);
    if (smileys) {
      const auto* smile = doc.GetItemAs<TvdSmileGraphicItemInfo>(1);
      ASSERT_NE(smile, nullptr) << DumpDocument(doc);
      EXPECT_EQ(smile->GetSmileText(), ":-)");
    } else {
      EXPECT_EQ(doc.GetItemText(0), u"a :-)");
    }
  }
}

TEST(RichMemoDrop, DroppedFilesReachTheHandlerAndTheDropTarget) {
  auto memo = test::makeShownMemo();
  TvdExternalDropTarget target;
  std::vector<std::u16string> targetFiles, memoFiles;
  int entered = 0;
  target.OnEnter = [&](TvdExternalDropTarget&, Qt::DropAction&) { ++entered; };
  target.OnDrop = [&](TvdExternalDropTarget&, const std::vector<std::u16string>& files) { targetFiles = files; };
  memo->Context().OnDropFiles = [&](TvdRichMemo&, const std::vector<std::u16string>& files) { memoFiles = files; };
  memo->SetattachmentDropTarget(&target);

  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/report.pdf")), QUrl(QStringLiteral("https://x.example/")),
                QUrl::fromLocalFile(QStringLiteral("/tmp/photo.jpg"))});
  QWidget* viewport = memo->Editor()->viewport();
  const QPoint point(20, 20);
  QDragEnterEvent enter(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(viewport, &enter);
  EXPECT_TRUE(enter.isAccepted());
  EXPECT_EQ(entered, 1);
  QDropEvent drop(QPointF(point), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(viewport, &drop);
  EXPECT_TRUE(drop.isAccepted());
  const std::vector<std::u16string> expected = {u"/tmp/report.pdf", u"/tmp/photo.jpg"};
  EXPECT_EQ(targetFiles, expected);
  EXPECT_EQ(memoFiles, expected);
  EXPECT_EQ(memo->Editor()->Document().ItemCount(), 0);  // nothing was typed into the document

  // A drag that enters and leaves keeps its data in the target until the next drag.
  QMimeData other;
  other.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/other.txt"))});
  QDragEnterEvent enterOther(point, Qt::CopyAction, &other, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(viewport, &enterOther);
  QDragLeaveEvent leave;
  QCoreApplication::sendEvent(viewport, &leave);
  EXPECT_EQ(target.Files(), std::vector<std::u16string>({u"/tmp/other.txt"}));
}

}  // namespace
}  // namespace vd

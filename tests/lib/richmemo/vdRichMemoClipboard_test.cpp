// The memo's clipboard: what a copy puts on the clipboard, pasting each of those formats back, pasting what
// other programs put there (HTML, RTF, pictures, files), the paste commands, errors, and the context menu.
#include "lib/richmemo/vdRichMemoClipboard.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QDropEvent>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QUrl>
#include <filesystem>

#include "lib/common/vdQuestionHandler.h"
#include "lib/common/vdScriptedQuestions.h"
#include "lib/richmemo/edit/vdRichMemoClipboardFormats.h"
#include "lib/richmemo/edit/vdRichMemoSuggestions.h"
#include "lib/richmemo/edit/vdRichMemo_Utils.h"
#include "lib/richmemo/edit/vdRichViewEditSpelling.h"
#include "lib/richmemo/vdRichMemo.h"
#include "lib/richmemo/vdRichMemoLoading.h"
#include "lib/richmemo/vdRichMemoContextMenu.h"
#include "lib/richmemo/vdRichMemoLinks.h"
#include "lib/richview/engine/RVItem.h"
#include "lib/richview/engine/RVStyle.h"
#include "lib/richview/vdRVLoaders.h"
#include "lib/text/ui/vdClipboard.h"
#include "platform/SpecialFolders.h"
#include "tests/lib/richmemo/MemoTestSupport.h"
#include "tests/support/TestSandbox.h"

namespace vd {
namespace {

// One line per item: paragraph starts as "|", the text, then [b] for bold, [i] italic, [link target], or
// [picture WxH] / [tab].
std::string describe(const TRVDocument& doc) {
  const TRVStyle& sheet = *doc.Style();
  std::string out;
  for (int i = 0; i < doc.ItemCount(); ++i) {
    // The first item starts a paragraph too but gets no bar, so bars stand only between
    // paragraphs.
    if (doc.IsParaStart(i) && i > 0) out += "|";
    const int kind = doc.GetItemStyle(i);
    // A style number from 0 up is an index into the text styles; items that are not text have
    // negative numbers.
    if (kind >= 0) {
      out += QString::fromStdU16String(doc.GetItemText(i)).toStdString();
      const TFontInfo& font = sheet.TextStyles[kind];
      if (font.Style & fsBold) out += "[b]";
      if (font.Style & fsItalic) out += "[i]";
      // The style only says that the text is a link; the target is kept in the item's tag.
      if (font.Jump) out += "[link " + QString::fromStdU16String(doc.GetItemTag(i)).toStdString() + "]";
    } else if (const auto* picture = doc.GetItemAs<TRVGraphicItemInfo>(i)) {
      out += "[picture " + std::to_string(picture->Image.width()) + "x" + std::to_string(picture->Image.height()) + "]";
    } else if (kind == rvsTab) {
      out += "[tab]";
    } else {
      // An item of another kind prints its number, so it shows up in a failed comparison instead
      // of vanishing.
      out += "[" + std::to_string(kind) + "]";
    }
  }
  return out;
}

// Loads through the HTML loader with the memo's own read context. A failed ASSERT_TRUE leaves only
// this helper, so the calling test goes on after it.
void loadHtml(TvdRichMemo& memo, const std::u16string& html) {
  TvdRichMemoReadContext context(memo);
  ASSERT_TRUE(
      TvdRichViewLoader::loadW(html, memo.Editor(), nullptr, &loaderClassForFormat(rvlfHTML), nullptr, &context));
}

// The clipboard takes ownership of the data, which is why the tests create it with new and do not
// delete it.
void setClipboard(QMimeData* data) { QGuiApplication::clipboard()->setMimeData(data); }

// Bold, italic and a second paragraph: a format that drops character styles or paragraph breaks
// gives a different describe() text.
const char16_t kSample[] = u"<html><body><p>Hello <b>bold</b> and <i>italic</i></p><p>Second line</p></body></html>";

TEST(RichMemoCopy, PutsTheMemosFormatHtmlRtfAndPlainTextOnTheClipboard) {
  TvdRichMemo memo;
  loadHtml(memo, kSample);
  memo.SelectAllText();
  memo.CopyToClipboard(false);
  // The clipboard owns this object, so it is read only until the next change of the clipboard's
  // content.
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(data, nullptr);
  EXPECT_TRUE(data->hasFormat(kRichMemoClipboardMimeType));
  EXPECT_TRUE(data->data(kRichMemoClipboardMimeType).startsWith("<vdf"));
  EXPECT_TRUE(data->data(QStringLiteral("text/html")).contains("<b") ||
              data->data(QStringLiteral("text/html")).contains("bold"));
  EXPECT_TRUE(data->data(QStringLiteral("text/rtf")).startsWith("{\\rtf"));
  // The clipboard text separates paragraphs with a bare \n, while the document's own plain text
  // uses \r\n.
  EXPECT_EQ(data->text(), QStringLiteral("Hello bold and italic\nSecond line"));
  // The order the paste-special dialog lists them in.
  const std::vector<uint32_t> formats = memoClipboardFormats(data);
  for (uint32_t format : {CF_RICHMEMO(), CF_HTMLTEXT(), CF_RTF(), CF_UNICODETEXT, CF_TEXT})
    EXPECT_NE(std::find(formats.begin(), formats.end(), format), formats.end()) << format;
  // Nothing selected: the clipboard stays as it was.
  memo.Editor()->SetCaret(0, 1);
  // An empty data object serves as the marker: had the copy without a selection written anything,
  // hasText() would turn true.
  setClipboard(new QMimeData);
  memo.CopyToClipboard(false);
  EXPECT_FALSE(QGuiApplication::clipboard()->mimeData()->hasText());
}

TEST(RichMemoCopy, CutRemovesTheSelectionOnlyFromAnEditableMemo) {
  TvdRichMemo memo;
  loadHtml(memo, u"<html><body><p>keep cut</p></body></html>");
  // Offsets count from 1 and name the place before a character: 6 to 9 in "keep cut" covers "cut".
  memo.Editor()->SetSelectionBounds(0, 6, 0, 9);
  memo.SetreadOnly(true);
  // The argument true asks for a cut. In a read-only memo the selection still reaches the
  // clipboard, but the text stays.
  memo.CopyToClipboard(true);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("cut"));
  EXPECT_EQ(memo.Editor()->Document().GetPlainText(), u"keep cut");
  memo.SetreadOnly(false);
  // Starts one place earlier than before, so the blank goes too and exactly "keep" is left.
  memo.Editor()->SetSelectionBounds(0, 5, 0, 9);
  memo.CopyToClipboard(true);
  EXPECT_EQ(memo.Editor()->Document().GetPlainText(), u"keep");
}

// Each format a copy puts on the clipboard, pasted into an empty memo.
// The paste commands follow what the clipboard holds, also when it changes between two state refreshes.
TEST(RichMemoPaste, ThePasteCommandsFollowTheClipboard) {
  auto memo = test::makeShownMemo();
  QClipboard* clipboard = QGuiApplication::clipboard();
  // Refreshes the state before reading it, so the answer belongs to the clipboard content set just
  // before.
  const auto enabled = [&](int tag) {
    memo->UpdateState();
    return memo->ActionByTag(tag)->isEnabled();
  };
  struct Case {
    const char* what;
    std::function<void()> fill;
    bool offered;
  };
  QImage picture(4, 4, QImage::Format_RGB32);
  picture.fill(Qt::red);
  // The order matters, since each case starts from the clipboard the one before left: "emptied
  // again" follows the text to show that the commands go back to disabled.
  const Case cases[] = {
      {"empty", [&] { clipboard->clear(); }, false},
      {"text", [&] { clipboard->setText(QStringLiteral("some text")); }, true},
      {"emptied again", [&] { clipboard->clear(); }, false},
      {"a picture", [&] { clipboard->setImage(picture); }, true},
      {"a format the memo does not paste", [&] {
         // Data is present but in a format the memo cannot paste, so a check for a non-empty
         // clipboard alone would wrongly offer the command.
         auto* data = new QMimeData;
         data->setData(QStringLiteral("application/x-other"), "bytes");
         clipboard->setMimeData(data);
       }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.fill();
    EXPECT_EQ(enabled(kCmdPaste), c.offered);
    EXPECT_EQ(enabled(kCmdPasteSpecial), c.offered);
  }
  // The clipboard is shared by the whole test program; the foreign format must not reach the next
  // test.
  clipboard->clear();
}

TEST(RichMemoPaste, EachCopiedFormatPastesBackAsExpected) {
  struct Case {
    const char* name;
    uint32_t format;
    std::string expected;
  };
  // The first three formats keep bold and italic. Plain text keeps only the paragraph break, which
  // also proves that the paste used the format named in the request and not a richer one on the
  // same clipboard.
  const Case cases[] = {
      {"own", CF_RICHMEMO(), "Hello bold[b] and italic[i]|Second line"},
      {"html", CF_HTMLTEXT(), "Hello bold[b] and italic[i]|Second line"},
      {"rtf", CF_RTF(), "Hello bold[b] and italic[i]|Second line"},
      {"text", CF_UNICODETEXT, "Hello bold and italic|Second line"},
  };
  TvdRichMemo source;
  loadHtml(source, kSample);
  ASSERT_EQ(describe(source.Editor()->Document()), "Hello bold[b] and italic[i]|Second line");
  for (const Case& c : cases) {
    source.SelectAllText();
    source.CopyToClipboard(false);
    TvdRichMemo target;
    // With the option on, pasted text would take the memo's face; off, the result depends on the
    // clipboard format alone.
    target.Context().PastingUseDefFont = false;
    TvdMemoPasteRequest request;
    request.Format = c.format;
    EXPECT_TRUE(memoPasteFromClipboard(target.Context(), request)) << c.name;
    std::string got = describe(target.Editor()->Document());
    // A paste that ends in a paragraph break leaves an empty paragraph after it.
    while (got.size() > 0 && got.back() == '|') got.pop_back();
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

TEST(RichMemoPaste, APlainPasteTakesTheMemosOwnFormatFirst) {
  TvdRichMemo source;
  source.Setoptions(source.options() | rmo(rmoEnableImages) | rmo(rmoEnableTables));
  loadHtml(source, u"<html><body><p>a<b>b</b></p></body></html>");
  QImage red(4, 3, QImage::Format_RGB32);
  red.fill(Qt::red);
  // Item 0 is "a" and item 1 the bold "b"; offset 2 lies behind its single character, so the
  // picture lands at the end.
  source.Editor()->SetCaret(1, 2);
  source.Editor()->InsertPicture(u"red", red);
  source.SelectAllText();
  source.CopyToClipboard(false);
  TvdRichMemo target;
  target.Context().PastingUseDefFont = false;
  // The target needs the picture option as well, because a memo without it takes no pictures.
  target.Setoptions(target.options() | rmo(rmoEnableImages) | rmo(rmoEnableTables));
  memoPaste(target.Context());
  // The expected text is 18 characters long; the cut drops whatever follows it, such as the bar of
  // an empty last paragraph.
  EXPECT_EQ(describe(target.Editor()->Document()).substr(0, 18), "ab[b][picture 4x3]");
}

// What other programs put on the clipboard.
TEST(RichMemoPaste, HtmlRtfAndPicturesOfOtherProgramsPaste) {
  TvdRichMemo memo;
  memo.Context().PastingUseDefFont = false;
  memo.Setoptions(memo.options() | rmo(rmoEnableImages));

  // Offers HTML and plain text together, as browsers do. The [b] in the result can only come from
  // the HTML. The accented letter is two UTF-8 bytes, so the expected start is 15 bytes long, not
  // 14.
  auto* html = new QMimeData;
  html->setData(QStringLiteral("text/html"),
                "<meta charset='utf-8'><span>Caf\xC3\xA9 <b>strong</b></span>");
  html->setText(QStringLiteral("Caf\u00E9 strong"));
  setClipboard(html);
  memoPaste(memo.Context());
  EXPECT_EQ(describe(memo.Editor()->Document()).substr(0, 15), "Caf\xC3\xA9 strong[b]");

  memo.Editor()->Clear();
  auto* rtf = new QMimeData;
  // The closing \par may leave an empty paragraph, so only the first 16 characters are compared:
  // 13 of text and 3 for [i].
  rtf->setData(QStringLiteral("text/rtf"), "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 plain \\i slanted\\i0\\par}");
  rtf->setText(QStringLiteral("plain slanted"));
  setClipboard(rtf);
  memoPaste(memo.Context());
  EXPECT_EQ(describe(memo.Editor()->Document()).substr(0, 16), "plain slanted[i]");

  memo.Editor()->Clear();
  auto* picture = new QMimeData;
  QImage blue(5, 2, QImage::Format_RGB32);
  blue.fill(Qt::blue);
  // Only image data is set, so there is no text the paste could fall back on.
  picture->setImageData(blue);
  setClipboard(picture);
  memoPaste(memo.Context());
  EXPECT_NE(describe(memo.Editor()->Document()).find("[picture 5x2]"), std::string::npos);

  // A memo without pictures takes none.
  TvdRichMemo noPictures;
  noPictures.Setoptions(noPictures.options() & ~rmo(rmoEnableImages));
  // The clipboard still holds the blue picture. With the default request the refusal comes back as
  // false, not as an exception.
  EXPECT_FALSE(memoPasteFromClipboard(noPictures.Context(), {}));
  EXPECT_EQ(describe(noPictures.Editor()->Document()).find("picture"), std::string::npos);
}

// "Pasting using default font" on text from another program: the text takes the memo's face, a bullet in a
// symbol font keeps its face (in the default one Symbol's bullet would be a middle dot), a plain one takes it.
TEST(RichMemoPaste, TheDefaultFontOptionKeepsASymbolBulletsFace) {
  TvdRichMemo memo;
  memo.Context().PastingUseDefFont = true;
  auto* rtf = new QMimeData;
  // One list with two bullet levels: level 0 draws character b7 in Symbol (f1), level 1 the letter
  // "o" in Courier New (f2). Each paragraph uses one level, so one marker of each kind arrives, in
  // this order.
  rtf->setData(QStringLiteral("text/rtf"),
               "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}{\\f1\\ftech Symbol;}{\\f2 Courier New;}}"
               "{\\*\\listtable{\\list\\listid1"
               "{\\listlevel\\levelnfc23\\levelstartat1{\\leveltext\\'01\\'b7;}{\\levelnumbers;}\\f1\\fi-360\\li720}"
               "{\\listlevel\\levelnfc23\\levelstartat1{\\leveltext\\'01o;}{\\levelnumbers;}\\f2\\fi-360\\li1440}}}"
               "{\\*\\listoverridetable{\\listoverride\\listid1\\ls1}}"
               "\\pard\\ls1\\ilvl0\\fi-360\\li720\\f0 first\\par"
               "\\pard\\ls1\\ilvl1\\fi-360\\li1440\\f0 second\\par}");
  rtf->setText(QStringLiteral("first\nsecond"));
  setClipboard(rtf);
  memoPaste(memo.Context());
  const TRVDocument& doc = memo.Editor()->Document();
  const TRVStyle& sheet = *memo.Editor()->Style();
  std::vector<std::u16string> markerFaces;
  for (int i = 0; i < doc.ItemCount(); ++i) {
    if (doc.GetItemStyle(i) != rvsListMarker) continue;
    int listNo = -1, level = -1, start = 0;
    bool useStart = false;
    // The marker item holds only list and level numbers; the face has to be looked up in the
    // level's font in the style sheet.
    ASSERT_TRUE(doc.GetListMarkerInfo(i, listNo, level, start, useStart));
    markerFaces.push_back(sheet.ListStyles[listNo].Levels[level].Font.Name);
  }
  // Stops here on a wrong count, because the checks below index both entries.
  ASSERT_EQ(markerFaces.size(), 2u) << describe(doc);
  EXPECT_EQ(markerFaces[0], u"Symbol");
  // Text style 0 supplies the memo's face to compare with, so the test does not depend on which
  // font that is.
  EXPECT_EQ(markerFaces[1], sheet.TextStyles[0].FontName);
}

TEST(RichMemoPaste, TextWithTabsStaysPlainAndQuotedPasteMarksEveryLine) {
  TvdRichMemo memo;
  memo.Context().PastingUseDefFont = false;
  QGuiApplication::clipboard()->setText(QStringLiteral("a\tb"));
  TvdMemoPasteRequest plain;
  // Names the plain text format, so no richer reading of the clipboard can be chosen.
  plain.Format = CF_UNICODETEXT;
  EXPECT_TRUE(memoPasteFromClipboard(memo.Context(), plain));
  // Through HTML the tab would have become a blank.
  EXPECT_EQ(memo.Editor()->Document().GetPlainText().substr(0, 3), u"a\tb") << describe(memo.Editor()->Document());

  memo.Editor()->Clear();
  QGuiApplication::clipboard()->setText(QStringLiteral("first\nsecond"));
  memo.ExecuteCommand(memo.ActionByTag(kCmdPasteQuoted));
  // Both lines carry the prefix, the first one included: 7 characters, the break of 2, then 8 make
  // the 17 compared.
  EXPECT_EQ(memo.Editor()->Document().GetPlainText().substr(0, 17), u"> first\r\n> second");
}

TEST(RichMemoPaste, PastedTextTakesTheParagraphsRightToLeftDirection) {
  TvdRichMemo memo;
  TRVStyle& sheet = *memo.Editor()->Style();
  // Works on a copy of paragraph style 0, so that the style other paragraphs may use stays left to
  // right.
  std::unique_ptr<TParaInfo> rtl = sheet.ParaStyles[0].Clone();
  rtl->BiDiMode = rvbdRightToLeft;
  rtl->Alignment = rvaRight;
  rtl->Standard = false;
  // Gives the number of an equal style if there is one, else of a newly added one, so the number
  // is not assumed.
  const int rtlNo = sheet.ParaStyles.FindOrAdd(*rtl);
  memo.Editor()->ApplyParaStyle(rtlNo);
  QGuiApplication::clipboard()->setText(QStringLiteral("\u05E9\u05DC\u05D5\u05DD"));
  memoPaste(memo.Context());
  const TRVDocument& doc = memo.Editor()->Document();
  ASSERT_GT(doc.ItemCount(), 0);
  // Reads the style from the pasted item instead of using rtlNo: the paste may end with another
  // style number as long as direction and alignment are kept.
  const TParaInfo& para = sheet.ParaStyles[doc.GetItemPara(0)];
  EXPECT_EQ(para.BiDiMode, rvbdRightToLeft);
  EXPECT_EQ(para.Alignment, rvaRight);
}

TEST(RichMemoPaste, FailuresAreReportedAndChangeNothing) {
  auto questions = std::make_shared<TScriptedQuestionHandler>();
  // Both messages get a scripted answer, so no dialog waits for a user, and the handler counts how
  // often each was asked.
  questions->answerDefault("richmemo.noSuchFormat");
  questions->answerDefault("richmemo.pasteFailed");
  TQuestionHandlerScope scope(questions);
  TvdRichMemo memo;
  memo.Setoptions(memo.options() | rmo(rmoEnableImages));
  QGuiApplication::clipboard()->setText(QStringLiteral("text only"));
  TvdMemoPasteRequest rtf;
  rtf.Format = CF_RTF();
  // The same request goes through both entry points: memoPaste turns the failure into a message,
  // while memoPasteFromClipboard throws it to the caller.
  memoPaste(memo.Context(), rtf);
  EXPECT_EQ(questions->timesAsked("richmemo.noSuchFormat"), 1);
  EXPECT_THROW(memoPasteFromClipboard(memo.Context(), rtf), VDRichMemoClipboardException);

  // A picture that does not decode.
  auto* broken = new QMimeData;
  // The format name promises a PNG but the bytes are none, so the format is found and the failure
  // comes only while decoding.
  broken->setData(QStringLiteral("image/png"), "not a png");
  setClipboard(broken);
  TvdMemoPasteRequest bitmap;
  bitmap.Format = CF_BITMAP;
  memoPaste(memo.Context(), bitmap);
  EXPECT_EQ(questions->timesAsked("richmemo.pasteFailed"), 1);
  EXPECT_TRUE(memo.IsEmpty());
  // A paste that fails must also leave spelling running; a flag left set would outlast the failed
  // command.
  EXPECT_FALSE(memo.Context().SpellingPaused);
}

TEST(RichMemoPaste, FilesGoToTheFormThatTakesThemThroughItsCallback) {
  TvdRichMemo memo;
  auto* files = new QMimeData;
  // Only the local file may reach the callback, as a plain path with its blank; the web address is
  // left out.
  files->setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a b.txt")), QUrl(QStringLiteral("https://x.test/"))});
  files->setText(QStringLiteral("file:///tmp/a%20b.txt"));
  setClipboard(files);
  std::vector<std::u16string> got;
  memo.Context().OnPasteFiles = [&got](TvdRichMemo&, const std::vector<std::u16string>& f) {
    got = f;
    // True means the form has taken the files, so the memo inserts nothing, although the clipboard
    // offers text too.
    return true;
  };
  memo.ExecuteCommand(memo.ActionByTag(kCmdPaste));
  EXPECT_EQ(got, std::vector<std::u16string>{u"/tmp/a b.txt"});
  EXPECT_TRUE(memo.IsEmpty());
  // Declined: the memo pastes the text.
  memo.Context().OnPasteFiles = [](TvdRichMemo&, const std::vector<std::u16string>&) { return false; };
  memoPaste(memo.Context());
  EXPECT_FALSE(memo.IsEmpty());
}

TEST(RichMemoPaste, DroppedPictureFilesBecomePicturesOnlyWhenEveryFileIsOne) {
  test::TestSandbox sandbox;
  // The upper-case extension checks that picture files are recognised whatever the case of their
  // ending.
  const QString png = QString::fromStdString((sandbox.root() / "dot.PNG").string());
  const QString broken = QString::fromStdString((sandbox.root() / "broken.png").string());
  const QString text = QString::fromStdString((sandbox.root() / "notes.txt").string());
  QImage dot(2, 2, QImage::Format_RGB32);
  dot.fill(Qt::black);
  ASSERT_TRUE(dot.save(png, "PNG"));
  // Opening for writing creates an empty file. Its name is that of a picture, so the drop is
  // accepted and then fails while loading.
  QFile(broken).open(QIODevice::WriteOnly);
  QFile(text).open(QIODevice::WriteOnly);
  auto questions = std::make_shared<TScriptedQuestionHandler>();
  questions->answerDefault("richmemo.pictureDrop");
  TQuestionHandlerScope scope(questions);

  auto memo = test::makeShownMemo();
  memo->Setoptions(memo->options() | rmo(rmoEnableImages));
  // Sends the events a real drag would: when the enter event is refused, no drop follows. The data
  // lives on the stack, which is enough because sendEvent returns only after the event is handled.
  auto drop = [&memo](const QStringList& paths) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(memo->Editor()->viewport(), &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent event(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(memo->Editor()->viewport(), &event);
    return event.isAccepted();
  };
  EXPECT_TRUE(memoAcceptsDroppedFiles(memo->Context(), {png.toStdU16String()}));
  // One file that is no picture makes the memo refuse the whole set, the valid picture included.
  EXPECT_FALSE(memoAcceptsDroppedFiles(memo->Context(), {png.toStdU16String(), text.toStdU16String()}));
  EXPECT_TRUE(memo->Editor()->viewport()->acceptDrops());
  EXPECT_FALSE(drop({png, text}));
  EXPECT_TRUE(memo->IsEmpty());
  EXPECT_TRUE(drop({png}));
  EXPECT_EQ(describe(memo->Editor()->Document()).find("[picture 2x2]"), 0u) << describe(memo->Editor()->Document());
  EXPECT_TRUE(drop({broken}));
  // One message in all: it belongs to the broken file, as the good picture was inserted without
  // asking.
  EXPECT_EQ(questions->timesAsked("richmemo.pictureDrop"), 1);
  memo->Setoptions(memo->options() & ~rmo(rmoEnableImages));
  EXPECT_FALSE(drop({png}));
}

// ---- Context menu ------------------------------------------------------------------------------------------

QStringList visibleCaptions(const QMenu& menu) {
  QStringList out;
  for (QAction* item : menu.actions()) {
    // Hidden entries stay in the menu's action list, so they are skipped here; the comparison
    // covers what a user would see.
    if (!item->isVisible()) continue;
    out << (item->isSeparator() ? QStringLiteral("-") : item->text());
  }
  return out;
}

TEST(RichMemoContextMenu, HoldsTheEditingCommandsAndShowsLinkItemsOnlyOverALink) {
  auto memo = test::makeShownMemo();
  TvdRichMemoContextMenu* menu = memoContextMenu(memo->Context());
  ASSERT_NE(menu, nullptr);
  memo->Editor()->InsertText(u"plain ");
  memo->Editor()->SetCaret(0, 2);
  // Prepare adapts the entries to the caret's place, so it has to run again after each move of the
  // caret.
  menu->Prepare();
  EXPECT_EQ(visibleCaptions(menu->Menu()),
            (QStringList{"Copy", "Cut", "Paste", "Paste As...", "-", "Select All"}));
  EXPECT_EQ(visibleCaptions(*menu->PasteAsMenu()),
            (QStringList{"Paste Special...", "-", "Paste As Plain Text", "Paste with \"> \""}))
      << "no paste with a name: the memo knows none to quote with";
  memo->Editor()->SelectAll();
  memoApplyLink(memo->Context(), u"", u"https://example.com/");
  memo->Editor()->SetCaret(0, 2);
  menu->Prepare();
  // Over a link its commands come first, closed by their own separator; the editing commands below
  // are not compared again.
  EXPECT_EQ(visibleCaptions(menu->Menu()).mid(0, 4),
            (QStringList{"Visit link", "Copy URL", "Create or change URL", "-"}));
}

TEST(RichMemoContextMenu, TheItemContainerGivesOutsideToolbarsTheEditingCommands) {
  auto memo = test::makeShownMemo();
  QMenu* container = CreateItemContainer(memo->Context());
  EXPECT_EQ(visibleCaptions(*container),
            (QStringList{"Undo", "Redo", "-", "Copy", "Cut", "Paste", "Paste As...", "-", "Select All"}));
  QMenu outside, files;
  // The file commands go into the separate fourth menu and do not mix with the editing commands.
  LinkToolbarSubmenu(memo->Context(), outside, *container, &files);
  EXPECT_EQ(visibleCaptions(outside), visibleCaptions(*container));
  EXPECT_EQ(visibleCaptions(files), (QStringList{"Open File...", "Insert File..."}));
  memo->Editor()->InsertText(u"abc");
  // Triggering a disabled action does nothing, so the states are refreshed after the text went in.
  memo->UpdateState();
  outside.actions().last()->trigger();
  EXPECT_EQ(memo->GetSelectedText(), u"abc");
  // Deleting the container takes its entries out of the outside menu as well, so it has to live as
  // long as the menus linked to it.
  delete container;
  EXPECT_TRUE(outside.actions().isEmpty());
}

// With Debian's en_US dictionary (when installed) the menu offers the engine's suggestions.
class RichMemoContextMenuSpelling : public ::testing::Test {
 protected:
  // Without the dictionary it returns early and sandbox stays null; TearDown and the test take
  // that as the sign that no engine dictionary was set up.
  void SetUp() override {
    const std::filesystem::path system = "/usr/share/hunspell";
    if (!std::filesystem::exists(system / "en_US.dic")) return;
    sandbox = std::make_unique<test::TestSandbox>();
    const std::filesystem::path program = sandbox->root() / "program";
    std::filesystem::create_directories(program / "AddictDictionaries");
    for (const char* file : {"en_US.aff", "en_US.dic"})
      std::filesystem::create_symlink(system / file, program / "AddictDictionaries" / file);
    // The folder has to be set before the dictionaries are loaded, as the links to them lie below
    // it.
    platform::setProgramFolder(program);
    getRichMemoManager().LoadDictionaries();
  }
  // The program folder is a setting of the whole process; it is reset before the sandbox goes
  // away, so later tests do not look into it.
  void TearDown() override {
    if (sandbox) platform::setProgramFolder({});
  }
  std::unique_ptr<test::TestSandbox> sandbox;
};

TEST_F(RichMemoContextMenuSpelling, PutsSuggestionsForAMarkedWordAtTheTopBelowTheLinkItems) {
  auto memo = test::makeShownMemo();
  memo->Editor()->InsertText(u"good helo words");
  // The callback decides which words are right and rejects only "helo", so the marking works the
  // same with or without a dictionary.
  TvdRichViewEditSpellingThread spelling(memo->Editor(), [](std::u16string_view word) { return word != u"helo"; });
  spelling.SetActive(true);
  spelling.RunPass();
  TvdRichMemoContextMenu* menu = memoContextMenu(memo->Context());
  menu->Spelling = &spelling;
  // "good " fills offsets 1 to 5, so offset 7 lies inside "helo", between its first two letters.
  memo->Editor()->SetCaret(0, 7);
  memo->Context().PopupShowing = true;
  menu->Prepare();
  QStringList captions = visibleCaptions(menu->Menu());
  // This holds without a dictionary too; only the replacement at the end needs one and an enabled
  // entry.
  ASSERT_FALSE(menu->SuggestionItems().isEmpty());
  EXPECT_EQ(captions.first(), menu->SuggestionItems().first()->text());
  EXPECT_TRUE(captions.contains(QStringLiteral("Add to Dictionary")));
  // Takes the entry just before Copy along with it, to show that a separator parts the spelling
  // entries from the editing commands.
  EXPECT_EQ(captions.mid(captions.indexOf(QStringLiteral("Copy")) - 1, 2), (QStringList{"-", "Copy"}));
  // Shown again over a correct word: the suggestions are gone.
  memo->Editor()->SetCaret(0, 2);
  menu->Prepare();
  EXPECT_TRUE(menu->SuggestionItems().isEmpty());
  EXPECT_EQ(visibleCaptions(menu->Menu()).first(), QStringLiteral("Copy"));
  // Not opened by the editor (the menu command): no suggestions either.
  memo->Context().PopupShowing = false;
  memo->Editor()->SetCaret(0, 7);
  menu->Prepare();
  EXPECT_TRUE(menu->SuggestionItems().isEmpty());

  // The picture of the menu over the misspelt word, then a suggestion replaces it.
  memo->Context().PopupShowing = true;
  // The list of suggestions was emptied just above and Prepare is not called here: showing the
  // menu has to fill it again before first() is read.
  menu->Menu().popup(memo->mapToGlobal(QPoint(40, 40)));
  test::settle();
  test::writeScreenshot(menu->Menu(), QStringLiteral("memo-context-menu"));
  QAction* first = menu->SuggestionItems().first();
  if (sandbox && first->isEnabled()) {
    // The text is copied before the trigger, so the comparison does not need the action
    // afterwards.
    const std::u16string suggestion = first->text().toStdU16String();
    first->trigger();
    // Only the marked word may change; its neighbours and both blanks have to stay.
    EXPECT_EQ(memo->Editor()->Document().GetPlainText(), u"good " + suggestion + u" words");
  }
  menu->Menu().hide();
  memo->Context().PopupShowing = false;
}

}  // namespace
}  // namespace vd

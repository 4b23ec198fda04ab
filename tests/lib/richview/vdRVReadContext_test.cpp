// The read context a caller passes to the loaders: its after-load step runs for a load into an editor and for
// nothing else, its limits and picture request reach every read (loads and inserts alike), its default text
// style shapes a load, its smiley step follows an RTF text read twice, and it names pictures when a document
// is written. Without a context nothing of it happens, whatever an earlier call was given. An insert reads
// its content with no widget of its own.
#include "lib/richview/vdRVReadContext.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTextCursor>

#include "lib/common/vdStreams.h"
#include "lib/richview/engine/RVData.h"
#include "lib/richview/engine/RVDump.h"
#include "lib/richview/engine/ui/RichView.h"
#include "lib/richview/engine/ui/RichViewEdit.h"
#include "lib/richview/style/vdRVStyle.h"
#include "lib/richview/vdRVExport.h"
#include "lib/richview/vdRVHTMLLoader.h"
#include "lib/richview/vdRVRTFLoader.h"
#include "lib/richview/vdRVSmileItem.h"
#include "lib/richview/vdRVVDFWriter.h"

namespace vd {
namespace {

QImage greenPicture() {
  QImage picture(10, 10, QImage::Format_RGB32);
  // A QImage built from a size and a format starts with undefined pixels, so the fill is what
  // makes the picture the same on every run.
  picture.fill(Qt::green);
  return picture;
}

// A context that notes what the loaders ask of it.
class TRecordingContext final : public IvdRVReadContext {
 public:
  // False leaves the three references as the caller set them, so the loader's own options decide.
  // True hands over the context's values, with smileys allowed whatever the other two say.
  bool Permissions(bool& tables, bool& images, bool& smiles) const override {
    if (!Limits) return false;
    tables = Tables;
    images = Images;
    smiles = true;
    return true;
  }
  // The returned function keeps a pointer to this context, so the context has to outlive the read
  // it is passed to. Each call notes the name asked for and supplies the green picture.
  TvdLoadPictureEvent PictureRequest() const override {
    return [this](const std::string& name, std::u16string&, QImage& picture) {
      asked.push_back(name);
      picture = greenPicture();
    };
  }
  // The context does not own the style: the test that sets it keeps it alive through the load.
  // Null, the default, means the context has no style to offer.
  const TFontInfo* DefaultTextStyle() const override { return Style; }
  // Pictures are written but not embedded, so the writer has to refer to each by its content id,
  // and that id is the mark the test looks for in the VDF.
  void PrepareVDFWrite(TvdVDFWriteSettings& settings) const override {
    settings.Images = true;
    settings.EmbedImages = false;
    settings.PictureContentId = [](const QImage&) { return std::string("from-context"); };
  }
  // Returning true tells the export that the source is filled in. The name given is not a real
  // file; it only has to be findable in the HTML.
  void PrepareHTMLWrite(TvdRVHTMLSaveOptions& options) const override {
    options.PictureSource = [](const TCustomRVData&, int, std::string& source) {
      source = "from-context.png";
      return true;
    };
  }

  // Tables and Images count only when Limits is true, because Permissions returns before reading
  // them otherwise.
  bool Limits = false, Tables = true, Images = true;
  const TFontInfo* Style = nullptr;
  // Mutable because PictureRequest is const, so the function it returns sees this object as const
  // and could not add to the list.
  mutable std::vector<std::string> asked;
};

class RVReadContextTest : public ::testing::Test {
 protected:
  void SetUp() override { edit.SetStyle(new TvdRichMemoRVStyle(), true); }
  // Looks at the document's own items and does not descend into cells, which is enough for a page
  // whose one table stands in the body.
  bool hasTable() const {
    for (int i = 0; i < edit.Document().ItemCount(); ++i)
      if (edit.Document().GetTable(i)) return true;
    return false;
  }
  TRichViewEdit edit;
};

// The context shapes a read and is never called back: a load, an insert and an append with it give the text
// a load without it gives.
TEST_F(RVReadContextTest, LoadsAndInsertsWithTheContextKeepNothingOfIt) {
  TRecordingContext context;
  ASSERT_TRUE(TvdRichViewLoader::loadW(u"first", &edit, nullptr, nullptr, nullptr, &context));
  // This load replaces "first" and gets no context, so anything kept from the call before would
  // show here.
  ASSERT_TRUE(TvdRichViewLoader::loadW(u"second", &edit));
  QTextCursor end = edit.textCursor();
  // textCursor() returns a copy, so moving it changes nothing in the editor until setTextCursor
  // hands it back. The insert then lands after "second" wherever the load left the caret.
  end.movePosition(QTextCursor::End);
  edit.setTextCursor(end);
  ASSERT_TRUE(TvdRichViewLoader::insertW(u" more", &edit, true, nullptr, nullptr, &context));
  ASSERT_TRUE(TvdRichViewLoader::appendW(u"tail", &edit, true, nullptr, nullptr, &context));
  // The insert continues the last paragraph while the append opens a new one, hence a single line
  // break before "tail".
  EXPECT_EQ(edit.Document().GetPlainText(), u"second more\r\ntail");
  TRichView view;
  view.SetStyle(new TvdRichMemoRVStyle(), true);
  ASSERT_TRUE(TvdRichViewLoader::loadW(u"view", &view, nullptr, nullptr, nullptr, &context));
  EXPECT_EQ(view.Document().GetPlainText(), u"view");
}

// Each case runs once as a load and once as an insert. The page holds one picture and one table,
// so a missing table or an unexpected request points to a single permission.
TEST_F(RVReadContextTest, TheContextsLimitsAndPictureRequestReachLoadsAndInserts) {
  const std::u16string page =
      u"<html><body><p>a<img src=\"pic\" width=10 height=10></p>"
      u"<table><tr><td>cell</td></tr></table></body></html>";
  struct Case {
    const char* why;
    bool useContext, limits, tables, images;
    bool wantTable;
    std::vector<std::string> wantAsked;
  };
  const Case cases[] = {
      {"no context: the options alone decide, nobody supplies pictures", false, false, true, true, true, {}},
      {"a context without limits supplies the pictures", true, false, true, true, true, {"pic"}},
      {"a context without tables", true, true, false, true, false, {"pic"}},
      {"a context without pictures is never asked for one", true, true, true, false, true, {}},
  };
  for (const bool insert : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.why) + (insert ? " (insert)" : " (load)"));
      // A new context for each run starts with an empty list of names, so the names compared below
      // come from this read alone.
      TRecordingContext context;
      context.Limits = c.limits;
      context.Tables = c.tables;
      context.Images = c.images;
      TvdRichViewLoaderParameters options;
      // The options allow both kinds, so a table or picture that is left out can only have been
      // refused by the context.
      options.AllowTables = options.AllowImages = true;
      IvdRVReadContext* passed = c.useContext ? &context : nullptr;
      // The editor is shared by all the runs. Without this empty load, a table from an earlier
      // case would still be there for hasTable to find.
      ASSERT_TRUE(TvdRichViewLoader::loadW(u"", &edit));
      const bool read = insert ? TvdRichViewLoader::insertW(page, &edit, true, &options,
                                                            &TvdRichViewHTMLLoader::Class(), passed)
                               : TvdRichViewLoader::loadW(page, &edit, &options, &TvdRichViewHTMLLoader::Class(),
                                                          nullptr, passed);
      ASSERT_TRUE(read);
      EXPECT_EQ(hasTable(), c.wantTable) << DumpDocument(edit.Document());
      // Comparing the whole list checks the number of requests too: {"pic"} means the picture was
      // asked for exactly once.
      EXPECT_EQ(context.asked, c.wantAsked);
    }
  }
}

// The picture callback is the one place where test code runs in the middle of the read, so the
// widgets are counted there and compared with the count taken before.
TEST_F(RVReadContextTest, AnInsertReadsWithNoWidgetOfItsOwn) {
  ASSERT_TRUE(TvdRichViewLoader::loadW(u"ab", &edit));
  const qsizetype before = QApplication::allWidgets().size();
  // No count can be -1, so the comparison below also fails if the callback never ran.
  qsizetype during = -1;
  TvdRichViewLoaderParameters options;
  options.AllowImages = true;
  options.OnLoadPicture = [&](const std::string&, std::u16string&, QImage& picture) {
    during = QApplication::allWidgets().size();
    picture = greenPicture();
  };
  ASSERT_TRUE(TvdRichViewLoader::insertW(u"<html><body><p>x<img src=\"pic\"></p></body></html>", &edit, true,
                                         &options, &TvdRichViewHTMLLoader::Class()));
  EXPECT_EQ(during, before) << "the content was read while another widget existed";
  // Counted again afterwards, to catch a widget that is created after the picture request and left
  // behind.
  EXPECT_EQ(QApplication::allWidgets().size(), before);
  EXPECT_NE(edit.Document().GetPlainText().find(u"x"), std::u16string::npos);
}

TEST_F(RVReadContextTest, TheContextsDefaultTextStyleShapesALoad) {
  TFontInfo style;
  style.FontName = u"Courier New";
  style.Size = 17;
  TRecordingContext context;
  context.Style = &style;
  ASSERT_TRUE(TvdRichViewLoader::loadW(u"styled", &edit, nullptr, nullptr, nullptr, &context));
  const TRVDocument& doc = edit.Document();
  EXPECT_EQ(doc.Style()->TextStyles[doc.GetItemStyle(0)].Size, 17) << DumpDocument(doc);
  // The second load has no context. A size of 17 here would mean that the first load's style had
  // stayed with the editor.
  ASSERT_TRUE(TvdRichViewLoader::loadW(u"plain", &edit));
  EXPECT_NE(edit.Document().Style()->TextStyles[edit.Document().GetItemStyle(0)].Size, 17);
}

TEST_F(RVReadContextTest, WritingAsksTheContextHowPicturesGoOut) {
  edit.Document().AddText(u"see", 0, 0);
  edit.Document().AddPicture(u"", greenPicture());
  edit.Format();
  TRecordingContext context;
  // The same document is written both ways into new streams. Comparing "was it found" with
  // withContext checks that the mark is there with the context and absent without it.
  for (const bool withContext : {false, true}) {
    SCOPED_TRACE(withContext ? "with the context" : "without a context");
    TStringStream html;
    TvdRichViewLoader::convertToHTML(&edit, nullptr, nullptr, &html, false, false, true, true, nullptr,
                                     withContext ? &context : nullptr);
    EXPECT_EQ(html.DataString().find("from-context.png") != std::string::npos, withContext) << html.DataString();
    TStringStream vdf;
    TvdRichViewLoader::convertEditToVDF(&edit, &vdf, nullptr, false, false, false, withContext ? &context : nullptr);
    EXPECT_EQ(vdf.DataString().find("from-context") != std::string::npos, withContext) << vdf.DataString();
  }
}

// A smiley drawn by an item class the loaders do not know (the memo's) is still written as a smiley.
class TOtherSmiley final : public TRVGraphicItemInfo, public IvdRVSmiley {
 public:
  TOtherSmiley() : TRVGraphicItemInfo(rvsSmiley, false) {}
  int SmileyIndex() const override { return 4; }
  std::u16string SmileyText() const override { return u":-)"; }
  // A default-made item is a full copy, since this class has no fields of its own and its index
  // and text are constants.
  std::unique_ptr<TCustomRVItemInfo> Clone() const override { return std::make_unique<TOtherSmiley>(); }
};

// Item 0 is text, item 1 a smiley of the foreign class and item 2 the loaders' own. Both smileys
// have to come out as smileys in plain text and in VDF.
TEST(RVSmileys, EverySmileyItemIsWrittenAsItsSmiley) {
  TvdRichMemoRVStyle sheet;
  TRVDocument doc(&sheet);
  doc.AddText(u"hi ", 0, 0);
  doc.AddItem(std::make_unique<TOtherSmiley>());
  doc.AddItem(std::make_unique<TvdRVSmileItemInfo>(2, u";-)"));
  int index = -1;
  std::u16string text;
  // For a text item the function returns false, so index and text are first read after the call
  // for item 1 has succeeded.
  EXPECT_FALSE(rvSmileyOf(doc, 0, index, text)) << "a text item";
  ASSERT_TRUE(rvSmileyOf(doc, 1, index, text));
  EXPECT_EQ(index, 4);
  EXPECT_EQ(text, u":-)");
  EXPECT_EQ(RVSaveText(doc), u"hi :-);-)");
  const std::u16string vdf = TvdVDFWriter::Write(doc, TvdVDFWriteSettings());
  EXPECT_NE(vdf.find(u"<smile id=4 smilestr=\":-)\">"), std::u16string::npos)
      << QString::fromStdU16String(vdf).toStdString();
  EXPECT_NE(vdf.find(u"<smile id=2"), std::u16string::npos);
}

}  // namespace
}  // namespace vd

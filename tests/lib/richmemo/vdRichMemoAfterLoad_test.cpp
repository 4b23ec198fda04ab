// What a load into the memo's editor ends with: the memo's own template and link steps around the style
// conversion asked for, the picture flag, the memo's default text style, the right-to-left look of a prefix; and the
// help links the memo edits, colours and opens.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "lib/common/vdStreams.h"
#include "lib/richmemo/spell/vdRichMemoManager.h"
#include "lib/richmemo/vdRichMemo.h"
#include "lib/richmemo/vdRichMemoContext.h"
#include "lib/richmemo/vdRichMemoDocuments.h"
#include "lib/richmemo/vdRichMemoFormatting.h"
#include "lib/richmemo/vdRichMemoGlobals.h"
#include "lib/richmemo/vdRichMemoLoading.h"
#include "lib/richview/engine/RVDump.h"
#include "lib/richview/engine/ui/RichViewEdit.h"
#include "lib/richview/style/vdRVStyle.h"
#include "lib/richview/vdRVAfterLoadEdit.h"
#include "lib/richview/vdRVLoaders.h"
#include "lib/text/vdLinksHandler.h"

namespace vd {
namespace {

// Replaces the test memo's steps by ones that note their calls.
class RichMemoAfterLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TvdRichMemoAfterLoadSteps& steps = memo.Context().AfterLoad;
    // Each step notes whether the style conversion asked for is still to run.
    auto pending = [](TvdRichMemoContext& context) {
      return context.Format.AfterLoadConversion >= 0 ? std::string(" (styles pending)") : std::string();
    };
    steps.InsertTemplate = [this, pending](TvdRichMemoContext& context, const std::u16string& text, uint8_t mode) {
      calls.push_back("template " + QString::fromStdU16String(text).toStdString() + " " + std::to_string(mode) +
                      pending(context));
    };
    steps.ConvertTextLinksToHyperlinks = [this, pending](TvdRichMemoContext& context) {
      calls.push_back("links" + pending(context));
    };
  }

  std::vector<std::string> calls;
  TvdRichMemo memo;
};

TEST_F(RichMemoAfterLoadTest, EveryLoadIntoTheMemoReachesTheCallPointsInOrder) {
  TvdRichViewLoaderParameters options;
  options.TemplateText = u"Best regards";
  options.TemplateInsertMode = 2;
  memo.AutoTextToLink = true;
  RequestStyleConversionAfterLoad(memo.Context(), 0);
  ASSERT_NO_THROW(loadIntoMemo(memo, "Hello", kRVEncoding8Bit, nullptr, options));
  // The template first, then the style conversion, then the links.
  EXPECT_EQ(calls, (std::vector<std::string>{"template Best regards 2 (styles pending)", "links"}));
  EXPECT_EQ(memo.Context().Format.AfterLoadConversion, -1);

  // Without a template nothing is inserted; with AutoTextToLink off the links step does not run.
  calls.clear();
  memo.AutoTextToLink = false;
  TStringStream text("plain text");
  memo.LoadFromStream(text);
  EXPECT_TRUE(calls.empty());

  // A view that belongs to no memo reaches none of them.
  calls.clear();
  TvdRichViewEdit loose;
  loose.SetStyle(new TvdRichMemoRVStyle(), true);
  ASSERT_TRUE(TvdRichViewLoader::loadW(u"Hello", &loose, &options));
  EXPECT_TRUE(calls.empty());
}

TEST_F(RichMemoAfterLoadTest, TheMemoKnowsWhetherTheLoadedDocumentHasPictures) {
  TvdRichMemo source;
  QImage picture(8, 8, QImage::Format_RGB32);
  picture.fill(Qt::green);
  source.Editor()->Document().AddText(u"a", 0, 0);
  source.Editor()->Document().AddPicture(u"", picture);
  TStringStream rtf;
  source.SaveToStream(rtf, kSaveRTF);
  memo.Setoptions(memo.options() | rmo(rmoEnableImages));
  rtf.SetPosition(0);
  memo.LoadFromStream(rtf);
  EXPECT_TRUE(memo.HasPictures);
  TStringStream text("no pictures");
  memo.LoadFromStream(text);
  EXPECT_FALSE(memo.HasPictures);
}

TEST_F(RichMemoAfterLoadTest, LoadedTextTakesTheMemosDefaultTextStyle) {
  TFont font;
  font.Size = 14;
  font.Name = u"Tahoma";
  memo.SetdefaultFont(font);
  TStringStream text("sized");
  memo.LoadFromStream(text);
  const TRVDocument& doc = memo.Editor()->Document();
  ASSERT_EQ(doc.ItemCount(), 1);
  EXPECT_EQ(doc.Style()->TextStyles[doc.GetItemStyle(0)].Size, 14) << DumpDocument(doc);
}

TEST_F(RichMemoAfterLoadTest, APrefixAfterRightToLeftTextTakesTheMemosStyleConversion) {
  TRVStyle& sheet = *memo.Editor()->Style();
  TParaInfo& rtl = sheet.ParaStyles.Add();
  rtl.BiDiMode = rvbdRightToLeft;
  rtl.Alignment = rvaRight;
  TRVDocument& doc = memo.Editor()->Document();
  doc.AddText(u"\u05E9\u05DC\u05D5\u05DD", 0, 1);  // Hebrew, read right to left
  doc.AddText(u"left to right", 0, 0);
  memo.Editor()->Format();
  std::vector<std::pair<std::u16string, int>> converted;
  memo.Editor()->OnStyleConversion = [&](int styleNo, int command, bool) {
    int item = 0, offset = 0, endItem = 0, endOffset = 0;
    memo.Editor()->GetSelectionBounds(item, offset, endItem, endOffset);
    converted.emplace_back(memo.Editor()->Document().GetItemText(item).substr(offset - 1, endOffset - offset), command);
    return styleNo;
  };
  TvdRichViewLoaderParameters options;
  options.LinePrefix = u"> ";
  const TvdRichMemoReadContext context(memo);
  rvAfterLoadEdit(*memo.Editor(), options, &context);
  ASSERT_EQ(converted.size(), 1u) << DumpDocument(memo.Editor()->Document());
  EXPECT_EQ(converted[0].first, u"> ");
  EXPECT_EQ(converted[0].second, 0x7100C << 8);
  EXPECT_EQ(memo.Editor()->Document().GetPlainText(), u"\u05E9\u05DC\u05D5\u05DD> \r\n> left to right");
}

// Whether a link item shows in the memo's document.
bool holdsLink(const TvdRichMemo& memo) {
  const TRVDocument& doc = memo.Editor()->Document();
  for (int i = 0; i < doc.ItemCount(); ++i)
    if (const int kind = doc.GetItemStyle(i); kind >= 0 && doc.Style()->TextStyles[kind].Jump) return true;
  return false;
}

// A memo's features fill its own steps: changing one memo's links step changes what no other memo's load does.
TEST(RichMemoAfterLoadSteps, EachMemoEndsItsLoadsWithItsOwnSteps) {
  TvdRichMemo replaced, cleared, untouched;
  int replacedCalls = 0;
  replaced.Context().AfterLoad.ConvertTextLinksToHyperlinks = [&](TvdRichMemoContext&) { ++replacedCalls; };
  cleared.Context().AfterLoad.ConvertTextLinksToHyperlinks = nullptr;
  struct Case {
    TvdRichMemo& memo;
    bool linked;
  };
  for (const Case& c : {Case{replaced, false}, Case{cleared, false}, Case{untouched, true}}) {
    c.memo.AutoTextToLink = true;
    TStringStream text("see https://x.test/ now");
    c.memo.LoadFromStream(text);
    EXPECT_EQ(holdsLink(c.memo), c.linked) << &c.memo - &replaced;
  }
  EXPECT_EQ(replacedCalls, 1);
}

TEST(RichMemoHelpLinks, HelpLinksAreEditedInTheHelpLinkDialogAndPaintedGreen) {
  TvdRichMemo memo;  // starts the memo module: its link handlers are registered
  const std::filesystem::path help = std::filesystem::temp_directory_path() /
                                     ("vd-memo-help-" + std::to_string(::getpid()) + ".chm");
  std::ofstream(help) << "not read";
  getRichMemoManager().ReadHelpTopics(help.u16string(), u"", u"vdhelp:");
  std::vector<std::u16string> edited;
  setEditHelpLinkDialog([&](TvdRichMemoManager& manager, TEditUrlRec& rec) {
    edited.push_back(rec.URL + u"|" + rec.Text + u"|" + manager.HelpLinkPrefix());
    rec.URL = u"vdhelp:other=anchor";
    rec.Changed = true;
  });
  TEditUrlRec help1{u"VDHELP:topic=anchor", u"See help"};
  EXPECT_TRUE(linkHandlerEditURL(nullptr, help1));
  EXPECT_EQ(help1.URL, u"vdhelp:other=anchor");
  TEditUrlRec web{u"https://vendalore.example/", u"web"};
  EXPECT_FALSE(linkHandlerEditURL(nullptr, web));
  EXPECT_EQ(edited, (std::vector<std::u16string>{u"VDHELP:topic=anchor|See help|vdhelp:"}));

  uint32_t link = 0, hover = 0;
  ASSERT_TRUE(linkHandlerPaintURL(nullptr, u"vdhelp:x=y", link, hover));
  EXPECT_EQ(link, 0x008000u);
  EXPECT_EQ(hover, 0x0000FFu);

  // Without the dialog a help link is edited like any other link.
  setEditHelpLinkDialog(nullptr);
  TEditUrlRec help2{u"vdhelp:topic=anchor", u"x"};
  EXPECT_FALSE(linkHandlerEditURL(nullptr, help2));
  getRichMemoManager().ReadHelpTopics(u"", u"", u"");
  std::filesystem::remove(help);
}

}  // namespace
}  // namespace vd

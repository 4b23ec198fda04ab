/*
 * Drives a TWizard through real Qt buttons and labels and checks the page index, captions, enabled
 * state and callbacks that result. The fixture's build() adds the pages, attaches the controls and
 * handlers and ends with Loaded(). From then on a click is the input, and the handlers leave their
 * trace in entered and finished, which the tests compare afterwards. Two tests make a small wizard
 * of their own, for page counts where the rules for skipping or finishing differ.
 */
#include "lib/controls/vdWizard.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vd {
namespace {

struct Entered {
  int page;
  TWizardDirection direction;
  // Lets EXPECT_EQ compare a whole vector of entries, so a missing, extra or misordered page
  // change fails the test.
  bool operator==(const Entered&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Entered& entered) {
  return out << "{" << entered.page << (entered.direction == wdForward ? " fwd}" : " back}");
}

class WizardTest : public ::testing::Test {
 protected:
  // Pages are named page0, page1 and so on, with help contexts 0, 10, 20. The name takes a single
  // digit, so at most ten pages get a proper name. The captions do not grow with the count: page 2
  // has a header but no info text, and a fourth page has neither.
  void build(int pages) {
    for (int i = 0; i < pages; ++i) wizard.AddPage(u"page" + std::u16string(1, char16_t(u'0' + i)), i * 10);
    wizard.SetButtonNext(&next);
    wizard.SetButtonBack(&back);
    wizard.SetStaticTextHeader(&header);
    wizard.SetStaticTextInfo(&info);
    wizard.SetHeaderCaption({u"Welcome", u"Server", u"Done"});
    wizard.SetInfoCaption({u"Start here", u"Pick one"});
    wizard.OnEnteringPage = [this](TWizard*, int page, TWizardDirection direction) {
      entered.push_back({page, direction});
    };
    wizard.OnButtonFinishClick = [this](TWizard*) { ++finished; };
    wizard.Loaded();
  }

  TWizard wizard;
  QPushButton next;
  QPushButton back;
  QLabel header;
  QLabel info;
  std::vector<Entered> entered;
  int finished = 0;
};

// Three pages with the middle one skipped: Next goes from the first straight to the last, Back returns.
TEST_F(WizardTest, ThreePagesWithTheMiddleOneSkipped) {
  build(3);
  wizard.SetPageSkipped(1, true);
  ASSERT_TRUE(wizard.PageSkipped(1));
  EXPECT_EQ(wizard.PageIndex(), 0);
  EXPECT_EQ(next.text(), "&Next >");
  EXPECT_EQ(back.text(), "< &Back");
  EXPECT_FALSE(back.isEnabled());

  next.click();
  EXPECT_EQ(wizard.PageIndex(), 2);
  EXPECT_EQ(wizard.ActivePage(), u"page2");
  EXPECT_EQ(next.text(), "&Finish");
  EXPECT_TRUE(back.isEnabled());
  EXPECT_EQ(header.text(), "Done");
  EXPECT_EQ(info.text(), "") << "the info list is shorter than the pages";

  next.click();
  EXPECT_EQ(finished, 1) << "Next on the last page finishes";
  EXPECT_EQ(wizard.PageIndex(), 2);

  back.click();
  EXPECT_EQ(wizard.PageIndex(), 0);
  EXPECT_EQ(next.text(), "&Next >");
  EXPECT_TRUE(next.isEnabled());
  EXPECT_FALSE(back.isEnabled()) << "Back is off again on the first page";
  EXPECT_EQ(header.text(), "Welcome");
  EXPECT_EQ(info.text(), "Start here");

  // Three clicks but two entries: the click that finished left the page at 2 and so told nothing.
  // Loaded() adds no entry for the starting page either.
  EXPECT_EQ(entered, (std::vector<Entered>{{2, wdForward}, {0, wdBackward}}))
      << "each change is told once, with its direction";
}

TEST_F(WizardTest, FourPagesSkipOnlyTheMarkedOne) {
  build(4);
  wizard.SetPageSkipped(2, true);
  next.click();
  ASSERT_EQ(wizard.PageIndex(), 1);
  next.click();
  EXPECT_EQ(wizard.PageIndex(), 3) << "Next from page 1 passes over page 2";
  back.click();
  EXPECT_EQ(wizard.PageIndex(), 1) << "Back from page 3 passes over page 2";
  EXPECT_TRUE(back.isEnabled());
}

TEST_F(WizardTest, HandlersMayRefuseTheMove) {
  build(3);
  int askedOn = -1;
  wizard.OnButtonNextClick = [&](TWizard*, int current, bool& allow) {
    askedOn = current;
    allow = false;
  };
  next.click();
  EXPECT_EQ(askedOn, 0);
  EXPECT_EQ(wizard.PageIndex(), 0);
  // Without the handler the next click reaches page 1, which gives Back a page to leave. The
  // refused Back then adds nothing to entered, so refusal comes before OnEnteringPage.
  wizard.OnButtonNextClick = nullptr;
  next.click();
  wizard.OnButtonBackClick = [](TWizard*, int, bool& allow) { allow = false; };
  back.click();
  EXPECT_EQ(wizard.PageIndex(), 1);
  EXPECT_EQ(entered, (std::vector<Entered>{{1, wdForward}}));
}

TEST_F(WizardTest, SettingThePageIndexOutsideOrUnchangedDoesNothing) {
  build(3);
  std::vector<int> headersFor;
  wizard.OnUpdateHeaders = [&](TWizard*, const std::u16string&, const std::u16string&, int page) {
    headersFor.push_back(page);
  };
  // With three pages the valid indexes are 0 to 2: 0 is the current page, and -1 and 3 lie just
  // outside either end.
  for (int index : {0, -1, 3}) wizard.SetPageIndex(index);
  EXPECT_EQ(wizard.PageIndex(), 0);
  EXPECT_TRUE(entered.empty());
  EXPECT_TRUE(headersFor.empty());

  wizard.SetPageIndex(1);
  EXPECT_EQ(entered, (std::vector<Entered>{{1, wdForward}}));
  EXPECT_EQ(headersFor, (std::vector<int>{1}));
  EXPECT_EQ(header.text(), "Server");

  wizard.SetActivePage(u"page2");
  EXPECT_EQ(wizard.PageIndex(), 2);
  wizard.SetActivePage(u"nowhere");
  EXPECT_EQ(wizard.PageIndex(), 2);
}

TEST_F(WizardTest, OnlyInnerPagesOfThreeOrMoreCanBeMarked) {
  build(4);
  SetPageHelpContext(wizard.Page(1), 0);
  struct Case {
    int index;
    int contextBefore;
    bool skipped;
    int contextAfter;
    const char* why;
  };
  // The skip mark lives in the sign of the page's help context. Since 0 has no negative, it is
  // marked with -2147483647, whose negation still fits in an int.
  const Case cases[] = {
      {0, 0, true, 0, "the first page cannot be skipped"},
      {3, 30, true, 30, "nor the last"},
      {1, 0, true, -2147483647, "context 0 gets the mark that gives 0 back"},
      {1, -2147483647, false, 0, "unmarking restores 0"},
      {2, 20, true, -20, "a positive context turns negative"},
      {2, -20, true, -20, "marking twice keeps it"},
      {2, -20, false, 20, "unmarking gives the absolute value"},
  };
  for (const Case& c : cases) {
    // Each row sets its own starting context, so no row depends on what the one before it left.
    SetPageHelpContext(wizard.Page(c.index), c.contextBefore);
    wizard.SetPageSkipped(c.index, c.skipped);
    EXPECT_EQ(PageHelpContext(wizard.Page(c.index)), c.contextAfter) << c.why;
  }

  TWizard two;
  two.AddPage(u"a", 5);
  two.AddPage(u"b", 5);
  two.SetPageSkipped(1, true);
  EXPECT_FALSE(two.PageSkipped(1)) << "two pages have no inner page";
}

TEST_F(WizardTest, HiddenButtonsFollowTheirState) {
  build(3);
  wizard.SetHideButtons(true);
  EXPECT_TRUE(back.isHidden()) << "Back starts disabled";
  EXPECT_FALSE(next.isHidden());
  next.click();
  EXPECT_FALSE(back.isHidden());
  back.click();
  EXPECT_TRUE(back.isHidden());
  // Back is disabled here, and Qt's click() does nothing on a disabled button, so neither the page
  // nor the hidden state can change.
  back.click();
  EXPECT_TRUE(back.isHidden()) << "Back on the first page keeps it off";
}

TEST_F(WizardTest, ASinglePageFinishesAtOnce) {
  TWizard single;
  single.AddPage(u"only");
  QPushButton nextButton;
  // Loaded() is not called on this wizard, so attaching the button must by itself set the caption
  // for a page that is both first and last.
  single.SetButtonNext(&nextButton);
  EXPECT_EQ(nextButton.text(), "&Finish");
  int done = 0;
  single.OnButtonFinishClick = [&](TWizard*) { ++done; };
  nextButton.click();
  EXPECT_EQ(done, 1);
}

}  // namespace
}  // namespace vd

/*
 * Checks the support link: text is reduced to characters that can stand in a query, then the
 * application name and the place asking for help are appended to the page address as ref and ref2.
 * A recorder stands in for the desktop's opener, so the tests read the address that would have
 * been opened. Opening is waited for, as it may finish after getSupport returns.
 */
#include "lib/controls/OnlineSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/common/commonShellExecute.h"
#include "tests/lib/controls/DesktopOpenerRecorder.h"

namespace vd {
namespace {

TEST(OnlineSupport, OnlyValidCharsReplacesEveryOtherCharacter) {
  struct Case {
    std::u16string text;
    std::u16string expected;
  };
  const Case cases[] = {
      {u"", u""},
      {u"Vendalore-1.2@host", u"Vendalore-1.2@host"},
      {u"Connection wizard: srv/a", u"Connection_wizard__srv_a"},
      {u"Grüße", u"Gr__e"},
      {u"a&b=c?d#e%f", u"a_b_c_d_e_f"},
      {u"x\U0001F600y", u"x_y"},  // one character outside the basic plane, one underscore
  };
  for (const Case& c : cases) {
    EXPECT_EQ(onlyValidChars(c.text), c.expected) << std::string(c.text.begin(), c.text.end());
  }
}

class SupportPageTest : public ::testing::Test {
 protected:
  // Page and name are set through free functions and outlive a test, so both are put back. Pending
  // openings are finished first, while the recorder still exists.
  void TearDown() override {
    shellExecuteFinalize(5000);
    setSupportPage("https://www.vendalore.com/support");
    setSupportApplicationName(u"");
  }
  test::DesktopOpenerRecorder desktop_;
};

TEST_F(SupportPageTest, ThePageLearnsTheApplicationAndThePlace) {
  setSupportApplicationName(u"Vendalore Install");
  ASSERT_TRUE(getSupport(u"Connection wizard: my host"));
  ASSERT_TRUE(desktop_.waitForCount(1));
  EXPECT_EQ(desktop_.opened()[0],
            "https://www.vendalore.com/support?ref=Vendalore_Install&ref2=Connection_wizard__my_host");
}

TEST_F(SupportPageTest, OnlyAWebAddressIsOpened) {
  for (const char* page : {"file:///etc/passwd", "/usr/bin/xterm", "javascript:alert(1)", ""}) {
    setSupportPage(page);
    EXPECT_FALSE(getSupport(u"x")) << page;
  }
  setSupportPage("http://support.example.org/help");
  EXPECT_TRUE(getSupport(u"x"));
  ASSERT_TRUE(desktop_.waitForCount(1));
  // The recorder holds just this one address, so the four refused pages opened nothing. An unset
  // application name leaves ref empty but present.
  EXPECT_EQ(desktop_.opened(), (std::vector<std::string>{"http://support.example.org/help?ref=&ref2=x"}));
}

}  // namespace
}  // namespace vd

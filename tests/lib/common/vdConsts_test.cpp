/*
 * Checks the tables of display texts by sampling entries, walking one table for its gaps, stepping
 * just outside the bounds and filling the tables again. Each table has index bounds of its own,
 * starting at -1, 0, 1 or 6 among those tested, and an index outside them raises ERangeError
 * instead of reading a neighbour. The tables are shared by the whole process and can be written
 * to, so a test that changes an entry has to leave it as it was.
 */
#include "lib/common/vdConsts.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/lib/common/ExceptionText.h"

namespace vd {
namespace {

using test::exceptionText;

TEST(vdConsts, TablesHoldTheClientsWordsAtTheirOwnIndices) {
  struct Case {
    const char* where;
    // A function and not a ready string, so the table is read inside the loop below and not while
    // the list of cases is being built.
    std::function<std::string()> read;
    std::string expected;
  };
  // Texts are compared exactly, with their line breaks, trailing blanks, ampersands and
  // placeholders such as %d. Empty strings are expected values too: they stand for indices that
  // lie within the bounds but have no text.
  const std::vector<Case> cases = {
      {"FlagColourNames[0]", [] { return FlagColourNames[0]; }, "Green"},
      {"FlagColourNames[3]", [] { return FlagColourNames[3]; }, "Blue"},
      {"ItemCommandCaptions[0]", [] { return ItemCommandCaptions[0]; }, "&Create"},
      {"ItemCommandCaptions[30]", [] { return ItemCommandCaptions[30]; }, ""},
      {"ItemCommandCaptions[45]", [] { return ItemCommandCaptions[45]; }, "Recurrent Master"},
      {"ItemCommandHints[4]", [] { return ItemCommandHints[4]; },
       "The original performer forwards a received Production Item to a new\r\nperformer.  [The received "
       "Production Item is removed from the original\r\nperformer's Inbox and received at the Inbox of the new "
       "performer.\r\nSimultaneously, the Production Item Owner receives notification of\r\nthe forwarding]."},
      {"ItemCommandHints[14]", [] { return ItemCommandHints[14]; },
       "Respond to a performer's request for clarification. "},
      {"ItemCommandHints[45]", [] { return ItemCommandHints[45]; }, "Reccurent Master"},
      {"ItemHistoryNames[27]", [] { return ItemHistoryNames[27]; }, "CC"},
      {"ItemHistoryNames[30]", [] { return ItemHistoryNames[30]; }, "Canceled"},
      {"ItemHistoryTexts[0]", [] { return ItemHistoryTexts[0]; }, "New, Target Date %d"},
      {"ItemHistoryTexts[35]", [] { return ItemHistoryTexts[35]; }, "%n - Owner's Tag Date"},
      {"ItemHistoryTexts[42]", [] { return ItemHistoryTexts[42]; }, "Comment, stat changed to %x"},
      {"ItemHistoryTexts[58]", [] { return ItemHistoryTexts[58]; }, "Payment Deal of Project with %s"},
      {"MeetingHistoryTexts[30]", [] { return MeetingHistoryTexts[30]; }, "Reconfirm of the Meeting Requested"},
      {"ItemTypeNames[6]", [] { return ItemTypeNames[6]; }, "User"},
      {"ItemTypeNames[53]", [] { return ItemTypeNames[53]; }, "Meeting Inivitation Confirmed"},
      {"ItemTypeNames[86]", [] { return ItemTypeNames[86]; }, "Milestone"},
      {"ItemFlagNames[0]", [] { return ItemFlagNames[0]; }, ""},
      {"ItemFlagNames[4]", [] { return ItemFlagNames[4]; }, "Performer's task Overdue"},
      {"ItemStatusNames[-1]", [] { return ItemStatusNames[-1]; }, "Error"},
      {"ItemStatusNames[14]", [] { return ItemStatusNames[14]; }, "E-mail"},
      {"PlanStateNames[1]", [] { return PlanStateNames[1]; }, ""},
      {"PlanStateNames[12]", [] { return PlanStateNames[12]; }, "Deleted"},
      {"DayListStatusNames[9]", [] { return DayListStatusNames[9]; }, "Not Activated"},
      {"WeekDayNames[1]", [] { return WeekDayNames[1]; }, "Mon"},
      {"WeekDayNames[7]", [] { return WeekDayNames[7]; }, "Sun"},
      {"ItemKindNames[9]", [] { return ItemKindNames[9]; }, "CRM Item"},
      {"ItemKindPluralNames[0]", [] { return ItemKindPluralNames[0]; }, "Commands"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.read(), c.expected) << c.where;
}

TEST(vdConsts, StatisticsCaptionsLeaveTenToEighteenAndTwentyEmpty) {
  // Runs over the table's own Low and High, so an entry added at either end is checked as well and
  // has to fit the rule below.
  for (int i = StatisticsCaptions.Low; i <= StatisticsCaptions.High; ++i) {
    // Index 19 is the one filled entry after 9; 10 to 18 and anything above 19 must be empty.
    const bool filled = i <= 9 || i == 19;
    EXPECT_EQ(!StatisticsCaptions[i].empty(), filled) << i;
  }
  EXPECT_EQ(StatisticsCaptions[1], "Total Actions");
  EXPECT_EQ(StatisticsCaptions[19], "Count of items overdue");
}

TEST(vdConsts, IndicesOutsideATableAreRangeErrors) {
  // exceptionText gives the class name and the message joined by a colon, so one comparison covers
  // both.
  EXPECT_EQ(exceptionText([] { (void)ItemStatusNames[-2]; }), "ERangeError: Range check error");
  EXPECT_EQ(exceptionText([] { (void)ItemStatusNames[15]; }), "ERangeError: Range check error");
  EXPECT_EQ(exceptionText([] { (void)ItemTypeNames[5]; }), "ERangeError: Range check error");
  EXPECT_EQ(exceptionText([] { (void)WeekDayNames[0]; }), "ERangeError: Range check error");
  // The counts fix the far end of each table: 81 entries from index 6 end at 6 + 81 - 1 = 86, and
  // 16 entries from -1 end at 14. Both last indices are read in the first test.
  EXPECT_EQ(ItemTypeNames.Count, 81);
  EXPECT_EQ(ItemStatusNames.Count, 16);
}

TEST(vdConsts, FillingAgainPutsBackReplacedTexts) {
  WeekDayNames[1] = "Montag";
  FlagColourNames[0] = "Grün";
  // Fills the week-day names again but leaves the flag colours alone, so a changed colour survives
  // this call.
  initLangsVdConsts();
  EXPECT_EQ(WeekDayNames[1], "Mon");
  EXPECT_EQ(FlagColourNames[0], "Grün");  // the colour names are not among the program's texts
  // Put back by hand because the refill does not do it; otherwise the first test would no longer
  // find "Green" if it ran after this one.
  FlagColourNames[0] = "Green";
}

}  // namespace
}  // namespace vd

/*
 * Holds the program's display texts and copies them into global tables that are looked up by
 * index. Each constant array lists its texts in index order, and fill moves them to the table's
 * own range, which may start at -1, 1 or 6 instead of 0. A static initializer at the end fills the
 * tables when the program starts: first the colour names, then the rest through initLangsVdConsts.
 * That function can be called again later to put the texts listed here back, except for the
 * colours. The position of a text in its array is therefore its meaning, and inserting one shifts
 * those after it.
 */
#include "lib/common/vdConsts.h"

#include <cstddef>
#include <string>

namespace vd {
namespace {

// The texts each table starts from, in index order; "" marks an entry that stays empty.

constexpr const char* kFlagColourNames[] = {
    "Green",
    "Yellow",
    "Red",
    "Blue",
};

// Shares its numbering 0 to 58 with the hints, history names and history texts below. Index 5 is
// "Date &Move" here, a request to change the target date in the hints, "Date Change" in the names
// and "Requested Date Change to %d" in the texts. Equal captions are separate entries: "&Accept"
// stands at 2 for an assignment, at 6 for a date change and at 9 for a completion. An ampersand
// before a letter is the usual notation for its shortcut key.
constexpr const char* kItemCommandCaptions[] = {
    "&Create",
    "&Assign",
    "&Accept",
    "&Reject",
    "&Reassign",
    "Date &Move",
    "&Accept",
    "&Reject",
    "&Complete",
    "&Accept",
    "&Reject",
    "&Reassign",
    "&Delegate",
    "C&larify",
    "Answer",
    "Activate",
    "Deactivate",
    "Redirect",
    "Redirection Completed",
    "&Authorize Move",
    "In Progress",
    "Completed",
    "De&lete",
    "Query",
    "Answer",
    "Data",
    "Notification",
    "CC",
    "Attach E-mail",
    "Linked Text",
    "",
    "Date &Move",
    "Restore",
    "Convert to VD item",
    "Nuke",
    "Nuke",
    "Actual Action",
    "Next CRM Action",
    "",
    "",
    "",
    "",
    "Comment",
    "",
    "",
    "Recurrent Master",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
};

// The long hints are several literals in parentheses that the compiler joins into one entry. A
// comma lost between two entries would join them the same way, and the size check in fill then
// stops the build. An index may have a hint and no caption: 30 is "Show report" here and empty
// among the captions.
constexpr const char* kItemCommandHints[] = {
    "Create a new Action Item - Orders, Production Task, Program, Vendalore Communication, Daily or Weekly Task List.",
    "Create and assign a Production Item to a performer.",
    "Accept Assignment",
    "Reject assignment to query the correctness of a Production Item [Item returns to originator].",
    ("The original performer forwards a received Production Item to a new\r\nperformer.  [The received Production Item "
     "is removed from the original\r\nperformer's Inbox and received at the Inbox of the new "
     "performer.\r\nSimultaneously, the Production Item Owner receives notification of\r\nthe forwarding]."),
    "Submit a request to change the Target Date of a Production Item.",
    "Accept a request to change the Target Date of a Production Item.",
    "Reject a request to change the Target Date of a Production Item.",
    "Submit a completion report to the originator of the Production Item.",
    "Accept a completion report submitted by the performer of a Production Item.",
    "Reject a completion report submitted by the performer of a Production Item.",
    ("The owner of a Production Item reassigns the Production Item\r\nto a new performer. By reassigning, the "
     "Production Item\r\nis removed from the Inbox of the original performer\r\nand is received at the Inbox of the "
     "new performer."),
    ("The owner of a Production Item delegates its ownership\r\nto a new owner. [No copy of Action\r\nItem remains] "
     "[The received Production Item is removed\r\nfrom the original owner's Inbox and received at the\r\nInbox of the "
     "new owner]."),
    "Request clarification from the originator of a Production Item [Item returns to originator].",
    "Respond to a performer's request for clarification. ",
    "Activate",
    "Deactivate",
    "Redirect",
    "Redirection Completed",
    ("The owner of a Production Item is on or over the limit of his Date move. A new Date move must be approved by his "
     "senior."),
    "In Progress",
    "Completed",
    "Delete this Production Item.",
    "Query",
    "Answer",
    "Submit data relevant to a Production Item to the originator of the Production Item.",
    "Notification",
    "CC",
    "Add E-mail to the history of the Production Item.",
    "Linked Text",
    "Show report",
    "Date Change of Production Item",
    "It will restore deleted item. Item is put back as created and need to be activate.",
    "Convert e-mail to VD item",
    "The Production Item was Owner Tagged",
    "The Production Item was Owner Tagged",
    "This is a CRM Action",
    "Record the current action and plan the next action for that CRM item",
    "",
    "",
    "",
    "",
    "Add a Comment to the Plan",
    "",
    "",
    "Reccurent Master",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
};

// Short names for the steps in an item's history, by the same index as the commands. Different
// steps can share a name: "Reassigned" is both 4 and 11, so the index cannot be found from the
// name.
constexpr const char* kItemHistoryNames[] = {
    "New",
    "Assign",
    "Accept Assignment",
    "Reject Assignment",
    "Reassigned",
    "Date Change",
    "Accept Date Change",
    "Reject Date Change",
    "Completion",
    "Accept Completion",
    "Reject Completion",
    "Reassigned",
    "Delegate",
    "Request Clarification",
    "Clarify",
    "Activate",
    "Deactivate",
    "Redirect",
    "Redirection Completed",
    "Authorize Date Change",
    "In Progress",
    "Completed",
    "Deleted",
    "Query",
    "Answer",
    "Data Interchange",
    "Notification",
    "CC",
    "Linked E-mail",
    "Linked Text",
    "Canceled",
    "Date Move",
    "Restore",
    "Convert to VD item",
    "Nuke",
    "Nuke",
    "Actual Action",
    "Next CRM Action",
    "",
    "",
    "",
    "",
    "Comment",
    "",
    "",
    "Recurrent Master",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
};

// The percent marks are copied as they stand; nothing here puts values in their place. They differ
// even between texts that look alike: "Reassigned to %u" at 4 and "Reassigned to %s" at 11. A
// reworded text should keep its own mark. The last two indices, 57 and 58, have a text here but no
// caption, hint or name in the arrays above.
constexpr const char* kItemHistoryTexts[] = {
    "New, Target Date %d",
    "Assigned to %s",
    "Assignment Accepted",
    "Assignment Rejected",
    "Reassigned to %u",
    "Requested Date Change to %d",
    "Date Changed to %d",
    "Date Change Rejected",
    "Completion Reported on %d",
    "Completion Accepted on %d",
    "Completion Rejected",
    "Reassigned to %s",
    "Delegated to %s",
    "Clarification Requested",
    "Clarification Provided",
    "Activated on %d",
    "Deactivated",
    "Redirected to %u",
    "Redirection Completed",
    "Authorize Date Move For %d",
    "Assigned",
    "Completed",
    "Deleted",
    "Query",
    "Answer",
    "Data Interchange for %s",
    "Notification to %s",
    "CC",
    "Linked E-mail",
    "Linked Text",
    "",
    "Date Changed to %d",
    "Restored",
    "Convert e-mail to VD item",
    "The Production Item was Owner Tagged",
    "%n - Owner's Tag Date",
    "CRM Action on %d",
    "Next CRM action planned for %d",
    "",
    "",
    "",
    "",
    "Comment, stat changed to %x",
    "",
    "",
    "Recurrent Master",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "Payment of %s",
    "Payment Deal of Project with %s",
};

// The wording of the history texts for meetings, by the same index: 15 is "Published on %d" here
// and "Activated on %d" for items. It ends at 30, so an index from 31 to 58 that is valid for the
// item tables has no entry here.
constexpr const char* kMeetingHistoryTexts[] = {
    "Not invited yet",
    "Invited to meeting",
    "Invitation Confirmed",
    "Invitation Rejected",
    "Reassigned to %u",
    "Requested Date Change to %d",
    "Date Changed to %d",
    "Date Change Rejected",
    "Meeting completed",
    "Completion Accepted on %d",
    "Completion Rejected",
    "Reassigned to %s",
    "Delegated to %s",
    "Clarification Requested",
    "Clarification Provided",
    "Published on %d",
    "Hidden From Performers",
    "Redirected",
    "Redirection Completed",
    "Authorize Date Move For %d",
    "Confirmed",
    "Completed",
    "Deleted",
    "Query",
    "Answer",
    "Data Interchange",
    "Notification to %s",
    "CC",
    "Linked E-mail",
    "Linked Text",
    "Reconfirm of the Meeting Requested",
};

// The table starts at 6, so the first text "User" has index 6, "Action Item" index 9 and the last
// one, "Milestone", index 86. Many names stand twice in a row because two indices share them, such
// as "Appointment" at 23 and 24; removing one as a duplicate would shift all the later types.
constexpr const char* kItemTypeNames[] = {
    "User",
    "Company",
    "Company #2",
    "Action Item",
    "E-mail Unread",
    "E-mail",
    "E-Mail Replied",
    "E-mail Forwarded",
    "Externally Tracked E-mail",
    "Readed Externally Tracked E-mail",
    "Message",
    "Message Answered",
    "Message Forwarded",
    "Completion",
    "Not Active",
    "Day Action List",
    "Week Action List",
    "Appointment",
    "Appointment",
    "Task",
    "Task",
    "Task Request",
    "Task Request",
    "Note",
    "Note",
    "Post in This Folder",
    "Post in This Folder",
    "Contact",
    "Contact",
    "Distribution List",
    "Distribution List",
    "File in Journal",
    "File in Journal",
    "File",
    "File",
    "Report",
    "Report",
    "Meeting Request",
    "Meeting Request",
    "Appointment Invitation",
    "Appointment Invitation",
    "Signed Message",
    "Signed Message",
    "Chat",
    "Meeting",
    "Synchronization",
    "Calendar",
    "Meeting Inivitation Confirmed",
    "Meeting Inivitation Confirmed",
    "Meeting Inivitation Rejected",
    "Meeting Inivitation Rejected",
    "Meeting Canceled",
    "Meeting Canceled",
    "Meeting Requested",
    "Meeting Requested",
    "Remote Support",
    "VDMail Unread",
    "VDMail Unread Tracked",
    "VDMail",
    "VDMail Tracked",
    "VDMail Replied",
    "VDMail Forwarded",
    "VDMail Replied & Forwarded",
    "VDMail Sent",
    "Sent Email",
    "Communicator's Email",
    "Communicator's Email",
    "Suggested Answer",
    "Suggested Answer",
    "Rejected Suggested Answer",
    "Rejected Suggested Answer",
    "Reminder",
    "Out Of Synchronization",
    "Contact",
    "Quick Contact",
    "Contact Group",
    "Contact Company",
    "CRM Item",
    "Urgent Task",
    "Task to your self",
    "Milestone",
};

// Index 3 names 1 and 2 together, while 4 stands for the overdue case alone. There are no texts
// for combinations with it, so 5 and above lie outside the table.
constexpr const char* kItemFlagNames[] = {
    "",
    "Urgent",
    "Carbon Copy",
    "Urgent and Carbon Copy",
    "Performer's task Overdue",
};

// The table starts at -1, which makes "Error" the text for -1 and "In Progress" the one for 0.
// "New" is the twelfth entry and so has index 10; the last, "E-mail", has 14.
constexpr const char* kItemStatusNames[] = {
    "Error",
    "In Progress",
    "Date Changed",
    "Beyond Target Date (Performed By Others)",
    "Beyond Target Date (Performed By You)",
    "Beyond Target Date and Pending Date Change",
    "Reported Complete",
    "Completed On Time",
    "Completed Beyond Target Date",
    "Canceled",
    "Deleted",
    "New",
    "Deactivated",
    "Active Recurrent Master",
    "Waiting for Acceptance",
    "E-mail",
};

// The empty texts hold places open: the named states are 0, 2, 4, 5, 10 and 12. Closing the gaps
// would give "Finished" index 5 instead of 10.
constexpr const char* kPlanStateNames[] = {
    "Created",
    "",
    "Published",
    "",
    "Confirmed",
    "Started",
    "",
    "",
    "",
    "",
    "Finished",
    "",
    "Deleted",
};

// Counted from 1, so "Total Actions" is 1 and "Completion Rejected" is 9. After nine empty places
// "Count of items overdue" has index 19, and the empty entry behind it fills the table up to 20.
constexpr const char* kStatisticsCaptions[] = {
    "Total Actions",
    "Number of days overdue",
    "Date Change Requested",
    "Number of days moved",
    "Date Change Accepted",
    "Date Change Rejected",
    "Completion Reports",
    "Completion Accepted",
    "Completion Rejected",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "Count of items overdue",
    "",
};

constexpr const char* kDayListStatusNames[] = {
    "In Progress",
    "Beyond Due Date",
    "Completed On Time",
    "Moved to Week Day Action List",
    "Completed By Other Plan",
    "Moved to One Day Action List",
    "Completed on One Day Action List",
    "Deleted",
    "Canceled",
    "Not Activated",
};

// The week runs from Monday as 1 to Sunday as 7; a day number counted from 0 or from Sunday has to
// be converted before the lookup.
constexpr const char* kWeekDayNames[] = {
    "Mon",
    "Tue",
    "Wed",
    "Thu",
    "Fri",
    "Sat",
    "Sun",
};

// Indices 6 and 7 are two kinds with one name. The plural array below follows the same order, so a
// kind added here needs its plural at the same place.
constexpr const char* kItemKindNames[] = {
    "Command",
    "Production Task",
    "Mini Plan",
    "Operational Plan",
    "Tactical Plan",
    "Strategic Plan",
    "Action Item",
    "Action Item",
    "Milestone",
    "CRM Item",
};

constexpr const char* kItemKindPluralNames[] = {
    "Commands",
    "Production Tasks",
    "Mini Plans",
    "Operational Plans",
    "Tactical Plans",
    "Strategic Plans",
    "Action Items",
    "Action Items",
    "Milestones",
    "CRM Items",
};

// Copies the texts into the table; the sizes must agree, or a table would keep entries of another build.
template <class Table, std::size_t N>
void fill(Table& table, const char* const (&texts)[N]) {
  // N comes from the array and Count from the table's bounds, so a mismatch is found while
  // compiling. Low and high both count: the week days from 1 to 7 need exactly 7 texts.
  static_assert(N == static_cast<std::size_t>(Table::Count), "a table's texts must cover all its indices");
  // i is the place in the array and Low + i the table's index. For the item statuses with Low -1,
  // i = 0 writes table[-1] and the last one, i = 15, writes table[14].
  for (int i = 0; i < Table::Count; ++i) table[Table::Low + i] = texts[i];
}

}  // namespace

// The bounds are the first and the last index, both included. These definitions must stay above
// tablesFilled: objects of one source file are initialized in the order they are written, and the
// tables have to exist before they are filled.
TVdTextTable<0, 3> FlagColourNames;
TVdTextTable<0, 58> ItemCommandCaptions;
TVdTextTable<0, 58> ItemCommandHints;
TVdTextTable<0, 58> ItemHistoryNames;
TVdTextTable<0, 58> ItemHistoryTexts;
TVdTextTable<0, 30> MeetingHistoryTexts;
TVdTextTable<6, 86> ItemTypeNames;
TVdTextTable<0, 4> ItemFlagNames;
TVdTextTable<-1, 14> ItemStatusNames;
TVdTextTable<0, 12> PlanStateNames;
TVdTextTable<1, 20> StatisticsCaptions;
TVdTextTable<0, 9> DayListStatusNames;
TVdTextTable<1, 7> WeekDayNames;
TVdTextTable<0, 9> ItemKindNames;
TVdTextTable<0, 9> ItemKindPluralNames;

// Writes every entry of the tables it names, the empty ones too, so a text changed since the last
// call is lost. A new table needs a line here as well, or it never gets its texts. FlagColourNames
// is left out, so a later call does not touch the colours.
void initLangsVdConsts() {
  fill(ItemCommandCaptions, kItemCommandCaptions);
  fill(ItemCommandHints, kItemCommandHints);
  fill(ItemHistoryNames, kItemHistoryNames);
  fill(ItemHistoryTexts, kItemHistoryTexts);
  fill(MeetingHistoryTexts, kMeetingHistoryTexts);
  fill(ItemTypeNames, kItemTypeNames);
  fill(ItemFlagNames, kItemFlagNames);
  fill(ItemStatusNames, kItemStatusNames);
  fill(PlanStateNames, kPlanStateNames);
  fill(StatisticsCaptions, kStatisticsCaptions);
  fill(DayListStatusNames, kDayListStatusNames);
  fill(WeekDayNames, kWeekDayNames);
  fill(ItemKindNames, kItemKindNames);
  fill(ItemKindPluralNames, kItemKindPluralNames);
}

namespace {

// The colour names are fixed; the others are the program's texts and are filled at start.
[[maybe_unused]] const bool tablesFilled = [] {
  // Runs while the program's static objects are set up. The order between source files is not
  // fixed by the language, so a static object elsewhere must not count on finding these tables
  // filled in its constructor.
  fill(FlagColourNames, kFlagColourNames);
  initLangsVdConsts();
  // The value itself is not used; the constant exists so that its initializer runs the two calls
  // above once.
  return true;
}();

}  // namespace

}  // namespace vd

// The client's words for work items: captions and hints of the commands on an item, the history names and
// texts those commands leave, meeting history texts, item type, flag and state names, statistics captions,
// day-list states, day names and item kinds. Tables of 8-bit texts indexed as the client numbers them (some
// start at -1, 1 or 6), filled when the program starts; read them anywhere after that.
#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "lib/common/vdExceptions.h"

namespace vd {

// The run time's error for an index outside an array's bounds.
VD_DECLARE_EXCEPTION(ERangeError, Exception);
inline constexpr const char* SRangeError = "Range check error";

// A fixed array of 8-bit texts with the indices Low to High.
template <int Low_, int High_>
class TVdTextTable {
 public:
  static_assert(Low_ <= High_, "a table has at least one entry");
  static constexpr int Low = Low_;
  static constexpr int High = High_;
  static constexpr int Count = High_ - Low_ + 1;

  // Both raise ERangeError "Range check error" for an index outside Low to High.
  const std::string& operator[](int index) const { return items_[offset(index)]; }
  std::string& operator[](int index) { return items_[offset(index)]; }

 private:
  static std::size_t offset(int index) {
    if (index < Low || index > High) throw ERangeError(SRangeError);
    return static_cast<std::size_t>(index - Low);
  }
  std::array<std::string, Count> items_;
};

// "Green", "Yellow", "Red", "Blue": fixed, never translated.
extern TVdTextTable<0, 3> FlagColourNames;

// The four command tables run parallel: entry i of each belongs to the same command. In the history texts
// %d stands for a date, %s for a name, %u for a user, %n for a number and %x for a state.
extern TVdTextTable<0, 58> ItemCommandCaptions;  // "&" marks the access key
extern TVdTextTable<0, 58> ItemCommandHints;
extern TVdTextTable<0, 58> ItemHistoryNames;
extern TVdTextTable<0, 58> ItemHistoryTexts;

extern TVdTextTable<0, 30> MeetingHistoryTexts;
extern TVdTextTable<6, 86> ItemTypeNames;
extern TVdTextTable<0, 4> ItemFlagNames;
extern TVdTextTable<-1, 14> ItemStatusNames;
extern TVdTextTable<0, 12> PlanStateNames;
extern TVdTextTable<1, 20> StatisticsCaptions;
extern TVdTextTable<0, 9> DayListStatusNames;  // entries of the day and week action lists
extern TVdTextTable<1, 7> WeekDayNames;        // short names, Monday first
extern TVdTextTable<0, 9> ItemKindNames;
extern TVdTextTable<0, 9> ItemKindPluralNames;

// Fills every table but FlagColourNames with the program's texts, each entry in index order. Runs once at
// start; calling it again puts back texts that someone replaced.
void initLangsVdConsts();

}  // namespace vd

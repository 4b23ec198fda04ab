#include "lib/common/vdSysUtils.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <string>

#include "lib/common/vdExceptionHooks.h"
#include "platform/KeyboardLayouts.h"

namespace vd {
namespace {

bool strongLTR(char16_t c) { return u_charDirection(c) == U_LEFT_TO_RIGHT; }
bool strongRTL(char16_t c) {
  const UCharDirection d = u_charDirection(c);
  return d == U_RIGHT_TO_LEFT || d == U_RIGHT_TO_LEFT_ARABIC;
}
bool isNumber(char16_t c) { return (U_GET_GC_MASK(c) & U_GC_N_MASK) != 0; }
bool isAlpha(char16_t c) { return u_isalpha(c); }
bool isPunctuationOrSpace(char16_t c) { return u_ispunct(c) || u_isUWhiteSpace(c); }

// ---- GetTextItems ----

// Direction modes: 0 paragraph (CR, LF), 1 left to right, 2 right to left, 3 neutral.
constexpr int kParagraph = 0;
constexpr int kLTR = 1;
constexpr int kRTL = 2;
constexpr int kNeutral = 3;

bool UnicodeUseParentBiDi(char16_t c) { return c == u'\r' || c == u'\n'; }

// What ASCII characters make of the mode, looked up rather than asked of ICU for every character of a
// text: kKeep for a digit (it takes the direction around it), and kSpecial marks the characters that the
// run splitter handles itself (line ends and brackets). kOther stands for any character beyond ASCII.
constexpr uint8_t kKeep = 4;
constexpr uint8_t kSpecial = 8;
constexpr uint8_t kOther = 16;

struct AsciiBiDi {
  uint8_t entries[128];
  constexpr AsciiBiDi() : entries{} {
    for (int c = 0; c < 128; ++c) {
      uint8_t mode = kNeutral;
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) mode = kLTR;
      else if (c == '\r' || c == '\n') mode = kParagraph;
      else if (c >= '0' && c <= '9') mode = kKeep;
      const bool special = c == '\r' || c == '\n' || c == '(' || c == ')' || c == '[' || c == ']' || c == '{' ||
                           c == '}' || c == '"';
      entries[c] = static_cast<uint8_t>(mode | (special ? kSpecial : 0));
    }
  }
};
constexpr AsciiBiDi kAsciiBiDi;

// Leaves `mode` as it is for a number, which takes the direction around it.
void GetNonAsciiBiDiMode(char16_t c, int& mode) {
  const UCharDirection direction = u_charDirection(c);
  if (direction == U_LEFT_TO_RIGHT)
    mode = kLTR;
  else if (direction == U_RIGHT_TO_LEFT || direction == U_RIGHT_TO_LEFT_ARABIC)
    mode = kRTL;
  else if (!isNumber(c))
    mode = kNeutral;
}

inline void GetCharBiDiMode(char16_t c, int& mode) {
  if (c >= 0x80) return GetNonAsciiBiDiMode(c, mode);
  const uint8_t entry = kAsciiBiDi.entries[c] & ~kSpecial;
  if (entry != kKeep) mode = entry;
}

char16_t closingPartner(char16_t c) {
  switch (c) {
    case u'(': return u')';
    case u'[': return u']';
    case u'{': return u'}';
    case u'"': return u'"';
    default: return 0;
  }
}

struct TCTextItem {
  int next = -1;
  int prev = -1;
  int32_t start = 1;
  bool ltr = true;
};

struct TCharAndBiDi {
  char16_t closing = 0;
  int mode = kParagraph;
  int item = 0;
};

// The builder's working lists, kept per thread from one text to the next: a text is split a line at a time,
// and the lists would otherwise be allocated anew for every line.
struct TextItemsScratch {
  std::vector<TCTextItem> items;
  std::vector<int32_t> starts;
  std::vector<TCharAndBiDi> stack;
};

class TextItemsBuilder {
 public:
  TextItemsBuilder(bool ltrParagraph, bool brackets, TextItemsScratch& scratch)
      : ltrPar_(ltrParagraph), brackets_(brackets), items_(scratch.items), starts_(scratch.starts),
        stack_(scratch.stack) {
    items_.clear();
    starts_.clear();
    items_.push_back({-1, -1, 1, ltrParagraph});
  }

  TTextItemArray run(std::u16string_view text) {
    std::vector<TCharAndBiDi>& stack = stack_;
    stack.assign(1, TCharAndBiDi{});
    int cur = kParagraph;
    int prev = kParagraph;
    int32_t neutralStart = 1;
    for (size_t k = 0; k < text.size(); ++k) {
      const char16_t c = text[k];
      const uint8_t entry = c < 0x80 ? kAsciiBiDi.entries[c] : kOther;
      if (entry == cur || entry == kKeep) continue;  // most characters: the mode goes on
      int m = cur;
      if (entry == kOther) {
        GetNonAsciiBiDiMode(c, m);
      } else {
        if (entry & kSpecial) {
          m = entry & ~kSpecial;
          if (UnicodeUseParentBiDi(c)) {
            cursor_ = lastItem();
            stack.assign(1, TCharAndBiDi{});
          } else if (stack.size() > 1 && c == stack.back().closing) {
            m = stack.back().mode;
            cursor_ = stack.back().item;
            stack.pop_back();
          } else if (const char16_t partner = closingPartner(c)) {
            m = brackets_ ? (cur == kNeutral ? prev : cur) : kParagraph;
            stack.push_back({partner, m, cursor_});
          }
        } else {
          m = entry;
        }
      }
      if (m == cur) continue;
      const int32_t i = static_cast<int32_t>(k) + 1;
      // A neutral run that ends at the mode before it joins that mode; otherwise it reads in the
      // paragraph direction.
      if (cur == kNeutral && m != prev) AddTextItem(prev, kParagraph, neutralStart);
      if (m == kNeutral)
        neutralStart = i;
      else
        AddTextItem(cur, m, i);
      prev = cur;
      cur = m;
    }
    if (cur == kNeutral && !text.empty() && isPunctuationOrSpace(text.back()))
      AddTextItem(prev, kParagraph, neutralStart);
    return finish(text);
  }

 private:
  bool IsLTR(int mode, int item) const {
    switch (mode) {
      case kLTR: return true;
      case kRTL: return false;
      case kParagraph: return ltrPar_;
      default: return item >= 0 ? items_[item].ltr : ltrPar_;
    }
  }

  int lastItem() const {
    int i = 0;
    while (items_[i].next >= 0) i = items_[i].next;
    return i;
  }

  void AddTextItem(int oldMode, int newMode, int32_t position) {
    const bool ltr = IsLTR(newMode, cursor_);
    if (IsLTR(oldMode, cursor_) == ltr) return;
    TCTextItem& at = items_[cursor_];
    // An item that has no characters yet is reused.
    if (at.start == position && isNewest(cursor_)) {
      at.ltr = ltr;
      return;
    }
    const bool after = !brackets_ || at.ltr == ltrPar_;
    const int index = static_cast<int>(items_.size());
    TCTextItem item{-1, -1, position, ltr};
    if (after) {
      item.prev = cursor_;
      item.next = at.next;
    } else {
      item.next = cursor_;
      item.prev = at.prev;
    }
    items_.push_back(item);
    if (item.prev >= 0) items_[item.prev].next = index;
    if (item.next >= 0) items_[item.next].prev = index;
    if (item.prev < 0) head_ = index;
    cursor_ = index;
  }

  // Items are created in text order, so the newest one is the last in the text.
  bool isNewest(int item) const { return item == static_cast<int>(items_.size()) - 1; }

  TTextItemArray finish(std::u16string_view text) {
    const int32_t end = static_cast<int32_t>(text.size()) + 1;
    for (const TCTextItem& item : items_) starts_.push_back(item.start);
    std::sort(starts_.begin(), starts_.end());
    // The first item's flag turns when all its directional characters read against the paragraph.
    TCTextItem& first = items_[head_];
    const int32_t firstEnd = endOf(head_, end);
    bool opposite = false;
    bool against = true;
    for (int32_t p = first.start; p < firstEnd && against; ++p) {
      const char16_t c = text[p - 1];
      int m = kNeutral;
      GetCharBiDiMode(c, m);
      if (m == kNeutral) continue;
      const bool ltr = m == kLTR || (m == kParagraph && ltrPar_);
      if (ltr == ltrPar_)
        against = false;
      else
        opposite = true;
    }
    if (against && opposite) first.ltr = !ltrPar_;

    TTextItemArray out;
    out.reserve(items_.size());
    for (int i = head_; i >= 0; i = items_[i].next) {
      out.push_back({items_[i].start, endOf(i, end) - items_[i].start, static_cast<uint8_t>(items_[i].ltr)});
    }
    return out;
  }

  // An item ends where the next one in the text begins.
  int32_t endOf(int item, int32_t end) const {
    const auto next = std::upper_bound(starts_.begin(), starts_.end(), items_[item].start);
    return next == starts_.end() ? end : *next;
  }

  bool ltrPar_;
  bool brackets_;
  std::vector<TCTextItem>& items_;
  std::vector<int32_t>& starts_;
  std::vector<TCharAndBiDi>& stack_;
  int cursor_ = 0;
  int head_ = 0;
};

// ---- GetReordered ----

enum CharClass { ccLetter = 0, ccTerminator = 1, ccSeparator = 2, ccNumber = 3, ccOther = 4 };

CharClass classOf(char16_t c) {
  if (isAlpha(c)) return ccLetter;
  if (c == u'#' || c == u'$' || c == u'%') return ccTerminator;
  if (c == u'+' || c == u',' || c == u'-' || c == u'.' || c == u'/' || c == u':') return ccSeparator;
  if (isNumber(c)) return ccNumber;
  return ccOther;
}

struct Run {
  int32_t start;
  int32_t length;
  CharClass cls;
  bool letterRTL;
  bool rtl;
};

TTextItemArray reordered(std::u16string_view text, bool rtlPar, int startDirection) {
  std::vector<Run> runs;
  bool currentRTL = startDirection == 1 ? false : startDirection == 2 ? true : rtlPar;
  int lastLetter = -1;
  int lastNumber = -1;
  bool inNumberGroup = false;
  for (size_t k = 0; k < text.size(); ++k) {
    const char16_t c = text[k];
    const CharClass cls = classOf(c);
    const bool rtlLetter = strongRTL(c);
    if (!runs.empty() && runs.back().cls == cls && (cls != ccLetter || runs.back().letterRTL == rtlLetter)) {
      ++runs.back().length;
      continue;
    }
    const int index = static_cast<int>(runs.size());
    if (cls == ccNumber && rtlPar && lastLetter >= 0 && !runs.at(lastLetter).rtl)
      for (int r = lastLetter + 1; r < index; ++r) runs.at(r).rtl = false;
    if (cls == ccLetter) {
      if (lastLetter >= 0 && runs.at(lastLetter).letterRTL == rtlLetter) {
        if (rtlPar && !rtlLetter) {
          for (int r = std::max(lastLetter, lastNumber) + 1; r < index; ++r) runs.at(r).rtl = false;
        } else if (!rtlPar && rtlLetter && lastNumber < lastLetter) {
          for (int r = lastLetter + 1; r < index; ++r) runs.at(r).rtl = true;
        }
      }
      currentRTL = rtlLetter;
    }
    bool rtl;
    if (rtlLetter)
      rtl = true;
    else if (cls == ccNumber)
      rtl = false;
    else if (cls == ccLetter && !currentRTL)
      rtl = false;
    else
      rtl = rtlPar;
    if (rtlPar) {
      // Numbers group with their terminators and single separators.
      const Run* before = index > 0 ? &runs.at(index - 1) : nullptr;
      if (cls == ccLetter) {
        inNumberGroup = false;
      } else if (cls == ccNumber) {
        if (before && before->cls == ccTerminator) runs.at(index - 1).rtl = false;
        if (before && before->cls == ccSeparator && before->length == 1 && index > 1 &&
            runs.at(index - 2).cls == ccNumber)
          runs.at(index - 1).rtl = false;
        inNumberGroup = true;
      } else if (cls == ccTerminator && before && before->cls == ccNumber) {
        rtl = false;
      } else if (inNumberGroup && cls != ccTerminator) {
        rtl = true;
      }
    }
    runs.push_back({static_cast<int32_t>(k) + 1, 1, cls, rtlLetter, rtl});
    if (cls == ccLetter) lastLetter = index;
    if (cls == ccNumber) lastNumber = index;
  }
  TTextItemArray items;
  for (const Run& run : runs) {
    if (!items.empty() && items.back().LeftToRight == static_cast<uint8_t>(!run.rtl)) {
      items.back().Length += run.length;
    } else {
      items.push_back({run.start, run.length, static_cast<uint8_t>(!run.rtl)});
    }
  }
  return items;
}

}  // namespace

TTextItemArray GetTextItems(std::u16string_view text, bool leftToRightParagraph, bool bracketsFollowContext) {
  thread_local TextItemsScratch scratch;
  TTextItemArray items = TextItemsBuilder(leftToRightParagraph, bracketsFollowContext, scratch).run(text);
  // The lists of a line with thousands of runs are not kept for the lines after it.
  constexpr size_t kKeptRuns = 4096;
  if (scratch.items.capacity() > kKeptRuns || scratch.stack.capacity() > kKeptRuns) scratch = TextItemsScratch{};
  return items;
}

TTextItemArray GetReordered(std::u16string_view text, bool rightToLeftParagraph, int startDirection) {
  if (text.empty()) return {};
  // Text of characters before the first right-to-left block (Hebrew, at U+0590) in a paragraph that starts
  // left to right is one left-to-right run: most of a page is such text, and the walk below costs it dearly.
  if (!rightToLeftParagraph && startDirection != 2 &&
      std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x0590; }))
    return {TTextItem{1, static_cast<int32_t>(text.size()), 1}};
  try {
    return reordered(text, rightToLeftParagraph, startDirection);
  } catch (const std::out_of_range& error) {
    reportException(std::string("GetReordered: ") + error.what());
    return {};
  }
}

int FirstStrongDirIsRTL(const char16_t* text, int64_t length, int defaultValue) {
  if (!text) return defaultValue;
  for (int64_t i = 0; i < length && text[i] != 0; ++i) {
    if (strongRTL(text[i])) return 1;
    if (strongLTR(text[i])) return 0;
  }
  return defaultValue;
}

bool keyboardLayoutsHasRTL() { return platform::keyboardLayoutsHasRTL(); }

}  // namespace vd

// UTF-16 strings that carry their reading order (paragraph direction): implied by the first strongly
// directional character, or set by a prefix of Unicode direction controls (or a one-character marker) at the
// very start. Call these to read, set or strip that order, to turn texts into display order, and to prepare
// texts for plain edit controls; drawing and the clipboard live in lib/text/ui.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "lib/common/commonTypes.h"

namespace vd {

enum TvdBiDiReadingOrder : uint8_t {
  roLeftToRight = 0,         // explicit
  roLeftToRightNatural = 1,  // no explicit order; reads left to right by default
  roRightToLeft = 2,         // explicit
  roRightToLeftNatural = 3,  // its first strong character is right to left
};

enum TvdBiDiReadingOrderEx : uint8_t {
  roxUnknown = 0,             // no prefix and no strong character
  roxLeftToRight = 1,         // left-to-right prefix, or the marker before a right-to-left character
  roxLeftToRightNatural = 2,  // first strong character left to right
  roxRightToLeft = 3,         // right-to-left prefix, or the marker before a left-to-right character
  roxRightToLeftNatural = 4,  // first strong character right to left
};

// Which reading-order prefix a text begins with.
enum TvdBiDiPrefix : uint8_t { bpNone = 0, bpLeftToRight = 1, bpRightToLeft = 2, bpMarker = 3 };

// Direction controls.
inline constexpr char16_t kBiDiLRM = u'\u200E';
inline constexpr char16_t kBiDiRLM = u'\u200F';
inline constexpr char16_t kBiDiLRE = u'\u202A';
inline constexpr char16_t kBiDiRLE = u'\u202B';
inline constexpr char16_t kBiDiPDF = u'\u202C';
inline constexpr char16_t kBiDiLRO = u'\u202D';
inline constexpr char16_t kBiDiRLO = u'\u202E';
inline constexpr char16_t kBiDiZeroWidthSpace = u'\u200B';
inline constexpr char16_t kBiDiBlackCircle = u'\u25CF';

// The prefixes: LRO PDF LRE PDF, RLO PDF RLE PDF, and the marker, which means "the opposite of the direction
// of the first strong character".
inline constexpr std::u16string_view kBiDiPrefixLeftToRight = u"\u202D\u202C\u202A\u202C";
inline constexpr std::u16string_view kBiDiPrefixRightToLeft = u"\u202E\u202C\u202B\u202C";
inline constexpr std::u16string_view kBiDiPrefixMarker = u"\u001D";

// When on, setting a reading order writes the full prefixes instead of the marker. Off in this system.
inline bool vdBiDiUTF8SupportEnabled = false;

TvdBiDiReadingOrderEx vdBiDiReadingOrderToEx(TvdBiDiReadingOrder order);
TvdBiDiReadingOrder vdBiDiReadingOrderFromEx(TvdBiDiReadingOrderEx order);

// What the reading-order scan found: the order, the prefix and where the inner text lies (after the prefix,
// an LRO and a direction mark; without a closing PDF).
struct TvdBiDiReadingOrderInfo {
  TvdBiDiReadingOrderEx order = roxUnknown;
  TvdBiDiPrefix prefix = bpNone;
  int64_t prefixLength = 0;
  int64_t innerStart = 0;  // 0-based
  int64_t innerLength = 0;
  bool hasLRO = false;
};

// `length` -1 (or any negative value) means up to the terminating NUL.
TvdBiDiReadingOrderInfo vdBiDiStringGetReadingOrderInternal(const char16_t* text, int64_t length);

TvdBiDiReadingOrderEx vdBiDiStringGetReadingOrderEx(std::u16string_view text);
TvdBiDiReadingOrderEx vdBiDiStringGetReadingOrderEx(const char16_t* buffer, int64_t length,
                                                    TvdBiDiPrefix* prefixFound = nullptr);
TvdBiDiReadingOrder vdBiDiStringGetReadingOrder(std::u16string_view text);
TvdBiDiReadingOrder vdBiDiStringGetReadingOrder(const char16_t* buffer, int64_t length,
                                                TvdBiDiPrefix* prefixFound = nullptr);
// Where the inner text starts (1-based) and how long it is; answers the extended order.
TvdBiDiReadingOrderEx vdBiDiStringGetReadingOrderEx(std::u16string_view text, int64_t& innerStart,
                                                    int64_t& innerLength, bool& hasLRO);

// Right to left for the extended orders 3 and 4, left to right for 1 and 2; a text without prefix and strong
// character follows the interface's right-to-left default.
bool vdBiDiStringIsRTL();
bool vdBiDiStringIsRTL(std::u16string_view text, TvdBiDiReadingOrderEx* order = nullptr);
bool vdBiDiStringIsRTL(const char16_t* buffer, int64_t length, TvdBiDiPrefix* prefixFound);

// Gives the text the reading order (0 to 3): with the full-prefixes switch off, the marker when the first
// strong character reads against the wanted direction and no prefix otherwise. With `wrap`, a rebuilt text
// is also enclosed in LRO ... PDF. An empty text stays empty.
void vdBiDiStringSetReadingOrder(std::u16string& text, TvdBiDiReadingOrder order, bool wrap = false);
std::u16string vdBiDiStringWithReadingOrder(std::u16string_view text, TvdBiDiReadingOrder order);

// Deletes a leading prefix (left to right, right to left or the marker, matched in full). A text that begins
// with a character from 32 to 127 or an alphabetic character has none.
void vdBiDiStringRemoveDirectionPrefix(std::u16string& text);
std::u16string vdBiDiStringWithoutDirectionPrefix(std::u16string_view text);
// Also answers the reading order the text had before its prefix was removed.
std::u16string vdBiDiStringWithoutDirectionPrefix(std::u16string_view text, TvdBiDiReadingOrder& order);

// A control whose typing direction can be read and set: the memo controls implement it, widgets with an
// "inputOrder" property are reached through lib/text/ui.
class IvdInputOrderControl {
 public:
  virtual ~IvdInputOrderControl() = default;
  virtual TvdInputOrder GetInputOrder() const = 0;
  virtual void SetInputOrder(TvdInputOrder order) = 0;
};

// No control gives roLeftToRightNatural; otherwise roRightToLeft or roLeftToRight.
TvdBiDiReadingOrder vdBiDiGetComponentReadingOrder(const IvdInputOrderControl* control);
// Orders 2 and 3 set right to left, the others left to right.
void vdBiDiSetComponentReadingOrder(IvdInputOrderControl* control, TvdBiDiReadingOrder order);
std::u16string vdBiDiStringWithReadingOrder(std::u16string_view text, const IvdInputOrderControl* control);

// The text for a plain edit control: without its prefix and without LRM, RLM, LRE, RLE, LRO and RLO (and,
// when the system cannot show right-to-left text, every such character as U+25CF); the control's typing
// direction follows the text's reading order, which is answered. An empty text gives an empty result and
// roLeftToRightNatural and leaves the control alone.
TvdBiDiReadingOrder vdBiDiStringSetToControl(std::u16string_view text, IvdInputOrderControl* control,
                                             std::u16string& shown);

// The mirrored partner of a character after the BidiMirroring table of Unicode 5.1 ("(" and ")", "<" and
// ">", U+00AB and U+00BB, ...); other characters stay as they are.
char16_t vdBiDiMirrorChar(char16_t c);
void vdBiDiMirrorChars(std::u16string& text);

// Counts right-to-left letters (Hebrew and Arabic blocks) and other alphabetic characters up to `length`
// (negative: up to the NUL) or the first NUL; `rtlFirst` tells whether a right-to-left one came first. No text
// or length 0 gives -1 in both counts and false; otherwise true when either count is above 0.
bool vdBiDiStringCountCharactersLTRandRTL(const char16_t* buffer, int64_t length, int64_t* ltrCount,
                                          bool* rtlFirst, int64_t* rtlCount);
bool vdBiDiStringCountCharactersLTRandRTL(std::u16string_view text, int64_t* ltrCount, bool* rtlFirst,
                                          int64_t* rtlCount);

// Whether the system can show Hebrew or Arabic text.
bool vdBiDiSupport();

// ---- Display order ----

// Flag values of vdBiDiStringGetDeviceOrdered.
inline constexpr int vdBiDiNoPrefixInOutput = 1;      // no leading mark and no prefix in the output
inline constexpr int vdBiDiNoRightToLeftFallback = 2;  // letterless texts never take right-to-left line order

// The text in display order (the order characters are drawn, right-to-left runs mirrored). Unless flag 1 is
// given, the output carries the reading-order prefix and LRO ... PDF around it, so that it reads back as
// already ordered. Several lines are ordered one by one and joined as they are.
void vdBiDiStringGetDeviceOrdered(std::u16string_view text, TvdBiDiReadingOrder unused, int flags,
                                  std::u16string& output);
void vdBiDiStringGetDeviceOrdered(std::span<const std::u16string> lines, TvdBiDiReadingOrder unused,
                                  std::u16string& output, int flags);

// One text in display order without marks around it.
struct TvdBiDiDeviceOrderedText {
  std::u16string text;
  int64_t mirrored = 0;
  int64_t ltrCount = 0;
  int64_t rtlCount = 0;
  bool rightToLeft = false;
};
TvdBiDiDeviceOrderedText vdBiDiStringGetDeviceOrderedInternal(std::u16string_view text, int flags);

// ---- Text typed in the wrong keyboard layout ----

// Layout 0 is Latin, 1 Hebrew; other layouts give an empty table.
std::u16string_view getKeyboardChar(int layout);
void convertTextByTable(std::u16string& text, std::u16string_view fromTable, std::u16string_view toTable,
                        bool caseSensitive);
void convertTypedText(std::u16string& text, int fromLayout, int toLayout, bool caseSensitive);
void convertTypedTextW(std::u16string_view text, int fromLayout, int toLayout, std::u16string& output,
                       bool caseSensitive);

}  // namespace vd

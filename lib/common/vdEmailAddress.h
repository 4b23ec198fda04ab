// E-mail address fields: splitting a field such as "Doe, John" <john@example.com> into display name and
// address, repairing an address typed by hand, and telling whether a text is an address. The mail code calls
// these on every receiver and sender it is given.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vd {

// Kinds of the items of an address field.
inline constexpr int contactItemWord = 0;     // a plain word (or an unclosed quote or bracket)
inline constexpr int contactItemQuoted = 1;   // a closed quoted string, quotes included
inline constexpr int contactItemAddress = 2;  // a word that is an address, or the text of a closed bracket

// What a field was recognised as.
inline constexpr int contactFieldNothing = 0;
inline constexpr int contactFieldFirstAddress = 1;  // an address that was the first item
inline constexpr int contactFieldLaterAddress = 2;  // an address after other items
inline constexpr int contactFieldLocalOrX400 = 3;   // "name@" or "/C=US/O=..." (X.400)
inline constexpr int contactFieldBracketedWord = 4; // a word in square brackets

struct TContactInfoItem {
  std::u16string text;  // a word or quoted item that followed blanks carries one leading space
  int kind = contactItemWord;
};

// Cuts the field into items and tells what it holds; firstQuoted and firstBracketed are the indices of the
// first closed quoted and the first closed bracketed item, -1 when there is none.
int GetContactInfoItemsW(std::u16string_view text, std::vector<TContactInfoItem>& items, int& firstQuoted,
                         int& firstBracketed);

// Repair modes of FixEmailAddress: mode 2 takes the local part from the last word before the "@" only.
inline constexpr int fixEmailClean = 0;
inline constexpr int fixEmailFromLastWord = 2;

// Display name and address of a field. Plain words go to the address instead of the name when
// plainWordsToAddress is set or the field has a quoted name. With a repair mode, a recognised address
// (result 1 or 2) is repaired by FixEmailAddress.
int TranslateContactInfoW(std::u16string_view text, std::u16string& name, std::u16string& address,
                          bool plainWordsToAddress = false, std::optional<int> repairMode = std::nullopt);
// TranslateContactInfoW without the name.
int GetJustAddressW(std::u16string_view text, std::u16string& address,
                    std::optional<int> repairMode = std::nullopt, bool plainWordsToAddress = false);

// Local part "@" domain, each without blanks and double quotes, without surrounding commas, dots and
// semicolons, with runs of dots made one; the cleaned whole text when it has no "@".
std::string FixEmailAddress(std::string_view address, int mode = fixEmailClean);

// True for a bare address (john@example.com) or a name with the address in angle brackets.
bool validEmailAddress(std::u16string_view text);

}  // namespace vd

// Small string routines that every layer uses: prefix and suffix tests, cutting a text into parts and
// joining them, removing characters, and taking accents off letters. 8-bit text is in the system code page
// (platform/CodePage.h); positions are 1-based.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "lib/common/vdRtlStringLists.h"

namespace vd {

// 'T' for true, 'F' for false.
char BoolToChar(bool flag);

// Whether the text begins (ends) with the prefix (suffix); false when the text is shorter. Without
// caseSensitive, 8-bit text ignores the case of the ASCII letters (the run time's SameText) and UTF-16 text
// the case of every letter (WideStartsText).
bool startsWith(std::string_view text, std::string_view prefix, bool caseSensitive);
bool startsWithW(std::u16string_view text, std::u16string_view prefix, bool caseSensitive);
bool endsWith(std::string_view text, std::string_view suffix, bool caseSensitive);

// Takes the text up to the first separator off `text` and answers it; `text` keeps what follows the
// separator. Without a separator the whole text is the part and `text` becomes empty. With trim the part
// loses blanks and control characters at both ends.
std::string getStringPart(std::string& text, char separator, bool trim);

// The parts of the text between separators (an empty separator leaves the text whole); an empty text has no
// parts, and a separator at the end gives an empty last part. With trim each part is trimmed and empty
// parts are dropped. With maximum > 0 at most that many parts are made, the last one holding the unsplit
// rest (trimmed with trim).
std::unique_ptr<TStringList> splitString(std::string_view text, std::string_view separator, bool trim,
                                         int maximum = 0);
// The same for UTF-16 text, where trimming and dropping empty parts are separate choices: with skipEmpty
// every part that is empty (after trimming) is dropped, the last one included.
std::unique_ptr<TTntStringList> splitStringW(std::u16string_view text, std::u16string_view separator, bool trim,
                                             int maximum = 0, bool skipEmpty = false);
// The items joined with the separator; without includeEmpty empty items are left out and get no separator.
std::u16string joinStringsW(const TTntStrings& list, std::u16string_view separator, bool includeEmpty);

// The text without any character that occurs in `characters`.
std::string removeChars(std::string_view text, std::string_view characters);
// Every CR and LF replaced by a blank.
std::string RemoveCR(std::string_view text);

// True for an empty text or a text that is one NUL character.
bool isEmptyString(std::string_view text);
bool isEmptyString(std::u16string_view text);

// The text with the acute, circumflex, breve, diaeresis, ring above and caron taken off its letters
// ("Čédille" -> "Cedille"); other accents stay on their letters. Never longer than the text.
std::u16string removeDiacriticsW(std::u16string_view text);
// The same through the system code page; also drops the spacing forms of those accents that the code page
// may hold on their own (the caron, breve, ring and acute of the Central European code page).
std::string removeDiacriticsA(std::string_view text);

}  // namespace vd

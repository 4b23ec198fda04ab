/*
 * Splits a contact field into quoted texts, addresses and plain words, then joins them into a name
 * and an address. GetContactInfoItemsW does the splitting and rates the field;
 * TranslateContactInfoW sorts the items by kind and can repair the address, and GetJustAddressW is
 * the same call without the name. PCRE2 patterns, each compiled on first use and then kept, decide
 * what counts as an address. FixEmailAddress and validEmailAddress work on the text directly,
 * without splitting it.
 */
#include "lib/common/vdEmailAddress.h"

// Must stand before the include: it makes the unsuffixed PCRE2 names mean the 16-bit functions,
// whose code unit is as wide as char16_t.
#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <memory>

namespace vd {
namespace {

// One compiled pattern, matched against UTF-16 texts unit by unit (the patterns only name ASCII classes).
class Pattern {
 public:
  // A source that does not compile raises nothing: code_ stays null, and matches then answers
  // false for every text.
  explicit Pattern(std::u16string_view source) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    // "$" matches at the very end only: an address followed by a line break is not an address.
    code_.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(), PCRE2_DOLLAR_ENDONLY,
                              &error, &offset, nullptr));
  }

  // Match data is made anew for each call, so the shared compiled pattern is only read here.
  bool matches(std::u16string_view text) const {
    if (!code_) return false;
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
        pcre2_match_data_create_from_pattern(code_.get(), nullptr), &pcre2_match_data_free);
    if (!data) return false;
    static const char16_t kEmpty[] = u"";
    // An empty view may carry a null pointer, so the matcher is given a real one.
    const char16_t* subject = text.data() != nullptr ? text.data() : kEmpty;
    // Negative results cover both "no match" and matching errors, so a text that cannot be matched
    // counts as not matching.
    return pcre2_match(code_.get(), reinterpret_cast<PCRE2_SPTR>(subject), text.size(), 0, 0, data.get(),
                       nullptr) >= 0;
  }

 private:
  struct CodeFree {
    void operator()(pcre2_code* code) const { pcre2_code_free(code); }
  };
  std::unique_ptr<pcre2_code, CodeFree> code_;
};

#define VD_MAILBOX_CHARS u"[_a-zA-Z\\d\\.\\-\\+\\!\\#\\$\\%\\&\\'\\*\\/\\=\\?\\^\\`\\{\\|\\}\\~]*"
#define VD_DOMAIN u"([_a-zA-Z\\d\\-]+\\.)+[a-zA-Z]+"

// A: a mailbox address.
const Pattern& addressPattern() {
  static const Pattern pattern(u"^" VD_MAILBOX_CHARS u"@" VD_DOMAIN u"$");
  return pattern;
}
// B: a name, then the address in angle brackets.
const Pattern& namedAddressPattern() {
  static const Pattern pattern(u"^(\"[^\\n\\r]*\"|[^\\n\\r<>]*)\\s?\\<" VD_MAILBOX_CHARS u"@" VD_DOMAIN u"\\>$");
  return pattern;
}
// C: a local name only.
const Pattern& localNamePattern() {
  static const Pattern pattern(u"^[_a-zA-Z\\d\\-]+\\@$");
  return pattern;
}
// D: an X.400-style address.
const Pattern& x400Pattern() {
  // One or more parts of slash, key, equals sign and value, as in "/c=us/o=sales"; a value holds
  // no semicolon, equals sign or slash.
  static const Pattern pattern(u"^(\\/[_a-zA-Z\\d\\-]+=[^;=\\/]+)+$");
  return pattern;
}
// E: a word in square brackets.
const Pattern& bracketedWordPattern() {
  // The brackets are not part of the pattern; the caller passes only the text between them.
  static const Pattern pattern(u"^[_a-zA-Z\\d\\-\\&\\{\\}\\~\\.]+$");
  return pattern;
}

#undef VD_MAILBOX_CHARS
#undef VD_DOMAIN

bool isSpaceOrTab(char16_t c) { return c == u' ' || c == u'\t'; }

bool isLocalOrX400(std::u16string_view text) {
  return localNamePattern().matches(text) || x400Pattern().matches(text);
}

std::u16string_view trimField(std::u16string_view text) {
  auto outside = [](char16_t c) { return c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r' || c == u' '; };
  while (!text.empty() && outside(text.front())) text.remove_prefix(1);
  while (!text.empty() && outside(text.back())) text.remove_suffix(1);
  return text;
}

// Position of the bracket that closes the one at open (nested pairs of the same kind counted); npos when it
// is not closed.
size_t findClosingBracket(std::u16string_view text, size_t open) {
  const char16_t opening = text[open];
  const char16_t closing = opening == u'<' ? u'>' : u']';
  // The character at open must be "<" or "[". In "<a<b>c>" the depth goes 1, 2, 1, 0, so the
  // answer for open 0 is 6 and not 4.
  int depth = 0;
  for (size_t i = open; i < text.size(); ++i) {
    if (text[i] == opening) ++depth;
    else if (text[i] == closing && --depth == 0) return i;
  }
  return std::u16string_view::npos;
}

// Position of the quote that closes the one at open (a doubled quote is part of the text); npos when none.
size_t findClosingQuote(std::u16string_view text, size_t open) {
  for (size_t i = open + 1; i < text.size(); ++i) {
    if (text[i] != u'"') continue;
    // Steps over both quotes of a pair: in "a""b" with its outer quotes, opened at 0, the pair at
    // 2 and 3 is passed and 5 is the answer.
    if (i + 1 < text.size() && text[i + 1] == u'"') {
      ++i;
      continue;
    }
    return i;
  }
  return std::u16string_view::npos;
}

// A quoted item without its quotes, doubled quotes made single; a leading space stays.
std::u16string unquote(std::u16string_view item) {
  std::u16string out;
  // GetContactInfoItemsW puts this space before an item that followed a blank. It has to come off
  // first, or the opening quote would not be found at the front.
  if (!item.empty() && item.front() == u' ') {
    out.push_back(u' ');
    item.remove_prefix(1);
  }
  if (item.size() >= 2 && item.front() == u'"' && item.back() == u'"') item = item.substr(1, item.size() - 2);
  for (size_t i = 0; i < item.size(); ++i) {
    out.push_back(item[i]);
    if (item[i] == u'"' && i + 1 < item.size() && item[i + 1] == u'"') ++i;
  }
  return out;
}

void appendToAddress(std::u16string& address, std::u16string_view item) {
  // Address items come without a leading space, so the separator is added here; other items may
  // bring their own.
  if (!address.empty() && !item.empty() && item.front() != u' ') address.push_back(u' ');
  address.append(item);
}

// One part of an address: blanks, double quotes, commas, dots and semicolons off both ends; blanks and
// double quotes removed inside; each run of dots made one.
template <typename Char>
std::basic_string<Char> cleanAddressPart(std::basic_string_view<Char> part) {
  auto atEnd = [](Char c) {
    return c == '\t' || c == ' ' || c == '"' || c == ',' || c == '.' || c == ';';
  };
  while (!part.empty() && atEnd(part.front())) part.remove_prefix(1);
  while (!part.empty() && atEnd(part.back())) part.remove_suffix(1);
  std::basic_string<Char> out;
  out.reserve(part.size());
  for (Char c : part) {
    if (c == '\t' || c == ' ' || c == '"') continue;
    // Looks at the output, not the input, so dots parted only by blanks also become one: "a. .b"
    // gives "a.b".
    if (c == '.' && !out.empty() && out.back() == '.') continue;
    out.push_back(c);
  }
  return out;
}

template <typename Char>
std::basic_string<Char> fixAddress(std::basic_string_view<Char> address, int mode) {
  using View = std::basic_string_view<Char>;
  size_t start = 0;
  if (mode == fixEmailFromLastWord) {
    size_t lastAt = address.rfind(static_cast<Char>('@'));
    // At position 0 the lastAt - 1 below would wrap round and search the whole text for a space.
    if (lastAt != View::npos && lastAt > 0) {
      size_t space = address.rfind(static_cast<Char>(' '), lastAt - 1);
      if (space != View::npos) start = space;
    }
  }
  size_t at = address.find(static_cast<Char>('@'), start);
  if (at == View::npos) return cleanAddressPart(address);
  std::basic_string<Char> fixed = cleanAddressPart(address.substr(start, at - start));
  fixed.push_back(static_cast<Char>('@'));
  fixed += cleanAddressPart(address.substr(at + 1));
  return fixed;
}

}  // namespace

// Walks the trimmed text once, one item per round. The result comes from the last item that was
// recognized as an address form; plain words and quoted texts leave it as it is. Both indices stay
// -1 when no such item is found.
int GetContactInfoItemsW(std::u16string_view text, std::vector<TContactInfoItem>& items, int& firstQuoted,
                         int& firstBracketed) {
  items.clear();
  firstQuoted = -1;
  firstBracketed = -1;
  text = trimField(text);
  if (text.empty()) return contactFieldNothing;

  if ((text.front() == u'/' || text.back() == u'@') && isLocalOrX400(text)) {
    items.push_back({std::u16string(text), contactItemAddress});
    // No bracket was read, but marking item 0 makes TranslateContactInfoW take the whole text as
    // the address.
    firstBracketed = 0;
    return contactFieldLocalOrX400;
  }

  int result = contactFieldNothing;
  size_t pos = 0;
  // Matches lower case only; the prefix and the blanks after it yield no item.
  if (text.substr(0, 7) == u"mailto:") {
    pos = 7;
    while (pos < text.size() && isSpaceOrTab(text[pos])) ++pos;
  }
  bool afterBlank = false;
  while (pos < text.size()) {
    const int index = static_cast<int>(items.size());
    TContactInfoItem item;
    const char16_t c = text[pos];
    if (c == u'"') {
      size_t close = findClosingQuote(text, pos);
      if (close != std::u16string_view::npos) {
        item = {std::u16string(text.substr(pos, close - pos + 1)), contactItemQuoted};
        if (firstQuoted < 0) firstQuoted = index;
        pos = close + 1;
      } else {
        // An unclosed quote becomes a word of its own, and the scan goes on right behind it, so
        // the rest of the text is still split.
        item = {u"\"", contactItemWord};
        ++pos;
      }
    } else if (c == u'<' || c == u'[') {
      size_t close = findClosingBracket(text, pos);
      if (close != std::u16string_view::npos) {
        std::u16string_view inner = text.substr(pos + 1, close - pos - 1);
        item = {std::u16string(inner), contactItemAddress};
        // Set whatever the brackets hold, so text that fits no pattern still becomes the address
        // in TranslateContactInfoW while the result stays unchanged.
        if (firstBracketed < 0) firstBracketed = index;
        if (c == u'[' && bracketedWordPattern().matches(inner))
          result = contactFieldBracketedWord;
        else if (addressPattern().matches(inner))
          result = index == 0 ? contactFieldFirstAddress : contactFieldLaterAddress;
        else if (isLocalOrX400(inner))
          result = contactFieldLocalOrX400;
        pos = close + 1;
      } else {
        item = {std::u16string(1, c), contactItemWord};
        ++pos;
      }
    } else {
      // Blanks and opening brackets were dealt with before this point, so the word has at least
      // one character and the loop moves on. A quote inside a word does not end it.
      size_t end = text.find_first_of(u"\t <[", pos);
      if (end == std::u16string_view::npos) end = text.size();
      std::u16string_view word = text.substr(pos, end - pos);
      if (addressPattern().matches(word)) {
        item = {std::u16string(word), contactItemAddress};
        result = index == 0 ? contactFieldFirstAddress : contactFieldLaterAddress;
      } else {
        item = {std::u16string(word), contactItemWord};
      }
      pos = end;
    }
    if (afterBlank && item.kind != contactItemAddress) item.text.insert(item.text.begin(), u' ');
    items.push_back(std::move(item));

    size_t blanks = pos;
    while (pos < text.size() && isSpaceOrTab(text[pos])) ++pos;
    afterBlank = pos > blanks;
  }
  return result;
}

int TranslateContactInfoW(std::u16string_view text, std::u16string& name, std::u16string& address,
                          bool plainWordsToAddress, std::optional<int> repairMode) {
  std::vector<TContactInfoItem> items;
  int firstQuoted = -1;
  int firstBracketed = -1;
  const int result = GetContactInfoItemsW(text, items, firstQuoted, firstBracketed);
  name.clear();
  address = firstBracketed >= 0 ? items[static_cast<size_t>(firstBracketed)].text : std::u16string();
  const bool hasBracketed = firstBracketed >= 0;
  for (const TContactInfoItem& item : items) {
    switch (item.kind) {
      case contactItemQuoted:
        // Quotes come off only when the field has exactly two items, as a quoted name and its
        // address; in longer fields they stay in the name.
        name += items.size() == 2 ? unquote(item.text) : item.text;
        break;
      case contactItemAddress:
        // With a bracketed item the address is already settled, and further address items go into
        // neither output.
        if (!hasBracketed) appendToAddress(address, item.text);
        break;
      default:
        // Without brackets, a quoted text is taken for the name, so the plain words beside it go
        // to the address even if the caller did not ask for that.
        if (!hasBracketed && (plainWordsToAddress || firstQuoted >= 0))
          appendToAddress(address, item.text);
        else
          name += item.text;
        break;
    }
  }
  // Other results are left alone, since the repair strips blanks and quotes that may belong to a
  // text that is no mail address.
  if (repairMode && (result == contactFieldFirstAddress || result == contactFieldLaterAddress))
    address = fixAddress(std::u16string_view(address), *repairMode);
  return result;
}

// The last two parameters stand in the opposite order to those of TranslateContactInfoW.
int GetJustAddressW(std::u16string_view text, std::u16string& address, std::optional<int> repairMode,
                    bool plainWordsToAddress) {
  std::u16string name;
  return TranslateContactInfoW(text, name, address, plainWordsToAddress, repairMode);
}

// Works byte by byte but removes only ASCII characters, so the bytes of UTF-8 letters pass through
// unchanged.
std::string FixEmailAddress(std::string_view address, int mode) { return fixAddress(address, mode); }

// The text is not trimmed: a bare address with a blank before or after it is refused.
bool validEmailAddress(std::u16string_view text) {
  return namedAddressPattern().matches(text) || addressPattern().matches(text);
}

}  // namespace vd

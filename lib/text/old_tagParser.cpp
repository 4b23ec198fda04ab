/*
 * Cuts text at "<" into plain runs and tags in one forward pass and reports a piece to its handler
 * before moving on. One template body serves both bytes and UTF-16: it takes the tag's name, asks
 * whether the parameters are wanted, and has them read into a single sorted list that is cleared
 * for the next tag. Handlers receive views into the caller's text and that shared list, so they
 * must copy whatever they keep beyond the call.
 */
#include "lib/text/old_tagParser.h"

#include <charconv>
#include <type_traits>

#include "lib/common/commonFunctions.h"
#include "lib/common/vdStrUtils.h"
#include "platform/CodePage.h"

namespace vd {
namespace {

char upperAsciiByte(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// Sets the order of the parameter list. Compare sorts by it and IndexOf searches by it, so both
// must keep using it or the binary search would miss names that are present. A name that is the
// beginning of another comes first: "ID" before "IDX".
int compareNoCase(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(upperAsciiByte(a[i]));
    const auto y = static_cast<unsigned char>(upperAsciiByte(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// The character's code: bytes as unsigned, UTF-16 units as they are. Only codes below 0x80 delimit.
unsigned code(char c) { return static_cast<unsigned char>(c); }
unsigned code(char16_t c) { return c; }

// Zero must stay out of the range: the scanners read 0 at the end of the text, and the loops that
// skip spaces would otherwise run past it.
bool isTagSpace(unsigned c) { return c >= 1 && c <= 32; }

// A tag or parameter name in upper case (ASCII letters only). A UTF-16 character above U+00FF has no byte
// of its own and becomes "?", so that it can never pass for a letter of a known name.
template <class Char>
std::string upperTagName(const Char* begin, const Char* end) {
  std::string name;
  name.reserve(static_cast<size_t>(end - begin));
  for (const Char* p = begin; p < end; ++p) {
    const unsigned c = code(*p);
    name += c > 0xFF ? '?' : upperAsciiByte(static_cast<char>(c));
  }
  return name;
}

TTagText makeText(const char* text, int64_t length) { return TTagText{text, nullptr, length}; }
TTagText makeText(const char16_t* text, int64_t length) { return TTagText{nullptr, text, length}; }

// The whole text must be the number. std::from_chars takes "-" but not "+", hence the plus is
// dropped first. On false the value may still have been written: "12px" stores 12 and then fails
// because the end was not reached, while a number too large for 32 bits leaves it as it was.
bool parseInt32(std::string_view text, int32_t& value) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

// ---- TTagParamList ----------------------------------------------------------------------------------------

TTagParamList::TTagParamList(bool wide) : wide_(wide) {
  SetDuplicates(dupAccept);
  SetSorted(true);
}

// The list is emptied here because virtual calls still reach this class's Notify, which frees the
// parameters; once the base destructor runs, that override is out of reach.
TTagParamList::~TTagParamList() { Clear(); }

const TTagParam& TTagParamList::Param(int index) const { return *static_cast<const TTagParam*>(Get(index)); }

void TTagParamList::AddParam(std::string_view name, std::u16string_view value) {
  if (wide_) {
    insert(name, std::u16string(value), {});
  } else {
    insert(name, {}, platform::fromWide(value));
  }
}

void TTagParamList::AddParam(std::string_view name, std::string_view value) {
  if (wide_) {
    insert(name, platform::toWide(value), {});
  } else {
    insert(name, {}, std::string(value));
  }
}

void TTagParamList::insert(std::string_view name, std::u16string valueW, std::string valueA) {
  // The smart pointer holds the parameter until Add has returned, so an exception there does not
  // leak it. After the release the list is the owner, and Notify deletes the parameter.
  auto param = std::make_unique<TTagParam>(
      TTagParam{wide_, std::string(name), std::move(valueW), std::move(valueA)});
  Add(param.get());
  param.release();
}

int TTagParamList::IndexOf(std::string_view name) const {
  int index = -1;
  // The key is the bare name and not a TTagParam, so a lookup needs no temporary parameter.
  const bool found = FindWith(&name, index, [](void* element, const void* key) {
    const auto* param = static_cast<const TTagParam*>(element);
    return compareNoCase(param->name, *static_cast<const std::string_view*>(key));
  });
  return found ? index : -1;
}

bool TTagParamList::GetValueW(int index, std::u16string& value) const {
  value.clear();
  if (index < 0 || index >= Count()) return false;
  const TTagParam& param = Param(index);
  value = wide_ ? param.valueW : platform::toWide(param.valueA);
  return true;
}

bool TTagParamList::GetValueA(int index, std::string& value) const {
  // Cleared before the index is checked, so that GetParamA can pass on the -1 of an absent name
  // and end up with an empty text.
  value.clear();
  if (index < 0 || index >= Count()) return false;
  const TTagParam& param = Param(index);
  value = wide_ ? platform::fromWide(param.valueW) : param.valueA;
  return true;
}

std::u16string TTagParamList::GetParamW(std::string_view name) const {
  std::u16string value;
  GetValueW(IndexOf(name), value);
  return WideDequotedStr(value, u"\"'");
}

std::string TTagParamList::GetParamA(std::string_view name) const {
  std::string value;
  GetValueA(IndexOf(name), value);
  return AnsiDequotedStr(value, "\"'");
}

int32_t TTagParamList::GetParamInt(std::string_view name, int32_t defaultValue) const {
  int32_t value = 0;
  // The parsed number goes into a local variable, so a half-read one such as the 12 of "12px"
  // cannot replace the default.
  return TryGetParamInt(name, value) ? value : defaultValue;
}

bool TTagParamList::TryGetParamInt(std::string_view name, int32_t& value) const {
  const int index = IndexOf(name);
  if (index < 0) return false;
  std::string text;
  GetValueA(index, text);
  return parseInt32(AnsiDequotedStr(text, "\"'"), value);
}

int TTagParamList::Compare(int index, const void* item) const {
  return compareNoCase(Param(index).name, static_cast<const TTagParam*>(item)->name);
}

void TTagParamList::Notify(void* element, TListNotification action) {
  // Deletes on removal alone; any other notification leaves the parameter alive.
  if (action == lnDeleted) delete static_cast<TTagParam*>(element);
}

// ---- TTagParser -------------------------------------------------------------------------------------------

bool TTagParser::AcceptTagAttributes(const std::string& tagName) {
  bool accept = true;
  if (OnAcceptAttributes) OnAcceptAttributes(*this, tagName, accept);
  return accept;
}

void TTagParser::ParseA(const char* text, int64_t length) { parse(text, length); }

void TTagParser::ParseW(const char16_t* text, int64_t length) { parse(text, length); }

void TTagParser::LoadFromStream(TStream* stream, bool wide) {
  if (wide) {
    std::u16string text;
    loadWideStringFromStream(stream, text);
    if (!text.empty()) ParseStringW(text);
  } else {
    std::string text;
    loadStringFromStream(stream, text);
    if (!text.empty()) ParseStringA(text);
  }
}

template <class Char>
void TTagParser::parse(const Char* text, int64_t length) {
  if (text == nullptr || length <= 0) return;
  wide_ = std::is_same_v<Char, char16_t>;
  // One list serves the whole scan, and its kind follows the character type, so values are stored
  // without a code page conversion.
  TTagParamList params(wide_);
  const Char* const end = text + length;
  // The character at p, 0 at the end of the text as at a NUL.
  const auto at = [end](const Char* p) -> unsigned { return p < end ? code(*p) : 0; };
  const Char* p = text;
  while (at(p) != 0) {
    const Char* const start = p;
    tokenStart_ = start - text;
    if (at(p) != '<') {
      while (at(p) != 0 && at(p) != '<') ++p;
      tokenLength_ = p - start;
      if (OnPlainText) OnPlainText(*this, makeText(start, p - start), 0);
      continue;
    }
    ++p;
    // The first character always belongs to the name, so that a closing tag's name begins with "/".
    const Char* const nameStart = p;
    // Taken whatever it is: "</B>" yields the name "/B" instead of stopping at the slash, and "<>"
    // yields ">".
    if (at(p) != 0) ++p;
    while (at(p) != 0 && !isTagSpace(at(p)) && at(p) != '/' && at(p) != '>') ++p;
    const std::string name = upperTagName(nameStart, p);
    params.Clear();
    // Without a space after the name there is nothing to read, so "<BR>" and "<BR/>" do not raise
    // OnAcceptAttributes. A refused tag is skipped to the next "<" or ">", even one inside quotes,
    // and is reported with an empty list.
    if (isTagSpace(at(p))) {
      if (AcceptTagAttributes(name)) {
        readParams(p, end, params);
      } else {
        while (at(p) != 0 && at(p) != '<' && at(p) != '>') ++p;
      }
    }
    // Both steps are optional. A tag cut off by "<" or by the end of the text is still reported,
    // and that "<" starts the next token.
    if (at(p) == '/') ++p;
    if (at(p) == '>') ++p;
    tokenLength_ = p - start;
    if (OnTagSource) {
      OnTagSource(*this, name, 0, params, makeText(start, p - start));
    } else if (OnTagParams) {
      OnTagParams(*this, name, params);
    }
  }
}

template <class Char>
void TTagParser::readParams(const Char*& p, const Char* end, TTagParamList& params) {
  const auto at = [end](const Char* q) -> unsigned { return q < end ? code(*q) : 0; };
  for (;;) {
    while (isTagSpace(at(p))) ++p;
    const unsigned first = at(p);
    // Leaves p on the delimiter for parse to consume. Past this check every round moves forward:
    // either the name takes at least one character or, when the text begins with "=", the value
    // branch steps over it.
    if (first == 0 || first == '/' || first == '<' || first == '>') return;
    const Char* const nameStart = p;
    while (at(p) != 0 && !isTagSpace(at(p)) && at(p) != '/' && at(p) != '=' && at(p) != '>') ++p;
    const std::string name = upperTagName(nameStart, p);
    while (isTagSpace(at(p))) ++p;
    const Char* valueStart = p;
    const Char* valueEnd = p;
    // Spaces around "=" are allowed, so "A = 5" is one parameter. A name without "=" keeps the
    // empty range set above and is added with an empty value.
    if (at(p) == '=') {
      ++p;
      while (isTagSpace(at(p))) ++p;
      const unsigned quote = at(p);
      if (quote == '"' || quote == '\'') {
        // Up to the matching quote; a doubled quote stays in the value, and markup or the end stops it.
        valueStart = ++p;
        // In "x""y" the pair is stepped over as one and both quotes stay in the value. In T="x>y"
        // the value is x, the tag ends at ">", and y" is left as plain text.
        for (unsigned c; (c = at(p)) != 0 && c != '<' && c != '>'; ++p) {
          if (c != quote) continue;
          if (at(p + 1) != quote) break;
          ++p;
        }
        valueEnd = p;
        if (at(p) == quote) ++p;
      } else {
        valueStart = p;
        // The slash ends an unquoted value as well, so "<A B=1/>" gives B the value 1.
        for (unsigned c; (c = at(p)) != 0 && !isTagSpace(c) && c != '/' && c != '<' && c != '>';) ++p;
        valueEnd = p;
      }
    }
    const size_t valueLength = static_cast<size_t>(valueEnd - valueStart);
    params.AddParam(name, std::basic_string_view<Char>(valueStart, valueLength));
  }
}

}  // namespace vd

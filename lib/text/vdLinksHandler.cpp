#include "lib/text/vdLinksHandler.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/common/vdHtmlCoding.h"
#include "lib/common/vdUrlCoding.h"
#include "lib/text/textCharClasses.h"
#include "platform/CodePage.h"
#include "platform/ShellOpen.h"

namespace vd {
namespace {

using textchars::isAsciiAlnum;
using textchars::toLowerAscii;

// Recognised at a colon (the first eight) and at a dot (the last two). All lower case; the text is compared
// ignoring ASCII case.
constexpr std::array<std::u16string_view, 8> kSchemes = {u"ftp:",  u"http:",   u"https:",      u"file:",
                                                         u"news:", u"mailto:", u"javascript:", u"telnet:"};
struct HostPrefix {
  std::u16string_view prefix;
  std::u16string_view scheme;  // put in front of the readable form
};
constexpr std::array<HostPrefix, 2> kHostPrefixes = {{{u"www.", u"http://"}, {u"ftp.", u"ftp://"}}};

// Character classes of the ASCII range, one bit each, looked up per character while scanning.
enum CharClass : uint8_t {
  kTrigger = 1,      // "#", ":", ".", "@", "\": a link may be found here
  kUrlBody = 2,      // may continue a web address
  kViewCode = 4,     // may follow "#" in a view reference
  kMailLocal = 8,    // may stand before "@"
  kMailDomain = 16,  // may stand after "@" (characters from U+007F up as well)
  kUncPath = 32,     // may continue a UNC path
};

constexpr std::array<uint8_t, 128> makeClasses() {
  std::array<uint8_t, 128> t{};
  auto add = [&t](std::string_view chars, uint8_t cls) {
    for (char c : chars) t[static_cast<unsigned char>(c)] |= cls;
  };
  auto addRange = [&t](char from, char to, uint8_t cls) {
    for (int c = from; c <= to; ++c) t[static_cast<size_t>(c)] |= cls;
  };
  add("#:.@\\", kTrigger);
  add("!=", kUrlBody);
  addRange('#', ':', kUrlBody);
  addRange('?', '[', kUrlBody);
  addRange(']', '~', kUrlBody);
  add("-:", kViewCode);
  addRange('0', '9', kViewCode);
  addRange('A', 'Z', kViewCode);
  const uint8_t alnum = kMailLocal | kMailDomain | kUncPath;
  addRange('0', '9', alnum);
  addRange('A', 'Z', alnum);
  addRange('a', 'z', alnum);
  add("!#$%&'*+-./=?^_`{|}~", kMailLocal);
  add("-._", kMailDomain);
  add(".:@\\", kUncPath);
  return t;
}
constexpr std::array<uint8_t, 128> kClasses = makeClasses();

inline bool isClass(char16_t c, uint8_t cls) { return c < 128 && (kClasses[c] & cls) != 0; }
inline bool isUrlBody(char16_t c) { return c >= 0x7F || (kClasses[c] & kUrlBody) != 0; }
inline bool isMailDomain(char16_t c) { return c >= 0x7F || (kClasses[c] & kMailDomain) != 0; }

// True when the text ending with `last` (inclusive) is `word`, ignoring ASCII case, and lies wholly behind
// the text start.
bool endsWithWord(const char16_t* textStart, const char16_t* last, std::u16string_view word) {
  const auto before = static_cast<size_t>(last - textStart);
  if (before < word.size() - 1) return false;
  const char16_t* first = last - (word.size() - 1);
  for (size_t i = 0; i < word.size(); ++i) {
    if (toLowerAscii(first[i]) != word[i]) return false;
  }
  return true;
}

// The end of a web address that starts at `start` and whose body starts at `from`: over every address
// character, then back over trailing "." and ":".
const char16_t* scanEndOfURL(const char16_t* start, const char16_t* from) {
  const char16_t* end = from;
  while (isUrlBody(*end)) ++end;
  while (end > start && (end[-1] == u'.' || end[-1] == u':')) --end;
  return end;
}

enum class LinkKind { View, Web, Mail, Unc };

struct Found {
  LinkKind kind;
  const char16_t* start;
  const char16_t* end;
  std::u16string_view schemeToAdd;  // host prefixes only
};

// "#" followed by 3 to 9 characters of "-", "0"-"9", ":", "A"-"Z", at least one of them "-".
bool tryViewLink(const char16_t* hash, Found& found) {
  const char16_t* end = hash + 1;
  bool hasHyphen = false;
  // A run longer than 9 can never be a reference, so the walk stops there.
  while (isClass(*end, kViewCode) && end - hash <= 10) {
    hasHyphen |= *end == u'-';
    ++end;
  }
  const auto n = end - hash;
  if (n < 4 || n > 10 || !hasHyphen) return false;
  found = {LinkKind::View, hash, end, {}};
  return true;
}

// An address starts at a word boundary: at the scan's start, or after a character that is no letter, digit
// or underscore ("Profile:" holds no "file:" address, "myftp://" no "ftp://" one).
bool startsWord(const char16_t* textStart, const char16_t* start) {
  if (start == textStart) return true;
  UChar32 before = start[-1];
  if (before < 128) return !isAsciiAlnum(static_cast<char16_t>(before)) && before != u'_';
  if (U16_IS_TRAIL(before) && start - 1 > textStart && U16_IS_LEAD(start[-2]))
    before = U16_GET_SUPPLEMENTARY(start[-2], before);
  return !u_isalnum(before);
}

bool hasAny(const char16_t* from, const char16_t* to, char16_t c) { return std::find(from, to, c) != to; }

// What each scheme needs after its colon to be an address: a host after "//" for the hierarchical ones, a
// mailbox for "mailto:", a group or message for "news:", some code for "javascript:".
bool hasAddressBody(std::u16string_view scheme, const char16_t* colon, const char16_t* end) {
  const char16_t* body = colon + 1;
  if (scheme == u"mailto:") {
    const char16_t* at = std::find(body, end, u'@');
    return at != end && at > body && at + 1 < end;
  }
  if (scheme == u"news:") return body < end && (hasAny(body, end, u'.') || hasAny(body, end, u'@') || *body == u'*');
  if (scheme == u"javascript:") return body < end;
  if (end - body < 3 || body[0] != u'/' || body[1] != u'/') return false;
  return std::any_of(body + 2, end, [](char16_t c) { return c >= 0x7F || isAsciiAlnum(c); });
}

bool trySchemeLink(const char16_t* textStart, const char16_t* colon, Found& found) {
  for (std::u16string_view scheme : kSchemes) {
    if (!endsWithWord(textStart, colon, scheme)) continue;
    const char16_t* start = colon - (scheme.size() - 1);
    if (!startsWord(textStart, start)) return false;
    const char16_t* body = colon + 1;
    for (int i = 0; i < 2 && *body == u'/'; ++i) ++body;
    const char16_t* end = scanEndOfURL(start, body);
    if (end <= colon + 1 || !hasAddressBody(scheme, colon, end)) return false;
    found = {LinkKind::Web, start, end, {}};
    return true;
  }
  return false;
}

bool tryHostLink(const char16_t* textStart, const char16_t* dot, Found& found) {
  for (const HostPrefix& host : kHostPrefixes) {
    if (!endsWithWord(textStart, dot, host.prefix)) continue;
    const char16_t* start = dot - (host.prefix.size() - 1);
    if (!startsWord(textStart, start)) return false;
    const char16_t* end = scanEndOfURL(start, dot + 1);
    // A host name follows the prefix.
    if (end <= dot + 1) return false;
    found = {LinkKind::Web, start, end, host.scheme};
    return true;
  }
  return false;
}

bool tryMailLink(const char16_t* textStart, const char16_t* at, Found& found) {
  const char16_t* start = at;
  while (start > textStart && isClass(start[-1], kMailLocal)) --start;
  if (start == at) return false;
  const char16_t* end = at + 1;
  int dots = 0;
  while (isMailDomain(*end)) {
    dots += *end == u'.';
    ++end;
  }
  while (end > at + 1 && (end[-1] == u'.' || end[-1] == u':')) {
    dots -= end[-1] == u'.';
    --end;
  }
  if (dots <= 0) return false;
  found = {LinkKind::Mail, start, end, {}};
  return true;
}

bool tryUncLink(const char16_t* backslash, Found& found) {
  if (backslash[1] != u'\\') return false;
  const char16_t* end = backslash;
  while (isClass(*end, kUncPath)) ++end;
  if (end - backslash <= 2) return false;
  found = {LinkKind::Unc, backslash, end, {}};
  return true;
}

// Finds the first link whose trigger character lies at or after textStart; returns the NUL when none.
const char16_t* scanForLink(const char16_t* textStart, Found& found) {
  for (const char16_t* p = textStart;; ++p) {
    const char16_t c = *p;
    if (c >= 128 || (kClasses[c] & kTrigger) == 0) {
      if (c == 0) return p;
      continue;
    }
    bool ok = false;
    switch (c) {
      case u'#':
        ok = tryViewLink(p, found);
        break;
      case u':':
        ok = trySchemeLink(textStart, p, found);
        break;
      case u'.':
        ok = tryHostLink(textStart, p, found);
        break;
      case u'@':
        ok = tryMailLink(textStart, p, found);
        break;
      case u'\\':
        ok = tryUncLink(p, found);
        break;
      default:
        break;
    }
    if (ok) return nullptr;
  }
}

// Characters up to U+007E only, so a plain narrowing is exact.
std::string asciiToString(std::u16string_view text) { return std::string(text.begin(), text.end()); }

void describeLink(const Found& found, std::u16string* displayURL, std::string& targetURL) {
  const std::u16string_view span(found.start, static_cast<size_t>(found.end - found.start));
  switch (found.kind) {
    case LinkKind::View:
      if (displayURL != nullptr) *displayURL = span;
      targetURL = kViewLinkPrefix + asciiToString(span.substr(1));
      return;
    case LinkKind::Web: {
      std::u16string text(found.schemeToAdd);
      text += span;
      if (IsURLEncodedW(text)) {
        targetURL = asciiToString(text);
        if (displayURL != nullptr) *displayURL = URLDecodeW(targetURL);
      } else {
        targetURL = URLEncodeW(text);
        if (displayURL != nullptr) *displayURL = std::move(text);
      }
      return;
    }
    case LinkKind::Mail:
      if (displayURL != nullptr) *displayURL = span;
      // The local part cannot hold a ":", so the address never carries its scheme yet.
      targetURL = "mailto:" + URLEncodeW(span);
      return;
    case LinkKind::Unc:
      if (displayURL != nullptr) *displayURL = span;
      targetURL = URLEncodeW(span);
      return;
  }
}

void findLink(const char16_t*& position, int64_t& length, std::u16string* displayURL,
              std::string& targetURL) {
  length = 0;
  if (displayURL != nullptr) displayURL->clear();
  targetURL.clear();
  Found found{};
  if (const char16_t* nul = scanForLink(position, found)) {
    position = nul;
    return;
  }
  position = found.start;
  length = found.end - found.start;
  describeLink(found, displayURL, targetURL);
}

// ---- Handler chains ----

struct HandlerChains {
  std::vector<TLinkOpenHandler> open;
  std::vector<TLinkEditHandler> edit;
  std::vector<TLinkPaintHandler> paint;
};

HandlerChains& chains() {
  static HandlerChains instance;
  return instance;
}

TLinkShellOpen& shellOpen() {
  static TLinkShellOpen instance;
  return instance;
}

// Only web and mail targets are opened without a registered handler: a link in a document must not run a
// program, open a local or network file, or run script.
bool isOpenableByDefault(std::u16string_view url) {
  for (std::u16string_view scheme : {u"http:", u"https:", u"mailto:"}) {
    if (url.size() >= scheme.size() && std::equal(scheme.begin(), scheme.end(), url.begin(),
                                                  [](char16_t s, char16_t u) { return s == toLowerAscii(u); }))
      return true;
  }
  return false;
}

// Handled only when the shell took the target, so that a caller can fall back to another way of opening it.
void defaultLinkHandler(const std::u16string& url, bool& handled) {
  if (!isOpenableByDefault(url)) return;
  if (const TLinkShellOpen& open = shellOpen()) {
    handled = open(url);
  } else {
    handled = platform::shellOpen(platform::fromWide(url, platform::CP_UTF8)) > 32;
  }
}

// Named references only: a URL's "&amp;" separates parameters, while "&#..." is left for the target to read.
std::u16string decodeCharacterEntities(const std::u16string& url) {
  return htmlDeCodeStringW(url, htmlDecodeNamed);
}

}  // namespace

void FindLinkEx(const char16_t*& position, int64_t& length, std::u16string& displayURL,
                std::string& targetURL) {
  findLink(position, length, &displayURL, targetURL);
}

void FindLink(const char16_t*& position, int64_t& length, std::string& targetURL) {
  findLink(position, length, nullptr, targetURL);
}

void linkHandlerAdvise(TLinkOpenHandler open, TLinkEditHandler edit, TLinkPaintHandler paint) {
  HandlerChains& c = chains();
  if (open != nullptr) c.open.push_back(open);
  if (edit != nullptr) c.edit.push_back(edit);
  if (paint != nullptr) c.paint.push_back(paint);
}

void linkHandlerUnAdvise(TLinkOpenHandler open) {
  auto& list = chains().open;
  auto it = std::find(list.begin(), list.end(), open);
  if (it != list.end()) list.erase(it);
}

// Each chain runs over a copy of its list, so that a handler may add or remove handlers while it runs.

bool linkHandlerProceedURL(void* control, const std::u16string& url) {
  const std::u16string decoded = decodeCharacterEntities(url);
  bool handled = false;
  for (TLinkOpenHandler handler : std::vector(chains().open)) {
    handler(control, decoded, handled);
    if (handled) return true;
  }
  defaultLinkHandler(decoded, handled);
  return handled;
}

bool linkHandlerEditURL(void* memo, TEditUrlRec& rec) {
  bool handled = false;
  for (TLinkEditHandler handler : std::vector(chains().edit)) {
    handler(memo, rec, handled);
    if (handled) return true;
  }
  return false;  // the editor's own link dialog takes it
}

bool linkHandlerPaintURL(void* owner, const std::u16string& url, uint32_t& linkColor, uint32_t& hoverColor) {
  const std::u16string decoded = decodeCharacterEntities(url);
  bool handled = false;
  for (TLinkPaintHandler handler : std::vector(chains().paint)) {
    handler(owner, decoded, linkColor, hoverColor, handled);
    if (handled) return true;
  }
  linkColor = 0xFF0000;   // blue
  hoverColor = 0x0000FF;  // red
  return true;
}

bool ParseHelpLink(const std::u16string& linkText, const std::u16string& prefix, std::u16string& topic,
                   std::u16string& anchor) {
  if (prefix.empty() || linkText.size() < prefix.size()) return false;
  UErrorCode status = U_ZERO_ERROR;
  const auto n = static_cast<int32_t>(prefix.size());
  if (u_strCaseCompare(linkText.data(), n, prefix.data(), n, U_FOLD_CASE_DEFAULT, &status) != 0 ||
      U_FAILURE(status))
    return false;
  const size_t equals = linkText.find(u'=', prefix.size());
  if (equals == std::u16string::npos) {
    topic.clear();
    anchor = linkText;
  } else {
    topic = linkText.substr(prefix.size(), equals - prefix.size());
    anchor = linkText.substr(equals + 1);
  }
  return true;
}

TLinkShellOpen setLinkShellOpen(TLinkShellOpen open) { return std::exchange(shellOpen(), std::move(open)); }

}  // namespace vd

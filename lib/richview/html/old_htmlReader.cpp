/*
 * Implements the parse loop behind THTMLParser. Both public entry points lead to one loop that
 * hands over one item at a time, either markup or a run of text, and moves Cursor past it. The
 * scanning helpers take a pointer by reference and stop at the terminating zero of Text, so they
 * need no length but rely on Text staying unchanged while an item is read. Tags and text runs
 * share the blank flags (PendingSpace, EndsWithSpace, HasContent, RuleSinceText): a tag updates
 * them before its event fires, and the next text run consults them to decide whether a leading
 * blank shows.
 */
#include "lib/richview/html/old_htmlReader.h"

#include <algorithm>

#include "lib/common/vdDebugMode.h"
#include "lib/common/vdExceptionHooks.h"
#include "lib/richview/html/old_cssParser.h"
#include "lib/text/htmlCommons.h"
#include "platform/CodePage.h"

namespace vd::oldhtml {

namespace {

bool isHtmlWhite(char16_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool isHtmlLetter(char16_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isHtmlDigit(char16_t c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char16_t c) { return isHtmlDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isAttrNameChar(char16_t c) { return isHtmlLetter(c) || isHtmlDigit(c) || c == '-' || c == '_' || c == ':'; }
char16_t upper(char16_t c) { return (c >= 'a' && c <= 'z') ? char16_t(c - 32) : c; }

// Decides between markup and text for both parseItem and ReadText, so a text run stops exactly
// where parseMarkup can take over. "<b" is markup, while the "<" in "a < b" or "<3" is plain text.
bool startsMarkup(const char16_t* p) {
  return p[0] == '<' && (p[1] == '!' || p[1] == '/' || p[1] == '?' || isHtmlLetter(p[1]));
}

void skipHtmlWhite(const char16_t*& p) {
  while (isHtmlWhite(*p)) ++p;
}

void skipPastGt(const char16_t*& p) {
  while (*p != 0 && *p != '>') ++p;
  if (*p == '>') ++p;
}

// "</NAME" in any letter case at p.
bool atClosing(const char16_t* p, std::string_view name) {
  // The name must be given in upper case, since the text side alone is folded. The comparison ends
  // at the first difference, the terminating zero included, so it does not read past the end. What
  // follows the name is not looked at; the VDF search tests the ">" itself.
  if (p[0] != '<' || p[1] != '/') return false;
  for (size_t i = 0; i < name.size(); ++i)
    if (upper(p[2 + i]) != char16_t(name[i])) return false;
  return true;
}

// Moves to the next "</NAME" (any case) and behind the ">" after it; to the end when there is none.
void skipToClosing(const char16_t*& p, std::string_view name) {
  while (*p != 0 && !atClosing(p, name)) ++p;
  if (*p != 0) {
    p += 2 + name.size();
    skipPastGt(p);
  }
}

// The tags after which a pending blank is kept: inline elements, their closing tags, IMG and unknown tags.
bool inInlineSet(uint8_t symbol) {
  // A closing tag has the symbol of its opening tag plus kCloseOffset, so both fold to one case
  // label.
  if (symbol >= kCloseOffset && symbol <= kCloseOffset + kLastPairedTag) symbol = uint8_t(symbol - kCloseOffset);
  switch (symbol) {
    case tsCITE: case tsCODE: case tsI: case tsU: case tsSUB: case tsSUP: case tsACRONYM: case tsSMALL:
    case tsDEL: case tsBIG: case tsINS: case tsS: case tsQ: case tsSTRIKE: case tsEM: case tsTAG: case tsFONT:
    case tsNOBR: case tsKBD: case tsSPAN: case tsSTRONG: case tsA: case tsB: case tsTT: case tsVAR: case tsSAMP:
    case tsDFN: case tsABBR: case tsLABEL: case tsSELECT:
      return true;
    case tsIMG: case tsUnknown: case tsUnknownClose:
      return true;
    default:
      return false;
  }
}

// Tags that start or end a block, or break the line: a blank just before them is not shown.
bool endsLineSymbol(uint8_t symbol) {
  switch (symbol) {
    case tsP: case tsDIV: case tsLI: case tsOL: case tsUL: case tsDL: case tsDT: case tsDD: case tsMENU:
    case tsTABLE: case tsCAPTION: case tsTHEAD: case tsTBODY: case tsTFOOT: case tsTR: case tsTD: case tsTH:
    case tsH1: case tsH2: case tsH3: case tsH4: case tsH5: case tsH6: case tsHR: case tsBR: case tsPRE:
    case tsBLOCKQUOTE: case tsCENTER: case tsFORM: case tsFIELDSET: case tsBODY: case tsHTML: case tsADDRESS:
    case tsDIR: case tsLEGEND:
      return true;
    default:
      return false;
  }
}

// Whether the line ends at p (the end of the text or markup), closing tags of inline elements aside: then a
// collapsed blank before p is no part of the text, as a browser does not show it either ("<li>one\n</li>").
bool endsLineAt(const char16_t* p) {
  // The limit bounds the look-ahead made for a blank. After 32 closing tags in a row the answer is
  // false and the blank is kept.
  for (int tags = 0; tags < 32; ++tags) {
    if (*p == 0) return true;
    // Comments, marked sections and plain text do not end the line, so a blank before them stays.
    if (p[0] != '<' || !(p[1] == '/' || isHtmlLetter(p[1]))) return false;
    // The first character after "<" belongs to the name, as in parseMarkup, so a closing tag is
    // looked up with its slash.
    const char16_t* q = p + 2;
    while (*q != 0 && !isHtmlWhite(*q) && *q != '/' && *q != '>') ++q;
    std::string name;
    for (const char16_t* c = p + 1; c < q; ++c) name.push_back(char(upper(*c) < 0x80 ? upper(*c) : '?'));
    THTMLTagStruct tag;
    if (!GetHTMLTagStruct(name, tag)) return false;
    const uint8_t base = tag.opening ? tag.symbol : uint8_t(tag.symbol - kCloseOffset);
    if (endsLineSymbol(base)) return true;
    // For "one </b></li>" the look-ahead at the blank steps over "</b>", an inline closing tag,
    // and meets "</li>", which ends the line, so the blank is dropped. An opening inline tag stops
    // the search with false, because text may follow inside it.
    if (tag.opening || base == tsIMG || !inInlineSet(base)) return false;
    skipPastGt(q);
    p = q;
  }
  return false;
}

void appendCodePoint(std::u16string& out, uint32_t code) {
  if (code == 0 || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
    out.push_back(char16_t(0xFFFD));
  } else if (code > 0xFFFF) {
    // Splits into a surrogate pair. For 0x1F600 the rest is 0xF600: its upper bits 0x3D give
    // 0xD83D, its lower ten bits 0x200 give 0xDE00.
    code -= 0x10000;
    out.push_back(char16_t(0xD800 + (code >> 10)));
    out.push_back(char16_t(0xDC00 + (code & 0x3FF)));
  } else {
    out.push_back(char16_t(code));
  }
}

// Reads the character reference at p (an "&"): appends its character, or the text as written when it is
// none, and moves p past what it read. Numeric references outside Unicode give U+FFFD; in text, those of white
// space give a blank. In an attribute value a named reference without ";" before "=" stays as written, as
// browsers keep it, so that a query such as "?a=1&lang=en" keeps its names.
void readReference(const char16_t*& p, std::u16string& out, bool inAttribute) {
  if (p[1] == '#') {
    const bool hex = p[2] == 'x' || p[2] == 'X';
    const char16_t* d = p + (hex ? 3 : 2);
    if (hex ? isHexDigit(*d) : isHtmlDigit(*d)) {
      // Saturates above the Unicode range, so a long number cannot wrap into a valid one.
      uint32_t value = 0;
      while (hex ? isHexDigit(*d) : isHtmlDigit(*d)) {
        const uint32_t digit = isHtmlDigit(*d) ? uint32_t(*d - '0') : uint32_t(upper(*d) - 'A' + 10);
        // Once the value exceeds 0x10FFFF, a further digit sets it to 0x110000, where it stays;
        // appendCodePoint turns that into U+FFFD. The largest value reached before this is
        // 0x10FFFFF, far below the 32-bit limit.
        value = value > 0x10FFFF ? 0x110000 : value * (hex ? 16 : 10) + digit;
        ++d;
      }
      if (*d == ';') ++d;
      // In text a written tab stays a tab (a page keeps one that way, showing it through "white-space: pre");
      // the other control characters of white space are blanks.
      if (!inAttribute && value == 9) out.push_back('\t');
      else if (!inAttribute && value >= 10 && value <= 13) out.push_back(' ');
      else appendCodePoint(out, value);
      p = d;
      return;
    }
    // "&#" without digits stays as written.
    out.append(u"&#");
    // Just the two characters are passed; what follows, such as the "x" of "&#x;", is read on by
    // the caller as ordinary text.
    p += 2;
    return;
  }
  // Takes at most 11 ASCII letters and digits as the name, which is why the narrowing to char
  // below loses nothing.
  const char16_t* n = p + 1;
  while (n - (p + 1) < 11 && (isHtmlLetter(*n) || isHtmlDigit(*n))) ++n;
  std::string entity;
  for (const char16_t* k = p + 1; k < n; ++k) entity.push_back(char(*k));
  char32_t code = 0;
  if (!entity.empty() && !(inAttribute && *n == '=') && GetHTMLEntityCode(entity, code, *n == ';')) {
    appendCodePoint(out, code);
    p = (*n == ';') ? n + 1 : n;
  } else {
    // Also reached for a lone "&", where the name is empty: the "&" is copied and p moves by one,
    // so the caller's loop advances.
    out.push_back('&');
    out.append(p + 1, n);
    p = n;
  }
}

}  // namespace

// ---- TTagAttributeList ---------------------------------------------------------------------------------

bool TTagAttributeList::AddAttribute(uint8_t symbol, std::string_view name, std::u16string_view value) {
  // Orders names by their ASCII upper-case form, a shorter name before a longer one that begins
  // with it. The binary search below depends on items_ being kept in this order.
  const auto less = [](const TTagAttribute& a, std::string_view n) {
    const size_t k = std::min(a.name.size(), n.size());
    for (size_t i = 0; i < k; ++i) {
      const char x = (a.name[i] >= 'a' && a.name[i] <= 'z') ? char(a.name[i] - 32) : a.name[i];
      const char y = (n[i] >= 'a' && n[i] <= 'z') ? char(n[i] - 32) : n[i];
      if (x != y) return x < y;
    }
    return a.name.size() < n.size();
  };
  // The position found is either that of an equal name or the place where the new one keeps the
  // order. After "href", a second "HREF" finds the first and is refused, so the earlier value
  // stands.
  const auto it = std::lower_bound(items_.begin(), items_.end(), name, less);
  if (it != items_.end() && sameTextAscii(it->name, name)) return false;
  items_.insert(it, TTagAttribute{symbol, std::string(name), std::u16string(value)});
  return true;
}

// The pointer leads into items_ and is valid until the list is next changed or cleared, which
// parseMarkup does right after OnTag.
const TTagAttribute* TTagAttributeList::Find(std::string_view name) const {
  for (const TTagAttribute& a : items_)
    if (sameTextAscii(a.name, name)) return &a;
  return nullptr;
}

// When several attributes share a symbol, the first in name order is returned, not the first
// written.
const TTagAttribute* TTagAttributeList::FindSymbol(uint8_t symbol) const {
  for (const TTagAttribute& a : items_)
    if (a.symbol == symbol) return &a;
  return nullptr;
}

// ---- THTMLParser ---------------------------------------------------------------------------------------

THTMLParser::THTMLParser(TStyleList* styleList, bool keepAttributeObjects)
    : StyleList(styleList), KeepAttributeObjects(keepAttributeObjects) {
  buffer_.reserve(1024);
  // Exists only in this mode; the other uses of AttributeObjects in this class test the same flag
  // before touching it.
  if (KeepAttributeObjects) AttributeObjects = std::make_unique<TAttributeList>();
}

THTMLParser::~THTMLParser() = default;

bool THTMLParser::Parse(std::u16string_view text, std::unique_ptr<THTMLPartialParser>& state, int budget,
                        bool removeDisallowedChars) {
  // The assignment is wrapped in a lambda so that parse can skip it when it resumes a state and
  // must keep the current Text.
  return parse([&] { Text.assign(text); }, text.empty(), state, budget, removeDisallowedChars);
}

bool THTMLParser::ParseTakingText(std::u16string&& text, std::unique_ptr<THTMLPartialParser>& state, int budget,
                                  bool removeDisallowedChars) {
  // Whether the text is empty is determined before parse runs, thus before the move takes the
  // contents away.
  return parse([&] { Text = std::move(text); }, text.empty(), state, budget, removeDisallowedChars);
}

template <class Take>
bool THTMLParser::parse(Take&& take, bool emptyText, std::unique_ptr<THTMLPartialParser>& state, int budget,
                        bool removeDisallowedChars) {
  try {
    if (state) {
      // A resumed parse goes on with the budget of its first call; the argument is ignored.
      // Cursor, Text and the remaining flags are still in the parser itself.
      budget = state->Budget;
      RuleSinceText = state->RuleSinceText;
    } else {
      if (emptyText) return false;
      Tag = THTMLTagStruct{};
      Lines.clear();
      PendingSpace = RuleSinceText = EndsWithSpace = HasContent = InPre = false;
      take();
      // A NUL would end the text early: it is no character of a document.
      std::erase(Text, u'\0');
      if (removeDisallowedChars) vd::CutUnallowCharsHTML(Text);
      Cursor = 0;
    }
    const size_t start = Cursor;
    // Budgets below 10, the default 0 included, mean no limit.
    const bool limited = budget >= 10;
    while (Cursor < Text.size()) {
      // Tested between items, so an item is not cut and may overrun the budget. With a budget of
      // 100 the loop stops once 50 characters are passed. At the start the difference is 0, so
      // each call that has text left reads at least one item.
      if (limited && (Cursor - start) * 2 >= static_cast<size_t>(budget)) break;
      parseItem();
    }
    // Text is left, so the caller gets a state, the one it passed in if there was one. At the end
    // of the text the state is emptied instead, which is how the caller tells the two apart, as
    // both return true.
    if (Cursor < Text.size()) {
      if (!state) state = std::make_unique<THTMLPartialParser>();
      state->Budget = budget;
      state->TokenStart = TokenStart;
      state->TokenEnd = Cursor;
      state->RuleSinceText = RuleSinceText;
    } else {
      state.reset();
    }
    return true;
  } catch (const EAbort&) {
    // An abort passes to the caller unreported, in debug mode or not.
    throw;
  } catch (const std::exception&) {
    reportExceptionTakeCurrent();
    if (isDebugMode()) throw;
    return false;
  }
}

void THTMLParser::parseItem() {
  ItemKind = ikNone;
  // Set before any event of this item, so handlers can locate the source of what they are given.
  TokenStart = Cursor;
  TokenLength = 0;
  const char16_t* base = Text.c_str();
  const char16_t* p = base + Cursor;
  if (startsMarkup(p)) {
    parseMarkup(p);
    // Cursor moves only after parseMarkup returns, so handlers of markup events still see it at
    // the start of the token. For OnText it already stands behind the run, because ReadText moves
    // it.
    Cursor = static_cast<size_t>(p - base);
    return;
  }
  // A run of dropped white space produces no line and no event, yet ReadText has moved Cursor past
  // it, so the loop goes on.
  const bool produced = ReadText();
  if (!produced) return;
  ItemKind = ikText;
  // Text with a visible character is content, however short ("<b>I</b> agree" keeps its blank); a lone
  // collapsed blank is not.
  if (Lines.size() > 1 || (Lines.size() == 1 &&
                           std::any_of(Lines[0].begin(), Lines[0].end(), [](char16_t c) { return !isHtmlWhite(c); }))) {
    HasContent = true;
    RuleSinceText = false;
  }
  // Counts source characters, so it can differ from the length of the decoded and collapsed lines.
  TokenLength = Cursor - TokenStart;
  if (OnText && !InTitle) OnText(*this, Lines);
  Lines.clear();
}

void THTMLParser::readDocType(const char16_t*& p) {
  // Nobody wants the words, so the declaration is just skipped. Quoted strings are passed whole,
  // because a ">" inside one does not end it. A "<" outside quotes is left in place and starts the
  // next item.
  if (!OnDocType) {
    while (*p != 0 && *p != '<' && *p != '>') {
      if (*p == '"' || *p == '\'') {
        const char16_t quote = *p++;
        while (*p != 0 && *p != quote) ++p;
        if (*p == quote) ++p;
      } else {
        ++p;
      }
    }
    if (*p == '>') ++p;
    return;
  }
  std::vector<std::u16string> words;
  skipHtmlWhite(p);
  while (*p != 0 && *p != '<' && *p != '>') {
    const char16_t* start;
    size_t length;
    if (*p == '"' || *p == '\'') {
      const char16_t quote = *p++;
      start = p;
      while (*p != 0 && *p != quote) ++p;
      // The quotes are not part of the word, and an empty quoted string gives no word.
      length = size_t(p - start);
      if (*p == quote) ++p;
    } else {
      start = p;
      while (*p != 0 && !isHtmlWhite(*p) && *p != '"' && *p != '\'' && *p != '<' && *p != '>') ++p;
      length = size_t(p - start);
    }
    // Room for ten words; further words are left out.
    if (length > 0 && words.size() < 10) words.emplace_back(start, length);
    skipHtmlWhite(p);
  }
  ItemKind = ikOther;
  OnDocType(*this, words);
  if (*p == '>') ++p;
}

// Enters with p at a "<" accepted by startsMarkup and leaves it at the first character behind what
// was read. The name decides the route: special blocks return early, ordinary tags go on to the
// attributes and the tag events.
void THTMLParser::parseMarkup(const char16_t*& p) {
  const char16_t* const tokenStart = p;
  // Comment.
  if (p[1] == '!' && p[2] == '-' && p[3] == '-') {
    const char16_t* s = p + 4;
    const char16_t* e = s;
    while (*e != 0 && !(e[0] == '-' && e[1] == '-' && e[2] == '>')) ++e;
    std::u16string_view comment;
    if (*e != 0) {
      comment = std::u16string_view(s, size_t(e - s));
      p = e + 3;
    } else {
      // Without "-->" the comment ends at the next ">", so an unclosed comment does not swallow
      // the rest of the page.
      const char16_t* gt = s;
      while (*gt != 0 && *gt != '>') ++gt;
      if (*gt == 0) {
        p = s;  // no end at all: the rest is text
        return;
      }
      comment = std::u16string_view(s, size_t(gt - s));
      p = gt + 1;
    }
    // An empty comment such as "<!---->" is passed without an event, and ItemKind stays ikNone.
    if (!comment.empty()) {
      ItemKind = ikComment;
      TokenLength = size_t(p - tokenStart);
      if (OnComment) OnComment(*this, comment);
    }
    return;
  }

  // The tag name: its first character always belongs to it.
  const char16_t* nameStart = p + 1;
  // startsMarkup has seen a character at p[1], so this is at most the terminating zero.
  const char16_t* q = nameStart + 1;
  while (*q != 0 && !isHtmlWhite(*q) && *q != '/' && *q != '>') ++q;
  std::string name;
  name.reserve(size_t(q - nameStart));
  for (const char16_t* c = nameStart; c < q; ++c) {
    const char16_t u = upper(*c);
    // A non-ASCII character becomes "?", so it cannot be cut down to a byte that happens to match
    // a known name.
    name.push_back(u < 0x80 ? char(u) : '?');
  }
  p = q;
  skipHtmlWhite(p);

  if (name.size() >= 2 && name[0] == '!') {
    if (name == "!DOCTYPE") {
      readDocType(p);
      return;
    }
    if (name[1] == '[') {
      if (OnMarkedSection) {
        // Starts behind "<![" and runs to the closing bracket, so "<![endif]>" reports "endif".
        // Without a handler the section is skipped silently.
        const char16_t* s = tokenStart + 3;
        const char16_t* e = s;
        while (*e != 0 && *e != '<' && *e != '>' && *e != ']') ++e;
        ItemKind = ikOther;
        TokenLength = size_t(e - tokenStart);
        OnMarkedSection(*this, std::u16string_view(s, size_t(e - s)));
      }
      while (*p != 0 && *p != '<' && *p != '>') ++p;
      if (*p == '>') ++p;
      return;
    }
  }

  if (name == "VDF" && OnVdfBlock) {
    // Looks for "</VDF>" with the ">" directly after the name: five characters, then e[5], six in
    // all to step over. Without it the block reaches to the end of the text.
    const char16_t* e = p;
    while (*e != 0 && !(atClosing(e, "VDF") && e[5] == '>')) ++e;
    if (*e != 0) e += 6;
    TokenLength = size_t(e - tokenStart);
    bool handled = false;
    try {
      OnVdfBlock(*this, std::u16string_view(tokenStart, TokenLength), handled);
    } catch (const EAbort&) {
      throw;
    } catch (const std::exception&) {
      reportExceptionTakeCurrent();
    }
    // A handled block is skipped as a whole. Otherwise only its opening tag is dropped, and its
    // contents are parsed like the rest of the page.
    if (handled) p = e;
    else skipPastGt(p);
    return;
  }

  const bool known = GetHTMLTagStruct(name, Tag);
  if (!known && !AcceptUnknownTags) {
    bool handled = false;
    if (OnUnknownTag) OnUnknownTag(*this, name, handled);
    if (!handled) {
      skipPastGt(p);
      // Lets the text after the skipped tag begin with a blank, which ReadText would otherwise
      // drop while its buffer is empty.
      PendingSpace = true;
      return;
    }
  }

  switch (Tag.symbol) {
    // BODY also ends the title, so that a TITLE left open does not keep OnText silent for the
    // whole page.
    case tsBODY:
    case tsTITLE + kCloseOffset:
      InTitle = false;
      break;
    case tsTITLE:
      InTitle = true;
      break;
    case tsPRE:
      InPre = true;
      break;
    case tsPRE + kCloseOffset:
      InPre = false;
      break;
    case tsOBJECT:
      // With a handler the whole element is handed over as source text; without one OBJECT is an
      // ordinary tag and its contents are parsed.
      if (OnObject) {
        skipToClosing(p, "OBJECT");
        ItemKind = ikOther;
        TokenLength = size_t(p - tokenStart);
        OnObject(*this, std::u16string_view(tokenStart, TokenLength));
        return;
      }
      break;
    case tsSCRIPT:
      // Skipped as raw text, so a "<" in the script cannot open a tag. ItemKind stays ikNone and
      // no event fires.
      skipToClosing(p, "SCRIPT");
      return;
    case tsSTYLE:
      if (StyleList != nullptr) {
        // The attributes of the STYLE tag are not read; DoStyle starts right behind its ">".
        skipPastGt(p);
        DoStyle(p, *StyleList);
      } else {
        skipToClosing(p, "STYLE");
      }
      ItemKind = ikOther;
      TokenLength = size_t(p - tokenStart);
      if (OnStyle) OnStyle(*this);
      return;
    default:
      break;
  }

  readAttributes(p);
  // A "<" is not passed, so in "<b <i>" the first tag ends there and the second becomes the next
  // item.
  if (p[0] == '/' && p[1] == '>') p += 2;
  else if (*p == '>') ++p;
  // Must come before the events, so that handlers see the blank flags as they stand after this
  // tag.
  updateWhiteSpaceState();
  ItemKind = ikTag;
  TokenLength = size_t(p - tokenStart);
  if (OnTag) OnTag(*this, Tag, Attributes);
  // Handlers get the list by reference and must copy what they want to keep; the next tag starts
  // with an empty list.
  Attributes.Clear();
  if (KeepAttributeObjects) {
    if (OnTagAttributes) OnTagAttributes(*this, Tag, *AttributeObjects);
    AttributeObjects->Clear();
  }
}

void THTMLParser::readAttributes(const char16_t*& p) {
  for (;;) {
    skipHtmlWhite(p);
    // Leaves the end mark unread for parseMarkup, which passes "/>" or ">".
    if (*p == 0 || *p == '<' || *p == '>' || (p[0] == '/' && p[1] == '>')) return;
    const char16_t* nameStart = p;
    while (isAttrNameChar(*p)) ++p;
    std::string name(nameStart, p);  // ASCII by construction
    uint8_t symbol = atUnknown;
    const bool known = !name.empty() && GetHTMLTagAttribSymbol(name, symbol);
    // A name is empty when the character at p cannot belong to one. Such input is not offered to
    // OnUnknownAttribute, which can otherwise rescue an unknown name by setting keep.
    bool keep = !name.empty() && (known || AcceptUnknownAttributes);
    if (!keep && !name.empty() && OnUnknownAttribute) OnUnknownAttribute(*this, Tag, keep, name);
    if (!keep) {
      // Dropped: skipped up to white space, ">" or the end, a quoted string as a whole.
      if (p == nameStart && *p != '"' && *p != '\'') ++p;
      // The step before this loop guarantees progress on a stray character: the "/" in "<br / >"
      // is passed there and the outer loop goes on.
      while (*p != 0 && !isHtmlWhite(*p) && *p != '>') {
        if (*p == '"' || *p == '\'') {
          const char16_t quote = *p++;
          while (*p != 0 && *p != quote) ++p;
          if (*p == quote) ++p;
        } else {
          ++p;
        }
      }
      continue;
    }
    const char16_t* afterName = p;
    skipHtmlWhite(p);
    value_.clear();
    if (*p == '=') {
      ++p;
      skipHtmlWhite(p);
      if (*p == '"' || *p == '\'') {
        const char16_t quote = *p++;
        for (;;) {
          const char16_t c = *p;
          if (c == 0) break;
          if (c == quote) {
            const char16_t next = p[1];
            // A quote closes the value only before white space, "/", ">" or the end of the text.
            // In title="x"y" the middle quote is followed by a letter, so the value is x"y.
            if (next == 0 || isHtmlWhite(next) || next == '/' || next == '>') {
              ++p;
              break;
            }
            // A doubled quote stands for one: "a""b" gives a"b. An empty value in quotes ended at
            // the test above when a closing delimiter follows it.
            if (next == quote) {
              value_.push_back(quote);
              p += 2;
              continue;
            }
            value_.push_back(c);
            ++p;
            continue;
          }
          // A line break and the white space after it become one blank, so a value wrapped over
          // two lines reads as one. Other blanks stay as written.
          if (c == '\r' || c == '\n') {
            value_.push_back(' ');
            ++p;
            skipHtmlWhite(p);
            continue;
          }
          if (c == '&') {
            readReference(p, value_, true);
            continue;
          }
          value_.push_back(c);
          ++p;
        }
      } else {
        // A "/" does not end an unquoted value, so href=a/b is read whole.
        while (*p != 0 && !isHtmlWhite(*p) && *p != '<' && *p != '>') {
          if (*p == '&')
            readReference(p, value_, true);
          else
            value_.push_back(*p++);
        }
      }
    } else if (*p == '/' || *p == '>' || isHtmlLetter(*p)) {
      // An attribute without value.
    } else {
      // Something that can start neither a value nor the next attribute follows, such as a digit,
      // a quote or the end of the text. The name is dropped and reading resumes from just behind
      // it.
      p = afterName;
      while (*p != 0 && !isHtmlWhite(*p) && *p != '/' && *p != '>') ++p;
      continue;
    }
    Attributes.AddAttribute(symbol, name, value_);
    // The two lists judge duplicates differently: this one by symbol, Attributes by name.
    if (KeepAttributeObjects) AttributeObjects->Add(symbol, platform::fromWide(value_), name);
  }
}

void THTMLParser::updateWhiteSpaceState() {
  const uint8_t s = Tag.symbol;
  // A form's list shows as one word of its line (one option): the options inside change nothing of the
  // blanks around it.
  const uint8_t base = s >= kCloseOffset && s <= kCloseOffset + kLastPairedTag ? uint8_t(s - kCloseOffset) : s;
  if (base == tsOPTION || base == tsOPTGROUP) return;
  const bool inlineTag = inInlineSet(s);
  if (s == tsHR) {
    // Blocks pending blanks until visible text arrives and parseItem clears the flag.
    RuleSinceText = true;
  } else if (s == tsIMG) {
    // A picture counts as something visible, so a blank after it may show again.
    EndsWithSpace = false;
  } else if (!inlineTag) {
    // A block tag starts a new line: blanks after it are dropped until text has been read.
    RuleSinceText = EndsWithSpace = HasContent = false;
  }
  // In "a<b> c" the text before the tag ends without a blank, so the flag is set and the run after
  // it becomes " c". In "a <b> c" the blank was already given out, the flag stays clear and the
  // second one is dropped, so one blank shows in both cases.
  PendingSpace = !RuleSinceText && !EndsWithSpace && HasContent && inlineTag;
}

bool THTMLParser::ReadText() {
  buffer_.clear();
  Lines.clear();
  const char16_t* base = Text.c_str();
  const char16_t* p = base + Cursor;
  while (*p != 0 && !startsMarkup(p)) {
    const char16_t c = *p;
    if (c == '&') {
      readReference(p, buffer_, false);
      // A decoded character counts as visible here, even when the reference stands for a blank.
      EndsWithSpace = false;
      continue;
    }
    if (InPre) {
      if (c == '\r' || c == '\n') {
        // "\r\n" and "\n\r" count as one break. Each finished line keeps its "\n", so "a\r\nb" in
        // PRE gives "a\n" and "b".
        const char16_t other = c == '\r' ? '\n' : '\r';
        ++p;
        if (*p == other) ++p;
        buffer_.push_back('\n');
        Lines.push_back(buffer_);
        buffer_.clear();
        continue;
      }
    } else if (isHtmlWhite(c)) {
      while (isHtmlWhite(*p)) ++p;
      // p is already behind the whole run of white space, as endsLineAt needs. The blank is kept
      // inside a run, or at its start when a tag left one pending, but not where the line ends.
      if ((PendingSpace || !buffer_.empty()) && !endsLineAt(p)) {
        buffer_.push_back(' ');
        PendingSpace = false;
        EndsWithSpace = true;
      }
      continue;
    }
    const char16_t* s = p;
    // Copies a stretch of ordinary characters at once. The first one has passed the tests above,
    // so the loop advances; in PRE blanks and tabs are part of the stretch.
    while (*p != 0 && *p != '&' && !startsMarkup(p) &&
           !(InPre ? (*p == '\r' || *p == '\n') : isHtmlWhite(*p)))
      ++p;
    buffer_.append(s, p);
    EndsWithSpace = false;
  }
  // Outside PRE the whole run forms a single line; in PRE this is the last line, which has no
  // break.
  if (!buffer_.empty()) Lines.push_back(buffer_);
  Cursor = static_cast<size_t>(p - base);
  return !Lines.empty();
}

}  // namespace vd::oldhtml

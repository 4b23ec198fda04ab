#include "lib/text/htmlScriptGuard.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "lib/text/htmlCommons.h"
#include "lib/text/textCharClasses.h"

namespace vd {

namespace {

using textchars::digitValue;
using textchars::isAsciiLetter;
using textchars::isAsciiWhitespace;
using textchars::npos;
using textchars::toLowerAscii;

std::u16string lowerAsciiString(std::u16string_view text) {
  std::u16string result(text);
  for (char16_t& c : result) c = toLowerAscii(c);
  return result;
}

bool equalsIgnoreCase(std::u16string_view text, size_t at, std::u16string_view lowerWord) {
  if (at > text.size() || text.size() - at < lowerWord.size()) return false;
  for (size_t i = 0; i < lowerWord.size(); ++i) {
    if (toLowerAscii(text[at + i]) != lowerWord[i]) return false;
  }
  return true;
}

// One tag as a browser's tokenizer reads it, from its "<" to just after its ">".
struct TagAttribute {
  size_t start = 0;       // the name's first character
  size_t nameEnd = 0;
  size_t valueStart = 0;  // the value as written, quotes included; empty when there is no "="
  size_t end = 0;
};
struct ScriptScanTag {
  size_t start = 0;
  size_t nameEnd = 0;
  std::u16string name;  // lower case
  std::vector<TagAttribute> attributes;
  size_t end = 0;
  bool closed = false;       // ended by ">" (not by the end of the text)
  bool selfClosing = false;  // ended by "/>"
  bool joined = false;       // reached a place of `known`: the attributes from there on were left out
};

// Places before an attribute name where a tag read earlier stood, with the end of that tag.
using KnownPlaces = std::unordered_map<size_t, size_t>;

// From "<" (or "</") at `start`, followed by a letter. With `known`, the reading stops at the first place
// before an attribute name that it holds, since from there on it goes as it went before.
ScriptScanTag scanTag(std::u16string_view text, size_t start, bool closing, const KnownPlaces* known = nullptr) {
  ScriptScanTag tag;
  tag.start = start;
  const size_t n = text.size();
  size_t i = start + (closing ? 2 : 1);
  while (i < n && !isAsciiWhitespace(text[i]) && text[i] != u'/' && text[i] != u'>') ++i;
  tag.nameEnd = i;
  tag.name = lowerAsciiString(text.substr(start + (closing ? 2 : 1), i - start - (closing ? 2 : 1)));
  for (;;) {
    // Before an attribute name.
    if (known != nullptr) {
      if (const auto place = known->find(i); place != known->end()) {
        tag.joined = true;
        tag.end = place->second;
        return tag;
      }
    }
    while (i < n && (isAsciiWhitespace(text[i]) || text[i] == u'/')) {
      if (text[i] == u'/' && i + 1 < n && text[i + 1] == u'>') {
        tag.selfClosing = true;
        tag.closed = true;
        tag.end = i + 2;
        return tag;
      }
      ++i;
    }
    if (i >= n) break;
    if (text[i] == u'>') {
      tag.closed = true;
      tag.end = i + 1;
      return tag;
    }
    TagAttribute attribute;
    attribute.start = i;
    ++i;  // the first character belongs to the name, even "="
    while (i < n && !isAsciiWhitespace(text[i]) && text[i] != u'/' && text[i] != u'>' && text[i] != u'=') ++i;
    attribute.nameEnd = i;
    size_t k = i;
    while (k < n && isAsciiWhitespace(text[k])) ++k;
    if (k < n && text[k] == u'=') {
      ++k;
      while (k < n && isAsciiWhitespace(text[k])) ++k;
      attribute.valueStart = k;
      if (k < n && (text[k] == u'"' || text[k] == u'\'')) {
        const size_t close = text.find(text[k], k + 1);
        k = close == npos ? n : close + 1;
      } else {
        while (k < n && !isAsciiWhitespace(text[k]) && text[k] != u'>') ++k;
      }
      attribute.end = k;
      i = k;
    } else {
      attribute.valueStart = attribute.end = attribute.nameEnd;
      // Without "=" the white space after the name separates it from the next attribute.
    }
    tag.attributes.push_back(attribute);
  }
  tag.end = n;
  return tag;
}

std::u16string_view dequoted(std::u16string_view written) {
  if (written.empty() || (written.front() != u'"' && written.front() != u'\'')) return written;
  const char16_t quote = written.front();
  written.remove_prefix(1);
  if (!written.empty() && written.back() == quote) written.remove_suffix(1);
  return written;
}

std::u16string escapeForDoubleQuotes(std::u16string_view text) {
  std::u16string result;
  result.reserve(text.size() + 16);
  for (const char16_t c : text) {
    switch (c) {
      case u'&': result += u"&amp;"; break;
      case u'"': result += u"&quot;"; break;
      case u'<': result += u"&lt;"; break;
      case u'>': result += u"&gt;"; break;
      default: result.push_back(c);
    }
  }
  return result;
}

// Elements whose content a browser reads as text in HTML (but as markup inside SVG and MathML).
bool isTextElement(std::u16string_view name) {
  static constexpr std::array<std::u16string_view, 8> names = {u"title",   u"textarea", u"style",    u"xmp",
                                                              u"iframe",  u"noembed",  u"noframes", u"noscript"};
  return std::find(names.begin(), names.end(), name) != names.end();
}

// HTML elements that end SVG and MathML content where they appear (FONT only with a colour, face or size).
bool isBreakoutElement(const ScriptScanTag& tag, std::u16string_view text) {
  static constexpr std::array<std::u16string_view, 45> names = {
      u"b",    u"big",     u"blockquote", u"body",   u"br",     u"center", u"code",  u"dd",   u"div",  u"dl",
      u"dt",   u"em",      u"embed",      u"h1",     u"h2",     u"h3",     u"h4",    u"h5",   u"h6",   u"head",
      u"hr",   u"i",       u"img",        u"li",     u"listing", u"menu",  u"meta",  u"nobr", u"ol",   u"p",
      u"pre",  u"ruby",    u"s",          u"small",  u"span",   u"strong", u"strike", u"sub", u"sup",  u"table",
      u"tt",   u"u",       u"ul",         u"var",    u"plaintext"};
  if (tag.name == u"font") {
    for (const TagAttribute& attribute : tag.attributes) {
      const std::u16string name = lowerAsciiString(text.substr(attribute.start, attribute.nameEnd - attribute.start));
      if (name == u"color" || name == u"face" || name == u"size") return true;
    }
    return false;
  }
  return std::find(names.begin(), names.end(), tag.name) != names.end();
}

enum class Space { html, svg, math };

// Elements of SVG or MathML whose content is HTML again.
bool isIntegrationPoint(const ScriptScanTag& tag, std::u16string_view text, Space space) {
  if (space == Space::svg) return tag.name == u"foreignobject" || tag.name == u"desc" || tag.name == u"title";
  if (tag.name == u"mi" || tag.name == u"mo" || tag.name == u"mn" || tag.name == u"ms" || tag.name == u"mtext") {
    return true;
  }
  if (tag.name != u"annotation-xml") return false;
  for (const TagAttribute& attribute : tag.attributes) {
    if (lowerAsciiString(text.substr(attribute.start, attribute.nameEnd - attribute.start)) != u"encoding") continue;
    std::u16string value = lowerAsciiString(text.substr(attribute.valueStart, attribute.end - attribute.valueStart));
    if (!value.empty() && (value.front() == u'"' || value.front() == u'\'')) value = value.substr(1, value.size() - 2);
    return value == u"text/html" || value == u"application/xhtml+xml";
  }
  return false;
}

// The "<" of the first "</name" followed by white space, "/" or ">" at or after `from`; npos when none.
size_t findEndTag(std::u16string_view text, size_t from, std::u16string_view name) {
  for (size_t i = text.find(u"</", from); i != npos; i = text.find(u"</", i + 2)) {
    const size_t after = i + 2 + name.size();
    if (equalsIgnoreCase(text, i + 2, name) &&
        (after >= text.size() || isAsciiWhitespace(text[after]) || text[after] == u'/' || text[after] == u'>')) {
      return i;
    }
  }
  return npos;
}

constexpr int kMaxSrcdocDepth = 4;

std::u16string cleanDocument(std::u16string_view html, int depth);

class Guard {
 public:
  Guard(std::u16string_view text, bool flat, int depth) : text_(text), flat_(flat), depth_(depth) {}

  std::u16string run() {
    const size_t n = text_.size();
    size_t i = 0;
    while (i < n) {
      const size_t j = text_.find(u'<', i);
      if (j == npos || j + 1 >= n) break;
      const char16_t c = text_[j + 1];
      if (isAsciiLetter(c)) {
        i = startTag(j);
      } else if (c == u'/') {
        if (j + 2 < n && isAsciiLetter(text_[j + 2])) {
          const ScriptScanTag tag = scanTag(text_, j, true);
          endTag(tag.name);
          i = tag.end;
        } else {
          i = bogusComment(j + 2);
        }
      } else if (c == u'!') {
        i = declaration(j);
      } else if (c == u'?') {
        i = bogusComment(j + 2);
      } else {
        i = j + 1;
      }
    }
    return result();
  }

  // Reads a tag from every "<" and letter, wherever it stands: inside values, comments or text elements too.
  // A browser whose reading of the page differs from ours still finds every tag at one of these places, and
  // a tag read from its "<" on is read the same in every context. Removes what run() would remove, except
  // that a SCRIPT start tag goes alone. Each tag read takes from `budget`; false when it ran out.
  //
  // A "<" inside a tag often starts a tag that reads on as the outer one: once its reading stands where the
  // outer tag's reading stood before an attribute name, the same attributes follow up to the same end. Those
  // places of tags that kept all their attributes are remembered, and a tag that reaches one is checked up to
  // there only, so that text like "<a <a <a ..." is read about once and not once from every "<".
  bool runEverywhere(std::u16string& cleaned, size_t& budget) {
    const size_t n = text_.size();
    KnownPlaces known;
    size_t nameFrom = 0, nameEnd = 0;  // the first name delimiter at or after nameFrom is nameEnd
    for (size_t j = text_.find(u'<'); j != npos && j + 1 < n; j = text_.find(u'<', std::max(j + 1, copied_))) {
      if (!isAsciiLetter(text_[j + 1])) continue;
      // Where the tag's name ends, found once for a run of "<" in one name ("<a<a<a").
      if (j + 1 < nameFrom || j + 1 > nameEnd) {
        nameEnd = j + 1;
        while (nameEnd < n && !isAsciiWhitespace(text_[nameEnd]) && text_[nameEnd] != u'/' && text_[nameEnd] != u'>') {
          ++nameEnd;
        }
      }
      nameFrom = j + 1;
      if (const auto place = known.find(nameEnd); place != known.end()) {
        if (nameEnd - (j + 1) == 6 && equalsIgnoreCase(text_, j + 1, u"script")) {
          writeUpTo(j);
          copied_ = place->second;
        }
        continue;
      }
      ScriptScanTag tag = scanTag(text_, j, false, &known);
      size_t cost = (tag.attributes.empty() ? tag.nameEnd : tag.attributes.back().end) - j;
      if (tag.name != u"script" && tag.joined && wouldDropAttributes(tag)) {
        // The tag is written anew: it needs all its attributes.
        tag = scanTag(text_, j, false);
        cost += tag.end - j;
      }
      if (cost > budget) return false;
      budget -= cost;
      if (tag.name == u"script") {
        writeUpTo(j);
        copied_ = tag.end;
      } else if (!cleanAttributes(tag)) {
        known.emplace(tag.nameEnd, tag.end);
        for (const TagAttribute& attribute : tag.attributes) known.emplace(attribute.end, tag.end);
      }
    }
    cleaned = result();
    return true;
  }

 private:
  std::u16string result() {
    if (!changed_) return std::u16string(text_);
    out_.append(text_.substr(copied_));
    return std::move(out_);
  }

  void writeUpTo(size_t position) {
    out_.append(text_.substr(copied_, position - copied_));
    copied_ = position;
    changed_ = true;
  }

  bool foreign() const { return !flat_ && !context_.empty() && context_.back().second != Space::html; }

  size_t bogusComment(size_t from) {
    const size_t close = text_.find(u'>', from);
    return close == npos ? text_.size() : close + 1;
  }

  size_t declaration(size_t j) {
    const size_t n = text_.size();
    if (equalsIgnoreCase(text_, j + 2, u"--")) {
      if (j + 4 < n && text_[j + 4] == u'>') return j + 5;
      if (j + 5 < n && text_[j + 4] == u'-' && text_[j + 5] == u'>') return j + 6;
      // The first "-->" or "--!>"; one search, so that many comments cost no more than one.
      for (size_t k = text_.find(u"--", j + 4); k != npos; k = text_.find(u"--", k + 1)) {
        if (k + 2 < n && text_[k + 2] == u'>') return k + 3;
        if (k + 3 < n && text_[k + 2] == u'!' && text_[k + 3] == u'>') return k + 4;
      }
      return n;
    }
    if (foreign() && text_.substr(j + 2).starts_with(u"[CDATA[")) {
      const size_t close = text_.find(u"]]>", j + 9);
      return close == npos ? n : close + 3;
    }
    return bogusComment(j + 2);
  }

  void endTag(const std::u16string& name) {
    if (flat_) return;
    if (foreign() && (name == u"p" || name == u"br")) {
      context_.clear();
      return;
    }
    for (size_t k = context_.size(); k > 0; --k) {
      if (context_[k - 1].first == name) {
        context_.resize(k - 1);
        return;
      }
    }
  }

  size_t startTag(size_t j) {
    const ScriptScanTag tag = scanTag(text_, j, false);
    if (tag.name == u"script") return removeScript(tag);
    cleanAttributes(tag);
    if (flat_ || !tag.closed) return tag.end;

    if (foreign() && isBreakoutElement(tag, text_)) context_.clear();
    const bool opens = !tag.selfClosing;
    if (foreign()) {
      const Space space = context_.back().second;
      if (isIntegrationPoint(tag, text_, space)) {
        if (opens) context_.emplace_back(tag.name, Space::html);
      } else if (tag.name == u"svg" || tag.name == u"math") {
        if (opens) context_.emplace_back(tag.name, tag.name == u"svg" ? Space::svg : Space::math);
      }
      return tag.end;
    }
    // Inside MathML text elements these two stay MathML.
    if (!context_.empty() && (tag.name == u"mglyph" || tag.name == u"malignmark")) {
      if (opens) context_.emplace_back(tag.name, Space::math);
      return tag.end;
    }
    if (tag.name == u"svg" || tag.name == u"math") {
      if (opens) context_.emplace_back(tag.name, tag.name == u"svg" ? Space::svg : Space::math);
      return tag.end;
    }
    if (tag.name == u"plaintext") return checkContent(tag.end, text_.size());
    if (isTextElement(tag.name)) {
      const size_t close = findEndTag(text_, tag.end, tag.name);
      return checkContent(tag.end, close == npos ? text_.size() : close);
    }
    return tag.end;
  }

  // Content that a browser may read as text or as markup: checked as markup, then passed as text.
  size_t checkContent(size_t from, size_t to) {
    const std::u16string_view content = text_.substr(from, to - from);
    std::u16string cleaned = Guard(content, true, depth_).run();
    if (cleaned != content) {
      writeUpTo(from);
      out_ += cleaned;
      copied_ = to;
    }
    return to;
  }

  // The element goes from its start tag through its end tag (or to the end of the text); "<script/>" is
  // empty only inside SVG and MathML.
  size_t removeScript(const ScriptScanTag& tag) {
    size_t end = text_.size();
    if (tag.closed && tag.selfClosing && foreign()) {
      end = tag.end;
    } else if (tag.closed) {
      const size_t close = findEndTag(text_, tag.end, u"script");
      if (close != npos) end = scanTag(text_, close, true).end;
    }
    writeUpTo(tag.start);
    copied_ = end;
    return end;
  }

  // What becomes of one attribute: kept as written (true), or dropped or replaced (false; the replacement,
  // a cleaned srcdoc document, goes to `replacement`, else it stays empty).
  bool keepsAttribute(const TagAttribute& attribute, std::u16string& replacement) {
    const std::u16string_view name = text_.substr(attribute.start, attribute.nameEnd - attribute.start);
    const std::u16string_view written = text_.substr(attribute.valueStart, attribute.end - attribute.valueStart);
    const std::u16string_view value = dequoted(written);
    if (IsScriptHandlerAttributeName(name) || IsJavaScriptURL(value)) return false;
    if (name.size() == 6 && equalsIgnoreCase(name, 0, u"srcdoc") && !written.empty()) {
      if (depth_ >= kMaxSrcdocDepth) return false;
      const std::u16string document = HTMLEntityToString(value);
      const std::u16string cleaned = cleanDocument(document, depth_ + 1);
      if (cleaned != document) {
        replacement = std::u16string(name) + u"=\"" + escapeForDoubleQuotes(cleaned) + u"\"";
        return false;
      }
    }
    return true;
  }

  bool wouldDropAttributes(const ScriptScanTag& tag) {
    std::u16string replacement;
    for (const TagAttribute& attribute : tag.attributes) {
      if (!keepsAttribute(attribute, replacement)) return true;
    }
    return false;
  }

  // True when the tag was written anew without some of its attributes.
  bool cleanAttributes(const ScriptScanTag& tag) {
    // The attributes kept are listed only from the first one that is not: most tags keep them all.
    std::vector<std::u16string> kept;
    bool dropped = false;
    for (size_t i = 0; i < tag.attributes.size(); ++i) {
      const TagAttribute& attribute = tag.attributes[i];
      std::u16string replacement;
      if (keepsAttribute(attribute, replacement)) {
        if (dropped) kept.emplace_back(text_.substr(attribute.start, attribute.end - attribute.start));
        continue;
      }
      if (!dropped) {
        for (size_t k = 0; k < i; ++k) {
          kept.emplace_back(text_.substr(tag.attributes[k].start, tag.attributes[k].end - tag.attributes[k].start));
        }
        dropped = true;
      }
      if (!replacement.empty()) kept.push_back(std::move(replacement));
    }
    if (!dropped) return false;
    writeUpTo(tag.start);
    out_.append(text_.substr(tag.start, tag.nameEnd - tag.start));
    for (const std::u16string& attribute : kept) {
      out_.push_back(u' ');
      out_ += attribute;
    }
    if (tag.selfClosing) {
      out_ += u"/>";
    } else if (tag.closed) {
      out_.push_back(u'>');
    }
    copied_ = tag.end;
    return true;
  }

  std::u16string_view text_;
  bool flat_;
  int depth_;
  std::u16string out_;
  size_t copied_ = 0;
  bool changed_ = false;
  // Open SVG and MathML elements and their HTML integration points.
  std::vector<std::pair<std::u16string, Space>> context_;
};

// Appends the character of a reference at `i` ("&" there) and answers the position behind it; npos when it is
// not one of the references that can spell a scheme.
size_t decodeSchemeReference(std::u16string_view text, size_t i, std::u16string& out) {
  const size_t n = text.size();
  size_t k = i + 1;
  if (k < n && text[k] == u'#') {
    ++k;
    const bool hex = k < n && (text[k] == u'x' || text[k] == u'X');
    if (hex) ++k;
    const size_t digitsStart = k;
    uint32_t code = 0;
    for (int digit; k < n && (digit = digitValue(text[k], hex)) >= 0; ++k) {
      code = std::min<uint32_t>(code * (hex ? 16 : 10) + static_cast<uint32_t>(digit), 0x110000);
    }
    if (k == digitsStart) return npos;
    if (k < n && text[k] == u';') ++k;
    out.push_back(code < 0x10000 ? static_cast<char16_t>(code) : u'\uFFFD');
    return k;
  }
  static constexpr std::array<std::pair<std::u16string_view, char16_t>, 3> names = {
      {{u"colon", u':'}, {u"Tab", u'\t'}, {u"NewLine", u'\n'}}};
  for (const auto& [name, character] : names) {
    if (text.substr(k).starts_with(name)) {
      k += name.size();
      if (k < n && text[k] == u';') ++k;
      out.push_back(character);
      return k;
    }
  }
  return npos;
}

}  // namespace

bool IsScriptHandlerAttributeName(std::u16string_view name) {
  return name.size() > 2 && toLowerAscii(name[0]) == u'o' && toLowerAscii(name[1]) == u'n';
}

bool IsJavaScriptURL(std::u16string_view value) {
  static constexpr std::u16string_view scheme = u"javascript:";
  size_t matched = 0;
  std::u16string decoded;
  for (size_t i = 0; i < value.size();) {
    decoded.clear();
    const size_t next = value[i] == u'&' ? decodeSchemeReference(value, i, decoded) : npos;
    if (next == npos) {
      decoded.push_back(value[i]);
      ++i;
    } else {
      i = next;
    }
    for (const char16_t c : decoded) {
      if (c <= u' ') continue;
      if (toLowerAscii(c) != scheme[matched]) return false;
      if (++matched == scheme.size()) return true;
    }
  }
  return false;
}

namespace {

std::u16string cleanDocument(std::u16string_view html, int depth) {
  // A removal can join the text around it into new markup ("<" and "script>" around a removed element), so
  // the text is read again until nothing changes, first as a browser reads it, then from every "<".
  constexpr int kMaxPasses = 32;
  // Real pages read each tag about once from every "<"; text built to be read over and over is not shown
  // as markup.
  size_t budget = 16 * html.size() + 65536;
  std::u16string text(html);
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    std::u16string cleaned = Guard(text, false, depth).run();
    if (cleaned == text && !Guard(text, false, depth).runEverywhere(cleaned, budget)) break;
    if (cleaned == text) return text;
    text = std::move(cleaned);
  }
  std::u16string shown;
  shown.reserve(text.size() + text.size() / 8);
  for (const char16_t c : text) {
    if (c == u'<') {
      shown += u"&lt;";
    } else {
      shown.push_back(c);
    }
  }
  return shown;
}

}  // namespace

std::u16string RemoveHTMLScripts(std::u16string_view html) { return cleanDocument(html, 0); }

}  // namespace vd

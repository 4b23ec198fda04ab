/*
 * Cuts HTML text into tokens and hands each to a handler as it is read, without building a tree.
 * Parse resets the parser and runs a Scanner, whose loop notes where a token starts and sends it
 * to the markup or the text reader; these move the parser's position behind what they read, set
 * the token's kind and length, then fire the event. White-space state carried from tag to text
 * decides whether the next run keeps its leading space. The attribute list, text run and DOCTYPE
 * functions hold what the handlers receive and can write it back as HTML. Tag names are kept in
 * UTF-8 and converted at the edges.
 */
#include "lib/text/htmlReader.h"

#include <algorithm>
#include <cstring>

#include "lib/common/vdExceptionHooks.h"
#include "lib/text/textCharClasses.h"
#include "platform/CodePage.h"

namespace vd {
namespace {

using textchars::asciiEqualNoCase;
using textchars::isAsciiDigit;
using textchars::isAsciiLetter;
using textchars::isAsciiWhitespace;
using textchars::isQuoteChar;

template <class Char>
using CharView = std::basic_string_view<Char>;

// ASCII only. The first other character ends the name, and a token that starts with one is passed
// over by readAttributes as no attribute at all.
bool isAttributeNameChar(char16_t c) {
  return isAsciiLetter(c) || isAsciiDigit(c) || c == u'-' || c == u':' || c == u'_';
}
// The character after "<" that makes it markup rather than text.
bool startsMarkup(char16_t c) { return c == u'!' || c == u'/' || c == u'?' || isAsciiLetter(c); }

// The cast keeps the low byte, so U+0141 would come out as "A" (0x41). Callers must rule out
// characters above 0x7F themselves, as tagNameAt and appendUtf8Name do.
char upperAscii(char16_t c) { return static_cast<char>(c >= u'a' && c <= u'z' ? c - 32 : c); }
// readAttributes passes it characters that isAttributeNameChar accepted, so the narrowing loses
// nothing there.
char lowerAscii(char16_t c) { return static_cast<char>(c >= u'A' && c <= u'Z' ? c + 32 : c); }

size_t skipSpace(std::u16string_view text, size_t i) {
  while (i < text.size() && isAsciiWhitespace(text[i])) ++i;
  return i;
}

// The bound is checked first because substr throws when its start lies behind the end. Near the
// end substr gives a shorter piece, which compares unequal.
bool startsWithAt(std::u16string_view text, size_t at, std::u16string_view what) {
  return at <= text.size() && text.substr(at, what.size()) == what;
}

// Appends the name in UTF-8 (a lone surrogate as its own three bytes), ASCII letters upper-cased on request.
void appendUtf8Name(std::string& out, std::u16string_view name, bool upper) {
  for (size_t i = 0; i < name.size(); ++i) {
    char32_t c = name[i];
    if (c < 0x80) {
      out.push_back(upper ? upperAscii(static_cast<char16_t>(c)) : static_cast<char>(c));
      continue;
    }
    // A surrogate pair becomes one code point and `++i` consumes its second half: D83D DE00 gives
    // 0x10000 + 0xF400 + 0x200 = 0x1F600, written as F0 9F 98 80. A half without its partner falls
    // through to the three-byte form.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < name.size() && name[i + 1] >= 0xDC00 && name[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(name[++i]) - 0xDC00);
    }
    // Each branch writes the lead byte and the middle bytes; the last six bits are the same for
    // the three lengths and follow below. U+00E9 gives C3 here and A9 there.
    if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | c >> 6));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | c >> 12));
      out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | c >> 18));
      out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
    }
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string narrow(std::u16string_view text, bool upper) {
  std::string out;
  appendUtf8Name(out, text, upper);
  return out;
}

// The three bytes appendUtf8Name gives a lone surrogate (ED A0..BF 80..BF), which UTF-8 itself does not allow.
bool isEncodedSurrogate(std::string_view text, size_t at) {
  // ED followed by 80..9F is an ordinary character below U+D800; the mask 0xE0 lets through only
  // A0..BF as second byte, which is the surrogate range.
  return at + 2 < text.size() && static_cast<unsigned char>(text[at]) == 0xED &&
         (static_cast<unsigned char>(text[at + 1]) & 0xE0) == 0xA0 &&
         (static_cast<unsigned char>(text[at + 2]) & 0xC0) == 0x80;
}

// The inverse of appendUtf8Name: UTF-8, with a lone surrogate's three bytes back as that surrogate, so that a
// name read, kept and written is the name that was read (and a document writes what it reads back).
std::u16string widen(std::string_view text) {
  // For pure ASCII a byte and a UTF-16 unit have the same value, so the usual names skip the
  // converter.
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return {text.begin(), text.end()};
  }
  std::u16string out;
  size_t from = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (!isEncodedSurrogate(text, i)) continue;
    // The stretch before the surrogate is converted on its own, so the converter is never given
    // the three bytes that are not valid UTF-8.
    out += platform::toWide(text.substr(from, i - from), platform::CP_UTF8);
    // Puts the low six bits of the two trailing bytes behind 0xD000: ED A0 80 gives 0xD000 | 0x20
    // << 6 = D800, and ED BF BF gives DFFF.
    out.push_back(static_cast<char16_t>(0xD000 | (static_cast<unsigned char>(text[i + 1]) & 0x3F) << 6 |
                                        (static_cast<unsigned char>(text[i + 2]) & 0x3F)));
    // Two here and one from the loop pass the three bytes; `from` then marks the first byte not
    // yet converted.
    i += 2;
    from = i + 1;
  }
  out += platform::toWide(text.substr(from), platform::CP_UTF8);
  return out;
}

// The comment from "<!--" at `position`: `contentEnd` is where its text ends and `position` moves behind it.
template <class Char>
bool skipComment(CharView<Char> text, size_t& position, size_t& contentEnd, THTMLCommentEnds<Char>* ends) {
  static constexpr Char kDashes[] = {Char('-'), Char('-'), Char('>')};
  // The search starts behind the opening dashes, so they cannot serve as the closing ones too. For
  // "<!--a-->" at 0 it finds 5, so the content ends at 5 and the position moves to 8.
  const size_t from = std::min(position + 4, text.size());
  size_t close = ends != nullptr ? ends->FindDashes(text, from) : text.find(CharView<Char>(kDashes, 3), from);
  if (close != CharView<Char>::npos) {
    contentEnd = close;
    position = close + 3;
    return true;
  }
  // Without a closing "-->" the comment ends at the first ">" instead. When that is missing too,
  // the answer is false and `position` and `contentEnd` keep their values; callers rely on this to
  // go on from the old place.
  close = ends != nullptr ? ends->FindBracket(text, from) : text.find(Char('>'), from);
  if (close == CharView<Char>::npos) return false;
  contentEnd = close;
  position = close + 1;
  return true;
}

// Passes a quoted string whose opening quote is at `position`, which must be inside the text. A
// string that is never closed runs to the end of the text.
template <class Char>
void skipQuoted(CharView<Char> text, size_t& position) {
  const Char quote = text[position];
  size_t j = position + 1;
  for (;;) {
    j = text.find(quote, j);
    if (j == CharView<Char>::npos) {
      position = text.size();
      return;
    }
    // A doubled quote stands for one quote inside the string. In "a""b" with its outer quotes, the
    // pair at 2 and 3 is stepped over and the string ends at the quote at 5, leaving the position
    // at 6.
    if (j + 1 < text.size() && text[j + 1] == quote) {
      j += 2;
      continue;
    }
    position = j + 1;
    return;
  }
}

// The tag name compared without regard to case, then ">" or white space.
bool tagNameAt(std::u16string_view text, size_t at, std::string_view name) {
  // `at` must not lie behind the end, or the unsigned subtraction wraps. At least one character
  // has to follow the name, so a name that is the very end of the text does not match.
  if (text.size() - at <= name.size()) return false;
  for (size_t k = 0; k < name.size(); ++k) {
    // The test against 0x7F rejects characters whose low byte happens to equal the expected
    // letter, since upperAscii drops the high byte.
    if (upperAscii(text[at + k]) != upperAscii(static_cast<unsigned char>(name[k])) || text[at + k] > 0x7F) {
      return false;
    }
  }
  const char16_t after = text[at + name.size()];
  return after == u'>' || isAsciiWhitespace(after);
}

// Unknown tags count as inline, so an accepted unknown tag in the middle of a sentence does not
// reset the white-space state. Whatever is not listed is treated as a block; updateWhiteSpaceState
// gives HR and IMG rules of their own.
bool isInlineTag(uint8_t tag) {
  switch (tag) {
    case htmlTagUnknown: case htmlTagA: case htmlTagABBR: case htmlTagACRONYM: case htmlTagAPPLET:
    case htmlTagB: case htmlTagBDO: case htmlTagBIG: case htmlTagBUTTON: case htmlTagCAPTION: case htmlTagCITE:
    case htmlTagCODE: case htmlTagDFN: case htmlTagDT: case htmlTagEM: case htmlTagFONT: case htmlTagI:
    case htmlTagKBD: case htmlTagLABEL: case htmlTagLEGEND: case htmlTagMAP: case htmlTagOBJECT: case htmlTagQ:
    case htmlTagS: case htmlTagSAMP: case htmlTagSCRIPT: case htmlTagSELECT: case htmlTagSMALL:
    case htmlTagSPAN: case htmlTagSTRIKE: case htmlTagSTRONG: case htmlTagSUB: case htmlTagSUP:
    case htmlTagTEXTAREA: case htmlTagTT: case htmlTagU: case htmlTagVAR: case htmlTagBASEFONT: case htmlTagBR:
    case htmlTagIMG: case htmlTagINPUT: case htmlTagISINDEX:
      return true;
    default:
      return false;
  }
}

struct DocTypeVariant {
  const char* name;
  uint8_t number;
};
// Compared with the whole last word of the label in any letter case; the spelling here is the one
// stored and written back.
constexpr DocTypeVariant kDocTypeVariants[] = {{"Frameset", 1}, {"Strict", 2}, {"Transitional", 3}};

}  // namespace

// ---- Attributes -------------------------------------------------------------------------------------------

void THTMLAttributeList::AddParsed(int number, std::string_view name, std::u16string_view valueText) {
  // The entry is added first and its value parsed in place. `valueText` is the value with its
  // quotes, if it had any, and is empty for an attribute without "=".
  THTMLAttribute& attribute = items_.emplace_back();
  attribute.number = static_cast<uint8_t>(number);
  attribute.name = std::string(name);
  ParseHTMLAttributeValue(number, valueText, attribute.value);
}

void THTMLAttributeList::Add(int number, std::string_view name, const THTMLAttributeValue& value) {
  items_.push_back({static_cast<uint8_t>(number), std::string(name), value});
}

// With duplicate attributes the first one wins, here and in IndexOfNumber. -1 means not found.
int THTMLAttributeList::IndexOfName(std::string_view name) const {
  for (size_t i = 0; i < items_.size(); ++i) {
    if (asciiEqualNoCase(items_[i].name, name)) return static_cast<int>(i);
  }
  return -1;
}

int THTMLAttributeList::IndexOfNumber(int number) const {
  for (size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].number == number) return static_cast<int>(i);
  }
  return -1;
}

bool THTMLAttributeList::HasAnyOf(std::initializer_list<int> numbers) const {
  return std::any_of(items_.begin(), items_.end(), [&](const THTMLAttribute& attribute) {
    return std::find(numbers.begin(), numbers.end(), attribute.number) != numbers.end();
  });
}

// Takes the -1 of a failed lookup as it is: any index out of range gives false and leaves `value`
// as it was, which is what lets GetValueByNumber chain the two calls.
bool THTMLAttributeList::GetValue(int index, THTMLAttributeValue& value) const {
  if (index < 0 || index >= Count()) return false;
  value = items_[static_cast<size_t>(index)].value;
  return true;
}

bool THTMLAttributeList::GetValueByNumber(int number, THTMLAttributeValue& value) const {
  return GetValue(IndexOfNumber(number), value);
}

void THTMLAttributeList::WriteTo(TWideCharCollection& builder) const {
  for (const THTMLAttribute& attribute : items_) {
    builder.AppendChar(u' ');
    builder.Append(widen(attribute.name));
    // An empty value text is written as the bare name, without "=".
    if (attribute.value.text.empty()) continue;
    builder.AppendChar(u'=');
    builder.Append(HTMLAttributeValueToWideString(attribute.value));
  }
}

// ---- Text runs --------------------------------------------------------------------------------------------

THTMLWhiteSpaceMode HTMLWhiteSpaceModeFromCSSKeyword(int keyword) {
  switch (keyword) {
    case cssKwPre: return htmlWsPre;
    case cssKwNowrap: return htmlWsNowrap;
    case cssKwPreWrap: return htmlWsPreWrap;
    case cssKwPreLine: return htmlWsPreLine;
    default: return htmlWsNormal;
  }
}

// The parser uses one run again for many texts, so each setting has to go back to its start. A
// `prepared_` left true would make Prepare skip the next text.
void THTMLTextData::Clear() {
  TWideCharCollection::Clear();
  mode_ = htmlWsNormal;
  keepLeadingSpace_ = false;
  prepared_ = false;
  lines_.clear();
}

void THTMLTextData::Assign(const THTMLTextData& other) {
  if (&other == this) return;
  TWideCharCollection::Assign(&other);
  mode_ = other.mode_;
  keepLeadingSpace_ = other.keepLeadingSpace_;
  // `lines_` holds offsets into the prepared characters, so the flag, the lines and the text have
  // to be copied together.
  prepared_ = other.prepared_;
  lines_ = other.lines_;
}

// Exchanges the buffer and growth fields of the base along with its own, without copying
// characters. The line offsets stay with the buffer that they index.
void THTMLTextData::Swap(THTMLTextData& other) noexcept {
  std::swap(data_, other.data_);
  std::swap(capacity_, other.capacity_);
  std::swap(count_, other.count_);
  std::swap(growthStep_, other.growthStep_);
  std::swap(lastGrowth_, other.lastGrowth_);
  std::swap(mode_, other.mode_);
  std::swap(keepLeadingSpace_, other.keepLeadingSpace_);
  std::swap(prepared_, other.prepared_);
  std::swap(lines_, other.lines_);
}

// `n` is the total number of characters, not an addition. With `capacity_` 11, n = 10 returns at
// once and n = 11 allocates 12. The new buffer is uninitialized beyond the `count_` characters
// copied.
void THTMLTextData::ReserveExact(int64_t n) {
  if (n < capacity_) return;
  // One place more than the characters: a buffer grows when it would be full.
  auto room = std::make_unique_for_overwrite<char16_t[]>(static_cast<size_t>(n + 1));
  if (count_ > 0) std::memcpy(room.get(), data_.get(), static_cast<size_t>(count_) * sizeof(char16_t));
  data_ = std::move(room);
  capacity_ = n + 1;
}

void THTMLTextData::ShrinkToFit() {
  // Reallocates only when the unused room is worth the copy: more than a quarter of the text plus
  // 16. With 100 characters a capacity of 141 stays, while 142 is cut to 101.
  if (capacity_ - count_ <= count_ / 4 + 16) return;
  auto fitted = std::make_unique_for_overwrite<char16_t[]>(static_cast<size_t>(count_ + 1));
  if (count_ > 0) std::memcpy(fitted.get(), data_.get(), static_cast<size_t>(count_) * sizeof(char16_t));
  data_ = std::move(fitted);
  capacity_ = count_ + 1;
}

// Applies the white-space mode to the stored text itself, once, when the text is first needed. The
// modes without line breaks of their own collapse and return with `lines_` empty; pre and pre-wrap
// leave the characters alone, pre-line collapses first, and these three go on to build the line
// table. The mode and the leading-space flag must therefore be set before this runs.
void THTMLTextData::Prepare() {
  if (prepared_) return;
  prepared_ = true;
  lines_.clear();
  switch (mode_) {
    case htmlWsPre:
    case htmlWsPreWrap:
      break;
    case htmlWsPreLine:
      CollapseWhiteSpace(!keepLeadingSpace_, false, true);
      break;
    default:
      CollapseWhiteSpace(!keepLeadingSpace_, false, false);
      return;
  }
  const char16_t* text = Data();
  const int64_t count = Count();
  // An estimate to save reallocations; breaks written as a lone CR are not counted, and the vector
  // grows for them.
  lines_.reserve(static_cast<size_t>(std::count_if(text, text + count, [](char16_t c) { return c == u'\n'; })) + 1);
  int64_t lineStart = 0;
  for (int64_t i = 0; i < count; ++i) {
    const char16_t c = text[i];
    if (c != u'\r' && c != u'\n') continue;
    // A line is a start and a length without its break. "a\r\nb" gives {0, 1} and {3, 1}; "\n\n"
    // gives two empty lines, {0, 0} and {1, 0}, because two equal break characters are two breaks.
    lines_.push_back({lineStart, i - lineStart});
    // CR LF and LF CR are one break.
    if (i + 1 < count && (text[i + 1] == u'\r' || text[i + 1] == u'\n') && text[i + 1] != c) ++i;
    lineStart = i + 1;
  }
  // Text after the last break forms a final line. A break at the very end opens no further line,
  // and empty text has none.
  if (lineStart < count || lines_.empty()) {
    if (count > 0) lines_.push_back({lineStart, count - lineStart});
  }
}

// Not const: asking for the text prepares it, so what comes back already has its white space
// treated.
std::u16string THTMLTextData::GetText() {
  Prepare();
  return TWideCharCollection::GetText(true);
}

// Writes the prepared text, not the text as read, with special characters turned back into
// references.
void THTMLTextData::WriteTo(TWideCharCollection& builder) {
  builder.Append(StringToHTMLEntity(GetText(), false, true));
}

// ---- Document type ----------------------------------------------------------------------------------------

namespace {

// A quoted string whole, or a run up to white space, "/", "<" or ">"; nothing when the text is at one of
// these.
void readSystemIdentifier(std::u16string_view text, size_t& i, THTMLDocTypeStruct& docType) {
  const size_t n = text.size();
  if (i >= n || text[i] == u'/' || text[i] == u'<' || text[i] == u'>') return;
  const size_t start = i;
  if (isQuoteChar(text[i])) {
    ParseHTMLQuotedBlock(text, i);
  } else {
    while (i < n && !isAsciiWhitespace(text[i]) && !isQuoteChar(text[i]) && text[i] != u'/' && text[i] != u'<' &&
           text[i] != u'>') {
      ++i;
    }
  }
  // The quotes stay part of the stored string, so HTMLDocTypeToString can write it out unchanged.
  // On the early return above, the field stays as the caller cleared it.
  docType.systemIdentifier = text.substr(start, i - start);
}

}  // namespace

void ClearHTMLDocType(THTMLDocTypeStruct& docType) { docType = THTMLDocTypeStruct(); }

void ParseHTMLDocType(std::u16string_view text, size_t& position, THTMLDocTypeStruct& docType) {
  ClearHTMLDocType(docType);
  const size_t n = text.size();
  size_t i = std::min(position, n);
  // Reads from `i` up to a stop character and leaves `i` on it. The parts are read purely by the
  // order of these calls, so moving one changes what the later ones see.
  const auto run = [&](auto stops) {
    const size_t start = i;
    while (i < n && !stops(text[i])) ++i;
    return text.substr(start, i - start);
  };
  const auto wordStop = [](char16_t c) { return isAsciiWhitespace(c) || isQuoteChar(c) || c == u'<' || c == u'>'; };
  // Inside the public identifier "/" separates the parts; in the words before it, it is an
  // ordinary character.
  const auto partStop = [](char16_t c) {
    return isAsciiWhitespace(c) || isQuoteChar(c) || c == u'/' || c == u'<' || c == u'>';
  };
  const auto skipSlashes = [&] {
    while (i < n && text[i] == u'/') ++i;
  };

  docType.topElement = narrow(run(wordStop), true);
  i = skipSpace(text, i);
  docType.availability = narrow(run(wordStop), true);
  i = skipSpace(text, i);
  if (docType.availability == "SYSTEM") {
    // No public identifier: the quoted string is the system identifier.
    readSystemIdentifier(text, i, docType);
    position = i;
    return;
  }
  // Only the opening quote is passed, since the parts inside are read one by one; the closing
  // quote is passed after the language.
  if (i < n && isQuoteChar(text[i])) ++i;
  docType.registered = i < n && text[i] == u'+';
  while (i < n && (text[i] == u'+' || text[i] == u'-' || text[i] == u'/')) ++i;
  docType.owner = narrow(run(partStop), false);
  skipSlashes();
  docType.keyword = narrow(run(partStop), false);
  i = skipSpace(text, i);
  // A label may hold spaces, as "HTML 4.01 Strict" does, so white space is no stop here and is
  // trimmed at the end instead.
  std::u16string_view label =
      run([](char16_t c) { return isQuoteChar(c) || c == u'/' || c == u'<' || c == u'>'; });
  while (!label.empty() && isAsciiWhitespace(label.back())) label.remove_suffix(1);
  const size_t lastSpace = label.find_last_of(u" \t\r\n\f");
  // A label of one word starts at 0; if that word is a variant, the label ends up empty.
  const size_t wordStart = lastSpace == std::u16string_view::npos ? 0 : lastSpace + 1;
  const std::string lastWord = narrow(label.substr(wordStart), false);
  for (const DocTypeVariant& variant : kDocTypeVariants) {
    if (!asciiEqualNoCase(lastWord, variant.name)) continue;
    docType.variant = variant.name;
    docType.variantNumber = variant.number;
    // The variant is cut off so that it is held once; HTMLDocTypeToString adds it again behind the
    // label.
    label = label.substr(0, wordStart);
    while (!label.empty() && isAsciiWhitespace(label.back())) label.remove_suffix(1);
    break;
  }
  docType.label = narrow(label, false);
  skipSlashes();
  docType.language = narrow(run([](char16_t c) { return !isAsciiLetter(c); }), true);
  i = skipSpace(text, i);
  if (i < n && isQuoteChar(text[i])) ++i;
  i = skipSpace(text, i);
  readSystemIdentifier(text, i, docType);
  // The position is left behind the system identifier, not behind ">"; the tokenizer passes the
  // rest of the declaration.
  position = i;
}

// Gives what stands between "<!DOCTYPE " and ">", or nothing when no top element was read. The top
// element, availability and language were upper-cased on reading, so "html" comes back as "HTML".
std::u16string HTMLDocTypeToString(const THTMLDocTypeStruct& docType) {
  if (docType.topElement.empty()) return {};
  // "<!DOCTYPE html>" and the SYSTEM form have no public identifier; printing an empty one would make the
  // declaration a different one.
  if (docType.availability.empty()) return widen(docType.topElement);
  if (docType.availability == "SYSTEM") {
    std::u16string result = widen(docType.topElement + " SYSTEM");
    if (!docType.systemIdentifier.empty()) result += u' ' + docType.systemIdentifier;
    return result;
  }
  std::string out = docType.topElement + ' ' + docType.availability + " \"" + (docType.registered ? '+' : '-') +
                    "//" + docType.owner + "//" + docType.keyword + ' ' + docType.label;
  // No space before a missing variant: the public identifier must read as it was written.
  if (!docType.variant.empty()) out += ' ' + docType.variant;
  out += "//" + docType.language + '"';
  std::u16string result = widen(out);
  if (!docType.systemIdentifier.empty()) {
    result += u' ';
    result += docType.systemIdentifier;
  }
  return result;
}

// ---- Block skippers ---------------------------------------------------------------------------------------

template <class Char>
size_t THTMLCommentEnds<Char>::find(std::basic_string_view<Char> text, size_t from, bool dashes, Found& last) {
  // Remembers the last search in `last`, because a text with many unclosed comments would
  // otherwise be searched to its end for each of them. After a search from 10 that found 50, a
  // call from 20 is answered at once and one from 51 searches again; after one that found nothing,
  // any call from 10 on is answered at once. One object must serve one text only, and each `last`
  // one value of `dashes`, as neither is compared.
  static constexpr Char kDashes[] = {Char('-'), Char('-'), Char('>')};
  constexpr size_t npos = std::basic_string_view<Char>::npos;
  // A search from an earlier place that found nothing, or found a place at or behind `from`, still holds.
  if (last.searchedFrom == npos || from < last.searchedFrom || (last.at != npos && from > last.at)) {
    last.at = dashes ? text.find(std::basic_string_view<Char>(kDashes, 3), from) : text.find(Char('>'), from);
    last.searchedFrom = from;
  }
  return last.at;
}
// The member is defined in this source file, so the two character types have to be instantiated
// here for other sources to link.
template class THTMLCommentEnds<char>;
template class THTMLCommentEnds<char16_t>;

// The check is needed because skipQuoted reads the character at `position` before anything else.
// At the end of the text the call does nothing.
void ParseHTMLQuotedBlock(std::u16string_view text, size_t& position) {
  if (position < text.size()) skipQuoted(text, position);
}
void ParseHTMLQuotedBlock(std::string_view text, size_t& position) {
  if (position < text.size()) skipQuoted(text, position);
}

bool ParseHTMLCommentBlock(std::u16string_view text, size_t& position, THTMLCommentEnds<char16_t>* ends) {
  size_t contentEnd = 0;
  return skipComment(text, position, contentEnd, ends);
}
bool ParseHTMLCommentBlock(std::string_view text, size_t& position, THTMLCommentEnds<char>* ends) {
  size_t contentEnd = 0;
  return skipComment(text, position, contentEnd, ends);
}

// Finds "<", `lead`, then the name, starting at `position`. Quoted strings and comments are passed
// whole, so a closing tag inside quotes in a script does not end the block. When found, `tagStart`
// is the "<" and `position` lies behind the next ">", or at the end if there is none; when not,
// both are the end of the text.
bool SearchTag(std::u16string_view text, size_t& position, char16_t lead, std::string_view tagName,
               size_t& tagStart, THTMLCommentEnds<char16_t>* ends) {
  const size_t n = text.size();
  size_t i = std::min(position, n);
  while (i < n) {
    const char16_t c = text[i];
    if (isQuoteChar(c)) {
      ParseHTMLQuotedBlock(text, i);
      continue;
    }
    if (c != u'<') {
      ++i;
      continue;
    }
    if (startsWithAt(text, i, u"<!--")) {
      size_t after = i;
      // A comment with no end leaves `after` unused, and the search goes on one character further
      // as in ordinary text.
      if (ParseHTMLCommentBlock(text, after, ends)) {
        i = after;
        continue;
      }
    }
    if (i + 1 < n && text[i + 1] == lead && tagNameAt(text, i + 2, tagName)) {
      tagStart = i;
      const size_t close = text.find(u'>', i + 2 + tagName.size());
      position = close == std::u16string_view::npos ? n : close + 1;
      return true;
    }
    ++i;
  }
  tagStart = n;
  position = n;
  return false;
}

// `tagName` comes without the slash. In "x</style >y" searched from 0, STYLE gives `tagStart` 1
// and `position` 10.
bool SearchCloseTag(std::u16string_view text, size_t& position, std::string_view tagName, size_t& tagStart,
                    THTMLCommentEnds<char16_t>* ends) {
  return SearchTag(text, position, u'/', tagName, tagStart, ends);
}

std::string UpperCaseTagName(std::u16string_view name) { return narrow(name, true); }

std::u16string TagNameToWide(std::string_view name) { return widen(name); }

// ---- Tokenizer --------------------------------------------------------------------------------------------

// One run over the tokenizer's text; positions are the tokenizer's own, so handlers see them.
class THTMLParser::Scanner {
 public:
  // `n_` is computed from `text_`, so `text_` must stay declared before it. The view is taken
  // once, so the parser's text must not be replaced or released while a run is going on.
  explicit Scanner(THTMLParser& parser) : p_(parser), text_(parser.text_), n_(text_.size()) {}

  void run() {
    size_t& pos = p_.position_;
    while (pos < n_) {
      p_.tokenStart_ = pos;
      // "<" opens markup only before "!", "/", "?" or a letter; in "a<3" it is text. Both readers
      // must move the position forward, or this loop would not end.
      if (text_[pos] == u'<' && pos + 1 < n_ && startsMarkup(text_[pos + 1])) {
        markup();
      } else {
        textRun();
      }
    }
  }

 private:
  // Sets the token's kind and length before an event fires.
  void token(THTMLTokenKind kind) {
    p_.tokenKind_ = kind;
    p_.tokenLength_ = p_.position_ - p_.tokenStart_;
  }
  bool has(uint8_t option) const { return (p_.options_ & option) != 0; }

  void markup() {
    const size_t pos = p_.position_;
    if (text_[pos + 1] == u'!') {
      const bool commentForm = startsWithAt(text_, pos, u"<!--");
      // The bracketed forms are tried first, since "<!--[if" would otherwise be taken as a plain
      // comment. `bracketed` moves the position only when it answers true, so after false the same
      // place can be read as a comment or, as with "<!DOCTYPE", as a tag.
      if (pos + 2 < n_ && text_[pos + 2] == u'[' && bracketed(false, pos + 3)) return;
      if (commentForm && pos + 4 < n_ && text_[pos + 4] == u'[' && bracketed(true, pos + 5)) return;
      if (commentForm) {
        comment();
        return;
      }
    }
    tag();
  }

  // "<![" or "<!--[" with the keyword at `k`; false when it is ordinary markup.
  bool bracketed(bool commentForm, size_t k) {
    // Reads up to six characters, one more than the longest keyword, so that "ENDIFX" is not
    // mistaken for "ENDIF".
    const size_t keywordStart = k;
    while (k < n_ && k - keywordStart < 6 && !isAsciiWhitespace(text_[k]) && text_[k] != u'[' && text_[k] != u']') ++k;
    const std::string keyword = narrow(text_.substr(keywordStart, k - keywordStart), true);
    k = skipSpace(text_, k);
    if (keyword == "IF" && !has(hpoIgnoreConditionalIf)) {
      const size_t conditionStart = k;
      while (k < n_ && text_[k] != u'>' && text_[k] != u']') ++k;
      // The condition must end in "]>"; for "<!--[if x]>" it is "x" and the position moves behind
      // the ">". Anything else is left to the comment or tag reader.
      if (k + 1 >= n_ || text_[k] != u']' || text_[k + 1] != u'>') return false;
      p_.position_ = k + 2;
      token(htmlTokenSpecial);
      // The "<![if" form is processed by default, the comment form only with its option; the
      // handler gets the decision before it is acted on. A processed section needs no further work
      // here: its content runs through the main loop, and its end mark arrives later as the ENDIF
      // below.
      bool process = !commentForm || has(hpoConditionalComments);
      if (p_.OnConditionalComment) {
        p_.OnConditionalComment(p_, text_.substr(conditionStart, k - conditionStart), process, commentForm);
      }
      if (!process) skipToEndIf();
      return true;
    }
    if (keyword == "ENDIF" && k < n_ && text_[k] == u']' &&
        (startsWithAt(text_, k + 1, u">") || startsWithAt(text_, k + 1, u"-->"))) {
      // The check above has made sure that a ">" follows, so the search cannot fail.
      p_.position_ = text_.find(u'>', k + 1) + 1;
      token(htmlTokenSpecial);
      if (has(hpoConditionalComments) && p_.OnEndIf) p_.OnEndIf(p_);
      return true;
    }
    if (keyword == "CDATA" && k < n_ && text_[k] == u'[') {
      const size_t contentStart = k + 1;
      const size_t close = text_.find(u"]]>", contentStart);
      const size_t contentEnd = close == std::u16string_view::npos ? n_ : close;
      p_.position_ = close == std::u16string_view::npos ? n_ : close + 3;
      const std::u16string_view content = text_.substr(contentStart, contentEnd - contentStart);
      if (has(hpoCDATA) && p_.OnCDATA) {
        token(htmlTokenSpecial);
        p_.OnCDATA(p_, commentForm, content);
      } else if (!commentForm && !content.empty()) {
        THTMLTextData& run = startText();
        run.SetWhiteSpaceMode(htmlWsPre);
        run.SetKeepLeadingSpace(true);
        run.Append(content);
        deliverText();
      } else {
        token(htmlTokenSpecial);
      }
      return true;
    }
    return false;
  }

  // Passes a conditional section that is not processed: up to and including "<![ENDIF]" (any case) followed
  // by ">", "-->" or a space.
  void skipToEndIf() {
    // Sections are not counted, so the first end mark closes the skipped part even if another
    // condition was opened inside it. Without an end mark the rest of the text is skipped.
    size_t i = p_.position_;
    for (;;) {
      i = text_.find(u"<![", i);
      if (i == std::u16string_view::npos) {
        p_.position_ = n_;
        return;
      }
      size_t k = i + 3;
      if (n_ - k >= 6 && narrow(text_.substr(k, 6), true) == "ENDIF]") {
        k += 6;
        if (startsWithAt(text_, k, u">")) {
          p_.position_ = k + 1;
          return;
        }
        if (startsWithAt(text_, k, u"-->")) {
          p_.position_ = k + 3;
          return;
        }
        if (startsWithAt(text_, k, u" ")) {
          // The position stays on the space, so it and what follows are read as text.
          p_.position_ = k;
          return;
        }
      }
      i += 3;
    }
  }

  void comment() {
    const size_t start = p_.position_;
    size_t after = start;
    size_t contentEnd = 0;
    // An unclosed comment with no ">" behind it runs to the end of the text.
    if (!skipComment(text_, after, contentEnd, &ends_)) after = contentEnd = n_;
    p_.position_ = after;
    token(htmlTokenComment);
    // Leaves out the four characters of "<!--", but not beyond the content's end: "<!-->" with no
    // "-->" after it has start and end both 4, and empty content fires no event.
    const size_t contentStart = std::min(start + 4, contentEnd);
    if (has(hpoComments) && p_.OnComment && contentEnd > contentStart) {
      p_.OnComment(p_, text_.substr(contentStart, contentEnd - contentStart));
    }
  }

  void tag() {
    size_t& pos = p_.position_;
    const size_t nameStart = pos + 1;
    // Starts behind the first character of the name, because that may itself be the "/" of a
    // closing tag: "</b>" gives "/B", while "<br/>" stops at the slash and gives "BR".
    size_t k = pos + 2;
    while (k < n_ && !isAsciiWhitespace(text_[k]) && text_[k] != u'/' && text_[k] != u'>') ++k;
    name_.clear();
    appendUtf8Name(name_, text_.substr(nameStart, k - nameStart), true);
    pos = skipSpace(text_, k);

    if (name_ == "!DOCTYPE") {
      ParseHTMLDocType(text_, pos, p_.docType_);
      token(htmlTokenSpecial);
      if (p_.OnDocType) p_.OnDocType(p_, p_.docType_);
      // What the declaration did not read is passed up to its ">".
      while (pos < n_ && text_[pos] != u'>' && text_[pos] != u'<') ++pos;
      if (pos < n_ && text_[pos] == u'>') ++pos;
      return;
    }

    THTMLTagStruct& tag = p_.tag_;
    // A tag that is not known is offered to the handler. If handled, it goes on below like a known
    // tag, attributes included; if not, it is passed up to its ">", or up to a "<", which is left
    // to start the next token. The following text then keeps its leading space.
    if (!GetHTMLTagStruct(name_, tag) && !has(hpoAcceptUnknownTags)) {
      bool handled = false;
      token(htmlTokenTag);
      if (p_.OnUnknownTag) p_.OnUnknownTag(p_, name_, handled);
      if (!handled) {
        while (pos < n_ && text_[pos] != u'<' && text_[pos] != u'>') ++pos;
        if (pos < n_ && text_[pos] == u'>') ++pos;
        p_.keepLeadingSpace_ = true;
        return;
      }
    }
    // A flag, not a depth: the first closing PRE or XMP ends preformatted text however many were
    // opened.
    if (tag.tag == htmlTagPRE || tag.tag == htmlTagXMP) p_.preformatted_ = tag.isOpen;
    // "</br>" and "</hr>" count as the open tag, as these elements have no content to close.
    if (!tag.isOpen && (tag.tag == htmlTagBR || tag.tag == htmlTagHR)) tag.isOpen = true;

    if (!p_.attributes_) p_.attributes_ = std::make_unique<THTMLAttributeList>();
    p_.attributes_->Clear();
    readAttributes();
    // A tag may also end without ">": in "<b <i>" the attributes stop at the second "<", which is
    // left for the next token.
    if (pos + 1 < n_ && (text_[pos] == u'/' || text_[pos] == u'?') && text_[pos + 1] == u'>') {
      pos += 2;
    } else if (pos < n_ && text_[pos] == u'>') {
      ++pos;
    }

    // Handlers see a null pointer instead of an empty list, and the parser keeps the empty one.
    // Otherwise `attributes` is the parser's own pointer, so a handler that moves from it takes
    // the list and afterTagEvent makes a new one.
    std::unique_ptr<THTMLAttributeList> none;
    std::unique_ptr<THTMLAttributeList>& attributes = p_.attributes_->IsEmpty() ? none : p_.attributes_;
    if (tag.tag == htmlTagSCRIPT && tag.isOpen) {
      // Script text is taken raw, so a "<" in it starts no tag. It is read before `token` so that
      // the length covers the block, and it is passed over even when scripts are not wanted.
      const std::u16string_view content = block("SCRIPT");
      token(htmlTokenScript);
      if (has(hpoScripts) && p_.OnScript && (!content.empty() || attributes)) {
        p_.OnScript(p_, content, attributes);
      }
    } else if (tag.tag == htmlTagSTYLE) {
      const std::u16string_view content = block("STYLE");
      token(htmlTokenStyle);
      // `vdfBlock` stands last because it calls the handler. When the block is refused, the
      // position is back behind the start tag and the branch below reports it as a plain tag.
      if (p_.OnStyle) p_.OnStyle(p_, content);
    } else if (tag.tag == htmlTagVDF && tag.isOpen && p_.OnVDF && vdfBlock()) {
      // The handler took the block.
    } else {
      updateWhiteSpaceState(tag.tag);
      token(htmlTokenTag);
      if (p_.OnTag) p_.OnTag(p_, tag, attributes);
    }
    p_.afterTagEvent();
  }

  // The content from the position up to the closing tag of that name; the position moves behind it (or to
  // the end of the text when there is none).
  std::u16string_view block(std::string_view name) {
    const size_t start = p_.position_;
    size_t closeStart = 0;
    // Without a closing tag `closeStart` is the end of the text, so the content is all that is
    // left.
    SearchCloseTag(text_, p_.position_, name, closeStart, &ends_);
    return text_.substr(start, closeStart - start);
  }

  // Offers the VDF block to the handler; true when it took it.
  bool vdfBlock() {
    size_t after = p_.position_;
    size_t closeStart = 0;
    // Searches for a closing tag that is not there would otherwise be repeated for every VDF start tag.
    if (after >= vdfNoCloseFrom_ || !SearchCloseTag(text_, after, "VDF", closeStart, &ends_)) {
      // Keeps the lowest position from which no closing tag was found; later start tags lie behind
      // it and skip the search. The block offered then runs to the end of the text.
      vdfNoCloseFrom_ = std::min(vdfNoCloseFrom_, p_.position_);
      after = n_;
    }
    bool handled = false;
    const size_t saved = p_.position_;
    p_.position_ = after;
    token(htmlTokenVDF);
    // The handler gets the whole block, from the "<" of the start tag to behind the closing tag.
    // If it refuses, the position goes back and the content is tokenized as usual.
    p_.OnVDF(p_, text_.substr(p_.tokenStart_, after - p_.tokenStart_), handled);
    if (!handled) p_.position_ = saved;
    return handled;
  }

  void readAttributes() {
    size_t& pos = p_.position_;
    for (;;) {
      pos = skipSpace(text_, pos);
      if (pos >= n_) return;
      const char16_t c = text_[pos];
      if (c == u'<' || c == u'>') return;
      if ((c == u'/' || c == u'?') && pos + 1 < n_ && text_[pos + 1] == u'>') return;
      const size_t nameStart = pos;
      while (pos < n_ && isAttributeNameChar(text_[pos])) ++pos;
      // No name character here, such as a stray "=" or a quoted string. The token is skipped,
      // which moves at least one character because white space and ">" were dealt with above.
      if (pos == nameStart) {
        skipValueToken();
        continue;
      }
      attributeName_.clear();
      for (size_t i = nameStart; i < pos; ++i) attributeName_.push_back(lowerAscii(text_[i]));
      THTMLAttributeNumber number = htmlAttrUnknown;
      // The option is consulted only for names the table does not know, and the handler only when
      // neither accepts the name.
      bool accepted = GetHTMLAttributeSymbol(attributeName_, number) || has(hpoAcceptUnknownAttributes);
      if (!accepted && p_.OnUnknownAttribute) p_.OnUnknownAttribute(p_, p_.tag_, accepted, attributeName_);
      if (!accepted) {
        // Goes back to the name so that a refused x="a b" is skipped as one token with its value.
        pos = nameStart;
        skipValueToken();
        continue;
      }
      size_t j = skipSpace(text_, pos);
      // White space may stand on both sides of "=". An unquoted value runs to white space, "<" or
      // ">", so it keeps a slash: in "<a href=x/>" it is "x/".
      if (j < n_ && text_[j] == u'=') {
        j = skipSpace(text_, j + 1);
        const size_t valueStart = j;
        if (j < n_ && isQuoteChar(text_[j])) {
          ParseHTMLQuotedBlock(text_, j);
        } else {
          while (j < n_ && !isAsciiWhitespace(text_[j]) && text_[j] != u'<' && text_[j] != u'>') ++j;
        }
        addAttribute(number, text_.substr(valueStart, j - valueStart));
        pos = j;
      } else if (j < n_ && (text_[j] == u'/' || text_[j] == u'>' || isAsciiLetter(text_[j]))) {
        p_.attributes_->AddParsed(number, attributeName_, {});
        pos = j;
      } else {
        // A stray token after the name: skipped, and the attribute is dropped.
        pos = j;
        while (pos < n_ && !isAsciiWhitespace(text_[pos]) && text_[pos] != u'/' && text_[pos] != u'>') ++pos;
      }
    }
  }

  // A value-like token, quoted strings whole, up to white space or ">".
  void skipValueToken() {
    size_t& pos = p_.position_;
    while (pos < n_ && !isAsciiWhitespace(text_[pos]) && text_[pos] != u'>') {
      if (isQuoteChar(text_[pos])) {
        ParseHTMLQuotedBlock(text_, pos);
      } else {
        ++pos;
      }
    }
  }

  // Decodes the references of the value as written and classifies it. A quoted value is decoded inside its
  // quotes, so that a decoded quote character cannot end it early.
  void addAttribute(THTMLAttributeNumber number, std::u16string_view written) {
    // Most values hold no reference and go on as written. This also catches an empty value, so
    // `front` below is never called on one.
    if (written.find(u'&') == std::u16string_view::npos) {
      p_.attributes_->AddParsed(number, attributeName_, written);
      return;
    }
    if (!isQuoteChar(written.front())) {
      p_.attributes_->AddParsed(number, attributeName_, HTMLEntityToString(written, p_.builder_));
      return;
    }
    const char16_t quote = written.front();
    std::u16string_view inner = written.substr(1);
    // The closing quote is missing when the string ran to the end of the text.
    if (!inner.empty() && inner.back() == quote) inner.remove_suffix(1);
    std::u16string single;
    // Doubled quotes become single before decoding and are doubled again after it. With double
    // quotes around it, a&quot;b decodes to a"b and is stored as "a""b", so the value still ends
    // at its last quote.
    for (size_t i = 0; i < inner.size(); ++i) {
      single.push_back(inner[i]);
      if (inner[i] == quote && i + 1 < inner.size() && inner[i + 1] == quote) ++i;
    }
    const std::u16string decoded = HTMLEntityToString(single, p_.builder_);
    std::u16string requoted(1, quote);
    for (const char16_t c : decoded) {
      requoted.push_back(c);
      if (c == quote) requoted.push_back(c);
    }
    requoted.push_back(quote);
    p_.attributes_->AddParsed(number, attributeName_, requoted);
  }

  // Decides whether the next text keeps its leading space: only behind an inline tag, when the
  // block already has text that did not end in a space and no HR came after it. In "<p>a<b> b" the
  // space before the second "b" stays; in "<p>a <b> b" it goes, as one was already there. A block
  // tag starts afresh, and an image counts as something a space may follow.
  void updateWhiteSpaceState(uint8_t tag) {
    const bool isInline = isInlineTag(tag);
    if (tag == htmlTagHR) {
      p_.afterHR_ = true;
    } else if (tag == htmlTagIMG) {
      p_.lastTextEndedInSpace_ = false;
    } else if (!isInline) {
      p_.lastTextEndedInSpace_ = false;
      p_.textSeen_ = false;
      p_.afterHR_ = false;
    }
    p_.keepLeadingSpace_ = !p_.afterHR_ && !p_.lastTextEndedInSpace_ && p_.textSeen_ && isInline;
  }

  // Empties the shared run and gives it the current mode. The settings come before the characters,
  // since they take effect when the text is first asked for.
  THTMLTextData& startText() {
    if (!p_.textData_) p_.textData_ = std::make_unique<THTMLTextData>();
    THTMLTextData& run = *p_.textData_;
    run.Clear();
    run.SetWhiteSpaceMode(p_.preformatted_ ? htmlWsPre : htmlWsNormal);
    run.SetKeepLeadingSpace(p_.keepLeadingSpace_);
    return run;
  }

  void deliverText() {
    THTMLTextData& run = *p_.textData_;
    // Text that is empty after decoding fires no event and leaves the white-space state as it was.
    // The last character is read before the event, because the handler may take the run.
    if (run.Count() == 0) return;
    p_.lastTextEndedInSpace_ = isAsciiWhitespace(run.Data()[run.Count() - 1]);
    p_.textSeen_ = true;
    p_.afterHR_ = false;
    token(htmlTokenText);
    if (p_.OnText) p_.OnText(p_, p_.textData_);
    p_.afterTextEvent();
  }

  void textRun() {
    const size_t start = p_.position_;
    size_t end = start;
    for (;;) {
      // Steps over a "<" at the start, which the main loop has already found to be text. In "a <
      // b<i>" the "<" at 2 is kept in the run, which ends at 5.
      end = text_.find(u'<', end + (end == start && text_[start] == u'<' ? 1 : 0));
      if (end == std::u16string_view::npos) {
        end = n_;
        break;
      }
      if (end + 1 < n_ && startsMarkup(text_[end + 1])) break;
      ++end;
    }
    p_.position_ = end;
    const std::u16string_view characters = text_.substr(start, end - start);
    THTMLTextData& run = startText();
    // Decoding references only shortens the text: one allocation holds the run.
    run.ReserveExact(static_cast<int64_t>(characters.size()));
    if (characters.find(u'&') == std::u16string_view::npos) {
      run.Append(characters);
    } else {
      HTMLEntityToString(characters, &run);
    }
    deliverText();
  }

  THTMLParser& p_;
  const std::u16string_view text_;
  const size_t n_;
  // Shared by comments, script, style and VDF searches, so that a missing comment end is looked
  // for once per text.
  THTMLCommentEnds<char16_t> ends_;
  // The highest value means that no search has failed yet.
  size_t vdfNoCloseFrom_ = std::u16string_view::npos;
  // The two names are members so that their buffers are used again from tag to tag.
  std::string name_;
  std::string attributeName_;
};

// A builder that is passed in stays the caller's and must outlive the parser; without one the
// parser makes and owns its own. It is the scratch buffer for decoding attribute values.
THTMLParser::THTMLParser(TWideCharCollection* builder) : builder_(builder) {
  if (builder_ == nullptr) {
    ownBuilder_ = std::make_unique<TWideCharCollection>(512, 128);
    builder_ = ownBuilder_.get();
  }
}

THTMLParser::~THTMLParser() = default;

// A list or run that the handler took is replaced; one it left is emptied when the next tag or text begins
// and used again, which saves a page of tags as many allocations.
void THTMLParser::afterTagEvent() {
  if (!attributes_) attributes_ = std::make_unique<THTMLAttributeList>();
}

void THTMLParser::afterTextEvent() {
  if (!textData_) textData_ = std::make_unique<THTMLTextData>();
}

bool IsHTMLInlineTag(uint8_t tag) { return isInlineTag(tag); }

// Without a cut the parser only views the caller's characters, which must stay in place while the
// text is in use. False means empty text or an exception; events fired before the exception are
// not undone.
bool THTMLParser::Parse(std::u16string_view text, bool cutUnallowedChars) {
  text = text.substr(0, text.find(u'\0'));
  // The text is read where it lies unless characters have to go: a page is large.
  ownText_.clear();
  if (cutUnallowedChars && std::any_of(text.begin(), text.end(), IsUnallowedHTMLChar)) {
    // From here on positions count in the shortened copy, not in the caller's text. The view is
    // taken after the cut, as cutting changes the string.
    ownText_.assign(text);
    CutUnallowCharsHTML(ownText_);
    text_ = ownText_;
  } else {
    text_ = text;
  }
  position_ = 0;
  tokenStart_ = 0;
  tokenLength_ = 0;
  tokenKind_ = htmlTokenNone;
  tag_ = THTMLTagStruct();
  preformatted_ = false;
  ClearHTMLDocType(docType_);
  lastTextEndedInSpace_ = false;
  textSeen_ = false;
  afterHR_ = false;
  keepLeadingSpace_ = false;
  if (text_.empty()) return false;
  try {
    Scanner(*this).run();
    return true;
  } catch (...) {
    reportExceptionTakeCurrent();
    return false;
  }
}

// Ends the use of the caller's text and frees the copy; swapping with an empty string gives the
// memory back, which `clear` need not do. Don't call it from a handler, as the running scanner
// still reads the text.
void THTMLParser::ReleaseText() {
  text_ = {};
  std::u16string().swap(ownText_);
}

}  // namespace vd

/*
 * Reads a date and time from text under a caller's format, and writes and reads one fixed form
 * that takes no settings. FormatStrToDateTime upper-cases both strings, lets expand put in the
 * settings' formats, and hands the result to a DateTimeReader. The reader splits the format with
 * lex, as expand does, while its own position moves through the text; a misfit raises
 * EConvertError. InternationalStrToDateTime gives the caller's default instead.
 */
#include "lib/common/DateTimeConvert.h"

#include <array>
#include <cstdio>
#include <optional>

#include "lib/common/vdExceptions.h"
#include "lib/common/vdStrUtils.h"
#include "platform/CodePage.h"

namespace vd {
namespace {

enum class Token {
  unknown, c, d, ddd, dddd, ddddd, dddddd, m, mmm, mmmm, yy, yyyy, h, n, s, z, t, tt,
  amPm, aP, ampm, quoted, slash, colon, separator,
};

struct Lexeme {
  Token token = Token::unknown;
  size_t length = 1;
};

constexpr std::u16string_view kSeparators = u"\t\n\r .,~!@#$%^&*()_-=+\\|]}[{?;`";

// At least 1 while `at` lies inside s; lex relies on that when it indexes with run - 1.
size_t runLength(std::u16string_view s, size_t at) {
  size_t n = 0;
  while (at + n < s.size() && s[at + n] == s[at]) ++n;
  return n;
}

// The token at `at` of an upper-cased format, longest match first.
Lexeme lex(std::u16string_view f, size_t at) {
  const char16_t c = f[at];
  const size_t run = runLength(f, at);
  switch (c) {
    case u'C':
      return {Token::c, 1};
    case u'D': {
      // DD reads like D. A run longer than six is cut at six and the rest lexed anew, so the index
      // stays within 0 to 5.
      static constexpr Token days[] = {Token::d, Token::d, Token::ddd, Token::dddd, Token::ddddd, Token::dddddd};
      const size_t n = run > 6 ? 6 : run;
      return {days[n - 1], n};
    }
    case u'M':
      if (run >= 4) return {Token::mmmm, 4};
      if (run == 3) return {Token::mmm, 3};
      return {Token::m, run};
    case u'Y':
      if (run >= 4) return {Token::yyyy, 4};
      if (run >= 2) return {Token::yy, 2};
      return {Token::unknown, 1};
    case u'H':
      return {Token::h, run > 2 ? 2 : run};
    case u'N':
      return {Token::n, run > 2 ? 2 : run};
    case u'S':
      return {Token::s, run > 2 ? 2 : run};
    case u'Z':
      return {Token::z, run >= 3 ? size_t{3} : size_t{1}};
    case u'T':
      return run >= 2 ? Lexeme{Token::tt, 2} : Lexeme{Token::t, 1};
    case u'A':
      if (f.substr(at, 5) == u"AM/PM") return {Token::amPm, 5};
      if (f.substr(at, 4) == u"AMPM") return {Token::ampm, 4};
      if (f.substr(at, 3) == u"A/P") return {Token::aP, 3};
      return {Token::unknown, 1};
    case u'"':
    case u'\'': {
      // A quote left open runs to the end of the format; a closing one counts in the length.
      const size_t end = f.find(c, at + 1);
      return {Token::quoted, end == std::u16string_view::npos ? f.size() - at : end - at + 1};
    }
    case u'/':
      return {Token::slash, 1};
    case u':':
      return {Token::colon, 1};
    default:
      return {kSeparators.find(c) != std::u16string_view::npos ? Token::separator : Token::unknown, 1};
  }
}

std::u16string upper(std::string_view text) { return WideUpperCase(platform::toWide(text)); }

// "C", "DDDDD", "DDDDDD", "T" and "TT" replaced by the settings' formats; everything else copied.
std::u16string expand(std::u16string_view format, const TFormatSettings& settings) {
  // One pass only: formats brought in from the settings are not expanded again, so a C inside them
  // cannot recurse. Quoted text is copied as one lexeme, so its letters are not taken for tokens.
  std::u16string out;
  for (size_t at = 0; at < format.size();) {
    const Lexeme lexeme = lex(format, at);
    switch (lexeme.token) {
      case Token::c:
        out += upper(settings.ShortDateFormat) + u" " + upper(settings.LongTimeFormat);
        break;
      case Token::ddddd:
        out += upper(settings.ShortDateFormat);
        break;
      case Token::dddddd:
        out += upper(settings.LongDateFormat);
        break;
      case Token::t:
        out += upper(settings.ShortTimeFormat);
        break;
      case Token::tt:
        out += upper(settings.LongTimeFormat);
        break;
      default:
        out += format.substr(at, lexeme.length);
        break;
    }
    at += lexeme.length;
  }
  return out;
}

class DateTimeReader {
 public:
  DateTimeReader(std::u16string format, std::u16string text, const TFormatSettings& settings)
      : format_(std::move(format)), text_(std::move(text)), settings_(settings) {}

  // Stops once format or text runs out. Text left over is ignored, and fields not reached keep
  // their defaults: "2024-03" under YYYY-MM-DD gives year 2024, month 3 and day 30.
  TDateTime read() {
    size_t at = 0;
    while (at < format_.size() && pos_ < text_.size()) {
      const Lexeme lexeme = lex(format_, at);
      if (!field(lexeme, at)) fail(at);
      at += lexeme.length;
    }
    // Settled after the loop because the marker may stand before or after the hour. 12 AM arrives
    // as 12 and becomes 0; 12 PM arrives as 24 and becomes 12; 3 PM is already 15.
    if (ampmSeen_) {
      if (hour_ == 12) hour_ = 0;
      else if (hour_ == 24) hour_ = 12;
    }
    return EncodeDateTime(year_, month_, day_, hour_, min_, sec_, msec_);
  }

 private:
  // Reads one field at the text's position; false when the text does not fit it.
  bool field(const Lexeme& lexeme, size_t at) {
    switch (lexeme.token) {
      case Token::d:
        day_ = number(2);
        return true;
      case Token::ddd:
      case Token::dddd:
        // The day name must be present, but it is not checked against the date.
        return lexeme.token == Token::ddd ? name(settings_.ShortDayNames).has_value()
                                          : name(settings_.LongDayNames).has_value();
      case Token::m:
        month_ = number(2);
        return true;
      case Token::mmm:
      case Token::mmmm: {
        const auto found =
            lexeme.token == Token::mmm ? name(settings_.ShortMonthNames) : name(settings_.LongMonthNames);
        if (found) month_ = *found + 1;
        return found.has_value();
      }
      case Token::yy: {
        const int year = number(2);
        year_ = year < 50 ? year + 2000 : year + 1900;
        return true;
      }
      case Token::yyyy: {
        const int year = number(4);
        // Two digits land in this century whatever their value: 75 gives 2075 here, but 1975 under
        // YY.
        year_ = year < 100 ? year + 2000 : year;
        return true;
      }
      case Token::h:
        // Added, not assigned, because a PM marker read earlier has already put 12 in: "PM 3"
        // gives 15.
        hour_ += number(2);
        return true;
      case Token::n:
        min_ = number(2);
        return true;
      case Token::s:
        sec_ = number(2);
        return true;
      case Token::z:
        msec_ = number(3);
        return true;
      case Token::amPm:
        return marker(u"PM", u"AM");
      case Token::aP:
        return marker(u"P", u"A");
      case Token::ampm:
        return marker(upper(settings_.TimePMString), upper(settings_.TimeAMString));
      // When the closing quote is missing, only the opening one is taken off.
      case Token::quoted: {
        // The literal between the quotes must follow in the text.
        const size_t inner = lexeme.length >= 2 && format_[at + lexeme.length - 1] == format_[at] ? lexeme.length - 2
                                                                                                   : lexeme.length - 1;
        return expect(std::u16string_view(format_).substr(at + 1, inner));
      }
      case Token::slash:
      case Token::colon:
        return expect(std::u16string_view(format_).substr(at, 1));
      case Token::separator:
        // A space in the format takes any number of spaces, even none; the other separators must
        // match exactly.
        if (format_[at] == u' ') {
          while (pos_ < text_.size() && text_[pos_] == u' ') ++pos_;
          return true;
        }
        return expect(std::u16string_view(format_).substr(at, 1));
      default:  // unknown tokens, and expansions inside the settings' own formats
        return false;
    }
  }

  // Up to maxDigits digits; 1 when there is none.
  int number(int maxDigits) {
    // The digit limit splits fields that touch: 20240315 under YYYYMMDD reads 2024, 3 and 15. With
    // no digit the position stays, and the next token sees the same character.
    int value = 0;
    int digits = 0;
    while (digits < maxDigits && pos_ < text_.size() && text_[pos_] >= u'0' && text_[pos_] <= u'9') {
      value = value * 10 + (text_[pos_] - u'0');
      ++pos_;
      ++digits;
    }
    return digits == 0 ? 1 : value;
  }

  // Moves the position only on a match, so a failed try leaves it for the next candidate and pos_
  // stays within text_, as substr needs.
  bool expect(std::u16string_view what) {
    if (std::u16string_view(text_).substr(pos_, what.size()) != what) return false;
    pos_ += what.size();
    return true;
  }

  // The index of the first name that the text continues with.
  template <size_t N>
  std::optional<int> name(const std::array<std::string, N>& names) {
    for (size_t k = 0; k < N; ++k) {
      // Upper-cased like the text. An empty name is skipped because it would match anywhere.
      const std::u16string candidate = upper(names[k]);
      if (!candidate.empty() && expect(candidate)) return static_cast<int>(k);
    }
    return std::nullopt;
  }

  bool marker(std::u16string_view pm, std::u16string_view am) {
    ampmSeen_ = true;
    // An empty marker string is passed over; when both are empty, the field fails.
    if (!pm.empty() && expect(pm)) {
      hour_ += 12;
      return true;
    }
    return !am.empty() && expect(am);
  }

  [[noreturn]] void fail(size_t at) const {
    const std::u16string message = u"On format: " + format_.substr(at) + u" string: " + text_.substr(pos_);
    throw EConvertError(platform::fromWide(message, platform::CP_UTF8));
  }

  std::u16string format_;
  std::u16string text_;
  const TFormatSettings& settings_;
  size_t pos_ = 0;
  // 1899-12-30 is day zero of TDateTime, so a text with only a time gives no date part.
  int year_ = 1899, month_ = 12, day_ = 30, hour_ = 0, min_ = 0, sec_ = 0, msec_ = 0;
  bool ampmSeen_ = false;
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

TDateTime FormatStrToDateTime(std::string_view format, std::string_view text, const TFormatSettings& settings) {
  // Empty text is no error and leaves the format unread.
  if (text.empty()) return 0;
  // Upper-casing comes before expand because lex knows only capital letters.
  DateTimeReader reader(expand(upper(format), settings), upper(text), settings);
  return reader.read();
}

TDateTime FormatStrToDateTime(std::string_view format, std::string_view text) {
  return FormatStrToDateTime(format, text, FormatSettings());
}

std::string DateTimeToInternationalStr(TDateTime value) {
  int year, month, day, hour, min, sec, msec;
  DecodeDateTime(value, year, month, day, hour, min, sec, msec);
  char buffer[32];
  // Milliseconds are dropped, so reading the string back gives the whole second.
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, min, sec);
  return buffer;
}

TDateTime InternationalStrToDateTime(std::string_view text, TDateTime defaultValue) {
  static constexpr std::string_view kPattern = "yyyy-mm-dd hh:nn:ss";
  if (text.size() != kPattern.size()) return defaultValue;
  for (size_t k = 0; k < kPattern.size(); ++k) {
    // A letter in the pattern stands for one digit, anything else for itself; the number lambda
    // below relies on this check.
    const bool field = kPattern[k] >= 'a' && kPattern[k] <= 'z';
    if (field ? !isDigit(text[k]) : text[k] != kPattern[k]) return defaultValue;
  }
  const auto number = [text](size_t at, size_t length) {
    int value = 0;
    for (size_t k = at; k < at + length; ++k) value = value * 10 + (text[k] - '0');
    return value;
  };
  TDateTime value = 0;
  // The shape can fit while the date does not exist, as in 2024-02-30; that gives the default too.
  if (!TryEncodeDateTime(number(0, 4), number(5, 2), number(8, 2), number(11, 2), number(14, 2), number(17, 2), 0,
                         value)) {
    return defaultValue;
  }
  return value;
}

std::string extendDate(std::string_view format) {
  std::string out(format);
  for (size_t at = 0; at < out.size(); ++at) {
    if (out[at] != 'y' && out[at] != 'Y') continue;
    size_t run = 0;
    while (at + run < out.size() && (out[at + run] == 'y' || out[at + run] == 'Y')) ++run;
    // A lone y is passed over and the search goes on; three or more are left as they are.
    if (run == 1) continue;
    // Repeats the first letter, which keeps its case: dd/mm/yy becomes dd/mm/yyyy.
    if (run == 2) out.insert(at, 2, out[at]);
    return out;
  }
  // Reached when no run of two or more was found: dd/mm becomes "dd/mm yyyy".
  return out + " yyyy";
}

}  // namespace vd

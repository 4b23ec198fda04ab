/*
 * Reads a locale's date and time patterns and names through ICU, turns them into 8-bit format
 * settings, and writes date-times by such settings. GetLocaleFormatSettings opens ICU formats and
 * translates their patterns; checkDates then replaces the formats with the program's own and keeps
 * two of the locale's originals in the internal formats. The first use of processSettings runs
 * both, once, and after that FormatSettings and SetFormatSettings copy the shared set out and in
 * under its mutex. FormatDateTime widens the format to UTF-16, lets a DateTimeWriter walk it token
 * by token, and narrows the result.
 */
#include "lib/common/vdFormatSettings.h"

#include <unicode/udat.h>
#include <unicode/uloc.h>

#include <cstring>
#include <memory>
#include <mutex>

#include "platform/CodePage.h"

namespace vd {
namespace {

// ---- Reading a locale through ICU ----------------------------------------------------------------------

struct DateFormatCloser {
  void operator()(UDateFormat* f) const { udat_close(f); }
};
using DateFormat = std::unique_ptr<UDateFormat, DateFormatCloser>;

// The ICU locale of the id, on the Gregorian calendar (TDateTime values are Gregorian dates).
std::string gregorianLocale(LCID locale) {
  std::string name = icuLocaleName(locale);
  if (name.empty()) name = "en_US";
  // The zeroed buffer with one byte held back keeps the copied name terminated; the extra 32 bytes
  // leave room for the keyword that is added in place.
  char buffer[ULOC_FULLNAME_CAPACITY + 32] = {};
  name.copy(buffer, sizeof buffer - 1);
  UErrorCode status = U_ZERO_ERROR;
  // Turns "de_DE" into "de_DE@calendar=gregorian". If ICU refuses, the plain name is used, and the
  // locale's own calendar then applies.
  uloc_setKeywordValue("calendar", "gregorian", buffer, sizeof buffer, &status);
  return U_SUCCESS(status) ? std::string(buffer) : name;
}

// The time style comes before the date style, as in udat_open; passing UDAT_NONE for one of them
// gives a pattern with just the other part. ICU's warnings, such as falling back to a default
// locale, count as success, so null means a real error.
DateFormat openFormat(const std::string& locale, UDateFormatStyle timeStyle, UDateFormatStyle dateStyle) {
  UErrorCode status = U_ZERO_ERROR;
  DateFormat format(udat_open(timeStyle, dateStyle, locale.c_str(), nullptr, 0, nullptr, 0, &status));
  return U_SUCCESS(status) ? std::move(format) : nullptr;
}

// Gives an empty string for a null format, an ICU error, or a pattern longer than the buffer. The
// text is built from the returned length, so a pattern that fills the buffer without a terminator
// is still read correctly.
std::u16string pattern(const UDateFormat* format) {
  if (format == nullptr) return {};
  UChar buffer[256];
  UErrorCode status = U_ZERO_ERROR;
  // The false asks for ICU's standard pattern letters instead of localized ones;
  // dateFormatFromPattern and setTimeFormats recognise just the standard letters.
  const int32_t n = udat_toPattern(format, false, buffer, 256, &status);
  if (U_FAILURE(status) || n < 0) return {};
  return std::u16string(reinterpret_cast<const char16_t*>(buffer), static_cast<size_t>(n));
}

// The format must be open: there is no null check here, unlike in pattern. An index without a name
// gives an empty string, which the callers take as "no name".
std::u16string symbol(const UDateFormat* format, UDateFormatSymbolType type, int32_t index) {
  UChar buffer[128];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n = udat_getSymbols(format, type, index, buffer, 128, &status);
  if (U_FAILURE(status) || n <= 0) return {};
  return std::u16string(reinterpret_cast<const char16_t*>(buffer), static_cast<size_t>(n));
}

bool isAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
// Invisible direction marks, found in the patterns of right-to-left locales. They are dropped from
// the formats and skipped when a separator is looked for.
bool isBidiMark(char16_t c) { return c == 0x200E || c == 0x200F || c == 0x061C; }
// Besides the plain space these are the no-break space and the narrow no-break space, which ICU
// patterns also use between fields.
bool isSpace(char16_t c) { return c == u' ' || c == 0x00A0 || c == 0x202F; }

// The run time's format has no era and knows no letters of its own in plain text: literal text with ASCII
// letters is quoted so that it is not read as fields.
void appendLiteral(std::u16string& out, std::u16string_view literal) {
  bool hasLetter = false;
  for (char16_t c : literal) hasLetter = hasLetter || isAsciiLetter(c);
  // Text that holds a double quote is added as it is, because wrapping it would end the literal at
  // the inner quote. Otherwise " de " becomes "\" de \"", while ". " needs no quotes.
  if (!hasLetter || literal.find(u'"') != std::u16string_view::npos) {
    out += literal;
  } else {
    out += u'"';
    out += literal;
    out += u'"';
  }
}

// Needed because a dropped field at the start or end of a pattern can leave its neighbouring space
// behind.
void trimSpaces(std::u16string& s) {
  while (!s.empty() && isSpace(s.back())) s.pop_back();
  size_t start = 0;
  while (start < s.size() && isSpace(s[start])) ++start;
  s.erase(0, start);
}

// An ICU date pattern ("EEEE, d. MMMM y") in the run time's letters ("dddd, d. mmmm yyyy").
std::u16string dateFormatFromPattern(std::u16string_view p) {
  std::u16string out;
  size_t i = 0;
  while (i < p.size()) {
    const char16_t c = p[i];
    if (c == u'\'') {
      std::u16string literal;
      ++i;
      while (i < p.size()) {
        // Inside a quoted part two apostrophes in a row stand for one apostrophe and do not end
        // the part.
        if (p[i] == u'\'') {
          if (i + 1 < p.size() && p[i + 1] == u'\'') {
            literal += u'\'';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        literal += p[i++];
      }
      // An apostrophe pair outside quoted text enters this branch as an opening quote closed at
      // once, so the empty literal stands for one apostrophe.
      if (literal.empty()) literal.push_back(u'\'');
      appendLiteral(out, literal);
      continue;
    }
    if (isAsciiLetter(c)) {
      // The length of the run picks the form, so the whole run is consumed before the letter is
      // translated.
      size_t count = 0;
      while (i < p.size() && p[i] == c) ++count, ++i;
      switch (c) {
        case u'd':
          out += count == 1 ? u"d" : u"dd";
          break;
        // ICU has separate letters for a month inside a date and a month standing alone; both map
        // to the same "m" forms. Runs longer than four also give the full name.
        case u'M':
        case u'L':
          out += count == 1 ? u"m" : count == 2 ? u"mm" : count == 3 ? u"mmm" : u"mmmm";
          break;
        case u'y':
        case u'Y':
        case u'u':
          // A single ICU "y" means the full year, not a short one, so just a run of exactly two
          // becomes "yy".
          out += count == 2 ? u"yy" : u"yyyy";
          break;
        case u'E':
        case u'c':
        case u'e':
          // One or two letters of "c" or "e" mean a weekday number, which has no counterpart here
          // and is left out; "E" is a name even when it stands alone.
          if (count >= 3 || c == u'E') out += count >= 4 ? u"dddd" : u"ddd";
          break;
        default:  // eras, quarters, weeks: the run time's formats have none
          while (!out.empty() && isSpace(out.back())) out.pop_back();
          break;
      }
      continue;
    }
    if (isBidiMark(c)) {
      ++i;
      continue;
    }
    // Gathers the whole stretch of plain text first, so that appendLiteral decides on quoting once
    // for all of it.
    std::u16string literal;
    while (i < p.size() && !isAsciiLetter(p[i]) && p[i] != u'\'' && !isBidiMark(p[i])) literal += p[i++];
    appendLiteral(out, literal);
  }
  trimSpaces(out);
  return out;
}

// The first separator after the first field of the pattern, when it is one 8-bit character.
char separatorOf(std::u16string_view p, char fallback) {
  // Works on the raw ICU pattern. For "dd.MM.yy" it passes over "dd" and answers '.'.
  size_t i = 0;
  while (i < p.size() && !isAsciiLetter(p[i])) ++i;
  while (i < p.size() && isAsciiLetter(p[i])) ++i;
  for (; i < p.size(); ++i) {
    const char16_t c = p[i];
    if (isAsciiLetter(c) || c == u'\'') break;
    // Spaces do not count as separators: "d. M. y" gives '.', and "d M y" reaches the next field
    // and gives the fallback.
    if (isBidiMark(c) || isSpace(c)) continue;
    const std::string narrow = platform::fromWide(std::u16string_view(&p[i], 1));
    // A "?" is taken as the mark of a character that the code page lacks. That and a character
    // needing several bytes both give the fallback, since the settings hold a single char.
    return narrow.size() == 1 && narrow[0] != '?' ? narrow[0] : fallback;
  }
  return fallback;
}

// The run time builds its time formats from the locale's clock: the hour with or without a leading zero,
// the am/pm marker before or after it on the 12-hour clock, and fixed minutes and seconds.
void setTimeFormats(std::u16string_view shortTime, TFormatSettings& settings) {
  // These are ICU's four hour letters; they differ in the range of the clock, which does not
  // matter for the leading zero.
  const size_t hourAt = shortTime.find_first_of(u"HhKk");
  const size_t markerAt = shortTime.find(u'a');
  // "HH:mm" gives "hh:mm" and "hh:mm:ss"; "h:mm a" gives "h:mm AMPM" and "h:mm:ss AMPM".
  const bool twoDigitHour = hourAt != std::u16string_view::npos && hourAt + 1 < shortTime.size() &&
                            shortTime[hourAt + 1] == shortTime[hourAt];
  const std::string hour = twoDigitHour ? "hh" : "h";
  std::string prefix, postfix;
  if (markerAt != std::u16string_view::npos) {
    if (hourAt != std::u16string_view::npos && markerAt < hourAt) {
      prefix = "AMPM ";
    } else {
      postfix = " AMPM";
    }
  }
  // "mm" is read as minutes here because DateTimeWriter takes an "m" whose preceding letter token
  // is an hour that way.
  settings.ShortTimeFormat = prefix + hour + ":mm" + postfix;
  settings.LongTimeFormat = prefix + hour + ":mm:ss" + postfix;
  // The search starts at the hour. With a marker in front, as in "a h:mm", the marker would count
  // as the first field and the ":" would not be reached.
  settings.TimeSeparator = hourAt == std::u16string_view::npos ? ':' : separatorOf(shortTime.substr(hourAt), ':');
}

std::string narrow(std::u16string_view text) { return platform::fromWide(text); }

// ---- Writing a date-time -------------------------------------------------------------------------------

bool startsWithNoCase(std::u16string_view text, size_t at, std::u16string_view what) {
  // The subtraction is unsigned, so at must not lie beyond the end of text. Just the letters of
  // text are folded, so what has to be given in capitals.
  if (text.size() - at < what.size()) return false;
  for (size_t k = 0; k < what.size(); ++k) {
    char16_t c = text[at + k];
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    if (c != what[k]) return false;
  }
  return true;
}

// Splits the value into its parts once and appends to out_ while walking a format. Tokens that
// stand for a whole format call write again one level deeper, on the same output. out_ is not
// cleared between calls, so one writer serves one result.
class DateTimeWriter {
 public:
  DateTimeWriter(TDateTime value, const TFormatSettings& settings) : settings_(settings) {
    DecodeDateTime(value, year_, month_, day_, hour_, min_, sec_, msec_);
    // Counted from 1 for Sunday, which is why the name arrays, starting at Sunday, are read at
    // dayOfWeek_ - 1.
    dayOfWeek_ = DayOfWeek(value);
  }

  // Level 0 is the caller's format and level 1 a format taken from the settings. A token that asks
  // for a further format at level 1 writes nothing.
  void write(std::u16string_view format, int level) {
    if (level >= 2) return;  // a format naming itself through ddddd or t must not run away
    char16_t lastToken = u' ';
    size_t i = 0;
    while (i < format.size()) {
      const char16_t starter = format[i++];
      // The token is folded to a capital for the switch, while starter keeps its case: runs are
      // counted in that exact case, and a letter that is no token is written as it stood.
      char16_t token = starter >= u'a' && starter <= u'z' ? static_cast<char16_t>(starter - 32) : starter;
      if (isAsciiLetter(token)) {
        // In "h:mm" the ":" leaves lastToken alone, so "mm" becomes minutes. N is then what is
        // remembered, so a second "m" in "h:mm m" is the month again.
        if (token == u'M' && lastToken == u'H') token = u'N';
        lastToken = token;
      }
      // The run of the same character that starts the token.
      size_t count = 1;
      auto takeRun = [&] {
        while (i < format.size() && format[i] == starter) ++count, ++i;
      };
      switch (token) {
        case u'Y':
          takeRun();
          // For 2005 "yy" gives "05"; three or more letters give the year with at least four
          // digits.
          count <= 2 ? number(year_ % 100, 2) : number(year_, 4);
          break;
        case u'M':
          takeRun();
          if (count <= 2) {
            number(month_, static_cast<int>(count));
          } else {
            name(count == 3 ? settings_.ShortMonthNames : settings_.LongMonthNames, month_ - 1);
          }
          break;
        case u'D':
          takeRun();
          if (count <= 2) {
            number(day_, static_cast<int>(count));
          } else if (count <= 4) {
            name(count == 3 ? settings_.ShortDayNames : settings_.LongDayNames, dayOfWeek_ - 1);
          } else {
            // "ddddd" stands for the short date format and longer runs for the long one.
            write(platform::toWide(count == 5 ? settings_.ShortDateFormat : settings_.LongDateFormat), level + 1);
          }
          break;
        case u'H': {
          takeRun();
          int hour = hour_;
          // With a marker ahead, hour 0 becomes 12, 12 stays 12 and 13 becomes 1.
          if (twelveHourClockAhead(format, i)) hour = hour_ == 0 ? 12 : hour_ > 12 ? hour_ - 12 : hour_;
          number(hour, count >= 2 ? 2 : 1);
          break;
        }
        case u'N':
          takeRun();
          number(min_, count >= 2 ? 2 : 1);
          break;
        case u'S':
          takeRun();
          number(sec_, count >= 2 ? 2 : 1);
          break;
        case u'Z':
          takeRun();
          // The count is a minimum width and not a precision: 7 milliseconds are "7" with "z" and
          // "007" with "zzz".
          number(msec_, count >= 3 ? 3 : static_cast<int>(count));
          break;
        case u'T':
          takeRun();
          write(platform::toWide(count == 1 ? settings_.ShortTimeFormat : settings_.LongTimeFormat), level + 1);
          break;
        case u'C':
          takeRun();
          write(platform::toWide(settings_.ShortDateFormat), level + 1);
          // Milliseconds are not looked at, so a value less than a second after midnight is
          // written as a date alone.
          if (hour_ != 0 || min_ != 0 || sec_ != 0) {
            out_ += u' ';
            write(platform::toWide(settings_.LongTimeFormat), level + 1);
          }
          break;
        case u'A':
          marker(format, i, starter);
          break;
        case u'/':
          // A separator of '\0' writes nothing. The char is a code page byte, so it is converted
          // and not simply widened.
          if (settings_.DateSeparator != '\0') out_ += platform::toWide(std::string(1, settings_.DateSeparator));
          break;
        case u':':
          if (settings_.TimeSeparator != '\0') out_ += platform::toWide(std::string(1, settings_.TimeSeparator));
          break;
        case u'\'':
        case u'"': {
          // The literal ends at the same kind of quote that opened it, so "o'clock" in double
          // quotes keeps its apostrophe. Without a closing quote the rest of the format is
          // literal.
          const size_t end = format.find(starter, i);
          out_ += format.substr(i, end == std::u16string_view::npos ? std::u16string_view::npos : end - i);
          i = end == std::u16string_view::npos ? format.size() : end + 1;
          break;
        }
        default:
          out_ += starter;
          break;
      }
    }
  }

  const std::u16string& result() const { return out_; }

 private:
  // Pads with zeros on the left and does not shorten: 5 with two digits is "05", and 12 with one
  // digit is "12".
  void number(int value, int digits) {
    std::string text = std::to_string(value);
    if (static_cast<int>(text.size()) < digits) text.insert(0, static_cast<size_t>(digits) - text.size(), '0');
    for (char c : text) out_ += static_cast<char16_t>(c);
  }

  template <size_t N>
  void name(const std::array<std::string, N>& names, int index) {
    // An index outside the array writes nothing, so a month or weekday out of range leaves a gap
    // instead of reading past the names.
    if (index >= 0 && index < static_cast<int>(N)) out_ += platform::toWide(names[static_cast<size_t>(index)]);
  }

  // An am/pm token at i - 1; any other "a" is a letter of its own.
  void marker(std::u16string_view format, size_t& i, char16_t starter) {
    const size_t at = i - 1;
    if (startsWithNoCase(format, at, u"AM/PM")) {
      // The letters are copied from the format itself and keep its case: at 15:00 "am/pm" gives
      // "pm", taken from three places after the "a".
      out_ += format.substr(hour_ >= 12 ? at + 3 : at, 2);
      i = at + 5;
    } else if (startsWithNoCase(format, at, u"A/P")) {
      out_ += format.substr(hour_ >= 12 ? at + 2 : at, 1);
      i = at + 3;
    } else if (startsWithNoCase(format, at, u"AMPM")) {
      // This form, unlike the two above, writes the settings' own strings, which may be localized.
      out_ += platform::toWide(hour_ < 12 ? settings_.TimeAMString : settings_.TimePMString);
      i = at + 4;
    } else {
      // Just the "a" is used up; the letters after it are read as tokens of their own.
      out_ += starter;
    }
  }

  // Whether the next "a" after the hour (outside quotes, before another hour) starts an am/pm marker.
  static bool twelveHourClockAhead(std::u16string_view format, size_t from) {
    bool quoted = false;
    for (size_t k = from; k < format.size(); ++k) {
      const char16_t c = format[k];
      if (c == u'\'' || c == u'"') {
        quoted = !quoted;
      } else if (!quoted && (c == u'H' || c == u'h')) {
        // A marker belongs to the nearest hour before it, so an hour followed by another hour
        // stays on the 24-hour clock.
        return false;
      } else if (!quoted && (c == u'A' || c == u'a')) {
        return startsWithNoCase(format, k, u"AM/PM") || startsWithNoCase(format, k, u"A/P") ||
               startsWithNoCase(format, k, u"AMPM");
      }
    }
    return false;
  }

  // Held by reference: the settings must outlive the writer.
  const TFormatSettings& settings_;
  int year_ = 0, month_ = 0, day_ = 0, hour_ = 0, min_ = 0, sec_ = 0, msec_ = 0, dayOfWeek_ = 0;
  std::u16string out_;
};

// ---- The program's own formats -------------------------------------------------------------------------

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lowerAscii(c);
  return out;
}

// The format without its year: the first " yyyy", else " yy", else " y", letter case ignored.
std::string withoutYear(const std::string& format) {
  // Folding keeps the length, so a position found in the lowered copy is valid in the original,
  // whose case is kept.
  const std::string lower = lowerAscii(format);
  // The longest form has to be tried first, as " y" would also match inside " yyyy" and leave
  // "yyy" behind. "dddd, d. mmmm yyyy" becomes "dddd, d. mmmm"; a year at the very start has no
  // space before it and stays.
  for (const char* year : {" yyyy", " yy", " y"}) {
    const size_t at = lower.find(year);
    if (at != std::string::npos) return format.substr(0, at) + format.substr(at + std::strlen(year));
  }
  return format;
}

// ":mm" and ":m" become ":nn" and ":n".
std::string minutesAsN(std::string format) {
  for (size_t at = format.find(':'); at != std::string::npos; at = format.find(':', at + 1)) {
    // At most two letters after a colon are changed, so "h:mm:ss AMPM" becomes "h:nn:ss AMPM" with
    // its marker untouched.
    for (size_t k = at + 1; k < format.size() && k <= at + 2 && lowerAscii(format[k]) == 'm'; ++k) format[k] = 'n';
  }
  return format;
}

// Filled once, while processSettings makes the shared settings, and not changed by
// SetFormatSettings; that is why a reference can be handed out without the lock.
TvdInternalDateFormats& internalFormats() {
  static TvdInternalDateFormats formats;
  return formats;
}

// ---- The process-wide settings -------------------------------------------------------------------------

struct ProcessSettings {
  std::mutex lock;
  TFormatSettings settings;
};

// Never destroyed: formatting may still happen while the process ends.
ProcessSettings& processSettings() {
  // The language runs this initializer once and makes other threads wait for it, so the work
  // inside needs no lock.
  static ProcessSettings* process = [] {
    auto* p = new ProcessSettings;
    p->settings = GetLocaleFormatSettings(LOCALE_USER_DEFAULT);
    // checkDates does two jobs here: it rewrites the settings just read from the locale and
    // returns the formats derived from them.
    internalFormats() = checkDates(p->settings);
    return p;
  }();
  return *process;
}

}  // namespace

std::vector<std::string> GetLocaleNames(LCID locale, TLocaleNames kind) {
  const bool days = kind == TLocaleNames::shortDays || kind == TLocaleNames::longDays ||
                    kind == TLocaleNames::narrowDays;
  // Sized before ICU is asked, so a failure still gives 7 or 12 empty entries;
  // GetLocaleFormatSettings indexes the result without checking its size.
  std::vector<std::string> names(days ? 7 : 12);
  // The styles do not matter here, since the names are read from the format's symbols and not from
  // its pattern.
  const DateFormat format = openFormat(gregorianLocale(locale), UDAT_SHORT, UDAT_SHORT);
  if (!format) return names;
  UDateFormatSymbolType type = UDAT_MONTHS;
  switch (kind) {
    case TLocaleNames::shortDays:
      type = UDAT_SHORT_WEEKDAYS;
      break;
    case TLocaleNames::longDays:
      type = UDAT_WEEKDAYS;
      break;
    case TLocaleNames::narrowDays:
      type = UDAT_NARROW_WEEKDAYS;
      break;
    case TLocaleNames::shortMonths:
      type = UDAT_SHORT_MONTHS;
      break;
    case TLocaleNames::longMonths:
      type = UDAT_MONTHS;
      break;
  }
  // ICU's week days start at index 1 (Sunday).
  const int32_t first = days ? 1 : 0;
  for (size_t k = 0; k < names.size(); ++k) {
    bool lossy = false;
    names[k] =
        platform::fromWide(symbol(format.get(), type, first + static_cast<int32_t>(k)), platform::CP_ACP, &lossy);
    if (lossy) names[k].clear();  // "???" would be no name at all
  }
  return names;
}

TFormatSettings GetLocaleFormatSettings(LCID locale) {
  TFormatSettings settings;
  const std::string icuLocale = gregorianLocale(locale);
  const DateFormat shortDate = openFormat(icuLocale, UDAT_NONE, UDAT_SHORT);
  const DateFormat longDate = openFormat(icuLocale, UDAT_NONE, UDAT_FULL);
  const DateFormat shortTime = openFormat(icuLocale, UDAT_SHORT, UDAT_NONE);
  // If one of the three cannot be opened, the defaults declared in TFormatSettings are returned,
  // with empty month and day names.
  if (!shortDate || !longDate || !shortTime) return settings;

  // The ICU pattern is kept in its raw form because separatorOf has to see the original text
  // between the fields.
  const std::u16string shortPattern = pattern(shortDate.get());
  settings.ShortDateFormat = narrow(dateFormatFromPattern(shortPattern));
  settings.LongDateFormat = narrow(dateFormatFromPattern(pattern(longDate.get())));
  settings.DateSeparator = separatorOf(shortPattern, '/');
  setTimeFormats(pattern(shortTime.get()), settings);

  const std::u16string am = symbol(shortTime.get(), UDAT_AM_PMS, 0);
  const std::u16string pm = symbol(shortTime.get(), UDAT_AM_PMS, 1);
  // A locale without am or pm symbols keeps the default "AM" and "PM".
  if (!am.empty()) settings.TimeAMString = narrow(am);
  if (!pm.empty()) settings.TimePMString = narrow(pm);

  const auto copyNames = [locale](TLocaleNames kind, auto& target) {
    const std::vector<std::string> names = GetLocaleNames(locale, kind);
    // The array's size sets the count, so the kind passed must match the array: month kinds for 12
    // entries, day kinds for 7.
    for (size_t k = 0; k < target.size(); ++k) target[k] = names[k];
  };
  copyNames(TLocaleNames::shortMonths, settings.ShortMonthNames);
  copyNames(TLocaleNames::longMonths, settings.LongMonthNames);
  copyNames(TLocaleNames::shortDays, settings.ShortDayNames);
  copyNames(TLocaleNames::longDays, settings.LongDayNames);
  return settings;
}

TvdInternalDateFormats checkDates(TFormatSettings& settings) {
  TvdInternalDateFormats formats;
  // Both originals must be taken before the formats are overwritten below, since they are not kept
  // elsewhere.
  formats.LocaleLongDateWithoutYear = withoutYear(settings.LongDateFormat);
  formats.LocaleShortTimeFormat = minutesAsN(settings.ShortTimeFormat);

  const std::string shortDate = lowerAscii(settings.ShortDateFormat);
  const size_t month = shortDate.find('m');
  const size_t day = shortDate.find('d');
  // "dd.mm.yy" is day first, and "yyyy-mm-dd" is month first and becomes "m-d-yyyy". Without an
  // "m" the day comes first.
  const bool monthFirst = month != std::string::npos && (day == std::string::npos || month < day);

  const char separator = settings.DateSeparator == '-' || settings.DateSeparator == '/' ? settings.DateSeparator : '.';
  // A "/" in a format is the token for DateSeparator, so it follows a later change of that
  // setting; "." and "-" are written as they stand.
  const std::string date =
      std::string(monthFirst ? "m" : "d") + separator + (monthFirst ? "d" : "m") + separator + "yyyy";

  settings.DateSeparator = separator;
  settings.TimeSeparator = ':';
  settings.ShortDateFormat = date;
  settings.LongDateFormat = date;
  // Minutes are written "n", which means minutes wherever it stands and does not depend on an hour
  // before it.
  settings.ShortTimeFormat = "h:nn";
  settings.LongTimeFormat = "hh:nn";

  formats.ShortDateFormat = date;
  formats.DateTimeFormat = "ddd " + date + " h:nn";
  formats.ShortTimeFormat = "h:nn";
  formats.DateSeparator = separator;
  formats.TimeSeparator = ':';
  return formats;
}

const TvdInternalDateFormats& vdInternalDateFormats() {
  // Called for its effect: the first use reads the locale and fills the internal formats. The copy
  // it returns is dropped.
  FormatSettings();
  return internalFormats();
}

TFormatSettings FormatSettings() {
  ProcessSettings& process = processSettings();
  std::lock_guard guard(process.lock);
  // The copy is made while the guard still holds the lock, so a caller does not see a
  // half-replaced set.
  return process.settings;
}

void SetFormatSettings(const TFormatSettings& settings) {
  // Even when this is the first use, the locale is read first and then replaced. The new settings
  // are stored as given, without checkDates.
  ProcessSettings& process = processSettings();
  std::lock_guard guard(process.lock);
  process.settings = settings;
}

std::string FormatDateTime(std::string_view format, TDateTime value, const TFormatSettings& settings) {
  DateTimeWriter writer(value, settings);
  // Widening first means that a byte inside a multi-byte character cannot be mistaken for a format
  // letter.
  writer.write(format.empty() ? std::u16string(u"C") : platform::toWide(format), 0);
  return platform::fromWide(writer.result());
}

std::string FormatDateTime(std::string_view format, TDateTime value) {
  // The settings copy is a temporary that lives until the call returns, long enough for the
  // writer's reference to it.
  return FormatDateTime(format, value, FormatSettings());
}

std::string DateTimeToStr(TDateTime value) { return FormatDateTime("c", value); }
std::string DateToStr(TDateTime value) { return FormatDateTime("ddddd", value); }
// "tt" is the long time format, "hh:nn" after the start-up adjustment, so 9:05:30 gives "09:05"
// until other settings are put in force.
std::string TimeToStr(TDateTime value) { return FormatDateTime("tt", value); }

}  // namespace vd

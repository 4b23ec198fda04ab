/*
 * Gathers helpers for file names and folders, message boxes, fonts as text, sizes, run time,
 * processes and key filtering. Names are handled in UTF-16, and most 8-bit versions convert, call
 * the wide version and convert back. Message boxes go from flags to a TQuestion and then to
 * askQuestion, with say, ask and the error functions as fixed choices of flags. Sizes are written
 * with number symbols of the user's locale, which are kept in a locked table shared by all
 * threads. File operations report failure by their result or ignore it, whereas names that would
 * leave their folder raise EUnsafeFileName.
 */
#include "lib/common/tools.h"

#include <unicode/uchar.h>
#include <unicode/unum.h>
#include <unicode/utf16.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>
#include <vector>

#include "lib/common/simpleTools.h"
#include "lib/common/vdLocaleInfo.h"
#include "platform/CodePage.h"
#include "platform/Processes.h"
#include "platform/SpecialFolders.h"

namespace vd {
namespace {

namespace fs = std::filesystem;

// Set when this file's globals are initialised; getUptime measures from here. The steady clock is
// not moved by changes of the system time.
const auto programStart = std::chrono::steady_clock::now();

// ---- File names ----

bool isDelimiter(char16_t c) { return c == u'\\' || c == u'/'; }

// Both slashes and the colon are in the set, so a caller that accepts paths has to let them
// through itself.
bool isForbiddenInName(char16_t c) {
  return c < 32 || std::u16string_view(u"\"*/:<>?\\|").find(c) != std::u16string_view::npos;
}

// Drops the reading-order prefix that a UTF-16 text may begin with: the left-to-right or the right-to-left
// run of direction controls, or the one-character marker. A text that begins with a printable ASCII
// character or a letter has none.
void removeDirectionPrefix(std::u16string& text) {
  if (text.empty()) return;
  UChar32 first = 0;
  U16_GET(text.data(), 0, 0, text.size(), first);
  // Most names leave here, before any prefix is compared. The direction controls are neither in
  // this range nor alphabetic.
  if ((first >= 32 && first <= 127) || u_hasBinaryProperty(first, UCHAR_ALPHABETIC)) return;
  static constexpr std::u16string_view prefixes[] = {u"\u202D\u202C\u202A\u202C", u"\u202E\u202C\u202B\u202C",
                                                     u"\u001D"};
  for (const auto prefix : prefixes) {
    if (text.starts_with(prefix)) {
      text.erase(0, prefix.size());
      return;
    }
  }
}

// The name is put into the message as UTF-8, so it does not depend on what the system code page
// can hold.
[[noreturn]] void throwUnsafe(std::u16string_view name, const char* why) {
  throw EUnsafeFileName("The file name \"" + platform::fromWide(name, platform::CP_UTF8) + "\" " + why + ".");
}

// Throws when an element between delimiters is exactly "..". In "a/../b" the element from 2 to 4
// is refused, while a name such as "a..b" passes.
void refuseParentElements(std::u16string_view path) {
  size_t start = 0;
  // The loop runs one step past the end, so that the last element is checked even though no
  // delimiter follows it.
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && !isDelimiter(path[i])) continue;
    if (path.substr(start, i - start) == u"..") throwUnsafe(path, "leads out of its folder");
    start = i + 1;
  }
}

// Where the extension begins (its dot), or npos.
size_t extensionStart(std::u16string_view name) {
  // Searching for the path characters together with the dot keeps a dot in a folder name from
  // counting: in "a.b/c" the last hit is the slash, so there is no extension.
  const size_t found = name.find_last_of(u".\\/:");
  return found != std::u16string_view::npos && name[found] == u'.' ? found : std::u16string_view::npos;
}

size_t fileNameStart(std::u16string_view path) {
  // The colon counts as a boundary too, so "C:x.txt" has its file name at 2.
  const size_t found = path.find_last_of(u"\\/:");
  return found == std::u16string_view::npos ? 0 : found + 1;
}

char16_t asciiLowerUnit(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

// Windows' mask matching: "*" any run, "?" one character, ASCII letters without case.
bool matchesMask(std::u16string_view name, std::u16string_view mask) {
  // "*.*" has to be answered here, because the loop would demand a real dot and miss names without
  // one.
  if (mask == u"*.*" || mask == u"*") return true;
  size_t n = 0;
  size_t m = 0;
  size_t starAt = std::u16string_view::npos;
  size_t resumeAt = 0;
  while (n < name.size()) {
    if (m < mask.size() && (mask[m] == u'?' || asciiLowerUnit(mask[m]) == asciiLowerUnit(name[n]))) {
      ++n;
      ++m;
    } else if (m < mask.size() && mask[m] == u'*') {
      // The star first stands for nothing; its place and the place in the name are remembered so
      // that it can grow later.
      starAt = m++;
      resumeAt = n;
    } else if (starAt != std::u16string_view::npos) {
      // On a mismatch the latest star takes in one more character and matching restarts behind it.
      // With "aab" and "*ab", the try at 0 fails at the second "a", and the try at 1 succeeds.
      // Earlier stars never need another try.
      m = starAt + 1;
      n = ++resumeAt;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == u'*') ++m;
  return m == mask.size();
}

// The wide path in the system code page; empty when the code page cannot hold it.
std::string pathInCodePage(std::u16string_view path) {
  bool lossy = false;
  std::string result = platform::fromWide(path, platform::CP_ACP, &lossy);
  // A lossy conversion would name a different file, so no path is given at all.
  return lossy ? std::string() : result;
}

// A folder that the platform cannot supply gives an empty path instead of an exception.
std::u16string folderOf(platform::SpecialFolder folder) {
  try {
    return platform::specialFolder(folder).u16string();
  } catch (const std::exception&) {
    return {};
  }
}

// ---- Numbers ----

// One of the user locale's number symbols in the system code page; `fallback` when the locale has none or
// the code page cannot hold it.
std::string readLocaleNumberSymbol(LCID lcid, UNumberFormatSymbol symbol, const char* fallback) {
  std::string locale = icuLocaleName(lcid);
  if (locale.empty()) locale = "en_US";
  UErrorCode status = U_ZERO_ERROR;
  UNumberFormat* format = unum_open(UNUM_DECIMAL, nullptr, 0, locale.c_str(), nullptr, &status);
  if (U_FAILURE(status) || format == nullptr) return fallback;
  UChar text[8] = {};
  const int32_t length = unum_getSymbol(format, symbol, text, 8, &status);
  unum_close(format);
  // The format is closed before this test, so no return after a successful open leaves it behind.
  // ICU reports a symbol longer than the buffer as an error, which leads to the fallback.
  if (U_FAILURE(status) || length <= 0 || length > 8) return fallback;
  bool lossy = false;
  std::string result = platform::fromWide(std::u16string_view(text, length), platform::CP_ACP, &lossy);
  return lossy || result.empty() ? fallback : result;
}

// The same, read once for each locale, code page and symbol: opening ICU's number format costs far more than
// the texts it is asked for, and a list shows sizes by the thousand.
std::string localeNumberSymbol(UNumberFormatSymbol symbol, const char* fallback) {
  // Guards the table, which is shared by all callers and grows by one entry for each new key.
  static std::mutex lock;
  static std::map<std::tuple<LCID, unsigned, int>, std::string> known;
  const LCID lcid = userDefaultLCID();
  // With the locale and the code page in the key, a change of either while the program runs leads
  // to a fresh reading. The fallback is not in the key, so each symbol must be asked for with the
  // same fallback everywhere.
  const auto key = std::make_tuple(lcid, platform::systemCodePage(), static_cast<int>(symbol));
  {
    std::lock_guard guard(lock);
    if (const auto found = known.find(key); found != known.end()) return found->second;
  }
  // ICU is called without holding the lock. Two threads may therefore read the same symbol, and
  // emplace then keeps the entry that came first.
  std::string text = readLocaleNumberSymbol(lcid, symbol, fallback);
  std::lock_guard guard(lock);
  return known.emplace(key, std::move(text)).first->second;
}

std::string withThousands(uint64_t value) {
  const std::string digits = std::to_string(value);
  const std::string separator = localeNumberSymbol(UNUM_GROUPING_SEPARATOR_SYMBOL, " ");
  std::string result;
  for (size_t i = 0; i < digits.size(); ++i) {
    // Counts the digits still to come: "1234567" gets a separator before index 1, with six left,
    // and before index 4, with three left. The test for i > 0 keeps "123" from starting with one.
    if (i > 0 && (digits.size() - i) % 3 == 0) result += separator;
    result += digits[i];
  }
  return result;
}

// bytes / unit rounded up to tenths, written with the locale's decimal separator when the tenth is not 0.
std::string tenthsUp(int64_t bytes, int64_t unit) {
  // The wide type keeps the multiplication by ten from overflowing. Adding unit - 1 rounds up,
  // which holds for positive values only: 1572865 bytes, one above 1.5 MB, give 16 tenths and so
  // "1.6", while exactly 2 MB gives "2".
  const auto tenths = static_cast<int64_t>((static_cast<__int128>(bytes) * 10 + unit - 1) / unit);
  std::string result = std::to_string(tenths / 10);
  if (tenths % 10 != 0) result += localeNumberSymbol(UNUM_DECIMAL_SEPARATOR_SYMBOL, ".") + std::to_string(tenths % 10);
  return result;
}

// The whole text must be a decimal number that fits 32 bits; a leading blank, a plus sign or
// trailing characters make it fail. On failure value is left as it was, which strToFont relies on.
bool readInt(std::u16string_view text, int32_t& value) {
  const std::string ascii = platform::fromWide(text, platform::CP_UTF8);
  int32_t read = 0;
  const auto [end, error] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), read);
  if (ascii.empty() || error != std::errc() || end != ascii.data() + ascii.size()) return false;
  value = read;
  return true;
}

// ---- Message boxes ----

struct ButtonSet {
  std::vector<TQuestionButton> buttons;
  int cancelResult = 0;
};

// Picks the buttons in display order from the low four bits. The sets without a Cancel button have
// mrNone as their cancel result, except the lone OK, which answers for itself.
bool buttonsOf(unsigned flags, ButtonSet& set) {
  const TQuestionButton ok{u"OK", IDOK}, cancel{u"Cancel", IDCANCEL}, abort{u"&Abort", IDABORT},
      retry{u"&Retry", IDRETRY}, ignore{u"&Ignore", IDIGNORE}, yes{u"&Yes", IDYES}, no{u"&No", IDNO},
      tryAgain{u"&Try Again", IDTRYAGAIN}, continueButton{u"&Continue", IDCONTINUE};
  switch (flags & 0xF) {
    case MB_OK: set = {{ok}, IDOK}; return true;
    case MB_OKCANCEL: set = {{ok, cancel}, IDCANCEL}; return true;
    case MB_ABORTRETRYIGNORE: set = {{abort, retry, ignore}, mrNone}; return true;
    case MB_YESNOCANCEL: set = {{yes, no, cancel}, IDCANCEL}; return true;
    case MB_YESNO: set = {{yes, no}, mrNone}; return true;
    case MB_RETRYCANCEL: set = {{retry, cancel}, IDCANCEL}; return true;
    case MB_CANCELTRYCONTINUE: set = {{cancel, tryAgain, continueButton}, IDCANCEL}; return true;
    default: return false;
  }
}

// Only the icon bits are looked at; a value without a known icon gives no kind, which is not an
// error.
TQuestionKind kindOf(unsigned flags) {
  switch (flags & 0xF0) {
    case MB_ICONERROR: return TQuestionKind::error;
    case MB_ICONQUESTION: return TQuestionKind::question;
    case MB_ICONWARNING: return TQuestionKind::warning;
    case MB_ICONINFORMATION: return TQuestionKind::information;
    default: return TQuestionKind::none;
  }
}

}  // namespace

// Positions are 1-based and 0 means not found. The start is where the search begins, not an offset
// for the result: "a" in "banana" from 3 gives 4.
int64_t PosEx(std::string_view sub, std::string_view text, int64_t start) {
  if (start < 1) start = 1;
  if (sub.empty() || start > static_cast<int64_t>(text.size())) return 0;
  // The start was raised to at least 1 above, so the conversion to an unsigned index cannot wrap.
  const size_t found = text.find(sub, static_cast<size_t>(start - 1));
  return found == std::string_view::npos ? 0 : static_cast<int64_t>(found) + 1;
}

// ---- File names and folders ----

void fixFileNameVar(std::u16string& name, bool allowPath, bool replaceSpaces) {
  // This must come first: a name that consists only of the prefix is then seen as empty, and the
  // one-character marker is not turned into an "x".
  removeDirectionPrefix(name);
  if (isEmptyString(name)) {
    name = u"(noname)";
    return;
  }
  // The last delimiter divides the folder part from the file name. Characters are replaced one for
  // one below, so this index stays valid to the end.
  const size_t split = name.find_last_of(u"\\/");
  const size_t fileStart = split == std::u16string::npos ? 0 : split + 1;
  for (size_t i = 0; i < name.size(); ++i) {
    char16_t& c = name[i];
    // The last delimiter is kept even without allowPath, so one folder level remains: "a/b/c:d"
    // becomes "axb/cxd".
    if (i == split) continue;
    if (i >= fileStart) {
      if (isForbiddenInName(c)) c = u'x';
    } else {
      const bool pathCharacter = c == u':' || isDelimiter(c);
      // In the folder part, colons and delimiters survive only with allowPath, and this is where
      // replaceSpaces has its effect.
      if ((isForbiddenInName(c) && !(allowPath && pathCharacter)) || (replaceSpaces && c == u' ')) c = u'x';
    }
  }
  if (name == u".") name = u"(noname)";
  // Checked on the finished text, since the replacements decide which delimiters are left to
  // separate elements.
  refuseParentElements(name);
  // Only a delimiter at index 0 that is also the last one could still put the name at the root,
  // because earlier ones have become "x" without allowPath.
  if (!allowPath && split == 0) throwUnsafe(name, "begins at the root");
}

void fixFileNameVar(std::string& name, bool allowPath, bool replaceSpaces) {
  std::u16string wide = platform::toWide(name);
  fixFileNameVar(wide, allowPath, replaceSpaces);
  name = platform::fromWide(wide);
}

// Replaces fewer characters than fixFileNameVar, as colons and delimiters belong to a full path.
// It throws EUnsafeFileName for a ".." element.
std::u16string fixFilePath(std::u16string_view path) {
  std::u16string result(path);
  for (char16_t& c : result) {
    if (std::u16string_view(u"\"*<>?|").find(c) != std::u16string_view::npos) c = u'x';
  }
  refuseParentElements(result);
  return result;
}

std::string fixFilePath(std::string_view path) { return platform::fromWide(fixFilePath(platform::toWide(path))); }

// The answer includes the dot and is at most 20 units long. It ends before the first character
// that a file name cannot have, so "a.txt?x=1" gives ".txt".
std::u16string WideExtractFileExt2(std::u16string_view name) {
  const size_t dot = extensionStart(name);
  if (dot == std::u16string_view::npos) return {};
  std::u16string_view extension = name.substr(dot);
  for (size_t i = 1; i < extension.size(); ++i) {
    if (isForbiddenInName(extension[i])) {
      extension = extension.substr(0, i);
      break;
    }
  }
  return std::u16string(extension.substr(0, 20));
}

std::string ExtractFileExt2(std::string_view name) {
  return platform::fromWide(WideExtractFileExt2(platform::toWide(name)));
}

// Only the last extension goes: "dir/archive.tar.gz" gives "archive.tar". A name that begins with
// its only dot gives an empty text.
std::u16string WideExtractOnlyFileName(std::u16string_view path) {
  std::u16string_view name = path.substr(fileNameStart(path));
  const size_t dot = extensionStart(name);
  return std::u16string(dot == std::u16string_view::npos ? name : name.substr(0, dot));
}

template <class Char>
static std::basic_string<Char> withTrailingDelimiter(std::basic_string_view<Char> folder) {
  std::basic_string<Char> result(folder);
  // The test for an empty text also protects back(), and an empty folder becomes "/". A backslash
  // already at the end is accepted and not changed.
  if (result.empty() || (result.back() != Char('/') && result.back() != Char('\\'))) result += Char('/');
  return result;
}

std::u16string validPathName(std::u16string_view folder) { return withTrailingDelimiter(folder); }

std::string validPathName(std::string_view folder) { return withTrailingDelimiter(folder); }

std::u16string GetShortPath(std::u16string_view path) { return std::u16string(path); }

std::u16string GetWorkingDirW() { return GetShortPath(folderOf(platform::SpecialFolder::appData)); }

// Empty both when the folder is unknown and when its path does not fit the code page.
std::string GetWorkingDir() { return pathInCodePage(GetWorkingDirW()); }

std::string getDocumentsPath() { return pathInCodePage(GetShortPath(folderOf(platform::SpecialFolder::documents))); }

// -1 stands for anything that is not a readable regular file, folders included, so that 0 can mean
// an empty file.
int64_t GetFileSize(const fs::path& fileName) {
  std::error_code error;
  if (fileName.empty() || !fs::is_regular_file(fileName, error)) return -1;
  const auto size = fs::file_size(fileName, error);
  return error ? -1 : static_cast<int64_t>(size);
}

void deleteAllFilesAndFolders(const fs::path& folder, bool files, bool folders) {
  std::error_code error;
  std::vector<fs::directory_entry> entries;
  // The entries are collected before anything is deleted, because changing a folder during
  // iteration leaves it open which entries the iterator still shows.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) entries.push_back(*it);
  for (const auto& entry : entries) {
    // symlink_status: a link to a folder is a link, deleted as such and never entered.
    const bool isFolder = fs::is_directory(entry.symlink_status(error));
    if (isFolder && folders) {
      // A subfolder is emptied completely, even when files is false for this level, since
      // fs::remove takes only empty folders. The folder passed in by the caller stays.
      deleteAllFilesAndFolders(entry.path(), true, true);
      fs::remove(entry.path(), error);
    } else if (!isFolder && files) {
      fs::remove(entry.path(), error);
    }
  }
}

void deleteFilesInDirectory(const fs::path& folder, std::string_view mask) {
  const std::u16string wideMask = platform::toWide(mask);
  std::error_code error;
  std::vector<fs::path> matches;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    // Folders are left alone whatever the mask says, and a link to a folder counts as a file here.
    if (!fs::is_directory(it->symlink_status(error)) && matchesMask(it->path().filename().u16string(), wideMask)) {
      matches.push_back(it->path());
    }
  }
  // Each deletion stands alone: one that fails does not stop the others and is not reported.
  for (const auto& path : matches) fs::remove(path, error);
}

// ---- Messages and questions ----

namespace {

// The message box the flags describe; nothing for flags that name no known set of buttons.
std::optional<TQuestion> messageBoxQuestion(std::string_view id, std::u16string_view text, std::u16string_view caption,
                                            unsigned flags) {
  ButtonSet set;
  if (!buttonsOf(flags, set)) return std::nullopt;
  TQuestion question;
  question.id = std::string(id);
  question.kind = kindOf(flags);
  question.caption = std::u16string(caption);
  question.text = std::u16string(text);
  question.buttons = std::move(set.buttons);
  const size_t defaultIndex = (flags & 0xF00) >> 8;
  // The third hex digit selects the default button counted from zero: MB_YESNO with 0x100 makes No
  // the default. An index beyond the buttons falls back to the first.
  question.defaultResult = question.buttons[defaultIndex < question.buttons.size() ? defaultIndex : 0].result;
  question.cancelResult = set.cancelResult;
  return question;
}

}  // namespace

int Application_MessageBoxW(std::string_view id, std::u16string_view text, std::u16string_view caption,
                            unsigned flags) {
  const std::optional<TQuestion> question = messageBoxQuestion(id, text, caption, flags);
  // 0 means that the flags named no known button set and nothing was asked.
  return question ? askQuestion(*question) : 0;
}

void say(std::string_view id, std::u16string_view text) {
  Application_MessageBoxW(id, text, u"Information", MB_OK | MB_ICONINFORMATION);
}

void errorMessage(std::string_view id, std::u16string_view text) { askQuestion(errorQuestion(id, text)); }

TQuestion errorQuestion(std::string_view id, std::u16string_view text) {
  // Dereferencing without a test is allowed because buttonsOf knows MB_OK, so the question is
  // there.
  return *messageBoxQuestion(id, text, u"Error", MB_OK | MB_ICONERROR);
}

bool ask(std::string_view id, std::u16string_view text, bool warning) {
  // Any result other than Yes counts as a refusal.
  return Application_MessageBoxW(id, text, u"Confirmation", MB_YESNO | (warning ? MB_ICONWARNING : MB_ICONQUESTION)) ==
         IDYES;
}

// ---- Fonts, sizes and time ----

std::u16string fontToStr(const TFont& font) {
  // Builds name, size, colour and style letters with semicolons between them, such as
  // "Arial;10;255;BI". strToFont reads the fields by position, so the two must change together.
  std::u16string styles;
  if (font.Style & fsBold) styles += u'B';
  if (font.Style & fsItalic) styles += u'I';
  if (font.Style & fsUnderline) styles += u'U';
  if (font.Style & fsStrikeOut) styles += u'S';
  return font.Name + u";" + platform::toWide(std::to_string(font.Size)) + u";" +
         platform::toWide(std::to_string(font.Color)) + u";" + styles;
}

void strToFont(std::u16string_view text, TFont& font) {
  // An empty text leaves the whole font unchanged, its style included.
  if (text.empty()) return;
  std::u16string_view fields[3];
  for (auto& field : fields) {
    const size_t end = text.find(u';');
    field = text.substr(0, end);
    // Once the separators run out, the remaining fields are empty, and so is the text left over
    // for the styles.
    text = end == std::u16string_view::npos ? std::u16string_view() : text.substr(end + 1);
  }
  if (!fields[0].empty()) font.Name = std::u16string(fields[0]);
  int32_t number = 0;
  // A field that is missing or not a number keeps the font's present value.
  if (readInt(fields[1], number)) font.Size = number;
  if (readInt(fields[2], number)) font.Color = number;
  // The style is replaced, unlike the other fields: "Arial" alone clears all styles. The letters
  // may come in any order, and unknown ones are ignored.
  font.Style = 0;
  if (text.find(u'B') != std::u16string_view::npos) font.Style |= fsBold;
  if (text.find(u'I') != std::u16string_view::npos) font.Style |= fsItalic;
  if (text.find(u'U') != std::u16string_view::npos) font.Style |= fsUnderline;
  if (text.find(u'S') != std::u16string_view::npos) font.Style |= fsStrikeOut;
}

std::string IntToKb(int64_t bytes) {
  // Negating as unsigned also works for the smallest 64-bit value, whose magnitude does not fit
  // int64_t.
  const uint64_t magnitude = bytes < 0 ? 0 - static_cast<uint64_t>(bytes) : static_cast<uint64_t>(bytes);
  uint64_t kilobytes = magnitude / 1024;
  const uint64_t rest = magnitude % 1024;
  // Exact halves go to the even number: 1536 bytes give 2 KB, and 2560 bytes give 2 KB as well.
  if (rest > 512 || (rest == 512 && kilobytes % 2 == 1)) ++kilobytes;
  // The sign depends on the rounded value, so -100 bytes give "0 KB" without a minus.
  return (bytes < 0 && kilobytes != 0 ? "-" : "") + withThousands(kilobytes) + " KB";
}

std::string IntToGMKBytes(int64_t bytes) {
  constexpr int64_t KB = 1024, MB = 1024 * KB, GB = 1024 * MB;
  // The limits belong to the smaller unit: 1024 is "1024 B" and 1025 is rounded up to "2 KB".
  // Negative values also end here, so the rounding below sees only positive ones.
  if (bytes <= KB) return std::to_string(bytes) + " B";
  if (bytes <= MB) return std::to_string((bytes + KB - 1) / KB) + " KB";
  if (bytes <= GB) return tenthsUp(bytes, MB) + " MB";
  return tenthsUp(bytes, GB) + " GB";
}

// The hours are not wrapped into days: 90061001 milliseconds give "25:01:01.001".
std::string getUptime() {
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - programStart).count();
  char text[48];
  std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%03lld", static_cast<long long>(elapsed / 3600000),
                static_cast<long long>(elapsed / 60000 % 60), static_cast<long long>(elapsed / 1000 % 60),
                static_cast<long long>(elapsed % 1000));
  return text;
}

// ---- Processes and keys ----

bool existsProcess(std::string_view executableName) {
  if (executableName.empty()) return false;
  // The name arrives in the system code page and is converted to UTF-8 for the comparison.
  const std::string name = platform::fromWide(platform::toWide(executableName), platform::CP_UTF8);
  for (const auto& process : platform::listProcesses()) {
    // With equal lengths the prefix test becomes a comparison of the whole name, in which only
    // ASCII letters ignore case.
    if (process.name.size() == name.size() && startsWith(process.name, name, false)) return true;
  }
  return false;
}

// Answers the character itself when it is allowed and 0 when it is refused, so a caller can store
// the result back as the key.
char16_t FilterLoginKeysW(char16_t c) {
  const bool allowed = c == 3 || c == 8 || c == 22 || c == u' ' || c == u'&' || c == u'-' || c == u'.' ||
                       (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
  return allowed ? c : 0;
}

// Going through unsigned char keeps bytes above 127 from being sign-extended. Everything allowed
// is ASCII, so narrowing the answer loses nothing.
char FilterLoginKeys(char c) { return static_cast<char>(FilterLoginKeysW(static_cast<unsigned char>(c))); }

}  // namespace vd

/*
 * Builds and reads the clipboard text in which a header of byte offsets stands in front of the
 * HTML. To write it, the header is laid down with zeros, the HTML and the two fragment marks are
 * appended while their positions are noted, and putOffset fills in the numbers last. To read it,
 * offsets are looked up only in front of the first "<", one key stands in for another whose offset
 * cannot be used, and the HTML is cut out. The source folder goes to the caller or in front of
 * relative links.
 */
#include "lib/text/htmlClipboardFormat.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "lib/common/vdExceptions.h"
#include "lib/common/vdStrUtils.h"
#include "lib/text/htmlLoading.h"
#include "platform/CodePage.h"

namespace vd {

namespace {

constexpr std::string_view kStartHTMLKey = "StartHTML:";
constexpr std::string_view kEndHTMLKey = "EndHTML:";
constexpr std::string_view kStartFragmentKey = "StartFragment:";
constexpr std::string_view kEndFragmentKey = "EndFragment:";
constexpr std::string_view kSourceURLKey = "SourceURL:";
constexpr size_t kOffsetDigits = 10;

// Writes the number into the ten zeros that follow the key in the header.
void putOffset(std::string& text, std::string_view key, size_t value) {
  char digits[32];
  // The precision pads with zeros but does not shorten, so a value above 9,999,999,999 gives more
  // than ten digits. It is refused, because the replacement below would cut its last digits off.
  const int length = std::snprintf(digits, sizeof digits, "%.10zu", value);
  if (length != static_cast<int>(kOffsetDigits)) {
    throw EConvertError("The HTML is too long for the clipboard format.");
  }
  // The first match is the header's own key: the offset lines stand before the source URL and the
  // HTML, which may contain the same words. Ten characters replace ten, so positions already
  // measured stay right.
  const size_t at = text.find(key);
  text.replace(at + key.size(), kOffsetDigits, digits, kOffsetDigits);
}

enum class OffsetState { missing, refused, read };

// The offset written after the key: digits only (blanks may end the line), within the text.
OffsetState readOffset(std::string_view header, std::string_view key, size_t textSize, size_t& value) {
  const size_t at = header.find(key);
  if (at == std::string_view::npos) return OffsetState::missing;
  size_t i = at + key.size();
  uint64_t number = 0;
  const size_t digitsStart = i;
  while (i < header.size() && header[i] >= '0' && header[i] <= '9') {
    number = number * 10 + static_cast<uint64_t>(header[i] - '0');
    // Tested after each digit, so the number is never above the text size when it is multiplied
    // and a long row of digits cannot overflow.
    if (number > textSize) return OffsetState::refused;
    ++i;
  }
  // A sign is no digit, so "StartHTML:-1" is refused, which is not the same as missing.
  if (i == digitsStart) return OffsetState::refused;
  while (i < header.size() && (header[i] == ' ' || header[i] == '\t')) ++i;
  if (i < header.size() && header[i] != '\r' && header[i] != '\n') return OffsetState::refused;
  value = static_cast<size_t>(number);
  return OffsetState::read;
}

// Lead bytes of the double-byte system code pages.
bool isLeadByte(unsigned codePage, unsigned char byte) {
  // In these code pages the second byte of a character may be 0x5C, the code of "\". In 932, for
  // example, 0x83 0x5C is one character.
  switch (codePage) {
    case 932: return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    case 936:
    case 949:
    case 950: return byte >= 0x81 && byte <= 0xFE;
    default: return false;
  }
}

std::string sourceFolderOf(std::string_view clipboard) {
  const size_t at = clipboard.find(kSourceURLKey);
  if (at == std::string_view::npos) return {};
  std::string_view url = clipboard.substr(at + kSourceURLKey.size());
  url = url.substr(0, url.find_first_of("\r\n"));
  if (url.starts_with("file://")) url.remove_prefix(7);
  const unsigned codePage = platform::systemCodePage();
  size_t cut = 0;
  for (size_t i = 0; i < url.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(url[i]);
    if (isLeadByte(codePage, c)) {
      ++i;  // its trail byte is no separator
    } else if (c == '/' || c == ':' || c == '\\') {
      // For "C:\docs\page.htm" the cut moves to 2, 3 and at last 8, which leaves "C:\docs\". A URL
      // without a separator leaves an empty folder.
      cut = i + 1;
    }
  }
  return std::string(url.substr(0, cut));
}

std::string adjustedLinks(const std::string& html, const std::string& folder) {
  if (folder.empty()) return html;
  // Only ASCII letters change, byte for byte, so a position found in this copy is also right in
  // html.
  std::string lower(html);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  std::string result;
  result.reserve(html.size());
  size_t copied = 0;
  for (size_t a = lower.find("<a"); a != std::string::npos; a = lower.find("<a", a + 2)) {
    const size_t close = lower.find('>', a);
    const size_t href = lower.find("href=", a);
    // Without a further ">" no later tag can be complete either; the rest is copied as it stands.
    if (close == std::string::npos) break;
    if (href == std::string::npos || href > close) continue;
    const size_t valueStart = href + 5;
    // npos is the largest size_t, so when no ":" follows the test fails and the link counts as
    // relative.
    if (lower.find(':', valueStart) < close) continue;
    // Passing over the opening quote puts the folder inside the quotes: href="a.htm" becomes
    // href="C:\docs\a.htm".
    size_t link = valueStart;
    while (link < close && (lower[link] == ' ' || lower[link] == '\t' || lower[link] == '\r' ||
                            lower[link] == '\n' || lower[link] == '"' || lower[link] == '\'')) {
      ++link;
    }
    if (link < close && lower[link] == '#') continue;
    result.append(html, copied, link - copied);
    result += folder;
    copied = link;
  }
  result.append(html, copied);
  return result;
}

}  // namespace

std::string AddHTMLFormatClipboardHeader(std::string_view html, std::string_view sourceURL) {
  if (html.empty()) return {};
  std::string text = "Version:1.0\r\nStartHTML:0000000000\r\nEndHTML:0000000000\r\n"
                     "StartFragment:0000000000\r\nEndFragment:0000000000\r\nSourceURL:";
  text += sourceURL.empty() ? std::string_view("unsaved://Vendalore.html") : sourceURL;
  text += "\r\n";
  // With the default URL the header takes 141 bytes. The HTML "Hi" then gives StartHTML 141,
  // StartFragment 167, EndFragment 169 and EndHTML 194.
  const size_t startHTML = text.size();

  size_t start = 0;
  size_t end = 0;
  size_t fragmentStart = 0;
  if (SearchTag(html, "BODY", start, end) || SearchTag(html, "HTML", start, end)) {
    text.append(html.substr(0, end));
    fragmentStart = end;
  } else {
    text += "<HTML>";
  }
  text += "<!--StartFragment-->";
  const size_t startFragment = text.size();

  size_t closeStart = 0;
  bool closed = false;
  for (const std::string_view name : {"/BODY", "/HTML"}) {
    // A closing tag in front of the fragment's start cannot end it.
    if (SearchTag(html, name, start, end) && start - 1 >= fragmentStart) {
      // The start from SearchTag is used as counted from 1, its end as the zero-based position
      // behind the tag.
      closeStart = start - 1;
      closed = true;
      break;
    }
  }
  text.append(html.substr(fragmentStart, (closed ? closeStart : html.size()) - fragmentStart));
  const size_t endFragment = text.size();
  text += "<!--EndFragment-->";
  if (closed) {
    text.append(html.substr(closeStart));
  } else {
    text += "</HTML>";
  }
  putOffset(text, kStartHTMLKey, startHTML);
  putOffset(text, kEndHTMLKey, text.size());
  putOffset(text, kStartFragmentKey, startFragment);
  putOffset(text, kEndFragmentKey, endFragment);
  return text;
}

bool PrepareHTMLFormatClipboardHeader(std::string_view clipboard, std::string& sourceFolder, std::string& html) {
  sourceFolder.clear();
  if (!AnsiStartsText("Version:", clipboard)) {
    html.assign(clipboard);
    return true;
  }
  const size_t size = clipboard.size();
  // The header ends where the HTML may begin; offsets are read from there only.
  const std::string_view header = clipboard.substr(0, clipboard.find('<'));
  // Once an offset is refused this stays false, even when the next key gives a good one. A missing
  // key leaves it true.
  bool usable = true;

  size_t start = 0;
  bool haveStart = false;
  for (const std::string_view key : {kStartHTMLKey, kStartFragmentKey}) {
    size_t value = 0;
    const OffsetState state = readOffset(header, key, size, value);
    if (state == OffsetState::refused) usable = false;
    if (state == OffsetState::read && value > 0) {
      start = value;
      haveStart = true;
      break;
    }
  }
  if (!haveStart) start = 0;
  start = clipboard.find('<', start);
  if (start == std::string_view::npos) {
    html.clear();
    sourceFolder = sourceFolderOf(header);
    return false;
  }

  size_t end = size;
  for (const std::string_view key : {kEndHTMLKey, kEndFragmentKey}) {
    size_t value = 0;
    const OffsetState state = readOffset(header, key, size, value);
    // The start already stands on its "<" here, so end can never be less than start and the length
    // taken below cannot wrap.
    if (state == OffsetState::read && value < start) {
      usable = false;
      continue;
    }
    if (state == OffsetState::refused) usable = false;
    if (state == OffsetState::read) {
      end = value;
      break;
    }
  }
  html.assign(clipboard.substr(start, end - start));
  sourceFolder = sourceFolderOf(header);
  return usable;
}

bool PrepareHTMLFormatClipboardHeader(std::string_view clipboard, bool adjustLinks, std::string& html) {
  std::string folder;
  const bool usable = PrepareHTMLFormatClipboardHeader(clipboard, folder, html);
  // Done even when the offsets were not usable. A text without a header gives an empty folder, and
  // its links stay as they are.
  if (adjustLinks) html = adjustedLinks(html, folder);
  return usable;
}

}  // namespace vd

/*
 * Turns a TMimeMessage into the text of an e-mail and splits a receiver field into addresses.
 * encodeMimeMessage writes the headers first, passing the caller's values through oneLine,
 * headerText or fileNameParameter so that none can break out of its line, and then puts the body
 * and each attachment between boundary lines as Base64. base64Encode serves both the parts and the
 * encoded header values. splitAddressList works on its own and keeps quotes and display names in
 * its result.
 */
#include "lib/integration/MimeMessage.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <random>

namespace vd {
namespace {

// Bytes from 127 up and control characters other than the tab make a value not plain; both callers
// have already replaced CR and LF.
bool isPlainAscii(std::string_view text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 127 || (byte < 32 && c != '\t')) return false;
  }
  return true;
}

std::string oneLine(std::string_view value) {
  std::string line;
  for (char c : value) line += (c == '\r' || c == '\n') ? ' ' : c;
  return line;
}

// An RFC 2047 encoded word for a header value that is not plain ASCII.
std::string headerText(std::string_view value) {
  const std::string line = oneLine(value);
  if (isPlainAscii(line)) return line;
  // A line length of 0 keeps CR LF out of the encoded word, where it would end the header.
  return "=?UTF-8?B?" + base64Encode(line, 0) + "?=";
}

// A file name parameter: quoted when plain, else in RFC 2231's extended form.
std::string fileNameParameter(const char* parameter, std::string_view name) {
  std::string plain = oneLine(name);
  // A quote or backslash would need escaping inside the quotes, so such a name takes the encoded
  // form too.
  if (isPlainAscii(plain) && plain.find_first_of("\"\\") == std::string::npos)
    return std::string(parameter) + "=\"" + plain + "\"";
  static const char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (char c : plain) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
        c == '.' || c == '-' || c == '_') {
      encoded += c;
    } else {
      encoded += '%';
      // A blank becomes "%20", and the two UTF-8 bytes C3 BC become "%C3%BC".
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 15];
    }
  }
  return std::string(parameter) + "*=UTF-8''" + encoded;
}

std::string randomHex(size_t digits) {
  // One generator per thread, so that no lock is needed.
  static thread_local std::mt19937_64 random{std::random_device{}()};
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < digits; ++i) text += kHex[random() & 15];
  return text;
}

std::string dateHeader() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  // Own names rather than strftime's, which follow the locale; a mail date needs the English ones.
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char text[64];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d +0000", kDays[utc.tm_wday], utc.tm_mday,
                kMonths[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
  return text;
}

std::string trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace

std::string base64Encode(std::string_view bytes, size_t lineLength) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve(bytes.size() / 3 * 4 + bytes.size() / 50 + 8);
  size_t column = 0;
  auto put = [&](char c) {
    out += c;
    // With lines of 76, 57 bytes fill exactly one; the column is then 0 again, so the end of the
    // function adds no second CR LF.
    if (lineLength != 0 && ++column == lineLength) {
      out += "\r\n";
      column = 0;
    }
  };
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const uint32_t group = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
    put(kAlphabet[(group >> 18) & 63]);
    put(kAlphabet[(group >> 12) & 63]);
    put(kAlphabet[(group >> 6) & 63]);
    put(kAlphabet[group & 63]);
  }
  // One or two bytes are left: "M" gives "TQ==" and "Ma" gives "TWE=".
  if (i < bytes.size()) {
    const bool two = i + 1 < bytes.size();
    const uint32_t group = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (two ? static_cast<unsigned char>(bytes[i + 1]) << 8 : 0);
    put(kAlphabet[(group >> 18) & 63]);
    put(kAlphabet[(group >> 12) & 63]);
    put(two ? kAlphabet[(group >> 6) & 63] : '=');
    put('=');
  }
  if (lineLength != 0 && column != 0) out += "\r\n";
  return out;
}

std::string encodeMimeMessage(const TMimeMessage& message) {
  // The parts are Base64, which has neither "-" nor "_", so no line of their content can pass for
  // the boundary.
  const std::string boundary = "----=_Part_" + randomHex(24);
  std::string domain = "localhost";
  if (const size_t at = message.from.rfind('@'); at != std::string::npos) {
    std::string tail;
    for (char c : message.from.substr(at + 1)) {
      if (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-') tail += c;
    }
    if (!tail.empty()) domain = tail;
  }
  std::string text;
  text += "Date: " + dateHeader() + "\r\n";
  text += "From: " + oneLine(message.from) + "\r\n";
  text += "To: " + oneLine(message.to) + "\r\n";
  text += "Subject: " + headerText(message.subject) + "\r\n";
  text += "Message-ID: <" + randomHex(32) + "@" + domain + ">\r\n";
  text += "MIME-Version: 1.0\r\n";
  if (!message.mailer.empty()) text += "X-Mailer: " + headerText(message.mailer) + "\r\n";
  text += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n";
  text += "\r\nThis is a multi-part message in MIME format.\r\n";

  text += "\r\n--" + boundary + "\r\n";
  text += "Content-Type: text/plain; charset=UTF-8\r\n";
  text += "Content-Transfer-Encoding: base64\r\n\r\n";
  text += base64Encode(message.body);
  for (const auto& attachment : message.attachments) {
    text += "\r\n--" + boundary + "\r\n";
    text += "Content-Type: application/octet-stream; " + fileNameParameter("name", attachment.name) + "\r\n";
    text += "Content-Transfer-Encoding: base64\r\n";
    text += "Content-Disposition: attachment; " + fileNameParameter("filename", attachment.name) + "\r\n\r\n";
    text += base64Encode(attachment.bytes);
  }
  // The two hyphens after the boundary mark the end of the last part.
  text += "\r\n--" + boundary + "--\r\n";
  return text;
}

std::vector<std::string> splitAddressList(std::string_view receivers) {
  std::vector<std::string> addresses;
  std::string current;
  bool quoted = false;
  for (char c : receivers) {
    if (c == '"') quoted = !quoted;
    if (c == ',' && !quoted) {
      if (std::string address = trimmed(current); !address.empty()) addresses.push_back(address);
      current.clear();
    } else {
      current += c;
    }
  }
  // The last address has no comma after it.
  if (std::string address = trimmed(current); !address.empty()) addresses.push_back(address);
  return addresses;
}

}  // namespace vd

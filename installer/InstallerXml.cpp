/*
 * Loads XML in various encodings into a pugixml document and writes documents back in a chosen
 * Windows code page. The file loaders limit the size and hand the bytes to loadXmlText(), which
 * settles the encoding, parses and insists on a single root element; a failure leaves the document
 * empty. xmlFileText() goes the other way for saveXmlFile(). The helpers at the end convert
 * between the document's UTF-8 and the program's own narrow text, so users of childText() and
 * setChildText() need not deal with UTF-8.
 */
#include "installer/InstallerXml.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <optional>
#include <sstream>

#include "lib/common/commonFunctions.h"
#include "lib/common/vdStrUtils.h"
#include "platform/CodePage.h"

namespace vd {

namespace fs = std::filesystem;

namespace {

// The value of the declaration's encoding attribute, lower-cased; empty without one.
std::string declaredEncoding(std::string_view bytes) {
  if (!bytes.starts_with("<?xml")) return {};
  const size_t end = bytes.find("?>");
  if (end == std::string_view::npos) return {};
  // Limits the search to the declaration, so that the word "encoding" further down in the document
  // is not taken for the attribute.
  const std::string_view declaration = bytes.substr(0, end);
  size_t at = declaration.find("encoding");
  if (at == std::string_view::npos) return {};
  at = declaration.find_first_of("\"'", at);
  if (at == std::string_view::npos) return {};
  // Looks for the same kind of quote that opened the value, since XML allows both.
  const size_t close = declaration.find(declaration[at], at + 1);
  if (close == std::string_view::npos) return {};
  return asciiLowerCase(declaration.substr(at + 1, close - at - 1));
}

// The code page number of "windows-1252", "cp1251", ...; 0 when the name is none of these.
unsigned namedCodePage(const std::string& name) {
  std::string_view digits;
  if (name.starts_with("windows-")) digits = std::string_view(name).substr(8);
  else if (name.starts_with("cp")) digits = std::string_view(name).substr(2);
  // At most five digits keep the number below 100,000, so the multiplication below cannot
  // overflow.
  if (digits.empty() || digits.size() > 5) return 0;
  unsigned number = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    number = number * 10 + static_cast<unsigned>(c - '0');
  }
  return platform::isValidCodePage(number) ? number : 0;
}

// Text counts as UTF-8 when the way to UTF-16 and back reproduces its bytes exactly. Plain ASCII
// passes as well.
bool isUtf8(std::string_view bytes) {
  const std::u16string wide = platform::toWide(bytes, platform::CP_UTF8);
  return platform::fromWide(wide, platform::CP_UTF8) == bytes;
}

// Empties the document so that no partly parsed tree is left to the caller, and returns false so
// that a failing step can end with one statement. The TXmlProblem is not touched; it has to be set
// before.
bool fail(std::string* error, pugi::xml_document& document, std::string reason) {
  document.reset();
  if (error) *error = std::move(reason);
  return false;
}

}  // namespace

bool loadXmlFile(const fs::path& file, pugi::xml_document& document, std::string* error) {
  return loadXmlFile(file, document, error, nullptr);
}

bool loadXmlFile(const fs::path& file, pugi::xml_document& document, std::string* error, TXmlProblem* problem) {
  TXmlProblem ignored;
  TXmlProblem& found = problem != nullptr ? *problem : ignored;
  // Set in advance, so that each early return below reports `unreadable` without naming it again.
  found = TXmlProblem::unreadable;
  document.reset();
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return fail(error, document, "file not found");
  const uint64_t size = fs::file_size(file, ec);
  if (ec) return fail(error, document, "file size unknown");
  // Comes before the buffer is allocated, so an oversized file costs no memory.
  if (size > kMaxInstallerXmlSize) return fail(error, document, "file too large");

  std::ifstream in(file, std::ios::binary);
  if (!in) return fail(error, document, "file cannot be opened");
  std::string bytes(static_cast<size_t>(size), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<size_t>(in.gcount()));
  return loadXmlText(std::move(bytes), document, error, problem);
}

bool loadXmlFile(const TConfinedFolder& folder, const std::string& name, pugi::xml_document& document,
                 std::string* error) {
  document.reset();
  const std::optional<std::string> bytes = folder.readFile(name, static_cast<std::int64_t>(kMaxInstallerXmlSize));
  if (!bytes) {
    return fail(error, document, "no plain file of at most " + std::to_string(kMaxInstallerXmlSize) + " bytes");
  }
  return loadXmlText(*bytes, document, error, nullptr);
}

// The encoding is settled in order: byte order mark, declared name, then a test of the bytes
// themselves. A codePage of 0 means that no conversion is needed here; any other value has the
// bytes converted to UTF-8 before parsing.
bool loadXmlText(std::string bytes, pugi::xml_document& document, std::string* error, TXmlProblem* problem) {
  TXmlProblem ignored;
  TXmlProblem& found = problem != nullptr ? *problem : ignored;
  found = TXmlProblem::unreadable;
  document.reset();
  pugi::xml_encoding encoding = pugi::encoding_utf8;
  // Reads as 0 beyond the end, so the comparisons need no length check for very short texts.
  const auto byteAt = [&](size_t i) { return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0u; };
  if (byteAt(0) == 0xEF && byteAt(1) == 0xBB && byteAt(2) == 0xBF) {
    bytes.erase(0, 3);
  } else if ((byteAt(0) == 0xFF && byteAt(1) == 0xFE) || (byteAt(0) == 0xFE && byteAt(1) == 0xFF) ||
             (byteAt(0) == 0 && byteAt(1) == 0)) {
    encoding = pugi::encoding_auto;  // UTF-16 or UTF-32: pugixml reads the mark
  } else {
    const std::string name = declaredEncoding(bytes);
    unsigned codePage = 0;
    if (name == "utf-8" || name == "utf8") {
      codePage = 0;
    } else if (name.starts_with("utf-16") || name.starts_with("utf-32")) {
      encoding = pugi::encoding_auto;
    } else if (name == "iso-8859-1" || name == "latin1" || name == "iso8859-1") {
      // Windows-1252 serves as the substitute because it differs from ISO-8859-1 only in the bytes
      // 0x80 to 0x9F.
      codePage = platform::isValidCodePage(28591) ? 28591 : 1252;
    } else if (!name.empty()) {
      codePage = namedCodePage(name);
      // A declared name that namedCodePage does not know, such as "koi8-r", falls back to the
      // system's code page instead of failing.
      if (codePage == 0) codePage = platform::systemCodePage();
    } else if (!isUtf8(bytes)) {
      codePage = platform::systemCodePage();
    }
    // The declaration still names the old encoding afterwards. That does no harm, because the
    // parser is told UTF-8 explicitly.
    if (codePage != 0) bytes = platform::fromWide(platform::toWide(bytes, codePage), platform::CP_UTF8);
  }

  const pugi::xml_parse_result result =
      document.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, encoding);
  if (!result) {
    // Cut short: the text ends inside the construct where the parser stopped (or right after its last
    // character), rather than going on past a fault in its middle.
    std::string_view text(bytes);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    // The offset may lie in the trimmed blanks or be negative, so it is held within the text. With
    // 40 characters left, an offset of 42 becomes 40 and the empty rest counts as cut short; an
    // offset of 10 with a ">" further on counts as malformed.
    const size_t at = std::min(static_cast<size_t>(std::max<std::ptrdiff_t>(result.offset, 0)), text.size());
    const std::string_view rest = text.substr(at);
    if (result.status == pugi::status_no_document_element) {
      found = TXmlProblem::notXml;
    } else if (encoding == pugi::encoding_utf8 && (rest.size() <= 1 || rest.find('>') == std::string_view::npos)) {
      found = TXmlProblem::cutShort;
    } else {
      found = TXmlProblem::malformed;
    }
    return fail(error, document, std::string(result.description()) + " at offset " + std::to_string(result.offset));
  }
  if (!document.document_element()) {
    found = TXmlProblem::notXml;
    return fail(error, document, "no root element");
  }
  // pugixml reads on past the root element; a well-formed document has no second one.
  int elements = 0;
  for (const pugi::xml_node& node : document.children()) {
    if (node.type() == pugi::node_element) ++elements;
    if (elements > 1) {
      found = TXmlProblem::secondRoot;
      return fail(error, document, "more than one root element");
    }
  }
  found = TXmlProblem::none;
  return true;
}

// Writes its own declaration and skips the document's, so that the named encoding is the one the
// bytes really have. The text is converted in one go, and only a loss leads to the slower pass by
// character.
std::string xmlFileText(const pugi::xml_document& document, unsigned codePage) {
  std::ostringstream out;
  out << "<?xml version=\"1.0\" encoding=\"windows-" << codePage << "\"?>\n";
  for (const pugi::xml_node& node : document.children()) {
    if (node.type() != pugi::node_declaration) node.print(out, "  ", pugi::format_default, pugi::encoding_utf8);
  }
  const std::u16string wide = platform::toWide(out.str(), platform::CP_UTF8);
  bool lossy = false;
  std::string bytes = platform::fromWide(wide, codePage, &lossy);
  if (lossy) {
    // Character by character, so that what the code page lacks becomes a reference.
    bytes.clear();
    for (size_t i = 0; i < wide.size(); ++i) {
      size_t length = 1;
      // A surrogate pair is one character and has to be converted as a whole; half a pair without
      // its partner keeps the length 1.
      if (wide[i] >= 0xD800 && wide[i] < 0xDC00 && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
          wide[i + 1] < 0xE000) {
        length = 2;
      }
      const std::u16string_view unit(wide.data() + i, length);
      bool missing = false;
      const std::string single = platform::fromWide(unit, codePage, &missing);
      if (missing || single.empty()) {
        // Joins the pair into one code point: 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 =
        // 0x1F600, written as "&#128512;".
        const uint32_t codePoint = length == 2 ? 0x10000u + ((unit[0] - 0xD800u) << 10) + (unit[1] - 0xDC00u) : unit[0];
        bytes += "&#" + std::to_string(codePoint) + ";";
      } else {
        bytes += single;
      }
      // The loop itself adds one more, so a pair moves on by two units.
      i += length - 1;
    }
  }
  return bytes;
}

bool saveXmlFile(const pugi::xml_document& document, const TConfinedFolder& folder, const std::string& name,
                 unsigned codePage) {
  // The document is converted only when the folder is open, and the whole text exists before
  // replaceFile is called.
  return folder.isOpen() && folder.replaceFile(name, xmlFileText(document, codePage));
}

std::string fromXmlText(const char* utf8) {
  if (!utf8 || !*utf8) return {};
  return platform::fromWide(platform::toWide(utf8, platform::CP_UTF8));
}

std::string toXmlText(std::string_view text) {
  return platform::fromWide(platform::toWide(text), platform::CP_UTF8);
}

// The substitute is for an absent element only; an element that exists but is empty gives an empty
// text.
std::string childText(const pugi::xml_node& node, const char* name, std::string_view missing) {
  const pugi::xml_node child = node.child(name);
  if (!child) return std::string(missing);
  return fromXmlText(child.text().get());
}

// Changes the first child of that name or appends one, so repeated calls do not pile up elements.
// The text is handed over as a C string and so ends at its first zero character.
void setChildText(pugi::xml_node& node, const char* name, std::string_view text) {
  pugi::xml_node child = node.child(name);
  if (!child) child = node.append_child(name);
  child.text().set(toXmlText(text).c_str());
}

}  // namespace vd

/*
 * Obtains a version text for a file and compares such texts. GetFileVersion goes from the version
 * resource to a reader chosen by extension and then to the file size, each step taken only when
 * the one before gave nothing. Size texts end in "b", and isLowerVersion recognises them by that
 * letter, so both sides must keep the same suffix.
 */
#include "qern/src/QERNFileVersions.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <system_error>

#include "lib/common/DateTimeConvert.h"
#include "lib/common/HelpUtils.h"
#include "lib/common/vdFormatSettings.h"
#include "lib/common/tools.h"
#include "lib/common/vdPEFile.h"
#include "lib/common/vdRtlStringLists.h"

namespace fs = std::filesystem;

namespace vd {

namespace {

std::string lowerExtension(const fs::path& fileName) {
  std::string extension = fileName.extension().string();
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return extension;
}

}  // namespace

int getPart(std::string_view version, int index) {
  if (index < 0) return 0;
  size_t start = 0;
  for (int i = 0; i < index; ++i) {
    const size_t dot = version.find('.', start);
    if (dot == version.npos) return 0;
    start = dot + 1;
  }
  // For "3.10" and index 1, start is 2 and the part is "10". After the last dot find gives npos,
  // and substr cuts the huge count that results to the rest of the text.
  std::string_view part = version.substr(start, version.find('.', start) - start);
  int value = 0;
  // from_chars accepts a minus sign but no plus, so "+7" reads as 7 only because the plus is
  // dropped here.
  if (!part.empty() && part.front() == '+') part.remove_prefix(1);
  const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
  // The end test rejects trailing characters, so "10a" and a size such as "1234b" give 0; a number
  // too large for int sets error and gives 0 too.
  if (error != std::errc() || end != part.data() + part.size() || part.empty()) return 0;
  return value;
}

bool isLowerVersion(std::string_view a, std::string_view b) {
  // Two different sizes are each lower than the other ("100b" and "200b", both ways round), so
  // this function cannot serve as a sort order.
  if (!a.empty() && a.back() == 'b') return !(!b.empty() && b.back() == 'b' && a == b);
  for (int index = 0; index < 10; ++index) {
    // For "3.10" against "3.9" part 0 ties and 10 > 9 answers false, where a plain text comparison
    // would put "3.10" first.
    const int partA = getPart(a, index);
    const int partB = getPart(b, index);
    if (partA < partB) return true;
    if (partA > partB) return false;
  }
  return false;
}

std::string GetFileVersion(const fs::path& fileName) {
  std::string version;
  try {
    std::error_code error;
    const fs::path full = fs::absolute(fileName, error);
    const fs::path& file = error ? fileName : full;
    if (const auto resource = readPEFileVersion(file)) {
      char buffer[32];
      std::snprintf(buffer, sizeof buffer, "%u.%u.%u.%u", resource->Major, resource->Minor, resource->Release,
                    resource->Build);
      return buffer;
    }
    const std::string extension = lowerExtension(file);
    if (extension == ".lng") {
      version = getLangVersionInfo(file);
    } else if (extension == ".chm") {
      version = GetVersionOfCHM(file);
    } else if (extension == ".adm" || extension == ".ad1") {
      version = GetVersionOfADM(file);
    }
    if (version.empty()) version = GetVersionOfFile(file);
  } catch (...) {
    // What was found so far stands.
  }
  return version;
}

std::string getLangVersionInfo(const fs::path& fileName) {
  std::ifstream file(fileName, std::ios::binary);
  std::array<char, 16> header{};
  if (!file.read(header.data(), header.size())) return {};
  // The casts keep bytes above 127 from turning negative: 0x2C followed by 0x01 gives 44 + 256 =
  // 300.
  const unsigned number = static_cast<unsigned char>(header[14]) | static_cast<unsigned char>(header[15]) << 8;
  return std::to_string(number);
}

std::string GetVersionOfADM(const fs::path& fileName) {
  std::ifstream file(fileName, std::ios::binary);
  if (!file) return {};
  std::string text(1024, '\0');
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A file shorter than the buffer makes read fail but still delivers its bytes; cutting to gcount
  // keeps the zero padding out of the lines.
  text.resize(static_cast<size_t>(file.gcount()));
  TStringList lines;
  lines.SetText(text);
  if (lines.Count() < 8) return {};
  try {
    const TDateTime stamp = FormatStrToDateTime("m/d/yyyy - h:n", lines.Get(7));
    return FormatDateTime("y.m.d.hh", stamp);
  } catch (const EConvertError&) {
    return {};
  }
}

std::string GetVersionOfFile(const fs::path& fileName) {
  std::error_code error;
  if (!fs::is_regular_file(fileName, error)) return {};
  const std::uintmax_t size = fs::file_size(fileName, error);
  if (error) return {};
  return std::to_string(size) + "b";
}

}  // namespace vd

#include "installer/ui/LicenceView.h"

#include <QUrl>

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "lib/common/vdStreams.h"
#include "lib/richview/style/vdRVStyle.h"
#include "lib/richview/vdRVRTFLoader.h"
#include "lib/text/htmlLoading.h"
#include "lib/text/tagUtils.h"
#include "platform/CodePage.h"

namespace vd {
namespace fs = std::filesystem;

namespace {

// The largest licence file read; a bigger one is shown as not available rather than held in memory.
constexpr std::uintmax_t kMaxLicenceSize = 16 * 1024 * 1024;

// Destinations whose text is no part of the document's body.
constexpr std::array<std::string_view, 22> kSkippedDestinations = {
    "fonttbl",   "colortbl",  "stylesheet", "info",        "pict",       "header",       "footer",
    "headerl",   "headerr",   "headerf",    "footerl",     "footerr",    "footerf",      "listtable",
    "listoverridetable", "rsidtbl", "generator", "themedata", "colorschememapping", "datastore",
    "latentstyles", "xmlnstbl"};

struct TRtfGroup {
  bool skip = false;
  int unicodeSkip = 1;  // \ucN: the fallback characters after each \u
};

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::u16string rtfToPlainText(std::string_view rtf) {
  std::u16string text;
  std::string pendingBytes;  // "\'hh" bytes, converted together so that double-byte pages work
  unsigned codePage = 1252;
  std::vector<TRtfGroup> groups{TRtfGroup{}};
  int fallbackToSkip = 0;

  auto flushBytes = [&] {
    if (pendingBytes.empty()) return;
    text += platform::toWide(pendingBytes, platform::isValidCodePage(codePage) ? codePage : 1252);
    pendingBytes.clear();
  };
  auto append = [&](std::u16string_view piece) {
    if (groups.back().skip) return;
    flushBytes();
    text += piece;
  };

  size_t i = 0;
  while (i < rtf.size()) {
    const char c = rtf[i];
    if (c == '{') {
      groups.push_back(groups.back());
      ++i;
      // "{\*\name" marks a destination a reader may ignore.
      if (rtf.substr(i, 2) == "\\*") groups.back().skip = true;
      continue;
    }
    if (c == '}') {
      if (groups.size() > 1) groups.pop_back();
      ++i;
      continue;
    }
    if (c == '\r' || c == '\n') {
      ++i;
      continue;
    }
    if (c != '\\') {
      if (fallbackToSkip > 0) {
        --fallbackToSkip;
      } else if (!groups.back().skip) {
        pendingBytes += c;
      }
      ++i;
      continue;
    }
    // A control symbol or word.
    ++i;
    if (i >= rtf.size()) break;
    const char symbol = rtf[i];
    if (symbol == '\'') {
      const int high = i + 1 < rtf.size() ? hexValue(rtf[i + 1]) : -1;
      const int low = i + 2 < rtf.size() ? hexValue(rtf[i + 2]) : -1;
      i += 1;
      if (high < 0 || low < 0) continue;
      i += 2;
      if (fallbackToSkip > 0) {
        --fallbackToSkip;
      } else if (!groups.back().skip) {
        pendingBytes += static_cast<char>(high * 16 + low);
      }
      continue;
    }
    if (!std::isalpha(static_cast<unsigned char>(symbol))) {
      ++i;
      switch (symbol) {
        case '\\':
        case '{':
        case '}':
          append(std::u16string(1, static_cast<char16_t>(symbol)));
          break;
        case '~':
          append(u"\u00A0");
          break;
        case '_':
          append(u"-");
          break;
        case '\r':
        case '\n':
          append(u"\n");
          break;
        default:
          break;  // "\-", "\*", "\:" and the like show nothing
      }
      continue;
    }
    size_t end = i;
    while (end < rtf.size() && std::isalpha(static_cast<unsigned char>(rtf[end]))) ++end;
    const std::string_view word = rtf.substr(i, end - i);
    bool hasParameter = false;
    long parameter = 0;
    bool negative = false;
    if (end < rtf.size() && rtf[end] == '-') {
      negative = true;
      ++end;
    }
    while (end < rtf.size() && std::isdigit(static_cast<unsigned char>(rtf[end]))) {
      hasParameter = true;
      if (parameter < 1000000000L) parameter = parameter * 10 + (rtf[end] - '0');
      ++end;
    }
    if (negative) parameter = -parameter;
    if (end < rtf.size() && rtf[end] == ' ') ++end;  // the delimiter belongs to the word
    i = end;

    if (std::find(kSkippedDestinations.begin(), kSkippedDestinations.end(), word) != kSkippedDestinations.end()) {
      groups.back().skip = true;
    } else if (word == "par" || word == "line" || word == "sect" || word == "page") {
      append(u"\n");
    } else if (word == "tab") {
      append(u"\t");
    } else if (word == "emdash") {
      append(u"\u2014");
    } else if (word == "endash") {
      append(u"\u2013");
    } else if (word == "bullet") {
      append(u"\u2022");
    } else if (word == "lquote") {
      append(u"\u2018");
    } else if (word == "rquote") {
      append(u"\u2019");
    } else if (word == "ldblquote") {
      append(u"\u201C");
    } else if (word == "rdblquote") {
      append(u"\u201D");
    } else if (word == "ansicpg" && hasParameter && parameter > 0) {
      codePage = static_cast<unsigned>(parameter);
    } else if (word == "uc" && hasParameter && parameter >= 0) {
      groups.back().unicodeSkip = static_cast<int>(std::min(parameter, 10L));
    } else if (word == "u" && hasParameter) {
      append(std::u16string(1, static_cast<char16_t>(parameter < 0 ? parameter + 65536 : parameter)));
      fallbackToSkip = groups.back().unicodeSkip;
    }
  }
  flushBytes();
  return text;
}

TLicenceView::TLicenceView(QWidget* parent) : TRichView(parent) {
  SetStyle(new TvdRichMemoRVStyle(), true);
  setReadOnly(true);
  setOpenLinks(false);
  setOpenExternalLinks(false);
}

QVariant TLicenceView::loadResource(int /*type*/, const QUrl& /*name*/) { return {}; }

fs::path TLicenceView::licenceFile(const fs::path& programFolder, std::string_view languageCode) {
  const fs::path folder = programFolder / "licenses";
  const fs::path own = folder / ("VendaloreLicense." + std::string(languageCode) + ".rtf");
  std::error_code ec;
  if (fs::is_regular_file(own, ec)) return own;
  return folder / "VendaloreLicense.EN.rtf";
}

fs::path TLicenceView::showLicence(const fs::path& programFolder, std::string_view languageCode) {
  const fs::path file = licenceFile(programFolder, languageCode);
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(file, ec);
  std::string bytes;
  bool read = !ec && size <= kMaxLicenceSize;
  if (read) {
    std::ifstream in(file, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    read = !in.bad();
  }
  if (!read) {
    showMessage(u"License file \"" + file.u16string() + u"\" not available...");
    return file;
  }
  if (!showDocument(bytes)) showMessage(u"License file \"" + file.u16string() + u"\" could not be read.");
  return file;
}

bool TLicenceView::showDocument(std::string_view bytes) {
  if (isRTF(bytes)) {
    // The loader answers the reader's result: a damaged document fails and leaves the view as it was.
    try {
      return TvdRichViewLoader::loadA(bytes, this, nullptr, &TvdRichViewRTFLoader::Class());
    } catch (const std::exception&) {
      return false;
    }
  }
  if (isHTML(bytes)) {
    TMemoryStream stream;
    stream.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
    stream.Seek(0, soBeginning);
    unsigned codePage = 0;
    std::u16string html;
    LoadHTMLfromStream(stream, codePage, html);
    setHtml(QString::fromStdU16String(html));
    return true;
  }
  showMessage(platform::toWide(std::string(bytes)));
  return true;
}

void TLicenceView::showMessage(const std::u16string& text) {
  Clear();
  setPlainText(QString::fromStdU16String(text));
}

}  // namespace vd

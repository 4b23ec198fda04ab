/*
 * Shows the program's licence in a read-only rich-text view. showLicence finds the file through
 * licenceFile, reads it whole within the size limit and passes the bytes to showDocument, which
 * tells RTF, HTML and plain text apart by content, not by file extension. When a step reports
 * failure, showMessage puts a message in place of the text.
 */
#include "installer/ui/LicenceView.h"

#include <QUrl>

#include <fstream>
#include <iterator>
#include <system_error>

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

}  // namespace

TLicenceView::TLicenceView(QWidget* parent) : TRichView(parent) {
  SetStyle(new TvdRichMemoRVStyle(), true);
  setReadOnly(true);
  setOpenLinks(false);
  setOpenExternalLinks(false);
}

// Requests for pictures or style sheets that a document names get an empty value from this view.
QVariant TLicenceView::loadResource(int /*type*/, const QUrl& /*name*/) { return {}; }

fs::path TLicenceView::licenceFile(const fs::path& programFolder, std::string_view languageCode) {
  const fs::path folder = programFolder / "licenses";
  const fs::path own = folder / ("VendaloreLicense." + std::string(languageCode) + ".rtf");
  std::error_code ec;
  // The error_code overload makes a path that cannot be examined count as missing instead of
  // throwing. The English fallback is returned unchecked, so the caller must cope with its
  // absence.
  if (fs::is_regular_file(own, ec)) return own;
  return folder / "VendaloreLicense.EN.rtf";
}

// Returns the path that was tried, even when its text could not be shown; only the message in the
// view tells the difference.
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

// Only the RTF branch can answer false; bytes that are neither RTF nor HTML are shown as plain
// text.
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
    // Writing leaves the position at the end, so the stream is rewound before the loader reads it.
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

// Real pages: a sample of the HTML documentation under /usr/share/doc goes through the HTML loader's read
// (encoding sniffed as the loader does for 8-bit streams). Each page must load without an exception and
// within a generous bound that only a hang would pass. VD_HTML_ALL_DOCS=1 reads every page, not a sample.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "lib/common/vdStreams.h"
#include "lib/richview/engine/RVData.h"
#include "lib/richview/html/filler/vdRVHTMLRead.h"

namespace {

std::vector<std::filesystem::path> documentationPages() {
  std::vector<std::filesystem::path> pages;
  const std::filesystem::path root = "/usr/share/doc";
  std::error_code error;
  if (!std::filesystem::is_directory(root, error)) return pages;
  for (auto it = std::filesystem::recursive_directory_iterator(
           root, std::filesystem::directory_options::skip_permission_denied, error);
       it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (error) break;
    const std::string ext = it->path().extension().string();
    if ((ext == ".html" || ext == ".htm") && it->is_regular_file(error)) pages.push_back(it->path());
  }
  std::sort(pages.begin(), pages.end());
  return pages;
}

TEST(SystemPages, DocumentationLoads) {
  std::vector<std::filesystem::path> pages = documentationPages();
  if (pages.empty()) GTEST_SKIP() << "no HTML under /usr/share/doc";
  const bool all = std::getenv("VD_HTML_ALL_DOCS") != nullptr;
  const size_t stride = all ? 1 : std::max<size_t>(1, pages.size() / 24);
  int read = 0;
  for (size_t i = 0; i < pages.size(); i += stride) {
    const std::filesystem::path& path = pages[i];
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error || (!all && size > 2 * 1024 * 1024)) continue;
    std::ifstream in(path, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    vd::TStringStream stream(std::move(bytes));
    vd::TRVStyle sheet;
    vd::TRVDocument document(&sheet);
    vd::oldhtml::TvdHtmlReadOptions options;
    options.OnLoadImage = [](const std::string&, std::string&, QImage& picture) {
      picture = QImage(16, 16, QImage::Format_RGB32);
      picture.fill(0);
    };
    const auto started = std::chrono::steady_clock::now();
    EXPECT_NO_THROW(EXPECT_TRUE(vd::oldhtml::readHtmlStream(stream, 1, document, options))) << path;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_LT(seconds, 120.0) << path;
    EXPECT_GT(document.ItemCount(), 0) << path;
    ++read;
  }
  EXPECT_GT(read, 0);
}

}  // namespace

#include "lib/controls/vdVideoPlayer.h"

#include <zlib.h>

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <system_error>

#include "lib/common/vdHttpSend.h"
#include "lib/common/vdStreams.h"
#include "platform/SpecialFolders.h"

namespace vd {

namespace {

// The frame rectangle never needs more: 5 bits of width and four fields of at most 31 bits.
constexpr int64_t kRectBytes = 100;

// Inflates the rest of the stream until `want` bytes came out or the data ends; answers the bytes made.
int64_t inflateStart(TStream& stream, uint8_t* out, int64_t want) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return 0;
  uint8_t in[4096];
  z.next_out = out;
  z.avail_out = static_cast<uInt>(want);
  int status = Z_OK;
  while (z.avail_out > 0 && status == Z_OK) {
    if (z.avail_in == 0) {
      int64_t got = stream.Read(in, sizeof in);
      if (got <= 0) break;
      z.next_in = in;
      z.avail_in = static_cast<uInt>(got);
    }
    status = inflate(&z, Z_NO_FLUSH);
  }
  int64_t made = want - z.avail_out;
  inflateEnd(&z);
  return made;
}

}  // namespace

TSWFHeader::TSWFHeader(TStream& stream) {
  int64_t start = stream.Position();
  try {
    read(stream);
  } catch (...) {
    try {
      stream.SetPosition(start);
    } catch (const std::exception&) {
    }
    throw;
  }
  try {
    stream.SetPosition(start);
  } catch (const std::exception&) {
    // A stream that cannot go back still gave its header.
  }
}

void TSWFHeader::read(TStream& stream) {
  uint8_t head[8];
  if (stream.Read(head, sizeof head) != static_cast<int64_t>(sizeof head)) return;
  std::memcpy(signature_.data(), head, 3);
  version_ = head[3];
  fileLength_ = static_cast<uint32_t>(head[4]) | static_cast<uint32_t>(head[5]) << 8 |
                static_cast<uint32_t>(head[6]) << 16 | static_cast<uint32_t>(head[7]) << 24;
  uint8_t rect[kRectBytes];
  int64_t count = 0;
  // Before version 6 a "CWS" signature is no promise of compression, so such a file is read as it is.
  if (std::memcmp(signature_.data(), "CWS", 3) == 0 && version_ >= 6) {
    count = inflateStart(stream, rect, kRectBytes);
  } else {
    count = stream.Read(rect, kRectBytes);
  }
  if (count <= 0) {
    *this = TSWFHeader();
    return;
  }
  readRect(rect, count);
}

void TSWFHeader::readRect(const uint8_t* bytes, int64_t count) {
  int64_t bit = 0;
  const int64_t bits = count * 8;
  // Bits past the bytes read count as zero.
  auto take = [&](int width) {
    uint32_t value = 0;
    for (int i = 0; i < width; ++i, ++bit) {
      uint32_t b = bit < bits ? (bytes[bit / 8] >> (7 - bit % 8)) & 1u : 0u;
      value = value << 1 | b;
    }
    return value;
  };
  int width = static_cast<int>(take(5));
  left_ = static_cast<int32_t>(take(width) / 20);
  right_ = static_cast<int32_t>(take(width) / 20);
  top_ = static_cast<int32_t>(take(width) / 20);
  bottom_ = static_cast<int32_t>(take(width) / 20);
}

TSwfSize getSwfSize(TStream* stream) {
  if (stream == nullptr) return {};
  TSWFHeader header(*stream);
  return {header.Right() - header.Left(), header.Bottom() - header.Top()};
}

TSwfSize getSwfSize(const std::filesystem::path& fileName) {
  std::error_code error;
  if (fileName.empty() || !std::filesystem::is_regular_file(fileName, error)) return {};
  TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
  return getSwfSize(&file);
}

namespace {

std::filesystem::path videosFolder() {
  std::filesystem::path folder = platform::specialFolder(platform::SpecialFolder::documents) / "VD Videos";
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  return folder;
}

std::filesystem::path newTempFile() {
  std::filesystem::path folder = platform::specialFolder(platform::SpecialFolder::temp);
  std::string pattern = (folder / "~vdXXXXXX").string();
  int handle = ::mkstemp(pattern.data());
  if (handle < 0) return {};
  ::close(handle);
  return pattern;
}

}  // namespace

TMovieFile getMovieFileName(const std::string& url, const std::string& relativeName, int mode) {
  (void)relativeName;
  std::error_code error;
  if (!url.empty() && std::filesystem::is_regular_file(url, error)) return {url, true};
  std::string name;
  for (char c : url)
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '.') name += c;
  // "." and ".." would name the folder or its parent.
  if (name.find_first_not_of('.') != std::string::npos) {
    std::filesystem::path candidate = videosFolder() / name;
    if (std::filesystem::is_regular_file(candidate, error) && std::filesystem::file_size(candidate, error) > 0)
      return {candidate, true};
    if (mode == 1) return {candidate, false};
  }
  if (mode == 2) return {newTempFile(), false};
  return {};
}

bool isMovieData(const std::string& bytes) {
  if (bytes.size() < 8 || (bytes.compare(0, 3, "FWS") != 0 && bytes.compare(0, 3, "CWS") != 0)) return false;
  TStringStream stream(bytes);
  TSwfSize size = getSwfSize(&stream);
  return size.width > 0 && size.height > 0;
}

bool fetchMovie(const std::string& url, std::string& data, std::string& error) {
  data.clear();
  THTTPSend http;
  if (!http.HTTPMethod("GET", url)) {
    error = http.ErrorText;
    return false;
  }
  if (http.ResultCode != 200) {
    error = "The server answered HTTP " + std::to_string(http.ResultCode) + ".";
    return false;
  }
  TMemoryStream& document = http.Document();
  std::string body(static_cast<size_t>(document.Size()), '\0');
  document.SetPosition(0);
  if (!body.empty()) document.Read(body.data(), static_cast<int64_t>(body.size()));
  if (!isMovieData(body)) {
    error = "The download is no movie.";
    return false;
  }
  data = std::move(body);
  return true;
}

TFrameRect videoFrameRect(int panelWidth, int panelHeight, int pictureWidth, int pictureHeight) {
  const double aspect =
      pictureWidth > 0 && pictureHeight > 0 ? static_cast<double>(pictureWidth) / pictureHeight : 5.0 / 3.0;
  const double panelAspect = panelHeight > 0 ? static_cast<double>(panelWidth) / panelHeight : aspect;
  TFrameRect rect;
  if (panelHeight >= panelWidth || aspect > panelAspect) {
    rect.width = panelWidth;
    rect.height = static_cast<int>(panelWidth / aspect);
  } else {
    rect.height = panelHeight;
    rect.width = static_cast<int>(aspect * panelHeight);
  }
  rect.left = (panelWidth - rect.width) / 2;
  rect.top = (panelHeight - rect.height) / 2;
  return rect;
}

int videoGrowth(int formSize, int clientSize, int movieSize, int limit) {
  int difference = movieSize - clientSize;
  if (formSize + difference > limit) difference = limit - formSize;
  return difference < 0 ? 0 : difference;
}

bool isFlashPlayerInstalled() { return false; }

}  // namespace vd

// The tutorial movies' side that works without a Flash player: the frame size read from a movie's SWF
// header (plain "FWS" or zlib-compressed "CWS"), so that a player can grow to the movie, and where a movie
// given by an address is kept on disk.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

namespace vd {

class TStream;

// An SWF file's header: signature, version, file length and the frame rectangle in pixels. A header that
// cannot be read is all zero.
class TSWFHeader {
 public:
  TSWFHeader() = default;
  // Reads from the stream's position and puts the position back afterwards.
  explicit TSWFHeader(TStream& stream);

  const std::array<char, 3>& Signature() const { return signature_; }
  uint8_t Version() const { return version_; }
  uint32_t FileLength() const { return fileLength_; }
  int32_t Left() const { return left_; }
  int32_t Right() const { return right_; }
  int32_t Top() const { return top_; }
  int32_t Bottom() const { return bottom_; }

 private:
  void read(TStream& stream);
  void readRect(const uint8_t* bytes, int64_t count);

  std::array<char, 3> signature_{};
  uint8_t version_ = 0;
  uint32_t fileLength_ = 0;
  int32_t left_ = 0;
  int32_t right_ = 0;
  int32_t top_ = 0;
  int32_t bottom_ = 0;
};

struct TSwfSize {
  int32_t width = -1;
  int32_t height = -1;
  bool operator==(const TSwfSize&) const = default;
};

// (-1, -1) without a stream or for a file that does not exist; (0, 0) when the header cannot be read;
// otherwise the frame's width and height in pixels.
TSwfSize getSwfSize(TStream* stream);
TSwfSize getSwfSize(const std::filesystem::path& fileName);

// Where the first frame is drawn: the picture's aspect (5 : 3 for an empty picture) fitted into the panel
// and centred; all values truncated.
struct TFrameRect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  bool operator==(const TFrameRect&) const = default;
};
TFrameRect videoFrameRect(int panelWidth, int panelHeight, int pictureWidth, int pictureHeight);

// How much a form may grow toward a movie: the difference, limited so that the form stays at most `limit`
// (1024 wide, 768 high) and never negative.
int videoGrowth(int formSize, int clientSize, int movieSize, int limit);

// Where a movie is kept: an address that names an existing file is that file; otherwise the candidate in
// the videos folder ("VD Videos" in the user's documents) named by the address's letters, digits and full
// stops, found when it exists and is not empty. Not found: the candidate in mode 1 (download target), a new
// temporary file "~vd..." in mode 2, empty in mode 0. An address that leaves no usable name (nothing, or
// only full stops) never names a file in the videos folder.
struct TMovieFile {
  std::filesystem::path fileName;
  bool found = false;
};
TMovieFile getMovieFileName(const std::string& url, const std::string& relativeName, int mode);

// Whether the bytes are an SWF movie with a frame: what the player plays after a download.
bool isMovieData(const std::string& bytes);

// Downloads the movie over HTTP(S) with the certificate and host checked. Only an answer with status 200
// whose body is an SWF movie counts; otherwise false with the reason, and `data` stays empty, so that an
// error page is never kept as the movie.
bool fetchMovie(const std::string& url, std::string& data, std::string& error);

// The Flash player does not exist on this system: the test says so, and making its control raises, which
// the player takes as "no video".
bool isFlashPlayerInstalled();

}  // namespace vd

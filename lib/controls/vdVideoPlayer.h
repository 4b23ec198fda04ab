// The tutorial movies' side that works without a Flash player: the frame size read from a movie's SWF
// header (plain "FWS" or zlib-compressed "CWS"), so that a player can grow to the movie, where a movie
// given by an address is kept on disk, and its download on a thread of its own.
#pragma once

#include <QPointer>

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

class QProgressBar;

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

// Downloads one movie on a thread of its own (fetchMovie's checks, in pieces, stopping between pieces when
// terminated). It reaches the user-interface thread only through the dispatcher (vdDispatcher.h): the
// progress bar it watches and its handlers are used there alone. Threads made by GetMovieContent live in a
// process-wide list until freeMovieDownloaderThreads (or the end of the program).
class TMovieDownloaderThread {
 public:
  using TNotifyEvent = std::function<void(TMovieDownloaderThread& sender)>;

  // Made suspended; Start runs it.
  TMovieDownloaderThread();
  // Terminates the download and waits for it (see WaitFor).
  ~TMovieDownloaderThread();
  TMovieDownloaderThread(const TMovieDownloaderThread&) = delete;
  TMovieDownloaderThread& operator=(const TMovieDownloaderThread&) = delete;

  // Set before Start; the handlers may be cleared on the user-interface thread at any time.
  std::string url;
  // Runs when the download ended (after OnError when it failed), unless the thread was terminated while the
  // application is closing down.
  TNotifyEvent OnDone;
  TNotifyEvent OnError;
  // Kept for the caller; the download does not look at it.
  bool flag = false;
  // Shows the download's progress; forgotten when the bar is destroyed.
  void SetProgressBar(QProgressBar* bar);
  QProgressBar* ProgressBar() const;

  void Start();
  void Terminate() { terminated_ = true; }
  bool Terminated() const { return terminated_; }
  bool Finished() const { return finished_; }
  // On the user-interface thread: waits until the thread has ended, running the dispatcher's pending calls
  // meanwhile so that the thread's own calls are served.
  void WaitFor();

  // Read in the handlers or once Finished: whether the download failed and why, the verified movie
  // (empty otherwise), and the length the server announced (-1 while unknown).
  bool Failed() const { return failed_; }
  const std::string& ErrorText() const { return errorText_; }
  const std::string& Data() const { return data_; }
  int64_t ContentLength() const { return contentLength_; }

 private:
  void execute();
  void runOnUIThread(const std::function<void()>& task);

  std::thread thread_;
  std::atomic<bool> terminated_{false};
  std::atomic<bool> finished_{false};
  bool started_ = false;
  bool failed_ = false;
  std::string errorText_;
  std::string data_;
  int64_t contentLength_ = -1;
  QPointer<QProgressBar> progressBar_;
};

// Starts a download of the movie at `url` (on the user-interface thread only; elsewhere, or when no thread
// can be made, nil). The thread joins the process-wide list, which owns it.
TMovieDownloaderThread* GetMovieContent(const std::string& url, QProgressBar* progressBar, bool flag,
                                        TMovieDownloaderThread::TNotifyEvent onDone,
                                        TMovieDownloaderThread::TNotifyEvent onError);
// The threads in the process-wide list.
int movieDownloaderThreadCount();
// Terminates every listed thread, waits for each while running the pending calls, and frees the list.
void freeMovieDownloaderThreads();

}  // namespace vd

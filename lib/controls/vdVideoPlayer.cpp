/*
 * Reads the frame size from Flash movie headers, works out where a movie is stored and how it fits
 * its panel, and downloads movies over HTTP. A download runs in a worker thread: libcurl hands
 * over the body piece by piece, progress and results are passed to the UI thread through the
 * dispatcher, and the data is kept only if its header reads as a movie with a frame of positive
 * size. GetMovieContent starts such threads and a program-wide list owns them until it is emptied.
 * Stopping is cooperative: a flag is polled by the curl callbacks, and the UI thread keeps serving
 * the worker's calls while it waits for the end.
 */
#include "lib/controls/vdVideoPlayer.h"

#include <QCoreApplication>
#include <QProgressBar>

#include <curl/curl.h>
#include <zlib.h>

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>
#include <system_error>

#include "lib/common/vdDispatcher.h"
#include "lib/common/vdHttpSend.h"
#include "lib/common/vdScopeGuard.h"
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
  // The stream may throw mid-way: zlib's state is freed whichever way this ends.
  TScopeGuard endInflateOnExit([&z] { inflateEnd(&z); });
  uint8_t in[4096];
  z.next_out = out;
  z.avail_out = static_cast<uInt>(want);
  int status = Z_OK;
  // Ends when the output is full, the data is complete, the input runs out or zlib reports an
  // error. Whatever came out before an error or a cut still counts, as the header needs only the
  // first bytes.
  while (z.avail_out > 0 && status == Z_OK) {
    // New input is read only when zlib has used up the old, since refilling the buffer earlier
    // would overwrite bytes not yet consumed.
    if (z.avail_in == 0) {
      int64_t got = stream.Read(in, sizeof in);
      if (got <= 0) break;
      z.next_in = in;
      z.avail_in = static_cast<uInt>(got);
    }
    status = inflate(&z, Z_NO_FLUSH);
  }
  return want - z.avail_out;
}

}  // namespace

// Reads from the current position and puts the stream back there afterwards, even when reading
// throws, so the caller can go on to read the whole movie.
TSWFHeader::TSWFHeader(TStream& stream) {
  int64_t start = stream.Position();
  TScopeGuard rewindOnExit([&stream, start] {
    try {
      stream.SetPosition(start);
    } catch (const std::exception&) {
      // A stream that cannot go back still gave its header.
    }
  });
  read(stream);
}

void TSWFHeader::read(TStream& stream) {
  uint8_t head[8];
  // Fewer than 8 bytes leave all fields at their defaults.
  if (stream.Read(head, sizeof head) != static_cast<int64_t>(sizeof head)) return;
  std::memcpy(signature_.data(), head, 3);
  version_ = head[3];
  // The length is stored with the lowest byte first and is put together byte by byte, so the
  // result does not depend on the machine: 10 02 00 00 in hex gives 0x210, or 528.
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
  // Without any frame bytes the signature, version and length already read are dropped too, so a
  // header is never half filled.
  if (count <= 0) {
    *this = TSWFHeader();
    return;
  }
  readRect(rect, count);
}

// Bits are taken from the highest of each byte down. The first five tell how wide the four
// following fields are: a width of 15 makes 5 + 4 * 15 = 65 bits, which spread over 9 bytes.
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
  // Each call moves the bit position on, so the order left, right, top, bottom is that of the file
  // and must stay. Coordinates are in twips, 20 to the pixel: 11000 gives 550.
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
  // The form of the test that takes an error code does not throw, so a missing file or a folder
  // simply gives the default size.
  if (fileName.empty() || !std::filesystem::is_regular_file(fileName, error)) return {};
  TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
  return getSwfSize(&file);
}

namespace {

// A failure to create the folder is ignored here; the path is answered all the same, and looking
// for a file in it then finds nothing.
std::filesystem::path videosFolder() {
  std::filesystem::path folder = platform::specialFolder(platform::SpecialFolder::documents) / "VD Videos";
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  return folder;
}

std::filesystem::path newTempFile() {
  std::filesystem::path folder = platform::specialFolder(platform::SpecialFolder::temp);
  std::string pattern = (folder / "~vdXXXXXX").string();
  // mkstemp creates the file and writes the chosen letters over the X's in place, so pattern
  // afterwards holds the real name. Only the name is needed, so the handle is closed and the empty
  // file stays to reserve it.
  int handle = ::mkstemp(pattern.data());
  if (handle < 0) return {};
  ::close(handle);
  return pattern;
}

}  // namespace

// The flag in the result tells whether the file is already there. An existing local file wins,
// then a stored copy in the videos folder; failing both, mode 1 names the place in that folder to
// save to and mode 2 a new temporary file. Any other mode gives the empty result.
TMovieFile getMovieFileName(const std::string& url, const std::string& relativeName, int mode) {
  (void)relativeName;
  std::error_code error;
  if (!url.empty() && std::filesystem::is_regular_file(url, error)) return {url, true};
  std::string name;
  // Separators and all other signs are dropped, so the whole address becomes one flat file name:
  // "clips/Intro-1.swf" turns into "clipsIntro1.swf".
  for (char c : url)
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '.') name += c;
  // "." and ".." would name the folder or its parent.
  if (name.find_first_not_of('.') != std::string::npos) {
    std::filesystem::path candidate = videosFolder() / name;
    // An empty file counts as not there, so it is not answered as a finished movie.
    if (std::filesystem::is_regular_file(candidate, error) && std::filesystem::file_size(candidate, error) > 0)
      return {candidate, true};
    if (mode == 1) return {candidate, false};
  }
  if (mode == 2) return {newTempFile(), false};
  return {};
}

// Eight bytes are the fixed part of the header. The signature alone is not enough: the frame must
// also come out with a positive width and height, which damaged compressed data will often fail.
bool isMovieData(const std::string& bytes) {
  if (bytes.size() < 8 || (bytes.compare(0, 3, "FWS") != 0 && bytes.compare(0, 3, "CWS") != 0)) return false;
  TStringStream stream(bytes);
  TSwfSize size = getSwfSize(&stream);
  return size.width > 0 && size.height > 0;
}

TFrameRect videoFrameRect(int panelWidth, int panelHeight, int pictureWidth, int pictureHeight) {
  // A picture of unknown size is treated as 5:3. A panel without height takes the picture's own
  // aspect, which avoids a division by zero.
  const double aspect =
      pictureWidth > 0 && pictureHeight > 0 ? static_cast<double>(pictureWidth) / pictureHeight : 5.0 / 3.0;
  const double panelAspect = panelHeight > 0 ? static_cast<double>(panelWidth) / panelHeight : aspect;
  TFrameRect rect;
  // The picture fills the width when it is relatively wider than the panel. A 550 x 400 picture in
  // a 400 x 300 panel has aspect 1.375 against 1.333, so it becomes 400 x 290 and sits 5 pixels
  // from the top.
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

// Answers how much the form may grow, never a shrinking. A form of 800 with a client area of 600,
// a movie of 900 and a limit of 1000 would need 300 but gets 200; a form already past the limit
// gets 0.
int videoGrowth(int formSize, int clientSize, int movieSize, int limit) {
  int difference = movieSize - clientSize;
  if (formSize + difference > limit) difference = limit - formSize;
  return difference < 0 ? 0 : difference;
}

// Downloads.

namespace {

// Tutorial movies are small; a larger answer is refused rather than held in memory.
constexpr int64_t kMaxMovieBytes = int64_t{256} * 1024 * 1024;
// A long because curl_easy_setopt takes variable arguments and reads this option as a long.
constexpr long kPieceBytes = 32768;

// One request for the movie; the hooks are called on the downloading thread.
struct TMovieTransfer {
  // Must be set before a request, as it is called without a check; the two hooks below may stay
  // empty.
  std::function<bool()> terminated;
  std::function<void(int64_t length)> onLength;    // once the answer's headers are in (status 200 only)
  std::function<void(int64_t received)> onPiece;   // after each piece of the body
  std::string caFile;  // the extra authority trusted beside the system's, or empty
  // Stays 0 until an answer's headers were looked at, which is how requestMovie tells no answer
  // from a bad one.
  int status = 0;
  int64_t length = -1;
  std::string data;
  std::string error;
};

struct TCurlCall {
  CURL* curl;
  TMovieTransfer* transfer;
  bool headersSeen = false;
};

// Looks at the answer once its first bytes (or its end) are there: only status 200 is read on.
bool answerAccepted(TCurlCall& call) {
  // The answer is examined once; later pieces of the body only repeat the verdict on the status.
  if (call.headersSeen) return call.transfer->status == 200;
  call.headersSeen = true;
  long status = 0;
  curl_easy_getinfo(call.curl, CURLINFO_RESPONSE_CODE, &status);
  call.transfer->status = static_cast<int>(status);
  if (status != 200) {
    call.transfer->error = "The server answered HTTP " + std::to_string(status) + ".";
    return false;
  }
  curl_off_t length = -1;
  // curl answers -1 when the server names no length. That passes the limit below, so movieBody
  // also checks the bytes that really arrive.
  curl_easy_getinfo(call.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  call.transfer->length = length;
  if (length > kMaxMovieBytes) {
    call.transfer->error = "The movie is too large.";
    return false;
  }
  if (call.transfer->onLength) call.transfer->onLength(length);
  return true;
}

size_t movieBody(char* data, size_t size, size_t count, void* target) {
  auto& call = *static_cast<TCurlCall*>(target);
  TMovieTransfer& transfer = *call.transfer;
  const size_t bytes = size * count;
  // Answering fewer bytes than were offered makes curl break off the transfer with a write error;
  // this is how a stop or a refusal ends it.
  if (transfer.terminated() || !answerAccepted(call)) return 0;
  if (static_cast<int64_t>(transfer.data.size() + bytes) > kMaxMovieBytes) {
    transfer.error = "The movie is too large.";
    return 0;
  }
  transfer.data.append(data, bytes);
  if (transfer.onPiece) transfer.onPiece(static_cast<int64_t>(transfer.data.size()));
  return bytes;
}

// A value other than 0 aborts the transfer. curl calls this while no data flows too, so a stop is
// noticed even when the server is silent.
int movieProgress(void* target, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<TCurlCall*>(target)->transfer->terminated() ? 1 : 0;
}

void initialiseCurl() {
  // curl's global set-up should run once and not in several threads at a time; call_once makes
  // later callers wait until it is done.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Answers false when no HTTP answer arrived at all (nothing to connect to, a refused certificate, ...).
bool requestMovie(const std::string& url, const char* method, TMovieTransfer& transfer) {
  initialiseCurl();
  std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) {
    transfer.error = "The HTTP client could not be created.";
    return false;
  }
  CURL* c = curl.get();
  TCurlCall call{c, &transfer};
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_USERAGENT, "Vendalore.exe");
  // Keeps curl from using signals for its timeouts, which would not work well with transfers
  // running in worker threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // Redirects are not followed, so such an answer ends as an error with its status.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  applyCurlSettings(c, transfer.caFile);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
  // A transfer slower than one byte a second for 60 seconds is given up. There is no limit on the
  // total time, so a slow but moving download may finish.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, kPieceBytes);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, movieBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &call);
  // curl leaves the progress callback uncalled unless this option is switched off.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, movieProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &call);
  // curl does not copy the header list, so it has to live until the transfer is over.
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> headers(nullptr, curl_slist_free_all);
  if (std::strcmp(method, "POST") == 0) {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    // Without a body set here curl would ask its read callback for one; the empty text and the
    // size 0 make the POST carry nothing.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, "");
    headers.reset(curl_slist_append(nullptr, "Content-Type: Application/octet-stream"));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  }
  const CURLcode code = curl_easy_perform(c);
  if (code == CURLE_OK) answerAccepted(call);  // an answer without a body
  // A text set by the callbacks is kept, because curl itself would report only a failed write for
  // a refused answer.
  if (transfer.error.empty() && code != CURLE_OK) {
    if (transfer.terminated()) transfer.error = "The download was stopped.";
    else transfer.error = error[0] != '\0' ? error : curl_easy_strerror(code);
  }
  if (code != CURLE_OK || transfer.status != 200) transfer.data.clear();
  return transfer.status != 0;
}

// The whole download: GET, and when no answer came at all a POST of nothing; then the movie check.
bool downloadMovie(const std::string& url, TMovieTransfer& transfer) {
  transfer.caFile = httpTrustedCAFile().string();
  bool answered = requestMovie(url, "GET", transfer);
  if (!answered && !transfer.terminated()) {
    // The second attempt starts with a fresh status, error and body. If it gets no answer either,
    // the error of the GET is the one kept.
    TMovieTransfer again;
    again.terminated = transfer.terminated;
    again.caFile = transfer.caFile;
    if (requestMovie(url, "POST", again)) transfer = std::move(again);
  }
  if (!transfer.error.empty() || transfer.status != 200) {
    transfer.data.clear();
    if (transfer.error.empty()) transfer.error = "The movie could not be downloaded.";
    return false;
  }
  // A server may send an error page with status 200, so the bytes themselves are checked too.
  if (!isMovieData(transfer.data)) {
    transfer.data.clear();
    transfer.error = "The download is no movie.";
    return false;
  }
  return true;
}

}  // namespace

// Downloads in the calling thread and blocks it until the end, with no way to stop early. On
// failure data is left empty and error is set; on success error is not touched.
bool fetchMovie(const std::string& url, std::string& data, std::string& error) {
  data.clear();
  TMovieTransfer transfer;
  transfer.terminated = [] { return false; };
  if (!downloadMovie(url, transfer)) {
    error = transfer.error;
    return false;
  }
  data = std::move(transfer.data);
  return true;
}

TMovieDownloaderThread::TMovieDownloaderThread() = default;

// The stop is requested before the wait, or a long download would hold up the destruction. The
// thread has to be joined because destroying a running std::thread ends the program.
TMovieDownloaderThread::~TMovieDownloaderThread() {
  Terminate();
  WaitFor();
}

void TMovieDownloaderThread::SetProgressBar(QProgressBar* bar) { progressBar_ = bar; }
QProgressBar* TMovieDownloaderThread::ProgressBar() const { return progressBar_.data(); }

// A downloader runs once only; further calls do nothing. If the system cannot create the thread,
// the exception reaches the caller and nothing is left to join.
void TMovieDownloaderThread::Start() {
  if (started_) return;
  started_ = true;
  thread_ = std::thread([this] { execute(); });
}

void TMovieDownloaderThread::WaitFor() {
  if (!thread_.joinable()) return;
  IvdDispatcher& dispatcher = vdDispatcher();
  // The UI thread must not simply join: the worker may be waiting for it to run a task, and both
  // would wait forever. So tasks are served until finished_ is set, and the join is then short.
  if (dispatcher.isUIThread()) dispatcherWaitUntil(dispatcher, [this] { return finished_.load(); });
  thread_.join();
}

void TMovieDownloaderThread::runOnUIThread(const std::function<void()>& task) {
  try {
    vdDispatcher().synchronize(task);
  } catch (const EDispatcherClosed&) {
    // The program is ending: nobody is left to tell.
    terminated_ = true;
  }
}

void TMovieDownloaderThread::execute() {
  failed_ = false;
  std::string address = url;
  // A blank address becomes empty here: the first erase removes everything, and in the second npos
  // + 1 wraps round to 0. Nothing is then downloaded and only OnDone is called.
  address.erase(0, address.find_first_not_of(" \t\r\n"));
  address.erase(address.find_last_not_of(" \t\r\n") + 1);
  if (!address.empty()) {
    TMovieTransfer transfer;
    transfer.terminated = [this] { return terminated_.load(); };
    transfer.onLength = [this](int64_t length) {
      contentLength_ = length;
      runOnUIThread([this, length] {
        // The bar is looked up on the UI thread at each call, because it may have been deleted
        // while the download ran.
        QProgressBar* bar = progressBar_.data();
        if (bar == nullptr) return;
        bar->hide();
        // With an unknown or zero length the bar stays hidden, as there is nothing to measure
        // against.
        if (length > 0) {
          bar->setRange(0, static_cast<int>(std::min<int64_t>(length, std::numeric_limits<int>::max())));
          bar->setValue(0);
          bar->show();
        }
      });
    };
    transfer.onPiece = [this](int64_t received) {
      runOnUIThread([this, received] {
        if (QProgressBar* bar = progressBar_.data())
          bar->setValue(static_cast<int>(std::min<int64_t>(received, bar->maximum())));
      });
    };
    if (downloadMovie(address, transfer)) {
      // Data or error text is stored before any callback runs, so OnError and OnDone can read it.
      // OnDone follows in the failed case as well.
      data_ = std::move(transfer.data);
    } else {
      failed_ = true;
      errorText_ = transfer.error;
      // A stopped download is no error to show.
      if (!terminated_)
        runOnUIThread([this] {
          if (OnError) OnError(*this);
        });
    }
  }
  runOnUIThread([this] {
    if (OnDone && !(terminated_ && QCoreApplication::closingDown())) OnDone(*this);
  });
  // Must come last: once it is set, WaitFor stops serving tasks and joins, so a task sent to the
  // UI thread after it would never be run.
  finished_ = true;
}

namespace {

struct TDownloaderList {
  std::mutex lock;
  std::vector<std::unique_ptr<TMovieDownloaderThread>> threads;
  ~TDownloaderList() { freeThreads(); }

  void freeThreads() {
    std::vector<std::unique_ptr<TMovieDownloaderThread>> ending;
    {
      std::lock_guard guard(lock);
      // The threads are taken out under the lock but waited for without it. Callbacks run during
      // the wait and may call GetMovieContent or movieDownloaderThreadCount, which take the same
      // lock and would otherwise block forever.
      ending.swap(threads);
    }
    // All are told to stop before the first is waited for, so they wind down side by side.
    for (auto& thread : ending) thread->Terminate();
    // Each destructor waits for its thread, running the calls that thread waits on.
    ending.clear();
  }
};

TDownloaderList& downloaderList() {
  // Made after the dispatcher and the TLS library's set-up, so that at the end of the program its threads
  // have ended before either goes away.
  vdDispatcher();
  initialiseCurl();
  static TDownloaderList list;
  return list;
}

}  // namespace

// To be called on the UI thread; elsewhere it answers null. The pointer returned belongs to the
// list and is valid until freeMovieDownloaderThreads or the end of the program, so the caller must
// not delete it.
TMovieDownloaderThread* GetMovieContent(const std::string& url, QProgressBar* progressBar, bool flag,
                                        TMovieDownloaderThread::TNotifyEvent onDone,
                                        TMovieDownloaderThread::TNotifyEvent onError) {
  if (!vdDispatcher().isUIThread()) return nullptr;
  TDownloaderList& list = downloaderList();
  auto thread = std::make_unique<TMovieDownloaderThread>();
  // Everything the thread reads is set before Start, since it may begin running at once.
  thread->url = url;
  thread->flag = flag;
  thread->OnDone = std::move(onDone);
  thread->OnError = std::move(onError);
  thread->SetProgressBar(progressBar);
  try {
    thread->Start();
  } catch (const std::system_error&) {
    // No thread could be started: the object is freed here and neither callback will be called.
    return nullptr;
  }
  std::lock_guard guard(list.lock);
  list.threads.push_back(std::move(thread));
  return list.threads.back().get();
}

// Finished downloads are counted too, as they stay in the list until it is emptied.
int movieDownloaderThreadCount() {
  TDownloaderList& list = downloaderList();
  std::lock_guard guard(list.lock);
  return static_cast<int>(list.threads.size());
}

// Stops running downloads and returns only when their threads have ended; pointers from
// GetMovieContent are invalid afterwards.
void freeMovieDownloaderThreads() { downloaderList().freeThreads(); }

}  // namespace vd

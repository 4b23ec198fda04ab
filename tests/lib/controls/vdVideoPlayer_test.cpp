/*
 * Builds small Flash movies in memory and uses them to check header reading, picture placement,
 * the naming of local copies and downloads over HTTPS. rectBytes packs a frame rectangle and
 * swfFile wraps it into a plain or compressed file, so a test knows the frame size in advance. The
 * download tests share a fixture that starts a local server, makes its test CA trusted and ends
 * the download threads before the server goes. Download threads report back through the
 * dispatcher, so a test that waits for one has to keep running the dispatcher's calls meanwhile.
 */
#include "lib/controls/vdVideoPlayer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <QProgressBar>
#include <chrono>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "lib/common/vdHttpSend.h"
#include "lib/common/vdStreams.h"
#include "lib/controls/ShockwaveFlash.h"
#include "lib/common/vdDispatcher.h"
#include "platform/SpecialFolders.h"
#include "tests/lib/controls/MovieTestServer.h"
#include "tests/support/TestSandbox.h"
#include "tools/qernserver/QernTestCertificates.h"

namespace vd {
namespace {

// The frame rectangle as an SWF file stores it: a 5-bit field width, then four fields in twips.
std::string rectBytes(int width, std::vector<uint32_t> twips) {
  // The fields ignore byte borders, so the bits are collected first. At width 15 the rectangle
  // takes 5 + 4 * 15 = 65 bits, which round up to 9 bytes with 7 zero bits at the end.
  std::vector<bool> bits;
  // Appends the low count bits of value, highest first. Higher bits are dropped silently, so a
  // twips value has to fit into width bits.
  auto put = [&](uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) bits.push_back(((value >> i) & 1u) != 0);
  };
  put(static_cast<uint32_t>(width), 5);
  for (uint32_t t : twips) put(t, width);
  std::string out((bits.size() + 7) / 8, '\0');
  // The first bit goes to the top of its byte: bit 0 becomes 0x80 of byte 0, bit 9 becomes 0x40 of
  // byte 1.
  for (size_t i = 0; i < bits.size(); ++i)
    if (bits[i]) out[i / 8] = static_cast<char>(out[i / 8] | (0x80 >> (i % 8)));
  // The frame rate and count follow the rectangle in a real file.
  return out + std::string("\x00\x18\x01\x00", 4);
}

// Puts the 8-byte header (signature, version, length) before the rectangle and 40 filler bytes.
// With compress set only the part after the header is packed, as in a real CWS file; the caller
// has to pass a signature that matches.
std::string swfFile(const char* signature, uint8_t version, const std::string& rect, bool compress) {
  std::string body = rect + std::string(40, '\x44');
  std::string head = std::string(signature, 3) + static_cast<char>(version);
  uint32_t length = static_cast<uint32_t>(8 + body.size());
  // Low byte first. The length counts the unpacked file even when the body is compressed: with the
  // 13 bytes rectBytes gives at width 15 it is 8 + 13 + 40 = 61.
  for (int i = 0; i < 4; ++i) head += static_cast<char>((length >> (8 * i)) & 0xFF);
  if (!compress) return head + body;
  // compressBound gives the worst case to allocate; compress2 then overwrites size with the bytes
  // it really wrote, and the resize below cuts off the rest.
  uLongf size = compressBound(body.size());
  std::string packed(size, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
                      reinterpret_cast<const Bytef*>(body.data()), body.size(), 9),
            Z_OK);
  packed.resize(size);
  return head + packed;
}

// A pixel is 20 twips and the size is the far edge minus the near one: in the offset case (16200 -
// 200) / 20 = 800 and (12400 - 400) / 20 = 600. Fractions are dropped, so 2019 twips give 100
// pixels and 39 give 1. The 31-bit case sets every bit of a field and still expects a positive
// width.
TEST(SWFHeader, FrameSizeOfPlainAndCompressedFiles) {
  struct Case {
    const char* name;
    const char* signature;
    uint8_t version;
    bool compress;
    int width;
    std::vector<uint32_t> twips;
    TSwfSize size;
  } cases[] = {
      {"plain 550x400", "FWS", 8, false, 15, {0, 11000, 0, 8000}, {550, 400}},
      {"compressed 550x400", "CWS", 10, true, 15, {0, 11000, 0, 8000}, {550, 400}},
      {"compressed, offset frame", "CWS", 6, true, 17, {200, 16200, 400, 12400}, {800, 600}},
      {"twips truncated to pixels", "FWS", 4, false, 12, {0, 2019, 0, 39}, {100, 1}},
      {"31-bit fields", "FWS", 9, false, 31, {0, 0x7FFFFFFF, 0, 20}, {0x7FFFFFFF / 20, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TStringStream stream(swfFile(c.signature, c.version, rectBytes(c.width, c.twips), c.compress));
    EXPECT_EQ(getSwfSize(&stream), c.size);
    EXPECT_EQ(stream.Position(), 0) << "the header reader puts the position back";
  }
}

// The movie starts at offset 6, so a reader that took the start of the stream for the start of the
// file would see "prefix" instead of a signature, and one that rewound to 0 would fail the last
// check.
TEST(SWFHeader, HeaderFieldsAndPositionAfterOtherData) {
  std::string file = swfFile("CWS", 7, rectBytes(15, {0, 11000, 0, 8000}), true);
  TStringStream stream("prefix" + file);
  stream.SetPosition(6);
  TSWFHeader header(stream);
  EXPECT_EQ(std::string(header.Signature().data(), 3), "CWS");
  EXPECT_EQ(header.Version(), 7);
  // This is the unpacked length from the header, not the size of the compressed bytes in the
  // stream.
  EXPECT_EQ(header.FileLength(), 8u + rectBytes(15, {0, 11000, 0, 8000}).size() + 40u);
  EXPECT_EQ(header.Right(), 550);
  EXPECT_EQ(header.Bottom(), 400);
  EXPECT_EQ(stream.Position(), 6);
}

// A stream that exists but holds no readable frame gives 0 x 0, while a missing file or stream
// gives -1 x -1 (see FilesAndMissingInput). The explicit lengths of 8 keep the zero bytes, at
// which a plain literal would end.
TEST(SWFHeader, UnreadableHeadersGiveZeroSize) {
  std::string compressed = swfFile("CWS", 10, rectBytes(15, {0, 11000, 0, 8000}), true);
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"short header", "FWS\x08\x10"},
      {"header without rectangle", std::string("FWS\x08\x10\x00\x00\x00", 8)},
      {"compressed without data", std::string("CWS\x08\x10\x00\x00\x00", 8)},
      {"compressed data that is no zlib stream", std::string("CWS\x08\x10\x00\x00\x00", 8) + "not zlib"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TStringStream stream(c.bytes);
    EXPECT_EQ(getSwfSize(&stream), (TSwfSize{0, 0}));
  }
  // Before version 6 "CWS" is read as it stands, so the compressed bytes give some meaningless frame.
  compressed[3] = 5;
  // Byte 3 is the version, so the file now claims version 5 while its body is still packed.
  TStringStream old(compressed);
  EXPECT_NE(getSwfSize(&old), (TSwfSize{550, 400}));
}

// A stream whose reads fail once they pass the 8-byte header, as a file on a lost network share does.
class TStreamFailingAfterHeader : public TStringStream {
 public:
  using TStringStream::TStringStream;
  // Reading the header at position 0 succeeds; the next read starts at 8 or later and throws,
  // which is in the middle of a compressed file's rectangle.
  int64_t Read(void* buffer, int64_t count) override {
    if (Position() >= 8) throw std::runtime_error("the share went away");
    return TStringStream::Read(buffer, count);
  }
};

// Under the leak checker this also shows that the half-read compressed header leaves no decompressor behind.
TEST(SWFHeader, AFailingReadOfACompressedHeaderReachesTheCallerAndRewinds) {
  // The compressed form matters here: the failure comes when the reader fetches packed data, after
  // the signature and version have been accepted.
  TStreamFailingAfterHeader stream(swfFile("CWS", 9, rectBytes(15, {0, 11000, 0, 8000}), true));
  EXPECT_THROW(getSwfSize(&stream), std::runtime_error);
  EXPECT_EQ(stream.Position(), 0);
}

// Covers the overload that takes a path and the one that takes a stream pointer; the cast selects
// the latter for null.
TEST(SWFHeader, FilesAndMissingInput) {
  test::TestSandbox sandbox;
  std::filesystem::path name = sandbox.root() / "movie.swf";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is read.
  std::ofstream(name, std::ios::binary) << swfFile("CWS", 9, rectBytes(15, {0, 11000, 0, 8000}), true);
  EXPECT_EQ(getSwfSize(name), (TSwfSize{550, 400}));
  EXPECT_EQ(getSwfSize(sandbox.root() / "missing.swf"), (TSwfSize{-1, -1}));
  EXPECT_EQ(getSwfSize(static_cast<TStream*>(nullptr)), (TSwfSize{-1, -1}));
}

// The picture keeps its proportions and is centred, with fractions dropped: 800x450 in a 400x300
// panel gets the height 400 * 450 / 800 = 225 and the top (300 - 225) / 2 = 37.
TEST(VideoPanel, FirstFrameFitsThePanelAndTheFormGrowsWithinTheScreen) {
  struct Case {
    int panelWidth, panelHeight, pictureWidth, pictureHeight;
    TFrameRect rect;
  } cases[] = {
      {400, 300, 800, 450, {0, 37, 400, 225}},  // wider picture: full width
      {400, 300, 300, 400, {87, 0, 225, 300}},  // taller picture: full height
      {300, 300, 800, 450, {0, 66, 300, 168}},  // a square panel always uses its width
      {500, 300, 0, 0, {0, 0, 500, 300}},       // no picture yet: 5 : 3
  };
  for (const Case& c : cases) {
    EXPECT_EQ(videoFrameRect(c.panelWidth, c.panelHeight, c.pictureWidth, c.pictureHeight), c.rect)
        << c.panelWidth << "x" << c.panelHeight << " " << c.pictureWidth << "x" << c.pictureHeight;
  }
  // The wanted growth is 550 - 450 = 100, but from 1000 only 24 are left up to 1024. With nothing
  // left, or with 600 already above 550, the result is 0 and never negative.
  EXPECT_EQ(videoGrowth(1000, 450, 550, 1024), 24);
  EXPECT_EQ(videoGrowth(600, 450, 550, 1024), 100);
  EXPECT_EQ(videoGrowth(1100, 450, 550, 1024), 0);
  EXPECT_EQ(videoGrowth(600, 600, 550, 1024), 0);
}

// The last argument selects the kind of name: 0 looks for an existing copy, 1 gives the name under
// which a copy is kept, 2 gives a temporary name. The kept name is the address without its colon
// and slashes.
TEST(MovieFiles, LocalCopiesInTheVideosFolder) {
  test::TestSandbox sandbox;
  const std::string url = "http://videos.example.com/intro.swf";
  std::filesystem::path folder = platform::specialFolder(platform::SpecialFolder::documents) / "VD Videos";
  std::filesystem::path copy = folder / "httpvideos.example.comintro.swf";

  TMovieFile lookup = getMovieFileName(url, "", 0);
  EXPECT_FALSE(lookup.found);
  EXPECT_TRUE(lookup.fileName.empty());
  EXPECT_EQ(getMovieFileName(url, "", 1).fileName, copy);
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  TMovieFile temp = getMovieFileName(url, "", 2);
  EXPECT_FALSE(temp.found);
  EXPECT_EQ(temp.fileName.filename().string().substr(0, 3), "~vd");

  // An empty local copy does not count; a non-empty one is played.
  std::ofstream(copy, std::ios::binary).close();
  EXPECT_FALSE(getMovieFileName(url, "", 0).found);
  // Opening the file again replaces the empty copy, so the same lookup that failed above now finds
  // it.
  std::ofstream(copy, std::ios::binary) << "FWS";
  lookup = getMovieFileName(url, "", 0);
  EXPECT_TRUE(lookup.found);
  EXPECT_EQ(lookup.fileName, copy);

  // A file name is itself the movie.
  EXPECT_EQ(getMovieFileName(copy.string(), "", 0).fileName, copy);
  // Addresses that reduce to "." or ".." never name the folder or its parent.
  for (const char* dots : {"..", "/./", "", ":/"}) {
    SCOPED_TRACE(dots);
    // An empty name is the refusal. Joined to the folder, ".." would otherwise point to its
    // parent.
    EXPECT_TRUE(getMovieFileName(dots, "", 1).fileName.empty());
    EXPECT_FALSE(getMovieFileName(dots, "", 0).found);
  }
}

// A matching signature alone is not enough: the file with an all-zero rectangle starts with "FWS"
// and is still rejected, as its frame has no size.
TEST(MovieFiles, OnlyVerifiedMoviesAreKept) {
  EXPECT_TRUE(isMovieData(swfFile("FWS", 8, rectBytes(15, {0, 11000, 0, 8000}), false)));
  EXPECT_TRUE(isMovieData(swfFile("CWS", 8, rectBytes(15, {0, 11000, 0, 8000}), true)));
  EXPECT_FALSE(isMovieData("<html><body>404 Not Found</body></html>"));
  EXPECT_FALSE(isMovieData(swfFile("FWS", 8, rectBytes(15, {0, 0, 0, 0}), false))) << "no frame";
  EXPECT_FALSE(isMovieData(""));

  // The old content shows that a failed fetch empties data, so a caller can't mistake an earlier
  // movie for the new one.
  std::string data = "old";
  std::string error;
  EXPECT_FALSE(fetchMovie("ftp://example.com/movie.swf", data, error));
  EXPECT_TRUE(data.empty());
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(isFlashPlayerInstalled());
}


// Movie downloads against an HTTPS server whose certificate comes from a test CA that the downloads trust.
class MovieDownloadTest : public ::testing::Test {
 protected:
  // The CA has to be set before a download starts. The 100000 bytes after the compressed movie
  // make it large enough to arrive in several pieces, which the progress test relies on.
  void SetUp() override {
    test::clearProxySettings();
    certificates = test::makeQernTestCertificates(sandbox.root() / "tls");
    setHttpTrustedCAFile(certificates.caCertificate);
    server = std::make_unique<test::MovieTestServer>(certificates.serverCertificate, certificates.serverKey);
    ASSERT_TRUE(server->running());
    movie = swfFile("CWS", 10, rectBytes(15, {0, 11000, 0, 8000}), true) + std::string(100000, 'm');
  }
  // The threads go first because they may still be talking to the server. The CA file is a setting
  // outside the fixture, so it is cleared for the tests that follow.
  void TearDown() override {
    freeMovieDownloaderThreads();
    server.reset();
    setHttpTrustedCAFile({});
  }

  // Runs the dispatcher's calls until the thread has ended (a minute at most).
  static bool waitFor(TMovieDownloaderThread& thread) {
    // The time limit is part of the condition so that a hung download ends as a failed test; the
    // result is then false, as the thread has not finished.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    dispatcherWaitUntil(vdDispatcher(),
                        [&] { return thread.Finished() || std::chrono::steady_clock::now() > limit; });
    return thread.Finished();
  }

  test::TestSandbox sandbox;
  test::QernTestCertificates certificates;
  std::unique_ptr<test::MovieTestServer> server;
  std::string movie;
};

// No route exists for /missing.swf, which gives the 404. The redirect leads to a good movie and is
// still a failure with "HTTP 302", so redirects are not followed.
TEST_F(MovieDownloadTest, OnlyAVerifiedMovieWithStatus200IsTheDownload) {
  server->route("/intro.swf", "200 OK", movie);
  server->route("/error.swf", "200 OK", "<html><body>Sorry, the video is gone</body></html>");
  server->route("/moved.swf", "302 Found", "", "Location: /intro.swf\r\n");
  // Only 1000 bytes are sent, so the refusal has to come from the announced length.
  server->route("/huge.swf", "200 OK", movie.substr(0, 1000), "Content-Length: 999999999999\r\n");
  struct Case {
    const char* path;
    bool ok;
    const char* error;
  } cases[] = {
      {"/intro.swf", true, ""},
      {"/missing.swf", false, "HTTP 404"},
      {"/error.swf", false, "no movie"},
      {"/moved.swf", false, "HTTP 302"},
      {"/huge.swf", false, "too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string data = "old";
    std::string error;
    EXPECT_EQ(fetchMovie(server->url(c.path), data, error), c.ok) << error;
    EXPECT_EQ(data, c.ok ? movie : std::string());
    // For the successful case the expected text is empty; find then returns 0, and the check
    // passes with any error text.
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
  for (const std::string& request : server->requests()) EXPECT_EQ(request.rfind("GET ", 0), 0u) << request;
}

// Three refusals: a CA that isn't trusted, a self-signed certificate and one for another host. The
// last two run with the test CA trusted again, so the certificate itself is the cause.
TEST_F(MovieDownloadTest, CertificatesThatNoTrustedAuthoritySignedAreRefused) {
  server->route("/intro.swf", "200 OK", movie);
  std::string data;
  std::string error;
  setHttpTrustedCAFile({});
  EXPECT_FALSE(fetchMovie(server->url("/intro.swf"), data, error)) << "the test CA is not trusted";
  EXPECT_TRUE(data.empty());
  EXPECT_FALSE(error.empty());
  setHttpTrustedCAFile(certificates.caCertificate);
  for (const auto& [certificate, key] : {std::pair(certificates.selfSignedCertificate, certificates.selfSignedKey),
                                         std::pair(certificates.wrongHostCertificate, certificates.wrongHostKey)}) {
    SCOPED_TRACE(certificate.filename().string());
    test::MovieTestServer other(certificate, key);
    ASSERT_TRUE(other.running());
    other.route("/intro.swf", "200 OK", movie);
    EXPECT_FALSE(fetchMovie(other.url("/intro.swf"), data, error));
    EXPECT_TRUE(data.empty());
  }
  // The counter-check: the same address works once the CA is trusted, so the refusals above were
  // not due to the route or the server.
  EXPECT_TRUE(fetchMovie(server->url("/intro.swf"), data, error)) << error;
}

TEST_F(MovieDownloadTest, TheThreadReportsProgressAndEndsThroughTheDispatcher) {
  server->route("/intro.swf", "200 OK", movie);
  QProgressBar bar;
  std::vector<std::string> events;
  std::vector<int> positions;
  // valueChanged fires only when the value really changes, so positions holds the distinct steps
  // of the bar.
  QObject::connect(&bar, &QProgressBar::valueChanged, [&](int value) { positions.push_back(value); });
  const int before = movieDownloaderThreadCount();
  TMovieDownloaderThread* thread = GetMovieContent(
      server->url("/intro.swf"), &bar, true,
      [&](TMovieDownloaderThread& sender) {
        EXPECT_TRUE(vdDispatcher().isUIThread());
        events.push_back(sender.Failed() ? "done, failed" : "done");
      },
      [&](TMovieDownloaderThread&) { events.push_back("error"); });
  ASSERT_NE(thread, nullptr);
  EXPECT_TRUE(thread->flag);
  EXPECT_EQ(movieDownloaderThreadCount(), before + 1);
  ASSERT_TRUE(waitFor(*thread));
  EXPECT_EQ(events, std::vector<std::string>({"done"}));
  EXPECT_EQ(thread->Data(), movie);
  EXPECT_EQ(thread->ContentLength(), static_cast<int64_t>(movie.size()));
  EXPECT_EQ(bar.maximum(), static_cast<int>(movie.size()));
  EXPECT_EQ(bar.value(), static_cast<int>(movie.size()));
  // More than two changes rule out a bar that merely jumps to its end.
  EXPECT_GT(positions.size(), 2u) << "the bar moved piece by piece";
  EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
  EXPECT_EQ(movieDownloaderThreadCount(), before + 1) << "an ended thread stays in the list";
  // This empties the list, ended threads included; the thread pointer is not used after it.
  freeMovieDownloaderThreads();
  EXPECT_EQ(movieDownloaderThreadCount(), 0);
}

// A failed download calls both handlers, the error handler first, so code in the done handler can
// rely on the error having been reported. Success and a blank address call only the done handler.
TEST_F(MovieDownloadTest, FailuresRunTheErrorHandlerBeforeTheDoneHandler) {
  std::vector<std::string> events;
  auto onDone = [&](TMovieDownloaderThread&) { events.push_back("done"); };
  auto onError = [&](TMovieDownloaderThread& sender) { events.push_back("error: " + sender.ErrorText()); };
  // An error page is no movie, and the bar that watched it was destroyed on the way.
  auto bar = std::make_unique<QProgressBar>();
  TMovieDownloaderThread* thread = GetMovieContent(server->url("/missing.swf"), bar.get(), false, onDone, onError);
  ASSERT_NE(thread, nullptr);
  // The bar goes before this test has run any of the dispatcher's calls, so progress that arrives
  // later must cope with its absence.
  bar.reset();
  ASSERT_TRUE(waitFor(*thread));
  EXPECT_TRUE(thread->Failed());
  EXPECT_TRUE(thread->Data().empty());
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], "error: The server answered HTTP 404.");
  EXPECT_EQ(events[1], "done");

  // An address that is blank ends at once, without an error and without asking anyone.
  events.clear();
  // Comparing the number of requests before and after shows that the blank address caused no
  // request.
  const size_t asked = server->requests().size();
  thread = GetMovieContent("  ", nullptr, false, onDone, onError);
  ASSERT_NE(thread, nullptr);
  ASSERT_TRUE(waitFor(*thread));
  EXPECT_FALSE(thread->Failed());
  EXPECT_EQ(events, std::vector<std::string>({"done"}));
  EXPECT_EQ(server->requests().size(), asked);
}

// Being stopped counts as failed and drops the partial data, but skips the error handler; only the
// done handler runs.
TEST_F(MovieDownloadTest, ATerminatedDownloadStopsBetweenPiecesAndKeepsNothing) {
  server->route("/slow.swf", "200 OK", movie, "", true);
  std::vector<std::string> events;
  TMovieDownloaderThread* thread = GetMovieContent(
      server->url("/slow.swf"), nullptr, false, [&](TMovieDownloaderThread&) { events.push_back("done"); },
      [&](TMovieDownloaderThread&) { events.push_back("error"); });
  ASSERT_NE(thread, nullptr);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  // Terminate must hit a download that is under way, so the loop waits until the server reports
  // that it is holding the reply, and keeps the dispatcher's calls running meanwhile.
  while (!server->holding() && std::chrono::steady_clock::now() < limit)
    vdDispatcher().processPending(std::chrono::milliseconds(10));
  ASSERT_TRUE(server->holding());
  thread->Terminate();
  ASSERT_TRUE(waitFor(*thread));
  EXPECT_TRUE(thread->Failed());
  EXPECT_TRUE(thread->Data().empty()) << "half a movie is no movie";
  EXPECT_EQ(events, std::vector<std::string>({"done"})) << "a stop is no error to show";
}

TEST_F(MovieDownloadTest, OnlyTheUserInterfaceThreadStartsDownloads) {
  // The value 1 is only a marker that is not null and is never dereferenced: it shows that the
  // null checked below came from the call.
  TMovieDownloaderThread* fromWorker = reinterpret_cast<TMovieDownloaderThread*>(1);
  std::thread([&] {
    fromWorker = GetMovieContent(server->url("/intro.swf"), nullptr, false, nullptr, nullptr);
  }).join();
  EXPECT_EQ(fromWorker, nullptr);
}

}  // namespace
}  // namespace vd

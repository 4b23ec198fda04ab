/*
 * Runs a connector against bytes held in memory and checks its wire format, block layer,
 * confirmations, hello, states, container membership and proxy choice. Most tests hand a
 * MemoryConnector the bytes a peer would send, call read or write methods, and compare the results
 * with the bytes gathered in output. Counters such as closes and connects show what was done to
 * the transport. Debug mode, report hooks and environment variables are shared by the whole
 * process, so small scope objects set them for one test and undo that at its end. Block tests
 * switch the layer on before the first framed read, because everything before the switch travels
 * without frames.
 */
#include "qern/src/QERNConnector.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <optional>
#include <random>
#include <thread>

#include "lib/common/vdDebugMode.h"
#include "lib/common/vdExceptionHooks.h"
#include "lib/common/vdScriptedQuestions.h"
#include "platform/CodePage.h"
#include "qern/src/QERNInit.h"
#include "qern/src/QERNValues.h"
#include "qern/src/QERNVersions.h"
#include "tests/qern/src/MemoryConnector.h"

namespace vd {
namespace {

using test::MemoryConnector;
using test::wireString;

// Debug mode is one setting for the whole process. The old value is read in the initializer list,
// before the body overwrites it, so nested scopes unwind to the right value even when a test
// leaves early.
class DebugScope {
 public:
  explicit DebugScope(bool on) : previous_(isDebugMode()) { setDebugMode(on); }
  ~DebugScope() { setDebugMode(previous_); }

 private:
  bool previous_;
};

// Collects the framework's consistency reports for the test's lifetime.
class ReportCollector {
 public:
  ReportCollector() {
    // Both hooks capture this, so the collector must stay at its address for as long as the hooks
    // are set. Exceptions and plain texts end up in one list, in the order they were reported.
    setExceptionReportHooks([this](const Exception& e) { texts.push_back(e.what()); },
                            [this](const std::string& text) { texts.push_back(text); });
  }
  // The hooks are cleared, not put back to earlier ones, so two collectors must not be nested: the
  // end of the inner one would leave the outer one deaf.
  ~ReportCollector() { clearExceptionReportHooks(); }
  bool has(std::string_view prefix) const {
    // rfind with position 0 can match only at the start, which makes this a prefix test and not a
    // search through the whole text.
    return std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return t.rfind(prefix, 0) == 0; });
  }
  std::vector<std::string> texts;
};

// Sets or, with a null value, removes an environment variable for the scope's lifetime. The name
// is kept as a bare pointer, so it has to outlive the scope, as a string literal does.
class EnvironmentScope {
 public:
  EnvironmentScope(const char* name, const char* value) : name_(name) {
    // The old value is copied because a later setenv may invalidate the pointer getenv returned.
    // An empty optional means the variable was not set, which differs from being set to an empty
    // text.
    if (const char* old = std::getenv(name)) previous_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~EnvironmentScope() {
    if (previous_) {
      ::setenv(name_, previous_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> previous_;
};

// Takes ints so that values above 127 and zeros can be written directly. A plain string literal
// turned into a std::string would end at its first zero byte.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

// A frame of the block layer as a server sends it.
std::string plainBlock(std::string_view payload) {
  // The header is a 0 for "plain" and the payload length as a word, high byte first: 300 bytes
  // give 0, 1, 44. The payload has to stay below 65,536 bytes to fit.
  return bytes({0, static_cast<int>(payload.size() >> 8), static_cast<int>(payload.size() & 0xFF)}) +
         std::string(payload);
}

// Builds a frame with a five-byte header: a 1, the packed length and the plain length, both as
// words with the high byte first. Passing announced puts a false plain length in the header while
// the packed data stays intact.
std::string compressedBlock(std::string_view payload, std::optional<std::size_t> announced = {}) {
  // compressBound gives the worst-case size for the buffer. compress2 then overwrites length with
  // the size really used, so the resize below has to come after it.
  uLongf length = ::compressBound(static_cast<uLong>(payload.size()));
  std::string packed(length, '\0');
  ::compress2(reinterpret_cast<Bytef*>(packed.data()), &length, reinterpret_cast<const Bytef*>(payload.data()),
              static_cast<uLong>(payload.size()), 9);
  packed.resize(length);
  const std::size_t plain = announced.value_or(payload.size());
  return bytes({1, static_cast<int>(length >> 8), static_cast<int>(length & 0xFF), static_cast<int>(plain >> 8),
                static_cast<int>(plain & 0xFF)}) +
         packed;
}

// Bytes that do not deflate.
std::string randomBytes(std::size_t count) {
  // The fixed seed gives the same bytes on every run, so sizes and comparisons are repeatable. A
  // shorter request yields the beginning of a longer one.
  std::mt19937 generator(20240611);
  std::string out(count, '\0');
  for (char& c : out) c = static_cast<char>(generator() >> 24);
  return out;
}

// A connector with the block layer switched on, as the hello "compression" = "T" does.
void switchBlocksOn(TQERNConnector& connector) {
  // The parameter is stored first, as if a hello had already been read, so that initCompression
  // finds it.
  connector.helloParams().setParam("compression", "T");
  connector.initCompression();
}

// ---- Strings, numbers, booleans -------------------------------------------------------------------------

TEST(QERNConnectorWireTest, StringLengthPrefixes) {
  struct Case {
    std::string text;
    std::string header;
    const char* why;
  };
  const Case cases[] = {
      {"", bytes({0}), "an empty string is the single byte 0"},
      {kQERNNulString, bytes({254}), "the NUL string is the single byte 254, without bytes"},
      {std::string(253, 'a'), bytes({253}), "253 bytes still fit the one-byte length"},
      {std::string(254, 'a'), bytes({255, 0, 254}), "254 would read as the NUL marker: 255 and a word"},
      {std::string(65530, 'a'), bytes({255, 0xFF, 0xFA}), "the longest string that may travel"},
  };
  for (const Case& c : cases) {
    MemoryConnector connector;
    connector.writeString(c.text);
    // The NUL string has a text in memory but none on the wire, so only its header is expected.
    const std::string expected = c.header + (isQERNNul(c.text) ? "" : c.text);
    EXPECT_EQ(connector.output, expected) << c.why;
    MemoryConnector reader(nullptr, connector.output);
    EXPECT_EQ(reader.readRawString(), c.text) << c.why;
    // Nothing may be left over. A reader that took one byte too few would return the right text
    // and still put every later value out of step.
    EXPECT_FALSE(reader.hasIncomingData()) << c.why;
  }
}

TEST(QERNConnectorWireTest, StringsTooLongForTheWireRaiseInsteadOfBeingCut) {
  // The limit has to hold with debug mode on and off alike, so a change tied to debug mode cannot
  // bring silent cutting back.
  for (bool debug : {false, true}) {
    DebugScope scope(debug);
    MemoryConnector connector;
    try {
      connector.writeString(std::string(65531, 'a'));
      FAIL() << "no exception";
    } catch (const QERNException& e) {
      EXPECT_STREQ(e.what(), SQERNTooLongString);
      EXPECT_EQ(e.code(), 0);
    }
    // The length must be checked before the header is written. A header without its bytes would
    // leave the peer waiting for the rest.
    EXPECT_TRUE(connector.output.empty()) << "nothing of the string may go out";
  }
  // The limit counts the bytes sent: 30,000 Greek letters are 60,000 UTF-8 bytes but 32,767 make 65,534.
  MemoryConnector connector;
  // Both texts have fewer characters than the limit of 65,530, so a check that counted characters
  // instead of encoded bytes would let the second one through.
  connector.setTextEncoding(kQERNUTF8Text);
  EXPECT_NO_THROW(connector.writeString(encodeQERNWide(std::u16string(30000, u'\u03B1'))));
  EXPECT_THROW(connector.writeString(encodeQERNWide(std::u16string(32767, u'\u03B1'))), QERNException);
}

TEST(QERNConnectorWireTest, BooleansAndNumbers) {
  MemoryConnector connector;
  connector.writeBoolean(true);
  connector.writeBoolean(false);
  connector.writeWord(0x1234);
  connector.writeIntAsString(-42);
  connector.writeParam("name", "value");
  // False travels as 5, not as 0. The number -42 travels as a three-character string with its own
  // length byte.
  EXPECT_EQ(connector.output, bytes({1, 5, 0x12, 0x34, 3, '-', '4', '2'}) + wireString("name") + wireString("value"));

  // Reading: only 1 is true; integers are big-endian and signed; a decimal text that is no number is 0.
  MemoryConnector reader(nullptr, bytes({1, 0, 5, 2, 255, 0xAB, 0xCD, 0x80, 0, 0, 1, 0, 0, 1, 0}) +
                                      wireString("123") + wireString("12a") + wireString("") +
                                      wireString("9000000000"));
  // The first five input bytes are 1, 0, 5, 2 and 255. Other values than 1 are read as false and
  // do not raise.
  EXPECT_TRUE(reader.readBoolean());
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(reader.readBoolean()) << "byte " << i;
  EXPECT_EQ(reader.readWord(), 0xABCD);
  // The bytes 80 00 00 01 have the sign bit set and give the lowest 32-bit value plus one. The
  // next four, 00 00 01 00, give 256.
  EXPECT_EQ(reader.readInteger(), INT32_MIN + 1);
  EXPECT_EQ(reader.readInteger(), 256);
  EXPECT_EQ(reader.readIntAsString(), 123);
  // "12a" is not cut down to 12: the whole text has to be a number. The empty string on the
  // following line gives 0 as well.
  EXPECT_EQ(reader.readIntAsString(), 0);
  EXPECT_EQ(reader.readIntAsString(), 0);
  EXPECT_EQ(reader.readIntAsString(), 9000000000) << "sizes are 64-bit";
}

TEST(QERNConnectorWireTest, TextIsUtf8OnTheWireOfAUtf8Connection) {
  const std::u16string cafe = u"caf\u00E9 \u03B1";
  const std::string utf8 = platform::fromWide(cafe, platform::CP_UTF8);
  {
    DebugScope debug(true);
    MemoryConnector connector;
    connector.setTextEncoding(kQERNUTF8Text);
    connector.writeString(encodeQERNWide(cafe));
    EXPECT_EQ(connector.output, wireString(utf8)) << "the wide form travels as UTF-8";

    connector.output.clear();
    // The counter runs on across the process, so the test compares the difference and not an
    // absolute value.
    const std::int64_t lossy = QERNIncorrectConvertCount();
    // The single byte E9 widens to U+00E9, which takes the two bytes C3 A9 in UTF-8. The length
    // byte therefore counts the converted text, 5 instead of 4.
    connector.writeString("caf\xE9");
    EXPECT_EQ(connector.output, wireString("caf\xC3\xA9")) << "8-bit text is widened by the code page";
    EXPECT_EQ(QERNIncorrectConvertCount(), lossy + 1);

    connector.output.clear();
    connector.writeString("caf\xE9", true);
    EXPECT_EQ(connector.output, wireString("caf\xE9")) << "raw strings go as they are";

    MemoryConnector reader(nullptr, wireString(utf8) + wireString(utf8) + wireString("plain"));
    reader.setTextEncoding(kQERNUTF8Text);
    // readString hands non-ASCII text back in the encoded wide form, which is why it is compared
    // with encodeQERNWide, while readWideString returns UTF-16 directly.
    EXPECT_EQ(reader.readString(), encodeQERNWide(cafe));
    EXPECT_EQ(reader.readWideString(), cafe);
    EXPECT_EQ(reader.readString(), "plain") << "ASCII stays 8-bit";
  }
  // No encoding is set here, so this connector is a code-page one: writeString sends E9 unchanged,
  // and only the wide call produces UTF-8.
  MemoryConnector connector;
  connector.writeString("caf\xE9");
  connector.writeWideString(cafe);
  EXPECT_EQ(connector.output, wireString("caf\xE9") + wireString(utf8)) << "wide strings are always UTF-8";
  MemoryConnector reader(nullptr, wireString("caf\xE9"));
  EXPECT_EQ(reader.readWideString(), u"caf\u00E9") << "on a code-page connection the code page widens";
}

TEST(QERNConnectorWireTest, LongStringsGrowWithTheBytesThatArrive) {
  // Long strings carry a four-byte length, high byte first, instead of the one-byte prefix of
  // ordinary strings. Four zeros are a valid empty string.
  MemoryConnector connector(nullptr, bytes({0, 0, 0, 5}) + "hello" + bytes({0, 0, 0, 0}));
  EXPECT_EQ(connector.readLongString(), "hello");
  EXPECT_EQ(connector.readLongString(), "");

  // A peer announcing almost 2 GiB and sending ten bytes: the read fails without reserving the 2 GiB.
  MemoryConnector liar(nullptr, bytes({0x7F, 0xFF, 0xFF, 0xFF}) + std::string(10, 'x'));
  try {
    liar.readLongString();
    FAIL() << "no exception";
  } catch (const QERNConnectException& e) {
    EXPECT_STREQ(e.what(), SQERNSocketDisconnected);
  }
  // FF FF FF FE is -2 as a signed length. It has to be refused before it can be turned into a huge
  // unsigned size.
  MemoryConnector negative(nullptr, bytes({0xFF, 0xFF, 0xFF, 0xFE}));
  EXPECT_THROW(negative.readLongString(), QERNException);
}

// A value cut short has to raise the disconnect error, so that callers never receive a half-read
// number or string.
TEST(QERNConnectorWireTest, ALineThatEndsInsideAValueRaisesAConnectError) {
  struct Case {
    std::string input;
    std::function<void(TQERNConnector&)> read;
    const char* why;
  };
  const Case cases[] = {
      {bytes({1}), [](TQERNConnector& c) { c.readWord(); }, "a word cut after its first byte"},
      {bytes({0, 0, 0}), [](TQERNConnector& c) { c.readInteger(); }, "an integer cut short"},
      {bytes({10}) + "abc", [](TQERNConnector& c) { c.readRawString(); }, "a string shorter than its length"},
      {bytes({255, 1}), [](TQERNConnector& c) { c.readRawString(); }, "a long string's length cut short"},
      {"", [](TQERNConnector& c) { c.readByte(); }, "nothing at all"},
  };
  for (const Case& c : cases) {
    MemoryConnector connector(nullptr, c.input);
    try {
      c.read(connector);
      ADD_FAILURE() << c.why << ": no exception";
    } catch (const QERNConnectException& e) {
      EXPECT_STREQ(e.what(), SQERNSocketDisconnected) << c.why;
    }
    // The in-process mark must not survive a read that ended with an exception, otherwise the
    // connector would go on looking busy.
    EXPECT_FALSE(connector.inProcess()) << c.why;
  }
}

// ---- Block layer ----------------------------------------------------------------------------------------

TEST(QERNConnectorBlockTest, PayloadsAreCompressedOnlyWhenThatSavesMoreThanFiftyBytes) {
  struct Case {
    std::string payload;
    bool compressed;
    const char* why;
  };
  const std::string noise = randomBytes(400);
  const Case cases[] = {
      {std::string(50, 'a'), false, "50 bytes or less are never compressed"},
      {std::string(51, 'a'), false, "51 zero-like bytes deflate to about a dozen, which does not save 50"},
      {std::string(200, 'a'), true, "200 alike bytes deflate far enough"},
      {noise, false, "bytes that do not deflate go plain"},
  };
  for (const Case& c : cases) {
    MemoryConnector connector;
    switchBlocksOn(connector);
    connector.writeData(c.payload.data(), static_cast<std::int64_t>(c.payload.size()));
    // The payload is far below a full buffer, so writeData only collects it. The frame, and with
    // it the choice to compress, comes with the flush.
    EXPECT_TRUE(connector.output.empty()) << c.why << ": small writes wait for the flush";
    EXPECT_TRUE(connector.flush());
    ASSERT_GE(connector.output.size(), 3u);
    // The first byte of a frame tells which kind it is: 0 for plain, another value for compressed.
    EXPECT_EQ(connector.output[0] != 0, c.compressed) << c.why;
    // The casts matter where char is signed. The 400-byte payload has the length bytes 01 90, and
    // 90 would otherwise widen to a negative number and spoil the sum.
    const std::size_t length = static_cast<unsigned char>(connector.output[1]) << 8 |
                               static_cast<unsigned char>(connector.output[2]);
    // A compressed frame has two more header bytes, for the plain length. The 50-byte payload
    // leaves as 53 bytes.
    EXPECT_EQ(connector.output.size(), length + (c.compressed ? 5 : 3)) << c.why;

    // What goes out reads back the same.
    MemoryConnector reader(nullptr, connector.output);
    switchBlocksOn(reader);
    std::string back(c.payload.size(), '\0');
    EXPECT_EQ(reader.readData(back.data(), static_cast<std::int64_t>(back.size())),
              static_cast<std::int64_t>(back.size()));
    EXPECT_EQ(back, c.payload) << c.why;
  }
}

TEST(QERNConnectorBlockTest, AFullBufferLeavesAtOnce) {
  MemoryConnector connector;
  switchBlocksOn(connector);
  // One byte more than a full buffer holds. Random content makes sure the block goes plain, so its
  // size on the wire is known in advance.
  const std::string noise = randomBytes(65531);
  connector.writeData(noise.data(), 65530);
  ASSERT_EQ(connector.output.size(), 65530u + 3) << "exactly 65,530 bytes go without a flush";
  EXPECT_EQ(connector.output.substr(0, 3), bytes({0, 0xFF, 0xFA}));
  connector.writeData(noise.data() + 65530, 1);
  EXPECT_EQ(connector.output.size(), 65533u) << "the next byte waits";
  EXPECT_TRUE(connector.flush());
  // The waiting byte gets a frame of its own with length 1. It is not added to the block that has
  // already left.
  EXPECT_EQ(connector.output.substr(65533), bytes({0, 0, 1}) + noise.substr(65530));
  // The return value says whether there was something to send, so a second flush gives false and
  // adds no empty block.
  EXPECT_FALSE(connector.flush()) << "nothing left to send";
}

TEST(QERNConnectorBlockTest, ReadsSpanBlocksAndSkipEmptyOnes) {
  MemoryConnector connector(nullptr, plainBlock("ab") + plainBlock("") + compressedBlock(std::string(300, 'c')) +
                                         plainBlock("d"));
  switchBlocksOn(connector);
  // The blocks hold 2, 0, 300 and 1 bytes. One read has to cross all four, and the empty block
  // must not be taken for the end of the data.
  std::string all(303, '\0');
  EXPECT_EQ(connector.readData(all.data(), 303), 303);
  EXPECT_EQ(all, "ab" + std::string(300, 'c') + "d");
}

TEST(QERNConnectorBlockTest, DamagedBlocksAreRefused) {
  std::string corrupt = compressedBlock(std::string(300, 'c'));
  // Index 7 lies behind the five header bytes and the two-byte zlib header, so the damage hits the
  // deflate data. XOR with a value other than zero is certain to change the byte.
  corrupt[7] = static_cast<char>(corrupt[7] ^ 0x55);
  const std::pair<std::string, const char*> cases[] = {
      {compressedBlock(std::string(300, 'c'), 299), "inflates to more than announced"},
      {compressedBlock(std::string(300, 'c'), 301), "inflates to less than announced"},
      {corrupt, "not a zlib stream"},
      {bytes({1, 0, 0, 0, 10}), "an empty compressed payload"},
  };
  for (const auto& [input, why] : cases) {
    // An intact block follows the bad one. If the reader skipped the damage and went on, readByte
    // would return the 'm' of "more" instead of raising.
    MemoryConnector connector(nullptr, input + plainBlock("more"));
    switchBlocksOn(connector);
    try {
      connector.readByte();
      ADD_FAILURE() << why << ": no exception";
    } catch (const QERNException& e) {
      EXPECT_STREQ(e.what(), SQERNInvalidProtocolData) << why;
    }
  }
  // Five of nine bytes remain: a header announcing six bytes, then "ab". The two bytes readWord
  // needs are there, yet it raises, since a block has to arrive whole before its content is handed
  // out.
  MemoryConnector cut(nullptr, plainBlock("abcdef").substr(0, 5));
  switchBlocksOn(cut);
  EXPECT_THROW(cut.readWord(), QERNConnectException) << "a block cut in the middle";
}

TEST(QERNConnectorBlockTest, OutputPendingBeforeTheSwitchLeavesUnframed) {
  MemoryConnector connector;
  // This string is still waiting in the buffer when the layer is switched on. It has to leave
  // before framing starts, because the peer reads it as unframed data.
  connector.writeString("login");
  switchBlocksOn(connector);
  connector.writeString("after");
  connector.flush();
  EXPECT_EQ(connector.output, wireString("login") + plainBlock(wireString("after")));
}

// ---- Confirmations and server errors --------------------------------------------------------------------

TEST(QERNConnectorConfirmationTest, WaitsErrorsAndWrongBytes) {
  {
    // On this channel 2 means "wait", 1 confirms and 0 announces an error text. The waits are read
    // past and only the final 1 is returned.
    MemoryConnector connector(nullptr, bytes({2, 2, 1}));
    EXPECT_EQ(connector.receiveConfirmation(true), 1) << "any number of waits before the confirmation";
  }
  {
    // Many waits must not grow the stack.
    MemoryConnector connector(nullptr, std::string(200000, '\x02') + bytes({1}));
    EXPECT_EQ(connector.receiveConfirmation(true), 1);
  }
  {
    MemoryConnector connector(nullptr, bytes({0}) + wireString("3:No package x"));
    try {
      connector.receiveOk();
      FAIL() << "no exception";
    } catch (const QERNServerException& e) {
      EXPECT_STREQ(e.what(), "No package x");
      EXPECT_EQ(e.code(), 3);
    }
    // lastError keeps the text as it was sent, with the number in front, while the exception
    // carries the bare message and the mapped code.
    EXPECT_EQ(connector.lastError(), "3:No package x");
  }
  {
    ReportCollector reports;
    MemoryConnector connector(nullptr, bytes({0}) + wireString("busy"));
    // With false the server's refusal is returned as 0 and reported, where the calls above would
    // raise.
    EXPECT_EQ(connector.receiveConfirmation(false), 0);
    EXPECT_EQ(connector.lastError(), "busy");
    EXPECT_TRUE(reports.has("QERN: Error in com: busy"));
  }
  {
    ReportCollector reports;
    MemoryConnector connector(nullptr, bytes({7}));
    try {
      connector.receiveOk();
      FAIL() << "no exception";
    } catch (const QERNServerException& e) {
      EXPECT_STREQ(e.what(), "Wrong byte while trying to receive confirmation (7)");
    }
    EXPECT_EQ(connector.closes, 1) << "a wrong byte ends the connection";
    EXPECT_TRUE(reports.has("QERN: Wrong byte while trying to receive confirmation (7)"));
  }
}

TEST(QERNConnectorConfirmationTest, ServerErrorTextsCarryMappedCodes) {
  struct Case {
    std::string text;
    int code;
    std::string message;
  };
  // The text is split at its first colon, so "99:b:c" keeps "b:c". A positive number without a
  // mapping of its own gives 5. Zero, a negative number, a missing number or a word is no code at
  // all: the whole text stays as the message, with code 0.
  const Case cases[] = {
      {"2:a", 4, "a"},    {"3:a", 3, "a"},    {"4:a", 6, "a"},   {"5:a", 1, "a"},
      {"6:a", 2, "a"},    {"7:a", 9, "a"},    {"8:a", 10, "a"},  {"9:a", 12, "a"},
      {"10:a", 13, "a"},  {"1:a", 5, "a"},    {"99:b:c", 5, "b:c"},
      {"0:a", 0, "0:a"},  {"-3:a", 0, "-3:a"}, {":a", 0, ":a"},   {"x:a", 0, "x:a"},
      {"plain", 0, "plain"},
  };
  for (const Case& c : cases) {
    const QERNServerException e = makeQERNServerException(c.text);
    EXPECT_EQ(e.code(), c.code) << c.text;
    EXPECT_EQ(e.message(), c.message) << c.text;
  }
}

TEST(QERNConnectorConfirmationTest, ResultsAndStatusBytes) {
  // A result byte other than 1, here 9, means false and is followed by an error string, which
  // readResult must consume. Otherwise the status byte 2 after it would be read from the wrong
  // place.
  MemoryConnector connector(nullptr, bytes({1, 9}) + wireString("refused") + bytes({2, 0}) + wireString("5:denied"));
  EXPECT_TRUE(connector.readResult());
  EXPECT_FALSE(connector.readResult());
  EXPECT_EQ(connector.lastError(), "refused");
  EXPECT_EQ(connector.readStatus(), 2) << "status values other than 0 are answers";
  try {
    // Status 0 is followed by an error text. The 5 in front of it maps to code 1 and is cut from
    // the message.
    connector.readStatus();
    FAIL() << "no exception";
  } catch (const QERNServerException& e) {
    EXPECT_EQ(e.code(), 1);
    EXPECT_STREQ(e.what(), "denied");
  }
  try {
    connector.raiseLastError();
  } catch (const QERNServerException& e) {
    EXPECT_STREQ(e.what(), "denied");
  }
}

// ---- Hello, state, quit ---------------------------------------------------------------------------------

std::string helloBlock(std::initializer_list<std::pair<std::string, std::string>> params) {
  std::string out;
  // Names and values follow each other as plain strings, and an empty name ends the list, so a
  // parameter cannot have an empty name.
  for (const auto& [name, value] : params) out += wireString(name) + wireString(value);
  return out + wireString("");
}

TEST(QERNConnectorHelloTest, VersionSubversionCompressionAndStates) {
  std::vector<int> states;
  {
    // The hello itself is unframed and the first block starts right behind its last byte, so
    // framing has to begin exactly there. In "1.2:7" the part after the colon is the subversion.
    MemoryConnector connector(nullptr, helloBlock({{"version", "1.2:7"}, {"compression", "T"}}) + plainBlock("\x01"));
    connector.setOnClientState([&](TQERNConnector*, int state, const std::string&) { states.push_back(state); });
    connector.readServerHello();
    EXPECT_EQ(connector.serverSubVersion(), 7);
    EXPECT_TRUE(connector.blockMode());
    EXPECT_EQ(connector.readByte(), 1) << "what follows the hello comes in blocks";
    EXPECT_EQ(connector.state(), qcsConnected);
  }
  // Checked after the connector is gone, so its destruction must not add a state either.
  EXPECT_EQ(states, (std::vector<int>{qcsUploadingChanges, qcsConnected}));

  MemoryConnector separate(nullptr, helloBlock({{"version", "1.2"}, {"subversion", "3"}, {"databaseId", "D"}}));
  separate.readServerHello();
  EXPECT_EQ(separate.serverSubVersion(), 3);
  EXPECT_FALSE(separate.blockMode());
  EXPECT_EQ(separate.getServerParam("DATABASEID", "none"), "D") << "names are found without regard to case";
  EXPECT_EQ(separate.getServerParam("missing", "none"), "none");
}

TEST(QERNConnectorHelloTest, CodePageSwitchesTheEncodingOfLoginAndDatabaseConnections) {
  struct Case {
    std::string kind;
    std::string codePage;
    bool before;
    bool after;
  };
  // The kinds "", "db" and "auth" follow the server's code page in both directions. A file
  // transfer keeps the encoding it had, whichever way the code page points.
  const Case cases[] = {
      {"", "utf8", false, true},           {"db", "UTF8", false, true},
      {"auth", "1250", true, false},       {"fileTransfer", "UTF8", false, false},
      {"fileTransfer", "1250", true, true},
  };
  for (const Case& c : cases) {
    // A new collector for each case keeps a report from one case from counting in the next.
    ReportCollector reports;
    MemoryConnector connector(nullptr, helloBlock({{"version", "1.2"}, {"serverDefaultCodePage", c.codePage}}));
    connector.setTextEncoding({c.before});
    connector.setConnectionKind(c.kind);
    connector.readServerHello();
    EXPECT_EQ(connector.textEncoding().utf8, c.after) << c.kind << " " << c.codePage;
    // The report belongs to a real change from UTF-8 to a code page. Switching to UTF-8, or
    // keeping the encoding, stays silent.
    EXPECT_EQ(reports.has("QERN: invalidating UTF8 engine!"), c.before && !c.after) << c.kind;
  }
}

TEST(QERNConnectorHelloTest, AnotherServerVersionEndsTheProgram) {
  // In this style the child starts the test program afresh instead of continuing from a bare fork,
  // which is more reliable when threads may be around.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::pair<std::string, std::string> cases[] = {
      {helloBlock({{"version", "1.3"}}), "Server version is 1.3 and that is incompatibile with client version 1.2"},
      {helloBlock({{"version", "1.2"}, {"dataVersion", "8"}}),
       "Server DATA version is 8 and that is incompatibile with client DATA version 7"},
  };
  for (const auto& [hello, message] : cases) {
    // The exit code tells the outcome apart: 3 when the expected question was asked and the
    // application is terminating, 4 when the abort came without one of these, 5 when no abort was
    // raised. The last argument of QERNInit is the client data version that the second message
    // names.
    EXPECT_EXIT(
        {
          // The refusal asks the user and ends the application; in a child process, so this one goes on.
          auto handler = std::make_shared<TScriptedQuestionHandler>();
          handler->answer(kQuestionInvalidVersion, mrNo);
          TQuestionHandlerScope scope(handler);
          QERNInit("QernTest", "", "7");
          MemoryConnector connector(nullptr, hello);
          try {
            connector.readServerHello();
          } catch (const EAbort&) {
            const auto asked = handler->asked();
            // The list is tested for emptiness first, since asked[0] would otherwise be read out
            // of range. Question texts are UTF-16, so the expected message is widened before the
            // search.
            const bool told = !asked.empty() && asked[0].text.find(platform::toWide(message)) != std::u16string::npos;
            std::exit(told && QERNApplicationTerminating() ? 3 : 4);
          }
          std::exit(5);
        },
        ::testing::ExitedWithCode(3), "");
  }
}

// Keeps what connectors tell their container, and replaces a real login by setting the connected
// flag. With loginConnects false it plays a login that fails.
class ConnectorRecordingContainer : public TQERNConnectorContainer {
 public:
  // Called from this destructor because virtual calls still reach the overrides here and the
  // recording vectors still exist. In the base class destructor neither would hold.
  ~ConnectorRecordingContainer() override { beforeDestruction(); }
  void connectorStateChanged(TQERNConnector*, int state, const std::string& text) override {
    heard.emplace_back(state, text);
  }
  void loginConnector(TQERNConnector*& connector) override {
    ++logins;
    // The cast holds only while the connectors passed in are MemoryConnectors, so this container
    // must not be given another kind.
    static_cast<MemoryConnector*>(connector)->connected = loginConnects;
  }
  void saveProxySettings(const std::string& host) override { savedFor.push_back(host); }

  std::vector<std::pair<int, std::string>> heard;
  int logins = 0;
  bool loginConnects = true;
  std::vector<std::string> savedFor;
};

TEST(QERNConnectorStateTest, StatesFollowTheTransportAndReachTheListeners) {
  // Declared before the connector so that it is destroyed after it, as a connector drops out of
  // its container when it ends.
  ConnectorRecordingContainer container;
  container.setCurrentHost("srv.example");
  MemoryConnector connector(&container);
  std::vector<int> extra;
  connector.setOnExtraState([&](TQERNConnector*, int state, const std::string&) { extra.push_back(state); });

  connector.setState(qcsConnecting);
  connector.setState(qcsConnected);
  connector.setState(50);  // a passing notice: heard, never kept
  EXPECT_EQ(connector.state(), qcsConnected);
  EXPECT_EQ(connector.getStateText(), "Connected");
  connector.setState(qcsConnected);  // no change, no notice
  connector.connected = false;
  connector.setLoggedIn(true);
  connector.setState(qcsAuthorizing);  // not connected: becomes 0
  // The transport outranks the requested state: without a connection qcsAuthorizing turns into 0,
  // and the login flag falls with it.
  EXPECT_EQ(connector.state(), qcsDisconnected);
  EXPECT_FALSE(connector.loggedIn());
  connector.setState(qcsConnecting);  // 1 is kept while not connected
  EXPECT_EQ(connector.getStateText(), "Connecting to srv.example");

  const std::vector<std::pair<int, std::string>> expected = {
      {1, "Connecting to srv.example"}, {6, "Connected"}, {50, ""}, {0, "Disconnected"},
      {1, "Connecting to srv.example"}};
  EXPECT_EQ(container.heard, expected) << "without a client listener the container hears the states";
  // The extra listener gets each notice beside the container, including the passing 50, and also
  // without the repeated 6.
  EXPECT_EQ(extra, (std::vector<int>{1, 6, 50, 0, 1}));

  // A client listener takes the container's place.
  std::vector<int> client;
  connector.setOnClientState([&](TQERNConnector*, int state, const std::string&) { client.push_back(state); });
  connector.connected = true;
  connector.setState(qcsAuthorizing);
  EXPECT_EQ(client, std::vector<int>{qcsAuthorizing});
  // The container's count has not moved, so the state went to the client listener alone.
  EXPECT_EQ(container.heard.size(), expected.size());
  EXPECT_EQ(QERNStateText(9, "x"), "");
}

TEST(QERNConnectorStateTest, QuitSaysGoodbyeAndCloses) {
  ConnectorRecordingContainer container;
  MemoryConnector connector(&container);
  connector.setState(qcsConnected);
  connector.setLoggedIn(true);
  // The connector has no input here, so quit has to finish without an answer from the peer.
  connector.quit();
  EXPECT_EQ(connector.output, wireString("QUIT"));
  EXPECT_EQ(connector.closes, 1);
  EXPECT_EQ(connector.state(), qcsDisconnected);
  EXPECT_FALSE(connector.loggedIn());
}

TEST(QERNConnectorStateTest, EnsureConnectedAsksTheContainerToLogIn) {
  ConnectorRecordingContainer container;
  MemoryConnector connector(&container);
  EXPECT_TRUE(connector.ensureConnected());
  EXPECT_EQ(container.logins, 0);
  connector.connected = false;
  // The answer reflects the connection after the login attempt, not the mere fact that one was
  // made. The last case attempts a login too and still gives false.
  EXPECT_TRUE(connector.ensureConnected());
  EXPECT_EQ(container.logins, 1);
  connector.connected = false;
  container.loginConnects = false;
  EXPECT_FALSE(connector.ensureConnected());
}

// ---- Container, release, threads ------------------------------------------------------------------------

TEST(QERNConnectorContainerTest, ConnectorsJoinAndLeaveTheirContainer) {
  DebugScope debug(true);
  ReportCollector reports;
  ConnectorRecordingContainer container;
  auto* first = new MemoryConnector(&container);
  auto* second = new MemoryConnector(&container);
  EXPECT_EQ(first->container(), &container);
  EXPECT_TRUE(container.isListed(first, true));
  EXPECT_EQ(container.connectors().count(), 2);
  second->Free();
  EXPECT_EQ(container.connectors().count(), 1) << "a destroyed connector drops out by itself";

  container.removeConnector(first);
  // A connector that was removed and one that never belonged are both unlisted, but they give
  // different reports, which helps to tell a double release from a wrong container.
  EXPECT_FALSE(container.isListed(first, true));
  EXPECT_TRUE(reports.has("QERN: This connector was released 2x"));
  MemoryConnector stranger;
  EXPECT_FALSE(container.isListed(&stranger, true));
  EXPECT_TRUE(reports.has("QERN: This connector wasn't ever listed!"));
  // removeConnector only takes it off the list. It is not freed by that, so the test still has to
  // do it.
  first->Free();
}

TEST(QERNConnectorContainerTest, TerminatingFreesIdleConnectorsAndReleasesBusyOnes) {
  ConnectorRecordingContainer container;
  auto* idle = new MemoryConnector(&container);
  idle->connected = false;
  // terminateConnector takes the pointer by reference and sets it to null, so it needs a variable
  // of the base type. idle keeps the old address for the lookup below and must not be dereferenced
  // after this.
  TQERNConnector* variable = idle;
  terminateConnector(variable);
  EXPECT_EQ(variable, nullptr);
  EXPECT_FALSE(TQERNObject::isLive(idle)) << "a connector nobody uses is freed";

  // Unread input is supplied on purpose: the zeros read after the release then show that these
  // bytes are no longer delivered.
  auto* busy = new MemoryConnector(&container, "more bytes");
  busy->writeString("pending");
  variable = busy;
  terminateConnector(variable);
  ASSERT_TRUE(TQERNObject::isLive(busy)) << "a connected connector may still be in another thread's hands";
  EXPECT_TRUE(busy->released());
  EXPECT_EQ(busy->container(), nullptr);
  EXPECT_FALSE(container.isListed(busy, false));
  EXPECT_EQ(busy->closes, 1);
  // Filled with 'x' so that zeros can only come from readData. It returns -1 and still clears the
  // buffer, so callers that ignore the result see no stale bytes.
  char buffer[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(busy->readData(buffer, 4), -1);
  EXPECT_EQ(std::string(buffer, 4), std::string(4, '\0')) << "a released connector's reads give zeros";
  EXPECT_EQ(busy->readByte(), 0);
  // Emptied first, so the check covers only what is written after the release and not "pending"
  // from before.
  busy->output.clear();
  busy->writeString("ignored");
  EXPECT_TRUE(busy->output.empty()) << "and its writes do nothing";
  EXPECT_FALSE(busy->flush());
  terminateConnector(variable);  // nil: nothing
}

TEST(QERNConnectorContainerTest, DestroyingTheContainerEndsItsConnectors) {
  auto* container = new ConnectorRecordingContainer;
  auto* idle = new MemoryConnector(container);
  idle->connected = false;
  auto* connected = new MemoryConnector(container);
  container->Free();
  EXPECT_FALSE(TQERNObject::isLive(idle));
  // ASSERT and not EXPECT, because the next lines use the object and must not run if it was freed.
  ASSERT_TRUE(TQERNObject::isLive(connected));
  EXPECT_TRUE(connected->released());
  EXPECT_EQ(connected->container(), nullptr) << "the watched reference is cleared";
}

TEST(QERNConnectorContainerTest, UseFromTheOwnerThreadIsReportedOnceInDebugMode) {
  DebugScope debug(true);
  ReportCollector reports;
  ConnectorRecordingContainer container;  // owned by this thread
  MemoryConnector* worker = nullptr;
  // The connector is built on another thread but belongs to a container of this one. The join
  // finishes before worker is used, so the pointer is certain to be set.
  std::thread([&] { worker = new MemoryConnector(&container); }).join();
  // Called twice on purpose: the misuse is reported the first time and not repeated, which the
  // count of 1 confirms.
  worker->checkCallingThread();
  worker->checkCallingThread();
  EXPECT_EQ(std::count(reports.texts.begin(), reports.texts.end(), "QERN: Invalid call socket .. out of thread"), 1);
  std::thread([&] { worker->checkCallingThread(); }).join();
  MemoryConnector local(&container);
  local.checkCallingThread();
  EXPECT_EQ(reports.texts.size(), 1u) << "the worker's own thread and connectors of the owner thread are fine";
  // Freed while the container and the collector still exist, since both are declared earlier in
  // this test and end after it.
  worker->Free();
}

// ---- Proxy detection ------------------------------------------------------------------------------------

TEST(QERNConnectorProxyTest, TheEnvironmentsProxyIsTakenForHostsOutsideTheLocalNetwork) {
  EnvironmentScope http("http_proxy", "http://user:pw@203.0.113.99:3128/");
  // Both spellings of each variable are controlled, so proxy settings on the machine that runs the
  // tests cannot change the outcome.
  EnvironmentScope upper("HTTP_PROXY", nullptr);
  EnvironmentScope bypass("no_proxy", "intranet.example, 198.51.100.0/24");
  EnvironmentScope upperBypass("NO_PROXY", nullptr);
  struct Case {
    std::string host;
    bool useSystemProxy;
    bool proxied;
    const char* why;
  };
  const Case cases[] = {
      {"203.0.113.7", true, true, "an address outside every local network"},
      {"127.0.0.1", true, false, "loopback is local"},
      {"localhost", true, false, "a name of a loopback address is local"},
      {"198.51.100.5", true, false, "no_proxy names its range"},
      {"203.0.113.7", false, false, "the server said not to use the system proxy"},
  };
  for (const Case& c : cases) {
    // The proxy that is found is stored in the container, so each case gets a new one. Otherwise
    // the first case's proxy would still be there when the later ones expect none.
    ConnectorRecordingContainer container;
    container.setUseSystemProxy(c.useSystemProxy);
    MemoryConnector connector(&container);
    connector.connected = false;
    connector.detectProxy(c.host, "443");
    EXPECT_EQ(connector.useProxy(), c.proxied) << c.why;
    const TQERNProxyInfo proxy = container.proxyInfo();
    if (c.proxied) {
      EXPECT_EQ(connector.connects, std::vector<std::string>{c.host + ":443"}) << "one more direct attempt";
      // Only the part of the variable between the credentials and the closing slash is used, split
      // at the colon into host and port.
      EXPECT_EQ(proxy.host, "203.0.113.99");
      EXPECT_EQ(proxy.port, "3128");
      EXPECT_EQ(proxy.type, TQERNProxyInfo::kTypeHttp);
      EXPECT_TRUE(proxy.userName.empty()) << "credentials in the variable are not taken";
    } else {
      // For a host that needs no proxy the detection does nothing at all: no further connection
      // attempt, and no proxy data left in the container.
      EXPECT_TRUE(connector.connects.empty()) << c.why;
      EXPECT_TRUE(proxy.host.empty()) << c.why;
    }
  }
}

}  // namespace
}  // namespace vd

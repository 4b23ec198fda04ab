/*
 * Tests the audio player, its items and its listeners, first against a recording device and then
 * against the machine's own output. A factory hands the player its device, so the fixture can swap
 * in one that logs calls and keeps the completion callback, which a test invokes to end a clip.
 * Clips are built in memory as small WAV images. Items hold their player alive, and the player
 * lets go of an item when its last outside reference is dropped. The last two tests need a real
 * output and skip themselves without one.
 */
#include "lib/controls/vdAudioPlayer.h"

#include <gtest/gtest.h>

#include <QTest>
#include <fstream>

#include "lib/common/vdExceptionHooks.h"
#include "lib/common/vdStreams.h"
#include "tests/support/TestSandbox.h"

namespace vd {
namespace {

// A device that plays nothing and records what it was asked.
struct Recording {
  // Kept apart from the device because the player owns the device, while the tests must still read
  // the log and call finish.
  std::vector<TvdAudioClip> started;
  std::vector<std::string> calls;
  std::function<void()> finish;
};

// Start only stores the callback and reports success, so a clip plays until the test calls the
// log's finish.
class RecordingDevice : public IvdAudioDevice {
 public:
  explicit RecordingDevice(Recording& log) : log_(log) {}
  bool Start(const TvdAudioClip& clip, std::function<void()> onDone, std::string&) override {
    log_.started.push_back(clip);
    log_.calls.push_back("start");
    log_.finish = std::move(onDone);
    return true;
  }
  // The comma operator logs the call and then yields true as the result.
  bool Pause() override { return log_.calls.emplace_back("pause"), true; }
  bool Resume() override { return log_.calls.emplace_back("resume"), true; }
  void Stop(bool wait) override { log_.calls.push_back(wait ? "stop wait" : "stop"); }
  // A fixed value, so that a test can tell the player's position comes from the device.
  int64_t Position() const override { return 4; }

 private:
  Recording& log_;
};

// Builds a little-endian PCM file image. For 2 channels, 22050 Hz and 16 bits the byte rate is
// 22050 * 2 * 16 / 8 = 88200 and the block size is 4.
std::string wavBytes(uint16_t channels, uint32_t rate, uint16_t bits, const std::string& samples) {
  auto u32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
  auto u16 = [](uint16_t v) { return std::string{char(v), char(v >> 8)}; };
  std::string fmt = u16(1) + u16(channels) + u32(rate) + u32(rate * channels * bits / 8) +
                    u16(static_cast<uint16_t>(channels * bits / 8)) + u16(bits);
  // The LIST chunk between the format and the data makes the reader skip a chunk it doesn't need.
  // Its length of 3 is odd, so RIFF demands a padding byte that the length doesn't count; a reader
  // that ignores it would miss the data chunk.
  std::string body = "WAVE" + std::string("fmt ") + u32(16) + fmt + "LIST" + u32(3) + "abc" + std::string(1, '\0') +
                     "data" + u32(static_cast<uint32_t>(samples.size())) + samples;
  return "RIFF" + u32(static_cast<uint32_t>(body.size())) + body;
}

class AudioPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before the player is made, so that the player can't end up with the default device.
    setAudioDeviceFactory([this] { return std::make_unique<RecordingDevice>(log); });
    createAudioPlayer(false, player);
    wav = sandbox.root() / "tone.wav";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // a test opens it. The explicit length 8 fixes the number of sample bytes.
    std::ofstream(wav, std::ios::binary) << wavBytes(2, 22050, 16, std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8));
  }
  // The factory is global and captures this fixture, so it must be removed before the fixture is
  // gone.
  void TearDown() override { setAudioDeviceFactory(nullptr); }

  test::TestSandbox sandbox;
  Recording log;
  std::shared_ptr<TvdAudioPlayer> player;
  std::filesystem::path wav;
};

// The finished items are held by strong references, so a listener also keeps them, and through
// them their player, alive.
struct DoneListener : IvdAudioPlayerEvents {
  std::vector<std::shared_ptr<TvdAudioInputItem>> done;
  void PlaybackDone(const std::shared_ptr<TvdAudioInputItem>& item) override { done.push_back(item); }
};

TEST_F(AudioPlayerTest, PlaysAWavFileThroughTheAudioLayer) {
  auto item = player->AddItemFromFile(vdMediaWAV, wav);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->GetMediaType(), vdMediaWAV);
  EXPECT_EQ(item->GetPlayer(), player);
  auto listener = std::make_shared<DoneListener>();
  EXPECT_TRUE(player->AddListener(listener));
  // Adding the same listener twice is refused, which keeps it from being told twice.
  EXPECT_FALSE(player->AddListener(listener));

  item->Play();
  EXPECT_EQ(player->GetStatus(), TvdAudioPlayer::stPlaying);
  ASSERT_EQ(log.started.size(), 1u);
  EXPECT_EQ(log.started[0].channels, 2);
  EXPECT_EQ(log.started[0].sampleRate, 22050u);
  EXPECT_EQ(log.started[0].bitsPerSample, 16);
  // Just the sample bytes reach the device, without the header or the LIST chunk.
  EXPECT_EQ(log.started[0].data, std::vector<uint8_t>({1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(player->GetCurrentItem(), item);
  // The size counts bytes of sample data, here two stereo frames of 4 bytes.
  EXPECT_EQ(player->GetSize(), 8);
  EXPECT_EQ(player->GetPosition(), 4);
  EXPECT_EQ(player->GetSampleRate(), 22050);

  EXPECT_TRUE(player->Pause());
  EXPECT_EQ(player->GetStatus(), TvdAudioPlayer::stPaused);
  // Pause succeeds only while playing and Resume only while paused; a repeated call answers false.
  EXPECT_FALSE(player->Pause());
  EXPECT_TRUE(player->Resume());
  EXPECT_FALSE(player->Resume());

  // Stands in for the device reaching the end of the clip. The player must go idle and tell the
  // listener once.
  log.finish();
  EXPECT_EQ(player->GetStatus(), TvdAudioPlayer::stIdle);
  ASSERT_EQ(listener->done.size(), 1u);
  EXPECT_EQ(listener->done[0], item);
  EXPECT_TRUE(player->RemoveListener(listener));
  EXPECT_FALSE(player->RemoveListener(listener));
}

TEST_F(AudioPlayerTest, ItemsThatCannotBeMade) {
  std::shared_ptr<TvdAudioPlayer> fresh;
  createAudioPlayer(false, fresh);
  // A missing file and an empty path both give no item, and the player doesn't open an output for
  // them.
  EXPECT_EQ(fresh->AddItemFromFile(vdMediaWAV, sandbox.root() / "missing.wav"), nullptr);
  EXPECT_EQ(fresh->AddItemFromFile(vdMediaWAV, ""), nullptr);
  EXPECT_FALSE(fresh->HasOutput()) << "no item, no output";
  // A media type the player doesn't accept and a null stream are refused with a null item, not an
  // exception.
  EXPECT_EQ(fresh->AddItemFromStream(3, std::make_unique<TStringStream>("x")), nullptr);
  EXPECT_EQ(fresh->AddItemFromStream(vdMediaWMA, nullptr), nullptr);
  EXPECT_THROW(fresh->Play(), EvdAudioException) << "no input assigned";
  // Passing true clears the caller's pointer instead of creating a player.
  createAudioPlayer(true, fresh);
  EXPECT_EQ(fresh, nullptr);
}

TEST_F(AudioPlayerTest, StopsOnlyTheCurrentItemAndStopsWhenThePlayingItemGoes) {
  auto first = player->AddItemFromFile(vdMediaWAV, wav);
  auto second = player->AddItemFromStream(vdMediaWAV, std::make_unique<TStringStream>(wavBytes(1, 8000, 8, "ab")));
  EXPECT_EQ(player->GetItemCount(), 2);
  EXPECT_EQ(player->GetItem(1), second);
  // An index past the last item answers null.
  EXPECT_EQ(player->GetItem(2), nullptr);
  first->Play();
  // Stopping an item that isn't the current one answers false and leaves the other one playing.
  EXPECT_FALSE(second->Stop(true));
  EXPECT_EQ(player->GetStatus(), TvdAudioPlayer::stPlaying);

  log.calls.clear();
  // This drops the last reference to the playing item. Its destruction must stop the device and
  // wait, since the clip's data is going away, and must take the item out of the player's list.
  first.reset();
  EXPECT_EQ(log.calls, std::vector<std::string>({"stop wait"}));
  EXPECT_EQ(player->GetStatus(), TvdAudioPlayer::stIdle);
  EXPECT_EQ(player->GetCurrentItem(), nullptr);
  EXPECT_EQ(player->GetItemCount(), 1);

  second->Play();
  EXPECT_TRUE(second->Stop(true));
  EXPECT_EQ(log.calls.back(), "stop") << "an asynchronous stop does not wait";
  EXPECT_EQ(player->GetStatus(), TvdAudioPlayer::stIdle);
}

TEST_F(AudioPlayerTest, TheItemKeepsItsPlayerAlive) {
  auto item = player->AddItemFromFile(vdMediaWAV, wav);
  // A weak reference watches the player without keeping it alive. Clearing the test's own pointer
  // leaves the item as the holder, so the player goes when the item does.
  std::weak_ptr<TvdAudioPlayer> weak = player;
  createAudioPlayer(true, player);
  EXPECT_FALSE(weak.expired());
  item.reset();
  EXPECT_TRUE(weak.expired());
}

TEST_F(AudioPlayerTest, BadClipsAndNoDeviceAreReportedNotPlayed) {
  // The clips are a bare tag, a data chunk that claims 0x7fffffff bytes but has none, and a whole
  // file whose format tag is changed from 1 to 3. That tag sits at offset 20, after 12 bytes of
  // RIFF header and 8 bytes of chunk header.
  for (const std::string& bytes : {std::string("RIFF"), std::string("RIFF\x10\0\0\0WAVEdata\xff\xff\xff\x7f", 20),
                                   wavBytes(1, 8000, 8, "").replace(20, 2, std::string("\x03\0", 2))}) {
    auto item = player->AddItemFromStream(vdMediaWAV, std::make_unique<TStringStream>(bytes));
    // Adding succeeds because the content isn't examined until Play, which is where the error
    // surfaces.
    ASSERT_NE(item, nullptr);
    EXPECT_THROW(item->Play(), EvdAudioException);
    EXPECT_EQ(player->GetStatus(), TvdAudioPlayer::stIdle);
    EXPECT_EQ(player->GetSize(), 0);
  }
  EXPECT_TRUE(log.started.empty());

  // The default device, on a machine without an audio output (as in CI), says so.
  setAudioDeviceFactory(nullptr);
  // With a real output these clips would meet a different outcome, so the rest applies only to a
  // machine without one.
  if (audioOutputAvailable()) return;
  std::shared_ptr<TvdAudioPlayer> silent;
  // A new player is needed so that it takes the default device, not the recording one.
  createAudioPlayer(false, silent);
  auto clips = {silent->AddItemFromFile(vdMediaWAV, wav),
                silent->AddItemFromStream(vdMediaMP3, std::make_unique<TStringStream>(std::string("ID3\x03", 4))),
                silent->AddItemFromStream(vdMediaWMA, std::make_unique<TStringStream>("0&\xb2u"))};
  for (const auto& item : clips) {
    SCOPED_TRACE(static_cast<int>(item->GetMediaType()));
    // Caught by hand so that the message can be compared; the three media types must give the same
    // one.
    try {
      item->Play();
      FAIL() << "the default device has no audio to play on";
    } catch (const EvdAudioException& error) {
      EXPECT_STREQ(error.what(), "No audio device is available.");
    }
    EXPECT_EQ(silent->GetStatus(), TvdAudioPlayer::stIdle);
  }
}

// The machine's own audio output, where there is one: a short WAV clip plays to its end.
TEST(AudioOutput, AShortWavClipPlaysToItsEnd) {
  if (!audioOutputAvailable()) GTEST_SKIP() << "this machine has no audio output";
  setAudioDeviceFactory(nullptr);
  std::shared_ptr<TvdAudioPlayer> player;
  createAudioPlayer(false, player);
  // A fifth of a second of silence, 16-bit stereo at 44.1 kHz.
  auto item = player->AddItemFromStream(
      vdMediaWAV, std::make_unique<TStringStream>(wavBytes(2, 44100, 16, std::string(44100 * 4 / 5, '\0'))));
  // The clip has 44100 * 4 / 5 = 35280 bytes, and at 4 bytes per frame that is 8820 frames, or 0.2
  // seconds.
  ASSERT_NE(item, nullptr);
  auto listener = std::make_shared<DoneListener>();
  player->AddListener(listener);
  item->Play();
  EXPECT_EQ(player->GetStatus(), TvdAudioPlayer::stPlaying);
  // The wait runs the event loop, through which the end of playing can arrive; the long limit
  // allows for a slow audio start.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !listener->done.empty(); }, 60000));
  EXPECT_EQ(player->GetStatus(), TvdAudioPlayer::stIdle);
  ASSERT_EQ(listener->done.size(), 1u);
  EXPECT_EQ(listener->done[0], item);
  player->RemoveListener(listener);
}

// A clip that the media back-end cannot decode is reported, and its playing ends; nothing pretends.
TEST(AudioOutput, AnUndecodableClipIsReportedAndEnds) {
  if (!audioOutputAvailable()) GTEST_SKIP() << "this machine has no audio output";
  setAudioDeviceFactory(nullptr);
  std::vector<std::string> reports;
  // The hook writes into a local list, so it must be removed before the test returns.
  setExceptionReportHooks(nullptr, [&](const std::string& text) { reports.push_back(text); });
  std::shared_ptr<TvdAudioPlayer> player;
  createAudioPlayer(false, player);
  auto item = player->AddItemFromStream(vdMediaMP3, std::make_unique<TStringStream>(std::string(4096, '\x5a')));
  auto listener = std::make_shared<DoneListener>();
  player->AddListener(listener);
  // Play doesn't throw here: the failure shows up later, as a report followed by the usual end of
  // playing.
  item->Play();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !listener->done.empty(); }, 60000));
  EXPECT_EQ(player->GetStatus(), TvdAudioPlayer::stIdle);
  EXPECT_FALSE(reports.empty());
  setExceptionReportHooks(nullptr, nullptr);
  player->RemoveListener(listener);
}

}  // namespace
}  // namespace vd

// Plays sound clips (WAV; Windows Media audio and MP3 where the audio device can) through a small audio
// layer: a player gets clips from files or streams as items, then plays, pauses, resumes and stops them.
// The device behind the layer is replaceable (tests put a recording one in); the default one plays through
// the machine's audio output (Qt Multimedia) and, where there is none, says so rather than pretending to
// play.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lib/common/vdExceptions.h"

namespace vd {

class TStream;

VD_DECLARE_EXCEPTION(EvdMediaException, Exception);
VD_DECLARE_EXCEPTION(EvdAudioException, EvdMediaException);

inline constexpr uint8_t vdMediaWAV = 0;
inline constexpr uint8_t vdMediaWMA = 1;
inline constexpr uint8_t vdMediaMP3 = 2;

// What the device is given: for WAV the PCM samples with their format, otherwise the encoded bytes.
struct TvdAudioClip {
  uint8_t mediaType = vdMediaWAV;
  uint16_t channels = 0;
  uint32_t sampleRate = 0;
  uint16_t bitsPerSample = 0;
  std::vector<uint8_t> data;
};

// The audio layer's device. Start answers false with a reason when it cannot play; onDone is called when a
// clip ends by itself (not after Stop), on the thread that uses the player.
class IvdAudioDevice {
 public:
  virtual ~IvdAudioDevice() = default;
  virtual bool Start(const TvdAudioClip& clip, std::function<void()> onDone, std::string& error) = 0;
  virtual bool Pause() = 0;
  virtual bool Resume() = 0;
  // Stops; with `wait` returns only once the device has stopped.
  virtual void Stop(bool wait) = 0;
  // Bytes of the clip's data played so far.
  virtual int64_t Position() const = 0;
};

// Makes the device of new players; nil restores the default device (the machine's audio output).
using TvdAudioDeviceFactory = std::function<std::unique_ptr<IvdAudioDevice>()>;
void setAudioDeviceFactory(TvdAudioDeviceFactory factory);
// Whether the machine has an audio output to play on (never without an application object). Without one
// the default device refuses to start with "No audio device is available.".
bool audioOutputAvailable();

// A WAV file's format and samples. Raises EvdAudioException for bytes that are no PCM WAV file.
TvdAudioClip readWavClip(const std::vector<uint8_t>& bytes);

class TvdAudioPlayer;

class IvdAudioPlayerEvents {
 public:
  virtual ~IvdAudioPlayerEvents() = default;
  virtual void PlaybackDone(const std::shared_ptr<class TvdAudioInputItem>& item) = 0;
};

// One clip. It keeps its player alive; the player does not keep its items.
class TvdAudioInputItem : public std::enable_shared_from_this<TvdAudioInputItem> {
 public:
  TvdAudioInputItem(std::shared_ptr<TvdAudioPlayer> player, uint8_t mediaType, std::unique_ptr<TStream> stream);
  ~TvdAudioInputItem();
  std::shared_ptr<TvdAudioPlayer> GetPlayer() const { return player_; }
  uint8_t GetMediaType() const { return mediaType_; }
  // Only when this item is the player's current one: stops it and answers true.
  bool Stop(bool async);
  // Makes this item the player's current one and plays.
  void Play();
  // The clip, read from the stream on first need.
  const TvdAudioClip& Clip();

 private:
  std::shared_ptr<TvdAudioPlayer> player_;
  uint8_t mediaType_;
  std::unique_ptr<TStream> stream_;
  std::unique_ptr<TvdAudioClip> clip_;
};

class TvdAudioPlayer : public std::enable_shared_from_this<TvdAudioPlayer> {
 public:
  enum Status : int { stPlaying = 0, stPaused = 1, stIdle = 2 };

  TvdAudioPlayer();
  ~TvdAudioPlayer();

  // Nil for an empty name, a file that does not exist or an unknown media type.
  std::shared_ptr<TvdAudioInputItem> AddItemFromFile(uint8_t mediaType, const std::filesystem::path& fileName);
  // Nil for no stream or an unknown media type.
  std::shared_ptr<TvdAudioInputItem> AddItemFromStream(uint8_t mediaType, std::unique_ptr<TStream> stream);

  std::shared_ptr<TvdAudioInputItem> GetCurrentItem() const { return current_.lock(); }
  // 0 without a current item or when its clip cannot be read.
  int64_t GetPosition() const;
  int64_t GetSize() const;
  int GetBitsPerSample() const;
  int GetChannels() const;
  int GetSampleRate() const;
  int GetItemCount() const;
  std::shared_ptr<TvdAudioInputItem> GetItem(int index) const;
  Status GetStatus() const { return status_; }

  // Nil stops and forgets the current item; another item replaces it (and plays when the player played).
  void SetCurrentItem(const std::shared_ptr<TvdAudioInputItem>& item);
  bool Pause();
  bool Resume();
  // When idle, plays the current item; raises EvdAudioException "Input is not assigned" without one and
  // with the device's reason when it cannot play.
  void Play();
  void Stop(bool async);

  bool AddListener(const std::shared_ptr<IvdAudioPlayerEvents>& listener);
  bool RemoveListener(const std::shared_ptr<IvdAudioPlayerEvents>& listener);

  // Whether the device exists yet (it is made on first need).
  bool HasOutput() const { return device_ != nullptr; }

 private:
  friend class TvdAudioInputItem;
  IvdAudioDevice& output();
  void itemGone(TvdAudioInputItem* item);
  void playbackDone();
  std::shared_ptr<TvdAudioInputItem> addItem(uint8_t mediaType, std::unique_ptr<TStream> stream);
  const TvdAudioClip* currentClip() const;

  std::unique_ptr<IvdAudioDevice> device_;
  std::vector<std::weak_ptr<TvdAudioInputItem>> items_;
  std::vector<TvdAudioInputItem*> itemObjects_;  // beside items_, so that a dying item finds itself
  std::weak_ptr<TvdAudioInputItem> current_;
  TvdAudioInputItem* currentObject_ = nullptr;
  std::vector<std::shared_ptr<IvdAudioPlayerEvents>> listeners_;
  Status status_ = stIdle;
};

// With `clear`, drops the given player; otherwise makes a new one into it.
void createAudioPlayer(bool clear, std::shared_ptr<TvdAudioPlayer>& player);

}  // namespace vd

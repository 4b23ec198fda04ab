/*
 * Reads PCM WAV files into samples, keeps a list of sound clips and plays one at a time on a
 * device made on first need. An item makes itself current in its player; the player has the clip
 * read from the item's stream, hands it to the device, and hears of its end through a callback
 * that sets it idle and tells the listeners. Items hold the player strongly and the player holds
 * them weakly, so an item that is let go takes itself off the player's lists. The status decides
 * which calls act: Play works when idle, Pause when playing and Resume when paused.
 */
#include "lib/controls/vdAudioPlayer.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QAudioSink>
#include <QBuffer>
#include <QCoreApplication>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QPointer>
#include <QUrl>
#include <algorithm>
#include <cstring>
#include <system_error>

#include "lib/common/vdExceptionHooks.h"
#include "lib/common/vdStreams.h"

namespace vd {

namespace {

// Clips are read whole; a larger one is refused rather than allocated.
constexpr int64_t kMaxClipBytes = int64_t{512} * 1024 * 1024;

// Start gives this text as its reason, and the player raises it unchanged as the exception's
// message.
constexpr char kNoAudioDevice[] = "No audio device is available.";

// Plays through the machine's default audio output with Qt Multimedia: WAV samples go straight to an audio
// sink, other clips to a media player, which decodes what its back-end can. Used on the thread of the
// application object; the clip's end and playing errors arrive there through Qt's events.
class TQtAudioDevice : public IvdAudioDevice {
 public:
  // context_ is declared first and so destroyed last. Stopping here ends the sink and the media
  // player while the pointers their signal handlers read still exist.
  ~TQtAudioDevice() override { Stop(true); }

  // Any earlier clip is stopped first, so one set of Qt objects exists at a time. The buffer takes
  // its own copy of the bytes, so playing does not depend on how long the caller's clip lives.
  bool Start(const TvdAudioClip& clip, std::function<void()> onDone, std::string& error) override {
    Stop(true);
    if (!audioOutputAvailable()) {
      error = kNoAudioDevice;
      return false;
    }
    const QAudioDevice output = QMediaDevices::defaultAudioOutput();
    // Parent of the buffer, sink and media player, and context of their connections: resetting it
    // destroys them all and cuts their signals. It also identifies this one playing for an end
    // that is still queued.
    context_ = std::make_unique<QObject>();
    buffer_ = new QBuffer(context_.get());
    buffer_->setData(reinterpret_cast<const char*>(clip.data.data()), static_cast<qsizetype>(clip.data.size()));
    buffer_->open(QIODevice::ReadOnly);
    onDone_ = std::move(onDone);
    const bool started = clip.mediaType == vdMediaWAV ? startSamples(clip, output, error) : startEncoded(clip, output);
    if (!started) context_.reset();
    return started;
  }

  bool Pause() override {
    // Start sets either sink_ or player_, not both, after Stop has cleared the two; with neither
    // set nothing is playing and the answer is false.
    if (sink_ != nullptr) sink_->suspend();
    else if (player_ != nullptr) player_->pause();
    else return false;
    return true;
  }

  bool Resume() override {
    if (sink_ != nullptr) sink_->resume();
    else if (player_ != nullptr) player_->play();
    else return false;
    return true;
  }

  // Both run on this thread, so stopping has ended the playing when it returns.
  void Stop(bool) override {
    // The members are cleared before the sink is stopped, because stopping it signals a state
    // change. The handler sees a null sink_ and returns, so a wanted stop is not taken for the
    // clip's end or an error.
    QAudioSink* sink = sink_;
    QMediaPlayer* player = player_;
    sink_ = nullptr;
    player_ = nullptr;
    if (sink != nullptr) sink->stop();
    if (player != nullptr) player->stop();
    context_.reset();
  }

  // Samples are counted from the time played: at 44100 Hz, stereo, 16 bits, half a second is 88200
  // bytes. For encoded clips the share of the duration is applied to the size: 30 s of 120 s in
  // 1000000 bytes gives 250000. Until the duration is known the answer is 0.
  int64_t Position() const override {
    if (buffer_ == nullptr) return 0;
    const int64_t size = buffer_->size();
    if (sink_ != nullptr) return std::min<int64_t>(format_.bytesForDuration(sink_->processedUSecs()), size);
    if (player_ != nullptr && player_->duration() > 0)
      return std::min<int64_t>(size * player_->position() / player_->duration(), size);
    return 0;
  }

 private:
  bool startSamples(const TvdAudioClip& clip, const QAudioDevice& output, std::string& error) {
    // Kept as a member because Position needs it to turn time into bytes. Only 8, 16 and 32 bits
    // have a matching sample format here, so a 24-bit clip is refused with a reason.
    format_ = QAudioFormat();
    format_.setSampleRate(static_cast<int>(clip.sampleRate));
    format_.setChannelCount(clip.channels);
    switch (clip.bitsPerSample) {
      case 8: format_.setSampleFormat(QAudioFormat::UInt8); break;
      case 16: format_.setSampleFormat(QAudioFormat::Int16); break;
      case 32: format_.setSampleFormat(QAudioFormat::Int32); break;
      default:
        error = "The audio device cannot play " + std::to_string(clip.bitsPerSample) + "-bit samples.";
        return false;
    }
    if (!output.isFormatSupported(format_)) {
      error = "The audio device cannot play this sample format.";
      return false;
    }
    sink_ = new QAudioSink(output, format_, context_.get());
    // The sink goes idle whenever it runs out of data, so idle counts as the end only once the
    // buffer is read to its last byte. An underrun is no failure, since running dry at the end can
    // report one.
    QObject::connect(sink_, &QAudioSink::stateChanged, context_.get(), [this](QAudio::State state) {
      if (sink_ == nullptr || state == QAudio::ActiveState || state == QAudio::SuspendedState) return;
      if (sink_->error() != QAudio::NoError && sink_->error() != QAudio::UnderrunError) {
        failed("The audio device stopped playing.");
      } else if (state == QAudio::IdleState && buffer_->atEnd()) {
        finished();
      }
    });
    sink_->start(buffer_);
    // A failed opening shows in the sink's error or state, not in a return value. sink_ is cleared
    // so that Pause and Position do not use the dead sink; Start then destroys it with the
    // context.
    if (sink_->error() == QAudio::OpenError || sink_->state() == QAudio::StoppedState) {
      error = "The audio device could not be opened.";
      sink_ = nullptr;
      return false;
    }
    return true;
  }

  // True means only that playing was asked for. Decoding happens later, so a clip that cannot be
  // decoded is reported by the signals connected here and not by Start.
  bool startEncoded(const TvdAudioClip& clip, const QAudioDevice& output) {
    auto* audio = new QAudioOutput(output, context_.get());
    player_ = new QMediaPlayer(context_.get());
    player_->setAudioOutput(audio);
    QObject::connect(player_, &QMediaPlayer::mediaStatusChanged, context_.get(),
                     [this](QMediaPlayer::MediaStatus status) {
                       if (status == QMediaPlayer::EndOfMedia) finished();
                       if (status == QMediaPlayer::InvalidMedia) failed("The sound clip cannot be decoded.");
                     });
    QObject::connect(player_, &QMediaPlayer::errorOccurred, context_.get(),
                     [this](QMediaPlayer::Error, const QString& text) { failed(text.toStdString()); });
    // Nothing is opened under this name: the bytes come from the buffer, and the extension hints
    // at their format.
    const QUrl name(clip.mediaType == vdMediaMP3 ? QStringLiteral("clip.mp3") : QStringLiteral("clip.wma"));
    player_->setSourceDevice(buffer_, name);
    player_->play();
    return true;
  }

  // Leaves the signal that told it first, then says that the clip has ended (unless the clip was stopped or
  // the device freed meanwhile).
  void finished() {
    // The guard turns null when the context is destroyed, so the queued call returns before it
    // touches this device. It also lets several signals report one end: the first call destroys
    // the context and the later ones do nothing.
    QPointer<QObject> playing = context_.get();
    QMetaObject::invokeMethod(QCoreApplication::instance(), [this, playing] {
      if (playing.isNull()) return;
      // A copy, and called after Stop, because the callback may start the next clip, which
      // replaces onDone_.
      std::function<void()> done = onDone_;
      Stop(true);
      if (done) done();
    }, Qt::QueuedConnection);
  }

  // A failure while playing goes to the exception reporter; the clip has ended all the same.
  void failed(const std::string& text) {
    reportException(text.empty() ? std::string("The sound could not be played.") : text);
    finished();
  }

  std::unique_ptr<QObject> context_;
  QPointer<QBuffer> buffer_;
  QPointer<QAudioSink> sink_;
  QPointer<QMediaPlayer> player_;
  QAudioFormat format_;
  std::function<void()> onDone_;
};

// Built on first use, so a factory can be set even while other static objects are being
// initialised.
TvdAudioDeviceFactory& deviceFactory() {
  static TvdAudioDeviceFactory factory;
  return factory;
}

// Joins the bytes one by one, so neither alignment nor the machine's byte order matters: 44 AC 00
// 00 gives 0xAC44, or 44100.
uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Reads from the stream's present position to its end, not from its start. The size is checked
// before the memory is taken, and a short read raises rather than leaving zeros at the tail;
// nothing left to read gives an empty vector.
std::vector<uint8_t> readAll(TStream& stream) {
  const int64_t size = stream.Size() - stream.Position();
  if (size < 0 || size > kMaxClipBytes) throw EvdAudioException("The sound clip is too large.");
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  if (size > 0 && stream.Read(bytes.data(), size) != size) throw EvdAudioException("The sound clip could not be read.");
  return bytes;
}

}  // namespace

// Takes effect for players that have no device yet; one that has made its device keeps it.
void setAudioDeviceFactory(TvdAudioDeviceFactory factory) { deviceFactory() = std::move(factory); }

// The application object is tested first, so Qt Multimedia is not asked for devices without one.
bool audioOutputAvailable() {
  return QCoreApplication::instance() != nullptr && !QMediaDevices::audioOutputs().isEmpty();
}

// Walks the chunks after the 12-byte header. In a plain file "fmt " stands at 12 with 16 bytes
// from 20, the next chunk is at 36, and its samples begin at 44. Chunks of other kinds are
// skipped, and the walk ends at the first data chunk that follows a valid format.
TvdAudioClip readWavClip(const std::vector<uint8_t>& bytes) {
  const size_t size = bytes.size();
  const uint8_t* b = bytes.data();
  if (size < 12 || std::memcmp(b, "RIFF", 4) != 0 || std::memcmp(b + 8, "WAVE", 4) != 0)
    throw EvdAudioException("The sound clip is no WAV file.");
  TvdAudioClip clip;
  bool haveFormat = false;
  size_t pos = 12;
  // The subtraction is unsigned, so pos must not pass size; the check at the loop's end keeps that
  // true.
  while (size - pos >= 8) {
    const uint32_t chunk = le32(b + pos + 4);
    const size_t body = pos + 8;
    if (chunk > size - body) {
      // A data chunk cut short (a common fault of recorders) still plays what is there.
      if (std::memcmp(b + pos, "data", 4) != 0) break;
    }
    const size_t length = std::min<size_t>(chunk, size - body);
    if (std::memcmp(b + pos, "fmt ", 4) == 0 && length >= 16) {
      if (le16(b + body) != 1) throw EvdAudioException("The WAV file holds no PCM samples.");
      clip.channels = le16(b + body + 2);
      clip.sampleRate = le32(b + body + 4);
      clip.bitsPerSample = le16(b + body + 14);
      // A zero in any of the three leaves the format unusable, and the data chunk then ends the
      // search with an exception.
      haveFormat = clip.channels > 0 && clip.sampleRate > 0 && clip.bitsPerSample > 0;
    } else if (std::memcmp(b + pos, "data", 4) == 0) {
      if (!haveFormat) break;
      clip.data.assign(b + body, b + body + length);
      return clip;
    }
    // Chunks are padded to an even length: one of 5 bytes takes 6. An odd last chunk without its
    // pad byte puts pos one past the end, where size - pos would wrap round to a huge number.
    pos = body + length + (length & 1);
    if (pos > size) break;
  }
  throw EvdAudioException("The WAV file has no valid format or data.");
}

// Items.

TvdAudioInputItem::TvdAudioInputItem(std::shared_ptr<TvdAudioPlayer> player, uint8_t mediaType,
                                     std::unique_ptr<TStream> stream)
    : player_(std::move(player)), mediaType_(mediaType), stream_(std::move(stream)) {
  // A throw here means the destructor does not run, so the destructor can use player_ without a
  // test.
  if (!player_) throw EvdAudioException("Valid Player object is not passed.");
  if (!stream_) throw EvdMediaException("Valid Stream object is not passed.");
}

// The members die after this body, so the player is still there to forget the item even when this
// was the last reference to it.
TvdAudioInputItem::~TvdAudioInputItem() { player_->itemGone(this); }

bool TvdAudioInputItem::Stop(bool async) {
  if (player_->currentObject_ != this) return false;
  player_->Stop(async);
  return true;
}

// If the player was playing, SetCurrentItem has already started this item and the second call
// returns because the player is not idle. If that start failed, the player is idle and the second
// call tries again, this time letting the exception reach the caller.
void TvdAudioInputItem::Play() {
  player_->SetCurrentItem(shared_from_this());
  player_->Play();
}

// clip_ is set last, so a failure leaves no half-read clip. Once set it is not replaced, and the
// reference holds as long as the item.
const TvdAudioClip& TvdAudioInputItem::Clip() {
  if (!clip_) {
    std::vector<uint8_t> bytes = readAll(*stream_);
    auto clip = std::make_unique<TvdAudioClip>();
    if (mediaType_ == vdMediaWAV) {
      *clip = readWavClip(bytes);
    } else {
      clip->mediaType = mediaType_;
      clip->data = std::move(bytes);
    }
    clip_ = std::move(clip);
  }
  return *clip_;
}

// The player.

TvdAudioPlayer::TvdAudioPlayer() = default;

TvdAudioPlayer::~TvdAudioPlayer() {
  if (device_) device_->Stop(true);
}

// The factory is looked up here and not when the player is made. No factory, or one that returns
// nil, leads to the Qt device.
IvdAudioDevice& TvdAudioPlayer::output() {
  if (!device_) {
    device_ = deviceFactory() ? deviceFactory()() : nullptr;
    if (!device_) device_ = std::make_unique<TQtAudioDevice>();
  }
  return *device_;
}

std::shared_ptr<TvdAudioInputItem> TvdAudioPlayer::addItem(uint8_t mediaType, std::unique_ptr<TStream> stream) {
  if (mediaType > vdMediaMP3) return nullptr;
  output();
  // The item takes a strong reference to the player, so the player must itself be held by a shared
  // pointer. The returned pointer is the only strong one to the item; dropping it removes the item
  // again.
  auto item = std::make_shared<TvdAudioInputItem>(shared_from_this(), mediaType, std::move(stream));
  items_.push_back(item);
  itemObjects_.push_back(item.get());
  return item;
}

std::shared_ptr<TvdAudioInputItem> TvdAudioPlayer::AddItemFromFile(uint8_t mediaType,
                                                                   const std::filesystem::path& fileName) {
  // With an error code the test does not throw: an unreadable path or a folder simply gives nil.
  std::error_code error;
  if (fileName.empty() || !std::filesystem::is_regular_file(fileName, error)) return nullptr;
  if (mediaType > vdMediaMP3) return nullptr;
  return addItem(mediaType, std::make_unique<TFileStream>(fileName, fmOpenRead | fmShareDenyWrite));
}

std::shared_ptr<TvdAudioInputItem> TvdAudioPlayer::AddItemFromStream(uint8_t mediaType,
                                                                     std::unique_ptr<TStream> stream) {
  if (!stream) return nullptr;
  return addItem(mediaType, std::move(stream));
}

// Called from the item's destructor, when weak pointers to it have already expired. That is why
// the raw pointers are compared, and why both lists must keep the same order.
void TvdAudioPlayer::itemGone(TvdAudioInputItem* item) {
  if (currentObject_ == item) {
    if (device_) device_->Stop(true);
    status_ = stIdle;
    currentObject_ = nullptr;
    current_.reset();
  }
  for (size_t i = 0; i < itemObjects_.size(); ++i) {
    if (itemObjects_[i] == item) {
      itemObjects_.erase(itemObjects_.begin() + static_cast<std::ptrdiff_t>(i));
      items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
}

// Turns a clip that cannot be read into null so that the getters answer 0 instead of raising. The
// first getter called may read the whole stream. The pointer is good only while someone else holds
// the item.
const TvdAudioClip* TvdAudioPlayer::currentClip() const {
  auto item = current_.lock();
  if (!item) return nullptr;
  try {
    return &item->Clip();
  } catch (const Exception&) {
    return nullptr;
  }
}

int64_t TvdAudioPlayer::GetPosition() const { return currentClip() && device_ ? device_->Position() : 0; }
// For WAV this counts the samples without the file's header, the same measure as GetPosition.
int64_t TvdAudioPlayer::GetSize() const {
  const TvdAudioClip* clip = currentClip();
  return clip ? static_cast<int64_t>(clip->data.size()) : 0;
}
// Encoded clips carry no format fields, so this, the channels and the sample rate are 0 for them.
int TvdAudioPlayer::GetBitsPerSample() const {
  const TvdAudioClip* clip = currentClip();
  return clip ? clip->bitsPerSample : 0;
}
int TvdAudioPlayer::GetChannels() const {
  const TvdAudioClip* clip = currentClip();
  return clip ? clip->channels : 0;
}
int TvdAudioPlayer::GetSampleRate() const {
  const TvdAudioClip* clip = currentClip();
  return clip ? static_cast<int>(clip->sampleRate) : 0;
}
int TvdAudioPlayer::GetItemCount() const { return static_cast<int>(items_.size()); }
std::shared_ptr<TvdAudioInputItem> TvdAudioPlayer::GetItem(int index) const {
  if (index < 0 || index >= GetItemCount()) return nullptr;
  return items_[static_cast<size_t>(index)].lock();
}

void TvdAudioPlayer::SetCurrentItem(const std::shared_ptr<TvdAudioInputItem>& item) {
  if (!item) {
    if (status_ != stIdle) Stop(true);
    current_.reset();
    currentObject_ = nullptr;
    return;
  }
  output();
  // Remembered before Stop sets the status to idle; Play needs the idle status to start the new
  // clip.
  const bool wasPlaying = status_ == stPlaying;
  if (wasPlaying) Stop(true);
  current_ = item;
  currentObject_ = item.get();
  if (wasPlaying) {
    // Errors of the new clip end its playing, not the caller's change of clip.
    try {
      Play();
    } catch (const Exception&) {
    }
  }
}

bool TvdAudioPlayer::Pause() {
  if (!device_ || !currentObject_ || status_ != stPlaying) return false;
  // The status changes only once the device has agreed, so a refusal leaves the player playing.
  if (!device_->Pause()) return false;
  status_ = stPaused;
  return true;
}

bool TvdAudioPlayer::Resume() {
  // A paused player has a device, since Pause demands one, so no null test is needed.
  if (status_ != stPaused || !device_->Resume()) return false;
  status_ = stPlaying;
  return true;
}

void TvdAudioPlayer::Play() {
  if (status_ != stIdle) return;
  auto item = current_.lock();
  if (!item) throw EvdAudioException("Input is not assigned");
  const TvdAudioClip& clip = item->Clip();
  std::string error;
  // The player owns the device and the device keeps this callback; a strong reference would close
  // a circle and neither would be freed. After the player's death the callback does nothing.
  std::weak_ptr<TvdAudioPlayer> self = weak_from_this();
  if (!output().Start(clip, [self] {
        if (auto player = self.lock()) player->playbackDone();
      }, error))
    throw EvdAudioException(error.empty() ? "The sound could not be played." : error);
  status_ = stPlaying;
}

// The device takes the opposite flag, whether to wait. The item stays current, so a later Play
// starts it from the beginning.
void TvdAudioPlayer::Stop(bool async) {
  if (status_ == stIdle) return;
  device_->Stop(!async);
  status_ = stIdle;
}

void TvdAudioPlayer::playbackDone() {
  // Idle before the listeners are told, so that one of them can call Play for the next clip.
  status_ = stIdle;
  auto item = current_.lock();
  // A copy: a listener may remove itself.
  auto listeners = listeners_;
  for (const auto& listener : listeners) listener->PlaybackDone(item);
}

bool TvdAudioPlayer::AddListener(const std::shared_ptr<IvdAudioPlayerEvents>& listener) {
  // Null and duplicates are refused, so a listener hears of each end once. The list holds
  // listeners strongly until they are removed or the player dies.
  if (!listener || std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end()) return false;
  listeners_.push_back(listener);
  return true;
}

bool TvdAudioPlayer::RemoveListener(const std::shared_ptr<IvdAudioPlayerEvents>& listener) {
  auto it = std::find(listeners_.begin(), listeners_.end(), listener);
  if (it == listeners_.end()) return false;
  listeners_.erase(it);
  return true;
}

void createAudioPlayer(bool clear, std::shared_ptr<TvdAudioPlayer>& player) {
  if (clear) {
    // Drops only the caller's reference: items that still exist keep the player alive.
    player.reset();
    return;
  }
  player = std::make_shared<TvdAudioPlayer>();
}

}  // namespace vd

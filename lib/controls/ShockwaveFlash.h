// The host of the Flash movie player that the tutorial videos play in. The player itself is an outside
// component that this system only hosts; no such player exists on Linux, so making the control raises
// "class not registered" (the video player then stays without video) unless a player has been plugged in
// through setFlashPlayerFactory.
#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class QPainter;

namespace vd {

// The Flash control's class identifier and its dispatch interface.
inline constexpr char CLASS_ShockwaveFlash[] = "{D27CDB6E-AE6D-11CF-96B8-444553540000}";
inline constexpr char DIID_IShockwaveFlash[] = "{D27CDB6C-AE6D-11CF-96B8-444553540000}";

// Host of an outside control. While it is being destroyed it answers no window, so that a control asking
// for its site's window on its way out never touches a window that is going away.
class TvdOleControl : public QWidget {
  Q_OBJECT

 public:
  explicit TvdOleControl(QWidget* owner = nullptr);
  ~TvdOleControl() override;

  bool Destroying() const { return destroying_; }
  // The site's window for the control: none while the control is being destroyed.
  QWidget* GetWindow();

 protected:
  // Derived hosts call this first thing in their destructor.
  void markDestroying() { destroying_ = true; }

 private:
  bool destroying_ = false;
};

// What a Flash player does for its host control.
class IvdFlashPlayer {
 public:
  virtual ~IvdFlashPlayer() = default;
  virtual void SetMovie(const std::u16string& movie) = 0;
  virtual void SetPlaying(bool playing) = 0;
  virtual void Play() = 0;
  // Paints the current frame into the control's area.
  virtual void Paint(QPainter& painter, const QRect& area) = 0;
};

// Makes the player behind new Flash controls; nil (the default) means no player is registered.
using TvdFlashPlayerFactory = std::function<std::unique_ptr<IvdFlashPlayer>()>;
void setFlashPlayerFactory(TvdFlashPlayerFactory factory);

// The Flash control. Making it without a registered player raises EOleSysError (class not registered).
class TShockwaveFlash : public TvdOleControl {
  Q_OBJECT

 public:
  explicit TShockwaveFlash(QWidget* owner = nullptr);
  ~TShockwaveFlash() override;

  const std::u16string& Movie() const { return movie_; }
  void SetMovie(const std::u16string& movie);
  bool Playing() const { return playing_; }
  void SetPlaying(bool playing);
  void Play();
  // Lays the control out anew (after a resize or a new movie).
  void CreateWnd();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::unique_ptr<IvdFlashPlayer> player_;
  std::u16string movie_;
  bool playing_ = false;
};

// Whether a Flash player is registered for the control.
bool isFlashPlayerInstalled();

}  // namespace vd

// The tutorial video panel: shows the movie's first frame, a caption, a description and a play button, and
// plays the movie in the Flash control when the button is pressed. A movie given by an http address is
// looked for in the videos folder and otherwise downloaded in the background with a progress bar. Where no
// Flash player exists (always, on this system) the movie stays unplayed and no first frame is shown.
#pragma once

#include <QImage>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <string>

#include "lib/controls/vdPanel.h"

class QLabel;
class QProgressBar;

namespace vd {

class TShockwaveFlash;
class TMovieDownloaderThread;

class TVideoPlayer : public TvdPanel {
  Q_OBJECT

 public:
  explicit TVideoPlayer(QWidget* owner = nullptr);
  ~TVideoPlayer() override;

  std::u16string Caption;
  std::u16string Description;
  int ButtonWidth = 70;
  int ButtonHeight = 60;
  // Grow to the movie's frame size when it plays (the form, when the player sits in a layout; otherwise
  // the player itself, in ten steps 20 ms apart, keeping the anchored edges).
  bool AutoSize = false;
  Qt::Edges Anchors = Qt::LeftEdge | Qt::TopEdge;
  bool ShowFirstFrame = true;
  // Called by GoPlay; setting `done` keeps the player from playing.
  std::function<void(TVideoPlayer& player, bool& done)> OnGoPlay;

  void SetMovieURLs(const std::string& url, const std::string& relativeName);
  void GoPlay();
  void Play(bool start);

  bool PlayButtonShown() const { return buttonShown_; }
  bool Playing() const { return playing_; }
  bool FlashFailed() const { return flashFailed_; }
  bool Downloading() const { return downloadThread_ != nullptr; }
  bool DownloadFailed() const { return downloadFailed_; }
  QRect ButtonRect() const;
  // The Flash control while the movie plays; nil otherwise.
  TShockwaveFlash* Flash() const { return flash_; }
  const QImage& FirstFrame() const { return firstFrame_; }
  QRect FrameRect() const;
  // The movie's frame size, -1 while unknown.
  int MovieWidth() const { return movieWidth_; }
  int MovieHeight() const { return movieHeight_; }
  QProgressBar* ProgressBar() const { return progressBar_; }

 signals:
  // A download ended (the movie was kept, or the failure was shown).
  void DownloadEnded();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // The movie's file: the address itself, or for an http address the local copy (empty when there is none).
  std::filesystem::path movieFile() const;
  bool createFlash();
  void readMovieSize(const std::filesystem::path& file);
  void growToMovie();
  void growStep();
  void nudgeHeight();
  void takeFirstFrame();
  void startDownload();
  void downloadDone(TMovieDownloaderThread& thread);
  void downloadError(TMovieDownloaderThread& thread);

  std::string url_;
  std::string relativeName_;
  QImage firstFrame_;
  TShockwaveFlash* flash_ = nullptr;
  QProgressBar* progressBar_ = nullptr;
  QLabel* progressLabel_ = nullptr;
  bool buttonShown_ = false;
  bool hot_ = false;
  bool pressed_ = false;
  bool playing_ = false;
  int movieHeight_ = -1;
  int movieWidth_ = -1;
  QTimer growTimer_;
  QRect growStart_;
  int growStep_ = 0;
  bool firstFrameStale_ = true;
  bool flashFailed_ = false;
  TMovieDownloaderThread* downloadThread_ = nullptr;
  bool downloadFailed_ = false;
};

// The player's bounds at step `step` (1 to 10) of its growth from `start` toward the movie's size: the
// size grows by a tenth of the difference per step (truncated); an edge that is not anchored moves out by
// what the size gained.
QRect videoGrowthStep(const QRect& start, int movieWidth, int movieHeight, int step, Qt::Edges anchors);

}  // namespace vd

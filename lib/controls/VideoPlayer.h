// The tutorial video panel: shows a caption, a description and a play button, and plays a movie when the
// button is pressed. A movie given by an http address is looked for in the videos folder and otherwise
// downloaded in the background. No Flash player exists here, so a movie that is ready stays unplayed.
#pragma once

#include <QPointer>
#include <functional>
#include <string>
#include <thread>

#include "lib/controls/vdPanel.h"

namespace vd {

class TVideoPlayer : public TvdPanel {
  Q_OBJECT

 public:
  explicit TVideoPlayer(QWidget* owner = nullptr);
  ~TVideoPlayer() override;

  std::u16string Caption;
  std::u16string Description;
  int ButtonWidth = 70;
  int ButtonHeight = 60;
  bool AutoSize = false;
  bool ShowFirstFrame = true;
  // Called by GoPlay; setting `done` keeps the player from playing.
  std::function<void(TVideoPlayer& player, bool& done)> OnGoPlay;

  void SetMovieURLs(const std::string& url, const std::string& relativeName);
  void GoPlay();
  void Play(bool start);

  bool PlayButtonShown() const { return buttonShown_; }
  bool Playing() const { return playing_; }
  bool FlashFailed() const { return flashFailed_; }
  bool Downloading() const { return downloading_; }
  bool DownloadFailed() const { return downloadFailed_; }
  QRect ButtonRect() const;

 signals:
  // A download ended (the movie was kept, or the failure was shown).
  void DownloadEnded();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void startDownload();
  void downloadDone(bool ok, const std::string& data);

  std::string url_;
  std::string relativeName_;
  bool buttonShown_ = false;
  bool pressed_ = false;
  bool playing_ = false;
  bool flashFailed_ = false;
  bool downloading_ = false;
  bool downloadFailed_ = false;
  std::thread download_;
};

}  // namespace vd

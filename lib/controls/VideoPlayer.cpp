#include "lib/controls/VideoPlayer.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cctype>
#include <fstream>
#include <system_error>

#include "lib/controls/vdMessageDlgs.h"
#include "lib/controls/vdVideoPlayer.h"

namespace vd {

namespace {

bool isHttpAddress(const std::string& url) {
  std::string upper(url);
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  return upper.find("HTTP:") != std::string::npos || upper.find("HTTPS:") != std::string::npos;
}

// Written beside the target and renamed, so that a broken write never leaves half a movie to be found.
bool keepMovie(const std::filesystem::path& target, const std::string& data) {
  if (target.empty()) return false;
  std::filesystem::path temporary = target;
  temporary += ".part";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    if (!out.good()) return false;
  }
  std::error_code error;
  std::filesystem::rename(temporary, target, error);
  if (error) std::filesystem::remove(temporary, error);
  return !error;
}

}  // namespace

TVideoPlayer::TVideoPlayer(QWidget* owner) : TvdPanel(owner) {
  setFrameShape(QFrame::NoFrame);
  Play(false);
}

TVideoPlayer::~TVideoPlayer() {
  if (download_.joinable()) download_.join();
}

void TVideoPlayer::SetMovieURLs(const std::string& url, const std::string& relativeName) {
  url_ = url;
  relativeName_ = relativeName;
  buttonShown_ = !url_.empty();
  update();
}

void TVideoPlayer::GoPlay() {
  downloadFailed_ = false;
  bool done = false;
  if (OnGoPlay) OnGoPlay(*this, done);
  if (!done) Play(true);
}

void TVideoPlayer::Play(bool start) {
  if (!start) {
    playing_ = false;
    buttonShown_ = !url_.empty();
    update();
    return;
  }
  if (url_.empty() || downloading_) return;
  std::filesystem::path file = url_;
  if (isHttpAddress(url_)) {
    TMovieFile local = getMovieFileName(url_, relativeName_, 0);
    if (!local.found && !downloadFailed_) {
      startDownload();
      return;
    }
    file = local.fileName;
  }
  // Without a Flash player the control cannot be made; the player stays without video from now on.
  if (!flashFailed_ && !isFlashPlayerInstalled()) flashFailed_ = true;
  (void)file;
  update();
}

void TVideoPlayer::startDownload() {
  if (download_.joinable()) download_.join();
  downloading_ = true;
  update();
  QPointer<TVideoPlayer> self(this);
  const std::string url = url_;
  download_ = std::thread([self, url] {
    std::string data;
    std::string error;
    const bool ok = fetchMovie(url, data, error);
    if (self.isNull()) return;
    QMetaObject::invokeMethod(
        self.data(),
        [self, ok, data = std::move(data)] {
          if (!self.isNull()) self->downloadDone(ok, data);
        },
        Qt::QueuedConnection);
  });
}

void TVideoPlayer::downloadDone(bool ok, const std::string& data) {
  downloading_ = false;
  if (ok) ok = keepMovie(getMovieFileName(url_, relativeName_, 1).fileName, data);
  if (ok) {
    Play(true);
  } else {
    downloadFailed_ = true;
    vdMessageDlg(u"Unable to play video", mtError, msgDlgButton(mbOK));
  }
  emit DownloadEnded();
}

QRect TVideoPlayer::ButtonRect() const {
  return QRect(width() / 2 - ButtonWidth / 2, height() / 2 - ButtonHeight / 2, ButtonWidth, ButtonHeight);
}

void TVideoPlayer::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  if (!buttonShown_) return;
  const QRect button = ButtonRect();
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal radius = button.height() / 3;
  painter.setPen(QPen(QColor(167, 167, 167), 2));
  painter.setBrush(QColor(57, 57, 57));
  painter.drawRoundedRect(button, radius, radius);
  const int t = button.width() / 2;
  const QPoint origin(button.center().x() - t / 5 + (pressed_ ? 1 : 0), button.center().y() - t / 2 + (pressed_ ? 1 : 0));
  const QPoint triangle[3] = {origin, origin + QPoint(t / 2, t / 2), origin + QPoint(0, t)};
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0, 0, 0, 200));
  painter.drawPolygon(triangle, 3);
  painter.setPen(Qt::black);
  if (!Caption.empty()) {
    painter.setFont(QFont(QStringLiteral("Tahoma"), 20));
    painter.drawText(QRect(0, 0, width(), button.top()), Qt::AlignCenter | Qt::TextSingleLine,
                     QString::fromStdU16String(Caption));
  }
  if (!Description.empty()) {
    painter.setFont(QFont(QStringLiteral("Tahoma"), 10));
    const int strip = 10 + 15;
    painter.drawText(QRect(0, height() - strip, width(), strip), Qt::AlignCenter | Qt::TextSingleLine,
                     QString::fromStdU16String(Description));
  }
}

void TVideoPlayer::mousePressEvent(QMouseEvent* event) {
  if (buttonShown_ && ButtonRect().contains(event->position().toPoint())) {
    pressed_ = true;
    update();
  }
  TvdPanel::mousePressEvent(event);
}

void TVideoPlayer::mouseReleaseEvent(QMouseEvent* event) {
  const bool wasPressed = pressed_;
  pressed_ = false;
  update();
  if (wasPressed) GoPlay();
  TvdPanel::mouseReleaseEvent(event);
}

}  // namespace vd

/*
 * Plays a movie from a local file or a web address inside a panel, and paints a play button, with
 * the movie's first frame if wanted, while it is stopped. A click leads through GoPlay to Play,
 * which downloads a web movie that is not yet stored and returns; when the download ends,
 * downloadDone stores the data and calls Play again. The Flash control exists while a movie plays
 * or a first frame is being taken. Flags for a failed download and a missing player keep repeated
 * calls from trying again.
 */
#include "lib/controls/VideoPlayer.h"

#include <QLabel>
#include <QLayout>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <algorithm>
#include <cctype>
#include <fstream>
#include <system_error>

#include "lib/controls/ShockwaveFlash.h"
#include "lib/controls/vdMessageDlgs.h"
#include "lib/controls/vdVideoPlayer.h"

namespace vd {

namespace {

constexpr int kGrowSteps = 10;
constexpr int kGrowIntervalMs = 20;
constexpr int kMaxFormWidth = 1024;
constexpr int kMaxFormHeight = 768;
constexpr int kProgressBarHeight = 16;

bool isHttpAddress(const std::string& url) {
  std::string upper(url);
  // Upper-casing makes "Http:" count as well; the unsigned char parameter keeps bytes above 127
  // from reaching toupper as negative values.
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  return upper.find("HTTP:") != std::string::npos || upper.find("HTTPS:") != std::string::npos;
}

// Written beside the target and renamed, so that a broken write never leaves half a movie to be found.
bool keepMovie(const std::filesystem::path& target, const std::string& data) {
  if (target.empty()) return false;
  std::filesystem::path temporary = target;
  temporary += ".part";
  {
    // The inner block closes the file before it is renamed.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    if (!out.good()) return false;
  }
  std::error_code error;
  std::filesystem::rename(temporary, target, error);
  if (error) std::filesystem::remove(temporary, error);
  return !error;
}

void showUnableToPlay() { vdMessageDlg(u"Unable to play video", mtError, msgDlgButton(mbOK)); }

}  // namespace

QRect videoGrowthStep(const QRect& start, int movieWidth, int movieHeight, int step, Qt::Edges anchors) {
  // Each step adds a tenth of the difference, counted from the start size. From 300 by 200 toward
  // 640 by 480, step 5 gives 470 by 340, and step 10 gives the movie's size.
  const int width = start.width() + static_cast<int>((movieWidth - start.width()) / 10.0 * step);
  const int height = start.height() + static_cast<int>((movieHeight - start.height()) / 10.0 * step);
  // Without a left anchor the right edge stays put: a start at 400 that has grown by 170 moves to
  // 230. The top works the same way.
  const int left = anchors.testFlag(Qt::LeftEdge) ? start.left() : start.left() - (width - start.width());
  const int top = anchors.testFlag(Qt::TopEdge) ? start.top() : start.top() - (height - start.height());
  return QRect(left, top, width, height);
}

TVideoPlayer::TVideoPlayer(QWidget* owner) : TvdPanel(owner) {
  setFrameShape(QFrame::NoFrame);
  // Move events must arrive without a pressed button, or the play button would not light up under
  // the pointer.
  setMouseTracking(true);
  growTimer_.setInterval(kGrowIntervalMs);
  connect(&growTimer_, &QTimer::timeout, this, &TVideoPlayer::growStep);
  Play(false);
}

TVideoPlayer::~TVideoPlayer() {
  // The download goes on in the process-wide list; it must not call back into a player that is gone.
  if (downloadThread_ != nullptr) {
    downloadThread_->OnDone = nullptr;
    downloadThread_->OnError = nullptr;
  }
}

void TVideoPlayer::SetMovieURLs(const std::string& url, const std::string& relativeName) {
  url_ = url;
  relativeName_ = relativeName;
  buttonShown_ = !url_.empty();
  // Makes the next paint take a frame of the new movie instead of showing the old one.
  firstFrameStale_ = true;
  update();
}

void TVideoPlayer::GoPlay() {
  // A new click allows another download after a failed one.
  downloadFailed_ = false;
  bool done = false;
  // The handler can set done to take over the playing itself.
  if (OnGoPlay) OnGoPlay(*this, done);
  if (!done) Play(true);
}

std::filesystem::path TVideoPlayer::movieFile() const {
  // A web movie is looked up under its local name, which may not exist yet; no download is started
  // here.
  if (!isHttpAddress(url_)) return url_;
  return getMovieFileName(url_, relativeName_, 0).fileName;
}

bool TVideoPlayer::createFlash() {
  if (flash_ != nullptr) return true;
  // Without this flag each paint that wants a first frame would try to make the control again.
  if (flashFailed_) return false;
  try {
    flash_ = new TShockwaveFlash(this);
    flash_->SetPlaying(true);
    flash_->setGeometry(rect());
  } catch (const Exception&) {
    // No Flash player: the player stays without video from now on.
    flash_ = nullptr;
    flashFailed_ = true;
  }
  return flash_ != nullptr;
}

void TVideoPlayer::readMovieSize(const std::filesystem::path& file) {
  if (movieWidth_ >= 0 && movieHeight_ >= 0) return;
  const TSwfSize size = getSwfSize(file);
  // An unusable size is not stored, so a later call reads the file again.
  if (size.width > 0 && size.height > 0) {
    movieWidth_ = size.width;
    movieHeight_ = size.height;
  }
}

void TVideoPlayer::Play(bool start) {
  if (!start) {
    // Deleting the control also takes it out of the panel's children; with no control this does
    // nothing.
    delete flash_;
    flash_ = nullptr;
    playing_ = false;
    firstFrameStale_ = true;
    buttonShown_ = !url_.empty();
    update();
    return;
  }
  if (url_.empty() || Downloading()) return;
  std::filesystem::path file = url_;
  if (isHttpAddress(url_)) {
    TMovieFile local = getMovieFileName(url_, relativeName_, 0);
    // Once a download has failed, Play does not start another until GoPlay clears the flag.
    if (!local.found && !downloadFailed_) {
      startDownload();
      return;
    }
    file = local.fileName;
  }
  if (file.empty() || !createFlash()) {
    update();
    return;
  }
  // The size has to be known before growToMovie, which works toward it.
  readMovieSize(file);
  if (AutoSize && movieWidth_ > 0) growToMovie();
  flash_->SetMovie(file.u16string());
  flash_->CreateWnd();
  flash_->Play();
  nudgeHeight();
  flash_->show();
  playing_ = true;
  buttonShown_ = false;
  update();
}

// Makes the control lay itself out anew.
void TVideoPlayer::nudgeHeight() {
  // The height ends up unchanged, but the size changes lead to resizeEvent, which fits the control
  // to the panel and calls its CreateWnd.
  resize(width(), height() + 5);
  resize(width(), height() - 5);
}

void TVideoPlayer::growToMovie() {
  QWidget* parent = parentWidget();
  // In a layout the panel's size is not its own to set, so the form is enlarged and the layout
  // passes the room on. Outside a layout the panel grows by timer.
  const bool aligned = parent != nullptr && parent->layout() != nullptr && parent->layout()->indexOf(this) >= 0;
  if (aligned) {
    QWidget* form = window();
    if (width() >= movieWidth_ && height() >= movieHeight_) return;
    const int dw = videoGrowth(form->width(), width(), movieWidth_, kMaxFormWidth);
    const int dh = videoGrowth(form->height(), height(), movieHeight_, kMaxFormHeight);
    // Moving back by half the growth keeps the form centred where it was, but not past the left or
    // top edge: at x 60 a growth of 200 gives max(0, -40) = 0.
    form->move(std::max(0, form->x() - dw / 2), std::max(0, form->y() - dh / 2));
    form->resize(form->width() + dw, form->height() + dh);
    resize(movieWidth_, movieHeight_);
    // Applies the new sizes at once instead of when the event loop next runs.
    parent->layout()->activate();
    return;
  }
  // Steps are computed from this saved geometry, not from the previous step, so rounding does not
  // add up. Ten steps of 20 ms take about 200 ms.
  growStart_ = geometry();
  growStep_ = 0;
  growTimer_.start();
}

void TVideoPlayer::growStep() {
  ++growStep_;
  setGeometry(videoGrowthStep(growStart_, movieWidth_, movieHeight_, growStep_, Anchors));
  if (growStep_ >= kGrowSteps) growTimer_.stop();
}

void TVideoPlayer::takeFirstFrame() {
  // Runs at each paint, so it leaves early unless a frame is wanted, the button is showing and the
  // kept frame is missing or stale.
  if (!ShowFirstFrame || !buttonShown_ || (!firstFrameStale_ && !firstFrame_.isNull())) return;
  const std::filesystem::path file = movieFile();
  std::error_code error;
  // A movie that is not stored yet leaves the frame stale, and a later paint tries again.
  if (file.empty() || !std::filesystem::is_regular_file(file, error) || !createFlash()) return;
  if (AutoSize) {
    readMovieSize(file);
    if (movieWidth_ > 0) growToMovie();
  }
  nudgeHeight();
  flash_->SetMovie(file.u16string());
  firstFrame_ = QImage(flash_->size(), QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined pixels, so it is filled before the control draws into it.
  firstFrame_.fill(Qt::white);
  flash_->render(&firstFrame_);
  // The control served only for this picture; Play makes a new one.
  delete flash_;
  flash_ = nullptr;
  firstFrameStale_ = false;
}

QRect TVideoPlayer::FrameRect() const {
  const TFrameRect r = videoFrameRect(width(), height(), firstFrame_.width(), firstFrame_.height());
  return QRect(r.left, r.top, r.width, r.height);
}

void TVideoPlayer::startDownload() {
  // The bar and its label are made once and used again by later downloads.
  if (progressBar_ == nullptr) {
    progressBar_ = new QProgressBar(this);
    progressBar_->setTextVisible(false);
    progressLabel_ = new QLabel(QStringLiteral("Downloading video..."), this);
    progressLabel_->setFont(QFont(QStringLiteral("Tahoma"), 10));
    progressLabel_->setAlignment(Qt::AlignCenter);
  }
  // Places the bar and the label without a real resize; the null event is not passed on to the
  // base class.
  resizeEvent(nullptr);
  progressBar_->show();
  progressLabel_->show();
  // Becomes null when the player is destroyed, so a late callback does nothing.
  QPointer<TVideoPlayer> self(this);
  downloadThread_ = GetMovieContent(
      url_, progressBar_, false, [self](TMovieDownloaderThread& thread) { if (self) self->downloadDone(thread); },
      [self](TMovieDownloaderThread& thread) { if (self) self->downloadError(thread); });
  if (downloadThread_ == nullptr) {
    progressBar_->hide();
    progressLabel_->hide();
    // A download that could not be started counts as failed, just like one that broke off.
    downloadFailed_ = true;
    showUnableToPlay();
  }
  update();
}

void TVideoPlayer::downloadError(TMovieDownloaderThread&) {
  downloadFailed_ = true;
  showUnableToPlay();
}

void TVideoPlayer::downloadDone(TMovieDownloaderThread& thread) {
  // Forgotten first, so that the destructor does not reach for a thread that has finished.
  downloadThread_ = nullptr;
  progressBar_->hide();
  progressLabel_->hide();
  if (!thread.Data().empty()) {
    if (keepMovie(getMovieFileName(url_, relativeName_, 1).fileName, thread.Data())) {
      // The file is in place now, so this call is meant to find it and go on to playing.
      Play(true);
    } else {
      downloadFailed_ = true;
      showUnableToPlay();
    }
  }
  update();
  // Emitted whether or not the movie could be stored and played.
  emit DownloadEnded();
}

QRect TVideoPlayer::ButtonRect() const {
  // Centred in the panel: at a width of 400, a button 100 wide starts at 200 - 50 = 150.
  return QRect(width() / 2 - ButtonWidth / 2, height() / 2 - ButtonHeight / 2, ButtonWidth, ButtonHeight);
}

void TVideoPlayer::resizeEvent(QResizeEvent* event) {
  if (flash_ != nullptr) {
    flash_->setGeometry(rect());
    flash_->CreateWnd();
  }
  if (progressBar_ != nullptr) {
    // Leaves a margin of one pixel: in a panel 300 high the bar starts at 300 - 1 - 16 = 283, with
    // the label directly above it.
    progressBar_->setGeometry(1, height() - 1 - kProgressBarHeight, width() - 2, kProgressBarHeight);
    const int labelHeight = progressLabel_->sizeHint().height();
    progressLabel_->setGeometry(1, progressBar_->y() - labelHeight, width() - 2, labelHeight);
  }
  if (event != nullptr) TvdPanel::resizeEvent(event);
}

void TVideoPlayer::paintEvent(QPaintEvent*) {
  // Comes first because it can resize the panel, and the drawing below uses the current size.
  takeFirstFrame();
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  if (!buttonShown_) return;
  if (ShowFirstFrame && !firstFrame_.isNull()) {
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(FrameRect(), firstFrame_);
  }
  const QRect button = ButtonRect();
  painter.setRenderHint(QPainter::Antialiasing);
  // Whole-number division: a button 50 high gets a radius of 16.
  const qreal radius = button.height() / 3;
  QPainterPath body;
  body.addRoundedRect(button, radius, radius);
  const QColor lower = hot_ ? QColor(174, 57, 0) : QColor(57, 57, 57);
  const QColor upper = hot_ ? QColor(245, 197, 149) : QColor(193, 193, 193);
  QLinearGradient fill(button.topLeft(), button.bottomLeft());
  fill.setColorAt(0, upper);
  fill.setColorAt(1, lower);
  painter.fillPath(body, fill);
  const QRect gloss(button.left() + 1, button.top() + 1, button.width() - 2, button.height() / 3);
  QLinearGradient shine(gloss.topLeft(), gloss.bottomLeft());
  shine.setColorAt(0, QColor(255, 255, 255, 0));
  shine.setColorAt(1, upper);
  painter.save();
  // The gloss is a plain rectangle; the clip keeps it inside the rounded corners and is lifted
  // before the outline is drawn.
  painter.setClipPath(body);
  painter.fillRect(gloss, shine);
  painter.restore();
  painter.setPen(QPen(QColor(167, 167, 167), 2));
  painter.drawPath(body);
  // Half the button's width sets the arrow's size. For a width of 100, t is 50: the arrow starts
  // 10 left of and 25 above the centre, is 50 high and has its tip 25 to the right. While pressed
  // it shifts by one pixel both ways.
  const int t = button.width() / 2;
  const QPoint origin(button.center().x() - t / 5 + (pressed_ ? 1 : 0),
                      button.center().y() - t / 2 + (pressed_ ? 1 : 0));
  const QPoint triangle[3] = {origin, origin + QPoint(t / 2, t / 2), origin + QPoint(0, t)};
  QLinearGradient arrow(origin, origin + QPoint(t / 4, t));
  arrow.setColorAt(0, QColor(0, 0, 0, 250));
  arrow.setColorAt(1, QColor(0, 0, 0, 50));
  painter.setPen(Qt::NoPen);
  painter.setBrush(arrow);
  painter.drawPolygon(triangle, 3);
  painter.setPen(Qt::black);
  if (!Caption.empty()) {
    painter.setFont(QFont(QStringLiteral("Tahoma"), 20));
    painter.drawText(QRect(0, 0, width(), button.top()), Qt::AlignCenter | Qt::TextSingleLine,
                     QString::fromStdU16String(Caption));
  }
  if (!Description.empty()) {
    painter.setFont(QFont(QStringLiteral("Tahoma"), 10));
    // The bottom 25 pixels are cleared to white, so the description stays readable over the first
    // frame.
    const int strip = 10 + 15;
    const QRect descr(0, height() - strip, width(), strip);
    painter.fillRect(descr, Qt::white);
    painter.drawText(descr, Qt::AlignCenter | Qt::TextSingleLine, QString::fromStdU16String(Description));
  }
}

void TVideoPlayer::mousePressEvent(QMouseEvent* event) {
  if (buttonShown_ && ButtonRect().contains(event->position().toPoint())) {
    pressed_ = true;
    update();
  }
  TvdPanel::mousePressEvent(event);
}

void TVideoPlayer::mouseMoveEvent(QMouseEvent* event) {
  const bool inside = ButtonRect().contains(event->position().toPoint());
  // Repaints when the pointer enters or leaves the button, not at each move.
  if (inside != hot_) {
    hot_ = inside;
    update();
  }
  TvdPanel::mouseMoveEvent(event);
}

void TVideoPlayer::mouseReleaseEvent(QMouseEvent* event) {
  // The press decides: a release starts the movie if the press was on the button, wherever the
  // pointer is now. The flag is cleared before GoPlay, so the arrow is drawn unpressed from then
  // on.
  const bool wasPressed = pressed_;
  pressed_ = false;
  update();
  if (wasPressed) GoPlay();
  TvdPanel::mouseReleaseEvent(event);
}

}  // namespace vd

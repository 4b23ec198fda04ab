/*
 * Carries the progress of a running job to a small dialog, also from a worker thread. The source's
 * setters store values in a State block under its lock and then ask for an update, which reaches
 * the dialog on the user-interface thread and is copied into its widgets. Source and dialog point
 * at each other, and SetSource makes and breaks both links. In the other direction, Cancel and
 * closing call OnCancel and raise a flag that the job can poll. A modal run first passes the
 * dialog's contents through OnUpdate, which may stop it before it opens.
 */
#include "lib/controls/vdProgress.h"

#include <QAction>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

#include <mutex>

#include "lib/common/vdDispatcher.h"
#include "lib/controls/vdGraphicsTypes.h"

namespace vd {

// ---- TvdProgressSource ----------------------------------------------------------------------------------

struct TvdProgressSource::State {
  // Guards the plain fields from min to picture; the atomics below are used without it.
  mutable std::mutex lock;
  int min = 0;
  int max = 100;
  int position = 0;
  int value = 0;
  std::u16string caption;
  std::u16string text;
  QImage picture;
  std::atomic<bool> cancelled{false};
  // An update is on its way to the user-interface thread; later changes ride along with it.
  std::atomic<bool> updatePosted{false};
  // Stays set until the next delivery, so a position change still forces a repaint when its update
  // was merged with others.
  std::atomic<bool> repaintWanted{false};
  // User-interface thread only.
  QPointer<TfrmVDProgress> dialog;
};

TvdProgressSource::TvdProgressSource(QObject* owner) : QObject(owner), state_(std::make_shared<State>()) {}

// Detaches the dialog while state_ still exists, since SetSource reads it to clear the back link.
// The dialog pointer belongs to the user-interface thread, so a source with a dialog must be
// destroyed there.
TvdProgressSource::~TvdProgressSource() {
  if (state_->dialog != nullptr) state_->dialog->SetSource(nullptr);
}

// Each getter returns a copy made under the lock, so the caller never holds a reference that
// another thread could change.
#define VD_SOURCE_GETTER(type, name, field) \
  type TvdProgressSource::name() const {    \
    std::lock_guard guard(state_->lock);    \
    return state_->field;                   \
  }
VD_SOURCE_GETTER(int, Min, min)
VD_SOURCE_GETTER(int, Max, max)
VD_SOURCE_GETTER(int, Position, position)
VD_SOURCE_GETTER(int, Value, value)
VD_SOURCE_GETTER(std::u16string, Caption, caption)
VD_SOURCE_GETTER(std::u16string, Text, text)
VD_SOURCE_GETTER(QImage, Picture, picture)
#undef VD_SOURCE_GETTER

void TvdProgressSource::SetMin(int value) {
  {
    // The inner block releases the lock before changed(): on the user-interface thread that call
    // runs straight into takeFromSource, which takes the same non-recursive mutex and would
    // deadlock. The other setters that notify do likewise.
    std::lock_guard guard(state_->lock);
    state_->min = value;
  }
  changed(false);
}

void TvdProgressSource::SetMax(int value) {
  {
    std::lock_guard guard(state_->lock);
    state_->max = value;
  }
  changed(false);
}

void TvdProgressSource::SetPosition(int value) {
  bool differs = false;
  {
    std::lock_guard guard(state_->lock);
    // Setting the same position again still sends an update but forces no immediate repaint.
    differs = state_->position != value;
    state_->position = value;
  }
  changed(differs);
}

// Only stored for the job's own use: the dialog does not show it, so no update is sent.
void TvdProgressSource::SetValue(int value) {
  std::lock_guard guard(state_->lock);
  state_->value = value;
}

void TvdProgressSource::SetCaption(const std::u16string& value) {
  {
    std::lock_guard guard(state_->lock);
    state_->caption = value;
  }
  changed(false);
}

void TvdProgressSource::SetText(const std::u16string& value) {
  {
    std::lock_guard guard(state_->lock);
    state_->text = value;
  }
  changed(false);
}

void TvdProgressSource::SetPicture(const QImage& value) {
  {
    std::lock_guard guard(state_->lock);
    state_->picture = value;
  }
  changed(false);
}

bool TvdProgressSource::Cancelled() const { return state_->cancelled.load(); }
void TvdProgressSource::SetCancelled(bool value) { state_->cancelled.store(value); }

TfrmVDProgress* TvdProgressSource::Dialog() const { return state_->dialog; }

void TvdProgressSource::changed(bool repaint) {
  if (repaint) state_->repaintWanted.store(true);
  IvdDispatcher& dispatcher = vdDispatcher();
  if (dispatcher.isUIThread()) {
    deliver(state_);
    return;
  }
  // Merges bursts: if a worker sets 10, 20 and 30 before the user-interface thread gets round to
  // it, one update is posted and the dialog shows 30.
  if (state_->updatePosted.exchange(true)) return;
  // The weak pointer lets a queued update outlive the source: it then finds no state and does
  // nothing.
  dispatcher.post([weak = std::weak_ptr<State>(state_)] {
    if (const auto state = weak.lock()) deliver(state);
  });
}

void TvdProgressSource::deliver(const std::shared_ptr<State>& state) {
  // Cleared before the values are read, so a change arriving during delivery posts a new update;
  // clearing it afterwards could lose that change.
  state->updatePosted.store(false);
  const bool repaint = state->repaintWanted.exchange(false);
  if (TfrmVDProgress* dialog = state->dialog) dialog->takeFromSource(repaint);
}

namespace {

// The picture on the left strip: an hourglass.
QImage hourglass() {
  QImage image(50, 48, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor frame(0x8B, 0x5A, 0x2B);
  painter.setPen(Qt::NoPen);
  painter.setBrush(frame);
  painter.drawRoundedRect(QRectF(11, 3, 28, 4), 1.5, 1.5);
  painter.drawRoundedRect(QRectF(11, 41, 28, 4), 1.5, 1.5);
  // The outline is symmetric about x = 25 and narrows from 22 pixels at the rims to 4 at the neck,
  // y = 24.
  QPainterPath glass;
  glass.moveTo(14, 7);
  glass.lineTo(36, 7);
  glass.cubicTo(36, 18, 27, 20, 27, 24);
  glass.cubicTo(27, 28, 36, 30, 36, 41);
  glass.lineTo(14, 41);
  glass.cubicTo(14, 30, 23, 28, 23, 24);
  glass.cubicTo(23, 20, 14, 18, 14, 7);
  painter.setBrush(QColor(0xE8, 0xF4, 0xFF));
  painter.setPen(QPen(QColor(0x60, 0x80, 0xA0), 1.2));
  painter.drawPath(glass);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0xE0, 0xB0, 0x50));
  QPainterPath sand;
  sand.moveTo(18, 13);
  sand.lineTo(32, 13);
  sand.cubicTo(31, 18, 26, 20, 25, 23);
  sand.cubicTo(24, 20, 19, 18, 18, 13);
  painter.drawPath(sand);
  painter.drawRect(QRectF(24.5, 23, 1, 12));
  QPainterPath heap;
  heap.moveTo(16, 40);
  heap.cubicTo(18, 34, 32, 34, 34, 40);
  painter.drawPath(heap);
  return image;
}

// The cream strip along the left edge, with a line on its right edge.
class TProgressSideStrip : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), toQColor(clCream));
    painter.setPen(toQColor(clBtnShadow));
    painter.drawLine(width() - 1, 0, width() - 1, height() - 1);
  }
};

}  // namespace

// ---- TfrmVDProgress -------------------------------------------------------------------------------------

namespace {
constexpr int kWidth = 425;
constexpr int kHeightWithCancel = 125;
constexpr int kStripWidth = 73;
}  // namespace

TfrmVDProgress::TfrmVDProgress(QWidget* owner) : TvdForm(owner) {
  setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setWindowTitle(QStringLiteral("Caption"));
  QPalette colours = palette();
  colours.setColor(QPalette::Window, Qt::white);
  setPalette(colours);
  setAutoFillBackground(true);
  setFont(QFont(QStringLiteral("Tahoma"), 8));
  resize(kWidth, 92);

  auto* strip = new TProgressSideStrip(this);
  strip->setObjectName(QStringLiteral("Panel1"));
  // As high as the taller form; without the Cancel button the form is lower and clips the strip.
  strip->setGeometry(0, 0, kStripWidth, kHeightWithCancel);
  image_ = new QLabel(strip);
  image_->setObjectName(QStringLiteral("Image1"));
  image_->setGeometry(11, 16, 50, 48);
  image_->setPixmap(QPixmap::fromImage(hourglass()));

  text_ = new QLabel(QStringLiteral("Label"), this);
  text_->setObjectName(QStringLiteral("Label1"));
  text_->setGeometry(87, 14, 324, 16);
  bar_ = new QProgressBar(this);
  bar_->setObjectName(QStringLiteral("ProgressBar1"));
  bar_->setGeometry(87, 38, 324, 17);
  bar_->setFormat(QStringLiteral("%p%"));
  bar_->setAlignment(Qt::AlignCenter);
  bar_->setValue(0);
  QFont bold = font();
  bold.setBold(true);
  bar_->setFont(bold);
  cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  cancel_->setObjectName(QStringLiteral("btnCancel"));
  cancel_->setGeometry(336, 88, 75, 25);
  cancel_->hide();
  connect(cancel_, &QPushButton::clicked, this, [this] { cancel(true); });

  auto* closeAction = new QAction(this);
  // Alt+F4 gets its own action so that it obeys cancelAllowed_.
  closeAction->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));
  closeAction->setShortcutContext(Qt::WindowShortcut);
  connect(closeAction, &QAction::triggered, this, [this] {
    if (cancelAllowed_) cancel(false);
  });
  addAction(closeAction);
}

TfrmVDProgress::~TfrmVDProgress() { SetSource(nullptr); }

void TfrmVDProgress::SetSource(TvdProgressSource* source) {
  if (source_ == source) return;
  QObject::disconnect(sourceGone_);
  // Clears the back link only if it is still ours; another dialog may have attached to the source
  // since.
  if (source_ != nullptr && source_->state_->dialog == this) source_->state_->dialog = nullptr;
  source_ = source;
  if (source == nullptr) return;
  source->state_->dialog = this;
  // The connection is kept so that a later SetSource can drop it; otherwise the end of an old
  // source would clear the link to the new one. The handler must not touch the source, whose own
  // members are already gone by then.
  sourceGone_ = connect(source, &QObject::destroyed, this, [this] { source_ = nullptr; });
}

// Without a form, it creates one, runs it modally, frees it and returns true unless the result is
// mrCancel. With a form, it shows that one modelessly and returns false at once, which then says
// nothing about cancelling.
bool TfrmVDProgress::ShowProgress(TfrmVDProgress* form, const std::u16string& caption, const std::u16string& text,
                                  int minimum, int maximum, int position, bool showCancel, bool smooth,
                                  TvdProgressSource* source) {
  TfrmVDProgress* dialog = form != nullptr ? form : vdCreateForm<TfrmVDProgress>();
  dialog->setWindowTitle(QString::fromStdU16String(caption));
  dialog->text_->setText(QString::fromStdU16String(text));
  // The range goes first because QProgressBar ignores a value outside its current range: 150 of
  // 200 would be dropped while the maximum was still 100.
  dialog->bar_->setRange(minimum, maximum);
  dialog->bar_->setValue(position);
  dialog->smooth_ = smooth;
  dialog->cancel_->setVisible(showCancel);
  dialog->cancelAllowed_ = showCancel;
  // The height is 125 with the button and 125 - 25 = 100 without it.
  dialog->resize(kWidth, showCancel ? kHeightWithCancel : kHeightWithCancel - dialog->cancel_->height());
  // A temporary button box supplies Qt's own, possibly translated, text for Cancel.
  const QDialogButtonBox standard(QDialogButtonBox::Cancel);
  dialog->cancel_->setText(standard.button(QDialogButtonBox::Cancel)->text());
  dialog->SetSource(source);
  if (form == nullptr) {
    const TModalResult result = dialog->ShowModal();
    TvdCustomForm::Free(dialog);
    return result != mrCancel;
  }
  const QScreen* screen = QGuiApplication::primaryScreen();
  const QRect desktop = screen != nullptr ? screen->virtualGeometry() : QRect();
  // On a desktop of 1920 x 1080 starting at 0,0 this is the point 1920,1080, just past the lower
  // right corner.
  dialog->move(desktop.width(), desktop.height());
  // Keeps the focus where it is for this one show; the attribute is taken back afterwards.
  dialog->setAttribute(Qt::WA_ShowWithoutActivating, true);
  dialog->show();
  dialog->setAttribute(Qt::WA_ShowWithoutActivating, false);
  return false;
}

TModalResult TfrmVDProgress::ShowModal() {
  // OnUpdate may refuse the run, and then the form is never opened.
  if (!updateFromSource()) return mrCancel;
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect placed = frameGeometry();
    placed.moveCenter(screen->availableGeometry().center());
    move(placed.topLeft());
  }
  return TvdForm::ShowModal();
}

void TfrmVDProgress::takeFromSource(bool repaint) {
  if (source_ == nullptr) return;
  const auto& state = *source_->state_;
  {
    std::lock_guard guard(state.lock);
    bar_->setRange(state.min, state.max);
    bar_->setValue(state.position);
    setWindowTitle(QString::fromStdU16String(state.caption));
    text_->setText(QString::fromStdU16String(state.text));
    // A null picture means none was given, so the current one stays.
    if (!state.picture.isNull()) image_->setPixmap(QPixmap::fromImage(state.picture));
  }
  // Paints at once instead of queuing, so the bar moves even while a job on this thread keeps the
  // event loop waiting.
  if (repaint && isVisible()) this->repaint();
}

bool TfrmVDProgress::updateFromSource() {
  // With no handler to ask, or after the Cancel button was used, the answer is to go on.
  if (cancelled_ || source_ == nullptr || !source_->OnUpdate) return true;
  {
    auto& state = *source_->state_;
    std::lock_guard guard(state.lock);
    // Hands the handler what the dialog now shows, so values it leaves alone come back unchanged.
    // The lock must be released before OnUpdate, whose setters take it again.
    state.min = bar_->minimum();
    state.max = bar_->maximum();
    state.position = bar_->value();
    state.caption = windowTitle().toStdU16String();
    state.text = text_->text().toStdU16String();
    const QPixmap picture = image_->pixmap();
    state.picture = picture.isNull() ? QImage() : picture.toImage();
  }
  bool continueRun = true;
  TvdProgressSource* source = source_;
  source->OnUpdate(source, continueRun);
  takeFromSource(true);
  if (continueRun) return true;
  setResult(mrCancel);
  done(mrCancel);
  return false;
}

// OnCancel runs before the flag is raised, and the form closes last. Only the button sets
// cancelled_, which keeps updateFromSource from asking OnUpdate again.
void TfrmVDProgress::cancel(bool byButton) {
  if (byButton) cancelled_ = true;
  if (TvdProgressSource* source = source_) {
    if (source->OnCancel) source->OnCancel(source);
    source->SetCancelled(true);
  }
  done(mrCancel);
}

void TfrmVDProgress::closeEvent(QCloseEvent* event) {
  if (!cancelAllowed_) {
    event->ignore();
    return;
  }
  // A form already hidden closes without another cancel, so OnCancel is not called for it.
  if (isVisible()) cancel(false);
  event->accept();
}

// Ignored while cancelling is not allowed, so the form stays open; otherwise it takes the same
// path as closing.
void TfrmVDProgress::reject() {
  if (cancelAllowed_) cancel(false);
}

}  // namespace vd

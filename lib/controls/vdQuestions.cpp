/*
 * Shows modal questions with a row or stack of buttons, a text and an optional picture, and
 * answers the modal result. Each entry routine passes a text and a chain of button descriptions on
 * to a TvdQuestion, whose Build turns the chain into real buttons, makes the form, measures and
 * places everything, and whose Execute then runs the form over the owner's window. The pictures
 * come from image lists built on first use. Building a list also sets the shared index variables,
 * so a list must be built before an index is read. With the mascot flag the text sits in a painted
 * speech bubble over a gradient strip.
 */
#include "lib/controls/vdQuestions.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <algorithm>

#include "lib/common/vdScopeGuard.h"
#include "lib/controls/commonObjectsVisual.h"
#include "lib/controls/gdiPlusFunctions.h"
#include "lib/controls/vdDialogPictures.h"

namespace vd {

// ---- Pictures --------------------------------------------------------------------------------------------
// The lists live from first use to the end of the process.

int imgDialogQuestion = -1;
// These stay -1 until a list that sets them is built, and -1 also stands for "no picture" in Build
// and in ImageIndexFor.
int imgDialogInformation = -1;
int imgDialogWarning = -1;
int imgDialogError = -1;
int imgDialogMrYesToAll = -1;
int imgDialogMrYes = -1;
int imgDialogMrRetry = -1;
int imgDialogMrOk = -1;
int imgDialogMrNoToAll = -1;
int imgDialogMrIgnore = -1;
int imgDialogMrHelp = -1;
int imgDialogMrCancelNoAbort = -1;
int imgDialogMrAll = -1;

int addDialogImage(TvdImageList& list, const char* resourceName) { return list.Add(drawDialogPicture(resourceName)); }

namespace {

// The four kind pictures in the order their shared index variables give.
void addKindPictures(TvdImageList& list, const char* prefix) {
  // Both kind lists write the same four variables, so the pictures must go into each list in the
  // same order. Otherwise the list built second would leave indices that pick the wrong picture
  // from the list built first.
  const std::string p = prefix;
  imgDialogQuestion = addDialogImage(list, (p + "QUESTION").c_str());
  imgDialogInformation = addDialogImage(list, (p + "INFORMATION").c_str());
  imgDialogWarning = addDialogImage(list, (p + "WARNING").c_str());
  imgDialogError = addDialogImage(list, (p + "ERROR").c_str());
}

}  // namespace

TvdImageList* getDialogImagesPobbin() {
  // The static is initialised once, even when several threads arrive together, so the pictures are
  // drawn and the index variables written a single time. Later calls just return the same list.
  static const std::unique_ptr<TvdImageList> list = [] {
    auto images = std::make_unique<TvdImageList>(32, 150);
    addKindPictures(*images, "VDL_DIALOG_");
    return images;
  }();
  return list.get();
}

TvdImageList* getDialogImages32() {
  // Same four pictures in the same order as the mascot list, so an index read after building
  // either list fits both.
  static const std::unique_ptr<TvdImageList> list = [] {
    auto images = std::make_unique<TvdImageList>(32, 32);
    addKindPictures(*images, "DIALOG_");
    return images;
  }();
  return list.get();
}

TvdImageList* getDialogImages16() {
  // The button pictures have index variables of their own, which only this list sets. Building a
  // kind list leaves them at -1.
  static const std::unique_ptr<TvdImageList> list = [] {
    auto images = std::make_unique<TvdImageList>(16, 16);
    imgDialogMrYesToAll = addDialogImage(*images, "DIALOG_MRYESTOALL");
    imgDialogMrYes = addDialogImage(*images, "DIALOG_MRYES");
    imgDialogMrRetry = addDialogImage(*images, "DIALOG_MRRETRY");
    imgDialogMrOk = addDialogImage(*images, "DIALOG_MROK");
    imgDialogMrNoToAll = addDialogImage(*images, "DIALOG_MRNOTOALL");
    imgDialogMrIgnore = addDialogImage(*images, "DIALOG_MRIGNORE");
    imgDialogMrHelp = addDialogImage(*images, "DIALOG_MRHELP");
    imgDialogMrCancelNoAbort = addDialogImage(*images, "DIALOG_MRCANCEL_MRNO_MRABORT");
    imgDialogMrAll = addDialogImage(*images, "DIALOG_MRALL");
    return images;
  }();
  return list.get();
}

QPixmap getDialogImagePobbin(int index) { return getDialogImagesPobbin()->GetPixmap(index); }

QPixmap getDialogImage32(int index) { return getDialogImages32()->GetPixmap(index); }

namespace {

// Turns a null pixmap into a null pointer, so callers need to test the pointer alone. The caller
// owns the copy; QPixmap shares its pixels until one side changes, so copying is cheap.
std::unique_ptr<QPixmap> copyOf(const QPixmap& picture) {
  return picture.isNull() ? nullptr : std::make_unique<QPixmap>(picture);
}

}  // namespace

std::unique_ptr<QPixmap> createDialogPicturePobbin(int index) { return copyOf(getDialogImagePobbin(index)); }

std::unique_ptr<QPixmap> createDialogPicture32(int index) { return copyOf(getDialogImage32(index)); }

// The index comes by value. A caller that reads an index variable for this argument before any
// kind list exists passes -1, even though the list is then built in here. So build the list first
// and read the variable afterwards.
std::unique_ptr<QPixmap> createDialogPictureByParams(int index, int flags) {
  return (flags & vdqMascot) != 0 ? createDialogPicturePobbin(index) : createDialogPicture32(index);
}

// ---- The button chain ------------------------------------------------------------------------------------

TvdQuestionButton::TvdQuestionButton(std::u16string caption, TModalResult modalResult, int imageIndex,
                                     TvdImageList* images, std::unique_ptr<TvdQuestionButton> next)
    : caption_(std::move(caption)),
      modalResult_(modalResult),
      images_(images),
      imageIndex_(imageIndex),
      next_(std::move(next)) {}

// A link without a picture: no list and index -1, which Build hands to the real button unchanged.
TvdQuestionButton::TvdQuestionButton(std::u16string caption, TModalResult modalResult,
                                     std::unique_ptr<TvdQuestionButton> next)
    : TvdQuestionButton(std::move(caption), modalResult, -1, nullptr, std::move(next)) {}

// Each move assignment empties the next link's pointer before it deletes the old link, so every
// link is destroyed with nothing behind it and its own loop does not run. Stack use stays the same
// for 3 links or 3000.
TvdQuestionButton::~TvdQuestionButton() {
  // Unlinked one by one, so that a long chain does not recurse once per link.
  std::unique_ptr<TvdQuestionButton> rest = std::move(next_);
  while (rest != nullptr) rest = std::move(rest->next_);
}

void TvdQuestionButton::SetImages(TvdImageList* images, int imageIndex) {
  images_ = images;
  imageIndex_ = imageIndex;
}

// Chooses the picture from the modal result alone; the caption plays no part. A result without a
// picture keeps the list but gets index -1.
TvdQuestionButtonDefault::TvdQuestionButtonDefault(std::u16string caption, TModalResult modalResult,
                                                   std::unique_ptr<TvdQuestionButton> next)
    : TvdQuestionButton(std::move(caption), modalResult, std::move(next)) {
  TvdImageList* images = getDialogImages16();
  SetImages(images, ImageIndexFor(modalResult));
}

int TvdQuestionButtonDefault::ImageIndexFor(TModalResult modalResult) {
  // The call is made for its side effect, so the function also works when it is used before any
  // button exists. Without it the first lookup would answer -1.
  getDialogImages16();  // sets the index variables
  switch (modalResult) {
    case mrOk: return imgDialogMrOk;
    // Three results share one picture, so a dialog offering both No and Cancel shows the same
    // image on both.
    case mrCancel: case mrAbort: case mrNo: return imgDialogMrCancelNoAbort;
    case mrRetry: return imgDialogMrRetry;
    case mrIgnore: return imgDialogMrIgnore;
    case mrYes: return imgDialogMrYes;
    case mrAll: return imgDialogMrAll;
    case mrNoToAll: return imgDialogMrNoToAll;
    case mrYesToAll: return imgDialogMrYesToAll;
    default: return -1;
  }
}

std::unique_ptr<TvdQuestionButtonDefault> TvdQuestionButtonDefault::Create(std::u16string caption,
                                                                           TModalResult modalResult,
                                                                           std::unique_ptr<TvdQuestionButton> next) {
  return std::make_unique<TvdQuestionButtonDefault>(std::move(caption), modalResult, std::move(next));
}

std::unique_ptr<TvdQuestionButtonDefault> TvdQuestionButtonDefault::CreateEx(
    std::u16string caption, TModalResult modalResult, bool allowDefault, bool focused,
    std::unique_ptr<TvdQuestionButton> next) {
  auto button = Create(std::move(caption), modalResult, std::move(next));
  // allowDefault is only a permission: Build makes a button the default when its result is also
  // mrOk or mrYes and no earlier link took the place. focused works for any result, so a No button
  // created with both set gets the focus but does not become the default.
  button->allowDefault_ = allowDefault;
  button->focused_ = focused;
  return button;
}

// ---- The speech bubble -----------------------------------------------------------------------------------

std::unique_ptr<TInfoPanelPainter> TvdQuestionTextPanelPainter::Create(TInfoPanelEx& panel) {
  // Its address is what GetPainterClass returns, so it acts as the factory for the panel's
  // painter; the caller owns the result.
  return std::make_unique<TvdQuestionTextPanelPainter>(panel);
}

QPainterPath TvdQuestionTextPanelPainter::GetBubblePath(const QRectF& frame) {
  const double x = frame.x(), y = frame.y(), w = frame.width(), h = frame.height();
  // The round value is the width and height of the box around each corner arc, so the corner
  // radius is half of it: 15 gives a radius of 7.5.
  const double e = GetRoundValue();
  const double m = GetMargin();
  QPainterPath path;
  // The outline runs clockwise from the top right corner, down the right side, along the bottom
  // and up the left side, where the tail is inserted before the last corner. The order matters,
  // because each piece is joined to the end of the one before it.
  addPathArc(path, QRectF(x + w - e, y, e, e), 270, 90);
  addPathArc(path, QRectF(x + w - e, y + h - e, e, e), 0, 90);
  addPathArc(path, QRectF(x, y + h - e, e, e), 90, 90);
  // The tail, on the left side, reaching into the margin towards the mascot.
  const double t = std::min((h - 2 * e) / 4, 15.0);
  // The tail leaves the left edge at y + e + 2t and returns at y + e + t, with its tip one margin
  // to the left. With e = 15 and h = 60, t is min(30 / 4, 15) = 7.5: it leaves at y + 30, has its
  // tip at y + 25 and returns at y + 22.5. From h = 90 upwards t stays at 15, so the tail stops
  // growing.
  const QPointF tip(x - m, y + e + 2 * t - t / 1.5);
  addPathBezier(path, QPointF(x, y + e + 2 * t), QPointF(x - m / 2, y + e + 2 * t - t / 3),
                QPointF(x - m, y + e + 2 * t), tip);
  addPathBezier(path, tip, QPointF(x - m, y + e + 2 * t), QPointF(x - m / 2, y + e + 4 * t / 3),
                QPointF(x, y + e + t));
  addPathArc(path, QRectF(x, y, e, e), 180, 90);
  path.closeSubpath();
  return path;
}

void TvdQuestionTextPanelPainter::PaintFrame(TGDIPlusCanvas& canvas) {
  TInfoPanelPainter::PaintFrame(canvas);
  const QRectF frame = GetFrameRect();
  const QPainterPath bubble = GetBubblePath(frame);
  // The clip holds for the fill only. It is reset before the outline is drawn, because the pen is
  // centred on the path and its outer half would otherwise be cut off.
  canvas.SetClip(bubble);
  TGDIPlusLinearGradientBrush& brush = canvas.LinearGradientBrush();
  setLinearGradientBrushColor1(brush, colorToARGB(GetMinorColor()));
  setLinearGradientBrushColor2(brush, colorToARGB(GetMajorColor()));
  rebuildLinearGradientBrush(brush, frame, 89.5);
  canvas.FillPath(brush, bubble);
  canvas.ResetClip();
  TGDIPlusPen& pen = canvas.Pen();
  setPenColor(pen, colorToARGB(GetBorderColor()));
  setPenWidth(pen, GetBorderWidth());
  canvas.DrawPath(pen, bubble);
}

TvdQuestionTextPanel::TvdQuestionTextPanel(QWidget* parent) : TInfoPanelEx(parent) {
  // The base constructor made its painter before this class's GetPainterClass could answer.
  RecreatePainter();
  Relayout();
}

TInfoPanelPainterClass TvdQuestionTextPanel::GetPainterClass(TInfoPanelTheme /*theme*/) const {
  // The theme is ignored: this panel has the bubble painter under every theme.
  return &TvdQuestionTextPanelPainter::Create;
}

// ---- The question ----------------------------------------------------------------------------------------

namespace {

// A vertical two-colour gradient in 100 bands, the mascot look's strip at the top of the window.
class TvdGradientStrip : public QWidget {
 public:
  TvdGradientStrip(QWidget* parent, TColor startColor, TColor endColor)
      : QWidget(parent), start_(toQColor(startColor)), end_(toQColor(endColor)) {}

 protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter painter(this);
    constexpr int kSteps = 100;
    const int h = height();
    for (int step = 0; step < kSteps; ++step) {
      // Each band ends where the next one begins, so rounding leaves no gaps and the last band
      // ends exactly at h. In a strip under 100 pixels high some bands are empty and are skipped:
      // with h = 50, step 0 covers 0 to 0 and step 1 covers 0 to 1.
      const int top = step * h / kSteps;
      const int bottom = (step + 1) * h / kSteps;
      if (bottom <= top) continue;
      // Divided by 99, not 100, so that the last step reaches 1 and the strip ends in exactly the
      // end colour.
      const double f = static_cast<double>(step) / (kSteps - 1);
      const QColor colour(static_cast<int>(start_.red() + (end_.red() - start_.red()) * f),
                          static_cast<int>(start_.green() + (end_.green() - start_.green()) * f),
                          static_cast<int>(start_.blue() + (end_.blue() - start_.blue()) * f));
      painter.fillRect(0, top, width(), bottom - top, colour);
    }
  }

 private:
  QColor start_;
  QColor end_;
};

constexpr TColor kBubbleBorderColor = 0x00159B83;
constexpr TColor kStripStartColor = 0x001CCEAE;

int screenPixelsPerInch(const QWidget* widget) {
  const QScreen* screen = widget->screen() != nullptr ? widget->screen() : QGuiApplication::primaryScreen();
  // 96 is the density at which Build's 90 pixel minimum applies unscaled, so without a screen the
  // minimum stays 90.
  return screen != nullptr ? static_cast<int>(screen->logicalDotsPerInch()) : 96;
}

QRect monitorOf(const QWidget* widget) {
  const QScreen* screen = widget->screen() != nullptr ? widget->screen() : QGuiApplication::primaryScreen();
  // This is the whole screen, not just the free work area. On a second monitor its origin need not
  // be 0, which is why Build adds x and y when it centres the form.
  return screen != nullptr ? screen->geometry() : QRect(0, 0, 1024, 768);
}

}  // namespace

TvdQuestion::TvdQuestion(QObject* owner) : QObject(owner) {}

TvdQuestion::~TvdQuestion() {
  // The buttons first, then the form.
  const std::vector<TvdDialogButton*> buttons = std::move(buttons_);
  // Deleting a button fires the destroyed handler from AddButton, which erases from buttons_. The
  // loop below therefore walks a separate vector, and the handler finds buttons_ already empty.
  buttons_.clear();
  for (TvdDialogButton* button : buttons) delete button;
  TvdCustomForm::Free(form_);
}

void TvdQuestion::SetCaption(const std::u16string& caption) {
  if (caption_ != caption) caption_ = caption;
}

void TvdQuestion::SetText(const std::u16string& text) {
  if (text_ != text) text_ = text;
}

void TvdQuestion::SetImageList(TvdImageList* list) {
  if (imageList_ == list) return;
  imageList_ = list;
}

// Answers the button's position in buttons_, which Build stores in the chain link to find the
// button again. The button has no parent until Build gives it the form, so until then the
// destructor is what frees it.
int TvdQuestion::AddButton(const std::u16string& caption, TModalResult modalResult, TvdImageList* images,
                           int imageIndex) {
  auto* button = new TvdDialogButton();
  button->SetCaption(caption);
  button->SetModalResult(modalResult);
  button->SetImages(images);
  button->SetImageIndex(imageIndex);
  // A button that goes with its form (an owner window freed meanwhile) leaves the list.
  connect(button, &QObject::destroyed, this, [this, button] { std::erase(buttons_, button); });
  buttons_.push_back(button);
  return static_cast<int>(buttons_.size()) - 1;
}

void TvdQuestion::PlaceText() {
  const int pictureWidth = pictureControl_->pixmap().isNull() ? 0 : pictureControl_->width();
  const int pictureHeight = pictureControl_->pixmap().isNull() ? 0 : pictureControl_->height();
  // With a picture 32 wide the text starts at 52: 10 to the left of the picture and 10 between the
  // two. Build computes textWidth with the same margins, so both places must change together.
  const int left = pictureWidth > 0 ? pictureWidth + 20 : 10;
  const int width = form_->width() - left - 10;
  textControl_->resize(width, textControl_->height());
  // Read after the resize, so that any height the control takes for its new width is the one used
  // for centring.
  const int textHeight = textControl_->height();
  // Text lower than the picture is centred beside it: a picture 32 high at y = 10 and a text 13
  // high give 10 + 19 / 2 = 19. Otherwise the text starts at the top margin of 10.
  const int top = pictureHeight > textHeight ? pictureControl_->y() + (pictureHeight - textHeight) / 2 : 10;
  textControl_->move(left, top);
}

// Makes the form, picture, text control and strip only when they do not exist yet. Caption, text
// and picture are read at that moment, so they must be set before the first call. The steps depend
// on each other: button widths fix the form's width, that fixes the text's width and height, and
// only then can the form's height and the buttons' places be known.
void TvdQuestion::Build(TvdQuestionButton* chain, int flags) {
  const bool mascot = (flags & vdqMascot) != 0;

  // 1. The buttons of the chain, in chain order; a dialog needs at least one.
  for (TvdQuestionButton* link = chain; link != nullptr; link = link->Next()) {
    link->SetIndex(AddButton(link->Caption(), link->ModalResult(), link->Images(), link->ImageIndex()));
  }
  if (buttons_.empty()) AddButton(u"OK", mrOk, nullptr, -1);

  // 2. The form.
  if (form_ == nullptr) {
    form_ = vdCreateForm<TvdCustomForm>(nullptr);
    form_->setFont(QFont(QStringLiteral("Tahoma"), 8));
    form_->setWindowTitle(QString::fromStdU16String(caption_));
    // CustomizeWindowHint switches off Qt's default title bar controls, so the close box appears
    // only when the next line asks for it.
    Qt::WindowFlags border = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if ((flags & vdqNoSystemMenu) == 0) border |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    form_->setWindowFlags(border);
    form_->setSizeGripEnabled(false);
    installDialogKeys(form_, (flags & vdqEscapeCloses) != 0 ? TEscapeKey::closeBox : TEscapeKey::cancelButton);
  }

  // 3. Button width: the widest caption (and picture), at least 90 pixels at 96 pixels per inch.
  const QFontMetrics metrics(form_->font());
  // Scales the minimum with the screen: 90 becomes 135 at 144 pixels per inch.
  const int minimumWidth = MulDiv(90, screenPixelsPerInch(form_), 96);
  int buttonWidth = 50;
  for (TvdDialogButton* button : buttons_) {
    button->setParent(form_);
    button->setVisible(true);
    int own = metrics.horizontalAdvance(button->text()) + 10;
    // ShowsImage is asked first because a button may have no list at all, as the fallback OK
    // button does.
    if (button->ShowsImage()) own += button->Images()->Width() + 5;
    // Qt's buttons draw a wider frame than the caption's margin allows for; never cut a caption.
    own = std::max({own, minimumWidth, button->sizeHint().width()});
    buttonWidth = std::max(buttonWidth, own);
  }

  // 4. A row, or a stack when the row would take more than half the monitor.
  const int count = static_cast<int>(buttons_.size());
  // Every button gets the width of the widest one, with 5 between neighbours: three of 90 need 3 *
  // 95 - 5 = 280. The client area is then max(280, 400) + 20 = 420 wide. Five of 110 need 570,
  // more than half of a 1024 wide monitor, so they are stacked at 400 each.
  const int rowWidth = count * (buttonWidth + 5) - 5;
  const bool stacked = rowWidth > monitorOf(form_).width() / 2;
  int clientWidth;
  if (stacked) {
    buttonWidth = std::max(buttonWidth, 400);
    clientWidth = buttonWidth + 20;
  } else {
    clientWidth = std::max(rowWidth, 400) + 20;
  }
  form_->setFixedWidth(clientWidth);

  // 5. The picture.
  if (pictureControl_ == nullptr) {
    pictureControl_ = new QLabel(form_);
    pictureControl_->move(10, 10);
    QPixmap picture;
    // A list with a chosen index wins over a single picture. With neither, the label stays empty
    // at size 0 and the text takes the full width.
    if (imageList_ != nullptr && imageIndex_ != -1) {
      picture = imageList_->GetPixmap(imageIndex_);
    } else if (picture_ != nullptr) {
      picture = *picture_;
    }
    if (!picture.isNull()) {
      pictureControl_->setPixmap(picture);
      pictureControl_->resize(picture.size());
    } else {
      pictureControl_->resize(0, 0);
    }
  }
  const int pictureWidth = pictureControl_->pixmap().isNull() ? 0 : pictureControl_->width();
  const int pictureHeight = pictureControl_->pixmap().isNull() ? 0 : pictureControl_->height();
  const int textWidth = clientWidth - (pictureWidth > 0 ? pictureWidth + 20 : 10) - 10;

  // 6. The text: a speech bubble in the mascot look, a bold label otherwise.
  if (textControl_ == nullptr) {
    if (mascot) {
      auto* panel = new TvdQuestionTextPanel(form_);
      // Asks for the native window before the panel's properties are set.
      panel->HandleNeeded();
      panel->setAutoHeight(true);
      panel->setAlignment(taCenter);
      panel->resize(textWidth, 50);
      QFont plain = panel->font();
      setFontStyles(plain, 0);
      panel->setFont(plain);
      panel->setColor(clNone);
      panel->setBorderColor(kBubbleBorderColor);
      // Both gradient colours are the same, so the bubble's fill comes out even.
      panel->setMajorColor(clCream);
      panel->setMinorColor(clCream);
      // This margin is also how far the bubble's tail reaches to the left, so a smaller value
      // shortens the tail.
      panel->setMargin(15);
      panel->setInnerMargin(20);
      panel->setBorderWidth(1);
      panel->setRoundValue(15);
      panel->setSingleLine(false);
      panel->setCaption(text_);
      panel->setTransparent(true);
      textControl_ = panel;
      QPalette palette = form_->palette();
      palette.setColor(QPalette::Window, Qt::white);
      form_->setPalette(palette);
      form_->setAutoFillBackground(true);
    } else {
      auto* label = new QLabel(form_);
      label->setTextFormat(Qt::PlainText);  // what a server or a file said is never read as markup
      label->setWordWrap(true);
      label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
      QFont bold = form_->font();
      bold.setBold(true);
      label->setFont(bold);
      label->setText(QString::fromStdU16String(text_));
      label->resize(textWidth, 5);
      // A wrapped label's height depends on its width, so the height is asked for at the final
      // width. The minimum of 5 also covers an empty text.
      label->resize(textWidth, std::max(5, label->heightForWidth(textWidth)));
      textControl_ = label;
    }
    form_->resize(clientWidth, form_->height());
    PlaceText();
  }

  // 7. Heights.
  const int buttonHeight = buttons_.front()->sizeHint().height();
  const int blockHeight = stacked ? count * (buttonHeight + 5) - 5 : buttonHeight;
  const int contentHeight = std::max(pictureHeight, textControl_->height());
  // In a row the 6 is the extra height each button gets in step 8. With a hint of 24 and a 32 high
  // picture the form is 24 + 32 + 25 + 6 = 87 high; the buttons are 30 high at y = 47, 5 below the
  // picture's end at 42. Three stacked buttons give 82 + 32 + 25 = 139 and run from 52 to 134.
  const int clientHeight = blockHeight + contentHeight + 25 + (stacked ? 0 : 6);
  form_->setFixedSize(clientWidth, clientHeight);

  // 8. The buttons.
  if (stacked) {
    const int x = (clientWidth - buttonWidth) / 2;
    for (int i = 0; i < count; ++i) {
      const int height = buttons_[i]->sizeHint().height();
      buttons_[i]->setGeometry(x, contentHeight + i * (height + 5) + 20, buttonWidth, height);
    }
  } else {
    // Centres the row: 280 in a client width of 420 starts at x = 70.
    int x = (clientWidth - (count * (buttonWidth + 5) - 5)) / 2;
    for (TvdDialogButton* button : buttons_) {
      const int height = button->sizeHint().height() + 6;
      button->setGeometry(x, clientHeight - height - 10, buttonWidth, height);
      x += buttonWidth + 5;
    }
  }

  // 9. The text again, now that the window has its size.
  PlaceText();

  // 10. The mascot look's strip, down to the buttons and behind everything.
  if (mascot && gradient_ == nullptr) {
    gradient_ = new TvdGradientStrip(form_, kStripStartColor, clWhite);
    // Uses the first button's top edge, so the strip has to wait until the buttons are placed.
    gradient_->setGeometry(0, 0, clientWidth, buttons_.front()->y());
    gradient_->setVisible(true);
    gradient_->lower();
  }

  // 11. Default and cancel buttons: OK or Yes may be the default, Cancel or Abort the cancel button.
  if (chain != nullptr) {
    bool defaultSet = false;
    bool cancelSet = false;
    for (TvdQuestionButton* link = chain; link != nullptr; link = link->Next()) {
      // Skips a link whose index does not name an existing button, so the access below stays
      // within buttons_.
      if (link->Index() < 0 || link->Index() >= count) continue;
      TvdDialogButton* button = buttons_[link->Index()];
      const TModalResult result = link->ModalResult();
      bool becameDefault = false;
      // The first link that qualifies wins, and the same goes for the cancel button below.
      if (!defaultSet && link->AllowDefault() && (result == mrOk || result == mrYes)) {
        button->SetDefault(true);
        defaultSet = becameDefault = true;
      }
      if (!cancelSet && (result == mrCancel || result == mrAbort)) {
        button->SetCancel(true);
        cancelSet = true;
      }
      // Each call replaces the last choice, so when several links ask for the focus the last one
      // in chain order gets it, even over the default button.
      if (link->Focused() || becameDefault) form_->SetFocusedControl(button);
    }
  } else {
    // Without a chain there are no results or permissions to judge by, so the first button serves
    // both roles. When the caller added none, that is the OK button from step 1.
    buttons_.front()->SetDefault(true);
    buttons_.front()->SetCancel(true);
  }

  // 12. Centred on the monitor.
  const QRect monitor = monitorOf(form_);
  form_->move(monitor.x() + (monitor.width() - clientWidth) / 2, monitor.y() + (monitor.height() - clientHeight) / 2);
}

TModalResult TvdQuestion::Execute(QWidget* owner, TvdQuestionButton* buttons, int flags) {
  Build(buttons, flags);
  // 13. Over the owner's window while it is shown, and on its own again afterwards, also after a failure.
  QPointer<QWidget> ownerWindow = owner != nullptr ? owner->window() : nullptr;
  // The flags are passed along because setParent without them would turn the dialog into a plain
  // child widget inside the owner's window.
  if (ownerWindow != nullptr) form_->setParent(ownerWindow, form_->windowFlags());
  auto detach = [this, &ownerWindow] {
    // The owner can be destroyed while the dialog runs. The QPointer is then null and there is
    // nothing left to detach from. In the normal case detaching takes the form out of the owner's
    // children, so that this object frees it.
    if (ownerWindow != nullptr && form_ != nullptr) form_->setParent(nullptr, form_->windowFlags());
  };
  TModalResult result = mrNone;
  TScopeGuard detachOnExit([&] { detach(); });
  result = form_->ShowModal();
  return result;
}

// ---- Entry routines --------------------------------------------------------------------------------------

TModalResult vdQuestionWithPicture(const std::u16string& caption, const std::u16string& text,
                                   const QPixmap* picture, std::unique_ptr<TvdQuestionButton> buttons,
                                   QWidget* owner, int flags) {
  TvdQuestion question;
  question.SetCaption(caption);
  question.SetText(text);
  question.SetPicture(picture);
  // The chain and the picture must both outlive this call: Build reads them through plain
  // pointers. The real buttons were given their own caption, result and image, so the chain can go
  // as soon as the answer is known.
  const TModalResult result = question.Execute(owner, buttons.get(), flags);
  buttons.reset();
  return result;
}

namespace {

// The index variable is read by reference: building the list sets it.
TModalResult askWithKindPicture(const std::u16string& caption, const std::u16string& text, const int& pictureIndex,
                                std::unique_ptr<TvdQuestionButton> buttons, QWidget* owner, int flags) {
  // The list is built first: it sets the index variable.
  (flags & vdqMascot) != 0 ? getDialogImagesPobbin() : getDialogImages32();
  // Held here until the modal call below returns, since only a plain pointer to it is passed on.
  const std::unique_ptr<QPixmap> picture = createDialogPictureByParams(pictureIndex, flags);
  return vdQuestionWithPicture(caption, text, picture.get(), std::move(buttons), owner, flags);
}

}  // namespace

// The only one of the four that takes a caption; the others use a fixed English one. In all of
// them a null chain is allowed and gives a single OK button.
TModalResult vdQuestion(const std::u16string& caption, const std::u16string& text,
                        std::unique_ptr<TvdQuestionButton> buttons, QWidget* owner, int flags) {
  return askWithKindPicture(caption, text, imgDialogQuestion, std::move(buttons), owner, flags);
}

TModalResult vdAsk(const std::u16string& text, std::unique_ptr<TvdQuestionButton> buttons, QWidget* owner,
                   int flags) {
  return askWithKindPicture(u"Question", text, imgDialogQuestion, std::move(buttons), owner, flags);
}

TModalResult vdError(const std::u16string& text, std::unique_ptr<TvdQuestionButton> buttons, QWidget* owner,
                     int flags) {
  return askWithKindPicture(u"Error", text, imgDialogError, std::move(buttons), owner, flags);
}

TModalResult vdInformation(const std::u16string& text, std::unique_ptr<TvdQuestionButton> buttons,
                           QWidget* owner, int flags) {
  return askWithKindPicture(u"Information", text, imgDialogInformation, std::move(buttons), owner, flags);
}

}  // namespace vd

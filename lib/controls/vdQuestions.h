// The question dialogs: a small modal window with a picture, a text and a row (or column) of buttons built
// from a chain of TvdQuestionButton links, answering the modal result of the button pressed. Two looks: the
// plain one (32-pixel icon, bold text) and, with flag bit 1, the mascot beside a speech bubble on a white
// window. Ask through vdAsk, vdQuestion, vdError, vdInformation or vdQuestionWithPicture; build the chain
// from its last button to its first, each new link taking the one built before.
#pragma once

#include <QLabel>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <memory>
#include <string>
#include <vector>

#include "lib/common/vdQuestionHandler.h"  // TModalResult, mrOk ..
#include "lib/controls/commonObjectsVisual.h"
#include "lib/controls/infoPanelEx.h"
#include "lib/controls/vdDialogButtons.h"
#include "lib/controls/vdImageList.h"

namespace vd {

// ---- Flags -----------------------------------------------------------------------------------------------

inline constexpr int vdqNoSystemMenu = 1;  // no close box
inline constexpr int vdqMascot = 2;        // the mascot look
inline constexpr int vdqEscapeCloses = 4;  // Escape does what the close box does (else it presses a cancel button)

// ---- Pictures --------------------------------------------------------------------------------------------

// Where the pictures stand in their lists; -1 until the list is built. The mascot list and the 32-pixel list
// share the first four.
extern int imgDialogQuestion;
extern int imgDialogInformation;
extern int imgDialogWarning;
extern int imgDialogError;
extern int imgDialogMrYesToAll;
extern int imgDialogMrYes;
extern int imgDialogMrRetry;
extern int imgDialogMrOk;
extern int imgDialogMrNoToAll;
extern int imgDialogMrIgnore;
extern int imgDialogMrHelp;
extern int imgDialogMrCancelNoAbort;
extern int imgDialogMrAll;

// The picture lists, built on first use and kept for the rest of the process.
TvdImageList* getDialogImagesPobbin();  // the mascot, 81 × 98
TvdImageList* getDialogImages32();
TvdImageList* getDialogImages16();  // the button pictures
// Adds the picture of that resource name to the list and answers its index (the count before adding).
int addDialogImage(TvdImageList& list, const char* resourceName);
// A list's picture for an index variable; a null picture for none.
QPixmap getDialogImagePobbin(int index);
QPixmap getDialogImage32(int index);
// A new picture holding the list's picture; nullptr for none.
std::unique_ptr<QPixmap> createDialogPicturePobbin(int index);
std::unique_ptr<QPixmap> createDialogPicture32(int index);
// The mascot picture with flag bit 1, else the 32-pixel one.
std::unique_ptr<QPixmap> createDialogPictureByParams(int index, int flags);

// ---- The button chain ------------------------------------------------------------------------------------

// One link of a button chain. A link owns the rest of the chain.
class TvdQuestionButton {
 public:
  TvdQuestionButton(std::u16string caption, TModalResult modalResult, int imageIndex, TvdImageList* images,
                    std::unique_ptr<TvdQuestionButton> next);
  // No picture.
  TvdQuestionButton(std::u16string caption, TModalResult modalResult, std::unique_ptr<TvdQuestionButton> next);
  virtual ~TvdQuestionButton();
  TvdQuestionButton(const TvdQuestionButton&) = delete;
  TvdQuestionButton& operator=(const TvdQuestionButton&) = delete;

  int Index() const { return index_; }  // in the dialog's button list, once the dialog is built
  void SetIndex(int index) { index_ = index; }
  const std::u16string& Caption() const { return caption_; }
  TModalResult ModalResult() const { return modalResult_; }
  TvdImageList* Images() const { return images_; }
  int ImageIndex() const { return imageIndex_; }
  TvdQuestionButton* Next() const { return next_.get(); }
  // Whether an OK or Yes button may become the default button; true.
  bool AllowDefault() const { return allowDefault_; }
  // Whether the button has the focus when the dialog opens; false.
  bool Focused() const { return focused_; }

 protected:
  void SetImages(TvdImageList* images, int imageIndex);
  bool allowDefault_ = true;
  bool focused_ = false;

 private:
  int index_ = -1;
  std::u16string caption_;
  TModalResult modalResult_;
  QPointer<TvdImageList> images_;
  int imageIndex_ = -1;
  std::unique_ptr<TvdQuestionButton> next_;
};

// A link whose picture follows its modal result, from the 16-pixel button list.
class TvdQuestionButtonDefault : public TvdQuestionButton {
 public:
  TvdQuestionButtonDefault(std::u16string caption, TModalResult modalResult,
                           std::unique_ptr<TvdQuestionButton> next);
  // The picture's index in the button list for a modal result; -1 for none.
  static int ImageIndexFor(TModalResult modalResult);
  static std::unique_ptr<TvdQuestionButtonDefault> Create(std::u16string caption, TModalResult modalResult,
                                                          std::unique_ptr<TvdQuestionButton> next = nullptr);
  static std::unique_ptr<TvdQuestionButtonDefault> CreateEx(std::u16string caption, TModalResult modalResult,
                                                            bool allowDefault, bool focused,
                                                            std::unique_ptr<TvdQuestionButton> next = nullptr);
};

// ---- The speech bubble -----------------------------------------------------------------------------------

// Paints the mascot look's speech bubble, its tail pointing at the mascot on the left.
class TvdQuestionTextPanelPainter : public TInfoPanelPainter {
 public:
  using TInfoPanelPainter::TInfoPanelPainter;
  static std::unique_ptr<TInfoPanelPainter> Create(TInfoPanelEx& panel);
  QPainterPath GetBubblePath(const QRectF& frame);
  void PaintFrame(TGDIPlusCanvas& canvas) override;
};

// An info panel drawn as a speech bubble whatever its theme.
class TvdQuestionTextPanel : public TInfoPanelEx {
  Q_OBJECT

 public:
  explicit TvdQuestionTextPanel(QWidget* parent = nullptr);
  TInfoPanelPainterClass GetPainterClass(TInfoPanelTheme theme) const override;
};

// ---- The question ----------------------------------------------------------------------------------------

class TvdQuestion : public QObject {
  Q_OBJECT

 public:
  explicit TvdQuestion(QObject* owner = nullptr);
  ~TvdQuestion() override;

  const std::u16string& Caption() const { return caption_; }  // "Message" at first
  void SetCaption(const std::u16string& caption);
  const std::u16string& Text() const { return text_; }
  void SetText(const std::u16string& text);
  // The caller keeps the picture; it is copied when the dialog is built.
  const QPixmap* Picture() const { return picture_; }
  void SetPicture(const QPixmap* picture) { picture_ = picture; }
  // A list whose picture at ImageIndex stands in for Picture.
  TvdImageList* ImageList() const { return imageList_; }
  void SetImageList(TvdImageList* list);
  int ImageIndex() const { return imageIndex_; }
  void SetImageIndex(int index) { imageIndex_ = index; }

  // Appends a button to the dialog's button list and answers its index.
  int AddButton(const std::u16string& caption, TModalResult modalResult, TvdImageList* images, int imageIndex);
  // Builds the dialog from the chain (which stays the caller's) and shows it modally over the owner;
  // answers the modal result of the button pressed.
  TModalResult Execute(QWidget* owner, TvdQuestionButton* buttons, int flags);

  // The parts of the built dialog (null before Execute); for the program's screenshots and tests.
  TvdCustomForm* Form() const { return form_; }
  const std::vector<TvdDialogButton*>& Buttons() const { return buttons_; }
  QWidget* PictureControl() const { return pictureControl_; }
  QWidget* TextControl() const { return textControl_; }
  QWidget* Gradient() const { return gradient_; }

 private:
  void Build(TvdQuestionButton* buttons, int flags);
  void PlaceText();

  std::u16string caption_ = u"Message";
  std::u16string text_;
  const QPixmap* picture_ = nullptr;
  QPointer<TvdImageList> imageList_;
  int imageIndex_ = -1;
  std::vector<TvdDialogButton*> buttons_;
  QPointer<TvdCustomForm> form_;
  QPointer<QLabel> pictureControl_;
  QPointer<QWidget> textControl_;
  QPointer<QWidget> gradient_;
};

// ---- Entry routines --------------------------------------------------------------------------------------
// Each answers the modal result of the button pressed and frees the chain; the owner may be nullptr. An
// empty chain gives one "OK" button.

TModalResult vdQuestion(const std::u16string& caption, const std::u16string& text,
                        std::unique_ptr<TvdQuestionButton> buttons, QWidget* owner, int flags);
// Caption "Question", question picture.
TModalResult vdAsk(const std::u16string& text, std::unique_ptr<TvdQuestionButton> buttons, QWidget* owner,
                   int flags);
// Caption "Error", error picture.
TModalResult vdError(const std::u16string& text, std::unique_ptr<TvdQuestionButton> buttons, QWidget* owner,
                     int flags);
// Caption "Information", information picture.
TModalResult vdInformation(const std::u16string& text, std::unique_ptr<TvdQuestionButton> buttons,
                           QWidget* owner, int flags);
TModalResult vdQuestionWithPicture(const std::u16string& caption, const std::u16string& text,
                                   const QPixmap* picture, std::unique_ptr<TvdQuestionButton> buttons,
                                   QWidget* owner, int flags);

}  // namespace vd

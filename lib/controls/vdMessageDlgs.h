// The program's message box: a dialog built in code with an optional system icon, a bold main text, an
// optional second text in normal weight and a centred row of buttons chosen from a set, laid out in dialog
// units of its font. Call vdMessageDlg; the file dialogs, the video player and the exception dialog use it.
#pragma once

#include <QFontMetrics>
#include <QLabel>
#include <QSize>
#include <cstdint>
#include <string>

#include "lib/controls/commonObjectsVisual.h"
#include "lib/controls/vdDialogButtons.h"

namespace vd {

enum TMsgDlgType : uint8_t { mtWarning = 0, mtError = 1, mtInformation = 2, mtConfirmation = 3, mtCustom = 4 };

// The button kinds in creation order.
enum TMsgDlgBtn : uint8_t {
  mbYes = 0,
  mbNo = 1,
  mbOK = 2,
  mbCancel = 3,
  mbAbort = 4,
  mbRetry = 5,
  mbIgnore = 6,
  mbAll = 7,
  mbNoToAll = 8,
  mbYesToAll = 9,
  mbHelp = 10
};
inline constexpr int kMsgDlgBtnCount = 11;

// A set of button kinds: bit n for the kind of value n (so 4 is OK alone).
using TMsgDlgButtons = uint16_t;
inline constexpr TMsgDlgButtons msgDlgButton(TMsgDlgBtn kind) { return static_cast<TMsgDlgButtons>(1u << kind); }
inline constexpr bool hasMsgDlgButton(TMsgDlgButtons buttons, TMsgDlgBtn kind) {
  return (buttons & msgDlgButton(kind)) != 0;
}
inline constexpr TMsgDlgButtons mbYesNo = msgDlgButton(mbYes) | msgDlgButton(mbNo);
inline constexpr TMsgDlgButtons mbYesNoCancel = mbYesNo | msgDlgButton(mbCancel);
inline constexpr TMsgDlgButtons mbOKCancel = msgDlgButton(mbOK) | msgDlgButton(mbCancel);
inline constexpr TMsgDlgButtons mbAbortRetryIgnore =
    msgDlgButton(mbAbort) | msgDlgButton(mbRetry) | msgDlgButton(mbIgnore);

// The base of the message dialog's form; nothing of its own.
class TvdCustomDialogForm : public TvdForm {
  Q_OBJECT

 public:
  explicit TvdCustomDialogForm(QWidget* owner = nullptr) : TvdForm(owner) {}
};

// The message dialog's form: a window of the application (no taskbar entry of its own) that keeps its main
// text's label.
class TvdDialogForm : public TvdCustomDialogForm {
  Q_OBJECT

 public:
  explicit TvdDialogForm(QWidget* owner = nullptr);
  QLabel* Message = nullptr;
};

// What the buttons of one dialog share.
struct TMessageDialogButtons {
  int width = 0;
  int height = 0;
  TMsgDlgBtn defaultKind = mbOK;
  TMsgDlgBtn cancelKind = mbCancel;
};

// The average width of the 52 letters A-Z and a-z, and the text height, in the font.
QSize GetAveCharSize(const QFontMetrics& canvas);

// A button of the kind (name, caption, modal result, picture of the DialogButtonImages hook) on the form at
// (x, y), default or cancel when it is that kind. "Help" answers nothing and does nothing.
TvdDialogButton* CreateButton(TMsgDlgBtn kind, TvdDialogForm& form, int x, int y,
                              const TMessageDialogButtons& buttons);

// Builds the dialog; the caller frees it (TvdCustomForm::Free). The help context is not used.
TvdDialogForm* vdCreateMessageDialog(const std::u16string& message, const std::u16string& secondMessage,
                                     TMsgDlgType type, int helpContext, TMsgDlgButtons buttons);
// Shows the dialog modally with its left at x (when x >= 0) and its top at y (when y >= 0), centred on the
// screen when both are negative; frees it and answers the modal result. The help context and file are not
// used.
int vdMessageDlgPosHelp(const std::u16string& message, const std::u16string& secondMessage, TMsgDlgType type,
                        TMsgDlgButtons buttons, int helpContext, int x, int y, const std::u16string& helpFileName);
int vdMessageDlg(const std::u16string& message, const std::u16string& secondMessage, TMsgDlgType type,
                 TMsgDlgButtons buttons, int helpContext);
// The text in normal weight under an empty main text.
int vdMessageDlg(const std::u16string& text, TMsgDlgType type, TMsgDlgButtons buttons, int helpContext);
int vdMessageDlg(const std::u16string& text, TMsgDlgType type, TMsgDlgButtons buttons);

}  // namespace vd

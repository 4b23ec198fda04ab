/*
 * Builds a message box in code, runs it modally and returns what ShowModal answers. The
 * vdMessageDlg overloads end in vdMessageDlgPosHelp, which has vdCreateMessageDialog build the
 * form, moves it if asked and shows it. Building measures the button captions and both texts
 * first, derives the window size from them, and only then places icon, labels and buttons at
 * computed coordinates, so a changed margin must be changed in the size and in the placement
 * alike. Measured button widths are shared by all dialogs of the process.
 */
#include "lib/controls/vdMessageDlgs.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <algorithm>
#include <array>

#include "lib/controls/vdFormPtr.h"
#include "lib/controls/vdGraphicsTypes.h"

namespace vd {
namespace {

struct ButtonKind {
  const char* name;
  const char16_t* caption;
  int imageIndex;
  TModalResult modalResult;
};

// Indexed by the TMsgDlgBtn value, so the rows must stay in the order of that enum: mbCancel is 3
// and finds the fourth row. A picture index of 0 adds no picture width when the button is
// measured.
constexpr std::array<ButtonKind, kMsgDlgBtnCount> kButtonKinds = {{
    {"Yes", u"&Yes", 3, mrYes},
    {"No", u"&No", 2, mrNo},
    {"OK", u"OK", 3, mrOk},
    {"Cancel", u"Cancel", 6, mrCancel},
    {"Abort", u"&Abort", 0, mrAbort},
    {"Retry", u"&Retry", 0, mrRetry},
    {"Ignore", u"&Ignore", 0, mrIgnore},
    {"All", u"&All", 0, mrAll},
    {"NoToAll", u"N&o to All", 0, mrNoToAll},
    {"YesToAll", u"Yes to &All", 0, mrYesToAll},
    {"Help", u"&Help", 81, mrNone},
}};

// Measured once per process and kind; 0 until then.
std::array<int, kMsgDlgBtnCount> buttonWidths{};

// A custom dialog has no caption of its own and takes the application's display name.
std::u16string dialogCaption(TMsgDlgType type) {
  switch (type) {
    case mtWarning: return u"Warning";
    case mtError: return u"Error";
    case mtInformation: return u"Information";
    case mtConfirmation: return u"Confirm";
    case mtCustom: break;
  }
  return QGuiApplication::applicationDisplayName().toStdU16String();
}

bool hasIcon(TMsgDlgType type) { return type != mtCustom; }

QIcon dialogIcon(const QWidget& form, TMsgDlgType type) {
  switch (type) {
    case mtWarning: return form.style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, &form);
    case mtError: return form.style()->standardIcon(QStyle::SP_MessageBoxCritical, nullptr, &form);
    case mtInformation: return form.style()->standardIcon(QStyle::SP_MessageBoxInformation, nullptr, &form);
    case mtConfirmation: return form.style()->standardIcon(QStyle::SP_MessageBoxQuestion, nullptr, &form);
    case mtCustom: break;
  }
  return QIcon();
}

// Without a primary screen a size of 1024 by 768 stands in, so the wrapping widths and the
// centring still have something to work with.
QRect screenRect() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->geometry() : QRect(0, 0, 1024, 768);
}

// A text's size word-wrapped within the width, tabs expanded; nothing for an empty text.
QSize wrappedSize(const QFont& font, const std::u16string& text, int width) {
  if (text.empty()) return QSize(0, 0);
  const QFontMetrics metrics(font);
  // The rectangle's height of 0 does not limit the result: the bounding rectangle grows downwards
  // by as many lines as wrapping needs. The width is kept at 1 or more.
  const QRect bounds = metrics.boundingRect(QRect(0, 0, std::max(1, width), 0),
                                            Qt::TextWordWrap | Qt::TextExpandTabs, QString::fromStdU16String(text));
  return bounds.size();
}

QLabel* textLabel(TvdDialogForm& form, const char* name, const std::u16string& text, bool bold) {
  auto* label = new QLabel(&form);
  label->setObjectName(QString::fromLatin1(name));
  label->setTextFormat(Qt::PlainText);  // what a server or a file said is never read as markup
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);  // the reading start: right in a right-to-left form
  // Starts from the form's font and changes only the weight, so the label wraps just as
  // wrappedSize measured it; a different font here would cut off text or leave gaps.
  QFont font = form.font();
  font.setBold(bold);
  label->setFont(font);
  label->setText(QString::fromStdU16String(text));
  return label;
}

}  // namespace

TvdDialogForm::TvdDialogForm(QWidget* owner) : TvdCustomDialogForm(owner) {
  // A window of the application's: with an owner it has no taskbar entry of its own.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
}

QSize GetAveCharSize(const QFontMetrics& canvas) {
  static const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  return QSize(canvas.horizontalAdvance(letters) / 52, canvas.height());
}

TvdDialogButton* CreateButton(TMsgDlgBtn kind, TvdDialogForm& form, int x, int y,
                              const TMessageDialogButtons& buttons) {
  // The kind is used as an index without a check, so it must be one of the enum's values.
  const ButtonKind& info = kButtonKinds[kind];
  auto* button = new TvdDialogButton(&form);
  button->setObjectName(QString::fromLatin1(info.name));
  button->SetCaption(info.caption);
  button->SetModalResult(info.modalResult);
  // The hook may be unset; the button then gets no picture list but still its index.
  if (DialogButtonImages) button->SetImages(DialogButtonImages());
  button->SetImageIndex(info.imageIndex);
  button->SetDefault(kind == buttons.defaultKind);
  button->SetCancel(kind == buttons.cancelKind);
  button->setGeometry(x, y, buttons.width, buttons.height);
  return button;
}

TvdDialogForm* vdCreateMessageDialog(const std::u16string& message, const std::u16string& secondMessage,
                                     TMsgDlgType type, int /*helpContext*/, TMsgDlgButtons buttons) {
  // 1. The form and its dialog units.
  auto* form = vdCreateForm<TvdDialogForm>(QApplication::activeWindow());
  form->setLayoutDirection(QGuiApplication::layoutDirection());
  form->setFont(QFont(QStringLiteral("Tahoma"), 8));
  form->setSizeGripEnabled(false);
  installDialogKeys(form);
  // Margins and gaps are dialog units: a quarter of the average letter width across, an eighth of
  // the text height down. With letters 6 wide and 16 high, the margin of 8 units becomes 8 * 6 / 4
  // = 12 pixels across and 8 * 16 / 8 = 16 down.
  const QSize units = GetAveCharSize(QFontMetrics(form->font()));
  const int horzMargin = MulDiv(8, units.width(), 4);
  const int vertMargin = MulDiv(8, units.height(), 8);
  const int horzSpacing = MulDiv(10, units.width(), 4);
  const int vertSpacing = MulDiv(10, units.height(), 8);
  const int buttonSpacing = MulDiv(4, units.width(), 4);
  const int helpGap = MulDiv(20, units.width(), 4);

  // 2. Button width: the widest caption of the set, at least 75 units.
  TMessageDialogButtons row;
  row.width = MulDiv(75, units.width(), 4);
  row.height = MulDiv(15, units.height(), 8);
  const QFontMetrics metrics(form->font());
  const TvdImageList* images = DialogButtonImages ? DialogButtonImages() : nullptr;
  int count = 0;
  for (int kind = 0; kind < kMsgDlgBtnCount; ++kind) {
    if (!hasMsgDlgButton(buttons, static_cast<TMsgDlgBtn>(kind))) continue;
    ++count;
    // A width is measured only the first time its kind is used, with the picture list present at
    // that moment; a list supplied later does not widen it.
    if (buttonWidths[kind] == 0) {
      const QString caption = QString::fromStdU16String(kButtonKinds[kind].caption);
      int width = metrics.size(Qt::TextSingleLine | Qt::TextShowMnemonic, caption).width() + 8;
      if (kButtonKinds[kind].imageIndex != 0 && images != nullptr) width += images->Width();
      buttonWidths[kind] = width;
    }
    // All buttons of a row share the widest width, so one long caption widens its neighbours too.
    row.width = std::max(row.width, buttonWidths[kind]);
  }

  // 3. The row of buttons.
  int rowWidth = count > 0 ? count * row.width + (count - 1) * buttonSpacing : 0;
  if (hasMsgDlgButton(buttons, mbHelp)) rowWidth += helpGap;

  // 4.-7. The texts and the size of the window.
  const int iconWidth = hasIcon(type) ? horzSpacing + 32 : 0;
  const QRect screen = screenRect();
  QFont bold = form->font();
  bold.setBold(true);
  // Measured in bold because the label shows it in bold; it wraps at half the screen's width.
  const QSize messageSize = wrappedSize(bold, message, screen.width() / 2);
  int width = std::max(iconWidth + messageSize.width(), rowWidth);
  // The second text may use the room beside the icon that the main text or the buttons already
  // claim, and at least a third of the screen, so it does not wrap earlier than needed.
  const QSize secondSize =
      wrappedSize(form->font(), secondMessage, std::max(screen.width() / 3, width - iconWidth));
  if (!secondMessage.empty()) width = std::max(width, secondSize.width() + iconWidth + horzSpacing);
  const int clientWidth = width + 2 * horzMargin;
  // A one-line message still reserves the 32 pixels of the icon beside it.
  const int textHeight = hasIcon(type) ? std::max(messageSize.height(), 32) : messageSize.height();
  // Has to agree with the placement below: the buttons start after the texts, two vertical margins
  // and one spacing, which leaves one spacing under them.
  const int clientHeight = textHeight + secondSize.height() + row.height + 2 * vertSpacing + 2 * vertMargin;
  form->setFixedSize(clientWidth, clientHeight);

  // 8. Centred, captioned by its type.
  form->move(screen.x() + (screen.width() - clientWidth) / 2, screen.y() + (screen.height() - clientHeight) / 2);
  form->setWindowTitle(QString::fromStdU16String(dialogCaption(type)));

  // 9. The icon.
  if (hasIcon(type)) {
    auto* image = new QLabel(form);
    image->setObjectName(QStringLiteral("Image"));
    image->setGeometry(horzMargin, vertMargin, 32, 32);
    image->setPixmap(dialogIcon(*form, type).pixmap(32, 32));
  }

  // 10. The main text, flush with the reading start.
  form->Message = textLabel(*form, "Message", message, true);
  // setGeometry takes plain left-based coordinates that Qt does not mirror, so the left edges for
  // a right-to-left form are worked out by hand from the right side.
  const bool rightToLeft = form->Message->layoutDirection() == Qt::RightToLeft;
  const int messageLeft =
      rightToLeft ? clientWidth - horzMargin - iconWidth - messageSize.width() : horzMargin + iconWidth;
  form->Message->setGeometry(messageLeft, vertMargin, messageSize.width(), messageSize.height());

  // 11. The second text.
  if (!secondMessage.empty()) {
    QLabel* second = textLabel(*form, "SecondMessage", secondMessage, false);
    const int secondLeft = rightToLeft ? clientWidth - horzMargin - iconWidth - horzSpacing - secondSize.width()
                                       : horzMargin + iconWidth + horzSpacing;
    // QRect::bottom() is the last row inside the rectangle, so 1 is added to reach the first row
    // below the main text.
    second->setGeometry(secondLeft, form->Message->geometry().bottom() + 1 + vertSpacing, secondSize.width(),
                        secondSize.height());
  }

  // 12. Default and cancel buttons.
  row.defaultKind = hasMsgDlgButton(buttons, mbOK) ? mbOK : hasMsgDlgButton(buttons, mbYes) ? mbYes : mbRetry;
  row.cancelKind = hasMsgDlgButton(buttons, mbCancel) ? mbCancel : hasMsgDlgButton(buttons, mbNo) ? mbNo : mbOK;

  // 13. The buttons, centred below the texts.
  const int y = textHeight + secondSize.height() + 2 * vertMargin + vertSpacing;
  int x = (clientWidth - rowWidth) / 2;
  for (int kind = 0; kind < kMsgDlgBtnCount; ++kind) {
    if (!hasMsgDlgButton(buttons, static_cast<TMsgDlgBtn>(kind))) continue;
    CreateButton(static_cast<TMsgDlgBtn>(kind), *form, x, y, row);
    x += row.width + buttonSpacing;
  }
  return form;
}

int vdMessageDlgPosHelp(const std::u16string& message, const std::u16string& secondMessage, TMsgDlgType type,
                        TMsgDlgButtons buttons, int helpContext, int x, int y,
                        const std::u16string& /*helpFileName*/) {
  // The pointer owns the form and releases it on return, after ShowModal has delivered its result.
  const TvdFormPtr<TvdDialogForm> form(vdCreateMessageDialog(message, secondMessage, type, helpContext, buttons));
  if (x >= 0) form->move(x, form->y());
  if (y >= 0) form->move(form->x(), y);
  return form->ShowModal();
}

int vdMessageDlg(const std::u16string& message, const std::u16string& secondMessage, TMsgDlgType type,
                 TMsgDlgButtons buttons, int helpContext) {
  return vdMessageDlgPosHelp(message, secondMessage, type, buttons, helpContext, -1, -1, u"");
}

int vdMessageDlg(const std::u16string& text, TMsgDlgType type, TMsgDlgButtons buttons, int helpContext) {
  return vdMessageDlg(u"", text, type, buttons, helpContext);
}

int vdMessageDlg(const std::u16string& text, TMsgDlgType type, TMsgDlgButtons buttons) {
  return vdMessageDlg(text, type, buttons, 0);
}

}  // namespace vd

// The question beside the notification area: a borderless, always-on-top balloon in the tool-tip colour
// with a picture, a text, "Yes" and "No" buttons and a small close glyph, whose pointed tail touches a
// screen point. The installer asks with it whether to install the downloaded updates now; the answer goes
// back as message 15000 (wParam 1 yes, 0 no). It never takes the keyboard from what the person is doing: it
// shows without being activated, hands back an activation it did not ask for, and its keys (Alt+Y, Alt+N, Enter
// for "Yes", Escape for the close glyph) answer only once the person has brought it forward, by a click on it or
// on the notification icon (BringForward) or by choosing it in the desktop's window switcher, taskbar or pager,
// and until they turn to another window. So that the keyboard can reach it, it is an ordinary window that the
// switcher and the taskbar list, titled with the question. A click on a button answers at once. Find the point with
// GetPosVDTray, show it with ShowCoolHintHere, and take it away with CloseCoolHint.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QRect>

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "lib/controls/commonObjectsVisual.h"

class QPushButton;
class QWindow;

namespace vd {

class TvdImageList;

inline constexpr unsigned kCoolHintAnswerMessage = 15000;

// Receives the answer as a window's handler receives a sent message: at once, on the user-interface thread.
using TCoolHintReceiver = std::function<void(unsigned message, std::uintptr_t wParam, std::intptr_t lParam)>;

// Whom the hint answers, and so which buttons it has.
class TCoolHintTarget {
 public:
  enum class Kind : uint8_t { okOnly, noButtons, window };
  // One "Ok" button; nothing is sent.
  static TCoolHintTarget OkOnly() { return TCoolHintTarget(Kind::okOnly, nullptr); }
  // No buttons; only the close glyph ends it.
  static TCoolHintTarget NoButtons() { return TCoolHintTarget(Kind::noButtons, nullptr); }
  // "Yes" and "No"; the receiver gets message 15000 with wParam 1 for "Yes" and 0 for "No", lParam 0.
  static TCoolHintTarget Window(TCoolHintReceiver receiver) {
    return TCoolHintTarget(Kind::window, std::move(receiver));
  }

  Kind kind() const { return kind_; }
  const TCoolHintReceiver& receiver() const { return receiver_; }

 private:
  TCoolHintTarget(Kind kind, TCoolHintReceiver receiver) : kind_(kind), receiver_(std::move(receiver)) {}
  Kind kind_;
  TCoolHintReceiver receiver_;
};

// A picture that tells when the pointer comes and goes.
class TMImage : public QLabel {
  Q_OBJECT

 public:
  explicit TMImage(QWidget* parent = nullptr) : QLabel(parent) {}

  std::function<void(TMImage* sender)> OnMouseEnter;
  std::function<void(TMImage* sender)> OnMouseLeave;
  std::function<void(TMImage* sender)> OnMouseDown;
  std::function<void(TMImage* sender)> OnClick;

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
};

class TCoolHintForm : public TvdForm {
  Q_OBJECT

 public:
  // 257 x 92, the picture, the text, the buttons and the close glyph; closing is refused until a button
  // was clicked.
  explicit TCoolHintForm(QWidget* owner = nullptr);

  void SetTarget(TCoolHintTarget target) { target_ = std::move(target); }
  const TCoolHintTarget& Target() const { return target_; }

  // Places the hint for the screen point (x, y) with the text (in the system code page) and the list's
  // picture at the index, and shows it without taking the focus.
  void ShowAt(int x, int y, int imageIndex, TvdImageList* images, const std::string& text);
  // The person asked for the hint (a click on it or on the notification icon, or through the desktop): it comes
  // to the front, takes the keyboard, and its keys answer from now on.
  void BringForward();
  // Whether the person has brought the hint forward (and not turned away since).
  bool BroughtForward() const { return broughtForward_; }

  // The quadrant of the screen the point lies in: 0 top left, 1 top right, 2 bottom left, 3 bottom right.
  int Quadrant() const { return quadrant_; }
  // The tail's base, tip and second base, and the balloon's rounded rectangle (left, top, right, bottom),
  // in the window's coordinates.
  const std::array<QPoint, 3>& Tail() const { return tail_; }
  const QRect& Balloon() const { return balloon_; }
  bool ClosingAllowed() const { return closingAllowed_; }

  QWidget* Panel1() const { return panel_; }
  QLabel* Image1() const { return image_; }
  QLabel* Label1() const { return label_; }
  QPushButton* SpTBXYes() const { return yes_; }
  QPushButton* SpTBXNo() const { return no_; }
  TMImage* CloseGlyph() const { return closeGlyph_; }

  void SpTBXYesClick();
  void SpTBXNoClick();

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void answer(std::uintptr_t wParam);
  void shapeFor(int quadrant);
  void layoutChildren();
  void acceptFocus(bool accept);
  void handBackActivation();

  TCoolHintTarget target_ = TCoolHintTarget::OkOnly();
  std::array<QPoint, 3> tail_{};
  QRect balloon_;
  int panelTop_ = 19;
  int halfScreenWidth_ = 0;
  int halfScreenHeight_ = 0;
  int quadrant_ = 0;
  bool closingAllowed_ = false;
  bool placing_ = false;
  bool rightToLeft_ = false;
  bool broughtForward_ = false;
  // How long the window system has to answer a request to bring the hint forward, and the request that waits for
  // its answer (0: none).
  static constexpr int kActivationAnswerMs = 5000;
  quint64 activationRequest_ = 0;
  // The window that had the keyboard before the hint showed (or last, while it shows), which gets back an
  // activation the hint did not ask for.
  QPointer<QWindow> typingWindow_;
  QWidget* panel_ = nullptr;
  QLabel* image_ = nullptr;
  QLabel* label_ = nullptr;
  QPushButton* yes_ = nullptr;
  QPushButton* no_ = nullptr;
  TMImage* closeGlyph_ = nullptr;
};

// A screen point next to the notification icons: beside the desktop's panel (the part of the screen outside
// the work area), at the icons when their place is known, else at the panel's end on the reading side.
// Without a panel: beside the icons when their place is known, else the work area's bottom right corner
// (bottom left in right-to-left reading).
QPoint GetPosVDTray(const QRect& notificationIcons = QRect());
// The same for a given screen, work area and icon place (empty when unknown).
QPoint GetPosVDTrayOn(const QRect& screen, const QRect& workArea, const QRect& notificationIcons);

// Shows the hint at the point unless a window of the application shows (a hidden or background run asks
// this way only; the notification icon's own window does not count); answers the hint, which it also keeps as
// the current one, or nil.
TCoolHintForm* ShowCoolHintHere(TCoolHintTarget target, int x, int y, int imageIndex, TvdImageList* images,
                                 const std::string& text);
// The hint shown last, while it lives.
TCoolHintForm* CurrentCoolHint();
// Closes the current hint whatever was answered and frees it once control returns to the event loop.
void CloseCoolHint();

}  // namespace vd

/*
 * Shows real message boxes and answers them from inside their own event loop. Asking blocks the
 * caller until the box closes, so a TBoxDriver is built beforehand; its timer fires within that
 * loop, finds the visible box and runs the scripted steps on it. A step clicks, sends a key,
 * closes the box or checks its look, and the answer that comes back is then compared. A driver has
 * to stay alive until the question returns.
 */
#include "lib/common/ui/vdQtQuestionHandler.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lib/common/tools.h"

namespace vd {
namespace {

std::string narrow(const QString& text) { return text.toStdString(); }

// A dialog is a window even when it has a parent, so the top-level list contains boxes with and
// without an owner.
QMessageBox* visibleMessageBox() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* box = qobject_cast<QMessageBox*>(widget); box != nullptr && box->isVisible()) return box;
  }
  return nullptr;
}

// The whole caption must match, mnemonic ampersand included: "Yes" does not find "&Yes".
QAbstractButton* buttonWithText(QMessageBox& box, const QString& text) {
  for (QAbstractButton* button : box.buttons()) {
    if (button->text() == text) return button;
  }
  return nullptr;
}

// sendEvent delivers straight to the box and returns once it is handled, so keyboard focus plays
// no part.
void pressKey(QMessageBox& box, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(&box, &press);
}

// Waits (inside the dialog's own event loop) for the message box to show and then hands it to `steps`, one
// step per turn of the event loop, so that a step that should leave the box open can be checked by the next.
// Gives up after a few seconds, closing whatever box is up, so that a fault fails the test instead of hanging.
class TBoxDriver {
 public:
  using Step = std::function<void(QMessageBox&)>;
  explicit TBoxDriver(std::vector<Step> steps) : steps_(std::move(steps)) {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    timer_.start();
  }
  // Counts steps started, not completed: it is already true while the last step runs.
  bool finished() const { return next_ == steps_.size(); }
  // Turns null when the box is deleted, which lets a test check that the box is gone after the
  // answer.
  QPointer<QMessageBox> box;

 private:
  void tick() {
    // 500 ticks of 10ms are about five seconds, counted from construction. Closing the box ends
    // its event loop, so the blocked question can return.
    if (++ticks_ > 500) {
      timer_.stop();
      ADD_FAILURE() << "no message box came up, or it did not close";
      if (auto* open = visibleMessageBox()) open->done(0);
      return;
    }
    QMessageBox* open = visibleMessageBox();
    // A driver with no steps left ignores further boxes, so a second driver can work while the
    // first is still ticking.
    if (open == nullptr || finished()) return;
    box = open;
    // The index moves on before the step runs, so a tick arriving during the step cannot start the
    // same step again.
    steps_[next_++](*open);
  }

  std::vector<Step> steps_;
  size_t next_ = 0;
  int ticks_ = 0;
  QTimer timer_;
};

// Keeps only the pointer, so the text must outlive the step; string literals do. If the button is
// missing, the assertion leaves just this lambda and the box stays up until the driver's time
// limit.
TBoxDriver::Step clickButton(const char* text) {
  return [text](QMessageBox& box) {
    QAbstractButton* button = buttonWithText(box, QString::fromUtf8(text));
    ASSERT_NE(button, nullptr) << "no button " << text;
    button->click();
  };
}

TBoxDriver::Step pressEscape() { return [](QMessageBox& box) { pressKey(box, Qt::Key_Escape); }; }
TBoxDriver::Step pressEnter() { return [](QMessageBox& box) { pressKey(box, Qt::Key_Return); }; }
TBoxDriver::Step closeBox() { return [](QMessageBox& box) { box.close(); }; }
TBoxDriver::Step expectStillOpen() {
  return [](QMessageBox& box) { EXPECT_TRUE(box.isVisible()) << "the box closed without an answer"; };
}

// The default is No, which is neither the first button nor Cancel, so an Enter that picked the
// first button or the cancel result would be noticed.
TQuestion yesNoCancel(int cancelResult) {
  TQuestion question;
  question.id = "test.yesNoCancel";
  question.kind = TQuestionKind::question;
  question.caption = u"Confirmation";
  question.text = u"Save the changes?";
  question.buttons = {{u"&Yes", mrYes}, {u"&No", mrNo}, {u"Cancel", mrCancel}};
  question.defaultResult = mrNo;
  question.cancelResult = cancelResult;
  return question;
}

// One script and the answer it must lead to. A cancelResult of mrNone makes a question that Escape
// and the close box cannot dismiss, so those cases need a later click to end.
struct AnswerCase {
  const char* why;
  int cancelResult;
  std::vector<TBoxDriver::Step> steps;
  int expected;
};

TEST(QtQuestionHandlerTest, AnswersTheResultOfTheButtonPressed) {
  const std::vector<AnswerCase> cases = {
      {"a button answers its own result", mrCancel, {clickButton("&Yes")}, mrYes},
      {"the result is the button's, not its position", mrCancel, {clickButton("&No")}, mrNo},
      {"Escape answers the cancel result", mrCancel, {pressEscape()}, mrCancel},
      {"the close box answers the cancel result", mrCancel, {closeBox()}, mrCancel},
      {"Enter presses the default button", mrCancel, {pressEnter()}, mrNo},
      {"the cancel result need not be Cancel", mrNo, {pressEscape()}, mrNo},
      {"without a cancel result Escape does nothing", mrNone,
       {pressEscape(), expectStillOpen(), clickButton("Cancel")}, mrCancel},
      {"without a cancel result the close box does nothing", mrNone,
       {closeBox(), expectStillOpen(), clickButton("&Yes")}, mrYes},
  };
  TQtQuestionHandler handler;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // A fresh driver for each case, because its step index and tick count are not reset.
    TBoxDriver driver(c.steps);
    EXPECT_EQ(handler.ask(yesNoCancel(c.cancelResult)), c.expected);
    EXPECT_TRUE(driver.finished());
    EXPECT_TRUE(driver.box.isNull()) << "the box outlived the question";
  }
}

TEST(QtQuestionHandlerTest, ShowsTheQuestionAsAModalBoxOverTheActiveWindow) {
  QWidget owner;
  owner.show();
  // The box is expected to take the active window as its parent, so the test stops here if
  // activation did not work.
  QApplication::setActiveWindow(&owner);
  ASSERT_EQ(QApplication::activeWindow(), &owner);

  TQuestion question;
  question.id = "test.look";
  question.kind = TQuestionKind::warning;
  question.caption = u"Vendalore Update";
  question.text = u"<b>Close</b> the client?";
  question.detail = u"Unsaved work in <a href=\"http://example.com\">open forms</a> is lost.";
  question.buttons = {{u"&Retry", mrRetry}, {u"&Ignore", mrIgnore}, {u"&Abort", mrAbort}};
  question.defaultResult = mrIgnore;
  question.cancelResult = mrAbort;

  // The look is checked inside the step because the box no longer exists once ask returns.
  TBoxDriver driver({[&](QMessageBox& box) {
    EXPECT_EQ(box.parentWidget(), &owner);
    EXPECT_TRUE(box.isModal());
    EXPECT_EQ(box.windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(box.icon(), QMessageBox::Warning);
    EXPECT_EQ(narrow(box.windowTitle()), "Vendalore Update");
    EXPECT_EQ(narrow(box.text()), "<b>Close</b> the client?");
    EXPECT_EQ(box.textFormat(), Qt::PlainText) << "outside text must not be read as markup";
    EXPECT_EQ(narrow(box.informativeText()), "Unsaved work in <a href=\"http://example.com\">open forms</a> is lost.");
    // QMessageBox has no accessor for the format of its informative text, so the label is fetched
    // by the object name Qt gives it.
    auto* detail = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->textFormat(), Qt::PlainText);
    EXPECT_FALSE(detail->openExternalLinks());
    std::vector<std::string> captions;
    for (QAbstractButton* button : box.buttons()) captions.push_back(narrow(button->text()));
    EXPECT_EQ(captions, (std::vector<std::string>{"&Retry", "&Ignore", "&Abort"}));
    ASSERT_NE(box.defaultButton(), nullptr);
    EXPECT_EQ(narrow(box.defaultButton()->text()), "&Ignore");
    ASSERT_NE(box.escapeButton(), nullptr);
    EXPECT_EQ(narrow(box.escapeButton()->text()), "&Abort");
    EXPECT_EQ(box.layoutDirection(), Qt::LeftToRight);
    box.escapeButton()->click();
  }});
  EXPECT_EQ(TQtQuestionHandler().ask(question), mrAbort);
  EXPECT_TRUE(driver.finished());
  EXPECT_TRUE(owner.findChildren<QMessageBox*>().isEmpty()) << "the box is still a child of its owner";
}

TEST(QtQuestionHandlerTest, KindGivesTheIcon) {
  const std::vector<std::pair<TQuestionKind, QMessageBox::Icon>> cases = {
      {TQuestionKind::none, QMessageBox::NoIcon},
      {TQuestionKind::information, QMessageBox::Information},
      {TQuestionKind::question, QMessageBox::Question},
      {TQuestionKind::warning, QMessageBox::Warning},
      {TQuestionKind::error, QMessageBox::Critical},
  };
  for (const auto& [kind, icon] : cases) {
    TQuestion question = yesNoCancel(mrCancel);
    question.kind = kind;
    // C++17 does not allow a lambda to capture a structured binding by name; the initializer makes
    // a copy instead.
    TBoxDriver driver({[icon = icon](QMessageBox& box) {
      EXPECT_EQ(box.icon(), icon);
      box.escapeButton()->click();
    }});
    EXPECT_EQ(TQtQuestionHandler().ask(question), mrCancel);
  }
}

TEST(QtQuestionHandlerTest, ReadsRightToLeftWhenTheApplicationDoes) {
  QApplication::setLayoutDirection(Qt::RightToLeft);
  TBoxDriver driver({[](QMessageBox& box) {
    EXPECT_EQ(box.layoutDirection(), Qt::RightToLeft);
    box.escapeButton()->click();
  }});
  const int answer = TQtQuestionHandler().ask(yesNoCancel(mrCancel));
  // The direction belongs to the whole application, and another test expects left to right, so it
  // is put back before the answer is checked.
  QApplication::setLayoutDirection(Qt::LeftToRight);
  EXPECT_EQ(answer, mrCancel);
}

TEST(QtQuestionHandlerTest, AQuestionFromAWorkerThreadIsShownOnTheUserInterfaceThread) {
  QThread* boxThread = nullptr;
  TBoxDriver driver({[&](QMessageBox& box) {
    boxThread = box.thread();
    clickButton("&Yes")(box);
  }});
  int answer = mrNone;
  std::unique_ptr<QThread> worker(QThread::create([&] { answer = TQtQuestionHandler().ask(yesNoCancel(mrCancel)); }));
  QEventLoop loop;
  // Connected before the start, so a worker that ends quickly cannot finish unnoticed.
  QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
  worker->start();
  // The box and the driver's timer both need this thread's event loop. Calling wait() here at once
  // would block it while the worker still waits for its answer.
  loop.exec();
  worker->wait();
  EXPECT_EQ(answer, mrYes);
  EXPECT_EQ(boxThread, QApplication::instance()->thread());
}

TEST(QtQuestionHandlerTest, InstalledHandlerShowsTheProgramsMessageBoxes) {
  TQuestionHandlerScope scope(nullptr);
  installQtQuestionHandler();
  ASSERT_NE(dynamic_cast<TQtQuestionHandler*>(questionHandler().get()), nullptr);

  TBoxDriver noDriver({[](QMessageBox& box) {
    EXPECT_EQ(box.icon(), QMessageBox::Warning);
    EXPECT_EQ(narrow(box.windowTitle()), "Confirmation");
    clickButton("&No")(box);
  }});
  EXPECT_FALSE(ask("test.askWarning", u"Delete the old versions?", true));

  // noDriver is still alive, but its one step is used up, so only okDriver acts on this box.
  TBoxDriver okDriver({[](QMessageBox& box) {
    EXPECT_EQ(box.icon(), QMessageBox::Information);
    EXPECT_EQ(narrow(box.windowTitle()), "Information");
    EXPECT_EQ(narrow(box.text()), "All done.");
    pressEscape()(box);
  }});
  say("test.say", u"All done.");
  EXPECT_TRUE(okDriver.finished());
}

}  // namespace
}  // namespace vd

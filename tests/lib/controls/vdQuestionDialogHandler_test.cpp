/*
 * Tests that askQuestion, with the dialog handler in place, shows a TQuestion as a modal form and
 * returns the number of the chosen answer. The call blocks, so whenShown is given the answering
 * action first. The field cancelResult decides how a question can be dismissed: with mrNone there
 * is no close box and Escape does nothing, otherwise both return that number.
 */
#include "lib/controls/vdQuestionDialogHandler.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QTimer>
#include <atomic>
#include <thread>

#include "lib/common/vdDispatcher.h"
#include "lib/controls/vdQuestions.h"
#include "tests/lib/controls/DialogTestSupport.h"

namespace vd {
namespace {

using test::buttonWithResult;
using test::whenShown;

// The base question for most tests here. Default and cancel answer are both No, so a test that
// must tell them apart changes its own copy.
TQuestion closeClient() {
  TQuestion question;
  question.id = "installer.closeClient";
  question.kind = TQuestionKind::warning;
  question.caption = u"Vendalore Install/Update";
  question.text = u"Close the client now?";
  question.detail = u"Unsaved work in the client is lost.";
  question.buttons = {{u"&Yes", mrYes}, {u"&No", mrNo}};
  question.defaultResult = mrNo;
  question.cancelResult = mrNo;
  return question;
}

class QuestionDialogHandler : public ::testing::Test {
 protected:
  // As a member it is created before each test body and destroyed after it, so the body runs with
  // a fresh dialog handler.
  TQuestionHandlerScope scope{std::make_shared<TvdQuestionDialogHandler>()};
};

TEST_F(QuestionDialogHandler, ShowsTheQuestionWithItsButtonsInOrder) {
  whenShown([](TvdCustomForm& form) {
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Vendalore Install/Update"));
    const auto buttons = form.findChildren<TvdDialogButton*>();
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons[0]->Caption(), u"&Yes");
    EXPECT_EQ(buttons[1]->Caption(), u"&No");
    bool textShown = false;
    for (QLabel* label : form.findChildren<QLabel*>()) {
      // Text and detail are expected in a single label with a blank line between them. The |=
      // keeps a match when later labels differ.
      textShown |= label->text() == QStringLiteral("Close the client now?\n\nUnsaved work in the client is lost.");
    }
    EXPECT_TRUE(textShown);
    EXPECT_TRUE(form.windowFlags() & Qt::WindowCloseButtonHint) << "it has a cancel answer";
    buttonWithResult(form, mrYes)->click();
  });
  EXPECT_EQ(askQuestion(closeClient()), mrYes);
}

TEST_F(QuestionDialogHandler, EnterGivesTheDefaultAndTheCloseBoxTheCancelAnswer) {
  whenShown([](TvdCustomForm& form) {
    // The default button has the focus from the start, which is why Enter, sent to the focused
    // widget below, gives the default answer.
    EXPECT_EQ(form.focusWidget(), buttonWithResult(form, mrNo));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(form.focusWidget(), &enter);
  });
  EXPECT_EQ(askQuestion(closeClient()), mrNo);

  TQuestion question = closeClient();
  question.buttons = {{u"&Yes", mrYes}, {u"&No", mrNo}, {u"Later", 100}};
  // Differs from the default mrNo, so the result shows which of the two the close box used.
  question.cancelResult = 100;
  whenShown([](TvdCustomForm& form) { form.close(); });
  EXPECT_EQ(askQuestion(question), 100);
}

// Escape answers each question the installer asks as its close box does (its cancel answer), whatever its buttons
// are; a question without a close box must be answered by a button, and Escape leaves it open.
TEST_F(QuestionDialogHandler, EscapeAnswersEveryInstallerQuestionAsTheCloseBoxDoes) {
  // Builds a question from the parts that vary. Kind and text are the same for each, as they play
  // no part in what Escape does.
  const auto question = [](const char* id, std::u16string caption, std::vector<TQuestionButton> buttons,
                           int defaultResult, int cancelResult) {
    TQuestion asked;
    asked.id = id;
    asked.kind = TQuestionKind::question;
    asked.caption = std::move(caption);
    asked.text = u"The question.";
    asked.buttons = std::move(buttons);
    asked.defaultResult = defaultResult;
    asked.cancelResult = cancelResult;
    return asked;
  };
  // The cancel answer need not be the last button or a No: in the first question it is 6, the
  // third button, while 7 is the exit. The last question has mrNone and so covers the case without
  // a close box.
  const TQuestion questions[] = {
      question("installer.cantInstall", u"Question",
               {{u"Continue this installation process", 5},
                {u"No, exit installation", 7},
                {u"Yes, run as Administrator", 6}},
               5, 6),
      question("installer.cantInstall", u"Question",
               {{u"Continue this installation process", 5}, {u"No, exit installation", 7}}, 5, 7),
      question("installer.closeClient", u"Installing Updates",
               {{u"No, I will close Vendalore", mrNo}, {u"Yes, close Vendalore automatically", mrYes}}, mrNo, mrNo),
      question("installer.anotherInstallation", u"Installing Updates", {{u"&Wait", mrRetry}, {u"Cancel", mrCancel}},
               mrRetry, mrCancel),
      question("installer.closeApplication", u"Vendalore need to be closed",
               {{u"Cancel update", mrCancel},
                {u"No, I will close Vendalore myself", mrNo},
                {u"Yes, close Vendalore automatically", mrYes}},
               mrYes, mrCancel),
      question("installer.officeRunning", u"MS Office is running",
               {{u"Cancel, close installation", mrCancel}, {u"OK, MS Office is closed", mrOk}}, mrOk, mrCancel),
      question("installer.connectionError", u"Connection Error", {{u"OK", mrOk}}, mrOk, mrOk),
      question("registration.restartComputer", u"Restart Computer?",
               {{u"No, I will do it later. Start Vendalore now.", mrNo},
                {u"Yes, close all running applications and restart system.", mrRetry}},
               mrNo, mrNone),
  };
  for (const TQuestion& asked : questions) {
    SCOPED_TRACE(asked.id + " " + QString::fromStdU16String(asked.caption).toStdString());
    const bool closeBox = asked.cancelResult != mrNone;
    // The two values are copied into the action, which uses them once the dialog is up.
    whenShown([closeBox, defaultResult = asked.defaultResult](TvdCustomForm& form) {
      EXPECT_EQ(bool(form.windowFlags() & Qt::WindowCloseButtonHint), closeBox);
      test::pressKey(form, Qt::Key_Escape);
      EXPECT_EQ(form.isVisible(), !closeBox) << (closeBox ? "Escape did not close it" : "Escape closed it");
      // A dialog that is still open has to be answered, or askQuestion would not return. This also
      // keeps the loop going when the check above fails.
      if (form.isVisible()) buttonWithResult(form, defaultResult)->click();
    });
    // The restart question, which Escape leaves open, returns its default mrNo; the others return
    // their cancel answer.
    EXPECT_EQ(askQuestion(asked), closeBox ? asked.cancelResult : asked.defaultResult);
  }
}

TEST_F(QuestionDialogHandler, AQuestionWithoutCancelAnswerHasNoCloseBoxAndTheMascotLookOnRequest) {
  TQuestion question = closeClient();
  question.cancelResult = mrNone;
  // With this value the form is expected to hold a TvdQuestionTextPanel, which is checked below.
  question.dialogFlags = 2;
  whenShown([](TvdCustomForm& form) {
    EXPECT_FALSE(form.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(form.findChildren<TvdQuestionTextPanel*>().isEmpty());
    buttonWithResult(form, mrNo)->click();
  });
  EXPECT_EQ(askQuestion(question), mrNo);
}

TEST_F(QuestionDialogHandler, AQuestionFromAWorkerIsShownOnTheUserInterfaceThread) {
  // The worker writes this while the loop below reads it. mrNone can mean "not answered yet"
  // because neither button of closeClient returns it.
  std::atomic<int> answer{mrNone};
  bool shownOnUiThread = false;
  std::thread worker([&] { answer = askQuestion(closeClient()); });
  // The worker's question reaches this thread through the dispatcher (here the plain queue, which this
  // loop serves); the dialog it opens runs its own loop.
  QTimer poll;
  // The timer also fires inside the dialog's own loop, while the loop below is held up by the open
  // dialog, so the click can still be made.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (auto* form = qobject_cast<TvdCustomForm*>(QApplication::activeModalWidget())) {
      shownOnUiThread = form->thread() == QApplication::instance()->thread();
      buttonWithResult(*form, mrYes)->click();
    }
  });
  poll.start(5);
  // Joining the worker straight away would hang: it waits for this thread to show the dialog and
  // deliver the answer.
  while (answer == mrNone) {
    // Both queues need serving: the dispatcher's holds the worker's question, and Qt's drives the
    // timer.
    vdDispatcher().processPending(std::chrono::milliseconds(5));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  worker.join();
  EXPECT_EQ(answer, mrYes);
  EXPECT_TRUE(shownOnUiThread);
}

TEST(QuestionDialogHandlerInstall, InstallsItself) {
  // The handler is shared by the whole process, so the one found here is put back at the end for
  // the tests that follow.
  const auto previous = questionHandler();
  installQuestionDialogs();
  // The cast gives null for a handler of another type, so this checks which handler was installed
  // and not just that there is one.
  EXPECT_NE(std::dynamic_pointer_cast<TvdQuestionDialogHandler>(questionHandler()), nullptr);
  setQuestionHandler(previous);
}

}  // namespace
}  // namespace vd

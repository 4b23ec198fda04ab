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
    EXPECT_EQ(form.focusWidget(), buttonWithResult(form, mrNo));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(form.focusWidget(), &enter);
  });
  EXPECT_EQ(askQuestion(closeClient()), mrNo);

  TQuestion question = closeClient();
  question.buttons = {{u"&Yes", mrYes}, {u"&No", mrNo}, {u"Later", 100}};
  question.cancelResult = 100;
  whenShown([](TvdCustomForm& form) { form.close(); });
  EXPECT_EQ(askQuestion(question), 100);
}

TEST_F(QuestionDialogHandler, AQuestionWithoutCancelAnswerHasNoCloseBoxAndTheMascotLookOnRequest) {
  TQuestion question = closeClient();
  question.cancelResult = mrNone;
  question.dialogFlags = 2;
  whenShown([](TvdCustomForm& form) {
    EXPECT_FALSE(form.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(form.findChildren<TvdQuestionTextPanel*>().isEmpty());
    buttonWithResult(form, mrNo)->click();
  });
  EXPECT_EQ(askQuestion(question), mrNo);
}

TEST_F(QuestionDialogHandler, AQuestionFromAWorkerIsShownOnTheUserInterfaceThread) {
  std::atomic<int> answer{mrNone};
  bool shownOnUiThread = false;
  std::thread worker([&] { answer = askQuestion(closeClient()); });
  // The worker's question reaches this thread through the dispatcher (here the plain queue, which this
  // loop serves); the dialog it opens runs its own loop.
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (auto* form = qobject_cast<TvdCustomForm*>(QApplication::activeModalWidget())) {
      shownOnUiThread = form->thread() == QApplication::instance()->thread();
      buttonWithResult(*form, mrYes)->click();
    }
  });
  poll.start(5);
  while (answer == mrNone) {
    vdDispatcher().processPending(std::chrono::milliseconds(5));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  worker.join();
  EXPECT_EQ(answer, mrYes);
  EXPECT_TRUE(shownOnUiThread);
}

TEST(QuestionDialogHandlerInstall, InstallsItself) {
  const auto previous = questionHandler();
  installQuestionDialogs();
  EXPECT_NE(std::dynamic_pointer_cast<TvdQuestionDialogHandler>(questionHandler()), nullptr);
  setQuestionHandler(previous);
}

}  // namespace
}  // namespace vd

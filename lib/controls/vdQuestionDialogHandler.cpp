#include "lib/controls/vdQuestionDialogHandler.h"

#include <QApplication>

#include "lib/common/vdDispatcher.h"
#include "lib/controls/vdQuestions.h"

namespace vd {
namespace {

int pictureIndex(TQuestionKind kind) {
  getDialogImages32();  // sets the index variables
  switch (kind) {
    case TQuestionKind::question: return imgDialogQuestion;
    case TQuestionKind::information: return imgDialogInformation;
    case TQuestionKind::warning: return imgDialogWarning;
    case TQuestionKind::error: return imgDialogError;
    case TQuestionKind::none: break;
  }
  return -1;
}

// Runs on the user-interface thread.
int showQuestion(const TQuestion& question) {
  // The chain is built from its last button to its first.
  std::unique_ptr<TvdQuestionButton> chain;
  for (auto button = question.buttons.rbegin(); button != question.buttons.rend(); ++button) {
    const bool isDefault = button->result == question.defaultResult;
    chain = TvdQuestionButtonDefault::CreateEx(button->caption, button->result, isDefault, isDefault,
                                               std::move(chain));
  }
  int flags = static_cast<int>(question.dialogFlags);
  if (question.cancelResult == mrNone) flags |= vdqNoSystemMenu;  // it must be answered by a button
  // Escape answers as the close box does, whatever the buttons are.
  if (question.cancelResult != mrNone) flags |= vdqEscapeCloses;
  std::u16string text = question.text;
  if (!question.detail.empty()) text += u"\n\n" + question.detail;
  const std::unique_ptr<QPixmap> picture = createDialogPictureByParams(pictureIndex(question.kind), flags);
  const int answer = vdQuestionWithPicture(question.caption, text, picture.get(), std::move(chain),
                                           QApplication::activeWindow(), flags);
  // Closed without a button (the close box): the question's cancel answer, or its safe one.
  return question.hasButton(answer) ? answer : safeAnswer(question);
}

}  // namespace

int TvdQuestionDialogHandler::ask(const TQuestion& question) {
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return safeAnswer(question);
  int answer = safeAnswer(question);
  vdDispatcher().synchronize([&] { answer = showQuestion(question); });
  return answer;
}

void installQuestionDialogs() { setQuestionHandler(std::make_shared<TvdQuestionDialogHandler>()); }

}  // namespace vd

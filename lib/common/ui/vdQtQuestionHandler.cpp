#include "lib/common/ui/vdQtQuestionHandler.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QToolTip>

#include <memory>
#include <utility>
#include <vector>

namespace vd {
namespace {

QString toQString(const std::u16string& text) { return QString::fromStdU16String(text); }

QMessageBox::Icon iconOf(TQuestionKind kind) {
  switch (kind) {
    case TQuestionKind::information: return QMessageBox::Information;
    case TQuestionKind::question: return QMessageBox::Question;
    case TQuestionKind::warning: return QMessageBox::Warning;
    case TQuestionKind::error: return QMessageBox::Critical;
    case TQuestionKind::none: break;
  }
  return QMessageBox::NoIcon;
}

// Runs on the user-interface thread.
int showQuestion(const TQuestion& question) {
  QToolTip::hideText();
  // Owned by the active window so that it shows over it (and on its screen); freed here, unless the owner
  // goes away while the box is up and takes the box with it.
  QPointer<QMessageBox> box = new QMessageBox(QApplication::activeWindow());
  box->setWindowModality(Qt::ApplicationModal);
  box->setLayoutDirection(QGuiApplication::layoutDirection());
  box->setIcon(iconOf(question.kind));
  box->setWindowTitle(toQString(question.caption));
  // Texts may carry what a server or a file said: never read them as markup (the second text's label
  // would even open links).
  box->setTextFormat(Qt::PlainText);
  box->setText(toQString(question.text));
  if (!question.detail.empty()) {
    box->setInformativeText(toQString(question.detail));
    if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
      label->setTextFormat(Qt::PlainText);
      label->setOpenExternalLinks(false);
    }
  }

  // One role for all buttons keeps them in the question's order; Escape and the close box are given only
  // to the cancel button, so that a question without one must be answered.
  std::vector<std::pair<QAbstractButton*, int>> results;
  for (const auto& button : question.buttons) {
    QPushButton* pushButton = box->addButton(toQString(button.caption), QMessageBox::ActionRole);
    results.emplace_back(pushButton, button.result);
    if (button.result == question.defaultResult) box->setDefaultButton(pushButton);
    if (question.cancelResult != mrNone && button.result == question.cancelResult) box->setEscapeButton(pushButton);
  }

  box->exec();

  int answer = safeAnswer(question);
  if (box) {
    const QAbstractButton* clicked = box->clickedButton();
    for (const auto& [button, result] : results) {
      if (button == clicked) answer = result;
    }
    delete box.data();
  }
  return answer;
}

}  // namespace

int TQtQuestionHandler::ask(const TQuestion& question) {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (app == nullptr) return safeAnswer(question);
  if (QThread::currentThread() == app->thread()) return showQuestion(question);
  int answer = safeAnswer(question);
  QMetaObject::invokeMethod(app, [&] { answer = showQuestion(question); }, Qt::BlockingQueuedConnection);
  return answer;
}

void installQtQuestionHandler() { setQuestionHandler(std::make_shared<TQtQuestionHandler>()); }

}  // namespace vd

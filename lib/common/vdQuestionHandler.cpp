/*
 * Puts a question to the installed handler, or answers it without one. askQuestion first checks
 * the question, then takes its own reference to the handler from the slot that setQuestionHandler
 * fills; with an empty slot it uses safeAnswer and writes a line to standard error. The slot is
 * shared by all threads and is read and replaced under one mutex.
 */
#include "lib/common/vdQuestionHandler.h"

#include <cstdio>
#include <mutex>
#include <utility>

#include "platform/CodePage.h"

namespace vd {
namespace {

// Allocated once and never freed, like the slot below, so both still work when destructors of
// static objects ask a question at program end.
std::mutex& handlerLock() {
  static auto* lock = new std::mutex;
  return *lock;
}

std::shared_ptr<IQuestionHandler>& handlerSlot() {
  static auto* slot = new std::shared_ptr<IQuestionHandler>;
  return *slot;
}

std::string utf8(std::u16string_view text) { return platform::fromWide(text, platform::CP_UTF8); }

void checkQuestion(const TQuestion& question) {
  // Checked first because the later messages quote the identifier.
  if (question.id.empty()) {
    throw EInvalidQuestion("A question without identifier cannot be asked: " + utf8(question.text));
  }
  const auto where = " (question \"" + question.id + "\")";
  if (question.buttons.empty()) throw EInvalidQuestion("A question needs at least one button" + where);
  if (!question.hasButton(question.defaultResult)) {
    throw EInvalidQuestion("The default answer " + std::to_string(question.defaultResult) + " is no button" + where);
  }
  if (question.cancelResult != mrNone && !question.hasButton(question.cancelResult)) {
    throw EInvalidQuestion("The cancel answer " + std::to_string(question.cancelResult) + " is no button" + where);
  }
}

// One line per question, written at once so that lines of several threads do not mix.
void writeHeadless(const TQuestion& question, int answer) {
  std::string line = "question " + question.id + ": ";
  if (!question.caption.empty()) line += "[" + utf8(question.caption) + "] ";
  line += utf8(question.text);
  if (!question.detail.empty()) line += " " + utf8(question.detail);
  line += " -> " + std::to_string(answer) + " (no question handler)\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

bool TQuestion::hasButton(int result) const {
  for (const auto& button : buttons) {
    if (button.result == result) return true;
  }
  return false;
}

std::shared_ptr<IQuestionHandler> setQuestionHandler(std::shared_ptr<IQuestionHandler> handler) {
  std::lock_guard guard(handlerLock());
  // The old pointer moves into the result, so the replaced handler is not destroyed here under the
  // lock.
  return std::exchange(handlerSlot(), std::move(handler));
}

std::shared_ptr<IQuestionHandler> questionHandler() {
  std::lock_guard guard(handlerLock());
  return handlerSlot();
}

// A Yes/No question whose cancelResult is mrNone answers mrNo (7) here, even when its default is
// mrYes (6).
int safeAnswer(const TQuestion& question) {
  if (question.cancelResult != mrNone) return question.cancelResult;
  if (question.hasButton(mrNo)) return mrNo;
  if (question.hasButton(mrAbort)) return mrAbort;
  return question.defaultResult;
}

int askQuestion(const TQuestion& question) {
  checkQuestion(question);
  // Called without the lock held: a dialog runs for long and may itself ask further questions.
  if (auto handler = questionHandler()) return handler->ask(question);
  const int answer = safeAnswer(question);
  writeHeadless(question, answer);
  return answer;
}

TQuestionHandlerScope::TQuestionHandlerScope(std::shared_ptr<IQuestionHandler> handler)
    : previous_(setQuestionHandler(std::move(handler))) {}

// Nested scopes must end in reverse order, since each puts back the handler it found at its start.
TQuestionHandlerScope::~TQuestionHandlerScope() { setQuestionHandler(std::move(previous_)); }

}  // namespace vd

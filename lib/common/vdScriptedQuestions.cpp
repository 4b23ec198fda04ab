/*
 * Keeps one script for each question identifier and a log of what was asked, and picks the answer
 * when a question arrives. A question is logged before its answer is looked up, so one that fails
 * still counts as asked. One mutex guards the scripts and both logs, so scripting and asking may
 * happen on different threads.
 */
#include "lib/common/vdScriptedQuestions.h"

#include <algorithm>

#include "platform/CodePage.h"

namespace vd {
namespace {

std::string describe(const TQuestion& question) {
  std::string text = "\"" + question.id + "\"";
  if (!question.text.empty()) text += " (" + platform::fromWide(question.text, platform::CP_UTF8) + ")";
  return text;
}

}  // namespace

TScriptedQuestionHandler& TScriptedQuestionHandler::answer(std::string_view id, int result) {
  std::lock_guard guard(lock_);
  auto& script = scripts_[std::string(id)];
  script.hasStanding = true;
  script.standingIsDefault = false;
  script.standing = result;
  return *this;
}

TScriptedQuestionHandler& TScriptedQuestionHandler::answerOnce(std::string_view id, int result) {
  std::lock_guard guard(lock_);
  scripts_[std::string(id)].once.push_back(result);
  return *this;
}

TScriptedQuestionHandler& TScriptedQuestionHandler::answerDefault(std::string_view id) {
  std::lock_guard guard(lock_);
  // One-time answers that are still queued stay in force; only the standing part of the script
  // changes.
  auto& script = scripts_[std::string(id)];
  script.hasStanding = true;
  script.standingIsDefault = true;
  return *this;
}

int TScriptedQuestionHandler::ask(const TQuestion& question) {
  std::lock_guard guard(lock_);
  asked_.push_back(question);
  const auto found = scripts_.find(question.id);
  int result = mrNone;
  if (found != scripts_.end() && !found->second.once.empty()) {
    result = found->second.once.front();
    // Used up before the check against the buttons, so a wrong one-time answer is not given again.
    found->second.once.pop_front();
  } else if (found != scripts_.end() && found->second.hasStanding) {
    result = found->second.standingIsDefault ? question.defaultResult : found->second.standing;
  } else {
    unscripted_.push_back(question.id);
    throw EUnscriptedQuestion("Nobody scripted an answer to the question " + describe(question));
  }
  // The question's own default is checked here too and raises when it is none of the buttons.
  if (!question.hasButton(result)) {
    unscripted_.push_back(question.id);
    throw EUnscriptedQuestion("The scripted answer " + std::to_string(result) + " is no button of the question " +
                              describe(question));
  }
  return result;
}

std::vector<TQuestion> TScriptedQuestionHandler::asked() const {
  // The copy is made under the lock, so the caller can walk it while other threads go on asking.
  std::lock_guard guard(lock_);
  return asked_;
}

int TScriptedQuestionHandler::timesAsked(std::string_view id) const {
  std::lock_guard guard(lock_);
  return static_cast<int>(
      std::count_if(asked_.begin(), asked_.end(), [&](const TQuestion& question) { return question.id == id; }));
}

std::vector<std::string> TScriptedQuestionHandler::unscripted() const {
  std::lock_guard guard(lock_);
  return unscripted_;
}

}  // namespace vd

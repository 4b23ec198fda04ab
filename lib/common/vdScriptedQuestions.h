// A question handler that answers from a script instead of showing dialogs: tests and unattended runs say
// beforehand, by identifier, what each question is to be answered. A question that nobody scripted raises
// EUnscriptedQuestion, so that a new question never passes unnoticed. Install it with setQuestionHandler or
// TQuestionHandlerScope (vdQuestionHandler.h).
#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "lib/common/vdQuestionHandler.h"

namespace vd {

// Raised for a question without a scripted answer, and for a scripted answer that is none of the question's
// buttons. The message names the question's identifier and text.
VD_DECLARE_EXCEPTION(EUnscriptedQuestion, Exception);

class TScriptedQuestionHandler : public IQuestionHandler {
 public:
  // Answers `result` every time the question is asked (replacing an earlier standing answer).
  TScriptedQuestionHandler& answer(std::string_view id, int result);
  // Answers `result` the next time only. One-time answers are used in the order given, before the standing
  // answer; when they are used up the standing answer applies, and without one the question is unscripted.
  TScriptedQuestionHandler& answerOnce(std::string_view id, int result);
  // Presses the question's default button every time (for messages that only need to be acknowledged).
  TScriptedQuestionHandler& answerDefault(std::string_view id);

  int ask(const TQuestion& question) override;

  // Every question asked so far, in order, answered or not.
  std::vector<TQuestion> asked() const;
  // How often the question was asked.
  int timesAsked(std::string_view id) const;
  // The identifiers of the questions that found no answer, in order (also when the raised exception was
  // swallowed on its way).
  std::vector<std::string> unscripted() const;

 private:
  struct Script {
    std::deque<int> once;
    bool hasStanding = false;
    bool standingIsDefault = false;
    int standing = mrNone;
  };

  mutable std::mutex lock_;
  std::map<std::string, Script, std::less<>> scripts_;
  std::vector<TQuestion> asked_;
  std::vector<std::string> unscripted_;
};

}  // namespace vd

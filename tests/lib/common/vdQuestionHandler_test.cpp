/*
 * Checks how a question travels from askQuestion to the installed handler, and what is answered
 * when there is none. The installed handler is shared by the whole program, so the tests mostly
 * set it through TQuestionHandlerScope, which puts the previous one back. The script tests call
 * TScriptedQuestionHandler directly where the order of answers matters, and go through askQuestion
 * where the installed handler is part of the check.
 */
#include "lib/common/vdQuestionHandler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "lib/common/vdScriptedQuestions.h"

namespace vd {
namespace {

// The defaults give a well-formed question: the default result is one of the two buttons, and
// mrNone as the cancel result marks a box that cannot be closed without an answer.
TQuestion yesNo(std::string id, int defaultResult = mrYes, int cancelResult = mrNone) {
  TQuestion question;
  question.id = std::move(id);
  question.kind = TQuestionKind::question;
  question.caption = u"Confirmation";
  question.text = u"Go on?";
  question.buttons = {{u"&Yes", mrYes}, {u"&No", mrNo}};
  question.defaultResult = defaultResult;
  question.cancelResult = cancelResult;
  return question;
}

TQuestion withButtons(std::vector<int> results, int defaultResult, int cancelResult) {
  TQuestion question;
  question.id = "test.buttons";
  question.text = u"Which?";
  for (int result : results) question.buttons.push_back({u"b", result});
  question.defaultResult = defaultResult;
  question.cancelResult = cancelResult;
  return question;
}

// Counts the questions it sees and answers a fixed result.
class CountingHandler : public IQuestionHandler {
 public:
  explicit CountingHandler(int answer) : answer_(answer) {}
  int ask(const TQuestion&) override {
    ++count;
    return answer_;
  }
  // Atomic because the thread test lets several askers into one handler at the same time.
  std::atomic<int> count{0};

 private:
  int answer_;
};

TEST(vdQuestionHandler, WithoutHandlerTheSafeAnswerIsGivenAndTheQuestionWrittenToStandardError) {
  // A handler left over from another test would answer in place of the built-in rule, so the cases
  // below mean something only when there is none.
  ASSERT_EQ(questionHandler(), nullptr);
  struct Case {
    std::vector<int> buttons;
    int defaultResult, cancelResult, expected;
    const char* why;
  };
  const Case cases[] = {
      {{mrOk}, mrOk, mrOk, mrOk, "a message is acknowledged"},
      {{mrOk, mrCancel}, mrOk, mrCancel, mrCancel, "the cancel answer, not the default"},
      {{mrYes, mrNo}, mrYes, mrNone, mrNo, "a yes/no box that cannot be closed answers No, never Yes"},
      {{mrAbort, mrRetry, mrIgnore}, mrRetry, mrNone, mrAbort, "Abort rather than retrying for ever"},
      {{mrRetry, mrIgnore}, mrRetry, mrNone, mrRetry, "nothing safer offered: the default"},
  };
  for (const auto& c : cases) {
    // Captured afresh for each case, so the texts found belong to this question and not to an
    // earlier one.
    testing::internal::CaptureStderr();
    EXPECT_EQ(askQuestion(withButtons(c.buttons, c.defaultResult, c.cancelResult)), c.expected) << c.why;
    const std::string written = testing::internal::GetCapturedStderr();
    EXPECT_THAT(written, testing::HasSubstr("test.buttons")) << c.why;
    EXPECT_THAT(written, testing::HasSubstr("Which?")) << c.why;
  }
}

TEST(vdQuestionHandler, MalformedQuestionsAreRefusedBeforeAnyHandlerSeesThem) {
  auto handler = std::make_shared<CountingHandler>(mrYes);
  TQuestionHandlerScope scope(handler);
  TQuestion noId = yesNo("");
  TQuestion noButtons = yesNo("test.noButtons");
  noButtons.buttons.clear();
  // mrOk here and mrCancel below are real results, but neither is among the Yes and No buttons, so
  // the question could never be answered that way.
  const TQuestion badDefault = yesNo("test.badDefault", mrOk);
  const TQuestion badCancel = yesNo("test.badCancel", mrYes, mrCancel);
  const TQuestion* questions[] = {&noId, &noButtons, &badDefault, &badCancel};
  for (const auto* question : questions) {
    EXPECT_THROW(askQuestion(*question), EInvalidQuestion) << question->id;
  }
  EXPECT_EQ(handler->count, 0);
}

TEST(vdQuestionHandler, InstalledHandlerAnswersAndTheScopePutsThePreviousBack) {
  auto outer = std::make_shared<CountingHandler>(mrNo);
  auto inner = std::make_shared<CountingHandler>(mrYes);
  {
    TQuestionHandlerScope outerScope(outer);
    EXPECT_EQ(askQuestion(yesNo("test.outer")), mrNo);
    {
      TQuestionHandlerScope innerScope(inner);
      EXPECT_EQ(questionHandler(), inner);
      EXPECT_EQ(askQuestion(yesNo("test.inner")), mrYes);
    }
    EXPECT_EQ(questionHandler(), outer);
  }
  EXPECT_EQ(questionHandler(), nullptr);
  EXPECT_EQ(outer->count, 1);
  EXPECT_EQ(inner->count, 1);
  // Each call hands back the handler it replaces; the second also leaves none installed for the
  // tests that follow.
  EXPECT_EQ(setQuestionHandler(inner), nullptr);
  EXPECT_EQ(setQuestionHandler(nullptr), inner);
}

TEST(vdScriptedQuestions, AnUnscriptedQuestionFailsLoudlyAndIsRecorded) {
  auto script = std::make_shared<TScriptedQuestionHandler>();
  script->answer("test.known", mrYes);
  TQuestionHandlerScope scope(script);
  try {
    askQuestion(yesNo("installer.closeClient"));
    FAIL() << "an unscripted question was answered";
  } catch (const EUnscriptedQuestion& e) {
    EXPECT_THAT(e.message(), testing::HasSubstr("installer.closeClient"));
    EXPECT_THAT(e.message(), testing::HasSubstr("Go on?"));
    EXPECT_STREQ(e.className(), "EUnscriptedQuestion");
  }
  EXPECT_EQ(askQuestion(yesNo("test.known")), mrYes);
  EXPECT_EQ(script->unscripted(), std::vector<std::string>{"installer.closeClient"});
  // A refused question is recorded like an answered one: both calls are in asked(), the refused
  // one first.
  ASSERT_EQ(script->asked().size(), 2u);
  EXPECT_EQ(script->asked()[0].id, "installer.closeClient");
}

TEST(vdScriptedQuestions, OneTimeAnswersComeFirstInOrderThenTheStandingAnswer) {
  TScriptedQuestionHandler script;
  // Three answers under one id: two for single use and a standing one. The four calls below get
  // Yes, Yes, No and No, and further calls would go on getting No.
  script.answerOnce("file.locked", mrYes).answerOnce("file.locked", mrYes).answer("file.locked", mrNo);
  const TQuestion question = yesNo("file.locked");
  std::vector<int> answers;
  for (int i = 0; i < 4; ++i) answers.push_back(script.ask(question));
  EXPECT_EQ(answers, (std::vector<int>{mrYes, mrYes, mrNo, mrNo}));
  EXPECT_EQ(script.timesAsked("file.locked"), 4);
  EXPECT_EQ(script.timesAsked("other"), 0);
}

TEST(vdScriptedQuestions, UsedUpOneTimeAnswersLeaveTheQuestionUnscripted) {
  TScriptedQuestionHandler script;
  script.answerOnce("test.once", mrNo);
  EXPECT_EQ(script.ask(yesNo("test.once")), mrNo);
  EXPECT_THROW(script.ask(yesNo("test.once")), EUnscriptedQuestion);
}

TEST(vdScriptedQuestions, DefaultAnswersAndAnswersThatAreNoButton) {
  TScriptedQuestionHandler script;
  script.answerDefault("test.default").answer("test.wrong", mrOk);
  // answerDefault takes the answer from the question itself, so the same id gives No and then Yes
  // as the default result changes.
  EXPECT_EQ(script.ask(yesNo("test.default", mrNo)), mrNo);
  EXPECT_EQ(script.ask(yesNo("test.default", mrYes)), mrYes);
  // A script that answers OK to a Yes/No question is a wrong script, not an answer.
  EXPECT_THROW(script.ask(yesNo("test.wrong")), EUnscriptedQuestion);
  EXPECT_EQ(script.unscripted(), std::vector<std::string>{"test.wrong"});
  // A later standing answer replaces the default one.
  script.answer("test.default", mrNo);
  EXPECT_EQ(script.ask(yesNo("test.default", mrYes)), mrNo);
}

TEST(vdScriptedQuestions, QuestionsFromSeveralThreadsWhileHandlersChange) {
  auto script = std::make_shared<TScriptedQuestionHandler>();
  script->answer("test.thread", mrYes);
  TQuestionHandlerScope scope(script);
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    while (!stop) {
      // Apart from calls in progress, the installed slot is the sole owner of this handler. The
      // next line may therefore release it while an asker is still inside, and askQuestion has to
      // keep it alive until the answer is back.
      auto previous = setQuestionHandler(std::make_shared<CountingHandler>(mrYes));
      setQuestionHandler(script);
    }
  });
  std::vector<std::thread> askers;
  std::atomic<int> yes{0};
  for (int t = 0; t < 4; ++t) {
    askers.emplace_back([&] {
      // Both handlers answer Yes, so the total of 4 * 200 = 800 holds whichever one a question
      // meets.
      for (int i = 0; i < 200; ++i) yes += askQuestion(yesNo("test.thread")) == mrYes;
    });
  }
  // The askers are joined before the stop, so the swapping can go on for as long as questions are
  // asked. Each round of the swapper ends with the script installed again.
  for (auto& asker : askers) asker.join();
  stop = true;
  swapper.join();
  EXPECT_EQ(yes, 800);
  EXPECT_TRUE(script->unscripted().empty());
}

}  // namespace
}  // namespace vd

// The one handler that every question, warning and message box of the program goes through. Each call site
// names its question with a stable identifier ("installer.closeClient"), so that a test or an unattended run
// can answer it (vdScriptedQuestions.h) and a new question cannot slip into an unattended update unnoticed.
// Ask with askQuestion; the program installs its dialog handler with setQuestionHandler at start.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/common/vdExceptions.h"

namespace vd {

// ---- Answers --------------------------------------------------------------------------------------------

// The class library's modal results: what a dialog answers for the button pressed.
using TModalResult = int;
inline constexpr TModalResult mrNone = 0;
inline constexpr TModalResult mrOk = 1;
inline constexpr TModalResult mrCancel = 2;
inline constexpr TModalResult mrAbort = 3;
inline constexpr TModalResult mrRetry = 4;
inline constexpr TModalResult mrIgnore = 5;
inline constexpr TModalResult mrYes = 6;
inline constexpr TModalResult mrNo = 7;
inline constexpr TModalResult mrAll = 8;
inline constexpr TModalResult mrNoToAll = 9;
inline constexpr TModalResult mrYesToAll = 10;

// What a system message box answers (the same numbers as the modal results up to IDNO).
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;
inline constexpr int IDTRYAGAIN = 10;
inline constexpr int IDCONTINUE = 11;

// ---- The question ---------------------------------------------------------------------------------------

// The picture beside the text.
enum class TQuestionKind { none, information, question, warning, error };

struct TQuestionButton {
  std::u16string caption;  // "&Yes": an ampersand marks the access key
  int result = mrNone;     // what the question answers when this button is pressed
};

struct TQuestion {
  std::string id;  // stable identifier of the call site, "<subsystem>.<what>"
  TQuestionKind kind = TQuestionKind::none;
  std::u16string caption;
  std::u16string text;
  std::u16string detail;                // a second text in normal weight below the text; usually empty
  std::vector<TQuestionButton> buttons;  // in the order shown; never empty
  int defaultResult = mrNone;  // the result of the button that Enter presses (one of the buttons)
  // The result that Escape or the close box gives; mrNone when the box cannot be closed without choosing.
  int cancelResult = mrNone;
  // The look the question dialogs offer (bit 0: no close box; bit 1: the mascot look); 0 for a plain box.
  unsigned dialogFlags = 0;

  bool hasButton(int result) const;
};

// Raised by askQuestion for a question that cannot be shown: no identifier, no button, or a default or
// cancel result that is none of its buttons.
VD_DECLARE_EXCEPTION(EInvalidQuestion, EArgumentException);

// ---- The handler ----------------------------------------------------------------------------------------

// Shows a question and answers the result of the button pressed. The program's dialog handler (in the UI
// library) implements this interface and is installed at start; it decides the dialog's owner window and
// reading direction. It may be called on any thread and must bring the dialog to the user-interface thread.
class IQuestionHandler {
 public:
  virtual ~IQuestionHandler() = default;
  virtual int ask(const TQuestion& question) = 0;
};

// Installs the handler that every question goes through and answers the one it replaces; an empty pointer
// puts back the headless default (below). Safe while other threads ask: a question already being shown
// finishes with the handler it started with.
std::shared_ptr<IQuestionHandler> setQuestionHandler(std::shared_ptr<IQuestionHandler> handler);
// The installed handler; empty when none is installed.
std::shared_ptr<IQuestionHandler> questionHandler();

// Asks the question through the installed handler and answers the result. Raises EInvalidQuestion for a
// malformed question, before any handler sees it.
//
// With no handler installed (a headless program, a tool, a test that did not script its questions) the
// question is written to standard error as one line with its identifier, and answered without waiting by
// its safe answer: the cancel result when it has one, else No, else Abort when it offers them, else the
// default. So a headless run never loops on a question it cannot see and never confirms anything.
int askQuestion(const TQuestion& question);

// The answer the headless default gives (see askQuestion).
int safeAnswer(const TQuestion& question);

// Installs a handler for the lifetime of the object and puts the previous one back afterwards (for tests
// and for the unattended parts of a run).
class TQuestionHandlerScope {
 public:
  explicit TQuestionHandlerScope(std::shared_ptr<IQuestionHandler> handler);
  ~TQuestionHandlerScope();
  TQuestionHandlerScope(const TQuestionHandlerScope&) = delete;
  TQuestionHandlerScope& operator=(const TQuestionHandlerScope&) = delete;

 private:
  std::shared_ptr<IQuestionHandler> previous_;
};

}  // namespace vd

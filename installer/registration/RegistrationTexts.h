// The texts with which the registration wizard reports a check: the field messages and the page's overall
// message (showOutcome), the result page's HTML (resultText) and the account panel's HTML (accountText).
// Every value from the user or the service is escaped before it goes into HTML. The page puts them into its
// labels; nothing here knows a widget.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "installer/registration/RegistrationRequests.h"

namespace vd {

// The format with each "%s" replaced by the next argument (a "%s" without an argument stays).
std::u16string registrationFormat(std::u16string_view format, std::initializer_list<std::u16string_view> args);
// A paragraph's opening: `<p style="margin:10px;">`, with the style after the semicolon when one is given,
// and the small line break after it when asked.
std::u16string openParagraph(std::u16string_view style = {}, bool smallBreak = false);
// "<b>" + the word, escaped, + "</b>".
std::u16string boldWord(std::u16string_view word);

// How a message is painted: the field-state kinds of the page.
enum class TMessageKind { green = 0, grey = 1, red = 2, black = 3 };

// Which field takes the focus after a check.
enum class TOutcomeFocus { none, email, userName, password };

struct TOutcomeView {
  std::u16string emailMessage;     // red under the e-mail; empty: no message
  std::u16string userNameMessage;  // red under the user name
  std::u16string passwordMessage;  // red under the password
  TOutcomeFocus focus = TOutcomeFocus::none;
  std::u16string warning;  // the page's overall message (HTML)
  TMessageKind warningKind = TMessageKind::black;
  bool registrationCompleted = false;  // the login values may be written
  std::u16string resultText;           // the result page, on success
  std::u16string accountText;          // the account panel, on success
};

// What the page shows after a check. Only a successful check completes the registration: a failed one never
// leaves login values behind, whether or not a field shows why.
TOutcomeView outcomeView(bool success, const TServerResult& account);

// The page's message while nothing has been checked yet: press Continue to check.
std::u16string pressContinueText();

std::u16string resultText(const TServerResult& account);
std::u16string accountText(const TServerResult& account);

}  // namespace vd

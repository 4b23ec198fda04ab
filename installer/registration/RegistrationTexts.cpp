/*
 * Turns the flags and account data of a TServerResult into the wizard's messages and HTML.
 * outcomeView is the main entry: a successful check goes on to resultText and accountText, a
 * failed one is sorted into field messages with a focus. The HTML is put together from small
 * helpers: boldWord, redBold and noBreakBold escape their word, while registrationFormat inserts
 * its arguments as they are. The functions keep no state, so the order of the flag tests alone
 * decides which message wins when several flags are set.
 */
#include "installer/registration/RegistrationTexts.h"

#include "lib/common/vdHtmlCoding.h"

namespace vd {
namespace {

constexpr std::u16string_view kContinue = u"Continue";
constexpr std::u16string_view kServerName = u"Vendalore Registration Server";
constexpr std::u16string_view kMailSubject = u"Vendalore Account Information";

// The bold helpers and accountText pass their values through here; a value that reaches
// registrationFormat or an HTML string without it would be read as markup.
std::u16string escaped(std::u16string_view value) { return htmlCodeStringW(value); }

std::u16string redBold(std::u16string_view word) { return u"<b><font color=red>" + escaped(word) + u"</font></b>"; }

std::u16string noBreakBold(std::u16string_view word) { return u"<nobr><b>" + escaped(word) + u"</b></nobr>"; }

// The user name turns red when any one of the three name flags is set, because the name shown is
// then not simply the one the user typed. The caller decides with withUserName whether that row
// appears at all.
std::u16string accountTable(const TServerResult& account, bool withUserName) {
  std::u16string html = u"<table border=0 cellpadding=0 cellspacing=0><tr><td width=25%>";
  html += u"Email Address:</td><td>" + boldWord(account.email);
  html += u"</td></tr><tr><td>Database:</td><td>" + boldWord(account.database);
  if (withUserName) {
    html += u"</td></tr><tr><td>User Name:</td><td>";
    html += account.has(rfNameDiffers | rfNameGenerated | rfNameEmpty) ? redBold(account.user) : boldWord(account.user);
  }
  html += u"</td></tr></table>";
  return html;
}

// The one message of the result page's first paragraph.
std::u16string resultMessage(const TServerResult& account) {
  if (account.has(rfCreated)) {
    if (!account.has(rfNameGenerated)) {
      return u"<div style=\"margin-top:10px;margin-bottom:0px;font-size:16pt;color:navy\"><b>We have created a "
             u"Vendalore account for you.</b></div>";
    }
    // Reached only with rfNameGenerated set: rfNameEmpty tells a name generated for an empty field
    // from one generated because the entered name was taken.
    if (account.has(rfNameEmpty)) {
      return registrationFormat(u"We have created a Vendalore account for you. The %s was empty and it has been "
                                u"automatically generated according to your email address.",
                                {redBold(u"User Name")});
    }
    return registrationFormat(u"We have created a Vendalore account for you. The entered %s is associated with "
                              u"another email. See below the %s automatically generated according to your email "
                              u"address.",
                              {redBold(u"User Name"), boldWord(kMailSubject)});
  }
  if (account.has(rfPrepared)) return u"An account has already been prepared for this email address.";
  if (account.has(rfNameDiffers)) {
    return registrationFormat(u"The User Name entered is incorrect. See below the correct %s.",
                              {redBold(u"User Name")});
  }
  if (account.has(rfPasswordReset)) {
    return u"Your new password has been reset and sent to email. Your account information follows.";
  }
  if (account.has(rfWrongPassword)) {
    return u"Password you have entered was not correct. Account information for entered email address follows.";
  }
  // What is left is an existing account with none of the flags above, for example rfExists alone
  // or rfExists with rfPasswordOK.
  return u"Your account information is correct.";
}

}  // namespace

// Arguments go in unescaped, so callers pass finished HTML or escape first. Inserted text is not
// searched again: a "%s" inside a user's name stays as it is and uses up no argument. Surplus
// arguments are ignored. The views may point at temporaries made in the call, since those live
// until the full expression ends.
std::u16string registrationFormat(std::u16string_view format, std::initializer_list<std::u16string_view> args) {
  std::u16string text;
  auto next = args.begin();
  size_t start = 0;
  for (size_t at = format.find(u"%s"); at != std::u16string_view::npos; at = format.find(u"%s", start)) {
    text += format.substr(start, at - start);
    if (next != args.end()) {
      text += *next++;
    } else {
      text += u"%s";
    }
    // Skips the two characters of "%s". With "a %s b" the marker is found at 2, "a " and the
    // argument are appended, start becomes 4 and the tail " b" follows after the loop.
    start = at + 2;
  }
  // When the format ends in "%s", start equals its length; substr accepts that position and gives
  // an empty tail.
  text += format.substr(start);
  return text;
}

// The style goes into the attribute unescaped, so it must hold no double quote. The caller has to
// append the closing tag.
std::u16string openParagraph(std::u16string_view style, bool smallBreak) {
  std::u16string html = u"<p style=\"margin:10px;" + std::u16string(style) + u"\">";
  if (smallBreak) html += u"<font size=1><br></font>";
  return html;
}

std::u16string boldWord(std::u16string_view word) { return u"<b>" + escaped(word) + u"</b>"; }

std::u16string pressContinueText() {
  return registrationFormat(
      u"To begin communication with our server and check your entered login information, press %s.",
      {boldWord(kContinue)});
}

TOutcomeView outcomeView(bool success, const TServerResult& account) {
  TOutcomeView view;
  if (success) {
    view.resultText = resultText(account);
    view.accountText = accountText(account);
    view.warning = registrationFormat(account.has(rfCreated)
                                          ? u"Account succesfully created. You can continue by pressing the %s button."
                                          : u"Account succesfully checked. You can continue by pressing the %s button.",
                                      {boldWord(kContinue)});
    view.warningKind = TMessageKind::green;
    view.registrationCompleted = true;
    return view;
  }
  // No flag at all means no reason is known. A failed transfer ends here too, since execute
  // answers it with an empty result. The page's message is then the only sign of the failure, so
  // it is red and no field gets the focus.
  if (account.flags == 0) {
    view.warning = u"Incorrect server response. Please contact our support.";
    view.warningKind = TMessageKind::red;
    return view;
  }
  // Each field has its own chain and shows at most one message, the first that matches, but
  // several fields can show one at the same time.
  if (account.has(rfInvalidEmail)) {
    view.emailMessage = u"Invalid email address.";
  } else if (account.has(rfShortReply)) {
    view.emailMessage = u"Email address with that domain is not allowed. Please use another email.";
  } else if (account.has(rfEmailRefused)) {
    view.emailMessage = u"This Email address is not valid for the registration. Please use another email.";
  }
  // Tested before rfNameTaken because the same flag means something else here: in a failed check
  // the generated names were taken as well, whereas resultMessage reads it as a name that was
  // generated successfully.
  if (account.has(rfNameGenerated)) {
    view.userNameMessage = u"You have not entered desired user name and although we have tried some names, all of "
                           u"them are already registered. Please, enter different user name.";
  } else if (account.has(rfNameTaken)) {
    view.userNameMessage = u"The name you selected is associated with another email.";
  } else if (account.has(rfInvalidName)) {
    view.userNameMessage = u"Name contains invalid characters. (allowed are \"a..z\", \"A..Z\", \"0..9\", \"_\", "
                           u"\"-\", \".\", \" \", \"&\", \"'\")";
  } else if (account.has(rfNameDiffers)) {
    view.userNameMessage = u"Entered user name is different than registered user name.";
  } else if (account.has(rfNameEmpty)) {
    view.userNameMessage = u"User name cannot be empty.";
  }
  if (account.has(rfWrongPassword)) {
    view.passwordMessage = u"Incorrect password.";
  } else if (account.has(rfPasswordTooShort)) {
    view.passwordMessage = u"Entered password must have at least 5 characters.";
  }
  // The focus goes to the first field with a message, in the order e-mail, user name, password.
  // With rfInvalidEmail and rfWrongPassword both messages show and the e-mail gets the focus. A
  // flag without a field message, such as rfUnknownEmail alone, leaves it at none.
  if (!view.emailMessage.empty()) {
    view.focus = TOutcomeFocus::email;
  } else if (!view.userNameMessage.empty()) {
    view.focus = TOutcomeFocus::userName;
  } else if (!view.passwordMessage.empty()) {
    view.focus = TOutcomeFocus::password;
  }
  view.warning = pressContinueText();
  view.warningKind = TMessageKind::black;
  return view;
}

std::u16string resultText(const TServerResult& account) {
  std::u16string html = openParagraph({}, true);
  // Without one of these flags the first paragraph stays empty except for its small break.
  if (account.has(rfCreated | rfPrepared | rfExists)) html += resultMessage(account);
  html += u"</p>";
  if (account.has(rfExists | rfWrongPassword | rfPasswordReset | rfNameGenerated)) {
    // The user name is left out after a wrong password, so the page does not tell it to someone
    // who could not give the password.
    html += openParagraph() + accountTable(account, !account.has(rfWrongPassword)) + u"</p>";
  }
  // Only accounts that still wait for activation get these steps; for rfExists alone the page goes
  // straight to the closing paragraphs.
  if (account.has(rfCreated | rfPrepared)) {
    html += openParagraph();
    html += registrationFormat(u"Before you can use it to login into the Vendalore application, the account must be "
                               u"activated. To assist you with the activation, we\u2019ve sent an email to your email "
                               u"address %s.",
                               {boldWord(account.email)});
    html += u"<ol><li>";
    html += registrationFormat(u"Open your email application and locate the email from %s with a subject %s.",
                               {noBreakBold(kServerName), noBreakBold(kMailSubject)});
    html += u"</li><li>";
    html += registrationFormat(u"Open the email and click on the activation link. Your internet browser will start "
                               u"and you will be redirected to our %s.",
                               {noBreakBold(kServerName)});
    html += u"</li><li>You will be notified of the successful activation of your Vendalore account when the "
            u"activation process is complete.</li></ol></p>";
  }
  html += openParagraph();
  html += registrationFormat(u"To finish installation of Vendalore, click on the %s.", {boldWord(kContinue)});
  html += u"<br>";
  // The two arguments are fixed markup and rely on registrationFormat not escaping them. Their
  // link targets are plain names, not addresses, so whatever displays the page has to handle them.
  html +=
      registrationFormat(u"You can print this page by clicking here %s or you can save this page by clicking here %s.",
                         {u"<a href=\"printbutton\"><img src=\"printbutton\"></a>",
                          u"<a href=\"savebutton\"><img src=\"savebutton\"></a>"});
  html += u"</p>" + openParagraph() + u"We are almost done...</p>";
  return html;
}

std::u16string accountText(const TServerResult& account) {
  // Tested first, so an unknown address wins over the account details. The address is escaped here
  // because registrationFormat would insert it raw.
  if (account.has(rfUnknownEmail)) {
    return registrationFormat(u"The email address %s has not been registered at the Vendalore's server yet and ready "
                              u"to be used for this registration process.",
                              {escaped(account.email)});
  }
  if (account.has(rfExists | rfPrepared)) {
    return openParagraph() + u"This Email address is already linked to a Vendalore user.\r\nSee details below:</p>" +
           openParagraph() + accountTable(account, false) + u"</p>";
  }
  // Other results, for example rfCreated alone, leave the panel empty.
  return {};
}

}  // namespace vd

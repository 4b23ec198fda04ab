/*
 * Turns what the user typed into service requests, reads the flags of each reply and decides
 * whether the wizard may go on. The account, e-mail and activation checks start by resolving the
 * address; in the account check the flags of that reply choose the next request, and the user is
 * asked where they leave a choice. All requests pass through send, which gives them the transport
 * handed in at construction. The object holds only connection settings and no result, so no check
 * depends on an earlier one.
 */
#include "installer/registration/RegistrationAccount.h"

#include <utility>

#include "installer/registration/RegistrationCountries.h"
#include "installer/registration/RegistrationTexts.h"
#include "lib/common/vdQuestionHandler.h"
#include "lib/common/vdStrUtils.h"
#include "platform/CodePage.h"

namespace vd {
namespace {

// The digits and the minus sign of to_string are ASCII, so widening them one char at a time gives
// the right UTF-16 text.
std::u16string numberText(int value) {
  const std::string text = std::to_string(value);
  return std::u16string(text.begin(), text.end());
}

// The texts and buttons come by value and are moved into the question, so callers can pass
// temporaries without a further copy.
TQuestion makeQuestion(const char* id, TQuestionKind kind, std::u16string caption, std::u16string text,
                       std::vector<TQuestionButton> buttons, int defaultResult, int cancelResult) {
  TQuestion question;
  question.id = id;
  question.kind = kind;
  question.caption = std::move(caption);
  question.text = std::move(text);
  question.buttons = std::move(buttons);
  question.defaultResult = defaultResult;
  question.cancelResult = cancelResult;
  return question;
}

// With OK as the only button, and as both default and cancel result, the answer carries no
// information and is dropped.
void tell(const char* id, TQuestionKind kind, std::u16string text) {
  askQuestion(makeQuestion(id, kind, u"Online Registration", std::move(text), {{u"OK", mrOk}}, mrOk, mrOk));
}

std::u16string notRegisteredText(std::u16string_view email) {
  return registrationFormat(u"The email address %s has not been registered at the Vendalore's server yet and ready to "
                            u"be used for this registration process.",
                            {email});
}

// The outcome of a check one of whose requests was stopped: nothing the service said counts.
TCheckOutcome stoppedOutcome(std::u16string_view email) {
  TCheckOutcome outcome;
  // Assigned, not or-ed, so rfStopped is the only flag set; success keeps its default of false.
  outcome.account.flags = rfStopped;
  outcome.account.email = email;
  return outcome;
}

}  // namespace

TRegistrationServerSettings registrationServerSettings(bool debugMode, std::u16string_view publicHost,
                                                       std::u16string_view testHost) {
  // The braces fill host, port, database and user by position. All four are strings, so reordering
  // the fields of the struct would still compile and swap the values silently.
  if (debugMode) return {std::u16string(testHost), u"7111", u"Testing 1", u"admin"};
  return {std::u16string(publicHost), u"443", u"Vendalore Public", u"admin"};
}

// Each part ends in its own "\r", so either can be missing without upsetting the other: type 3 and
// count "50" give "bussinesType:3\remployeeCount:50\r", type 0 and "50" give "employeeCount:50\r".
std::u16string addressParameter(int businessType, std::u16string_view employeeCount) {
  std::u16string address;
  if (businessType > 0) address += u"bussinesType:" + numberText(businessType) + u"\r";
  if (!employeeCount.empty()) address += u"employeeCount:" + std::u16string(employeeCount) + u"\r";
  return address;
}

void addRegisterParams(TServerRequest& request, const TAccountEntries& entries, bool force) {
  request.addParam(u"email", entries.email);
  // The name is cut to its first 20 UTF-16 units; substr returns a shorter or empty name whole.
  request.addParam(u"user", std::u16string_view(entries.userName).substr(0, kMaxUserNameLength));
  request.addParam(u"pass", entries.password);
  request.addParam(u"realname", entries.realName);
  request.addParam(u"country", countryParameter(entries.country));
  request.addParam(u"address", addressParameter(entries.businessType, entries.employeeCount));
  request.addParam(u"mailconfirm", entries.newsletterAgreed ? u"T" : u"F");
  // Unlike "mailconfirm", which goes out as "T" or "F", a request that does not force has no
  // "force" parameter at all.
  if (force) request.addParam(u"force", u"T");
  request.addParam(u"partner", platform::toWide(entries.partnerName));
}

// ---- TAccountCheck -------------------------------------------------------------------------------------

TAccountCheck::TAccountCheck(std::u16string host, std::u16string port, bool useTLS, TRequestTransport transport)
    : host_(std::move(host)), port_(std::move(port)), useTLS_(useTLS), transport_(std::move(transport)) {}

// The transport is set on every request just before it runs, so a new kind of request must go
// through here too, or it would run without the caller's transport.
TServerResult TAccountCheck::send(TServerRequest& request, bool quiet) {
  request.transport = transport_;
  return request.execute(quiet);
}

TServerResult TAccountCheck::resolve(std::u16string_view email, bool quiet) {
  TResolveRequest request(host_, port_, useTLS_);
  request.addParam(u"email", email);
  return send(request, quiet);
}

TServerResult TAccountCheck::registerAccount(const TAccountEntries& entries, bool force) {
  TRegistrationRequest request(host_, port_, useTLS_);
  addRegisterParams(request, entries, force);
  return send(request);
}

// The resolve reply picks one of three branches: unknown address, prepared account, existing
// account. With none of these flags no further request is made and success stays false. Every
// reply is tested for rfStopped before its other flags are read.
TCheckOutcome TAccountCheck::checkAccount(const TAccountEntries& entries) {
  // A stopped request (the wizard closes) ends the check at once: no further request, no question.
  TServerResult account = resolve(entries.email, false);
  if (account.has(rfStopped)) return stoppedOutcome(entries.email);
  bool success = false;
  if (account.has(rfUnknownEmail)) {
    account = registerAccount(entries, false);
    if (account.has(rfStopped)) return stoppedOutcome(entries.email);
    success = account.has(rfCreated);
  } else if (account.has(rfPrepared)) {
    TResolveEmailPasswordRequest check(host_, port_, useTLS_);
    check.addParam(u"email", entries.email);
    check.addParam(u"pass", entries.password);
    TServerResult answer = send(check);
    if (answer.has(rfStopped)) return stoppedOutcome(entries.email);
    // A reply with no verdict on the password asks nothing and leaves success false.
    if (answer.has(rfPasswordOK | rfWrongPassword)) {
      const bool nameDiffers = !WideSameText(entries.userName, account.user);
      const bool passwordWrong = answer.has(rfWrongPassword);
      bool forced = false;
      // The question comes only when something differs. A yes registers again with force, and that
      // reply replaces the resolved account, so success then depends on rfCreated alone.
      if ((nameDiffers || passwordWrong) && askForceRegistration(nameDiffers, passwordWrong)) {
        forced = true;
        answer = registerAccount(entries, true);
        if (answer.has(rfStopped)) return stoppedOutcome(entries.email);
        account = answer;
        success = answer.has(rfCreated);
      }
      // Without a forced registration, success needs both name and password to match; a declined
      // question therefore ends in false, as at least one of them differed.
      if (!forced) success = !nameDiffers && !passwordWrong;
    }
    // Merges the password verdict into the resolved account for the caller; after a forced
    // registration both are the same reply and nothing changes.
    account.flags |= answer.flags;
  } else if (account.has(rfExists)) {
    TPasswordCheckRequest check(host_, port_, useTLS_);
    // Database and user come from the resolve reply, not from the entries, so the password is
    // tested against the account that owns the address even if another name was typed.
    check.addParam(u"db", account.database);
    check.addParam(u"user", account.user);
    check.addParam(u"pass", entries.password);
    TServerResult answer = send(check);
    if (answer.has(rfStopped)) return stoppedOutcome(entries.email);
    if (answer.has(rfWrongPassword)) {
      const int choice = askQuestion(makeQuestion(
          kResetPasswordQuestion, TQuestionKind::question, u"Reset password?",
          u"Entered email address is registered but the password you have entered is incorrect. How do you want to "
          u"continue?",
          {{u"Take Me Back", mrNo},
           {u"Reset Password and Continue", mrYes},
           {u"Ignore the Problem and Continue", mrIgnore}},
          mrNo, mrNo));
      // Going on after a definite "wrong password" is the user's choice; the login still asks for it.
      success = choice == mrYes || choice == mrIgnore;
      // The reset reply overwrites the password reply, so the flags merged below are those of the
      // reset. After "Ignore" or "Take Me Back" they still hold rfWrongPassword.
      if (choice == mrYes) {
        TResetPasswordRequest reset(host_, port_, useTLS_);
        reset.addParam(u"email", entries.email);
        answer = send(reset);
        if (answer.has(rfStopped)) return stoppedOutcome(entries.email);
      }
      account.flags |= answer.flags;
    } else if (WideSameText(entries.userName, account.user)) {
      account.flags |= answer.flags;
      success = answer.has(rfPasswordOK);
    } else {
      // Another user name than the account's: the page shows the right one, but only after the service has
      // confirmed the password (an empty or unknown answer confirms nothing).
      account.flags |= entries.userName.empty() ? rfNameEmpty : rfNameDiffers;
      success = answer.has(rfPasswordOK);
    }
  }
  // The outcome names the address that was entered, even where the account was replaced by a later
  // reply.
  account.email = entries.email;
  return {success, account};
}

// The domain refusal is tested before the unknown address, so a reply with both flags shows only
// the domain message. A failure with neither flag shows no message here.
TCheckOutcome TAccountCheck::checkEmail(std::u16string_view email) {
  TServerResult account = resolve(email, false);
  account.email = email;
  if (account.has(rfStopped)) return stoppedOutcome(email);
  const bool success = account.has(rfExists);
  if (!success && account.has(rfShortReply)) {
    tell(kDomainNotAllowedMessage, TQuestionKind::error,
         u"Email address with that domain is not allowed. Please use another email.");
  } else if (!success && account.has(rfUnknownEmail)) {
    tell(kEmailNotRegisteredMessage, TQuestionKind::information, notRegisteredText(email));
  }
  return {success, account};
}

// Each pass resolves the address afresh, so "Activation is done" is checked with the service and
// not taken on the user's word. The loop has no limit of its own: it ends with an activated
// account, a stopped request or an answer other than mrRetry.
TActivationAnswer TAccountCheck::checkActivation(std::u16string_view email) {
  for (;;) {
    const TServerResult account = resolve(email, true);
    if (account.has(rfStopped)) return TActivationAnswer::stopped;
    if (account.has(rfExists)) return TActivationAnswer::activated;
    const std::u16string text =
        registrationFormat(u"The activation of your account has not been completed yet. To assist you with the "
                           u"activation, we\u2019ve sent an email to your email address %s.",
                           {email}) +
        u" Open your email application and locate the email from Vendalore Registration Server with a subject "
        u"Vendalore Account Information. Open the email and click on the activation link." +
        u" Your internet browser will start and you will be redirected to our Vendalore Registration Server. You will "
        u"be notified of the successful activation of your Vendalore account when the activation process is "
        u"complete.";
    // The cancel result mrNone belongs to none of the buttons, so it falls through to notActivated
    // below.
    const int choice = askQuestion(makeQuestion(
        kActivationPendingQuestion, TQuestionKind::information, u"Online Registration", text,
        {{u"I put wrong email address. Take me back to registration page.", mrAbort},
         {u"I will activate later. Please, close the Vendalore installer.", mrIgnore},
         {u"Activation is done. Please, check my registration.", mrRetry}},
        mrRetry, mrNone));
    if (choice == mrRetry) continue;
    if (choice == mrAbort) return TActivationAnswer::backToRegistration;
    if (choice == mrIgnore) return TActivationAnswer::activateLater;
    return TActivationAnswer::notActivated;
  }
}

// "No" is both default and cancel result, so only an explicit yes sends the request. The return
// value reflects the stop alone; other flags of the reply are not looked at.
bool TAccountCheck::askAndResetPassword(std::u16string_view email) {
  const int choice = askQuestion(makeQuestion(
      kConfirmPasswordResetQuestion, TQuestionKind::question, u"Reset password?",
      registrationFormat(u"Do you really want to reset password?\r\nInformation about new password will be delivered "
                         u"to email address: %s",
                         {email}),
      {{u"No, take me back", mrCancel}, {u"Yes, reset password", mrYes}}, mrCancel, mrCancel));
  if (choice != mrYes) return false;
  TResetPasswordRequest reset(host_, port_, useTLS_);
  reset.addParam(u"email", email);
  return !send(reset).has(rfStopped);
}

// The caller asks only when at least one value differs. Both give "new entered user name and
// password?" with the button "Yes, use new values"; a wrong password alone puts "password" in both
// places. Anything but yes counts as no.
bool askForceRegistration(bool nameDiffers, bool passwordWrong) {
  std::u16string what = u"user name";
  std::u16string buttonWord = u"user name";
  if (nameDiffers && passwordWrong) {
    what = registrationFormat(u"%s %s %s", {u"user name", u"and", u"password"});
    buttonWord = u"values";
  } else if (passwordWrong) {
    what = buttonWord = u"password";
  }
  const int choice = askQuestion(makeQuestion(
      kForceRegistrationQuestion, TQuestionKind::question, u"Force the new registration information?",
      registrationFormat(u"The email you have entered has been already registered but new Vendalore account has not "
                         u"been activated yet. Do you want to register this email with new entered %s?",
                         {what}),
      {{registrationFormat(u"Yes, use new %s", {buttonWord}), mrYes}, {u"No, take me back", mrNo}}, mrNo, mrNo));
  return choice == mrYes;
}

}  // namespace vd

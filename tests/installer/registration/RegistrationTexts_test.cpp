/*
 * Tests the texts shown to the user once the registration service has answered: the field
 * messages, warning and focus from outcomeView(), and the HTML from resultText() and
 * accountText(). The tests pass in results with chosen flags and compare strings, without any
 * service. The flags select the wording, the table and the focus, while the account's fields fill
 * the gaps in the text and have to be escaped on the way. Wording is matched character for
 * character, so a changed text has to be changed here too.
 */
#include "installer/registration/RegistrationTexts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/CodePage.h"

namespace vd {
namespace {

bool contains(const std::u16string& text, std::u16string_view part) { return text.find(part) != std::u16string::npos; }

// The account is the same for each flag value, so a difference between two outputs comes from the
// flags. The values stand in the order flags, email, user, database, server, port.
TServerResult account(TServerResultFlags flags) {
  return {flags, u"joe@b.example", u"joe", u"Vendalore Public", u"srv.example", u"443"};
}

TEST(RegistrationOutcome, FieldMessagesAndFocusFollowTheFlags) {
  struct Case {
    TServerResultFlags flags;
    const char16_t* email;
    const char16_t* userName;
    const char16_t* password;
    TOutcomeFocus focus;
  };
  // Several fields can have a message at once, but the focus goes to the first of email, user name
  // and password that has one: rfNameDiffers | rfWrongPassword fills two messages and focuses the
  // user name. rfShortReply, a reply with too few lines, is presented as an email domain that is
  // not allowed.
  const std::vector<Case> cases = {
      {rfInvalidEmail | rfNameTaken, u"Invalid email address.",
       u"The name you selected is associated with another email.", u"", TOutcomeFocus::email},
      {rfShortReply, u"Email address with that domain is not allowed. Please use another email.", u"", u"",
       TOutcomeFocus::email},
      {rfEmailRefused, u"This Email address is not valid for the registration. Please use another email.", u"", u"",
       TOutcomeFocus::email},
      {rfNameDiffers | rfWrongPassword, u"", u"Entered user name is different than registered user name.",
       u"Incorrect password.", TOutcomeFocus::userName},
      {rfNameEmpty, u"", u"User name cannot be empty.", u"", TOutcomeFocus::userName},
      {rfPasswordTooShort, u"", u"", u"Entered password must have at least 5 characters.", TOutcomeFocus::password},
      {rfExists, u"", u"", u"", TOutcomeFocus::none},
  };
  for (const Case& c : cases) {
    const TOutcomeView view = outcomeView(false, account(c.flags));
    EXPECT_EQ(view.emailMessage, c.email) << c.flags;
    EXPECT_EQ(view.userNameMessage, c.userName) << c.flags;
    EXPECT_EQ(view.passwordMessage, c.password) << c.flags;
    EXPECT_EQ(view.focus, c.focus) << c.flags;
    // The field messages already say what is wrong, so the general warning keeps its black kind.
    // Red belongs to the case without any answer, tested next.
    EXPECT_EQ(view.warningKind, TMessageKind::black);
    EXPECT_FALSE(view.registrationCompleted) << "a failed check never completes the registration";
  }
}

TEST(RegistrationOutcome, NoAnswerIsAnIncorrectServerResponse) {
  // A default result is what execute() gives for an empty body or a failed connection, so this is
  // what the user sees in both cases.
  const TOutcomeView view = outcomeView(false, TServerResult{});
  EXPECT_EQ(view.warning, u"Incorrect server response. Please contact our support.");
  EXPECT_EQ(view.warningKind, TMessageKind::red);
  EXPECT_FALSE(view.registrationCompleted);
}

TEST(RegistrationOutcome, SuccessCompletesAndSaysWhatHappened) {
  // The first argument says whether the step succeeded. With true the flags choose between the
  // created and the checked wording, and the view also carries the text of the result page.
  const TOutcomeView created = outcomeView(true, account(rfCreated));
  EXPECT_TRUE(created.registrationCompleted);
  EXPECT_EQ(created.warningKind, TMessageKind::green);
  EXPECT_EQ(created.warning,
            u"Account succesfully created. You can continue by pressing the <b>Continue</b> button.");
  EXPECT_TRUE(contains(outcomeView(true, account(rfExists)).warning, u"Account succesfully checked."));
  EXPECT_TRUE(contains(created.resultText, u"We have created a Vendalore account for you."));
}

TEST(RegistrationResultText, MessagesAndTablePerFlags) {
  struct Case {
    TServerResultFlags flags;
    const char16_t* message;
    bool table;
    bool userRow;
    bool activationSteps;
  };
  // The numbered activation steps go with accounts that were just created or prepared, not with
  // existing ones. A created account gets the table once its name was generated, and rfNameEmpty
  // then decides whether the reason given is an empty name or a taken one. With rfWrongPassword
  // the table appears without the user name row.
  const std::vector<Case> cases = {
      {rfCreated, u"We have created a Vendalore account for you.</b></div>", false, false, true},
      {rfCreated | rfNameGenerated | rfNameEmpty, u"was empty and it has been automatically generated", true, true,
       true},
      {rfCreated | rfNameGenerated, u"is associated with another email.", true, true, true},
      {rfPrepared, u"An account has already been prepared for this email address.", false, false, true},
      {rfExists | rfNameDiffers, u"The User Name entered is incorrect. See below the correct", true, true, false},
      {rfExists | rfPasswordReset, u"Your new password has been reset and sent to email.", true, true, false},
      {rfExists | rfWrongPassword, u"Password you have entered was not correct.", true, false, false},
      {rfExists | rfPasswordOK, u"Your account information is correct.", true, true, false},
  };
  for (const Case& c : cases) {
    const std::u16string html = resultText(account(c.flags));
    EXPECT_TRUE(contains(html, c.message)) << c.flags;
    EXPECT_EQ(contains(html, u"<table border=0"), c.table) << c.flags;
    EXPECT_EQ(contains(html, u"User Name:"), c.userRow) << c.flags;
    EXPECT_EQ(contains(html, u"<ol><li>"), c.activationSteps) << c.flags;
    // The print button and the closing line do not depend on the flags, so they are expected in
    // each case.
    EXPECT_TRUE(contains(html, u"<a href=\"printbutton\"><img src=\"printbutton\"></a>"));
    EXPECT_TRUE(contains(html, u"We are almost done...</p>"));
  }
  EXPECT_TRUE(contains(resultText(account(rfExists | rfNameDiffers)), u"<b><font color=red>joe</font></b>"))
      << "a corrected user name is shown in red";
  EXPECT_TRUE(contains(resultText(account(0)), u"<p style=\"margin:10px;\"><font size=1><br></font></p>"))
      << "without an account the first paragraph stays empty";
}

TEST(RegistrationResultText, ValuesFromOutsideAreEscaped) {
  // These flags bring both the table and the user name row, so the database and the user are
  // really placed in the page. The rfUnknownEmail result below does the same for the email, which
  // accountText() puts into its sentence.
  TServerResult hostile = account(rfExists | rfPasswordOK);
  hostile.email = u"x\"><script>alert(1)</script>@b.example";
  hostile.database = u"DB & <i>Co</i>";
  hostile.user = u"<img src=x onerror=y>";
  for (const std::u16string& html : {resultText(hostile), accountText(hostile),
                                     accountText(TServerResult{rfUnknownEmail, hostile.email, {}, {}, {}, {}})}) {
    EXPECT_FALSE(contains(html, u"<script>"));
    EXPECT_FALSE(contains(html, u"<i>Co"));
    EXPECT_FALSE(contains(html, u"<img src=x"));
  }
  // The checks above would also pass if a value were simply left out. This one shows that the text
  // is still there, with its markup turned into entities.
  EXPECT_TRUE(contains(resultText(hostile), u"DB &amp; &lt;i&gt;Co&lt;/i&gt;"));
}

TEST(RegistrationAccountText, KnownUnknownOrNothing) {
  EXPECT_TRUE(contains(accountText(account(rfUnknownEmail)),
                       u"The email address joe@b.example has not been registered at the Vendalore's server yet"));
  // A prepared account shows its database but not its user name.
  const std::u16string linked = accountText(account(rfPrepared));
  EXPECT_TRUE(contains(linked, u"This Email address is already linked to a Vendalore user.\r\nSee details below:"));
  EXPECT_TRUE(contains(linked, u"Database:"));
  EXPECT_FALSE(contains(linked, u"User Name:"));
  // rfCreated means neither an unknown email nor an existing link, so there is nothing to say and
  // the text is empty.
  EXPECT_EQ(accountText(account(rfCreated)), u"");
}

TEST(RegistrationFormat, EachPlaceholderTakesTheNextArgument) {
  // A mismatch between text and arguments is harmless: a placeholder without an argument stays as
  // %s, and an argument without a placeholder is ignored.
  EXPECT_EQ(registrationFormat(u"%s and %s", {u"a", u"b"}), u"a and b");
  EXPECT_EQ(registrationFormat(u"%s and %s", {u"a"}), u"a and %s");
  EXPECT_EQ(registrationFormat(u"none", {u"a"}), u"none");
  // The given style is appended to the fixed margin, and true adds the small blank line. The
  // paragraph is left open, so closing it is up to the caller.
  EXPECT_EQ(openParagraph(u"font-size:12pt", true),
            u"<p style=\"margin:10px;font-size:12pt\"><font size=1><br></font>");
}

}  // namespace
}  // namespace vd

/*
 * Exercises the rules behind the registration form without a window: which addresses and user
 * names pass, how a name is suggested from an address, and where a progress bar stands. The form
 * tests fill a TFieldInputs, hand it to checkFields and compare the TFieldCheck that comes back.
 * The flag notChecked matters in all of them: while it is true, bad fields get notes but do not
 * fail the form. checkedInputs gives a form that passes, from which the later tests change single
 * fields.
 */
#include "installer/registration/RegistrationFields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/CodePage.h"

namespace vd {
namespace {

// Converts to UTF-8 so that texts can be compared with narrow literals and a failing check prints
// readable text.
std::string fieldUtf8(const std::u16string& text) { return platform::fromWide(text, platform::CP_UTF8); }

// The rows outside ASCII guard against narrowing a char16_t to a char before judging it. U+0161
// would become 0x61, "a", and U+FF45 would become 0x45, "E", so a rule that looked at the low byte
// alone would accept both addresses.
TEST(RegistrationFieldRules, EmailAddressesAreJudgedByWholeCharacters) {
  struct Case {
    std::u16string text;
    bool valid;
    const char* why;
  };
  const std::vector<Case> cases = {
      {u"jo.doe@b.example", true, "a plain address"},
      {u"a+b!#$%&'*/=?^_`{|}~-x@b.example", true, "every sign the service allows"},
      {u"", false, "empty"},
      {u"jo.doe", false, "no @"},
      {u"jo@doe@b.example", false, "two @"},
      {u"jo..doe@b.example", false, "two full stops in a row"},
      {u"jo.doe@b.example.", false, "ending in a full stop"},
      {u"jo.doe@b.exampl-", false, "ending in a sign"},
      {u"jo doe@b.example", false, "a blank"},
      {u"jo\u0161@b.example", false, "\u0161 (whose low byte is \"a\") is no ASCII letter"},
      {u"jo\u0140b.example", false, "\u0140 (whose low byte is \"@\") is no @"},
      {u"jo@b.exampl\u0165", false, "a last character whose low byte is \"e\""},
      {u"jo@b.\uFF45xample", false, "a full-width letter"},
  };
  for (const Case& c : cases) EXPECT_EQ(validEmail(c.text), c.valid) << c.why << ": " << fieldUtf8(c.text);
}

TEST(RegistrationFieldRules, UserNamesTakeTheServicesCharactersAndNoAddress) {
  EXPECT_TRUE(validUsername(u"jo_doe"));
  EXPECT_TRUE(validUsername(u"O'Brien & Sons-1.x"));
  // The character rule has nothing to refuse in an empty name, so it passes here; length is a
  // separate matter, reported by the notes of checkFields.
  EXPECT_TRUE(validUsername(u""));
  EXPECT_FALSE(validUsername(u"jo@doe")) << "an @";
  EXPECT_FALSE(validUsername(u"jo!")) << "a sign the service refuses";
  EXPECT_FALSE(validUsername(u"j\u00f6")) << "a letter outside ASCII";
  EXPECT_FALSE(validUsername(u"jo@b.example")) << "an address";
}

TEST(RegistrationFieldRules, SuggestedUserNamesComeFromTheAddress) {
  // The counter makes the digits predictable: it yields 0 to 8 and then starts over. It runs on
  // across the calls below, so each expected name also shows how many digits the calls before it
  // drew.
  int next = 0;
  const auto digits = [&] { return next++ % 9; };
  // The part before the @ is filled up with digits to 8 characters: "jo" takes six, 0 to 5.
  EXPECT_EQ(fieldUtf8(createUsernameFromEmail(u"jo@b.example", 20, digits)), "jo012345");
  // The local part is longer than the limit of 20 and is cut there. No digit is drawn, which the
  // next expectation confirms by starting at 6.
  EXPECT_EQ(fieldUtf8(createUsernameFromEmail(u"long.local.part.of.an.address@b", 20, digits)), "long.local.part.of.a");
  // Without an @ the whole text serves as the name. It needs four digits, and the counter wraps
  // after 8, which gives 6, 7, 8, 0.
  EXPECT_EQ(fieldUtf8(createUsernameFromEmail(u"noat", 20, digits)), "noat6780");
  // An empty address gives an empty name, not one made of digits alone.
  EXPECT_EQ(createUsernameFromEmail(u"", 20, digits), u"");
  // Without a digit source the function uses its own, so only the shape can be checked: two
  // letters and six digits from 0 to 8, with 9 outside the range.
  for (int i = 0; i < 200; ++i) {
    const std::u16string name = createUsernameFromEmail(u"ab@c.d", 20);
    ASSERT_EQ(name.size(), 8u);
    for (size_t at = 2; at < 8; ++at) ASSERT_TRUE(name[at] >= u'0' && name[at] <= u'8') << fieldUtf8(name);
  }
}

// A form that passes after the first check. Country must be nonzero, since 0 counts as no choice.
TFieldInputs checkedInputs() {
  TFieldInputs inputs;
  inputs.email = u"jo@b.example";
  inputs.userName = u"jo";
  inputs.password = u"secret";
  inputs.realName = u"Jo Doe";
  inputs.country = 3;
  inputs.notChecked = false;
  return inputs;
}

TEST(RegistrationFieldCheck, NotesStayQuietUntilTheFirstCheck) {
  TFieldInputs inputs;
  inputs.email = u"not an address";
  inputs.password = u"1234";
  const TFieldCheck check = checkFields(inputs);
  EXPECT_TRUE(check.result) << "only the name's length decides before the first check";
  EXPECT_TRUE(check.inputsValid);
  EXPECT_FALSE(check.email.shown);
  // Five characters are the minimum, so "1234" lacks one. The note appears even before the first
  // check, but in grey.
  EXPECT_EQ(fieldUtf8(check.password.text), "required 1 characters");
  EXPECT_EQ(check.password.kind, TMessageKind::grey);
  EXPECT_EQ(fieldUtf8(check.userName.text), "remaining 20 characters");
  EXPECT_FALSE(check.warning.has_value());

  // Only this flag changes, so every difference below comes from it. Address and password both
  // fail now, and firstFailing names the address.
  inputs.notChecked = false;
  const TFieldCheck checked = checkFields(inputs);
  EXPECT_FALSE(checked.result);
  EXPECT_EQ(fieldUtf8(checked.email.text), "Invalid email address.");
  EXPECT_EQ(checked.password.kind, TMessageKind::red) << "the same note, red after the first check";
  EXPECT_EQ(checked.firstFailing, ftEmail);
}

TEST(RegistrationFieldCheck, EachFieldFailsWithItsMessage) {
  struct Case {
    const char* why;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*change)(TFieldInputs&);
    bool result;
    TRegistrationFieldTag firstFailing;
    const char* warning;
  };
  // The rows with two faults fix the precedence: the address comes before the country, and the
  // real name before the country. The warning follows the same field, so an invalid value is
  // reported ahead of a missing country.
  const std::vector<Case> cases = {
      {"all fields good", [](TFieldInputs&) {}, true, ftNone,
       "To begin communication with our server and check your entered login information, press <b>Continue</b>."},
      {"empty e-mail", [](TFieldInputs& i) { i.email.clear(); }, false, ftEmail,
       "Some fields contain invalid values. Please correct these fields before continuing."},
      {"a name with \"!\"", [](TFieldInputs& i) { i.userName = u"jo!"; }, false, ftUserName,
       "Some fields contain invalid values. Please correct these fields before continuing."},
      {"a short password", [](TFieldInputs& i) { i.password = u"1234"; }, false, ftPassword,
       "Some fields contain invalid values. Please correct these fields before continuing."},
      {"no real name", [](TFieldInputs& i) { i.realName.clear(); }, false, ftRealName,
       "Real Name field is mandatory. Please fill in the Real Name field."},
      {"no country", [](TFieldInputs& i) { i.country = 0; }, false, ftCountry,
       "Country field is mandatory. Please select country."},
      {"no real name and no country", [](TFieldInputs& i) { i.realName.clear(), i.country = 0; }, false, ftRealName,
       "Real Name field is mandatory. Please fill in the Real Name field."},
      {"a bad address and no country", [](TFieldInputs& i) { i.email = u"x"; i.country = 0; }, false, ftEmail,
       "Some fields contain invalid values. Please correct these fields before continuing."},
      {"a name of 21 characters", [](TFieldInputs& i) { i.userName = std::u16string(21, u'a'); }, false, ftUserName,
       "Some fields contain invalid values. Please correct these fields before continuing."},
  };
  for (const Case& c : cases) {
    // Each case starts from fresh inputs, so a change cannot carry over into the next row.
    TFieldInputs inputs = checkedInputs();
    c.change(inputs);
    const TFieldCheck check = checkFields(inputs);
    EXPECT_EQ(check.result, c.result) << c.why;
    EXPECT_EQ(check.inputsValid, c.result) << c.why;
    EXPECT_EQ(check.firstFailing, c.firstFailing) << c.why;
    // This must stop the test on failure, because the optional is dereferenced next.
    ASSERT_TRUE(check.warning.has_value()) << c.why;
    EXPECT_EQ(fieldUtf8(*check.warning), c.warning) << c.why;
    EXPECT_EQ(check.warningKind, c.result ? TMessageKind::black : TMessageKind::red) << c.why;
  }
  // firstFailing can name one field only, so a separate check is needed to see that both empty
  // mandatory fields are marked.
  TFieldInputs inputs = checkedInputs();
  inputs.realName.clear();
  inputs.country = 0;
  const TFieldCheck both = checkFields(inputs);
  EXPECT_TRUE(both.realNameMarked && both.countryMarked);
}

TEST(RegistrationFieldCheck, LengthNotesCountCharacters) {
  TFieldInputs inputs = checkedInputs();
  // The limit is 20 characters: a name of exactly 20 leaves none and is still allowed, while 23 is
  // reported as 3 over and marked.
  inputs.userName = std::u16string(20, u'a');
  EXPECT_EQ(fieldUtf8(checkFields(inputs).userName.text), "maximum length reached");
  inputs.userName = std::u16string(23, u'a');
  const TFieldCheck over = checkFields(inputs);
  EXPECT_EQ(fieldUtf8(over.userName.text), "3 characters over maximum length");
  EXPECT_TRUE(over.userName.marked);
  inputs.password = u"12345";
  EXPECT_EQ(fieldUtf8(checkFields(inputs).password.text), "ok");
  EXPECT_EQ(checkFields(inputs).password.kind, TMessageKind::green);
}

// User name, password, real name and country are left empty here and must not fail the form. That
// is why result and inputsValid differ: result covers the address alone in this mode.
TEST(RegistrationFieldCheck, AccountModeChecksTheAddressOnly) {
  TFieldInputs inputs;
  inputs.email = u"jo@b.example";
  inputs.accountMode = true;
  inputs.notChecked = false;
  const TFieldCheck check = checkFields(inputs);
  EXPECT_TRUE(check.result);
  EXPECT_FALSE(check.inputsValid) << "no password: the inputs keep the first step's state";
  EXPECT_TRUE(check.modeButtonEnabled);
  EXPECT_FALSE(check.warning.has_value());
  inputs.email = u"jo";
  EXPECT_FALSE(checkFields(inputs).result);
  // The same empty address gives opposite answers: the button stays enabled in account mode and is
  // disabled outside it.
  inputs.email.clear();
  EXPECT_TRUE(checkFields(inputs).modeButtonEnabled) << "in account mode the button leads back";
  inputs.accountMode = false;
  EXPECT_FALSE(checkFields(inputs).modeButtonEnabled);
}

TEST(RegistrationProgress, PositionsFollowItemAndPart) {
  EXPECT_EQ(installationProgressPosition(0, 4, 50, 100), 125);
  EXPECT_EQ(installationProgressPosition(1, 4, 0, 100), 250);
  EXPECT_EQ(installationProgressPosition(2, 3, 1, 2), 833);
  EXPECT_EQ(installationProgressPosition(0, 8, 1, 2), 62) << "62.5 rounds to the even 62";
  // A position beyond the total is not cut back: 3 of 2 counts as one and a half items. Only
  // equality is refused, as the next check shows.
  EXPECT_EQ(installationProgressPosition(0, 8, 3, 2), 188) << "187.5 rounds to the even 188";
  EXPECT_FALSE(installationProgressPosition(1, 4, 100, 100)) << "total equal to position moves no bar";
  // A negative item, a count of zero and a total of zero give no position; the last two would be
  // divisors.
  EXPECT_FALSE(installationProgressPosition(-1, 4, 1, 100));
  EXPECT_FALSE(installationProgressPosition(0, 0, 1, 100));
  EXPECT_FALSE(installationProgressPosition(0, 4, 1, 0));
}

}  // namespace
}  // namespace vd

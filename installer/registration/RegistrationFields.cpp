/*
 * Judges what is typed on the registration page and turns the verdict into notes, red marks and an
 * overall message; nothing is kept between calls. checkFields builds the length notes first,
 * returns early while field messages are hidden, and otherwise tests the fields in turn, with
 * validEmail and validUsername for their formats. Its failures go through one local helper, which
 * keeps the first failing field. The name suggestion and the progress position stand apart from
 * the check.
 */
#include "installer/registration/RegistrationFields.h"

#include <cmath>
#include <random>

namespace vd {
namespace {

std::u16string decimalText(long long value) {
  const std::string text = std::to_string(value);
  return std::u16string(text.begin(), text.end());
}

bool asciiLetterOrDigit(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

TFieldNote note(std::u16string text, TMessageKind kind) {
  TFieldNote result;
  result.shown = true;
  result.text = std::move(text);
  result.kind = kind;
  result.marked = kind == TMessageKind::red;
  return result;
}

// With three characters typed the note asks for 5 - 3 = 2 more. `checked` changes only the colour,
// and through it the red mark, not the text.
TFieldNote passwordNote(size_t length, bool checked) {
  if (length < kMinPasswordLength) {
    return note(registrationFormat(u"required %s characters",
                                   {decimalText(kMinPasswordLength - static_cast<long long>(length))}),
                checked ? TMessageKind::red : TMessageKind::grey);
  }
  return note(u"ok", TMessageKind::green);
}

std::u16string invalidNameText() {
  return u"Name contains invalid characters. (allowed are \"a..z\", \"A..Z\", \"0..9\", \"_\", \"-\", \".\", \" \", "
         u"\"&\", \"'\")";
}

}  // namespace

bool validEmail(std::u16string_view text) {
  static constexpr std::u16string_view kSigns = u"!#$%&'*+-./=?@^_`{|}~";
  if (text.empty()) return false;
  bool at = false;
  char16_t previous = 0;
  for (const char16_t c : text) {
    // A character is judged whole: one outside ASCII is refused, not read by its low byte.
    if (!asciiLetterOrDigit(c) && kSigns.find(c) == std::u16string_view::npos) return false;
    // The at sign is among the accepted signs, so it passes the test above and has to be counted
    // here.
    if (c == u'@') {
      if (at) return false;
      at = true;
    }
    if (c == u'.' && previous == u'.') return false;
    previous = c;
  }
  return at && asciiLetterOrDigit(text.back());
}

bool validUsername(std::u16string_view text) {
  static constexpr std::u16string_view kSigns = u"_-. &'";
  if (validEmail(text)) return false;
  for (const char16_t c : text) {
    if (!asciiLetterOrDigit(c) && kSigns.find(c) == std::u16string_view::npos) return false;
  }
  return true;
}

std::u16string createUsernameFromEmail(std::u16string_view email, int maxLength, const std::function<int()>& digit) {
  if (email.empty()) return {};
  std::u16string name(email.substr(0, email.find(u'@')));
  std::mt19937 random{std::random_device{}()};
  while (name.size() < 8) {
    const int value = digit ? digit() : std::uniform_int_distribution<int>(0, 8)(random);
    name += static_cast<char16_t>(u'0' + value);
  }
  // The cut comes after the padding, so a maxLength below 8 wins over it; a negative maxLength
  // means no cut.
  if (maxLength >= 0 && name.size() > static_cast<size_t>(maxLength)) name.resize(static_cast<size_t>(maxLength));
  return name;
}

TFieldCheck checkFields(const TFieldInputs& inputs) {
  TFieldCheck check;
  const bool filled = !inputs.email.empty() && !inputs.password.empty();
  check.inputsValid = filled;
  check.modeButtonEnabled = !inputs.email.empty() || inputs.accountMode;
  check.password = passwordNote(inputs.password.size(), false);

  bool result = true;
  auto fail = [&](TRegistrationFieldTag field) {
    result = false;
    if (check.firstFailing == ftNone) check.firstFailing = field;
  };
  const long long nameLength = static_cast<long long>(inputs.userName.size());
  if (nameLength < kMaxUserNameLength) {
    check.userName =
        note(registrationFormat(u"remaining %s characters", {decimalText(kMaxUserNameLength - nameLength)}),
             TMessageKind::grey);
  } else if (nameLength == kMaxUserNameLength) {
    check.userName = note(u"maximum length reached", TMessageKind::grey);
  } else {
    check.userName =
        note(registrationFormat(u"%s characters over maximum length", {decimalText(nameLength - kMaxUserNameLength)}),
             TMessageKind::red);
    // In account mode an over-long name still gets its red note but does not fail the check.
    if (!inputs.accountMode) fail(ftUserName);
  }

  // Only the length notes are set so far. Returning here leaves inputsValid telling whether e-mail
  // and password are filled; the full check overwrites it at its end.
  if (inputs.resetting || inputs.notChecked) {
    check.result = result;
    return check;
  }

  if (inputs.email.empty()) {
    check.email = note(u"Mandatory: needed for registration and verification.", TMessageKind::red);
    fail(ftEmail);
  } else if (!validEmail(inputs.email)) {
    check.email = note(u"Invalid email address.", TMessageKind::red);
    fail(ftEmail);
  }
  if (inputs.accountMode) {
    check.result = result;
    return check;
  }

  if (!inputs.userName.empty() && !validUsername(inputs.userName)) {
    check.userName = note(invalidNameText(), TMessageKind::red);
    fail(ftUserName);
  }
  check.password = passwordNote(inputs.password.size(), true);
  if (inputs.password.size() < kMinPasswordLength) fail(ftPassword);

  // The message is chosen before the last two tests, which replace it only while `result` is still
  // true. With real name and country both missing, the real name message therefore stays; after an
  // earlier failure the general text stays. The red marks are set in either case.
  if (result) {
    check.warning = pressContinueText();
    check.warningKind = TMessageKind::black;
  } else {
    check.warning = u"Some fields contain invalid values. Please correct these fields before continuing.";
    check.warningKind = TMessageKind::red;
  }
  if (inputs.realName.empty()) {
    if (result) {
      check.warning = u"Real Name field is mandatory. Please fill in the Real Name field.";
      check.warningKind = TMessageKind::red;
    }
    check.realNameMarked = true;
    fail(ftRealName);
  }
  if (inputs.country <= 0) {
    if (result) {
      check.warning = u"Country field is mandatory. Please select country.";
      check.warningKind = TMessageKind::red;
    }
    check.countryMarked = true;
    fail(ftCountry);
  }
  check.result = result;
  check.inputsValid = result;
  return check;
}

std::optional<int> installationProgressPosition(int index, int count, long long position, long long total) {
  if (index < 0 || count == 0 || total == 0 || total == position) return std::nullopt;
  const float step = 1000.0f / static_cast<float>(count);
  // The product is formed in double, so it cannot overflow an integer and the division keeps its
  // fraction. Item 1 of 16 at position 0 gives 62.5, which rounds to 62.
  const double exact = static_cast<double>(index) * step + static_cast<double>(step) * position / total;
  return static_cast<int>(std::nearbyint(exact));  // the default rounding mode: halves to even
}

}  // namespace vd

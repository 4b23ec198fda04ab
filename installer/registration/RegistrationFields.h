// The registration page's entry rules, without the page: which e-mail addresses and user names the wizard
// accepts, the user name it suggests from an address, and the field check that decides the notes beside
// the fields, the red marks and the page's overall message. The page shows what the check answers.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "installer/registration/RegistrationAccount.h"
#include "installer/registration/RegistrationTexts.h"

namespace vd {

// An address the wizard sends to the service: letters A-Z and a-z, digits and ! # $ % & ' * + - . / = ? @ ^
// _ ` { | } ~ only (any character outside ASCII is refused as a whole), one "@", no two full stops in a row,
// and a letter or digit last.
bool validEmail(std::u16string_view text);
// A user name the service takes: not an address, and only letters A-Z and a-z, digits, "_", "-", ".", blanks,
// "&" and "'".
bool validUsername(std::u16string_view text);

// The part of the address before its first "@" (the whole text without one), padded to 8 characters with
// random digits 0 to 8 (`digit` answers them; the default draws them at random) and cut to maxLength.
// Empty for an empty address.
std::u16string createUsernameFromEmail(std::u16string_view email, int maxLength,
                                       const std::function<int()>& digit = {});

// The shortest password the service takes.
inline constexpr int kMinPasswordLength = 5;

// The registration page's fields, by the tag that names each field's panel.
enum TRegistrationFieldTag : int {
  ftNone = 0,
  ftEmail = 1,
  ftUserName = 2,
  ftPassword = 3,
  ftRealName = 4,
  ftCountry = 5,
  ftBusinessType = 6,
  ftEmployeeCount = 7,
};

// What the check is given.
struct TFieldInputs {
  std::u16string email;
  std::u16string userName;
  std::u16string password;
  std::u16string realName;
  int country = 0;  // 0: "Please select your country"
  bool accountMode = false;
  bool notChecked = true;  // nothing has been sent to the service yet: field messages stay hidden
  bool resetting = false;  // the page is being reset: field messages stay hidden
};

// The note beside a field. A red note (or a red mark) paints the field's panel red.
struct TFieldNote {
  bool shown = false;
  std::u16string text;
  TMessageKind kind = TMessageKind::grey;
  bool marked = false;  // the field's panel is red
};

struct TFieldCheck {
  bool result = false;       // the fields may go to the service
  bool inputsValid = false;  // what the page keeps as its inputs' state
  bool modeButtonEnabled = false;
  TFieldNote email;
  TFieldNote userName;  // the length note or the invalid-characters message
  TFieldNote password;  // the length note
  bool realNameMarked = false;
  bool countryMarked = false;
  // The page's overall message when the check changes it (HTML for a rich label).
  std::optional<std::u16string> warning;
  TMessageKind warningKind = TMessageKind::black;
  TRegistrationFieldTag firstFailing = ftNone;
};

// The field check of the registration page (after every change of a field, and before every exchange with
// the service).
TFieldCheck checkFields(const TFieldInputs& inputs);

// The installation's progress bar (0 to 1000) for part `position` of `total` of item `index` of `count`:
// index × s + s × position / total with s = 1000 / count in single precision, rounded half to even. Nothing
// when the report moves no bar (done, a negative index, no count or total, or total equal to position).
std::optional<int> installationProgressPosition(int index, int count, long long position, long long total);

}  // namespace vd

// The registration wizard's exchanges with the registration service, without the page: the server settings,
// the account check behind Continue on the registration page, the e-mail check behind "Validate Email", the
// activation check before the client starts, and the password reset. Questions go through the question
// handler with the identifiers below, so that the checks run headless in tests.
#pragma once

#include <string>
#include <string_view>

#include "installer/registration/RegistrationRequests.h"

namespace vd {

// ---- Where the requests go -----------------------------------------------------------------------------

// The default hosts of the public registration service and of the test server (configuration values).
inline constexpr std::u16string_view kRegistrationHost = u"register.vendalore.com";
inline constexpr std::u16string_view kRegistrationTestHost = u"register-test.vendalore.com";

struct TRegistrationServerSettings {
  std::u16string serverHost;
  std::u16string serverPort;
  std::u16string downloadDatabase;
  std::u16string downloadUser;
};

// The public service on "443" with "Vendalore Public", or in debug mode the test server on "7111" with
// "Testing 1"; the user is "admin" in both.
TRegistrationServerSettings registrationServerSettings(bool debugMode,
                                                       std::u16string_view publicHost = kRegistrationHost,
                                                       std::u16string_view testHost = kRegistrationTestHost);

// ---- What the user entered -----------------------------------------------------------------------------

struct TAccountEntries {
  std::u16string email;
  std::u16string userName;
  std::u16string password;
  std::u16string realName;
  std::u16string employeeCount;
  int country = 0;       // index in the page's country list; 0: none chosen
  int businessType = 0;  // index in the business-type list; 0: "N/A"
  bool newsletterAgreed = true;
  std::string partnerName;
};

// The longest user name the service takes.
inline constexpr int kMaxUserNameLength = 20;

// "bussinesType:<index>\r" when a business type is chosen, then "employeeCount:<count>\r" when a count is
// entered; empty when neither applies.
std::u16string addressParameter(int businessType, std::u16string_view employeeCount);
// The parameters of "register", in the service's order; "force" only when forcing, "partner" only when set.
void addRegisterParams(TServerRequest& request, const TAccountEntries& entries, bool force);

// ---- The checks ----------------------------------------------------------------------------------------

// The questions a check may ask.
inline constexpr const char* kForceRegistrationQuestion = "registration.forceRegistration";
inline constexpr const char* kResetPasswordQuestion = "registration.resetPassword";
inline constexpr const char* kDomainNotAllowedMessage = "registration.domainNotAllowed";
inline constexpr const char* kEmailNotRegisteredMessage = "registration.emailNotRegistered";
inline constexpr const char* kActivationPendingQuestion = "registration.activationPending";
inline constexpr const char* kConfirmPasswordResetQuestion = "registration.confirmPasswordReset";

struct TCheckOutcome {
  bool success = false;
  TServerResult account;  // what the service reported, with `email` the address that was checked
};

// How the activation check ended.
enum class TActivationAnswer {
  activated,           // the service reports an activated account
  activateLater,       // the user will activate later: go on as if activated
  backToRegistration,  // the user entered a wrong address: reset the page (e-mail emptied), go to page 2
  notActivated,        // stay where the wizard is
  stopped,             // the request was stopped (the wizard closes): nothing more to do
};

class TAccountCheck {
 public:
  // Every request goes through the transport (its wait dialog and GET).
  TAccountCheck(std::u16string host, std::u16string port, bool useTLS, TRequestTransport transport = {});

  // The account check after the page's field check passed: resolve the address, then register a new one,
  // or check the password of a prepared or an activated account (asking whether to force a registration or
  // reset the password). Succeeds only on an answer of the service that creates the account or confirms
  // its password, or when the user chose to go on after a wrong password. A stopped request (the transport's
  // stop) ends every check at once, asking nothing more, with rfStopped in the outcome's account.
  TCheckOutcome checkAccount(const TAccountEntries& entries);
  // "Validate Email": succeeds when an activated account uses the address; otherwise tells the user why
  // when the service refused the domain or does not know the address.
  TCheckOutcome checkEmail(std::u16string_view email);
  // Before the client starts: resolve quietly and ask until the account is activated or the user decides.
  TActivationAnswer checkActivation(std::u16string_view email);
  // "Get New Password": asks first; true when the user confirmed and the request was sent (not stopped).
  bool askAndResetPassword(std::u16string_view email);

 private:
  TServerResult send(TServerRequest& request, bool quiet = false);
  TServerResult resolve(std::u16string_view email, bool quiet);
  TServerResult registerAccount(const TAccountEntries& entries, bool force);

  std::u16string host_;
  std::u16string port_;
  bool useTLS_;
  TRequestTransport transport_;
};

// The force question's words: what differs ("user name and password", "password", "user name").
bool askForceRegistration(bool nameDiffers, bool passwordWrong);

}  // namespace vd

#include "lib/integration/RegMailClient.h"

#include <array>
#include <string>

#include "lib/integration/MiniReg.h"
#include "lib/integration/sysintCommon.h"
#include "platform/DesktopDefaults.h"

namespace vd {

namespace {

using platform::RegRoot;

constexpr std::u16string_view kMailClients = u"Software\\Clients\\Mail\\";
constexpr std::u16string_view kMailtoChoice =
    u"Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\mailto\\UserChoice";
constexpr std::u16string_view kDesktopBackup = u"SOFTWARE\\Vendalore\\Uninstall\\DesktopDefaults\\";
// What the desktop hands to the mail program: mailto links and mail message files.
constexpr std::array<std::string_view, 2> kMailTypes = {"x-scheme-handler/mailto", "message/rfc822"};

std::string utf8Name(std::u16string_view text) { return std::filesystem::path(text).string(); }

// "vendalore-mail.desktop" for the client "Vendalore": the name's letters and digits in lower case.
std::string desktopIdOf(std::u16string_view clientName) {
  std::string id;
  for (char16_t c : clientName) {
    if (c >= u'A' && c <= u'Z')
      id += static_cast<char>(c - u'A' + 'a');
    else if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-' || c == u'_')
      id += static_cast<char>(c);
  }
  if (id.empty()) id = "mailclient";
  return id + "-mail.desktop";
}

// The desktop's side of the registration: an entry that starts the mail program, made the user's default
// for mailto links and mail files. A default that another program held is kept in the user's
// "SOFTWARE\Vendalore\Uninstall\DesktopDefaults" (a value per MIME type), as the mailto choice is kept in
// "bak.Progid".
bool registerWithDesktop(std::u16string_view mailProgram, std::u16string_view mailtoArgument,
                         std::u16string_view clientName) {
  platform::DesktopEntry entry;
  entry.id = desktopIdOf(clientName);
  entry.name = utf8Name(clientName);
  entry.exec = {utf8Name(mailProgram), mailtoArgument == u"%1" ? std::string("%u") : utf8Name(mailtoArgument)};
  entry.mimeTypes.assign(kMailTypes.begin(), kMailTypes.end());
  bool done = platform::installDesktopEntry(entry);
  for (std::string_view type : kMailTypes) {
    std::string previous = platform::defaultApplication(type);
    if (!previous.empty() && previous != entry.id) {
      std::u16string backup = regPath({kDesktopBackup, std::filesystem::path(type).u16string()});
      done = regWriteString(RegRoot::CurrentUser, backup, std::filesystem::path(previous).u16string()) && done;
    }
    done = platform::setDefaultApplication(type, entry.id) && done;
  }
  platform::notifyDesktopAssociationsChanged();
  return done;
}

}  // namespace

std::u16string GetDefaultMailClient() {
  std::u16string name = regReadString(RegRoot::CurrentUser, kMailClients);
  if (name.empty()) name = regReadString(RegRoot::LocalMachine, kMailClients);
  return name;
}

bool SetMailto(RegRoot root, std::u16string_view keyPath, std::u16string_view iconText, std::u16string_view command) {
  static constexpr uint8_t kEditFlags[4] = {0x02, 0x00, 0x00, 0x00};
  bool done = regWriteString(root, keyPath, u"URL:MailTo Protocol");
  done = regWriteString(root, regPath({keyPath, u"URL Protocol"}), u"") && done;
  done = regWriteBinary(root, regPath({keyPath, u"EditFlags"}), kEditFlags) && done;
  done = regWriteString(root, regPath({keyPath, u"DefaultIcon\\"}), iconText) && done;
  done = regWriteString(root, regPath({keyPath, u"shell\\open\\command\\"}), command) && done;
  return done;
}

bool InstallMailClient(RegRoot root, std::u16string_view mailProgram, std::u16string_view mailtoArgument,
                       std::u16string_view clientName, std::u16string_view localizedName, std::u16string_view iconFile,
                       int iconIndex) {
  std::u16string clientKey = regPath({kMailClients, clientName});
  std::string index = std::to_string(iconIndex);
  std::u16string iconText = std::u16string(iconFile) + u", " + std::u16string(index.begin(), index.end());
  bool done = regWriteString(root, clientKey + u"\\", clientName);
  done = regWriteString(RegRoot::LocalMachine, clientKey + u"\\LocalizedString", localizedName) && done;
  done = regWriteString(RegRoot::LocalMachine, clientKey + u"\\DllPath", GetMSODllFileName()) && done;
  done = regWriteString(root, clientKey + u"\\DefaultIcon\\", iconText) && done;
  done = SetMailto(root, clientKey + u"\\Protocols\\Mailto\\", iconText,
                   std::u16string(mailProgram) + u" " + std::u16string(mailtoArgument)) &&
         done;
  done = regWriteString(root, clientKey + u"\\shell\\open\\command\\",
                        std::u16string(mailProgram) + u" " + std::u16string(ClientSwitches[switchMail])) &&
         done;

  // The user's own choice of mailto program would hide the client: keep it aside instead.
  std::u16string choice =
      regKeyExists(root, kMailtoChoice) ? regReadString(root, regPath({kMailtoChoice, u"\\Progid"})) : std::u16string();
  if (!choice.empty() && regWriteString(root, regPath({kMailtoChoice, u"\\bak.Progid"}), choice))
    regDeleteValue(root, regPath({kMailtoChoice, u"\\Progid"}));

  return registerWithDesktop(mailProgram, mailtoArgument, clientName) && done;
}

}  // namespace vd

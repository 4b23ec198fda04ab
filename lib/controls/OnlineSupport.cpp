/*
 * Keeps the support page's address and the application's name behind one lock, and builds from
 * them the address that getSupport opens. Both names are reduced to a small set of characters
 * before they become parameters.
 */
#include "lib/controls/OnlineSupport.h"

#include <mutex>

#include "lib/common/commonShellExecute.h"
#include "platform/CodePage.h"
#include "platform/ShellOpen.h"

namespace vd {
namespace {

std::mutex g_lock;
std::string g_page = "https://www.vendalore.com/support";
std::u16string g_applicationName;

// Plain ASCII ranges, so accented letters count as not valid.
bool isValidChar(char32_t c) {
  return c == U'-' || c == U'.' || c == U'@' || (c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'Z') ||
         (c >= U'a' && c <= U'z');
}

}  // namespace

std::string SupportPage() {
  std::lock_guard lock(g_lock);
  return g_page;
}

void setSupportPage(std::string_view address) {
  std::lock_guard lock(g_lock);
  g_page = address;
}

void setSupportApplicationName(std::u16string_view name) {
  std::lock_guard lock(g_lock);
  g_applicationName = name;
}

std::u16string onlyValidChars(std::u16string_view text) {
  std::u16string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (isValidChar(c)) {
      result += c;
      continue;
    }
    // A character outside the basic plane is one character, one "_".
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) ++i;
    // Unpaired surrogates end here too. "a b&c" becomes "a_b_c", so a name cannot start another
    // parameter.
    result += u'_';
  }
  return result;
}

bool getSupport(std::u16string_view name) {
  std::string page;
  std::u16string applicationName;
  {
    // Copies both values under one lock, so they belong together, and releases it before the shell
    // is called.
    std::lock_guard lock(g_lock);
    page = g_page;
    applicationName = g_applicationName;
  }
  // The page is a setting that anyone with access to it can change: only a web address is opened.
  if (!platform::isWebAddress(page)) return false;
  // The name "Backup Wizard" is sent as "Backup_Wizard".
  const std::u16string address = platform::toWide(page) + u"?ref=" + onlyValidChars(applicationName) + u"&ref2=" +
                                 onlyValidChars(name);
  return shellExecuteBackground(u"open", address, {}, {}, nullptr);
}

}  // namespace vd

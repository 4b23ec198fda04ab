// Test helpers for code that depends on the system code page and the user's locale: each scope switches
// them for one test and puts the defaults back afterwards.
#pragma once

#include <string>

#include "lib/common/vdFormatSettings.h"
#include "lib/common/vdLocaleInfo.h"
#include "platform/CodePage.h"

namespace vd::test {

class SystemCodePage {
 public:
  explicit SystemCodePage(unsigned codePage) : ok_(platform::setSystemCodePage(codePage)) {}
  ~SystemCodePage() { platform::setSystemCodePage(1252); }
  SystemCodePage(const SystemCodePage&) = delete;
  SystemCodePage& operator=(const SystemCodePage&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_;
};

// Also keeps the process-wide format settings as they were.
class LocaleScope {
 public:
  LocaleScope(LCID locale, unsigned codePage)
      : codePage_(codePage), previousLocale_(userDefaultLCID()), settings_(FormatSettings()) {
    ok_ = codePage_.ok() && setUserDefaultLCID(locale);
  }
  ~LocaleScope() {
    SetFormatSettings(settings_);
    setUserDefaultLCID(previousLocale_);
  }
  LocaleScope(const LocaleScope&) = delete;
  LocaleScope& operator=(const LocaleScope&) = delete;
  bool ok() const { return ok_; }

 private:
  SystemCodePage codePage_;
  LCID previousLocale_;
  TFormatSettings settings_;
  bool ok_ = false;
};

// 8-bit text of the system code page as UTF-8, to compare with the literals of a test.
inline std::string utf8(const std::string& systemText) {
  return platform::fromWide(platform::toWide(systemText), platform::CP_UTF8);
}

}  // namespace vd::test

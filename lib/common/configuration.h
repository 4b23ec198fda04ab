// The process-wide configuration table: named settings (UTF-16 names, values and defaults, names compared
// without regard to case) that any module reads with its own default and may mark read-only. It lives in
// memory for the run only. Names beginning "@@VD:" never enter it: they go to two hooks that a host program
// may install to answer system settings itself.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "lib/common/commonLists.h"
#include "lib/common/tools.h"
#include "lib/common/vdDateUtils.h"
#include "lib/common/vdInterfaces.h"
#include "lib/common/vdMethod.h"
#include "lib/common/vdStrUtils.h"

namespace vd {

// A colour value as the class library keeps it; system colours are negative.
using TColor = int32_t;
// The colour value that means "no colour".
inline constexpr TColor clNone = 0x1FFFFFFF;

// Longer names are refused (see setConf); system names have no limit.
inline constexpr int64_t MaxConfNameLength = 39;
inline constexpr std::string_view SystemConfPrefix = "@@VD:";

// Told of a write to a system name: the name after the prefix (8-bit) and the value.
using TSetSystemConfHook = std::function<void(const std::string& name, const std::u16string& value)>;
// Asked for a system name after the prefix; answers true when it filled `value`, false to let the caller's
// default stand.
using TGetSystemConfHook = std::function<bool(const std::string& name, std::u16string& value)>;

// Both empty at start; a host that answers system settings sets them directly.
extern TSetSystemConfHook setSystemConfHook;
extern TGetSystemConfHook getSystemConfHook;

// Creates the table and the process-wide interface object when they do not exist yet. Runs when the program
// starts; calling it again changes nothing.
void initializeConfiguration();

// Whether the name (8-bit, system code page) begins with "@@VD:", letter case ignored.
bool isSystemConfig(std::string_view name);

// Stores the value under the name. A name met for the first time gets the value as its value and its
// default. Otherwise isDefault replaces the default and the value, read-only or not; a plain write changes
// the value only when the name is not read-only. A name over 39 code units raises Exception "Invalid config
// name "%s" - too long - %d characters, should be max. 39" in debug mode and is ignored otherwise.
void setConf(std::u16string_view name, std::u16string_view value, bool isDefault = false);
// Marks a name read-only or writable; a name not in the table is ignored (nothing is created).
void setConfReadOnly(std::u16string_view name, bool readOnly);
// The value of the name, or `defaultValue` when the table does not have it (an empty value is returned as
// empty).
std::u16string getConf(std::u16string_view name, std::u16string_view defaultValue = {});
// The default stored with the name; empty when the table does not have it (always for system names).
std::u16string getConfDefValue(std::u16string_view name);

// Typed settings, stored as text by setConf (never as defaults). Each reader answers its default when the
// name is missing or its text does not read as that type; none of them raises.
void setConfInt(std::u16string_view name, int32_t value);  // decimal
int32_t getConfInt(std::u16string_view name, int32_t defaultValue);
void setConfColor(std::u16string_view name, TColor color);  // decimal
// clNone when the name is missing or its value empty, whatever the default.
TColor getConfColor(std::u16string_view name, TColor defaultValue);
void setConfFloat(std::u16string_view name, double value);  // with the locale's decimal separator
double getConfFloat(std::u16string_view name, double defaultValue);
void setConfTime(std::u16string_view name, TDateTime value);  // by the locale's long time format
TDateTime getConfTime(std::u16string_view name, TDateTime defaultValue);
void setConfBool(std::u16string_view name, bool value);  // "-1" or "0"
// Any number (0 false, others true) or the words True and False, letter case ignored.
bool getConfBool(std::u16string_view name, bool defaultValue);
// The font's text form (see fontToStr); nothing is stored for a nil font.
void setConfFont(std::u16string_view name, const TFont* font);
// Nothing for a nil font. Otherwise the font first takes every attribute of the default font when one is
// given, then the stored text (see strToFont; a missing name changes nothing more).
void getConfFont(std::u16string_view name, TFont* font, const TFont* defaultFont);

// A plain procedure told of configuration changes (nothing in the base library calls them).
using TConfChangeProc = void (*)();
using TConfChangeMethod = TMethod<void()>;

inline constexpr TGUID IID_IvdConfiguration = {
    0x48355087, 0x28CD, 0x43BC, {0xA4, 0x76, 0x28, 0xE5, 0xF9, 0xFF, 0xD1, 0xFC}};

// The table's routines as one interface, for modules that reach the table through vdConfiguration().
class IvdConfiguration : public virtual IInterface {
 public:
  virtual void setConf(std::u16string_view name, std::u16string_view value, bool isDefault) = 0;
  virtual void setConfReadOnly(std::u16string_view name, bool readOnly) = 0;
  virtual void setConfInt(std::u16string_view name, int32_t value) = 0;
  virtual void setConfColor(std::u16string_view name, TColor color) = 0;
  virtual void setConfTime(std::u16string_view name, TDateTime value) = 0;
  virtual void setConfFloat(std::u16string_view name, double value) = 0;
  virtual void setConfBool(std::u16string_view name, bool value) = 0;
  virtual void setConfFont(std::u16string_view name, const TFont* font) = 0;
  virtual std::u16string getConf(std::u16string_view name, std::u16string_view defaultValue) = 0;
  virtual std::u16string getConfDefValue(std::u16string_view name) = 0;
  virtual int32_t getConfInt(std::u16string_view name, int32_t defaultValue) = 0;
  virtual TColor getConfColor(std::u16string_view name, TColor defaultValue) = 0;
  virtual TDateTime getConfTime(std::u16string_view name, TDateTime defaultValue) = 0;
  virtual double getConfFloat(std::u16string_view name, double defaultValue) = 0;
  virtual bool getConfBool(std::u16string_view name, bool defaultValue) = 0;
  virtual void getConfFont(std::u16string_view name, TFont* font, const TFont* defaultFont) = 0;
  // A nil procedure is not added; duplicates are kept. Remove drops the first occurrence.
  virtual void addListener(TConfChangeProc listener) = 0;
  virtual void addListener(const TConfChangeMethod& listener) = 0;
  virtual void removeListener(TConfChangeProc listener) = 0;
  virtual void removeListener(const TConfChangeMethod& listener) = 0;
};

// Forwards every call to the routine of the same name. It keeps the listeners that are plain procedures;
// listeners that are methods are not kept.
class TvdConfiguration : public TInterfacedObject, public IvdConfiguration {
 public:
  void setConf(std::u16string_view name, std::u16string_view value, bool isDefault) override;
  void setConfReadOnly(std::u16string_view name, bool readOnly) override;
  void setConfInt(std::u16string_view name, int32_t value) override;
  void setConfColor(std::u16string_view name, TColor color) override;
  void setConfTime(std::u16string_view name, TDateTime value) override;
  void setConfFloat(std::u16string_view name, double value) override;
  void setConfBool(std::u16string_view name, bool value) override;
  void setConfFont(std::u16string_view name, const TFont* font) override;
  std::u16string getConf(std::u16string_view name, std::u16string_view defaultValue) override;
  std::u16string getConfDefValue(std::u16string_view name) override;
  int32_t getConfInt(std::u16string_view name, int32_t defaultValue) override;
  TColor getConfColor(std::u16string_view name, TColor defaultValue) override;
  TDateTime getConfTime(std::u16string_view name, TDateTime defaultValue) override;
  double getConfFloat(std::u16string_view name, double defaultValue) override;
  bool getConfBool(std::u16string_view name, bool defaultValue) override;
  void getConfFont(std::u16string_view name, TFont* font, const TFont* defaultFont) override;
  void addListener(TConfChangeProc listener) override;
  void addListener(const TConfChangeMethod& listener) override;
  void removeListener(TConfChangeProc listener) override;
  void removeListener(const TConfChangeMethod& listener) override;

  const TProcedureList<void()>& Listeners() const { return listeners_; }

 private:
  TProcedureList<void()> listeners_;
};

// The process-wide reference to the table's interface, set at start; released when the program ends.
IntfPtr<IvdConfiguration>& vdConfiguration();

}  // namespace vd

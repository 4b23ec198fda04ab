// Form placement: a non-visual component that remembers a form's window (state, position and size) in a
// settings storage between runs, guarded by a form version, and keeps named values below its own path.
// Create one for a form, set its storage and call Loaded() to have it restore on show and save on close and
// destruction; or call SaveFormPlacement / RestoreFormPlacement yourself.
#pragma once

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/common/vdComponents.h"
#include "lib/common/vdStorage.h"
#include "lib/common/vdStoredValues.h"

namespace vd {

// Show commands and placement flags of a window placement, numbered as the stored values carry them.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOWMINIMIZED = 2;
inline constexpr int SW_SHOWMAXIMIZED = 3;
inline constexpr uint32_t WPF_SETMINPOSITION = 1;
inline constexpr uint32_t WPF_RESTORETOMAXIMIZED = 2;

// A window's placement: the show command, the flags, the minimised and maximised positions and the
// restored rectangle (left, top, right, bottom; right and bottom exclusive). Positions are those of the
// widget's geometry, as Qt moves and sizes it.
struct TWindowPlacement {
  uint32_t flags = 0;
  int showCmd = SW_SHOWNORMAL;
  QPoint ptMinPosition{-1, -1};
  QPoint ptMaxPosition{-1, -1};
  struct { int left = 0, top = 0, right = 0, bottom = 0; } rcNormalPosition;
};

// The placement of a top-level widget. Qt has no minimised and maximised positions; they are kept on the
// widget so that what was set reads back.
TWindowPlacement GetWindowPlacement(const QWidget& form);
// Applies the restored rectangle and the two positions; the window state is left as it is.
void SetWindowPlacement(QWidget& form, const TWindowPlacement& placement);

enum TPlacementOption : uint8_t { fpState, fpSize, fpLocation, fpActiveControl };
using TPlacementOptions = uint8_t;  // bit n: option n
constexpr TPlacementOptions placementOptions(std::initializer_list<TPlacementOption> options) {
  TPlacementOptions result = 0;
  for (auto option : options) result |= static_cast<TPlacementOptions>(1u << option);
  return result;
}
constexpr bool hasOption(TPlacementOptions options, TPlacementOption option) {
  return (options & (1u << option)) != 0;
}

enum TvdFormPlacementVersionCheck : uint8_t { fpvcNocheck, fpvcCheckGreaterEqual, fpvcCheckEqual };

class TvdFormPlacement;

// Size limits of the window; while any of them is non-zero the placement leaves the maximised position
// alone. A change makes the owning placement update the window placement.
class TvdWinMinMaxInfo : public TPersistent {
 public:
  enum Field { MaxPosLeft, MaxPosTop, MaxSizeHeight, MaxSizeWidth, MaxTrackHeight, MaxTrackWidth, MinTrackHeight,
               MinTrackWidth, FieldCount };
  explicit TvdWinMinMaxInfo(TvdFormPlacement* owner = nullptr) : owner_(owner) {}

  int Get(Field field) const { return values_[field]; }
  void Set(Field field, int value);
  // Whether every value is 0.
  bool DefaultMinMaxInfo() const;
  void Assign(const TPersistent* source) override;
  std::string ClassName() const override { return "TvdWinMinMaxInfo"; }
  const TPropList& PublishedProps() const override;

 private:
  TvdFormPlacement* owner_;
  int values_[FieldCount] = {};
};

using TNotifyEvent = std::function<void(TObject& sender)>;

class TvdFormPlacement : public TComponent, public IvdNamedValueStorage {
 public:
  // The form is the widget whose window is placed (nullptr: the placement has no form and works only
  // through its named values).
  explicit TvdFormPlacement(QWidget* form = nullptr, TComponent* owner = nullptr);
  ~TvdFormPlacement() override;

  QWidget* Form() const { return form_; }

  bool Active() const { return active_; }
  void SetActive(bool value) { active_ = value; }
  TvdCustomAppStorage* AppStorage() const { return appStorage_; }
  void SetAppStorage(TvdCustomAppStorage* value);
  // "%FORM_NAME%" (first occurrence, any letter case) replaced by the form's object name.
  std::u16string AppStoragePath() const;
  // A non-empty path that does not end in "\" gets one.
  void SetAppStoragePath(const std::u16string& value);
  TvdWinMinMaxInfo& MinMaxInfo() { return minMaxInfo_; }
  void SetMinMaxInfo(const TvdWinMinMaxInfo& value) { minMaxInfo_.Assign(&value); }
  TPlacementOptions Options() const { return options_; }
  void SetOptions(TPlacementOptions value) { options_ = value; }
  bool PreventResize() const { return preventResize_; }
  void SetPreventResize(bool value);
  int Version() const { return version_; }
  void SetVersion(int value) { version_ = value; }
  TvdFormPlacementVersionCheck VersionCheck() const { return versionCheck_; }
  void SetVersionCheck(TvdFormPlacementVersionCheck value) { versionCheck_ = value; }

  TNotifyEvent OnSavePlacement;
  TNotifyEvent OnRestorePlacement;

  // Hooks the form: restore when it is shown, save when it closes or is destroyed.
  virtual void Loaded();

  // The whole save (storage errors are swallowed) and restore; nothing without a storage.
  void SaveFormPlacement();
  void RestoreFormPlacement();
  virtual void SaveWindow();
  virtual void RestoreWindow();

  // Named values below AppStoragePath; without a storage or with an empty name a read gives the default
  // and a write does nothing.
  std::u16string ReadString(const std::u16string& name, const std::u16string& defaultValue) override;
  void WriteString(const std::u16string& name, const std::u16string& value) override;
  int32_t ReadInteger(const std::u16string& name, int32_t defaultValue) override;
  void WriteInteger(const std::u16string& name, int32_t value) override;
  bool ReadBoolean(const std::u16string& name, bool defaultValue) override;
  void WriteBoolean(const std::u16string& name, bool value) override;
  long double ReadFloat(const std::u16string& name, long double defaultValue) override;
  void WriteFloat(const std::u16string& name, long double value) override;
  TDateTime ReadDateTime(const std::u16string& name, TDateTime defaultValue) override;
  void WriteDateTime(const std::u16string& name, TDateTime value) override;
  // The storage's path normalisation; empty without a storage.
  std::u16string JoinPaths(const std::vector<std::u16string>& paths) const override;

  bool IsRestored() const { return restored_; }
  bool IsSaved() const { return saved_; }

  void Notification(TComponent* component, TOperation operation) override;

 protected:
  // What the form's destruction does: a save unless one happened. Called by the hook when the form goes,
  // and by the destructors of the placement classes so that a derived class still saves its part.
  void FormDestroying();
  void setRestored() { restored_ = true; }
  bool isStorageUsable() const { return active_ && appStorage_ != nullptr; }
  // The window placement after restoring and after the limits or PreventResize change.
  void UpdatePlacement();

 private:
  friend class TvdWinMinMaxInfo;
  class FormHook;

  std::u16string valuePath(const std::u16string& name, bool reading);
  void onShow();
  void onClose();
  void applyPreventResize();

  QPointer<QWidget> form_;
  FormHook* hook_ = nullptr;  // a child of the form; deleted with it
  bool active_ = true;
  TvdCustomAppStorage* appStorage_ = nullptr;
  std::u16string appStoragePath_ = u"%FORM_NAME%";
  TvdWinMinMaxInfo minMaxInfo_{this};
  TPlacementOptions options_ = 0;
  bool preventResize_ = false;
  int version_ = 0;
  TvdFormPlacementVersionCheck versionCheck_ = fpvcCheckGreaterEqual;
  bool saved_ = false;
  bool restored_ = false;
  bool destroying_ = false;
  bool defMaximize_ = true;
};

// ---- Module routines ------------------------------------------------------------------------------------

// The window of the form to and from the storage below the path (the values "ShowCmd", "Flags",
// "PixelsPerInch", "MinMaxPos", "NormPos"); nothing when the options are exactly fpActiveControl.
void InternalSaveFormPlacement(QWidget& form, TvdCustomAppStorage& storage, const std::u16string& path,
                               TPlacementOptions options);
void InternalRestoreFormPlacement(QWidget& form, TvdCustomAppStorage& storage, const std::u16string& path,
                                  TPlacementOptions options);
// "(%dx%d)": the primary screen's width and height in pixels.
std::u16string CrtResString();
// The value under the name followed by CrtResString when that exists, else under the plain name.
std::u16string ReadPosStr(TvdCustomAppStorage& storage, const std::u16string& path, const std::u16string& name);
// Under both names.
void WritePosStr(TvdCustomAppStorage& storage, const std::u16string& path, const std::u16string& name,
                 const std::u16string& value);
// The screen's logical pixels per inch.
int ScreenPixelsPerInch();
// The n-th word (from 1) of the text, words separated by the delimiters; WordPosition gives its index or -1.
int WordPosition(int n, std::u16string_view text, std::u16string_view delims);
std::u16string ExtractWord(int n, std::u16string_view text, std::u16string_view delims);

}  // namespace vd

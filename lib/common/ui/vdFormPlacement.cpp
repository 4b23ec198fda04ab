/*
 * Carries a form's state, rectangle and focused control between the window and a settings storage.
 * The free functions turn Qt geometry into number lists stored under names, and back again. Loaded
 * places an event filter on the form. From then on, showing the form restores, hiding it after a
 * close saves, and destroying it saves if nothing was saved since the last restore. A version
 * number stored beside the placement can block the restore. Storage, form and filter can disappear
 * in different orders, so the pointers to them are cleared as they go and tested before use.
 */
#include "lib/common/ui/vdFormPlacement.h"

#include <QCloseEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMdiArea>
#include <QScreen>
#include <QVariant>

#include <cmath>
#include <cstdio>

#include "lib/common/vdExceptionHooks.h"

namespace vd {

namespace {

// Qt keeps no minimised and maximised positions; these dynamic properties carry them on the widget.
constexpr const char* kMinPositionProperty = "_vd_minPosition";
constexpr const char* kMaxPositionProperty = "_vd_maxPosition";

// Entry names below the form's storage path. Settings already stored are found by these texts, so
// changing one orphans the values saved under it.
constexpr std::u16string_view kFormVersion = u"FormVersion";
constexpr std::u16string_view kShowCmd = u"ShowCmd";
constexpr std::u16string_view kFlags = u"Flags";
constexpr std::u16string_view kPixels = u"PixelsPerInch";
constexpr std::u16string_view kMinMaxPos = u"MinMaxPos";
constexpr std::u16string_view kNormPos = u"NormPos";
constexpr std::u16string_view kActiveControl = u"ActiveControl";
// Lists are written with commas, but blanks separate as well, so "10, 20" reads like "10,20".
constexpr std::u16string_view kDelims = u" ,";

std::u16string fromQt(const QString& text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), text.size());
}
QString toQt(std::u16string_view text) { return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())); }

// Four ints of at most 11 characters, three commas and the closing NUL make 48 characters, which
// fits the buffer.
std::u16string formatNumbers(int a, int b, int c, int d) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%d,%d,%d,%d", a, b, c, d);
  return std::u16string(buffer, buffer + std::char_traits<char>::length(buffer));
}

// The number of the word, or the fallback when the word is missing or no number.
int wordAsInt(int n, std::u16string_view text, int fallback) {
  // Words count from 1: for "10,abc" word 1 gives 10, while word 2 is no number and gives the
  // fallback.
  const QString word = toQt(ExtractWord(n, text, kDelims));
  bool ok = false;
  const int value = word.toInt(&ok);
  return ok ? value : fallback;
}

// Reads what SetWindowPlacement left on the widget; (-1, -1) stands for a position that was not
// set yet.
QPoint storedPosition(const QWidget& form, const char* name) {
  const QVariant value = form.property(name);
  return value.isValid() ? value.toPoint() : QPoint(-1, -1);
}

// True just for this single option and no other. Saving and restoring then leave the window alone,
// because the focused control is handled by TvdFormPlacement itself.
bool onlyActiveControl(TPlacementOptions options) { return options == placementOptions({fpActiveControl}); }

// A border the user can drag: not fixed in size.
bool isSizeable(const QWidget& form) {
  if (form.windowFlags().testFlag(Qt::MSWindowsFixedSizeDialogHint)) return false;
  // Both dimensions must be equal for a fixed size; a form fixed in width alone still counts as
  // sizeable.
  return form.minimumSize() != form.maximumSize();
}

// The central widget decides. A main window without one gives a null pointer, which qobject_cast
// passes on as null.
bool isMdiParent(const QWidget& form) {
  const auto* window = qobject_cast<const QMainWindow*>(&form);
  return window != nullptr && qobject_cast<QMdiArea*>(window->centralWidget()) != nullptr;
}

bool hasMaximizeButton(const QWidget& form) {
  const Qt::WindowFlags flags = form.windowFlags();
  if (flags.testFlag(Qt::WindowMaximizeButtonHint)) return true;
  // Without CustomizeWindowHint, Qt chooses the title bar buttons by window type, so the missing
  // flag does not mean a missing button on a plain window.
  return !flags.testFlag(Qt::CustomizeWindowHint) && form.windowType() == Qt::Window;
}

std::u16string joined(TvdCustomAppStorage& storage, const std::u16string& path, std::u16string_view name) {
  return storage.JoinPaths({path, name});
}

}  // namespace

// ---- Window placement ---------------------------------------------------------------------------------------

TWindowPlacement GetWindowPlacement(const QWidget& form) {
  TWindowPlacement placement;
  const Qt::WindowStates state = form.windowState();
  // Minimised is tested first because Qt can hold both states at once. A maximised window that is
  // minimised is recorded as minimised, and the flag remembers where it returns to.
  if (state.testFlag(Qt::WindowMinimized)) {
    placement.showCmd = SW_SHOWMINIMIZED;
    if (state.testFlag(Qt::WindowMaximized)) placement.flags |= WPF_RESTORETOMAXIMIZED;
  } else if (state.testFlag(Qt::WindowMaximized)) {
    placement.showCmd = SW_SHOWMAXIMIZED;
  }
  // For a maximised or full-screen window geometry() is the enlarged rectangle. Saving that would
  // lose the size to restore to, so normalGeometry() replaces it when Qt has a valid one.
  QRect normal = form.geometry();
  if (state & (Qt::WindowMaximized | Qt::WindowFullScreen)) {
    const QRect saved = form.normalGeometry();
    if (saved.isValid()) normal = saved;
  }
  // Right and bottom lie one past the last pixel, unlike QRect::right(): x 100 with width 400
  // gives 500, not 499. SetWindowPlacement subtracts them the same way.
  placement.rcNormalPosition = {normal.x(), normal.y(), normal.x() + normal.width(), normal.y() + normal.height()};
  placement.ptMinPosition = storedPosition(form, kMinPositionProperty);
  placement.ptMaxPosition = storedPosition(form, kMaxPositionProperty);
  return placement;
}

// Applies the two remembered positions and the normal rectangle. The show command and flags are
// not acted on here; InternalRestoreFormPlacement sets the window state itself.
void SetWindowPlacement(QWidget& form, const TWindowPlacement& placement) {
  form.setProperty(kMinPositionProperty, placement.ptMinPosition);
  form.setProperty(kMaxPositionProperty, placement.ptMaxPosition);
  const auto& r = placement.rcNormalPosition;
  const QRect rect(r.left, r.top, r.right - r.left, r.bottom - r.top);
  const TWindowPlacement current = GetWindowPlacement(form);
  const auto& c = current.rcNormalPosition;
  // An unchanged rectangle ends the work here, after the positions are stored, which spares a
  // maximised window the trip through the normal state.
  if (c.left == r.left && c.top == r.top && c.right == r.right && c.bottom == r.bottom) return;
  // The restored rectangle of a maximised or minimised window is set in the normal state, which then
  // comes back with the new rectangle remembered.
  const Qt::WindowStates state = form.windowState();
  const Qt::WindowStates special = Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen;
  if (state & special) {
    form.setWindowState(state & ~special);
    form.setGeometry(rect);
    form.setWindowState(state);
  } else {
    form.setGeometry(rect);
  }
}

// ---- Routines ---------------------------------------------------------------------------------------------

std::u16string CrtResString() {
  // The text, such as "(1920x1080)", becomes part of an entry name, so each primary screen size
  // gets its own saved position. Without a screen it is "(0x0)".
  const QScreen* screen = QGuiApplication::primaryScreen();
  const QSize size = screen != nullptr ? screen->geometry().size() : QSize(0, 0);
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "(%dx%d)", size.width(), size.height());
  return std::u16string(buffer, buffer + std::char_traits<char>::length(buffer));
}

int ScreenPixelsPerInch() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  // Rounded to a whole number because it is stored as an integer and later compared for equality;
  // 96 serves when there is no screen.
  return screen != nullptr ? static_cast<int>(std::lround(screen->logicalDotsPerInch())) : 96;
}

// Tries the entry for the current screen size first, for example "NormPos(1920x1080)", then plain
// "NormPos". An entry that exists but is empty counts as found and does not fall back.
std::u16string ReadPosStr(TvdCustomAppStorage& storage, const std::u16string& path, const std::u16string& name) {
  const std::u16string specific = joined(storage, path, name + CrtResString());
  if (storage.HasValue(specific)) return storage.ReadString(specific, u"");
  return storage.ReadString(joined(storage, path, name), u"");
}

// Writes the value twice: once for this screen size, and once under the plain name, which
// ReadPosStr uses at a screen size that has no entry yet.
void WritePosStr(TvdCustomAppStorage& storage, const std::u16string& path, const std::u16string& name,
                 const std::u16string& value) {
  storage.WriteString(joined(storage, path, name + CrtResString()), value);
  storage.WriteString(joined(storage, path, name), value);
}

// Returns the zero-based index where word n starts, or -1 when there are fewer words or n is below
// 1. For " 10,20" and n = 2, the first pass counts "10" at index 1 and skips to the comma at 3;
// the second pass stops at 4.
int WordPosition(int n, std::u16string_view text, std::u16string_view delims) {
  int count = 0;
  size_t i = 0;
  while (i < text.size() && count != n) {
    while (i < text.size() && delims.find(text[i]) != std::u16string_view::npos) ++i;
    // Trailing delimiters run to the end of the text and must not count as one more word.
    if (i < text.size()) ++count;
    if (count != n) {
      while (i < text.size() && delims.find(text[i]) == std::u16string_view::npos) ++i;
    } else {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// A run of delimiters separates once, so an empty field is not a word: in "1,,3" word 2 is "3".
// Lists read this way must have every field filled.
std::u16string ExtractWord(int n, std::u16string_view text, std::u16string_view delims) {
  const int start = WordPosition(n, text, delims);
  if (start < 0) return {};
  size_t end = static_cast<size_t>(start);
  while (end < text.size() && delims.find(text[end]) == std::u16string_view::npos) ++end;
  return std::u16string(text.substr(static_cast<size_t>(start), end - static_cast<size_t>(start)));
}

void InternalSaveFormPlacement(QWidget& form, TvdCustomAppStorage& storage, const std::u16string& path,
                               TPlacementOptions options) {
  if (onlyActiveControl(options)) return;
  const TWindowPlacement placement = GetWindowPlacement(form);
  // A minimised window keeps the state stored before, so that it does not come back minimised.
  if (hasOption(options, fpState) && placement.showCmd != SW_SHOWMINIMIZED) {
    storage.WriteInteger(joined(storage, path, kShowCmd), placement.showCmd);
  }
  // Flags, pixel density and positions belong together and are skipped as a group when neither
  // size nor location is wanted.
  if (!hasOption(options, fpSize) && !hasOption(options, fpLocation)) return;
  storage.WriteInteger(joined(storage, path, kFlags), static_cast<int32_t>(placement.flags));
  storage.WriteInteger(joined(storage, path, kPixels), ScreenPixelsPerInch());
  // All four numbers are written even if just one of size and location is chosen; the restore
  // picks the ones its own options ask for.
  WritePosStr(storage, path, std::u16string(kMinMaxPos),
              formatNumbers(placement.ptMinPosition.x(), placement.ptMinPosition.y(), placement.ptMaxPosition.x(),
                            placement.ptMaxPosition.y()));
  const auto& r = placement.rcNormalPosition;
  WritePosStr(storage, path, std::u16string(kNormPos), formatNumbers(r.left, r.top, r.right, r.bottom));
}

void InternalRestoreFormPlacement(QWidget& form, TvdCustomAppStorage& storage, const std::u16string& path,
                                  TPlacementOptions options) {
  if (onlyActiveControl(options)) return;
  // Starting from the current placement means that entries missing in the storage leave the
  // present values in force.
  TWindowPlacement placement = GetWindowPlacement(form);
  if (!form.isVisible()) placement.showCmd = SW_HIDE;
  const bool size = hasOption(options, fpSize);
  const bool location = hasOption(options, fpLocation);
  if (size || location) {
    placement.flags = static_cast<uint32_t>(
        storage.ReadInteger(joined(storage, path, kFlags), static_cast<int32_t>(placement.flags)));
    bool found = false;
    std::u16string text = ReadPosStr(storage, path, std::u16string(kMinMaxPos));
    if (!text.empty()) {
      found = true;
      // The minimised position goes with the location option, the maximised one with the size
      // option.
      if (location) placement.ptMinPosition = QPoint(wordAsInt(1, text, 0), wordAsInt(2, text, 0));
      if (size) placement.ptMaxPosition = QPoint(wordAsInt(3, text, 0), wordAsInt(4, text, 0));
    }
    text = ReadPosStr(storage, path, std::u16string(kNormPos));
    auto& r = placement.rcNormalPosition;
    if (!text.empty()) {
      found = true;
      // The stored corner is kept apart from the one used, because the width and height below are
      // measured from it.
      const int storedLeft = wordAsInt(1, text, form.x());
      const int storedTop = wordAsInt(2, text, form.y());
      r.left = location ? storedLeft : form.x();
      r.top = location ? storedTop : form.y();
      // The stored size is moved to the corner in use. With 100,50,500,350 stored, no location
      // option and the form at x = 20, right becomes 500 + 20 - 100 = 420, so the width stays 400.
      if (size) {
        // A missing right or bottom keeps the form's width or height.
        r.right = wordAsInt(3, text, storedLeft + form.width()) + r.left - storedLeft;
        r.bottom = wordAsInt(4, text, storedTop + form.height()) + r.top - storedTop;
      } else {
        // Without the size option the stored right and bottom are ignored and the form keeps its
        // own extent.
        r.right = r.left + form.width();
        r.bottom = r.top + form.height();
      }
    }
    // Positions saved at another pixel density would put the window at the wrong place and size.
    if (found && storage.ReadInteger(joined(storage, path, kPixels), ScreenPixelsPerInch()) == ScreenPixelsPerInch()) {
      // A form of fixed size takes the position alone, even when the size option is set.
      if (!isSizeable(form)) {
        r.right = r.left + form.width();
        r.bottom = r.top + form.height();
      }
      // A rectangle without positive width is not applied, and the minimised and maximised
      // positions are then dropped with it.
      if (r.left < r.right) SetWindowPlacement(form, placement);
    }
  }
  // The state does not depend on the block above, so it is restored even when the pixel density
  // differs and the position was refused.
  if (hasOption(options, fpState)) {
    // This default holds when no show command is stored or its code is none of those below: an MDI
    // main window opens maximised, other forms normal.
    Qt::WindowState state = isMdiParent(form) ? Qt::WindowMaximized : Qt::WindowNoState;
    switch (storage.ReadInteger(joined(storage, path, kShowCmd), 0)) {
      case 1: case 5: case 9: state = Qt::WindowNoState; break;
      case 2: case 6: case 7: state = Qt::WindowMinimized; break;
      case 3: state = Qt::WindowMaximized; break;
      default: break;
    }
    // Further states such as full screen are left as they are; minimised and maximised alone are
    // replaced.
    const Qt::WindowStates keep = form.windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized);
    form.setWindowState(keep | state);
  }
  form.update();
}

// ---- TvdWinMinMaxInfo -------------------------------------------------------------------------------------

void TvdWinMinMaxInfo::Set(Field field, int value) {
  // Setting the same value again must not make the owner recompute its placement.
  if (values_[field] == value) return;
  values_[field] = value;
  if (owner_ != nullptr) owner_->UpdatePlacement();
}

// All fields zero means that nothing was set by hand, and just then UpdatePlacement computes a
// maximised position of its own.
bool TvdWinMinMaxInfo::DefaultMinMaxInfo() const {
  for (int value : values_) {
    if (value != 0) return false;
  }
  return true;
}

// Copies all fields first and notifies the owner once, where calls to Set would notify for each
// changed field. A source of another type goes to the base class.
void TvdWinMinMaxInfo::Assign(const TPersistent* source) {
  if (const auto* other = dynamic_cast<const TvdWinMinMaxInfo*>(source)) {
    std::copy(std::begin(other->values_), std::end(other->values_), std::begin(values_));
    if (owner_ != nullptr) owner_->UpdatePlacement();
    return;
  }
  TPersistent::Assign(source);
}

const TPropList& TvdWinMinMaxInfo::PublishedProps() const {
  // Built at the first call and shared by all instances, so the accessors take the instance as a
  // parameter instead of holding one.
  static const TPropList props = [] {
    TPropList list;
    // The index of a name is cast to Field below, so the names must stand in the order of that
    // enumeration.
    const char* names[FieldCount] = {"MaxPosLeft",     "MaxPosTop",     "MaxSizeHeight",  "MaxSizeWidth",
                                     "MaxTrackHeight", "MaxTrackWidth", "MinTrackHeight", "MinTrackWidth"};
    for (int i = 0; i < FieldCount; ++i) {
      TPropInfo prop{names[i], &TypeInfoInteger(), {}, {}};
      prop.Get = [i](const IvdPublished& instance) -> TPropValue {
        return static_cast<int64_t>(dynamic_cast<const TvdWinMinMaxInfo&>(instance).Get(static_cast<Field>(i)));
      };
      prop.Set = [i](IvdPublished& instance, const TPropValue& value) {
        // A value that holds no integer sets the field to 0.
        const auto* number = std::get_if<int64_t>(&value);
        dynamic_cast<TvdWinMinMaxInfo&>(instance).Set(static_cast<Field>(i),
                                                      number != nullptr ? static_cast<int>(*number) : 0);
      };
      list.push_back(std::move(prop));
    }
    return list;
  }();
  return props;
}

// ---- The hook on the form -----------------------------------------------------------------------------------

// Watches the form for showing and closing; a child of the form, so that the form's destruction reaches the
// placement while the form is still a widget.
class TvdFormPlacement::FormHook : public QObject {
 public:
  FormHook(TvdFormPlacement* placement, QWidget* form) : QObject(form), placement_(placement) {
    form->installEventFilter(this);
    // A widget announces its destruction before it deletes its children, so the form still has its
    // widgets here (the hook's own destruction comes too late for the form storage's properties).
    connect(form, &QObject::destroyed, this, [this] { formDestroyed(); });
  }
  ~FormHook() override { formDestroyed(); }
  // FormDestroying must run while hook_ and form_ are still set, since it returns at once without
  // a hook. Clearing them afterwards keeps the placement from deleting a hook that dies with the
  // form. A second call finds no placement and does nothing.
  void formDestroyed() {
    if (placement_ == nullptr) return;
    placement_->FormDestroying();
    placement_->hook_ = nullptr;
    placement_->form_ = nullptr;
    placement_ = nullptr;
  }
  // Called before the placement deletes the hook, so that the hook's destructor does not call back
  // into an object being destroyed.
  void detach() { placement_ = nullptr; }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (placement_ == nullptr || watched != parent()) return false;
    switch (event->type()) {
      case QEvent::Show:
        // Spontaneous shows are the window coming back from the task bar, not the form being shown.
        if (!event->spontaneous()) placement_->onShow();
        break;
      case QEvent::Close:
        // The filter sees the event before the form does, and the form may still refuse to close,
        // so nothing is saved yet.
        closing_ = true;
        break;
      case QEvent::Hide:
        // The form hides itself after its close handler accepted the close.
        if (closing_) {
          // Reset first, so that a later plain hide is not taken for another close.
          closing_ = false;
          placement_->onClose();
        }
        break;
      default:
        break;
    }
    // Returning false lets the event go on to the form; the filter watches and swallows nothing.
    return false;
  }

 private:
  TvdFormPlacement* placement_;
  bool closing_ = false;
};

// ---- TvdFormPlacement -----------------------------------------------------------------------------------

TvdFormPlacement::TvdFormPlacement(QWidget* form, TComponent* owner) : TComponent(owner), form_(form) {
  if (form != nullptr) options_ = placementOptions({fpState, fpSize, fpLocation});
}

TvdFormPlacement::~TvdFormPlacement() {
  // Saves while the members are still alive. If the form died first, hook_ is already null and
  // neither this call nor the block below does anything.
  FormDestroying();
  if (hook_ != nullptr) {
    hook_->detach();
    delete hook_;
    hook_ = nullptr;
  }
}

void TvdFormPlacement::SetAppStorage(TvdCustomAppStorage* value) {
  if (appStorage_ == value) return;
  // The free notification makes a dying storage report to Notification, which clears the pointer;
  // the old storage must be signed off before the switch.
  if (appStorage_ != nullptr) appStorage_->RemoveFreeNotification(this);
  appStorage_ = value;
  if (appStorage_ != nullptr) appStorage_->FreeNotification(this);
}

void TvdFormPlacement::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == opRemove && component == appStorage_) appStorage_ = nullptr;
}

// The placeholder is resolved at each call, so a renamed form is followed. With the form "Main",
// "Forms\%FORM_NAME%\" gives "Forms\Main\". Case does not matter, and the first occurrence alone
// is replaced.
std::u16string TvdFormPlacement::AppStoragePath() const {
  if (form_ == nullptr) return appStoragePath_;
  static const QString placeholder = QStringLiteral("%FORM_NAME%");
  QString path = toQt(appStoragePath_);
  const qsizetype at = path.indexOf(placeholder, 0, Qt::CaseInsensitive);
  if (at < 0) return appStoragePath_;
  path.replace(at, placeholder.size(), form_->objectName());
  return fromQt(path);
}

void TvdFormPlacement::SetAppStoragePath(const std::u16string& value) {
  appStoragePath_ = value;
  // A non-empty path ends with a backslash; an empty one stays empty.
  if (!value.empty() && value.back() != u'\\') appStoragePath_ += u'\\';
}

void TvdFormPlacement::SetPreventResize(bool value) {
  if (form_ == nullptr || value == preventResize_) return;
  preventResize_ = value;
  // Has an effect when the restriction is lifted; while it is on, UpdatePlacement returns early.
  UpdatePlacement();
  applyPreventResize();
}

void TvdFormPlacement::applyPreventResize() {
  if (form_ == nullptr) return;
  const bool remove = preventResize_ || !defMaximize_ || form_->windowType() == Qt::Dialog;
  // Nothing to do when the button is already as wanted, which avoids hiding and showing the window
  // for no change.
  if (remove == !hasMaximizeButton(*form_)) return;
  // Changing the flags hides the window; showing it again must not restore the placement again.
  const bool wasActive = active_;
  const bool wasVisible = form_->isVisible();
  active_ = false;
  Qt::WindowFlags flags = form_->windowFlags();
  if (remove) {
    // With CustomizeWindowHint Qt shows just the parts named in the flags, so title, system menu,
    // minimise and close button must be listed or they would vanish too.
    flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
             Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;
    flags &= ~Qt::WindowMaximizeButtonHint;
  } else {
    flags |= Qt::WindowMaximizeButtonHint;
  }
  form_->setWindowFlags(flags);
  if (wasVisible) form_->show();
  active_ = wasActive;
}

void TvdFormPlacement::Loaded() {
  // A second call keeps the existing hook; two of them would restore and save twice.
  if (form_ == nullptr || hook_ != nullptr) return;
  hook_ = new FormHook(this, form_);
  // Must be noted before applyPreventResize removes the button, otherwise lifting the restriction
  // could not bring it back.
  defMaximize_ = hasMaximizeButton(*form_);
  if (preventResize_) applyPreventResize();
}

void TvdFormPlacement::onShow() {
  if (!isStorageUsable()) return;
  // The call comes from Qt's event delivery, which exceptions must not pass through, so they are
  // reported here.
  try {
    RestoreFormPlacement();
  } catch (...) {
    reportExceptionTakeCurrent();
  }
}

void TvdFormPlacement::onClose() {
  if (!isStorageUsable()) return;
  try {
    SaveFormPlacement();
  } catch (...) {
    reportExceptionTakeCurrent();
  }
}

void TvdFormPlacement::FormDestroying() {
  // saved_ is set by a complete save and cleared by a restore, so a form closed normally is not
  // saved again. destroying_ stays set and allows one attempt.
  if (hook_ == nullptr || destroying_ || saved_ || !isStorageUsable()) return;
  destroying_ = true;
  try {
    SaveFormPlacement();
  } catch (...) {
    reportExceptionTakeCurrent();
  }
}

void TvdFormPlacement::SaveFormPlacement() {
  if (appStorage_ == nullptr) return;
  try {
    appStorage_->WriteInteger(appStorage_->JoinPaths({AppStoragePath(), kFormVersion}), version_);
    if (OnSavePlacement) OnSavePlacement(*this);
    SaveWindow();
    // Reached after every write succeeded. If a write fails on closing, the flag stays false and
    // FormDestroying tries once more.
    saved_ = true;
  } catch (const EvdStorageException&) {
    // A settings medium that cannot be written must not keep a form from closing.
  }
}

void TvdFormPlacement::RestoreFormPlacement() {
  if (appStorage_ == nullptr) return;
  // A form shown again has to be saved again at its next close.
  saved_ = false;
  // A missing version reads as 0. With version_ 3 and 2 stored, both checks fail and the old
  // placement is ignored; without a check it is used.
  const int32_t stored = appStorage_->ReadInteger(appStorage_->JoinPaths({AppStoragePath(), kFormVersion}), 0);
  bool pass = true;
  if (versionCheck_ == fpvcCheckGreaterEqual) pass = stored >= version_;
  if (versionCheck_ == fpvcCheckEqual) pass = stored == version_;
  if (pass) {
    RestoreWindow();
    restored_ = true;
    if (OnRestorePlacement) OnRestorePlacement(*this);
    // The storage and form are tested again because the handler just called may have changed them.
    if (hasOption(options_, fpActiveControl) && form_ != nullptr && appStorage_ != nullptr) {
      const std::u16string name =
          appStorage_->ReadString(appStorage_->JoinPaths({AppStoragePath(), kActiveControl}), u"");
      // The search covers nested children by object name. A control that is gone, disabled or
      // takes no focus leaves the focus where it is.
      QWidget* control = name.empty() ? nullptr : form_->findChild<QWidget*>(toQt(name));
      if (control != nullptr && control->isEnabled() && control->focusPolicy() != Qt::NoFocus) control->setFocus();
    }
  }
  // Also set when the version check failed: the attempt is over, even if nothing was applied.
  restored_ = true;
  UpdatePlacement();
}

void TvdFormPlacement::SaveWindow() {
  if (form_ == nullptr || appStorage_ == nullptr) return;
  const std::u16string path = AppStoragePath();
  InternalSaveFormPlacement(*form_, *appStorage_, path, options_);
  if (hasOption(options_, fpActiveControl)) {
    const QWidget* control = form_->focusWidget();
    // A control without an object name could not be found again, so the entry stored earlier
    // remains.
    if (control != nullptr && control != form_ && !control->objectName().isEmpty()) {
      appStorage_->WriteString(appStorage_->JoinPaths({path, kActiveControl}), fromQt(control->objectName()));
    }
  }
}

void TvdFormPlacement::RestoreWindow() {
  if (form_ == nullptr || appStorage_ == nullptr) return;
  InternalRestoreFormPlacement(*form_, *appStorage_, AppStoragePath(), options_);
}

void TvdFormPlacement::UpdatePlacement() {
  // Before the native window exists there is no frame to measure.
  if (form_ == nullptr || form_->windowHandle() == nullptr) return;
  if (preventResize_ || !minMaxInfo_.DefaultMinMaxInfo()) return;
  TWindowPlacement placement = GetWindowPlacement(*form_);
  // A maximised window puts its border outside the screen.
  QPoint border(0, 0);
  if (!form_->windowFlags().testFlag(Qt::FramelessWindowHint)) {
    // With a frame 8 pixels wide at the left and 31 high at the top, the border is (8, 31) and the
    // maximised position becomes (-8, -31).
    border = form_->geometry().topLeft() - form_->frameGeometry().topLeft();
  }
  placement.ptMaxPosition = -border;
  // The rectangle is the one just read, so this call stores the position without moving the
  // window.
  SetWindowPlacement(*form_, placement);
}

// Uses the storage without a test; the callers check it first. The storage may translate the name,
// and it is told whether the path is for reading or writing.
std::u16string TvdFormPlacement::valuePath(const std::u16string& name, bool reading) {
  return appStorage_->JoinPaths({AppStoragePath(), appStorage_->TranslateName(this, name, reading)});
}

std::u16string TvdFormPlacement::JoinPaths(const std::vector<std::u16string>& paths) const {
  return appStorage_ != nullptr ? OptimizePaths(paths) : std::u16string();
}

// Generates one reader and one writer per type. Without a storage or a name, the reader returns
// the default and the writer does nothing.
#define VD_NAMED_VALUE(Type, Name)                                                             \
  Type TvdFormPlacement::Read##Name(const std::u16string& name, Type defaultValue) {           \
    if (appStorage_ == nullptr || name.empty()) return defaultValue;                          \
    return appStorage_->Read##Name(valuePath(name, true), defaultValue);                      \
  }                                                                                            \
  void TvdFormPlacement::Write##Name(const std::u16string& name, Type value) {                 \
    if (appStorage_ == nullptr || name.empty()) return;                                       \
    appStorage_->Write##Name(valuePath(name, false), value);                                   \
  }

VD_NAMED_VALUE(int32_t, Integer)
VD_NAMED_VALUE(bool, Boolean)
VD_NAMED_VALUE(long double, Float)
VD_NAMED_VALUE(TDateTime, DateTime)
#undef VD_NAMED_VALUE

std::u16string TvdFormPlacement::ReadString(const std::u16string& name, const std::u16string& defaultValue) {
  // Strings have their own pair because they pass by const reference, while the macro passes by
  // value; the rules are the same.
  if (appStorage_ == nullptr || name.empty()) return defaultValue;
  return appStorage_->ReadString(valuePath(name, true), defaultValue);
}

void TvdFormPlacement::WriteString(const std::u16string& name, const std::u16string& value) {
  if (appStorage_ == nullptr || name.empty()) return;
  appStorage_->WriteString(valuePath(name, false), value);
}

}  // namespace vd

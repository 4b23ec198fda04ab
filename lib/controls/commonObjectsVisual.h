// The base forms of the program. Derive every form from TvdForm (TvdBaseForm for the memo's dialogs) and make
// it with vdCreateForm<T>(...), which finishes the construction (unique name, log, InitializeForm) once the
// most derived constructor has run; free it with TvdCustomForm::Free or Release, or let Qt delete it.
#pragma once

#include <QDialog>

#include <atomic>
#include <functional>
#include <string>
#include <utility>

#include "lib/common/vdComponents.h"
#include "lib/controls/commonConstantsVisual.h"

namespace vd {

class TvdCustomForm;

// Told of each step of a form's life ("Creating", "Created", "Destroying", "Destroyed", "Showing Modal");
// the forms build no log text while it is empty. Nothing in this program sets it.
using TFormLifecycleLogEvent = std::function<void(QWidget* form, const std::u16string& text)>;
extern TFormLifecycleLogEvent OnFormLifecycleLog;
// Whether the window that was active before a modal form comes to the front again after it. True.
extern bool RestoreForegroundAfterModal;
// Whether forms and panels paint their own background instead of their parent's. False.
extern bool OpaqueControls;

// An owner-less object that watches other objects for their destruction and tells its form
// (Notification with opRemove) when one goes.
class TvdFormNotificator : public QObject {
  Q_OBJECT

 public:
  explicit TvdFormNotificator(TvdCustomForm* form);

  // Asks for the object's destruction notice; asking twice registers once.
  void FreeNotification(QObject* object);
  void RemoveFreeNotification(QObject* object);

 private:
  void objectDestroyed(QObject* object);

  TvdCustomForm* form_;
};

// The base form: a dialog window (shown modally or not) that logs its life, takes a unique name, refuses to
// be freed twice, keeps its focus bookkeeping safe while controls die and contains exceptions raised while
// it handles its events. Closing it without an answer gives mrCancel.
class TvdCustomForm : public QDialog {
  Q_OBJECT

 public:
  explicit TvdCustomForm(QWidget* owner = nullptr);
  ~TvdCustomForm() override;

  // Frees the form. A form already being freed is left alone and the nested free is reported ("ERROR:
  // Nested freeing of <class>"). Runs FinalizeForm before the destructors; an error on the way is raised
  // again in debug mode and reported otherwise, and the form is freed all the same. Nothing for nil.
  static void Free(TvdCustomForm* form);
  // Frees the form (as Free does) once control returns to the event loop that asked, so that the form's own
  // event handlers may call it. Qt's deleteLater comes the same way.
  void Release();

  // Finishes the construction once: the loaded step, DoCreate (which still sees the designed name), the
  // unique name, the log line "Created" and InitializeForm. vdCreateForm calls it; a form made with new runs
  // it when first shown.
  void AfterConstruction();

  // Shows the form modally and answers its modal result; ModalForm names it meanwhile.
  TModalResult ShowModal();
  TModalResult ModalResult() const { return result(); }
  // Sets the modal result; anything but mrNone closes a modally shown form with it.
  void SetModalResult(TModalResult value);

  // Focuses the control; false, and nothing done, when the form or the control is being destroyed.
  bool SetFocusedControl(QWidget* control);
  // The form's focused control as the form last saw it; nil once that control is gone.
  QWidget* TrackedFocus() const { return FTrackedFocus; }

  bool isDestroying() const { return destroying_; }
  // The class the form was made as ("TfrmMain"); while the constructors run, the class being constructed.
  std::string ClassName() const;
  bool inConstructor() const { return FInConstructor; }

  // Told when an object that the form watches goes away.
  virtual void Notification(QObject* component, TOperation operation);

  // Whether the form takes a unique name; true.
  virtual bool NeedsUniqueName() { return true; }

 protected:
  // The creation handler: runs after the derived constructors, before the unique name is given.
  virtual void DoCreate() {}
  // Runs after the form has its unique name; nothing to do in the base (Qt forms do not scroll).
  virtual void InitializeForm() {}
  // Runs first when the form is freed through Free or Release.
  virtual void FinalizeForm() {}

  bool event(QEvent* event) override;
  void reject() override;

 private:
  friend void vdForm_checkFocusedControl(TvdCustomForm* form);
  void trackFocus();
  void beforeDestruction();

  bool FInConstructor = true;
  std::atomic<int> FFreeCount{0};
  QWidget* FTrackedFocus = nullptr;
  TvdFormNotificator* FNotificator = nullptr;
  QMetaObject::Connection focusConnection_;
  bool FOpaqueControls = true;
  bool destroying_ = false;
  bool constructed_ = false;
  std::string className_;
};

// The base form of the program's forms.
class TvdForm : public TvdCustomForm {
  Q_OBJECT

 public:
  explicit TvdForm(QWidget* owner = nullptr) : TvdCustomForm(owner) {}
};

// The named base of the memo editor's dialogs; no behaviour of its own.
class TvdBaseForm : public TvdForm {
  Q_OBJECT

 public:
  explicit TvdBaseForm(QWidget* owner = nullptr) : TvdForm(owner) {}
};

// Makes a form and finishes its construction (TvdCustomForm::AfterConstruction).
template <class T, class... Args>
T* vdCreateForm(Args&&... args) {
  T* form = new T(std::forward<Args>(args)...);
  form->AfterConstruction();
  return form;
}

// The steps of a form's life, written once for every base form. Each does nothing for nil.

// Appends to the form's name "A", the 32 hexadecimal digits of a new GUID and 8 upper-case hexadecimal
// digits of a random number below 2147483647, when the form wants a unique name (any widget that is not a
// base form does).
void vdComponent_setUniqueName(QWidget* form);
// "<text> <name> [<class>($<class reference>), Self($<address>)]"; the name part is left out for an unnamed
// form, and the text is empty for nil.
std::u16string vdForm_logText(const std::u16string& text, QWidget* form);
void vdForm_create(QWidget* form);
void vdForm_afterConstruction(QWidget* form);
void vdForm_beforeDestruction(QWidget* form);
// The last step of freeing a form: clears ModalForm when it names the form, logs "Destroyed" and counts the
// free as done. Answers whether the memory may go; false for a free nested inside another free of the same
// form, which is reported.
bool vdForm_freeInstance(QWidget* form, std::atomic<int>& freeCount);
// Drops a removed object from the form's focus bookkeeping.
void vdForm_notification(TvdCustomForm* form, QWidget*& trackedFocus, QObject* component, TOperation operation);
// Whether a control may stay a form's active control: true for nil; false for a control not yet created,
// for a window, and for a control whose window is a base form being destroyed.
bool checkActiveControl(QWidget* control);
// The activation guard: on activation, drops a focused control that may no longer be active.
void vdForm_wndProc(TvdCustomForm* form, QEvent* event);
void vdForm_checkFocusedControl(TvdCustomForm* form);
// With the opaque-controls option and the form's flag both on, the form and every widget beneath it paint
// their own background.
void vdForm_loaded(QWidget* form, bool opaqueControls);
// Shows the form modally with ModalForm and ModalFormHandle naming it; answers the modal result (0 for nil).
TModalResult vdForm_showModal(TvdCustomForm* form, const std::function<int()>& inheritedShowModal);

// Sets the form's reading direction from the system locale (right to left for a Hebrew or Arabic character
// set), mirroring its controls when the direction changes.
void setFormBiDiModeByLocale(QWidget* form);

}  // namespace vd

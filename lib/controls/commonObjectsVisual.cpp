/*
 * Carries a dialog from construction to release: free functions do the single steps and
 * TvdCustomForm puts them in order. AfterConstruction finishes a form, called by the factory, by
 * ShowModal or on the first Show event. Free marks the form, runs FinalizeForm and deletes it; the
 * destructor does the marking itself when Free did not. The shared list of forms being freed lets
 * a second free, or a focus check on a dying window, be recognised. Showing modally swaps the
 * global ModalForm and ModalFormHandle and puts the outer pair back afterwards.
 */
#include "lib/controls/commonObjectsVisual.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <random>
#include <typeinfo>
#include <vector>

#include "lib/common/vdDebugMode.h"
#include "lib/common/vdExceptionHooks.h"
#include "lib/common/vdLocaleInfo.h"
#include "lib/common/vdScopeGuard.h"
#include "lib/common/vdStrUtils.h"
#include "lib/controls/MirrorControls.h"
#include "lib/controls/vdScreenFit.h"

namespace vd {

TFormLifecycleLogEvent OnFormLifecycleLog;
bool RestoreForegroundAfterModal = true;
bool OpaqueControls = false;

namespace {

// The class name as the program's classes spell it: without namespaces.
std::string plainClassName(const std::type_info& type) {
  int status = 0;
  // The demangler returns a malloc'ed buffer, hence free as the deleter; when it fails, the raw
  // type name is used instead.
  std::unique_ptr<char, decltype(&std::free)> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                        &std::free);
  std::string name = status == 0 && demangled ? demangled.get() : type.name();
  // "vd::TvdForm" becomes "TvdForm". A template name stays qualified, since its last "::" may lie
  // inside the brackets: "vd::A<vd::B>" would be cut to "B>".
  if (name.find('<') == std::string::npos) {
    const auto colons = name.rfind("::");
    if (colons != std::string::npos) name.erase(0, colons + 2);
  }
  return name;
}

// Needs a non-null form. A base form answers with its recorded class, which stays right while its
// destructors run; another widget answers with its dynamic type.
std::string formClassName(QWidget* form) {
  if (auto* vdForm = qobject_cast<TvdCustomForm*>(form)) return vdForm->ClassName();
  return plainClassName(typeid(*form));
}

std::u16string hexAddress(const void* address) {
  // Two digits for each byte and the terminator: with 8-byte pointers, 0x7F10 prints as
  // 0000000000007F10.
  char buffer[2 * sizeof(void*) + 1];
  std::snprintf(buffer, sizeof buffer, "%0*llX", static_cast<int>(2 * sizeof(void*)),
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(address)));
  return std::u16string(buffer, buffer + std::char_traits<char>::length(buffer));
}

std::u16string asciiToU16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

void logStep(const char16_t* text, QWidget* form) {
  if (form != nullptr && OnFormLifecycleLog) OnFormLifecycleLog(form, vdForm_logText(text, form));
}

// The forms being freed, from the first step of their freeing until their children are gone, with the
// class they were made as (the destructors change the dynamic type).
struct FreeingForm {
  const QObject* form;
  std::string className;
};
std::vector<FreeingForm>& freeingForms() {
  // There is no lock, so this relies on forms being made and freed on one thread, as Qt requires
  // of widgets.
  static std::vector<FreeingForm> forms;
  return forms;
}

// Compares addresses only, so a half-destroyed form can be looked up. The answer points into the
// vector and is good only until an entry is added or erased.
const FreeingForm* findFreeing(const QObject* form) {
  for (const FreeingForm& entry : freeingForms()) {
    if (entry.form == form) return &entry;
  }
  return nullptr;
}

void makeOpaque(QWidget* widget) {
  widget->setAutoFillBackground(true);
  for (QObject* child : widget->children()) {
    // Child windows, such as dialogs owned by the form, are skipped with everything beneath them.
    auto* childWidget = qobject_cast<QWidget*>(child);
    if (childWidget != nullptr && !childWidget->isWindow()) makeOpaque(childWidget);
  }
}

}  // namespace

// ---- shared steps --------------------------------------------------------------------------------------

void vdComponent_setUniqueName(QWidget* form) {
  if (form == nullptr) return;
  if (auto* vdForm = qobject_cast<TvdCustomForm*>(form); vdForm != nullptr && !vdForm->NeedsUniqueName()) return;
  thread_local std::mt19937 generator{std::random_device{}()};
  // Both bounds are inclusive. The largest value is 7FFFFFFE, so eight digits and the terminator
  // fill the buffer exactly; 255 gives 000000FF.
  std::uniform_int_distribution<uint32_t> below(0, 2147483646);
  char suffix[9];
  std::snprintf(suffix, sizeof suffix, "%.8X", below(generator));
  form->setObjectName(form->objectName() + QString::fromStdString(CreateComponentGUIDName()) +
                      QString::fromLatin1(suffix));
}

std::u16string vdForm_logText(const std::u16string& text, QWidget* form) {
  if (form == nullptr) return {};
  std::u16string line = text;
  const std::u16string name = form->objectName().toStdU16String();
  if (!name.empty()) line += u' ' + name;
  // The address printed for the class is that of the dynamic type's type_info, so during
  // destruction it can belong to a base class while the name beside it is still the recorded one.
  line += u" [" + asciiToU16(formClassName(form)) + u"($" + hexAddress(&typeid(*form)) + u"), Self($" +
          hexAddress(form) + u")]";
  return line;
}

void vdForm_create(QWidget* form) { logStep(u"Creating", form); }
void vdForm_afterConstruction(QWidget* form) { logStep(u"Created", form); }
void vdForm_beforeDestruction(QWidget* form) { logStep(u"Destroying", form); }

bool vdForm_freeInstance(QWidget* form, std::atomic<int>& freeCount) {
  if (form == nullptr) return false;
  std::string className;
  // The destructor calls this, and an exception leaving a destructor would end the program, so a
  // failing log handler is reported here.
  try {
    className = formClassName(form);
    if (ModalForm != nullptr && static_cast<QWidget*>(ModalForm) == form) {
      ModalForm = nullptr;
      ModalFormHandle = 0;
    }
    logStep(u"Destroyed", form);
  } catch (...) {
    reportExceptionTakeCurrent();
  }
  // beforeDestruction raised the count from 0 to 1, so a single free brings it back to 0 and
  // answers true; a count of 2 would leave 1 and be reported.
  if (--freeCount > 0) {
    reportException("ERROR: Nested freeing of " + className);
    return false;
  }
  return true;
}

void vdForm_notification(TvdCustomForm* form, QWidget*& trackedFocus, QObject* component, TOperation operation) {
  if (form == nullptr || component == nullptr || operation != opRemove) return;
  // Qt drops a dying widget from the focus chain and the application's active window itself; what is left
  // is the form's own reference.
  if (component == static_cast<QObject*>(trackedFocus)) trackedFocus = nullptr;
  // When another control holds the focus by now, the form starts tracking that one; otherwise the
  // reference simply stays as it is.
  if (form->focusWidget() != nullptr && static_cast<QObject*>(form->focusWidget()) != component) {
    vdForm_checkFocusedControl(form);
  }
}

bool checkActiveControl(QWidget* control) {
  if (control == nullptr) return true;
  if (!control->testAttribute(Qt::WA_WState_Created) || control->isWindow()) return false;
  QWidget* window = control->window();
  if (window == nullptr || window == control) return false;
  // The list is asked rather than the window's class, so a window already inside its destructors
  // is still recognised.
  return findFreeing(window) == nullptr;
}

void vdForm_wndProc(TvdCustomForm* form, QEvent* event) {
  if (form == nullptr || event == nullptr || event->type() != QEvent::WindowActivate) return;
  QWidget* active = form->focusWidget();
  if (active == nullptr) return;
  // TvdCustomForm::event calls this before QDialog handles the activation, so the unfit control
  // has lost the focus by then.
  if (form->isDestroying() || !checkActiveControl(active)) active->clearFocus();
}

void vdForm_checkFocusedControl(TvdCustomForm* form) {
  if (form != nullptr) form->trackFocus();
}

void vdForm_loaded(QWidget* form, bool opaqueControls) {
  if (form != nullptr && OpaqueControls && opaqueControls) makeOpaque(form);
}

TModalResult vdForm_showModal(TvdCustomForm* form, const std::function<int()>& inheritedShowModal) {
  if (form == nullptr) return mrNone;
  const std::u16string name = form->objectName().toStdU16String();
  if (OnFormLifecycleLog) OnFormLifecycleLog(form, u"Showing Modal " + name);
  // The form may be freed while its modal loop runs. The guarded pointer then turns null, and the
  // closing log line uses the name copied above.
  QPointer<TvdCustomForm> alive(form);
  TvdCustomForm* const outerForm = ModalForm;
  const WId outerHandle = ModalFormHandle;
  // Asking for winId makes Qt create the native window if there is none yet, so the handle is
  // known before the form is shown.
  ModalFormHandle = form->winId();
  ModalForm = form;
  const auto restore = [&] {
    ModalForm = outerForm;
    ModalFormHandle = outerHandle;
    if (OnFormLifecycleLog) OnFormLifecycleLog(alive.data(), u"Showing Modal " + name + u" done");
  };
  TModalResult result = mrNone;
  // Runs on a normal return and on an exception alike. If form A opens form B, ModalForm is B
  // during the inner loop and A again after it.
  TScopeGuard restoreOnExit([&] { restore(); });
  // Read before the form is shown, while the earlier window is still active; it turns null if that
  // window dies in the meantime.
  QPointer<QWidget> foreground = QApplication::activeWindow();
  result = inheritedShowModal();
  if (RestoreForegroundAfterModal && foreground != nullptr && foreground != alive) foreground->activateWindow();
  return result;
}

void setFormBiDiModeByLocale(QWidget* form) {
  if (form == nullptr) return;
  const uint8_t charSet = CharSetFromLocale(LOCALE_SYSTEM_DEFAULT);
  const bool rightToLeft = charSet == HEBREW_CHARSET || charSet == ARABIC_CHARSET;
  if ((form->layoutDirection() == Qt::RightToLeft) != rightToLeft) {
    // Mirroring may take the focus away, so the control is remembered and focused again if it
    // still exists and can be seen and used.
    QPointer<QWidget> active = form->focusWidget();
    MirrorControl(form, rightToLeft);
    if (active != nullptr && active->isVisible() && active->isEnabled()) active->setFocus(Qt::OtherFocusReason);
  }
  SetBiDiMode(form, rightToLeft ? bdRightToLeft : bdLeftToRight);
}

// ---- TvdFormNotificator --------------------------------------------------------------------------------

TvdFormNotificator::TvdFormNotificator(TvdCustomForm* form) : form_(form) {}

void TvdFormNotificator::FreeNotification(QObject* object) {
  if (object != nullptr)
    connect(object, &QObject::destroyed, this, &TvdFormNotificator::objectDestroyed, Qt::UniqueConnection);
}

void TvdFormNotificator::RemoveFreeNotification(QObject* object) {
  if (object != nullptr) disconnect(object, &QObject::destroyed, this, &TvdFormNotificator::objectDestroyed);
}

// Qt sends destroyed from the QObject destructor, so the object is no longer a whole widget and
// serves only as an address to compare.
void TvdFormNotificator::objectDestroyed(QObject* object) {
  if (form_ != nullptr) form_->Notification(object, opRemove);
}

// ---- TvdCustomForm -------------------------------------------------------------------------------------

TvdCustomForm::TvdCustomForm(QWidget* owner) : QDialog(owner) {
  // Only the base part exists at this point, so this line names the class TvdCustomForm whatever
  // is being made.
  vdForm_create(this);
  // Made without a parent on purpose: as a child it would be deleted in the destructor's loop,
  // perhaps before controls it still watches.
  FNotificator = new TvdFormNotificator(this);
  if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance())) {
    // The signal covers the whole application, so changes that neither leave nor enter this window
    // are ignored.
    focusConnection_ = connect(application, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
      if ((old != nullptr && old->window() == this) || (now != nullptr && now->window() == this)) trackFocus();
    });
  }
}

TvdCustomForm::~TvdCustomForm() {
  // Deleted without Free (by its Qt parent, say): the base steps only, the derived parts being gone.
  if (findFreeing(this) == nullptr) beforeDestruction();
  QObject::disconnect(focusConnection_);
  // The children die here rather than in QWidget's destructor, so that until they are gone the form is
  // still whole: their destruction reaches its bookkeeping, and a free of the form from one of their
  // destructors is seen as nested. Hidden first, so that QDialog's own hiding finds nothing left to do.
  hide();
  setSizeGripEnabled(false);
  while (!children().isEmpty()) delete children().constFirst();
  delete FNotificator;
  FNotificator = nullptr;
  FTrackedFocus = nullptr;
  vdForm_freeInstance(this, FFreeCount);
  // Erased last, so that a free attempted during any of the steps above is still found to be
  // nested.
  std::erase_if(freeingForms(), [this](const FreeingForm& entry) { return entry.form == this; });
}

std::string TvdCustomForm::ClassName() const {
  return className_.empty() ? plainClassName(typeid(*this)) : className_;
}

void TvdCustomForm::beforeDestruction() {
  // Must run once for each form, as vdForm_freeInstance takes back a single count. The form is
  // listed before the log handler is called, so a free from that handler counts as nested.
  ++FFreeCount;
  destroying_ = true;
  freeingForms().push_back(FreeingForm{this, ClassName()});
  vdForm_beforeDestruction(this);
}

void TvdCustomForm::Free(TvdCustomForm* form) {
  if (form == nullptr) return;
  if (const FreeingForm* freeing = findFreeing(form)) {
    // Freed again from within its own freeing: the outer free releases it.
    reportException("ERROR: Nested freeing of " + freeing->className);
    return;
  }
  // The destructors change the dynamic type; the log and the reports name the class the form was made as.
  form->className_ = plainClassName(typeid(*form));
  form->beforeDestruction();
  // Held until the form is deleted, so a failing FinalizeForm cannot keep the form alive.
  std::exception_ptr failure;
  try {
    form->FinalizeForm();
  } catch (...) {
    failure = std::current_exception();
  }
  delete form;
  if (failure) {
    try {
      std::rethrow_exception(failure);
    } catch (...) {
      if (isDebugMode()) throw;
      reportExceptionTakeCurrent();
    }
  }
}

// The deferred deletion comes back as a DeferredDelete event, which event() turns into Free.
void TvdCustomForm::Release() { deleteLater(); }

void TvdCustomForm::AfterConstruction() {
  if (constructed_) return;
  // Set before the steps run, so a DoCreate that shows the form does not start them again through
  // the Show event.
  constructed_ = true;
  FInConstructor = false;
  className_ = plainClassName(typeid(*this));
  vdForm_loaded(this, FOpaqueControls);
  DoCreate();
  vdComponent_setUniqueName(this);
  vdForm_afterConstruction(this);
  InitializeForm();
  // Every dialog fits the screen it opens on; a main form that fits itself is left to that.
  if (findChild<TScreenFit*>(QString(), Qt::FindDirectChildrenOnly) == nullptr) new TDialogFit(*this);
}

TModalResult TvdCustomForm::ShowModal() {
  // Comes first so that the modal log lines carry the unique name.
  AfterConstruction();
  setResult(mrNone);
  return vdForm_showModal(this, [this] { return exec(); });
}

void TvdCustomForm::SetModalResult(TModalResult value) {
  // done() would close the form even with mrNone, so that value is only stored, as is a result set
  // while the form is not shown modally.
  if (value != mrNone && isVisible() && isModal()) {
    done(value);
  } else {
    setResult(value);
  }
}

bool TvdCustomForm::SetFocusedControl(QWidget* control) {
  if (destroying_) return false;
  if (control == nullptr) {
    if (QWidget* focused = focusWidget()) focused->clearFocus();
    trackFocus();
    return true;
  }
  auto* controlForm = qobject_cast<TvdCustomForm*>(control);
  if ((controlForm != nullptr && controlForm->isDestroying()) || control->window() != this) return false;
  control->setFocus(Qt::OtherFocusReason);
  // In an inactive window setFocus only records the control and focusChanged is not sent, so the
  // tracking is brought up to date here.
  trackFocus();
  return true;
}

void TvdCustomForm::Notification(QObject* component, TOperation operation) {
  vdForm_notification(this, FTrackedFocus, component, operation);
}

void TvdCustomForm::trackFocus() {
  if (destroying_ || FNotificator == nullptr) return;
  QWidget* focused = focusWidget();
  if (focused == FTrackedFocus) return;
  // The old control's notice is cancelled before the new one is asked for, so that only the
  // tracked control reports its destruction.
  if (FTrackedFocus != nullptr) FNotificator->RemoveFreeNotification(FTrackedFocus);
  FTrackedFocus = focused;
  if (focused != nullptr) FNotificator->FreeNotification(focused);
}

bool TvdCustomForm::event(QEvent* event) {
  // Qt does not support exceptions passing through its event loop, so they stop here and the event
  // counts as handled.
  try {
    const QEvent::Type type = event->type();
    if (type == QEvent::DeferredDelete) {
      // QObject's own handling would delete the form without FinalizeForm. The form is gone after
      // this call, hence the immediate return.
      Free(this);
      return true;
    }
    if (type == QEvent::Show) AfterConstruction();
    vdForm_wndProc(this, event);
    const bool handled = QDialog::event(event);
    if (type == QEvent::WindowActivate || type == QEvent::WindowDeactivate) trackFocus();
    return handled;
  } catch (...) {
    reportExceptionTakeCurrent();
    return true;
  }
}

// QDialog's own reject would answer 0, which could not be told from no answer.
void TvdCustomForm::reject() { done(mrCancel); }

}  // namespace vd

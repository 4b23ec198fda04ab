/*
 * Takes the form base class through creation, showing, focus changes, modal use and destruction,
 * and checks what is logged and reported on the way. vdCreateForm completes the construction at
 * once, while a form made with new completes it when shown; Free, Release and deleteLater lead to
 * a teardown that runs FinalizeForm. The fixture collects reports and, on request, log lines, and
 * TSampleForm lets a test run its own code in the middle of the teardown. Hooks, modal globals,
 * OpaqueControls and the locale are shared by the process, so tests have to leave them as they
 * found them.
 */
#include "lib/controls/commonObjectsVisual.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "lib/common/vdExceptionHooks.h"
#include "lib/common/vdLocaleInfo.h"
#include "lib/controls/MirrorControls.h"

namespace vd {
namespace {

// Collects what the forms report and log for one test, and empties the hooks afterwards.
class FormsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Exceptions and plain report texts go into the same list, so its size counts both.
    setExceptionReportHooks([this](const Exception& e) { reports.push_back(e.message()); },
                            [this](const std::string& text) { reports.push_back(text); });
  }
  // The hooks capture this fixture and would write into a destroyed object if they outlived it.
  // OpaqueControls is reset because it affects forms created later.
  void TearDown() override {
    clearExceptionReportHooks();
    OnFormLifecycleLog = nullptr;
    OpaqueControls = false;
  }
  // Has to be called before the form is created, or the lines about its creation are missing.
  void logLifecycle() {
    OnFormLifecycleLog = [this](QWidget*, const std::u16string& text) {
      log.push_back(QString::fromStdU16String(text).toStdString());
    };
  }

  std::vector<std::string> reports;
  std::vector<std::string> log;
};

// The edits are children of the form and are deleted with it. They are created by their member
// initialisers, so they already exist when the constructor body names them.
class TSampleForm : public TvdForm {
 public:
  explicit TSampleForm(QWidget* owner = nullptr) : TvdForm(owner) {
    setObjectName("frmSample");
    edFirst->setObjectName("edFirst");
    edSecond->setObjectName("edSecond");
    edSecond->move(0, 30);
  }
  std::function<void(TSampleForm*)> onFinalize;
  std::string nameSeenByCreate;
  QLineEdit* edFirst = new QLineEdit(this);
  QLineEdit* edSecond = new QLineEdit(this);

 protected:
  // Records the name at this moment. The base constructor could not reach this override, so it has
  // to be called once the object is complete.
  void DoCreate() override { nameSeenByCreate = objectName().toStdString(); }
  void FinalizeForm() override {
    if (onFinalize) onFinalize(this);
  }
};

// Activation is set directly and the events are processed at once, so the focus checks need not
// wait for the window system.
void showAndActivate(QWidget* form) {
  form->show();
  form->activateWindow();
  QApplication::setActiveWindow(form);
  QApplication::processEvents();
}

TEST_F(FormsTest, EveryInstanceTakesAUniqueNameAfterItsCreationHandler) {
  TSampleForm* first = vdCreateForm<TSampleForm>();
  TSampleForm* second = vdCreateForm<TSampleForm>();
  // The design name is followed by an A and 40 upper-case hexadecimal digits. DoCreate still sees
  // the plain name, so handlers there can rely on it.
  const QRegularExpression unique("^frmSampleA[0-9A-F]{32}[0-9A-F]{8}$");
  EXPECT_TRUE(unique.match(first->objectName()).hasMatch()) << first->objectName().toStdString();
  EXPECT_TRUE(unique.match(second->objectName()).hasMatch()) << second->objectName().toStdString();
  EXPECT_NE(first->objectName(), second->objectName());
  EXPECT_EQ(first->nameSeenByCreate, "frmSample");
  EXPECT_FALSE(first->inConstructor());
  EXPECT_EQ(first->ClassName(), "TSampleForm");
  TvdCustomForm::Free(first);
  TvdCustomForm::Free(second);
}

TEST_F(FormsTest, AFormMadeWithNewFinishesItsConstructionWhenShown) {
  auto* form = new TSampleForm;
  // With plain new nobody calls the completing step, so the name is still the plain one and
  // DoCreate has not run. show() makes up for both.
  EXPECT_TRUE(form->inConstructor());
  EXPECT_EQ(form->objectName(), "frmSample");
  form->show();
  EXPECT_FALSE(form->inConstructor());
  EXPECT_EQ(form->nameSeenByCreate, "frmSample");
  EXPECT_TRUE(form->objectName().startsWith("frmSampleA"));
  TvdCustomForm::Free(form);
}

TEST_F(FormsTest, LogsEveryStepOfItsLifeWithNameClassAndAddress) {
  logLifecycle();
  TSampleForm* form = vdCreateForm<TSampleForm>();
  // Copied now because the form no longer exists when the last two lines are compared.
  const std::string name = form->objectName().toStdString();
  TvdCustomForm::Free(form);
  // Two lines come from the creation and two from the freeing. rfind(text, 0) can match at the
  // start alone, so comparing it with 0 tests how a line begins.
  ASSERT_EQ(log.size(), 4u);
  const QRegularExpression tail(R"( \[TSampleForm\(\$[0-9A-F]{16}\), Self\(\$[0-9A-F]{16}\)\]$)");
  // While the base constructor runs the form has no name yet and is still of the base class.
  EXPECT_EQ(log[0].rfind("Creating [", 0), 0u) << log[0];
  EXPECT_EQ(log[1].rfind("Created " + name + " [", 0), 0u) << log[1];
  EXPECT_TRUE(tail.match(QString::fromStdString(log[1])).hasMatch()) << log[1];
  EXPECT_EQ(log[2].rfind("Destroying " + name + " [TSampleForm(", 0), 0u) << log[2];
  EXPECT_EQ(log[3].rfind("Destroyed " + name + " [TSampleForm(", 0), 0u) << log[3];
  EXPECT_TRUE(reports.empty());
}

TEST_F(FormsTest, LogTextOfAnUnnamedFormAndOfNil) {
  TvdCustomForm* form = vdCreateForm<TvdCustomForm>();
  form->setObjectName("");
  const std::string text = QString::fromStdU16String(vdForm_logText(u"Step", form)).toStdString();
  // With an empty name the name and its blank drop out, and the bracket follows the step directly.
  EXPECT_EQ(text.rfind("Step [TvdCustomForm($", 0), 0u) << text;
  EXPECT_TRUE(vdForm_logText(u"Step", nullptr).empty());
  TvdCustomForm::Free(form);
}

TEST_F(FormsTest, ANestedFreeIsReportedOnceAndTheFormIsFreedOnce) {
  TSampleForm* form = vdCreateForm<TSampleForm>();
  int finalized = 0;
  form->onFinalize = [&finalized](TSampleForm* self) {
    ++finalized;
    // This call comes while the outer Free is still running. It has to report and return without
    // finalizing or deleting, and the outer call then finishes the work.
    TvdCustomForm::Free(self);
  };
  // A QPointer turns null when its object is destroyed, so it can be asked after the form is gone.
  QPointer<TSampleForm> watch(form);
  TvdCustomForm::Free(form);
  EXPECT_TRUE(watch.isNull());
  EXPECT_EQ(finalized, 1);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], "ERROR: Nested freeing of TSampleForm");
}

TEST_F(FormsTest, TheLastStepOfAFreeCountsItAsDone) {
  TSampleForm* form = vdCreateForm<TSampleForm>();
  // Starts as if two frees were under way. The first call lowers the count to 1, reports the
  // nesting and returns false; the second reaches 0 and returns true.
  std::atomic<int> freeCount{2};
  EXPECT_FALSE(vdForm_freeInstance(form, freeCount)) << "another free of the form is still running";
  EXPECT_EQ(freeCount.load(), 1);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], "ERROR: Nested freeing of TSampleForm");
  EXPECT_TRUE(vdForm_freeInstance(form, freeCount));
  EXPECT_EQ(freeCount.load(), 0);
  EXPECT_FALSE(vdForm_freeInstance(nullptr, freeCount));
  // The calls above worked on the test's own counter and did not delete the form, so it still has
  // to be freed.
  TvdCustomForm::Free(form);
}

TEST_F(FormsTest, AFreeFromTheDestructorsOfItsChildrenIsNestedToo) {
  TSampleForm* form = vdCreateForm<TSampleForm>();
  // The signal fires while the form's children are being deleted, long after finalization but
  // before the outer Free has returned. The nested call must still be noticed this late.
  QObject::connect(form->edFirst, &QObject::destroyed, [form] { TvdCustomForm::Free(form); });
  TvdCustomForm::Free(form);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], "ERROR: Nested freeing of TSampleForm");
}

TEST_F(FormsTest, ReleaseAndDeleteLaterFreeThroughTheSameSteps) {
  for (const bool release : {true, false}) {
    TSampleForm* form = vdCreateForm<TSampleForm>();
    int finalized = 0;
    form->onFinalize = [&finalized](TSampleForm*) { ++finalized; };
    QPointer<TSampleForm> watch(form);
    if (release) {
      form->Release();
    } else {
      form->deleteLater();
    }
    // Both ways just post the deletion, so the form has to be alive until the events are
    // delivered.
    EXPECT_FALSE(watch.isNull());
    // Deferred deletions are requested by type, since processEvents() does not deliver them
    // outside a running event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watch.isNull()) << release;
    EXPECT_EQ(finalized, 1) << release;
  }
}

TEST_F(FormsTest, AFailingFinalizeIsReportedAndTheFormStillGoes) {
  TSampleForm* form = vdCreateForm<TSampleForm>();
  // The exception must not stop the teardown: it is reported and the form is destroyed all the
  // same.
  form->onFinalize = [](TSampleForm*) { throw EInvalidOperation("finalize failed"); };
  QPointer<TSampleForm> watch(form);
  TvdCustomForm::Free(form);
  EXPECT_TRUE(watch.isNull());
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], "finalize failed");
}

TEST_F(FormsTest, DestroyingTheFocusedControlLeavesNoReferenceToIt) {
  TSampleForm* form = vdCreateForm<TSampleForm>();
  showAndActivate(form);
  ASSERT_TRUE(form->SetFocusedControl(form->edSecond));
  EXPECT_EQ(form->TrackedFocus(), form->edSecond);
  form->edFirst->setFocus();
  EXPECT_EQ(form->TrackedFocus(), form->edFirst);
  // The address is kept as a number because the pointer may not be used after the deletion. The
  // cast to QWidget first makes it comparable with what focusWidget() returns.
  const auto gone = reinterpret_cast<uintptr_t>(static_cast<QWidget*>(form->edFirst));
  delete form->edFirst;
  EXPECT_EQ(form->TrackedFocus(), nullptr);
  EXPECT_NE(reinterpret_cast<uintptr_t>(form->focusWidget()), gone);
  EXPECT_NE(reinterpret_cast<uintptr_t>(QApplication::focusWidget()), gone);
  TvdCustomForm::Free(form);
}

TEST_F(FormsTest, SetFocusedControlRefusesWhileTheFormIsBeingDestroyed) {
  TSampleForm* form = vdCreateForm<TSampleForm>();
  showAndActivate(form);
  // Starts as true, so the test also fails if the finalize code never runs.
  bool accepted = true;
  form->onFinalize = [&accepted](TSampleForm* self) { accepted = self->SetFocusedControl(self->edSecond); };
  TvdCustomForm::Free(form);
  EXPECT_FALSE(accepted);

  TSampleForm* other = vdCreateForm<TSampleForm>();
  TSampleForm* stranger = vdCreateForm<TSampleForm>();
  EXPECT_FALSE(other->SetFocusedControl(stranger->edFirst)) << "a control of another form";
  TvdCustomForm::Free(other);
  TvdCustomForm::Free(stranger);
}

TEST_F(FormsTest, CheckActiveControl) {
  TSampleForm* form = vdCreateForm<TSampleForm>();
  // Null is accepted as "no active control". A control needs a form that has a window and is not
  // being destroyed, and a form does not count as a control.
  EXPECT_TRUE(checkActiveControl(nullptr));
  EXPECT_FALSE(checkActiveControl(form->edFirst)) << "no window yet";
  showAndActivate(form);
  EXPECT_TRUE(checkActiveControl(form->edFirst));
  EXPECT_FALSE(checkActiveControl(form)) << "a form itself";
  bool validWhileDestroying = true;
  form->onFinalize = [&validWhileDestroying](TSampleForm* self) {
    validWhileDestroying = checkActiveControl(self->edFirst);
  };
  TvdCustomForm::Free(form);
  EXPECT_FALSE(validWhileDestroying);
}

TEST_F(FormsTest, ActivatingAFormBeingDestroyedClearsItsActiveControl) {
  TSampleForm* form = vdCreateForm<TSampleForm>();
  showAndActivate(form);
  form->edSecond->setFocus();
  ASSERT_EQ(form->focusWidget(), form->edSecond);
  // Starts as the focused edit, so null at the end shows that the code ran and the focus was
  // cleared.
  QWidget* activeAfterActivation = form->edSecond;
  form->onFinalize = [&activeAfterActivation](TSampleForm* self) {
    // Sent straight to the dying form, in the way a late activation could reach it during its
    // teardown.
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(self, &activate);
    activeAfterActivation = self->focusWidget();
  };
  TvdCustomForm::Free(form);
  EXPECT_EQ(activeAfterActivation, nullptr);
}

// A form whose key handler fails: the failure is reported and the event loop goes on.
class TFailingForm : public TvdForm {
 public:
  using TvdForm::TvdForm;

 protected:
  // Qt does not support exceptions passing through its event dispatch, so the form has to catch
  // this one before sendEvent returns.
  void keyPressEvent(QKeyEvent*) override { throw EInvalidOperation("key handler failed"); }
};

TEST_F(FormsTest, ExceptionsInTheEventHandlersAreContained) {
  TFailingForm* form = vdCreateForm<TFailingForm>();
  QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
  EXPECT_NO_THROW(QCoreApplication::sendEvent(form, &key));
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], "key handler failed");
  TvdCustomForm::Free(form);
}

TEST_F(FormsTest, NestedModalFormsUnwindTheModalGlobals) {
  logLifecycle();
  TSampleForm* outer = vdCreateForm<TSampleForm>();
  TSampleForm* inner = vdCreateForm<TSampleForm>(outer);
  TvdCustomForm* seenByOuter = nullptr;
  TvdCustomForm* seenByInner = nullptr;
  TvdCustomForm* seenAfterInner = nullptr;
  WId outerHandle = 0;
  TModalResult innerResult = mrNone;
  // ShowModal blocks, so the steps are queued beforehand and run inside its event loop. The outer
  // step opens the inner form and waits there; the inner step answers mrOk, the globals return to
  // the outer form, and then that one answers mrYes.
  QTimer::singleShot(0, outer, [&] {
    seenByOuter = ModalForm;
    outerHandle = ModalFormHandle;
    QTimer::singleShot(0, inner, [&] {
      seenByInner = ModalForm;
      inner->SetModalResult(mrOk);
    });
    innerResult = inner->ShowModal();
    seenAfterInner = ModalForm;
    EXPECT_EQ(ModalFormHandle, outerHandle);
    outer->SetModalResult(mrYes);
  });
  EXPECT_EQ(outer->ShowModal(), mrYes);
  EXPECT_EQ(innerResult, mrOk);
  EXPECT_EQ(seenByOuter, outer);
  EXPECT_NE(outerHandle, 0u);
  EXPECT_EQ(seenByInner, inner);
  EXPECT_EQ(seenAfterInner, outer);
  EXPECT_EQ(ModalForm, nullptr);
  EXPECT_EQ(ModalFormHandle, 0u);
  const std::string name = outer->objectName().toStdString();
  EXPECT_NE(std::find(log.begin(), log.end(), "Showing Modal " + name), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "Showing Modal " + name + " done"), log.end());
  // The inner form is a child of the outer one and is freed with it.
  TvdCustomForm::Free(outer);
}

TEST_F(FormsTest, ClosingAModalFormWithoutAnAnswerGivesCancel) {
  TSampleForm* form = vdCreateForm<TSampleForm>();
  // Closing a modal form just ends the modal run. The form survives and is shown a second time
  // below, where Escape has to give the same result.
  QTimer::singleShot(0, form, [form] { form->close(); });
  EXPECT_EQ(form->ShowModal(), mrCancel);
  QTimer::singleShot(0, form, [form] {
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(form, &escape);
  });
  EXPECT_EQ(form->ShowModal(), mrCancel);
  TvdCustomForm::Free(form);
}

TEST_F(FormsTest, AFormFreedWhileShownModallyIsNoLongerTheModalForm) {
  TSampleForm* form = vdCreateForm<TSampleForm>();
  QPointer<TSampleForm> watch(form);
  QTimer::singleShot(0, form, [form] { form->Release(); });
  form->ShowModal();
  // Delivers the deletion if it is still pending after the modal loop. From here on the test uses
  // the guarded pointer, as the form itself may be gone.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(watch.isNull());
  EXPECT_EQ(ModalForm, nullptr);
  EXPECT_EQ(ModalFormHandle, 0u);
}

TEST_F(FormsTest, OpaqueControlsMakeTheFormAndItsWidgetsPaintTheirBackground) {
  for (const bool option : {false, true}) {
    // Set before the form is created, because the option takes effect on the form and its edits
    // during creation.
    OpaqueControls = option;
    TSampleForm* form = vdCreateForm<TSampleForm>();
    EXPECT_EQ(form->autoFillBackground(), option);
    EXPECT_EQ(form->edFirst->autoFillBackground(), option);
    TvdCustomForm::Free(form);
  }
}

TEST_F(FormsTest, ReadingDirectionFollowsTheSystemLocalesCharacterSet) {
  struct Case {
    LCID locale;
    bool rightToLeft;
    const char* why;
  };
  const Case cases[] = {
      {1037, true, "Hebrew, character set 177"},
      {1025, true, "Arabic, character set 178"},
      {1066, false, "Vietnamese, character set 163"},
      {1033, false, "English"},
  };
  // The locale holds for the whole process, so it is remembered here and put back after the cases.
  const LCID previous = userDefaultLCID();
  for (const Case& c : cases) {
    ASSERT_TRUE(setUserDefaultLCID(c.locale)) << c.why;
    TSampleForm* form = vdCreateForm<TSampleForm>();
    form->resize(200, 100);
    form->edSecond->setGeometry(10, 30, 50, 20);
    setFormBiDiModeByLocale(form);
    EXPECT_EQ(form->layoutDirection() == Qt::RightToLeft, c.rightToLeft) << c.why;
    // Mirroring keeps the distance to the opposite edge: width 200 less x 10 less edit width 50
    // gives 140.
    EXPECT_EQ(form->edSecond->x(), c.rightToLeft ? 140 : 10) << c.why;
    // A form already in the wanted direction is not mirrored again.
    setFormBiDiModeByLocale(form);
    EXPECT_EQ(form->edSecond->x(), c.rightToLeft ? 140 : 10) << c.why;
    TvdCustomForm::Free(form);
  }
  setUserDefaultLCID(previous);
}

TEST_F(FormsTest, FormsDeletedByTheirParentTakeTheBaseSteps) {
  logLifecycle();
  auto* parent = new QWidget;
  TSampleForm* form = vdCreateForm<TSampleForm>(parent);
  int finalized = 0;
  form->onFinalize = [&finalized](TSampleForm*) { ++finalized; };
  // Qt deletes the child through its destructor without going through Free. FinalizeForm is
  // therefore not called, while the destruction is still logged.
  delete parent;
  EXPECT_EQ(finalized, 0);
  // Guards the index below, which would wrap around with fewer than two lines.
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2].rfind("Destroying frmSampleA", 0), 0u);
  // The last line still names the derived class, although a virtual lookup from the base
  // destructor would no longer find it.
  EXPECT_NE(log.back().find("[TSampleForm("), std::string::npos) << log.back();
  EXPECT_TRUE(reports.empty());
}

}  // namespace
}  // namespace vd

/*
 * Keeps one hidden form behind a guarded pointer, which becomes null when the form is destroyed.
 */
#include "lib/richview/vdRVTempForm.h"

#include <QCoreApplication>
#include <QPointer>

namespace vd {

namespace {
QPointer<TvdRVTempForm> g_tempForm;
}

TvdRVTempForm::TvdRVTempForm(QWidget* owner) : TvdForm(owner) {
  setObjectName(QStringLiteral("vdRVTempForm"));
  setAttribute(Qt::WA_DontShowOnScreen, true);
}

TvdRVTempForm* TvdRVTempForm::instance() {
  if (!g_tempForm) {
    g_tempForm = vdCreateForm<TvdRVTempForm>();
    // The static runs this once, so a remade form registers no second routine; the routine deletes
    // whichever form exists then.
    static const bool cleanupAdded = [] {
      // The form lives until the application ends.
      qAddPostRoutine([] { delete g_tempForm.data(); });
      return true;
    }();
    (void)cleanupAdded;
  }
  return g_tempForm.data();
}

}  // namespace vd

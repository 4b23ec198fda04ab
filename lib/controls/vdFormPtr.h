// An owning pointer to a form: the form is freed through TvdCustomForm::Free when the pointer goes, also when
// an exception passes, so that a function that shows a form needs no `catch (...) { Free(form); throw; }`.
//
//   TvdFormPtr<TfrmPasteSpecial> form = vdMakeForm<TfrmPasteSpecial>(owner);
//   if (form->ShowModal() == mrOk) ...
#pragma once

#include <memory>
#include <utility>

#include "lib/controls/commonObjectsVisual.h"

namespace vd {

struct TvdFormFree {
  void operator()(TvdCustomForm* form) const { TvdCustomForm::Free(form); }
};

template <class T>
using TvdFormPtr = std::unique_ptr<T, TvdFormFree>;

// vdCreateForm, owned.
template <class T, class... Args>
TvdFormPtr<T> vdMakeForm(Args&&... args) {
  return TvdFormPtr<T>(vdCreateForm<T>(std::forward<Args>(args)...));
}

}  // namespace vd

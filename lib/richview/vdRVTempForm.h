// The hidden form that parents the loaders' temporary editors: made on first use, reused, never shown, and
// forgotten when something destroys it (it is remade on the next use).
#pragma once

#include "lib/controls/commonObjectsVisual.h"

namespace vd {

class TvdRVTempForm : public TvdForm {
  Q_OBJECT

 public:
  explicit TvdRVTempForm(QWidget* owner = nullptr);
  // The form, made when there is none (or the last one was destroyed).
  static TvdRVTempForm* instance();
};

}  // namespace vd

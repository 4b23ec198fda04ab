// What the loaders ask of the memo that an editor belongs to. The memo control sits above the loaders, so it
// fills these slots when its module starts; with empty slots every editor belongs to no memo.
#pragma once

#include <functional>

#include "lib/richview/vdRVLoaders.h"

class QTextEdit;

namespace vd {

class TRichViewEdit;

struct TvdRVMemoHooks {
  // True when the editor is a memo's; then the memo's options say whether tables, pictures and smileys are
  // allowed.
  std::function<bool(const TRichViewEdit* editor, bool& tables, bool& images, bool& smiles)> Permissions;
  // The memo's own picture request (its pictures and its OnImageRequest); empty for no memo.
  std::function<TvdLoadPictureEvent(TRichViewEdit* editor)> PictureRequest;
  // The memo's part of every load into its editor (smileys by its options, its default font), run at the
  // end of the after-load step.
  std::function<void(TRichViewEdit& editor, TvdRichViewLoaderParameters* options)> AfterLoad;
};

TvdRVMemoHooks& rvMemoHooks();

}  // namespace vd

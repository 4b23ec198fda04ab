// What the loaders and writers ask of the memo that an editor belongs to. The memo control sits above the
// loaders, so it fills these slots when its module starts; with empty slots every editor belongs to no memo.
#pragma once

#include <functional>
#include <string>

#include "lib/richview/vdRVLoaders.h"

class QTextEdit;

namespace vd {

class TCustomRVData;
class TRichViewEdit;
struct TvdVDFWriteSettings;
struct TvdRVHTMLSaveOptions;

struct TvdRVMemoHooks {
  // True when the editor is a memo's; then the memo's options say whether tables, pictures and smileys are
  // allowed.
  std::function<bool(const TRichViewEdit* editor, bool& tables, bool& images, bool& smiles)> Permissions;
  // The memo's own picture request (its pictures and its OnImageRequest); empty for no memo.
  std::function<TvdLoadPictureEvent(TRichViewEdit* editor)> PictureRequest;
  // The memo's part of every load into its editor (smileys by its options, its default font), run at the
  // end of the after-load step.
  std::function<void(TRichViewEdit& editor, TvdRichViewLoaderParameters* options)> AfterLoad;
  // The memo's smiley step alone (part of AfterLoad), for a loader that rebuilt the document afterwards.
  std::function<void(TRichViewEdit& editor)> Smileys;
  // The memo's part of writing its editor's document as VDF: whether pictures go out and how (embedded, or
  // by the content ids of the memo's picture list, told to its OnSavePicture), and the styles definitions
  // are compared with.
  std::function<void(TRichViewEdit& editor, TvdVDFWriteSettings& settings)> VDFWrite;
  // The memo's naming of pictures and smileys when its editor's document is written as HTML.
  std::function<void(TRichViewEdit& editor, TvdRVHTMLSaveOptions& options)> HTMLWrite;
  // The smiley an item of kind rvsSmiley stands for, when it is the memo's own smiley item.
  std::function<bool(const TCustomRVData& data, int item, int& index, std::u16string& text)> SmileyOf;
  // The memo's text style to load with: its default text style when the view is a memo's editor (null
  // otherwise).
  std::function<const TFontInfo*(QTextEdit* view)> DefaultTextStyle;
};

TvdRVMemoHooks& rvMemoHooks();

// The smiley (index in the smiley list, text) of a smiley item: the readers' item or the memo's; false for
// any other item.
bool rvSmileyOf(const TCustomRVData& data, int item, int& index, std::u16string& text);

}  // namespace vd

// The memo's clipboard: a copy puts the selection on the clipboard as the memo's own VDF text, as an HTML
// page, as RTF and as plain text (a lone picture also as a picture), so that another memo keeps everything
// and other programs get the richest form they read; a paste takes the best format the clipboard holds
// (or the one the user chose) through the matching loader. The memo's Copy, Cut and Paste commands, its
// editor's clipboard keys and the paste-special command end here.
//
//   memoCopyToClipboard(memo.Context(), false);             // Ctrl+C
//   memoPaste(memo.Context());                              // Ctrl+V: errors are shown to the user
//   TvdMemoPasteRequest quoted;  quoted.Format = CF_UNICODETEXT;  quoted.Quote = true;  quoted.LinePrefix = u"> ";
//   memoPaste(memo.Context(), quoted);                      // Paste with "> "
#pragma once

#include <QMimeData>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lib/richmemo/edit/vdRichMemoException.h"
#include "lib/richmemo/vdRichMemoContext.h"

namespace vd {

class TvdRichMemoContext;

// A format that was asked for is not on the clipboard.
VD_DECLARE_EXCEPTION(VDRichMemoClipboardException, VDRichMemoException);

inline constexpr char16_t kNoSuchClipboardFormat[] = u"There's no such format in clipboard!";
inline constexpr char16_t kClipboardBusy[] = u"Another application is using clipboard now. Try later.";

// What a paste takes: a format (0: the best one there) and, with Quote, the texts put around the pasted
// text: LinePrefix before and LineEnd after every line, TextBefore and TextAfter around the whole.
struct TvdMemoPasteRequest {
  uint32_t Format = 0;
  bool Quote = false;
  std::u16string LineEnd;
  std::u16string TextBefore;
  std::u16string TextAfter;
  std::u16string LinePrefix;
};

// The clipboard data of the memo's selection; null when nothing is selected.
std::unique_ptr<QMimeData> memoSelectionMimeData(TvdRichMemoContext& context);
// Copies the selection (cuts it when asked and the memo is editable); beeps when nothing could be copied.
void memoCopyToClipboard(TvdRichMemoContext& context, bool cut);

// Pastes at the caret of the memo's editor as one undo step ("Paste from Clipboard"); the spelling is held
// off meanwhile. Raises VDRichMemoClipboardException when the requested format is missing and
// VDRichMemoException when the data could not be read (a picture that does not decode, a document the
// loader refuses). False when nothing was pasted (a read-only memo, an empty clipboard, a picture in a
// memo without pictures).
bool memoPasteFromClipboard(TvdRichMemoContext& context, const TvdMemoPasteRequest& request);
// The Paste commands: files on the clipboard go to the memo's OnPasteFiles when it takes them; otherwise
// memoPasteFromClipboard, with the list formatting around the caret kept. Failures are shown to the user
// ("richmemo.noSuchFormat", "richmemo.pasteFailed", "richmemo.clipboardBusy").
void memoPaste(TvdRichMemoContext& context, const TvdMemoPasteRequest& request = {});
// "Paste Special...": the paste-special dialog, then memoPaste with the user's choice.
void memoPasteSpecial(TvdRichMemoContext& context);
// Whether the memo's editor takes a drop of these files: only pictures (".bmp", ".gif", ".jpg", ".png",
// ".jpeg", in any letter case) into an editable memo that allows pictures.
bool memoAcceptsDroppedFiles(const TvdRichMemoContext& context, const std::vector<std::u16string>& files);
// The memo's clipboard feature: the editor takes dropped picture files (when no attachment target or
// OnDropFiles takes files), each a picture at the drop point, a file that cannot be read reported
// ("richmemo.pictureDrop"); the editor's copy and paste keys end here.
// "Paste as Plain Text", "Paste Quoted" and "Paste Special..." are its commands.
class TvdRichMemoClipboard final : public IvdRichMemoFeature {
 public:
  void Install(TvdRichMemoContext& context) override;
  bool ExecuteCommand(TvdRichMemoContext& context, TvdRichMemoAction& action) override;
};

}  // namespace vd

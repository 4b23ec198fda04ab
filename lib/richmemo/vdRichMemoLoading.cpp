#include "lib/richmemo/vdRichMemoLoading.h"

#include <QPointer>

#include "lib/richmemo/vdRichMemo.h"
#include "lib/richmemo/vdSmiles.h"
#include "lib/richview/engine/ui/RichViewEdit.h"
#include "lib/richview/vdRVMemoHooks.h"

namespace vd {

namespace {

bool isBlank(char16_t c) { return c == u' ' || c == u'\u00A0'; }

// The character before position `offset` (1-based) of the text item, or before the item: true when the text
// there ends a word (a blank, the start of a paragraph or line, or no text item before it).
bool delimiterBefore(const TCustomRVData& data, int item, int offset) {
  if (offset > 1) return isBlank(data.GetItemText(item)[offset - 2]);
  if (item == 0 || data.IsFromNewLine(item)) return true;
  if (!data.IsTextItem(item - 1)) return true;
  const std::u16string previous = data.GetItemText(item - 1);
  return previous.empty() || isBlank(previous.back());
}

}  // namespace

void applyMemoSmileys(TvdRichMemo& memo) {
  TRichViewEdit* editor = memo.Editor();
  if (!editor) return;
  TRVDocument& doc = editor->Document();
  const TGifImageList* list = smileList();

  if (!memo.HasOption(rmoEnableSmiles)) {
    // Smileys are not allowed: each becomes its text, from the last to the first.
    for (int i = doc.ItemCount() - 1; i >= 0; --i) {
      auto* smile = doc.GetItemAs<TvdSmileGraphicItemInfo>(i);
      if (!smile) continue;
      const std::u16string text = QString::fromStdString(smile->GetSmileText()).toStdU16String();
      editor->SetSelectionBounds(i, 0, i, 1);
      editor->InsertText(text);
    }
    return;
  }
  if (!list || !memo.HasOption(rmoAutoReplaceSmilesOnPaste)) return;

  // The smileys' texts, longest first, so that ":-))" wins over ":-)".
  std::vector<std::pair<std::u16string, int>> texts;
  for (int i = 0; i < list->GetCount(); ++i) {
    const std::u16string text = QString::fromStdString(list->GetName(i)).toStdU16String();
    if (!text.empty()) texts.emplace_back(text, i);
  }
  std::sort(texts.begin(), texts.end(), [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
  for (int item = doc.ItemCount() - 1; item >= 0; --item) {
    if (!doc.IsTextItem(item)) continue;
    const std::u16string text = doc.GetItemText(item);
    // From the end, so that earlier offsets stay valid while smileys go in.
    for (int pos = static_cast<int>(text.size()) - 1; pos >= 0; --pos) {
      for (const auto& [name, index] : texts) {
        if (text.compare(pos, name.size(), name) != 0) continue;
        if (!delimiterBefore(doc, item, pos + 1)) continue;
        editor->SetSelectionBounds(item, pos + 1, item, pos + 1 + static_cast<int>(name.size()));
        InsertGifPicture(*editor, TvdSmile(index, list->GetName(index)));
        break;
      }
    }
  }
}

void installRichMemoLoaderHooks() {
  TvdRVMemoHooks& hooks = rvMemoHooks();
  hooks.Permissions = [](const TRichViewEdit* editor, bool& tables, bool& images, bool& smiles) {
    const TvdRichMemo* memo = memoOfEditor(editor);
    if (!memo) return false;
    tables = memo->HasOption(rmoEnableTables);
    images = memo->HasOption(rmoEnableImages);
    smiles = memo->HasOption(rmoEnableSmiles);
    return true;
  };
  hooks.PictureRequest = [](TRichViewEdit* editor) -> TvdLoadPictureEvent {
    QPointer<TvdRichMemo> memo = memoOfEditor(editor);
    if (!memo) return {};
    return [memo](const std::string& name, std::u16string& message, QImage& picture) {
      if (memo) memo->LoadImage(name, message, picture);
    };
  };
  hooks.AfterLoad = [](TRichViewEdit& editor, TvdRichViewLoaderParameters*) {
    TvdRichMemo* memo = memoOfEditor(&editor);
    if (!memo) return;
    memo->BeginUpdate();
    try {
      applyMemoSmileys(*memo);
    } catch (...) {
      memo->EndUpdate();
      throw;
    }
    memo->EndUpdate();
  };
}

}  // namespace vd

#include "lib/richmemo/vdRichMemoLoading.h"

#include <QFont>
#include <QPointer>
#include <QStringList>

#include "lib/richmemo/vdRichMemo.h"
#include "lib/richmemo/vdRichMemoAfterLoad.h"
#include "lib/richmemo/vdRichMemoGlobals.h"
#include "lib/richmemo/vdSmiles.h"
#include "lib/richview/engine/RVData.h"
#include "lib/richview/engine/ui/RichViewEdit.h"
#include "lib/richview/vdRVExport.h"
#include "lib/richmemo/edit/vdRichViewEdit.h"
#include "lib/richview/style/vdRVStyle.h"
#include "lib/richview/vdRVVDFWriter.h"
#include "lib/text/vdfFormat.h"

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
  const bool smileys = memo.HasOption(rmoEnableSmiles);
  const bool fromPictures = list && memo.HasOption(rmoAutoReplaceSmilesFromWMFOnPaste);

  // From the last item to the first, so that replacing one keeps the numbers of those before it.
  for (int i = doc.ItemCount() - 1; i >= 0; --i) {
    const int kind = doc.GetItemStyle(i);
    std::string name;
    int index = -1;
    bool isSmiley = false;
    if (kind == rvsSmiley) {
      std::u16string text;
      if (!rvSmileyOf(doc, i, index, text)) continue;
      name = QString::fromStdU16String(text).toStdString();
      isSmiley = true;
      // The memo's own smiley item stays as it is while smileys are allowed.
      if (smileys && doc.GetItemAs<TvdSmileGraphicItemInfo>(i)) continue;
    } else if ((kind == rvsPicture || kind == rvsHotPicture) && fromPictures) {
      // A picture that is one of the smileys (a pasted or imported copy of its picture).
      const auto* picture = doc.GetItemAs<TRVGraphicItemInfo>(i);
      if (!picture || picture->Image.width() != list->Width() || picture->Image.height() != list->Height() ||
          !list->FindByPicture(picture->Image, index))
        continue;
      name = list->GetName(index);
    } else {
      continue;
    }
    editor->SetSelectionBounds(i, 0, i, 1);
    if (smileys) {
      TvdSmile smile(index, name);
      if (list) smile.SetText(name);
      InsertGifPicture(*editor, smile);
    } else if (isSmiley || fromPictures) {
      editor->InsertText(QString::fromStdString(name).toStdU16String());
    }
  }
  if (!smileys || !list || !memo.HasOption(rmoAutoReplaceSmilesOnPaste)) return;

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

namespace {

// The content id of the picture in the memo's picture list (empty when it is not listed).
std::string listedContentId(const TvdRichMemo& memo, const QImage& picture) {
  for (const TPicInfo& entry : memo.Pictures())
    if (entry.Graphic.cacheKey() == picture.cacheKey()) return entry.ContentId;
  for (const TPicInfo& entry : memo.Pictures())
    if (entry.Graphic == picture) return entry.ContentId;
  return {};
}

// The value of the attribute "cid" in a picture name of the form "<img ... cid=value ...>"; false for a
// name of another form.
bool contentIdOfImgName(const std::u16string& name, std::string& contentId) {
  const QString text = QString::fromStdU16String(name);
  if (!text.startsWith(QStringLiteral("<img"), Qt::CaseInsensitive) || !text.endsWith(u'>')) return false;
  const QStringList parts = text.mid(4, text.size() - 5).split(u' ', Qt::SkipEmptyParts);
  for (const QString& part : parts) {
    const qsizetype eq = part.indexOf(u'=');
    if (eq < 0 || part.left(eq).compare(QStringLiteral("cid"), Qt::CaseInsensitive) != 0) continue;
    QString value = part.mid(eq + 1);
    if (value.size() >= 2 && value.front() == u'"' && value.back() == u'"') value = value.mid(1, value.size() - 2);
    contentId = value.toStdString();
    return true;
  }
  return false;
}

}  // namespace

bool memoHTMLPictureSource(TvdRichMemo& memo, const TCustomRVData& data, int item, std::string& source) {
  const TCustomRVItemInfo* base = data.GetItemAs<TCustomRVItemInfo>(item);
  if (const auto* smile = dynamic_cast<const TvdSmileGraphicItemInfo*>(base)) {
    switch (smileyExportMode()) {
      case 0:
        source.clear();  // the smiley's text stands in the page
        return true;
      case 1:
        source = smile->GetSmileFileName();
        return true;
      case 2:
        source = QString::fromStdU16String(smileyImageServer()).toStdString() + smile->GetSmileFileName();
        return true;
      default:
        break;  // written like a picture
    }
  }
  std::string contentId;
  if (contentIdOfImgName(data.GetItemName(item), contentId)) {
    source = contentId;
    return true;
  }
  const auto* graphic = dynamic_cast<const TRVGraphicItemInfo*>(base);
  if (!graphic || !memo.OnSavePicture) return false;
  const int index = memo.IndexOfPicture(graphic);
  if (index < 0) return false;
  const TPicInfo& entry = memo.Pictures()[static_cast<size_t>(index)];
  source = NormalizeCID(entry.ContentId);
  memo.OnSavePicture(memo, source, entry.Graphic);
  return true;
}

bool TvdRichMemoReadContext::Permissions(bool& tables, bool& images, bool& smiles) const {
  tables = memo_.HasOption(rmoEnableTables);
  images = memo_.HasOption(rmoEnableImages);
  smiles = memo_.HasOption(rmoEnableSmiles);
  return true;
}

TvdLoadPictureEvent TvdRichMemoReadContext::PictureRequest() const {
  QPointer<TvdRichMemo> memo = &memo_;
  return [memo](const std::string& name, std::u16string& message, QImage& picture) {
    if (memo) memo->LoadImage(name, message, picture);
  };
}

const TFontInfo* TvdRichMemoReadContext::DefaultTextStyle() const { return memo_.DefaultTextStyle(); }

void TvdRichMemoReadContext::AfterLoad(TvdRichViewLoaderParameters* options) { richMemoAfterLoad(memo_, options); }

void TvdRichMemoReadContext::AfterReread() {
  memo_.BeginUpdate();
  struct TEndUpdate {
    TvdRichMemo& memo;
    ~TEndUpdate() { memo.EndUpdate(); }
  } endUpdate{memo_};
  applyMemoSmileys(memo_);
}

void TvdRichMemoReadContext::PrepareVDFWrite(TvdVDFWriteSettings& settings) const {
  QPointer<TvdRichMemo> memo = &memo_;
  memo_.PreparePictureList();
  settings.DefaultTextStyle = memo_.DefaultTextStyle();
  settings.DefaultParaStyle = memo_.DefaultParaStyle();
  settings.Images = memo_.HasOption(rmoEnableImages);
  settings.EmbedImages = settings.Selection || memo_.EmbedPictures;
  settings.PictureContentId = [memo](const QImage& picture) {
    return memo ? listedContentId(*memo, picture) : std::string();
  };
  settings.OnSavePicture = [memo](const std::string& contentId, const QImage& picture) {
    if (memo && memo->OnSavePicture) memo->OnSavePicture(*memo, NormalizeCID(contentId), picture);
  };
}

void TvdRichMemoReadContext::PrepareHTMLWrite(TvdRVHTMLSaveOptions& options) const {
  QPointer<TvdRichMemo> memo = &memo_;
  if (memo_.OnSavePicture) memo_.PreparePictureList();
  options.PictureSource = [memo](const TCustomRVData& data, int item, std::string& source) {
    return memo && memoHTMLPictureSource(*memo, data, item, source);
  };
}

std::unique_ptr<TvdRichViewEdit> createMemoTempEdit(QTextEdit* sourceView) {
  auto* source = qobject_cast<TvdRichViewEdit*>(sourceView);
  auto editor = source && source->Memo() ? std::make_unique<TvdRichViewEdit>(nullptr, source->Memo(), true, nullptr)
                                         : std::make_unique<TvdRichViewEdit>(nullptr);
  editor->setAttribute(Qt::WA_DontShowOnScreen, true);
  editor->setFont(QFont(QStringLiteral("Tahoma"), 10));
  auto sheet = std::make_unique<TvdRichMemoRVStyle>();
  sheet->UseSound = false;
  if (const TRVStyle* sourceSheet = rvViewStyle(sourceView)) sheet->SpacesInTab = sourceSheet->SpacesInTab;
  editor->SetStyle(sheet.release(), true);
  return editor;
}

}  // namespace vd

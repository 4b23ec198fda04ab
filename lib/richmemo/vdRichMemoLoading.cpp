#include "lib/richmemo/vdRichMemoLoading.h"

#include <QPointer>
#include <QStringList>

#include "lib/richmemo/vdRichMemo.h"
#include "lib/richmemo/vdRichMemoGlobals.h"
#include "lib/richmemo/vdSmiles.h"
#include "lib/richview/engine/RVData.h"
#include "lib/richview/vdRVExport.h"
#include "lib/richview/vdRVVDFWriter.h"
#include "lib/text/vdfFormat.h"

namespace vd {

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
    switch (memo.Context().SmileyExportMode) {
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

}  // namespace vd

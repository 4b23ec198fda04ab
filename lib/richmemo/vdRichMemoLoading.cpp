/*
 * Gives the rich-view loaders and writers the memo's answers: which content it takes, where a
 * picture comes from and what a picture is called when written. The read context turns options and
 * default styles straight into values, but hands out picture work as callbacks. Each callback
 * holds a guarded pointer to the memo's widget beside a plain pointer to its pictures or context,
 * and tests the widget before it follows the plain one. Writing first prepares the picture list
 * where it will be searched, then sets the callbacks that search it.
 */
#include "lib/richmemo/vdRichMemoLoading.h"

#include <QPointer>
#include <QStringList>

#include "lib/richmemo/vdRichMemoContext.h"
#include "lib/richmemo/vdRichMemoGlobals.h"
#include "lib/richmemo/vdSmiles.h"
#include "lib/richview/engine/RVData.h"
#include "lib/richview/vdRVExport.h"
#include "lib/richview/vdRVVDFWriter.h"
#include "lib/text/vdfFormat.h"

namespace vd {

namespace {

// The content id of the picture in the memo's picture list (empty when it is not listed).
std::string listedContentId(const IvdRichMemoPictures& pictures, const QImage& picture) {
  // Copies of one image share a cache key, so this pass finds a shared picture without comparing
  // pixels, and it wins over an earlier entry that merely looks the same.
  for (const TPicInfo& entry : pictures.Pictures())
    if (entry.Graphic.cacheKey() == picture.cacheKey()) return entry.ContentId;
  for (const TPicInfo& entry : pictures.Pictures())
    if (entry.Graphic == picture) return entry.ContentId;
  return {};
}

// The value of the attribute "cid" in a picture name of the form "<img ... cid=value ...>"; false for a
// name of another form.
bool contentIdOfImgName(const std::u16string& name, std::string& contentId) {
  const QString text = QString::fromStdU16String(name);
  if (!text.startsWith(QStringLiteral("<img"), Qt::CaseInsensitive) || !text.endsWith(u'>')) return false;
  // Cuts off "<img" and the closing ">": for <img src=a cid="x1"> the size is 20, so 15 characters
  // from index 4 remain, and the part cid="x1" yields x1 once its quotes are gone.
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

bool memoHTMLPictureSource(TvdRichMemoContext& context, const TCustomRVData& data, int item, std::string& source) {
  const TCustomRVItemInfo* base = data.GetItemAs<TCustomRVItemInfo>(item);
  if (const auto* smile = dynamic_cast<const TvdSmileGraphicItemInfo*>(base)) {
    switch (context.SmileyExportMode) {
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
  // A content id in the item's name wins over the picture list; on this path the id is used as it
  // stands and SavePicture is not called.
  std::string contentId;
  if (contentIdOfImgName(data.GetItemName(item), contentId)) {
    source = contentId;
    return true;
  }
  const auto* graphic = dynamic_cast<const TRVGraphicItemInfo*>(base);
  IvdRichMemoPictures& pictures = context.Pictures();
  if (!graphic || !pictures.KeepsSavedPictures()) return false;
  const int index = pictures.IndexOfPicture(graphic);
  if (index < 0) return false;
  const TPicInfo& entry = pictures.Pictures()[static_cast<size_t>(index)];
  // The same normalized id goes into the page and to SavePicture, so the reference and the saved
  // picture agree.
  source = NormalizeCID(entry.ContentId);
  pictures.SavePicture(source, entry.Graphic);
  return true;
}

TvdRichMemoReadContext::TvdRichMemoReadContext(TvdRichMemo& memo) : context_(richMemoContext(memo)) {}

bool TvdRichMemoReadContext::Permissions(bool& tables, bool& images, bool& smiles) const {
  tables = context_.HasOption(rmoEnableTables);
  images = context_.HasOption(rmoEnableImages);
  smiles = context_.HasOption(rmoEnableSmiles);
  return true;
}

TvdLoadPictureEvent TvdRichMemoReadContext::PictureRequest() const {
  QPointer<QWidget> memo = &context_.Widget();
  IvdRichMemoPictures* pictures = &context_.Pictures();
  // Captures no `this`, so the callback may outlive the read context; once the widget is gone,
  // message and picture stay as they were.
  return [memo, pictures](const std::string& name, std::u16string& message, QImage& picture) {
    if (memo) pictures->LoadImage(name, message, picture);
  };
}

const TFontInfo* TvdRichMemoReadContext::DefaultTextStyle() const { return context_.DefaultTextStyle.get(); }

void TvdRichMemoReadContext::PrepareVDFWrite(TvdVDFWriteSettings& settings) const {
  QPointer<QWidget> memo = &context_.Widget();
  IvdRichMemoPictures* pictures = &context_.Pictures();
  pictures->PreparePictureList();
  settings.DefaultTextStyle = context_.DefaultTextStyle.get();
  settings.DefaultParaStyle = context_.DefaultParaStyle.get();
  settings.Images = context_.HasOption(rmoEnableImages);
  // A selection embeds its pictures whatever EmbedsPictures answers.
  settings.EmbedImages = settings.Selection || pictures->EmbedsPictures();
  settings.PictureContentId = [memo, pictures](const QImage& picture) {
    return memo ? listedContentId(*pictures, picture) : std::string();
  };
  settings.OnSavePicture = [memo, pictures](const std::string& contentId, const QImage& picture) {
    if (memo && pictures->KeepsSavedPictures()) pictures->SavePicture(NormalizeCID(contentId), picture);
  };
}

void TvdRichMemoReadContext::PrepareHTMLWrite(TvdRVHTMLSaveOptions& options) const {
  QPointer<QWidget> memo = &context_.Widget();
  TvdRichMemoContext* context = &context_;
  // Without kept pictures memoHTMLPictureSource returns before it searches the list, so there is
  // nothing to prepare.
  if (context_.Pictures().KeepsSavedPictures()) context_.Pictures().PreparePictureList();
  options.PictureSource = [memo, context](const TCustomRVData& data, int item, std::string& source) {
    return memo && memoHTMLPictureSource(*context, data, item, source);
  };
}

}  // namespace vd

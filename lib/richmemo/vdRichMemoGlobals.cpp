#include "lib/richmemo/vdRichMemoGlobals.h"

#include <QClipboard>
#include <QFont>
#include <QGuiApplication>
#include <QMimeData>
#include <QPainter>

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "lib/controls/HtmlHelp.h"
#include "lib/controls/vdGraphicsTypes.h"
#include "lib/richmemo/edit/vdRichMemoClipboardFormats.h"
#include "lib/richmemo/edit/vdRichMemo_Utils.h"
#include "lib/richmemo/spell/HtmlHelpProcessing.h"
#include "lib/richmemo/spell/vdRichMemoManager.h"
#include "lib/richmemo/vdRichMemoContext.h"
#include "lib/richmemo/vdRichMemoMime.h"
#include "lib/text/vdLinksHandler.h"

namespace vd {

namespace {

// A help link ("<prefix>topic=anchor") opens its topic in the help viewer.
void onHelpLink(void* /*control*/, const std::u16string& url, bool& handled) {
  TvdRichMemoManager* manager = richMemoManagerIfExists();
  if (!manager) return;
  std::u16string topic, anchor;
  if (!ParseHelpLink(url, manager->HelpLinkPrefix(), topic, anchor)) return;
  std::u16string file;
  for (char16_t c : manager->HelpFile()) {
    file += c;
    if (c == u'\\') file += u'\\';
  }
  const std::u16string target = file + u"::/" + topic;
  HHW(0, target, HH_DISPLAY_TOPIC, 0);
  handled = true;
}

bool isHelpLink(const std::u16string& url) {
  TvdRichMemoManager* manager = richMemoManagerIfExists();
  if (!manager) return false;
  const std::u16string prefix = manager->HelpLinkPrefix();
  if (prefix.empty() || url.size() < prefix.size()) return false;
  return QString::fromStdU16String(url.substr(0, prefix.size()))
             .compare(QString::fromStdU16String(prefix), Qt::CaseInsensitive) == 0;
}

// Help links are green, red under the mouse.
void onHelpLinkPaint(void* /*owner*/, const std::u16string& url, uint32_t& linkColor, uint32_t& hoverColor,
                     bool& handled) {
  if (!isHelpLink(url)) return;
  linkColor = 0x008000;
  hoverColor = 0x0000FF;
  handled = true;
}

TvdEditHelpLinkDialog& helpLinkDialog() {
  static TvdEditHelpLinkDialog dialog;
  return dialog;
}

// A help link is edited in the help-link dialog, with the manager's help topics and prefix.
void onHelpLinkEdit(void* /*memo*/, TEditUrlRec& rec, bool& handled) {
  TvdRichMemoManager* manager = richMemoManagerIfExists();
  if (!manager || !isHelpLink(rec.URL)) return;
  const TvdEditHelpLinkDialog dialog = helpLinkDialog();
  if (!dialog) return;  // no dialog yet: the editor's own link dialog takes the link
  dialog(*manager, rec);
  handled = true;
}

// The picture without its transparent colour, for the shared image list.
QImage withTransparentColor(const QImage& picture, TColor transparent) {
  QImage image = picture.convertToFormat(QImage::Format_ARGB32);
  const QRgb key = toQColor(transparent).rgb() & 0xFFFFFF;
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x)
      if ((line[x] & 0xFFFFFF) == key) line[x] = 0;
  }
  return image;
}

// A colour button's picture in the shared image list: its own picture, a little smaller, over a framed bar
// in the colour (an empty frame for none), drawn on a transparent ground so that no mask colour shows
// around the picture's soft edges.
QImage colorBarPicture(const QImage& source, TColor color) {
  QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  if (!source.isNull()) painter.drawImage(QRect(2, 0, 12, 12), source);
  if (color != clNone && color != clDefault) painter.fillRect(QRect(1, 12, 14, 4), toQColor(color));
  painter.setPen(QColor(96, 96, 96));
  painter.drawRect(QRect(1, 12, 13, 3));
  return image;
}

QImage newPicture(TColor fill) {
  QImage image(16, 16, QImage::Format_RGB32);
  image.fill(toQColor(fill));
  return image;
}

}  // namespace

void initializeRichMemoModule() {
  static std::once_flag once;
  std::call_once(once, [] {
    linkHandlerAdvise(&onHelpLink, &onHelpLinkEdit, &onHelpLinkPaint);
    // The help system shows a help link's topic (and any other) out of the compiled help file, read here.
    setCompiledHelpReader(
        [](const std::u16string& helpFile, const std::u16string& innerPath) -> std::optional<std::vector<uint8_t>> {
          try {
            std::vector<uint8_t> bytes;
            int64_t size = 0;
            if (CHMExtractFileToBuf(helpFile, innerPath, bytes, size)) return bytes;
          } catch (const EOleSysError&) {
            // Not a help file, or no such topic in it: the viewer says so.
          }
          return std::nullopt;
        });
    const TvdRichMemoColours colours;
    setRichMemoImage(rmiTextColor, colorButtonImage(rmiTextColor, colours.Text));
    setRichMemoImage(rmiHighlight, colorButtonImage(rmiHighlight, colours.Highlight));
    setRichMemoImage(rmiParaColor, colorButtonImage(rmiParaColor, colours.Para));
  });
}

QImage makeForegroundColorImage(TColor color) {
  QImage image = newPicture(clBtnFace);
  QPainter painter(&image);
  // Black would vanish against the transparent colour of some themes: it is drawn as RGB 1.
  const TColor bar = ColorToRGB(color) == 0 ? RGB(1, 0, 0) : color;
  painter.fillRect(QRect(0, 11, 17, 6), toQColor(bar));
  QFont font(QStringLiteral("Times New Roman"));
  font.setPointSize(11);
  font.setBold(true);
  painter.setFont(font);
  painter.setPen(Qt::black);
  painter.drawText(QRect(2, -4, 14, 16), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("A"));
  return image;
}

QImage colorButtonImage(int slot, TColor color) {
  switch (slot) {
    case rmiTextColor:
      return withTransparentColor(makeForegroundColorImage(color), clBtnFace);
    case rmiHighlight:
    case rmiParaColor:
      return colorBarPicture(richMemoImageResource(slot), color);
    default:
      return QImage();
  }
}

void setEditHelpLinkDialog(TvdEditHelpLinkDialog dialog) { helpLinkDialog() = std::move(dialog); }


std::u16string smileyImageServer() {
  return getConf(u"editor:Smiles:ImageServer", u"https://smiles.vendalore.com/");
}

const TvdClipboardOffer& clipboardOffer() {
  // Asking the clipboard what it holds is a round trip to the program that owns it (under X11 one for the
  // list of formats and more for the text), which every key's state refresh waited for; the answer changes
  // only with the clipboard, so it is asked again only after the clipboard tells of a change.
  static TvdClipboardOffer offer;
  static bool known = false;
  static bool watching = false;
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard == nullptr) {
    offer = {};
    return offer;
  }
  if (!watching) {
    watching = true;
    QObject::connect(clipboard, &QClipboard::dataChanged, clipboard, [] { known = false; });
    QObject::connect(clipboard, &QObject::destroyed, [] { known = watching = false; });
  }
  if (!known) {
    const QMimeData* data = clipboard->mimeData();
    offer.MemoFormat = data != nullptr && !memoClipboardFormats(data).empty();
    offer.Urls = data != nullptr && data->hasUrls();
    known = true;
  }
  return offer;
}

}  // namespace vd

/*
 * Displays HTML supplied by the owner in a Qt text browser and puts links, resources, keys, menus
 * and printing under the owner's options and handlers. Loading clears the old page, runs the text
 * through THTMLPreProcessor and gives the result to Qt, which asks loadResource for pictures and
 * style sheets. A clicked link passes through linkClicked and OnLinkClick to followLink, while
 * other navigation is refused. Printing lays out a copy of the document in pages; a preview can
 * also be queued with the helper manager, which opens it later from the event loop.
 */
#include "lib/integration/ui/vdWebBrowser.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLocale>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScreen>
#include <QTextDocument>
#include <QToolTip>
#include <QUrl>

#include <algorithm>

#include "lib/common/commonFunctions.h"
#include "lib/common/tools.h"
#include "lib/common/vdExceptionHooks.h"
#include "lib/common/vdStrUtils.h"
#include "lib/controls/vdScreenFit.h"
#include "platform/ShellOpen.h"

namespace vd {

namespace {

constexpr TvdWebBrowserDownloadControlOptions kDefaultDownloadOptions =
    wbdc(wbdcDownloadImages) | wbdc(wbdcDownloadVideos) | wbdc(wbdcDownloadBGSounds);
// The flag of each download option, in the options' order.
constexpr uint32_t kDownloadFlags[] = {
    DLCTL_DLIMAGES,         DLCTL_VIDEOS,           DLCTL_BGSOUNDS,
    DLCTL_NO_SCRIPTS,       DLCTL_NO_JAVA,          DLCTL_NO_RUNACTIVEXCTLS,
    DLCTL_NO_DLACTIVEXCTLS, DLCTL_DOWNLOADONLY,     DLCTL_NO_FRAMEDOWNLOAD,
    DLCTL_RESYNCHRONIZE,    DLCTL_PRAGMA_NO_CACHE,  DLCTL_NO_BEHAVIORS,
    DLCTL_NO_METACHARSET,   DLCTL_URL_ENCODING_DISABLE_UTF8, DLCTL_URL_ENCODING_ENABLE_UTF8,
    DLCTL_FORCEOFFLINE,     DLCTL_NO_CLIENTPULL,    DLCTL_SILENT,
    DLCTL_OFFLINE,
};
// The table is indexed by option number, so an option added at the end without its flag stops the
// build. The check covers the count, not the order.
static_assert(std::size(kDownloadFlags) == wbdcWorkOffline + 1);
constexpr uint32_t kHostFlags[] = {DOCHOSTUIFLAG_DIALOG, DOCHOSTUIFLAG_NO3DBORDER, DOCHOSTUIFLAG_SCROLL_NO};
static_assert(std::size(kHostFlags) == wbuiDontUseScrollBars + 1);

constexpr std::u16string_view kBlankPage = u"<html><head></head><body></body></html>";
// A style sheet of a page is text; one larger than this is not read.
constexpr qint64 kMaxStyleSheetSize = 4 * 1024 * 1024;
// Text zooms no smaller than this, so that a page stays readable at zoom 0.
constexpr int kMinTextZoom = 10;
// Why navigation the owner or the text browser itself starts is refused.
constexpr const char* kOwnPagesOnly = QT_TR_NOOP("the control shows only the pages its owner gives it");
// Print margins, as the page setup of the printed pages has always had them.
constexpr qreal kPrintMarginInches = 0.4;

QString qstringOf(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// Carries the job's number, as the message's wParam did.
class TPrintPreviewJobEvent : public QEvent {
 public:
  explicit TPrintPreviewJobEvent(int job) : QEvent(static_cast<QEvent::Type>(WM_VD_PRINTPREVIEW)), job_(job) {}
  int job() const { return job_; }

 private:
  int job_;
};

}  // namespace

// Bit n of the options selects entry n of the table. Options 9 (bits 0 and 3) give DLCTL_DLIMAGES
// | DLCTL_NO_SCRIPTS; bits beyond the table are ignored.
uint32_t DownloadControlFlags(TvdWebBrowserDownloadControlOptions options) {
  uint32_t flags = 0;
  for (size_t option = 0; option < std::size(kDownloadFlags); ++option)
    if (options & (1u << option)) flags |= kDownloadFlags[option];
  return flags;
}

// Works as DownloadControlFlags does: options 4 (bit 2) give DOCHOSTUIFLAG_SCROLL_NO.
uint32_t HostFlags(TvdWebBrowserUserInterfaceOptions options) {
  uint32_t flags = 0;
  for (size_t option = 0; option < std::size(kHostFlags); ++option)
    if (options & (1u << option)) flags |= kHostFlags[option];
  return flags;
}

// ---- TvdWebBrowserSimple ------------------------------------------------------------------------------

TvdWebBrowserSimple::TvdWebBrowserSimple(QWidget* owner) : QTextBrowser(owner) {
  // Links are the owner's business: the control follows none by itself.
  setOpenLinks(false);
  setOpenExternalLinks(false);
  // Qt still emits anchorClicked when it opens no links itself, so a click on a link arrives here.
  connect(this, &QTextBrowser::anchorClicked, this, &TvdWebBrowserSimple::linkClicked);
  // Taken once, as the size for 100 percent. Qt gives -1 for a font sized in pixels, which
  // applyZoom checks.
  baseFontSize_ = font().pointSizeF();
  // Goes through the setters, so that the flag words and the widget's settings agree with the
  // options from the start.
  SetDownloadControlOptions(kDefaultDownloadOptions);
  SetUserInterfaceOptions(0);
}

TvdWebBrowserSimple::~TvdWebBrowserSimple() = default;

// Copies the two option sets and these two handlers; the page, the zoom and the white list stay
// the target's own.
void TvdWebBrowserSimple::Assign(const TvdWebBrowserSimple& source) {
  SetDownloadControlOptions(source.downloadOptions_);
  SetUserInterfaceOptions(source.userInterfaceOptions_);
  OnContextMenu = source.OnContextMenu;
  OnLinkClick = source.OnLinkClick;
}

void TvdWebBrowserSimple::SetDownloadControlOptions(TvdWebBrowserDownloadControlOptions options) {
  downloadOptions_ = options;
  downloadFlags_ = vd::DownloadControlFlags(options);
}

void TvdWebBrowserSimple::SetUserInterfaceOptions(TvdWebBrowserUserInterfaceOptions options) {
  userInterfaceOptions_ = options;
  hostFlags_ = vd::HostFlags(options);
  applyUserInterfaceOptions();
}

void TvdWebBrowserSimple::applyUserInterfaceOptions() {
  // Without text selection, links can still be reached by mouse and keyboard.
  setTextInteractionFlags(userInterfaceOptions_ & wbui(wbuiDisableTextSelect)
                              ? Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard
                              : Qt::TextBrowserInteraction);
  setFrameShape(userInterfaceOptions_ & wbui(wbuiDontUse3DBorders) ? QFrame::NoFrame : QFrame::StyledPanel);
  const Qt::ScrollBarPolicy policy =
      userInterfaceOptions_ & wbui(wbuiDontUseScrollBars) ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded;
  setHorizontalScrollBarPolicy(policy);
  setVerticalScrollBarPolicy(policy);
}

// Copies the list, so the caller's may go away. nullptr removes it, while an empty list still
// counts as one. The list is used at the next load; the page on display does not change.
void TvdWebBrowserSimple::SetActiveXWhiteList(const std::vector<std::u16string>* list) {
  if (!list) {
    whiteList_.reset();
    return;
  }
  if (!whiteList_) whiteList_ = std::make_unique<std::vector<std::u16string>>();
  *whiteList_ = *list;
  // With a list present the two general ActiveX prohibitions are lifted, since the list now goes
  // to the preprocessor. Removing the list does not set them again.
  SetDownloadControlOptions(downloadOptions_ & ~(wbdc(wbdcDontExecuteActiveX) | wbdc(wbdcDontDownloadActiveX)));
}

HRESULT TvdWebBrowserSimple::LoadFromString(std::u16string_view html) {
  // Comes before the test for empty text, so loading an empty string blanks the control.
  Clear();
  if (html.empty()) return S_OK;

  std::u16string output;
  {
    THTMLPreProcessor processor;
    processor.SetActiveXWhiteList(whiteList_.get());
    processor.RemoveScripts = (downloadOptions_ & wbdc(wbdcDontExecuteScripts)) != 0;
    processor.OnLoadImage = OnLoadImage;
    processor.SetCharsetUCS2();
    output = processor.Process(html);
  }
  // Called before the new text is stored, so GetHTML still gives the blank page inside this
  // handler. It is not called for empty input.
  if (OnProcessingComplete) OnProcessingComplete(this);
  if (output.empty()) return S_OK;
  // Holds the processed text, which is what GetHTML returns, not the text the caller passed.
  html_ = std::move(output);
  setHtml(qstringOf(html_));
  return S_OK;
}

HRESULT TvdWebBrowserSimple::LoadFromStream(TStream& stream) {
  std::u16string text;
  // Fails before LoadFromString is reached, so the old page stays after an unreadable or empty
  // stream.
  if (loadWideStringFromStreamEx(&stream, text, 0) <= 0 || text.empty()) return E_FAIL;
  return LoadFromString(text);
}

void TvdWebBrowserSimple::GetHTML(std::u16string& text) const {
  text = html_.empty() ? std::u16string(kBlankPage) : html_;
}

void TvdWebBrowserSimple::Clear() {
  // Emptied together with the document, so that GetHTML and the display agree.
  html_.clear();
  // Also forgets the pictures of the last page, so a changed file shows anew.
  document()->clear();
  QTextBrowser::clear();
}

bool TvdWebBrowserSimple::NavigateTo(std::u16string_view address) {
  if (WideSameText(address, u"about:blank")) {
    Clear();
    return true;
  }
  refuseNavigation(qstringOf(address), tr(kOwnPagesOnly), false);
  return false;
}

void TvdWebBrowserSimple::linkClicked(const QUrl& link) {
  try {
    const QString address = link.toString();
    // With wbdcDontExecuteScripts set a link starts out disabled, and OnLinkClick may decide
    // otherwise. Without a handler this first value stands.
    bool disable = (downloadOptions_ & wbdc(wbdcDontExecuteScripts)) != 0;
    if (OnLinkClick && !address.isEmpty()) OnLinkClick(this, address.toStdU16String(), disable);
    if (!disable) followLink(address);
  } catch (...) {
    // Exceptions end here because Qt does not support their passing through its signal delivery.
    reportExceptionTakeCurrent();
  }
}

void TvdWebBrowserSimple::followLink(const QString& address) {
  // A place within the page: "#part2" scrolls to the anchor "part2".
  if (address.startsWith(QLatin1Char('#'))) {
    scrollToAnchor(address.mid(1));
    return;
  }
  const QUrl url(address);
  const QString scheme = url.scheme().toLower();
  // Each "about:" address blanks the control here, whereas NavigateTo accepts about:blank alone.
  if (scheme == QLatin1String("about")) {
    Clear();
    return;
  }
  if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
    const std::string encoded = url.toEncoded().toStdString();
    // The check and the opening use the same encoded text. An address that fails the check falls
    // through to the refusal at the end.
    if (platform::isWebAddress(encoded)) {
      // Follows the ShellExecute convention: a result above 32 means success.
      if (platform::shellOpenWebAddress(encoded) > 32) return;
      refuseNavigation(address, tr("the desktop could not open it"), true);
      return;
    }
  }
  refuseNavigation(address, tr("only web pages (http and https) are opened from here"), true);
}

// Listeners get the signal in both cases. A user's click is then answered with a message, while
// navigation started by code is reported as an exception.
void TvdWebBrowserSimple::refuseNavigation(const QString& address, const QString& reason, bool byUser) {
  emit navigationRefused(address, reason);
  // Both arguments go in with one call, so a "%2" that happens to stand in the address is not
  // taken for the place of the reason.
  const QString text = tr("The address was not opened: %1 (%2).").arg(address, reason);
  if (byUser)
    say("webBrowser.navigationRefused", text.toStdU16String());
  else
    reportException(text.toStdString());
}

QVariant TvdWebBrowserSimple::loadResource(int type, const QUrl& name) {
  // Offline: nothing comes from the network, only local files that a page's pictures and style sheets name
  // (the picture handler turns the page's picture names into such files). A refusal is an empty value, not
  // a null one: the document would otherwise read local files by itself.
  const QVariant refused = type == QTextDocument::ImageResource ? QVariant(QImage()) : QVariant(QString());
  if (!name.isLocalFile()) return refused;
  const QString path = name.toLocalFile();
  if (type == QTextDocument::ImageResource) {
    // With picture download off, local pictures are refused as well.
    if (!(downloadOptions_ & wbdc(wbdcDownloadImages))) return refused;
    QImage picture(path);
    if (picture.isNull()) return refused;
    return picture;
  }
  if (type == QTextDocument::StyleSheetResource) {
    QFile file(path);
    // A missing file has size 0, passes the size test and is refused when opening fails.
    if (file.size() > kMaxStyleSheetSize || !file.open(QIODevice::ReadOnly)) return refused;
    return QString::fromUtf8(file.readAll());
  }
  return refused;
}

// The handler takes a key by setting it to 0. Any other change has no effect, as the original
// event goes on to the text browser. If the handler throws, the value it left in key still
// decides.
bool TvdWebBrowserSimple::ownerTakesKey(const TvdWebBrowserKeyEvent& handler, QKeyEvent* event) {
  int key = event->key();
  if (handler) {
    try {
      handler(this, key, event->modifiers());
    } catch (...) {
      reportExceptionTakeCurrent();
    }
  }
  if (key != 0) return false;
  event->accept();
  return true;
}

void TvdWebBrowserSimple::keyPressEvent(QKeyEvent* event) {
  if (ownerTakesKey(OnKeyDown, event)) return;
  // Compares for Ctrl alone, so Ctrl+Shift+C does not match. The two commands are called directly
  // because the text browser's own shortcuts depend on the interaction flags; the event still goes
  // on to the base class.
  if (event->modifiers() == Qt::ControlModifier) {
    if (event->key() == Qt::Key_A) SelectAll();
    if (event->key() == Qt::Key_C) CopyToClipboard();
  }
  QTextBrowser::keyPressEvent(event);
}

void TvdWebBrowserSimple::keyReleaseEvent(QKeyEvent* event) {
  if (ownerTakesKey(OnKeyUp, event)) return;
  QTextBrowser::keyReleaseEvent(event);
}

void TvdWebBrowserSimple::doSetSource(const QUrl& name, QTextDocument::ResourceType /*type*/) {
  // The text browser's own navigation (history, reload, a source set from outside) is not a clicked link.
  refuseNavigation(name.toString(), tr(kOwnPagesOnly), false);
}

void TvdWebBrowserSimple::contextMenuEvent(QContextMenuEvent* event) {
  TvdWebBrowserElement element;
  element.linkAddress = anchorAt(event->pos()).toStdU16String();
  const QTextCursor cursor = cursorForPosition(event->pos());
  element.position = cursor.position();
  // The character behind the cursor's position is the one under the mouse.
  QTextCursor under(cursor);
  // charFormat describes the character before the cursor, so this copy steps over the next one to
  // read it. With a picture between positions 5 and 6, a click on its left half gives 5 and is
  // found here; one on its right half gives 6 and is found through the unmoved cursor.
  under.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
  const QTextCharFormat format = under.charFormat();
  if (format.isImageFormat()) element.imageSource = format.toImageFormat().name().toStdU16String();
  else if (cursor.charFormat().isImageFormat())
    element.imageSource = cursor.charFormat().toImageFormat().name().toStdU16String();

  // The default is no menu: it appears only if a handler clears this.
  bool disable = true;
  try {
    if (OnContextMenu) OnContextMenu(this, element, disable);
  } catch (...) {
    reportExceptionTakeCurrent();
    // The handler may have cleared the value before it failed, so it is set again and no menu
    // opens.
    disable = true;
  }
  if (disable) {
    event->accept();
    return;
  }
  QTextBrowser::contextMenuEvent(event);
}

void TvdWebBrowserSimple::mouseDoubleClickEvent(QMouseEvent* event) {
  // The page's double click has no default action (no word is selected).
  event->accept();
}

void TvdWebBrowserSimple::SelectAll() { selectAll(); }
void TvdWebBrowserSimple::CopyToClipboard() { copy(); }

// An unchanged zoom returns at once and does not blank the page even with reloadBlank. Other
// values are limited to 0 through 1000, so 2000 is stored as 1000.
void TvdWebBrowserSimple::SetZoom(int percent, bool reloadBlank) {
  if (percent == zoom_) return;
  zoom_ = std::clamp(percent, 0, 1000);
  if (reloadBlank) Clear();
  applyZoom();
}

HRESULT TvdWebBrowserSimple::SetZoom(int percent) {
  SetZoom(percent, false);
  return S_OK;
}

void TvdWebBrowserSimple::applyZoom() {
  if (baseFontSize_ <= 0) return;  // a font sized in pixels: nothing to scale from
  QFont zoomed = font();
  // Scales from the first size, not the current one, so repeated zooms do not add up. A base of 10
  // points gives 15 at 150 percent and 1 at 0 percent, where kMinTextZoom applies while zoom_
  // itself stays 0.
  zoomed.setPointSizeF(baseFontSize_ * std::max(zoom_, kMinTextZoom) / 100.0);
  setFont(zoomed);
}

void TvdWebBrowserSimple::WaitForComplete() { ProcessBrowserMessages(); }

void TvdWebBrowserSimple::ProcessBrowserMessages() {
  // Only what was posted to the control itself; the rest of the queue waits for the program's loop.
  QCoreApplication::sendPostedEvents(this);
  // Posted events are sent for exactly the object named, so the viewport needs a call of its own.
  QCoreApplication::sendPostedEvents(viewport());
}

// The document stays the property of the control; the caller must not delete it.
bool TvdWebBrowserSimple::GetDocument(QTextDocument*& document, bool pump) {
  if (pump) ProcessBrowserMessages();
  document = this->document();
  return document != nullptr;
}

HRESULT TvdWebBrowserSimple::ExecCommand(uint32_t command, uint32_t /*options*/, const QVariant& in, QVariant* out) {
  if (!document()) return E_UNEXPECTED;
  switch (command) {
    case OLECMDID_PRINT:
      // The input value is the heading to print.
      return Print(false, in.toString().toStdU16String()) ? S_OK : E_FAIL;
    case OLECMDID_PRINTPREVIEW:
      // A preview that is closed without being accepted returns E_FAIL, as Print reports the
      // dialog's result.
      return Print(true, in.toString().toStdU16String()) ? S_OK : E_FAIL;
    case OLECMDID_COPY:
      CopyToClipboard();
      return S_OK;
    case OLECMDID_SELECTALL:
      SelectAll();
      return S_OK;
    case OLECMDID_OPTICAL_ZOOM:
      // An invalid input value only asks for the zoom. The output is read after the change and so
      // shows the limited value: 1500 comes back as 1000.
      if (in.isValid()) SetZoom(in.toInt(), false);
      if (out) *out = zoom_;
      return S_OK;
    default:
      return OLECMDERR_E_NOTSUPPORTED;
  }
}

int TvdWebBrowserSimple::ShowMessage(std::u16string_view text, std::u16string_view caption, unsigned type) {
  // 0 means that no box was shown, because the text is empty or messages are switched off.
  if (text.empty() || (generalOptions_ & wbgo(wbgoDontShowMessages))) return 0;
  return Application_MessageBoxW("webBrowser.message", text, caption, type);
}

QPrinter& TvdWebBrowserSimple::Printer() {
  // Made at first use and kept, so that printer settings chosen in one preview are still there for
  // the next job.
  if (!printer_) printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
  return *printer_;
}

bool TvdWebBrowserSimple::PrintPreview(std::u16string_view title) { return Print(true, title); }

bool TvdWebBrowserSimple::Print(bool preview, std::u16string_view title) {
  QToolTip::hideText();
  QPrinter& printer = Printer();
  // Set for each job, which replaces margins changed in an earlier preview.
  printer.setPageMargins(QMarginsF(kPrintMarginInches, kPrintMarginInches, kPrintMarginInches, kPrintMarginInches),
                         QPageLayout::Inch);
  const QString heading = qstringOf(title);
  if (!preview) return printTo(printer, heading);
  QPrintPreviewDialog dialog(&printer, this);
  new TDialogFit(dialog);
  // The dialog asks for the pages again whenever its settings change. Capturing heading by
  // reference works because the dialog is destroyed before it.
  connect(&dialog, &QPrintPreviewDialog::paintRequested, this,
          [this, &heading](QPrinter* target) { printTo(*target, heading); });
  return dialog.exec() == QDialog::Accepted;
}

bool TvdWebBrowserSimple::printTo(QPrinter& printer, const QString& title) {
  // A copy laid out in pages; its pictures and style sheets come through this control as the page's did.
  std::unique_ptr<QTextDocument> pages(document()->clone(this));
  QPainter painter;
  if (!painter.begin(&printer)) return false;

  const qreal layoutDpi =
      QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->logicalDotsPerInchY() : 96.0;
  // Layout is done in screen units and the painter enlarges it. At 96 dpi on screen and 1200 on
  // the printer the scale is 12.5, so paper 10000 dots wide is laid out 800 units wide.
  const qreal scale = printer.logicalDpiY() / layoutDpi;
  const QRectF paper = printer.pageRect(QPrinter::DevicePixel);
  const qreal width = paper.width() / scale;
  const qreal height = paper.height() / scale;
  const QFontMetricsF metrics(pages->defaultFont());
  const qreal headHeight = metrics.lineSpacing() * 2;
  const qreal footHeight = metrics.lineSpacing() * 2;
  const qreal bodyHeight = height - headHeight - footHeight;
  if (width <= 0 || bodyHeight <= 0) return false;
  // Breaks the copy into pages of the body's height, stacked one below the other in a single
  // coordinate space.
  pages->setPageSize(QSizeF(width, bodyHeight));

  // The page's title reads in the user's direction.
  const bool rightToLeft = QLocale().textDirection() == Qt::RightToLeft;
  const Qt::Alignment headAlignment = (rightToLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
  // An empty document still prints one page with heading and number.
  const int pageCount = std::max(1, pages->pageCount());
  for (int page = 0; page < pageCount; ++page) {
    // begin has already opened the first page, so a new one is started only from the second on.
    if (page > 0 && !printer.newPage()) return false;
    // Paired with restore below, so that the scale, shift and clip of one page do not add to the
    // next.
    painter.save();
    painter.scale(scale, scale);
    painter.setFont(pages->defaultFont());
    painter.setLayoutDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    painter.drawText(QRectF(0, 0, width, headHeight), headAlignment, title);
    painter.drawText(QRectF(0, height - footHeight, width, footHeight), Qt::AlignCenter,
                     QStringLiteral("%1 / %2").arg(page + 1).arg(pageCount));
    // Brings the page's slice of the stack under the heading. With a body of 1000 and a heading of
    // 30, index 2 shifts by 30 - 2000 = -1970, so document position 2000 lands at 30.
    painter.translate(0, headHeight - page * bodyHeight);
    const QRectF view(0, page * bodyHeight, width, bodyHeight);
    // Set after the shift, hence in document coordinates. It keeps lines of the neighbouring pages
    // out of the heading and footer.
    painter.setClipRect(view);
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = view;
    // The palette's text colour would otherwise follow the desktop, and a dark theme would print
    // pale text. Colours set by the page itself remain.
    context.palette.setColor(QPalette::Text, Qt::black);
    pages->documentLayout()->draw(&painter, context);
    painter.restore();
  }
  return painter.end();
}

// ---- TvdWebBrowserPrintPreviewHelperManager -----------------------------------------------------------

TvdWebBrowserPrintPreviewHelperManager& TvdWebBrowserPrintPreviewHelperManager::Instance() {
  // A QObject belongs to the thread that creates it and gets its events there, so the first call
  // must come from the user-interface thread.
  static TvdWebBrowserPrintPreviewHelperManager manager;
  return manager;
}

// Returns at once; the preview opens when the event loop delivers the event. The title is copied
// because the caller's text may be gone by then, and the job is stored before its number is
// posted.
int TvdWebBrowserPrintPreviewHelperManager::QueueJob(TvdWebBrowserSimple* browser, std::u16string_view title) {
  const int job = nextJob_++;
  jobs_[job] = Job{browser, std::u16string(title)};
  QCoreApplication::postEvent(this, new TPrintPreviewJobEvent(job));
  return job;
}

void TvdWebBrowserPrintPreviewHelperManager::customEvent(QEvent* event) {
  if (event->type() != static_cast<QEvent::Type>(WM_VD_PRINTPREVIEW)) return;
  const auto found = jobs_.find(static_cast<TPrintPreviewJobEvent*>(event)->job());
  if (found == jobs_.end()) return;
  // Copied and removed before the preview opens: its dialog runs an event loop in which further
  // jobs can be queued and handled, changing jobs_.
  const Job job = found->second;
  jobs_.erase(found);
  if (!job.browser) return;
  try {
    job.browser->PrintPreview(job.title);
  } catch (...) {
    reportExceptionTakeCurrent();
  }
}

}  // namespace vd

// The program's browser control: a quiet, offline document host that shows HTML given as text, lets its
// owner intercept link clicks, context menus and keys, and prints or previews the page with its title. The
// registration wizard prints its pages through a hidden one; the HTML filler places one for an embedded
// "ie" control. It runs no script and loads nothing from the network: pictures come from local files that
// the OnLoadImage handler names, and only a clicked http, https or about: link is followed (web addresses
// open in the desktop's browser).
#pragma once

#include <QPointer>
#include <QTextBrowser>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/common/vdOle.h"
#include "lib/text/tagUtilsVisual.h"

class QPrinter;

namespace vd {

class TStream;

// ---- Options ------------------------------------------------------------------------------------------

// The download-control ambient property's flags, with the values the browser control publishes.
inline constexpr uint32_t DLCTL_DLIMAGES = 0x00000010;
inline constexpr uint32_t DLCTL_VIDEOS = 0x00000020;
inline constexpr uint32_t DLCTL_BGSOUNDS = 0x00000040;
inline constexpr uint32_t DLCTL_NO_SCRIPTS = 0x00000080;
inline constexpr uint32_t DLCTL_NO_JAVA = 0x00000100;
inline constexpr uint32_t DLCTL_NO_RUNACTIVEXCTLS = 0x00000200;
inline constexpr uint32_t DLCTL_NO_DLACTIVEXCTLS = 0x00000400;
inline constexpr uint32_t DLCTL_DOWNLOADONLY = 0x00000800;
inline constexpr uint32_t DLCTL_NO_FRAMEDOWNLOAD = 0x00001000;
inline constexpr uint32_t DLCTL_RESYNCHRONIZE = 0x00002000;
inline constexpr uint32_t DLCTL_PRAGMA_NO_CACHE = 0x00004000;
inline constexpr uint32_t DLCTL_NO_BEHAVIORS = 0x00008000;
inline constexpr uint32_t DLCTL_NO_METACHARSET = 0x00010000;
inline constexpr uint32_t DLCTL_URL_ENCODING_DISABLE_UTF8 = 0x00020000;
inline constexpr uint32_t DLCTL_URL_ENCODING_ENABLE_UTF8 = 0x00040000;
inline constexpr uint32_t DLCTL_FORCEOFFLINE = 0x10000000;
inline constexpr uint32_t DLCTL_NO_CLIENTPULL = 0x20000000;
inline constexpr uint32_t DLCTL_SILENT = 0x40000000;
inline constexpr uint32_t DLCTL_OFFLINE = 0x80000000;

// The host's user-interface flags.
inline constexpr uint32_t DOCHOSTUIFLAG_DIALOG = 0x00000001;
inline constexpr uint32_t DOCHOSTUIFLAG_NO3DBORDER = 0x00000004;
inline constexpr uint32_t DOCHOSTUIFLAG_SCROLL_NO = 0x00000008;

enum TvdWebBrowserDownloadControlOption : uint8_t {
  wbdcDownloadImages,            // pictures are shown
  wbdcDownloadVideos,            // kept for the owners that set it: no videos play here
  wbdcDownloadBGSounds,          // kept likewise: no background sounds play here
  wbdcDontExecuteScripts,        // scripts are removed from the page; link clicks start disabled
  wbdcDontExecuteJava,
  wbdcDontExecuteActiveX,
  wbdcDontDownloadActiveX,
  wbdcDownloadButDontDisplay,
  wbdcDontDownloadFrame,
  wbdcCheckPageResynchronize,
  wbdcDownloadAndIgnoreCache,
  wbdcDontDownloadBehaviors,
  wbdcSuppressedMetaCharset,
  wbdcDisableUrlIfEncodingUTF8,
  wbdcEnableUrlIfEncodingUTF8,
  wbdcForceOfflineMode,
  wbdcDontPerformClientPull,
  wbdcDownloadInSilentMode,
  wbdcWorkOffline,
};
// A set of download-control options, one bit per option.
using TvdWebBrowserDownloadControlOptions = uint32_t;
inline constexpr TvdWebBrowserDownloadControlOptions wbdc(TvdWebBrowserDownloadControlOption option) {
  return 1u << option;
}
// The sum of the browser's flags for the options.
uint32_t DownloadControlFlags(TvdWebBrowserDownloadControlOptions options);

enum TvdWebBrowserGeneralOption : uint8_t {
  wbgoDontShowMessages,  // the browser's message boxes are suppressed
};
using TvdWebBrowserGeneralOptions = uint8_t;
inline constexpr TvdWebBrowserGeneralOptions wbgo(TvdWebBrowserGeneralOption option) {
  return static_cast<TvdWebBrowserGeneralOptions>(1u << option);
}

enum TvdWebBrowserUserInterfaceOption : uint8_t {
  wbuiDisableTextSelect,  // the text cannot be selected with the mouse
  wbuiDontUse3DBorders,   // no frame around the page
  wbuiDontUseScrollBars,  // no scroll bars
};
using TvdWebBrowserUserInterfaceOptions = uint8_t;
inline constexpr TvdWebBrowserUserInterfaceOptions wbui(TvdWebBrowserUserInterfaceOption option) {
  return static_cast<TvdWebBrowserUserInterfaceOptions>(1u << option);
}
// The sum of the host flags for the options.
uint32_t HostFlags(TvdWebBrowserUserInterfaceOptions options);

// ---- Commands -----------------------------------------------------------------------------------------

// The document commands ExecCommand knows, with the browser's command numbers.
inline constexpr uint32_t OLECMDID_PRINT = 6;
inline constexpr uint32_t OLECMDID_PRINTPREVIEW = 7;
inline constexpr uint32_t OLECMDID_COPY = 12;
inline constexpr uint32_t OLECMDID_SELECTALL = 17;
inline constexpr uint32_t OLECMDID_OPTICAL_ZOOM = 63;
inline constexpr uint32_t OLECMDEXECOPT_DODEFAULT = 0;
inline constexpr uint32_t OLECMDEXECOPT_DONTPROMPTUSER = 2;
inline constexpr HRESULT OLECMDERR_E_NOTSUPPORTED = static_cast<HRESULT>(0x80040100);

// The message the print-preview manager runs its jobs on.
inline constexpr int WM_VD_PRINTPREVIEW = 8688;

// ---- The control --------------------------------------------------------------------------------------

class TvdWebBrowserSimple;

// What the page shows under the mouse when a context menu is asked for.
struct TvdWebBrowserElement {
  std::u16string linkAddress;  // the address of the link there; empty outside links
  std::u16string imageSource;  // the source of the picture there; empty elsewhere
  int position = -1;           // the position in the page's text
};

using TvdWebBrowserContextMenuEvent =
    std::function<void(TvdWebBrowserSimple* sender, const TvdWebBrowserElement& element, bool& disable)>;
using TvdWebBrowserLinkClickEvent =
    std::function<void(TvdWebBrowserSimple* sender, const std::u16string& linkText, bool& disable)>;
using TvdWebBrowserNotifyEvent = std::function<void(TvdWebBrowserSimple* sender)>;
// A key reaching the control; setting key to 0 consumes it, so the page never sees it.
using TvdWebBrowserKeyEvent =
    std::function<void(TvdWebBrowserSimple* sender, int& key, Qt::KeyboardModifiers shift)>;

// The zoom without reloading the page.
class IvdWebBrowserZoom {
 public:
  virtual ~IvdWebBrowserZoom() = default;
  virtual HRESULT SetZoom(int percent) = 0;
};

class TvdWebBrowserSimple : public QTextBrowser, public IvdWebBrowserZoom {
  Q_OBJECT

 public:
  explicit TvdWebBrowserSimple(QWidget* owner = nullptr);
  ~TvdWebBrowserSimple() override;

  // Copies the download and user-interface options and the OnContextMenu and OnLinkClick handlers.
  void Assign(const TvdWebBrowserSimple& source);

  TvdWebBrowserDownloadControlOptions DownloadControlOptions() const { return downloadOptions_; }
  void SetDownloadControlOptions(TvdWebBrowserDownloadControlOptions options);
  uint32_t DownloadControlFlags() const { return downloadFlags_; }
  TvdWebBrowserGeneralOptions GeneralOptions() const { return generalOptions_; }
  void SetGeneralOptions(TvdWebBrowserGeneralOptions options) { generalOptions_ = options; }
  TvdWebBrowserUserInterfaceOptions UserInterfaceOptions() const { return userInterfaceOptions_; }
  void SetUserInterfaceOptions(TvdWebBrowserUserInterfaceOptions options);
  uint32_t HostFlags() const { return hostFlags_; }
  // The ActiveX controls a page may embed; nullptr for none. Setting a list allows ActiveX in the options.
  const std::vector<std::u16string>* ActiveXWhiteList() const { return whiteList_.get(); }
  void SetActiveXWhiteList(const std::vector<std::u16string>* list);

  TvdWebBrowserContextMenuEvent OnContextMenu;
  TvdWebBrowserLinkClickEvent OnLinkClick;
  // Asked for each picture of a page shown by LoadFromString; a local file it names is shown.
  TvdLoadImageEvent OnLoadImage;
  TvdWebBrowserNotifyEvent OnProcessingComplete;
  TvdWebBrowserKeyEvent OnKeyDown;
  TvdWebBrowserKeyEvent OnKeyUp;

  // Shows an HTML text, pre-processed (scripts, ActiveX, pictures) as the options say. S_OK; an empty text
  // clears the page.
  HRESULT LoadFromString(std::u16string_view html);
  // The rest of the stream as text (byte-order mark, UTF-8 or 8-bit); E_FAIL when it holds none.
  HRESULT LoadFromStream(TStream& stream);
  // The page as it was shown (after pre-processing); the empty page's HTML after Clear.
  void GetHTML(std::u16string& text) const;
  // The empty page ("about:blank").
  void Clear();
  // Only "about:blank" (the empty page) is shown: the owner cannot send the control anywhere else. Other
  // addresses are refused with a report; false then.
  bool NavigateTo(std::u16string_view address);

  // Prints the page with its title at the head of every page, or previews it. False when nothing could be
  // printed (no printer, the preview cancelled).
  bool Print(bool preview, std::u16string_view title);
  bool PrintPreview(std::u16string_view title);
  // Where Print sends its pages: the system's default printer unless the owner sets another (a PDF file).
  QPrinter& Printer();

  void SelectAll();
  void CopyToClipboard();
  // The zoom in percent, limited to 0..1000 (text shrinks no further than 10 %). With reloadBlank the page
  // is cleared first.
  void SetZoom(int percent, bool reloadBlank);
  HRESULT SetZoom(int percent) override;
  int Zoom() const { return zoom_; }

  // The page loads synchronously: these return at once with the page complete.
  void WaitForComplete();
  void ProcessBrowserMessages();
  bool GetDocument(QTextDocument*& document, bool pump);
  // Runs a document command (OLECMDID_...): print, preview, copy, select all, zoom (in: the percent).
  // E_UNEXPECTED without a page; OLECMDERR_E_NOTSUPPORTED for other commands.
  HRESULT ExecCommand(uint32_t command, uint32_t options, const QVariant& in, QVariant* out);

  // The browser's message box: nothing without text or with wbgoDontShowMessages; otherwise the question
  // handler shows it ("webBrowser.message") and its answer is given back (0 when nothing was shown).
  virtual int ShowMessage(std::u16string_view text, std::u16string_view caption, unsigned type);

 signals:
  // A navigation that was not done, with the address and the reason.
  void navigationRefused(const QString& address, const QString& reason);

 protected:
  QVariant loadResource(int type, const QUrl& name) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void doSetSource(const QUrl& name, QTextDocument::ResourceType type) override;

 private:
  // Gives the key to the owner's handler; true when the handler consumed it.
  bool ownerTakesKey(const TvdWebBrowserKeyEvent& handler, QKeyEvent* event);
  void linkClicked(const QUrl& link);
  void followLink(const QString& address);
  void refuseNavigation(const QString& address, const QString& reason, bool byUser);
  void applyUserInterfaceOptions();
  void applyZoom();
  bool printTo(QPrinter& printer, const QString& title);

  TvdWebBrowserDownloadControlOptions downloadOptions_ = 0;
  uint32_t downloadFlags_ = 0;
  TvdWebBrowserGeneralOptions generalOptions_ = 0;
  TvdWebBrowserUserInterfaceOptions userInterfaceOptions_ = 0;
  uint32_t hostFlags_ = 0;
  std::unique_ptr<std::vector<std::u16string>> whiteList_;
  std::u16string html_;
  int zoom_ = 100;
  qreal baseFontSize_ = 0;
  std::unique_ptr<QPrinter> printer_;
};

// Runs print previews that were queued for later, one per message WM_VD_PRINTPREVIEW. One process-wide
// object, made on first use; a job whose browser is gone is dropped.
class TvdWebBrowserPrintPreviewHelperManager : public QObject {
  Q_OBJECT

 public:
  static TvdWebBrowserPrintPreviewHelperManager& Instance();
  // Queues a preview of the browser's page; the job's number.
  int QueueJob(TvdWebBrowserSimple* browser, std::u16string_view title);
  int PendingJobs() const { return static_cast<int>(jobs_.size()); }

 protected:
  void customEvent(QEvent* event) override;

 private:
  TvdWebBrowserPrintPreviewHelperManager() = default;
  struct Job {
    QPointer<TvdWebBrowserSimple> browser;
    std::u16string title;
  };
  std::map<int, Job> jobs_;
  int nextJob_ = 1;
};

}  // namespace vd

#include "lib/controls/vdHelpViewer.h"

#include <QAction>
#include <QKeySequence>
#include <QPointer>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>

#include "lib/common/vdStreams.h"
#include "lib/text/htmlLoading.h"
#include "platform/CodePage.h"
#include "platform/ShellOpen.h"

namespace vd {
namespace {

constexpr int kViewerWidth = 720;
constexpr int kViewerHeight = 560;

// The context map's inner files.
constexpr char16_t kContextMap[] = u"/#IVB";
constexpr char16_t kContextStrings[] = u"/#STRINGS";

// A path inside the help file, with "/" between its parts and one "/" in front.
std::u16string innerPath(std::u16string_view topic) {
  std::u16string path(topic);
  std::replace(path.begin(), path.end(), u'\\', u'/');
  if (path.empty() || path.front() != u'/') path.insert(path.begin(), u'/');
  return path;
}

// The page of a topic as an address of the viewer's own scheme, its anchor kept.
QUrl pageUrl(std::u16string_view topic) {
  const std::u16string path = innerPath(topic);
  const auto hash = path.find(u'#');
  QUrl url;
  url.setScheme(QString::fromLatin1(kHelpPageScheme));
  url.setPath(QString::fromStdU16String(path.substr(0, hash)));
  if (hash != std::u16string::npos) url.setFragment(QString::fromStdU16String(path.substr(hash + 1)));
  return url;
}

// An HTML page's bytes as text: its byte-order mark or its META charset decides the encoding.
QString pageText(const std::vector<uint8_t>& bytes) {
  TMemoryStream stream;
  if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  stream.SetPosition(0);
  unsigned codePage = 0;
  std::u16string text;
  LoadHTMLfromStream(stream, codePage, text);
  return QString::fromStdU16String(text);
}

uint32_t littleEndian32(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
         static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

QPointer<TvdHelpViewer>& theViewer() {
  static QPointer<TvdHelpViewer> viewer;
  return viewer;
}

}  // namespace

// ---- The browser ---------------------------------------------------------------------------------------------

TvdHelpBrowser::TvdHelpBrowser(QWidget* parent) : QTextBrowser(parent) {
  // Links are followed by the viewer, which knows which of them lead inside the help file.
  setOpenLinks(false);
  setOpenExternalLinks(false);
}

void TvdHelpBrowser::SetHelpFile(std::u16string helpFile, TCompiledHelpReader reader) {
  helpFile_ = std::move(helpFile);
  reader_ = std::move(reader);
}

QVariant TvdHelpBrowser::loadResource(int type, const QUrl& name) {
  // A name relative to the page (a style sheet's link) counts from the page, as the browser's own loading does.
  const QUrl url = name.isRelative() ? source().resolved(name) : name;
  // Only the help file's own pages, pictures and style sheets: nothing from the network or the disk. What is not
  // found is answered as empty, never as nothing, which would let the document read a local file itself.
  const bool text = type == QTextDocument::HtmlResource || type == QTextDocument::StyleSheetResource;
  const QVariant none = text ? QVariant(QString()) : QVariant(QByteArray());
  if (url.scheme() != QLatin1String(kHelpPageScheme) || !reader_) return none;
  const std::optional<std::vector<uint8_t>> bytes = reader_(helpFile_, url.path().toStdU16String());
  if (!bytes) return none;
  switch (type) {
    case QTextDocument::HtmlResource:
      return pageText(*bytes);
    case QTextDocument::StyleSheetResource:
      return QString::fromUtf8(reinterpret_cast<const char*>(bytes->data()), static_cast<qsizetype>(bytes->size()));
    default:
      return QByteArray(reinterpret_cast<const char*>(bytes->data()), static_cast<qsizetype>(bytes->size()));
  }
}

// ---- The viewer ----------------------------------------------------------------------------------------------

TvdHelpViewer::TvdHelpViewer(QWidget* owner) : TvdForm(owner) {
  setObjectName(QStringLiteral("HelpViewer"));
  setWindowFlags(Qt::Window);
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("Help"));
  resize(kViewerWidth, kViewerHeight);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  browser_ = new TvdHelpBrowser(this);
  browser_->setObjectName(QStringLiteral("HelpBrowser"));
  layout->addWidget(browser_);
  connect(browser_, &QTextBrowser::anchorClicked, this, [this](const QUrl& link) { linkClicked(link); });
  connect(browser_, &QTextBrowser::sourceChanged, this, [this] {
    pageShown_ = true;
    const QString title = browser_->documentTitle();
    setWindowTitle(title.isEmpty() ? QStringLiteral("Help") : title);
  });
  auto* back = new QAction(this);
  back->setShortcut(QKeySequence::Back);
  connect(back, &QAction::triggered, browser_, &QTextBrowser::backward);
  auto* forward = new QAction(this);
  forward->setShortcut(QKeySequence::Forward);
  connect(forward, &QAction::triggered, browser_, &QTextBrowser::forward);
  addActions({back, forward});
}

bool TvdHelpViewer::ShowTopic(const std::u16string& helpFile, const std::u16string& topic, TCompiledHelpReader reader) {
  helpFile_ = helpFile;
  reader_ = std::move(reader);
  browser_->SetHelpFile(helpFile_, reader_);
  std::u16string inner = topic;
  if (const std::optional<std::u16string> addressed = HelpTopicOfAddress(topic)) inner = *addressed;
  const QUrl page = pageUrl(inner);
  if (!reader_ || !reader_(helpFile_, page.path().toStdU16String())) {
    showNotFound(QStringLiteral("The help topic \"%1\" is not in the help file \"%2\".")
                     .arg(QString::fromStdU16String(topic), QString::fromStdU16String(helpFile)));
    return false;
  }
  // The page shown before a note that something is missing comes back read anew.
  if (browser_->source().adjusted(QUrl::RemoveFragment) == page.adjusted(QUrl::RemoveFragment)) browser_->reload();
  browser_->setSource(page, QTextDocument::HtmlResource);
  return true;
}

void TvdHelpViewer::ShowMissingContext(const std::u16string& helpFile, unsigned context) {
  helpFile_ = helpFile;
  showNotFound(QStringLiteral("The help file \"%1\" has no topic for the context %2.")
                   .arg(QString::fromStdU16String(helpFile))
                   .arg(context));
}

void TvdHelpViewer::showNotFound(const QString& text) {
  browser_->clearHistory();
  browser_->setPlainText(text);
  pageShown_ = false;
  setWindowTitle(QStringLiteral("Help"));
}

std::u16string TvdHelpViewer::CurrentTopic() const {
  if (!pageShown_) return {};
  const QUrl source = browser_->source();
  if (source.scheme() != QLatin1String(kHelpPageScheme)) return {};
  return source.path().toStdU16String();
}

void TvdHelpViewer::linkClicked(const QUrl& link) {
  const QString text = link.toString();
  if (link.scheme() == QLatin1String("http") || link.scheme() == QLatin1String("https")) {
    platform::shellOpenWebAddress(link.toString(QUrl::FullyEncoded).toStdString());
    return;
  }
  if (const std::optional<std::u16string> topic = HelpTopicOfAddress(text.toStdU16String())) {
    ShowTopic(helpFile_, *topic, reader_);
    return;
  }
  // A link relative to the page (another topic, an anchor of this one) stays inside the help file.
  if (link.scheme().isEmpty() || link.scheme() == QLatin1String(kHelpPageScheme)) {
    const QUrl target = browser_->source().resolved(link);
    if (target.scheme() != QLatin1String(kHelpPageScheme)) return;
    if (target.path() == browser_->source().path()) {
      if (target.hasFragment()) browser_->scrollToAnchor(target.fragment());
      return;
    }
    browser_->setSource(target, QTextDocument::HtmlResource);
  }
  // Anything else (mailto:, file:, javascript:, ...) is not followed from a help page.
}

// ---- Topics --------------------------------------------------------------------------------------------------

std::optional<std::u16string> HelpTopicOfAddress(std::u16string_view address) {
  static constexpr std::u16string_view kPrefixes[] = {u"mk:@msitstore:", u"ms-its:", u"its:"};
  bool known = false;
  for (const std::u16string_view prefix : kPrefixes) {
    if (address.size() < prefix.size()) continue;
    const QString start = QString::fromStdU16String(std::u16string(address.substr(0, prefix.size())));
    if (start.compare(QString::fromStdU16String(std::u16string(prefix)), Qt::CaseInsensitive) == 0) known = true;
  }
  const auto separator = address.find(u"::");
  if (!known || separator == std::u16string_view::npos) return std::nullopt;
  std::u16string topic(address.substr(separator + 2));
  while (!topic.empty() && (topic.front() == u'/' || topic.front() == u'\\')) topic.erase(topic.begin());
  if (topic.empty()) return std::nullopt;
  return topic;
}

std::optional<std::u16string> HelpTopicOfContext(const TCompiledHelpReader& reader, const std::u16string& helpFile,
                                                 unsigned context) {
  if (!reader) return std::nullopt;
  const std::optional<std::vector<uint8_t>> map = reader(helpFile, kContextMap);
  if (!map || map->size() < 4) return std::nullopt;
  // The map's length, then pairs of a context number and an offset; a length past the file's end counts to it.
  const size_t end = std::min<size_t>(map->size(), 4 + static_cast<size_t>(littleEndian32(*map, 0)));
  std::optional<uint32_t> offset;
  for (size_t at = 4; at + 8 <= end; at += 8) {
    if (littleEndian32(*map, at) == context) {
      offset = littleEndian32(*map, at + 4);
      break;
    }
  }
  if (!offset) return std::nullopt;
  const std::optional<std::vector<uint8_t>> strings = reader(helpFile, kContextStrings);
  if (!strings || *offset >= strings->size()) return std::nullopt;
  const auto first = strings->begin() + *offset;
  const auto last = std::find(first, strings->end(), uint8_t{0});
  if (first == last) return std::nullopt;
  return platform::toWide(std::string(first, last), platform::CP_UTF8);
}

TvdHelpViewer* OpenHelpViewer() {
  QPointer<TvdHelpViewer>& viewer = theViewer();
  if (viewer == nullptr) viewer = vdCreateForm<TvdHelpViewer>();
  viewer->show();
  viewer->raise();
  viewer->activateWindow();
  return viewer;
}

TvdHelpViewer* ShowHelpTopic(const std::u16string& helpFile, const std::u16string& topic,
                             const TCompiledHelpReader& reader) {
  TvdHelpViewer* viewer = OpenHelpViewer();
  viewer->ShowTopic(helpFile, topic, reader);
  return viewer;
}

TvdHelpViewer* HelpViewer() { return theViewer(); }

void CloseHelpViewer() {
  if (TvdHelpViewer* viewer = theViewer()) viewer->close();
}

}  // namespace vd

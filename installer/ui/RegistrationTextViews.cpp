#include "installer/ui/RegistrationTextViews.h"

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextOption>
#include <QUrl>
#include <QVBoxLayout>

#include "installer/ui/LicenceView.h"

namespace vd {

// The view inside a page text: no frame, no scroll bars, no focus, the parent's background showing through;
// pictures come from the owner only.
class TRegistrationPageText::Browser : public QTextBrowser {
 public:
  explicit Browser(TRegistrationPageText* owner) : QTextBrowser(owner), owner_(owner) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::NoFocus);
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    setContextMenuPolicy(Qt::NoContextMenu);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QTextBrowser { background: transparent; }"));
    document()->setDocumentMargin(0);
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& link) {
      if (owner_->OnLinkClick) owner_->OnLinkClick(link.toString().toStdU16String());
    });
  }

  QVariant loadResource(int type, const QUrl& name) override {
    if (type != QTextDocument::ImageResource || !owner_->OnLoadImage) return {};
    const QImage picture = owner_->OnLoadImage(name.toString().toStdString());
    if (picture.isNull()) return {};
    return picture;
  }

 private:
  TRegistrationPageText* owner_;
};

TRegistrationPageText::TRegistrationPageText(QWidget* parent) : QWidget(parent), browser_(new Browser(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(browser_);
  setFocusPolicy(Qt::NoFocus);
}

void TRegistrationPageText::setText(std::u16string_view html) {
  text_ = std::u16string(html);
  browser_->document()->clear();
  // Paragraphs read in the page's direction unless the text says otherwise.
  QTextOption option = browser_->document()->defaultTextOption();
  option.setTextDirection(layoutDirection());
  browser_->document()->setDefaultTextOption(option);
  browser_->setHtml(QString::fromStdU16String(text_));
}

std::u16string TRegistrationPageText::plainText() const { return browser_->toPlainText().toStdU16String(); }

QTextDocument* TRegistrationPageText::document() const { return browser_->document(); }

// ---- TRegistrationDocumentView ----------------------------------------------------------------------------

TRegistrationDocumentView::TRegistrationDocumentView(QWidget* parent) : QTextBrowser(parent) {
  setOpenLinks(false);
  setOpenExternalLinks(false);
  setReadOnly(true);
}

bool TRegistrationDocumentView::loadDocument(const std::vector<unsigned char>& bytes) {
  const std::string_view data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (data.substr(0, 5) == "{\\rtf") {
    loadText(rtfToPlainText(data));
    return true;
  }
  const QString text = QString::fromUtf8(data.data(), static_cast<qsizetype>(data.size()));
  if (text.trimmed().startsWith(QLatin1Char('<'))) {
    setHtml(text);
  } else {
    loadText(text.toStdU16String());
  }
  return true;
}

void TRegistrationDocumentView::loadText(std::u16string_view text) {
  QString paragraphs = QString::fromStdU16String(std::u16string(text));
  paragraphs.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
  setPlainText(paragraphs);
}

std::u16string TRegistrationDocumentView::plainText() const { return toPlainText().toStdU16String(); }

QVariant TRegistrationDocumentView::loadResource(int /*type*/, const QUrl& /*name*/) { return {}; }

}  // namespace vd

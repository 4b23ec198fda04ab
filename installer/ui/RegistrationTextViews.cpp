#include "installer/ui/RegistrationTextViews.h"

#include <QAbstractTextDocumentLayout>
#include <QResizeEvent>
#include <QTextDocument>
#include <QTextOption>
#include <QVBoxLayout>

#include <cmath>

#include "lib/controls/richlabel/RichLabel.h"
#include "lib/richview/engine/RVData.h"
#include "lib/richview/engine/ui/RichView.h"
#include "lib/text/tagUtils.h"

namespace vd {

TRegistrationPageText::TRegistrationPageText(QWidget* parent) : QWidget(parent), label_(new TRichLabel(this)) {
  // No layout: a layout would answer the page's question of the height for a width in the text's place.
  QSizePolicy policy = sizePolicy();
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  setFocusPolicy(Qt::NoFocus);
  label_->OnLoadImage = [this](QObject*, const std::string& location, QImage& picture, std::u16string&) {
    if (!OnLoadImage) return false;
    picture = OnLoadImage(location);
    return !picture.isNull();
  };
  label_->OnLinkClick = [this](QObject*, const std::u16string& link) {
    if (OnLinkClick) OnLinkClick(link);
  };
  label_->View()->setContextMenuPolicy(Qt::NoContextMenu);
}

TRegistrationPageText::~TRegistrationPageText() = default;

void TRegistrationPageText::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  label_->setGeometry(rect());
}

QSize TRegistrationPageText::sizeHint() const { return label_->sizeHint(); }

QSize TRegistrationPageText::minimumSizeHint() const { return QSize(label_->minimumSizeHint().width(), 0); }

bool TRegistrationPageText::hasHeightForWidth() const { return true; }

int TRegistrationPageText::heightForWidth(int width) const {
  // The whole text at that width: a page that cannot give it scrolls instead of cutting the text off.
  if (width == measuredWidth_) return measuredHeight_;
  QTextDocument* document = label_->View()->document();
  const QSizeF shown = document->pageSize();
  document->setPageSize(QSizeF(width, -1));
  measuredHeight_ = static_cast<int>(std::ceil(document->documentLayout()->documentSize().height()));
  measuredWidth_ = width;
  document->setPageSize(shown);
  return measuredHeight_;
}

void TRegistrationPageText::setText(std::u16string_view html) {
  text_ = std::u16string(html);
  // A page text is HTML, a fragment that does not say so as well.
  label_->SetText(isHTML(html) ? text_ : u"<html>" + text_ + u"</html>");
  applyDirection();
  measuredWidth_ = -1;
  updateGeometry();
}

void TRegistrationPageText::applyDirection() {
  // Each paragraph reads in the direction of its own text (the label's styles leave it open), so a Hebrew
  // text reads right to left and an untranslated English one stays left to right on a right-to-left page.
  QTextDocument* document = label_->View()->document();
  QTextOption option = document->defaultTextOption();
  option.setTextDirection(Qt::LayoutDirectionAuto);
  document->setDefaultTextOption(option);
}

std::u16string TRegistrationPageText::plainText() const {
  std::u16string text = document().GetPlainText();
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') continue;
    out += text[i];
  }
  return out;
}

const TRVDocument& TRegistrationPageText::document() const { return label_->View()->Document(); }

std::unique_ptr<TRVDocument> TRegistrationPageText::printCopy() const {
  const TRVDocument& shown = document();
  auto copy = std::make_unique<TRVDocument>(shown.Style());
  copy->AppendFrom(shown);
  copy->Qt()->setDefaultTextOption(shown.Qt()->defaultTextOption());
  return copy;
}

// ---- TRegistrationDocumentView ----------------------------------------------------------------------------

TRegistrationDocumentView::TRegistrationDocumentView(QWidget* parent) : TLicenceView(parent) {}

bool TRegistrationDocumentView::loadDocument(const std::vector<unsigned char>& bytes) {
  return showDocument(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void TRegistrationDocumentView::loadText(std::u16string_view text) {
  std::u16string paragraphs;
  paragraphs.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\r') {
      paragraphs += u'\n';
      if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    } else {
      paragraphs += text[i];
    }
  }
  showMessage(paragraphs);
}

std::u16string TRegistrationDocumentView::plainText() const { return toPlainText().toStdU16String(); }

}  // namespace vd

#include "installer/ui/RegistrationTextViews.h"

#include <QTextDocument>
#include <QTextOption>
#include <QVBoxLayout>

#include "lib/controls/richlabel/RichLabel.h"
#include "lib/richview/engine/RVData.h"
#include "lib/richview/engine/ui/RichView.h"
#include "lib/text/tagUtils.h"

namespace vd {

TRegistrationPageText::TRegistrationPageText(QWidget* parent) : QWidget(parent), label_(new TRichLabel(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(label_);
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

void TRegistrationPageText::setText(std::u16string_view html) {
  text_ = std::u16string(html);
  // A page text is HTML, a fragment that does not say so as well.
  label_->SetText(isHTML(html) ? text_ : u"<html>" + text_ + u"</html>");
  applyDirection();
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

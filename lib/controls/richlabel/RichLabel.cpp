/*
 * Shows formatted text through an embedded rich view that fills the widget. A load replaces the
 * styles along with the content, so adjustView runs at construction and again after each SetText
 * to strip indents, spacing and margins and to lay the text out. Link clicks and picture requests
 * leave through the owner's callbacks, which are looked up when the event happens.
 */
#include "lib/controls/richlabel/RichLabel.h"

#include <QPaintEvent>
#include <QVBoxLayout>

#include "lib/richview/style/vdRVStyle.h"
#include "lib/richview/engine/ui/RichView.h"
#include "lib/richview/vdRVLoaders.h"

namespace vd {

namespace {

// The label's view paints only the text: what lies under it is the parent's background.
class TRichLabelView : public TRichView {
 public:
  using TRichView::TRichView;

 protected:
  // Goes straight to QTextBrowser, past whatever painting TRichView has of its own.
  void paintEvent(QPaintEvent* event) override { QTextBrowser::paintEvent(event); }
};

}  // namespace

TRichLabel::TRichLabel(QWidget* parent) : QWidget(parent), view_(new TRichLabelView(this)) {
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  setFocusPolicy(Qt::NoFocus);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view_);
  view_->SetStyle(new TvdRichMemoRVStyle(), true);
  view_->setFrameShape(QFrame::NoFrame);
  view_->setFocusPolicy(Qt::NoFocus);
  view_->setAutoFillBackground(false);
  // The viewport is a widget of its own, so it too must stop filling or it would cover the
  // parent's background.
  view_->viewport()->setAutoFillBackground(false);
  view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  connect(view_, &TRichView::jump, this, [this](const QString& target, TCustomRVData*, int) {
    if (OnLinkClick) OnLinkClick(this, target.toStdU16String());
  });
  adjustView();
}

TRichLabel::~TRichLabel() = default;

TRVStyle* TRichLabel::Style() const { return view_->Style(); }

void TRichLabel::SetText(const std::u16string& text) {
  TvdRichViewLoaderParameters options;
  options.AllowTables = true;
  options.AllowImages = true;
  options.NoAutoLinks = true;
  options.Fonts = Fonts;
  options.OnLoadPicture = [this](const std::string& location, std::u16string& message, QImage& picture) {
    requestPicture(location, message, picture);
  };
  // The load brings its own style sheet, which undoes the earlier adjustments; hence the
  // adjustView that follows.
  TvdRichViewLoader::loadW(text, view_, &options);
  adjustView();
}

void TRichLabel::requestPicture(const std::string& location, std::u16string&, QImage& picture) {
  std::u16string fileName;
  // The request counts as answered either way: a picture the owner does not supply is left out.
  if (OnLoadImage) OnLoadImage(this, location, picture, fileName);
}

void TRichLabel::adjustView() {
  if (TRVStyle* sheet = view_->Style()) {
    for (int i = 0; i < sheet->ParaStyles.Count(); ++i) {
      TParaInfo& para = sheet->ParaStyles[i];
      para.FirstIndent = para.LeftIndent = para.RightIndent = 0;
      para.SpaceBefore = para.SpaceAfter = 0;
      // Centred paragraphs stay centred; left-aligned and right-aligned ones alike become
      // justified.
      if (para.Alignment != rvaCenter) para.Alignment = rvaJustify;
      para.Background.Color = clNone;
      para.BiDiMode = rvbdUnspecified;
    }
  }
  TRVDocument& document = view_->Document();
  document.LeftMargin = document.TopMargin = document.RightMargin = document.BottomMargin = 0;
  view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Comes last so that the layout uses the styles and margins set above.
  view_->Format();
}

}  // namespace vd

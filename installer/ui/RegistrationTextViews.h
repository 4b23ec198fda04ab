// The registration wizard's text views, behind one small seam so that the pages need not know what draws
// them: TRegistrationPageText shows a page text (HTML) in a rich label (the rich-view HTML loader) on the
// page's background without scroll bars, asks its owner for every picture the text names and hands link
// clicks to its owner, never loading or following anything by itself (page texts carry values from users
// and servers); TRegistrationDocumentView shows a document (the licence, the triggers text) with scroll bars
// in the installer's licence view: RTF through the rich-view RTF loader.
#pragma once

#include <QImage>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "installer/ui/LicenceView.h"

namespace vd {

class TRichLabel;
class TRVDocument;

class TRegistrationPageText : public QWidget {
  Q_OBJECT

 public:
  explicit TRegistrationPageText(QWidget* parent = nullptr);
  ~TRegistrationPageText() override;

  // The picture named by the text ("printbutton"); a null image leaves the picture out.
  std::function<QImage(const std::string& location)> OnLoadImage;
  // A click on a link, with its target.
  std::function<void(const std::u16string& link)> OnLinkClick;

  // Replaces the whole text, its formats included.
  void setText(std::u16string_view html);
  const std::u16string& text() const { return text_; }
  // What the text reads as, without its markup (paragraphs on lines of their own).
  std::u16string plainText() const;
  // The shown document (what print and save show).
  const TRVDocument& document() const;
  // A copy of the shown document for printing: its own layout, pictures and list markers included, sharing
  // the label's styles (keep the label while the copy lives).
  std::unique_ptr<TRVDocument> printCopy() const;
  TRichLabel* label() const { return label_; }

  // The height the whole text takes at a width, so that a page gives it that or scrolls.
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void applyDirection();
  TRichLabel* label_;
  std::u16string text_;
  mutable int measuredWidth_ = -1;
  mutable int measuredHeight_ = 0;
};

class TRegistrationDocumentView : public TLicenceView {
  Q_OBJECT

 public:
  explicit TRegistrationDocumentView(QWidget* parent = nullptr);

  // Replaces the content with the document's (RTF, HTML or plain text, told by its content); false for
  // bytes it cannot read, which leave the view as it was.
  bool loadDocument(const std::vector<unsigned char>& bytes);
  // Replaces the content with the text (CR LF, LF or CR separate paragraphs).
  void loadText(std::u16string_view text);
  // What the view reads as.
  std::u16string plainText() const;
};

}  // namespace vd

// A label that shows formatted text (HTML, RTF, VDF or plain text, as the rich-view loaders read it) in a
// borderless rich view without scroll bars, on its parent's background. It never fetches a picture or follows
// a link itself: pictures come only from OnLoadImage, and a click on a link only reaches OnLinkClick.
//
//   TRichLabel label(form);
//   label.OnLoadImage = [](QObject*, const std::string& location, QImage& picture, std::u16string&) {
//     if (location == "printbutton") picture = printButton;
//     return true;
//   };
//   label.OnLinkClick = [](QObject*, const std::u16string& link) { ... };
//   label.SetText(u"<html><body>Press <img src=\"printbutton\"> or <a href=\"savebutton\">save</a></body></html>");
#pragma once

#include <QWidget>
#include <functional>
#include <string>

namespace vd::oldhtml {
class IFontService;
}

namespace vd {

class TRichView;
class TRVStyle;

// Picture request: (sender, location, out picture, out file name) -> handled.
using TvdLoadImageEvent =
    std::function<bool(QObject* sender, const std::string& location, QImage& picture, std::u16string& fileName)>;
// A link was clicked: (sender, link target).
using TvdLinkClickEvent = std::function<void(QObject* sender, const std::u16string& link)>;

class TRichLabel : public QWidget {
  Q_OBJECT

 public:
  explicit TRichLabel(QWidget* parent = nullptr);
  ~TRichLabel() override;

  // Replaces the whole content (styles included) by the text, in whatever format the loaders detect.
  void SetText(const std::u16string& text);

  TRichView* View() const { return view_; }
  // The view's style sheet: first the label's own memo style sheet, after a load the one the loader made.
  TRVStyle* Style() const;

  TvdLoadImageEvent OnLoadImage;
  TvdLinkClickEvent OnLinkClick;
  // Kept for the forms that set it; the label itself does not consult it.
  bool AllowLinks = false;
  // The fonts HTML is measured with (null: a fixed list at 96 pixels per inch); a program gives its screen's,
  // which outlive the label. Set before SetText.
  const oldhtml::IFontService* Fonts = nullptr;

 private:
  void adjustView();
  void requestPicture(const std::string& location, std::u16string& message, QImage& picture);
  TRichView* view_;
};

}  // namespace vd

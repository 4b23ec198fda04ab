// The read-only rich view: shows a TRVDocument (built by a loader, or handed over from an editor) over a
// QTextBrowser. It never navigates or loads anything by itself: pictures without data are asked of
// OnImageRequest, and a click on a link is only reported (jump) to the owner.
//
// How to use it:
//   TRichView view;  view.SetStyle(new TvdRichMemoRVStyle(), true);   // or a sheet owned elsewhere
//   view.Document().AddText(u"text", 0, 0);  view.Format();            // or SetDocument(loaded document)
//   QObject::connect(&view, &TRichView::jump, ...);                    // link target, item and container
#pragma once

#include <QTextBrowser>
#include <functional>
#include <memory>

#include "lib/richview/engine/RVData.h"

namespace vd {

class TRVViewSupport;

class TRichView : public QTextBrowser {
  Q_OBJECT

 public:
  explicit TRichView(QWidget* parent = nullptr);
  ~TRichView() override;

  // The shown document (RVData); the view owns it.
  TRVDocument& Document() const;
  TRVDocument& RVData() const { return Document(); }
  void SetDocument(std::unique_ptr<TRVDocument> document);
  std::unique_ptr<TRVDocument> TakeDocument();

  TRVStyle* Style() const;
  // Gives the document a style sheet; with takeOwnership the view deletes it.
  void SetStyle(TRVStyle* style, bool takeOwnership = false);
  std::unique_ptr<TRVStyle> TakeStyle();

  // Lays the document out again after its styles or items changed.
  void Format();
  void Clear();
  int ItemCount() const { return Document().ItemCount(); }

  // Asked for a picture item's picture by the item's name when the item has none.
  std::function<QImage(const std::u16string& name)> OnImageRequest;

  // The container and item under a point of the viewport.
  bool GetItemAt(const QPoint& viewportPoint, TCustomRVData*& data, int& item, int& offset) const;

  // Never loads: every resource asked for by name is empty.
  QVariant loadResource(int type, const QUrl& name) override;

 signals:
  // A link (a text item of a jump style, or a hot picture) was clicked: its tag, the item and its container.
  void jump(const QString& target, vd::TCustomRVData* data, int item);

 protected:
  void paintEvent(QPaintEvent* event) override;
  // Mouse moves over the viewport show hovered links in their hover look.
  bool viewportEvent(QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  // A copy leaves out the splits of long words.
  QMimeData* createMimeDataFromSelection() const override;

 private:
  std::unique_ptr<TRVViewSupport> support_;
};

}  // namespace vd

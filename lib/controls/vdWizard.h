// The wizard notebook: one visible page at a time, addressed by name or index, that can drive a Next and a
// Back button, pass over pages marked as skipped, show a header and an info text per page in two labels,
// and tell its owner before and after page changes. Add the pages, assign the buttons and labels, then call
// Loaded once.
#pragma once

#include <QPointer>
#include <QStackedWidget>

#include <functional>
#include <string>
#include <vector>

class QAbstractButton;
class QLabel;

namespace vd {

enum TWizardDirection { wdForward, wdBackward };

// A page's help context, kept on the page widget as the property "HelpContext" (0 when unset). A negative
// one marks the page as skipped.
int PageHelpContext(const QWidget* page);
void SetPageHelpContext(QWidget* page, int helpContext);

class TWizard : public QStackedWidget {
  Q_OBJECT

 public:
  using TWizardMoveEvent = std::function<void(TWizard* sender, int currentPage, bool& allowMove)>;
  using TWizardFinishEvent = std::function<void(TWizard* sender)>;
  using TWizardEnteringPageEvent = std::function<void(TWizard* sender, int currentPage, TWizardDirection)>;
  using TWizardUpdateHeadersEvent = std::function<void(TWizard* sender, const std::u16string& headerText,
                                                       const std::u16string& infoText, int currentPage)>;

  explicit TWizard(QWidget* owner = nullptr);

  // Appends a page named `name` (its object name) and answers it.
  QWidget* AddPage(const std::u16string& name, int helpContext = 0);
  int PageCount() const { return count(); }
  QWidget* Page(int index) const { return widget(index); }

  // Sets the first page (a notebook made in code starts there).
  void Loaded();

  // The visible page's name; setting a name that no page has changes nothing.
  std::u16string ActivePage() const;
  void SetActivePage(const std::u16string& name);
  // The visible page's index (-1 without pages). Setting the current index, a negative one or one past the
  // last page changes nothing; otherwise the page shows, the headers follow and OnEnteringPage is told
  // (wdForward).
  int PageIndex() const;
  void SetPageIndex(int index);

  // Next's click calls ButtonNextClick; its caption becomes "&Finish" with a single page, else "&Next >".
  QAbstractButton* ButtonNext() const { return buttonNext_; }
  void SetButtonNext(QAbstractButton* button);
  // Back's click calls ButtonBackClick; its caption becomes "< &Back" and it is disabled.
  QAbstractButton* ButtonBack() const { return buttonBack_; }
  void SetButtonBack(QAbstractButton* button);
  // Whether disabled buttons are also hidden.
  bool HideButtons() const { return hideButtons_; }
  void SetHideButtons(bool value);

  // One text per page; setting a list or a label updates the headers.
  const std::vector<std::u16string>& HeaderCaption() const { return headerCaption_; }
  void SetHeaderCaption(std::vector<std::u16string> texts);
  const std::vector<std::u16string>& InfoCaption() const { return infoCaption_; }
  void SetInfoCaption(std::vector<std::u16string> texts);
  QLabel* StaticTextHeader() const { return staticTextHeader_; }
  void SetStaticTextHeader(QLabel* label);
  QLabel* StaticTextInfo() const { return staticTextInfo_; }
  void SetStaticTextInfo(QLabel* label);

  // Before Back or Next moves; clearing allowMove keeps the page.
  TWizardMoveEvent OnButtonBackClick;
  TWizardMoveEvent OnButtonNextClick;
  // Next pressed on the last page.
  TWizardFinishEvent OnButtonFinishClick;
  // A page became visible, once per change, with the direction of the move.
  TWizardEnteringPageEvent OnEnteringPage;
  TWizardUpdateHeadersEvent OnUpdateHeaders;

  virtual void ButtonBackClick();
  virtual void ButtonNextClick();
  // The labels get the current page's texts (empty where a list is shorter); then OnUpdateHeaders.
  virtual void UpdateHeaders();
  // Whether the page's help context is negative; false for an index outside the pages.
  virtual bool PageSkipped(int index) const;
  // Marks or unmarks a page other than the first and the last of three or more pages: a help context h > 0
  // becomes -h and 0 becomes -2147483647; unmarking turns -2147483647 back into 0 and any other negative
  // value into its absolute value. Other pages are left alone.
  virtual void SetPageSkipped(int index, bool skipped);

 private:
  int nextTarget(int current) const;
  int backTarget(int current) const;
  // Shows the page and updates the headers; false when it already showed.
  bool showPage(int index);
  void setButtonState(QAbstractButton* button, bool enabled);
  void updateNextCaption();

  QPointer<QAbstractButton> buttonNext_;
  QPointer<QAbstractButton> buttonBack_;
  std::vector<std::u16string> headerCaption_;
  std::vector<std::u16string> infoCaption_;
  bool hideButtons_ = false;
  QPointer<QLabel> staticTextHeader_;
  QPointer<QLabel> staticTextInfo_;
  QMetaObject::Connection nextConnection_;
  QMetaObject::Connection backConnection_;
};

}  // namespace vd

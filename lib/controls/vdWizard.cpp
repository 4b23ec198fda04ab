/*
 * Moves through a stack of pages on clicks of two outside buttons and keeps the buttons, the
 * header texts and the owner's handlers in step. Clicks and jumps by index or name all change the
 * page through showPage, which updates the headers before OnEnteringPage is told. Whether a page
 * is passed over is stored in the sign of its help context, so the mark stays with the page widget
 * and the wizard keeps no list of its own. Buttons and labels are held by guarded pointers that
 * turn null when the widget is destroyed, hence the null tests.
 */
#include "lib/controls/vdWizard.h"

#include <QAbstractButton>
#include <QLabel>
#include <QVariant>

#include <climits>
#include <utility>

namespace vd {
namespace {

constexpr char kHelpContext[] = "HelpContext";
// What a skipped page with help context 0 carries, so that unmarking gives 0 back.
constexpr int kSkippedZero = -2147483647;

// The fallback is static because a reference is returned: a local empty string would be gone
// before the caller reads it. Index -1, the wizard's index without pages, ends there too.
const std::u16string& textAt(const std::vector<std::u16string>& texts, int index) {
  static const std::u16string empty;
  return index >= 0 && index < static_cast<int>(texts.size()) ? texts[static_cast<std::size_t>(index)] : empty;
}

}  // namespace

// A property never set reads as an invalid QVariant, whose toInt gives 0.
int PageHelpContext(const QWidget* page) {
  return page != nullptr ? page->property(kHelpContext).toInt() : 0;
}

void SetPageHelpContext(QWidget* page, int helpContext) {
  if (page != nullptr) page->setProperty(kHelpContext, helpContext);
}

TWizard::TWizard(QWidget* owner) : QStackedWidget(owner) {}

QWidget* TWizard::AddPage(const std::u16string& name, int helpContext) {
  auto* page = new QWidget(this);
  page->setObjectName(QString::fromStdU16String(name));
  SetPageHelpContext(page, helpContext);
  addWidget(page);
  // A second page gives the first one a successor, so the caption has to turn from "&Finish" to
  // "&Next >".
  updateNextCaption();
  return page;
}

void TWizard::Loaded() { SetPageIndex(0); }

std::u16string TWizard::ActivePage() const {
  const QWidget* page = currentWidget();
  return page != nullptr ? page->objectName().toStdU16String() : std::u16string();
}

void TWizard::SetActivePage(const std::u16string& name) {
  const QString wanted = QString::fromStdU16String(name);
  // Among pages with the same name the first one wins.
  for (int i = 0; i < count(); ++i) {
    if (widget(i)->objectName() == wanted) {
      SetPageIndex(i);
      return;
    }
  }
}

int TWizard::PageIndex() const { return currentIndex(); }

void TWizard::SetPageIndex(int index) {
  if (index < 0 || index >= count() || !showPage(index)) return;
  if (OnEnteringPage) OnEnteringPage(this, index, wdForward);
}

bool TWizard::showPage(int index) {
  if (index == currentIndex()) return false;
  setCurrentIndex(index);
  UpdateHeaders();
  return true;
}

void TWizard::SetButtonNext(QAbstractButton* button) {
  if (buttonNext_ == button) return;
  // Without this a replaced button would go on moving the wizard. On the first call the connection
  // is empty and disconnecting it does nothing.
  QObject::disconnect(nextConnection_);
  buttonNext_ = button;
  if (button == nullptr) return;
  nextConnection_ = connect(button, &QAbstractButton::clicked, this, [this] { ButtonNextClick(); });
  button->setText(count() == 1 ? QStringLiteral("&Finish") : QStringLiteral("&Next >"));
}

void TWizard::SetButtonBack(QAbstractButton* button) {
  if (buttonBack_ == button) return;
  QObject::disconnect(backConnection_);
  buttonBack_ = button;
  if (button == nullptr) return;
  backConnection_ = connect(button, &QAbstractButton::clicked, this, [this] { ButtonBackClick(); });
  button->setText(QStringLiteral("< &Back"));
  setButtonState(button, false);
}

void TWizard::SetHideButtons(bool value) {
  hideButtons_ = value;
  for (QAbstractButton* button : {buttonNext_.data(), buttonBack_.data()}) {
    if (button != nullptr) button->setVisible(!hideButtons_ || button->isEnabled());
  }
}

void TWizard::SetHeaderCaption(std::vector<std::u16string> texts) {
  headerCaption_ = std::move(texts);
  UpdateHeaders();
}

void TWizard::SetInfoCaption(std::vector<std::u16string> texts) {
  infoCaption_ = std::move(texts);
  UpdateHeaders();
}

void TWizard::SetStaticTextHeader(QLabel* label) {
  staticTextHeader_ = label;
  UpdateHeaders();
}

void TWizard::SetStaticTextInfo(QLabel* label) {
  staticTextInfo_ = label;
  UpdateHeaders();
}

void TWizard::UpdateHeaders() {
  const int page = PageIndex();
  const std::u16string& header = textAt(headerCaption_, page);
  const std::u16string& info = textAt(infoCaption_, page);
  if (staticTextHeader_ != nullptr) staticTextHeader_->setText(QString::fromStdU16String(header));
  if (staticTextInfo_ != nullptr) staticTextInfo_->setText(QString::fromStdU16String(info));
  if (OnUpdateHeaders) OnUpdateHeaders(this, header, info, page);
}

bool TWizard::PageSkipped(int index) const {
  return index >= 0 && index < count() && PageHelpContext(widget(index)) < 0;
}

void TWizard::SetPageSkipped(int index, bool skipped) {
  if (count() < 3 || index <= 0 || index >= count() - 1) return;
  QWidget* page = widget(index);
  const int context = PageHelpContext(page);
  // A context already negative is left alone, so marking twice does not flip the sign back: 7
  // becomes -7 and stays -7.
  if (skipped) {
    if (context > 0) SetPageHelpContext(page, -context);
    if (context == 0) SetPageHelpContext(page, kSkippedZero);
  } else if (context < 0) {
    // Plain negation would turn the mark for 0 into 2147483647 instead of 0.
    SetPageHelpContext(page, context == kSkippedZero ? 0 : -context);
  }
}

int TWizard::nextTarget(int current) const {
  // With five pages of which 2 and 3 are marked, a step from page 1 tries 2 and 3 and lands on 4.
  // The loop stops at the last page without testing it, so there is a page to land on even when
  // all between are marked.
  int target = current + 1;
  if (count() > 2) {
    while (target < count() - 1 && PageSkipped(target)) ++target;
  }
  return std::min(target, count() - 1);
}

int TWizard::backTarget(int current) const {
  int target = current - 1;
  while (target > 0 && PageSkipped(target)) --target;
  return std::max(target, 0);
}

void TWizard::setButtonState(QAbstractButton* button, bool enabled) {
  if (button == nullptr) return;
  button->setEnabled(enabled);
  button->setVisible(!hideButtons_ || enabled);
}

void TWizard::updateNextCaption() {
  if (buttonNext_ == nullptr) return;
  const bool last = count() <= 1 || PageIndex() == count() - 1;
  buttonNext_->setText(last ? QStringLiteral("&Finish") : QStringLiteral("&Next >"));
}

void TWizard::ButtonNextClick() {
  const int current = PageIndex();
  if (count() <= 1 || current == count() - 1) {
    if (OnButtonFinishClick) OnButtonFinishClick(this);
    return;
  }
  bool allowMove = true;
  if (OnButtonNextClick) OnButtonNextClick(this, current, allowMove);
  if (!allowMove) return;
  // The index is read again because the handler may have changed the page itself; the step then
  // starts from there.
  const int target = nextTarget(PageIndex());
  if (!showPage(target)) return;
  setButtonState(buttonBack_, true);
  updateNextCaption();
  // Told last, so that the handler finds the page, the headers and both buttons in their new
  // state.
  if (OnEnteringPage) OnEnteringPage(this, target, wdForward);
}

void TWizard::ButtonBackClick() {
  const int current = PageIndex();
  bool allowMove = true;
  if (OnButtonBackClick) OnButtonBackClick(this, current, allowMove);
  if (!allowMove) return;
  if (current <= 0 || count() == 1) {
    setButtonState(buttonBack_, false);
    return;
  }
  const int target = backTarget(current);
  if (!showPage(target)) return;
  // A step back leaves at least one page after the shown one, so Next has somewhere to go.
  setButtonState(buttonNext_, true);
  updateNextCaption();
  if (target == 0 && count() > 1) setButtonState(buttonBack_, false);
  if (OnEnteringPage) OnEnteringPage(this, target, wdBackward);
}

}  // namespace vd

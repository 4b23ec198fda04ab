/*
 * Lets the user pick a help topic from a filtered list and stores it in a link as the prefix
 * followed by the whole topic line. Tree nodes carry their index into the topics vector, so hiding
 * nodes doesn't disturb the way back to the line. Typing runs SetFilter, which hides other titles
 * and selects the first match, while Up and Down move through the visible ones with the focus
 * still in the edit. EditHelpLink seeds the edit from the link, sizes the form, and reads
 * FocusedTopic once the form has closed.
 */
#include "lib/richmemo/dialogs/vdRichMemo_InputDlg2.h"

#include <QApplication>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLayout>
#include <QScrollBar>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <atomic>

#include "lib/controls/vdFormPtr.h"

namespace vd {

namespace {

// In pixels; shared by all forms in the process, and EditHelpLink only ever raises it.
std::atomic<int> widestTitle{300};
std::u16string lastPrefix;

bool beginsWith(const std::u16string& title, const std::u16string& text) {
  return QString::fromStdU16String(title).startsWith(QString::fromStdU16String(text), Qt::CaseInsensitive);
}

// The -1 for a missing node fails the range checks that callers make before they index the topics.
int topicIndex(const QTreeWidgetItem* node) { return node ? node->data(0, Qt::UserRole).toInt() : -1; }

void setTreeColour(QTreeWidget& tree, bool red) {
  QPalette palette = tree.palette();
  // Going back from red takes the application's base colour, as the tree's own palette may already
  // hold the red.
  palette.setColor(QPalette::Base, red ? QColor(255, 0, 0) : QApplication::palette().color(QPalette::Base));
  tree.setPalette(palette);
}

}  // namespace

// Only the first '=' separates: "12=a=b" has the title "a=b", and a line without '=' is its own
// title.
std::u16string helpTopicTitle(const std::u16string& line) {
  const size_t equals = line.find(u'=');
  return equals == std::u16string::npos ? line : line.substr(equals + 1);
}

// Finds the longest start of the text that some title begins with, ignoring case. It can stop at
// the first failing length, because no longer start can match after that. With the titles
// "Install" and "Index", "inx" gives "in"; if even the first character matches nothing, the result
// is empty.
std::u16string GetStartTextMask(const std::u16string& text, const std::vector<std::u16string>& topics) {
  size_t length = 0;
  for (size_t n = 1; n <= text.size(); ++n) {
    const std::u16string part = text.substr(0, n);
    bool any = false;
    for (const std::u16string& line : topics) {
      if (beginsWith(helpTopicTitle(line), part)) {
        any = true;
        break;
      }
    }
    if (!any) break;
    length = n;
  }
  return text.substr(0, length);
}

// Runs at most twice: when nothing matches, it calls itself with the longest start that does and
// with retry set, which bars a further call. With the titles "Install" and "Index", "inx" shows
// both in red, while "zzz" shrinks to an empty text, which shows every topic in the normal colour.
// The topics must be the ones the tree was filled from.
void SetFilter(QTreeWidget& tree, const std::u16string& text, const std::vector<std::u16string>& topics, bool retry) {
  tree.setUpdatesEnabled(false);
  // Dropped first, so that no old choice stays current when nothing matches.
  tree.setCurrentItem(nullptr);
  tree.clearSelection();
  QTreeWidgetItem* first = nullptr;
  for (int i = 0; i < tree.topLevelItemCount(); ++i) {
    QTreeWidgetItem* node = tree.topLevelItem(i);
    const int index = topicIndex(node);
    const bool visible = text.empty() ||
                         (index >= 0 && index < static_cast<int>(topics.size()) &&
                          beginsWith(helpTopicTitle(topics[static_cast<size_t>(index)]), text));
    node->setHidden(!visible);
    if (visible && !first) first = node;
  }
  tree.setUpdatesEnabled(true);
  if (first) {
    tree.setCurrentItem(first);
    first->setSelected(true);
    tree.scrollToItem(first);
  }
  if (!first && !retry) {
    SetFilter(tree, GetStartTextMask(text, topics), topics, true);
    return;
  }
  // Red shows that the titles shown begin with only a part of what the user typed.
  setTreeColour(tree, retry && !text.empty());
}

// Direction 0 searches from the top, 1 goes down from the current node and 2 goes up. There is no
// wrap-around: at the end of the list it returns false and leaves the selection alone.
bool SelectNodeWithText(QTreeWidget& tree, const std::u16string& text, const std::vector<std::u16string>& topics,
                        int direction) {
  const int count = tree.topLevelItemCount();
  int at = direction == 0 ? -1 : tree.indexOfTopLevelItem(tree.currentItem());
  const int step = direction == 2 ? -1 : 1;
  // Without a current node the upward search starts just past the end, so the last node is tried
  // first. Downward, the -1 already leads to node 0.
  if (direction == 2 && at < 0) at = count;
  for (int i = at + step; i >= 0 && i < count; i += step) {
    QTreeWidgetItem* node = tree.topLevelItem(i);
    if (node->isHidden()) continue;
    const int index = topicIndex(node);
    if (!text.empty() && !(index >= 0 && index < static_cast<int>(topics.size()) &&
                           beginsWith(helpTopicTitle(topics[static_cast<size_t>(index)]), text)))
      continue;
    tree.setCurrentItem(node);
    node->setSelected(true);
    tree.scrollToItem(node);
    return true;
  }
  return false;
}

TfrmEditHelpLink::TfrmEditHelpLink(const std::vector<std::u16string>& topics, QWidget* owner)
    : TvdBaseForm(owner), topics_(topics) {
  setObjectName(QStringLiteral("frmEditHelpLink"));
  setWindowTitle(QStringLiteral("Select help topic:"));
  setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setMinimumWidth(182);
  resize(334, 444);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  edTopic = new QLineEdit(this);
  edTopic->setObjectName(QStringLiteral("edTopic"));
  layout->addWidget(edTopic);
  VST = new QTreeWidget(this);
  VST->setObjectName(QStringLiteral("VST"));
  VST->setHeaderHidden(true);
  VST->setRootIsDecorated(false);
  VST->setSelectionBehavior(QAbstractItemView::SelectRows);
  VST->setAutoFillBackground(true);
  layout->addWidget(VST, 1);
  auto* bevel = new QFrame(this);
  bevel->setFrameShape(QFrame::HLine);
  bevel->setFrameShadow(QFrame::Sunken);
  layout->addWidget(bevel);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  btnOK = new QPushButton(QStringLiteral("OK"), this);
  btnOK->setDefault(true);
  btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  layout->addLayout(buttons);

  for (size_t i = 0; i < topics.size(); ++i) {
    auto* node = new QTreeWidgetItem(VST, QStringList(QString::fromStdU16String(helpTopicTitle(topics[i]))));
    // The node shows only the title; this index leads back to the full line.
    node->setData(0, Qt::UserRole, static_cast<int>(i));
  }

  connect(btnOK, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
  connect(edTopic, &QLineEdit::textChanged, this,
          [this](const QString& text) { SetFilter(*VST, text.toStdU16String(), topics_); });
  connect(VST, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* node) {
    const int index = topicIndex(node);
    if (index < 0 || index >= static_cast<int>(topics_.size())) return;
    // Without the blocker, setText would run the filter through textChanged in addition to the
    // call below.
    const QSignalBlocker block(edTopic);
    edTopic->setText(QString::fromStdU16String(helpTopicTitle(topics_[static_cast<size_t>(index)])));
    SetFilter(*VST, edTopic->text().toStdU16String(), topics_);
    // SetFilter selects the first match, which may be another topic: a click on "Index" filters
    // for "Index", and "Index cards" may stand above it. So the clicked node is selected again
    // afterwards.
    VST->setCurrentItem(node);
    node->setSelected(true);
  });
  connect(VST, &QTreeWidget::itemDoubleClicked, this, [this] { SetModalResult(mrOk); });
  edTopic->installEventFilter(this);
}

// Returns the full line, including any part before '='. The result is empty when no node is
// current or the current one is hidden; the index check comes first because it rules out a null
// node.
std::u16string TfrmEditHelpLink::FocusedTopic() const {
  const int index = topicIndex(VST->currentItem());
  if (index < 0 || index >= static_cast<int>(topics_.size()) || VST->currentItem()->isHidden()) return {};
  return topics_[static_cast<size_t>(index)];
}

int TfrmEditHelpLink::WidestTitle() const {
  const QFontMetrics metrics(VST->font());
  int widest = 0;
  for (const std::u16string& line : topics_)
    widest = std::max(widest, metrics.horizontalAdvance(QString::fromStdU16String(helpTopicTitle(line))));
  return widest;
}

bool TfrmEditHelpLink::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edTopic) {
    if (event->type() == QEvent::KeyPress) {
      auto* key = static_cast<QKeyEvent*>(event);
      const bool plain = (key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) == 0;
      if (plain && (key->key() == Qt::Key_Down || key->key() == Qt::Key_Up)) {
        SelectNodeWithText(*VST, edTopic->text().toStdU16String(), topics_, key->key() == Qt::Key_Down ? 1 : 2);
        // The key is consumed here, so only the list selection moves. With Shift, Ctrl or Alt it
        // goes on to the edit.
        return true;
      }
    } else if (event->type() == QEvent::MouseButtonPress) {
      editHadFocus_ = edTopic->hasFocus();
    } else if (event->type() == QEvent::MouseButtonRelease) {
      // A click into the edit selects its text unless the edit already had the focus.
      if (!editHadFocus_) edTopic->selectAll();
    }
  }
  return TvdBaseForm::eventFilter(watched, event);
}

int helpTopicDialogWidth() { return widestTitle.load(); }

bool EditHelpLink(const std::vector<std::u16string>& topics, const std::u16string& prefix, TEditUrlRec& link,
                  const std::u16string& startText) {
  if (topics.empty() || prefix.empty()) return false;
  lastPrefix = prefix;
  TvdFormPtr<TfrmEditHelpLink> form = vdMakeForm<TfrmEditHelpLink>(topics, QApplication::activeWindow());
  bool confirmed = false;
  std::u16string start = startText;
  // A given startText wins; otherwise the title comes from the link itself. With the prefix
  // "help:", the URL "HELP:12=Index" leaves "12=Index" and starts with "Index". A rest without '='
  // leaves the start empty, so the whole list is shown.
  if (start.empty() && link.URL.size() >= prefix.size() &&
      QString::fromStdU16String(link.URL.substr(0, prefix.size()))
              .compare(QString::fromStdU16String(prefix), Qt::CaseInsensitive) == 0) {
    const std::u16string rest = link.URL.substr(prefix.size());
    const size_t equals = rest.find(u'=');
    if (equals != std::u16string::npos) start = rest.substr(equals + 1);
  }
  if (start.empty()) {
    // Setting an empty text on an empty edit sends no textChanged, so the filter is called
    // directly. A non-empty start reaches it through the signal.
    SetFilter(*form->VST, u"", topics);
  } else {
    form->edTopic->setText(QString::fromStdU16String(start));
  }
  // The form is as wide as the widest title seen so far in the process.
  int widest = widestTitle.load();
  // A failed exchange loads the current value into widest, so the loop ends once the stored width
  // is at least this form's. With 300 stored, a title of 420 pixels raises it to 420, and a
  // narrower form never lowers it.
  while (form->WidestTitle() > widest && !widestTitle.compare_exchange_weak(widest, form->WidestTitle())) {
  }
  // Read again, because a successful exchange leaves the old value in widest.
  widest = widestTitle.load();
  // The tree's frame on both sides, its scroll bar and the form's margins around it.
  const QMargins margins = form->layout()->contentsMargins();
  const int outside = 2 * form->VST->frameWidth() + form->VST->verticalScrollBar()->sizeHint().width() +
                      margins.left() + margins.right();
  form->resize(widest + outside, form->height());
  // OK without a visible current topic counts as a cancel, and the link stays as it was.
  confirmed = form->ShowModal() == mrOk && !form->FocusedTopic().empty();
  if (confirmed) {
    // The whole line is stored, such as "help:12=Index", which is the form the start text is taken
    // from when the link is edited again.
    link.URL = prefix + form->FocusedTopic();
    link.Changed = true;
  }
  return confirmed;
}

}  // namespace vd

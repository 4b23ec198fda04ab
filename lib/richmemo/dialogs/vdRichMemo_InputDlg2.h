// The help-topic link dialog: points a memo link at a topic of the program's help. It lists the topics'
// titles, filters them by their beginning while the user types (falling back to the longest beginning some
// title has, on a red background), and on OK rewrites the link's URL to the prefix and the chosen topic.
//
//   TEditUrlRec link{u"hlp:", u"see here"};
//   if (EditHelpLink(topics, u"hlp:", link, u"")) apply(link.URL);   // topics: "target=title" lines
#pragma once

#include <string>
#include <vector>

#include "lib/controls/commonObjectsVisual.h"
#include "lib/text/vdLinksHandler.h"

class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace vd {

class TfrmEditHelpLink : public TvdBaseForm {
  Q_OBJECT

 public:
  TfrmEditHelpLink(const std::vector<std::u16string>& topics, QWidget* owner = nullptr);

  QLineEdit* edTopic = nullptr;
  QTreeWidget* VST = nullptr;
  QPushButton* btnOK = nullptr;
  QPushButton* btnCancel = nullptr;

  // The topic line of the focused node; empty when none.
  std::u16string FocusedTopic() const;
  // The widest title in pixels with the tree's font.
  int WidestTitle() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  const std::vector<std::u16string>& topics_;
  bool editHadFocus_ = false;
};

// The title of a topic line: the text after its first "=" (the whole line without one).
std::u16string helpTopicTitle(const std::u16string& line);
// The text cut after its last character with which some title still begins (letter case ignored).
std::u16string GetStartTextMask(const std::u16string& text, const std::vector<std::u16string>& topics);
// Shows the nodes whose titles begin with the text (all for an empty text), focusing the first; with none
// and not yet a retry, filters once more with GetStartTextMask. The tree turns red when it filtered with a
// text that is not empty and found nothing but what the shorter text gave.
void SetFilter(QTreeWidget& tree, const std::u16string& text, const std::vector<std::u16string>& topics,
               bool retry = false);
// Focuses and selects the first (0), next (1) or previous (2) visible node whose title begins with the text
// (any node for an empty text); false when there is none.
bool SelectNodeWithText(QTreeWidget& tree, const std::u16string& text, const std::vector<std::u16string>& topics,
                        int direction);

// true when the user confirmed a topic: then link.URL is the prefix followed by the chosen topic line.
// False at once without topics or with an empty prefix.
bool EditHelpLink(const std::vector<std::u16string>& topics, const std::u16string& prefix, TEditUrlRec& link,
                  const std::u16string& startText);
// The widest title seen by the dialog in this process (300 at first; it only grows).
int helpTopicDialogWidth();

}  // namespace vd

// Answers the proxy login windows a test expects, one step each, as a person at the screen does: a timer looks
// for the modal "Proxy Connection Login" window that came up, and the next step acts on it with keys and clicks.
// A window that comes up when no step is left fails the test and is cancelled, so that nothing waits forever.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "qern/src/ui/QERNProxyPasswordForm.h"

namespace vd::test {

class TProxyDialogScript {
 public:
  using TStep = std::function<void(TfrmProxyPassword& form)>;

  explicit TProxyDialogScript(std::vector<TStep> steps = {}) : steps_(std::move(steps)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { look(); });
    timer_.start(10);
  }
  ~TProxyDialogScript() { EXPECT_EQ(next_, steps_.size()) << "proxy login windows expected but not shown"; }
  TProxyDialogScript(const TProxyDialogScript&) = delete;
  TProxyDialogScript& operator=(const TProxyDialogScript&) = delete;

  void add(TStep step) { steps_.push_back(std::move(step)); }
  // The windows that came up.
  int shown() const { return shown_; }

 private:
  void look() {
    auto* form = qobject_cast<TfrmProxyPassword*>(QApplication::activeModalWidget());
    if (form == nullptr || !form->isVisible()) return;
    if (form->property("scripted").toBool()) {
      // A step that left its window open would have the test wait for good.
      if (std::chrono::steady_clock::now() - stepped_ > std::chrono::seconds(10)) {
        ADD_FAILURE() << "the proxy login window stayed open after its step";
        form->SetModalResult(mrCancel);
      }
      return;
    }
    form->setProperty("scripted", true);
    stepped_ = std::chrono::steady_clock::now();
    ++shown_;
    if (next_ >= steps_.size()) {
      ADD_FAILURE() << "a proxy login window came up that the test did not expect";
      QTest::keyClick(form, Qt::Key_Escape);
      return;
    }
    QApplication::processEvents();  // the focus settles as the window shows
    steps_[next_++](*form);
  }

  std::vector<TStep> steps_;
  std::size_t next_ = 0;
  int shown_ = 0;
  std::chrono::steady_clock::time_point stepped_;
  QTimer timer_;
};

// A key where the focus is.
inline void keyAtFocus(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QWidget* focused = QApplication::focusWidget();
  ASSERT_NE(focused, nullptr) << "no control has the focus";
  QTest::keyClick(focused, key, modifiers);
}

// Types into the field that has the focus, over what it holds (Ctrl+A first).
inline void typeOver(const QString& text) {
  keyAtFocus(Qt::Key_A, Qt::ControlModifier);
  QWidget* focused = QApplication::focusWidget();
  ASSERT_NE(focused, nullptr);
  QTest::keyClicks(focused, text);
}

}  // namespace vd::test

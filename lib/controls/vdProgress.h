// The small progress dialog: a picture, a line of text, a progress bar and an optional Cancel button. A
// caller shows it modally while a worker thread does the work, and ends it by setting its modal result on
// the user-interface thread. It can follow a progress source, whose values a worker sets from its own
// thread and which tells the worker that the user cancelled.
#pragma once

#include <QImage>
#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "lib/controls/commonObjectsVisual.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace vd {

class TfrmVDProgress;

// What a progress dialog follows. The values may be set from any thread; the attached dialog takes them on
// the user-interface thread, through the process's dispatcher (vdDispatcher.h). The events run on the
// user-interface thread. A worker keeps the source alive while it uses it.
class TvdProgressSource : public QObject {
  Q_OBJECT

 public:
  explicit TvdProgressSource(QObject* owner = nullptr);
  ~TvdProgressSource() override;

  int Min() const;
  void SetMin(int value);
  int Max() const;
  void SetMax(int value);
  int Position() const;
  // A changed position also repaints the attached dialog at once.
  void SetPosition(int value);
  // A fourth value for the source's own use.
  int Value() const;
  void SetValue(int value);
  std::u16string Caption() const;
  void SetCaption(const std::u16string& value);
  std::u16string Text() const;
  void SetText(const std::u16string& value);
  QImage Picture() const;
  void SetPicture(const QImage& value);
  // Whether the user cancelled; a worker polls it.
  bool Cancelled() const;
  void SetCancelled(bool value);

  // The dialog that follows the source (user-interface thread).
  TfrmVDProgress* Dialog() const;

  // Before a modal show: the dialog has put its values into the source; the handler may change them, and
  // clearing continueRun cancels the dialog.
  std::function<void(TvdProgressSource* sender, bool& continueRun)> OnUpdate;
  // The user cancelled the dialog.
  std::function<void(TvdProgressSource* sender)> OnCancel;

 private:
  friend class TfrmVDProgress;
  struct State;
  void changed(bool repaint);
  // Brings the attached dialog up to date (user-interface thread).
  static void deliver(const std::shared_ptr<State>& state);

  std::shared_ptr<State> state_;
};

class TfrmVDProgress : public TvdForm {
  Q_OBJECT

 public:
  // 425 wide, a tool window without a close box, white, with the picture on a cream strip at the left,
  // the text ("Label"), the bar ("0%" in bold) and a hidden Cancel button.
  explicit TfrmVDProgress(QWidget* owner = nullptr);
  ~TfrmVDProgress() override;

  // Fills the dialog: caption, text, the bar's range, position and smoothness, Cancel shown or hidden (and
  // allowed or not) with the form 125 pixels high with it and 100 without, and the source attached. Without
  // a form it makes one, shows it modally, frees it and answers true unless it ended with Cancel. A given
  // form is moved to the far corner of the desktop and shown without activation; the answer is false.
  static bool ShowProgress(TfrmVDProgress* form, const std::u16string& caption, const std::u16string& text,
                           int minimum, int maximum, int position, bool showCancel, bool smooth,
                           TvdProgressSource* source);

  // Brings the dialog up to date from the source (which may end it at once with mrCancel), centres it on
  // the screen and shows it modally.
  TModalResult ShowModal();

  TvdProgressSource* Source() const { return source_; }
  void SetSource(TvdProgressSource* source);
  bool Cancelled() const { return cancelled_; }
  bool CancelAllowed() const { return cancelAllowed_; }
  // Kept for the callers that set it; the bar looks the same either way here.
  bool Smooth() const { return smooth_; }

  QLabel* Image() const { return image_; }
  QLabel* TextLabel() const { return text_; }
  QProgressBar* ProgressBar() const { return bar_; }
  QPushButton* CancelButton() const { return cancel_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  friend class TvdProgressSource;
  // The source's values reach the dialog.
  void takeFromSource(bool repaint);
  // Pushes the dialog's values into the source, runs its update event and takes the values back; false
  // when the event said to stop (the dialog is then cancelled).
  bool updateFromSource();
  void cancel(bool byButton);

  QPointer<TvdProgressSource> source_;
  QMetaObject::Connection sourceGone_;
  bool cancelled_ = false;
  bool cancelAllowed_ = false;
  bool smooth_ = false;
  QLabel* image_ = nullptr;
  QLabel* text_ = nullptr;
  QProgressBar* bar_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

}  // namespace vd

// What the user sees of an unexpected exception. Exceptions that escape an event handler reach
// ApplicationHandleException (through TvdExceptionApplication's notify), exceptions of worker threads reach
// HandleThreadException, which brings them to the user-interface thread. Programming errors are reported
// silently, framework connection failures open the error-report form, anything else is reported and shown
// in the exception dialog (TExceptionDialog) with the exception reporter's report in its details. Call
// InitializeHandler at start (after installExceptionReporter) and UnInitializeHandler at the end, or when the
// session ends.
#pragma once

#include <QApplication>

#include <exception>
#include <functional>
#include <string>

#include "lib/controls/commonObjectsVisual.h"
#include "lib/integration/vdExceptionReporter.h"

class QFrame;
class QPlainTextEdit;
class QPushButton;

namespace vd {

// Put before ": Exception Dialog" to name the support topic of the dialog's Get Help button; the
// installer's main form sets it to "Vendalore Installer".
extern std::u16string supportTitle;

class TExceptionDialog : public TvdForm {
  Q_OBJECT

 public:
  explicit TExceptionDialog(QWidget* owner = nullptr);

  // The width of a report line, and the character of its separator lines.
  virtual int ReportMaxColumns() const { return 100; }
  virtual char ReportDelimiterChar() const { return '-'; }

  QPlainTextEdit* TextLabel = nullptr;    // the message
  QPushButton* OkBtn = nullptr;
  QPushButton* SendBtn = nullptr;
  QPushButton* HelpBtn = nullptr;
  QPushButton* DetailsBtn = nullptr;
  QFrame* Bevel = nullptr;
  QPlainTextEdit* DetailsMemo = nullptr;  // the report

  // Takes the exception to show: the message (ending in ".", line breaks CR LF) and, for a worker thread's
  // exception, the thread's description.
  void SetException(std::exception_ptr exception, const std::string& thread);
  std::exception_ptr Exception() const { return exception_; }
  // The message as shown, UTF-16.
  std::u16string MessageText() const;

  bool DetailsVisible() const { return detailsVisible_; }
  void SetDetailsVisible(bool visible);
  // Fills the details with the report (options 27) and enables the buttons.
  void BuildDetails();
  bool DetailsBuilt() const { return detailsBuilt_; }
  // The message, a line end, an empty line and the report.
  std::u16string ReportAsText() const;
  // Ctrl+C: the report to the clipboard, with a beep.
  void CopyReportToClipboard();

  // The buttons' work.
  void Send();
  void GetHelp();

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  std::exception_ptr exception_;
  std::string thread_;
  bool createdOnMainThread_ = true;
  bool detailsVisible_ = true;
  bool detailsBuilt_ = false;
  int collapsedHeight_ = 0;
  int expandedClientHeight_ = 266;
};

// The routing of an exception that reached the application; see the header's opening.
void ApplicationHandleException(std::exception_ptr exception);
// A worker thread's exception, shown on the user-interface thread (when the application runs; otherwise
// reported).
void HandleThreadException(std::exception_ptr exception, const std::string& threadDescription);
// Shows the exception in the dialog (reporting it and raising EAbort when the dialog cannot be shown); a
// fatal out-of-memory exception then ends the process with exit code 203.
void ShowExceptionDialog(std::exception_ptr exception, const std::string& threadDescription = {});
// Whether the exception dialog is open.
bool ExceptionDialogShowing();

// The application's box for an exception that arrives while the dialog is open.
void ShowStandardExceptionBox(std::exception_ptr exception);

// Routes exceptions that escape an event handler to ApplicationHandleException while the handler is
// installed (reports them otherwise). The program makes its application object of this class.
class TvdExceptionApplication : public QApplication {
  Q_OBJECT

 public:
  TvdExceptionApplication(int& argc, char** argv) : QApplication(argc, argv) {}
  bool notify(QObject* receiver, QEvent* event) override;
};

// Installs the application and thread handlers and the screen hooks of the reports.
void InitializeHandler();
// Removes them again.
void UnInitializeHandler();
bool HandlerInstalled();

// Ends the process at once with the code; replaceable so that tests can see the end instead of having it.
using TProcessHalt = std::function<void(int exitCode)>;
void setProcessHalt(TProcessHalt halt);

}  // namespace vd

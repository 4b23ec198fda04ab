// The error-report form: the user adds an address and a description, and Send queues an XML report with a
// log and a screenshot in the outgoing mail queue (lib/integration/ErrorReport.h). Open it through
// SendException; the exception dialog's Send button and the registration wizard do. Call
// installErrorReportScreenHooks once at start so that reports can capture the screen.
#pragma once

#include <QImage>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "lib/controls/commonObjectsVisual.h"
#include "lib/integration/ErrorReport.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace vd {

class TvdCustomAppStorage;
class TvdFormStorage;

// A screen captured with Qt, saved as JPEG by Qt's writer; the blur stands in for the design's
// FastBlur(5, 90): strong enough that no text on the screen can be read.
class TQtScreenshot : public TScreenshot {
 public:
  explicit TQtScreenshot(QImage image) : image_(std::move(image)) {}
  const QImage& Image() const { return image_; }
  void SaveAsJpeg(const std::filesystem::path& file, bool blur) override;
  static QImage Blurred(const QImage& image);

 private:
  QImage image_;
};

// Installs the screenshot hook (the primary screen, captured through Qt) and the screen data of the
// exception reports' "system" section; the empty form removes them.
void installErrorReportScreenHooks();
void uninstallErrorReportScreenHooks();

// The framework's data of this run for reports (application version, short name, run identity, debug mode).
TErrorReportApplication currentReportApplication();

class TfrmSendExceptionCustom : public TvdForm {
  Q_OBJECT

 public:
  explicit TfrmSendExceptionCustom(QWidget* owner = nullptr) : TvdForm(owner) {}
};

class TfrmSendException : public TfrmSendExceptionCustom {
  Q_OBJECT

 public:
  explicit TfrmSendException(QWidget* owner = nullptr);
  ~TfrmSendException() override;

  QLabel* lblAddress = nullptr;
  QLineEdit* edAddress = nullptr;
  QLabel* lblDescription = nullptr;
  QPlainTextEdit* mmDescription = nullptr;
  QCheckBox* cbAttachScreenshot = nullptr;
  QCheckBox* cbBlurScreenshot = nullptr;
  QPushButton* btnEditImage = nullptr;  // hidden
  QPushButton* btnSend = nullptr;
  QPushButton* btnCancel = nullptr;

  // Takes the caller's lines and prefix, empties the fields and captures the screen (after pending events
  // are processed, so that the screen shows what the user saw).
  void Prepare(const std::string& subjectPrefix, const TReportLines* exceptionLines, const TReportLines* logLines,
               TvdCustomAppStorage* storage);
  // Interactive: restores the stored address and placement and shows the form modally. Silent: the address
  // becomes the bug-report address and the report is sent at once.
  void Run(bool interactive);
  // Builds and queues the report; a report that cannot be queued is announced with its folder. Closes the
  // form with OK.
  void SendReport();

  const std::string& SubjectPrefix() const { return subjectPrefix_; }
  bool HasScreenshot() const { return screenshot_ != nullptr; }
  TvdFormStorage& FormStorage() { return *formStorage_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void setEditable(bool editable);

  std::string subjectPrefix_;
  std::optional<TReportLines> exceptionLines_;
  std::optional<TReportLines> logLines_;
  std::unique_ptr<TScreenshot> screenshot_;
  std::string screenshotError_;
  std::unique_ptr<TvdFormStorage> formStorage_;
};

// Creates the error-report form, runs it (interactive: modally) and frees it; nothing when one is already
// shown. The lists may be nullptr; the storage (nullptr: none) keeps the typed address and the placement.
void SendException(const std::string& subjectPrefix, const TReportLines* exceptionLines,
                   const TReportLines* logLines, TvdCustomAppStorage* storage, bool interactive);

}  // namespace vd

/*
 * Gathers an error report and passes it to the outgoing mail queue, and installs the hooks that
 * give reports a screenshot and the display's size. SendException makes one form for the call:
 * Prepare copies the caller's data and captures the screen while the form is still hidden, then
 * Run shows it modally or sends at once. Both ways of sending meet in SendReport, which moves the
 * capture into the report and sets the modal result. The order Prepare, then Run matters, because
 * Prepare empties the address that Run restores or fills in.
 */
#include "lib/integration/ui/ExceptSend.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QThread>
#include <QVBoxLayout>

#include <mutex>

#include "lib/common/tools.h"
#include "lib/common/ui/vdFormStorage.h"
#include "lib/common/vdDebugMode.h"
#include "lib/common/vdMM_Utils.h"
#include "lib/common/gui/StretchBitmaps.h"
#include "lib/controls/commonFunctionsVisual.h"
#include "lib/controls/vdFormPtr.h"
#include "lib/integration/SendEMails.h"
#include "platform/CodePage.h"
#include "qern/src/QERNInit.h"

namespace vd {
namespace {


// The one form that is open (none when no report is being written).
QPointer<TfrmSendException>& openForm() {
  // QPointer turns null by itself when the form is destroyed, so SendException never has to clear
  // it and a later call cannot reach a freed form.
  static QPointer<TfrmSendException> form;
  return form;
}

}  // namespace

// ---- Screen capture -------------------------------------------------------------------------------------

QImage TQtScreenshot::Blurred(const QImage& image) {
  QImage blurred = image;  // FastBlur works in place; the caller's picture stays sharp
  FastBlur(blurred, 5, 90, 0, 0, 0, 0);
  return blurred;
}

// Picks the picture for this one save and leaves image_ as captured, so the same screenshot can be
// saved sharp and blurred. Qt reports a failed save only by its result, which becomes an exception
// here.
void TQtScreenshot::SaveAsJpeg(const std::filesystem::path& file, bool blur) {
  const QImage picture = blur ? Blurred(image_) : image_;
  if (!picture.save(QString::fromStdString(file.string()), "JPG"))
    throw EWriteError("The screenshot could not be written to " + file.string());
}

void installErrorReportScreenHooks() {
  setScreenshotHook([]() -> std::unique_ptr<TScreenshot> {
    QImage shot;
    CaptureScreen(shot);
    // An empty capture becomes an exception, so the hook never returns a screenshot without
    // pixels.
    if (shot.isNull()) throw EOutOfMemory("The screen could not be captured");
    return std::make_unique<TQtScreenshot>(std::move(shot));
  });
  // Reports are built on any thread, but the screen may be asked only on the user-interface thread: other
  // threads get what it saw last.
  static std::mutex lock;
  // Static because the provider outlives this call; seen and known are written and read under
  // lock.
  static TDisplayInfo seen;
  static bool known = false;
  auto readScreen = [] {
    const QScreen* screen = QGuiApplication::primaryScreen();
    std::lock_guard guard(lock);
    // Without a primary screen the old values stay in seen, but known turns false and the provider
    // reports that it has no data.
    known = screen != nullptr;
    if (known) seen = TDisplayInfo{screen->size().width(), screen->size().height(), screen->depth()};
  };
  // The first reading is taken here, so that another thread has values even if the user-interface
  // thread never asks. Installing therefore belongs on the user-interface thread, once the
  // application object exists.
  readScreen();
  setDisplayInfoProvider([readScreen](TDisplayInfo& display) {
    const QCoreApplication* application = QCoreApplication::instance();
    if (application != nullptr && QThread::currentThread() == application->thread()) readScreen();
    // Locked only after readScreen has returned: it takes the same mutex, which is not recursive.
    std::lock_guard guard(lock);
    display = seen;
    return known;
  });
}

void uninstallErrorReportScreenHooks() {
  setScreenshotHook({});
  setDisplayInfoProvider({});
}

TErrorReportApplication currentReportApplication() {
  // Filled by position, so the order must follow the fields of TErrorReportApplication.
  const TQERNApplicationInfo& info = QERNApplication();
  return TErrorReportApplication{info.version, info.shortName, info.runIdentity, isDebugMode()};
}

// ---- The form -------------------------------------------------------------------------------------------

TfrmSendException::TfrmSendException(QWidget* owner) : TfrmSendExceptionCustom(owner) {
  setObjectName("frmSendException");
  setWindowTitle("Send Detailed Report to the Vendalore Development Team");
  auto* layout = new QVBoxLayout(this);
  lblAddress = new QLabel("Enter your E-mail address to receive feedback:", this);
  edAddress = new QLineEdit(this);
  edAddress->setObjectName("edAddress");
  lblAddress->setBuddy(edAddress);
  lblDescription = new QLabel("Please describe the situation in detail (please use ENGLISH): ", this);
  mmDescription = new QPlainTextEdit(this);
  mmDescription->setObjectName("mmDescription");
  lblDescription->setBuddy(mmDescription);
  auto* screenshot = new QGroupBox(" Screenshot", this);
  auto* screenshotLayout = new QHBoxLayout(screenshot);
  cbAttachScreenshot = new QCheckBox("Attach Screenshot", screenshot);
  cbAttachScreenshot->setChecked(true);
  cbBlurScreenshot = new QCheckBox("Blur Screenshot (protect sensitive data)", screenshot);
  btnEditImage = new QPushButton("Edit Image", screenshot);
  btnEditImage->hide();
  screenshotLayout->addWidget(cbAttachScreenshot);
  screenshotLayout->addWidget(cbBlurScreenshot);
  screenshotLayout->addWidget(btnEditImage);
  screenshotLayout->addStretch();
  auto* buttons = new QHBoxLayout;
  btnSend = new QPushButton("&Send", this);
  btnCancel = new QPushButton("Cancel", this);
  buttons->addStretch();
  buttons->addWidget(btnSend);
  buttons->addWidget(btnCancel);
  layout->addWidget(lblAddress);
  layout->addWidget(edAddress);
  layout->addWidget(lblDescription);
  // The stretch factor gives the description the spare height when the form grows.
  layout->addWidget(mmDescription, 1);
  layout->addWidget(screenshot);
  layout->addLayout(buttons);
  resize(520, 400);

  connect(btnSend, &QPushButton::clicked, this, [this] { SendReport(); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
  // Qt tells the main Return key from the keypad's Enter, so each gets a shortcut. The widget
  // context limits both to the description having the focus; Return alone still starts a new line
  // there.
  auto* sendKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), mmDescription);
  sendKey->setContext(Qt::WidgetShortcut);
  connect(sendKey, &QShortcut::activated, this, [this] { SendReport(); });
  auto* sendKeyPad = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Enter), mmDescription);
  sendKeyPad->setContext(Qt::WidgetShortcut);
  connect(sendKeyPad, &QShortcut::activated, this, [this] { SendReport(); });

  formStorage_ = std::make_unique<TvdFormStorage>(this);
  formStorage_->SetAppStoragePath(u"ExceptionReport\\");
  TTntStringList stored;
  // Spelled with the object name set above, so the two change together. The description is not
  // listed.
  stored.Add(u"edAddress.text");
  formStorage_->SetStoredProps(stored);
}

// Defined here because the header only declares TvdFormStorage, and the unique_ptr needs the
// complete type to delete it.
TfrmSendException::~TfrmSendException() = default;

void TfrmSendException::Prepare(const std::string& subjectPrefix, const TReportLines* exceptionLines,
                                const TReportLines* logLines, TvdCustomAppStorage* storage) {
  // The first storage given stays; one passed to a later Prepare is ignored.
  if (formStorage_->AppStorage() == nullptr && storage != nullptr) formStorage_->SetAppStorage(storage);
  edAddress->clear();
  mmDescription->clear();
  subjectPrefix_ = subjectPrefix;
  // Copied, so the caller's lists need not outlive the call. No list stays distinct from an empty
  // one.
  exceptionLines_ = exceptionLines != nullptr ? std::optional<TReportLines>(*exceptionLines) : std::nullopt;
  logLines_ = logLines != nullptr ? std::optional<TReportLines>(*logLines) : std::nullopt;
  // The screen as the user saw it, before this form is shown.
  QCoreApplication::processEvents();
  try {
    screenshot_ = takeScreenshot(screenshotError_);
  } catch (const EOutOfMemoryFatal&) {
    throw;
  } catch (...) {
    // When the capture throws, the assignment does not happen, so a picture from an earlier
    // Prepare has to be dropped here. The report then goes out without one.
    screenshot_.reset();
  }
}

void TfrmSendException::Run(bool interactive) {
  if (interactive) {
    // Has to follow Prepare, which cleared the address field.
    formStorage_->RestoreFormPlacement();
    ShowModal();
  } else {
    // This path never shows the form, so hideEvent does not run and the bug-report address does
    // not replace the user's stored one.
    edAddress->setText(QString::fromStdString(BugReportAddress()));
    SendReport();
  }
}

void TfrmSendException::setEditable(bool editable) {
  edAddress->setReadOnly(!editable);
  mmDescription->setReadOnly(!editable);
  cbAttachScreenshot->setEnabled(editable);
}

void TfrmSendException::SendReport() {
  setEditable(false);
  TErrorReport report;
  report.subjectPrefix = subjectPrefix_;
  report.exceptionLines = exceptionLines_;
  report.logLines = logLines_;
  report.typedAddress = edAddress->text().toStdU16String();
  report.description = mmDescription->toPlainText().toStdU16String();
  report.attachScreenshot = cbAttachScreenshot->isChecked();
  report.blurScreenshot = cbBlurScreenshot->isChecked();
  // Moved, not copied: HasScreenshot is false from here on, and another capture needs another
  // Prepare.
  report.screenshot = std::move(screenshot_);
  report.screenshotError = screenshotError_;
  try {
    TMailSendingManager* manager = MailSendingManager();
    // Thrown as the queue's own error, so that both failures end in the one message below; the
    // folder is empty in this case.
    if (manager == nullptr) throw EErrorReportNotQueued("The outgoing mail queue is not running.", {});
    queueErrorReport(*manager, report, currentReportApplication());
  } catch (const EErrorReportNotQueued& error) {
    errorMessage("integration.sendReportFailed",
                 u"ERROR on sending: " + platform::toWide(error.what(), platform::CP_UTF8) +
                     u"\r\nError is stored at: " + error.Folder().u16string());
  }
  setEditable(true);
  // Also reached after the failure message, so mrOk does not tell the caller that the report was
  // queued.
  SetModalResult(mrOk);
}

void TfrmSendException::showEvent(QShowEvent* event) {
  TfrmSendExceptionCustom::showEvent(event);
  mmDescription->setFocus();
}

void TfrmSendException::hideEvent(QHideEvent* event) {
  // Send and Cancel both end by hiding the form, so the address and placement are kept either way.
  formStorage_->SaveFormPlacement();
  screenshot_.reset();
  TfrmSendExceptionCustom::hideEvent(event);
}

void SendException(const std::string& subjectPrefix, const TReportLines* exceptionLines,
                   const TReportLines* logLines, TvdCustomAppStorage* storage, bool interactive) {
  // The modal form runs an event loop, from which another error can lead back here. That second
  // report is dropped, interactive or not.
  if (openForm() && openForm()->isVisible()) return;
  const TvdFormPtr<TfrmSendException> form = vdMakeForm<TfrmSendException>(QApplication::activeWindow());
  openForm() = form.get();
  form->Prepare(subjectPrefix, exceptionLines, logLines, storage);
  form->Run(interactive);
}

}  // namespace vd

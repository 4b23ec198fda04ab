// The fixture of the exception dialog's and the error-report form's tests: a sandbox with the exception
// reporter and the handlers installed, scripted answers to the program's questions, a mail queue that keeps
// its messages (no way of delivery open) so that the test can read them, and a watcher that acts on each
// modal window as it opens.
#pragma once

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/common/commonFunctions.h"
#include "lib/common/configuration.h"
#include "lib/common/vdScriptedQuestions.h"
#include "lib/integration/SendEMails.h"
#include "lib/integration/ui/ExceptDlg.h"
#include "tests/lib/integration/IntegrationSandbox.h"

namespace vd::test {

struct ReportFileSeen {
  std::string name;
  std::string stack;
  std::string visible;
};

class ReportUiTest : public IntegrationSandbox {
 protected:
  void SetUp() override {
    IntegrationSandbox::SetUp();
    setConf(kConfBugReportAddress, u"bugs@example.com");
    setConf(kConfReporterAddress, u"reporter@example.com");
    installExceptionReporter();
    InitializeHandler();
    questions_ = std::make_shared<TScriptedQuestionHandler>();
    scope_.emplace(questions_);
    manager_ = std::make_unique<TMailSendingManager>((root() / "work" / "mailTransfer" / "sendReport-").u16string(),
                                                     "127.0.0.1:1");
    manager_->SetWayOptions(0);
  }
  void TearDown() override {
    stopWatching();
    manager_.reset();
    scope_.reset();
    UnInitializeHandler();
    uninstallExceptionReporter();
    IntegrationSandbox::TearDown();
  }

  // Calls `act` with every modal window that opens, once per window, until stopWatching.
  void watchModals(std::function<void(QWidget& window)> act) {
    stopWatching();
    watcher_ = std::make_unique<QTimer>();
    watcher_->setInterval(10);
    QObject::connect(watcher_.get(), &QTimer::timeout, [this, act] {
      QWidget* window = QApplication::activeModalWidget();
      if (window == nullptr || window == lastSeen_) return;
      lastSeen_ = window;
      // Acted on from a timer of its own: a window that the act opens modally keeps this watcher running
      // (a timer does not fire again while its own handler runs).
      QTimer::singleShot(0, window, [act, seen = QPointer<QWidget>(window)] {
        if (seen) act(*seen);
      });
    });
    watcher_->start();
  }
  void stopWatching() {
    watcher_.reset();
    lastSeen_ = nullptr;
  }

  // Runs the event loop until the condition holds (false after the timeout).
  static bool processUntil(const std::function<bool()>& condition, int timeoutMs = 10000) {
    return QTest::qWaitFor(condition, timeoutMs);
  }

  static std::vector<ReportFileSeen> reportFiles() {
    std::vector<ReportFileSeen> files;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(GetTempPath()))) {
      if (entry.path().filename().string().rfind("vdExcp_", 0) != 0) continue;
      pugi::xml_document document;
      EXPECT_TRUE(document.load_file(entry.path().c_str()));
      files.push_back({document.child("vdeName").text().get(), document.child("vdeStack").text().get(),
                       document.child("vdeVisible").text().get()});
    }
    return files;
  }
  static void removeReportFiles() {
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(GetTempPath()))) {
      if (entry.path().filename().string().rfind("vdExcp_", 0) == 0) std::filesystem::remove(entry.path());
    }
  }

  // The folders of the queued messages.
  std::vector<std::filesystem::path> queuedFolders() const {
    std::vector<std::filesystem::path> folders;
    const auto queue = root() / "work" / "mailTransfer";
    if (!std::filesystem::exists(queue)) return folders;
    for (const auto& entry : std::filesystem::directory_iterator(queue)) folders.push_back(entry.path());
    return folders;
  }

  std::shared_ptr<TScriptedQuestionHandler> questions_;
  std::optional<TQuestionHandlerScope> scope_;
  std::unique_ptr<TMailSendingManager> manager_;

 private:
  std::unique_ptr<QTimer> watcher_;
  QPointer<QWidget> lastSeen_;  // null once that window is gone, so a new one at its address counts
};

}  // namespace vd::test

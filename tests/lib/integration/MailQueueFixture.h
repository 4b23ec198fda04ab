// The fixture of the mail queue's tests: a sandbox, an SMTP sink and an HTTP stub on loopback, the report
// settings pointing at them, a manager over a queue folder in the sandbox with short retry back-offs, and
// helpers to wait for the sending thread and to read what arrived.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "lib/common/configuration.h"
#include "lib/integration/SendEMails.h"
#include "platform/CodePage.h"
#include "tests/lib/integration/IntegrationSandbox.h"
#include "tests/lib/integration/MailTestServers.h"

namespace vd::test {

class MailQueueTest : public IntegrationSandbox {
 protected:
  static constexpr const char* kBugs = "bugs@example.com";

  void SetUp() override {
    IntegrationSandbox::SetUp();
    ASSERT_TRUE(sink_.listening());
    ASSERT_TRUE(stub_.listening());
    setConf(kConfBugReportAddress, u"bugs@example.com");
    setConf(kConfReporterAddress, u"reporter@example.com");
    setConf(kConfReportUploadURL, platform::toWide(stub_.url("/user_reports_upload.php")));
  }
  void TearDown() override {
    manager_.reset();
    IntegrationSandbox::TearDown();
  }

  std::u16string prefix() const { return (root() / "work" / "mailTransfer" / "sendReport-").u16string(); }
  std::string smtpServer() const { return "127.0.0.1:" + std::to_string(sink_.port()); }

  // A manager over the sandbox's queue folder that retries after 20, 40, 80 ... at most 200 ms.
  TMailSendingManager& startManager(uint8_t ways = mwUpload | mwSMTP) {
    manager_ = std::make_unique<TMailSendingManager>(prefix(), smtpServer());
    manager_->SetWayOptions(ways);
    TMailRetryPolicy fast;
    fast.firstDelay = std::chrono::milliseconds(20);
    fast.maxDelay = std::chrono::milliseconds(200);
    manager_->SetRetryPolicy(fast);
    return *manager_;
  }

  static bool waitUntil(const std::function<bool()>& condition,
                        std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  // Runs python3 with the script and the file as its argument; nullopt when there is no python3.
  static std::optional<std::string> runPython(const std::string& script, const std::filesystem::path& file) {
    if (std::system("command -v python3 >/dev/null 2>&1") != 0) return std::nullopt;
    const std::filesystem::path scriptFile = file.parent_path() / "check.py";
    std::ofstream(scriptFile) << script;
    const std::string command = "python3 '" + scriptFile.string() + "' '" + file.string() + "' 2>&1";
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
      char chunk[4096];
      size_t got;
      while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, got);
      ::pclose(pipe);
    }
    return output;
  }

  SmtpSink sink_;
  HttpStub stub_;
  std::unique_ptr<TMailSendingManager> manager_;
};

}  // namespace vd::test

#include "tests/lib/controls/TestDesktop.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTest>

namespace vd::test {
namespace {

constexpr int kReadyTimeoutMs = 20000;

}  // namespace

bool TDesktopProgram::Start(const QString& program, const QStringList& arguments,
                            const QProcessEnvironment& environment, QString& error) {
  Stop();
  const QString path = QStandardPaths::findExecutable(program);
  if (path.isEmpty()) {
    error = program + " is not installed (tools/deps.sh installs it)";
    return false;
  }
  process_ = std::make_unique<QProcess>();
  process_->setProcessEnvironment(environment);
  process_->setProcessChannelMode(QProcess::SeparateChannels);
  process_->start(path, arguments);
  if (!process_->waitForStarted(kReadyTimeoutMs)) {
    error = program + " did not start: " + process_->errorString();
    process_.reset();
    return false;
  }
  return true;
}

void TDesktopProgram::Stop() {
  if (process_ == nullptr) return;
  if (process_->state() != QProcess::NotRunning) {
    process_->terminate();  // SIGTERM to this process id only
    if (!process_->waitForFinished(5000)) {
      process_->kill();
      process_->waitForFinished(5000);
    }
  }
  process_.reset();
}

bool TTestDesktop::Start() {
  if (!folder_.isValid()) {
    error_ = "no folder for the desktop: " + folder_.errorString();
    return false;
  }
  home_ = folder_.path();
  for (const char* sub : {"config", "cache", "data", "runtime"}) QDir().mkpath(home_ + "/" + sub);
  QFile::setPermissions(home_ + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

  // The server writes the display number it chose to the descriptor given (here its output) once it accepts
  // connections.
  if (!server_.Start("Xvfb", {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"},
                     QProcessEnvironment::systemEnvironment(), error_)) {
    return false;
  }
  QProcess* server = server_.Process();
  QElapsedTimer waited;
  waited.start();
  while (!server->canReadLine() && server->state() == QProcess::Running && waited.elapsed() < kReadyTimeoutMs) {
    server->waitForReadyRead(200);
  }
  const QString number = QString::fromLatin1(server->readLine()).trimmed();
  if (number.isEmpty()) {
    error_ = "Xvfb gave no display number: " + QString::fromLocal8Bit(server->readAllStandardError());
    return false;
  }
  display_ = ":" + number;

  // The window manager runs its start-up command once it manages the screen.
  const QString ready = home_ + "/window-manager-ready";
  if (!windowManager_.Start("openbox", {"--sm-disable", "--startup", "touch " + ready}, Environment(), error_)) {
    return false;
  }
  if (!QTest::qWaitFor([&] { return QFile::exists(ready) || !windowManager_.Running(); }, kReadyTimeoutMs) ||
      !QFile::exists(ready)) {
    error_ = "openbox did not start: " + QString::fromLocal8Bit(windowManager_.Process()->readAllStandardError());
    return false;
  }
  return true;
}

QProcessEnvironment TTestDesktop::Environment() const {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("DISPLAY", display_);
  environment.insert("QT_QPA_PLATFORM", "xcb");
  environment.remove("WAYLAND_DISPLAY");
  // No session bus: nothing is started for one, and no notification service of the machine's own desktop
  // stands in for the test's notification area.
  environment.insert("DBUS_SESSION_BUS_ADDRESS", "disabled:");
  environment.insert("XDG_CONFIG_HOME", home_ + "/config");
  environment.insert("XDG_CACHE_HOME", home_ + "/cache");
  environment.insert("XDG_DATA_HOME", home_ + "/data");
  environment.insert("XDG_RUNTIME_DIR", home_ + "/runtime");
  return environment;
}

bool TTestNotificationArea::Start() {
  if (!program_.Start("trayer",
                      {"--edge", "bottom", "--align", "right", "--widthtype", "pixel", "--width", "96", "--height",
                       "24", "--SetDockType", "true", "--SetPartialStrut", "true", "--transparent", "false"},
                      QProcessEnvironment::systemEnvironment(), error_)) {
    return false;
  }
  if (!QTest::qWaitFor([&] { return QSystemTrayIcon::isSystemTrayAvailable() || !program_.Running(); },
                       kReadyTimeoutMs) ||
      !program_.Running()) {
    error_ = "trayer did not start: " + QString::fromLocal8Bit(program_.Process()->readAllStandardError());
    return false;
  }
  return true;
}

bool RunXdotool(const QStringList& arguments) {
  QProcess xdotool;
  xdotool.start(QStandardPaths::findExecutable("xdotool"), arguments);
  return xdotool.waitForFinished(10000) && xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
}

}  // namespace vd::test

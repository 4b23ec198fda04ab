// A desktop of its own for a test that needs a real window system where CI has no display: an X server in
// memory (Xvfb, on a display number it picks free itself, so that tests running at once each have theirs), a
// window manager (openbox) and, when asked, a notification area (trayer). Each runs as a child process that
// is ended by its process id when its owner goes. The programs' settings and caches stay in the test's
// temporary folder.
#pragma once

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace vd::test {

// One child program, ended (asked first, then killed) when this goes.
class TDesktopProgram {
 public:
  TDesktopProgram() = default;
  TDesktopProgram(const TDesktopProgram&) = delete;
  TDesktopProgram& operator=(const TDesktopProgram&) = delete;
  ~TDesktopProgram() { Stop(); }

  // False with the reason in error when the program could not be started.
  bool Start(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
             QString& error);
  void Stop();
  bool Running() const { return process_ != nullptr && process_->state() == QProcess::Running; }
  QProcess* Process() const { return process_.get(); }

 private:
  std::unique_ptr<QProcess> process_;
};

class TTestDesktop {
 public:
  // Starts the X server and the window manager and waits until both are ready; see Error() when not.
  bool Start();
  const QString& Error() const { return error_; }
  // ":N".
  const QString& Display() const { return display_; }
  // The system's environment for programs on this desktop: its display, Qt's X11 platform, and the desktop
  // programs' settings and caches in the test's temporary folder.
  QProcessEnvironment Environment() const;

 private:
  QString error_;
  QString display_;
  QString home_;
  QTemporaryDir folder_{QDir::tempPath() + "/desktop-XXXXXX"};
  TDesktopProgram server_;
  TDesktopProgram windowManager_;
};

// A notification area docked at the bottom right of the screen of the environment's display (DISPLAY), as a
// desktop's panel would have it: it takes the strip it stands on out of the work area.
class TTestNotificationArea {
 public:
  // Starts it and waits until the screen has a notification area; see Error() when not.
  bool Start();
  void Stop() { program_.Stop(); }
  const QString& Error() const { return error_; }

 private:
  QString error_;
  TDesktopProgram program_;
};

// Runs xdotool on the environment's display with the arguments and waits for it; false when it failed.
bool RunXdotool(const QStringList& arguments);

}  // namespace vd::test

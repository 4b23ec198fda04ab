// A desktop of a benchmark's own, as a person has one: an X server in memory (Xvfb, 1280x1024, on a display
// number it picks free itself) and a window manager (openbox), each a child process ended by its process id when
// the desktop goes (or with the benchmark, however it ends). Start it before the QApplication: it sets DISPLAY and QT_QPA_PLATFORM=xcb for this process.
// Keys come through the X server as a person's do (TypeKeys: xdotool, another child process).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <xcb/xcb.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace vd::bench {

// One child program, ended (asked first, then killed) when this goes.
class TChildProgram {
 public:
  TChildProgram() = default;
  TChildProgram(const TChildProgram&) = delete;
  TChildProgram& operator=(const TChildProgram&) = delete;
  ~TChildProgram() { Stop(); }

  // `outputFd`, when not -1, becomes the program's descriptor `asFd`. The program's output goes nowhere (it
  // would hold the benchmark's own open after the benchmark), and it is ended when the benchmark ends, however
  // that comes.
  bool Start(std::vector<std::string> arguments, int outputFd = -1, int asFd = -1) {
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(127);
      const int nowhere = open("/dev/null", O_RDWR);
      dup2(nowhere, STDIN_FILENO);
      dup2(nowhere, STDOUT_FILENO);
      dup2(nowhere, STDERR_FILENO);
      if (outputFd >= 0 && outputFd != asFd) dup2(outputFd, asFd);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    return true;
  }
  // Whether it has ended (reaped then).
  bool Ended() {
    if (pid_ <= 0) return true;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
    pid_ = -1;
    return true;
  }
  void Wait() {
    if (pid_ <= 0) return;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 100 && !Ended(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      Wait();
    }
  }

 private:
  pid_t pid_ = -1;
};

class TBenchDesktop {
 public:
  TBenchDesktop() = default;
  TBenchDesktop(const TBenchDesktop&) = delete;
  TBenchDesktop& operator=(const TBenchDesktop&) = delete;
  // The window manager first, then the server.
  ~TBenchDesktop() {
    windowManager_.Stop();
    server_.Stop();
  }

  // Starts the server and the window manager and waits until the window manager manages the screen; false with
  // the reason in `error` when not.
  bool Start(std::string& error) {
    // The server writes the display number it chose to the descriptor given once it accepts connections.
    int fds[2];
    if (pipe(fds) != 0) return fail(error, "no pipe for Xvfb's display number");
    const bool started = server_.Start({"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten",
                                        "tcp", "-noreset"},
                                       fds[1], 3);
    close(fds[1]);
    std::string number;
    char c = 0;
    while (started && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) return fail(error, "Xvfb did not start (is it installed?)");
    display_ = ":" + number;
    setenv("DISPLAY", display_.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    unsetenv("WAYLAND_DISPLAY");
    if (!windowManager_.Start({"openbox", "--sm-disable"})) return fail(error, "openbox did not start");
    for (int i = 0; i < 500; ++i) {
      if (windowManaged()) return true;
      if (windowManager_.Ended()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return fail(error, "openbox does not manage the screen");
  }

  const std::string& Display() const { return display_; }

  // Types `text` (letters) into the focused window, `delayMs` from one key to the next, through the X server's
  // test extension; the program runs beside the caller, who waits for it with Wait().
  static bool TypeKeys(TChildProgram& typist, const std::string& text, int delayMs) {
    return typist.Start({"xdotool", "type", "--delay", std::to_string(delayMs), text});
  }

 private:
  static bool fail(std::string& error, const char* why) {
    error = why;
    return false;
  }

  // Whether a window manager has announced itself on the root window.
  bool windowManaged() const {
    xcb_connection_t* connection = xcb_connect(display_.c_str(), nullptr);
    bool managed = false;
    if (xcb_connection_has_error(connection) == 0) {
      const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
      const char* name = "_NET_SUPPORTING_WM_CHECK";
      xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
          connection, xcb_intern_atom(connection, 1, static_cast<uint16_t>(strlen(name)), name), nullptr);
      if (atom && atom->atom != XCB_ATOM_NONE) {
        xcb_get_property_reply_t* property = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
        managed = property && xcb_get_property_value_length(property) > 0;
        free(property);
      }
      free(atom);
    }
    xcb_disconnect(connection);
    return managed;
  }

  TChildProgram server_;
  TChildProgram windowManager_;
  std::string display_;
};

}  // namespace vd::bench

// The framework's proxy login window, set up for the installer's run: make one TProxyLoginWindow at start and
// keep it for as long as the program runs, so that a connect the proxy refuses asks the person for a login.
// The installer's windows (installer/ui) reach the framework through installer/update; this is their door to
// its windows.
#pragma once

namespace vd {

class TProxyLoginWindow {
 public:
  TProxyLoginWindow();
  ~TProxyLoginWindow();
  TProxyLoginWindow(const TProxyLoginWindow&) = delete;
  TProxyLoginWindow& operator=(const TProxyLoginWindow&) = delete;
};

}  // namespace vd

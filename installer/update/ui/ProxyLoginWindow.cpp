/*
 * Ties the registration of the framework's proxy password form to the object's lifetime.
 */
#include "installer/update/ui/ProxyLoginWindow.h"

#include "qern/src/ui/QERNProxyPasswordForm.h"

namespace vd {

TProxyLoginWindow::TProxyLoginWindow() { registerQERNProxyPasswordForm(); }

TProxyLoginWindow::~TProxyLoginWindow() { unregisterQERNProxyPasswordForm(); }

}  // namespace vd

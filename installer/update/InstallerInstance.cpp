/*
 * Claims the single-instance mutex and relays the framework's broadcast to a handler; the claim
 * rests on mutex_ staying alive as a member, and the destructor ends listening before the members
 * go.
 */
#include "installer/update/InstallerInstance.h"

#include "lib/common/vdDateUtils.h"
#include "lib/integration/jewishTime.h"
#include "platform/NamedMutex.h"
#include "platform/WindowMessages.h"
#include "qern/src/QERNInit.h"

namespace vd {

TInstallerInstance::TInstallerInstance() = default;

TInstallerInstance::~TInstallerInstance() { stopListening(); }

bool TInstallerInstance::take() {
  mutex_ = std::make_unique<platform::NamedMutex>(platform::NamedMutex::create(kInstallerMutexName));
  // A mutex that could not be opened counts like one already held: the broadcast goes out and the
  // answer is false.
  if (mutex_->isOpen() && !mutex_->alreadyExisted()) {
    setDaylightSavingToRegistry(Now());
    return true;
  }
  // The first instance shows itself; this one goes without being seen.
  mutex_.reset();
  sendMessageToProcesses(1, 0);
  return false;
}

void TInstallerInstance::listen(std::function<void(std::uintptr_t wParam, std::intptr_t lParam)> handler) {
  listener_ = std::make_unique<platform::MessageListener>(
      [handler = std::move(handler)](const platform::WindowMessage& message) {
        // The test for zero keeps a framework message number of 0 from matching null messages.
        if (message.message == 0 || message.message != QERNFrameworkMessage()) return;
        handler(message.wParam, message.lParam);
      });
}

void TInstallerInstance::stopListening() { listener_.reset(); }

}  // namespace vd

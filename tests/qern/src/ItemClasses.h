// The framework's communication item classes for the tests: registered once for the whole test program, as
// the framework registers them once at its start (registerComItemClass refuses a name it has), so that the test
// groups that need them pass in any order, each in a process of its own or all in one.
#pragma once

#include "qern/src/QERNCommunicationItems.h"
#include "qern/src/QERNTimeSynchronize.h"
#include "qern/src/QERNTransactionExecCom.h"
#include "qern/src/QERNTransactionLists.h"

namespace vd::test {

inline void registerItemClassesOnce() {
  static const bool registered = [] {
    QERNRegisterCommunicationItemClasses();
    QERNRegisterTransactionItemClasses();
    QERNRegisterTransactionExecCom();
    QERNRegisterTimeSynchronize();
    return true;
  }();
  (void)registered;
}

}  // namespace vd::test

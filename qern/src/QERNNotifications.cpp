/*
 * Ties each notification's registration to its lifetime: constructors enter it in the registries
 * and destructors take it out. A TQERNLock registers after its base has, so it leaves the lock
 * registry first and the notificator registry last.
 */
#include "qern/src/QERNNotifications.h"

#include "qern/src/QERNExceptionReports.h"
#include "qern/src/QERNGarbageCollection.h"

namespace vd {

TQERNNotify::TQERNNotify() { QERNNotificatorRegistry().add(this); }

TQERNNotify::~TQERNNotify() {
  // An exception that escaped a destructor would end the process, so a failed removal is only
  // reported.
  try {
    QERNNotificatorRegistry().remove(this);
  } catch (const std::exception& e) {
    QERNreportException(e, nullptr, false);
  }
}

bool TQERNNotify::checkRegistered() const { return QERNNotificatorRegistry().check(this); }

TQERNLock::TQERNLock(std::string tableName, TChainItem* whereChain, std::uint16_t lockMode, std::uint16_t lockOwnerId)
    : tableName(std::move(tableName)), lockMode(lockMode), lockOwnerId(lockOwnerId) {
  QERNLockRegistry().add(this);
  setWhereChain(whereChain);
}

TQERNLock::~TQERNLock() {
  releaseAndNil(whereChain_);
  try {
    QERNLockRegistry().remove(this);
  } catch (const std::exception& e) {
    QERNreportException(e, nullptr, false);
  }
}

void TQERNLock::setWhereChain(TChainItem* chain) {
  if (chain == whereChain_) return;
  // The new chain is referenced before the old one is released, since the old one may hold the
  // last reference that keeps the new one alive.
  addRef(chain);
  releaseAndNil(whereChain_);
  whereChain_ = chain;
}

TQERNUpdate::TQERNUpdate(std::string tableName, TChainItem* whereChain, TChainItem* valuesChain,
                         TChainItem* oldValues, TChainItem* extraChain)
    : tableName(std::move(tableName)), chains_{whereChain, valuesChain, oldValues, extraChain} {
  for (TChainItem* chain : chains_) addRef(chain);
}

TQERNUpdate::~TQERNUpdate() {
  for (TChainItem*& chain : chains_) releaseAndNil(chain);
}

}  // namespace vd

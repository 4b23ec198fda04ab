// The notifications that transactions leave with the client's database object: a TQERNLock for every lock
// the server granted (kept in the owner's lock list until released) and a TQERNUpdate for every change the
// local cache must hear about (a refused change puts the old values back). Both are registered in the
// "Notificator" registry for their whole life, locks also in "Lock", so that holders can check them.
#pragma once

#include <cstdint>
#include <string>

#include "qern/src/QERNCriteria.h"
#include "qern/src/QERNObjects.h"

namespace vd {

class TQERNNotify : public TQERNObject {
 public:
  TQERNNotify();
  ~TQERNNotify() override;

  // Whether the notification is still registered (QERNNotificatorRegistry().check).
  virtual bool checkRegistered() const;
};

class TQERNLock : public TQERNNotify {
 public:
  // Takes a reference on the where chain (may be nil).
  TQERNLock(std::string tableName, TChainItem* whereChain, std::uint16_t lockMode, std::uint16_t lockOwnerId);
  ~TQERNLock() override;

  // Gives up the old chain's reference and takes one on the new one.
  void setWhereChain(TChainItem* chain);
  TChainItem* whereChain() const { return whereChain_; }

  std::int32_t lockId = -1;  // from the server; negative until it answered
  std::string tableName;
  std::uint16_t lockMode = 0;
  std::uint16_t lockOwnerId = 0;
  // The local id of the transaction that asked for the lock (-1 outside one).
  std::int32_t transactionId = -1;

 private:
  TChainItem* whereChain_ = nullptr;
};

class TQERNUpdate : public TQERNNotify {
 public:
  // Takes a reference on each chain given (any may be nil).
  TQERNUpdate(std::string tableName, TChainItem* whereChain, TChainItem* valuesChain, TChainItem* oldValues = nullptr,
              TChainItem* extraChain = nullptr);
  ~TQERNUpdate() override;

  TChainItem* whereChain() const { return chains_[0]; }
  TChainItem* valuesChain() const { return chains_[1]; }
  TChainItem* oldValues() const { return chains_[2]; }
  TChainItem* extraChain() const { return chains_[3]; }

  std::string tableName;
  std::int32_t changeId = -1;
  std::int32_t rowId = -1;
  bool fromTransaction = false;  // made from a transaction's feedback
  bool keyChange = false;        // the record's key changed

 private:
  TChainItem* chains_[4] = {nullptr, nullptr, nullptr, nullptr};
};

}  // namespace vd

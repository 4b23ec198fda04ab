// A transaction on its way to the server: the items of one committed TQERNTransaction, sent as one list
// ("CREATETR" or "STARTTR", the items' requests, "FINISHTR" or "STOPTR") with the server's feedback for
// every item. An offline list waits in the owner's queue; its transaction file in the "query" folder holds
// the list and its items, written whole before it is queued, so that it survives the program's end or a
// crash and is sent when the connection returns.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "qern/src/QERNCommunicationItems.h"
#include "qern/src/QERNDataLayer.h"
#include "qern/src/QERNTransactionItems.h"

namespace vd {

inline constexpr const char* SQERNTransactionExists = "QERN: Transaction with local ID ";
inline constexpr const char* SQERNUpdatesAreNil = "QERN: Updates are nil";
inline constexpr const char* SQERNIncorrectItemCount = "QERN: Incorrect count of items from the transaction. We have ";
inline constexpr const char* SQERNReleaseUnsent =
    "QERN: Trying to release item which wasn't transfered to server with exception:";
inline constexpr const char* SQERNDamagedTransactionFile = "QERN: Damaged transaction file ";
// The ending of transaction files.
inline constexpr const char* kQERNTransactionFileExt = ".vdtr";

class TQERNCommunicationTransactionList : public TQERNCommunicationItem {
 public:
  // An empty list, for reading from storage.
  explicit TQERNCommunicationTransactionList(TQERNDatabaseOwner* owner);
  // Takes the items (each told that this list holds it).
  TQERNCommunicationTransactionList(TQERNDatabaseOwner* owner, std::string fileName, bool online, bool finish,
                                    bool createOnServer, std::unique_ptr<TQERNTransactionItemList> items,
                                    std::int32_t localTransactionId);
  // Deletes the transaction file once the list was sent (an unsent list keeps it, to be sent later), then
  // frees the items (deferred for one being sent).
  ~TQERNCommunicationTransactionList() override;

  static std::string getItemClassName() { return "transaction"; }
  std::string itemClassName() const override { return getItemClassName(); }
  // The class name; with a debug log, "TR " + item id + " " + each item's description goes there.
  std::string getItemName() override;
  // False for a list never sent (counted and reported).
  bool isValid() override;

  // Without items and without finish: done, nothing sent. Otherwise "CREATETR" (mapping the returned id)
  // or "STARTTR" + the server id (word), every item's request, "FINISHTR" or "STOPTR" and true, then the
  // feedback. A refusal with a matching count raises the server's text (QERNServerException) and keeps the
  // line; a count that does not match the items drops the line and raises SQERNIncorrectItemCount.
  void sendOnline(TQERNDatabaseOwner* owner, TQERNConnectorDatabase& connector) override;
  std::int32_t getLocalTransactionId() override { return localTransactionId; }
  // The local id, createOnServer, finish, the file's name without folder.
  void writeToStorage(TQERNConnectorDatabase& connector) override;
  // The same; the name is taken only when data remains, in the "query" folder, and only when that file exists.
  void readFromStorage(TQERNConnectorDatabase& connector) override;
  // A copy of the transaction file in the "failed" folder (under its name, or a random number below
  // 10,000,000, "-" and its name while that exists); its path, empty without a file.
  std::string saveFailedCopy() override;
  bool getSubItems(std::vector<TQERNCommunicationItem*>& items) override;
  void addSubItem(TQERNCommunicationItem* item) override;
  bool isQueueable() override { return !online; }
  // Online lists: the current transaction ends with commit, then every item is applied locally and takes
  // the server's values. Then every item hears of the acceptance.
  void onAccepted(TQERNDatabaseOwner* owner) override;
  // Online lists: every item is undone locally and the current transaction rolls back; offline lists give
  // the error text to the progress object. Then every item hears of the refusal.
  void onRejected(TQERNDatabaseOwner* owner) override;

  TQERNTransactionItemList& items() { return *items_; }

  bool createOnServer = false;
  bool finish = false;
  std::int32_t answeredCount = 0;
  std::int32_t serverTransactionId = -1;
  std::int32_t localTransactionId = -1;
  // The transaction file (full path); empty for none.
  std::string fileName;
  bool cancelRequested = false;
  bool sent = false;
  TQERNTransactionProgress* progress = nullptr;

 private:
  void progressStep();

  std::unique_ptr<TQERNTransactionItemList> items_;
};

// Writes the list and its items (with their sub-items) into its transaction file in the "query" folder,
// atomically: a new file that takes the name only when it is whole. A list without a file name gets a new
// one that sorts after every file written before it. Raises QERNException when the file cannot be written.
void saveTransactionFile(TQERNCommunicationTransactionList& list);
// Reads a transaction file back into a list with its items, for the owner; raises QERNException
// SQERNDamagedTransactionFile + path for a file that is not whole.
std::unique_ptr<TQERNCommunicationTransactionList> loadTransactionFile(TQERNDatabaseOwner* owner,
                                                                       const std::filesystem::path& file);
// The transaction files of the "query" folder in the order they were written.
std::vector<std::filesystem::path> listTransactionFiles(const TQERNConnectorPool* pool);

// Registers the transaction list, the lock, the unlock and the update (at start, once).
void QERNRegisterTransactionItemClasses();

}  // namespace vd

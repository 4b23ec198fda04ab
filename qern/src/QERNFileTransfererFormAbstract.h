// The framework's door to the file-transfer manager window: the framework knows the window only through this
// interface, makes it through the process-wide window class (a factory the program registers at start) and
// reaches the one open window through the process-wide instance. A program that never opens the window
// (the installer) leaves the instance empty.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vd {

class TQERNConnectorPool;
class TQERNDatabaseOwner;

class TQERNFileTransfererFormAbstract {
 public:
  virtual ~TQERNFileTransfererFormAbstract() = default;

  // The connection is back: every paused or failed transfer is queued again.
  virtual void becomeOnline() = 0;
  // The window is about to go: the process-wide instance forgets it.
  virtual void prepareDestroying() = 0;
  // Writes the queue file (or deletes it when nothing is queued).
  virtual void saveTransfers() = 0;
  virtual void cancelTransfers() = 0;
  // Whether the stored copy of the server file is there and valid (expectedSize -1: any size; 0: the size
  // the local database knows).
  virtual bool hasFileLocaly(const std::string& serverName, std::int64_t expectedSize) = 0;
  // Queues an upload of the user's file to the server name; the record's "sha1" and "size" follow it.
  virtual void uploadFileFromThread(const std::string& recordServerId, const std::string& serverName,
                                    const std::string& recordId, const std::string& recordTable,
                                    const std::u16string& originalFileName) = 0;
  // The index of the file type's icon (with one of the overlays 0..5) in the window's icon lists.
  virtual int getImageIndex(const std::u16string& fileName, int overlay) = 0;
  // Binds the window to the pool and the database, makes the transfer folder and loads the queue.
  virtual void Initialize(TQERNConnectorPool* pool, TQERNDatabaseOwner* database) = 0;
};

// The window class: makes a new window. Empty until the program registers one.
using TQERNFileTransfererFormClass = std::function<TQERNFileTransfererFormAbstract*()>;

void setQERNFileTransfererFormClass(TQERNFileTransfererFormClass windowClass);
TQERNFileTransfererFormClass QERNFileTransfererFormClass();

// The one open window; nil when none is open.
TQERNFileTransfererFormAbstract* QERNFileTransfererFormInstance();
void setQERNFileTransfererFormInstance(TQERNFileTransfererFormAbstract* window);
// Clears the instance only when it is still this window (a newer window keeps its place).
void releaseQERNFileTransfererFormInstance(TQERNFileTransfererFormAbstract* window);

}  // namespace vd

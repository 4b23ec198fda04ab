// The document of the memo's editor (and of the loaders' temporary editors): a rich-view document with a
// lock that serialises reading a document into it, the memo manager's registration of it and the VDF
// loader's adding of items, and a count of nested reads.
//
//   data.Lock(); ... data.Unlock();                       // or std::lock_guard on data.Mutex()
//   data.ReadDocument([&] { loader builds the items; });  // counted and under the lock, on every path
// While a memo manager exists (richMemoManagerIfExists), a new document registers with it after
// construction and unregisters before destruction.
#pragma once

#include <functional>
#include <mutex>
#include <unordered_map>

#include "lib/richmemo/edit/vdRVTextItemInfo.h"
#include "lib/richmemo/spell/vdRichMemoManager.h"
#include "lib/richview/engine/RVData.h"

namespace vd {

class TvdRichViewEditRVData : public TRVDocument, public IvdRegisteredData {
 public:
  explicit TvdRichViewEditRVData(TRVStyle* style = nullptr);
  ~TvdRichViewEditRVData() override;

  // The document's lock (re-entrant).
  void Lock() { mutex_.lock(); }
  void Unlock() { mutex_.unlock(); }
  std::recursive_mutex& Mutex() { return mutex_; }

  // Nested reads in progress.
  int ReadDepth() const { return readDepth_; }
  // Runs a read of a document into this one (a loader's step) with ReadDepth raised and the lock held;
  // both are restored when the step ends or raises.
  void ReadDocument(const std::function<void()>& read);

  // The memo's record of a text item (made on first use); it stays with the item while the item is edited
  // and lives as long as the document. Null for other items and for text typed where no item was.
  TvdRVTextItemInfo* GetTextItemInfo(int item);
  // The same for a text item of this document's table cells (or of the document itself).
  TvdRVTextItemInfo* GetTextItemInfo(const TCustomRVData& container, int item);

  // The memo manager takes the lock while it registers and unregisters the document.
  void LockData() override { Lock(); }
  void UnlockData() override { Unlock(); }

 private:
  std::recursive_mutex mutex_;
  int readDepth_ = 0;
  std::unordered_map<int64_t, TvdRVTextItemInfo> textItems_;  // by item identity
};

}  // namespace vd

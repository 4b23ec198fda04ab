/*
 * Registers a document with the memo manager if one exists, keeps text item records by item id,
 * and runs reads under the document's lock.
 */
#include "lib/richmemo/edit/vdRichViewEditRVData.h"

namespace vd {

TvdRichViewEditRVData::TvdRichViewEditRVData(TRVStyle* style) : TRVDocument(style) {
  if (TvdRichMemoManager* manager = richMemoManagerIfExists()) manager->RegisterData(this);
}

// Members outlive this body, so the manager can still take mutex_ while removing the document.
TvdRichViewEditRVData::~TvdRichViewEditRVData() {
  // The manager removes only what it holds, so a document made before the manager existed is harmless.
  if (TvdRichMemoManager* manager = richMemoManagerIfExists()) manager->UnregisterData(this);
}

TvdRVTextItemInfo* TvdRichViewEditRVData::GetTextItemInfo(int item) {
  if (!IsTextItem(item)) return nullptr;
  const int64_t id = GetItemId(item);
  if (id == 0) return nullptr;
  // Creates a missing record; later insertions leave the returned pointer valid, even when the map
  // rehashes.
  return &textItems_[id];
}

TvdRVTextItemInfo* TvdRichViewEditRVData::GetTextItemInfo(const TCustomRVData& container, int item) {
  if (&container.Document() != this || !container.IsTextItem(item)) return nullptr;
  const int64_t id = container.GetItemId(item);
  if (id == 0) return nullptr;
  return &textItems_[id];
}

void TvdRichViewEditRVData::ReadDocument(const std::function<void()>& read) {
  ++readDepth_;
  struct Leave {
    TvdRichViewEditRVData& data;
    ~Leave() {
      data.mutex_.unlock();
      --data.readDepth_;
    }
  };
  mutex_.lock();
  // Built only once the lock is held; its destructor unlocks even if read throws.
  Leave leave{*this};
  if (read) read();
}

}  // namespace vd

// TFastList: a character trie that maps short 8-bit names (tag names, entity names, keywords) to 32-bit
// values with one array lookup per character and no string comparison. Fill it once (typically a
// module-level table built on first use) and look names up many times; it is not thread-safe while filled.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace vd {

// One node of the trie: child nodes indexed by character over the range low..high that its children
// cover, and the values of the names that end in one of those characters.
class TFastListItem {
 public:
  TFastListItem();
  TFastListItem(const TFastListItem&) = delete;
  TFastListItem& operator=(const TFastListItem&) = delete;
  ~TFastListItem();

  // Creates the child for c when missing and, when value is not 0, stores it for c (SetValue); answers
  // the child.
  TFastListItem* AddChild(unsigned char c, uint32_t value);
  // Stores the value for c unless one is stored already.
  void SetValue(unsigned char c, uint32_t value);
  // The value stored for c, 0 when none.
  uint32_t GetValue(unsigned char c) const;
  // The child for c, nil when none.
  TFastListItem* GetChild(unsigned char c) const;
  // Re-allocates the child array for the range, keeping the children inside it; low > high empties it.
  void SetRange(int low, int high);
  int Low() const;
  int High() const;
  // Bytes held by the child array.
  int64_t ArraySize() const;
  // Releases the whole subtree and the values.
  void Clear();
  // Releases the values only.
  void ClearValues();

 private:
  template <class T>
  struct Range;

  std::unique_ptr<Range<std::unique_ptr<TFastListItem>>> children_;
  std::unique_ptr<Range<uint32_t>> values_;
};

class TFastList {
 public:
  // Unless caseSensitive, names are upper-cased (ASCII letters only) on adding and on finding. The mask is
  // combined into every stored value, so that a stored value is never 0; a mask of 0x80000000 lets a value
  // of 0 be stored.
  TFastList(bool caseSensitive, uint32_t mask);

  // False, storing nothing, for an empty name, one longer than 255 characters, or a value and mask both 0.
  // Otherwise true (also when the name is present: its first value stays).
  bool Add(std::string_view name, uint32_t value);
  // True with the stored value XOR the mask when the name is present; false and 0 otherwise.
  bool Find(std::string_view name, uint32_t& value) const;

  const TFastListItem& Root() const { return *root_; }

 private:
  unsigned char key(char c) const;

  std::unique_ptr<TFastListItem> root_;
  bool caseSensitive_;
  uint32_t mask_;
};

}  // namespace vd

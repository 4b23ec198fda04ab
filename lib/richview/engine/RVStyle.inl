// Template members of the style collections (included by RVStyle.h).
#pragma once

#include <algorithm>
#include <type_traits>

#include "lib/common/vdExceptions.h"

namespace vd {

template <typename T>
T& TRVStyleCollection<T>::operator[](int index) const {
  if (!IsValid(index)) throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  touch(index);
  return static_cast<T&>(*items_[index]);
}

template <typename T>
T* TRVStyleCollection<T>::Item(int index) const {
  if (!IsValid(index)) return nullptr;
  touch(index);
  return static_cast<T*>(items_[index].get());
}

template <typename T>
void TRVStyleCollection<T>::touch(int index) const {
  if (lookupTables_.empty() || allTouched_) return;
  if (touched_.size() >= items_.size()) {
    touched_.clear();
    allTouched_ = true;
    return;
  }
  touched_.push_back(index);
}

template <typename T>
void TRVStyleCollection<T>::dropLookupTables() {
  lookupTables_.clear();
  touched_.clear();
  allTouched_ = false;
}

template <typename T>
void TRVStyleCollection<T>::rehash(LookupTable& table, int index) const {
  const size_t hash = static_cast<const T&>(*items_[index]).LookupHash(table.ignore);
  const size_t old = table.hashes[index];
  if (hash == old) return;
  std::vector<int>& from = table.byHash[old];
  from.erase(std::find(from.begin(), from.end(), index));
  if (from.empty()) table.byHash.erase(old);
  std::vector<int>& to = table.byHash[hash];
  to.insert(std::lower_bound(to.begin(), to.end(), index), index);
  table.hashes[index] = hash;
}

template <typename T>
const typename TRVStyleCollection<T>::LookupTable& TRVStyleCollection<T>::lookupTable(
    uint64_t ignoreKey, typename T::IgnoreSet ignore) const {
  // What was handed out for writing is hashed again in every table: each table may meet a changed style.
  if (allTouched_) {
    lookupTables_.clear();
  } else {
    for (LookupTable& table : lookupTables_) {
      for (const int index : touched_)
        if (index < static_cast<int>(table.hashes.size())) {
          rehash(table, index);
        }
    }
  }
  touched_.clear();
  allTouched_ = false;
  auto found = std::find_if(lookupTables_.begin(), lookupTables_.end(),
                            [&](const LookupTable& t) { return t.ignoreKey == ignoreKey; });
  if (found == lookupTables_.end()) {
    LookupTable& added = lookupTables_.emplace_back();
    added.ignoreKey = ignoreKey;
    added.ignore = ignore;
    found = lookupTables_.end() - 1;
  }
  LookupTable& table = *found;
  for (size_t i = table.hashes.size(); i < items_.size(); ++i) {
    const size_t hash = static_cast<const T&>(*items_[i]).LookupHash(ignore);
    table.hashes.push_back(hash);
    table.byHash[hash].push_back(static_cast<int>(i));
  }
  return table;
}

template <typename T>
void TRVStyleCollection<T>::adopt(T* style) {
  style->owner_ = owner_;
  style->items_ = &items_;
  if (owner_) owner_->Changed();
}

template <typename T>
T& TRVStyleCollection<T>::Add() {
  std::unique_ptr<T> style;
  if constexpr (std::is_same_v<T, TFontInfo>) style = owner_->CreateTextStyle();
  else if constexpr (std::is_same_v<T, TParaInfo>) style = owner_->CreateParaStyle();
  else style = owner_->CreateListStyle();
  T* raw = style.get();
  items_.push_back(std::move(style));
  adopt(raw);
  return *raw;
}

template <typename T>
int TRVStyleCollection<T>::AddCopy(const T& style) {
  T& added = Add();
  added.Assign(style);
  added.Standard = style.Standard;
  added.BaseStyleNo = style.BaseStyleNo;
  return Count() - 1;
}

template <typename T>
int TRVStyleCollection<T>::Append(std::unique_ptr<T> style) {
  T* raw = style.get();
  items_.push_back(std::move(style));
  adopt(raw);
  return Count() - 1;
}

template <typename T>
void TRVStyleCollection<T>::Insert(int index, std::unique_ptr<T> style) {
  if (index < 0 || index > Count()) throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  dropLookupTables();
  T* raw = style.get();
  items_.insert(items_.begin() + index, std::move(style));
  adopt(raw);
}

template <typename T>
void TRVStyleCollection<T>::Delete(int index) {
  if (!IsValid(index)) throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  items_.erase(items_.begin() + index);
  dropLookupTables();
  if (owner_) owner_->Changed();
}

template <typename T>
void TRVStyleCollection<T>::Clear() {
  items_.clear();
  dropLookupTables();
  if (owner_) owner_->Changed();
}

template <typename T>
int TRVStyleCollection<T>::IndexOf(const TCustomRVInfo* style) const {
  for (int i = 0; i < Count(); ++i)
    if (items_[i].get() == style) return i;
  return -1;
}

template <typename T>
int TRVStyleCollection<T>::FindSuchStyle(const T& style, typename T::IgnoreSet ignore, int startFrom) const {
  if (IsValid(startFrom) && static_cast<const T&>(*items_[startFrom]).IsEqual(style, ignore)) return startFrom;
  if (Count() < kLookupTableFrom) {
    for (int i = 0; i < Count(); ++i)
      if (i != startFrom && static_cast<const T&>(*items_[i]).IsEqual(style, ignore)) return i;
    return -1;
  }
  uint64_t ignoreKey = 0;
  if constexpr (!std::is_empty_v<typename T::IgnoreSet>) ignoreKey = ignore.bits();
  const LookupTable& table = lookupTable(ignoreKey, ignore);
  const auto found = table.byHash.find(style.LookupHash(ignore));
  if (found == table.byHash.end()) return -1;
  for (const int i : found->second)
    if (i != startFrom && static_cast<const T&>(*items_[i]).IsEqual(style, ignore)) return i;
  return -1;
}

template <typename T>
int TRVStyleCollection<T>::FindOrAdd(const T& style) {
  int found = FindSuchStyle(style);
  return found >= 0 ? found : AddCopy(style);
}

template <typename T>
void TRVStyleCollection<T>::Assign(const TRVStyleCollection& source) {
  if (&source == this) return;
  items_.clear();
  dropLookupTables();
  for (int i = 0; i < source.Count(); ++i) AddCopy(source[i]);
  if (owner_) owner_->Changed();
}

}  // namespace vd

// Template members of the style collections (included by RVStyle.h).
#pragma once

#include "lib/common/vdExceptions.h"

namespace vd {

template <typename T>
T& TRVStyleCollection<T>::operator[](int index) const {
  if (!IsValid(index)) throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  return static_cast<T&>(*items_[index]);
}

template <typename T>
T* TRVStyleCollection<T>::Item(int index) const {
  return IsValid(index) ? static_cast<T*>(items_[index].get()) : nullptr;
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
  T* raw = style.get();
  items_.insert(items_.begin() + index, std::move(style));
  adopt(raw);
}

template <typename T>
void TRVStyleCollection<T>::Delete(int index) {
  if (!IsValid(index)) throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  items_.erase(items_.begin() + index);
  if (owner_) owner_->Changed();
}

template <typename T>
void TRVStyleCollection<T>::Clear() {
  items_.clear();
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
  for (int i = 0; i < Count(); ++i)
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
  for (int i = 0; i < source.Count(); ++i) AddCopy(source[i]);
  if (owner_) owner_->Changed();
}

}  // namespace vd

#include "lib/common/vdBaseObjects.h"

namespace vd {
namespace {

// The result is sized once to the sum of the item lengths.
template <class String, class ItemAt>
String joinItems(int count, const ItemAt& itemAt) {
  size_t size = 0;
  for (int i = 0; i < count; ++i) size += itemAt(i).size();
  String joined;
  joined.reserve(size);
  for (int i = 0; i < count; ++i) joined += itemAt(i);
  return joined;
}

}  // namespace

std::string TEnhStringList::GetJoinedText() const {
  return joinItems<std::string>(Count(), [this](int i) -> const std::string& { return StringAt(i); });
}

std::u16string TEnhWideStringList::GetJoinedText() const {
  return joinItems<std::u16string>(Count(), [this](int i) -> const std::u16string& { return StringAt(i); });
}

}  // namespace vd

// Inside the engine only: what changed in a document's QTextDocument since its containers last read their
// items, so that a reading carries the identities of the items that stayed over to the new list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vd {

struct TRVChangeLog {
  struct Change {
    uint64_t revision;  // the document's revision after the change
    int position;
    int removed;
    int added;
  };
  // How many changes the log keeps, the newest: a list read fewer changes ago is brought up to date from them
  // (typing makes one or two changes a key, and a burst of keys may come between two readings); one read longer
  // ago is read whole and carries nothing over.
  static constexpr size_t kKept = 256;
  std::vector<Change> changes;
  // Changes before this revision are not known (the log was cut, or Qt gave no range): lists read at an
  // older revision carry nothing over.
  uint64_t knownFrom = 0;

  // Notes a change, letting the oldest go when the log is full.
  void Add(const Change& change) {
    if (changes.size() >= kKept) {
      changes.erase(changes.begin(), changes.end() - static_cast<std::ptrdiff_t>(kKept - 1));
      knownFrom = changes.front().revision;
    }
    changes.push_back(change);
  }
  // Forgets every change: those up to now are not known.
  void Cut(uint64_t revision) {
    changes.clear();
    knownFrom = revision;
  }
  // Qt reported the last change with its range (the plain notice that follows it is the same change).
  bool rangeGiven = false;
  // What edits of the item layer changed, noted by themselves for Qt's plain notice at the end of their edit
  // (a document without a layout gets no ranges from Qt); dropped when Qt gives the range itself.
  std::vector<Change> noted;
  // A layout was just given to the document: Qt announces it as a change of the whole text, which it is
  // not (nothing moved).
  bool layoutGiven = false;
};

}  // namespace vd

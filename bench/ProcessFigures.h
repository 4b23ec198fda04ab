// Figures a benchmark reads of its own process (the heap held, /proc/self/status), and the median of its
// rounds.
#pragma once

#include <malloc.h>

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <string>
#include <vector>

namespace vd::bench {

// Bytes the heap holds now (small blocks and mapped ones).
inline size_t heapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// A figure of /proc/self/status in KiB ("VmHWM:" the peak resident, "VmPeak:" the peak address space); 0 when
// it is not there.
inline long statusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == field) {
      long kib = 0;
      status >> kib;
      return kib;
    }
    status.ignore(1 << 12, '\n');
  }
  return 0;
}

// The middle value (of an even count, the mean of the two middle ones); -1 without values.
inline double median(std::vector<double> values) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace vd::bench

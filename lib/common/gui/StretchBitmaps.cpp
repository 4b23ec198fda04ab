#include "lib/common/gui/StretchBitmaps.h"

#include <QPainter>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <numbers>
#include <thread>
#include <unordered_map>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VD_STRETCH_AVX2 1
#endif

namespace vd {

namespace {

std::atomic<bool> vectorPathEnabled{true};

// Pictures are worked on as 32-bit pixels whose four bytes are all filtered alike: blue, green, red and the
// alpha (0xFF throughout in an opaque picture). A picture with alpha is worked on premultiplied, so that a
// transparent pixel's colour does not bleed into its neighbours.
QImage::Format workFormat(const QImage& image) {
  return image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
}

// The picture in that format: the caller's own data (read only) when it already is, else a converted copy.
QImage inFormat(const QImage& image, QImage::Format format) {
  return image.format() == format ? image : image.convertToFormat(format);
}

// Scan-line addresses, collected once per picture so that the inner loops never ask the picture again.
std::vector<const uint32_t*> rowsOf(const QImage& image) {
  std::vector<const uint32_t*> rows(static_cast<size_t>(image.height()));
  for (int y = 0; y < image.height(); ++y)
    rows[static_cast<size_t>(y)] = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
  return rows;
}
std::vector<uint32_t*> writableRowsOf(QImage& image) {
  std::vector<uint32_t*> rows(static_cast<size_t>(image.height()));
  for (int y = 0; y < image.height(); ++y)
    rows[static_cast<size_t>(y)] = reinterpret_cast<uint32_t*>(image.scanLine(y));
  return rows;
}

inline uint32_t channel(uint32_t pixel, int c) { return (pixel >> (8 * c)) & 0xFF; }

// A premultiplied pixel whose colour came out above its alpha (the negative lobes of Lanczos ring) is not
// a valid pixel; such colours are cut to the alpha.
void limitToAlpha(QImage& image) {
  if (image.format() != QImage::Format_ARGB32_Premultiplied) return;
  for (int y = 0; y < image.height(); ++y) {
    auto* row = reinterpret_cast<uint32_t*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const uint32_t alpha = row[x] >> 24;
      uint32_t pixel = row[x] & 0xFF000000u;
      for (int c = 0; c < 3; ++c) pixel |= std::min(channel(row[x], c), alpha) << (8 * c);
      row[x] = pixel;
    }
  }
}

// Runs fn(begin, end) over [0, count) in slices on several threads when the work is large enough to pay for
// them; each slice writes only its own rows.
template <class Fn>
void forSlices(int count, int64_t workPerItem, const Fn& fn) {
  constexpr int64_t kWorkPerThread = 1 << 21;
  int threads = static_cast<int>(std::min<int64_t>(count, static_cast<int64_t>(count) * workPerItem / kWorkPerThread));
  threads = std::min(threads, static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
  threads = std::min(threads, 16);
  if (threads <= 1) {
    fn(0, count);
    return;
  }
  std::vector<std::thread> workers;
  workers.reserve(static_cast<size_t>(threads - 1));
  const int step = (count + threads - 1) / threads;
  for (int begin = step; begin < count; begin += step) {
    workers.emplace_back([&fn, begin, end = std::min(count, begin + step)] { fn(begin, end); });
  }
  fn(0, std::min(count, step));
  for (std::thread& worker : workers) worker.join();
}

// ---- Lanczos-3 ------------------------------------------------------------------------------------------

// The weights of one axis: for each destination index the run of source indexes it reads (weights of 0 at
// either end and indexes outside the source are left out; they add nothing), integer weights in units of
// 1/65536, and the divisor (their sum, or 1 when that is not positive).
struct TLanczosTable {
  std::vector<int> start, count, offset, divisor;
  std::vector<double> reciprocal;  // 1 / divisor, for the vector path
  std::vector<int32_t> weights;
  // Whether every sum fits the vector path's 32-bit lanes and its division by multiplication is exact.
  bool vectorSafe = true;
  int maxCount = 0;
  int32_t maxAbsWeight = 0;
};

TLanczosTable lanczosTable(int sourceLength, int destLength) {
  TLanczosTable table;
  const double scale = static_cast<double>(destLength) / sourceLength;
  const double radius = scale >= 1 ? 3.0 : 3.0 / scale;
  const int taps = 2 * static_cast<int>(std::trunc(radius)) + 1;
  const auto n = static_cast<size_t>(destLength);
  table.start.resize(n);
  table.count.resize(n);
  table.offset.resize(n);
  table.divisor.resize(n);
  table.reciprocal.resize(n);
  // The weights of a destination index depend only on the distance of its centre from its first source index;
  // many indexes share it (a reduction by 4 has one for all), so each distance is computed once.
  auto kernel = [&](double distance, std::vector<int32_t>& weights) {
    weights.resize(static_cast<size_t>(taps));
    for (int t = 0; t < taps; ++t) {
      const double x = distance - t;
      const double weight = scale >= 1 ? Lanczos3Filter(x) : scale * Lanczos3Filter(scale * x);
      weights[static_cast<size_t>(t)] = static_cast<int32_t>(std::nearbyint(weight * 65536));
    }
  };
  std::unordered_map<uint64_t, std::vector<int32_t>> known;
  std::vector<int32_t> edge;
  std::vector<int32_t> run;
  for (int k = 0; k < destLength; ++k) {
    const double centre = k / scale - (1 - 1 / scale) * 0.5;
    const int first = taps > 1 ? Ceil(centre - radius) : static_cast<int>(std::nearbyint(centre));
    const double distance = centre - first;
    const std::vector<int32_t>* weights = &edge;
    if (first >= 0 && first + taps - 1 <= sourceLength - 1) {
      auto [at, added] = known.try_emplace(std::bit_cast<uint64_t>(distance));
      if (added) kernel(distance, at->second);
      weights = &at->second;
    } else {
      kernel(distance, edge);
    }
    run.clear();
    int runStart = -1;
    int64_t sum = 0;
    int64_t absSum = 0;
    for (int t = 0; t < taps; ++t) {
      const int j = first + t;
      if (j < 0 || j > sourceLength - 1) continue;
      const int32_t w = (*weights)[static_cast<size_t>(t)];
      if (runStart < 0) {
        if (w == 0) continue;
        runStart = j;
      }
      run.push_back(w);
      sum += w;
      absSum += std::abs(w);
    }
    while (!run.empty() && run.back() == 0) run.pop_back();
    const auto i = static_cast<size_t>(k);
    table.start[i] = std::max(runStart, 0);
    table.count[i] = static_cast<int>(run.size());
    table.offset[i] = static_cast<int>(table.weights.size());
    table.divisor[i] = sum > 0 && sum <= INT32_MAX ? static_cast<int>(sum) : 1;
    table.reciprocal[i] = 1.0 / table.divisor[i];
    table.weights.insert(table.weights.end(), run.begin(), run.end());
    table.maxCount = std::max(table.maxCount, static_cast<int>(run.size()));
    for (int32_t w : run) table.maxAbsWeight = std::max(table.maxAbsWeight, std::abs(w));
    if (absSum * 255 + table.divisor[i] >= (int64_t{1} << 31) || table.divisor[i] >= (1 << 21)) {
      table.vectorSafe = false;
    }
  }
  return table;
}

// (sum + divisor div 2) div divisor, the division truncating toward zero, clamped to a byte.
inline uint32_t lanczosValue(int64_t sum, int divisor) {
  const int64_t v = (sum + divisor / 2) / divisor;
  return static_cast<uint32_t>(std::clamp<int64_t>(v, 0, 255));
}

void lanczosRowScalar(const uint32_t* source, uint32_t* dest, int destLength, const TLanczosTable& table) {
  for (int x = 0; x < destLength; ++x) {
    const auto i = static_cast<size_t>(x);
    const uint32_t* p = source + table.start[i];
    const int32_t* w = table.weights.data() + table.offset[i];
    int64_t sum[4] = {};
    for (int t = 0; t < table.count[i]; ++t) {
      for (int c = 0; c < 4; ++c) sum[c] += static_cast<int64_t>(w[t]) * channel(p[t], c);
    }
    uint32_t pixel = 0;
    for (int c = 0; c < 4; ++c) pixel |= lanczosValue(sum[c], table.divisor[i]) << (8 * c);
    dest[x] = pixel;
  }
}

// One destination row of the vertical pass: the rows it reads, weighted.
void lanczosColumnScalar(const uint32_t* const* rows, const int32_t* w, int count, int divisor, uint32_t* dest,
                         int from, int to) {
  for (int x = from; x < to; ++x) {
    int64_t sum[4] = {};
    for (int t = 0; t < count; ++t) {
      for (int c = 0; c < 4; ++c) sum[c] += static_cast<int64_t>(w[t]) * channel(rows[t][x], c);
    }
    uint32_t pixel = 0;
    for (int c = 0; c < 4; ++c) pixel |= lanczosValue(sum[c], divisor) << (8 * c);
    dest[x] = pixel;
  }
}

#ifdef VD_STRETCH_AVX2
// The vector path computes the same integer sums in 32-bit lanes (the table guarantees they fit) and divides
// by multiplying with the divisor's reciprocal in double precision. That is exact: for a quotient below 256 the
// product errs by less than 2^-25, a non-integer quotient lies at least 1/divisor (more than 2^-21) below the
// next integer, and the 2^-22 added lifts exact multiples that the product put just below their integer.
constexpr double kReciprocalLift = 1.0 / (1 << 22);

__attribute__((target("avx2"))) inline __m128i lanczosDivide4(__m128i sum, int divisor, __m256d reciprocal) {
  sum = _mm_add_epi32(sum, _mm_set1_epi32(divisor / 2));
  const __m256d q = _mm256_add_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(sum), reciprocal), _mm256_set1_pd(kReciprocalLift));
  return _mm256_cvttpd_epi32(q);
}

// The sums of eight pixels' 32 values, four at a time in order.
struct TEightSums {
  __m128i v[8];
};

// Eight pixels from their sums, divided and cut to bytes.
__attribute__((target("avx2"))) inline void storeEightPixels(uint32_t* dest, const TEightSums& sums, int divisor,
                                                             __m256d reciprocal) {
  __m128i q[8];
  for (int i = 0; i < 8; ++i) q[i] = lanczosDivide4(sums.v[i], divisor, reciprocal);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dest),
                   _mm_packus_epi16(_mm_packus_epi32(q[0], q[1]), _mm_packus_epi32(q[2], q[3])));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + 4),
                   _mm_packus_epi16(_mm_packus_epi32(q[4], q[5]), _mm_packus_epi32(q[6], q[7])));
}

__attribute__((target("avx2"))) void lanczosRowAvx2(const uint32_t* source, uint32_t* dest, int destLength,
                                                    const TLanczosTable& table) {
  const __m256i spread = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1);
  for (int x = 0; x < destLength; ++x) {
    const auto i = static_cast<size_t>(x);
    const uint32_t* p = source + table.start[i];
    const int32_t* w = table.weights.data() + table.offset[i];
    const int n = table.count[i];
    __m256i acc = _mm256_setzero_si256();
    int t = 0;
    for (; t + 2 <= n; t += 2) {
      const __m256i pixels = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + t)));
      const __m256i weights = _mm256_permutevar8x32_epi32(
          _mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(w + t))), spread);
      acc = _mm256_add_epi32(acc, _mm256_mullo_epi32(pixels, weights));
    }
    __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
    if (t < n) {
      const __m128i pixel = _mm_cvtepu8_epi32(_mm_cvtsi32_si128(static_cast<int>(p[t])));
      sum = _mm_add_epi32(sum, _mm_mullo_epi32(pixel, _mm_set1_epi32(w[t])));
    }
    __m128i q = lanczosDivide4(sum, table.divisor[i], _mm256_set1_pd(table.reciprocal[i]));
    q = _mm_packus_epi32(q, q);
    q = _mm_packus_epi16(q, q);
    dest[x] = static_cast<uint32_t>(_mm_cvtsi128_si32(q));
  }
}

__attribute__((target("avx2"))) void lanczosColumnAvx2(const uint32_t* const* rows, const int32_t* w, int count,
                                                       int divisor, double reciprocal, uint32_t* dest, int width) {
  const __m256d r = _mm256_set1_pd(reciprocal);
  int x = 0;
  for (; x + 8 <= width; x += 8) {
    __m256i a0 = _mm256_setzero_si256(), a1 = a0, a2 = a0, a3 = a0;
    for (int t = 0; t < count; ++t) {
      const __m256i weight = _mm256_set1_epi32(w[t]);
      const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[t] + x));
      const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[t] + x + 4));
      a0 = _mm256_add_epi32(a0, _mm256_mullo_epi32(_mm256_cvtepu8_epi32(lo), weight));
      a1 = _mm256_add_epi32(a1, _mm256_mullo_epi32(_mm256_cvtepu8_epi32(_mm_srli_si128(lo, 8)), weight));
      a2 = _mm256_add_epi32(a2, _mm256_mullo_epi32(_mm256_cvtepu8_epi32(hi), weight));
      a3 = _mm256_add_epi32(a3, _mm256_mullo_epi32(_mm256_cvtepu8_epi32(_mm_srli_si128(hi, 8)), weight));
    }
    storeEightPixels(dest + x, {{_mm256_castsi256_si128(a0), _mm256_extracti128_si256(a0, 1),
                                _mm256_castsi256_si128(a1), _mm256_extracti128_si256(a1, 1),
                                _mm256_castsi256_si128(a2), _mm256_extracti128_si256(a2, 1),
                                _mm256_castsi256_si128(a3), _mm256_extracti128_si256(a3, 1)}},
                     divisor, r);
  }
  lanczosColumnScalar(rows, w, count, divisor, dest, x, width);
}

// Weights that fit 16 bits (every reduction by more than 2) let one multiply-add take two taps of every
// channel: the horizontal pass reads four pixels at a time, pairs the bytes of neighbouring pixels and
// multiplies them with the pair of their weights; the sums are the same 32-bit sums as above.
struct TPackedTaps {
  bool usable = false;
  int taps = 0;                  // per destination index, a multiple of 4
  std::vector<int> start;        // moved left where needed so that every read stays inside the row
  std::vector<int16_t> weights;  // per index, per group of 4 taps: (w0 w1) x 4, then (w2 w3) x 4
};

TPackedTaps packTaps(const TLanczosTable& table, int sourceLength) {
  TPackedTaps packed;
  const int taps = (table.maxCount + 3) / 4 * 4;
  if (table.maxAbsWeight > INT16_MAX || taps == 0 || taps > sourceLength) return packed;
  const size_t n = table.start.size();
  packed.taps = taps;
  packed.start.resize(n);
  packed.weights.assign(n * static_cast<size_t>(taps) * 4, 0);
  for (size_t k = 0; k < n; ++k) {
    const int start = std::min(table.start[k], sourceLength - taps);
    packed.start[k] = start;
    int16_t* group = packed.weights.data() + k * static_cast<size_t>(taps) * 4;
    for (int t = 0; t < table.count[k]; ++t) {
      const int at = table.start[k] + t - start;  // position in the packed run
      const auto w = static_cast<int16_t>(table.weights[static_cast<size_t>(table.offset[k] + t)]);
      int16_t* pair = group + (at / 4) * 16 + ((at % 4) / 2) * 8;
      for (int c = 0; c < 4; ++c) pair[c * 2 + (at % 2)] = w;
    }
  }
  packed.usable = true;
  return packed;
}

__attribute__((target("avx2"))) void lanczosRowPackedAvx2(const uint32_t* source, uint32_t* dest, int destLength,
                                                          const TLanczosTable& table, const TPackedTaps& packed) {
  // Bytes of pixels 0 and 1 paired channel by channel, then those of pixels 2 and 3.
  const __m128i pairs = _mm_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
  const int groups = packed.taps / 4;
  for (int x = 0; x < destLength; ++x) {
    const auto i = static_cast<size_t>(x);
    const auto* p = reinterpret_cast<const __m128i*>(source + packed.start[i]);
    const auto* w = reinterpret_cast<const __m256i*>(packed.weights.data() + i * static_cast<size_t>(packed.taps) * 4);
    __m256i acc = _mm256_setzero_si256();
    for (int g = 0; g < groups; ++g) {
      const __m256i pixels = _mm256_cvtepu8_epi16(_mm_shuffle_epi8(_mm_loadu_si128(p + g), pairs));
      acc = _mm256_add_epi32(acc, _mm256_madd_epi16(pixels, _mm256_loadu_si256(w + g)));
    }
    const __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
    __m128i q = lanczosDivide4(sum, table.divisor[i], _mm256_set1_pd(table.reciprocal[i]));
    q = _mm_packus_epi32(q, q);
    q = _mm_packus_epi16(q, q);
    dest[x] = static_cast<uint32_t>(_mm_cvtsi128_si32(q));
  }
}

// The vertical pass with 16-bit weights: the bytes of two rows paired value by value, so that one
// multiply-add takes both rows.
__attribute__((target("avx2"))) void lanczosColumnPackedAvx2(const uint32_t* const* rows, const int32_t* w, int count,
                                                             int divisor, double reciprocal, uint32_t* dest,
                                                             int width) {
  const __m256d r = _mm256_set1_pd(reciprocal);
  int x = 0;
  for (; x + 8 <= width; x += 8) {
    __m256i a0 = _mm256_setzero_si256(), a1 = a0, a2 = a0, a3 = a0;
    for (int t = 0; t < count; t += 2) {
      const bool single = t + 1 >= count;
      const uint32_t* first = rows[t] + x;
      const uint32_t* second = single ? first : rows[t + 1] + x;
      const int32_t pair = (w[t] & 0xFFFF) | (single ? 0 : static_cast<int32_t>(static_cast<uint32_t>(w[t + 1]) << 16));
      const __m256i weights = _mm256_set1_epi32(pair);
      const __m256i aLo = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(first)));
      const __m256i aHi = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(first + 4)));
      const __m256i bLo = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(second)));
      const __m256i bHi = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(second + 4)));
      a0 = _mm256_add_epi32(a0, _mm256_madd_epi16(_mm256_unpacklo_epi16(aLo, bLo), weights));
      a1 = _mm256_add_epi32(a1, _mm256_madd_epi16(_mm256_unpackhi_epi16(aLo, bLo), weights));
      a2 = _mm256_add_epi32(a2, _mm256_madd_epi16(_mm256_unpacklo_epi16(aHi, bHi), weights));
      a3 = _mm256_add_epi32(a3, _mm256_madd_epi16(_mm256_unpackhi_epi16(aHi, bHi), weights));
    }
    // a0 holds values 0-3 and 8-11, a1 4-7 and 12-15; a2 and a3 the same for the next 16 values.
    storeEightPixels(dest + x, {{_mm256_castsi256_si128(a0), _mm256_castsi256_si128(a1),
                                _mm256_extracti128_si256(a0, 1), _mm256_extracti128_si256(a1, 1),
                                _mm256_castsi256_si128(a2), _mm256_castsi256_si128(a3),
                                _mm256_extracti128_si256(a2, 1), _mm256_extracti128_si256(a3, 1)}},
                     divisor, r);
  }
  lanczosColumnScalar(rows, w, count, divisor, dest, x, width);
}

bool haveAvx2() {
  static const bool have = __builtin_cpu_supports("avx2");
  return have;
}
#endif

// Lanczos-3 in two passes: horizontally from the source into rows of the destination's width, then vertically
// into the destination; each pass rounds to bytes. Each thread takes a band of destination rows and keeps the
// horizontal rows it needs in a small ring (they stay in the cache), computing each when first needed.
void StretchDIB(const QImage& source, QImage& dest) {
  const int sw = source.width(), sh = source.height(), dw = dest.width(), dh = dest.height();
  const TLanczosTable columns = lanczosTable(sw, dw);
  const TLanczosTable rows = lanczosTable(sh, dh);
  bool vector = false;
#ifdef VD_STRETCH_AVX2
  vector = vectorPathEnabled.load() && haveAvx2() && columns.vectorSafe && rows.vectorSafe;
  const TPackedTaps packedColumns = vector ? packTaps(columns, sw) : TPackedTaps();
  const bool packedRows = vector && rows.maxAbsWeight <= INT16_MAX;
#endif

  const std::vector<const uint32_t*> sourceRows = rowsOf(source);
  const std::vector<uint32_t*> destRows = writableRowsOf(dest);
  const int ringRows = std::min(sh, rows.maxCount + 2);
  const int64_t workPerDestRow = static_cast<int64_t>(rows.maxCount + 1) * dw +
                                 static_cast<int64_t>(columns.weights.size() + dw) * sh / std::max(1, dh);
  forSlices(dh, workPerDestRow, [&](int begin, int end) {
    std::vector<uint32_t> ring(static_cast<size_t>(ringRows) * static_cast<size_t>(dw));
    std::vector<int> held(static_cast<size_t>(ringRows), -1);  // the source row each slot holds
    std::vector<const uint32_t*> taps(static_cast<size_t>(std::max(rows.maxCount, 1)) + 1);
    auto horizontalRow = [&](int sourceRow) -> const uint32_t* {
      const auto slot = static_cast<size_t>(sourceRow % ringRows);
      uint32_t* out = ring.data() + slot * static_cast<size_t>(dw);
      if (held[slot] == sourceRow) return out;
      held[slot] = sourceRow;
      const uint32_t* in = sourceRows[static_cast<size_t>(sourceRow)];
#ifdef VD_STRETCH_AVX2
      if (packedColumns.usable) {
        lanczosRowPackedAvx2(in, out, dw, columns, packedColumns);
        return out;
      }
      if (vector) {
        lanczosRowAvx2(in, out, dw, columns);
        return out;
      }
#endif
      lanczosRowScalar(in, out, dw, columns);
      return out;
    };
    for (int y = begin; y < end; ++y) {
      const auto i = static_cast<size_t>(y);
      const int count = rows.count[i];
      for (int t = 0; t < count; ++t) taps[static_cast<size_t>(t)] = horizontalRow(rows.start[i] + t);
      const int32_t* w = rows.weights.data() + rows.offset[i];
#ifdef VD_STRETCH_AVX2
      if (packedRows) {
        lanczosColumnPackedAvx2(taps.data(), w, count, rows.divisor[i], rows.reciprocal[i], destRows[i], dw);
        continue;
      }
      if (vector) {
        lanczosColumnAvx2(taps.data(), w, count, rows.divisor[i], rows.reciprocal[i], destRows[i], dw);
        continue;
      }
#endif
      lanczosColumnScalar(taps.data(), w, count, rows.divisor[i], destRows[i], 0, dw);
    }
  });
  limitToAlpha(dest);
}

// ---- Bilinear -------------------------------------------------------------------------------------------

// In 15-bit fixed point; the last destination pixel falls short of the last source pixel.
void BilFilter(const QImage& source, QImage& dest) {
  const int sw = source.width(), sh = source.height(), dw = dest.width(), dh = dest.height();
  const uint64_t xstep = (static_cast<uint64_t>(sw - 1) * 32768) / static_cast<uint64_t>(dw);
  const uint64_t ystep = (static_cast<uint64_t>(sh - 1) * 32768) / static_cast<uint64_t>(dh);
  const std::vector<const uint32_t*> sourceRows = rowsOf(source);
  const std::vector<uint32_t*> destRows = writableRowsOf(dest);
  forSlices(dh, dw * 16, [&](int begin, int end) {
    for (int y = begin; y < end; ++y) {
      const uint64_t Y = static_cast<uint64_t>(y) * ystep;
      const auto r = static_cast<size_t>(Y >> 15);
      const auto wy = static_cast<uint32_t>(Y & 32767);
      const uint32_t* row0 = sourceRows[r];
      const uint32_t* row1 = sh > 1 ? sourceRows[std::min(r + 1, static_cast<size_t>(sh - 1))] : row0;
      const uint32_t a = 32768 - wy;
      uint32_t* out = destRows[static_cast<size_t>(y)];
      for (int x = 0; x < dw; ++x) {
        const uint64_t X = static_cast<uint64_t>(x) * xstep;
        const auto s = static_cast<int>(X >> 15);
        const auto wx = static_cast<uint32_t>(X & 32767);
        const uint32_t w01 = (wx * a) >> 15;
        const uint32_t w00 = a - w01;
        const uint32_t w11 = (wx * wy) >> 15;
        const uint32_t w10 = wy - w11;
        // A neighbour beyond the source's last column has no weight and is not read.
        const bool right = s + 1 < sw;
        uint32_t pixel = 0;
        for (int c = 0; c < 4; ++c) {
          uint32_t sum = w00 * channel(row0[s], c) + w10 * channel(row1[s], c);
          if (right) sum += w01 * channel(row0[s + 1], c) + w11 * channel(row1[s + 1], c);
          pixel |= std::min<uint32_t>(sum >> 15, 255) << (8 * c);
        }
        out[x] = pixel;
      }
    }
  });
}

// ---- Tent -----------------------------------------------------------------------------------------------

// One destination index's taps: up to three source indexes with single-precision weights.
struct TTentWeights {
  int taps = 0;  // 1 to 3
  float weight[3] = {};
  int index[3] = {};
};

std::vector<TTentWeights> CalcWeights(int sourceLength, int destLength) {
  std::vector<TTentWeights> result(static_cast<size_t>(destLength));
  const float d = static_cast<float>(sourceLength) / static_cast<float>(destLength);
  for (int i = 0; i < destLength; ++i) {
    const int first = static_cast<int>(std::trunc(static_cast<double>(d) * i));
    int n = Ceil(static_cast<double>(d) * (i + 1)) - first - 1;
    n = std::min(n, 2);
    if (first + n > sourceLength - 1) n = sourceLength - first - 1;
    TTentWeights& record = result[static_cast<size_t>(i)];
    record.taps = std::max(n + 1, 0);
    float sum = 0;
    for (int j = 0; j < record.taps; ++j) {
      const double h = (first + j) / static_cast<double>(d) - i;
      const float weight = h < 0 ? static_cast<float>(std::fabs(h + 1)) : h == 0 ? 1.0f : static_cast<float>(1 - h);
      record.index[j] = first + j;
      record.weight[j] = weight;
      sum += weight;
    }
    if (sum != 0) {
      for (int j = 0; j < record.taps; ++j) record.weight[j] /= sum;
    }
  }
  return result;
}

void Stretch2(const QImage& source, QImage& dest) {
  const std::vector<TTentWeights> columns = CalcWeights(source.width(), dest.width());
  const std::vector<TTentWeights> rows = CalcWeights(source.height(), dest.height());
  const std::vector<const uint32_t*> sourceRows = rowsOf(source);
  const std::vector<uint32_t*> destRows = writableRowsOf(dest);
  const int dw = dest.width();
  forSlices(dest.height(), dw * 36, [&](int begin, int end) {
    for (int y = begin; y < end; ++y) {
      const TTentWeights& row = rows[static_cast<size_t>(y)];
      uint32_t* out = destRows[static_cast<size_t>(y)];
      for (int x = 0; x < dw; ++x) {
        const TTentWeights& column = columns[static_cast<size_t>(x)];
        float sum[4] = {};
        for (int cx = 0; cx < column.taps; ++cx) {
          for (int ry = 0; ry < row.taps; ++ry) {
            const uint32_t p = sourceRows[static_cast<size_t>(row.index[ry])][column.index[cx]];
            const float weight = row.weight[ry] * column.weight[cx];
            for (int c = 0; c < 4; ++c) sum[c] += weight * static_cast<float>(channel(p, c));
          }
        }
        uint32_t pixel = 0;
        for (int c = 0; c < 4; ++c) {
          pixel |= static_cast<uint32_t>(std::clamp(std::nearbyint(sum[c]), 0.0f, 255.0f)) << (8 * c);
        }
        out[x] = pixel;
      }
    }
  });
}

// ---- Dispatch, pre-shrink and transparency --------------------------------------------------------------

// The painter's own stretch, nearest pixel, over the whole destination.
void canvasStretch(const QImage& source, QImage& dest) {
  dest.fill(Qt::transparent);
  QPainter painter(&dest);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  painter.drawImage(dest.rect(), source);
}

// Source in the working format; dest already sized and in the same format.
void ChosenStretch(const QImage& source, QImage& dest, TStretchFilter filter) {
  switch (filter) {
    case sfCanvasStretch:
      canvasStretch(source, dest);
      break;
    case sfBilinear:
      BilFilter(source, dest);
      break;
    case sfTent:
      Stretch2(source, dest);
      break;
    default:
      StretchDIB(source, dest);
      break;
  }
  if (dest.format() == QImage::Format_RGB32 && filter != sfLanczos3) {
    // An opaque picture keeps its fourth byte at 0xFF, as the format requires (Lanczos keeps it exactly: its
    // weights add up to its divisor).
    for (int y = 0; y < dest.height(); ++y) {
      auto* row = reinterpret_cast<uint32_t*>(dest.scanLine(y));
      for (int x = 0; x < dest.width(); ++x) row[x] |= 0xFF000000u;
    }
  }
}

// Each pixel the integer mean of an fx × fy block; columns and rows left over at the right and bottom edges
// are not used.
QImage boxShrink(const QImage& source, int fx, int fy) {
  QImage result(source.width() / fx, source.height() / fy, source.format());
  const std::vector<const uint32_t*> sourceRows = rowsOf(source);
  const auto area = static_cast<uint64_t>(fx) * static_cast<uint64_t>(fy);
  for (int j = 0; j < result.height(); ++j) {
    auto* out = reinterpret_cast<uint32_t*>(result.scanLine(j));
    for (int i = 0; i < result.width(); ++i) {
      uint64_t sum[4] = {};
      for (int y = j * fy; y < (j + 1) * fy; ++y) {
        const uint32_t* row = sourceRows[static_cast<size_t>(y)];
        for (int x = i * fx; x < (i + 1) * fx; ++x) {
          for (int c = 0; c < 4; ++c) sum[c] += channel(row[x], c);
        }
      }
      uint32_t pixel = 0;
      for (int c = 0; c < 4; ++c) pixel |= static_cast<uint32_t>(sum[c] / area) << (8 * c);
      out[i] = pixel;
    }
  }
  return result;
}

// Filtering blends the transparent colour into its neighbours; this stamps the exact colour back wherever
// the nearest-pixel stretch of the source has it.
void DrawTransparentMask(const QImage& source, TColor transparentColor, QImage& dest) {
  const QRgb key = toQColor(transparentColor).rgb() & 0xFFFFFFu;
  const QImage src = inFormat(source, QImage::Format_RGB32);
  const std::vector<const uint32_t*> sourceRows = rowsOf(src);
  const QRgb stamp = toQColor(transparentColor).rgb();
  const int sw = src.width(), sh = src.height(), dw = dest.width(), dh = dest.height();
  for (int y = 0; y < dh; ++y) {
    const uint32_t* row = sourceRows[static_cast<size_t>(static_cast<int64_t>(y) * sh / dh)];
    auto* out = reinterpret_cast<uint32_t*>(dest.scanLine(y));
    for (int x = 0; x < dw; ++x) {
      if ((row[static_cast<int64_t>(x) * sw / dw] & 0xFFFFFFu) == key) out[x] = stamp;
    }
  }
}

// The work of Stretch up to the transparency step; false when nothing was to be done.
bool stretchPicture(const QImage& Src, QImage& Dst, TStretchFilter Filter, bool Prefilter) {
  Filter = std::min<TStretchFilter>(Filter, sfLanczos3);
  if (Src.width() < 2 || Src.height() < 2) return false;
  int dw = Dst.width(), dh = Dst.height();
  if (dw == Src.width() && dh == Src.height()) {
    Dst = Src;
    return false;
  }
  if (dw == 0) dw = Src.width();
  if (dh == 0) dh = Src.height();
  const int fx = std::max(1, Src.width() / dw);
  const int fy = std::max(1, Src.height() / dh);
  // Src stays as the caller has it; the working copy is converted, never the caller's picture.
  const QImage::Format format = workFormat(Src);
  const QImage source = inFormat(Src, format);
  QImage result(dw, dh, format);
  if (Prefilter && fx + fy > 2) {
    ChosenStretch(boxShrink(source, fx, fy), result, Filter);
  } else {
    ChosenStretch(source, result, Filter);
  }
  Dst = std::move(result);
  return true;
}

}  // namespace

// ---- Kernel ---------------------------------------------------------------------------------------------

double SinC(double x) {
  if (x == 0) return 1;
  const double px = std::numbers::pi * x;
  return std::sin(px) / px;
}

double Lanczos3Filter(double x) {
  if (std::fabs(x) >= 3) return 0;
  return SinC(x) * SinC(x / 3);
}

int Ceil(double x) {
  const double whole = std::trunc(x);
  return static_cast<int>(whole) + (x - whole > 0 ? 1 : 0);
}

void setStretchVectorPath(bool enabled) { vectorPathEnabled = enabled; }

// ---- Public routines ------------------------------------------------------------------------------------

void Stretch(const QImage& Src, QImage& Dst, TStretchFilter Filter, bool Prefilter) {
  stretchPicture(Src, Dst, Filter, Prefilter);
}

void Stretch(const TTransparentBitmap& Src, TTransparentBitmap& Dst, TStretchFilter Filter, bool Prefilter) {
  const bool sameSize = Src.Picture.width() >= 2 && Src.Picture.height() >= 2 &&
                        Dst.Picture.size() == Src.Picture.size();
  if (!stretchPicture(Src.Picture, Dst.Picture, Filter, Prefilter)) {
    if (sameSize) {
      Dst.Transparent = Src.Transparent;
      Dst.TransparentColor = Src.TransparentColor;
    }
    return;
  }
  if (Src.Transparent) {
    DrawTransparentMask(Src.Picture, Src.TransparentColor, Dst.Picture);
    Dst.Transparent = true;
    Dst.TransparentColor = Src.TransparentColor;
  }
}

void FastBlur(QImage& Bitmap, uint8_t Radius, uint8_t Amount, int Left, int Top, int Width, int Height) {
  if (Amount == 0 || Bitmap.isNull() || Bitmap.width() == 0 || Bitmap.height() == 0) return;
  const int amount = std::min<int>(Amount, 100);
  const QImage::Format format = workFormat(Bitmap);
  if (Bitmap.format() != format) Bitmap.convertTo(format);
  Left = std::max(Left, 0);
  Top = std::max(Top, 0);
  if (Width == 0 || Left + Width > Bitmap.width()) Width = Bitmap.width() - Left;
  if (Height == 0 || Top + Height > Bitmap.height()) Height = Bitmap.height() - Top;
  if (Width <= 0 || Height <= 0) return;

  // Every read comes from the copy, so that blurred pixels never feed later windows.
  const QImage copy = Bitmap.copy();
  const std::vector<const uint32_t*> sourceRows = rowsOf(copy);
  const std::vector<uint32_t*> destRows = writableRowsOf(Bitmap);
  const int right = Left + Width - 1;
  const int bottom = Top + Height - 1;
  const int half = Radius / 2;
  const double v = amount / 100.0;

  // The window's column range for each x and row range for each y; both move forward only.
  auto columnRange = [&](int x) { return std::pair{std::max(x - half, Left), std::min(x - half + Radius, right)}; };
  auto rowRange = [&](int y) { return std::pair{std::max(y - half, Top), std::min(y - half + Radius, bottom)}; };

  // Sums of each row over every column window, kept for the rows of the current vertical window as a running
  // total per column.
  const auto columns = static_cast<size_t>(Width);
  std::vector<uint32_t> rowSums(columns * 4), columnTotals(columns * 4, 0);
  std::vector<uint32_t> prefix((columns + 1) * 4);
  auto horizontalSums = [&](int y) {
    const uint32_t* row = sourceRows[static_cast<size_t>(y)];
    for (int c = 0; c < 4; ++c) prefix[static_cast<size_t>(c)] = 0;
    for (int i = 0; i < Width; ++i) {
      for (int c = 0; c < 4; ++c) {
        prefix[static_cast<size_t>(i + 1) * 4 + static_cast<size_t>(c)] =
            prefix[static_cast<size_t>(i) * 4 + static_cast<size_t>(c)] + channel(row[Left + i], c);
      }
    }
    for (int x = Left; x <= right; ++x) {
      const auto [x0, x1] = columnRange(x);
      for (int c = 0; c < 4; ++c) {
        rowSums[static_cast<size_t>(x - Left) * 4 + static_cast<size_t>(c)] =
            prefix[static_cast<size_t>(x1 - Left + 1) * 4 + static_cast<size_t>(c)] -
            prefix[static_cast<size_t>(x0 - Left) * 4 + static_cast<size_t>(c)];
      }
    }
  };
  auto addRow = [&](int y, bool add) {
    horizontalSums(y);
    for (size_t i = 0; i < columnTotals.size(); ++i)
      columnTotals[i] = add ? columnTotals[i] + rowSums[i] : columnTotals[i] - rowSums[i];
  };

  int windowTop = Top, windowBottom = Top - 1;  // rows summed so far: [windowTop, windowBottom]
  for (int y = Top; y <= bottom; ++y) {
    const auto [y0, y1] = rowRange(y);
    while (windowBottom < y1) addRow(++windowBottom, true);
    while (windowTop < y0) addRow(windowTop++, false);
    const uint32_t* own = sourceRows[static_cast<size_t>(y)];
    uint32_t* out = destRows[static_cast<size_t>(y)];
    for (int x = Left; x <= right; ++x) {
      const auto [x0, x1] = columnRange(x);
      const double count = static_cast<double>(x1 - x0 + 1) * (y1 - y0 + 1);
      uint32_t pixel = 0;
      for (int c = 0; c < 4; ++c) {
        const double mean = columnTotals[static_cast<size_t>(x - Left) * 4 + static_cast<size_t>(c)] / count;
        const double value = std::nearbyint(mean * v + channel(own[x], c) * (1 - v));
        pixel |= static_cast<uint32_t>(std::clamp(value, 0.0, 255.0)) << (8 * c);
      }
      out[x] = pixel;
    }
  }
  if (Bitmap.format() == QImage::Format_ARGB32_Premultiplied) limitToAlpha(Bitmap);
}

}  // namespace vd

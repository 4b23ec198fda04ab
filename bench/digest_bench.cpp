// SHA-1 and RIPEMD-160 against OpenSSL on 64 MiB, side by side in one run. The goal: ours at 0.8 of
// OpenSSL's speed or better. The *_Ratio benchmarks time both on the same buffer in turns and report
// ours/OpenSSL as the counter "speed_ratio" (above 1: ours is faster).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "qern/src/QERNMessageDigests.h"

namespace {

constexpr std::size_t kSize = std::size_t{64} << 20;

const std::vector<std::uint8_t>& data() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::vector<std::uint8_t> v(kSize);
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    for (std::size_t i = 0; i + 8 <= v.size(); i += 8) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      std::memcpy(&v[i], &x, 8);
    }
    return v;
  }();
  return bytes;
}

template <class Digest>
void ours() {
  Digest digest;
  digest.Transform(data().data(), static_cast<std::int64_t>(data().size()));
  digest.Complete();
  benchmark::DoNotOptimize(digest.GetDigest().data());
}

void openssl(const char* name) {
  static EVP_MD* sha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr);
  static EVP_MD* ripemd = EVP_MD_fetch(nullptr, "RIPEMD160", nullptr);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  EVP_Digest(data().data(), data().size(), digest, &size, std::strcmp(name, "SHA1") == 0 ? sha1 : ripemd, nullptr);
  benchmark::DoNotOptimize(digest);
}

void setBytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kSize));
}

void BM_SHA1_Ours(benchmark::State& state) {
  for (auto _ : state) ours<vd::TSHA1>();
  setBytes(state);
}
void BM_SHA1_OpenSSL(benchmark::State& state) {
  for (auto _ : state) openssl("SHA1");
  setBytes(state);
}
void BM_RIPEMD160_Ours(benchmark::State& state) {
  for (auto _ : state) ours<vd::TRIPEMD160>();
  setBytes(state);
}
void BM_RIPEMD160_OpenSSL(benchmark::State& state) {
  for (auto _ : state) openssl("RIPEMD160");
  setBytes(state);
}

// Times ours and OpenSSL's in turns inside each iteration, so that both see the same machine state.
template <class Ours, class Theirs>
void ratio(benchmark::State& state, Ours oursFn, Theirs theirsFn) {
  using Clock = std::chrono::steady_clock;
  Clock::duration oursTime{}, theirsTime{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    oursFn();
    auto t1 = Clock::now();
    theirsFn();
    auto t2 = Clock::now();
    oursTime += t1 - t0;
    theirsTime += t2 - t1;
  }
  state.counters["speed_ratio"] = std::chrono::duration<double>(theirsTime).count() /
                                  std::chrono::duration<double>(oursTime).count();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2 * static_cast<std::int64_t>(kSize));
}

// Each SHA-1 compression this processor can run (TSHA1 uses the first) against OpenSSL, for machines without
// SHA instructions, where OpenSSL runs its vector code: run with OPENSSL_ia32cap=":~0x20000000" to play one.
const bool compressionsRegistered = [] {
  for (const auto& implementation : vd::digest_detail::sha1Implementations()) {
    auto compress = [blocks = implementation.blocks] {
      std::uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
      blocks(h, data().data(), data().size() / 64);
      benchmark::DoNotOptimize(h);
    };
    benchmark::RegisterBenchmark((std::string("BM_SHA1_CompressionRatio/") + implementation.name).c_str(),
                                 [compress](benchmark::State& state) {
                                   ratio(state, compress, [] { openssl("SHA1"); });
                                 })
        ->Unit(benchmark::kMillisecond)
        ->MinTime(2.0);
  }
  return true;
}();

void BM_SHA1_Ratio(benchmark::State& state) {
  ratio(state, ours<vd::TSHA1>, [] { openssl("SHA1"); });
}
void BM_RIPEMD160_Ratio(benchmark::State& state) {
  ratio(state, ours<vd::TRIPEMD160>, [] { openssl("RIPEMD160"); });
}

BENCHMARK(BM_SHA1_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SHA1_OpenSSL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SHA1_Ratio)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RIPEMD160_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RIPEMD160_OpenSSL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RIPEMD160_Ratio)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

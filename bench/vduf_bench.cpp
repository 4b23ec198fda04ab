// Unpacking a 200 MiB LZMA package against liblzma's own raw decoder on the same stream, side by side in
// one run. The goal: ours at 0.9 of liblzma's speed or better. BM_Vduf_Ratio times, in turns inside each
// iteration, liblzma decoding the stream into memory, our reader decoding it into memory, and the whole
// unpack of the package file into its temporary file; it reports liblzma's time over ours as the counters
// "reader_ratio" and "unpack_ratio" (above 1: ours is faster). The data is made here, once per run.
#include <benchmark/benchmark.h>
#include <lzma.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "installer/package/vdufPackage.h"
#include "lib/common/commonStreams.h"
#include "tools/vdufbuilder/VdufBuilder.h"

namespace {

namespace fs = std::filesystem;

constexpr int64_t kSize = int64_t{200} << 20;
constexpr uint32_t kDictionary = 8u << 20;

// Takes whatever is written and keeps nothing.
class TNullStream : public vd::TStream {
 public:
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void*, int64_t count) override { return count; }
  int64_t Seek(int64_t, vd::TSeekOrigin) override { return 0; }
};

lzma_options_lzma lzmaOptions() {
  lzma_options_lzma options;
  if (lzma_lzma_preset(&options, 1)) throw std::runtime_error("lzma preset");
  options.dict_size = kDictionary;
  return options;
}

struct BenchData {
  std::string stream;   // properties byte, dictionary size, range-coded data
  std::string package;  // the package in memory
  fs::path folder;
  fs::path packageFile;

  BenchData() {
    const std::string data = vd::test::sampleData(static_cast<size_t>(kSize), 42);
    lzma_options_lzma options = lzmaOptions();
    lzma_filter filters[] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream encoder = LZMA_STREAM_INIT;
    if (lzma_raw_encoder(&encoder, filters) != LZMA_OK) throw std::runtime_error("lzma_raw_encoder");
    std::string coded(data.size() / 2 + (1 << 20), '\0');
    encoder.next_in = reinterpret_cast<const uint8_t*>(data.data());
    encoder.avail_in = data.size();
    encoder.next_out = reinterpret_cast<uint8_t*>(coded.data());
    encoder.avail_out = coded.size();
    if (lzma_code(&encoder, LZMA_FINISH) != LZMA_STREAM_END) throw std::runtime_error("lzma_code");
    coded.resize(encoder.total_out);
    lzma_end(&encoder);

    uint8_t properties[5];  // the properties byte and the dictionary size
    if (lzma_properties_encode(&filters[0], properties) != LZMA_OK) throw std::runtime_error("properties");
    coded.insert(0, 5, '\0');  // room for the properties byte and the dictionary size
    stream = vd::test::withLzmaHeader(std::move(coded), properties[0], kDictionary);
    package = vd::test::buildPackage({vd::test::lzmaStreamEntry("bench.bin", stream, static_cast<uint32_t>(kSize))});
    folder = fs::temp_directory_path() / ("vduf-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    packageFile = folder / "bench-1.0.vduf";
    vd::test::writeBinaryFile(packageFile, package);
  }
  ~BenchData() {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
};

const BenchData& benchData() {
  static const BenchData data;
  return data;
}

void liblzmaDecode() {
  const std::string& stream = benchData().stream;
  lzma_filter filters[] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_properties_decode(&filters[0], nullptr, reinterpret_cast<const uint8_t*>(stream.data()), 5);
  lzma_stream decoder = LZMA_STREAM_INIT;
  if (lzma_raw_decoder(&decoder, filters) != LZMA_OK) throw std::runtime_error("lzma_raw_decoder");
  free(filters[0].options);
  static std::vector<uint8_t> out(vd::TPackageReader::kPieceSize);
  decoder.next_in = reinterpret_cast<const uint8_t*>(stream.data()) + 5;
  decoder.avail_in = stream.size() - 5;
  while (decoder.total_out < static_cast<uint64_t>(kSize)) {
    decoder.next_out = out.data();
    decoder.avail_out = std::min<uint64_t>(out.size(), kSize - decoder.total_out);
    lzma_ret result = lzma_code(&decoder, LZMA_RUN);
    if (result != LZMA_OK && result != LZMA_STREAM_END) throw std::runtime_error("lzma_code");
    benchmark::DoNotOptimize(out.data());
  }
  lzma_end(&decoder);
}

void vdufReader() {
  const std::string& package = benchData().package;
  vd::TReferencedMemoryStream input(package.data(), static_cast<int64_t>(package.size()));
  vd::TFile file(input);
  TNullStream sink;
  vd::TFile out(sink);
  vd::TPackageReader reader(file);
  vd::TPackageEntryHeader entry = reader.ReadEntryHeader();
  reader.UnpackEntry(entry, entry.targetName, out);
}

// Unpacks the package file into its temporary file; answers the file, which the caller removes untimed.
fs::path vdufUnpack() {
  const BenchData& data = benchData();
  vd::TPackage package(vd::TUnpackFolder(data.folder), data.packageFile);
  return package.Files().at(0).TempFileName;
}

void setBytes(benchmark::State& state, int perIteration = 1) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * perIteration * kSize);
}

void BM_Liblzma_RawDecode(benchmark::State& state) {
  benchData();
  for (auto _ : state) liblzmaDecode();
  setBytes(state);
}

void BM_Vduf_Reader(benchmark::State& state) {
  benchData();
  for (auto _ : state) vdufReader();
  setBytes(state);
}

void BM_Vduf_Unpack(benchmark::State& state) {
  benchData();
  for (auto _ : state) {
    fs::path unpacked = vdufUnpack();
    state.PauseTiming();
    fs::remove(unpacked);
    state.ResumeTiming();
  }
  setBytes(state);
}

void BM_Vduf_Ratio(benchmark::State& state) {
  benchData();
  using Clock = std::chrono::steady_clock;
  Clock::duration theirs{}, reader{}, unpack{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    liblzmaDecode();
    auto t1 = Clock::now();
    vdufReader();
    auto t2 = Clock::now();
    fs::path unpacked = vdufUnpack();
    auto t3 = Clock::now();
    fs::remove(unpacked);
    theirs += t1 - t0;
    reader += t2 - t1;
    unpack += t3 - t2;
  }
  auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
  state.counters["reader_ratio"] = seconds(theirs) / seconds(reader);
  state.counters["unpack_ratio"] = seconds(theirs) / seconds(unpack);
  state.counters["compressed_MiB"] = static_cast<double>(benchData().stream.size()) / (1 << 20);
  setBytes(state, 3);
}

BENCHMARK(BM_Liblzma_RawDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Vduf_Reader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Vduf_Unpack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Vduf_Ratio)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

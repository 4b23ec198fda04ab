// Lanczos-3 resampling of a 4000 x 3000 picture to 1000 x 750 against Qt's QImage::scaled with
// SmoothTransformation on the same picture, in one run. The goal: ours within 2x of Qt's time. The Ratio
// benchmark times both in turns inside each iteration and reports Qt's time / ours as "speed_ratio" (0.5 or
// more meets the goal). A QGuiApplication exists, as in the program, so that Qt may use its thread pool.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>

#include <chrono>
#include <cstdint>

#include "lib/common/gui/StretchBitmaps.h"

namespace {

void ensureApplication() {
  static int argc = 1;
  static char name[] = "bench_StretchBitmaps_bench";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* application = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QGuiApplication(argc, argv);
  }();
  (void)application;
}

const QImage& photo() {
  static const QImage picture = [] {
    QImage image(4000, 3000, QImage::Format_RGB32);
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    for (int y = 0; y < image.height(); ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
      for (int i = 0; i < image.width(); ++i) {
        // Smooth areas with some noise, as a photograph has.
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        const int noise = static_cast<int>(x & 31);
        row[i] = qRgb((i / 16 + noise) & 0xFF, (y / 12 + noise) & 0xFF, ((i + y) / 24 + noise) & 0xFF);
      }
    }
    return image;
  }();
  return picture;
}

void ours() {
  QImage dst(1000, 750, QImage::Format_RGB32);
  vd::Stretch(photo(), dst, vd::sfLanczos3, false);
  benchmark::DoNotOptimize(dst.constBits());
}

void qt() {
  const QImage dst = photo().scaled(1000, 750, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  benchmark::DoNotOptimize(dst.constBits());
}

void BM_Lanczos_Ours(benchmark::State& state) {
  ensureApplication();
  photo();
  for (auto _ : state) ours();
}
void BM_Lanczos_QtSmoothScaled(benchmark::State& state) {
  ensureApplication();
  photo();
  for (auto _ : state) qt();
}

void BM_Lanczos_Ratio(benchmark::State& state) {
  ensureApplication();
  photo();
  using Clock = std::chrono::steady_clock;
  Clock::duration oursTime{}, qtTime{};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    ours();
    const auto t1 = Clock::now();
    qt();
    const auto t2 = Clock::now();
    oursTime += t1 - t0;
    qtTime += t2 - t1;
  }
  state.counters["speed_ratio"] =
      std::chrono::duration<double>(qtTime).count() / std::chrono::duration<double>(oursTime).count();
}

BENCHMARK(BM_Lanczos_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lanczos_QtSmoothScaled)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lanczos_Ratio)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

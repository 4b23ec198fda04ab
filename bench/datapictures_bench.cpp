// An HTML page that carries one large picture as a data: URL, through the rich-view loaders into a read-only
// view, as a program's view opens it: a PNG of noise (which PNG cannot shrink) of about 1, 9 and 27 MB. The
// largest is beyond what a page's picture may be and must be refused cheaply, the rest of the page loading;
// the counters give the process's peak resident memory (compare only with each size in a process of its own,
// --benchmark_filter) and whether the picture was read.
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QImage>
#include <QRandomGenerator>
#include <cmath>
#include <fstream>
#include <string>

#include "bench/BenchApplication.h"
#include "lib/common/vdStreams.h"
#include "lib/richview/engine/RVData.h"
#include "lib/richview/engine/RVItem.h"
#include "lib/richview/engine/ui/RichView.h"
#include "lib/richview/style/vdRVStyle.h"
#include "lib/richview/vdRVLoaders.h"

namespace {

using namespace vd;

void ensureApplication() { ensureBenchApplication("datapictures_bench"); }

long peakResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string key;
  long value = 0;
  while (status >> key) {
    if (key == "VmHWM:") {
      status >> value;
      return value;
    }
    status.ignore(1 << 20, '\n');
  }
  return 0;
}

// A page of some text around one PNG of noise of about `megabytes` MB (three bytes a pixel).
std::string pageWithPicture(int megabytes) {
  const int side = static_cast<int>(std::sqrt(megabytes * double(1 << 20) / 3));
  QImage noise(side, side, QImage::Format_RGB888);
  QRandomGenerator random(7);
  for (int y = 0; y < side; ++y) {
    uchar* line = noise.scanLine(y);
    for (int x = 0; x < side * 3; ++x) line[x] = static_cast<uchar>(random.generate());
  }
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  noise.save(&buffer, "PNG", 0);
  return "<html><body><p>Before the picture.</p><p><img alt=\"A large photo\" src=\"data:image/png;base64," +
         png.toBase64().toStdString() + "\"></p><p>After the picture.</p></body></html>";
}

void BM_HtmlDataPicture(benchmark::State& state) {
  ensureApplication();
  const std::string page = pageWithPicture(static_cast<int>(state.range(0)));
  bool pictureRead = false;
  for (auto _ : state) {
    TRichView view;
    view.SetStyle(new TvdRichMemoRVStyle(), true);
    TStringStream stream(page);
    if (!TvdRichViewLoader::loadFromStream(stream, kRVEncodingUTF8, &view)) state.SkipWithError("load refused");
    const TRVDocument& document = view.Document();
    for (int i = 0; i < document.ItemCount(); ++i)
      if (const auto* item = document.GetItemAs<TRVGraphicItemInfo>(i)) pictureRead = !item->Image.isNull();
  }
  state.counters["page_MB"] = static_cast<double>(page.size()) / (1 << 20);
  state.counters["peak_RSS_MB"] = static_cast<double>(peakResidentKiB()) / 1024;
  state.counters["picture_read"] = pictureRead ? 1 : 0;
}
BENCHMARK(BM_HtmlDataPicture)->Arg(1)->Arg(9)->Arg(27)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

/*
 * Checks picture scaling and blurring against slow, plain reference code. Pictures built from a
 * fixed seed or a formula go through Stretch or FastBlur, and the results are compared with a
 * double precision reference or with values worked out inside the test. Most comparisons end in
 * maxDifference, which yields one number, so a test can demand equality or allow a single level of
 * rounding. The choice between vector and scalar code is a setting that outlasts a call, so tests
 * change it through VectorPathScope and not directly.
 */
#include "lib/common/gui/StretchBitmaps.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace vd {
namespace {

// ---- Pictures -------------------------------------------------------------------------------------------

QImage noise(int w, int h, unsigned seed) {
  QImage image(w, h, QImage::Format_RGB32);
  std::mt19937 random(seed);
  for (int y = 0; y < h; ++y) {
    // C++ leaves the order of these three random() calls open, so another compiler may hand the
    // same numbers to other channels. The tests therefore work out what they expect from the
    // picture itself and hold no stored bytes.
    for (int x = 0; x < w; ++x) image.setPixel(x, y, qRgb(random() & 0xFF, random() & 0xFF, random() & 0xFF));
  }
  return image;
}

// Hard black and white edges: where the negative lobes of Lanczos overshoot and the bytes clamp.
QImage checkers(int w, int h, int cell) {
  QImage image(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y) {
    // The parity of the two cell numbers picks the colour. With cell 7, columns 0 to 6 of the
    // first row are black and 7 to 13 white, and the row of cells below starts with white.
    for (int x = 0; x < w; ++x)
      image.setPixel(x, y, ((x / cell + y / cell) % 2) != 0 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
  }
  return image;
}

// Red runs from 0 to 255 across, green does the same downwards, and blue stays at 128. At width
// 300 the last column gives 299 * 255 / 299 = 255. The max keeps a picture of one column or row
// from dividing by zero.
QImage gradient(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x)
      image.setPixel(x, y, qRgb(x * 255 / std::max(1, w - 1), y * 255 / std::max(1, h - 1), 128));
  }
  return image;
}

int channelOf(QRgb pixel, int c) { return c == 0 ? qRed(pixel) : c == 1 ? qGreen(pixel) : qBlue(pixel); }

// The largest difference of any colour channel; -1 for pictures of different sizes.
int maxDifference(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return -1;
  int worst = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      // Alpha is left out, so pictures that differ only in opacity count as equal. Tests that care
      // about opacity read it with qAlpha.
      for (int c = 0; c < 3; ++c)
        worst = std::max(worst, std::abs(channelOf(a.pixel(x, y), c) - channelOf(b.pixel(x, y), c)));
    }
  }
  return worst;
}

// ---- References, written plainly in double precision ----------------------------------------------------

double sinc(double x) { return x == 0 ? 1.0 : std::sin(M_PI * x) / (M_PI * x); }
// At whole numbers other than 0 the sinc is zero, which is why a scale of 1 leaves only the centre
// sample with any weight. Between 1 and 2 the product is negative, and that causes the overshoot
// at hard edges.
double lanczos3(double x) { return std::fabs(x) >= 3 ? 0.0 : sinc(x) * sinc(x / 3); }

// One axis of Lanczos-3: for each destination index the source indexes and their real weights.
struct Taps {
  // Both lists run in parallel: weight[t] belongs to source position index[t].
  std::vector<int> index;
  std::vector<double> weight;
};
std::vector<Taps> lanczosAxis(int s, int d) {
  std::vector<Taps> axis(static_cast<size_t>(d));
  const double scale = static_cast<double>(d) / s;
  // When reducing, the kernel grows with the step between destination pixels: at scale 0.25 the
  // radius is 12, so the source pixels in between still count. When enlarging, it stays at 3
  // source pixels.
  const double radius = scale >= 1 ? 3.0 : 3.0 / scale;
  for (int k = 0; k < d; ++k) {
    // The same as (k + 0.5) / scale - 0.5, which lines up the centres of the pixels and not their
    // left edges. For 40 to 10 pixels, k = 0 gives 1.5, the middle of source pixels 0 to 3.
    const double centre = k / scale - (1 - 1 / scale) * 0.5;
    for (int j = static_cast<int>(std::ceil(centre - radius)); j <= centre + radius; ++j) {
      // Taps beyond the picture are dropped, not mirrored or repeated. Near an edge the weights
      // then no longer add up to 1, which normalisedByte makes good by dividing by their sum.
      if (j < 0 || j >= s) continue;
      const double w = scale >= 1 ? lanczos3(centre - j) : scale * lanczos3(scale * (centre - j));
      axis[static_cast<size_t>(k)].index.push_back(j);
      axis[static_cast<size_t>(k)].weight.push_back(w);
    }
  }
  return axis;
}

// Divides by the weights that were really used, then rounds, then clamps: a mean of -12 becomes 0
// and one of 270 becomes 255. A weight sum that is not positive returns the plain sum, which
// avoids a division by zero.
int normalisedByte(double sum, double weights) {
  return static_cast<int>(std::clamp(std::round(weights > 0 ? sum / weights : sum), 0.0, 255.0));
}

// Horizontal pass into bytes, then the vertical pass, each weighted mean rounded and clamped.
QImage referenceLanczos(const QImage& src, int dw, int dh) {
  const auto columns = lanczosAxis(src.width(), dw);
  const auto rows = lanczosAxis(src.height(), dh);
  // Holds dw columns for each source row, three channels side by side. The values are already
  // rounded and clamped to bytes, so the order of the two passes is part of the result: going down
  // first could give other pixels. The cast comes first so that the product is formed in size_t.
  std::vector<int> between(static_cast<size_t>(dw) * src.height() * 3);
  for (int y = 0; y < src.height(); ++y) {
    for (int x = 0; x < dw; ++x) {
      const Taps& taps = columns[static_cast<size_t>(x)];
      for (int c = 0; c < 3; ++c) {
        double sum = 0, weights = 0;
        for (size_t t = 0; t < taps.index.size(); ++t) {
          sum += taps.weight[t] * channelOf(src.pixel(taps.index[t], y), c);
          weights += taps.weight[t];
        }
        between[(static_cast<size_t>(y) * dw + x) * 3 + c] = normalisedByte(sum, weights);
      }
    }
  }
  QImage result(dw, dh, QImage::Format_RGB32);
  for (int y = 0; y < dh; ++y) {
    const Taps& taps = rows[static_cast<size_t>(y)];
    for (int x = 0; x < dw; ++x) {
      int value[3];
      for (int c = 0; c < 3; ++c) {
        double sum = 0, weights = 0;
        for (size_t t = 0; t < taps.index.size(); ++t) {
          // Here a tap's index is a row of the intermediate picture, while the column x stays
          // fixed.
          sum += taps.weight[t] * between[(static_cast<size_t>(taps.index[t]) * dw + x) * 3 + c];
          weights += taps.weight[t];
        }
        value[c] = normalisedByte(sum, weights);
      }
      result.setPixel(x, y, qRgb(value[0], value[1], value[2]));
    }
  }
  return result;
}

QImage stretched(const QImage& src, int w, int h, TStretchFilter filter, bool prefilter = false) {
  // The size of the destination tells Stretch how far to scale. Its pixels are not initialised, so
  // Stretch has to write all of them.
  QImage dst(w, h, QImage::Format_RGB32);
  Stretch(src, dst, filter, prefilter);
  return dst;
}

// Chooses the vector or the scalar code for the life of the object. The destructor switches the
// vector path on and does not restore an earlier value, so after a nested scope ends the outer
// scope's choice is lost.
class VectorPathScope {
 public:
  explicit VectorPathScope(bool enabled) { setStretchVectorPath(enabled); }
  ~VectorPathScope() { setStretchVectorPath(true); }
};

// ---- Lanczos-3 ------------------------------------------------------------------------------------------

TEST(Stretch, LanczosAgreesWithTheDoublePrecisionReferenceWithinOneLevel) {
  struct Case {
    QImage source;
    int w, h;
    const char* why;
  };
  // 97 to 23 pixels is a scale of 0.237 and a radius of 12.65, so about 25 taps meet in one pixel.
  // 1000 to 7 has a radius of 428 and about 857 taps, where small errors in the weights have the
  // most terms to add up over.
  const Case cases[] = {
      {noise(97, 61, 1), 23, 17, "reduction by about 4 in both directions"},
      {noise(40, 30, 2), 131, 77, "enlargement: radius 3 and seven taps"},
      {checkers(120, 90, 7), 37, 90, "reduction across, same height: clamped overshoot at edges"},
      {checkers(64, 64, 3), 200, 40, "enlarged across and reduced down"},
      {gradient(300, 200), 41, 29, "smooth gradient"},
      {noise(1000, 9, 3), 7, 9, "strong reduction: long weight runs"},
      {noise(33, 25, 4), 33, 24, "one row less: scale just below 1"},
  };
  for (bool vector : {true, false}) {
    VectorPathScope scope(vector);
    for (const Case& c : cases) {
      // One level of difference is accepted because the result may be rounded at another precision
      // than the doubles of the reference.
      const QImage result = stretched(c.source, c.w, c.h, sfLanczos3);
      EXPECT_LE(maxDifference(result, referenceLanczos(c.source, c.w, c.h)), 1)
          << c.why << (vector ? " (vector path)" : " (scalar path)");
    }
  }
}

TEST(Stretch, VectorAndScalarLanczosGiveTheSameBytes) {
  // Widths that leave tails after the eight-pixel blocks, odd and even tap counts.
  for (const auto& [w, h] : {std::pair{211, 97}, std::pair{9, 5}, std::pair{640, 3}, std::pair{13, 200}}) {
    const QImage source = noise(317, 203, static_cast<unsigned>(w));
    QImage scalar, vector;
    {
      // The braces matter: the scope ends before the second call and so switches the vector path
      // back on. Without them both pictures would come from the scalar code and the comparison
      // would prove nothing.
      VectorPathScope scope(false);
      scalar = stretched(source, w, h, sfLanczos3);
    }
    vector = stretched(source, w, h, sfLanczos3);
    EXPECT_EQ(scalar, vector) << w << "x" << h;
  }
}

TEST(Stretch, LanczosKernel) {
  EXPECT_EQ(SinC(0), 1.0);
  EXPECT_NEAR(SinC(0.5), 2 / M_PI, 1e-12);
  EXPECT_EQ(Lanczos3Filter(3), 0.0);
  EXPECT_EQ(Lanczos3Filter(-3.5), 0.0);
  EXPECT_NEAR(Lanczos3Filter(1.5), sinc(1.5) * sinc(0.5), 1e-12);
  struct Case {
    double x;
    int ceil;
  };
  // Whole numbers and negatives are where a home-made ceiling goes wrong: truncating and adding
  // one would give 3 for 2.0 and 0 for -1.5.
  for (const Case& c : {Case{1.2, 2}, Case{2.0, 2}, Case{-1.5, -1}, Case{-0.2, 0}, Case{0.0, 0}}) {
    EXPECT_EQ(Ceil(c.x), c.ceil) << c.x;
  }
}

// ---- The rules of Stretch -------------------------------------------------------------------------------

TEST(Stretch, ASourceBelowTwoPixelsLeavesTheDestinationAlone) {
  for (const QSize& size : {QSize(1, 10), QSize(10, 1), QSize(1, 1)}) {
    QImage source(size, QImage::Format_RGB32);
    source.fill(Qt::red);
    QImage dst(5, 5, QImage::Format_RGB32);
    // Blue marks the destination as untouched; a single red or blended pixel in the middle would
    // show that Stretch had drawn. The pre-shrink is switched on as well, so it has to respect the
    // same limit.
    dst.fill(Qt::blue);
    for (TStretchFilter filter = 0; filter <= 4; ++filter) {
      Stretch(source, dst, filter, true);
      EXPECT_EQ(dst.size(), QSize(5, 5));
      EXPECT_EQ(dst.pixel(2, 2), qRgb(0, 0, 255)) << "filter " << int(filter);
    }
  }
}

TEST(Stretch, EqualSizesCopyWhateverTheFilter) {
  const QImage source = noise(20, 15, 7);
  // Equal sizes win over both the filter number and the pre-shrink, so all of 0 to 9 must give an
  // exact copy.
  for (TStretchFilter filter = 0; filter <= 9; ++filter) {
    QImage dst(20, 15, QImage::Format_RGB32);
    Stretch(source, dst, filter, true);
    EXPECT_EQ(dst, source) << "filter " << int(filter);
  }
}

TEST(Stretch, AnEmptyDestinationTakesTheSourceSizeAndLanczosReproducesTheSource) {
  const QImage source = noise(31, 17, 9);
  // A null picture has no size to scale to, so the 31 x 17 of the source is taken instead.
  QImage dst;
  Stretch(source, dst, sfLanczos3, false);
  EXPECT_EQ(dst.size(), source.size());
  EXPECT_EQ(maxDifference(dst, source), 0) << "at scale 1 every weight but the centre one is 0";

}

TEST(Stretch, ThePreShrinkAveragesWholeBlocksBeforeTheFilter) {
  const QImage source = noise(100, 100, 11);
  // Block means; Lanczos at scale 1 then hands the 10 x 10 intermediate through unchanged.
  QImage means(10, 10, QImage::Format_RGB32);
  for (int j = 0; j < 10; ++j) {
    for (int i = 0; i < 10; ++i) {
      int sum[3] = {};
      for (int y = j * 10; y < j * 10 + 10; ++y) {
        for (int x = i * 10; x < i * 10 + 10; ++x) {
          for (int c = 0; c < 3; ++c) sum[c] += channelOf(source.pixel(x, y), c);
        }
      }
      // The integer division cuts the fraction off: a sum of 12799 gives 127, not 128. The
      // comparison below allows no difference, so the pre-shrink has to truncate in the same way.
      means.setPixel(i, j, qRgb(sum[0] / 100, sum[1] / 100, sum[2] / 100));
    }
  }
  EXPECT_EQ(maxDifference(stretched(source, 10, 10, sfLanczos3, true), means), 0);
  EXPECT_GT(maxDifference(stretched(source, 10, 10, sfBilinear, false), means), 10)
      << "without the pre-shrink the bilinear filter samples single pixels of the noise";
  EXPECT_LE(maxDifference(stretched(source, 10, 10, sfLanczos3, false), referenceLanczos(source, 10, 10)), 1);

  // Leftover columns at the right edge are not used: 105 wide gives blocks of 10 and drops 5 columns.
  QImage wide = source.copy(0, 0, 100, 100);
  // QImage::copy fills the area beyond the picture with zero pixels, so the five extra columns are
  // black. If they entered the last blocks, the means at the right would turn darker.
  wide = wide.copy(0, 0, 105, 100);
  EXPECT_EQ(maxDifference(stretched(wide, 10, 10, sfLanczos3, true), means), 0);
}

TEST(Stretch, TheCallersPictureIsNeverChangedAndAlphaSurvives) {
  QImage source(40, 40, QImage::Format_ARGB32);
  source.fill(Qt::transparent);
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 20; ++x) source.setPixel(x, y, qRgba(200, 100, 50, 255));
  }
  // A deep copy with its own memory. A second handle on the same pixels would change along with
  // them if Stretch wrote straight into the shared buffer.
  const QImage before = source.copy();
  for (TStretchFilter filter = 0; filter <= 3; ++filter) {
    for (bool prefilter : {false, true}) {
      // The destination starts without alpha, so hasAlphaChannel below shows that Stretch changes
      // its format to suit the source.
      QImage dst(10, 10, QImage::Format_RGB32);
      Stretch(source, dst, filter, prefilter);
      EXPECT_EQ(source.format(), QImage::Format_ARGB32);
      EXPECT_EQ(source, before) << "filter " << int(filter);
      EXPECT_TRUE(dst.hasAlphaChannel());
      // Columns 1 and 8 lie just far enough from the edge at source column 20. At scale 0.25 a
      // Lanczos kernel reaches 12 pixels: column 1 is centred on 5.5 and ends at 17.5, and column
      // 8 is centred on 33.5 and begins at 21.5. Column 2 would already mix both halves.
      EXPECT_EQ(qAlpha(dst.pixel(1, 5)), 255) << "filter " << int(filter);
      EXPECT_EQ(qAlpha(dst.pixel(8, 5)), 0) << "filter " << int(filter);
      EXPECT_EQ(dst.pixel(1, 5), qRgba(200, 100, 50, 255)) << "filter " << int(filter);
    }
  }
}

TEST(Stretch, BilinearAndTentFollowTheirWeights) {
  // Bilinear: 15-bit steps of (source - 1) / destination; the last pixel falls short of the source's last.
  QImage ramp(5, 2, QImage::Format_RGB32);
  for (int x = 0; x < 5; ++x) {
    ramp.setPixel(x, 0, qRgb(x * 60, 0, 0));
    ramp.setPixel(x, 1, qRgb(x * 60, 0, 0));
  }
  const QImage bilinear = stretched(ramp, 8, 2, sfBilinear);
  // The step is 16384, half a source pixel. For x = 3, X is 49152, so s = 1 and wx = 16384,
  // halfway between 60 and 120: 90. For x = 7, s is 3 and the value 210, so s + 1 never passes the
  // last source column and 240 is not reached.
  const int xstep = 4 * 32768 / 8;
  for (int x = 0; x < 8; ++x) {
    const int X = x * xstep, s = X >> 15, wx = X & 32767;
    const int expected = ((32768 - wx) * s * 60 + wx * (s + 1) * 60) >> 15;
    EXPECT_NEAR(qRed(bilinear.pixel(x, 0)), expected, 1) << x;
  }
  EXPECT_LT(qRed(bilinear.pixel(7, 0)), 240);

  // Tent, halving: each pixel takes its pair and a third of the next at half weight (2/3, 1/3).
  QImage stripes(8, 4, QImage::Format_RGB32);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 8; ++x) stripes.setPixel(x, y, qRgb(x * 30, 0, 0));
  }
  const QImage tent = stretched(stripes, 4, 2, sfTent);
  for (int x = 0; x < 4; ++x) {
    // For x = 1 the pair is 60 and 90, which gives 40 + 30 = 70.
    const double first = 2 * x * 30.0, second = (2 * x + 1) * 30.0;
    EXPECT_NEAR(qRed(tent.pixel(x, 0)), first * 2 / 3 + second / 3, 1) << x;
  }
}

TEST(Stretch, ATransparentSourceKeepsItsColourExactlyWhereItWas) {
  TTransparentBitmap source;
  source.Picture = noise(40, 40, 13);
  const TColor key = RGB(255, 0, 255);
  for (int y = 10; y < 20; ++y) {
    for (int x = 0; x < 40; ++x) source.Picture.setPixel(x, y, qRgb(255, 0, 255));
  }
  source.Transparent = true;
  source.TransparentColor = key;
  for (TStretchFilter filter = 1; filter <= 3; ++filter) {
    TTransparentBitmap dst;
    dst.Picture = QImage(20, 20, QImage::Format_RGB32);
    Stretch(source, dst, filter, false);
    EXPECT_TRUE(dst.Transparent);
    EXPECT_EQ(dst.TransparentColor, key);
    for (int y = 0; y < 20; ++y) {
      // Row y looks at source row 2y, so rows 5 to 9 carry the key and rows 4 and 10 do not. The
      // equality works both ways: no keyed pixel may be blended into a near miss, and no ordinary
      // pixel may become transparent.
      const bool keyed = y * 40 / 20 >= 10 && y * 40 / 20 < 20;
      for (int x = 0; x < 20; ++x) {
        EXPECT_EQ(dst.Picture.pixel(x, y) == qRgb(255, 0, 255), keyed) << x << "," << y << " filter " << int(filter);
      }
    }
  }
}

// ---- FastBlur -------------------------------------------------------------------------------------------

// The window mean of the rectangle, blended by the amount, written plainly.
QImage referenceBlur(const QImage& src, int radius, int amount, QRect rect) {
  QImage result = src.convertToFormat(QImage::Format_RGB32);
  const double v = std::min(amount, 100) / 100.0;
  for (int y = rect.top(); y <= rect.bottom(); ++y) {
    for (int x = rect.left(); x <= rect.right(); ++x) {
      // The window is radius + 1 pixels wide: radius 4 covers x - 2 to x + 2, while radius 5
      // covers x - 2 to x + 3. It is cut at the rectangle, not at the picture, so pixels outside
      // the rectangle never flow in, and the mean divides by the pixels that are left.
      const int x0 = std::max(x - radius / 2, rect.left()), x1 = std::min(x - radius / 2 + radius, rect.right());
      const int y0 = std::max(y - radius / 2, rect.top()), y1 = std::min(y - radius / 2 + radius, rect.bottom());
      int value[3];
      for (int c = 0; c < 3; ++c) {
        double sum = 0;
        for (int yy = y0; yy <= y1; ++yy) {
          for (int xx = x0; xx <= x1; ++xx) sum += channelOf(src.pixel(xx, yy), c);
        }
        const double mean = sum / ((x1 - x0 + 1) * (y1 - y0 + 1));
        // nearbyint rounds halves to the even number in the default mode, unlike the std::round of
        // the Lanczos reference. The tests demand a difference of 0, so this choice matters. Both
        // terms read src, so pixels already blurred do not feed later windows.
        value[c] = static_cast<int>(std::nearbyint(mean * v + channelOf(src.pixel(x, y), c) * (1 - v)));
      }
      result.setPixel(x, y, qRgb(value[0], value[1], value[2]));
    }
  }
  return result;
}

TEST(FastBlur, BlursTheClippedRectangleWithTheWindowMean) {
  const QImage source = noise(40, 30, 17);
  struct Case {
    int radius, amount, left, top, width, height;
    QRect rect;
    const char* why;
  };
  // In the case that starts at -5, the left edge moves to 0 but the width stays 20, so columns 0
  // to 19 are blurred and not 0 to 14. The height of 50 is cut to the 10 rows that remain below
  // row 20.
  const Case cases[] = {
      {5, 90, 0, 0, 0, 0, QRect(0, 0, 40, 30), "the error report's blur over the whole picture"},
      {4, 100, 0, 0, 0, 0, QRect(0, 0, 40, 30), "amount 100: the plain mean; even radius"},
      {3, 250, 5, 5, 10, 10, QRect(5, 5, 10, 10), "amount above 100 counts as 100; odd radius reaches further right"},
      {6, 50, -5, 20, 20, 50, QRect(0, 20, 20, 10), "a rectangle partly outside blurs only the part inside"},
      {2, 30, 30, 0, 0, 5, QRect(30, 0, 10, 5), "a width of 0 reaches to the right edge"},
  };
  for (const Case& c : cases) {
    QImage picture = source;
    // Radius and amount are passed as bytes. Without the min an amount of 300 would wrap to 44 and
    // no longer count as 100.
    FastBlur(picture, static_cast<uint8_t>(c.radius), static_cast<uint8_t>(std::min(c.amount, 255)), c.left, c.top,
             c.width, c.height);
    EXPECT_EQ(maxDifference(picture, referenceBlur(source, c.radius, c.amount, c.rect)), 0) << c.why;
  }
}

TEST(FastBlur, RadiusZeroAmountZeroAndEmptyPicturesChangeNothing) {
  const QImage source = noise(20, 20, 19);
  QImage picture = source;
  // Width and height 0 stand for the whole picture, so only the radius of 0 keeps this call from
  // blurring.
  FastBlur(picture, 0, 100, 0, 0, 0, 0);
  EXPECT_EQ(maxDifference(picture, source), 0);
  picture = source;
  FastBlur(picture, 9, 0, 0, 0, 0, 0);
  EXPECT_EQ(picture, source);
  QImage empty;
  FastBlur(empty, 5, 90, 0, 0, 0, 0);
  EXPECT_TRUE(empty.isNull());
  picture = source;
  FastBlur(picture, 5, 90, 25, 0, 0, 0);
  EXPECT_EQ(maxDifference(picture, source), 0) << "a rectangle wholly outside";
}

TEST(FastBlur, KeepsTheAlphaOfAPictureThatHasOne) {
  QImage picture(10, 10, QImage::Format_ARGB32);
  picture.fill(qRgba(0, 0, 0, 0));
  // Radius 2 gives a 3 x 3 window, so one opaque pixel among nine clear ones averages to about 28
  // if alpha is blurred like the colours. The window of the corner pixel does not reach it and
  // stays fully clear.
  picture.setPixel(5, 5, qRgba(255, 255, 255, 255));
  FastBlur(picture, 2, 100, 0, 0, 0, 0);
  EXPECT_TRUE(picture.hasAlphaChannel());
  EXPECT_EQ(qAlpha(picture.pixel(0, 0)), 0);
  EXPECT_GT(qAlpha(picture.pixel(5, 5)), 0);
  EXPECT_LT(qAlpha(picture.pixel(5, 5)), 255);
}

}  // namespace
}  // namespace vd

// Point operations, statistics and histogram helpers of GrayImage.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numeric>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "image/color_image.h"
#include "image/gray_image.h"
#include "image/lut_image.h"
#include "platform/msvc_random.h"
#include "tests/image/image_test_util.h"

namespace orlix {
namespace {

using image_test::gray::imageOf;
using image_test::gray::values;

// Every level 0..255 once, as a 256 x 1 image.
GrayImage ramp() {
  std::vector<int> v(256);
  std::iota(v.begin(), v.end(), 0);
  return imageOf(256, 1, v);
}

// Maps each input level through an in-place operation applied to the ramp.
template <class Op>
std::vector<int> levelMap(Op op) {
  GrayImage r = ramp();
  op(r);
  return values(r);
}

// The mean of planes of every length around the sixteen-byte steps of the
// sum, bright (a sum past float's exact integers) and random: the quotient
// of the plain byte sum.
TEST(GrayPoint, MeanIsTheQuotientOfTheExactSum) {
  std::mt19937 gen(9);
  const int sizes[][2] = {{1, 1}, {15, 1}, {16, 1}, {17, 1}, {31, 1}, {33, 3}, {1000, 1}, {320, 240}, {640, 480}};
  for (const auto& size : sizes) {
    for (const bool bright : {true, false}) {
      GrayImage plane(size[0], size[1]);
      uint8_t* p = plane.data();
      int64_t sum = 0;
      for (int64_t i = 0; i < plane.size(); ++i) {
        p[i] = bright ? 255 : static_cast<uint8_t>(gen() % 256);
        sum += p[i];
      }
      const float want = static_cast<float>(sum) / static_cast<float>(plane.size());
      EXPECT_EQ(plane.mean(0.0f, 1.0f), want) << size[0] << " x " << size[1] << (bright ? " bright" : "");
      EXPECT_EQ(plane.mean(2.0f, 0.5f), (want - 2.0f) * 0.5f) << size[0] << " x " << size[1];
    }
  }
}

TEST(GrayPoint, QuantizeRoundBins) {
  const std::vector<int> map = levelMap([](GrayImage& g) { g.quantizeRound(64); });
  const struct {
    int from, to, value;
  } bins[] = {{0, 31, 0}, {32, 95, 64}, {96, 159, 128}, {160, 223, 192}, {224, 255, 255}};
  for (const auto& b : bins) {
    for (int v = b.from; v <= b.to; ++v) EXPECT_EQ(map[v], b.value) << "level " << v;
  }
  // Steps of 1 or less leave the samples alone.
  EXPECT_EQ(levelMap([](GrayImage& g) { g.quantizeRound(1); }), values(ramp()));
}

TEST(GrayPoint, QuantizeSignedTableAndRefusedSteps) {
  const std::vector<int> map = levelMap([](GrayImage& g) { g.quantizeSigned(32, 0); });
  const struct {
    int level, value;
  } cases[] = {{0, 16},   {1, 16},    {96, 80},   {97, 112}, {127, 112},
               {128, 144}, {159, 144}, {160, 176}, {255, 240}};
  for (const auto& c : cases) EXPECT_EQ(map[c.level], c.value) << "level " << c.level;

  const std::vector<int> dead = levelMap([](GrayImage& g) { g.quantizeSigned(32, 1); });
  EXPECT_EQ(dead[97], 128);
  EXPECT_EQ(dead[159], 128);
  EXPECT_EQ(dead[96], 80);
  EXPECT_EQ(dead[160], 176);

  // A step that does not divide 128 would index outside the table: refused.
  EXPECT_EQ(levelMap([](GrayImage& g) { g.quantizeSigned(3, 0); }), values(ramp()));
  EXPECT_EQ(levelMap([](GrayImage& g) { g.quantizeSigned(200, 0); }), values(ramp()));
}

TEST(GrayPoint, QuantizeHueFloorsToMultiplesOfTheStep) {
  const std::vector<int> map = levelMap([](GrayImage& g) { g.quantizeHue(30); });
  // Level v is the hue trunc(1.4117647 v) degrees; floored to 30 degrees and
  // scaled back by 0.7083333. Level 255 is 360 degrees, which wraps to 0.
  const struct {
    int level, value;
  } cases[] = {{0, 0}, {21, 0}, {22, 21}, {43, 42}, {254, 233}, {128, 127}, {255, 0}};
  for (const auto& c : cases) EXPECT_EQ(map[c.level], c.value) << "level " << c.level;
}

TEST(GrayPoint, QuantizeToBinOrCentre) {
  const std::vector<int> bins = levelMap([](GrayImage& g) { g.quantize(64, 0); });
  EXPECT_EQ(bins[63], 0);
  EXPECT_EQ(bins[64], 1);
  EXPECT_EQ(bins[255], 3);
  const std::vector<int> centres = levelMap([](GrayImage& g) { g.quantize(100, 1); });
  EXPECT_EQ(centres[0], 50);
  EXPECT_EQ(centres[199], 150);
  EXPECT_EQ(centres[250], 250);
  // The last, partial bin's centre (60 + 240 = 300) is held at 255.
  const std::vector<int> partial = levelMap([](GrayImage& g) { g.quantize(120, 1); });
  EXPECT_EQ(partial[239], 180);
  EXPECT_EQ(partial[240], 255);
  EXPECT_EQ(partial[255], 255);
}

TEST(GrayPoint, ThresholdInvertShiftScale) {
  const std::vector<int> t = levelMap([](GrayImage& g) { g.threshold(128, 255); });
  EXPECT_EQ(t[128], 0);
  EXPECT_EQ(t[129], 255);
  const std::vector<int> inv = levelMap([](GrayImage& g) { g.invert(); });
  const std::vector<int> neg = levelMap([](GrayImage& g) { g.negate(); });
  EXPECT_EQ(inv, neg);
  EXPECT_EQ(inv[0], 255);
  EXPECT_EQ(inv[200], 55);
  const std::vector<int> s = levelMap([](GrayImage& g) { g.shiftScale(10.0f, 2.0f); });
  EXPECT_EQ(s[5], 0);
  EXPECT_EQ(s[20], 20);
  EXPECT_EQ(s[137], 254);
  EXPECT_EQ(s[200], 255);
}

TEST(GrayPoint, StretchCases) {
  {
    GrayImage full = imageOf(3, 1, {0, 100, 255});
    full.stretch();
    EXPECT_EQ(values(full), (std::vector<int>{0, 100, 255}));
  }
  {
    std::vector<int> v(52);
    std::iota(v.begin(), v.end(), 0);
    GrayImage g = imageOf(52, 1, v);
    g.stretch();
    for (int i = 0; i < 52; ++i) EXPECT_EQ(values(g)[i], 5 * i);
  }
  {
    GrayImage g = imageOf(3, 1, {50, 75, 100});
    g.stretch();
    EXPECT_EQ(values(g), (std::vector<int>{0, 127, 255}));
  }
  // A constant image keeps its level, whichever it is.
  for (const int level : {0, 1, 128, 254, 255}) {
    GrayImage flat(4, 3, level);
    flat.stretch();
    EXPECT_EQ(values(flat), std::vector<int>(12, level)) << level;
  }
}

// The extremes found by plain reductions: wherever the darkest and the
// brightest samples lie (first, last, in the middle, past a vector step),
// the levels of the stretch formula.
TEST(GrayPoint, StretchFindsTheExtremesAnywhere) {
  struct Case {
    int width, height, darkAt, brightAt;
  };
  for (const Case& c : std::vector<Case>{{1, 2, 0, 1}, {7, 3, 20, 0}, {33, 5, 0, 164}, {64, 4, 255, 17}, {100, 9, 450, 899}}) {
    GrayImage g(c.width, c.height);
    for (int i = 0; i < g.size(); ++i) g.data()[i] = static_cast<uint8_t>(40 + (i * 37) % 150);
    g.data()[c.darkAt] = 12;
    g.data()[c.brightAt] = 230;
    const std::vector<int> before = values(g);
    g.stretch();
    const float f = 255.0f / static_cast<float>(230 - 12);
    for (int i = 0; i < g.size(); ++i) {
      ASSERT_EQ(values(g)[i], clampToByte(f * static_cast<float>(before[i] - 12))) << c.width << " x " << c.height << " at " << i;
    }
  }
}

// Computed sample by sample on vector lanes: every level of every range
// (the narrowest, the widest short of 0 .. 255, in between) gives the byte of
// the stretch formula, whatever its place in a vector step.
TEST(GrayPoint, StretchGivesTheFormulaForEveryLevelOfEveryRange) {
  for (const auto& [lo, hi] : std::vector<std::pair<int, int>>{{0, 1}, {254, 255}, {0, 254}, {1, 255}, {12, 230}, {100, 101}, {3, 97}}) {
    const int levels = hi - lo + 1;
    GrayImage g(levels * 3 + 5, 1);
    for (int i = 0; i < g.size(); ++i) g.data()[i] = static_cast<uint8_t>(lo + (i * 7) % levels);
    g.data()[0] = static_cast<uint8_t>(lo);
    g.data()[1] = static_cast<uint8_t>(hi);
    const std::vector<int> before = values(g);
    g.stretch();
    const float f = 255.0f / static_cast<float>(hi - lo);
    for (int i = 0; i < g.size(); ++i) {
      ASSERT_EQ(values(g)[i], clampToByte(f * static_cast<float>(before[i] - lo))) << lo << ".." << hi << " at " << i;
    }
  }
}

TEST(GrayPoint, EqualizeKeeps255AndMapsConstantToZero) {
  GrayImage constant(8, 8, 77);
  constant.equalize();
  EXPECT_EQ(values(constant), std::vector<int>(64, 0));

  // One sample per level: a level moves up only once the running count passes
  // size / 256 strictly, so every level below 255 drops by one.
  const std::vector<int> map = levelMap([](GrayImage& g) { g.equalize(); });
  EXPECT_EQ(map[0], 0);
  EXPECT_EQ(map[1], 0);
  EXPECT_EQ(map[100], 99);
  EXPECT_EQ(map[254], 253);
  EXPECT_EQ(map[255], 255);
}

TEST(GrayPoint, EqualizeDitheredSpreadsOneLevelOverItsRange) {
  seedRandom(1);
  GrayImage constant(64, 64, 100);
  constant.equalizeDithered();
  const std::vector<int> v = values(constant);
  std::set<int> levels(v.begin(), v.end());
  EXPECT_GT(levels.size(), 200u);
  EXPECT_GE(*levels.begin(), 0);
  EXPECT_LE(*levels.rbegin(), 254);
  const double mean = std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
  EXPECT_NEAR(mean, 127.0, 5.0);
}

TEST(GrayPoint, GammaAndReciprocal) {
  const std::vector<int> g2 = levelMap([](GrayImage& g) { g.gamma(2.0f); });
  EXPECT_EQ(g2[128], 64);
  // 1 / 0.003921569 is just below 255 and is truncated.
  EXPECT_EQ(g2[255], 254);
  const std::vector<int> half = levelMap([](GrayImage& g) { g.gamma(0.5f); });
  EXPECT_EQ(half[64], 127);
  const std::vector<int> u = levelMap([](GrayImage& g) { g.gammaUnclamped(2.0f); });
  EXPECT_EQ(u[128], 64);
  // A negative exponent sends 0 to infinity: held at 255, not converted out of range.
  const std::vector<int> neg = levelMap([](GrayImage& g) { g.gammaUnclamped(-1.0f); });
  EXPECT_EQ(neg[0], 255);
  EXPECT_EQ(neg[255], 255);

  const std::vector<int> r = levelMap([](GrayImage& g) { g.reciprocal(); });
  EXPECT_EQ(r[0], 255);
  EXPECT_EQ(r[25], 255);
  EXPECT_EQ(r[26], 250);
  EXPECT_EQ(r[255], 25);
}

TEST(GrayPoint, AddNoiseFollowsTheSeededSequence) {
  // Seed 3 x 10 = 30; positions and amounts from the draws of the per-thread
  // generator (worked out apart with the same recurrence).
  GrayImage g(4, 4, 100);
  g.addNoise(3, 10.0f);
  std::vector<int> expected(16, 100);
  expected[0] = 91;
  expected[4] = 99;
  expected[8] = 109;
  EXPECT_EQ(values(g), expected);

  // Positions never leave the image, even for a single pixel.
  GrayImage one(1, 1, 128);
  one.addNoise(1000, 300.0f);
  EXPECT_EQ(one.width(), 1);

  // Each plane of a colour image reseeds, so all three get the same noise.
  ColorImage c(4, 4, 100, 100, 100);
  c.addNoise(3, 10.0f);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(values(c.plane(k)), expected);
}

TEST(GrayPoint, AutoLevelsAroundPercentiles) {
  std::vector<int> v(100);
  std::iota(v.begin(), v.end(), 0);
  GrayImage g = imageOf(100, 1, v);
  g.autoLevels();
  // low = 1, mid = 50, high = 99.
  const std::vector<int> out = values(g);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(out[49], 124);
  EXPECT_EQ(out[50], 128);
  EXPECT_EQ(out[75], 193);
  EXPECT_EQ(out[99], 255);

  GrayImage constant(10, 10, 60);
  constant.autoLevels();
  EXPECT_EQ(values(constant), std::vector<int>(100, 0));
}

TEST(GrayPoint, StandardizeSpreadsAboutTheMiddle) {
  GrayImage g = imageOf(4, 1, {0, 0, 255, 255});
  g.standardize();
  EXPECT_EQ(values(g), (std::vector<int>{94, 94, 161, 161}));
  // No spread at all: the picture sits at 128 instead of turning white.
  GrayImage black(3, 3, 0);
  black.standardize();
  EXPECT_EQ(values(black), std::vector<int>(9, 128));
}

TEST(GrayPoint, OperationsOnEmptyImagesDoNothing) {
  GrayImage e;
  e.quantizeRound(4).threshold(1, 2).stretch().equalize().gamma(2).addNoise(5, 5).autoLevels();
  e.standardize();
  EXPECT_EQ(e.size(), 0);
  EXPECT_EQ(e.constData(), nullptr);
}

TEST(GrayStatistics, EntropyMseAndPsnr) {
  EXPECT_FLOAT_EQ(ramp().entropy(), 8.0f);
  EXPECT_FLOAT_EQ(GrayImage(4, 4, 9).entropy(), 0.0f);
  EXPECT_FLOAT_EQ(imageOf(4, 1, {0, 0, 255, 255}).entropy(), 1.0f);

  GrayImage a(4, 4, 100);
  GrayImage b(4, 4, 102);
  EXPECT_FLOAT_EQ(a.mse(b), 4.0f);
  EXPECT_NEAR(a.psnr(b), -10.0 * std::log10(4.0 / 65025.0), 1e-4);
  EXPECT_FLOAT_EQ(a.mse(a), 0.0f);
  EXPECT_FLOAT_EQ(a.psnr(a), 0.0f);
  EXPECT_FLOAT_EQ(a.mse(GrayImage(2, 2, 0)), -1.0f);
  EXPECT_FLOAT_EQ(GrayImage().mse(GrayImage()), -1.0f);
  EXPECT_FLOAT_EQ(a.mse(ColorImage(4, 4, 1, 2, 3)), 0.0f);
  EXPECT_FLOAT_EQ(a.meanAbsDiff(b), 2.0f);
  EXPECT_FLOAT_EQ(b.meanDiff(a), -2.0f);
  EXPECT_FLOAT_EQ(a.meanDiff(ColorImage(4, 4, 1, 2, 3)), 0.0f);
}

TEST(GrayStatistics, MeanAndHistogramStayExactOnLargePictures) {
  // 20 million samples: a single-precision running sum or counter would stop
  // growing at 2^24 and give a wrong mean and a short bin.
  GrayImage big(5000, 4000, 255);
  EXPECT_FLOAT_EQ(big.mean(0.0f, 1.0f), 255.0f);
  float bins[256];
  histogram(big, bins);
  EXPECT_FLOAT_EQ(bins[255], 20000000.0f);
  EXPECT_FLOAT_EQ(big.entropy(), 0.0f);
  EXPECT_FLOAT_EQ(big.mse(GrayImage(5000, 4000, 254)), 1.0f);
}

TEST(GrayHelpers, HistogramRegionClipsToTheImage) {
  GrayImage g = imageOf(4, 2, {1, 2, 3, 4, 5, 6, 7, 8});
  float bins[256] = {};
  histogramRegion(-3, g, bins, -1, -1, -1);  // whole image
  float total = 0;
  for (float b : bins) total += b;
  EXPECT_FLOAT_EQ(total, 8.0f);
  histogramRegion(1, g, bins, 2, 10, 10);  // adds 7 and 8 without clearing
  EXPECT_FLOAT_EQ(bins[7], 2.0f);
  EXPECT_FLOAT_EQ(bins[8], 2.0f);
  EXPECT_FLOAT_EQ(bins[6], 1.0f);
  histogramRegion(0, g, bins, 0, 0, 2);  // nothing for a zero width
  EXPECT_FLOAT_EQ(bins[1], 1.0f);
}

TEST(GrayHelpers, Mean16) {
  float values[17];
  for (int k = 0; k < 17; ++k) values[k] = static_cast<float>(k + 1);  // 1..16, then 17 not read
  struct Case {
    float count;
    float mean;
  };
  for (const Case& c : {Case{16.0f, 136.0f / 16.0f}, Case{4.0f, 34.0f}, Case{0.5f, 272.0f}, Case{0.0f, 0.0f},
                        Case{-3.0f, 0.0f}}) {
    EXPECT_FLOAT_EQ(mean16(values, c.count), c.mean) << c.count;
  }
  // Summed in order in single precision: 1e8 swallows each following 1.
  float big[16] = {1e8f, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  EXPECT_EQ(mean16(big, 1.0f), 1e8f);
  EXPECT_EQ(mean16(values + 1, 1.0f), 152.0f) << "16 values from the pointer on";
}

TEST(GrayHelpers, EntropyDarkShareMedianChangeRate) {
  float bins[256] = {};
  bins[0] = 2;
  bins[200] = 2;
  EXPECT_FLOAT_EQ(histogramEntropy(bins, 4.0f), 1.0f);
  EXPECT_FLOAT_EQ(histogramEntropy(bins, 0.5f), 0.0f);
  bins[15] = 4;
  EXPECT_FLOAT_EQ(darkShare(bins, 8.0f), 0.75f);

  EXPECT_EQ(medianLevel(GrayImage(4, 4, 128)), 129);
  EXPECT_EQ(medianLevel(imageOf(4, 1, {10, 20, 30, 40})), 21);
  EXPECT_FLOAT_EQ(horizontalChangeRate(imageOf(3, 2, {1, 1, 2, 5, 6, 7})), 3.0f / 6.0f);
  EXPECT_FLOAT_EQ(horizontalChangeRate(GrayImage()), 0.0f);

  // Sum of squares over n - 1, less the squared mean.
  EXPECT_FLOAT_EQ(grayVariance(imageOf(4, 1, {0, 0, 255, 255}), 0, 1), 27093.75f);
  EXPECT_FLOAT_EQ(grayVariance(GrayImage(1, 1, 7), 0, 1), 0.0f);
}

TEST(GrayHelpers, AverageIntoAndInterleavedRgb) {
  GrayImage target = imageOf(3, 1, {0, 10, 255});
  averageInto(imageOf(2, 1, {3, 11}), target);
  EXPECT_EQ(values(target), (std::vector<int>{1, 10, 255}));

  GrayImage out;
  makeInterleavedRgb(imageOf(2, 1, {20, 21}), imageOf(2, 1, {10, 11}), out,
                     imageOf(2, 1, {30, 31}));
  EXPECT_EQ(out.width(), 6);
  EXPECT_EQ(values(out), (std::vector<int>{10, 20, 30, 11, 21, 31}));
  // Planes of unequal size give an empty result rather than a read past the end.
  makeInterleavedRgb(imageOf(1, 1, {1}), imageOf(2, 1, {10, 11}), out, imageOf(2, 1, {3, 4}));
  EXPECT_EQ(out.size(), 0);
}

TEST(GrayPoint, PaletteImagesKeepTheirPaletteThroughPointOperations) {
  LutImage lut(imageOf(2, 1, {10, 200}));
  const int colours = lut.palette().count();
  lut.threshold(100, 255);
  EXPECT_EQ(lut.kind(), kKindLut);
  EXPECT_EQ(lut.palette().count(), colours);
  EXPECT_EQ(values(lut), (std::vector<int>{0, 255}));
}

}  // namespace
}  // namespace orlix

// The multiresolution operations of the float images: round trips of the Haar,
// polyphase, sum/difference, interleaving, quadrant and wavelet transforms,
// the refusal of mismatched sizes, the filter-bank sizes and a numpy
// reference of the 12-tap bank and of one Haar level.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "image/float_color_image.h"
#include "image/float_gray_image.h"
#include "image/gray_image.h"
#include "image/ops/filter_banks.h"
#include "support/test_support.h"
#include "tests/image/image_test_util.h"

namespace orlix {
namespace {

using image_test::floats::imageOf;
using image_test::floats::values;

// Fills the picture from a generator started at the given seed, so a failing comparison fails
// again with the same samples on the next run. The default range is that of byte pixels; a caller
// passes a wider one where clamping has to show.
FloatGrayImage randomImage(int width, int height, unsigned seed, float lo = 0.0f,
                           float hi = 255.0f) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> d(lo, hi);
  FloatGrayImage image(width, height);
  for (int i = 0; i < image.size(); ++i) image.floatData()[i] = d(gen);
  return image;
}

// Like randomImage but with whole numbers, and with hi itself among the possible values. Whole
// levels matter to the polyphase round trip, whose split truncates its inputs: a fraction would be
// lost before the comparison began.
FloatGrayImage randomLevels(int width, int height, unsigned seed, int lo, int hi) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int> d(lo, hi);
  FloatGrayImage image(width, height);
  for (int i = 0; i < image.size(); ++i) image.floatData()[i] = static_cast<float>(d(gen));
  return image;
}

// Gives the largest absolute gap between samples at the same index. Different sample counts give
// infinity, so a comparison with a finite bound fails instead of reading past the shorter vector.
// Only the counts are compared: a 2 x 3 and a 3 x 2 picture get through, so the shape has to be
// checked separately.
float maxDifference(const BaseImage& a, const BaseImage& b) {
  const std::vector<float> x = values(a);
  const std::vector<float> y = values(b);
  if (x.size() != y.size()) return INFINITY;
  float worst = 0.0f;
  for (size_t i = 0; i < x.size(); ++i) worst = std::max(worst, std::fabs(x[i] - y[i]));
  return worst;
}

// The order matters: low has to be filled first, because quadratureMirror derives the taps of high
// from it.
void johnstonPair(FilterTaps& low, FilterTaps& high) {
  low.initJohnston12();
  quadratureMirror(low, high);
}

TEST(FloatHaar, SplitThenMergeGivesTheInputBack) {
  struct Case {
    int width, height;
  };
  // Every size is even because a band holds one sample per 2 x 2 block. The long cases leave very
  // small bands: 32 x 2 gives 16 x 1 and 4 x 40 gives 2 x 20.
  for (const Case c : {Case{2, 2}, Case{8, 6}, Case{32, 2}, Case{4, 40}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    // Samples from -300 to 300 leave the byte range on both sides, so a clamp anywhere in the
    // round trip would break the 1e-3 bound.
    const FloatGrayImage source = randomImage(c.width, c.height, 7, -300.0f, 300.0f);
    FloatGrayImage ll, lh, hl, hh, out;
    ASSERT_EQ(source.haarSplit(ll, lh, hl, hh), 1);
    EXPECT_EQ(ll.width(), c.width / 2);
    EXPECT_EQ(hh.height(), c.height / 2);
    ASSERT_EQ(source.haarMerge(out, ll, lh, hl, hh), 1);
    // Float bands are neither offset nor clamped: only rounding separates them.
    EXPECT_LT(maxDifference(out, source), 1e-3f);
  }
}

TEST(FloatHaar, BandsOfOneBlockAndTheTiledView) {
  // TL 10, TR 2, BL 6, BR 4.
  const FloatGrayImage block = imageOf(2, 2, {10, 2, 6, 4});
  FloatGrayImage ll, lh, hl, hh;
  ASSERT_EQ(block.haarSplit(ll, lh, hl, hh), 1);
  // Each band is a signed mean of the block. ll is (10 + 2 + 6 + 4) / 4 = 5.5, lh is left minus
  // right, (10 - 2 + 6 - 4) / 4 = 2.5, hl is top minus bottom, (10 + 2 - 6 - 4) / 4 = 0.5, and hh
  // is the diagonal difference, (10 - 2 - 6 + 4) / 4 = 1.5. Adding all four gives the top left
  // sample back: 5.5 + 2.5 + 0.5 + 1.5 = 10.
  EXPECT_EQ(values(ll), (std::vector<float>{5.5f}));
  EXPECT_EQ(values(lh), (std::vector<float>{2.5f}));
  EXPECT_EQ(values(hl), (std::vector<float>{0.5f}));
  EXPECT_EQ(values(hh), (std::vector<float>{1.5f}));
  FloatGrayImage view(block);
  // The view replaces the samples of the picture it is called on, hence the copy of the const
  // block.
  view.haarView();
  // lh top left, hh top right, ll bottom left, hl bottom right.
  EXPECT_EQ(values(view), (std::vector<float>{2.5f, 1.5f, 5.5f, 0.5f}));
}

TEST(FloatHaar, HeightOneGivesEmptyBandsAndStillSucceeds) {
  const FloatGrayImage row = imageOf(4, 1, {1, 2, 3, 4});
  FloatGrayImage ll, lh, hl, hh;
  // Capturing has to start before the split, since the messages are written while it runs. One row
  // halves to 1 / 2 = 0 rows in integer arithmetic, and the message comes once for each of the
  // four bands, yet the call returns 1.
  testing::internal::CaptureStderr();
  EXPECT_EQ(row.haarSplit(ll, lh, hl, hh), 1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "Zero dimensions\nZero dimensions\nZero dimensions\nZero dimensions\n");
  EXPECT_EQ(ll.size(), 0);
  EXPECT_EQ(hh.height(), 0);
}

TEST(FloatHaar, MergeRefusesBandsOfUnequalSizeAndOtherKinds) {
  const FloatGrayImage g(2, 2, 1.0f);
  FloatGrayImage out;
  // Only the third band differs, 2 x 1 against 2 x 2. One odd size is enough for the refusal, and
  // out must be left without pixels.
  EXPECT_EQ(g.haarMerge(out, FloatGrayImage(2, 2, 1.0f), FloatGrayImage(2, 2, 0.0f),
                        FloatGrayImage(2, 1, 0.0f), FloatGrayImage(2, 2, 0.0f)),
            0);
  EXPECT_EQ(out.size(), 0);
  GrayImage byteOut;
  // The four bands agree in size here, so the refusal comes from the byte picture given as output.
  EXPECT_EQ(g.haarMerge(byteOut, g, g, g, g), 0);
  FloatGrayImage a, b, c;
  GrayImage d;
  EXPECT_EQ(g.haarSplit(a, b, c, d), 0);
}

TEST(FloatHaar, OutputsMayBeTheInputItself) {
  const FloatGrayImage source = randomImage(6, 4, 3);
  FloatGrayImage ll, lh, hl, hh;
  source.haarSplit(ll, lh, hl, hh);
  FloatGrayImage self(source);
  FloatGrayImage b, c, d;
  // The input also receives the first band, so storing it must not destroy samples the other bands
  // still need. The last band is therefore compared as well as the first. Both comparisons are
  // exact because the two runs do the same arithmetic on the same samples.
  ASSERT_EQ(self.haarSplit(self, b, c, d), 1);
  EXPECT_EQ(values(self), values(ll));
  EXPECT_EQ(values(d), values(hh));
}

TEST(FloatPolyphase, RoundTripsOfBothTypes) {
  struct Case {
    const char* label;
    int type;
    bool evenDifferences;  // all inputs even and of equal residue mod 4
  };
  const Case cases[] = {{"type 1, multiples of 4", 1, true},
                        {"other type, multiples of 4", 0, true},
                        {"type 1, any levels", 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FloatGrayImage in[4];
    for (int k = 0; k < 4; ++k) {
      // Levels from 64 to 191 lie at most 127 apart, so a difference halved by a shift lies
      // between -64 and 63 and, with 128 added, stays inside 0 to 255. The cap on the bands then
      // plays no part in type 1, and a loss there comes from the shifts alone. The seed 11 + k
      // gives each input its own picture.
      in[k] = randomLevels(5, 3, 11 + k, 64, 191);
      if (c.evenDifferences) {
        for (int i = 0; i < in[k].size(); ++i) {
          // Rounds down to a multiple of 4, for example 191 to 188. Sums and differences of such
          // levels are multiples of 4 too, so shifts by one or two bits drop nothing and exact
          // equality can be demanded.
          in[k].floatData()[i] = 4.0f * std::floor(in[k].floatData()[i] / 4.0f);
        }
      }
    }
    FloatGrayImage band[4];
    FloatGrayImage back[4];
    ASSERT_EQ(in[0].splitPolyphase(in[0], in[1], in[2], in[3], band[0], band[1], band[2], band[3],
                                   1.0f, 0, c.type),
              1);
    // The merge has to get the same last three arguments as the split, above all the same type, or
    // it would undo a different transform.
    ASSERT_EQ(in[0].mergePolyphase(back[0], back[1], back[2], back[3], band[0], band[1], band[2],
                                   band[3], 1.0f, 0, c.type),
              1);
    if (c.type == 1) {
      EXPECT_EQ(values(back[0]), values(in[0]));  // in0 always exactly
    }
    for (int k = 0; k < 4; ++k) {
      SCOPED_TRACE(k);
      if (c.evenDifferences) {
        EXPECT_EQ(values(back[k]), values(in[k]));
      } else {
        // The shifts drop at most the low bits of each difference.
        EXPECT_LE(maxDifference(back[k], in[k]), 3.0f);
      }
    }
  }
}

TEST(FloatPolyphase, TruncatesInputsAndCapsOutOfRangeBands) {
  // Truncation makes this sample 0. Rounding would make it 1, and the second band would come out
  // as ((1 - 255) >> 1) + 128 = 1 instead of 0.
  const FloatGrayImage o = imageOf(1, 1, {0.9f});
  const FloatGrayImage big = imageOf(1, 1, {255.0f});
  FloatGrayImage out[4];
  // o = trunc(0.9) = 0, c1 = c2 = 255, c3 = 0: (0 - 255) >> 1 = -128, + 128 = 0.
  ASSERT_EQ(o.splitPolyphase(o, big, big, o, out[0], out[1], out[2], out[3], 1.0f, 0, 1), 1);
  EXPECT_EQ(values(out[0]), (std::vector<float>{0}));
  EXPECT_EQ(values(out[1]), (std::vector<float>{0}));
  EXPECT_EQ(values(out[2]), (std::vector<float>{128}));  // (255 + 0 - 0 - 255) >> 2
  // (0 + 0 - 255 - 255) >> 2 = -128 (arithmetic shift), + 128 = 0.
  EXPECT_EQ(values(out[3]), (std::vector<float>{0}));
  const FloatGrayImage low = imageOf(1, 1, {-600.0f});
  // The input -600 is used as it is, not first held to 0: (255 + 0 + 600 - 0) >> 2 = 213, and 213
  // + 128 = 341 is capped to 255. With -600 held to 0 the band would be (255 >> 2) + 128 = 191.
  ASSERT_EQ(o.splitPolyphase(big, low, o, o, out[0], out[1], out[2], out[3], 1.0f, 0, 1), 1);
  EXPECT_EQ(values(out[3]), (std::vector<float>{255}));  // above 255 is capped to 255
  FloatGrayImage small(1, 2, 0.0f);
  EXPECT_EQ(o.splitPolyphase(o, o, o, small, out[0], out[1], out[2], out[3], 1.0f, 0, 1), 0);
}

TEST(FloatSumDifference, ModeOneRoundTripAndGain) {
  const FloatGrayImage a = imageOf(1, 1, {200});
  const FloatGrayImage b = imageOf(1, 1, {100});
  FloatGrayImage low, high, ra, rb;
  // In mode 1 low is a itself and high is half the difference around 128: 100 / 2 + 128 = 178. The
  // arguments 9.0f and 9 leave no trace in either result.
  ASSERT_EQ(a.sumDifference2(a, b, low, high, 9.0f, 9, 1), 1);
  EXPECT_EQ(values(low), (std::vector<float>{200}));
  EXPECT_EQ(values(high), (std::vector<float>{178}));
  // The way back doubles what lies above 128 and takes it from a: 200 - 2 * (178 - 128) = 100.
  // This is exact because the difference of 100 is even.
  ASSERT_EQ(a.inverseSumDifference(low, high, ra, rb, 9.0f, 9, 1), 1);
  EXPECT_EQ(values(ra), (std::vector<float>{200}));
  EXPECT_EQ(values(rb), (std::vector<float>{100}));
  ASSERT_EQ(a.sumDifference2(a, b, low, high, 0.0f, 0, 0), 1);
  // In mode 0 low is the mean, (200 + 100) / 2 = 150, instead of a copy of a.
  EXPECT_EQ(values(low), (std::vector<float>{150}));
  ASSERT_EQ(a.inverseSumDifference(low, high, ra, rb, 0.0f, 0, 0), 1);
  EXPECT_EQ(values(ra), (std::vector<float>{200}));
  EXPECT_EQ(values(rb), (std::vector<float>{100}));
  // gain (a + b) and offset + gain (a - b), truncated and held to 0..255.
  ASSERT_EQ(a.sumDifference(a, b, low, high, 0.5f, 3), 1);
  EXPECT_EQ(values(low), (std::vector<float>{150}));
  // 3 + 0.5 * (200 - 100) = 53. The offset goes into high only; low above is 0.5 * 300 = 150
  // without it.
  EXPECT_EQ(values(high), (std::vector<float>{53}));
  ASSERT_EQ(a.sumDifference(b, a, low, high, 1.0f, 0), 1);
  // The sum of 300 is held to 255. With the inputs swapped the difference is 100 - 200 = -100,
  // which is held to 0.
  EXPECT_EQ(values(low), (std::vector<float>{255}));
  EXPECT_EQ(values(high), (std::vector<float>{0}));
  EXPECT_EQ(a.sumDifference(a, FloatGrayImage(2, 1, 0.0f), low, high, 1.0f, 0), 0);
}

TEST(FloatInterleave, SplitsAndInterleavesAreInverse) {
  const FloatGrayImage source = randomImage(6, 4, 5);
  FloatGrayImage odd, even;
  ASSERT_EQ(source.splitColumns(odd, even), 1);
  EXPECT_EQ(odd.width(), 3);
  // Columns count from 0, so even takes columns 0, 2 and 4 and odd takes 1, 3 and 5. The odd half
  // comes first in every argument list.
  EXPECT_EQ(values(even)[1], values(source)[2]);
  EXPECT_EQ(values(odd)[0], values(source)[1]);
  FloatGrayImage joined;
  // joined starts without pixels and gets its size from the two halves.
  joined.interleaveColumns(odd, even);
  EXPECT_EQ(values(joined), values(source));
  ASSERT_EQ(source.splitRows(odd, even), 1);
  EXPECT_EQ(odd.height(), 2);
  joined.interleaveRows(odd, even);
  EXPECT_EQ(values(joined), values(source));
  // An odd width has no even split, and halves of unequal size do not interleave.
  EXPECT_EQ(FloatGrayImage(5, 2, 1.0f).splitColumns(odd, even), 0);
  EXPECT_EQ(FloatGrayImage(2, 3, 1.0f).splitRows(odd, even), 0);
  FloatGrayImage untouched(source);
  // Halves 2 and 3 columns wide are refused, which shows in the target keeping its earlier pixels.
  untouched.interleaveColumns(FloatGrayImage(2, 2, 1.0f), FloatGrayImage(3, 2, 1.0f));
  EXPECT_EQ(values(untouched), values(source));
}

TEST(FloatQuadrants, QuarterOfFiveByFourAndUnquarter) {
  std::vector<float> v(20);
  // Each sample equals its own index x + 5 * y, so the expected quadrants can be read off: the top
  // right one has columns 2 to 4 of rows 0 and 1, and the bottom left one starts at 2 * 5 = 10.
  for (int i = 0; i < 20; ++i) v[static_cast<size_t>(i)] = static_cast<float>(i);
  const FloatGrayImage image = imageOf(5, 4, v);
  FloatGrayImage tl, tr, bl, br;
  ASSERT_EQ(image.quarter(tl, tr, bl, br), 1);
  struct Size {
    const FloatGrayImage* q;
    int width, height;
  };
  // Of the five columns the left quadrants take 5 / 2 = 2 and the right ones the remaining 3, so
  // the quadrants differ in width and cannot be rejoined below.
  for (const Size& s : {Size{&tl, 2, 2}, Size{&tr, 3, 2}, Size{&bl, 2, 2}, Size{&br, 3, 2}}) {
    EXPECT_EQ(s.q->width(), s.width);
    EXPECT_EQ(s.q->height(), s.height);
  }
  EXPECT_EQ(values(tr), (std::vector<float>{2, 3, 4, 7, 8, 9}));
  EXPECT_EQ(values(bl), (std::vector<float>{10, 11, 15, 16}));
  // Unequal quadrants cannot be put back together.
  EXPECT_EQ(image.unquarter(tl, tr, bl, br), nullptr);
  const FloatGrayImage even = randomImage(6, 4, 9);
  ASSERT_EQ(even.quarter(tl, tr, bl, br), 1);
  std::unique_ptr<BaseImage> back = even.unquarter(tl, tr, bl, br);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(values(*back), values(even));
}

TEST(FloatFilterBanks, LineLengthsAndUnwrittenPositions) {
  const FilterTaps one(std::vector<float>{1.0f}.data(), 1);
  const FloatGrayImage row = imageOf(7, 1, {5, 10, 20, 30, 40, 50, 60});
  std::unique_ptr<BaseImage> down = row.downsampleRows(one, 2, 1, 1);
  ASSERT_NE(down, nullptr);
  EXPECT_EQ(down->kind(), 13);
  // Seven samples give four positions; one segment of 7 writes three.
  EXPECT_EQ(values(*down), (std::vector<float>{5, 20, 40, 0}));
  std::unique_ptr<BaseImage> up = row.upsampleColumns(one, 2, 1, 1);
  ASSERT_NE(up, nullptr);
  EXPECT_EQ(up->height(), 2);
  // A factor of 0 is refused with a null result.
  EXPECT_EQ(row.downsampleRows(one, 0, 1, 1), nullptr);
  FloatGrayImage low, high;
  EXPECT_EQ(row.analyzeRows(one, one, low, high, 2, 1, 1), 1);
  EXPECT_EQ(low.width(), 4);
  GrayImage wrong;
  EXPECT_EQ(row.analyzeRows(one, one, low, wrong, 2, 1, 1), 0);
}

TEST(FloatFilterBanks, FilteredWithOneTapCopiesOrShifts) {
  const FilterTaps one(std::vector<float>{1.0f}.data(), 1);
  const FloatGrayImage source = imageOf(3, 2, {1, 2, 3, 4, 5, 6});
  std::unique_ptr<FloatGrayImage> same = source.filtered(one, 1);
  ASSERT_NE(same, nullptr);
  EXPECT_EQ(values(*same), values(source));
  // Phase 0 reads one position earlier, periodically, along both axes.
  std::unique_ptr<FloatGrayImage> shifted = source.filtered(one, 0);
  ASSERT_NE(shifted, nullptr);
  // Output (x, y) is input (x - 1, y - 1) with wrap-around: the top left sample takes the bottom
  // right 6, the rest of the top row takes 4 and 5, and the lower row takes 3, 1 and 2 from the
  // row above it.
  EXPECT_EQ(values(*shifted), (std::vector<float>{6, 4, 5, 3, 1, 2}));
}

TEST(FloatWavelet, ComposeRebuildsTheDecomposedImage) {
  FilterTaps low, high;
  johnstonPair(low, high);
  for (int segments : {1, 2}) {
    SCOPED_TRACE(segments);
    const FloatGrayImage source = randomImage(32, 16, 21);
    FloatGrayImage b1, b2, b3, b4;
    ASSERT_EQ(source.waveletDecompose(low, high, b1, b2, b3, b4, segments), 1);
    EXPECT_EQ(b1.width(), 16);
    EXPECT_EQ(b1.height(), 8);
    // The taps and the segment count have to be those of the decomposition. They are passed again
    // here along with the bands.
    std::unique_ptr<BaseImage> back = source.waveletCompose(low, high, b1, b2, b3, b4, segments);
    ASSERT_NE(back, nullptr);
    // maxDifference compares sample counts only, so the width is checked first to catch a result
    // of another shape.
    ASSERT_EQ(back->width(), 32);
    // The Johnston pair reconstructs nearly perfectly (within 0.6% of the range).
    EXPECT_LT(maxDifference(*back, source), 1.5f);
  }
  const FloatGrayImage flat(16, 16, 100.0f);
  FloatGrayImage b1, b2, b3, b4;
  flat.waveletDecompose(low, high, b1, b2, b3, b4, 1);
  std::unique_ptr<BaseImage> back = flat.waveletCompose(low, high, b1, b2, b3, b4, 1);
  ASSERT_NE(back, nullptr);
  EXPECT_LT(maxDifference(*back, flat), 0.5f);
  // The first three bands are 8 x 8 and the last is 3 x 3, so there is nothing to compose and the
  // result is null.
  EXPECT_EQ(flat.waveletCompose(low, high, b1, b2, b3, FloatGrayImage(3, 3, 0.0f), 1), nullptr);
}

TEST(FloatWavelet, ColourImagesDecomposeAndComposeEachPlane) {
  FilterTaps low, high;
  johnstonPair(low, high);
  // Each plane gets its own seed, so planes that were mixed up would differ far beyond the bound.
  const FloatColorImage colour(randomImage(16, 8, 1), randomImage(16, 8, 2), randomImage(16, 8, 3));
  FloatColorImage b1, b2, b3, b4;
  ASSERT_EQ(colour.waveletDecompose(low, high, b1, b2, b3, b4, 1), 1);
  std::unique_ptr<BaseImage> back = colour.waveletCompose(low, high, b1, b2, b3, b4, 1);
  ASSERT_NE(back, nullptr);
  // This check guards the static_cast below, which does not test the type itself.
  ASSERT_EQ(back->kind(), 14);
  const auto& rebuilt = static_cast<const FloatColorImage&>(*back);
  for (int k = 0; k < 3; ++k) EXPECT_LT(maxDifference(rebuilt.plane(k), colour.plane(k)), 1.5f);
}

// --- numpy reference ---

TEST(FloatNumpyReference, TwelveTapBankAndHaarAgreeWithNumpy) {
  if (access(test::kPython, X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3";
  test::ScratchFolder dir;
  ASSERT_FALSE(dir.path().empty());
  const int width = 24;
  const int height = 16;
  for (int segments : {1, 2}) {
    SCOPED_TRACE(segments);
    const FloatGrayImage source = randomImage(width, height, 40 + segments);
    const std::string in = dir.file("in.f32");
    const std::string out = dir.file("out.f32");
    {
      // The inner block ends the life of the stream, which flushes and closes the file before the
      // Python process opens it.
      std::ofstream f(in, std::ios::binary);
      f.write(reinterpret_cast<const char*>(source.constFloatData()),
              static_cast<std::streamsize>(sizeof(float) * source.size()));
    }
    std::string log;
    ASSERT_EQ(test::runPeer({test::kPython, std::string(ORLIX_SOURCE_DIR) + "/tests/image/numpy_filter_check.py", in,
                             std::to_string(width), std::to_string(height), std::to_string(segments), out},
                            &log, {}, OutputCapture::kStdoutAndStderr),
              0)
        << log;
    // Opening at the end makes tellg give the file size; the seek back to 0 is needed before the
    // read.
    std::ifstream f(out, std::ios::binary | std::ios::ate);
    ASSERT_TRUE(f.good());
    const std::streamsize bytes = f.tellg();
    f.seekg(0);
    std::vector<float> reference(static_cast<size_t>(bytes) / sizeof(float));
    f.read(reinterpret_cast<char*>(reference.data()), bytes);

    FilterTaps low, high;
    johnstonPair(low, high);
    // The first four bands come from the wavelet step and the last four from the Haar step. They
    // are joined in this order, which has to be the order of the script's output. Each band is 12
    // x 8, so both sides hold 8 * 96 = 768 samples.
    FloatGrayImage bands[8];
    ASSERT_EQ(source.waveletDecompose(low, high, bands[0], bands[1], bands[2], bands[3], segments),
              1);
    ASSERT_EQ(source.haarSplit(bands[4], bands[5], bands[6], bands[7]), 1);
    std::vector<float> ours;
    for (const FloatGrayImage& b : bands) {
      const std::vector<float> v = values(b);
      ours.insert(ours.end(), v.begin(), v.end());
    }
    ASSERT_EQ(ours.size(), reference.size());
    // Only the index of the largest gap is kept, so a failure prints one message with its position
    // instead of hundreds.
    size_t worst = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
      if (std::fabs(ours[i] - reference[i]) > std::fabs(ours[worst] - reference[worst])) worst = i;
    }
    // Single-precision sums in tap order against double precision: rounding only.
    EXPECT_NEAR(ours[worst], reference[worst], 2e-3f) << "at " << worst;
  }
}

}  // namespace
}  // namespace orlix

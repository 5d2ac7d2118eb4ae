// Band splits and merges and the dithering methods of GrayImage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "image/color_image.h"
#include "image/gray_image.h"
#include "image/lut_image.h"
#include "tests/image/image_test_util.h"

namespace orlix {
namespace {

using image_test::gray::imageOf;
using image_test::gray::randomImage;
using image_test::gray::values;

// The h, v and d bands hold undivided differences, so 4 x a sample equals the block sum plus or
// minus those differences. That is why the remainder dropped from the mean can be recovered, as
// long as no band is clipped.
TEST(GrayHaar, RoundTripIsExactWhileTheBandsDoNotSaturate) {
  const GrayImage constant(8, 6, 77);
  // Two neighbours differ by at most 159 - 96 = 63, and a band adds two such differences, so it
  // reaches at most 126 in size and fits a byte once 128 is added.
  const GrayImage mid = randomImage(8, 6, 21, 96, 159);  // differences stay within +-127
  for (const GrayImage* src : {&constant, &mid}) {
    GrayImage m, h, v, d, out;
    ASSERT_EQ(src->haarSplit(m, h, v, d), 1);
    EXPECT_EQ(m.width(), 4);
    EXPECT_EQ(m.height(), 3);
    ASSERT_EQ(src->haarMerge(out, m, h, v, d), 1);
    EXPECT_EQ(values(out), values(*src));
  }
  GrayImage m, h, v, d;
  constant.haarSplit(m, h, v, d);
  // A zero difference is stored as 128, the offset that lets a byte band hold negative values. The
  // 12 samples are the 4 x 3 band of an 8 x 6 picture.
  EXPECT_EQ(values(h), std::vector<int>(12, 128));
}

TEST(GrayHaar, StrongEdgesSaturateTheDifferenceBands) {
  GrayImage edge = imageOf(2, 2, {255, 0, 255, 0});  // bright left column
  GrayImage m, h, v, d;
  edge.haarSplit(m, h, v, d);
  // The block sum is 510, and 510 / 4 = 127.5 is truncated.
  EXPECT_EQ(values(m), (std::vector<int>{127}));
  EXPECT_EQ(values(h), (std::vector<int>{255}));  // 510 + 128 held at 255
  EXPECT_EQ(values(v), (std::vector<int>{128}));
  GrayImage flipped = imageOf(2, 2, {0, 255, 0, 255});
  flipped.haarSplit(m, h, v, d);
  // With the bright column on the right the difference changes sign: -510 + 128 = -382 is held at
  // 0.
  EXPECT_EQ(values(h), (std::vector<int>{0}));
}

TEST(GrayHaar, ViewTilesTheFourBands) {
  // The left 2 x 2 block is flat and the right one is not: their means are 100 and 25, and their h
  // samples 128 and 10 - 20 + 30 - 40 + 128 = 108. Samples swapped within those bands would
  // therefore show.
  GrayImage g = imageOf(4, 2, {100, 100, 10, 20, 100, 100, 30, 40});
  GrayImage m, h, v, d;
  g.haarSplit(m, h, v, d);
  GrayImage view(g);
  // The view replaces the picture in place and keeps its size, since four bands of half the width
  // and height fill the same area.
  view.haarView();
  ASSERT_EQ(view.width(), 4);
  ASSERT_EQ(view.height(), 2);
  // Horizontal top left, diagonal top right, mean bottom left, vertical bottom right.
  EXPECT_EQ(values(view), (std::vector<int>{values(h)[0], values(h)[1], values(d)[0],
                                            values(d)[1], values(m)[0], values(m)[1],
                                            values(v)[0], values(v)[1]}));
}

TEST(GrayHaar, MismatchedBandsAndKindsAreRefused) {
  GrayImage out;
  const GrayImage g(4, 4, 1);
  // Three bands agree at 2 x 2 and the last is 3 x 2; one odd band is enough for the merge to
  // return 0.
  EXPECT_EQ(g.haarMerge(out, GrayImage(2, 2, 1), GrayImage(2, 2, 128), GrayImage(2, 2, 128),
                        GrayImage(3, 2, 128)),
            0);
  LutImage lut;
  GrayImage m, h, v;
  // The band parameters also accept other image kinds, so a wrong kind is reported at run time
  // through the result 0.
  EXPECT_EQ(g.haarSplit(m, h, v, lut), 0);
}

TEST(GraySumDifference, HalvesAndTheirInverse) {
  // In mode 0 the low band is (a + b) >> 1, in mode 1 it is a itself; the high band is ((a - b) >>
  // 1) + 128 in both. For 5 and 2 in mode 1 that gives 5 and 129, and the inverse gets b back as 5
  // - 2 x 1 = 3, one too high because the shift dropped a bit.
  struct Case {
    int a, b, mode;
    int low, high;  // forward bands
    int a2, b2;     // rebuilt
  };
  const Case cases[] = {
      {200, 100, 0, 150, 178, 200, 100},
      {3, 0, 0, 1, 129, 2, 0},      // the odd difference loses its half
      {0, 255, 0, 127, 0, 0, 255},  // (-255 >> 1) = -128
      {200, 100, 1, 200, 178, 200, 100},
      {5, 2, 1, 5, 129, 5, 3},
  };
  for (const Case& c : cases) {
    const GrayImage a = imageOf(1, 1, {c.a});
    const GrayImage b = imageOf(1, 1, {c.b});
    GrayImage low, high, ra, rb;
    ASSERT_EQ(a.sumDifference2(a, b, low, high, 0.0f, 0, c.mode), 1);
    EXPECT_EQ(values(low)[0], c.low) << c.a << "," << c.b << " mode " << c.mode;
    EXPECT_EQ(values(high)[0], c.high) << c.a << "," << c.b;
    // The inverse needs the mode of the forward call, as the bands do not record it. Mode 0
    // rebuilds low + d and low - d, with d = high - 128: for 0 and 255 this is 127 - 128 = -1,
    // held at 0, and 127 + 128 = 255.
    ASSERT_EQ(a.inverseSumDifference(low, high, ra, rb, 0.0f, 0, c.mode), 1);
    EXPECT_EQ(values(ra)[0], c.a2) << c.a << "," << c.b;
    EXPECT_EQ(values(rb)[0], c.b2) << c.a << "," << c.b;
  }
  GrayImage low, high;
  const GrayImage a(2, 2, 9);
  EXPECT_EQ(a.sumDifference(a, GrayImage(3, 2, 9), low, high, 0.0f, 0), 0);
  // An output that is also an input is read before it is written.
  GrayImage x = imageOf(2, 1, {10, 20});
  GrayImage y = imageOf(2, 1, {30, 40});
  GrayImage hi;
  x.sumDifference(x, y, x, hi, 0.0f, 0);
  EXPECT_EQ(values(x), (std::vector<int>{20, 30}));
  // Both differences are -20, so the band holds -10 + 128 = 118. Had x been overwritten with the
  // means first, the first sample would be ((20 - 30) >> 1) + 128 = 123.
  EXPECT_EQ(values(hi), (std::vector<int>{118, 118}));
}

// Columns and rows count from 0, so the even half starts with the first one; the odd half comes
// first in the argument lists. Swapping the two would still round trip, which is why single
// samples are compared as well.
TEST(GrayInterleave, SplitAndInterleaveRoundTrip) {
  const GrayImage g = randomImage(6, 4, 22);
  GrayImage odd, even;
  ASSERT_EQ(g.splitColumns(odd, even), 1);
  EXPECT_EQ(odd.width(), 3);
  EXPECT_EQ(*even.constPixel(1, 2), *g.constPixel(2, 2));
  EXPECT_EQ(*odd.constPixel(1, 2), *g.constPixel(3, 2));
  GrayImage back;
  back.interleaveColumns(odd, even);
  EXPECT_EQ(values(back), values(g));

  // The halves still hold the 3 x 4 column split here; the row split gives them their new size.
  ASSERT_EQ(g.splitRows(odd, even), 1);
  EXPECT_EQ(odd.height(), 2);
  EXPECT_EQ(*odd.constPixel(4, 1), *g.constPixel(4, 3));
  GrayImage rows;
  rows.interleaveRows(odd, even);
  EXPECT_EQ(values(rows), values(g));

  // Odd sizes and halves of different size are refused.
  EXPECT_EQ(randomImage(5, 4, 23).splitColumns(odd, even), 0);
  EXPECT_EQ(randomImage(4, 3, 23).splitRows(odd, even), 0);
  GrayImage keep(2, 2, 1);
  keep.interleaveColumns(GrayImage(2, 2, 0), GrayImage(3, 2, 0));
  // A refused interleave shows in the target, which keeps its old size.
  EXPECT_EQ(keep.width(), 2);
}

TEST(GrayPolyphase, TypesTwoAndThreeRoundTripExactly) {
  const GrayImage in[4] = {randomImage(5, 3, 31, 96, 159), randomImage(5, 3, 32, 96, 159),
                           randomImage(5, 3, 33, 96, 159), randomImage(5, 3, 34, 96, 159)};
  for (int type : {2, 3}) {
    // Fresh bands for each type, so that nothing left by type 2 can make type 3 pass.
    GrayImage band[4], back[4];
    ASSERT_EQ(in[0].splitPolyphase(in[0], in[1], in[2], in[3], band[0], band[1], band[2],
                                   band[3], 0.0f, 0, type),
              1);
    ASSERT_EQ(in[0].mergePolyphase(back[0], back[1], back[2], back[3], band[0], band[1], band[2],
                                   band[3], 0.0f, 0, type),
              1);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(values(back[k]), values(in[k])) << "type " << type;
  }
  GrayImage copy[4];
  in[0].splitPolyphase(in[0], in[1], in[2], in[3], copy[0], copy[1], copy[2], copy[3], 0.0f, 0,
                       0);
  // Type 0 passes the fourth input through unchanged.
  EXPECT_EQ(values(copy[3]), values(in[3]));

  GrayImage band[4];
  // The capture must start before the call that prints and is ended by reading it back.
  testing::internal::CaptureStderr();
  const int result = in[0].splitPolyphase(in[0], in[1], in[2], in[3], band[0], band[1], band[2],
                                          band[3], 0.0f, 0, 9);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "No type of split set in GrayImage\n");
  // Reported as a failure, with defined (zero) outputs.
  EXPECT_EQ(result, 0);
  EXPECT_EQ(values(band[2]), std::vector<int>(15, 0));
}

// Returns a count, not a fraction; callers divide by the area themselves. The rectangle is not
// clipped here, so it must lie inside the picture.
int share255(const GrayImage& g, int x0, int y0, int w, int h) {
  int n = 0;
  for (int y = y0; y < y0 + h; ++y) {
    for (int x = x0; x < x0 + w; ++x) n += *g.constPixel(x, y) == 255;
  }
  return n;
}

TEST(GrayDither, MethodsOnConstantImages) {
  const GrayImage grey(16, 16, 128);
  struct Case {
    int method;
    int stretch;
    // The bounds 102 and 154 are about 40 and 60 percent of the samples, leaving error diffusion
    // free in where it places its dots; the ordered method has to hit 128 exactly.
    int minWhite, maxWhite;  // count of 255 among the 256 samples
  };
  const Case cases[] = {
      {3, 0, 128, 128},  // ordered: 8 of every 16 thresholds lie below 128
      {0, 0, 102, 154},  // Floyd-Steinberg: about half
      {1, 0, 102, 154},  // Stucki
      {2, 0, 102, 154},  // Jarvis-Judice-Ninke
      {4, 0, 0, 0},      // median threshold: level 129, nothing above it
      {99, 0, 102, 154},  // unknown: Floyd-Steinberg after a stretch, which keeps a constant level
  };
  for (const Case& c : cases) {
    std::unique_ptr<BaseImage> d = grey.dither(c.method, c.stretch);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->kind(), kKindGray);
    const auto* g = dynamic_cast<const GrayImage*>(d.get());
    ASSERT_EQ(g->width(), 16);
    const std::vector<int> v = values(*g);
    for (int s : v) EXPECT_TRUE(s == 0 || s == 255);
    const int white = share255(*g, 0, 0, 16, 16);
    EXPECT_GE(white, c.minWhite) << "method " << c.method;
    EXPECT_LE(white, c.maxWhite) << "method " << c.method;
  }
  EXPECT_EQ(values(grey), std::vector<int>(256, 128));  // the source is unchanged

  std::unique_ptr<BaseImage> ordered = grey.dither(3, 0);
  const auto* o = dynamic_cast<const GrayImage*>(ordered.get());
  // The 4 x 4 tile repeats across the picture, and a sample turns white where it exceeds its
  // threshold. The values are 8, 24, 40 up to 248, so none equals 128 and this picture has no
  // ties.
  const int thresholds[4][4] = {
      {8, 136, 40, 168}, {200, 72, 232, 104}, {56, 184, 24, 152}, {248, 120, 216, 88}};
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      EXPECT_EQ(*o->constPixel(x, y), thresholds[y % 4][x % 4] < 128 ? 255 : 0);
    }
  }
  // A constant 9 passes only the threshold 8.
  std::unique_ptr<BaseImage> nine = GrayImage(8, 8, 9).dither(3, 0);
  const auto* n = dynamic_cast<const GrayImage*>(nine.get());
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) EXPECT_EQ(*n->constPixel(x, y), (x % 4 == 0 && y % 4 == 0) ? 255 : 0);
  }
}

TEST(GrayDither, ErrorDiffusionKeepsTheMeanOfARamp) {
  std::vector<int> v;
  for (int y = 0; y < 32; ++y) {
    // The ramp runs from 0 to 252. Its first 16 columns average 30, a white share near 0.12, and
    // its last 16 average 222, near 0.87, which leaves some room to the limits 0.2 and 0.8.
    for (int x = 0; x < 64; ++x) v.push_back(x * 4);
  }
  const GrayImage ramp = imageOf(64, 32, v);
  for (int method : {0, 1, 2}) {
    std::unique_ptr<BaseImage> d = ramp.dither(method, 0);
    const auto* g = dynamic_cast<const GrayImage*>(d.get());
    ASSERT_NE(g, nullptr);
    // Column bands: dark on the left, bright on the right, mean preserved.
    const double left = share255(*g, 0, 0, 16, 32) / 512.0;
    const double right = share255(*g, 48, 0, 16, 32) / 512.0;
    EXPECT_LT(left, 0.2) << method;
    EXPECT_GT(right, 0.8) << method;
    const double all = share255(*g, 0, 0, 64, 32) / 2048.0;
    // The tolerance of 0.03 amounts to about 61 of the 2048 samples.
    EXPECT_NEAR(all, ramp.mean(0, 1) / 255.0, 0.03) << method;
  }
}

TEST(GrayDither, OtherKindsDitherTheirGreyConversion) {
  LutImage lut(GrayImage(8, 8, 128));
  // The qualified call runs the base class version even if LutImage overrides dither.
  std::unique_ptr<BaseImage> d = lut.BaseImage::dither(3, 0);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->kind(), kKindGray);
  EXPECT_EQ(d->width(), 8);
  std::unique_ptr<BaseImage> empty = GrayImage().dither(0, 0);
  // An empty picture gives an empty image rather than null.
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->size(), 0);
}

}  // namespace
}  // namespace orlix

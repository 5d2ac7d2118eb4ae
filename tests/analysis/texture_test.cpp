// The texture kinds: wavelet band energies (which band a stripe pattern
// reaches, where the levels stop, the problem lines), the colour wavelet
// texture, the edge histogram and Tamura's measures on hand-made pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "analysis/color_texture_vector.h"
#include "analysis/edge_histogram.h"
#include "analysis/gradient.h"
#include "analysis/histogram.h"
#include "analysis/tamura_texture.h"
#include "analysis/texture_vector.h"
#include "image/color_image.h"

namespace orlix {
namespace {

// Columns alternate between 0 and 200: all detail energy lies in the band
// that is high-pass along the rows.
Image verticalStripes(int width, int height) {
  auto gray = std::make_unique<GrayImage>(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) *gray->pixel(x, y) = x % 2 == 0 ? 0 : 200;
  }
  return Image(std::move(gray));
}

// Left half 0, right half 100.
Image stepPicture(int width, int height) {
  auto gray = std::make_unique<GrayImage>(width, height, 0);
  for (int y = 0; y < height; ++y) {
    for (int x = width / 2; x < width; ++x) *gray->pixel(x, y) = 100;
  }
  return Image(std::move(gray));
}

TEST(TextureVector, StripesReachOneBandAndLevelsStop) {
  TextureVector t;
  t.extract(verticalStripes(32, 32), 0, kFitClip);
  ASSERT_EQ(t.length, 12);
  EXPECT_NEAR(t.values[0], 0.0f, 1e-3f);
  EXPECT_GT(t.values[1], 10.0f);
  EXPECT_NEAR(t.values[2], 0.0f, 1e-3f);

  // 7 x 7: levels of 7 and 4 samples; the third would start from 2.
  t.extract(verticalStripes(7, 7), 0, kFitClip);
  EXPECT_GT(t.values[1], 0.0f);
  for (int i = 6; i < 12; ++i) EXPECT_EQ(t.values[i], 0.0f) << i;
}

TEST(TextureVector, ProblemLines) {
  TextureVector t;
  t.prepareOnExtract = 0;
  testing::internal::CaptureStderr();
  t.extract(verticalStripes(8, 8), 0, kFitClip);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Problem: TextureVector not correctly prep'd for extract_vector\n");
  t.prepareOnExtract = 1;
  t.setDimension(4);
  testing::internal::CaptureStderr();
  t.extract(verticalStripes(8, 8), 0, kFitClip);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Problem: TextureVector not valid or image bad\n");
  EXPECT_EQ(t.sum(), 0.0f);
}

// The detail bands of a uniform picture are flat. The last three values are
// the variances of the final low-pass planes, which the library's variance
// (sum of squares over n - 1, less the squared mean) keeps above 0.
TEST(ColorTextureVector, UniformIsFlatAndWrongKindKeepsValues) {
  ColorTextureVector t;
  t.extract(Image(std::make_unique<ColorImage>(32, 32, 50, 100, 150)), 0, kFitClip);
  ASSERT_EQ(t.length, 39);
  for (int i = 0; i < 36; ++i) EXPECT_NEAR(t.values[i], 0.0f, 1e-3f) << i;
  for (int i = 36; i < 39; ++i) EXPECT_GT(t.values[i], 0.0f) << i;

  t.extract(verticalStripes(32, 32), 0, kFitClip);
  EXPECT_GT(t.values[1], 10.0f) << "luminance, the band high-pass along the rows";
  const float before = t.values[1];
  t.prepareOnExtract = 0;
  testing::internal::CaptureStderr();
  t.extract(verticalStripes(32, 32), 0, kFitClip);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Problem: do not have FLOATCOLORIMAGE, not prep'd correctly\n");
  EXPECT_EQ(t.values[1], before);
}

// A uniform picture at a level that the kernels' quarter and half weights
// divide exactly (the gradient convolution truncates after every term, so
// other levels leave a response of a few units): bin 0. A 16 x 16 step:
// columns 7 and 8 see the edge (gx = -100, magnitude byte 140, level 4;
// orientation pi, 128, level 4: bin 36); the rest is flat.
TEST(EdgeHistogram, UniformAndStep) {
  EdgeHistogram e;
  e.extract(Image(std::make_unique<GrayImage>(9, 9, 100)), 0, kFitClip);
  ASSERT_EQ(e.length, 64);
  EXPECT_EQ(e.values[0], 1.0f);
  e.extract(stepPicture(16, 16), 0, kFitClip);
  EXPECT_FLOAT_EQ(e.values[0], 0.875f);
  EXPECT_FLOAT_EQ(e.values[36], 0.125f);
  EXPECT_FLOAT_EQ(e.sum(), 1.0f);
}

TEST(TamuraTexture, UniformAndStep) {
  TamuraTexture t;
  t.extract(Image(std::make_unique<ColorImage>(20, 20, 10, 200, 30)), 0, kFitClip);
  ASSERT_EQ(t.length, 3);
  EXPECT_EQ(std::vector<float>(t.values, t.values + 3), (std::vector<float>{0, 0, 0}));

  // Half 0, half 100: mean 50, variance 2500, fourth moment 50^4, contrast
  // 2500 / 50. Every strong edge points the same way: directionality 0.
  t.extract(stepPicture(16, 16), 0, kFitClip);
  EXPECT_FLOAT_EQ(t.values[0], 50.0f);
  EXPECT_EQ(t.values[1], 0.0f);
  EXPECT_GT(t.values[2], 0.0f);
  EXPECT_LE(t.values[2], 3.0f);

  t.setDirectionBinWidth(400.0f);
  EXPECT_EQ(t.directionBinWidth, 30.0f);
  EXPECT_EQ(t.directionBins(), 12);
}

// Prepares `gray` with `t` and checks its coarseness plane (K levels after
// the size has lowered them) against window sums counted pixel by pixel over
// the same mirror-padded picture; returns the levels seen, one bit each.
int checkCoarsenessAgainstCountedWindows(TamuraTexture& t, const GrayImage& gray, int K) {
  const int W = gray.width(), H = gray.height(), D = 1 << K;
  GrayImage padded(gray);
  padded.padMirror(D, D);
  Image image(std::make_unique<GrayImage>(gray));
  t.prepareImage(image);
  EXPECT_EQ(image.kind(), kKindColor);
  if (image.kind() != kKindColor) return 0;
  const GrayImage& coarseness = static_cast<const ColorImage&>(*image.implementation()).plane(2);
  auto box = [&](int x0, int y0, int w, int h) {
    int64_t sum = 0;
    for (int y = y0; y < y0 + h; ++y) {
      for (int x = x0; x < x0 + w; ++x) sum += *padded.constPixel(x, y);
    }
    return sum;
  };
  int levelsSeen = 0;
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      const int px = x + D, py = y + D;
      const int v = *padded.constPixel(px, py);
      double best = std::max(std::abs(v - *padded.constPixel(px, py - 1)), std::abs(v - *padded.constPixel(px - 1, py)));
      int level = 0;
      for (int pass = 0; pass < 2; ++pass) {
        for (int l = 1; l <= K; ++l) {
          const int s = 1 << (l - 1);
          const int64_t a = pass == 0 ? box(px, py - s, 2 * s, 2 * s) : box(px - s, py, 2 * s, 2 * s);
          const int64_t b = pass == 0 ? box(px - 2 * s, py - s, 2 * s, 2 * s) : box(px - s, py - 2 * s, 2 * s, 2 * s);
          const double diff = std::fabs(static_cast<double>(a - b)) / (4.0 * s * s);
          if (diff > best) {
            best = diff;
            level = l;
          }
        }
      }
      levelsSeen |= 1 << level;
      EXPECT_EQ(*coarseness.constPixel(x, y), level) << W << " x " << H << " at " << x << "," << y;
      if (*coarseness.constPixel(x, y) != level) return levelsSeen;
    }
  }
  return levelsSeen;
}

// The coarseness plane (window sums from a summed-area table) against
// window sums counted pixel by pixel over the same mirror-padded picture.
TEST(TamuraTexture, CoarsenessPlaneEqualsCountedWindows) {
  const int W = 37, H = 29;
  std::mt19937 gen(3);
  GrayImage gray(W, H);
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) *gray.pixel(x, y) = static_cast<uint8_t>((x / 5 + y / 7) % 2 == 0 ? gen() % 60 : 150 + gen() % 100);
  }
  TamuraTexture t;
  const int levelsSeen = checkCoarsenessAgainstCountedWindows(t, gray, 3);
  EXPECT_GT(std::popcount(static_cast<unsigned>(levelsSeen)), 2);
}

// The coarseness plane compared in 32-bit integers, on sizes that lower the
// level count (K = 1 .. 5 from the side) and with more levels asked than the
// default, against the windows counted pixel by pixel.
TEST(TamuraTexture, CoarsenessPlaneOnSizesAndLevels) {
  struct Case {
    int width, height, levels, K;
  };
  for (const Case& c : std::vector<Case>{{4, 9, 3, 1}, {8, 8, 3, 2}, {70, 33, 4, 4}, {64, 80, 5, 5}, {50, 50, 9, 4},
                                         {120, 17, 3, 3}}) {
    std::mt19937 gen(static_cast<unsigned>(c.width * 100 + c.height));
    GrayImage gray(c.width, c.height);
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        *gray.pixel(x, y) = static_cast<uint8_t>((x / 3 + y / 4) % 3 == 0 ? gen() % 256 : (x / 11) % 2 == 0 ? 30 : 220);
      }
    }
    TamuraTexture t;
    t.coarsenessLevels = c.levels;
    const int levelsSeen = checkCoarsenessAgainstCountedWindows(t, gray, c.K);
    EXPECT_EQ(levelsSeen >> (c.K + 1), 0) << c.width << " x " << c.height;
    EXPECT_GT(std::popcount(static_cast<unsigned>(levelsSeen)), 1) << c.width << " x " << c.height;
  }
}

// The edge bins and the Tamura direction plane come from tables over the
// response bytes, kept while the settings stay: the same bytes as the
// formulas, also after the settings change on the same descriptor.
TEST(GradientTables, BinsEqualTheFormulas) {
  std::mt19937 gen(9);
  auto gray = std::make_unique<GrayImage>(45, 31);
  for (int y = 0; y < 31; ++y) {
    for (int x = 0; x < 45; ++x) *gray->pixel(x, y) = static_cast<uint8_t>((x * x + 3 * y) % 256 > 128 ? gen() % 256 : 40);
  }
  const GrayImage source(*gray);
  GrayImage gx, gy;
  gradientResponses(source, gx, gy);
  auto response = [&](int i, int& dx, int& dy) {
    dx = gx.constData()[i] - 128;
    dy = gy.constData()[i] - 128;
  };
  EdgeHistogram edges;
  for (const auto& [magnitudeLevels, orientationLevels] : std::vector<std::pair<int, int>>{{8, 8}, {5, 12}, {20, 20}}) {
    edges.magnitudeLevels = magnitudeLevels;
    edges.orientationLevels = orientationLevels;
    Image image(std::make_unique<GrayImage>(source));
    edges.prepareImage(image);
    const GrayImage& bins = static_cast<const GrayImage&>(*image.implementation());
    for (int i = 0; i < static_cast<int>(source.size()); ++i) {
      int dx, dy;
      response(i, dx, dy);
      float o = gradientAngle(dx, dy) * 128.0f;
      if (o >= 256.0f) o = 0.0f;
      const int bin = gradientMagnitude(dx, dy) / (255 / magnitudeLevels + 1) * orientationLevels +
                      clampToByte(o) / (255 / orientationLevels + 1);
      ASSERT_EQ(bins.constData()[i], std::min(bin, 255)) << magnitudeLevels << " x " << orientationLevels << " at " << i;
    }
  }
  TamuraTexture tamura;
  for (float width : {30.0f, 45.0f, 7.5f}) {
    tamura.setDirectionBinWidth(width);
    Image image(std::make_unique<GrayImage>(source));
    tamura.prepareImage(image);
    const GrayImage& direction = static_cast<const ColorImage&>(*image.implementation()).plane(1);
    GrayImage magnitude(source.width(), source.height());
    for (int i = 0; i < static_cast<int>(source.size()); ++i) {
      int dx, dy;
      response(i, dx, dy);
      magnitude.data()[i] = gradientMagnitude(dx, dy);
    }
    const float variance = grayVariance(magnitude, 0.0f, 1.0f);
    const float threshold = magnitude.mean(0.0f, 1.0f) + std::sqrt(variance > 0.0f ? variance : 0.0f);
    int strong = 0;
    for (int i = 0; i < static_cast<int>(source.size()); ++i) {
      int dx, dy;
      response(i, dx, dy);
      float bin = gradientAngle(dx, dy) * 180.0f / width;
      if (bin >= static_cast<float>(tamura.directionBins())) bin = 0.0f;
      const bool weak = static_cast<float>(magnitude.constData()[i]) < threshold;
      strong += weak ? 0 : 1;
      ASSERT_EQ(direction.constData()[i], weak ? 255 : static_cast<int>(bin)) << width << " at " << i;
    }
    EXPECT_GT(strong, 10);
  }
}

}  // namespace
}  // namespace orlix

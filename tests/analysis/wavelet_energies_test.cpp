// WaveletEnergies against the plain path it replaces: the float image's
// wavelet level and floatGrayVariance of each band, level after level, bit
// for bit on pictures of odd and even sides, sides shorter than the filter
// and sides where the levels stop early.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "analysis/texture_vector.h"
#include "analysis/wavelet_energies.h"
#include "image/float_gray_image.h"

namespace orlix {
namespace {

uint32_t bits(float v) {
  uint32_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

FloatGrayImage picture(int width, int height, unsigned seed) {
  FloatGrayImage image(width, height);
  std::mt19937 gen(seed);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Smooth shading, an edge and grain: every band gets energy.
      const float base = static_cast<float>((x * 7 + y * 3) % 256) * 0.5f + (x > width / 3 ? 60.0f : 0.0f);
      *image.floatPixel(x, y) = base + static_cast<float>(gen() % 1000) / 37.0f - 13.5f;
    }
  }
  return image;
}

// The plain path: band images of each level, their variances, the last low
// band's variance.
int plainEnergies(const FloatGrayImage& image, int maxLevels, const FilterTaps& low, const FilterTaps& high,
                  std::vector<float>& bands, float& lowVariance) {
  FloatGrayImage level(image);
  int done = 0;
  for (int k = 0; k < maxLevels && level.width() > 3 && level.height() > 3; ++k) {
    FloatGrayImage lowLow, hl, lh, hh;
    if (level.waveletDecompose(low, high, lowLow, hl, lh, hh, 1) == 0) break;
    bands.push_back(floatGrayVariance(hl, 0.0f, 1.0f));
    bands.push_back(floatGrayVariance(lh, 0.0f, 1.0f));
    bands.push_back(floatGrayVariance(hh, 0.0f, 1.0f));
    level = std::move(lowLow);
    done = k + 1;
  }
  lowVariance = floatGrayVariance(level, 0.0f, 1.0f);
  return done;
}

// The texture filters (a symmetric low-pass filter and its mirror, whose
// products serve both sums) and a pair that is no mirror (each tap its own
// product), on lines of every length around the register widths.
TEST(WaveletEnergies, SameBitsAsTheBandImages) {
  struct Case {
    int width, height, levels;
  };
  const Case cases[] = {{320, 240, 4}, {37, 29, 4}, {4, 4, 4},   {5, 200, 6},  {12, 7, 3}, {9, 11, 8},
                        {64, 64, 2},   {101, 6, 4}, {23, 19, 3}, {213, 320, 4}, {47, 33, 2}, {16, 34, 1}};
  FilterTaps mirrorLow, mirrorHigh;
  textureFilters(mirrorLow, mirrorHigh);
  FilterTaps otherHigh = mirrorHigh;
  otherHigh.scale(0.75f);
  struct Filters {
    const FilterTaps& low;
    const FilterTaps& high;
    const char* name;
  };
  const Filters filters[] = {{mirrorLow, mirrorHigh, "mirror"}, {mirrorLow, otherHigh, "no mirror"}};
  WaveletEnergies energies;  // one for every case: kept buffers of other sizes
  unsigned seed = 1;
  for (const Filters& f : filters) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", " << f.name);
      const FloatGrayImage image = picture(c.width, c.height, seed++);
      std::vector<float> want;
      float wantLow = 0.0f;
      const int wantDone = plainEnergies(image, c.levels, f.low, f.high, want, wantLow);
      std::vector<float> got(static_cast<size_t>(c.levels) * 3, -1.0f);
      float gotLow = -1.0f;
      const int done = energies.run(image.constFloatData(), c.width, c.height, c.levels, f.low, f.high,
                                    got.data(), &gotLow);
      ASSERT_EQ(done, wantDone);
      for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(bits(got[i]), bits(want[i])) << "band " << i;
      EXPECT_EQ(bits(gotLow), bits(wantLow));
      EXPECT_GT(want.empty() ? 1.0f : want[0], 0.0f);
    }
  }
}

TEST(WaveletEnergies, NoLevelOnAPlaneOfThreeRows) {
  FilterTaps low, high;
  textureFilters(low, high);
  const FloatGrayImage image = picture(50, 3, 7);
  WaveletEnergies energies;
  float bands[3] = {-1.0f, -1.0f, -1.0f};
  float lowVariance = -1.0f;
  EXPECT_EQ(energies.run(image.constFloatData(), 50, 3, 4, low, high, bands, &lowVariance), 0);
  EXPECT_EQ(bands[0], -1.0f);
  EXPECT_EQ(bits(lowVariance), bits(floatGrayVariance(image, 0.0f, 1.0f)));
}

}  // namespace
}  // namespace orlix

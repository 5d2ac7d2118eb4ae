// ColorCorrelogram: a hand-counted picture, the same ratios from a
// brute-force count over full rings, a uniform picture, the 1 x 1 picture and
// the block count.
#include "analysis/color_correlogram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "image/color_image.h"
#include "image/color_quantization.h"

namespace orlix {
namespace {

Image numbers(int width, int height, const std::vector<int>& v) {
  auto gray = std::make_unique<GrayImage>(width, height);
  for (int i = 0; i < width * height; ++i) gray->data()[i] = static_cast<uint8_t>(v[static_cast<size_t>(i)]);
  return Image(std::move(gray));
}

// A correlogram that reads colour numbers as given.
ColorCorrelogram onNumbers() {
  ColorCorrelogram c;
  c.prepareOnExtract = 0;
  return c;
}

// Counts the pairs of the half rings of distances from .. to (offsets (d, j)
// for j in -d .. d - 1 and (j, d) for j in -d + 1 .. d) that lie inside the
// W x H picture of colour numbers v, one pair at a time: all of them in
// `pairs`, those of equal colours in `same` by colour.
void countHalfRingPairs(const std::vector<int>& v, int W, int H, int from, int to, std::vector<uint64_t>& same,
                        uint64_t& pairs) {
  for (int d = from; d <= to; ++d) {
    std::vector<std::pair<int, int>> offsets;
    for (int j = -d; j <= d - 1; ++j) offsets.emplace_back(d, j);
    for (int j = -d + 1; j <= d; ++j) offsets.emplace_back(j, d);
    for (const auto& [dx, dy] : offsets) {
      for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
          if (x + dx < 0 || x + dx >= W || y + dy < 0 || y + dy >= H) continue;
          ++pairs;
          const int a = v[static_cast<size_t>(y * W + x)];
          if (a == v[static_cast<size_t>((y + dy) * W + x + dx)]) ++same[static_cast<size_t>(a)];
        }
      }
    }
  }
}

// 0 0 1 / 0 1 1: distances 1 and 2 (the longer side less one); 15 pairs,
// 3 equal pairs of each colour, shares 1/2: 3 / (0.5 x 15) = 0.4.
TEST(ColorCorrelogram, HandCountedPicture) {
  ColorCorrelogram c = onNumbers();
  c.extract(numbers(3, 2, {0, 0, 1, 0, 1, 1}), 0, kFitClip);
  ASSERT_EQ(c.length, 166);
  EXPECT_FLOAT_EQ(c.values[0], 0.4f);
  EXPECT_FLOAT_EQ(c.values[1], 0.4f);
  for (int i = 2; i < 166; ++i) EXPECT_EQ(c.values[i], 0.0f);
}

// The half rings count every pair once; counting every ordered pair of the
// full rings doubles both counts, so the ratios agree.
TEST(ColorCorrelogram, AgreesWithFullRingCount) {
  const int W = 13, H = 9, colours = 5;
  std::mt19937 gen(7);
  std::vector<int> v(W * H);
  for (int& x : v) x = static_cast<int>(gen() % colours);
  ColorCorrelogram c = onNumbers();
  c.maxDistance = 6;
  c.distancesPerBlock = 4;  // distances 1-4 and 5-6
  c.setDimension(2 * 166);
  ASSERT_EQ(c.isValid(), 1);
  c.extract(numbers(W, H, v), 0, kFitClip);

  std::vector<double> freq(colours, 0.0);
  for (int x : v) freq[static_cast<size_t>(x)] += 1.0 / (W * H);
  for (int block = 0; block < 2; ++block) {
    const int dLo = block == 0 ? 1 : 5, dHi = block == 0 ? 4 : 6;
    std::vector<double> same(colours, 0.0);
    double pairs = 0;
    for (int y = 0; y < H; ++y) {
      for (int x = 0; x < W; ++x) {
        for (int y2 = 0; y2 < H; ++y2) {
          for (int x2 = 0; x2 < W; ++x2) {
            const int d = std::max(std::abs(x2 - x), std::abs(y2 - y));
            if (d < dLo || d > dHi) continue;
            pairs += 1;
            if (v[static_cast<size_t>(y * W + x)] == v[static_cast<size_t>(y2 * W + x2)]) {
              same[static_cast<size_t>(v[static_cast<size_t>(y * W + x)])] += 1;
            }
          }
        }
      }
    }
    for (int k = 0; k < colours; ++k) {
      EXPECT_NEAR(c.values[block * 166 + k], same[static_cast<size_t>(k)] / (freq[static_cast<size_t>(k)] * pairs), 1e-5)
          << "block " << block << " colour " << k;
    }
  }
}

// The per-sample equal counts (flushed before they pass 255: this block has
// 312 offsets) give the values of a count per pair bit for bit, integer
// counts in the same float formula.
TEST(ColorCorrelogram, PerSampleCountsEqualPairCounts) {
  const int W = 41, H = 23, colours = 6, D = 12;
  std::mt19937 gen(5);
  std::vector<int> v(W * H);
  for (int& x : v) x = gen() % 3 == 0 ? static_cast<int>(gen() % colours) : 2;  // large patches of 2
  ColorCorrelogram c = onNumbers();
  c.maxDistance = D;
  c.distancesPerBlock = D;
  ASSERT_EQ(c.isValid(), 1);
  c.extract(numbers(W, H, v), 0, kFitClip);

  std::vector<uint64_t> same(colours, 0);
  uint64_t pairs = 0;
  countHalfRingPairs(v, W, H, 1, D, same, pairs);
  std::vector<float> freq(colours, 0.0f);
  for (int x : v) freq[static_cast<size_t>(x)] += 1.0f;
  float total = 0.0f;
  for (float f : freq) total += f;
  for (int k = 0; k < colours; ++k) {
    const float share = freq[static_cast<size_t>(k)] / total;
    const float want = static_cast<float>(same[static_cast<size_t>(k)]) / (share * static_cast<float>(pairs));
    EXPECT_EQ(c.values[k], want) << "colour " << k;
  }
  EXPECT_GT(c.values[2], 0.0f);
}

// The offsets of a block are counted a row offset at a time across runs of
// samples, the rows framed by a byte value no sample has, or (all 256 values
// met) with the picture's edges apart: on pictures wider and narrower than
// a run, blocks of several distances and blocks of more than 255 offsets,
// every value equals the pair count of each block, bit for bit.
TEST(ColorCorrelogram, GroupedOffsetsEqualPairCountsOverSizes) {
  struct Case {
    int width, height, colours, maxDistance, perBlock;
  };
  const Case cases[] = {{100, 37, 166, 8, 8}, {16, 16, 4, 8, 8},    {33, 3, 5, 8, 4},
                        {3, 40, 5, 8, 8},     {200, 9, 20, 5, 2},   {64, 30, 7, 20, 20},
                        {70, 21, 256, 8, 8},  {45, 33, 256, 40, 40}, {320, 5, 166, 8, 8}};
  unsigned seed = 11;
  for (const Case& t : cases) {
    SCOPED_TRACE(testing::Message() << t.width << " x " << t.height << " colours " << t.colours << " D "
                                    << t.maxDistance);
    const int W = t.width, H = t.height;
    std::mt19937 gen(seed++);
    std::vector<int> v(static_cast<size_t>(W) * H);
    for (int& x : v) x = gen() % 4 == 0 ? static_cast<int>(gen() % t.colours) : 1;
    if (t.colours == 256) v[static_cast<size_t>(W + 2)] = 255;  // no byte value left over
    ColorCorrelogram c = onNumbers();
    c.maxDistance = t.maxDistance;
    c.distancesPerBlock = t.perBlock;
    // 256 colours: grey levels as the colour numbers, one block per 256 values.
    if (t.colours == 256) c.setQuantization(std::make_unique<ColorQuantization>(2, 256, 0, 0, 0, 0));
    const int stride = c.binCount();
    c.setDimension(c.blockCount() * stride);
    ASSERT_EQ(c.isValid(), 1);
    c.extract(numbers(W, H, v), 0, kFitClip);

    std::vector<float> share(static_cast<size_t>(t.colours), 0.0f);
    for (int x : v) share[static_cast<size_t>(x)] += 1.0f;
    float total = 0.0f;
    for (float f : share) total += f;
    for (float& f : share) f /= total;
    const int D = std::min(t.maxDistance, std::max(W, H) - 1);
    for (int block = 0; block * t.perBlock < D; ++block) {
      std::vector<uint64_t> same(static_cast<size_t>(t.colours), 0);
      uint64_t pairs = 0;
      countHalfRingPairs(v, W, H, block * t.perBlock + 1, std::min(D, (block + 1) * t.perBlock), same, pairs);
      for (int k = 0; k < t.colours; ++k) {
        const float denominator = share[static_cast<size_t>(k)] * static_cast<float>(pairs);
        const float want = denominator != 0.0f ? static_cast<float>(same[static_cast<size_t>(k)]) / denominator : 0.0f;
        EXPECT_EQ(c.values[block * stride + k], want) << "block " << block << " colour " << k;
      }
    }
    EXPECT_GT(c.values[1], 0.0f);
  }
}

TEST(ColorCorrelogram, UniformAndSinglePixel) {
  ColorCorrelogram c;
  c.extract(Image(std::make_unique<ColorImage>(6, 5, 0, 0, 0)), 0, kFitClip);
  EXPECT_FLOAT_EQ(c.values[0], 1.0f);
  EXPECT_FLOAT_EQ(c.sum(), 1.0f);
  c.extract(Image(std::make_unique<ColorImage>(1, 1, 200, 10, 10)), 0, kFitClip);
  EXPECT_EQ(c.sum(), 0.0f);
}

TEST(ColorCorrelogram, BlockCount) {
  struct Case {
    int maxDistance, step, perBlock, blocks;
  };
  for (const Case& k : std::vector<Case>{{8, 1, 8, 1}, {8, 1, 4, 2}, {8, 3, 2, 2}, {9, 1, 8, 2},
                                         {8, 0, 8, 0}, {8, 1, 0, 0}}) {
    ColorCorrelogram c;
    c.maxDistance = k.maxDistance;
    c.distanceStep = k.step;
    c.distancesPerBlock = k.perBlock;
    EXPECT_EQ(c.blockCount(), k.blocks) << k.maxDistance << " " << k.step << " " << k.perBlock;
  }
  ColorCorrelogram c;
  c.distanceStep = 0;
  EXPECT_EQ(c.isValid(), 0);
}

}  // namespace
}  // namespace orlix

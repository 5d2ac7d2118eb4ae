// A picture decoded at a DCT scale shrinks to the full-size picture's shrink
// up to the detail inside a block, in one go (resizeAsFullSize) or a row at
// a time (RowShrinker::startScaled), which give the same bytes.
#include "image/ops/scaled_axis_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "image/color_image.h"
#include "image/gray_image.h"
#include "image/image.h"
#include "image/ops/row_shrinker.h"

namespace orlix {
namespace {

TEST(ScaledAxisPlan, DenominatorOfTheScaleThatGivesTheSide) {
  const struct {
    int full, scaled, denominator;
  } cases[] = {
      {4000, 500, 8}, {4000, 1000, 4}, {4000, 2000, 2}, {4001, 501, 8},  // rounded up
      {9, 2, 8},      {9, 3, 4},       {9, 5, 2},       {4000, 999, 0},  // no scale gives it
      {4000, 4000, 0}, {0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.full) + " -> " + std::to_string(c.scaled));
    EXPECT_EQ(scaledDenominator(c.full, c.scaled), c.denominator);
  }
}

// A photograph-like plane: smooth light, edges and grain.
GrayImage photoPlane(int width, int height, int seed) {
  GrayImage plane(width, height);
  std::mt19937 random(static_cast<unsigned>(seed));
  uint8_t* p = plane.data();
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double u = static_cast<double>(x) / width;
      const double v = static_cast<double>(y) / height;
      double level = 120 + 70 * std::sin(7 * u + seed) * std::cos(5 * v) + 30 * std::sin(60 * u * v);
      if ((x * 9 / width + y * 7 / height + seed) % 3 == 0) level = 255 - 0.8 * level;
      level += static_cast<int>(random() % 9) - 4;
      p[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(std::clamp(level, 0.0, 255.0));
    }
  }
  return plane;
}

// The plane at 1/denominator as a DCT scale gives it: each pixel the mean of
// its block (the blocks at the right and bottom edges cut short).
GrayImage blockMeans(const GrayImage& plane, int denominator) {
  const int width = plane.width();
  const int height = plane.height();
  const int w = (width + denominator - 1) / denominator;
  const int h = (height + denominator - 1) / denominator;
  GrayImage small(w, h);
  for (int j = 0; j < h; ++j) {
    for (int i = 0; i < w; ++i) {
      int sum = 0;
      int count = 0;
      for (int y = j * denominator; y < std::min(height, (j + 1) * denominator); ++y) {
        for (int x = i * denominator; x < std::min(width, (i + 1) * denominator); ++x) {
          sum += plane.constData()[static_cast<size_t>(y) * width + x];
          ++count;
        }
      }
      small.data()[static_cast<size_t>(j) * w + i] = static_cast<uint8_t>((sum + count / 2) / count);
    }
  }
  return small;
}

double meanDifference(const Image& a, const GrayImage& b) {
  const auto& grey = static_cast<const GrayImage&>(*a.implementation());
  EXPECT_EQ(grey.width(), b.width());
  EXPECT_EQ(grey.height(), b.height());
  return grey.meanAbsDiff(b);
}

// At every scale and shrinking factor the result stays within a grey level
// of the full-size shrink on average, closer than shrinking the small
// picture with windows of its own; a flat picture keeps its level exactly
// (the rounded weights do not lose a level).
TEST(ScaledAxisPlan, ShrinksAsTheFullSizePicture) {
  const struct {
    int width, height, denominator, toWidth, toHeight;
  } cases[] = {
      {2000, 1500, 8, 240, 180},   // 1/8 to just below it
      {1600, 1200, 4, 300, 225},   // 1/4 to windows of six
      {1224, 1632, 2, 360, 480},   // upright, at 1/2
      {1001, 483, 2, 480, 231},    // sides that are no whole number of blocks
      {1700, 1000, 4, 320, 188},   // 1/4 to a window of five and more
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " at 1/" + std::to_string(c.denominator));
    const GrayImage full = photoPlane(c.width, c.height, c.denominator);
    GrayImage expected(full);
    expected.resize(c.toWidth, c.toHeight);
    const GrayImage small = blockMeans(full, c.denominator);
    Image mine(std::make_unique<GrayImage>(small));
    ASSERT_TRUE(resizeAsFullSize(mine, c.width, c.height, c.toWidth, c.toHeight));
    const double difference = meanDifference(mine, expected);
    EXPECT_LE(difference, 1.0);
    Image plain(std::make_unique<GrayImage>(small));
    plain.resize(c.toWidth, c.toHeight);
    EXPECT_GT(meanDifference(plain, expected), difference);

    Image flat(std::make_unique<GrayImage>(small.width(), small.height(), 77));
    ASSERT_TRUE(resizeAsFullSize(flat, c.width, c.height, c.toWidth, c.toHeight));
    EXPECT_EQ(meanDifference(flat, GrayImage(c.toWidth, c.toHeight, 77)), 0.0);
  }
}

TEST(ScaledAxisPlan, RefusesSizesNoScaleGives) {
  const GrayImage small(500, 375, 9);
  const struct {
    const char* name;
    int fullWidth, fullHeight, toWidth, toHeight;
  } cases[] = {
      {"not a scale of the width", 4100, 3000, 480, 360},
      {"the full size itself", 500, 375, 480, 360},
      {"a target as wide as the file", 4000, 3000, 4000, 360},
      {"an empty target", 4000, 3000, 0, 360},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Image picture(std::make_unique<GrayImage>(small));
    EXPECT_FALSE(resizeAsFullSize(picture, c.fullWidth, c.fullHeight, c.toWidth, c.toHeight));
    EXPECT_EQ(picture.width(), 500);
    EXPECT_EQ(picture.height(), 375);
  }
}

// The row-at-a-time shrink gives resizeAsFullSize's bytes, plane by plane,
// for three- and four-byte pixels; a size it cannot take is refused.
TEST(ScaledAxisPlan, RowShrinkerGivesTheBytesOfTheWholePicture) {
  const struct {
    int fullWidth, fullHeight, denominator, toWidth, toHeight;
  } cases[] = {
      {4000, 3000, 8, 480, 360},  // 12 megapixels at 1/8
      {2592, 1944, 4, 480, 360},
      {1944, 2592, 2, 270, 360},  // upright
      {1001, 483, 2, 480, 231},
      {3000, 40, 8, 20, 3},       // a strip: few rows, long windows
  };
  std::mt19937 random(5);
  RowShrinker shrinker;  // one for all pictures, as a worker keeps it
  for (const int stride : {4, 3}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(c.fullWidth) + "x" + std::to_string(c.fullHeight) + " stride " +
                   std::to_string(stride));
      const int width = (c.fullWidth + c.denominator - 1) / c.denominator;
      const int height = (c.fullHeight + c.denominator - 1) / c.denominator;
      std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * stride);
      for (uint8_t& b : pixels) b = static_cast<uint8_t>(random());
      std::vector<std::vector<uint8_t>> planes(3, std::vector<uint8_t>(static_cast<size_t>(c.toWidth) * c.toHeight));
      uint8_t* const out[3] = {planes[0].data(), planes[1].data(), planes[2].data()};
      ASSERT_TRUE(shrinker.startScaled(width, height, c.fullWidth, c.fullHeight, c.toWidth, c.toHeight, out));
      const size_t rowBytes = static_cast<size_t>(width) * stride;
      for (int y = 0; y < height; ++y) shrinker.addRow(pixels.data() + y * rowBytes, stride);
      EXPECT_EQ(shrinker.rowsWritten(), c.toHeight);

      auto colour = std::make_unique<ColorImage>(width, height);
      for (int k = 0; k < 3; ++k) {
        uint8_t* plane = colour->plane(k).data();
        for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) plane[i] = pixels[i * stride + k];
      }
      Image whole(std::move(colour));
      ASSERT_TRUE(resizeAsFullSize(whole, c.fullWidth, c.fullHeight, c.toWidth, c.toHeight));
      const auto& shrunk = static_cast<const ColorImage&>(*whole.implementation());
      for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const uint8_t* expected = shrunk.plane(k).constData();
        EXPECT_EQ(planes[static_cast<size_t>(k)],
                  std::vector<uint8_t>(expected, expected + static_cast<size_t>(c.toWidth) * c.toHeight));
      }
    }
  }
  uint8_t byte = 0;
  uint8_t* const out[3] = {&byte, &byte, &byte};
  EXPECT_FALSE(shrinker.startScaled(500, 375, 4100, 3000, 480, 360, out));
  EXPECT_FALSE(shrinker.startScaled(500, 375, 4000, 3000, 501, 360, out));
}

// Output v of a plan as a byte from the samples at(i), i from its first.
template <class At>
uint8_t plainOutput(const ScaledAxisPlan& plan, int v, const At& at) {
  int32_t sum = 0;
  for (int i = 0; i < plan.taps; ++i) {
    sum += plan.weight[static_cast<size_t>(v * plan.taps + i)] * at(plan.first[static_cast<size_t>(v)] + i);
  }
  return scaledLevel(sum);
}

// The plan's weighted sums one sample at a time, across each row and then
// down: the bytes the shrinks must give however they form the sums.
std::vector<uint8_t> plainWeightedSums(const std::vector<uint8_t>& plane, int width, int height,
                                       const ScaledAxisPlan& across, const ScaledAxisPlan& down, int toWidth,
                                       int toHeight) {
  std::vector<uint8_t> rows(static_cast<size_t>(toWidth) * height);
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = plane.data() + static_cast<size_t>(y) * width;
    for (int v = 0; v < toWidth; ++v) {
      rows[static_cast<size_t>(y) * toWidth + v] = plainOutput(across, v, [row](int i) { return row[i]; });
    }
  }
  std::vector<uint8_t> out(static_cast<size_t>(toWidth) * toHeight);
  for (int v = 0; v < toHeight; ++v) {
    for (int x = 0; x < toWidth; ++x) {
      out[static_cast<size_t>(v) * toWidth + x] =
          plainOutput(down, v, [&](int i) { return rows[static_cast<size_t>(i) * toWidth + x]; });
    }
  }
  return out;
}

// Both shrinks give the plain weighted sums byte for byte (random pixels
// drive sums past 0 and 255 too): photographs at 1/2 and 1/4, whose rows the
// vector passes take in blocks, counts of outputs that leave odd ones after
// the blocks, a target narrower than a block, and a strip whose long windows
// take more taps than a vector load holds.
TEST(ScaledAxisPlan, ShrinksGiveThePlansWeightedSums) {
  const struct {
    int fullWidth, fullHeight, denominator, toWidth, toHeight;
    bool pixelBlocks;  // the plan across serves the vector pass over pixels
  } cases[] = {
      {2048, 1536, 2, 480, 360, true},  {4000, 3000, 4, 480, 360, true}, {1944, 2592, 2, 270, 360, true},
      {1001, 483, 2, 231, 231, true},   {60, 40, 2, 15, 9, true},        {3000, 40, 8, 20, 3, false},
  };
  std::mt19937 random(11);
  RowShrinker shrinker;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.fullWidth) + "x" + std::to_string(c.fullHeight) + " -> " +
                 std::to_string(c.toWidth) + "x" + std::to_string(c.toHeight));
    const int width = (c.fullWidth + c.denominator - 1) / c.denominator;
    const int height = (c.fullHeight + c.denominator - 1) / c.denominator;
    const ScaledAxisPlan across = planScaledAxis(c.fullWidth, width, c.denominator, c.toWidth);
    const ScaledAxisPlan down = planScaledAxis(c.fullHeight, height, c.denominator, c.toHeight);
    ASSERT_GT(across.taps, 0);
    ASSERT_GT(down.taps, 0);
    EXPECT_EQ(!across.pixelPairs.empty(), c.pixelBlocks);

    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    for (uint8_t& b : pixels) b = static_cast<uint8_t>(random());
    std::vector<std::vector<uint8_t>> planes(3, std::vector<uint8_t>(static_cast<size_t>(width) * height));
    for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
      for (int k = 0; k < 3; ++k) planes[static_cast<size_t>(k)][i] = pixels[i * 4 + static_cast<size_t>(k)];
    }
    std::vector<std::vector<uint8_t>> rowShrunk(3, std::vector<uint8_t>(static_cast<size_t>(c.toWidth) * c.toHeight));
    uint8_t* const out[3] = {rowShrunk[0].data(), rowShrunk[1].data(), rowShrunk[2].data()};
    ASSERT_TRUE(shrinker.startScaled(width, height, c.fullWidth, c.fullHeight, c.toWidth, c.toHeight, out));
    for (int y = 0; y < height; ++y) shrinker.addRow(pixels.data() + static_cast<size_t>(y) * width * 4, 4);
    ASSERT_EQ(shrinker.rowsWritten(), c.toHeight);
    for (int k = 0; k < 3; ++k) {
      SCOPED_TRACE(k);
      const std::vector<uint8_t>& plane = planes[static_cast<size_t>(k)];
      const std::vector<uint8_t> expected =
          plainWeightedSums(plane, width, height, across, down, c.toWidth, c.toHeight);
      EXPECT_EQ(rowShrunk[static_cast<size_t>(k)], expected);
      auto grey = std::make_unique<GrayImage>(width, height);
      std::copy(plane.begin(), plane.end(), grey->data());
      Image whole(std::move(grey));
      ASSERT_TRUE(resizeAsFullSize(whole, c.fullWidth, c.fullHeight, c.toWidth, c.toHeight));
      const uint8_t* shrunk = static_cast<const GrayImage&>(*whole.implementation()).constData();
      EXPECT_EQ(std::vector<uint8_t>(shrunk, shrunk + expected.size()), expected);
    }
  }
}

}  // namespace
}  // namespace orlix

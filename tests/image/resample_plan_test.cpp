// The resampling plan shared by GrayImage::resize and the row-by-row
// shrinking of decoded pictures: shrunk rows equal window means summed one
// sample at a time, whatever the stride and with the three channels of
// four-byte pixels at once, and scaledSize is the size scaleToSize gives.
#include "image/ops/resample_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "image/color_image.h"
#include "image/gray_image.h"

namespace orlix {
namespace {

// Channel c of a row of `from` four-byte pixels.
std::vector<uint8_t> channelOf(const std::vector<uint8_t>& pixels, int from, int c) {
  std::vector<uint8_t> channel(static_cast<size_t>(from));
  for (int x = 0; x < from; ++x) channel[static_cast<size_t>(x)] = pixels[static_cast<size_t>(x) * 4 + c];
  return channel;
}

// Output v of a shrinking plan by its definition: the mean of the k samples
// from start[v], samples past the row held at the last one, divided in
// single precision.
std::vector<uint8_t> windowMeans(const AxisPlan& plan, const std::vector<uint8_t>& row, int to) {
  const int from = static_cast<int>(row.size());
  std::vector<uint8_t> out;
  for (int v = 0; v < to; ++v) {
    uint32_t sum = 0;
    for (int i = 0; i < plan.k; ++i) sum += row[static_cast<size_t>(std::min(plan.start[v] + i, from - 1))];
    out.push_back(clampToByte(static_cast<float>(sum) / static_cast<float>(plan.k)));
  }
  return out;
}

TEST(ShrinkRow, EveryStrideAndThePixelRowGiveTheWindowMeans) {
  // Window lengths 1 (picks), 2 to 12 (unrolled), longer ones, and windows
  // that reach past the end of the row.
  const struct {
    int from;
    int to;
  } cases[] = {{2, 1},     {10, 3},   {11, 4},   {3264, 480}, {2448, 360}, {1632, 480}, {1000, 999},
               {5000, 480}, {9000, 7}, {700, 13}, {13, 12},    {97, 50},    {4000, 3}};
  std::mt19937 random(7);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
    const AxisPlan plan = planAxis(c.from, c.to);
    ASSERT_TRUE(plan.shrink);
    // Four-byte pixels; channel k of each is also laid out as its own row.
    std::vector<uint8_t> pixels(static_cast<size_t>(c.from) * 4);
    for (uint8_t& b : pixels) b = static_cast<uint8_t>(random());
    std::vector<uint8_t> packed(static_cast<size_t>(c.from) * 3);
    for (int x = 0; x < c.from; ++x) {
      for (int k = 0; k < 3; ++k) packed[static_cast<size_t>(x) * 3 + k] = pixels[static_cast<size_t>(x) * 4 + k];
    }
    std::vector<std::vector<uint8_t>> together(3, std::vector<uint8_t>(static_cast<size_t>(c.to)));
    uint8_t* const out[3] = {together[0].data(), together[1].data(), together[2].data()};
    shrinkPixelRow(plan, pixels.data(), c.from, out, c.to);
    for (int k = 0; k < 3; ++k) {
      SCOPED_TRACE(k);
      std::vector<uint8_t> channel(static_cast<size_t>(c.from));
      for (int x = 0; x < c.from; ++x) channel[static_cast<size_t>(x)] = pixels[static_cast<size_t>(x) * 4 + k];
      const std::vector<uint8_t> expected = windowMeans(plan, channel, c.to);
      std::vector<uint8_t> plane(static_cast<size_t>(c.to));
      std::vector<uint8_t> three(static_cast<size_t>(c.to));
      std::vector<uint8_t> four(static_cast<size_t>(c.to));
      shrinkRow(plan, channel.data(), c.from, 1, plane.data(), c.to);
      shrinkRow(plan, packed.data() + k, c.from, 3, three.data(), c.to);
      shrinkRow(plan, pixels.data() + k, c.from, 4, four.data(), c.to);
      EXPECT_EQ(plane, expected);
      EXPECT_EQ(three, expected);
      EXPECT_EQ(four, expected);
      EXPECT_EQ(together[static_cast<size_t>(k)], expected);
      // The horizontal pass of resize is the plane row.
      GrayImage image(c.from, 1, channel.data());
      image.resize(c.to, 1);
      EXPECT_EQ(std::vector<uint8_t>(image.constData(), image.constData() + c.to), expected);
    }
  }
}

// planAxis keeps windows inside the row, but a plan whose last windows reach
// past it holds the missing samples at the last one, on every path.
TEST(ShrinkRow, WindowsPastTheRowHoldTheLastSample) {
  for (const int k : {3, 7, 300}) {
    SCOPED_TRACE(k);
    const int from = 2 * k + 1;
    AxisPlan plan;
    plan.shrink = true;
    plan.k = k;
    plan.start = {0, k - 1, from - 2, from - 1};
    const int to = static_cast<int>(plan.start.size());
    std::vector<uint8_t> pixels(static_cast<size_t>(from) * 4);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 37 + 11);
    std::vector<std::vector<uint8_t>> together(3, std::vector<uint8_t>(static_cast<size_t>(to)));
    uint8_t* const out[3] = {together[0].data(), together[1].data(), together[2].data()};
    shrinkPixelRow(plan, pixels.data(), from, out, to);
    for (int c = 0; c < 3; ++c) {
      const std::vector<uint8_t> channel = channelOf(pixels, from, c);
      const std::vector<uint8_t> expected = windowMeans(plan, channel, to);
      std::vector<uint8_t> plane(static_cast<size_t>(to));
      std::vector<uint8_t> four(static_cast<size_t>(to));
      shrinkRow(plan, channel.data(), from, 1, plane.data(), to);
      shrinkRow(plan, pixels.data() + c, from, 4, four.data(), to);
      EXPECT_EQ(plane, expected);
      EXPECT_EQ(four, expected);
      EXPECT_EQ(together[static_cast<size_t>(c)], expected);
    }
  }
}

// Windows of 2 to 8 pixels or plane samples go sixteen outputs at a time
// through the 16-bit factor division: every window length, rows whose output
// count is and is not a multiple of sixteen, against the means summed one
// sample at a time.
TEST(ShrinkRow, PixelRowsOfShortWindowsGiveTheWindowMeans) {
  std::mt19937 random(5);
  for (int k = 2; k <= 8; ++k) {
    for (const int to : {1, 15, 16, 17, 33, 64, 480}) {
      for (const int extra : {0, 1, k / 2}) {
        const int from = std::max(to + 1, (k - 1) * to + extra);
        const AxisPlan plan = planAxis(from, to);
        if (plan.k != k) continue;
        SCOPED_TRACE(std::to_string(from) + " -> " + std::to_string(to));
        EXPECT_NE(plan.meanFactor, 0);
        std::vector<uint8_t> pixels(static_cast<size_t>(from) * 4);
        for (uint8_t& b : pixels) b = static_cast<uint8_t>(random());
        // Extremes too: every sum from 0 to 255 k is met somewhere.
        for (size_t i = 0; i < pixels.size() / 3; ++i) pixels[i] = i % 8 < 4 ? 255 : 0;
        std::vector<std::vector<uint8_t>> together(3, std::vector<uint8_t>(static_cast<size_t>(to)));
        uint8_t* const out[3] = {together[0].data(), together[1].data(), together[2].data()};
        shrinkPixelRow(plan, pixels.data(), from, out, to);
        for (int c = 0; c < 3; ++c) {
          const std::vector<uint8_t> channel = channelOf(pixels, from, c);
          const std::vector<uint8_t> expected = windowMeans(plan, channel, to);
          EXPECT_EQ(together[static_cast<size_t>(c)], expected) << "channel " << c;
          // The same channel as a plane row of its own.
          std::vector<uint8_t> plane(static_cast<size_t>(to));
          shrinkRow(plan, channel.data(), from, 1, plane.data(), to);
          EXPECT_EQ(plane, expected) << "plane " << c;
        }
      }
    }
  }
}

// The plan's table (filled by integer division for short windows) and the
// factor that divides sums 16 at a time give the single-precision window
// mean for every sum, for every window length up to the longest they serve,
// and the table still does beyond it.
TEST(ShrinkRow, MeanTableAndFactorGiveTheFloatMeanForEverySum) {
  int withFactor = 0;
  for (int k = 2; k <= kMaxPixelWindow + 40; ++k) {
    const AxisPlan plan = planAxis(k * 3, 3);
    ASSERT_EQ(plan.k, k);
    ASSERT_EQ(plan.mean.size(), 255u * k + 1);
    if (plan.meanFactor != 0) ++withFactor;
    for (uint32_t sum = 0; sum <= 255u * static_cast<uint32_t>(k); ++sum) {
      const uint8_t expected = clampToByte(static_cast<float>(sum) / static_cast<float>(k));
      ASSERT_EQ(plan.mean[sum], expected) << "k " << k << " sum " << sum;
      if (plan.meanFactor != 0) {
        ASSERT_EQ((sum * plan.meanFactor) >> 16 >> plan.meanShift, expected) << "k " << k << " sum " << sum;
      }
    }
  }
  // Every window a 16-bit factor can serve has one.
  EXPECT_GE(withFactor, 180);
}

// meanOfRows over the rows gives each column's mean of k samples.
static void expectColumnMeans(const AxisPlan& plan, const std::vector<std::vector<uint8_t>>& rows,
                              const std::vector<const uint8_t*>& pointers, size_t width, int k) {
  std::vector<uint8_t> out(width);
  meanOfRows(plan, pointers.data(), width, out.data());
  for (size_t x = 0; x < width; ++x) {
    uint32_t sum = 0;
    for (const auto& row : rows) sum += row[x];
    ASSERT_EQ(out[x], clampToByte(static_cast<float>(sum) / static_cast<float>(k))) << x;
  }
}

// meanOfRows (the vertical pass of the row shrinker) equals the window mean
// of each column, for window lengths with and without a factor, widths
// around the sixteen samples of the vector loop.
TEST(MeanOfRows, GivesEachColumnsWindowMean) {
  std::mt19937 random(3);
  for (const int k : {1, 2, 3, 6, 7, 17, 181, 257, 300}) {
    const AxisPlan plan = planAxis(k * 2, 2);
    ASSERT_EQ(plan.k, k);
    for (const size_t width : {size_t{1}, size_t{15}, size_t{16}, size_t{31}, size_t{480}}) {
      SCOPED_TRACE("k " + std::to_string(k) + " width " + std::to_string(width));
      std::vector<std::vector<uint8_t>> rows(static_cast<size_t>(k), std::vector<uint8_t>(width));
      std::vector<const uint8_t*> pointers;
      for (auto& row : rows) {
        for (uint8_t& b : row) b = static_cast<uint8_t>(random() % 4 == 0 ? 255 : random());
        pointers.push_back(row.data());
      }
      ASSERT_NO_FATAL_FAILURE(expectColumnMeans(plan, rows, pointers, width, k));
    }
  }
}

// Windows of 2 to 8 rows go thirty-two samples at a time, then sixteen,
// then one: widths on both sides of each step, the sums from 0 to 255 k.
TEST(MeanOfRows, ShortWindowsGiveEachColumnsWindowMeanAtEveryWidth) {
  std::mt19937 random(4);
  for (int k = 2; k <= 8; ++k) {
    const AxisPlan plan = planAxis(k * 2, 2);
    ASSERT_EQ(plan.k, k);
    for (const size_t width : {size_t{16}, size_t{32}, size_t{33}, size_t{47}, size_t{48}, size_t{63}, size_t{95}}) {
      SCOPED_TRACE("k " + std::to_string(k) + " width " + std::to_string(width));
      std::vector<std::vector<uint8_t>> rows(static_cast<size_t>(k), std::vector<uint8_t>(width));
      std::vector<const uint8_t*> pointers;
      for (auto& row : rows) {
        for (size_t x = 0; x < width; ++x) row[x] = x % 3 == 0 ? 255 : (x % 3 == 1 ? 0 : static_cast<uint8_t>(random()));
        pointers.push_back(row.data());
      }
      ASSERT_NO_FATAL_FAILURE(expectColumnMeans(plan, rows, pointers, width, k));
    }
  }
}

TEST(ScaledSize, LongerSideBecomesTheSize) {
  const struct {
    int width, height, size, outWidth, outHeight;
  } cases[] = {{3264, 2448, 480, 480, 360}, {2448, 3264, 480, 360, 480}, {1000, 700, 480, 480, 336},
               {700, 1000, 480, 336, 480},  {97, 61, 50, 50, 31},        {61, 97, 50, 31, 50},
               {500, 500, 480, 480, 480},   {480, 300, 480, 480, 300},   {300, 480, 480, 300, 480},
               // Strips keep one row or column, not none.
               {8000, 10, 720, 720, 1},     {10, 8000, 720, 1, 720},     {6000, 8, 720, 720, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " to " + std::to_string(c.size));
    int width = 0;
    int height = 0;
    scaledSize(c.width, c.height, c.size, width, height);
    EXPECT_EQ(width, c.outWidth);
    EXPECT_EQ(height, c.outHeight);
    GrayImage image(c.width, c.height, 9);
    image.scaleToSize(c.size);
    EXPECT_EQ(image.width(), c.outWidth);
    EXPECT_EQ(image.height(), c.outHeight);
  }
}

// One row of the horizontal pass by the plan's definition: window means of
// the samples (past the row held at the last one) when shrinking; when
// enlarging, w a + (1 - w) b of each output's two samples, held to 255 and
// truncated, or the last sample alone.
std::vector<uint8_t> plainRow(const AxisPlan& plan, const uint8_t* row, int from, int to) {
  std::vector<uint8_t> out(static_cast<size_t>(to));
  for (int v = 0; v < to; ++v) {
    const int s = plan.start[static_cast<size_t>(v)];
    if (plan.shrink) {
      uint32_t sum = 0;
      for (int i = 0; i < plan.k; ++i) sum += row[std::min(s + i, from - 1)];
      out[static_cast<size_t>(v)] = clampToByte(static_cast<float>(sum) / static_cast<float>(plan.k));
    } else if (plan.last[static_cast<size_t>(v)] != 0) {
      out[static_cast<size_t>(v)] = row[s];
    } else {
      const float w = plan.weight[static_cast<size_t>(v)];
      out[static_cast<size_t>(v)] =
          clampToByte(w * static_cast<float>(row[s]) + (1.0f - w) * static_cast<float>(row[s + 1]));
    }
  }
  return out;
}

// The shuffled blocks of RowResampler (short windows at small factors and
// every enlargement), the row ends they leave to the plain loop and the
// plans they do not serve give the plain bytes: one-sample rows, odd sizes,
// sizes on both sides of the sixteen-byte reach, shrinking and enlarging.
TEST(RowResampler, GivesThePlainRowsBothWays) {
  const struct {
    int from;
    int to;
  } cases[] = {{1, 1},    {1, 7},     {2, 1},     {16, 1},    {17, 16},   {31, 16},   {24, 16},  {33, 17},
               {48, 32},  {480, 320}, {479, 321}, {240, 128}, {96, 45},   {320, 96},  {320, 16}, {480, 128},
               {100, 51}, {15, 40},   {16, 40},   {17, 23},   {96, 160},  {240, 640}, {315, 320}, {96, 106},
               {240, 241}, {7, 300},  {640, 641}, {1000, 999}, {1000, 3}, {300, 10},  {330, 11},  {257, 8}};
  std::mt19937 random(11);
  int shuffled = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
    const AxisPlan plan = planAxis(c.from, c.to);
    const RowResampler resampler(plan, c.from, c.to);
    shuffled += resampler.blockOutputs();
    for (int round = 0; round < 3; ++round) {
      std::vector<uint8_t> row(static_cast<size_t>(c.from));
      for (uint8_t& b : row) b = static_cast<uint8_t>(random());
      // Extremes: every window all 255 or all 0 somewhere.
      if (round == 1) std::fill(row.begin(), row.end(), 255);
      if (round == 2) {
        for (size_t i = 0; i < row.size(); ++i) row[i] = (i / 5) % 2 == 0 ? 255 : 0;
      }
      std::vector<uint8_t> out(static_cast<size_t>(c.to), 0xAB);
      resampler.run(row.data(), out.data());
      ASSERT_EQ(out, plainRow(plan, row.data(), c.from, c.to)) << "round " << round;
    }
  }
  // The blocks are taken where the processor has the vector lanes.
  if (__builtin_cpu_supports("avx2")) {
    EXPECT_GT(shuffled, 0);
  }
}

// GrayImage::resize is the horizontal pass on every row and then the
// vertical one on every column, each as its plain definition; a colour image
// resized (its plans made once) equals each plane resized alone.
TEST(RowResampler, ResizeIsBothPlainPassesInTurn) {
  const struct {
    int w, h, nw, nh;
  } cases[] = {{1, 1, 3, 2},     {1, 5, 1, 2},     {5, 1, 9, 1},     {480, 360, 320, 240}, {320, 240, 96, 72},
               {320, 240, 16, 16}, {96, 96, 45, 48}, {240, 240, 128, 120}, {96, 96, 160, 240}, {315, 240, 320, 240},
               {240, 240, 640, 480}, {33, 17, 15, 40}, {17, 33, 40, 15}, {250, 3, 31, 1}};
  std::mt19937 random(12);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " -> " + std::to_string(c.nw) + "x" +
                 std::to_string(c.nh));
    GrayImage planes[3];
    for (GrayImage& p : planes) {
      p = GrayImage(c.w, c.h);
      for (int i = 0; i < p.size(); ++i) p.data()[i] = static_cast<uint8_t>(random());
    }
    // Plain: rows across, then columns down.
    std::vector<uint8_t> across(static_cast<size_t>(c.nw) * c.h);
    const AxisPlan rows = planAxis(c.w, c.nw);
    for (int y = 0; y < c.h; ++y) {
      const std::vector<uint8_t> row =
          c.nw == c.w ? std::vector<uint8_t>(planes[0].constPixel(0, y), planes[0].constPixel(0, y) + c.w)
                      : plainRow(rows, planes[0].constPixel(0, y), c.w, c.nw);
      std::copy(row.begin(), row.end(), across.begin() + static_cast<ptrdiff_t>(y) * c.nw);
    }
    std::vector<uint8_t> expected(static_cast<size_t>(c.nw) * c.nh);
    const AxisPlan columns = planAxis(c.h, c.nh);
    for (int x = 0; x < c.nw; ++x) {
      std::vector<uint8_t> column(static_cast<size_t>(c.h));
      for (int y = 0; y < c.h; ++y) column[static_cast<size_t>(y)] = across[static_cast<size_t>(y) * c.nw + x];
      const std::vector<uint8_t> down = c.nh == c.h ? column : plainRow(columns, column.data(), c.h, c.nh);
      for (int y = 0; y < c.nh; ++y) expected[static_cast<size_t>(y) * c.nw + x] = down[static_cast<size_t>(y)];
    }
    const ColorImage colour{GrayImage(planes[0]), GrayImage(planes[1]), GrayImage(planes[2])};
    GrayImage resized(planes[0]);
    resized.resize(c.nw, c.nh);
    ASSERT_EQ(resized.width(), c.nw);
    ASSERT_EQ(resized.height(), c.nh);
    EXPECT_EQ(std::vector<uint8_t>(resized.constData(), resized.constData() + resized.size()), expected);
    ColorImage together(colour);
    together.resize(c.nw, c.nh);
    for (int k = 0; k < 3; ++k) {
      GrayImage alone(planes[k]);
      alone.resize(c.nw, c.nh);
      ASSERT_EQ(together.plane(k).size(), alone.size()) << "plane " << k;
      EXPECT_TRUE(std::equal(alone.constData(), alone.constData() + alone.size(), together.plane(k).constData()))
          << "plane " << k;
    }
  }
}

}  // namespace
}  // namespace orlix

// ColorMoments: the moments of a hand-computed plane, a single pixel over
// the L*a*b* planes, and the channel-count validity.
#include "analysis/color_moments.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "image/apply_color_quantization.h"
#include "image/color_image.h"

namespace orlix {
namespace {

// Samples 0, 2, 4, 10: mean 4; |v - 4| = 4, 2, 0, 6; second moment 56 / 4 =
// 14, third 288 / 4 = 72.
TEST(ColorMoments, ChannelMomentsByHand) {
  ColorMoments m;
  const uint8_t samples[4] = {0, 2, 4, 10};
  float out[4] = {};
  m.channelMoments(GrayImage(2, 2, samples), out, 4);
  EXPECT_FLOAT_EQ(out[0], 4.0f);
  EXPECT_FLOAT_EQ(out[1], std::sqrt(14.0f));
  EXPECT_FLOAT_EQ(out[2], std::cbrt(72.0f));
  // |v - 4|^4: 256 + 16 + 0 + 1296 = 1568, / 4 = 392.
  EXPECT_FLOAT_EQ(out[3], std::pow(392.0f, 0.25f));
}

// Nine samples, counted four at a time and one on its own: eight 5s and a
// 14, mean 6; |v - 6| = 1 eight times and 8 once: second moment 72 / 9 = 8,
// third 520 / 9.
TEST(ColorMoments, ChannelMomentsOfRepeatedLevels) {
  ColorMoments m;
  const uint8_t samples[9] = {5, 5, 5, 5, 5, 5, 5, 5, 14};
  float out[3] = {};
  m.channelMoments(GrayImage(3, 3, samples), out, 3);
  EXPECT_FLOAT_EQ(out[0], 6.0f);
  EXPECT_FLOAT_EQ(out[1], std::sqrt(8.0f));
  EXPECT_FLOAT_EQ(out[2], std::cbrt(520.0f / 9.0f));
}

// One pixel: its L*a*b* bytes as the means, 0 for the higher orders.
TEST(ColorMoments, SinglePixel) {
  const Image pixel(std::make_unique<ColorImage>(1, 1, 200, 40, 90));
  Image lab(pixel);
  applyColorQuantization(ColorQuantization(13, 256, 256, 256, 0, 1), lab);
  ASSERT_EQ(lab.kind(), kKindColor);
  const auto& planes = static_cast<const ColorImage&>(*lab.implementation());
  ColorMoments m;
  m.extract(pixel, 0, kFitClip);
  ASSERT_EQ(m.length, 9);
  const std::vector<float> expected = {static_cast<float>(planes.plane(0).constData()[0]), 0, 0,
                                       static_cast<float>(planes.plane(1).constData()[0]), 0, 0,
                                       static_cast<float>(planes.plane(2).constData()[0]), 0, 0};
  EXPECT_EQ(std::vector<float>(m.values, m.values + 9), expected);
}

TEST(ColorMoments, Validity) {
  ColorMoments m;
  for (const auto& [n, valid] : std::vector<std::pair<int, int>>{{9, 1}, {6, 1}, {3, 1}, {2, 0}, {10, 0}}) {
    m.setDimension(n);
    EXPECT_EQ(m.isValid(), valid) << n;
  }
  m.setQuantization(std::make_unique<ColorQuantization>(2, 16, 0, 0, 0, 0));
  m.setDimension(2);
  EXPECT_EQ(m.isValid(), 1) << "one channel";
  m.setQuantization(nullptr);
  EXPECT_EQ(m.isValid(), 0) << "three channels without a quantisation";
}

}  // namespace
}  // namespace orlix

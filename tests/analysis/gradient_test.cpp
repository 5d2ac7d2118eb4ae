// The shared gradient: the direction table at the quadrant boundaries and the
// magnitude byte of a vertical step.
#include "analysis/gradient.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace orlix {
namespace {

// Random samples, with runs of 0 and 255 so that the responses reach both
// ends of the byte (clamped) and every truncation sign.
GrayImage noisyPicture(int width, int height, unsigned seed) {
  GrayImage g(width, height);
  std::mt19937 gen(seed);
  for (int i = 0; i < g.size(); ++i) {
    const unsigned r = gen();
    g.data()[i] = static_cast<uint8_t>(r % 7 == 0 ? 0 : r % 7 == 1 ? 255 : (r >> 8) & 0xFF);
  }
  return g;
}

TEST(Gradient, AngleAsShareOfAHalfTurn) {
  struct Case {
    int gx, gy;
    float a;
  };
  for (const Case& c : std::vector<Case>{{0, 0, 0.0f},   {5, 0, 0.0f},     {7, 7, 0.25f},
                                         {0, 3, 0.5f},   {-128, 0, 1.0f},  {0, -128, 1.5f},
                                         {127, -127, 1.75f}}) {
    EXPECT_FLOAT_EQ(gradientAngle(c.gx, c.gy), c.a) << c.gx << ", " << c.gy;
  }
}

// Columns 0 0 0 100 100 100: the two columns at the step see gx = -100 and
// a magnitude byte of 100 x 1.4088398 = 140; the flat columns see 0.
TEST(Gradient, MagnitudeOfAStep) {
  GrayImage step(6, 3, 0);
  for (int y = 0; y < 3; ++y) {
    for (int x = 3; x < 6; ++x) *step.pixel(x, y) = 100;
  }
  GrayImage magnitude;
  gradientMagnitudeImage(step, magnitude);
  ASSERT_EQ(magnitude.width(), 6);
  for (int y = 0; y < 3; ++y) {
    EXPECT_EQ((std::vector<int>{magnitude.constPixel(0, y)[0], magnitude.constPixel(1, y)[0],
                                magnitude.constPixel(2, y)[0], magnitude.constPixel(3, y)[0],
                                magnitude.constPixel(4, y)[0], magnitude.constPixel(5, y)[0]}),
              (std::vector<int>{0, 0, 140, 140, 0, 0}));
  }
}

// The responses are computed eight pixels at a time from rows padded once;
// they must be the bytes of convolve3x3Offset with the two kernels, at every
// width around the vector steps and at the edges.
TEST(Gradient, ResponsesEqualTheConvolution) {
  struct Size {
    int width, height;
  };
  for (const Size& s : std::vector<Size>{{1, 1}, {1, 9}, {9, 1}, {2, 2}, {3, 5}, {7, 4}, {8, 3},
                                         {15, 6}, {16, 2}, {17, 7}, {33, 33}, {320, 240}}) {
    const GrayImage source = noisyPicture(s.width, s.height, static_cast<unsigned>(s.width * 1000 + s.height));
    GrayImage expectX, expectY, gx, gy;
    convolve3x3Offset(expectX, source, kGradientKernelX);
    convolve3x3Offset(expectY, source, kGradientKernelY);
    gradientResponses(source, gx, gy);
    ASSERT_EQ(gx.width(), s.width);
    ASSERT_EQ(gx.height(), s.height);
    ASSERT_EQ(gy.size(), expectY.size());
    for (int i = 0; i < source.size(); ++i) {
      ASSERT_EQ(gx.constData()[i], expectX.constData()[i]) << s.width << " x " << s.height << " at " << i;
      ASSERT_EQ(gy.constData()[i], expectY.constData()[i]) << s.width << " x " << s.height << " at " << i;
    }
  }
  // An empty picture gives empty responses, as the convolution does.
  GrayImage gx, gy;
  gradientResponses(GrayImage(), gx, gy);
  EXPECT_FALSE(gx.hasPixels());
  EXPECT_FALSE(gy.hasPixels());
}

// Rows of sixteen pixels and more go sixteen at a time where the processor
// has 256-bit lanes, the last step over the end of the row: widths on both
// sides of each step give the bytes of the convolution.
TEST(Gradient, SixteenPixelStepsEqualTheConvolution) {
  for (const int width : {18, 24, 31, 32, 40, 47, 48, 49, 63, 100}) {
    const GrayImage source = noisyPicture(width, 5, static_cast<unsigned>(width));
    GrayImage expectX, expectY, gx, gy;
    convolve3x3Offset(expectX, source, kGradientKernelX);
    convolve3x3Offset(expectY, source, kGradientKernelY);
    gradientResponses(source, gx, gy);
    ASSERT_EQ(gx.size(), expectX.size());
    ASSERT_EQ(gy.size(), expectY.size());
    for (int i = 0; i < source.size(); ++i) {
      ASSERT_EQ(gx.constData()[i], expectX.constData()[i]) << width << " at " << i;
      ASSERT_EQ(gy.constData()[i], expectY.constData()[i]) << width << " at " << i;
    }
  }
}

}  // namespace
}  // namespace orlix

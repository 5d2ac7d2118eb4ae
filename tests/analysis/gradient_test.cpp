// The shared gradient: the direction table at the quadrant boundaries and the
// magnitude byte of a vertical step.
#include "analysis/gradient.h"

#include <gtest/gtest.h>

#include <vector>

namespace orlix {
namespace {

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

}  // namespace
}  // namespace orlix

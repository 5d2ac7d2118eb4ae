// MomentInvariants: no strong edges give zeros, the two modes and their
// lengths, a mode that does not match its length gives zeros, the values
// do not change when the shape moves or turns by a right angle, and a mask
// region is measured by its mask.
#include "analysis/moment_invariants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "image/gray_image.h"

namespace orlix {
namespace {

// A black picture with a white L-shaped figure whose corner is at (x, y),
// turned by 90 degrees when turned is set.
Image figure(int width, int height, int x, int y, bool turned) {
  auto g = std::make_unique<GrayImage>(width, height, 0);
  auto set = [&](int u, int v) {
    const int px = turned ? x + v : x + u;
    const int py = turned ? y - u : y + v;
    if (px >= 0 && px < width && py >= 0 && py < height) *g->pixel(px, py) = 255;
  };
  for (int u = 0; u < 20; ++u) {
    for (int v = 0; v < 6; ++v) set(u, v);
  }
  for (int u = 0; u < 6; ++u) {
    for (int v = 0; v < 30; ++v) set(u, v);
  }
  return Image(std::move(g));
}

TEST(MomentInvariants, UniformPictureHasNoEdgesAndGivesZeros) {
  MomentInvariants d;
  d.extract(Image(std::make_unique<GrayImage>(40, 30, 128)), 1, 5);
  ASSERT_EQ(d.length, 6);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(d.values[i], 0.0f);
}

TEST(MomentInvariants, ModesAndLengths) {
  const Image picture = figure(80, 80, 20, 20, false);
  MomentInvariants two;
  two.extract(picture, 1, 5);
  MomentInvariants one;
  one.momentMode = 1;
  one.setDimension(7);
  ASSERT_EQ(one.isValid(), 1);
  one.extract(picture, 1, 5);
  EXPECT_GT(one.values[0], 0.0f);  // phi1 leads in mode 1
  EXPECT_GT(two.values[0], 0.0f);
  MomentInvariants mismatched;
  mismatched.momentMode = 1;  // 6 values: not a length of mode 1
  EXPECT_EQ(mismatched.isValid(), 0);
  mismatched.extract(picture, 1, 5);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(mismatched.values[i], 0.0f);
}

TEST(MomentInvariants, MovedAndTurnedShapeKeepsItsValues) {
  MomentInvariants a;
  a.extract(figure(100, 100, 20, 20, false), 1, 5);
  MomentInvariants moved;
  moved.extract(figure(100, 100, 55, 40, false), 1, 5);
  MomentInvariants turned;
  turned.extract(figure(100, 100, 30, 70, true), 1, 5);
  for (int i = 0; i < 6; ++i) {
    const float tolerance = 1e-3f * std::fabs(a.values[i]) + 1e-4f;
    EXPECT_NEAR(moved.values[i], a.values[i], tolerance) << i;
    EXPECT_NEAR(turned.values[i], a.values[i], tolerance) << i;
    EXPECT_TRUE(std::isfinite(a.values[i]));
  }
}

TEST(MomentInvariants, MaskRegionMeasuresTheMask) {
  const Image mask = figure(60, 60, 10, 10, false);
  const Image uniform(std::make_unique<GrayImage>(60, 60, 100));
  MomentInvariants fromMask;
  fromMask.extractMasked(uniform, mask, 3, 5);
  MomentInvariants direct;
  direct.extract(mask, 3, 4);
  for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(fromMask.values[i], direct.values[i]) << i;
  EXPECT_GT(fromMask.values[0], 0.0f);
}

}  // namespace
}  // namespace orlix

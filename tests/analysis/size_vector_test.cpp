// SizeVector: width, height, area and aspect; shorter dimensions; a part
// of zero height over the Grid layout has the aspect 0, never infinite or
// undefined.
#include "analysis/size_vector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "analysis/spatial_layout.h"
#include "image/gray_image.h"

namespace orlix {
namespace {

TEST(SizeVector, MeasuresAndDimensions) {
  const Image picture(std::make_unique<GrayImage>(320, 240, 5));
  SizeVector s;
  s.extract(picture, 1, 5);
  ASSERT_EQ(s.length, 4);
  EXPECT_EQ(s.values[0], 320.0f);
  EXPECT_EQ(s.values[1], 240.0f);
  EXPECT_EQ(s.values[2], 76800.0f);
  EXPECT_FLOAT_EQ(s.values[3], 1.3333334f);
  s.setDimension(2);
  s.extract(picture, 1, 5);
  ASSERT_EQ(s.length, 2);
  EXPECT_EQ(s.values[1], 240.0f);
  s.setDimension(9);
  EXPECT_EQ(s.length, 4);
  s.setDimension(-1);
  EXPECT_EQ(s.length, 4);
}

TEST(SizeVector, ZeroHeightPartHasAspectZero) {
  const int all[kLayoutCount] = {0, 1, 0, 0, 0, 0, 0, 0};
  SizeVector s;
  Vector results[kLayoutCount];
  ASSERT_EQ(computeLayoutVectors(Image(std::make_unique<GrayImage>(12, 4, 5)), s, all, results, 0), 1);
  ASSERT_EQ(results[1].length, 100);
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(std::isfinite(results[1].values[i])) << i;
  EXPECT_EQ(results[1].values[3], 0.0f);
}

}  // namespace
}  // namespace orlix

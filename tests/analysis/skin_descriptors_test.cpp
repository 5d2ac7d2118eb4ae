// The skin descriptors: SkinBitmap's chromaticity rule (pure red is not
// skin, a skin tone fills its cells), SpatialProjectionFeature's map of skin
// probability and its mean, SkinColorFeature's shares of the most skin-like
// colours and its dimension limits; and ImageTypeVector, which tells a flat
// graphic from a textured picture, leaves its values alone for a picture of
// the wrong kind and gives zeros for an empty layout part.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "analysis/image_type_vector.h"
#include "analysis/skin_bitmap.h"
#include "analysis/skin_color_feature.h"
#include "analysis/spatial_layout.h"
#include "analysis/spatial_projection_feature.h"
#include "image/color_image.h"
#include "image/gray_image.h"

namespace orlix {
namespace {

// A light skin tone: chromaticities 110, 80, 65 pass the skin bitmap's rule,
// and it is colour 219 of the HSV quantisation (hue byte 14, saturation 0.41).
constexpr int kSkin[3] = {220, 160, 130};

Image solid(int width, int height, int r, int g, int b) {
  return Image(std::make_unique<ColorImage>(width, height, r, g, b));
}

// The left half skin-coloured, the right half blue.
Image halfSkin(int width, int height) {
  auto c = std::make_unique<ColorImage>(width, height, 20, 40, 220);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width / 2; ++x) {
      for (int k = 0; k < 3; ++k) *c->plane(k).pixel(x, y) = static_cast<uint8_t>(kSkin[k]);
    }
  }
  return Image(std::move(c));
}

float sum(const Vector& v) {
  float s = 0;
  for (int i = 0; i < v.length; ++i) s += v.values[i];
  return s;
}

TEST(SkinBitmap, RedIsNotSkinAndSkinFillsItsCells) {
  SkinBitmap red;
  red.extract(solid(64, 64, 255, 0, 0), 1, 5);
  ASSERT_EQ(red.length, 256);
  EXPECT_EQ(sum(red), 0.0f);
  SkinBitmap half;
  half.extract(halfSkin(64, 64), 1, 5);
  EXPECT_FLOAT_EQ(half.values[0], 1.0f);   // top-left cell
  EXPECT_FLOAT_EQ(half.values[15], 0.0f);  // top-right cell
  EXPECT_FLOAT_EQ(sum(half), 128.0f);
}

TEST(SpatialProjectionFeature, SkinProbabilityMapAndMean) {
  SpatialProjectionFeature half;
  half.extract(halfSkin(64, 64), 1, 5);
  ASSERT_EQ(half.length, 256);
  EXPECT_GT(half.values[0], 0.5f);
  EXPECT_LT(half.values[15], 0.5f);
  EXPECT_NEAR(half.meanSkinProbability, (half.values[0] + half.values[15]) / 2, 1e-4f);
  // Neither grey nor float grey after preparation: zeros and a mean of 0.
  SpatialProjectionFeature unprepared;
  unprepared.prepareOnExtract = 0;
  unprepared.extract(halfSkin(64, 64), 1, 5);
  EXPECT_EQ(sum(unprepared), 0.0f);
  EXPECT_EQ(unprepared.meanSkinProbability, 0.0f);
  SpatialProjectionFeature fresh;
  EXPECT_EQ(fresh.meanSkinProbability, -1.0f);
}

TEST(SkinColorFeature, SharesOfTheSkinColoursAndDimensionLimits) {
  SkinColorFeature f;
  f.extract(halfSkin(40, 40), 1, 5);
  ASSERT_EQ(f.length, 15);
  EXPECT_FLOAT_EQ(f.values[2], 0.5f);  // colour 219 is third in the list
  EXPECT_FLOAT_EQ(sum(f), 0.5f);
  f.setDimension(4);
  f.extract(halfSkin(40, 40), 1, 5);
  ASSERT_EQ(f.length, 4);
  EXPECT_FLOAT_EQ(sum(f), 0.5f);  // 220, 183, 219, 184 only
  f.extract(solid(40, 40, 150, 60, 200), 1, 5);  // violet: none of them
  EXPECT_EQ(sum(f), 0.0f);
  f.setDimension(20);
  EXPECT_EQ(f.length, 15);
  f.setDimension(0);
  EXPECT_EQ(f.length, 15);
}

TEST(ImageTypeVector, FlatGraphicAgainstTexturedPicture) {
  ImageTypeVector flat;
  flat.extract(solid(50, 40, 200, 30, 30), 1, 5);
  ASSERT_EQ(flat.length, 6);
  EXPECT_NEAR(flat.values[0], 215.0f / 255.0f, 0.02f);  // saturation of (200, 30, 30)
  for (const int i : {1, 3, 4, 5}) EXPECT_EQ(flat.values[i], 0.0f) << i;
  EXPECT_LT(flat.values[2], 0.001f);  // the variance, up to the rounding of its float sums
  auto noisy = std::make_unique<ColorImage>(50, 40);
  uint32_t state = 7;
  for (int k = 0; k < 3; ++k) {
    for (int y = 0; y < 40; ++y) {
      for (int x = 0; x < 50; ++x) {
        state = state * 1664525u + 1013904223u;
        *noisy->plane(k).pixel(x, y) = static_cast<uint8_t>(state >> 24);
      }
    }
  }
  ImageTypeVector textured;
  textured.extract(Image(std::move(noisy)), 1, 5);
  for (int i = 1; i < 6; ++i) EXPECT_GT(textured.values[i], 0.0f) << i;
  EXPECT_LE(textured.values[1], 1.0f);  // 8 bits of entropy at most, times 1/8
}

TEST(ImageTypeVector, PictureOfTheWrongKindLeavesTheValues) {
  ImageTypeVector d;
  d.fill(3.0f);
  testing::internal::CaptureStderr();
  d.extract_vector(Image(std::make_unique<GrayImage>(10, 10, 1)));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Problem: ImageTypeVector not correctly prep'd for extract_vector\n");
  EXPECT_EQ(d.values[0], 3.0f);
}

// A feature picture one row high (a panorama shrunk to 320 x 1): the grid
// cells, the Layout quadrants, the centre and the horizontal bands and
// parts have no rows. Each such part holds zeros, not the values of the part
// computed before it, and no problem line is printed for it.
TEST(ImageTypeVector, EmptyLayoutPartsHoldZeros) {
  auto strip = std::make_unique<ColorImage>(320, 1);
  for (int x = 0; x < 320; ++x) {
    *strip->plane(0).pixel(x, 0) = static_cast<uint8_t>(x % 7 == 0 ? 250 : 40);
    *strip->plane(1).pixel(x, 0) = static_cast<uint8_t>(x * 3 % 200);
    *strip->plane(2).pixel(x, 0) = static_cast<uint8_t>(30 + x % 11);
  }
  const Image picture(std::move(strip));
  ImageTypeVector d;
  const int all[kLayoutCount] = {1, 1, 1, 1, 1, 1, 1, 1};
  Vector results[kLayoutCount];
  testing::internal::CaptureStderr();
  ASSERT_EQ(computeLayoutVectors(picture, d, all, results, 5), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // Which parts of each layout have rows, in concatenation order.
  const struct {
    int layout;
    std::vector<bool> filled;
  } cases[] = {
      {kLayoutGlobal, {true}},
      {kLayoutGrid, std::vector<bool>(25, false)},
      {kLayoutLayout, std::vector<bool>(5, false)},
      {kLayoutCenter, {false}},
      {kLayoutHorizontalCenter, {false}},
      {kLayoutVerticalCenter, {true}},
      {kLayoutCross, {false, true}},
      {kLayoutHorizontalParts, {false, false, false}},
  };
  for (const auto& c : cases) {
    const Vector& result = results[c.layout];
    ASSERT_EQ(result.length, 6 * static_cast<int>(c.filled.size())) << "layout " << c.layout;
    for (size_t part = 0; part < c.filled.size(); ++part) {
      const float* v = result.values + 6 * part;
      if (c.filled[part]) {
        EXPECT_GT(v[0], 0.0f) << "layout " << c.layout << " part " << part;  // the strip is saturated
      } else {
        for (int i = 0; i < 6; ++i) EXPECT_EQ(v[i], 0.0f) << "layout " << c.layout << " part " << part << " value " << i;
      }
    }
  }
}

}  // namespace
}  // namespace orlix

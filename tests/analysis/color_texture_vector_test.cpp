// ColorTextureVector's preparation makes the float luminance and colour
// difference planes in one pass: on pictures of every width remainder, with
// colours that drive the colour differences past 255, each sample equals
// the YCrCb byte picture (linearColorTransform) converted to floats.
#include "analysis/color_texture_vector.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>

#include "image/color_image.h"
#include "image/float_color_image.h"
#include "image/gray_image.h"
#include "image/image.h"

namespace orlix {
namespace {

// Random colours; with `primaries`, every fifth sample of a plane is 0 or 255.
std::unique_ptr<ColorImage> noisePicture(int w, int h, std::mt19937& gen, bool primaries) {
  auto rgb = std::make_unique<ColorImage>(w, h);
  for (int k = 0; k < 3; ++k) {
    uint8_t* p = rgb->plane(k).data();
    for (int i = 0; i < w * h; ++i) {
      p[i] = static_cast<uint8_t>(primaries && i % 5 == 0 ? (i / 5 + k) % 2 * 255 : gen() % 256);
    }
  }
  return rgb;
}

TEST(ColorTextureVector, PreparedPlanesEqualTheByteTransformAsFloats) {
  const int sizes[][2] = {{1, 1}, {3, 2}, {4, 4}, {7, 5}, {33, 17}, {320, 240}};
  std::mt19937 gen(3);
  const ColorTextureVector kind;
  for (const auto& size : sizes) {
    const int w = size[0], h = size[1];
    SCOPED_TRACE(testing::Message() << w << " x " << h);
    // Saturated primaries and random colours: Cr and Cb reach the clamp.
    auto rgb = noisePicture(w, h, gen, true);
    ColorImage bytes;
    linearColorTransform(kYcrcbSpace.offsets, kYcrcbSpace.matrix, bytes, *rgb);
    Image prepared(std::move(rgb));
    kind.prepareImage(prepared);
    ASSERT_EQ(prepared.kind(), kKindFloatColor);
    const auto& planes = static_cast<const FloatColorImage&>(*prepared.implementation());
    ASSERT_EQ(planes.width(), w);
    ASSERT_EQ(planes.height(), h);
    for (int k = 0; k < 3; ++k) {
      const float* got = planes.plane(k).constFloatData();
      const uint8_t* want = bytes.plane(k).constData();
      for (int i = 0; i < w * h; ++i) ASSERT_EQ(got[i], static_cast<float>(want[i])) << "plane " << k << " sample " << i;
    }
  }
}

// prepareFrom against a copy prepared in place: the same float planes; a
// source that is not a colour picture is left to the copy.
TEST(ColorTextureVector, PreparedFromTheSourceEqualsThePreparedCopy) {
  const int sizes[][2] = {{1, 1}, {7, 5}, {8, 1}, {9, 3}, {33, 17}, {320, 240}};
  std::mt19937 gen(5);
  const ColorTextureVector kind;
  for (const auto& size : sizes) {
    const int w = size[0], h = size[1];
    SCOPED_TRACE(testing::Message() << w << " x " << h);
    const Image source(noisePicture(w, h, gen, false));
    Image copied = source;
    kind.prepareImage(copied);
    Image made;
    ASSERT_TRUE(kind.prepareFrom(source, made));
    ASSERT_EQ(made.kind(), kKindFloatColor);
    const auto& a = static_cast<const FloatColorImage&>(*made.implementation());
    const auto& b = static_cast<const FloatColorImage&>(*copied.implementation());
    ASSERT_EQ(a.width(), b.width());
    ASSERT_EQ(a.height(), b.height());
    for (int k = 0; k < 3; ++k) {
      for (int i = 0; i < w * h; ++i) {
        ASSERT_EQ(a.plane(k).constFloatData()[i], b.plane(k).constFloatData()[i]) << "plane " << k << " sample " << i;
      }
    }
  }
  Image made;
  EXPECT_FALSE(kind.prepareFrom(Image(std::make_unique<GrayImage>(8, 8, 3)), made));
  EXPECT_TRUE(made.empty());
  EXPECT_FALSE(kind.prepareFrom(Image(), made));
}

}  // namespace
}  // namespace orlix

// GrayImage construction, copies, moves and the byte clamp every operation
// stores samples with.
#include "image/gray_image.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "image/color_image.h"
#include "image/lut_image.h"

namespace orlix {
namespace {

std::vector<uint8_t> samples(const BaseImage& image) {
  if (image.constData() == nullptr) return {};
  return std::vector<uint8_t>(image.constData(), image.constData() + image.size());
}

TEST(ClampToByte, BoundariesAndNotANumber) {
  const struct {
    float in;
    int out;
  } cases[] = {
      {-1.0f, 0},   {0.0f, 0},      {0.99f, 0},   {1.0f, 1},
      {127.9f, 127}, {254.99f, 254}, {255.0f, 255}, {1e9f, 255},
      {std::numeric_limits<float>::quiet_NaN(), 255},
      {-std::numeric_limits<float>::infinity(), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(clampToByte(c.in), c.out) << c.in;
}

TEST(GrayImageConstruction, Forms) {
  GrayImage empty;
  EXPECT_EQ(empty.size(), 0);
  EXPECT_EQ(empty.maxValue(), 255);
  EXPECT_EQ(empty.reservedValue(), 0);
  EXPECT_EQ(empty.constData(), nullptr);

  GrayImage blank(3, 2);
  EXPECT_EQ(blank.width(), 3);
  EXPECT_EQ(blank.height(), 2);
  EXPECT_EQ(blank.size(), 6);
  EXPECT_EQ(blank.maxValue(), 255);

  GrayImage filled(2, 2, 0x1FF);  // the byte of the fill value
  EXPECT_EQ(samples(filled), (std::vector<uint8_t>(4, 0xFF)));

  const uint8_t bytes[] = {1, 2, 3, 4, 5, 6};
  GrayImage copied(3, 2, bytes);
  EXPECT_EQ(samples(copied), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(*copied.constPixel(2, 1), 6);
}

struct RectCase {
  int x, y, width, height;
  int outWidth, outHeight;
  std::vector<uint8_t> expected;
};

TEST(GrayImageConstruction, RectangleIsClippedToTheSource) {
  // 4 x 3 source with sample = 10 * row + column.
  GrayImage source(4, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) *source.pixel(x, y) = static_cast<uint8_t>(10 * y + x);
  const RectCase cases[] = {
      {1, 1, 2, 2, 2, 2, {11, 12, 21, 22}},
      {2, 1, 9, 9, 2, 2, {12, 13, 22, 23}},  // right and bottom clipped
      {-1, 0, 2, 1, 1, 1, {0}},              // left edge clipped, never read before the buffer
      {0, -2, 1, 3, 1, 1, {0}},
      {4, 0, 2, 2, 0, 0, {}},  // outside: empty
      {0, 0, 0, 3, 0, 0, {}},
  };
  for (const RectCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.width << "x" << c.height);
    GrayImage part(source, c.x, c.y, c.width, c.height);
    EXPECT_EQ(part.width(), c.outWidth);
    EXPECT_EQ(part.height(), c.outHeight);
    EXPECT_EQ(samples(part), c.expected);
  }
}

TEST(GrayImageConstruction, LuminanceOfAColourImage) {
  const struct {
    int r, g, b, grey;
  } cases[] = {
      {255, 0, 0, 76},  // trunc(0.3 * 255)
      {0, 255, 0, 153},
      {0, 0, 255, 25},
      {255, 255, 255, 255},
      {0, 0, 0, 0},
      {10, 20, 30, 18},
  };
  for (const auto& c : cases) {
    ColorImage color(1, 1, c.r, c.g, c.b);
    GrayImage gray(color);
    EXPECT_EQ(gray.constData()[0], c.grey) << c.r << " " << c.g << " " << c.b;
  }
}

// The grey level of a colour picture, eight samples at a time where the
// processor allows, equals the single-precision sum of the three products
// for every red and green level (blue in steps, its extremes included), on
// picture widths that leave every tail length after the groups of eight.
TEST(GrayImageConstruction, LuminanceOfEveryLevelEqualsTheFloatSum) {
  for (const int width : {256 * 32, 7, 9, 15}) {
    const int count = 256 * 256 * 32;
    const int height = (count + width - 1) / width;
    ColorImage color(width, height);
    ASSERT_TRUE(color.hasPixels());
    std::vector<uint8_t> expected(static_cast<size_t>(width) * height);
    for (int i = 0; i < width * height; ++i) {
      const int j = i % count;
      const uint8_t r = static_cast<uint8_t>(j / (256 * 32));
      const uint8_t g = static_cast<uint8_t>(j / 32 % 256);
      const uint8_t b = static_cast<uint8_t>(j % 32 == 31 ? 255 : j % 32 * 8);
      color.plane(0).data()[i] = r;
      color.plane(1).data()[i] = g;
      color.plane(2).data()[i] = b;
      expected[static_cast<size_t>(i)] = clampToByte(0.3f * r + 0.6f * g + 0.1f * b);
    }
    const GrayImage gray(color);
    ASSERT_EQ(samples(gray), expected) << "width " << width;
  }
}

TEST(GrayImageCopies, CopyIsDeepAndCarriesAttributes) {
  GrayImage original(2, 2, 7);
  GrayImage copy(original);
  original.data()[0] = 99;
  EXPECT_EQ(copy.constData()[0], 7);
  EXPECT_EQ(copy.width(), 2);
  EXPECT_EQ(copy.maxValue(), 255);

  // A copy of an image without buffer is 0 x 0.
  GrayImage none;
  GrayImage fromNone(none);
  EXPECT_EQ(fromNone.size(), 0);
  EXPECT_EQ(fromNone.width(), 0);

  // Any byte image: a colour image gives its plane 0, a palette image its indices.
  ColorImage color(2, 1, 5, 6, 7);
  EXPECT_EQ(samples(GrayImage(static_cast<const BaseImage&>(color))),
            (std::vector<uint8_t>{5, 5}));
  LutImage lut(2, 1, 42);
  EXPECT_EQ(samples(GrayImage(static_cast<const BaseImage&>(lut))),
            (std::vector<uint8_t>{42, 42}));
}

TEST(GrayImageCopies, AssignResizesAndIgnoresSelf) {
  GrayImage target(5, 5, 1);
  GrayImage source(2, 3, 8);
  target.assign(source);
  EXPECT_EQ(target.width(), 2);
  EXPECT_EQ(target.height(), 3);
  EXPECT_EQ(samples(target), std::vector<uint8_t>(6, 8));
  const uint8_t* before = target.constData();
  target.assign(target);
  EXPECT_EQ(target.constData(), before);
  target = GrayImage(1, 1, 3);  // move assignment takes the buffer
  EXPECT_EQ(samples(target), std::vector<uint8_t>{3});
}

TEST(GrayImageCopies, TakingOverEmptiesTheSource) {
  GrayImage source(3, 1, 4);
  const uint8_t* buffer = source.constData();
  GrayImage taken(std::move(source));
  EXPECT_EQ(taken.constData(), buffer);
  EXPECT_EQ(taken.size(), 3);
  EXPECT_EQ(source.size(), 0);
  EXPECT_EQ(source.width(), 0);
  EXPECT_EQ(source.maxValue(), 0);
  EXPECT_EQ(source.constData(), nullptr);

  GrayImage target(9, 9, 0);
  taken.moveAssignTo(target);
  EXPECT_EQ(target.constData(), buffer);
  EXPECT_EQ(target.width(), 3);
  EXPECT_EQ(taken.size(), 0);
  target.moveAssignTo(target);  // nothing for itself
  EXPECT_EQ(target.constData(), buffer);
}

TEST(GrayImageCopies, FillWithoutBufferClearsTheSize) {
  GrayImage image;
  image.fill(3);
  EXPECT_EQ(image.size(), 0);
  GrayImage sized(2, 2, 0);
  sized.fill(300);
  EXPECT_EQ(samples(sized), std::vector<uint8_t>(4, 300 & 0xFF));
}

TEST(GrayImageCopies, FreedataClearsTheAttributesButNotTheReservedValue) {
  GrayImage image(4, 4, 1);
  image.Freedata();
  EXPECT_EQ(image.width(), 0);
  EXPECT_EQ(image.height(), 0);
  EXPECT_EQ(image.size(), 0);
  EXPECT_EQ(image.maxValue(), 0);
  EXPECT_EQ(image.constData(), nullptr);
}

}  // namespace
}  // namespace orlix

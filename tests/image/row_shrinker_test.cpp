// RowShrinker gives the bytes of the two-pass shrink (every row shrunk
// across, then GrayImage::resize of each plane down) for every shape of
// window, pixel stride and picture, and reuses its ring across pictures.
#include "image/ops/row_shrinker.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "image/gray_image.h"

namespace orlix {
namespace {

// The picture's channel k shrunk by resize as a whole plane.
std::vector<uint8_t> resizedChannel(const std::vector<uint8_t>& pixels, int stride, int width, int height, int k,
                                    int toWidth, int toHeight) {
  std::vector<uint8_t> plane(static_cast<size_t>(width) * height);
  for (size_t i = 0; i < plane.size(); ++i) plane[i] = pixels[i * stride + k];
  GrayImage image(width, height, plane.data());
  image.resize(toWidth, toHeight);
  return std::vector<uint8_t>(image.constData(), image.constData() + static_cast<size_t>(toWidth) * toHeight);
}

TEST(RowShrinker, GivesTheBytesOfResizeForEveryWindowAndStride) {
  const struct {
    int width, height, toWidth, toHeight;
  } cases[] = {
      {2592, 1944, 480, 360},  // camera sizes, windows of 6 both ways
      {1944, 2592, 360, 480},  // upright
      {1632, 1224, 480, 360},  // windows of 4
      {640, 480, 640, 300},    // down only
      {640, 480, 300, 480},    // across only
      {97, 61, 50, 31},        // windows of 2 reaching the last row
      {5000, 40, 20, 3},       // long windows across (past the vector loop)
      {33, 2000, 33, 7},       // very long windows down
      {8, 8, 8, 8},            // nothing to do: a copy
      {9, 9, 1, 1},            // one output
  };
  std::mt19937 random(11);
  RowShrinker shrinker;  // one for all pictures, as a worker keeps it
  for (const int stride : {4, 3}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " -> " + std::to_string(c.toWidth) +
                   "x" + std::to_string(c.toHeight) + " stride " + std::to_string(stride));
      std::vector<uint8_t> pixels(static_cast<size_t>(c.width) * c.height * stride);
      for (uint8_t& b : pixels) b = static_cast<uint8_t>(random());
      std::vector<std::vector<uint8_t>> planes(3, std::vector<uint8_t>(static_cast<size_t>(c.toWidth) * c.toHeight));
      uint8_t* const out[3] = {planes[0].data(), planes[1].data(), planes[2].data()};
      ASSERT_TRUE(shrinker.start(c.width, c.height, c.toWidth, c.toHeight, out));
      const size_t rowBytes = static_cast<size_t>(c.width) * stride;
      for (int y = 0; y < c.height; ++y) shrinker.addRow(pixels.data() + y * rowBytes, stride);
      EXPECT_EQ(shrinker.rowsWritten(), c.toHeight);
      for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(planes[static_cast<size_t>(k)],
                  resizedChannel(pixels, stride, c.width, c.height, k, c.toWidth, c.toHeight));
      }
    }
  }
}

TEST(RowShrinker, RefusesToEnlargeOrAnEmptySize) {
  RowShrinker shrinker;
  uint8_t byte = 0;
  uint8_t* const out[3] = {&byte, &byte, &byte};
  EXPECT_FALSE(shrinker.start(10, 10, 11, 10, out));
  EXPECT_FALSE(shrinker.start(10, 10, 10, 11, out));
  EXPECT_FALSE(shrinker.start(10, 10, 0, 5, out));
  EXPECT_FALSE(shrinker.start(10, 10, 5, 0, out));
}

}  // namespace
}  // namespace orlix

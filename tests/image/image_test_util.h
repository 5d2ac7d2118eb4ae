// Small image builders and sample readers shared by the image tests: byte
// grey images from int lists, float grey images from float lists, and the
// samples read back as plain vectors. The byte and float forms carry the same
// names in their own namespaces, so a test takes the set it works with
// through using-declarations. Not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "image/base_image.h"
#include "image/float_gray_image.h"
#include "image/gray_image.h"

namespace orlix::image_test {

namespace gray {

// A width x height byte image holding the values row by row (0..255 each).
inline GrayImage imageOf(int width, int height, const std::vector<int>& values) {
  std::vector<uint8_t> bytes(values.begin(), values.end());
  return GrayImage(width, height, bytes.data());
}

// The byte samples as ints; empty when the image holds no bytes.
inline std::vector<int> values(const BaseImage& image) {
  if (image.constData() == nullptr) return {};
  return std::vector<int>(image.constData(), image.constData() + image.size());
}

// Levels drawn uniformly from lo..hi, the same for the same seed.
inline GrayImage randomImage(int width, int height, unsigned seed, int lo = 0, int hi = 255) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int> d(lo, hi);
  std::vector<int> v(static_cast<size_t>(width) * height);
  for (int& x : v) x = d(gen);
  return imageOf(width, height, v);
}

}  // namespace gray

namespace floats {

// A width x height float image holding the values row by row.
inline FloatGrayImage imageOf(int width, int height, const std::vector<float>& values) {
  FloatGrayImage image(width, height);
  for (int i = 0; i < image.size(); ++i) image.floatData()[i] = values[static_cast<size_t>(i)];
  return image;
}

// The float samples; empty when the image holds none.
inline std::vector<float> values(const BaseImage& image) {
  const float* p = image.constFloatData();
  if (p == nullptr || image.size() <= 0) return {};
  return std::vector<float>(p, p + image.size());
}

// The byte samples of a byte image made from float ones.
inline std::vector<int> bytes(const BaseImage& image) { return gray::values(image); }

}  // namespace floats

}  // namespace orlix::image_test

// ColorTextureVector: band energies of the three planes of a luminance and
// colour-difference picture.
#include "analysis/color_texture_vector.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "analysis/texture_vector.h"
#include "image/color_image.h"
#include "image/float_color_image.h"
#include "image/float_gray_image.h"

namespace orlix {

ColorTextureVector::ColorTextureVector() { ColorTextureVector::reset(); }

const char* ColorTextureVector::className() const { return "ColorTextureVector"; }

int ColorTextureVector::isValid() const { return length > 0 && length % 3 == 0 ? 1 : 0; }

void ColorTextureVector::reset() {
  Descriptor::reset();
  prepareOnExtract = 1;
  resize(39);
}

namespace {

using Lanes = float __attribute__((vector_size(16)));
using Ints = int32_t __attribute__((vector_size(16)));
using Bytes = uint8_t __attribute__((vector_size(4)));
constexpr int kLanes = 4;

// The float planes of linearColorTransform (YCrCb) followed by the float
// conversion, in one pass: each sample is the byte planeCombination makes
// (the same sum in the same order, clamped and truncated), as a float. Null
// when the planes cannot be had.
std::unique_ptr<FloatColorImage> ycrcbPlanes(const ColorImage& rgb) {
  const int64_t n = rgb.size();
  const uint8_t* red = rgb.plane(0).constData();
  const uint8_t* green = rgb.plane(1).constData();
  const uint8_t* blue = rgb.plane(2).constData();
  if (n <= 0 || red == nullptr || green == nullptr || blue == nullptr) return nullptr;
  auto out = std::make_unique<FloatColorImage>(rgb.width(), rgb.height());
  const float* m = kYcrcbSpace.matrix;
  const float* offsets = kYcrcbSpace.offsets;
  for (int k = 0; k < 3; ++k) {
    FloatGrayImage& plane = out->plane(k);
    float* o = plane.floatData();
    if (o == nullptr || plane.size() != n) return nullptr;
    const float w0 = m[3 * k], w1 = m[3 * k + 1], w2 = m[3 * k + 2], offset = offsets[k];
    int64_t i = 0;
    for (; i + kLanes <= n; i += kLanes) {
      Bytes r8, g8, b8;
      std::memcpy(&r8, red + i, sizeof r8);
      std::memcpy(&g8, green + i, sizeof g8);
      std::memcpy(&b8, blue + i, sizeof b8);
      const Lanes v = offset + w0 * __builtin_convertvector(r8, Lanes) + w1 * __builtin_convertvector(g8, Lanes) +
                      w2 * __builtin_convertvector(b8, Lanes);
      const Lanes zero = {}, top = zero + 255.0f;
      const Lanes low = v > zero ? v : zero;
      const Lanes held = low < top ? low : top;
      const Lanes bytes = __builtin_convertvector(__builtin_convertvector(held, Ints), Lanes);
      std::memcpy(o + i, &bytes, sizeof bytes);
    }
    for (; i < n; ++i) {
      o[i] = static_cast<float>(clampToByte(offset + w0 * static_cast<float>(red[i]) +
                                            w1 * static_cast<float>(green[i]) + w2 * static_cast<float>(blue[i])));
    }
  }
  return out;
}

}  // namespace

void ColorTextureVector::prepareImage(Image& image) const {
  if (!hasSamples(image)) return;
  image.toKind(kKindColor);
  if (image.kind() != kKindColor) return;
  const auto& rgb = static_cast<const ColorImage&>(*image.implementation());
  if (std::unique_ptr<FloatColorImage> planes = ycrcbPlanes(rgb)) {
    image.setImplementation(std::move(planes));
    return;
  }
  auto transformed = std::make_unique<ColorImage>();
  linearColorTransform(kYcrcbSpace.offsets, kYcrcbSpace.matrix, *transformed, rgb);
  image.setImplementation(std::move(transformed));
  image.toKind(kKindFloatColor);
}

void ColorTextureVector::extract_vector(const Image& image) {
  // An empty part (a grid cell of a tiny picture) gives zeros below.
  if (!image.empty() && image.kind() != kKindFloatColor) {
    std::fputs("Problem: do not have FLOATCOLORIMAGE, not prep'd correctly\n", stderr);
    return;
  }
  zeroValues();
  if (isValid() == 0 || !hasSamples(image)) return;
  FilterTaps low, high;
  textureFilters(low, high);
  auto put = [&](int index, float value) {
    if (index < length) values[index] = value;
  };
  const auto& color = static_cast<const FloatColorImage&>(*image.implementation());
  float bands[3][12] = {};
  float lowVariance[3] = {};
  int done = 0;
  for (int p = 0; p < 3; ++p) {
    const FloatGrayImage& plane = color.plane(p);
    done = energies_.run(plane.constFloatData(), plane.width(), plane.height(), 4, low, high,
                         bands[p], &lowVariance[p]);
  }
  for (int k = 0; k < done; ++k) {
    const float w = 1.0f / static_cast<float>((k + 1) * (k + 1));
    for (int p = 0; p < 3; ++p) {
      for (int j = 0; j < 3; ++j) put(9 * k + 3 * p + j, w * bands[p][3 * k + j]);
    }
  }
  const float w = done > 0 ? 1.0f / static_cast<float>(done * done) : 1.0f;
  for (int p = 0; p < 3; ++p) put(36 + p, w * lowVariance[p]);
}

}  // namespace orlix

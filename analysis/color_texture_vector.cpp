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
constexpr int kLanes = 4;
constexpr int kChunk = 256;  // samples converted to floats at a time

// The float planes of linearColorTransform (YCrCb) followed by the float
// conversion, in one pass: each sample is the byte planeCombination makes
// (the same sum in the same order, clamped and truncated), as a float. Null
// when the planes cannot be had.
std::unique_ptr<FloatColorImage> ycrcbPlanes(const ColorImage& rgb) {
  const int64_t n = rgb.size();
  const uint8_t* channel[3] = {rgb.plane(0).constData(), rgb.plane(1).constData(), rgb.plane(2).constData()};
  if (n <= 0 || channel[0] == nullptr || channel[1] == nullptr || channel[2] == nullptr) return nullptr;
  auto out = std::make_unique<FloatColorImage>(rgb.width(), rgb.height());
  float* plane[3];
  for (int k = 0; k < 3; ++k) {
    plane[k] = out->plane(k).floatData();
    if (plane[k] == nullptr || out->plane(k).size() != n) return nullptr;
  }
  const float* m = kYcrcbSpace.matrix;
  const float* offsets = kYcrcbSpace.offsets;
  alignas(16) float values[3][kChunk];
  for (int64_t start = 0; start < n; start += kChunk) {
    const int count = static_cast<int>(std::min<int64_t>(kChunk, n - start));
    for (int c = 0; c < 3; ++c) {
      const uint8_t* from = channel[c] + start;
      for (int i = 0; i < count; ++i) values[c][i] = static_cast<float>(from[i]);
    }
    for (int k = 0; k < 3; ++k) {
      const float w0 = m[3 * k], w1 = m[3 * k + 1], w2 = m[3 * k + 2], offset = offsets[k];
      float* o = plane[k] + start;
      int i = 0;
      for (; i + kLanes <= count; i += kLanes) {
        Lanes r, g, b;
        std::memcpy(&r, values[0] + i, sizeof r);
        std::memcpy(&g, values[1] + i, sizeof g);
        std::memcpy(&b, values[2] + i, sizeof b);
        const Lanes v = offset + w0 * r + w1 * g + w2 * b;
        const Lanes zero = {}, top = zero + 255.0f;
        // clampToByte of a finite sum: 0 up to 0, 255 from 255 up, else truncated.
        const Lanes low = v > zero ? v : zero;
        const Lanes held = low < top ? low : top;
        const Lanes bytes = __builtin_convertvector(__builtin_convertvector(held, Ints), Lanes);
        std::memcpy(o + i, &bytes, sizeof bytes);
      }
      for (; i < count; ++i) {
        o[i] = static_cast<float>(
            clampToByte(offset + w0 * values[0][i] + w1 * values[1][i] + w2 * values[2][i]));
      }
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

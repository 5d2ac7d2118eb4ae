// ColorTextureVector: band energies of the three planes of a luminance and
// colour-difference picture.
#include "analysis/color_texture_vector.h"

#include <cstdio>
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

void ColorTextureVector::prepareImage(Image& image) const {
  if (!hasSamples(image)) return;
  image.toKind(kKindColor);
  if (image.kind() != kKindColor) return;
  auto transformed = std::make_unique<ColorImage>();
  linearColorTransform(kYcrcbSpace.offsets, kYcrcbSpace.matrix, *transformed,
                       static_cast<const ColorImage&>(*image.implementation()));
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

// TextureVector: band energies of a wavelet decomposition.
#include "analysis/texture_vector.h"

#include <cstdio>
#include <utility>

#include "image/float_gray_image.h"

namespace orlix {

void textureFilters(FilterTaps& low, FilterTaps& high) {
  low.initJohnston12();
  FilterTaps mirror;
  quadratureMirror(low, mirror);
  reversedTaps(mirror, high);
  const float total = low.sum() + high.sum();
  if (total == 0.0f) return;
  low.scale(1.0f / total);
  high.scale(1.0f / total);
}

TextureVector::TextureVector() { TextureVector::reset(); }

const char* TextureVector::className() const { return "TextureVector"; }

int TextureVector::isValid() const { return length > 0 && length % 3 == 0 ? 1 : 0; }

void TextureVector::reset() {
  Descriptor::reset();
  prepareOnExtract = 1;
  resize(12);
}

void TextureVector::prepareImage(Image& image) const { image.toKind(kKindFloatGray); }

void TextureVector::extract_vector(const Image& image) {
  zeroValues();
  if (!image.empty() && image.kind() != kKindFloatGray) {
    std::fputs("Problem: TextureVector not correctly prep'd for extract_vector\n", stderr);
    return;
  }
  if (isValid() == 0 || !hasSamples(image)) {
    std::fputs("Problem: TextureVector not valid or image bad\n", stderr);
    return;
  }
  FilterTaps low, high;
  textureFilters(low, high);
  const int levels = length / 3;
  FloatGrayImage level(static_cast<const FloatGrayImage&>(*image.implementation()));
  for (int k = 0; k < levels && level.width() > 3 && level.height() > 3; ++k) {
    const float w = 1.0f / static_cast<float>((k + 1) * (k + 1));
    FloatGrayImage lowLow, hl, lh, hh;
    if (level.waveletDecompose(low, high, lowLow, hl, lh, hh, 1) == 0) break;
    values[3 * k] = w * floatGrayVariance(hl, 0.0f, 1.0f);
    values[3 * k + 1] = w * floatGrayVariance(lh, 0.0f, 1.0f);
    values[3 * k + 2] = w * floatGrayVariance(hh, 0.0f, 1.0f);
    level = std::move(lowLow);
  }
}

}  // namespace orlix

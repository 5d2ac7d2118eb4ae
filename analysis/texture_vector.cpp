// TextureVector: band energies of a wavelet decomposition.
#include "analysis/texture_vector.h"

#include <algorithm>
#include <cstdio>

#include "image/float_gray_image.h"

namespace orlix {

// One factor scales both filters: their taps together then sum to 1, while the ratio between low
// and high pass stays as it was.
void textureFilters(FilterTaps& low, FilterTaps& high) {
  low.initJohnston12();
  FilterTaps mirror;
  quadratureMirror(low, mirror);
  reversedTaps(mirror, high);
  const float total = low.sum() + high.sum();
  // With a zero total the taps stay unscaled, as the division below would have no finite result.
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

std::unique_ptr<BaseImage> TextureVector::prepareFromGray(const GrayImage& gray) {
  return std::make_unique<FloatGrayImage>(gray, 0.0f, 1.0f);
}

void TextureVector::extract_vector(const Image& image) {
  // Zeroing comes first, so both early returns leave zeros rather than the values of the previous
  // picture.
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
  // Each level halves the sides, so a picture of int sides has fewer than
  // kMaxLevels levels wider and higher than 3 samples.
  constexpr int kMaxLevels = 32;
  // The cap keeps the run inside the bands array: length 12 asks for 4 levels, and any length
  // above 96 still asks for 32.
  const int levels = std::min(length / 3, kMaxLevels);
  const auto& plane = static_cast<const FloatGrayImage&>(*image.implementation());
  float bands[3 * kMaxLevels] = {};
  const int done = energies_.run(plane.constFloatData(), plane.width(), plane.height(), levels, low,
                                 high, bands, nullptr);
  // A small picture may finish fewer levels than asked for; the values of the others keep the
  // zeros set at the start.
  for (int k = 0; k < done; ++k) {
    // The weights run 1, 1/4, 1/9, 1/16. Band 1 of level 2, for example, lands in values[7] with
    // weight 1/9.
    const float w = 1.0f / static_cast<float>((k + 1) * (k + 1));
    for (int j = 0; j < 3; ++j) values[3 * k + j] = w * bands[3 * k + j];
  }
}

}  // namespace orlix

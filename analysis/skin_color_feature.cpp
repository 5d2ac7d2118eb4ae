/*
 * Measures how often fifteen chosen colour numbers occur in a picture that already holds one
 * colour number per pixel.
 */
#include "analysis/skin_color_feature.h"

#include <memory>

#include "image/color_quantization.h"

namespace orlix {

namespace {

// The position here is the position in the result, so reordering changes the meaning of stored
// vectors; entries must stay below 256 to index the bins.
constexpr int kSkinColours[SkinColorFeature::kColours] = {220, 183, 219, 184, 182, 221, 147, 218,
                                                          146, 217, 181, 185, 73,  180, 148};

}  // namespace

SkinColorFeature::SkinColorFeature() { SkinColorFeature::reset(); }

void SkinColorFeature::reset() {
  Descriptor::reset();
  setQuantization(std::make_unique<ColorQuantization>(9, 36, 7, 1, 0, 0));
  prepareOnExtract = 1;
  setDimension(kColours);
}

int SkinColorFeature::setDimension(int n) { return Descriptor::setDimension(n < 1 || n > kColours ? kColours : n); }

void SkinColorFeature::extract_vector(const Image& image) {
  zeroValues();
  // A grey picture of colour numbers (a palette picture's indexes are not).
  const auto* gray = image.kind() == kKindGray ? dynamic_cast<const GrayImage*>(image.implementation()) : nullptr;
  if (isValid() == 0 || gray == nullptr || gray->size() <= 0) return;
  float bins[256];
  histogram(*gray, bins);
  const float count = static_cast<float>(gray->size());
  // Divided by all pixels, not by the matching ones: 50 pixels of colour 220 among 200 give
  // values[0] = 0.25.
  for (int i = 0; i < length && i < kColours; ++i) values[i] = bins[kSkinColours[i]] / count;
}

}  // namespace orlix

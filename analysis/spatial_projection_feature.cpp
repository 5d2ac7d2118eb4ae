/*
 * Replaces each pixel's colour number by a probability from the descriptor's table, then reduces
 * that map to the grid through gridValues. Grey and float grey pictures are looked up; other kinds
 * leave the map at zero.
 */
#include "analysis/spatial_projection_feature.h"

#include <memory>

#include "analysis/skin_bitmap.h"
#include "analysis/skin_model.h"
#include "image/color_quantization.h"
#include "image/float_gray_image.h"

namespace orlix {

SpatialProjectionFeature::SpatialProjectionFeature() { SpatialProjectionFeature::reset(); }

void SpatialProjectionFeature::reset() {
  Descriptor::reset();
  setQuantization(std::make_unique<ColorQuantization>(9, 36, 7, 1, 0, 0));
  gridWidth = 16;
  gridHeight = 16;
  skinProbability = Vector(kSkinColorCount);
  // The fill writes kSkinColorCount values whatever the buffer holds, hence the length check
  // first.
  if (skinProbability.length == kSkinColorCount) skinProbabilities(0.5f, skinProbability.values);
  meanSkinProbability = -1.0f;
  prepareOnExtract = 1;
  setDimension(256);
}

void SpatialProjectionFeature::extract_vector(const Image& image) {
  zeroValues();
  // Cleared before the early return, so that a picture without samples does not keep the previous
  // mean.
  meanSkinProbability = -1.0f;
  if (isValid() == 0 || !hasSamples(image)) return;
  const int width = image.width();
  const int height = image.height();
  FloatGrayImage map(width, height, 0.0f);
  float* out = map.floatData();
  const int n = map.size();
  const int table = skinProbability.length;
  const float* p = skinProbability.values;
  if (image.kind() == kKindGray) {
    const uint8_t* samples = image.implementation()->constData();
    for (int i = 0; i < n; ++i) {
      // Numbers past the table, such as 254 and 255 with the default one, stay 0.
      if (samples[i] < table) out[i] = p[samples[i]];
    }
  } else if (image.kind() == kKindFloatGray) {
    const float* samples = image.implementation()->constFloatData();
    for (int i = 0; i < n; ++i) {
      const float v = samples[i];
      // The range test comes before the cast and also rejects NaN; 219.7 reads entry 219.
      if (v >= 0 && v < static_cast<float>(table)) out[i] = p[static_cast<int>(v)];
    }
  }
  gridValues(map, gridWidth, gridHeight, values, length, &meanSkinProbability);
}

}  // namespace orlix

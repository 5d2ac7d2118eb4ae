/*
 * Marks each pixel of a colour picture 1 or 0 by a fixed test on its three planes, then resizes
 * that mask to the grid. The reduction, gridValues, also serves SpatialProjectionFeature.
 */
#include "analysis/skin_bitmap.h"

#include <algorithm>
#include <memory>

#include "image/color_image.h"
#include "image/color_quantization.h"
#include "image/float_gray_image.h"

namespace orlix {

void gridValues(FloatGrayImage& map, int gridWidth, int gridHeight, float* values, int length, float* mean) {
  // Summed before the resize, which replaces the map's samples, so the mean covers the original
  // pixels and not the cells.
  if (mean != nullptr) {
    double sum = 0;
    const float* samples = map.constFloatData();
    const int n = map.size();
    for (int i = 0; i < n; ++i) sum += samples[i];
    *mean = n > 0 ? static_cast<float>(sum / n) : 0.0f;
  }
  map.resize(gridWidth, gridHeight);
  const float* cells = map.constFloatData();
  if (cells == nullptr) return;
  const int n = std::min(length, std::min(map.size(), gridWidth * gridHeight));
  for (int i = 0; i < n; ++i) values[i] = cells[i];
}

SkinBitmap::SkinBitmap() { SkinBitmap::reset(); }

void SkinBitmap::reset() {
  Descriptor::reset();
  setQuantization(std::make_unique<ColorQuantization>(4, 256, 256, 256, 0, 1));
  gridWidth = 16;
  gridHeight = 16;
  prepareOnExtract = 1;
  setDimension(256);
}

void SkinBitmap::extract_vector(const Image& image) {
  zeroValues();
  const auto* color = dynamic_cast<const ColorImage*>(image.implementation());
  if (isValid() == 0 || color == nullptr || color->size() <= 0) return;
  const int n = color->size();
  FloatGrayImage map(color->width(), color->height(), 0.0f);
  float* out = map.floatData();
  const uint8_t* r = color->plane(0).constData();
  const uint8_t* g = color->plane(1).constData();
  const uint8_t* b = color->plane(2).constData();
  for (int i = 0; i < n; ++i) {
    const int rb = r[i] * b[i];
    const int rg = r[i] * g[i];
    // The test on rg also rules out g = 0 before the division, since && stops at the first false
    // term. For r, g, b = 120, 80, 60 the terms are 7200, 9600 and 1.5, so the pixel gets 1.
    if (rb > 6957 && rg > 7282 && static_cast<double>(r[i]) / g[i] > 1.185) out[i] = 1.0f;
  }
  gridValues(map, gridWidth, gridHeight, values, length, nullptr);
}

}  // namespace orlix

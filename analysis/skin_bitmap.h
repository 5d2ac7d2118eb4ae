// SkinBitmap: a 16 x 16 map of the share of skin-coloured pixels (kind
// "Skin Bitmap"), skin decided by a fixed rule on the normalised
// chromaticities r, g, b (0..255): r x b > 6957, r x g > 7282, r / g > 1.185.
// Not thread-safe: one descriptor per thread.
#pragma once

#include "analysis/descriptor.h"
#include "image/float_gray_image.h"

namespace orlix {

class SkinBitmap : public DescriptorKind<SkinBitmap> {
 public:
  SkinBitmap();

  const char* className() const override { return "SkinBitmap"; }
  int isValid() const override { return length > 0 && gridWidth > 0 && gridHeight > 0 ? 1 : 0; }
  // Normalised chromaticity (type 4), prepared on extract, 16 x 16 cells.
  void reset() override;
  void extract_vector(const Image& image) override;
  bool quantizationIsPreparation() const override { return true; }

  int gridWidth = 16;
  int gridHeight = 16;
};

// Copies the first min(length, cells) values of map resized to the grid (box
// averages when shrinking), row by row, into values. The mean of map when
// mean is given.
void gridValues(FloatGrayImage& map, int gridWidth, int gridHeight, float* values, int length, float* mean);

}  // namespace orlix

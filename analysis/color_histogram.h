// ColorHistogram: the normalised histogram of a quantised colour picture
// (by default the 166-colour HSV quantisation), the "Color Histogram" kind of
// the descriptor set; the shot-boundary detector compares two of them. With
// a three-channel quantisation each channel's levels are counted on their
// own, one block after another. Not thread-safe: one descriptor per thread.
#pragma once

#include "analysis/histogram.h"

namespace orlix {

class ColorHistogram : public DescriptorKind<ColorHistogram, Histogram> {
 public:
  ColorHistogram();
  // The defaults, then the histogram of the picture.
  explicit ColorHistogram(const Image& image);

  const char* className() const override;
  // A quantisation of a valid type and a length equal to its colour count.
  int isValid() const override;
  void reset() override;
  // Each channel's block on its own for the separate-channel colour spaces.
  void normalize(float norm, float power) override;
  // The counts normalised to sum 1 (all zeros stay zeros).
  void extract_vector(const Image& image) override;
};

}  // namespace orlix

// TextureVector: the weighted energies (variances) of the three detail bands
// of each level of a four-level wavelet decomposition of the grey picture,
// the "Wavelet Texture" kind of the descriptor set. Also the filter pair that
// the colour wavelet texture shares. Not thread-safe: one descriptor per
// thread.
#pragma once

#include <memory>

#include "analysis/descriptor.h"
#include "analysis/wavelet_energies.h"
#include "image/ops/filter_banks.h"

namespace orlix {

// The Johnston 12-tap low-pass filter and the reversed copy of its
// quadrature mirror, both scaled by 1 / (sum of both filters' taps).
void textureFilters(FilterTaps& low, FilterTaps& high);

class TextureVector : public DescriptorKind<TextureVector> {
 public:
  // 12 values: 3 bands x 4 levels.
  TextureVector();

  const char* className() const override;
  // A positive length divisible by 3.
  int isValid() const override;
  void reset() override;
  // The picture becomes a float grey picture.
  void prepareImage(Image& image) const override;
  // That float grey picture from the grey picture of a colour one (the
  // float picture of a colour picture is the float picture of its grey).
  static std::unique_ptr<BaseImage> prepareFromGray(const GrayImage& gray);
  // Level k (weight 1 / (k + 1)^2) while the low-low picture is wider and
  // higher than 3 samples; a picture that is not float grey, an invalid
  // length and an empty picture print a problem line and give zeros.
  void extract_vector(const Image& image) override;

 private:
  WaveletEnergies energies_;
};

}  // namespace orlix

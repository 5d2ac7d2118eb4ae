// ColorTextureVector: the wavelet band energies of the luminance and the two
// colour-difference planes, level by level, followed by the energies of the
// final low-pass planes; the "Color Wavelet Texture" kind of the descriptor
// set. Not thread-safe: one descriptor per thread.
#pragma once

#include "analysis/descriptor.h"
#include "analysis/wavelet_energies.h"

namespace orlix {

class ColorTextureVector : public DescriptorKind<ColorTextureVector> {
 public:
  // 39 values: 9 per level for 4 levels, then 3.
  ColorTextureVector();

  const char* className() const override;
  // A positive length divisible by 3.
  int isValid() const override;
  void reset() override;
  // Colour, then luminance / red difference / blue difference (offsets 0,
  // 128, 128), then a float colour picture.
  void prepareImage(Image& image) const override;
  // The YCrCb float planes straight from a colour picture.
  bool prepareFrom(const Image& source, Image& out) const override;
  // A picture that is not float colour prints a problem line and leaves the
  // values as they were.
  void extract_vector(const Image& image) override;

 private:
  WaveletEnergies energies_;
};

}  // namespace orlix

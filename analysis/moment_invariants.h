// MomentInvariants: the Hu moment invariants of a picture's strong edges
// (kind "Shape Moments"): the gradient magnitude thresholded at its mean
// plus one standard deviation, then the scale-normalised central moments
// combined into phi2..phi7 (mode 2, 6 values) or phi1..phi7 (mode 1, 7
// values). A mask region is measured by its mask, not by the picture.
// Not thread-safe: one descriptor per thread.
#pragma once

#include "analysis/descriptor.h"

namespace orlix {

class MomentInvariants : public DescriptorKind<MomentInvariants> {
 public:
  MomentInvariants();

  const char* className() const override { return "MomentInvariants"; }
  // Mode 1 with 7 values or mode 2 with 6.
  int isValid() const override;
  // Two-level gradient threshold, prepared on extract, mode 2, 6 values.
  void reset() override;
  // A mask region with a mask gives a copy of the mask; otherwise the base crop.
  void cropRegion(Image& out, const Image& image, const RegionShape& shape) const override;
  // Grey, gradient magnitude, the quantisation (when the picture is not
  // empty), grey again.
  void prepareImage(Image& image) const override;
  void extract_vector(const Image& image) override;

  int momentMode = 2;
};

}  // namespace orlix

// SkinColorFeature: the shares of the 15 most skin-like colours of the
// 254-colour HSV quantisation (kind "Skin Color"), most skin-like first.
// Not thread-safe: one descriptor per thread.
#pragma once

#include "analysis/descriptor.h"

namespace orlix {

class SkinColorFeature : public DescriptorKind<SkinColorFeature> {
 public:
  static constexpr int kColours = 15;

  SkinColorFeature();

  const char* className() const override { return "SkinColorFeature"; }
  int isValid() const override { return length > 0 ? 1 : 0; }
  void reset() override;
  // A dimension outside 1..15 becomes 15.
  int setDimension(int n) override;
  void extract_vector(const Image& image) override;
  bool quantizationIsPreparation() const override { return true; }
};

}  // namespace orlix

// ColorMoments: the mean and the roots of the higher absolute central moments
// of each colour channel (by default of the CIE L*a*b* planes), the "Color
// Moments" kind of the descriptor set. Not thread-safe: one descriptor per
// thread.
#pragma once

#include "analysis/descriptor.h"

namespace orlix {

class ColorMoments : public DescriptorKind<ColorMoments> {
 public:
  // L*a*b*, three separate channels, three moments each.
  ColorMoments();

  const char* className() const override;
  // Length at least the channel count (3 without a valid quantisation) and
  // divisible by it.
  int isValid() const override;
  void reset() override;
  bool quantizationIsPreparation() const override { return true; }
  void normalize(float norm, float power) override;
  void extract_vector(const Image& image) override;

  // out[0] = the mean of the plane; out[j - 1] = (mean of |v - m|^j)^(1/j)
  // for j = 2 .. count, m the mean truncated to an integer.
  virtual void channelMoments(const GrayImage& plane, float* out, int count);

 private:
  int channels() const;
};

}  // namespace orlix

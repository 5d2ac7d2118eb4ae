// HaarWavelet: the coarsest Haar wavelet coefficients of each colour channel
// of the largest centred power-of-two square of a picture (by default 8 x 8
// coefficients of each CIE L*a*b* plane), the "Color Wavelet" kind of the
// descriptor set. Not thread-safe: one descriptor per thread.
#pragma once

#include "analysis/descriptor.h"

namespace orlix {

class HaarWavelet : public DescriptorKind<HaarWavelet> {
 public:
  HaarWavelet();

  const char* className() const override;
  // c = the channel count (3 without a valid quantisation): length >= c,
  // divisible by c, and length / c a perfect square.
  int isValid() const override;
  void reset() override;
  bool quantizationIsPreparation() const override { return true; }
  void normalize(float norm, float power) override;
  // Cuts the region into a square whose side is a power of two.
  void cropRegion(Image& out, const Image& image, const RegionShape& shape) const override;
  // Mode 4: the picture is already cut; any other mode squares it first
  // with the mode as the fit mode.
  Descriptor& extract(const Image& image, int id, int mode) override;
  void extract_vector(const Image& image) override;

  // The full Haar transform of the plane, every e-th coefficient of every
  // e-th row kept, and the first count of them row by row into out.
  virtual void channelWavelet(const GrayImage& plane, int e, float* out, int count);

 private:
  int channels() const;
};

}  // namespace orlix

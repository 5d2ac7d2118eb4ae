// TamuraTexture: Tamura's contrast, directionality and coarseness (three
// values), the "Tamura Texture" kind of the descriptor set. The preparation
// builds the direction and coarseness pictures once for the whole picture, so
// that the threshold and windows belong to it and layout parts are cut from
// the three prepared planes. Not thread-safe: one descriptor per thread.
#pragma once

#include <cstdint>
#include <memory>

#include "analysis/descriptor.h"
#include "analysis/gradient.h"
#include "analysis/scratch_buffer.h"

namespace orlix {

class TamuraTexture : public DescriptorKind<TamuraTexture> {
 public:
  TamuraTexture();

  const char* className() const override;
  // Length 3.
  int isValid() const override;
  void reset() override;
  // The picture becomes a colour picture of three planes: the grey picture,
  // the direction picture (bin numbers, 255 for weak edges) and the
  // coarseness picture (the best window level 0 .. K of every pixel).
  void prepareImage(Image& image) const override;
  // The prepared picture of prepareImage from the grey picture (and its
  // gradient); null when prepareImage would leave the grey picture itself.
  std::unique_ptr<BaseImage> preparePlanes(GrayPlanes& planes) const;
  void extract_vector(const Image& image) override;

  // A width outside 0 to 360 becomes 30.
  void setDirectionBinWidth(float degrees);
  // 359 / width + 1, truncated; 0 for a width below 1.
  int directionBins() const;

  int32_t coarsenessLevels = 3;
  float directionBinWidth = 30.0f;

 private:
  // The summed-area table of the coarseness picture, kept between pictures:
  // sums modulo 2^16 for up to 3 levels, modulo 2^32 for up to 11, beyond
  // that exact (64-bit sums only for pictures whose sums could pass 32 bits).
  mutable ScratchBuffer<uint16_t> shortSums_;
  mutable ScratchBuffer<int32_t> sums_;
  mutable ScratchBuffer<int64_t> wideSums_;
  // The direction bin and the magnitude byte of every pair of response
  // bytes, packed in 16 bits.
  mutable BasicResponseTable<uint16_t> directionTable_;
  // The magnitude bytes of the picture being prepared.
  mutable ScratchBuffer<uint8_t> magnitudeBytes_;
};

}  // namespace orlix

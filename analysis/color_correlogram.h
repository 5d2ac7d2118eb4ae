// ColorCorrelogram: the colour autocorrelogram of a quantised picture (the
// "Color Correlogram" kind of the descriptor set): for each colour, how
// likely a pixel at chessboard distance d from a pixel of that colour has the
// same colour, relative to the colour's share, gathered over blocks of
// distances. Not thread-safe: one descriptor per thread.
#pragma once

#include <cstdint>
#include <vector>

#include "analysis/descriptor.h"
#include "analysis/scratch_buffer.h"

namespace orlix {

class ColorCorrelogram : public DescriptorKind<ColorCorrelogram> {
 public:
  // 166-colour HSV quantisation, distances 1 to 8 in one block.
  ColorCorrelogram();

  const char* className() const override;
  int isValid() const override;
  void reset() override;
  bool quantizationIsPreparation() const override { return true; }
  // Each block of each channel on its own.
  void normalize(float norm, float power) override;
  void extract_vector(const Image& image) override;

  // ceil(ceil(maxDistance / distanceStep) / distancesPerBlock); 0 when the
  // step or the block size is 0.
  int blockCount() const;

  int32_t maxDistance = 8;
  int32_t distanceStep = 1;
  int32_t distancesPerBlock = 8;

 private:
  // The autocorrelogram of one plane of colour numbers below colours,
  // written from values[position].
  void autocorrelogram(const GrayImage& plane, int colours, int position);

  // Per sample, how many offsets of the block so far met the same colour.
  ScratchBuffer<uint8_t> equalCounts_;
  // The rows between margins of a byte value no sample has.
  ScratchBuffer<uint8_t> framed_;
  // Offsets of the block not yet counted into equalCounts_.
  struct Offset {
    int dx, dy;
  };
  std::vector<Offset> pending_;
  std::vector<int> groupDx_;  // the column offsets of one row offset
};

}  // namespace orlix

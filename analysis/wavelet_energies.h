// WaveletEnergies: the band variances of the wavelet levels of one float
// plane, the work of the wavelet texture kinds. Each level is what
// FloatGrayImage::waveletDecompose (one segment) gives: columns then rows
// split by the filter pair with period extension, every output the sum of
// its taps in tap order, decimated by 2 with phase 1 and the odd output of an
// odd line 0; each band's variance is floatGrayVariance's (offset 0, scale
// 1) with its sums in sample order. The values are therefore the same bit for
// bit, but the column pass runs along whole rows, each output's tap sum is
// kept in a register while its taps are read (on AVX2 registers where the
// processor has them: the same products and additions lane by lane), the
// band planes are never built (their sums are kept as each row is made) and
// the planes live in buffers kept between pictures. Belongs to one thread; a copy starts with
// empty buffers.
#pragma once

#include <vector>

#include "image/ops/filter_banks.h"

namespace orlix {

class WaveletEnergies {
 public:
  WaveletEnergies() = default;
  WaveletEnergies(const WaveletEnergies&) {}
  WaveletEnergies& operator=(const WaveletEnergies&) { return *this; }

  // Up to maxLevels levels of the width x height plane (rows one after
  // another) while the low-low plane is wider and higher than 3 samples:
  // bands[3k], bands[3k + 1], bands[3k + 2] = the variances of level k's
  // high-low (column high, row low), low-high and high-high planes;
  // *lowVariance (when not null) = the variance of the last low-low plane
  // (of the plane itself when no level was made). Returns the levels made.
  // The taps must be the same number for both filters, at least 1.
  int run(const float* plane, int width, int height, int maxLevels, const FilterTaps& low,
          const FilterTaps& high, float* bands, float* lowVariance);

 private:
  std::vector<float> columnsLow_, columnsHigh_, lowLow_, next_;
  std::vector<float> even_, odd_, rowLow_, rowHigh_, rowBand_;
  std::vector<const float*> taps_;  // the line each tap reads
};

}  // namespace orlix

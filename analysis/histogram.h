// Histogram: the plain bin-count descriptor (counts of the sample values or
// colour numbers of a grey or float grey picture), the base of
// ColorHistogram and EdgeHistogram and a building block of other kinds.
// Not thread-safe: one descriptor per thread.
#pragma once

#include "analysis/descriptor.h"

namespace orlix {

class Histogram : public DescriptorKind<Histogram> {
 public:
  // Grey levels (type 2, 256 levels), prepared on extract, 256 bins.
  Histogram();
  // bins counts (256 for a negative count), no quantisation, no preparation.
  explicit Histogram(int bins);
  // The defaults, then the counts of the grey picture.
  explicit Histogram(const GrayImage& image);

  const char* className() const override;
  int isValid() const override;
  void reset() override;
  bool quantizationIsPreparation() const override { return true; }
  // Counts: grey samples v below the length; float grey samples truncated
  // toward zero and counted when 0 <= v < length; other kinds give zeros.
  void extract_vector(const Image& image) override;

 protected:
  // The counts of extract_vector without the validity and emptiness checks.
  void countSamples(const Image& image);
};

// out[v] = the number of samples of the plane equal to v, for v < bins
// (1..256); samples at or above bins are not counted.
void countLevels(const GrayImage& plane, float* out, int bins);

}  // namespace orlix

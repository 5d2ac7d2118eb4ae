// EdgeHistogram: the joint histogram of edge magnitude and orientation (8 x 8
// bins by default), normalised to sum 1; the "Edge Histogram" kind of the
// descriptor set. Not thread-safe: one descriptor per thread.
#pragma once

#include <cstdint>
#include <memory>

#include "analysis/gradient.h"
#include "analysis/histogram.h"

namespace orlix {

class EdgeHistogram : public DescriptorKind<EdgeHistogram, Histogram> {
 public:
  EdgeHistogram();

  const char* className() const override;
  // Both level counts positive and the length their product.
  int isValid() const override;
  void reset() override;
  // The picture becomes the grey picture of bin numbers
  // magnitude level x orientationLevels + orientation level.
  void prepareImage(Image& image) const override;
  // The bin picture of prepareImage from the grey picture's gradient; null
  // when prepareImage would leave the grey picture itself.
  std::unique_ptr<BaseImage> prepareBins(GrayPlanes& planes) const;
  bool quantizationIsPreparation() const override { return false; }
  void extract_vector(const Image& image) override;

  int32_t magnitudeLevels = 8;
  int32_t orientationLevels = 8;

 private:
  // The bin of every pair of response bytes for the level counts last used.
  mutable ResponseTable binTable_;
};

}  // namespace orlix

// ThumbnailVector: a 16 x 16 colour thumbnail of the picture (kind
// "Thumbnail Vector"): its red, green and blue planes one after another,
// 768 sample values 0..255 (a grey picture gives its thumbnail three
// times). The shot-boundary detector compares two of them.
// Not thread-safe: one descriptor per thread.
#pragma once

#include "analysis/descriptor.h"

namespace orlix {

class ThumbnailVector : public DescriptorKind<ThumbnailVector> {
 public:
  static constexpr int kSide = 16;
  static constexpr int kDimension = 3 * kSide * kSide;

  ThumbnailVector();
  // 768 values, then extract (image, id 0, mode 5).
  explicit ThumbnailVector(const Image& image);

  const char* className() const override { return "ThumbnailVector"; }
  int isValid() const override { return length == kDimension ? 1 : 0; }
  void reset() override;
  void extract_vector(const Image& image) override;
};

}  // namespace orlix

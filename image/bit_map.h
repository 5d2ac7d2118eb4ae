// BitMap: a GrayImage whose samples mark a region (non-zero inside); the mask
// of an ImageRegion. Not thread-safe; one image belongs to one thread.
#pragma once

#include <memory>

#include "image/gray_image.h"

namespace orlix {

class BitMap : public GrayImage {
 public:
  BitMap();
  // Takes over the grey image's samples (the grey image is left empty).
  explicit BitMap(GrayImage&& pixels) noexcept;
  BitMap(const BitMap& other);
  BitMap(BitMap&& other) noexcept;
  ~BitMap() override;

  std::unique_ptr<BaseImage> clone() const override;
  std::unique_ptr<BaseImage> detach() override;
  int kind() const override;
  const char* kindName() const override;
};

}  // namespace orlix

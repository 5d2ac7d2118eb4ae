// GifImage: a LutImage that carries the GIF attributes of its picture
// (version, transparency, disposal, interlace, background) so that a GIF read
// and written again keeps them. Not thread-safe; one image, one thread.
#pragma once

#include <cstdint>
#include <memory>

#include "image/lut_image.h"

namespace orlix {

// The GIF description record as the GIF decoder fills it and the GIF writer
// reads it. A new record has version 87 and no transparent colour.
struct GifDescription {
  int32_t version = 87;  // 87 or 89
  int32_t width = 0;
  int32_t height = 0;
  int32_t paletteSize = 0;  // entries of the colour table read (2 ... 256)
  int32_t colorResolution = 0;
  int32_t background = 0;
  int32_t bitsPerPixel = 0;  // bits per pixel for writing
  int32_t aspect = 0;
  int32_t sortFlag = 0;
  uint8_t palette[768] = {};  // red, green, blue triplets
  int32_t transparentIndex = -1;
  int32_t delay = 0;  // hundredths of a second
  int32_t inputFlag = 0;
  int32_t disposal = 0;
  int32_t interlaced = 0;
  uint8_t transparentColor[3] = {};  // red, blue, green, in this order
};
using GifInfo = GifDescription;

class GifImage : public LutImage {
 public:
  // Version 87, no transparent colour, nothing else set.
  GifImage();
  explicit GifImage(const LutImage& lut);
  explicit GifImage(const GrayImage& gray);
  explicit GifImage(const BaseImage& image);
  GifImage(int width, int height);
  GifImage(int width, int height, int fill);
  GifImage(const GifImage& other);
  // Takes samples and palette; the record is copied.
  GifImage(GifImage&& other) noexcept;
  ~GifImage() override;

  GifImage& operator=(const GifImage& other);
  GifImage& operator=(GifImage&& other) noexcept;

  GifDescription& description() { return description_; }
  const GifDescription& description() const { return description_; }

  std::unique_ptr<BaseImage> clone() const override;
  std::unique_ptr<BaseImage> detach() override;
  int kind() const override;
  const char* kindName() const override;

 private:
  // Version 87, the image's size, 8 bits per pixel, the flags 0, no transparency.
  void describeFresh();

  GifDescription description_;
};

}  // namespace orlix

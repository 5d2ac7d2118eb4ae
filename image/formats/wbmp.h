// WBMP (wireless bitmap, type 0): two-level pictures, eight pixels a byte.
// The writer dithers any picture to black and white first. No state.
#pragma once

#include "image/formats/image_io.h"

namespace orlix {

class WbmpReader : public ImageReader {
 public:
  // A grey image of samples 0 and 255.
  std::unique_ptr<BaseImage> read(std::FILE* file) override;
  bool checkMagic(const uint8_t* bytes, int count) const override;
  int readSize(std::FILE* file, int& width, int& height) override;
  const char* name() const override { return "WbmpReader"; }
};

class WbmpWriter : public ImageWriter {
 public:
  int write(const BaseImage* image, std::FILE* file, int quality, int extra) override;
  const char* name() const override { return "WbmpWriter"; }
};

}  // namespace orlix

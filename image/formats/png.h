// PNG through libpng: grey, palette and colour pictures in both directions
// (alpha dropped on reading, palettes packed to the fewest bits on writing).
// No state: an object serves one thread at a time.
#pragma once

#include "image/formats/image_io.h"

namespace orlix {

class PngReader : public ImageReader {
 public:
  std::unique_ptr<BaseImage> read(std::FILE* file) override;
  bool checkMagic(const uint8_t* bytes, int count) const override;
  // Not offered for PNG: 0, outputs unchanged.
  int readSize(std::FILE* file, int& width, int& height) override;
  const char* name() const override { return "PngReader"; }
};

class PngWriter : public ImageWriter {
 public:
  int write(const BaseImage* image, std::FILE* file, int quality, int extra) override;
  const char* name() const override { return "PngWriter"; }
};

}  // namespace orlix

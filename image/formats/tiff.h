// TIFF through libtiff, scanline by scanline on the stream itself (libtiff
// never owns or closes the caller's file). Reading always starts at the
// beginning of the stream. No state: an object serves one thread at a time.
#pragma once

#include "image/formats/image_io.h"

namespace orlix {

class TiffReader : public ImageReader {
 public:
  // Grey (white- or black-is-zero) or colour (RGB or palette), up to 8 bits
  // per sample, values not rescaled.
  std::unique_ptr<BaseImage> read(std::FILE* file) override;
  bool checkMagic(const uint8_t* bytes, int count) const override;
  int readSize(std::FILE* file, int& width, int& height) override;
  const char* name() const override { return "TiffReader"; }
};

class TiffWriter : public ImageWriter {
 public:
  // 8-bit uncompressed grey or RGB; other kinds are refused without writing.
  int write(const BaseImage* image, std::FILE* file, int quality, int extra) override;
  const char* name() const override { return "TiffWriter"; }
};

}  // namespace orlix

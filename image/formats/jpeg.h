// JPEG through libjpeg: the reader gives a grey image for one component and
// a colour image for three; the writer encodes grey and colour images (other
// kinds as colour) with optimised Huffman tables and the floating-point DCT.
// No state: an object serves one thread at a time; separate objects may run
// on separate threads.
#pragma once

#include "image/formats/image_io.h"

namespace orlix {

class JpegReader : public ImageReader {
 public:
  std::unique_ptr<BaseImage> read(std::FILE* file) override;
  bool checkMagic(const uint8_t* bytes, int count) const override;
  // Header only; 1, or 0 when the header cannot be read.
  int readSize(std::FILE* file, int& width, int& height) override;
  const char* name() const override { return "JpegReader"; }
};

class JpegWriter : public ImageWriter {
 public:
  // quality below 1 means 90. extra != 0 quantises every component with a
  // flat table (colour stored as RGB, no luminance transform).
  int write(const BaseImage* image, std::FILE* file, int quality, int extra) override;
  const char* name() const override { return "JpegWriter"; }
};

}  // namespace orlix

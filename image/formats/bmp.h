// BMP (Windows bitmap with an information header of 40 bytes or more): the
// reader takes 1, 4 and 8 bits per pixel with a colour table (uncompressed,
// RLE8 or RLE4) and 16 and 24 bits per pixel, always giving a ColorImage;
// the writer picks the smallest depth that holds the picture (1, 4 or 8 bits
// with a palette ordered by frequency, else 24 bits) and writes uncompressed
// rows. No state: an object serves one thread at a time.
#pragma once

#include "image/formats/image_io.h"

namespace orlix {

class BmpReader : public ImageReader {
 public:
  // Null for a file whose header, palette, pixel data or run-length codes do
  // not fit together (rows stored top-down included).
  std::unique_ptr<BaseImage> read(std::FILE* file) override;
  bool checkMagic(const uint8_t* bytes, int count) const override;
  // The signature and header up to the height; 1, or 0 when they are not there.
  int readSize(std::FILE* file, int& width, int& height) override;
  const char* name() const override { return "BmpReader"; }
};

class BmpWriter : public ImageWriter {
 public:
  // Grey and colour pictures of at most 256 values become palette bitmaps,
  // palette pictures keep their colours, other kinds are reduced to a
  // palette with the colour budget quality / 100 (0.9 for -1). 1 on success,
  // 0 on failure (also when the stream refuses the bytes).
  int write(const BaseImage* image, std::FILE* file, int quality, int extra) override;
  const char* name() const override { return "BmpWriter"; }
};

}  // namespace orlix

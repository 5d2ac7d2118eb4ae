// EFRM: the system's own chunked palette format (first word 10). Pixel rows
// of 1 or 8 bits (4 also read) in a pixel chunk, a link chunk pointing at the
// colour chunk, and a colour map of blue, green, red, 0 entries. Written from
// grey, colour and palette pictures; always read back as a colour picture.
// No state; one object serves one thread at a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "image/formats/image_io.h"

namespace orlix {

class EfrmReader : public ImageReader {
 public:
  // A ColorImage of the map colours of the stored indices; null when a size,
  // depth, offset or count does not fit the data, an index has no colour in
  // the map, or memory runs out. Offsets count from the stream's position.
  std::unique_ptr<BaseImage> read(std::FILE* file) override;
  bool checkMagic(const uint8_t* bytes, int count) const override;
  // Width and height from the first four words; 0 for a null or short stream.
  int readSize(std::FILE* file, int& width, int& height) override;
  const char* name() const override { return "EfrmReader"; }
};

class EfrmWriter : public ImageWriter {
 public:
  // Grey and colour pictures list their colours (at most 256; a later colour
  // gets index 255), palette pictures keep their palette, others are brought
  // to a palette covering quality / 100 of the pixels (default 90). 1 bit per
  // pixel for two colours or fewer, else 8. 1 on success, 0 on failure.
  int write(const BaseImage* image, std::FILE* file, int quality, int extra) override;
  const char* name() const override { return "EfrmWriter"; }
};

}  // namespace orlix

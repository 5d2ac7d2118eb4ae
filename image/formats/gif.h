// GIF: the palette format. GifReader decodes the first image of a GIF87a or
// GIF89a file into a GifImage whose description keeps the file's attributes;
// GifWriter writes any picture as a one-image GIF with its own LZW coder;
// AnimatedGifWriter writes a frame sequence as an animated GIF. Readers and
// GifWriter hold no state; an AnimatedGifWriter keeps its frame delay. One
// object serves one thread at a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "image/formats/image_io.h"
#include "image/gif_image.h"

namespace orlix {

class GifReader : public ImageReader {
 public:
  // The first image of the file as a GifImage; null for data that is not
  // GIF87a or GIF89a, a short header or colour table, data that ends before
  // the first image or inside an extension, a zero or too large size, or
  // exhausted memory ("Readdata allocation failed" on the error stream).
  std::unique_ptr<BaseImage> read(std::FILE* file) override;
  bool checkMagic(const uint8_t* bytes, int count) const override;
  // The logical screen's size; 0 and sizes 0 for data that does not begin
  // with "GIF" or holds fewer than 13 bytes.
  int readSize(std::FILE* file, int& width, int& height) override;
  const char* name() const override { return "GifReader"; }
};

class GifWriter : public ImageWriter {
 public:
  // Converts the picture to a GifImage, reduces its palette to the share
  // quality / 100 of the pixels (default 100 for palette pictures, 90 for
  // others) and writes one image; 1 on success, 0 on failure.
  int write(const BaseImage* image, std::FILE* file, int quality, int extra) override;
  const char* name() const override { return "GifWriter"; }
};

// The frames of an animated picture. A picture whose kind is kKindAnimatedGif
// implements this so that AnimatedGifWriter can walk its frames.
class GifFrameSource {
 public:
  virtual ~GifFrameSource();
  virtual int frameCount() const = 0;
  // Frame i (0 <= i < frameCount()), owned by the source.
  virtual const BaseImage* frameAt(int i) const = 0;
};

class AnimatedGifWriter : public GifWriter {
 public:
  // delay: the pause after each frame in hundredths of a second.
  explicit AnimatedGifWriter(int delay = 0) : delay_(delay) {}

  // A picture of kind kKindAnimatedGif is written as an animated GIF (each
  // frame with a local palette) and the result is the number of frames; any
  // other picture is written as GifWriter writes it.
  int write(const BaseImage* image, std::FILE* file, int quality, int extra) override;
  const char* name() const override { return "AnimatedGifWriter"; }
  int delay() const { return delay_; }

 private:
  int delay_;
};

// Bits per pixel for n colours: 1 up to 2, 2 up to 4, ... 8 up to 256; 0 above.
int gifBitsFor(int n);
// Entries of a colour table of that many bits: 2^bits for 0 to 8, 0 above.
int gifTableSize(int bits);

// Reads one data sub-block (a count byte, then that many bytes) into a buffer
// of at least 255 bytes: the count, 0 for the terminator, -1 at the end of the
// data or on a short read.
int readSubBlock(std::FILE* file, uint8_t* buffer);

// Decodes the first image of the GIF at the stream's position: fills the
// description and makes pixels (palette indices, width x height, rows top to
// bottom; what the data does not reach stays 0). 1 on success (also when the
// image data ends early), 0 on failure. Exhausted memory is thrown as
// std::bad_alloc.
int readGif(GifInfo& info, std::FILE* file, GrayImage& pixels);

// The size of the picture a read gives: the first image's, or the logical
// screen's when no image descriptor follows; 1 when the signature and screen
// descriptor are there, 0 (sizes 0) otherwise.
int readGifSize(std::FILE* file, int& width, int& height);

}  // namespace orlix

// Writes the seed corpus of gif_reader_fuzz into the folder given as the
// only argument: small GIFs of the kinds the reader meets (one image with a
// global palette, transparency, interlace, a comment, 256 colours, and an
// animation with local palettes), made by the system's own writers.
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "corpus_files.h"
#include "image/formats/gif.h"
#include "image/gif_image.h"
#include "image/gray_image.h"
#include "image/lut_image.h"

namespace {

using orlix::BaseImage;
using orlix::fuzz::saveSeed;

std::string written(orlix::ImageWriter& writer, const BaseImage& image) {
  return orlix::fuzz::bytesWrittenBy([&](std::FILE* f) { writer.write(&image, f, -1, 0); });
}

// Row y gets colour y % colours, except that each seventh pixel takes a pseudo-random one, so
// equal arguments give equal pictures. colours must lie in 1..256: zero would divide by zero, and
// larger indices would not fit a byte.
std::unique_ptr<orlix::GifImage> palettePicture(int width, int height, int colours, uint32_t seed) {
  std::vector<uint8_t> rgb;
  for (int k = 0; k < colours; ++k) {
    rgb.push_back(static_cast<uint8_t>(k * 37));
    // The cast wraps modulo 256: entry 24 gives 255 - 264 = -9, stored as 247.
    rgb.push_back(static_cast<uint8_t>(255 - k * 11));
    rgb.push_back(static_cast<uint8_t>(k * 5));
  }
  std::vector<uint8_t> indices(static_cast<size_t>(width) * height);
  for (size_t i = 0; i < indices.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    indices[i] = static_cast<uint8_t>(i % 7 == 0 ? (seed >> 24) % colours : (i / width) % colours);
  }
  orlix::LutImage lut(orlix::GrayImage(width, height, indices.data()),
                      orlix::ColorTable(rgb.data(), colours));
  return std::make_unique<orlix::GifImage>(lut);
}

// A 12 x 8 grey picture that also hands out two frames with palettes of 5 and 20 colours. It owns
// them, so a pointer from frameAt lasts as long as this object; the index is unchecked and must be
// 0 or 1.
class Frames : public orlix::GrayImage, public orlix::GifFrameSource {
 public:
  Frames() : GrayImage(12, 8, 0) {
    frames_.push_back(palettePicture(12, 8, 5, 1));
    frames_.push_back(palettePicture(12, 8, 20, 2));
  }
  int kind() const override { return orlix::kKindAnimatedGif; }
  int frameCount() const override { return static_cast<int>(frames_.size()); }
  const BaseImage* frameAt(int i) const override { return frames_[static_cast<size_t>(i)].get(); }

 private:
  std::vector<std::unique_ptr<orlix::GifImage>> frames_;
};

// Offset of the image descriptor of a file written by GifWriter.
size_t descriptorAt(const std::string& bytes) {
  // Header and screen descriptor take 13 bytes, then come 2 << N palette entries of 3 bytes, N
  // being the low three bits of byte 10. N = 3 gives 13 + 3 * 16 = 61. The file must have a global
  // palette, as its flag is not tested.
  size_t at = 13 + 3 * static_cast<size_t>(2 << (static_cast<uint8_t>(bytes[10]) & 7));
  // A graphic control extension, 8 bytes opened by 0x21, may stand before the descriptor; just one
  // is skipped.
  return static_cast<uint8_t>(bytes[at]) == 0x21 ? at + 8 : at;
}

}  // namespace

int main(int argc, char** argv) {
  const char* folder = orlix::fuzz::corpusFolder(argc, argv, "make_gif_reader_corpus");
  if (folder == nullptr) return 2;
  orlix::GifWriter gif;
  const std::string plain = written(gif, *palettePicture(16, 8, 12, 3));

  auto transparent = palettePicture(9, 9, 6, 4);
  transparent->description().version = 89;
  transparent->description().transparentIndex = 2;
  transparent->description().disposal = 2;

  std::string interlaced = plain;
  // Byte 9 of the descriptor holds the flags, 0x40 being interlace. The stored rows stay as they
  // are, so they decode to other places.
  interlaced[descriptorAt(plain) + 9] |= 0x40;

  const size_t at = descriptorAt(plain);
  // A comment extension with sub-blocks of 3 and 1 bytes and a zero terminator. The length 9 is
  // given because the last byte is a NUL, and the literal is split so that \x03 does not take in
  // the "a".
  const std::string comment = plain.substr(0, at) + std::string("\x21\xFE\x03" "a,b" "\x01" "," "\x00", 9) + plain.substr(at);

  orlix::AnimatedGifWriter animated(10);
  const Frames frames;

  bool ok = saveSeed(folder, "plain.gif", plain);
  // Saving comes before && ok, so the remaining seeds are still tried after a failure.
  ok = saveSeed(folder, "transparent.gif", written(gif, *transparent)) && ok;
  ok = saveSeed(folder, "interlaced.gif", interlaced) && ok;
  ok = saveSeed(folder, "comment.gif", comment) && ok;
  ok = saveSeed(folder, "colours256.gif", written(gif, *palettePicture(48, 32, 256, 5))) && ok;
  ok = saveSeed(folder, "animated.gif", written(animated, frames)) && ok;
  if (!ok) {
    std::cerr << "make_gif_reader_corpus: cannot write into " << folder << std::endl;
    return 1;
  }
  return 0;
}

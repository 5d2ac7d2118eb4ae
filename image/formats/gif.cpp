// GifReader: the decoder's description and pixels made into a GifImage; the
// bit and table sizes the writers share.
#include "image/formats/gif.h"

#include <new>

#include "image/color_table.h"

namespace orlix {

// Reading passes the stream to readGif, which fills a description and the pixels, and then
// attaches palette and description to the image; size queries go straight to readGifSize.
GifFrameSource::~GifFrameSource() = default;

// Rounds up to a power of two, so 5 colours take 3 bits; zero or negative counts still give 1.
int gifBitsFor(int n) {
  if (n > 256) return 0;
  int bits = 1;
  while ((1 << bits) < n) ++bits;
  return bits;
}

int gifTableSize(int bits) { return bits >= 0 && bits <= 8 ? 1 << bits : 0; }

// Two letters are enough here; readGif compares the whole signature.
bool GifReader::checkMagic(const uint8_t* bytes, int count) const {
  return bytes != nullptr && count >= 2 && bytes[0] == 'G' && bytes[1] == 'I';
}

int GifReader::readSize(std::FILE* file, int& width, int& height) {
  return readGifSize(file, width, height);
}

std::unique_ptr<BaseImage> GifReader::read(std::FILE* file) {
  if (file == nullptr) return nullptr;
  try {
    GifInfo info;
    auto image = std::make_unique<GifImage>();
    if (!readGif(info, file, *image) || !image->hasPixels()) return nullptr;
    // Must follow decoding: an image's own colour table replaces the screen's in info and may
    // change paletteSize.
    image->setPalette(ColorTable(info.palette, info.paletteSize));
    image->description() = info;
    return image;
  } catch (const std::bad_alloc&) {
    reportAllocationFailure(ImageAllocError("Readdata allocation failed\n"));
    return nullptr;
  }
}

}  // namespace orlix

// Feeds arbitrary bytes to the GIF reader (the decoder and the size query).
// Whatever loads is written again as GIF and as EFRM, so that the writers
// also see the palettes and indices damaged files leave behind (indices
// beyond the palette, odd palette sizes, transparent indices without entry).
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "fuzz_files.h"
#include "image/base_image.h"
#include "image/formats/efrm.h"
#include "image/formats/gif.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orlix::GifReader reader;
  return orlix::fuzz::readAndWriteBack(
      data, size, reader, [](std::FILE*) {},
      [](const orlix::BaseImage* image, std::FILE* sink) {
        orlix::GifWriter().write(image, sink, -1, 0);
        orlix::GifWriter().write(image, sink, 40, 0);
        orlix::EfrmWriter().write(image, sink, -1, 0);
      });
}

// Feeds arbitrary bytes to the EFRM reader (the file and the size query), at
// the start of the stream and after a few bytes, since offsets count from
// where the file starts. Whatever loads is written again as EFRM and GIF.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "fuzz_files.h"
#include "image/base_image.h"
#include "image/formats/efrm.h"
#include "image/formats/gif.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orlix::EfrmReader reader;
  return orlix::fuzz::readAndWriteBack(
      data, size, reader,
      [&](std::FILE* file) {
        if (size > 4) {
          std::fseek(file, 4, SEEK_SET);
          reader.read(file);
        }
      },
      [](const orlix::BaseImage* image, std::FILE* sink) {
        orlix::EfrmWriter().write(image, sink, -1, 0);
        orlix::GifWriter().write(image, sink, -1, 0);
      });
}

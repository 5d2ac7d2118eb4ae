// Feeds arbitrary bytes to the GIF reader (the decoder and the size query).
// Whatever loads is written again as GIF and as EFRM, so that the writers
// also see the palettes and indices damaged files leave behind (indices
// beyond the palette, odd palette sizes, transparent indices without entry).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "fuzz_files.h"
#include "image/base_image.h"
#include "image/formats/efrm.h"
#include "image/formats/gif.h"

namespace {

using orlix::fuzz::FilePtr;
using orlix::fuzz::openBytes;
using orlix::fuzz::openSink;

// Writing back is for the writers' sake; large pictures only slow the run.
constexpr int kMaxWrittenPixels = 1 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  FilePtr file = openBytes(data, size);
  if (!file) return 0;
  orlix::GifReader reader;
  const std::unique_ptr<orlix::BaseImage> image = reader.read(file.get());
  std::rewind(file.get());
  int width = 0;
  int height = 0;
  reader.readSize(file.get(), width, height);
  if (image && image->size() <= kMaxWrittenPixels) {
    FilePtr sink = openSink();
    orlix::GifWriter().write(image.get(), sink.get(), -1, 0);
    orlix::GifWriter().write(image.get(), sink.get(), 40, 0);
    orlix::EfrmWriter().write(image.get(), sink.get(), -1, 0);
  }
  return 0;
}

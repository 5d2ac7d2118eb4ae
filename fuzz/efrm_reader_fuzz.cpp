// Feeds arbitrary bytes to the EFRM reader (the file and the size query), at
// the start of the stream and after a few bytes, since offsets count from
// where the file starts. Whatever loads is written again as EFRM and GIF.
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

constexpr int kMaxWrittenPixels = 1 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  FilePtr file = openBytes(data, size);
  if (!file) return 0;
  orlix::EfrmReader reader;
  const std::unique_ptr<orlix::BaseImage> image = reader.read(file.get());
  std::rewind(file.get());
  int width = 0;
  int height = 0;
  reader.readSize(file.get(), width, height);
  if (size > 4) {
    std::fseek(file.get(), 4, SEEK_SET);
    reader.read(file.get());
  }
  if (image && image->size() <= kMaxWrittenPixels) {
    FilePtr sink = openSink();
    orlix::EfrmWriter().write(image.get(), sink.get(), -1, 0);
    orlix::GifWriter().write(image.get(), sink.get(), -1, 0);
  }
  return 0;
}

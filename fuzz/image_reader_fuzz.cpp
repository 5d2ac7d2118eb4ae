// Feeds arbitrary bytes to the image readers the way the Image handle does:
// the reader is picked from the first two bytes by the detecting factory,
// then reads from a memory stream (seekable, so the size checks against the
// remaining data run). The picked reader's size query and the Netpbm entry
// (which alone reads plain "P3") get the same bytes. Whatever loads is
// written back out as PNG, so the writers see every kind a reader makes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "fuzz_files.h"
#include "image/base_image.h"
#include "image/formats/image_io.h"

namespace {

using orlix::fuzz::FilePtr;
using orlix::fuzz::openBytes;
using orlix::fuzz::openSink;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::unique_ptr<orlix::BaseImage> image;
  {
    FilePtr file = openBytes(data, size);
    if (!file) return 0;
    orlix::ImageReaderHolder holder;
    image = orlix::readImageStream(file.get(), holder);
    if (holder) {
      std::rewind(file.get());
      int width = 0;
      int height = 0;
      holder->readSize(file.get(), width, height);
    }
  }
  {
    FilePtr file = openBytes(data, size);
    if (file) orlix::readPnm(file.get());
  }
  if (image) {
    FilePtr sink = openSink();
    orlix::ImageWriterHolder writer;
    orlix::writeImageStream(orlix::kFileTypePng, 0, image.get(), writer, sink.get(), -1);
  }
  return 0;
}

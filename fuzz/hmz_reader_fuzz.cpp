// Feeds arbitrary bytes to the HMZ reader through a memory stream (seekable,
// as the format needs): the whole read with every tile, the size query, and
// a pyramid read whose view is assembled at a smaller size.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "fuzz_files.h"
#include "image/base_image.h"
#include "image/formats/hmz.h"

namespace {

using orlix::fuzz::FilePtr;
using orlix::fuzz::openBytes;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  {
    FilePtr file = openBytes(data, size);
    if (file) orlix::HmzReader().read(file.get());
  }
  {
    FilePtr file = openBytes(data, size);
    int width = 0;
    int height = 0;
    if (file) orlix::HmzReader().readSize(file.get(), width, height);
  }
  {
    FilePtr file = openBytes(data, size);
    orlix::HmzPyramid pyramid;
    if (file && pyramid.readFrom(file.get())) {
      pyramid.assembleView(pyramid.width() / 2, pyramid.height() / 3);
    }
  }
  return 0;
}

// Feeds arbitrary bytes to the BMP reader through a memory stream (seekable,
// so the size checks against the remaining data run), then to its size
// query. Whatever loads is written back as BMP, so the writer sees every
// picture the reader can make. Run-length data may legitimately end a huge
// picture in a few bytes; inputs declaring more than 4 Mpixels are skipped
// so that the time goes to the decoding paths, not to filling memory.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "fuzz_files.h"
#include "image/base_image.h"
#include "image/formats/bmp.h"
#include "platform/byte_coding.h"

namespace {

using orlix::fuzz::FilePtr;
using orlix::fuzz::openBytes;
using orlix::fuzz::openSink;

}  // namespace

constexpr int64_t kMaxFuzzPixels = int64_t{1} << 22;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (size >= 26) {
    const int64_t width = orlix::decodeInt32(data + 18);
    const int64_t height = orlix::decodeInt32(data + 22);
    if (width * height > kMaxFuzzPixels || width * height < -kMaxFuzzPixels) return 0;
  }
  std::unique_ptr<orlix::BaseImage> image;
  {
    FilePtr file = openBytes(data, size);
    if (!file) return 0;
    image = orlix::BmpReader().read(file.get());
  }
  {
    FilePtr file = openBytes(data, size);
    int width = 0;
    int height = 0;
    if (file) orlix::BmpReader().readSize(file.get(), width, height);
  }
  if (image) {
    FilePtr sink = openSink();
    orlix::BmpWriter().write(image.get(), sink.get(), -1, 0);
  }
  return 0;
}

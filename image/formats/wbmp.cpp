// WBMP type 0: a header of multi-byte integers (type, fixed header, width,
// height; 7 bits a byte, most significant group first, bit 7 set on every
// byte but the last), then rows of (width - 1) / 8 + 1 bytes, the leftmost
// pixel in bit 7, bit 1 for white.
#include "image/formats/wbmp.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include "image/gray_image.h"

namespace orlix {

namespace {

// Four bytes carry 28 bits, more than any side the image classes allow.
constexpr int kMultiByteMax = 4;

// Shifts the value up by 7 bits before adding each group: bytes 0x82 0x2C give 2, then 2 * 128 +
// 44 = 300. False at the end of the stream, or when the fourth byte still has bit 7 set, so a
// value that is accepted has at most 28 bits and fits an int.
bool readMultiByte(std::FILE* file, uint32_t& value) {
  value = 0;
  for (int i = 0; i < kMultiByteMax; ++i) {
    const int c = std::getc(file);
    if (c == EOF) return false;
    value = (value << 7) | static_cast<uint32_t>(c & 0x7F);
    if ((c & 0x80) == 0) return true;
  }
  return false;
}

// Splits the value into 7-bit groups from the low end, then emits them in reverse: 300 gives
// groups 0x2C and 0x02, so bytes 0x82 0x2C. Five bytes are enough for any 32-bit value, and the do
// loop makes zero one byte rather than none.
size_t encodeMultiByte(uint32_t value, uint8_t out[5]) {
  uint8_t groups[5];
  size_t n = 0;
  do {
    groups[n++] = static_cast<uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value != 0);
  for (size_t i = 0; i < n; ++i) {
    out[i] = static_cast<uint8_t>(groups[n - 1 - i] | (i + 1 < n ? 0x80 : 0));
  }
  return n;
}

struct WbmpHeader {
  uint32_t type = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};

bool readHeader(std::FILE* file, WbmpHeader& header) {
  uint32_t fixedHeader = 0;
  uint32_t extension = 0;
  if (!readMultiByte(file, header.type) || !readMultiByte(file, fixedHeader)) return false;
  // A nonzero type has one further value here; it must be consumed, or it would be taken for the
  // width.
  if (header.type != 0 && !readMultiByte(file, extension)) return false;
  return readMultiByte(file, header.width) && readMultiByte(file, header.height);
}

// width must be at least 1, since zero would wrap round in the subtraction. Width 8 gives 1 byte,
// width 9 gives 2.
size_t rowBytesOf(uint32_t width) { return (static_cast<size_t>(width) - 1) / 8 + 1; }

std::unique_ptr<BaseImage> readWbmp(std::FILE* file) {
  WbmpHeader header;
  if (!readHeader(file, header) || !imageSizeFits(header.width, header.height)) return nullptr;
  const size_t rowBytes = rowBytesOf(header.width);
  // A header of a few bytes can announce a huge picture, so the row bytes it needs are compared
  // with what the stream still holds before the image is allocated. A negative count skips this
  // test and leaves a short stream to the fread check below.
  const int64_t left = remainingStreamBytes(file);
  if (left >= 0 && static_cast<uint64_t>(left) < static_cast<uint64_t>(rowBytes) * header.height) {
    return nullptr;
  }
  auto image =
      std::make_unique<GrayImage>(static_cast<int>(header.width), static_cast<int>(header.height));
  if (!image->hasPixels()) return nullptr;
  std::vector<uint8_t> row(rowBytes);
  for (uint32_t y = 0; y < header.height; ++y) {
    if (std::fread(row.data(), 1, rowBytes, file) != rowBytes) return nullptr;
    uint8_t* out = image->pixel(0, static_cast<int>(y));
    for (uint32_t x = 0; x < header.width; ++x) {
      // Pixel 10 is in byte 1 under the mask 0x80 >> 2 = 0x20. Padding bits after the last pixel
      // are ignored.
      out[x] = (row[x >> 3] & (0x80 >> (x & 7))) != 0 ? 255 : 0;
    }
  }
  return image;
}

// The two-level picture in the file layout: header, then the packed rows.
std::vector<uint8_t> buildWbmp(const GrayImage& image) {
  std::vector<uint8_t> bytes;
  uint8_t field[5];
  bytes.push_back(0);  // type 0
  bytes.push_back(0);  // fixed header
  size_t n = encodeMultiByte(static_cast<uint32_t>(image.width()), field);
  bytes.insert(bytes.end(), field, field + n);
  n = encodeMultiByte(static_cast<uint32_t>(image.height()), field);
  bytes.insert(bytes.end(), field, field + n);
  const size_t rowBytes = rowBytesOf(static_cast<uint32_t>(image.width()));
  const size_t start = bytes.size();
  // The zero fill matters because the loop below only sets bits: black pixels and row padding keep
  // these zeros.
  bytes.resize(start + rowBytes * static_cast<size_t>(image.height()), 0);
  for (int y = 0; y < image.height(); ++y) {
    const uint8_t* in = image.constPixel(0, y);
    uint8_t* out = bytes.data() + start + static_cast<size_t>(y) * rowBytes;
    for (int x = 0; x < image.width(); ++x) {
      if (in[x] != 0) out[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
  }
  return bytes;
}

// Builds the whole file in memory before the first fwrite, so a failed conversion or dithering
// leaves the stream untouched. converted owns the picture gray points to and must outlive its use.
int writeWbmp(const BaseImage& image, std::FILE* file) {
  std::unique_ptr<BaseImage> converted;
  const GrayImage* gray = nullptr;
  if (image.kind() == kKindGray) {
    gray = static_cast<const GrayImage*>(&image);
  } else {
    converted = convertImage(kKindGray, image);
    if (!converted || converted->kind() != kKindGray) return 0;
    gray = static_cast<const GrayImage*>(converted.get());
  }
  // Floyd-Steinberg diffusion after stretching the grey range.
  const std::unique_ptr<GrayImage> twoLevel = ditherByMethod(0, 1, *gray);
  if (!twoLevel || !twoLevel->hasPixels()) return 0;
  const std::vector<uint8_t> bytes = buildWbmp(*twoLevel);
  if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) return 0;
  // Flushing here turns a write error still hidden in the stream's buffer into a 0 result.
  return std::fflush(file) == 0 ? 1 : 0;
}

}  // namespace

bool WbmpReader::checkMagic(const uint8_t* bytes, int count) const {
  return count >= 2 && hasImageMagic(kFileTypeWbmp, bytes);
}

std::unique_ptr<BaseImage> WbmpReader::read(std::FILE* file) {
  if (file == nullptr) return nullptr;
  try {
    return readWbmp(file);
  } catch (const std::bad_alloc& error) {
    reportAllocationFailure(error);
    return nullptr;
  }
}

// Stops after the header, leaving the stream at the first row; width and height are set only on
// success.
int WbmpReader::readSize(std::FILE* file, int& width, int& height) {
  WbmpHeader header;
  if (file == nullptr || !readHeader(file, header)) return 0;
  width = static_cast<int>(header.width);
  height = static_cast<int>(header.height);
  return 1;
}

int WbmpWriter::write(const BaseImage* image, std::FILE* file, int, int) {
  if (image == nullptr || file == nullptr || !image->hasPixels()) return 0;
  try {
    return writeWbmp(*image, file);
  } catch (const std::bad_alloc& error) {
    reportAllocationFailure(error);
    return 0;
  }
}

}  // namespace orlix

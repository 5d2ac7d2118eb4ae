// EFRM layout (32-bit little-endian words; width, height and depth stored as
// 2n + 1; ds = stride x height, stride = ((width x bits + 31) / 32) x 4):
//   0  header: 10, 5, 2w+1, 2h+1, 2bits+1, pixel chunk offset 28, link chunk
//      offset 36+ds
//   28 pixel chunk: tag 7, size ds, the rows top first (8 bits: one index a
//      pixel; 1 bit: leftmost pixel in bit 7; padding bits and bytes set)
//   36+ds link chunk: tag 14, 1, colour chunk offset 48+ds
//   48+ds colour chunk: tag 7, size 4 x 2^bits, entries blue, green, red, 0
// Offsets count from the first byte of the header.
#include "image/formats/efrm.h"

#include <sys/types.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "image/color_image.h"
#include "image/gray_image.h"
#include "image/lut_image.h"
#include "image/palette_reduction.h"
#include "platform/byte_coding.h"

namespace orlix {

namespace {

constexpr uint32_t kMagic = 10;
constexpr uint32_t kVersion = 5;
constexpr uint32_t kPixelTag = 7;
constexpr uint32_t kLinkTag = 14;
constexpr uint32_t kLinkCount = 1;
constexpr uint32_t kColourTag = 7;

constexpr int kHeaderWords = 7;
constexpr int kHeaderSize = 4 * kHeaderWords;
constexpr int kChunkHeadSize = 8;  // tag and size
constexpr int kLinkChunkSize = 12;
constexpr int kPixelChunkOffset = kHeaderSize;
constexpr int kRowsOffset = kPixelChunkOffset + kChunkHeadSize;
static_assert(kHeaderSize == 28 && kRowsOffset == 36, "EFRM header layout");
static_assert(kLinkChunkSize + kChunkHeadSize == 20, "EFRM link and colour chunk heads");

constexpr int kMaxColours = 256;

int64_t strideOf(int64_t width, int bits) { return (width * bits + 31) / 32 * 4; }

// --- Writing ---

// What a picture becomes in the file: indices, depth and colour map.
struct EfrmPicture {
  int width = 0;
  int height = 0;
  int bits = 8;
  const uint8_t* indices = nullptr;  // width x height, rows top first
  std::vector<uint8_t> ownIndices;   // when the indices had to be made
  std::array<uint8_t, 3 * kMaxColours> rgb = {};  // colour map, red, green, blue
};

// Colours in order of first appearance, at most 256, looked up by a small
// open-addressing table (load below a quarter) so that pictures with many
// colours stay fast.
class ColourList {
 public:
  ColourList() { slots_.fill(kEmpty); }
  // The colour's position, adding it while there is room; -1 when the list
  // is full and the colour is not in it.
  int find(uint32_t colour) {
    uint32_t h = (colour * 2654435761u) >> (32 - kSlotBits);
    while (slots_[h] != kEmpty) {
      if (keys_[h] == colour) return slots_[h];
      h = (h + 1) & (kSlots - 1);
    }
    if (count_ >= kMaxColours) return -1;
    keys_[h] = colour;
    slots_[h] = static_cast<int16_t>(count_);
    colours_[static_cast<size_t>(count_)] = colour;
    return count_++;
  }
  int count() const { return count_; }
  uint32_t colour(int i) const { return colours_[static_cast<size_t>(i)]; }

 private:
  static constexpr int kSlotBits = 10;
  static constexpr int kSlots = 1 << kSlotBits;
  static constexpr int16_t kEmpty = -1;
  std::array<int16_t, kSlots> slots_;
  std::array<uint32_t, kSlots> keys_ = {};
  std::array<uint32_t, kMaxColours> colours_ = {};
  int count_ = 0;
};

// Grey and colour pictures: every pixel the position of its colour in the
// list of the first 256 distinct colours, 255 for a colour after those.
void listColours(const uint8_t* p0, const uint8_t* p1, const uint8_t* p2, EfrmPicture& out) {
  const int64_t n = static_cast<int64_t>(out.width) * out.height;
  out.ownIndices.resize(static_cast<size_t>(n));
  ColourList list;
  uint32_t last = 0xFFFFFFFFu;
  int lastIndex = 0;
  for (int64_t i = 0; i < n; ++i) {
    const uint32_t colour = (static_cast<uint32_t>(p0[i]) << 16) | (static_cast<uint32_t>(p1[i]) << 8) | p2[i];
    if (colour != last) {
      const int found = list.find(colour);
      lastIndex = found < 0 ? 255 : found;
      last = colour;
    }
    out.ownIndices[static_cast<size_t>(i)] = static_cast<uint8_t>(lastIndex);
  }
  out.indices = out.ownIndices.data();
  out.bits = list.count() <= 2 ? 1 : 8;
  for (int k = 0; k < list.count(); ++k) {
    const uint32_t c = list.colour(k);
    out.rgb[3 * k] = static_cast<uint8_t>(c >> 16);
    out.rgb[3 * k + 1] = static_cast<uint8_t>(c >> 8);
    out.rgb[3 * k + 2] = static_cast<uint8_t>(c);
  }
}

// Palette pictures keep their indices and export the entries up to the last
// one in use. One bit only when the table has at most two entries and no
// pixel holds a larger index (such an index shows black, as the zero map
// entries of an 8-bit file do).
void fromPalette(const LutImage& image, EfrmPicture& out) {
  const ColorTable& palette = image.palette();
  const int64_t n = static_cast<int64_t>(out.width) * out.height;
  out.indices = image.constData();
  std::array<int64_t, 256> counts = {};
  for (int64_t i = 0; i < n; ++i) ++counts[out.indices[i]];
  const int entries = std::min(palette.count(), kMaxColours);
  int used = 0;
  for (int v = entries; v > 0; --v) {
    if (counts[static_cast<size_t>(v - 1)] != 0) {
      used = v;
      break;
    }
  }
  for (int k = 0; k < used; ++k) {
    const ColorEntry& e = palette.entry(k);
    out.rgb[3 * k] = e.red;
    out.rgb[3 * k + 1] = e.green;
    out.rgb[3 * k + 2] = e.blue;
  }
  int largest = 0;
  for (int v = 255; v > 0; --v) {
    if (counts[static_cast<size_t>(v)] != 0) {
      largest = v;
      break;
    }
  }
  out.bits = entries <= 2 && largest <= 1 ? 1 : 8;
}

bool put32(std::FILE* file, uint32_t value) {
  unsigned char bytes[4];
  encodeFixed32(bytes, value);
  return writeBytes(file, bytes, 4);
}

bool putEfrm(std::FILE* file, const EfrmPicture& picture) {
  const int64_t stride = strideOf(picture.width, picture.bits);
  const int64_t dataSize = stride * picture.height;
  const int mapEntries = 1 << picture.bits;
  // Every offset is a 32-bit word.
  if (dataSize + kRowsOffset + kLinkChunkSize + kChunkHeadSize + 4 * mapEntries > 0xFFFFFFFFLL) {
    return false;
  }
  const auto ds = static_cast<uint32_t>(dataSize);
  const uint32_t header[] = {kMagic,
                             kVersion,
                             2 * static_cast<uint32_t>(picture.width) + 1,
                             2 * static_cast<uint32_t>(picture.height) + 1,
                             2 * static_cast<uint32_t>(picture.bits) + 1,
                             kPixelChunkOffset,
                             kRowsOffset + ds,
                             kPixelTag,
                             ds};
  for (uint32_t word : header) put32(file, word);

  std::vector<uint8_t> row(static_cast<size_t>(stride));
  for (int y = 0; y < picture.height; ++y) {
    const uint8_t* in = picture.indices + static_cast<int64_t>(y) * picture.width;
    std::fill(row.begin(), row.end(), 0xFF);
    if (picture.bits == 8) {
      std::memcpy(row.data(), in, static_cast<size_t>(picture.width));
    } else {
      for (int x = 0; x < picture.width; ++x) {
        if (in[x] == 0) row[static_cast<size_t>(x >> 3)] &= static_cast<uint8_t>(~(0x80 >> (x & 7)));
      }
    }
    std::fwrite(row.data(), 1, row.size(), file);
  }

  const uint32_t tail[] = {kLinkTag, kLinkCount, kRowsOffset + ds + kLinkChunkSize, kColourTag,
                           4 * static_cast<uint32_t>(mapEntries)};
  for (uint32_t word : tail) put32(file, word);
  std::vector<uint8_t> map(4 * static_cast<size_t>(mapEntries), 0);
  for (int k = 0; k < mapEntries && k < kMaxColours; ++k) {
    map[4 * static_cast<size_t>(k)] = picture.rgb[3 * static_cast<size_t>(k) + 2];
    map[4 * static_cast<size_t>(k) + 1] = picture.rgb[3 * static_cast<size_t>(k) + 1];
    map[4 * static_cast<size_t>(k) + 2] = picture.rgb[3 * static_cast<size_t>(k)];
  }
  std::fwrite(map.data(), 1, map.size(), file);
  return std::fflush(file) == 0 && !std::ferror(file);
}

int writeEfrm(const BaseImage& image, std::FILE* file, int quality) {
  EfrmPicture picture;
  picture.width = image.width();
  picture.height = image.height();
  std::unique_ptr<BaseImage> converted;
  switch (image.kind()) {
    case kKindGray: {
      const uint8_t* samples = image.constData();
      listColours(samples, samples, samples, picture);
      break;
    }
    case kKindColor: {
      const uint8_t *p0, *p1, *p2;
      planeData(static_cast<const ColorImage&>(image), p0, p1, p2);
      listColours(p0, p1, p2, picture);
      break;
    }
    case kKindLut:
    case kKindGif:
      fromPalette(static_cast<const LutImage&>(image), picture);
      break;
    default: {
      converted = convertImage(kKindLut, image);
      if (!converted || converted->kind() != kKindLut || !converted->hasPixels()) return 0;
      auto& lut = static_cast<LutImage&>(*converted);
      reducePalette(lut, (quality == -1 ? 90 : quality) / 100.0);
      picture.width = lut.width();
      picture.height = lut.height();
      fromPalette(lut, picture);
      break;
    }
  }
  if (picture.indices == nullptr) return 0;
  return putEfrm(file, picture) ? 1 : 0;
}

// --- Reading ---

bool get32s(std::FILE* file, uint32_t* words, int count) {
  unsigned char bytes[4 * 8];
  if (count > 8 || !readBytes(file, bytes, 4 * static_cast<size_t>(count))) return false;
  for (int i = 0; i < count; ++i) words[i] = decodeFixed32(bytes + 4 * i);
  return true;
}

// Seeks to base + offset; false unless `need` bytes follow there within the
// `total` bytes from base (total < 0: a stream of unknown length).
bool seekWithin(std::FILE* file, off_t base, int64_t total, uint32_t offset, int64_t need) {
  if (total >= 0 && static_cast<int64_t>(offset) + need > total) return false;
  return fseeko(file, base + static_cast<off_t>(offset), SEEK_SET) == 0;
}

// The rows of the pixel chunk as indices in plane 0; the largest index seen.
bool readRows(std::FILE* file, int width, int height, int bits, uint8_t* out, int& largest) {
  const int64_t stride = strideOf(width, bits);
  std::vector<uint8_t> row(static_cast<size_t>(stride));
  largest = 0;
  for (int y = 0; y < height; ++y) {
    if (!readBytes(file, row.data(), row.size())) return false;
    uint8_t* dst = out + static_cast<int64_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      int v;
      if (bits == 8) {
        v = row[static_cast<size_t>(x)];
      } else if (bits == 4) {
        const uint8_t b = row[static_cast<size_t>(x >> 1)];
        v = (x & 1) ? (b & 0x0F) : (b >> 4);
      } else {
        v = (row[static_cast<size_t>(x >> 3)] >> (7 - (x & 7))) & 1;
      }
      dst[x] = static_cast<uint8_t>(v);
      largest = std::max(largest, v);
    }
  }
  return true;
}

std::unique_ptr<BaseImage> readEfrm(std::FILE* file) {
  const off_t base = ftello(file);
  if (base < 0) return nullptr;
  const int64_t total = remainingStreamBytes(file);
  uint32_t header[kHeaderWords];
  if (!get32s(file, header, kHeaderWords)) return nullptr;
  const int64_t width = header[2] >> 1;
  const int64_t height = header[3] >> 1;
  const int bits = static_cast<int>(header[4] >> 1);
  if (bits != 1 && bits != 4 && bits != 8) return nullptr;
  if (!imageSizeFits(width, height)) return nullptr;
  const int64_t dataSize = strideOf(width, bits) * height;

  uint32_t chunk[2];
  if (!seekWithin(file, base, total, header[5], kChunkHeadSize + dataSize) || !get32s(file, chunk, 2) ||
      chunk[1] < dataSize) {
    return nullptr;
  }
  auto image = std::make_unique<ColorImage>(static_cast<int>(width), static_cast<int>(height));
  if (!image->hasPixels()) return nullptr;
  uint8_t *p0, *p1, *p2;
  planeDataWritable(*image, p0, p1, p2);
  int largest = 0;
  if (!readRows(file, static_cast<int>(width), static_cast<int>(height), bits, p0, largest)) {
    return nullptr;
  }

  uint32_t link[3];
  if (!seekWithin(file, base, total, header[6], kLinkChunkSize) || !get32s(file, link, 3)) return nullptr;
  if (!seekWithin(file, base, total, link[2], kChunkHeadSize) || !get32s(file, chunk, 2)) return nullptr;
  const int64_t entries = chunk[1] / 4;
  if (entries > kMaxColours || largest >= entries) return nullptr;
  uint8_t map[4 * kMaxColours];
  if (!readBytes(file, map, 4 * static_cast<size_t>(entries))) return nullptr;

  const int64_t n = width * height;
  for (int64_t i = 0; i < n; ++i) {
    const uint8_t* entry = map + 4 * p0[i];
    p2[i] = entry[0];
    p1[i] = entry[1];
    p0[i] = entry[2];
  }
  return image;
}

}  // namespace

bool EfrmReader::checkMagic(const uint8_t* bytes, int count) const {
  return bytes != nullptr && count >= 2 && bytes[0] == 0x0A && bytes[1] == 0x00;
}

int EfrmReader::readSize(std::FILE* file, int& width, int& height) {
  uint32_t words[4];
  if (file == nullptr || !get32s(file, words, 4)) return 0;
  width = static_cast<int>(words[2] >> 1);
  height = static_cast<int>(words[3] >> 1);
  return 1;
}

std::unique_ptr<BaseImage> EfrmReader::read(std::FILE* file) {
  if (file == nullptr) return nullptr;
  try {
    return readEfrm(file);
  } catch (const std::bad_alloc& error) {
    reportAllocationFailure(error);
    return nullptr;
  }
}

int EfrmWriter::write(const BaseImage* image, std::FILE* file, int quality, int) {
  if (image == nullptr || file == nullptr || !image->hasPixels()) return 0;
  try {
    return writeEfrm(*image, file, quality);
  } catch (const std::bad_alloc& error) {
    reportAllocationFailure(error);
    return 0;
  }
}

}  // namespace orlix

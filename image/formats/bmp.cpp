// BMP files: a 14-byte file header ("BM", file size, reserved, data offset),
// an information header of at least 40 bytes (size, width, height, planes,
// bits per pixel, compression, image size, two resolutions, colours used and
// important), the colour table right after the information header (blue,
// green, red, 0 per entry) and the pixel rows from the bottom row up, each
// padded to a multiple of four bytes. All offsets count from the first byte
// of the file, so a bitmap embedded in a larger stream reads the same.
#include "image/formats/bmp.h"

#include <sys/types.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <unordered_map>
#include <vector>

#include "image/color_image.h"
#include "image/color_table.h"
#include "image/gray_image.h"
#include "image/lut_image.h"
#include "image/palette_reduction.h"
#include "platform/byte_coding.h"

namespace orlix {

namespace {

constexpr int kFileHeaderSize = 14;
constexpr int kInfoHeaderSize = 40;
constexpr int kHeaderSize = 54;
static_assert(kFileHeaderSize + kInfoHeaderSize == kHeaderSize);
// readSize reads the signature and the fields up to the height.
constexpr int kSizePrefix = 26;
constexpr int kPaletteEntrySize = 4;
constexpr int kMaxPaletteEntries = 256;
constexpr uint32_t kPixelsPerMetre = 7655;  // written in both directions

constexpr uint32_t kCompressionNone = 0;
constexpr uint32_t kCompressionRle8 = 1;
constexpr uint32_t kCompressionRle4 = 2;
constexpr uint32_t kCompressionBitFields = 3;

struct BmpHeader {
  uint32_t fileSize = 0;
  uint32_t reserved = 0;
  uint32_t dataOffset = 0;
  uint32_t infoSize = 0;
  int32_t width = 0;
  int32_t height = 0;
  uint16_t planes = 0;
  uint16_t bitsPerPixel = 0;
  uint32_t compression = 0;
  uint32_t imageSize = 0;
  int32_t xPixelsPerMetre = 0;
  int32_t yPixelsPerMetre = 0;
  uint32_t colorsUsed = 0;
  uint32_t colorsImportant = 0;

  void decode(const unsigned char* b) {
    fileSize = decodeFixed32(b + 2);
    reserved = decodeFixed32(b + 6);
    dataOffset = decodeFixed32(b + 10);
    infoSize = decodeFixed32(b + 14);
    width = decodeInt32(b + 18);
    height = decodeInt32(b + 22);
    planes = decodeFixed16(b + 26);
    bitsPerPixel = decodeFixed16(b + 28);
    compression = decodeFixed32(b + 30);
    imageSize = decodeFixed32(b + 34);
    xPixelsPerMetre = decodeInt32(b + 38);
    yPixelsPerMetre = decodeInt32(b + 42);
    colorsUsed = decodeFixed32(b + 46);
    colorsImportant = decodeFixed32(b + 50);
  }

  void encode(unsigned char* b) const {
    b[0] = 'B';
    b[1] = 'M';
    encodeFixed32(b + 2, fileSize);
    encodeFixed32(b + 6, reserved);
    encodeFixed32(b + 10, dataOffset);
    encodeFixed32(b + 14, infoSize);
    encodeInt32(b + 18, width);
    encodeInt32(b + 22, height);
    encodeFixed16(b + 26, planes);
    encodeFixed16(b + 28, bitsPerPixel);
    encodeFixed32(b + 30, compression);
    encodeFixed32(b + 34, imageSize);
    encodeInt32(b + 38, xPixelsPerMetre);
    encodeInt32(b + 42, yPixelsPerMetre);
    encodeFixed32(b + 46, colorsUsed);
    encodeFixed32(b + 50, colorsImportant);
  }
};

// Bytes of one stored row, padded to a multiple of four.
int64_t rowStride(int64_t width, int bits) { return ((width * bits + 31) / 32) * 4; }

// --- Reading ---

// The colour table as three arrays; indices at or beyond `entries` have no colour.
struct Palette {
  int entries = 0;
  uint8_t red[kMaxPaletteEntries] = {};
  uint8_t green[kMaxPaletteEntries] = {};
  uint8_t blue[kMaxPaletteEntries] = {};
};

bool skipBytes(std::FILE* file, int64_t count) {
  if (count <= 0) return true;
  if (fseeko(file, static_cast<off_t>(count), SEEK_CUR) == 0) return true;
  unsigned char scratch[4096];
  while (count > 0) {
    const size_t n = static_cast<size_t>(std::min<int64_t>(count, sizeof scratch));
    if (!readBytes(file, scratch, n)) return false;
    count -= static_cast<int64_t>(n);
  }
  return true;
}

bool readPalette(std::FILE* file, int entries, Palette& palette) {
  unsigned char bytes[kMaxPaletteEntries * kPaletteEntrySize];
  const size_t n = static_cast<size_t>(entries) * kPaletteEntrySize;
  if (!readBytes(file, bytes, n)) return false;
  palette.entries = entries;
  for (int i = 0; i < entries; ++i) {
    palette.blue[i] = bytes[i * kPaletteEntrySize];
    palette.green[i] = bytes[i * kPaletteEntrySize + 1];
    palette.red[i] = bytes[i * kPaletteEntrySize + 2];
  }
  return true;
}

// Palette depths store indices into `indices` (top row first); every index
// the file holds must have a colour.
bool readPaletteRows(std::FILE* file, const BmpHeader& h, GrayImage& indices) {
  const int bits = h.bitsPerPixel;
  const size_t stride = static_cast<size_t>(rowStride(h.width, bits));
  std::vector<uint8_t> row(stride);
  for (int y = h.height - 1; y >= 0; --y) {
    if (!readBytes(file, row.data(), stride)) return false;
    uint8_t* out = indices.pixel(0, y);
    for (int x = 0; x < h.width; ++x) {
      switch (bits) {
        case 8:
          out[x] = row[static_cast<size_t>(x)];
          break;
        case 4:
          out[x] =
              static_cast<uint8_t>((row[static_cast<size_t>(x) >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F);
          break;
        default:
          out[x] = static_cast<uint8_t>((row[static_cast<size_t>(x) >> 3] >> (7 - (x & 7))) & 1);
          break;
      }
    }
  }
  return true;
}

// Run-length data (RLE8 or RLE4) from the bottom row up. Runs and literal
// pixels that fall outside the picture are dropped; pixels no code reaches
// keep index 0. The data must reach the end-of-bitmap code or, failing that,
// have closed every row, and every index stored must have a colour. Without
// `indices` the data is only checked, so that a damaged file is refused
// before the picture's memory is taken.
bool readRunLengthRows(std::FILE* file, const BmpHeader& h, int entries, GrayImage* indices) {
  const bool fourBits = h.compression == kCompressionRle4;
  const int64_t width = h.width;
  const int64_t height = h.height;
  int64_t x = 0;
  int64_t y = 0;  // rows counted from the bottom
  bool colours = true;
  auto put = [&](int64_t at, int value) {
    if (at < 0 || at >= width || y < 0 || y >= height) return;
    if (value >= entries) colours = false;
    if (indices != nullptr) {
      *indices->pixel(static_cast<int>(at), static_cast<int>(height - 1 - y)) =
          static_cast<uint8_t>(value);
    }
  };
  for (;;) {
    const int count = std::getc(file);
    const int value = std::getc(file);
    if (count == EOF || value == EOF) return colours && y >= height;
    if (count > 0) {
      for (int k = 0; k < count; ++k) {
        const int v = fourBits ? ((k & 1) ? (value & 0x0F) : (value >> 4)) : value;
        put(x + k, v);
      }
      x += count;
      continue;
    }
    switch (value) {
      case 0:  // end of line
        x = 0;
        ++y;
        break;
      case 1:  // end of bitmap
        return colours;
      case 2: {  // delta
        const int dx = std::getc(file);
        const int dy = std::getc(file);
        if (dx == EOF || dy == EOF) return false;
        x += dx;
        y += dy;
        break;
      }
      default: {  // literal run of `value` pixels
        const int n = value;
        if (fourBits) {
          const int bytes = (n + 1) / 2;
          for (int k = 0; k < bytes; ++k) {
            const int c = std::getc(file);
            if (c == EOF) return false;
            put(x + 2 * k, c >> 4);
            if (2 * k + 1 < n) put(x + 2 * k + 1, c & 0x0F);
          }
          if (n % 4 == 1 || n % 4 == 2) {
            if (std::getc(file) == EOF) return false;
          }
        } else {
          for (int k = 0; k < n; ++k) {
            const int c = std::getc(file);
            if (c == EOF) return false;
            put(x + k, c);
          }
          if (n % 2 == 1 && std::getc(file) == EOF) return false;
        }
        x += n;
        break;
      }
    }
  }
}

std::unique_ptr<ColorImage> colorsOfIndices(const GrayImage& indices, const Palette& palette) {
  const uint8_t* src = indices.constData();
  const int n = indices.size();
  for (int i = 0; i < n; ++i) {
    if (src[i] >= palette.entries) return nullptr;
  }
  auto image = std::make_unique<ColorImage>(indices.width(), indices.height());
  if (!image->hasPixels()) return nullptr;
  uint8_t* r = image->plane(0).data();
  uint8_t* g = image->plane(1).data();
  uint8_t* b = image->plane(2).data();
  for (int i = 0; i < n; ++i) {
    r[i] = palette.red[src[i]];
    g[i] = palette.green[src[i]];
    b[i] = palette.blue[src[i]];
  }
  return image;
}

// 16 bits: five bits each of blue, green and red (from the low end), each
// widened to the middle of its eight-bit step; 24 bits: blue, green, red.
bool readTrueColorRows(std::FILE* file, const BmpHeader& h, ColorImage& image) {
  const int bytesPerPixel = h.bitsPerPixel / 8;
  const size_t stride = static_cast<size_t>(rowStride(h.width, h.bitsPerPixel));
  std::vector<uint8_t> row(stride);
  for (int y = h.height - 1; y >= 0; --y) {
    if (!readBytes(file, row.data(), stride)) return false;
    uint8_t* r = image.plane(0).pixel(0, y);
    uint8_t* g = image.plane(1).pixel(0, y);
    uint8_t* b = image.plane(2).pixel(0, y);
    for (int x = 0; x < h.width; ++x) {
      const uint8_t* p = row.data() + static_cast<size_t>(x) * bytesPerPixel;
      if (bytesPerPixel == 2) {
        const uint16_t w = decodeFixed16(p);
        b[x] = static_cast<uint8_t>(((w & 0x1F) << 3) | 4);
        g[x] = static_cast<uint8_t>((((w >> 5) & 0x1F) << 3) | 4);
        r[x] = static_cast<uint8_t>((((w >> 10) & 0x1F) << 3) | 4);
      } else {
        b[x] = p[0];
        g[x] = p[1];
        r[x] = p[2];
      }
    }
  }
  return true;
}

bool readHeader(std::FILE* file, BmpHeader& h) {
  unsigned char bytes[kHeaderSize];
  if (!readBytes(file, bytes, sizeof bytes)) return false;
  if (bytes[0] != 'B' || bytes[1] != 'M') return false;
  h.decode(bytes);
  return true;
}

// The depths and compressions this reader decodes.
bool supportedEncoding(const BmpHeader& h) {
  switch (h.bitsPerPixel) {
    case 1:
      return h.compression == kCompressionNone;
    case 4:
      return h.compression == kCompressionNone || h.compression == kCompressionRle4;
    case 8:
      return h.compression == kCompressionNone || h.compression == kCompressionRle8;
    case 16:
      return h.compression == kCompressionNone || h.compression == kCompressionBitFields;
    case 24:
      return h.compression == kCompressionNone;
    default:
      return false;
  }
}

std::unique_ptr<BaseImage> readBmp(std::FILE* file) {
  const int64_t available = remainingStreamBytes(file);  // -1: cannot tell
  BmpHeader h;
  if (!readHeader(file, h)) return nullptr;
  if (!supportedEncoding(h) || h.infoSize < kInfoHeaderSize) return nullptr;
  // A negative height (rows stored top-down) is not read.
  if (h.width <= 0 || h.height <= 0 || !imageSizeFits(h.width, h.height)) return nullptr;

  const int bits = h.bitsPerPixel;
  int entries = 0;
  if (bits <= 8) {
    entries = 1 << bits;
    if (h.colorsUsed > 0 && h.colorsUsed < static_cast<uint32_t>(entries)) {
      entries = static_cast<int>(h.colorsUsed);
    }
  }
  const int64_t paletteStart = int64_t{kFileHeaderSize} + h.infoSize;
  const int64_t pixelsStart = paletteStart + int64_t{entries} * kPaletteEntrySize;
  if (pixelsStart > h.dataOffset) return nullptr;
  const bool runLength = bits <= 8 && h.compression != kCompressionNone;
  const int64_t pixelBytes = runLength ? 0 : rowStride(h.width, bits) * h.height;
  if (available >= 0 && int64_t{h.dataOffset} + pixelBytes > available) return nullptr;

  if (!skipBytes(file, paletteStart - kHeaderSize)) return nullptr;
  Palette palette;
  if (entries > 0 && !readPalette(file, entries, palette)) return nullptr;
  if (!skipBytes(file, int64_t{h.dataOffset} - pixelsStart)) return nullptr;

  if (bits > 8) {
    auto image = std::make_unique<ColorImage>(h.width, h.height);
    if (!image->hasPixels() || !readTrueColorRows(file, h, *image)) return nullptr;
    return image;
  }
  if (runLength) {
    // A first pass checks the codes; a stream that cannot seek back is
    // decoded in one pass.
    const off_t data = ftello(file);
    if (data >= 0) {
      if (!readRunLengthRows(file, h, entries, nullptr)) return nullptr;
      if (fseeko(file, data, SEEK_SET) != 0) return nullptr;
    }
  }
  GrayImage indices(h.width, h.height, 0);
  if (!indices.hasPixels()) return nullptr;
  const bool read =
      runLength ? readRunLengthRows(file, h, entries, &indices) : readPaletteRows(file, h, indices);
  if (!read) return nullptr;
  return colorsOfIndices(indices, palette);
}

// --- Writing ---

// The picture as the file will hold it: a palette depth with its colours
// and one index per pixel (top row first), or 24 bits from three planes.
struct BmpPicture {
  int width = 0;
  int height = 0;
  int bits = 24;
  std::vector<uint8_t> paletteRgb;  // red, green, blue per entry, most used first
  std::vector<uint8_t> indices;     // width x height
  const ColorImage* planes = nullptr;
};

int depthForColours(int count) {
  if (count <= 2) return 1;
  if (count <= 16) return 4;
  return 8;
}

// Exchange sort by pixel count, largest first: every later position whose
// count is greater than the count at the current position is swapped with it.
// Returns the new position of every entry.
std::vector<int> rankByCount(const std::vector<int64_t>& counts, std::vector<int>& order) {
  const size_t n = counts.size();
  order.resize(n);
  for (size_t i = 0; i < n; ++i) order[i] = static_cast<int>(i);
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = i + 1; j < n; ++j) {
      if (counts[static_cast<size_t>(order[j])] > counts[static_cast<size_t>(order[i])]) {
        std::swap(order[i], order[j]);
      }
    }
  }
  std::vector<int> position(n);
  for (size_t p = 0; p < n; ++p) position[static_cast<size_t>(order[p])] = static_cast<int>(p);
  return position;
}

// Orders the picture's colours (rgb per entry, counts per entry) by
// frequency and renumbers the indices.
void orderPalette(BmpPicture& picture, const std::vector<uint8_t>& rgb,
                  const std::vector<int64_t>& counts) {
  std::vector<int> order;
  const std::vector<int> position = rankByCount(counts, order);
  picture.paletteRgb.resize(rgb.size());
  for (size_t p = 0; p < order.size(); ++p) {
    const size_t from = static_cast<size_t>(order[p]) * 3;
    std::copy(rgb.begin() + static_cast<std::ptrdiff_t>(from),
              rgb.begin() + static_cast<std::ptrdiff_t>(from + 3),
              picture.paletteRgb.begin() + static_cast<std::ptrdiff_t>(p * 3));
  }
  for (uint8_t& v : picture.indices) v = static_cast<uint8_t>(position[v]);
}

void describeGray(const GrayImage& image, BmpPicture& picture) {
  const uint8_t* src = image.constData();
  const size_t n = static_cast<size_t>(image.size());
  picture.indices.assign(src, src + n);
  std::vector<int64_t> counts(256, 0);
  for (size_t i = 0; i < n; ++i) ++counts[src[i]];
  std::vector<uint8_t> rgb(256 * 3);
  int used = 0;
  for (int v = 0; v < 256; ++v) {
    rgb[static_cast<size_t>(v) * 3] = rgb[static_cast<size_t>(v) * 3 + 1] =
        rgb[static_cast<size_t>(v) * 3 + 2] = static_cast<uint8_t>(v);
    if (counts[static_cast<size_t>(v)] > 0) ++used;
  }
  picture.bits = depthForColours(used);
  orderPalette(picture, rgb, counts);
}

void describeColor(const ColorImage& image, BmpPicture& picture) {
  const uint8_t* r = image.plane(0).constData();
  const uint8_t* g = image.plane(1).constData();
  const uint8_t* b = image.plane(2).constData();
  const size_t n = static_cast<size_t>(image.size());
  std::unordered_map<uint32_t, int> known;
  std::vector<uint8_t> rgb;
  std::vector<int64_t> counts;
  picture.indices.resize(n);
  uint32_t lastColour = 0;
  int lastIndex = -1;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t colour = (uint32_t{r[i]} << 16) | (uint32_t{g[i]} << 8) | b[i];
    int index = lastIndex;
    if (index < 0 || colour != lastColour) {
      auto found = known.find(colour);
      if (found == known.end()) {
        if (known.size() == kMaxPaletteEntries) {
          // The 257th colour: the planes are written as they are.
          picture.indices.clear();
          picture.bits = 24;
          picture.planes = &image;
          return;
        }
        index = static_cast<int>(known.size());
        known.emplace(colour, index);
        rgb.insert(rgb.end(), {r[i], g[i], b[i]});
        counts.push_back(0);
      } else {
        index = found->second;
      }
      lastColour = colour;
      lastIndex = index;
    }
    picture.indices[i] = static_cast<uint8_t>(index);
    ++counts[static_cast<size_t>(index)];
  }
  picture.bits = depthForColours(static_cast<int>(counts.size()));
  orderPalette(picture, rgb, counts);
}

// A palette picture keeps its colours: entries up to the last one a pixel
// uses, an index without a colour of its own showing black.
void describePalette(const LutImage& image, BmpPicture& picture) {
  const uint8_t* src = image.constData();
  const size_t n = static_cast<size_t>(image.size());
  picture.indices.assign(src, src + n);
  std::vector<int64_t> counts(256, 0);
  int used = 0;
  for (size_t i = 0; i < n; ++i) {
    ++counts[src[i]];
    used = std::max(used, src[i] + 1);
  }
  counts.resize(static_cast<size_t>(used));
  std::vector<uint8_t> rgb(static_cast<size_t>(used) * 3, 0);
  const ColorTable& table = image.palette();
  for (int v = 0; v < used; ++v) {
    if (!table.isValid(v)) continue;
    const ColorEntry& e = table.entry(v);
    rgb[static_cast<size_t>(v) * 3] = e.red;
    rgb[static_cast<size_t>(v) * 3 + 1] = e.green;
    rgb[static_cast<size_t>(v) * 3 + 2] = e.blue;
  }
  picture.bits = depthForColours(used);
  orderPalette(picture, rgb, counts);
}

int writePicture(const BmpPicture& picture, std::FILE* file) {
  const int bits = picture.bits;
  const int paletteEntries = bits == 24 ? 0 : 1 << bits;
  const int64_t stride = rowStride(picture.width, bits);
  const int64_t imageSize = stride * picture.height;
  const int64_t dataOffset = kHeaderSize + int64_t{paletteEntries} * kPaletteEntrySize;
  if (dataOffset + imageSize > UINT32_MAX) return 0;

  BmpHeader h;
  h.fileSize = static_cast<uint32_t>(dataOffset + imageSize);
  h.dataOffset = static_cast<uint32_t>(dataOffset);
  h.infoSize = kInfoHeaderSize;
  h.width = picture.width;
  h.height = picture.height;
  h.planes = 1;
  h.bitsPerPixel = static_cast<uint16_t>(bits);
  h.compression = kCompressionNone;
  h.imageSize = static_cast<uint32_t>(imageSize);
  h.xPixelsPerMetre = kPixelsPerMetre;
  h.yPixelsPerMetre = kPixelsPerMetre;
  std::vector<unsigned char> head(static_cast<size_t>(dataOffset), 0);
  h.encode(head.data());
  const size_t colours = picture.paletteRgb.size() / 3;
  for (size_t i = 0; i < colours && i < static_cast<size_t>(paletteEntries); ++i) {
    unsigned char* entry = head.data() + kHeaderSize + i * kPaletteEntrySize;
    entry[0] = picture.paletteRgb[i * 3 + 2];
    entry[1] = picture.paletteRgb[i * 3 + 1];
    entry[2] = picture.paletteRgb[i * 3];
  }
  if (!writeBytes(file, head.data(), head.size())) return 0;

  std::vector<unsigned char> row(static_cast<size_t>(stride));
  const int width = picture.width;
  for (int y = picture.height - 1; y >= 0; --y) {
    std::fill(row.begin(), row.end(), 0);
    if (bits == 24) {
      const uint8_t* r = picture.planes->plane(0).constPixel(0, y);
      const uint8_t* g = picture.planes->plane(1).constPixel(0, y);
      const uint8_t* b = picture.planes->plane(2).constPixel(0, y);
      for (int x = 0; x < width; ++x) {
        row[static_cast<size_t>(x) * 3] = b[x];
        row[static_cast<size_t>(x) * 3 + 1] = g[x];
        row[static_cast<size_t>(x) * 3 + 2] = r[x];
      }
    } else {
      const uint8_t* in = picture.indices.data() + static_cast<size_t>(y) * width;
      for (int x = 0; x < width; ++x) {
        const size_t at = static_cast<size_t>(x);
        switch (bits) {
          case 8:
            row[at] = in[x];
            break;
          case 4:
            row[at >> 1] |= static_cast<unsigned char>(in[x] << ((x & 1) ? 0 : 4));
            break;
          default:
            row[at >> 3] |= static_cast<unsigned char>((in[x] & 1) << (7 - (x & 7)));
            break;
        }
      }
    }
    if (!writeBytes(file, row.data(), row.size())) return 0;
  }
  return std::fflush(file) == 0 ? 1 : 0;
}

int writeBmp(const BaseImage& image, std::FILE* file, int quality) {
  std::unique_ptr<BaseImage> converted;
  const BaseImage* source = &image;
  BmpPicture picture;
  switch (image.kind()) {
    case kKindGray:
    case kKindColor:
    case kKindLut:
    case kKindGif:
      break;
    default: {
      converted = convertImage(kKindLut, image);
      if (!converted || converted->kind() != kKindLut) return 0;
      const double fraction = quality == -1 ? 0.9 : quality / 100.0;
      reducePalette(static_cast<LutImage&>(*converted), fraction);
      source = converted.get();
      break;
    }
  }
  if (!source->hasPixels() || source->constData() == nullptr) return 0;
  picture.width = source->width();
  picture.height = source->height();
  switch (source->kind()) {
    case kKindGray:
      describeGray(static_cast<const GrayImage&>(*source), picture);
      break;
    case kKindColor:
      describeColor(static_cast<const ColorImage&>(*source), picture);
      break;
    default:
      describePalette(static_cast<const LutImage&>(*source), picture);
      break;
  }
  return writePicture(picture, file);
}

}  // namespace

bool BmpReader::checkMagic(const uint8_t* bytes, int count) const {
  return count >= 2 && bytes[0] == 'B' && bytes[1] == 'M';
}

std::unique_ptr<BaseImage> BmpReader::read(std::FILE* file) {
  if (file == nullptr) return nullptr;
  try {
    return readBmp(file);
  } catch (const std::bad_alloc& error) {
    reportAllocationFailure(error);
    return nullptr;
  }
}

int BmpReader::readSize(std::FILE* file, int& width, int& height) {
  unsigned char bytes[kSizePrefix];
  if (file == nullptr || !readBytes(file, bytes, sizeof bytes)) return 0;
  if (!checkMagic(bytes, 2)) return 0;
  width = decodeInt32(bytes + 18);
  height = decodeInt32(bytes + 22);
  return 1;
}

int BmpWriter::write(const BaseImage* image, std::FILE* file, int quality, int) {
  if (image == nullptr || file == nullptr) return 0;
  try {
    return writeBmp(*image, file, quality);
  } catch (const std::bad_alloc& error) {
    reportAllocationFailure(error);
    return 0;
  }
}

}  // namespace orlix

// TIFF reading and writing through libtiff. libtiff works on the caller's
// stream through our own I/O procedures: it never owns the descriptor, so it
// can neither close the caller's file nor get out of step with the stream's
// buffer. Errors and warnings go to libtiff's default handlers.
#include "image/formats/tiff.h"

#include <sys/types.h>
#include <tiffio.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "image/color_image.h"
#include "image/gray_image.h"

namespace orlix {

namespace {

// The caller's stream and where the TIFF begins in it: the file's offsets
// are counted from there, so a TIFF can follow other data in the stream as
// every other format can. `end` is the furthest byte written.
struct TiffStream {
  std::FILE* file = nullptr;
  off_t base = 0;
  off_t end = 0;
};

TiffStream& streamOf(thandle_t handle) { return *static_cast<TiffStream*>(handle); }

tmsize_t readProc(thandle_t handle, void* buffer, tmsize_t size) {
  if (size <= 0) return 0;
  return static_cast<tmsize_t>(std::fread(buffer, 1, static_cast<size_t>(size), streamOf(handle).file));
}

tmsize_t writeProc(thandle_t handle, void* buffer, tmsize_t size) {
  if (size <= 0) return 0;
  TiffStream& stream = streamOf(handle);
  const size_t written = std::fwrite(buffer, 1, static_cast<size_t>(size), stream.file);
  const off_t at = ftello(stream.file);
  if (at > stream.end) stream.end = at;
  return static_cast<tmsize_t>(written);
}

toff_t seekProc(thandle_t handle, toff_t offset, int whence) {
  TiffStream& stream = streamOf(handle);
  off_t target = static_cast<off_t>(offset);
  if (whence == SEEK_SET) {
    if (target < 0 || target > std::numeric_limits<off_t>::max() - stream.base) return static_cast<toff_t>(-1);
    target += stream.base;
  }
  if (fseeko(stream.file, target, whence) != 0) return static_cast<toff_t>(-1);
  const off_t at = ftello(stream.file);
  return at < stream.base ? static_cast<toff_t>(-1) : static_cast<toff_t>(at - stream.base);
}

// The stream belongs to the caller, who closes it.
int closeProc(thandle_t) { return 0; }

toff_t sizeProc(thandle_t handle) {
  const TiffStream& stream = streamOf(handle);
  std::FILE* file = stream.file;
  const off_t at = ftello(file);
  if (at < 0 || fseeko(file, 0, SEEK_END) != 0) return 0;
  const off_t end = ftello(file);
  fseeko(file, at, SEEK_SET);
  return end < stream.base ? 0 : static_cast<toff_t>(end - stream.base);
}

int mapProc(thandle_t, void**, toff_t*) { return 0; }
void unmapProc(thandle_t, void*, toff_t) {}

struct TiffCloser {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// A TIFF starts at the stream's position, which `stream` keeps as its base;
// stream must outlive the handle. name only labels libtiff's messages; "rm"
// reads without memory mapping.
TiffHandle openOnStream(std::FILE* file, TiffStream& stream, const char* name, const char* mode) {
  stream.file = file;
  stream.base = ftello(file);
  if (stream.base < 0) return nullptr;
  stream.end = stream.base;
  return TiffHandle(TIFFClientOpen(name, mode, static_cast<thandle_t>(&stream), &readProc, &writeProc,
                                   &seekProc, &closeProc, &sizeProc, &mapProc, &unmapProc));
}

struct TiffLayout {
  uint32_t width = 0;
  uint32_t length = 0;
  uint16_t bits = 1;
  uint16_t samples = 1;
  uint16_t photometric = 0;
  uint16_t planar = PLANARCONFIG_CONTIG;
};

bool readLayout(TIFF* tif, TiffLayout& layout) {
  return TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &layout.bits) == 1 &&
         TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &layout.samples) == 1 &&
         TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &layout.photometric) == 1 &&
         TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &layout.width) == 1 &&
         TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &layout.length) == 1 &&
         TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &layout.planar) == 1;
}

// Value i of a row of `bits`-bit values packed from the most significant bit.
inline unsigned valueAt(const uint8_t* row, size_t i, unsigned bits) {
  if (bits == 8) return row[i];
  const size_t bit = i * bits;
  // Two bytes cover any value of up to 8 bits; the row buffer has a spare byte.
  const unsigned pair = (static_cast<unsigned>(row[bit >> 3]) << 8) | row[(bit >> 3) + 1];
  return (pair >> (16 - bits - (bit & 7))) & ((1u << bits) - 1);
}

std::unique_ptr<BaseImage> readTiff(std::FILE* file) {
  TiffStream stream;
  TiffHandle tif = openOnStream(file, stream, "image.tif", "rm");
  if (!tif) return nullptr;
  TiffLayout layout;
  if (!readLayout(tif.get(), layout)) return nullptr;
  // Samples are stored as bytes, unscaled: deeper samples do not fit.
  if (layout.bits < 1 || layout.bits > 8 || layout.samples < 1) return nullptr;
  if (layout.planar != PLANARCONFIG_CONTIG && layout.samples > 1) return nullptr;
  const uint16_t photometric = layout.photometric;
  const bool gray = photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK;
  if (!gray && photometric != PHOTOMETRIC_RGB && photometric != PHOTOMETRIC_PALETTE) return nullptr;
  if (photometric == PHOTOMETRIC_RGB && layout.samples < 3) return nullptr;
  if (!imageSizeFits(layout.width, layout.length)) return nullptr;

  const unsigned bits = layout.bits;
  const unsigned maxValue = (1u << bits) - 1;
  // The palette's 16-bit entries carry the colour in their high byte; files
  // written with 8-bit values in the low byte are recognised by every entry
  // being below 256.
  uint8_t paletteRgb[3][256] = {};
  if (photometric == PHOTOMETRIC_PALETTE) {
    uint16_t* map[3] = {nullptr, nullptr, nullptr};
    if (TIFFGetField(tif.get(), TIFFTAG_COLORMAP, &map[0], &map[1], &map[2]) != 1 ||
        map[0] == nullptr || map[1] == nullptr || map[2] == nullptr) {
      return nullptr;
    }
    const unsigned entries = 1u << bits;
    bool eightBit = true;
    for (int k = 0; k < 3; ++k) {
      for (unsigned i = 0; i < entries; ++i) eightBit = eightBit && map[k][i] < 256;
    }
    for (int k = 0; k < 3; ++k) {
      for (unsigned i = 0; i < entries; ++i) {
        paletteRgb[k][i] = static_cast<uint8_t>(eightBit ? map[k][i] : map[k][i] >> 8);
      }
    }
  }

  const int width = static_cast<int>(layout.width);
  const int height = static_cast<int>(layout.length);
  const size_t samples = layout.samples;
  const uint64_t needed = (static_cast<uint64_t>(bits) * layout.width * samples + 7) / 8;
  const tmsize_t scanline = TIFFScanlineSize(tif.get());
  if (scanline <= 0) return nullptr;
  const size_t rowBytes =
      needed > static_cast<uint64_t>(scanline) ? needed : static_cast<size_t>(scanline);
  std::vector<uint8_t> row(rowBytes + 1, 0);

  std::unique_ptr<BaseImage> image;
  uint8_t* planes[3] = {nullptr, nullptr, nullptr};
  if (gray) {
    auto g = std::make_unique<GrayImage>(width, height);
    planes[0] = g->data();
    image = std::move(g);
  } else {
    auto c = std::make_unique<ColorImage>(width, height);
    planeDataWritable(*c, planes[0], planes[1], planes[2]);
    image = std::move(c);
  }
  if (!image->hasPixels()) return nullptr;

  const size_t w = layout.width;
  for (int y = 0; y < height; ++y) {
    if (TIFFReadScanline(tif.get(), row.data(), static_cast<uint32_t>(y), 0) < 0) return nullptr;
    const size_t at = static_cast<size_t>(y) * w;
    const uint8_t* in = row.data();
    switch (photometric) {
      case PHOTOMETRIC_MINISWHITE:
        for (size_t x = 0; x < w; ++x) {
          planes[0][at + x] = static_cast<uint8_t>(maxValue - valueAt(in, x * samples, bits));
        }
        break;
      case PHOTOMETRIC_MINISBLACK:
        for (size_t x = 0; x < w; ++x) {
          planes[0][at + x] = static_cast<uint8_t>(valueAt(in, x * samples, bits));
        }
        break;
      case PHOTOMETRIC_RGB:
        for (size_t x = 0; x < w; ++x) {
          for (size_t k = 0; k < 3; ++k) {
            planes[k][at + x] = static_cast<uint8_t>(valueAt(in, x * samples + k, bits));
          }
        }
        break;
      default:  // palette
        for (size_t x = 0; x < w; ++x) {
          const unsigned v = valueAt(in, x * samples, bits);
          for (int k = 0; k < 3; ++k) planes[k][at + x] = paletteRgb[k][v];
        }
        break;
    }
  }
  return image;
}

int writeTiff(const BaseImage& image, std::FILE* file) {
  const bool colour = image.kind() == kKindColor;
  TiffStream stream;
  TiffHandle tif = openOnStream(file, stream, "temp.tif", "w");
  if (!tif) return 0;
  const uint32_t width = static_cast<uint32_t>(image.width());
  const uint32_t height = static_cast<uint32_t>(image.height());
  TIFF* t = tif.get();
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, colour ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, colour ? 3 : 1);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(t, TIFFTAG_SOFTWARE, "kovbel");

  const uint8_t* planes[3] = {image.constData(), nullptr, nullptr};
  if (colour) {
    const auto& c = static_cast<const ColorImage&>(image);
    for (int k = 0; k < 3; ++k) planes[k] = c.plane(k).constData();
  }
  // libtiff may change the row it is given, so rows are always copies.
  std::vector<uint8_t> row(static_cast<size_t>(width) * (colour ? 3 : 1));
  for (uint32_t y = 0; y < height; ++y) {
    const size_t at = static_cast<size_t>(y) * width;
    if (colour) {
      for (size_t x = 0; x < width; ++x) {
        row[3 * x] = planes[0][at + x];
        row[3 * x + 1] = planes[1][at + x];
        row[3 * x + 2] = planes[2][at + x];
      }
    } else {
      std::memcpy(row.data(), planes[0] + at, width);
    }
    if (TIFFWriteScanline(t, row.data(), y, 0) < 0) return 0;
  }
  // The directory goes out when the handle is flushed; a failure there is a
  // failed write, not a complete file.
  if (TIFFFlush(t) != 1) return 0;
  tif.reset();
  // The stream is left after the TIFF, as the other writers leave it.
  if (fseeko(file, stream.end, SEEK_SET) != 0) return 0;
  return std::fflush(file) == 0 && !std::ferror(file) ? 1 : 0;
}

}  // namespace

bool TiffReader::checkMagic(const uint8_t* bytes, int count) const {
  return count >= 2 && hasImageMagic(kFileTypeTiff, bytes);
}

std::unique_ptr<BaseImage> TiffReader::read(std::FILE* file) {
  if (file == nullptr) return nullptr;
  try {
    return readTiff(file);
  } catch (const std::bad_alloc& error) {
    reportAllocationFailure(error);
    return nullptr;
  }
}

int TiffReader::readSize(std::FILE* file, int& width, int& height) {
  if (file == nullptr) return 0;
  TiffStream stream;
  TiffHandle tif = openOnStream(file, stream, "image-gd.tif", "rm");
  if (!tif) return 0;
  TiffLayout layout;
  if (!readLayout(tif.get(), layout) || layout.width > INT32_MAX || layout.length > INT32_MAX) {
    return 0;
  }
  width = static_cast<int>(layout.width);
  height = static_cast<int>(layout.length);
  return 1;
}

int TiffWriter::write(const BaseImage* image, std::FILE* file, int, int) {
  if (image == nullptr || file == nullptr) return 0;
  // Palette and other kinds are refused before the stream is touched.
  const int kind = image->kind();
  if ((kind != kKindGray && kind != kKindColor) || !image->hasPixels()) return 0;
  try {
    return writeTiff(*image, file);
  } catch (const std::bad_alloc& error) {
    reportAllocationFailure(error);
    return 0;
  }
}

}  // namespace orlix

// PNG reading and writing through libpng with our own stream callbacks.
// libpng reports errors by long-jumping to the setjmp of the current step;
// each step is a function that holds no object with a destructor, while the
// library structs and the pixel buffers are owned in the callers' frames.
#include "image/formats/png.h"

#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "image/color_image.h"
#include "image/color_table.h"
#include "image/gray_image.h"
#include "image/lut_image.h"
#include "platform/byte_coding.h"

namespace orlix {

namespace {

// Decodes PNG streams into grey, palette or colour images and encodes such images back. Reading
// keeps a fixed order: readPng consumes the signature by hand, readHeader sets the transformations
// that bring samples to 8 bits, readFirstRow proves that data follows, and only then is the whole
// picture allocated and filled by readRemainingRows. Writing first describes the picture in a
// PngWriteJob, which writeAll then sends out row by row. The steps return false after a libpng
// error, and the state objects in readPng and writePng free the library structs on each way out.
constexpr int kSignatureBytes = 8;

std::FILE* streamOf(png_structp png) { return static_cast<std::FILE*>(png_get_io_ptr(png)); }

// A short read must not return: png_error jumps to the setjmp of the running step, so libpng never
// goes on with a partly filled buffer.
void readFromStream(png_structp png, png_bytep data, size_t length) {
  if (std::fread(data, 1, length, streamOf(png)) != length) png_error(png, "Read error");
}

// A full count may only mean that the bytes reached the stdio buffer; writePng flushes and tests
// the stream at the end for that reason.
void writeToStream(png_structp png, png_bytep data, size_t length) {
  if (std::fwrite(data, 1, length, streamOf(png)) != length) png_error(png, "Write error");
}

void flushStream(png_structp png) { std::fflush(streamOf(png)); }

// Owns the read structs, so copying is deleted: two owners would destroy them twice. It must live
// outside the step functions, where a long jump cannot skip its destructor.
struct PngReadState {
  png_structp png = nullptr;
  png_infop info = nullptr;
  PngReadState() = default;
  PngReadState(const PngReadState&) = delete;
  PngReadState& operator=(const PngReadState&) = delete;
  ~PngReadState() {
    // info is still null when its creation failed; then only png is there to destroy.
    if (png != nullptr) png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
  }
};

// The same ownership for writing. libpng destroys write structs through a different function, so
// the two state types are not interchangeable.
struct PngWriteState {
  png_structp png = nullptr;
  png_infop info = nullptr;
  PngWriteState() = default;
  PngWriteState(const PngWriteState&) = delete;
  PngWriteState& operator=(const PngWriteState&) = delete;
  ~PngWriteState() {
    if (png != nullptr) png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
  }
};

// What the reader learns from the header, after the transformations.
struct PngHeader {
  png_uint_32 width;
  png_uint_32 height;
  int colorType;
  // Bytes a pixel in a decoded row, alpha included, because readHeader accepts only 8-bit results:
  // 2 for grey with alpha, 4 for colour with alpha.
  int channels;
  size_t rowBytes;
  // Stays 0, with a null palette, unless colorType is the palette type.
  int paletteCount;
  png_colorp palette;  // owned by the info struct
};

// How the writer lays out its rows.
enum class PngRowSource { kGray, kPacked, kColor };

// The pointers borrow from the image and from the row vector in writePng, so both must outlive the
// call of writeAll.
struct PngWriteJob {
  int width;
  int height;
  int bitDepth;
  int colorType;
  png_color palette[256];
  int paletteCount;
  PngRowSource source;
  // Grey and palette images use planes[0] only; colour uses red, green and blue in this order.
  const uint8_t* planes[3];
  // Holds width bytes for kPacked and 3 * width for kColor; kGray does not use it.
  uint8_t* rowBuffer;  // packed or interleaved row
};

// --- Steps that may long-jump: plain data only from here to the next mark ---

bool readHeader(PngReadState* s, std::FILE* file, PngHeader* h) {
  // Each step sets its own jump target, because a setjmp is no longer valid once the function that
  // called it has returned.
  if (setjmp(png_jmpbuf(s->png))) return false;
  png_set_read_fn(s->png, file, &readFromStream);
  // readPng has already consumed these bytes; untold, libpng would look for the signature in what
  // follows and fail.
  png_set_sig_bytes(s->png, kSignatureBytes);
  png_read_info(s->png, s->info);
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bitDepth = 0;
  int colorType = 0;
  png_get_IHDR(s->png, s->info, &width, &height, &bitDepth, &colorType, nullptr, nullptr, nullptr);
  // Grey below 8 bits has to be scaled, not just unpacked: a white 1-bit sample becomes 255, not
  // 1. Transparency data becomes an alpha channel, which turns a palette picture into RGBA, so
  // readPng returns a colour image for it.
  if ((colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) ||
      png_get_valid(s->png, s->info, PNG_INFO_tRNS) != 0) {
    png_set_expand(s->png);
  }
  if (bitDepth == 16) png_set_strip_16(s->png);
  // Gives palette indices of 1, 2 or 4 bits a byte each with their values unchanged.
  if (bitDepth < 8) png_set_packing(s->png);
  png_set_interlace_handling(s->png);
  // From here on the info struct describes the transformed rows, so the second png_get_IHDR and
  // png_get_rowbytes give the layout readPng receives, not the one stored in the file.
  png_read_update_info(s->png, s->info);
  png_get_IHDR(s->png, s->info, &h->width, &h->height, &bitDepth, &h->colorType, nullptr, nullptr,
               nullptr);
  switch (h->colorType) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_PALETTE:
      h->channels = 1;
      break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      h->channels = 2;
      break;
    case PNG_COLOR_TYPE_RGB:
      h->channels = 3;
      break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      h->channels = 4;
      break;
    default:
      return false;
  }
  if (bitDepth != 8) return false;
  h->rowBytes = png_get_rowbytes(s->png, s->info);
  h->paletteCount = 0;
  h->palette = nullptr;
  if (h->colorType == PNG_COLOR_TYPE_PALETTE &&
      png_get_PLTE(s->png, s->info, &h->palette, &h->paletteCount) == 0) {
    return false;
  }
  return true;
}

// The first row (of the first pass of an interlaced picture), read before
// the picture is allocated: a header claiming a size its data does not fill
// is refused without a picture-sized allocation.
bool readFirstRow(PngReadState* s, png_bytep row, int* passes) {
  if (setjmp(png_jmpbuf(s->png))) return false;
  *passes = png_set_interlace_handling(s->png);
  png_read_row(s->png, row, nullptr);
  return true;
}

// The rest of the rows, pass by pass as png_read_image reads them, rows[0]
// holding the first row already.
bool readRemainingRows(PngReadState* s, png_bytepp rows, png_uint_32 height, int passes) {
  if (setjmp(png_jmpbuf(s->png))) return false;
  for (int pass = 0; pass < passes; ++pass) {
    // Pass 0 starts at row 1 because row 0 is already there; later passes start at 0. libpng
    // merges the pixels of each pass into what the row holds, so the rows must keep their contents
    // between passes.
    for (png_uint_32 y = pass == 0 ? 1 : 0; y < height; ++y) png_read_row(s->png, rows[y], nullptr);
  }
  // Reads on to the end chunk, so an error raised there refuses the picture too.
  png_read_end(s->png, nullptr);
  return true;
}

// Leftmost pixel in the highest bits; the bits after the last pixel stay 0.
void packRow(const uint8_t* indices, int width, int depth, uint8_t* out) {
  // For depth 2 and width 5, perByte is 4 and bytes is (5 + 3) / 4 = 2. Pixel 1 is shifted by 8 -
  // 2 * 2 = 4 within byte 0, and pixel 4 opens byte 1 with a shift of 6.
  const int perByte = 8 / depth;
  const int bytes = (width + perByte - 1) / perByte;
  std::memset(out, 0, static_cast<size_t>(bytes));
  const unsigned mask = (1u << depth) - 1;
  for (int x = 0; x < width; ++x) {
    const int shift = 8 - depth * (x % perByte + 1);
    out[x / perByte] |= static_cast<uint8_t>((indices[x] & mask) << shift);
  }
}

bool writeAll(PngWriteState* s, std::FILE* file, const PngWriteJob* job) {
  if (setjmp(png_jmpbuf(s->png))) return false;
  png_set_write_fn(s->png, file, &writeToStream, &flushStream);
  png_set_IHDR(s->png, s->info, static_cast<png_uint_32>(job->width),
               static_cast<png_uint_32>(job->height), job->bitDepth, job->colorType,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // The palette has to be in the info struct before png_write_info, which writes it out ahead of
  // the pixel data.
  if (job->colorType == PNG_COLOR_TYPE_PALETTE) {
    png_set_PLTE(s->png, s->info, job->palette, job->paletteCount);
  }
  png_write_info(s->png, s->info);
  const size_t width = static_cast<size_t>(job->width);
  for (int y = 0; y < job->height; ++y) {
    const size_t at = static_cast<size_t>(y) * width;
    png_bytep row = job->rowBuffer;
    switch (job->source) {
      case PngRowSource::kGray:
        // libpng only reads the rows it is given.
        row = const_cast<png_bytep>(job->planes[0] + at);
        break;
      case PngRowSource::kPacked:
        packRow(job->planes[0] + at, job->width, job->bitDepth, row);
        break;
      case PngRowSource::kColor:
        for (size_t x = 0; x < width; ++x) {
          row[3 * x] = job->planes[0][at + x];
          row[3 * x + 1] = job->planes[1][at + x];
          row[3 * x + 2] = job->planes[2][at + x];
        }
        break;
    }
    png_write_row(s->png, row);
  }
  png_write_end(s->png, s->info);
  return true;
}

// --- End of the steps that may long-jump ---

std::unique_ptr<BaseImage> readPng(std::FILE* file) {
  png_byte signature[kSignatureBytes];
  if (std::fread(signature, 1, kSignatureBytes, file) != kSignatureBytes ||
      png_sig_cmp(signature, 0, kSignatureBytes) != 0) {
    return nullptr;
  }
  PngReadState state;
  // With no error callbacks given, libpng uses its default handler, which does the long jump the
  // steps rely on.
  state.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (state.png == nullptr) return nullptr;
  state.info = png_create_info_struct(state.png);
  if (state.info == nullptr) return nullptr;
  PngHeader header{};
  if (!readHeader(&state, file, &header)) return nullptr;
  // Comes before any buffer size is computed from the header and before the sizes are cast to int.
  if (!imageSizeFits(header.width, header.height)) return nullptr;
  const size_t width = header.width;
  const size_t height = header.height;
  const size_t channels = static_cast<size_t>(header.channels);
  // The copy loops below read channels bytes for each of width pixels; this keeps them inside a
  // row.
  if (header.rowBytes < width * channels) return nullptr;

  std::vector<uint8_t> firstRow(header.rowBytes);
  int passes = 1;
  if (!readFirstRow(&state, firstRow.data(), &passes)) return nullptr;
  // Left uninitialised, as decoding fills the rows before they are copied out and a failed read
  // returns first.
  auto pixels = std::make_unique_for_overwrite<uint8_t[]>(header.rowBytes * height);
  std::vector<png_bytep> rows(height);
  for (size_t y = 0; y < height; ++y) rows[y] = pixels.get() + y * header.rowBytes;
  // Row 0 cannot be read again, and in an interlaced picture the later passes add their pixels to
  // it.
  std::memcpy(rows[0], firstRow.data(), header.rowBytes);
  if (!readRemainingRows(&state, rows.data(), header.height, passes)) return nullptr;

  const int w = static_cast<int>(width);
  const int h = static_cast<int>(height);
  if (header.colorType == PNG_COLOR_TYPE_RGB || header.colorType == PNG_COLOR_TYPE_RGB_ALPHA) {
    auto color = std::make_unique<ColorImage>(w, h);
    if (!color->hasPixels()) return nullptr;
    uint8_t* planes[3];
    planeDataWritable(*color, planes[0], planes[1], planes[2]);
    for (size_t y = 0; y < height; ++y) {
      const uint8_t* in = rows[y];
      const size_t at = y * width;
      // Stepping by channels passes over the alpha byte of RGBA.
      for (size_t x = 0; x < width; ++x, in += channels) {
        planes[0][at + x] = in[0];
        planes[1][at + x] = in[1];
        planes[2][at + x] = in[2];
      }
    }
    return color;
  }
  // Holds grey values or palette indices, whichever the file has; in[0] is the sample and a grey
  // picture's alpha is skipped.
  GrayImage samples(w, h);
  if (!samples.hasPixels()) return nullptr;
  uint8_t* out = samples.data();
  for (size_t y = 0; y < height; ++y) {
    const uint8_t* in = rows[y];
    for (size_t x = 0; x < width; ++x, in += channels) out[y * width + x] = in[0];
  }
  if (header.colorType != PNG_COLOR_TYPE_PALETTE)
    return std::make_unique<GrayImage>(std::move(samples));
  // The colours are copied while state is still alive, since header.palette points into its info
  // struct.
  ColorTable palette = ColorTable::cleared(256);
  const int count = header.paletteCount < 256 ? header.paletteCount : 256;
  for (int i = 0; i < count; ++i) {
    ColorEntry& e = palette.entry(i);
    e.red = header.palette[i].red;
    e.green = header.palette[i].green;
    e.blue = header.palette[i].blue;
  }
  palette.setCount(count);
  return std::make_unique<LutImage>(std::move(samples), std::move(palette));
}

// Palette images: as many bits as the highest index used needs.
int paletteDepth(int used) {
  // If the highest index is 4, used is 5, which does not fit 2 bits, so the depth is 4; 3 bits is
  // not a PNG depth.
  if (used <= 2) return 1;
  if (used <= 4) return 2;
  if (used <= 16) return 4;
  return 8;
}

int writePng(const BaseImage& image, std::FILE* file) {
  if (!image.hasPixels()) return 0;
  PngWriteJob job{};
  job.width = image.width();
  job.height = image.height();
  job.bitDepth = 8;
  std::vector<uint8_t> rowBuffer;
  switch (image.kind()) {
    case kKindGray:
      job.colorType = PNG_COLOR_TYPE_GRAY;
      job.source = PngRowSource::kGray;
      job.planes[0] = image.constData();
      break;
    case kKindLut:
    case kKindGif: {
      const auto& lut = static_cast<const LutImage&>(image);
      const uint8_t* indices = lut.constData();
      int highest = 0;
      // The palette written ends at the highest index found in the pixels, whatever the table's
      // own count. It has at least one entry.
      for (int i = 0; i < lut.size(); ++i) highest = indices[i] > highest ? indices[i] : highest;
      const int used = highest + 1;
      const ColorTable& table = lut.palette();
      for (int i = 0; i < used; ++i) {
        // An index beyond the table keeps the zeros from job's initialisation, so it is written as
        // black.
        if (i < table.capacity()) {
          job.palette[i] = {table.entry(i).red, table.entry(i).green, table.entry(i).blue};
        }
      }
      job.paletteCount = used;
      job.bitDepth = paletteDepth(used);
      job.colorType = PNG_COLOR_TYPE_PALETTE;
      job.source = PngRowSource::kPacked;
      job.planes[0] = indices;
      // One byte a pixel is enough for every depth; depth 8 needs all of it.
      rowBuffer.resize(static_cast<size_t>(job.width));
      break;
    }
    case kKindColor: {
      const auto& color = static_cast<const ColorImage&>(image);
      job.colorType = PNG_COLOR_TYPE_RGB;
      job.source = PngRowSource::kColor;
      for (int k = 0; k < 3; ++k) job.planes[k] = color.plane(k).constData();
      rowBuffer.resize(static_cast<size_t>(job.width) * 3);
      break;
    }
    default:
      return 0;
  }
  // Taken after the switch, because resize may move the vector's storage.
  job.rowBuffer = rowBuffer.data();
  PngWriteState state;
  state.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (state.png == nullptr) return 0;
  state.info = png_create_info_struct(state.png);
  if (state.info == nullptr) return 0;
  if (!writeAll(&state, file, &job)) return 0;
  // Buffered bytes may fail to reach the file only now, so the error flag is tested after the
  // flush.
  std::fflush(file);
  return std::ferror(file) ? 0 : 1;
}

}  // namespace

// The count is tested first so that bytes is not looked at when fewer than two are there. readPng
// checks the full signature.
bool PngReader::checkMagic(const uint8_t* bytes, int count) const {
  return count >= 2 && hasImageMagic(kFileTypePng, bytes);
}

std::unique_ptr<BaseImage> PngReader::read(std::FILE* file) {
  if (file == nullptr) return nullptr;
  try {
    return readPng(file);
  } catch (const std::bad_alloc& error) {
    reportAllocationFailure(error);
    return nullptr;
  }
}

// The size stands in the header chunk, which must follow the signature:
// 8 signature bytes, the chunk's length (13) and type, then width and
// height as 32-bit big-endian values of at most 2^31 - 1. The outputs are
// left as they were for anything else.
int PngReader::readSize(std::FILE* file, int& width, int& height) {
  // The 24 bytes end with the height: length at offset 8, type at 12, width at 16 and height at
  // 20. No libpng struct is needed.
  constexpr size_t kHeaderBytes = kSignatureBytes + 16;
  unsigned char bytes[kHeaderBytes];
  if (file == nullptr || !readBytes(file, bytes, sizeof bytes) || png_sig_cmp(bytes, 0, kSignatureBytes) != 0) {
    return 0;
  }
  const unsigned char* chunk = bytes + kSignatureBytes;
  if (decodeBig32(chunk) != 13 || std::memcmp(chunk + 4, "IHDR", 4) != 0) return 0;
  const uint32_t w = decodeBig32(chunk + 8);
  const uint32_t h = decodeBig32(chunk + 12);
  // The upper bound makes the casts to int below lossless.
  if (w == 0 || h == 0 || w > PNG_UINT_31_MAX || h > PNG_UINT_31_MAX) return 0;
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  return 1;
}

int PngWriter::write(const BaseImage* image, std::FILE* file, int, int) {
  if (image == nullptr || file == nullptr) return 0;
  try {
    const int kind = image->kind();
    // These are the kinds writePng has a case for; its casts depend on kind() telling the real
    // type.
    if (kind == kKindGray || kind == kKindColor || kind == kKindLut || kind == kKindGif) {
      return writePng(*image, file);
    }
    // Other kinds (a mask, say) are written as colour.
    const std::unique_ptr<BaseImage> color = convertImage(kKindColor, *image);
    // A conversion may give nothing, which counts as a failed write.
    if (!color || color->kind() != kKindColor) return 0;
    return writePng(*color, file);
  } catch (const std::bad_alloc& error) {
    reportAllocationFailure(error);
    return 0;
  }
}

}  // namespace orlix

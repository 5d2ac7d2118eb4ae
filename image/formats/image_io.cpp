// The file type table, format detection, the reader and writer factories and
// the stream functions the Image handle reads and writes through.
#include "image/formats/image_io.h"

#include <sys/types.h>

#include <cstdio>
#include <memory>
#include <new>

#include "image/formats/bmp.h"
#include "image/formats/efrm.h"
#include "image/formats/gif.h"
#include "image/formats/hmz.h"
#include "image/formats/jpeg.h"
#include "image/formats/png.h"
#include "image/formats/pnm.h"
#include "image/formats/tiff.h"
#include "image/formats/wbmp.h"
#include "image/image.h"

namespace orlix {

namespace {

// Instantiated once per codec so that its address fits the makeReader column. Each call builds a
// new object that the caller owns, and the virtual destructor of ImageReader lets it be deleted
// through the base pointer.
template <class T>
std::unique_ptr<ImageReader> newReader() {
  return std::make_unique<T>();
}

template <class T>
std::unique_ptr<ImageWriter> newWriter() {
  return std::make_unique<T>();
}

// The tests in this group index the bytes without a length, so callers must have two valid bytes
// in hand.
bool magicPgm(const uint8_t* b) { return b[0] == 'P' && b[1] == '5'; }
bool magicPpm(const uint8_t* b) { return b[0] == 'P' && b[1] == '6'; }
bool magicGif(const uint8_t* b) { return b[0] == 'G' && b[1] == 'I'; }
bool magicJpeg(const uint8_t* b) { return b[0] == 0xFF && b[1] == 0xD8; }
// TIFF has two byte orders, "II" for little-endian and "MM" for big-endian, and either one is
// enough here; the number that follows the mark is not looked at.
bool magicTiff(const uint8_t* b) {
  return (b[0] == 'I' && b[1] == 'I') || (b[0] == 'M' && b[1] == 'M');
}
bool magicPng(const uint8_t* b) { return b[0] == 0x89 && b[1] == 'P'; }
bool magicEfrm(const uint8_t* b) { return b[0] == 0x0A && b[1] == 0x00; }
bool magicBmp(const uint8_t* b) { return b[0] == 'B' && b[1] == 'M'; }
bool magicWbmp(const uint8_t* b) { return b[0] == 0x00 && b[1] == 0x00; }
// The HMZ test looks at the first byte alone.
bool magicHmz(const uint8_t* b) { return b[0] == 'H'; }

// A null pointer in a row is a valid answer, so code that takes an arbitrary type must test the
// slot before calling through it.
struct FileTypeEntry {
  const char* extension;
  bool (*magic)(const uint8_t* bytes);           // null: never detected
  std::unique_ptr<ImageReader> (*makeReader)();  // null: no reader
  std::unique_ptr<ImageWriter> (*makeWriter)();  // null: no writer
};

// One row per type code. GIF (8, 10), EFRM (13), BMP (14) and HMZ (17) are
// detected already; their codecs plug their readers and writers into the
// slots marked "later", which answer "no reader/writer" until then.
const FileTypeEntry kFileTypes[kImageFileTypeCount] = {
    /*  0 */ {"bad", nullptr, nullptr, nullptr},
    /*  1 */ {"raw", nullptr, nullptr, &newWriter<PnmWriter>},
    /*  2 */ {"pbm", nullptr, nullptr, nullptr},
    /*  3 */ {"pgm", &magicPgm, &newReader<PgmReader>, &newWriter<PgmWriter>},
    /*  4 */ {"ppm", &magicPpm, &newReader<PpmReader>, &newWriter<PpmWriter>},
    /*  5 */ {"pnm", nullptr, nullptr, &newWriter<PnmWriter>},
    /*  6 */ {"jpg", &magicJpeg, &newReader<JpegReader>, &newWriter<JpegWriter>},
    /*  7 */ {"jpg", nullptr, nullptr, nullptr},
    /*  8 */ {"gif", &magicGif, &newReader<GifReader>, &newWriter<GifWriter>},
    /*  9 */ {"gif", nullptr, nullptr, nullptr},
    /* 10 */ {"gif", nullptr, nullptr, &newWriter<AnimatedGifWriter>},
    /* 11 */ {"tiff", &magicTiff, &newReader<TiffReader>, &newWriter<TiffWriter>},
    /* 12 */ {"p2b", nullptr, nullptr, nullptr},
    /* 13 */ {"efrm", &magicEfrm, &newReader<EfrmReader>, &newWriter<EfrmWriter>},
    /* 14 */ {"bmp", &magicBmp, &newReader<BmpReader>, &newWriter<BmpWriter>},
    /* 15 */ {"wbmp", &magicWbmp, &newReader<WbmpReader>, &newWriter<WbmpWriter>},
    /* 16 */ {"png", &magicPng, &newReader<PngReader>, &newWriter<PngWriter>},
    /* 17 */ {"hmz", &magicHmz, &newReader<HmzReader>, &newWriter<HmzWriter>},
};

// No two magic tests accept the same bytes, so the order only sets the speed
// of the common cases; HMZ's one-byte test stays last all the same.
const int kDetectionOrder[] = {kFileTypePgm,  kFileTypePpm, kFileTypeGif,  kFileTypeJpeg,
                               kFileTypeTiff, kFileTypePng, kFileTypeEfrm, kFileTypeBmp,
                               kFileTypeWbmp, kFileTypeHmz};

// Type codes arrive as plain ints, so both ends are checked before one may index kFileTypes.
bool validType(int type) { return type >= 0 && type < kImageFileTypeCount; }

// unique_ptr skips its deleter for a null pointer, so a failed fopen never reaches fclose.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Reads two bytes and puts the position back; false when fewer were there.
bool peekTwoBytes(std::FILE* file, uint8_t bytes[2]) {
  const off_t at = ftello(file);
  const bool got = std::fread(bytes, 1, 2, file) == 2;
  // The seek runs before a short read is reported, so a one-byte stream also gets its position
  // back, and a successful seek clears the end-of-file flag that the short read set.
  if (at < 0 || fseeko(file, at, SEEK_SET) != 0) return false;
  return got;
}

// The holder starts empty and dies with the call, so the format is detected afresh for each image.
std::unique_ptr<BaseImage> readThroughHook(std::FILE* file) {
  ImageReaderHolder holder;
  return readImageStream(file, holder);
}

// With an empty holder the type always decides the writer, and nothing a writer keeps carries over
// to the next call.
int writeThroughHook(int type, int extra, const BaseImage& image, std::FILE* file, int quality) {
  ImageWriterHolder holder;
  return writeImageStream(type, extra, &image, holder, file, quality);
}


}  // namespace

const char* imageFileExtension(int type) {
  return validType(type) ? kFileTypes[type].extension : nullptr;
}

// The order of the checks matters: range, then null slot, then the call. Type 7 shares the
// extension "jpg" with type 6 but has no test, so it gives false even for the bytes FF D8.
bool hasImageMagic(int type, const uint8_t bytes[2]) {
  return validType(type) && kFileTypes[type].magic != nullptr && kFileTypes[type].magic(bytes);
}

ImageReader::~ImageReader() = default;

const char* ImageReader::name() const { return "ImageReader"; }

// name() is virtual, so the message carries the derived reader's name. A null path prints as an
// empty string because "%s" must not be given null.
void ImageReader::reportReadError(const char* path) const {
  std::fprintf(stderr, "%s can't read %s\n", name(), path ? path : "");
  std::fflush(stderr);
}

// A null path skips fopen and takes the same route as a file that does not open. A failure inside
// read() gives null without a report from here.
std::unique_ptr<BaseImage> ImageReader::readFile(const char* path) {
  FilePtr file(path ? std::fopen(path, "rb") : nullptr);
  if (!file) {
    reportReadError(path);
    return nullptr;
  }
  return read(file.get());
}

// When the file does not open, width and height keep whatever the caller had in them.
int ImageReader::readFileSize(const char* path, int& width, int& height) {
  FilePtr file(path ? std::fopen(path, "rb") : nullptr);
  if (!file) {
    reportReadError(path);
    return 0;
  }
  return readSize(file.get(), width, height);
}

ImageWriter::~ImageWriter() = default;

const char* ImageWriter::name() const { return "ImageWriter"; }

void ImageWriter::reportWriteError(const char* path) const {
  std::fprintf(stderr, "%s can't write %s\n", name(), path ? path : "");
  std::fflush(stderr);
}

int imageTypeFromMagic(const uint8_t bytes[2]) {
  for (int type : kDetectionOrder) {
    // Called without a null check, so each type listed in kDetectionOrder must have a magic test
    // in its row.
    if (kFileTypes[type].magic(bytes)) return type;
  }
  return kFileTypeBad;
}

int imageTypeOfStream(std::FILE* file) {
  uint8_t bytes[2];
  if (file == nullptr || !peekTwoBytes(file, bytes)) return kFileTypeBad;
  return imageTypeFromMagic(bytes);
}

// On false the array may be partly written, for example by a one-byte file, so its contents count
// only on true.
bool readMagic(const char* path, uint8_t bytes[2]) {
  FilePtr file(path ? std::fopen(path, "rb") : nullptr);
  return file && std::fread(bytes, 1, 2, file.get()) == 2;
}

int imageTypeOfFile(const char* path) {
  uint8_t bytes[2];
  return readMagic(path, bytes) ? imageTypeFromMagic(bytes) : kFileTypeBad;
}

bool createReader(std::FILE* file, ImageReaderHolder& holder) {
  const int type = imageTypeOfStream(file);
  holder.reset();
  // No range check is needed: detection returns a listed type or kFileTypeBad, which is row 0 with
  // a null makeReader. A null stream ends here the same way.
  if (kFileTypes[type].makeReader == nullptr) return false;
  holder = kFileTypes[type].makeReader();
  return true;
}

bool createWriter(ImageWriterHolder& holder, int type) {
  holder.reset();
  // Here the type comes from the caller, so it is checked before indexing. Type 2 (pbm) is in
  // range but has no writer and gives false, while type 1 (raw) gets a PnmWriter.
  if (!validType(type) || kFileTypes[type].makeWriter == nullptr) return false;
  holder = kFileTypes[type].makeWriter();
  return true;
}

std::unique_ptr<BaseImage> readImageStream(std::FILE* file, ImageReaderHolder& holder) {
  // A held reader skips detection, so a caller moving on to a stream of another format must
  // release the holder first.
  if (!holder && !createReader(file, holder)) return nullptr;
  return holder->read(file);
}

int writeImageStream(int type, int extra, const BaseImage* image, ImageWriterHolder& holder,
                     std::FILE* file, int quality) {
  // This runs before the null image check, so a call that returns 0 for a null image can still
  // leave a new writer in the holder.
  if (!holder && !createWriter(holder, type)) return 0;
  if (image == nullptr) return 0;
  const int kind = image->kind();
  if (kind == kKindFloatGray || kind == kKindFloatColor) {
    // The converted copy is owned here and lives until write() returns. The same extra goes on to
    // the writer, so for JPEG a nonzero value both centres the float data and selects the flat
    // quantisation table.
    const std::unique_ptr<BaseImage> bytes = newToBytes(*image, extra);
    if (!bytes) return 0;
    return holder->write(bytes.get(), file, quality, extra);
  }
  return holder->write(image, file, quality, extra);
}

void releaseReader(ImageReaderHolder& holder) { holder.reset(); }
void releaseWriter(ImageWriterHolder& holder) { holder.reset(); }

std::unique_ptr<BaseImage> readPnm(std::FILE* file) {
  uint8_t bytes[2];
  // Peeking leaves the position on the 'P', so the chosen reader sees the magic again. Plain "P3"
  // is accepted only on this path; the detection table has no test for it.
  if (file == nullptr || !peekTwoBytes(file, bytes) || bytes[0] != 'P') return nullptr;
  switch (bytes[1]) {
    case '5':
      return PgmReader().read(file);
    case '6':
      return PpmReader().read(file);
    case '3':
      return PpmRawReader().read(file);
    default:
      return nullptr;
  }
}

void installImageCodecs() { setImageCodecHooks(fileFormatCodecs()); }

ImageCodecHooks fileFormatCodecs() {
  ImageCodecHooks hooks;
  hooks.readStream = &readThroughHook;
  hooks.writeStream = &writeThroughHook;
  return hooks;
}

// Measures by seeking to the end and back: at position 100 of a 1000-byte file the result is 900.
int64_t remainingStreamBytes(std::FILE* file) {
  if (file == nullptr) return -1;
  const off_t at = ftello(file);
  if (at < 0 || fseeko(file, 0, SEEK_END) != 0) return -1;
  const off_t end = ftello(file);
  // The test end < at also catches a failed ftello, since -1 is below any valid position, and a
  // position already past the end.
  if (fseeko(file, at, SEEK_SET) != 0 || end < at) return -1;
  return static_cast<int64_t>(end - at);
}

bool imageSizeFits(int64_t width, int64_t height) {
  if (width <= 0 || height <= 0) return false;
  // Each side is bounded before the multiplication, so that two huge sides from a damaged header
  // cannot overflow the 64-bit product. As no product exists yet, the report gets the smallest
  // count over the limit. Zero or negative sides were already refused above without a report.
  if (width > kMaxBytePlaneSamples || height > kMaxBytePlaneSamples) {
    reportRefusedSize(kMaxBytePlaneSamples + 1, false);
    return false;
  }
  const int64_t count = width * height;
  if (count > kMaxBytePlaneSamples) {
    reportRefusedSize(count, false);
    return false;
  }
  return true;
}

}  // namespace orlix

// The image file framework: the abstract reader and writer every file format
// implements, the file type codes with their extensions, format detection
// from a file's first two bytes and the factories that pick a reader or a
// writer. Readers and writers hold no state of their own (the animated GIF
// writer excepted), so one object may serve one thread at a time; the free
// functions are thread-safe.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "image/base_image.h"

namespace orlix {

// The image file type code (0 to 17) naming a file format. Not the kind code
// of the image classes.
enum ImageFileType : int {
  kFileTypeBad = 0,  // nothing recognised
  kFileTypeRaw = 1,
  kFileTypePbm = 2,
  kFileTypePgm = 3,
  kFileTypePpm = 4,
  kFileTypePnm = 5,
  kFileTypeJpeg = 6,
  kFileTypeJpegOther = 7,
  kFileTypeGif = 8,
  kFileTypeGifOther = 9,
  kFileTypeAnimatedGif = 10,
  kFileTypeTiff = 11,
  kFileTypeP2b = 12,
  kFileTypeEfrm = 13,
  kFileTypeBmp = 14,
  kFileTypeWbmp = 15,
  kFileTypePng = 16,
  kFileTypeHmz = 17,
};
constexpr int kImageFileTypeCount = 18;

// The file extension of a type code, without the dot ("jpg", "tiff", ...);
// null for a code outside 0 to 17.
const char* imageFileExtension(int type);

// True when the first two bytes belong to the format of the type code (the
// magic column of the detection table); false for codes that are never detected.
bool hasImageMagic(int type, const uint8_t bytes[2]);

class ImageReader {
 public:
  ImageReader() = default;
  ImageReader(const ImageReader&) = delete;
  ImageReader& operator=(const ImageReader&) = delete;
  virtual ~ImageReader();

  // Reads one image from the stream's current position; a new image owned by
  // the caller, or null on any failure (short or damaged data, an unsupported
  // variant, a size beyond the image limit, exhausted memory).
  virtual std::unique_ptr<BaseImage> read(std::FILE* file) = 0;
  // True when the first two bytes belong to this format (count is 2).
  virtual bool checkMagic(const uint8_t* bytes, int count) const = 0;
  // Reads only as much as gives the size; nonzero on success (outputs set).
  virtual int readSize(std::FILE* file, int& width, int& height) = 0;
  virtual const char* name() const;
  // "<name> can't read <path>" on the error stream.
  virtual void reportReadError(const char* path) const;

  // Opens the path with "rb" and reads; an unopenable file is reported and
  // gives null.
  std::unique_ptr<BaseImage> readFile(const char* path);
  // The same around readSize; 0 (after the report) when the file does not open.
  int readFileSize(const char* path, int& width, int& height);
};

class ImageWriter {
 public:
  ImageWriter() = default;
  ImageWriter(const ImageWriter&) = delete;
  ImageWriter& operator=(const ImageWriter&) = delete;
  virtual ~ImageWriter();

  // Writes the image at the stream's current position; nonzero on success, 0
  // on failure (also for a null image or stream). quality is a percentage
  // whose meaning is the format's (-1: the format's default); extra is read
  // only by the JPEG writer.
  virtual int write(const BaseImage* image, std::FILE* file, int quality, int extra) = 0;
  virtual const char* name() const;
  // "<name> can't write <path>" on the error stream.
  virtual void reportWriteError(const char* path) const;
};

// A caller-owned slot holding at most one reader or writer.
using ImageReaderHolder = std::unique_ptr<ImageReader>;
using ImageWriterHolder = std::unique_ptr<ImageWriter>;

// The type whose magic the two bytes carry, tested in the fixed order PGM,
// PPM, GIF, JPEG, TIFF, PNG, EFRM, BMP, WBMP, HMZ; kFileTypeBad for none.
int imageTypeFromMagic(const uint8_t bytes[2]);
// The type of the data at the stream's position; the position is unchanged.
// kFileTypeBad when fewer than two bytes can be read.
int imageTypeOfStream(std::FILE* file);
// The file's first two bytes; false when it does not open or is shorter.
bool readMagic(const char* path, uint8_t bytes[2]);
int imageTypeOfFile(const char* path);

// Replaces the holder's reader by the one the stream's first bytes announce
// (stream position unchanged); false and an empty holder when no reader fits.
bool createReader(std::FILE* file, ImageReaderHolder& holder);
// Replaces the holder's writer by the type's writer; false and an empty
// holder for a type without a writer.
bool createWriter(ImageWriterHolder& holder, int type);
// Reads with the held reader, creating one from the stream when empty.
std::unique_ptr<BaseImage> readImageStream(std::FILE* file, ImageReaderHolder& holder);
// Writes with the held writer, creating the type's writer when empty (a held
// writer is used whatever the type). Float images are converted to bytes
// first (centred when extra is set). 0 for a null image or no writer.
int writeImageStream(int type, int extra, const BaseImage* image, ImageWriterHolder& holder,
                     std::FILE* file, int quality);
void releaseReader(ImageReaderHolder& holder);
void releaseWriter(ImageWriterHolder& holder);

// Reads binary grey "P5", binary colour "P6" or plain colour "P3" Netpbm data
// at the stream's position; null for anything else.
std::unique_ptr<BaseImage> readPnm(std::FILE* file);

// Puts the file format codecs back into the Image handle's hooks.
void installImageCodecs();

// Bytes left between the stream's position and its end; -1 when the stream
// cannot seek (a pipe). Lets readers refuse a size the data cannot hold
// before anything is allocated.
int64_t remainingStreamBytes(std::FILE* file);

// True when width x height is a size the image classes can hold; a size too
// large is reported ("Image too large: ...") on the error stream.
bool imageSizeFits(int64_t width, int64_t height);

}  // namespace orlix

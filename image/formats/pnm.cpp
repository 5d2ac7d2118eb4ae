// Netpbm reading and writing. The header is the magic token, comments right
// after it, then width, height and maximum value as decimal tokens; the
// samples follow one separator byte later. Only 8-bit files are read: a
// maximum value above 255 means two bytes per sample.
#include "image/formats/pnm.h"

#include <climits>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include "image/color_image.h"
#include "image/gray_image.h"

namespace orlix {

namespace {

// Reads and writes binary grey (P5) and colour (P6) pictures and reads plain colour (P3). The
// readers pass themselves to shared helpers, so that readHeader can ask each one's checkMagic
// whether the file is its own format. A read goes through readCheckedHeader, which leaves the
// stream on the first sample, then allocates the image and fills it; the order matters because no
// step rewinds the stream. Writers bring the image to grey or colour if needed and return the
// number of sample bytes written. Running out of memory becomes a null image or a 0 in guarded and
// guardedWrite.
bool isPnmSeparator(int c) { return c == ' ' || c == '\r' || c == '\n'; }
// Wider than isPnmSeparator: it takes tab, vertical tab and form feed too. A tab before a number
// therefore stays in the token and is skipped by parseDecimal.
bool isSpace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A decimal number as "%d" reads one: leading white space, an optional sign,
// at least one digit; what follows the digits is ignored.
bool parseDecimal(const char* text, int& value) {
  while (isSpace(static_cast<unsigned char>(*text))) ++text;
  bool negative = false;
  // Compares the sign first and then steps past it, so a '+' is consumed too.
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  if (*text < '0' || *text > '9') return false;
  long long v = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    v = v * 10 + (*text - '0');
    // Testing after each digit keeps v at or below INT_MAX before the next multiplication, so a
    // long run of digits cannot overflow it. "2147483648" is refused, with or without a minus
    // sign.
    if (v > INT_MAX) return false;
  }
  value = static_cast<int>(negative ? -v : v);
  return true;
}

// The plain "P3" samples: the same number form, read straight from the stream.
bool readDecimal(std::FILE* file, int& value) {
  int c;
  do {
    c = std::getc(file);
  } while (c != EOF && isSpace(c));
  bool negative = false;
  if (c == '+' || c == '-') {
    negative = c == '-';
    c = std::getc(file);
  }
  // EOF is negative and fails here as well, so a stream that ends early gives false.
  if (c < '0' || c > '9') return false;
  long long v = 0;
  for (; c >= '0' && c <= '9'; c = std::getc(file)) {
    v = v * 10 + (c - '0');
    if (v > INT_MAX) return false;
  }
  // The character after the number goes back to the stream, so the next call starts with it.
  if (c != EOF) std::ungetc(c, file);
  value = static_cast<int>(negative ? -v : v);
  return true;
}

// Fails on an empty or overlong token and on one that does not start with a number.
bool readNumberToken(std::FILE* file, int& value) {
  char token[kPnmTokenMax];
  return readPnmToken(file, token) && parseDecimal(token, value);
}

// Magic, comments, width and height (and the maximum value when asked).
bool readHeader(const ImageReader& reader, std::FILE* file, int& width, int& height,
                int* maxValue) {
  char token[kPnmTokenMax];
  // checkMagic is told that two bytes are there, so a shorter token has to be refused first.
  if (!readPnmToken(file, token) || token[0] == '\0' || token[1] == '\0') return false;
  if (!reader.checkMagic(reinterpret_cast<const uint8_t*>(token), 2)) return false;
  // Must run before the width is read: a '#' would otherwise start the width's token and fail as a
  // number.
  skipPnmComments(file);
  if (!readNumberToken(file, width) || !readNumberToken(file, height)) return false;
  // readPnmToken consumes just one separator after a token, so once the maximum value is read the
  // stream stands on the first sample byte. Callers that want only the size pass null and stop
  // after the height.
  return maxValue == nullptr || readNumberToken(file, *maxValue);
}

// The header of a reader, with the size and maximum value checked and the
// pixel data (bytesPerPixel each, at least) known to be there when the
// stream can tell.
bool readCheckedHeader(const ImageReader& reader, std::FILE* file, int& width, int& height,
                       int64_t minBytesPerPixel) {
  int maxValue = 0;
  if (!readHeader(reader, file, width, height, &maxValue)) return false;
  // The value is only checked, not passed on: the readers store samples as they are in the file.
  if (maxValue < 1 || maxValue > 255) return false;
  if (!imageSizeFits(width, height)) return false;
  const int64_t left = remainingStreamBytes(file);
  const int64_t pixels = static_cast<int64_t>(width) * height;
  // A negative count means the stream cannot tell its length; the read itself then finds out.
  // Otherwise a 1000 x 1000 P6 header with fewer than 3,000,000 bytes behind it is refused before
  // the image is allocated.
  return left < 0 || left >= pixels * minBytesPerPixel;
}

// Reads into locals first, so the caller's values are unchanged when the header fails.
int readSizeOf(const ImageReader& reader, std::FILE* file, int& width, int& height) {
  if (file == nullptr) return 0;
  int w = 0;
  int h = 0;
  if (!readHeader(reader, file, w, h, nullptr)) return 0;
  width = w;
  height = h;
  return 1;
}

std::unique_ptr<BaseImage> readPgm(const ImageReader& reader, std::FILE* file) {
  int width = 0;
  int height = 0;
  if (!readCheckedHeader(reader, file, width, height, 1)) return nullptr;
  auto image = std::make_unique<GrayImage>(width, height);
  if (!image->hasPixels()) return nullptr;
  // The samples are stored row after row without gaps, as in the file, so one fread fills the
  // image.
  const size_t count = static_cast<size_t>(image->size());
  if (std::fread(image->data(), 1, count, file) != count) return nullptr;
  return image;
}

// The file interleaves red, green and blue while the image keeps a plane for each, so the samples
// pass through a buffer of one row. A stream that ends early discards the picture.
std::unique_ptr<BaseImage> readPpm(const ImageReader& reader, std::FILE* file) {
  int width = 0;
  int height = 0;
  if (!readCheckedHeader(reader, file, width, height, 3)) return nullptr;
  auto image = std::make_unique<ColorImage>(width, height);
  if (!image->hasPixels()) return nullptr;
  uint8_t* planes[3];
  planeDataWritable(*image, planes[0], planes[1], planes[2]);
  const size_t w = static_cast<size_t>(width);
  std::vector<uint8_t> row(w * 3);
  for (int y = 0; y < height; ++y) {
    if (std::fread(row.data(), 1, row.size(), file) != row.size()) return nullptr;
    const size_t at = static_cast<size_t>(y) * w;
    const uint8_t* in = row.data();
    for (size_t x = 0; x < w; ++x, in += 3) {
      planes[0][at + x] = in[0];
      planes[1][at + x] = in[1];
      planes[2][at + x] = in[2];
    }
  }
  return image;
}

// The smallest 1 x 1 picture, "0 0 0", has exactly the 5 sample bytes asked for; 2 x 1 needs at
// least 11 against the 10 asked for.
std::unique_ptr<BaseImage> readPlainPpm(const ImageReader& reader, std::FILE* file) {
  int width = 0;
  int height = 0;
  // Each sample takes a digit and (all but the last) a separator: more than
  // five bytes a pixel.
  if (!readCheckedHeader(reader, file, width, height, 5)) return nullptr;
  auto image = std::make_unique<ColorImage>(width, height);
  if (!image->hasPixels()) return nullptr;
  uint8_t* planes[3];
  planeDataWritable(*image, planes[0], planes[1], planes[2]);
  const int64_t count = static_cast<int64_t>(width) * height;
  // i runs over the whole plane in row order; line breaks in the file count as white space and
  // need not match the rows.
  for (int64_t i = 0; i < count; ++i) {
    for (int k = 0; k < 3; ++k) {
      int v = 0;
      // A sample must fit a byte.
      if (!readDecimal(file, v) || v < 0 || v > 255) return nullptr;
      planes[k][i] = static_cast<uint8_t>(v);
    }
  }
  return image;
}

// Takes the work as a callable so that the readers share one handler. Images and buffers made
// inside it are freed while the exception unwinds.
template <class Read>
std::unique_ptr<BaseImage> guarded(Read read) {
  try {
    return read();
  } catch (const std::bad_alloc& error) {
    reportAllocationFailure(error);
    return nullptr;
  }
}

// The same for writers. What was written before the exception stays in the file.
template <class Write>
int guardedWrite(Write write) {
  try {
    return write();
  } catch (const std::bad_alloc& error) {
    reportAllocationFailure(error);
    return 0;
  }
}

// The image itself when it has the kind, else its conversion (null when there
// is none); holder keeps a conversion alive.
const BaseImage* asKind(const BaseImage& image, int kind, std::unique_ptr<BaseImage>& holder) {
  // No copy is made here, so the result may point to the caller's image or into holder; both must
  // outlive its use.
  if (image.kind() == kind) return &image;
  holder = convertImage(kind, image);
  // The kind is tested again because the callers cast the result to the concrete class.
  return holder && holder->kind() == kind ? holder.get() : nullptr;
}

int writeAsGray(const BaseImage& image, std::FILE* file) {
  std::unique_ptr<BaseImage> converted;
  const BaseImage* gray = asKind(image, kKindGray, converted);
  return gray ? writePgm(static_cast<const GrayImage&>(*gray), file) : 0;
}

int writeAsColor(const BaseImage& image, std::FILE* file) {
  std::unique_ptr<BaseImage> converted;
  const BaseImage* color = asKind(image, kKindColor, converted);
  return color ? writePpm(file, static_cast<const ColorImage&>(*color)) : 0;
}

}  // namespace

// Skips leading separators, then consumes the token and the single separator behind it. The buffer
// must have room for kPnmTokenMax characters and ends with a zero on each return.
bool readPnmToken(std::FILE* file, char* buffer) {
  buffer[0] = '\0';
  int c;
  do {
    c = std::getc(file);
  } while (isPnmSeparator(c));
  int n = 0;
  for (; c != EOF && !isPnmSeparator(c); c = std::getc(file)) {
    // The last place is kept for the closing zero; a longer token is refused, not cut.
    if (n == kPnmTokenMax - 1) {
      buffer[n] = '\0';
      return false;
    }
    buffer[n++] = static_cast<char>(c);
  }
  buffer[n] = '\0';
  // False when the stream ended before a token began.
  return n > 0;
}

void skipPnmComments(std::FILE* file) {
  for (;;) {
    int c = std::getc(file);
    // The first character that starts no comment is put back, since it is normally the first digit
    // of the width.
    if (c != '#') {
      if (c != EOF) std::ungetc(c, file);
      return;
    }
    do {
      c = std::getc(file);
    } while (c != EOF && c != '\r' && c != '\n');
    if (c == EOF) return;
  }
}

// The result counts sample bytes without the header: 12 for a 4 x 3 image, and less after a short
// write. Its argument order differs from writePpm.
int writePgm(const GrayImage& image, std::FILE* file) {
  if (file == nullptr || !image.hasPixels()) return 0;
  std::fprintf(file, "P5\n%d %d %d\n", image.width(), image.height(), 255);
  return static_cast<int>(
      std::fwrite(image.constData(), 1, static_cast<size_t>(image.size()), file));
}

// Three bytes a pixel are counted, so a 4 x 3 image gives 36. A short write of one row lowers the
// sum and does not stop the loop.
int writePpm(std::FILE* file, const ColorImage& image) {
  if (file == nullptr || !image.hasPixels()) return 0;
  std::fprintf(file, "P6\n%d %d 255\n", image.width(), image.height());
  const uint8_t* planes[3];
  planeData(image, planes[0], planes[1], planes[2]);
  const size_t w = static_cast<size_t>(image.width());
  std::vector<uint8_t> row(w * 3);
  int written = 0;
  for (int y = 0; y < image.height(); ++y) {
    const size_t at = static_cast<size_t>(y) * w;
    uint8_t* out = row.data();
    for (size_t x = 0; x < w; ++x, out += 3) {
      out[0] = planes[0][at + x];
      out[1] = planes[1][at + x];
      out[2] = planes[2][at + x];
    }
    written += static_cast<int>(std::fwrite(row.data(), 1, row.size(), file));
  }
  return written;
}

// Tests the count before hasImageMagic looks at the bytes.
bool PgmReader::checkMagic(const uint8_t* bytes, int count) const {
  return count >= 2 && hasImageMagic(kFileTypePgm, bytes);
}

std::unique_ptr<BaseImage> PgmReader::read(std::FILE* file) {
  if (file == nullptr) return nullptr;
  return guarded([&] { return readPgm(*this, file); });
}

int PgmReader::readSize(std::FILE* file, int& width, int& height) {
  return readSizeOf(*this, file, width, height);
}

bool PpmReader::checkMagic(const uint8_t* bytes, int count) const {
  return count >= 2 && hasImageMagic(kFileTypePpm, bytes);
}

std::unique_ptr<BaseImage> PpmReader::read(std::FILE* file) {
  if (file == nullptr) return nullptr;
  return guarded([&] { return readPpm(*this, file); });
}

int PpmReader::readSize(std::FILE* file, int& width, int& height) {
  return readSizeOf(*this, file, width, height);
}

// Compares the two characters itself, without hasImageMagic.
bool PpmRawReader::checkMagic(const uint8_t* bytes, int count) const {
  return count >= 2 && bytes[0] == 'P' && bytes[1] == '3';
}

std::unique_ptr<BaseImage> PpmRawReader::read(std::FILE* file) {
  if (file == nullptr) return nullptr;
  return guarded([&] { return readPlainPpm(*this, file); });
}

int PpmRawReader::readSize(std::FILE* file, int& width, int& height) {
  return readSizeOf(*this, file, width, height);
}

// Grey images keep their single channel as P5; other kinds go out as P6, converted when they are
// not colour. The quality and extra arguments are ignored.
int PnmWriter::write(const BaseImage* image, std::FILE* file, int, int) {
  if (image == nullptr || file == nullptr) return 0;
  return guardedWrite([&] {
    return image->kind() == kKindGray ? writePgm(static_cast<const GrayImage&>(*image), file)
                                      : writeAsColor(*image, file);
  });
}

// Here other kinds are converted to grey, so the output is P5 whatever the input; 0 when there is
// no conversion.
int PgmWriter::write(const BaseImage* image, std::FILE* file, int, int) {
  if (image == nullptr || file == nullptr) return 0;
  return guardedWrite([&] { return writeAsGray(*image, file); });
}

// Grey images are converted too, unlike in PnmWriter, so the output is P6.
int PpmWriter::write(const BaseImage* image, std::FILE* file, int, int) {
  if (image == nullptr || file == nullptr) return 0;
  return guardedWrite([&] { return writeAsColor(*image, file); });
}

}  // namespace orlix

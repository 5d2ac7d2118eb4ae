// JPEG reading and writing through libjpeg. libjpeg reports fatal errors by
// calling an exit routine that must not return; ours long-jumps back to the
// step that set it up. Every function that calls setjmp holds no object with
// a destructor, so the jump skips no C++ clean-up; the codec structs live in
// small owners in the callers' frames, whose destructors release them.
#include "image/formats/jpeg.h"

#include <endian.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

// jpeglib.h needs FILE and size_t declared first.
#include <jerror.h>
#include <jpeglib.h>

#include "image/color_image.h"
#include "image/gray_image.h"

namespace orlix {

namespace {

// A progressive file can hold any number of scans, each a full pass over the
// picture; this many is far beyond what any encoder writes and stops crafted
// files from taking minutes to decode.
constexpr int kMaxScans = 500;

struct JpegErrorManager {
  jpeg_error_mgr base;  // first member: the library's pointer converts back
  std::jmp_buf jump;
  void (*standardEmit)(j_common_ptr, int);
};

JpegErrorManager* errorManagerOf(j_common_ptr info) {
  return reinterpret_cast<JpegErrorManager*>(info->err);
}

[[noreturn]] void jumpBack(j_common_ptr info) { std::longjmp(errorManagerOf(info)->jump, 1); }

// Messages are formatted and dropped: a damaged file is reported by the
// result alone.
void dropMessage(j_common_ptr info) {
  char text[JMSG_LENGTH_MAX];
  (*info->err->format_message)(info, text);
}

// Whether a whole row of blocks of the picture has come from the file: the
// first scan is complete, or at least one of its rows of blocks is.
bool anyRowDecoded(j_decompress_ptr info) {
  return info->input_scan_number > 1 || (info->input_scan_number == 1 && info->input_iMCU_row > 0);
}

// When the data runs out (the file ends early, or a marker cuts a scan
// short) the library fills the missing blocks with its filler and carries
// on, as djpeg does: a partly copied photograph keeps the rows it has. A
// file that ends before its first scan, or whose first scan runs out before
// a row of blocks was decoded, has no picture and is refused. The end of the
// file is met while the decoder reads ahead, before the bits are missing:
// inside a scan only the missing bits (the marker hit) decide.
void emitMessage(j_common_ptr info, int level) {
  if (level < 0 && info->is_decompressor) {
    auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    const int code = info->err->msg_code;
    if ((code == JWRN_JPEG_EOF && decompress->input_scan_number == 0) ||
        (code == JWRN_HIT_MARKER && !anyRowDecoded(decompress))) {
      jumpBack(info);
    }
  }
  errorManagerOf(info)->standardEmit(info, level);
}

void limitScans(j_common_ptr info) {
  if (info->is_decompressor &&
      reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > kMaxScans) {
    jumpBack(info);
  }
}

void installErrorManager(JpegErrorManager* error, jpeg_common_struct* info) {
  info->err = jpeg_std_error(&error->base);
  error->standardEmit = error->base.emit_message;
  error->base.error_exit = &jumpBack;
  error->base.output_message = &dropMessage;
  error->base.emit_message = &emitMessage;
}

// Owns one decompressor; the destructor releases it whatever step failed.
struct JpegDecoder {
  jpeg_decompress_struct info{};
  JpegErrorManager error{};
  jpeg_progress_mgr progress{};
  bool created = false;
  JpegDecoder() = default;
  JpegDecoder(const JpegDecoder&) = delete;
  JpegDecoder& operator=(const JpegDecoder&) = delete;
  ~JpegDecoder() {
    if (created) jpeg_destroy_decompress(&info);
  }
};

// Encoded bytes, kept by each thread from one file to the next: a buffer
// that only grows, never cleared, so that writing a picture costs no fresh
// memory once the largest was written.
struct OutputBytes {
  std::unique_ptr<uint8_t[]> data;
  size_t capacity = 0;
  size_t size = 0;  // bytes of the current file
  // At least `wanted` bytes of room, the first `keep` kept; false when
  // memory runs out.
  bool reserve(size_t wanted, size_t keep) {
    if (wanted <= capacity) return true;
    std::unique_ptr<uint8_t[]> grown(new (std::nothrow) uint8_t[wanted]);
    if (!grown) return false;
    if (keep > 0) std::memcpy(grown.get(), data.get(), keep);
    data = std::move(grown);
    capacity = wanted;
    return true;
  }
};

// A destination that gathers the encoded bytes in memory, so that the file
// gets them in one write instead of one per 4 KB block of the stdio
// destination. A failed growth is the library's out-of-memory error.
struct MemoryDestination {
  jpeg_destination_mgr base;  // first member: the library's pointer converts back
  OutputBytes* bytes;
};

constexpr size_t kFirstOutputBlock = size_t{64} << 10;

void startMemoryOutput(j_compress_ptr info) {
  auto* dest = reinterpret_cast<MemoryDestination*>(info->dest);
  OutputBytes& out = *dest->bytes;
  if (!out.reserve(kFirstOutputBlock, 0)) ERREXIT1(info, JERR_OUT_OF_MEMORY, 0);
  out.size = 0;
  dest->base.next_output_byte = out.data.get();
  dest->base.free_in_buffer = out.capacity;
}

boolean growMemoryOutput(j_compress_ptr info) {
  auto* dest = reinterpret_cast<MemoryDestination*>(info->dest);
  OutputBytes& out = *dest->bytes;
  // The library calls this with the whole buffer full.
  const size_t used = out.capacity;
  if (!out.reserve(2 * used, used)) ERREXIT1(info, JERR_OUT_OF_MEMORY, 1);
  dest->base.next_output_byte = out.data.get() + used;
  dest->base.free_in_buffer = out.capacity - used;
  return TRUE;
}

void endMemoryOutput(j_compress_ptr info) {
  auto* dest = reinterpret_cast<MemoryDestination*>(info->dest);
  dest->bytes->size = dest->bytes->capacity - dest->base.free_in_buffer;
}

struct JpegEncoder {
  jpeg_compress_struct info{};
  JpegErrorManager error{};
  MemoryDestination destination{};
  bool created = false;
  JpegEncoder() = default;
  JpegEncoder(const JpegEncoder&) = delete;
  JpegEncoder& operator=(const JpegEncoder&) = delete;
  ~JpegEncoder() {
    if (created) jpeg_destroy_compress(&info);
  }
};

// --- Steps that may long-jump: plain data only from here to the next mark ---

// Where the compressed bytes come from: a stream, or bytes in memory (the
// library's memory source, which hands them over whole).
struct JpegSource {
  std::FILE* file = nullptr;
  const uint8_t* data = nullptr;
  size_t size = 0;
};

bool openAndReadHeader(JpegDecoder* d, const JpegSource* source) {
  installErrorManager(&d->error, reinterpret_cast<jpeg_common_struct*>(&d->info));
  if (setjmp(d->error.jump)) return false;
  jpeg_create_decompress(&d->info);
  d->created = true;
  d->progress.progress_monitor = &limitScans;
  d->info.progress = &d->progress;
  if (source->file != nullptr) {
    jpeg_stdio_src(&d->info, source->file);
  } else {
    jpeg_mem_src(&d->info, source->data, static_cast<unsigned long>(source->size));
  }
  jpeg_read_header(&d->info, TRUE);
  return true;
}

bool startDecompress(JpegDecoder* d) {
  if (setjmp(d->error.jump)) return false;
  jpeg_start_decompress(&d->info);
  return true;
}

// Splits one row of interleaved pixels (3 or 4 bytes each, red first) into
// the planes. Four-byte pixels split with whole-word loads, which compilers
// turn into vector code; it is most of the reader's time after decoding.
void splitRow(const JSAMPLE* in, size_t width, int stride, uint8_t* __restrict r,
              uint8_t* __restrict g, uint8_t* __restrict b) {
  if (stride == 4) {
    for (size_t x = 0; x < width; ++x) {
      uint32_t v;
      std::memcpy(&v, in + 4 * x, 4);
      v = le32toh(v);
      r[x] = static_cast<uint8_t>(v);
      g[x] = static_cast<uint8_t>(v >> 8);
      b[x] = static_cast<uint8_t>(v >> 16);
    }
    return;
  }
  for (size_t x = 0; x < width; ++x, in += 3) {
    r[x] = in[0];
    g[x] = in[1];
    b[x] = in[2];
  }
}

// Decodes the first row into a library-pool buffer of one row. The picture
// is allocated only after it: a stream whose first row of blocks cannot be
// decoded (a header claiming a size its data does not fill) is refused
// without a picture-sized allocation.
bool decodeFirstRow(JpegDecoder* d, JSAMPARRAY* buffer) {
  if (setjmp(d->error.jump)) return false;
  jpeg_decompress_struct& info = d->info;
  *buffer = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                      info.output_width * info.output_components, 1);
  return jpeg_read_scanlines(&info, *buffer, 1) == 1;
}

// Decodes the remaining rows into the planes after taking the first one from
// the buffer: one plane straight, three planes from the interleaved rows of
// the buffer.
bool decodeRows(JpegDecoder* d, uint8_t* const planes[3], JSAMPARRAY buffer) {
  if (setjmp(d->error.jump)) return false;
  jpeg_decompress_struct& info = d->info;
  const JDIMENSION width = info.output_width;
  if (info.output_components == 1) {
    std::memcpy(planes[0], buffer[0], width);
    while (info.output_scanline < info.output_height) {
      JSAMPROW row = planes[0] + static_cast<size_t>(info.output_scanline) * width;
      if (jpeg_read_scanlines(&info, &row, 1) != 1) return false;
    }
  } else {
    const int stride = info.output_components;
    splitRow(buffer[0], width, stride, planes[0], planes[1], planes[2]);
    while (info.output_scanline < info.output_height) {
      const size_t at = static_cast<size_t>(info.output_scanline) * width;
      if (jpeg_read_scanlines(&info, buffer, 1) != 1) return false;
      splitRow(buffer[0], width, stride, planes[0] + at, planes[1] + at, planes[2] + at);
    }
  }
  jpeg_finish_decompress(&info);
  return true;
}

// Decodes every row into the library-pool buffer and hands it to `row` with
// its number, before the next row overwrites it.
bool decodeRowsTo(JpegDecoder* d, const JpegRowReader::RowSink* row) {
  if (setjmp(d->error.jump)) return false;
  jpeg_decompress_struct& info = d->info;
  JSAMPARRAY buffer = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                                info.output_width * info.output_components, 1);
  while (info.output_scanline < info.output_height) {
    const int y = static_cast<int>(info.output_scanline);
    if (jpeg_read_scanlines(&info, buffer, 1) != 1) return false;
    (*row)(y, buffer[0]);
  }
  jpeg_finish_decompress(&info);
  return true;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
bool byteShuffleAvailable() {
  static const bool available = __builtin_cpu_supports("ssse3") != 0;
  return available;
}

// interleaveRow sixteen pixels at a time: each 16-byte piece of the output
// gathers its bytes from the three planes by one shuffle each. Returns the
// pixels done.
// The shuffle controls: [piece][channel][byte], made once at compile time
// (a row is short, so building them per call would cost as much as the row).
struct InterleaveControls {
  alignas(16) int8_t bytes[3][3][16];
};

constexpr InterleaveControls makeInterleaveControls() {
  InterleaveControls c{};
  for (int piece = 0; piece < 3; ++piece) {
    for (int channel = 0; channel < 3; ++channel) {
      for (int i = 0; i < 16; ++i) {
        const int j = piece * 16 + i;
        c.bytes[piece][channel][i] = j % 3 == channel ? static_cast<int8_t>(j / 3) : static_cast<int8_t>(-128);
      }
    }
  }
  return c;
}

constexpr InterleaveControls kInterleaveControls = makeInterleaveControls();

__attribute__((target("ssse3"))) size_t interleaveLoaded(const uint8_t* r, const uint8_t* g, const uint8_t* b,
                                                        size_t width, uint8_t* out) {
  const auto& control = kInterleaveControls.bytes;
  __m128i masks[3][3];
  for (int piece = 0; piece < 3; ++piece) {
    for (int channel = 0; channel < 3; ++channel) {
      masks[piece][channel] = _mm_load_si128(reinterpret_cast<const __m128i*>(control[piece][channel]));
    }
  }
  size_t x = 0;
  for (; x + 16 <= width; x += 16, out += 48) {
    const __m128i red = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + x));
    const __m128i green = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + x));
    const __m128i blue = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
    for (int piece = 0; piece < 3; ++piece) {
      const __m128i bytes = _mm_or_si128(
          _mm_or_si128(_mm_shuffle_epi8(red, masks[piece][0]), _mm_shuffle_epi8(green, masks[piece][1])),
          _mm_shuffle_epi8(blue, masks[piece][2]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + piece * 16), bytes);
    }
  }
  return x;
}
#endif

// Three planes of width bytes into one row of red, green, blue pixels.
void interleaveRow(const uint8_t* r, const uint8_t* g, const uint8_t* b, size_t width, uint8_t* out) {
  size_t x = 0;
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  if (byteShuffleAvailable()) x = interleaveLoaded(r, g, b, width, out);
#endif
  for (out += 3 * x; x < width; ++x, out += 3) {
    out[0] = r[x];
    out[1] = g[x];
    out[2] = b[x];
  }
}

struct EncodeJob {
  const uint8_t* planes[3];  // one plane for grey
  int width;
  int height;
  int components;
  int quality;
  int extra;
  uint8_t* rowBuffer;  // 3 x width bytes for colour
};

bool encode(JpegEncoder* e, OutputBytes* output, const EncodeJob* job) {
  installErrorManager(&e->error, reinterpret_cast<jpeg_common_struct*>(&e->info));
  if (setjmp(e->error.jump)) return false;
  jpeg_create_compress(&e->info);
  e->created = true;
  jpeg_compress_struct& info = e->info;
  e->destination.base.init_destination = &startMemoryOutput;
  e->destination.base.empty_output_buffer = &growMemoryOutput;
  e->destination.base.term_destination = &endMemoryOutput;
  e->destination.bytes = output;
  info.dest = &e->destination.base;
  const bool colour = job->components == 3;
  info.image_width = static_cast<JDIMENSION>(job->width);
  info.image_height = static_cast<JDIMENSION>(job->height);
  info.input_components = job->components;
  info.in_color_space = colour ? JCS_RGB : JCS_GRAYSCALE;
  jpeg_set_defaults(&info);
  info.optimize_coding = TRUE;
  info.dct_method = JDCT_FLOAT;
  const int quality = job->quality < 1 ? 90 : job->quality;
  if (job->extra != 0) {
    // Every component on one flat table; colour stays RGB so that no channel
    // is quantised more coarsely than another.
    if (colour) jpeg_set_colorspace(&info, JCS_RGB);
    unsigned int flat[DCTSIZE2];
    for (unsigned int& v : flat) v = 16;
    jpeg_add_quant_table(&info, 2, flat, jpeg_quality_scaling(quality), TRUE);
    for (int c = 0; c < info.num_components; ++c) info.comp_info[c].quant_tbl_no = 2;
    // Sets tables 0 and 1, which no component uses any more.
    if (colour) jpeg_set_quality(&info, quality, TRUE);
  } else {
    jpeg_set_quality(&info, quality, TRUE);
  }
  jpeg_start_compress(&info, TRUE);
  const size_t width = static_cast<size_t>(job->width);
  while (info.next_scanline < info.image_height) {
    const size_t at = static_cast<size_t>(info.next_scanline) * width;
    JSAMPROW row;
    if (colour) {
      interleaveRow(job->planes[0] + at, job->planes[1] + at, job->planes[2] + at, width, job->rowBuffer);
      row = job->rowBuffer;
    } else {
      // The library only reads input rows.
      row = const_cast<JSAMPROW>(job->planes[0] + at);
    }
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  return true;
}

// --- End of the steps that may long-jump ---

// The header and its colour space and size checks, which every JPEG read
// goes through, so that the row reader accepts and refuses exactly the
// streams the picture reader does. The number of components (1 grey, 3
// colour), or 0 for a refused stream.
int readJpegHeader(JpegDecoder* decoder, const JpegSource& source) {
  if (!openAndReadHeader(decoder, &source)) return 0;
  const int components = decoder->info.out_color_space == JCS_GRAYSCALE ? 1
                         : decoder->info.out_color_space == JCS_RGB     ? 3
                                                                        : 0;
  if (components == 0) return 0;  // CMYK, YCCK and other spaces
  if (!imageSizeFits(decoder->info.image_width, decoder->info.image_height)) return 0;
  return components;
}

// The start of decompression after readJpegHeader, at the scale that keeps
// the picture at least minWidth x minHeight: true when the rows can be read.
bool startJpegAtLeast(JpegDecoder* decoder, int components, int minWidth, int minHeight) {
  jpeg_decompress_struct& info = decoder->info;
  info.scale_num = 1;
  info.scale_denom = static_cast<unsigned int>(jpegScaleDenominator(
      static_cast<int>(info.image_width), static_cast<int>(info.image_height), minWidth, minHeight));
#ifdef JCS_EXTENSIONS
  // The same colour conversion, one padding byte a pixel: faster to split.
  if (components == 3) info.out_color_space = JCS_EXT_RGBX;
#endif
  if (!startDecompress(decoder)) return false;
  const int stride = info.output_components;
  return (components == 1 ? stride == 1 : stride == 3 || stride == 4) &&
         imageSizeFits(info.output_width, info.output_height);
}

// readJpegHeader and startJpegAtLeast in one: the components, 0 for a refused stream.
int startJpeg(JpegDecoder* decoder, const JpegSource& source, int minWidth, int minHeight) {
  const int components = readJpegHeader(decoder, source);
  if (components == 0 || !startJpegAtLeast(decoder, components, minWidth, minHeight)) return 0;
  return components;
}

std::unique_ptr<BaseImage> readJpeg(std::FILE* file, int minWidth, int minHeight) {
  JpegDecoder decoder;
  JpegSource source;
  source.file = file;
  const int components = startJpeg(&decoder, source, minWidth, minHeight);
  if (components == 0) return nullptr;
  JSAMPARRAY firstRow = nullptr;
  if (!decodeFirstRow(&decoder, &firstRow)) return nullptr;
  const int width = static_cast<int>(decoder.info.output_width);
  const int height = static_cast<int>(decoder.info.output_height);
  uint8_t* planes[3] = {nullptr, nullptr, nullptr};
  std::unique_ptr<BaseImage> image;
  if (components == 1) {
    auto gray = std::make_unique<GrayImage>(width, height);
    planes[0] = gray->data();
    image = std::move(gray);
  } else {
    auto color = std::make_unique<ColorImage>(width, height);
    for (int k = 0; k < 3; ++k) planes[k] = color->plane(k).data();
    image = std::move(color);
  }
  if (!image->hasPixels()) return nullptr;
  if (!decodeRows(&decoder, planes, firstRow)) return nullptr;
  return image;
}

int writeJpeg(const BaseImage& image, std::FILE* file, int quality, int extra) {
  if (!image.hasPixels()) return 0;
  EncodeJob job{};
  job.width = image.width();
  job.height = image.height();
  job.quality = quality;
  job.extra = extra;
  std::vector<uint8_t> rowBuffer;
  if (image.kind() == kKindGray) {
    job.components = 1;
    job.planes[0] = image.constData();
  } else {
    const auto& color = static_cast<const ColorImage&>(image);
    job.components = 3;
    for (int k = 0; k < 3; ++k) job.planes[k] = color.plane(k).constData();
    rowBuffer.resize(static_cast<size_t>(job.width) * 3);
    job.rowBuffer = rowBuffer.data();
  }
  thread_local OutputBytes output;
  JpegEncoder encoder;
  if (!encode(&encoder, &output, &job)) return 0;
  if (std::fwrite(output.data.get(), 1, output.size, file) != output.size || std::fflush(file) != 0 ||
      std::ferror(file) != 0) {
    return 0;
  }
  return 1;
}

}  // namespace

int jpegScaleDenominator(int width, int height, int minWidth, int minHeight) {
  if (minWidth < 1 || minHeight < 1) return 1;
  for (const int denominator : {8, 4, 2}) {
    if (jpegScaledSide(width, denominator) >= minWidth && jpegScaledSide(height, denominator) >= minHeight) {
      return denominator;
    }
  }
  return 1;
}

int jpegScaledSide(int side, int denominator) {
  if (denominator <= 1 || side <= 0) return side;
  // As the library computes it, in 64 bits against a side near the limit.
  return static_cast<int>((static_cast<int64_t>(side) + denominator - 1) / denominator);
}

bool JpegReader::checkMagic(const uint8_t* bytes, int count) const {
  return count >= 2 && hasImageMagic(kFileTypeJpeg, bytes);
}

std::unique_ptr<BaseImage> JpegReader::read(std::FILE* file) {
  if (file == nullptr) return nullptr;
  return readAtLeast(file, 0, 0);
}

std::unique_ptr<BaseImage> JpegReader::readAtLeast(std::FILE* file, int minWidth, int minHeight) {
  if (file == nullptr) return nullptr;
  try {
    return readJpeg(file, minWidth, minHeight);
  } catch (const std::bad_alloc& error) {
    reportAllocationFailure(error);
    return nullptr;
  }
}

int JpegReader::readSize(std::FILE* file, int& width, int& height) {
  if (file == nullptr) return 0;
  JpegDecoder decoder;
  JpegSource source;
  source.file = file;
  if (!openAndReadHeader(&decoder, &source)) return 0;
  width = static_cast<int>(decoder.info.image_width);
  height = static_cast<int>(decoder.info.image_height);
  return 1;
}

// ---- JpegRowReader ----

struct JpegRowReader::Decoder {
  JpegDecoder decoder;
  int components = 0;
  bool started = false;  // decompression started: rows may be read
};

JpegRowReader::JpegRowReader() = default;
JpegRowReader::~JpegRowReader() = default;

int JpegRowReader::open(std::FILE* file) {
  decoder_.reset();
  if (file == nullptr) return 0;
  return openHeader(file, nullptr, 0) != 0 ? startAtLeast(0, 0) : 0;
}

int JpegRowReader::open(const uint8_t* bytes, size_t size) {
  return readHeader(bytes, size) != 0 ? startAtLeast(0, 0) : 0;
}

int JpegRowReader::readHeader(const uint8_t* bytes, size_t size) {
  decoder_.reset();
  if (bytes == nullptr || size == 0) return 0;
  return openHeader(nullptr, bytes, size);
}

int JpegRowReader::openHeader(std::FILE* file, const uint8_t* bytes, size_t size) {
  JpegSource source;
  source.file = file;
  source.data = bytes;
  source.size = size;
  try {
    auto decoder = std::make_unique<Decoder>();
    decoder->components = readJpegHeader(&decoder->decoder, source);
    if (decoder->components == 0) return 0;
    decoder_ = std::move(decoder);
    return 1;
  } catch (const std::bad_alloc& error) {
    reportAllocationFailure(error);
    return 0;
  }
}

int JpegRowReader::startAtLeast(int minWidth, int minHeight) {
  if (!decoder_ || decoder_->started) return 0;
  decoder_->started = true;
  try {
    if (startJpegAtLeast(&decoder_->decoder, decoder_->components, minWidth, minHeight)) return 1;
  } catch (const std::bad_alloc& error) {
    reportAllocationFailure(error);
  }
  decoder_.reset();
  return 0;
}

int JpegRowReader::fileWidth() const { return decoder_ ? static_cast<int>(decoder_->decoder.info.image_width) : 0; }

int JpegRowReader::fileHeight() const { return decoder_ ? static_cast<int>(decoder_->decoder.info.image_height) : 0; }

int JpegRowReader::width() const { return started() ? static_cast<int>(decoder_->decoder.info.output_width) : 0; }

int JpegRowReader::height() const { return started() ? static_cast<int>(decoder_->decoder.info.output_height) : 0; }

int JpegRowReader::components() const { return decoder_ ? decoder_->components : 0; }

int JpegRowReader::stride() const { return started() ? decoder_->decoder.info.output_components : 0; }

bool JpegRowReader::started() const { return decoder_ && decoder_->started; }

int JpegRowReader::readRows(const RowSink& row) {
  if (!decoder_ || !decoder_->started || !row) return 0;
  const bool done = decodeRowsTo(&decoder_->decoder, &row);
  // A stream is read once, whatever the outcome.
  decoder_.reset();
  return done ? 1 : 0;
}

int JpegWriter::write(const BaseImage* image, std::FILE* file, int quality, int extra) {
  if (image == nullptr || file == nullptr) return 0;
  try {
    const int kind = image->kind();
    if (kind == kKindGray || kind == kKindColor) return writeJpeg(*image, file, quality, extra);
    const std::unique_ptr<BaseImage> color = convertImage(kKindColor, *image);
    if (!color || color->kind() != kKindColor) return 0;
    return writeJpeg(*color, file, quality, extra);
  } catch (const std::bad_alloc& error) {
    reportAllocationFailure(error);
    return 0;
  }
}

}  // namespace orlix

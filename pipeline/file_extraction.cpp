// The per-file job, its processor and the processing step around them.
#include "pipeline/file_extraction.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <iostream>
#include <memory>
#include <new>
#include <sstream>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "image/color_image.h"
#include "image/formats/image_io.h"
#include "image/formats/jpeg.h"
#include "image/image.h"
#include "image/ops/resample_plan.h"
#include "image/ops/row_shrinker.h"
#include "image/ops/scaled_axis_plan.h"
#include "pipeline/collection_driver.h"
#include "pipeline/exif_reader.h"
#include "pipeline/feature_stage.h"
#include "pipeline/feature_tables.h"
#include "pipeline/run_summary.h"
#include "platform/heap_reuse.h"
#include "platform/read_only_file.h"
#include "platform/replacing_file.h"
#include "platform/stdio_file.h"
#include "platform/utf8_text.h"
#include "tables/file_utils.h"
#include "tables/flex_vector_table.h"
#include "tables/hash_table.h"
#include "tables/icon_table.h"
#include "tables/item_folders.h"
#include "tables/item_runs.h"
#include "tables/label_table.h"
#include "tables/md5.h"
#include "tables/name_value_table.h"
#include "tables/segment_table.h"

namespace orlix {

namespace {

std::string formatText(const char* format, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

// The size a file's header announces, without decoding it; false when the
// format cannot tell.
bool probeImageSize(std::FILE* file, int& width, int& height) {
  ImageReaderHolder reader;
  const bool known = createReader(file, reader) && reader->readSize(file, width, height) != 0;
  return known && width > 0 && height > 0;
}

bool probeImageSize(const std::string& path, int& width, int& height) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  const bool known = probeImageSize(file, width, height);
  std::fclose(file);
  return known;
}

// A file up to this size is read into memory once for its picture, digest
// and EXIF rows; a larger one is read from its path for each of them.
constexpr int64_t kMaxFileBytesInMemory = int64_t{64} << 20;

// The bytes of a whole file, or none (data null); they live in the worker's
// buffer, valid until its next file.
struct FileBytes {
  const unsigned char* data = nullptr;
  size_t size = 0;
  bool loaded() const { return data != nullptr; }
};

// The file's bytes when it can be read whole in one go: a regular file, not
// empty, not above kMaxFileBytesInMemory, no read error and no byte beyond
// the size found first. Otherwise none, and the caller reads from the path.
// The buffer only grows, so that a worker reads every file into memory it
// has touched before; an open, a status, one read of the bytes and one that
// finds the end.
FileBytes readWholeFile(const std::string& path, std::vector<unsigned char>& buffer) {
  FileBytes bytes;
  const ReadOnlyFile file(path.c_str());
  if (!file.isOpen()) return bytes;
  const int fd = file.descriptor();
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return bytes;
  const off_t size = status.st_size;
  if (size <= 0 || size > kMaxFileBytesInMemory) return bytes;
  try {
    // One byte more than the file, for the read that must find its end.
    if (buffer.size() < static_cast<size_t>(size) + 1) buffer.resize(static_cast<size_t>(size) + 1);
  } catch (const std::bad_alloc&) {
    return bytes;
  }
  size_t got = 0;
  const size_t want = static_cast<size_t>(size) + 1;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data() + got, want - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
    if (got == want) break;
  }
  // A file cut meanwhile, or grown past its size, is read from its path.
  if (got != static_cast<size_t>(size)) return bytes;
  bytes.data = buffer.data();
  bytes.size = static_cast<size_t>(size);
  return bytes;
}

// probeImageSize of the file's bytes, or of its path when they are not there.
bool probeImageSize(const FileBytes& bytes, const std::string& native, int& width, int& height) {
  if (bytes.loaded()) {
    StdioFile stream(fmemopen(const_cast<unsigned char*>(bytes.data), bytes.size, "rb"));
    if (stream) return probeImageSize(stream.get(), width, height);
  }
  return probeImageSize(native, width, height);
}

// imageTypeOfFile from the file's first bytes, read again from the path
// when the bytes are not there.
int fileTypeOf(const FileBytes& bytes, const std::string& native) {
  if (!bytes.loaded()) return imageTypeOfFile(native.c_str());
  return bytes.size >= 2 ? imageTypeFromMagic(bytes.data) : kFileTypeBad;
}

// The size shrinkToSize(side) gives a width x height picture.
void shrunkSizeOf(int width, int height, int side, int& outWidth, int& outHeight) {
  outWidth = width;
  outHeight = height;
  if (side < width || side < height) scaledSize(width, height, side, outWidth, outHeight);
}

// Image::shrinkToSize(side) of a picture that stands for one of fullWidth x
// fullHeight (decoded at a DCT scale): the size the full one would shrink to,
// and the pixels its shrink would give up to the detail inside a block
// (resizeAsFullSize).
void shrinkAsFullSize(Image& picture, int side, int fullWidth, int fullHeight) {
  if (fullWidth == picture.width() && fullHeight == picture.height()) {
    picture.shrinkToSize(side);
    return;
  }
  int width = 0, height = 0;
  shrunkSizeOf(fullWidth, fullHeight, side, width, height);
  if (width == picture.width() && height == picture.height()) return;
  if (!resizeAsFullSize(picture, fullWidth, fullHeight, width, height)) picture.resize(width, height);
}

// The largest picture the catalog makes of a file (0 x 0: the file's own
// size). A JPEG file that is larger is decoded at a DCT scale that keeps it
// at least kScaleMargin times as large (scaledUse).
struct SmallestUse {
  int width = 0;
  int height = 0;
};

// The shrink that follows a scaled decoding takes the full-size windows
// (resizeAsFullSize), but inside a block it only has the block's mean and
// the slope to its neighbours. With the picture kept twice the size it
// shrinks to, a window spans two blocks or more and the pictures stay within
// about 1 grey level of a full decoding's on camera photographs (worst
// plane, mean absolute difference); a scale that merely covers the size
// leaves windows hardly longer than a block and differences of up to 4 on
// finely textured ones.
constexpr int kScaleMargin = 2;

// The size a JPEG file is decoded at least to for a picture of width x height.
SmallestUse scaledUse(int width, int height) {
  SmallestUse use;
  use.width = width * kScaleMargin;
  use.height = height * kScaleMargin;
  return use;
}

// Decodes the picture from the file's bytes through the readers a read from
// the path goes through (a stream over the bytes), hence the same pixels and
// failures; from the path when the bytes are not there. A JPEG file with a
// use is decoded at the smallest DCT scale that keeps scaledUse of it.
void readPicture(const FileBytes& bytes, const std::string& native, Image& picture, const SmallestUse& use = {}) {
  const bool scaled = use.width > 0 && use.height > 0 && fileTypeOf(bytes, native) == kFileTypeJpeg;
  StdioFile stream(
      bytes.loaded() ? fmemopen(const_cast<unsigned char*>(bytes.data), bytes.size, "rb")
      : scaled       ? std::fopen(native.c_str(), "rb")
                     : nullptr);
  if (!stream) {
    picture.read(native.c_str());
  } else if (scaled) {
    const SmallestUse bound = scaledUse(use.width, use.height);
    picture = Image(JpegReader().readAtLeast(stream.get(), bound.width, bound.height));
  } else {
    picture.readStream(stream.get());
  }
}

// HashTuple::computeDigest for the file at path, hashing the bytes when they
// were read whole; a name that carries its digest, or a path the tuple could
// not hold whole, takes computeDigest itself.
void computeDigestOf(HashTuple& digest, const std::string& path, const FileBytes& bytes) {
  char carried[HashTuple::kDigestSize];
  if (!bytes.loaded() || path != digest.path() || hashFromFileName(digest.path(), carried) != nullptr) {
    digest.computeDigest();
    return;
  }
  Md5Digest md5;
  md5.init();
  md5.update(bytes.data, bytes.size);
  md5.final();
  digest.setDigest(md5.hexDigest());
}

// Image::isBlank without a grey copy of a whole colour picture: blank means
// that every row is mostly dark, so the rows are tested in strips, one row
// first and then ever more up to kBlankStripRows, and the first strip that is
// not blank decides; most pictures stop at the first row, a dark sky after a
// few strips.
constexpr int kBlankStripRows = 64;

int pictureIsBlank(const Image& picture) {
  const int width = picture.width();
  const int height = picture.height();
  if (picture.kind() != kKindColor || width <= 0 || height <= 0) return picture.isBlank();
  int y = 0;
  int rows = 1;
  while (y < height) {
    const int n = std::min(rows, height - y);
    const Image strip(picture, 0, y, width, n);
    if (strip.width() != width || strip.height() != n) return picture.isBlank();
    if (strip.isBlank() == 0) return 0;
    y += n;
    rows = std::min(2 * rows, kBlankStripRows);
  }
  return 1;
}

// A colour JPEG picture decoded straight into its display picture.
struct ShrunkPicture {
  bool done = false;      // set by decodeShrunk when it took the file
  Image picture;          // at its display size; empty when decoding failed
  int width = 0;          // the size of the file's picture
  int height = 0;
  int displayWidth = 0;   // the size shrinkToSize gives it
  int displayHeight = 0;
  int blank = 0;          // Image::isBlank of the full picture, when asked
};

// One decoded row of interleaved pixels as a one-row colour picture.
Image colourRow(const uint8_t* samples, int width, int stride) {
  auto row = std::make_unique<ColorImage>(width, 1);
  if (!row->hasPixels()) return Image();
  for (int k = 0; k < 3; ++k) {
    uint8_t* plane = row->plane(k).data();
    for (int x = 0; x < width; ++x) plane[x] = samples[static_cast<size_t>(x) * stride + k];
  }
  return Image(std::move(row));
}

// A colour JPEG file larger than side decoded from its bytes straight into
// its display picture, each row shrunk as it arrives (RowShrinker): the
// picture that decoding the whole file, toKind(colour) and shrinkToSize(side)
// give, without the whole picture, its page faults and its second pass over
// memory. The file is decoded at the smallest DCT scale whose rows stay
// kScaleMargin times the display picture's size (a fraction of the work of
// the full size) and the rows are shrunk as the full-size ones would be
// (RowShrinker::startScaled), so that the display picture differs from the
// full decoding's only by the detail inside a block; its size is the one the
// file's size gives. With blankTest the rows also give Image::isBlank of the
// whole picture as pictureIsBlank does (a row at a time until one is not
// mostly dark), on the decoded rows. False, with nothing done, for any other
// file: the caller decodes it whole.
bool decodeShrunk(const FileBytes& bytes, int side, bool blankTest, RowShrinker& shrinker, ShrunkPicture& out) {
  if (!bytes.loaded() || side < 1 || fileTypeOf(bytes, "") != kFileTypeJpeg) return false;
  JpegRowReader reader;
  if (reader.readHeader(bytes.data, bytes.size) == 0 || reader.components() != 3) return false;
  const int width = reader.fileWidth();
  const int height = reader.fileHeight();
  if (width < side && height < side) return false;
  int shrunkWidth = 0;
  int shrunkHeight = 0;
  shrunkSizeOf(width, height, side, shrunkWidth, shrunkHeight);
  if (shrunkWidth < 1 || shrunkHeight < 1 || shrunkWidth > width || shrunkHeight > height) return false;
  const SmallestUse bound = scaledUse(shrunkWidth, shrunkHeight);
  if (reader.startAtLeast(bound.width, bound.height) == 0) return false;
  const int rowWidth = reader.width();
  const int rowCount = reader.height();
  const int stride = reader.stride();
  try {
    auto shrunk = std::make_unique<ColorImage>(shrunkWidth, shrunkHeight);
    if (!shrunk->hasPixels()) return false;
    uint8_t* const planes[3] = {shrunk->plane(0).data(), shrunk->plane(1).data(), shrunk->plane(2).data()};
    const bool started = rowWidth == width && rowCount == height
                             ? shrinker.start(rowWidth, rowCount, shrunkWidth, shrunkHeight, planes)
                             : shrinker.startScaled(rowWidth, rowCount, width, height, shrunkWidth, shrunkHeight, planes);
    if (!started) return false;
    bool blankOpen = blankTest;  // every row so far mostly dark
    const int decoded = reader.readRows([&](int, const uint8_t* samples) {
      shrinker.addRow(samples, stride);
      if (blankOpen) {
        const Image row = colourRow(samples, rowWidth, stride);
        // A row that cannot be made leaves the test to the whole picture.
        if (row.empty()) throw std::bad_alloc();
        if (row.isBlank() == 0) blankOpen = false;
      }
    });
    out.done = true;
    out.width = width;
    out.height = height;
    out.displayWidth = shrunkWidth;
    out.displayHeight = shrunkHeight;
    out.blank = blankOpen ? 1 : 0;
    // A failed decoding leaves the picture empty: unreadable.
    if (decoded != 0 && shrinker.rowsWritten() == shrunkHeight) out.picture = Image(std::move(shrunk));
    return true;
  } catch (const std::bad_alloc&) {
    out = ShrunkPicture();
    return false;
  }
}

// Why a picture of this size is left out; empty when it is kept.
std::string sizeProblem(const CollectOptions& options, int width, int height, SkipCounts& counts) {
  if (width < kMinPictureSide || height < kMinPictureSide || width < options.minSize || height < options.minSize) {
    ++counts.tooSmall;
    return formatText("%d x %d is below the minimum size", width, height);
  }
  if (options.maxSize >= 1 && (width > options.maxSize || height > options.maxSize)) {
    ++counts.tooLarge;
    return formatText("%d x %d is above the maximum size of %d", width, height, options.maxSize);
  }
  if (options.maxAspect >= 1) {
    double aspect = static_cast<double>(width) / height;
    if (aspect < 1) aspect = 1 / aspect;
    if (aspect > options.maxAspect) {
      ++counts.elongated;
      return formatText("aspect ratio %.2f is above %d", aspect, options.maxAspect);
    }
  }
  return {};
}

// Colour, and no side above the feature image's: the picture icons are made
// from (one of full's size when it was decoded smaller).
void prepareIconPicture(Image& picture, FullSize full = {}) {
  picture.toKind(kKindColor);
  if (full.width > 0 && full.height > 0) {
    shrinkAsFullSize(picture, kFeatureImageSide, full.width, full.height);
  } else {
    picture.shrinkToSize(kFeatureImageSide);
  }
}

// The smallest picture the item's file needs (SmallestUse) for a file of
// width x height: the display picture when one is made, else the feature
// picture (icons and previews come from it). None when the icon may be cut
// from the whole picture before it is shrunk (the crop option).
SmallestUse smallestUseOf(const CollectOptions& options, int displaySide, int width, int height) {
  SmallestUse use;
  if (width <= 0 || height <= 0) return use;
  if (displaySide >= 1 && (width >= displaySide || height >= displaySide)) {
    shrunkSizeOf(width, height, displaySide, use.width, use.height);
    return use;
  }
  if (options.createIcons != 0 && options.crop != 0 && options.cropSize > 0) return use;
  if (width <= kFeatureImageSide && height <= kFeatureImageSide) return use;
  shrunkSizeOf(width, height, kFeatureImageSide, use.width, use.height);
  // A strip that keeps no pixel across is prepared in its own way: whole.
  if (use.width < 2 || use.height < 2) use = SmallestUse();
  return use;
}

// A copy fit for the JPEG writer: grey and colour stay, other kinds become colour.
Image jpegReady(const Image& picture) {
  Image copy(picture);
  if (copy.kind() != kKindGray && copy.kind() != kKindColor) copy.toKind(kKindColor);
  return copy;
}

// Writes the row after the file's last one, or at record `position` when
// one is given (>= 0); true when the slot has no open file.
template <class Tuple>
bool appendRow(CatalogTableSlot& slot, const Tuple& tuple, int position = -1) {
  std::FILE* file = slot.file();
  if (file == nullptr) return true;
  return (position < 0 || slot.seekRecord(position) != 0) && tuple.writeBinary(file) != 0;
}

// The icon row's names for an item: "<folder>/<id>.jpg" (folder = the id
// rounded down to a hundred) as first and third text, below the icon and
// image folders as second and fourth. The relative name.
std::string nameIconRow(IconTuple& icon, int id, const ExtractJobContext& c) {
  const int folder = id / 100 * 100;
  const std::string relative = formatText("%d/%d.jpg", folder, id);
  icon.id = id;
  icon.setIconFile(relative.c_str());
  icon.setImageFile(relative.c_str());
  icon.setSecondPath(iconRowPath(c.iconFolder, relative).c_str());
  icon.setFourthPath(iconRowPath(c.imageFolder, relative).c_str());
  return relative;
}

// A finished picture goes in place at once, or waits in the run's batch
// for the end of the step (when the item's table rows go in place too).
// The batch compares it with the picture in place on this worker, so that
// only changed pictures wait.
bool putPicture(ReplacingFile&& file, ReplacementBatch* pictures) {
  if (pictures != nullptr) return pictures->add(std::move(file));
  return file.commit() == 0;
}

// The same for a picture's bytes in memory, which a batch compares without
// writing them: a re-processing run writes only the pictures that change.
bool putPicture(const std::string& target, std::string_view bytes, ReplacementBatch* pictures) {
  if (pictures != nullptr) return pictures->addBytes(target, bytes);
  return replaceWithBytes(target, bytes) == 0;
}

}  // namespace

int displaySizeForIndex(int index) { return kDisplaySizes[clampSizeIndex(index)]; }

int SkipCounts::total() const {
  return missing.load() + unreadable.load() + tooSmall.load() + tooLarge.load() + elongated.load() + blank.load();
}

std::string SkipCounts::summary() const {
  if (total() == 0) return {};
  const std::pair<int, const char*> reasons[] = {{tooLarge.load(), "too large"},
                                                 {unreadable.load(), "unreadable"},
                                                 {tooSmall.load(), "too small"},
                                                 {elongated.load(), "too elongated"},
                                                 {blank.load(), "blank"},
                                                 {missing.load(), "missing or empty"}};
  std::string text = "Skipped " + std::to_string(total()) + (total() == 1 ? " file:" : " files:");
  const char* separator = " ";
  for (const auto& [count, reason] : reasons) {
    if (count == 0) continue;
    text += separator + std::to_string(count) + " " + reason;
    separator = ", ";
  }
  return text;
}

// ---- OrsinFeatureExtractOne ----

OrsinFeatureExtractOne::~OrsinFeatureExtractOne() = default;

std::unique_ptr<ProcessOne> OrsinFeatureExtractOne::clone() const {
  auto copy = std::unique_ptr<OrsinFeatureExtractOne>(new (std::nothrow) OrsinFeatureExtractOne());
  if (!copy) return nullptr;
  copy->setInput(input);
  copy->verbose = verbose;
  copy->spare = spare;
  try {
    copy->context = context;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return copy;
}

int OrsinFeatureExtractOne::process(DescriptorSet* descriptors) {
  ExtractJobContext& c = context;
  if (c.parms == nullptr || c.schema == nullptr || c.log == nullptr || c.extractor == nullptr) {
    std::cerr << "Problem configuring OrsinFeatureExtractOne" << std::endl;
    return 0;
  }
  VOrlixParms& parms = *c.parms;
  CatalogSchema& schema = *c.schema;
  Orsin_FeatureExtractor& extractor = *c.extractor;
  const CollectOptions& options = parms.options;
  const auto* files = schema.slot(kSlotFiles).tableAs<FileNameTable>();
  if (files == nullptr) {
    std::cerr << "Problem with FileNameTable in OrsinFeatureExtractOne" << std::endl;
    return 0;
  }
  if (files->length() == 0) {
    std::cerr << "Empty FileNameTable in OrsinFeatureExtractOne" << std::endl;
    return 0;
  }
  const FileNameTuple* entry = files->tupleAt(index);
  if (entry == nullptr) {
    std::cerr << "Cannot get FileNameTuple in OrsinFeatureExtractOne" << std::endl;
    return 0;
  }
  if (verbose != 0) {
    int visited = 0;
    if (extractor.lock() != 0) {
      visited = extractor.visitedCount;
      extractor.unlock();
    }
    std::cout << "[" << visited << "] " << std::flush;
  }
  extractor.countVisited();
  const int total = files->length();
  const std::string path(entry->path());
  const std::string native = nativePath(path.c_str());

  // The collected shot of this position, when it belongs to this file.
  CatalogTableSlot& shotSlot = schema.slot(kSlotShots);
  const SegmentTuple* shot = nullptr;
  const bool writeShot = parms.metadataVideos != 0 && shotSlot.table() != nullptr && shotSlot.file() != nullptr;
  if (writeShot) {
    if (const auto* shots = shotSlot.tableAs<SegmentTable>()) shot = shots->tupleAt(index);
    if (shot != nullptr && shot->id != entry->id) {
      extractor.logText(formatText("Shot ID=%d does not match frame ID=%d, will treat it as an image (non-video frame)",
                                   shot->id, entry->id) +
                        "\n");
      shot = nullptr;
    }
  }
  if (parms.cancelRequested()) return 0;
  // The file is read once: its bytes give the header's size, the picture,
  // the digest and the EXIF rows. A file read whole exists and is not empty;
  // any other is looked at by its path.
  const FileBytes bytes = readWholeFile(native, scratch.fileBytes);
  if (!bytes.loaded() && (fileExists(path.c_str()) == 0 || fileSize(path.c_str()) <= 0)) {
    ++extractor.skipped.missing;
    extractor.logText(" (Skipping non-existent file " + path + ") ");
    return 1;
  }
  parms.axisMax.store(total);
  parms.totalItems.store(total);

  // A header that announces a picture beyond the maximum size spares its decoding.
  int width = 0;
  int height = 0;
  if (options.maxSize >= 1 && probeImageSize(bytes, native, width, height) &&
      (width > options.maxSize || height > options.maxSize)) {
    extractor.logText(" (Skipping " + path + ": " + sizeProblem(options, width, height, extractor.skipped) + ") ");
    return 1;
  }
  const int displaySide = options.createImages != 0 ? displaySizeForIndex(options.imageSize) : -1;
  ShrunkPicture shrunk;
  Image picture;
  // The file's size when the picture was decoded smaller than it.
  FullSize full;
  if (decodeShrunk(bytes, displaySide, options.skipBlank != 0, scratch.shrinker, shrunk)) {
    picture = std::move(shrunk.picture);
    width = shrunk.width;
    height = shrunk.height;
  } else {
    SmallestUse use;
    if (fileTypeOf(bytes, native) == kFileTypeJpeg && (width > 0 || probeImageSize(bytes, native, width, height))) {
      use = smallestUseOf(options, displaySide, width, height);
    }
    readPicture(bytes, native, picture, use);
    const bool smaller = use.width > 0 && (picture.width() != width || picture.height() != height);
    if (smaller && picture.width() > 0) {
      full.width = width;
      full.height = height;
    } else {
      width = picture.width();
      height = picture.height();
    }
  }
  if (picture.size() <= 0 || picture.width() <= 0 || picture.height() <= 0) {
    ++extractor.skipped.unreadable;
    extractor.logText(" cannot read image (possibly empty): " + path);
    return 1;
  }
  if (const std::string problem = sizeProblem(options, width, height, extractor.skipped); !problem.empty()) {
    extractor.logText(" (Skipping " + path + ": " + problem + ") ");
    return 1;
  }
  if (options.skipBlank != 0 && (shrunk.done ? shrunk.blank : pictureIsBlank(picture)) != 0) {
    ++extractor.skipped.blank;
    extractor.logText(" blank image " + path);
    return 1;
  }
  if (parms.cancelRequested()) return 0;

  HashTuple digest;
  digest.setString(path.c_str());
  computeDigestOf(digest, path, bytes);

  IconTuple icon;
  icon.width = icon.imageWidth = width;
  icon.height = icon.imageHeight = height;

  // The display picture: a shrunk colour copy, a re-encoded copy of a
  // picture that is not a JPEG file, or the JPEG file itself.
  Image display;
  bool copySource = false;
  // The picture the descriptors and icon start from: the display picture
  // where one was made, read in place until an icon needs its own copy.
  const Image* source = &picture;
  if (options.createImages != 0) {
    const int target = displaySide;
    if (target >= 1 && (width >= target || height >= target)) {
      // The picture continues as the work picture: smaller where it was
      // shrunk, and made colour as the icon would make it anyway.
      display = std::move(picture);
      if (!shrunk.done) {
        display.toKind(kKindColor);
        shrinkAsFullSize(display, target, width, height);
      }
      picture = Image();
      full = FullSize();
      source = &display;
      icon.imageWidth = display.width();
      icon.imageHeight = display.height();
    } else if (fileTypeOf(bytes, native) == kFileTypeJpeg) {
      copySource = true;
    } else {
      display = jpegReady(picture);
    }
  }

  // The descriptors: from the store or computed; the feature image they were
  // computed on then serves the icon and the preview.
  bool prepared = false;
  DescriptorSet* set = c.computeDescriptors != 0 ? descriptors : nullptr;
  if (set != nullptr) {
    const int side = iconSideForIndex(options.iconSize);
    // A picture decoded smaller counts with the file's size.
    const int64_t pixels = full.width > 0 ? static_cast<int64_t>(width) * height : source->size();
    const int bigForIcon = options.createIcons != 0 && pixels > static_cast<int64_t>(side) * side ? 1 : 0;
    set->extract(*source, digest.hasDigest() ? digest.digest : nullptr, bigForIcon, full);
    if (set->lastComputed) {
      ++extractor.descriptorsComputed;
    } else if (set->lastRead > 0) {
      ++extractor.descriptorsRead;
    }
    if (set->lastStoreWriteFailed) {
      // This worker stops trying; the run says so once.
      set->cache.writeMode = 0;
      if (!extractor.storeWriteFailed.exchange(true)) {
        extractor.logText("Cannot write the descriptor store " + set->cache.root() +
                          ": descriptors are computed but not stored\n");
      }
    }
    if (options.createIcons != 0 || parms.showPreviews != 0) {
      if (set->workingImage.size() > 0) {
        // The set makes a new one for its next picture.
        picture = std::move(set->workingImage);
        prepared = true;
      } else if (bigForIcon != 0 && set->enabledCount() > 0) {
        extractor.logText("Cannot get feature image\n");
      }
    }
  }

  if (!prepared && source != &picture && (options.createIcons != 0 || parms.showPreviews != 0)) picture = *source;
  if (options.createIcons != 0) {
    const int cropSide = options.cropSize;
    if (options.crop != 0 && cropSide > 0 && picture.width() - 2 * cropSide >= 1 &&
        picture.height() - 2 * cropSide >= 1) {
      picture.crop(cropSide, cropSide, picture.width() - 2 * cropSide, picture.height() - 2 * cropSide);
    }
    if (!prepared) prepareIconPicture(picture, full);
    if (options.equalize != 0) {
      picture.equalizeDithered();
    } else if (options.normalize != 0) {
      picture.stretch();
    } else if (options.brighten != 0) {
      picture.equalize();
    }
    const int side = iconSideForIndex(options.iconSize);
    picture.fitInto(side, side, 255);
    icon.width = picture.width();
    icon.height = picture.height();
  } else if (parms.showPreviews != 0 && !prepared) {
    prepareIconPicture(picture, full);
  }

  // Read before the lock: the file's EXIF rows are only appended under it.
  MetadataPairs exif;
  if (parms.metadataExif != 0) {
    exif = bytes.loaded() ? exifPairsOfBytes(bytes.data, bytes.size) : exifPairsOf(native.c_str());
  }

  if (!extractor.claimOrder.awaitTurn(index, [&parms] { return parms.cancelRequested(); })) return 0;
  int id = -1;
  std::string relative;
  CatalogTableSlot& iconSlot = schema.slot(kSlotIcon);
  CatalogTableSlot& hashSlot = schema.slot(kSlotHash);
  CatalogTableSlot& fileSlot = schema.slot(kSlotFiles);
  const int number = extractor.claimOutput([&](int claimed) {
    id = c.keepIds != 0 ? entry->id : claimed + c.firstId;
    const int position = c.keepIds != 0 ? index : -1;
    relative = nameIconRow(icon, id, c);
    digest.id = id;
    FileNameTuple file(*entry);
    file.id = id;
    bool written = appendRow(iconSlot, icon, position) && appendRow(hashSlot, digest, position) &&
                   appendRow(fileSlot, file, position);
    if (writeShot) {
      SegmentTuple row = shot != nullptr ? *shot : SegmentTuple();
      row.id = id;
      written = appendRow(shotSlot, row, position) && written;
    }
    if (parms.metadataExif != 0) {
      writeExifLabels(extractor.metadataCount, extractor.cameraCount, exif, schema, id, extractor.flashCount);
    }
    if (!written) *c.log << "Cannot write the table rows of " << path << " (id " << id << ")\n";
    // The feature rows go with the others, so that row position = id in
    // every feature table too.
    if (set != nullptr) {
      set->imageId = id;
      if (writeToFeatureTables(*set, schema, *c.log, position) == 0 && set->tableMode != 0) {
        *c.log << "Cannot write the feature rows of " << path << " (id " << id << ")\n";
      }
    }
    if (position >= 0 && position < static_cast<int>(extractor.rowsWritten.size())) {
      extractor.rowsWritten[static_cast<size_t>(position)] = 1;
    }
    if (parms.showPreviews != 0) extractor.previewImageConverted(picture, 0);
    parms.percentDone.store(static_cast<int>(static_cast<double>(claimed) / total * 100));
    parms.currentItem.store(claimed);
    setStatusText(parms, formatText("Cataloging item [%d of %d]", claimed + 1, total).c_str());
    *c.log << "[" << id << "]";
    std::cout << "[" << id << "]" << std::flush;
    // The rows are in the files: the id stays taken even when one failed.
    return true;
  });
  extractor.claimOrder.decided(index);
  if (number < 0) {
    const std::string message = formatText("LOCK failed during feature extraction at %d\n", 0);
    extractor.logText(message);
    std::cout << message << std::flush;
    return 0;
  }

  std::string encoded;
  if (options.createImages != 0) {
    const std::string target = c.imageFolder + relative;
    makeParentDirectories(target.c_str());
    bool made = false;
    if (copySource && !bytes.loaded()) {
      // A JPEG file shown as it is, too large to have been read whole.
      ReplacingFile file(nativePath(target.c_str()));
      made = file.copyFrom(native) && putPicture(std::move(file), c.pictures);
    } else if (copySource) {
      made = putPicture(nativePath(target.c_str()),
                        std::string_view(reinterpret_cast<const char*>(bytes.data), bytes.size), c.pictures);
    } else {
      made = display.encode(encoded, kFileTypeJpeg, options.imageQuality, 0) != 0 &&
             putPicture(nativePath(target.c_str()), encoded, c.pictures);
    }
    if (!made) extractor.logText("Cannot write picture " + target + " of " + path + "\n");
  }
  if (options.createIcons != 0) {
    const std::string target = c.iconFolder + relative;
    makeParentDirectories(target.c_str());
    if (picture.encode(encoded, kFileTypeJpeg, options.iconQuality, 0) == 0 ||
        !putPicture(nativePath(target.c_str()), encoded, c.pictures)) {
      extractor.logText("Cannot write icon " + target + " of " + path + "\n");
    }
  }
  return 1;
}

// ---- ClaimOrder ----

void ClaimOrder::start(int ordered, const std::vector<char>& leftOut) {
  std::lock_guard<std::mutex> hold(mutex_);
  ordered_ = std::max(ordered, 0);
  decided_.assign(static_cast<size_t>(ordered_), 0);
  for (size_t i = 0; i < decided_.size() && i < leftOut.size(); ++i) decided_[i] = leftOut[i];
  next_ = 0;
  while (next_ < ordered_ && decided_[static_cast<size_t>(next_)] != 0) ++next_;
}

bool ClaimOrder::awaitTurn(int position, const std::function<bool()>& cancelled) {
  std::unique_lock<std::mutex> hold(mutex_);
  const int waitFor = std::min(position, ordered_);
  while (next_ < waitFor) {
    if (cancelled()) return false;
    // A stop request does not notify: it is looked at now and then.
    turn_.wait_for(hold, std::chrono::milliseconds(50));
  }
  return true;
}

void ClaimOrder::decided(int position) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (position < 0 || position >= ordered_ || decided_[static_cast<size_t>(position)] != 0) return;
  decided_[static_cast<size_t>(position)] = 1;
  const int before = next_;
  while (next_ < ordered_ && decided_[static_cast<size_t>(next_)] != 0) ++next_;
  if (next_ != before) turn_.notify_all();
}

// ---- Orsin_FeatureExtractor ----

namespace {

// About what one worker holds at its busiest with photographs of up to
// 5 megapixels (file bytes, display picture, feature picture planes,
// descriptor counters and JPEG coder state).
constexpr size_t kWorkerHeapBytes = size_t{8} << 20;
// About what the steps after the workers add on the calling thread with a
// few hundred items (the near-duplicate stage's vectors, the metadata
// labels, the overview pictures it draws itself).
constexpr size_t kCallerHeapBytes = size_t{4} << 20;

}  // namespace

Orsin_FeatureExtractor::Orsin_FeatureExtractor() : FileProcessorGeneric(".", kCollisionClobber, 0, nullptr, 0) {
  // A new run's ids go by the order in which files reach the lock, and a
  // re-processing run's rows go at their files' places, whichever worker
  // brings them: a free worker may take any file.
  takeItemsInTurn = true;
}

Orsin_FeatureExtractor::~Orsin_FeatureExtractor() = default;

void Orsin_FeatureExtractor::logText(const std::string& text) {
  if (context.log == nullptr || lock() == 0) return;
  *context.log << text;
  unlock();
}

void Orsin_FeatureExtractor::process(int threadIndex, int isFirst) {
  const bool first = isFirst != 0 && verbose == 1;
  std::unique_ptr<ProcessOne> job = workerJob(first);
  if (!job) return;
  if (dynamic_cast<OrsinFeatureExtractOne*>(job.get()) == nullptr) {
    if (first) std::cout << "Problem getting clone of ProcessOne" << std::endl;
    return;
  }
  // The worker's pictures, planes and counters come from memory mapped in
  // one go, not page by page as its first files are made; filled in only
  // once every worker has its heap, so that no thread start and no other
  // worker's heap waits for it.
  {
    HeapReuse::ThreadBlock heap(kWorkerHeapBytes);
    awaitAllWorkersReady(threadIndex);
    heap.populate();
  }
  // The worker's own descriptor set, for the whole run.
  std::unique_ptr<DescriptorSet> descriptorSet(new (std::nothrow) DescriptorSet());
  if (descriptorSet) descriptorSet->copyFrom(descriptors);
  DescriptorSet* mine = descriptorSet.get();
  runJobs(*job, threadIndex, first, [this, mine](ProcessOne& one) {
    // Whichever way the item ends (left out, stopped, an exception), the
    // items after it must not wait for it.
    struct Decided {
      ClaimOrder& order;
      int position;
      ~Decided() { order.decided(position); }
    } decided{claimOrder, one.index};
    static_cast<OrsinFeatureExtractOne&>(one).process(mine);
  });
}

int Orsin_FeatureExtractor::run() {
  // With several workers this thread only waits for them, then goes on
  // alone with the steps that follow (near-duplicates, metadata, the
  // overview pictures), whose tables and pictures would otherwise fault in
  // page by page while every other core is idle. It takes that memory before
  // the workers' threads start (which changes the memory map, as their own
  // blocks do) and fills it in while they run, when the wait costs nothing.
  if (numThreads > 1) callerHeap_ = std::make_unique<HeapReuse::ThreadBlock>(kCallerHeapBytes);
  const int ran = FileProcessorGeneric::run();
  callerHeap_.reset();
  return ran;
}

void Orsin_FeatureExtractor::whileWorkersRun() {
  if (callerHeap_) callerHeap_->populate();
}

// ---- Helpers of the processing step ----

std::string descriptorStoreFolder(const VOrlixParms& parms, const CatalogSchema& schema) {
  const char* location = parms.options.storeLocation;
  // The store outlives the runs that fill it: an overwrite that builds its
  // catalog beside the served one reads and fills the served one's.
  const std::string root = collectionStages().buildRoot.empty() ? std::string(schema.rootDir)
                                                                 : nativePath(parms.catalogDir) + "/";
  std::string folder = location[0] == '\0' || std::string(location) == "LOCAL" ? root + "STORE"
                                                                               : std::string(location);
  return folder.size() <= static_cast<size_t>(kMaxPathLength) ? folder : std::string();
}

std::string iconRowPath(const std::string& folder, const std::string& relative) {
  const std::string path = folder + relative;
  return path.size() <= static_cast<size_t>(IconTuple::kPathSize - 1) ? path : relative;
}

namespace {

// Where the tail of text that starts at or after `from` begins, so that no
// word of it is cut: at the first character that is no word character
// (a blank, "_", "-", "."), else (one long word) at the first boundary
// between grapheme clusters.
size_t tailStartFrom(std::string_view text, size_t from) {
  size_t at = 0;
  while (at < from) at += std::max<size_t>(utf8CharacterLength(text.substr(at)), 1);
  // An apostrophe or a soft hyphen stands inside a word ("rock’n’roll"),
  // and a joiner or a skin tone inside a character a reader sees: neither
  // starts the tail.
  for (size_t word = at; word < text.size(); word += std::max<size_t>(utf8CharacterLength(text.substr(word)), 1)) {
    const std::string_view rest = text.substr(word);
    if (wordCharacterLength(rest) == 0 && inWordMarkLength(rest) == 0 &&
        cutToGraphemeBudget(text, word).size() == word) {
      return word;
    }
  }
  while (at < text.size() && cutToGraphemeBudget(text, at).size() != at) {
    at += std::max<size_t>(utf8CharacterLength(text.substr(at)), 1);
  }
  return at;
}

}  // namespace

std::string fileLabelText(const char* path) {
  const std::string text = path != nullptr ? path : "";
  if (text.size() <= static_cast<size_t>(kMaxLabelLength)) return text;
  const size_t room = kMaxLabelLength - 3;
  // The search reads the label's words: the tail starts at the first blank,
  // punctuation or separator within the last `room` bytes, so that it holds
  // as many of the path's last words as fit, those of a folder whose name
  // does not fit whole among them, never half a word or half a character.
  return "..." + text.substr(tailStartFrom(text, text.size() - room));
}

int writeFileLabelTable(const FileNameTable& files, const FileNameTable* prior, const char* path,
                        const std::vector<const SegmentTable*>& shots) {
  int maxId = -1;
  for (const FileNameTable* table : {prior, &files}) {
    if (table == nullptr) continue;
    for (int i = 0; i < table->length(); ++i) maxId = std::max(maxId, table->idAt(i));
  }
  LabelTable labels;
  const int n = maxId + 1;
  if (n > 0 && labels.resize(n, 0) != n) return 0;
  std::vector<const char*> pathOf(static_cast<size_t>(std::max(n, 0)), nullptr);
  for (const FileNameTable* table : {prior, &files}) {
    if (table == nullptr) continue;
    for (int i = 0; i < table->length(); ++i) {
      const int id = table->idAt(i);
      if (id >= 0) pathOf[static_cast<size_t>(id)] = table->stringAt(i);
    }
  }
  ItemLabelDigest digest;
  for (int k = 0; k < n; ++k) {
    const char* itemPath = pathOf[static_cast<size_t>(k)];
    labels.setEntry(k, k, itemPath != nullptr ? fileLabelText(itemPath).c_str() : "", 1.0f);
    digest.add(k, labels.stringAt(k) != nullptr ? labels.stringAt(k) : "");
  }
  // The video of each key frame, "" for every other item; a later table's
  // record of an id replaces an earlier one's.
  std::vector<const char*> videoOf(static_cast<size_t>(std::max(n, 0)), "");
  for (const SegmentTable* table : shots) {
    if (table == nullptr) continue;
    for (int i = 0; i < table->length(); ++i) {
      const int id = table->idAt(i);
      const char* video = table->stringAt(i);
      if (id >= 0 && id < n) videoOf[static_cast<size_t>(id)] = video != nullptr ? video : "";
    }
  }
  // The runs beside it first, sealed with the labels they go with: a label
  // that holds its path's end alone is read whole through the folders, and
  // the search finds which items are key frames without the shot table.
  const ItemRunsSeal seal{n, digest.value()};
  const std::string db(folderOfPath(path));
  const std::string folders = db + "/" + kItemFoldersName;
  const std::string videos = db + "/" + kItemVideosName;
  if (saveTableReplacing(sealedRuns(itemFolderRuns(pathOf), seal), folders.c_str(), 1) == 0 ||
      saveTableReplacing(sealedRuns(itemTextRuns(videoOf), seal), videos.c_str(), 1) == 0) {
    return 0;
  }
  return saveTableReplacing(labels, path, 1);
}

int writeFileLabelTable(const FileNameTable& files, const FileNameTable* prior, const char* path) {
  const std::string shotsPath = std::string(folderOfPath(path)) + "/shots.bdb";
  std::unique_ptr<SegmentTable> shots;
  if (fileExists(shotsPath.c_str()) != 0) shots = std::make_unique<SegmentTable>(shotsPath.c_str(), 1, 1);
  return writeFileLabelTable(files, prior, path, {shots.get()});
}

// ---- The processing step ----

namespace {

// Finishes an open table file and loads what it holds back into the slot.
template <class Table>
void finishAndReload(CatalogSchema& schema, int slotIndex, int length) {
  CatalogTableSlot& slot = schema.slot(slotIndex);
  schema.finishTable(slot, length, 1);
  const std::string path = schema.tablePath(slot);
  if (fileExists(path.c_str()) == 0) return;
  std::unique_ptr<Table> table;
  if constexpr (std::is_same_v<Table, HashTable>) {
    table = std::make_unique<HashTable>(path.c_str(), 1);
  } else {
    table = std::make_unique<Table>(path.c_str(), 1, 1);
  }
  slot.setTable(std::move(table));
}

// Opens the slot's table file with a new table of n records announced: the
// header is written and the file stays open for the rows.
template <class Table>
int openForRows(CatalogSchema& schema, int slotIndex, std::unique_ptr<Table> table) {
  CatalogTableSlot& slot = schema.slot(slotIndex);
  slot.setTable(std::move(table));
  return schema.writeTable(slot, 0);
}

// The EXIF rows of the items in ids (sorted) that the catalog's table of the
// slot holds, appended to the slot's open file.
template <class Table>
void carryPriorRows(CatalogSchema& schema, int slotIndex, const std::vector<int32_t>& ids) {
  CatalogTableSlot& slot = schema.slot(slotIndex);
  const std::string path = schema.tablePath(slot);
  if (slot.file() == nullptr || fileExists(path.c_str()) == 0) return;
  const Table prior(path.c_str(), 1, 1);
  for (int i = 0; i < prior.length(); ++i) {
    if (std::binary_search(ids.begin(), ids.end(), prior.idAt(i))) appendRow(slot, *prior.tupleAt(i));
  }
}

// Re-processing: the files whose rows were not written again (gone,
// unreadable or left out by the filters now, or a failed lock) keep the rows
// the catalog held for them, at their positions, so that no item is lost
// and every other keeps its place. A row the catalog does not hold is made
// from the file table: its file row, the icon names of its id, its path
// without a digest, an empty shot, zero features. The number kept.
int keepPriorRows(CatalogSchema& schema, const ExtractJobContext& c, const FileNameTable& files,
                  const std::vector<char>& rowsWritten, std::ostream& log) {
  std::vector<int32_t> kept;
  CatalogTableSlot& iconSlot = schema.slot(kSlotIcon);
  CatalogTableSlot& hashSlot = schema.slot(kSlotHash);
  CatalogTableSlot& shotSlot = schema.slot(kSlotShots);
  for (int i = 0; i < static_cast<int>(rowsWritten.size()); ++i) {
    const FileNameTuple* entry = files.tupleAt(i);
    if (rowsWritten[static_cast<size_t>(i)] != 0 || entry == nullptr) continue;
    const int id = entry->id;
    appendRow(schema.slot(kSlotFiles), *entry, i);
    if (iconSlot.copyPriorRecord(i, id) == 0) {
      IconTuple icon;
      nameIconRow(icon, id, c);
      appendRow(iconSlot, icon, i);
    }
    if (hashSlot.copyPriorRecord(i, id) == 0) {
      HashTuple digest;
      digest.setString(entry->path());
      digest.id = id;
      appendRow(hashSlot, digest, i);
    }
    if (shotSlot.copyPriorRecord(i, id) == 0) {
      SegmentTuple shot;
      shot.id = id;
      appendRow(shotSlot, shot, i);
    }
    for (int k = 0; k < kFeatureSlotCount; ++k) {
      CatalogTableSlot& slot = schema.featureSlot(k);
      const auto* vectors = slot.tableAs<FlexVectorTable>();
      if (slot.file() == nullptr || vectors == nullptr || slot.copyPriorRecord(i, id) != 0) continue;
      const Vector zeros(vectors->dimension(), id, nullptr);
      if (slot.seekRecord(i) != 0) zeros.writeBinary(slot.file());
    }
    kept.push_back(id);
    log << "Kept item " << id << " as the catalog held it: " << entry->path() << " was not catalogued again\n";
  }
  std::sort(kept.begin(), kept.end());
  if (!kept.empty()) {
    carryPriorRows<NameValueTable>(schema, kSlotMetadata, kept);
    carryPriorRows<LabelTable>(schema, kSlotCamera, kept);
    carryPriorRows<LabelTable>(schema, kSlotFlash, kept);
  }
  return static_cast<int>(kept.size());
}

int runExtraction(std::ostream& log, VOrlixParms& parms, CatalogSchema& schema, int firstNewId) {
  auto* files = schema.slot(kSlotFiles).tableAs<FileNameTable>();
  if (files == nullptr || files->length() == 0) {
    log << "Problem indexing, no files\n";
    return 0;
  }
  const int count = std::min(files->length(), files->capacity());
  // The near-duplicate stage runs when either of its switches is set, and
  // needs the descriptors either way.
  const bool descriptorsWanted = parms.features.enabled != 0 || parms.classifiers.enabled != 0 ||
                                 parms.clusters.enabled != 0 || parms.identifyNearDups != 0 ||
                                 parms.labelNearDups != 0;
  const std::string root(schema.rootDir);

  auto opened = [&](int slotIndex, int written) {
    if (written == 0) log << "Cannot write table " << schema.tablePath(schema.slot(slotIndex)) << "\n";
  };
  opened(kSlotFiles, schema.writeTable(schema.slot(kSlotFiles), 0));
  if (schema.slot(kSlotVideofiles).table() != nullptr) {
    opened(kSlotVideofiles, schema.writeTable(schema.slot(kSlotVideofiles), 1));
  }
  if (parms.metadataVideos != 0) {
    if (schema.slot(kSlotShots).table() == nullptr) schema.slot(kSlotShots).setTable(std::make_unique<SegmentTable>());
    opened(kSlotShots, schema.writeTable(schema.slot(kSlotShots), 0));
  }
  opened(kSlotHash, openForRows(schema, kSlotHash, std::make_unique<HashTable>(count)));
  opened(kSlotIcon, openForRows(schema, kSlotIcon, std::make_unique<IconTable>(count)));
  if (parms.metadataExif != 0) {
    opened(kSlotMetadata, openForRows(schema, kSlotMetadata, std::make_unique<NameValueTable>(count)));
    opened(kSlotCamera, openForRows(schema, kSlotCamera, std::make_unique<LabelTable>(count, 0, 0)));
    opened(kSlotFlash, openForRows(schema, kSlotFlash, std::make_unique<LabelTable>(count, 0, 0)));
  }

  DescriptorSet& stageSet = featureExtractionSet();
  DescriptorCache store;
  if (parms.options.useStore != 0) {
    const std::string folder = descriptorStoreFolder(parms, schema);
    if (folder.empty() || !store.setRoot(folder.c_str())) {
      log << "The descriptor store folder is too long (at most " << DescriptorCache::kTextSize - 1
          << " bytes): the store is off\n";
    } else {
      store.readMode = parms.options.storeReadType;
      store.writeMode = parms.options.storeWriteType;
    }
  }
  stageSet.setCache(store);
  if (parms.options.useStore != 0 && !store.root().empty()) log << "Set STORE location to " << store.root() << "\n";
  if (descriptorsWanted && stageSet.enabledCount() == 0) log << "Feature extraction: no descriptors selected\n";
  log << "Building catalog in " << root << "\n";
  log << "Found " << count << " files, processing ...\n";
  parms.percentDone.store(0);
  parms.totalItems.store(count);

  Orsin_FeatureExtractor extractor;
  extractor.inputTable = files;
  extractor.setNumThreads(parms.options.numThreads);
  extractor.inputMode = kInputFile;
  extractor.outputMode = kOutputNone;
  extractor.preservePaths = 0;
  extractor.removeInput = 0;
  extractor.verbose = 1;
  extractor.showPreviews = parms.showPreviews;
  extractor.progress = &parms.progress;
  ExtractJobContext context;
  context.parms = &parms;
  context.schema = &schema;
  context.log = &log;
  context.firstId = firstNewId;
  context.keepIds = parms.mode == 2 ? 1 : 0;
  // Re-processing: the pictures wait beside the catalog's until the step's
  // tables replace the catalog's, so that a stopped or killed run leaves
  // every item's pictures agreeing with its rows.
  ReplacementBatch pictures;
  if (context.keepIds != 0) context.pictures = &pictures;
  if (context.keepIds != 0) extractor.rowsWritten.assign(static_cast<size_t>(count), 0);
  context.computeDescriptors = descriptorsWanted ? 1 : 0;
  context.iconFolder = root + CatalogSchema::kDocFolders[CatalogSchema::kIconsDir];
  context.imageFolder = root + CatalogSchema::kDocFolders[CatalogSchema::kImagesDir];
  context.keyframeFolder = root + CatalogSchema::kDocFolders[CatalogSchema::kKeyframesDir];
  context.extractor = &extractor;
  extractor.setJobContext(context);
  extractor.descriptors.copyFrom(stageSet);
  if (context.keepIds == 0) {
    // The key frames come first in the file table.
    int frames = 0;
    while (frames < count && std::string_view(files->stringAt(frames)).rfind(context.keyframeFolder, 0) == 0) {
      ++frames;
    }
    std::vector<char> leftOut(static_cast<size_t>(frames), 0);
    for (int i = 0; i < frames; ++i) leftOut[static_cast<size_t>(i)] = extractor.acceptInput(files->stringAt(i)) == 0;
    extractor.claimOrder.start(frames, leftOut);
  }
  OrsinFeatureExtractOne job;
  job.setJobContext(context);
  extractor.prototype = &job;
  extractor.execute();
  std::cout << std::endl;
  log << "\n";

  int catalogued = extractor.outputCount;
  const SkipCounts& skipped = extractor.skipped;
  if (skipped.total() > 0) {
    log << "Skipped " << skipped.total() << (skipped.total() == 1 ? " file: " : " files: ") << skipped.missing.load()
        << " missing or empty, " << skipped.unreadable.load() << " unreadable, " << skipped.tooSmall.load()
        << " too small, " << skipped.tooLarge.load() << " too large, " << skipped.elongated.load() << " too elongated, "
        << skipped.blank.load() << " blank\n";
    // Said where the user looks too: a run that catalogues none of the
    // files it found must not read as a run that found none.
    const std::string summary = skipped.summary();
    std::cout << summary << std::endl;
    copyField(parms.skippedFiles, kStatusTextSize, summary.c_str());
    // Counted with the files the crawl left out, in the run's last words.
    for (const auto& [count, reason] : {std::pair{skipped.missing.load(), LeftOutReason::kMissing},
                                        std::pair{skipped.unreadable.load(), LeftOutReason::kUnreadable},
                                        std::pair{skipped.tooSmall.load(), LeftOutReason::kTooSmall},
                                        std::pair{skipped.tooLarge.load(), LeftOutReason::kTooLarge},
                                        std::pair{skipped.elongated.load(), LeftOutReason::kElongated},
                                        std::pair{skipped.blank.load(), LeftOutReason::kBlank}}) {
      countLeftOut(parms, reason, count);
    }
  }
  if (context.keepIds != 0) {
    if (parms.cancelRequested()) {
      // Rows of only some of the items would replace the catalog's: none do.
      schema.discardOpenTables();
      pictures.discardAll();
      parms.imagesFound.store(catalogued);
      log << "Stopped after " << catalogued << " of " << count
          << " files: the catalog's tables are kept as they were\n";
      log.flush();
      return catalogued;
    }
    const int kept = keepPriorRows(schema, context, *files, extractor.rowsWritten, log);
    if (kept > 0) log << "Kept " << kept << " items as the catalog held them\n";
    catalogued = count;
  }
  parms.imagesFound.store(catalogued);

  if (echoSwitch()) log << "Writing Tables\n";
  finishAndReload<FileNameTable>(schema, kSlotFiles, catalogued);
  finishAndReload<IconTable>(schema, kSlotIcon, catalogued);
  finishAndReload<HashTable>(schema, kSlotHash, catalogued);
  if (parms.metadataVideos != 0 && schema.slot(kSlotShots).table() != nullptr) {
    finishAndReload<SegmentTable>(schema, kSlotShots, catalogued);
  }
  if (parms.metadataExif != 0) {
    // The EXIF tables hold as many rows as were written; their headers say so.
    finishAndReload<NameValueTable>(schema, kSlotMetadata, -1);
    finishAndReload<LabelTable>(schema, kSlotCamera, -1);
    finishAndReload<LabelTable>(schema, kSlotFlash, -1);
  }
  if (const int failed = pictures.commitAll(); failed > 0) log << "Cannot put " << failed << " pictures in place\n";

  // The search program reads every item's path from db/files_2.bdb of the
  // catalog itself; an appending run adds its items to the catalog's own.
  const std::string mainDb = root + kDefaultDbDir;
  std::unique_ptr<FileNameTable> prior;
  if (parms.mode == 1 && firstNewId > 0) {
    const std::string priorPath = mainDb + "files.bdb";
    if (fileExists(priorPath.c_str()) != 0) prior = std::make_unique<FileNameTable>(priorPath.c_str(), 1, 1);
  }
  const auto* done = schema.slot(kSlotFiles).tableAs<FileNameTable>();
  int written = 1;
  if (done != nullptr && parms.mode == 1) {
    // The catalog's shots are this run's appended to its own (the append
    // step writes them so): the key frames of both.
    const std::string priorShotsPath = mainDb + "shots.bdb";
    std::unique_ptr<SegmentTable> priorShots;
    if (prior && fileExists(priorShotsPath.c_str()) != 0) {
      priorShots = std::make_unique<SegmentTable>(priorShotsPath.c_str(), 1, 1);
    }
    written = writeFileLabelTable(*done, prior.get(), (mainDb + "files_2.bdb").c_str(),
                                  {priorShots.get(), schema.slot(kSlotShots).tableAs<SegmentTable>()});
  } else if (done != nullptr) {
    written = writeFileLabelTable(*done, prior.get(), (mainDb + "files_2.bdb").c_str());
  }
  if (written == 0) log << "Cannot write " << mainDb << "files_2.bdb\n";
  if (descriptorsWanted && stageSet.enabledCount() > 0) {
    log << "Descriptors read from the store for " << extractor.descriptorsRead.load() << " images, computed for "
        << extractor.descriptorsComputed.load() << "\n";
  }
  writeFeatureListFile(schema, catalogued, log);
  log << "Completed tables for " << catalogued << " images\n";
  log.flush();
  return catalogued;
}

}  // namespace

int processFiles(std::ostream& log, VOrlixParms& parms, CatalogSchema& schema, int firstNewId) {
  // The workers free and allocate the same planes for every picture: kept
  // in the heap, their pages are not faulted in and zeroed again each time.
  const HeapReuse reuse;
  try {
    return runExtraction(log, parms, schema, firstNewId);
  } catch (const std::bad_alloc&) {
    log << "Out of memory while processing files\n";
    log.flush();
    // A catalog being processed again keeps its tables rather than the part written.
    if (parms.mode == 2) schema.discardOpenTables();
    return 0;
  }
}

namespace {

const StageRegistration kProcessFiles([](CollectionStages& stages) { stages.processFiles = &processFiles; });

}  // namespace

}  // namespace orlix

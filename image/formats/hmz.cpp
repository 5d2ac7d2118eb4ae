// HMZ layout (multi-byte values big-endian):
//   header (11 bytes): "HM", kind (1), width (2), height (2), levels (1),
//     node count (2), spare (1, 0)
//   node table: one 19-byte record per node in number order: number (2),
//     x (2), y (2), tile width (2), tile height (2), level (1), offset (4),
//     length (4)
//   node data: per node the number (2) and the tile as a JPEG stream; the
//     length counts both.
// Offsets are positions in the stream the pyramid was written to.
#include "image/formats/hmz.h"

#include <sys/types.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <utility>

#include "image/formats/jpeg.h"
#include "image/gray_image.h"
#include "platform/byte_coding.h"

namespace orlix {

namespace {

// Cuts a picture into a pyramid of JPEG tiles, writes it to a stream, reads it back and puts the
// picture together again. For writing, the constructor fixes the kind and size, cut fills nodes_
// and writeTo stores them. For reading, readLayout rebuilds the nodes from the header and table,
// readFrom adds the tile pictures and assembleView pastes the finest ones. Both directions depend
// on one numbering of the nodes, which cut assigns and placeByNumber inverts, so the two must
// change together. The reader and writer classes wrap these steps and turn a failed allocation
// into a null or 0 result.
static_assert(HmzPyramid::kHeaderSize == 2 + 1 + 2 + 2 + 1 + 2 + 1);
static_assert(HmzPyramid::kNodeRecordSize == 2 * 5 + 1 + 4 + 4);

// Node data starts with the node's number.
constexpr int kNumberSize = 2;
// Offsets and lengths are stored in four bytes and read as signed numbers.
constexpr int64_t kMaxStoredOffset = INT32_MAX;

// The kind whose pixels are cut: grey and colour as they are, a mask as
// grey, everything else (palette, float colour) in colour.
Image cuttableForm(Image source) {
  // An empty source passes through unchanged; the constructor then records kKindNone and cut
  // returns false.
  const BaseImage* impl = source.implementation();
  if (impl == nullptr) return source;
  switch (impl->kind()) {
    case kKindGray:
    case kKindColor:
      return source;
    case kKindBitMap:
      return Image(std::make_unique<GrayImage>(*impl));
    case kKindFloatGray:
      return Image(convertImage(kKindGray, *impl));
    default:
      return Image(convertImage(kKindColor, *impl));
  }
}

// The narrowing casts lose nothing on the write path: writeTo refuses sides above 65535
// beforehand, and 8 levels give at most 21845 nodes.
void encodeHeader(unsigned char* b, int kind, int width, int height, int levels, int nodeCount,
                  int spare) {
  b[0] = 'H';
  b[1] = 'M';
  b[2] = static_cast<unsigned char>(kind);
  encodeBig16(b + 3, static_cast<uint16_t>(width));
  encodeBig16(b + 5, static_cast<uint16_t>(height));
  b[7] = static_cast<unsigned char>(levels);
  encodeBig16(b + 8, static_cast<uint16_t>(nodeCount));
  b[10] = static_cast<unsigned char>(spare);
}

// The byte positions must mirror decodeNode. Column, row, fractions and name are not stored,
// because placeByNumber derives them from the number.
void encodeNode(unsigned char* b, const HmzNode& node) {
  encodeBig16(b, static_cast<uint16_t>(node.number));
  encodeBig16(b + 2, static_cast<uint16_t>(node.x));
  encodeBig16(b + 4, static_cast<uint16_t>(node.y));
  encodeBig16(b + 6, static_cast<uint16_t>(node.tileWidth));
  encodeBig16(b + 8, static_cast<uint16_t>(node.tileHeight));
  b[10] = static_cast<unsigned char>(node.level);
  encodeBig32(b + 11, static_cast<uint32_t>(node.offset));
  encodeBig32(b + 15, static_cast<uint32_t>(node.length));
}

void decodeNode(const unsigned char* b, HmzNode& node) {
  node.number = decodeBig16(b);
  node.x = decodeBig16(b + 2);
  node.y = decodeBig16(b + 4);
  node.tileWidth = decodeBig16(b + 6);
  node.tileHeight = decodeBig16(b + 8);
  node.level = b[10];
  node.offset = decodeBig32(b + 11);
  node.length = decodeBig32(b + 15);
}

std::string tileName(int column, int row, int level) {
  // Room for three numbers of any size, so that no name is ever cut short.
  char name[sizeof "tile---.jpg" + 3 * 11];
  std::snprintf(name, sizeof name, "tile-%d-%d-%d.jpg", column, row, level);
  return name;
}

// Column, row, fractions and name of a node read back, from its number: the
// coarsest level comes first and each level lists its tiles in the reverse
// of the cutting order (rows from the top, columns from the left). False
// when the stored level is not the one the number belongs to.
bool placeByNumber(HmzNode& node, int levels) {
  // With 3 levels, position 0 is level 2, positions 1 to 4 are level 1 and 5 to 20 are level 0.
  // Number 21 gives position 20 and cut 0, the top left tile; number 6 gives position 5 and cut
  // 15, so column 3, row 3 of the 4 x 4 grid. A number outside 1 to 21 matches no level and ends
  // in false.
  const int position = node.number - 1;
  for (int level = levels - 1; level >= 0; --level) {
    const int first = HmzPyramid::nodeCountFor(levels - 1 - level);
    const int last = HmzPyramid::nodeCountFor(levels - level) - 1;
    if (position < first || position > last) continue;
    if (node.level != level) return false;
    const int perSide = 1 << (levels - 1 - level);
    const int cut = last - position;
    const float fraction = 1.0f / static_cast<float>(perSide);
    node.column = cut % perSide;
    node.row = cut / perSide;
    node.left = static_cast<float>(node.column) * fraction;
    node.top = static_cast<float>(node.row) * fraction;
    node.fracWidth = fraction;
    node.fracHeight = fraction;
    node.name = tileName(node.column, node.row, level);
    return true;
  }
  return false;
}

// Header and node table in one block.
std::vector<unsigned char> encodeLayout(const HmzPyramid& pyramid, int spare) {
  // The size depends on the node count alone, so the second call in writeTo yields a block that
  // exactly covers the first. Four levels have 85 nodes and take 11 + 85 * 19 = 1626 bytes.
  std::vector<unsigned char> bytes(HmzPyramid::kHeaderSize +
                                   static_cast<size_t>(pyramid.nodeCount()) *
                                       HmzPyramid::kNodeRecordSize);
  encodeHeader(bytes.data(), pyramid.kind(), pyramid.width(), pyramid.height(), pyramid.levels(),
               pyramid.nodeCount(), spare);
  unsigned char* record = bytes.data() + HmzPyramid::kHeaderSize;
  for (const HmzNode& node : pyramid.nodes()) {
    encodeNode(record, node);
    record += HmzPyramid::kNodeRecordSize;
  }
  return bytes;
}

}  // namespace

HmzPyramid::HmzPyramid(Image source, int levels)
    : levels_(levels < 1            ? 1
              : levels > kMaxLevels ? kMaxLevels
                                    : levels),
      source_(cuttableForm(std::move(source))) {
  // Size and kind are taken from source_ after cuttableForm has run, so the header names the kind
  // that is really cut and not the kind the caller passed in.
  width_ = source_.width();
  height_ = source_.height();
  kind_ = source_.empty() ? kKindNone : source_.implementation()->kind();
}

int HmzPyramid::levelsFor(int width, int height) {
  int levels = 1;
  // 1000 x 600 goes through 500 x 300 and 250 x 150 to 125 x 75, which gives 4 levels. The test
  // for both sides above 8 stops long thin pictures early: 1000 x 8 stays at one level. It also
  // means that a halved side is never below 4, so the finest grid has cells of at least 4 pixels.
  while ((width > 128 || height > 128) && levels < kMaxLevels && width > 8 && height > 8) {
    width /= 2;
    height /= 2;
    ++levels;
  }
  return levels;
}

int HmzPyramid::nodeCountFor(int levels) {
  int count = 0;
  // Zero levels give 0, which placeByNumber needs as the first position of the coarsest level. The
  // power of 4 grows fast enough to overflow an int, so readLayout checks the level count before
  // it calls this.
  for (int i = 0, power = 1; i < levels; ++i, power *= 4) count += power;
  return count;
}

// Works from the finest level to the coarsest while filling nodes_ from the back, which puts the
// coarsest tile at number 1. A false return can come after nodes_ has been sized, so go on to
// writeTo only after true.
bool HmzPyramid::cut() {
  nodes_.clear();
  if (source_.empty() || source_.width() <= 0 || source_.height() <= 0) return false;
  const int total = nodeCountFor(levels_);
  nodes_.resize(static_cast<size_t>(total));
  Image working(source_);
  if (working.empty()) return false;
  int position = total - 1;
  // i is the number of levels from the coarsest down to this one: i = levels_ is full resolution
  // with the most tiles per side, i = 1 is the single coarsest tile.
  for (int i = levels_; i >= 1; --i) {
    const int perSide = 1 << (i - 1);
    // Pixels of the full picture per working pixel: 1 at the finest level, doubled with each
    // halving. A 100-pixel tile two levels up is recorded as 400 wide, the relation readFrom
    // checks.
    const int scaleBack = 1 << (levels_ - i);
    const float fraction = 1.0f / static_cast<float>(perSide);
    const int workingWidth = working.width();
    const int workingHeight = working.height();
    const int cellWidth = workingWidth / perSide;
    const int cellHeight = workingHeight / perSide;
    if (cellWidth <= 0 || cellHeight <= 0) return false;
    for (int r = 0; r < perSide; ++r) {
      for (int c = 0; c < perSide; ++c) {
        const int x0 = c * cellWidth;
        const int y0 = r * cellHeight;
        // A width of 1003 in 8 columns gives cells of 125; the last column starts at 875 and takes
        // 128.
        const int w = c == perSide - 1 ? workingWidth - x0 : cellWidth;
        const int h = r == perSide - 1 ? workingHeight - y0 : cellHeight;
        HmzNode& node = nodes_[static_cast<size_t>(position)];
        node.image = Image(working, x0, y0, w, h);
        if (node.image.empty()) return false;
        node.name = tileName(c, r, levels_ - i);
        node.column = c;
        node.row = r;
        node.level = levels_ - i;
        node.number = position + 1;
        node.x = x0 * scaleBack;
        node.y = y0 * scaleBack;
        node.tileWidth = w * scaleBack;
        node.tileHeight = h * scaleBack;
        node.pixelWidth = node.image.width();
        node.pixelHeight = node.image.height();
        // The fractions follow the even grid and ignore left-over pixels: in 8 columns the last
        // tile counts as 1/8 even when it is a little wider. placeByNumber computes the same
        // values.
        node.left = static_cast<float>(c) * fraction;
        node.top = static_cast<float>(r) * fraction;
        node.fracWidth = fraction;
        node.fracHeight = fraction;
        --position;
      }
    }
    if (i > 1) {
      // Each coarser level is made from the one just cut, so this must come after that level's
      // tiles have been taken.
      working.scale(0.5f, 0.5f);
      if (working.empty() || working.width() <= 0 || working.height() <= 0) return false;
    }
  }
  return true;
}

// Works in two passes. The first layout only reserves room, since offsets and lengths are known
// once the tiles are written; the second overwrites it in place. A failure in between returns 0
// and leaves a partial pyramid in the stream.
int HmzPyramid::writeTo(std::FILE* file, int quality) {
  if (file == nullptr || nodes_.empty()) return 0;
  if (width_ <= 0 || height_ <= 0 || width_ > kMaxSide || height_ > kMaxSide) return 0;
  const off_t start = ftello(file);
  if (start < 0) return 0;
  std::vector<unsigned char> layout = encodeLayout(*this, spare_);
  if (!writeBytes(file, layout.data(), layout.size())) return 0;
  JpegWriter jpeg;
  for (HmzNode& node : nodes_) {
    const off_t at = ftello(file);
    if (at < 0 || at > kMaxStoredOffset) return 0;
    node.offset = at;
    unsigned char number[kNumberSize];
    encodeBig16(number, static_cast<uint16_t>(node.number));
    if (!writeBytes(file, number, sizeof number)) return 0;
    if (jpeg.write(node.image.implementation(), file, quality, 0) == 0) return 0;
    // Flushing after each tile brings a write error to light here, before the tile's length is
    // recorded.
    if (std::fflush(file) != 0) return 0;
    const off_t end = ftello(file);
    if (end < at || end > kMaxStoredOffset) return 0;
    node.length = end - at;
  }
  const off_t end = ftello(file);
  // The table again, now with the offsets and lengths, where this pyramid
  // began: the stream may hold other data before it.
  layout = encodeLayout(*this, spare_);
  if (end < 0 || fseeko(file, start, SEEK_SET) != 0) return 0;
  if (!writeBytes(file, layout.data(), layout.size())) return 0;
  // Leaves the stream behind the last tile, so that whatever the caller writes next does not land
  // on the node data.
  if (fseeko(file, end, SEEK_SET) != 0) return 0;
  return std::fflush(file) == 0 ? 1 : 0;
}

// Reads from the current position, while the stored offsets count from the start of the stream. On
// failure nodes_ is empty, but kind, size and levels may already hold values from the rejected
// header.
bool HmzPyramid::readLayout(std::FILE* file) {
  nodes_.clear();
  if (file == nullptr) return false;
  const off_t start = ftello(file);
  const int64_t available = remainingStreamBytes(file);
  if (start < 0 || available < 0) return false;
  const int64_t end = start + available;
  unsigned char header[kHeaderSize];
  if (end - start < kHeaderSize || !readBytes(file, header, sizeof header)) return false;
  if (header[0] != 'H' || header[1] != 'M') return false;
  kind_ = header[2];
  width_ = decodeBig16(header + 3);
  height_ = decodeBig16(header + 5);
  levels_ = header[7];
  const int count = decodeBig16(header + 8);
  spare_ = header[10];
  // The order matters: the level byte can be as high as 255, and nodeCountFor may run only once it
  // is known to be 1 to 8.
  if (levels_ < 1 || levels_ > kMaxLevels || count != nodeCountFor(levels_)) return false;
  if (!imageSizeFits(width_, height_)) return false;
  const int64_t dataStart = start + kHeaderSize + int64_t{count} * kNodeRecordSize;
  if (dataStart > end) return false;
  std::vector<unsigned char> table(static_cast<size_t>(count) * kNodeRecordSize);
  if (!readBytes(file, table.data(), table.size())) return false;
  nodes_.assign(static_cast<size_t>(count), HmzNode());
  for (int i = 0; i < count; ++i) {
    HmzNode& node = nodes_[static_cast<size_t>(i)];
    decodeNode(table.data() + static_cast<size_t>(i) * kNodeRecordSize, node);
    // Records must come in number order. The rectangle has to lie inside the picture because
    // assembleView pastes at it, and the block must lie between the table and the stream's end
    // with at least one byte after the number.
    const bool fits = node.number == i + 1 && node.level < levels_ && node.tileWidth > 0 &&
                      node.tileHeight > 0 && node.x + node.tileWidth <= width_ &&
                      node.y + node.tileHeight <= height_ && node.offset >= dataStart &&
                      node.length > kNumberSize && node.offset + node.length <= end;
    if (!fits || !placeByNumber(node, levels_)) {
      nodes_.clear();
      return false;
    }
  }
  return true;
}

bool HmzPyramid::readFrom(std::FILE* file) {
  if (!readLayout(file)) return false;
  JpegReader jpeg;
  for (HmzNode& node : nodes_) {
    // The two bytes after the number are read along with it to test for FF D8, the marker that
    // opens every JPEG stream.
    unsigned char lead[kNumberSize + 2];
    if (fseeko(file, static_cast<off_t>(node.offset), SEEK_SET) != 0 ||
        !readBytes(file, lead, sizeof lead)) {
      nodes_.clear();
      return false;
    }
    // Every tile is a JPEG stream behind the node's own number.
    const bool framed = decodeBig16(lead) == node.number && lead[2] == 0xFF && lead[3] == 0xD8;
    const off_t tileStart = static_cast<off_t>(node.offset + kNumberSize);
    int w = 0;
    int h = 0;
    // The size is read from the JPEG header first, so a tile that contradicts its table record is
    // refused before its pixels are decoded. readSize moves the stream, hence the second seek to
    // tileStart below.
    if (!framed || fseeko(file, tileStart, SEEK_SET) != 0 || jpeg.readSize(file, w, h) == 0) {
      nodes_.clear();
      return false;
    }
    // A tile of level k covers 2^k x 2^k full-resolution pixels per pixel.
    const bool sized = w > 0 && h > 0 && (int64_t{w} << node.level) == node.tileWidth &&
                       (int64_t{h} << node.level) == node.tileHeight;
    if (!sized || fseeko(file, tileStart, SEEK_SET) != 0) {
      nodes_.clear();
      return false;
    }
    node.image = Image(jpeg.read(file));
    // The decoded picture is measured again, because the sizes recorded below come from readSize
    // and must agree with the pixels.
    if (node.image.empty() || node.image.width() != w || node.image.height() != h) {
      nodes_.clear();
      return false;
    }
    node.pixelWidth = w;
    node.pixelHeight = h;
  }
  return true;
}

Image HmzPyramid::assembleView(int width, int height) const {
  if (width > width_) width = width_;
  if (height > height_) height = height_;
  if (width <= 0 || height <= 0 || nodes_.empty()) return Image();
  // The canvas takes the stored kind when it is one the tiles come back as;
  // otherwise the tiles' own kind, so that no tile is refused by the paste.
  int canvasKind = kind_;
  if (canvasKind != kKindGray && canvasKind != kKindColor) {
    canvasKind = kKindColor;
    for (const HmzNode& node : nodes_) {
      if (node.level == 0 && !node.image.empty()) {
        canvasKind = node.image.implementation()->kind();
        break;
      }
    }
  }
  // The canvas has the full stored size even for a smaller view, so tiles that cross the view's
  // edge can be pasted whole; the crop at the end cuts them off.
  std::unique_ptr<BaseImage> canvas = newWhiteImage(width_, height_, canvasKind);
  if (!canvas) return Image();
  for (const HmzNode& node : nodes_) {
    if (node.level != 0 || node.image.empty() || node.x >= width || node.y >= height) continue;
    const BaseImage* tile = node.image.implementation();
    std::unique_ptr<BaseImage> converted;
    if (tile->kind() != canvasKind) {
      converted = convertImage(canvasKind, *tile);
      // A tile that cannot be converted is left out and its area stays white.
      if (!converted) continue;
      tile = converted.get();
    }
    canvas->paste(*tile, node.x, node.y, 1.0f);
  }
  if (width < width_ || height < height_) canvas->crop(0, 0, width, height);
  return Image(std::move(canvas));
}

bool HmzReader::checkMagic(const uint8_t* bytes, int count) const {
  // A match is only a hint for choosing a reader; readLayout demands both letters and a consistent
  // table.
  return count >= 1 && bytes[0] == 'H';
}

std::unique_ptr<BaseImage> HmzReader::read(std::FILE* file) {
  if (file == nullptr) return nullptr;
  try {
    HmzPyramid pyramid;
    // Tiles of all levels are decoded here, so a damaged coarse tile fails the read although the
    // view uses level 0 alone.
    if (!pyramid.readFrom(file)) return nullptr;
    Image view = pyramid.assembleView(pyramid.width(), pyramid.height());
    return view.release();
  } catch (const std::bad_alloc& error) {
    reportAllocationFailure(error);
    return nullptr;
  }
}

// width and height are set only on success. The stream is then behind the node table, so a caller
// that wants to read the picture must seek back first.
int HmzReader::readSize(std::FILE* file, int& width, int& height) {
  try {
    HmzPyramid pyramid;
    if (!pyramid.readLayout(file)) return 0;
    width = pyramid.width();
    height = pyramid.height();
    return 1;
  } catch (const std::bad_alloc& error) {
    reportAllocationFailure(error);
    return 0;
  }
}

int HmzWriter::write(const BaseImage* image, std::FILE* file, int quality, int) {
  if (image == nullptr || file == nullptr || !image->hasPixels()) return 0;
  try {
    // The pyramid takes over its source, so it gets a clone and the caller's picture stays
    // untouched.
    Image copy(image->clone());
    if (copy.empty()) return 0;
    // Must be computed before copy is moved into the pyramid.
    const int levels = HmzPyramid::levelsFor(copy.width(), copy.height());
    HmzPyramid pyramid(std::move(copy), levels);
    if (!pyramid.cut()) return 0;
    std::fputs("Writing\n", stderr);
    std::fflush(stderr);
    return pyramid.writeTo(file, quality);
  } catch (const std::bad_alloc& error) {
    reportAllocationFailure(error);
    return 0;
  }
}

}  // namespace orlix

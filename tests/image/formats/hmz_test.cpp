// HMZ tiled pyramids: level counts, the file layout read back independently
// (header, node table, offsets and lengths, every tile a JPEG that djpeg
// decodes to its rectangle's size), round trips that cover every pixel,
// pyramids inside larger streams, and refused damaged files.
#include "image/formats/hmz.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "image/color_image.h"
#include "image/gray_image.h"
#include "image/lut_image.h"
#include "tests/image/formats/format_fixtures.h"

namespace orlix {
namespace {

using namespace format_test;

// The cast to uint8_t comes before the shift because plain char may be signed: a byte of 0x80 or
// more would otherwise turn negative and spoil the OR. Bytes 04 00 give 1024. Nothing checks the
// length, so both bytes must lie inside the string.
int big16(const std::string& s, size_t at) {
  return (static_cast<uint8_t>(s[at]) << 8) | static_cast<uint8_t>(s[at + 1]);
}

// The top byte is widened to 64 bits before it is shifted by 24, so a value with its highest bit
// set stays positive. The result lies between 0 and 4294967295.
int64_t big32(const std::string& s, size_t at) {
  return (int64_t{static_cast<uint8_t>(s[at])} << 24) | (static_cast<uint8_t>(s[at + 1]) << 16) |
         (static_cast<uint8_t>(s[at + 2]) << 8) | static_cast<uint8_t>(s[at + 3]);
}

// Overwrites two bytes in place and leaves the string's length alone, so a patched file keeps the
// rest of its layout. Bits above the sixteenth are dropped; 299 becomes 01 2B.
void putBig16(std::string& s, size_t at, int v) {
  s[at] = static_cast<char>(v >> 8);
  s[at + 1] = static_cast<char>(v);
}

// The shifts run 24, 16, 8, 0, which puts the high byte first, as big32 expects it.
void putBig32(std::string& s, size_t at, int64_t v) {
  for (int k = 0; k < 4; ++k) s[at + static_cast<size_t>(k)] = static_cast<char>(v >> (24 - 8 * k));
}

// A node record as the file holds it, read without the system's reader.
struct Record {
  // The rectangle is measured in pixels of the full-size picture. The stored tile is smaller: both
  // sides are divided by two to the power of the level.
  int number, x, y, tileWidth, tileHeight, level;
  int64_t offset, length;
};

// The index counts from 0 while the stored number counts from 1, so index 4 yields node 5. The
// file must hold the whole record, which callers make sure of first.
Record recordAt(const std::string& file, int i) {
  // The header takes 11 bytes: two of magic, one of kind, two each for width and height, one level
  // count, two for the node count and one zero. A record takes 19: five two-byte fields, the level
  // byte and two four-byte fields. Index 4 therefore starts at 11 + 76 = 87.
  const size_t at = 11 + 19 * static_cast<size_t>(i);
  return Record{big16(file, at),      big16(file, at + 2), big16(file, at + 4),
                big16(file, at + 6),  big16(file, at + 8), static_cast<uint8_t>(file[at + 10]),
                big32(file, at + 11), big32(file, at + 15)};
}

// Saves a test's file as a starting input for fuzzing, but only when the environment variable
// names a folder. With it unset or empty an ordinary run writes nothing here.
void addSeed(const std::string& name, const std::string& data) {
  const char* root = std::getenv("ORLIX_SEED_CORPUS_DIR");
  if (root == nullptr || *root == '\0') return;
  const std::filesystem::path dir = std::filesystem::path(root) / "hmz_reader";
  // With an error code argument create_directories reports trouble through it instead of throwing,
  // so a folder that cannot be made does not end the test by an exception.
  std::error_code ignored;
  std::filesystem::create_directories(dir, ignored);
  writeFile((dir / name).string(), data);
}

// Reads from byte 0 with the HMZ reader directly, bypassing the detection in createReader. Refusal
// shows as a null pointer.
std::unique_ptr<BaseImage> readHmzBytes(const std::string& data) {
  MemoryStream stream(data);
  return HmzReader().read(stream.file.get());
}

// Mean absolute difference per sample of two pictures of one size.
double meanDifference(const BaseImage& a, const BaseImage& b) {
  const std::string x = interleaved(a);
  const std::string y = interleaved(b);
  // Pictures with different sample counts, or with none, cannot be compared. The huge result
  // exceeds the limits the tests set from a normal JPEG loss, so such a pair fails there.
  if (x.size() != y.size() || x.empty()) return 1e9;
  double sum = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    // Both samples are widened to int before the subtraction, so 10 against 250 gives 240 and does
    // not wrap around.
    sum += std::abs(static_cast<uint8_t>(x[i]) - static_cast<uint8_t>(y[i]));
  }
  return sum / static_cast<double>(x.size());
}

// Gradients in three directions: what JPEG keeps well, so that a pyramid's
// own faults (a tile misplaced, a strip not covered) stand out.
std::unique_ptr<ColorImage> smoothColor(int width, int height) {
  // The divisions keep the samples inside a byte without clamping, since x stays below width and y
  // below height. At 300 x 140 the last pixel gets 299 * 255 / 300 = 254 in plane 0 and 255 - 253
  // = 2 in plane 2.
  auto image = std::make_unique<ColorImage>(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      *image->plane(0).pixel(x, y) = static_cast<uint8_t>(x * 255 / width);
      *image->plane(1).pixel(x, y) = static_cast<uint8_t>(y * 255 / height);
      *image->plane(2).pixel(x, y) = static_cast<uint8_t>(255 - (x + y) * 255 / (width + height));
    }
  }
  return image;
}

// The loss of one plain JPEG of the whole picture at the quality: a pyramid
// of JPEG tiles should lose about as much and no more.
double jpegLoss(const BaseImage& image, int quality) {
  const ScratchFolder dir;
  const std::string path = dir.file("whole.jpg");
  // The JPEG writer answers 1 for success, not a byte count. EXPECT is used because ASSERT cannot
  // return from a function that has a result.
  EXPECT_EQ(writeImageFile(path, kFileTypeJpeg, image, quality), 1);
  const auto back = readImageFile(path);
  return back ? meanDifference(*back, image) : 1e9;
}

class HmzFiles : public testing::Test {
 protected:
  // Writes the picture as HMZ and hands back the file's bytes. Later calls in a test overwrite the
  // same out.hmz, which is harmless to earlier results because they are held as strings.
  std::string written(const BaseImage& image, int quality = 90) {
    const std::string path = dir_.file("out.hmz");
    // Googletest allows one stderr capture at a time, so the capture ends right after the write,
    // before the checks. The exact comparison also catches a progress line printed twice or an
    // unexpected error message.
    testing::internal::CaptureStderr();
    const int result = writeImageFile(path, kFileTypeHmz, image, quality);
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(messages, "Writing\n");
    return readFile(path);
  }

  ScratchFolder dir_;
};

// The sizes sit on both sides of the limits: 128 x 128 stays at one level and 129 x 10 takes two,
// while 129 x 8 and 4000 x 9 show a short side holding the count down. Halving 60000 until it fits
// in 128 would take ten levels, but the count stops at 8.
TEST(HmzPyramid, LevelAndNodeCounts) {
  struct Case {
    int width, height, levels;
  };
  const Case cases[] = {{100, 80, 1}, {100, 100, 1},    {128, 128, 1},  {129, 10, 2},
                        {129, 8, 1},  {301, 200, 3},    {1000, 600, 4}, {1024, 768, 4},
                        {4000, 9, 2}, {60000, 60000, 8}};
  for (const Case& c : cases) {
    EXPECT_EQ(HmzPyramid::levelsFor(c.width, c.height), c.levels) << c.width << "x" << c.height;
  }
  // Each level has four times the nodes of the next coarser one, so the total is (4^levels - 1) /
  // 3. Four levels give 1 + 4 + 16 + 64 = 85, and zero levels give 0.
  const int nodes[] = {0, 1, 5, 21, 85, 341, 1365, 5461, 21845};
  for (int levels = 0; levels <= 8; ++levels) {
    EXPECT_EQ(HmzPyramid::nodeCountFor(levels), nodes[levels]);
  }
}

TEST(HmzPyramid, TileNamesAreWholeAtTheMostLevels) {
  // Eight levels over 256 x 256: the finest level is 128 x 128 tiles of 2 x 2
  // pixels, whose last tile has the longest name the format can give.
  HmzPyramid pyramid(Image(patternGray(256, 256)), HmzPyramid::kMaxLevels);
  // The checks below index into the node list, so a failed cut or a wrong count has to end the
  // test here.
  ASSERT_TRUE(pyramid.cut());
  ASSERT_EQ(pyramid.nodeCount(), 21845);
  EXPECT_EQ(pyramid.nodes()[0].name, "tile-0-0-7.jpg");
  // The seven coarser levels hold 5461 nodes, so index 5461 is the first node of the finest level.
  // Nodes within a level run backwards from the bottom right corner, which is why this one has
  // column and row 127 and the list ends with 0, 0.
  const HmzNode& last = pyramid.nodes()[static_cast<size_t>(HmzPyramid::nodeCountFor(7))];
  EXPECT_EQ(last.column, 127);
  EXPECT_EQ(last.row, 127);
  EXPECT_EQ(last.name, "tile-127-127-0.jpg");
  EXPECT_EQ(pyramid.nodes().back().name, "tile-0-0-0.jpg");
}

TEST_F(HmzFiles, FileLayoutReadBackIndependently) {
  const auto picture = patternColor(1024, 768, false);
  const std::string file = written(*picture);
  addSeed("1024x768.hmz", file);
  // The table alone ends at 11 + 19 * 85 = 1626. A shorter file would make the reads below run
  // past the string, hence ASSERT.
  ASSERT_GT(file.size(), 11u + 19 * 85);
  EXPECT_EQ(file.substr(0, 2), "HM");
  EXPECT_EQ(static_cast<uint8_t>(file[2]), kKindColor);
  EXPECT_EQ(big16(file, 3), 1024);
  EXPECT_EQ(big16(file, 5), 768);
  EXPECT_EQ(static_cast<uint8_t>(file[7]), 4);
  EXPECT_EQ(big16(file, 8), 85);
  EXPECT_EQ(static_cast<uint8_t>(file[10]), 0);

  // Node 1 is the whole picture at one eighth of its size; the finest level
  // is 8 x 8 tiles of 128 x 96, the first one cut being the last node.
  const Record first = recordAt(file, 0);
  EXPECT_EQ(first.number, 1);
  EXPECT_EQ(first.level, 3);
  EXPECT_EQ(first.x, 0);
  EXPECT_EQ(first.y, 0);
  EXPECT_EQ(first.tileWidth, 1024);
  EXPECT_EQ(first.tileHeight, 768);
  // The first tile block starts directly behind the node table, at byte 1626.
  EXPECT_EQ(first.offset, 11 + 19 * 85);
  const Record last = recordAt(file, 84);
  EXPECT_EQ(last.level, 0);
  EXPECT_EQ(last.x, 0);
  EXPECT_EQ(last.y, 0);
  EXPECT_EQ(last.tileWidth, 128);
  EXPECT_EQ(last.tileHeight, 96);
  int perLevel[4] = {};
  for (int i = 0; i < 85; ++i) {
    const Record r = recordAt(file, i);
    SCOPED_TRACE(i);
    EXPECT_EQ(r.number, i + 1);
    ++perLevel[r.level];
    // Blocks follow each other without gaps; each starts with its number
    // and holds a JPEG stream.
    const int64_t next =
        i + 1 < 85 ? recordAt(file, i + 1).offset : static_cast<int64_t>(file.size());
    // The length counts the block's two-byte number as well as the JPEG data, so offset plus
    // length is the start of the next block. The last block has to end exactly with the file.
    EXPECT_EQ(r.offset + r.length, next);
    EXPECT_EQ(big16(file, static_cast<size_t>(r.offset)), r.number);
    // FF D8 is the marker that opens a JPEG stream; it stands right behind the two number bytes.
    EXPECT_EQ(static_cast<uint8_t>(file[static_cast<size_t>(r.offset) + 2]), 0xFF);
    EXPECT_EQ(static_cast<uint8_t>(file[static_cast<size_t>(r.offset) + 3]), 0xD8);
  }
  EXPECT_EQ(perLevel[0], 64);
  EXPECT_EQ(perLevel[1], 16);
  EXPECT_EQ(perLevel[2], 4);
  EXPECT_EQ(perLevel[3], 1);

  // djpeg decodes tiles of every level: the finest to its rectangle's size,
  // the coarser ones scaled down by 2 per level.
  for (int i : {0, 1, 5, 21, 50, 84}) {
    const Record r = recordAt(file, i);
    const std::string tile = dir_.file("tile.jpg");
    // The block's two number bytes are cut off, since djpeg expects the file to begin with the
    // JPEG marker.
    writeFile(tile,
               file.substr(static_cast<size_t>(r.offset) + 2, static_cast<size_t>(r.length) - 2));
    const Netpbm decoded = parseNetpbm(peerOutput({"/usr/bin/djpeg", "-pnm", tile}));
    EXPECT_EQ(decoded.channels, 3) << i;
    // Node 1 covers 1024 x 768 at level 3, so its tile decodes to 1024 >> 3 = 128 by 768 >> 3 =
    // 96. At this picture size the tiles of the other levels come out at 128 x 96 too.
    EXPECT_EQ(decoded.width, r.tileWidth >> r.level) << i;
    EXPECT_EQ(decoded.height, r.tileHeight >> r.level) << i;
  }
}

TEST_F(HmzFiles, RoundTripsCoverEveryPixel) {
  struct Case {
    const char* name;
    std::unique_ptr<BaseImage> image;
    int kind;
    int nodes;
  };
  Case cases[] = {
      {"grey 100 x 80, one node", std::make_unique<GrayImage>(*patternGray(100, 80, 1, false)),
       kKindGray, 1},
      {"colour 301 x 200, uneven tiles", smoothColor(301, 200), kKindColor, 21},
      {"grey 1023 x 517", std::make_unique<GrayImage>(*patternGray(1023, 517, 3, false)), kKindGray,
       85},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = written(*c.image, 95);
    EXPECT_EQ(big16(file, 8), c.nodes);
    const auto back = readHmzBytes(file);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->kind(), c.kind);
    ASSERT_EQ(back->width(), c.image->width());
    ASSERT_EQ(back->height(), c.image->height());
    // The limit is taken from a single JPEG of the same picture at the same quality, so it follows
    // the picture's own difficulty. The extra 1.0 allows for losses at tile borders.
    const double loss = jpegLoss(*c.image, 95);
    EXPECT_LT(meanDifference(*back, *c.image), loss + 1.0);
    // The last column and row, which do not fill a whole tile, are covered.
    const int w = c.image->width();
    const int h = c.image->height();
    // The edge is checked on its own because the mean over the whole picture would hide it. A last
    // column left black in the 301 wide picture shifts that mean by less than 255 / 301, about
    // 0.85, which stays within the extra 1.0 allowed above.
    std::unique_ptr<BaseImage> column = back->cropped(w - 1, 0, 1, h);
    std::unique_ptr<BaseImage> source = c.image->cropped(w - 1, 0, 1, h);
    EXPECT_LT(meanDifference(*column, *source), 2 * loss + 4.0);
    column = back->cropped(0, h - 1, w, 1);
    source = c.image->cropped(0, h - 1, w, 1);
    EXPECT_LT(meanDifference(*column, *source), 2 * loss + 4.0);
  }
}

TEST_F(HmzFiles, PalettePicturesAreStoredInColour) {
  LutImage lut(64, 48, 0);
  const uint8_t rgb[] = {200, 30, 30, 30, 200, 30, 30, 30, 200};
  lut.palette() = ColorTable(rgb, 3);
  // Index / 64 is the row, and a further / 16 picks a band of sixteen rows. Pixel 1024 starts row
  // 16 and so gets palette entry 1; the 48 rows use entries 0, 1 and 2.
  for (int i = 0; i < lut.size(); ++i) lut.data()[i] = static_cast<uint8_t>((i / 64 / 16) % 3);
  const std::string file = written(lut, 95);
  EXPECT_EQ(static_cast<uint8_t>(file[2]), kKindColor);
  const auto back = readHmzBytes(file);
  ASSERT_NE(back, nullptr);
  // The source is converted to colour first so that both sides of the comparison hold colour
  // samples instead of palette indices.
  const auto expected = convertImage(kKindColor, lut);
  EXPECT_LT(meanDifference(*back, *expected), jpegLoss(*expected, 95) + 1.0);
}

TEST_F(HmzFiles, PyramidInsideALargerStream) {
  const auto picture = smoothColor(300, 140);
  const std::string path = dir_.file("wrapped");
  {
    // The inner block closes the file before it is read back by name; bytes still in the stream's
    // buffer would otherwise be missing.
    File out = openFile(path, "wb");
    ASSERT_EQ(std::fwrite("prefix", 1, 6, out.get()), 6u);
    testing::internal::CaptureStderr();
    EXPECT_EQ(HmzWriter().write(picture.get(), out.get(), 90, 0), 1);
    testing::internal::GetCapturedStderr();
    // Written with no seek in between, so the writer must have left the stream just behind the
    // pyramid for the suffix to be the file's last six bytes.
    ASSERT_EQ(std::fwrite("suffix", 1, 6, out.get()), 6u);
  }
  const std::string data = readFile(path);
  EXPECT_EQ(data.substr(0, 6), "prefix");
  EXPECT_EQ(data.substr(data.size() - 6), "suffix");
  // Only the suffix is removed. The prefix stays, so the reader has to work from byte 6 and not
  // from the start of the stream.
  MemoryStream stream(data.substr(0, data.size() - 6));
  ASSERT_EQ(fseeko(stream.file.get(), 6, SEEK_SET), 0);
  int w = 0, h = 0;
  EXPECT_EQ(HmzReader().readSize(stream.file.get(), w, h), 1);
  EXPECT_EQ(w, 300);
  EXPECT_EQ(h, 140);
  // Reading the size moves the stream, so it goes back to the magic bytes before detection and the
  // full read.
  ASSERT_EQ(fseeko(stream.file.get(), 6, SEEK_SET), 0);
  ImageReaderHolder holder;
  const auto back = readImageStream(stream.file.get(), holder);
  ASSERT_NE(back, nullptr);
  EXPECT_LT(meanDifference(*back, *picture), jpegLoss(*picture, 90) + 1.0);
}

TEST_F(HmzFiles, ViewsAreCutFromTheTopLeft) {
  const auto picture = smoothColor(300, 140);
  MemoryStream stream(written(*picture, 95));
  HmzPyramid pyramid;
  ASSERT_TRUE(pyramid.readFrom(stream.file.get()));
  EXPECT_EQ(pyramid.levels(), 3);
  EXPECT_EQ(pyramid.nodes()[0].name, "tile-0-0-2.jpg");
  EXPECT_EQ(pyramid.nodes()[20].name, "tile-0-0-0.jpg");
  // The finest tiles are 75 x 35 here, a quarter of 300 x 140 each way, so a 100 x 50 view has to
  // be joined from two columns and two rows.
  const Image view = pyramid.assembleView(100, 50);
  ASSERT_EQ(view.width(), 100);
  ASSERT_EQ(view.height(), 50);
  const auto corner = picture->cropped(0, 0, 100, 50);
  EXPECT_LT(meanDifference(*view.implementation(), *corner), jpegLoss(*corner, 95) + 1.0);
  // A view with no width is an empty image, and a request larger than the picture is cut down to
  // the picture's size.
  EXPECT_TRUE(pyramid.assembleView(0, 10).empty());
  EXPECT_EQ(pyramid.assembleView(5000, 5000).width(), 300);
}

TEST_F(HmzFiles, UnwritableStreamsFail) {
  const auto picture = patternGray(200, 200);
  // Linux lets /dev/full be opened but fails writes to it for lack of space. As stdio buffers the
  // data, the error may surface only when the buffer is flushed.
  File full = openFile("/dev/full", "wb");
  testing::internal::CaptureStderr();
  EXPECT_EQ(HmzWriter().write(picture.get(), full.get(), 90, 0), 0);
  EXPECT_EQ(HmzWriter().write(picture.get(), nullptr, 90, 0), 0);
  EXPECT_EQ(HmzWriter().write(nullptr, full.get(), 90, 0), 0);
  // The two-byte size fields cannot hold a wider picture.
  GrayImage wide(70000, 2, 9);
  // The temporary file handle lives until the end of the whole expression, so the stream is open
  // throughout the write. The width of 70000 is above 65535, the most two bytes can hold.
  EXPECT_EQ(HmzWriter().write(&wide, openFile(dir_.file("wide.hmz"), "wb").get(), 90, 0), 0);
  testing::internal::GetCapturedStderr();
}

TEST_F(HmzFiles, DamagedFilesAreRefused) {
  const auto picture = patternColor(300, 140, false);
  const std::string valid = written(*picture);
  addSeed("300x140.hmz", valid);
  // The undamaged file must be readable, or the refusals below would prove nothing.
  ASSERT_NE(readHmzBytes(valid), nullptr);
  const size_t nodes = 21;
  const size_t dataStart = 11 + 19 * nodes;
  // Applies one change to a fresh copy, so a case differs from the valid file only by its own
  // damage.
  const auto patched = [&](auto change) {
    std::string f = valid;
    change(f);
    return f;
  };
  // Index 4 is the last node of level 1, the top left quarter of 150 x 70. Moving its x to 299
  // makes it reach 449, past the width of 300.
  const Record node5 = recordAt(valid, 4);
  struct Case {
    const char* name;
    std::string file;
  };
  // In the patches 11 + 19 * 4 is the start of node 5's record; adding 2 reaches x, 11 the offset
  // and 15 the length.
  const Case cases[] = {
      {"a text starting with H", "Hello, this is not a picture.\n"},
      {"second magic byte", patched([](std::string& f) { f[1] = 'X'; })},
      {"zero levels", patched([](std::string& f) { f[7] = 0; })},
      {"nine levels", patched([](std::string& f) { f[7] = 9; })},
      {"node count not the levels'", patched([](std::string& f) { putBig16(f, 8, 20); })},
      {"zero width", patched([](std::string& f) { putBig16(f, 3, 0); })},
      {"node numbers out of order", patched([&](std::string& f) { putBig16(f, 11 + 19 * 3, 9); })},
      {"level not the number's", patched([](std::string& f) { f[11 + 10] = 0; })},
      {"rectangle past the right edge",
       patched([&](std::string& f) { putBig16(f, 11 + 19 * 4 + 2, 299); })},
      {"offset inside the node table",
       patched([&](std::string& f) { putBig32(f, 11 + 19 * 4 + 11, 30); })},
      {"offset past the end", patched([&](std::string& f) {
         // An offset equal to the file size points just behind the last byte, the smallest offset
         // that is out of the file.
         putBig32(f, 11 + 19 * 4 + 11, static_cast<int64_t>(f.size()));
       })},
      {"length past the end", patched([&](std::string& f) {
         putBig32(f, 11 + 19 * 4 + 15, static_cast<int64_t>(f.size()));
       })},
      {"block number not the node's",
       patched([&](std::string& f) { putBig16(f, static_cast<size_t>(node5.offset), 77); })},
      {"tile that is not a JPEG",
       patched([&](std::string& f) { f[static_cast<size_t>(node5.offset) + 2] = 'G'; })},
      {"finest tile of another size",
       patched([&](std::string& f) { putBig16(f, 11 + 19 * 20 + 6, 74); })},
      {"tile markers damaged", patched([&](std::string& f) {
         // Starts at byte 4 to keep the block's number and the FF D8 marker intact, so that a
         // check of the block's start alone would not notice the damage.
         for (size_t k = 4; k < 24; ++k) f[static_cast<size_t>(node5.offset) + k] = '\x55';
       })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    addSeed(std::string("damaged ") + c.name + ".hmz", c.file);
    MemoryStream stream(c.file);
    ImageReaderHolder holder;
    // The damaged files still begin with H, which is enough for detection to choose the HMZ
    // reader. The refusal must therefore come from read itself.
    ASSERT_TRUE(createReader(stream.file.get(), holder));
    EXPECT_STREQ(holder->name(), "HmzReader");
    EXPECT_EQ(holder->read(stream.file.get()), nullptr);
  }
  // The cuts fall before and at the end of the header (10 and 11), around the end of the table
  // (409 and 410), inside the first block and in the tile data. Dropping just the final byte must
  // fail too, since the last block ends with the file.
  for (size_t keep : {size_t{0}, size_t{1}, size_t{10}, size_t{11}, dataStart - 1, dataStart,
                      dataStart + 5, valid.size() / 2, valid.size() - 1}) {
    SCOPED_TRACE(keep);
    EXPECT_EQ(readHmzBytes(valid.substr(0, keep)), nullptr);
  }
}

}  // namespace
}  // namespace orlix

// BMP reading and writing: the exact layout the writer produces and the
// depth it picks, palettes ordered by frequency, round trips of every kind,
// agreement with ImageMagick and netpbm on files they wrote and on
// hand-built run-length fixtures, and refused damaged files.
#include "image/formats/bmp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "image/color_image.h"
#include "image/float_gray_image.h"
#include "image/gif_image.h"
#include "image/gray_image.h"
#include "image/lut_image.h"
#include "platform/byte_coding.h"
#include "tests/image/formats/format_fixtures.h"

namespace orlix {
namespace {

using namespace format_test;

// --- Hand-built files ---

struct BmpFixture {
  // The size is signed, as in the file header, so that a fixture can also carry the zero and
  // negative sizes that must be refused.
  int32_t width = 0;
  int32_t height = 0;
  int bits = 8;
  // The run-length fixtures use 1 for 8-bit runs and 2 for 4-bit runs; 0 means plain rows.
  uint32_t compression = 0;
  std::vector<uint32_t> palette;  // 0xRRGGBB
  std::string pixels;             // everything after the palette
  // Kept apart from the length of palette, so the header can state a different number than the
  // file holds.
  uint32_t colorsUsed = 0;
  // Written into the header and also used to place the palette, which starts at 14 + infoSize.
  uint32_t infoSize = 40;
};

// Lays out a 14-byte file header, the information header, the palette at four bytes an entry and
// then the pixels. With 8 colours the pixels start at 14 + 40 + 32 = 86. Nothing is checked, so a
// damaged fixture is written as faithfully as a sound one.
std::string bmpBytes(const BmpFixture& s) {
  const uint32_t dataOffset = 14 + s.infoSize + 4 * static_cast<uint32_t>(s.palette.size());
  // The string starts as zero bytes, so the fields not set below, among them the reserved word,
  // the resolutions and the fourth byte of each palette entry, are 0.
  std::string out(dataOffset, '\0');
  auto* b = reinterpret_cast<unsigned char*>(out.data());
  b[0] = 'B';
  b[1] = 'M';
  encodeFixed32(b + 2, dataOffset + static_cast<uint32_t>(s.pixels.size()));
  encodeFixed32(b + 10, dataOffset);
  encodeFixed32(b + 14, s.infoSize);
  encodeInt32(b + 18, s.width);
  encodeInt32(b + 22, s.height);
  encodeFixed16(b + 26, 1);
  encodeFixed16(b + 28, static_cast<uint16_t>(s.bits));
  encodeFixed32(b + 30, s.compression);
  encodeFixed32(b + 34, static_cast<uint32_t>(s.pixels.size()));
  encodeFixed32(b + 46, s.colorsUsed);
  for (size_t i = 0; i < s.palette.size(); ++i) {
    unsigned char* e = b + 14 + s.infoSize + 4 * i;
    // An entry is stored blue, green, red, so the low byte of 0xRRGGBB goes first. The casts keep
    // the low 8 bits of each shifted value.
    e[0] = static_cast<unsigned char>(s.palette[i]);
    e[1] = static_cast<unsigned char>(s.palette[i] >> 8);
    e[2] = static_cast<unsigned char>(s.palette[i] >> 16);
  }
  return out + s.pixels;
}

// Builds a string from numbers so that zero bytes can stand anywhere; a plain string literal would
// end at the first one.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

// Pixels as 0xRRGGBB, top row first.
std::vector<uint32_t> rgbOf(const BaseImage& image) {
  std::vector<uint32_t> out;
  std::vector<uint32_t> argb(static_cast<size_t>(image.size()));
  image.displayInto(argb.data());
  // The top byte of each display pixel is dropped so that only the colours are compared. This also
  // puts grey, palette and colour pictures on the same footing.
  for (uint32_t v : argb) out.push_back(v & 0xFFFFFF);
  return out;
}

// Packs three samples into one pixel. Each char goes through uint8_t first, because a signed char
// such as 0xFF would otherwise spread its sign over the higher channels. The loop condition leaves
// out an incomplete last triple.
std::vector<uint32_t> rgbOf(const Netpbm& pnm) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i + 2 < pnm.samples.size(); i += 3) {
    out.push_back((static_cast<uint32_t>(static_cast<uint8_t>(pnm.samples[i])) << 16) |
                  (static_cast<uint32_t>(static_cast<uint8_t>(pnm.samples[i + 1])) << 8) |
                  static_cast<uint8_t>(pnm.samples[i + 2]));
  }
  return out;
}

// A null result is the reader's refusal, which the damaged-file test relies on.
std::unique_ptr<BaseImage> readBmpBytes(const std::string& data) {
  MemoryStream stream(data);
  return BmpReader().read(stream.file.get());
}

// Saves a file into the fuzzer's seed corpus when ORLIX_SEED_CORPUS_DIR names one.
void addSeed(const std::string& name, const std::string& data) {
  const char* root = std::getenv("ORLIX_SEED_CORPUS_DIR");
  // An unset or empty variable means no corpus is wanted, and ordinary runs write nothing.
  if (root == nullptr || *root == '\0') return;
  const std::filesystem::path dir = std::filesystem::path(root) / "bmp_reader";
  std::error_code ignored;
  // The overload with an error code does not throw for a file system error, so a folder that
  // cannot be made does not end the test here.
  std::filesystem::create_directories(dir, ignored);
  writeFile((dir / name).string(), data);
}

// A grey picture using exactly `levels` levels (level k at k * step).
GrayImage grayLevels(int width, int height, int levels) {
  GrayImage image(width, height);
  // The levels are spread over the byte range: 2 levels give a step of 255, 16 give 17, and 17
  // give 15 with 240 as the highest level. A single level is handled apart because levels - 1
  // would be a division by zero.
  const int step = levels > 1 ? 255 / (levels - 1) : 0;
  // The factor 7 has no common divisor with 2, 16, 17 or 200, the counts used here, so any run of
  // that many pixels shows each level once. A picture with fewer pixels shows fewer levels.
  for (int i = 0; i < image.size(); ++i)
    image.data()[i] = static_cast<uint8_t>((i * 7 % levels) * step);
  return image;
}

// A colour picture using exactly `colours` colours.
ColorImage colourCount(int width, int height, int colours) {
  ColorImage image(width, height);
  for (int i = 0; i < image.size(); ++i) {
    // Below 256 the blue value 255 - c alone tells the colours apart. Colour 256 wraps to the red
    // 0 and blue 255 of colour 0, and only its green, 256 / 7 = 36, keeps it distinct. The picture
    // needs at least as many pixels as colours.
    const int c = i % colours;
    image.plane(0).data()[i] = static_cast<uint8_t>(c * 37);
    image.plane(1).data()[i] = static_cast<uint8_t>(c / 7);
    image.plane(2).data()[i] = static_cast<uint8_t>(255 - c);
  }
  return image;
}

// The header fields in file order, from byte 2 to byte 53. headerOf fills them by position, so the
// two lists have to be changed together.
struct Header {
  uint32_t fileSize, reserved, dataOffset, infoSize;
  int32_t width, height;
  uint16_t planes, bits;
  uint32_t compression, imageSize;
  int32_t xRes, yRes;
  uint32_t used, important;
};

// Reads up to byte 53 without a length check, so the file must have at least 54 bytes.
Header headerOf(const std::string& file) {
  const auto* b = reinterpret_cast<const unsigned char*>(file.data());
  return Header{decodeFixed32(b + 2),  decodeFixed32(b + 6),  decodeFixed32(b + 10),
                decodeFixed32(b + 14), decodeInt32(b + 18),   decodeInt32(b + 22),
                decodeFixed16(b + 26), decodeFixed16(b + 28), decodeFixed32(b + 30),
                decodeFixed32(b + 34), decodeInt32(b + 38),   decodeInt32(b + 42),
                decodeFixed32(b + 46), decodeFixed32(b + 50)};
}

class BmpFiles : public testing::Test {
 protected:
  // Writes the picture through the general image writer and returns the bytes of the file. Each
  // call replaces the same out.bmp, so the result is kept as a string. EXPECT is used because
  // ASSERT cannot return from a function that gives back a value.
  std::string written(const BaseImage& image, int quality = -1) {
    const std::string path = dir_.file("out.bmp");
    EXPECT_EQ(writeImageFile(path, kFileTypeBmp, image, quality), 1);
    return readFile(path);
  }

  // The file decoded by a peer program as RGB pixels; empty when it refused.
  std::vector<uint32_t> peerPixels(const std::vector<std::string>& command, int& w, int& h) {
    const Netpbm pnm = parseNetpbm(peerOutput(command));
    w = pnm.width;
    h = pnm.height;
    // A peer may answer with one sample per pixel for a grey picture. Such a sample is repeated in
    // all three channels, 0x5A becoming 0x5A5A5A, so the result compares directly with rgbOf.
    if (pnm.channels == 3) return rgbOf(pnm);
    std::vector<uint32_t> out;
    for (char c : pnm.samples) out.push_back(static_cast<uint8_t>(c) * 0x010101u);
    return out;
  }

  // GoogleTest builds a new fixture object for each test, so each test gets its own folder.
  ScratchFolder dir_;
};

// --- Writing ---

TEST_F(BmpFiles, WriterPicksTheSmallestDepthAndWritesTheHeaderAsLaidOut) {
  LutImage lut(5, 3, 0);
  // The palette bytes contain zeros, so the entry count 3 is passed explicitly and no string
  // length is involved.
  lut.palette() =
      ColorTable(reinterpret_cast<const uint8_t*>("\x10\x20\x30\xF0\xE0\xD0\x00\x80\x00"), 3);
  for (int i = 0; i < lut.size(); ++i) lut.data()[i] = static_cast<uint8_t>(i % 3);
  struct Case {
    const char* name;
    std::unique_ptr<BaseImage> image;
    int bits;
    // The palette is written at full size for its depth: 54 + 2 * 4 = 62 for 1 bit, 54 + 16 * 4 =
    // 118 for 4 bits and 54 + 256 * 4 = 1078 for 8 bits. At 24 bits there is none and the pixels
    // start at 54.
    uint32_t dataOffset;
  };
  Case cases[] = {
      {"grey 2 levels", std::make_unique<GrayImage>(grayLevels(9, 4, 2)), 1, 62},
      {"grey 1 level", std::make_unique<GrayImage>(7, 3, 90), 1, 62},
      {"grey 16 levels", std::make_unique<GrayImage>(grayLevels(11, 5, 16)), 4, 118},
      {"grey 17 levels", std::make_unique<GrayImage>(grayLevels(11, 5, 17)), 8, 1078},
      {"colour 3", std::make_unique<ColorImage>(colourCount(6, 2, 3)), 4, 118},
      {"colour 256", std::make_unique<ColorImage>(colourCount(32, 8, 256)), 8, 1078},
      {"colour 257", std::make_unique<ColorImage>(colourCount(33, 8, 257)), 24, 54},
      {"palette 3", lut.clone(), 4, 118},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = written(*c.image);
    ASSERT_GE(file.size(), 54u);
    EXPECT_EQ(file.substr(0, 2), "BM");
    const Header h = headerOf(file);
    // Rows are filled up to whole groups of 32 bits. The 9 pixels at 1 bit take 4 bytes, 11 pixels
    // at 4 bits take 8, and 33 pixels at 24 bits take 99 bytes and one pad byte.
    const uint32_t stride = static_cast<uint32_t>(((c.image->width() * c.bits + 31) / 32) * 4);
    EXPECT_EQ(h.bits, c.bits);
    EXPECT_EQ(h.dataOffset, c.dataOffset);
    EXPECT_EQ(h.imageSize, stride * static_cast<uint32_t>(c.image->height()));
    EXPECT_EQ(h.fileSize, file.size());
    EXPECT_EQ(h.fileSize, h.dataOffset + h.imageSize);
    EXPECT_EQ(h.infoSize, 40u);
    EXPECT_EQ(h.width, c.image->width());
    EXPECT_EQ(h.height, c.image->height());
    EXPECT_EQ(h.planes, 1);
    EXPECT_EQ(h.compression, 0u);
    EXPECT_EQ(h.xRes, 7655);
    EXPECT_EQ(h.yRes, 7655);
    // The number of colours used stays 0 even for three colours, so a reader has to expect the
    // full palette of that depth.
    EXPECT_EQ(h.reserved + h.used + h.important, 0u);
    // The picture comes back with its colours.
    const auto back = readBmpBytes(file);
    ASSERT_NE(back, nullptr);
    // The reader gives a colour picture whatever was written, so the comparison goes through the
    // displayed colours and not the stored samples.
    EXPECT_EQ(back->kind(), kKindColor);
    EXPECT_EQ(rgbOf(*back), rgbOf(*c.image));
  }
}

TEST_F(BmpFiles, SmallFilesHaveTheExactBytes) {
  // Grey 3 x 2, two levels: the more frequent level (200) is entry 0.
  GrayImage gray(3, 2);
  const uint8_t levels[] = {200, 200, 10, 200, 10, 200};
  for (int i = 0; i < 6; ++i) gray.data()[i] = levels[i];
  // The size 70 is 62 bytes before the pixels plus two rows of 4. The bytes 0xE7 0x1D are the
  // resolution 0x1DE7 = 7655 with the low byte first.
  const std::string grayFile = bytes({'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 62, 0, 0, 0, 40, 0, 0, 0,
                                      3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 8, 0, 0, 0,
                                      0xE7, 0x1D, 0, 0, 0xE7, 0x1D, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                      // palette: 200, then 10
                                      200, 200, 200, 0, 10, 10, 10, 0,
                                      // bottom row 200 10 200 -> 0 1 0; top row 200 200 10 -> 0 0 1
                                      0x40, 0, 0, 0, 0x20, 0, 0, 0});
  EXPECT_EQ(written(gray), grayFile);

  // Colour 3 x 1, red green blue: 4 bits, an odd last pixel in the high
  // nibble of a byte whose low nibble is 0.
  ColorImage colour(3, 1, 0, 0, 0);
  // Pixel k is set in plane k only, which gives red, green and blue from left to right.
  for (int k = 0; k < 3; ++k) *colour.plane(k).pixel(k, 0) = 255;
  std::string colourFile = bytes({'B', 'M', 122, 0, 0, 0, 0, 0, 0, 0, 118, 0, 0, 0, 40, 0, 0, 0,
                                  3, 0, 0, 0, 1, 0, 0, 0, 1, 0, 4, 0, 0, 0, 0, 0, 4, 0, 0, 0,
                                  0xE7, 0x1D, 0, 0, 0xE7, 0x1D, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                  // palette: red, green, blue, then 13 empty entries
                                  0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0});
  // The zeros are appended with an explicit count. Together with the three entries above they make
  // up the 16 entries of a 4-bit palette.
  colourFile += std::string(13 * 4, '\0');
  // The first byte holds index 0 in its high nibble and index 1 in its low one, the second holds
  // index 2 and an empty nibble, and two bytes fill the row to 4. The three colours are equally
  // frequent and keep their order of appearance.
  colourFile += bytes({0x01, 0x20, 0, 0});
  EXPECT_EQ(written(colour), colourFile);
}

TEST_F(BmpFiles, PaletteIsOrderedByFrequency) {
  // Five colours used 1, 5, 3, 9 and 2 times in order of first appearance.
  ColorImage image(20, 1);
  // The uses add up to the 20 pixels of the row, and x runs on across the colours.
  const int uses[] = {1, 5, 3, 9, 2};
  int x = 0;
  for (int c = 0; c < 5; ++c) {
    for (int k = 0; k < uses[c]; ++k, ++x) {
      *image.plane(0).pixel(x, 0) = static_cast<uint8_t>(10 * (c + 1));
      *image.plane(1).pixel(x, 0) = 0;
      *image.plane(2).pixel(x, 0) = 0;
    }
  }
  const std::string file = written(image);
  // The reds are 10 to 50 in order of appearance. Sorted by their uses 9, 5, 3, 2 and 1 they
  // become 40, 20, 30, 50 and 10. In the check below, red is the third byte of an entry, hence the
  // + 2.
  const int expectedRed[] = {40, 20, 30, 50, 10};
  for (int e = 0; e < 5; ++e) {
    EXPECT_EQ(static_cast<uint8_t>(file[54 + 4 * e + 2]), expectedRed[e]) << e;
  }
}

TEST_F(BmpFiles, EveryDepthRoundTripsAtEveryRowPadding) {
  // The widths lie around the points where rows grow: at 1 bit 8 pixels fill a byte and 9 need a
  // second one, while 31 still fit a 4-byte row and 33 need 8 bytes.
  for (int width : {1, 2, 3, 4, 5, 7, 8, 9, 15, 17, 31, 33}) {
    SCOPED_TRACE(width);
    const GrayImage two = grayLevels(width, 3, 2);
    const GrayImage sixteen = grayLevels(width, 3, 16);
    // The depth follows from the levels that really occur. At width 5 there are only 15 pixels and
    // so at most 15 levels; from width 7 on there are at least 21, which call for 8 bits.
    const GrayImage many = grayLevels(width, 3, 200);
    const ColorImage few = colourCount(width, 3, 5);
    const auto rich = patternColor(width, 3);
    for (const BaseImage* image :
         std::initializer_list<const BaseImage*>{&two, &sixteen, &many, &few, rich.get()}) {
      const auto back = readBmpBytes(written(*image));
      ASSERT_NE(back, nullptr);
      EXPECT_EQ(rgbOf(*back), rgbOf(*image));
    }
  }
}

TEST_F(BmpFiles, PaletteImagesKeepTheirColours) {
  GifImage gif(6, 4, 0);
  const uint8_t rgb[] = {250, 10, 10, 10, 250, 10, 10, 10, 250, 200, 200, 0};
  gif.palette() = ColorTable(rgb, 4);
  // Indices change every third pixel, so the eight runs use each of the four colours six times.
  // Four colours are too many for 1 bit, and 4 bits is the next depth.
  for (int i = 0; i < gif.size(); ++i) gif.data()[i] = static_cast<uint8_t>((i / 3) % 4);
  const auto back = readBmpBytes(written(gif));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(rgbOf(*back), rgbOf(gif));
  EXPECT_EQ(headerOf(written(gif)).bits, 4);
}

TEST_F(BmpFiles, OtherKindsAreReducedToAPalette) {
  // Given straight to the writer, a float picture is converted to a palette
  // picture and reduced with the default budget.
  FloatGrayImage ramp(40, 10);
  for (int y = 0; y < 10; ++y) {
    // The ramp has 40 levels from 0 to 39 * 6 = 234.
    for (int x = 0; x < 40; ++x) *ramp.floatPixel(x, y) = static_cast<float>(x * 6);
  }
  const std::string path = dir_.file("float.bmp");
  {
    // The inner block closes the file before it is read back, so no bytes are left in the stdio
    // buffer.
    File file = openFile(path, "wb");
    EXPECT_EQ(BmpWriter().write(&ramp, file.get(), -1, 0), 1);
  }
  const std::string file = readFile(path);
  const Header h = headerOf(file);
  EXPECT_LE(h.bits, 8);
  // Only a readable file is demanded here and no equal colours, as the reduction may change them.
  ASSERT_NE(readBmpBytes(file), nullptr);
}

TEST_F(BmpFiles, WriteErrorsAreFailures) {
  // Every write to this Linux device fails for lack of space. Because stdio buffers, the error may
  // appear only at a flush, so the writer has to check more than its single write calls.
  File full = openFile("/dev/full", "wb");
  ASSERT_TRUE(full);
  const auto picture = patternColor(64, 64);
  EXPECT_EQ(BmpWriter().write(picture.get(), full.get(), -1, 0), 0);
  EXPECT_EQ(BmpWriter().write(nullptr, full.get(), -1, 0), 0);
}

// --- Reading ---

TEST_F(BmpFiles, ReaderAgreesWithImageMagickAndNetpbm) {
  const std::string source = dir_.file("source.ppm");
  // The fixed seed gives the same picture in each run. A width of 37 needs padding at 8 bits (37 +
  // 3) and at 24 bits (111 + 1), and 200 colours fit an 8-bit palette.
  ASSERT_TRUE(peerSucceeds({"/usr/bin/convert", "-seed", "5", "-size", "37x23", "plasma:fractal",
                            "-colors", "200", source}));
  struct Case {
    const char* name;
    std::vector<std::string> options;  // between the source and the output
    const char* format;
    bool netpbmReads;  // netpbm refuses runs over the row padding
    // The reader gives 4 for a 16-bit channel of 0 and 252 for 31. A scale that runs from 0 to 255
    // differs by 4 at the lower end and 3 at the upper, so 4 is the smallest bound that holds.
    int tolerance;     // 16 bits: ImageMagick widens 5 bits differently
  };
  const Case cases[] = {
      {"1 bit", {"-colors", "2", "-type", "Palette", "-compress", "None"}, "BMP3", true, 0},
      {"4 bits", {"-colors", "16", "-type", "Palette", "-compress", "None"}, "BMP3", true, 0},
      {"8 bits", {"-type", "Palette", "-compress", "None"}, "BMP3", true, 0},
      {"rle8", {"-type", "Palette", "-compress", "RLE"}, "BMP3", false, 0},
      {"rle8 v5 header", {"-type", "Palette", "-compress", "RLE"}, "BMP", false, 0},
      {"8 bits v5 header", {"-type", "Palette", "-compress", "None"}, "BMP", true, 0},
      {"24 bits", {"-type", "TrueColor"}, "BMP3", true, 0},
      {"16 bits", {"-define", "bmp:subtype=RGB555"}, "BMP", false, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.file("peer.bmp");
    std::vector<std::string> command = {"/usr/bin/convert", source};
    command.insert(command.end(), c.options.begin(), c.options.end());
    command.push_back(std::string(c.format) + ":" + path);
    ASSERT_TRUE(peerSucceeds(command));
    const std::string file = readFile(path);
    addSeed(std::string(c.name) + ".bmp", file);
    const auto ours = readBmpBytes(file);
    ASSERT_NE(ours, nullptr);
    int w = 0, h = 0;
    const auto magick = peerPixels({"/usr/bin/convert", path, "-depth", "8", "ppm:-"}, w, h);
    ASSERT_EQ(w, ours->width());
    ASSERT_EQ(h, ours->height());
    const auto mine = rgbOf(*ours);
    ASSERT_EQ(mine.size(), magick.size());
    for (size_t i = 0; i < mine.size(); ++i) {
      for (int shift : {0, 8, 16}) {
        // The channels become int before the subtraction, since unsigned values would wrap when
        // the peer's value is larger.
        const int a = static_cast<int>((mine[i] >> shift) & 0xFF);
        const int b = static_cast<int>((magick[i] >> shift) & 0xFF);
        ASSERT_LE(std::abs(a - b), c.tolerance) << "pixel " << i;
      }
    }
    if (c.netpbmReads) {
      EXPECT_EQ(peerPixels({"/usr/bin/bmptopnm", path}, w, h), mine);
    }
  }
}

// Run-length fixtures: 4 x 3 pictures over a palette whose entry 0 is dark
// blue, so pixels no code reaches show it.
const std::vector<uint32_t> kRunPalette = {0x000080, 0xFF0000, 0x00FF00, 0x0000FF,
                                           0xFFFF00, 0x00FFFF, 0xFF00FF, 0xFFFFFF};

// The codes of one compressed picture and the palette indices they must give. The size comes last
// with defaults, so only a case with another shape has to name it.
struct RunCase {
  const char* name;
  int bits;
  std::string data;
  std::vector<int> indices;  // expected, top row first
  bool magickAgrees;         // ImageMagick decodes it the same way
  bool netpbmAgrees;         // netpbm takes neither deltas nor an early end
  int width = 4;
  int height = 3;
};

// File rows run from the bottom up, while the expected indices start at the top. In the first case
// the codes 2, 1, 2, 2 come first and give 1 1 2 2 as the last row. A literal block is filled to
// an even number of bytes: three 8-bit literals carry one pad byte, and five 4-bit literals take
// three bytes and a pad.
std::vector<RunCase> runCases() {
  // In the 8-bit delta case, 1, 6 sets the first pixel of the bottom row, the code 0, 2, 2, 1
  // moves from column 1 two to the right and one row up, and 1, 7 sets column 3 of the middle row.
  // In a 4-bit run the nibbles alternate: 3, 0x34 gives 3 4 3, and the following 1, 0x50 adds 5.
  return {
      {"rle8 runs and end of line",
       8,
       bytes({2, 1, 2, 2, 0, 0, 4, 3, 0, 0, 1, 4, 3, 5, 0, 0, 0, 1}),
       {4, 5, 5, 5, 3, 3, 3, 3, 1, 1, 2, 2},
       true,
       true},
      {"rle8 literal with pad byte",
       8,
       bytes({0, 3, 1, 2, 3, 0, 1, 7, 0, 0, 0, 4, 4, 5, 6, 7, 0, 0, 4, 2, 0, 1}),
       {2, 2, 2, 2, 4, 5, 6, 7, 1, 2, 3, 7},
       true,
       true},
      {"rle8 delta leaves entry 0",
       8,
       bytes({1, 6, 0, 2, 2, 1, 1, 7, 0, 1}),
       {0, 0, 0, 0, 0, 0, 0, 7, 6, 0, 0, 0},
       true,
       false},
      {"rle8 end of bitmap early",
       8,
       bytes({4, 3, 0, 1}),
       {0, 0, 0, 0, 0, 0, 0, 0, 3, 3, 3, 3},
       true,
       false},
      {"rle8 run past the row is clipped",
       8,
       bytes({6, 2, 0, 0, 4, 1, 0, 0, 4, 5, 0, 1}),
       {5, 5, 5, 5, 1, 1, 1, 1, 2, 2, 2, 2},
       true,
       false},
      {"rle4 runs alternate nibbles",
       4,
       bytes({4, 0x12, 0, 0, 3, 0x34, 1, 0x50, 0, 0, 4, 0x77, 0, 1}),
       {7, 7, 7, 7, 3, 4, 3, 5, 1, 2, 1, 2},
       true,
       true},
      {"rle4 literals of 3 and 4",
       4,
       bytes({0, 3, 0x12, 0x30, 1, 0x40, 0, 0, 0, 4, 0x56, 0x71, 0, 0, 2, 0x23, 2, 0x45, 0, 1}),
       {2, 3, 4, 5, 5, 6, 7, 1, 1, 2, 3, 4},
       true,
       true},
      {"rle4 literals of 5 and 6 with pads",
       4,
       bytes({0, 5, 0x12, 0x34, 0x50, 0, 1, 0x66, 0, 0, 0, 6, 0x65, 0x43, 0x21, 0, 0, 1}),
       {6, 5, 4, 3, 2, 1, 1, 2, 3, 4, 5, 6},
       true,
       true,
       6,
       2},
      {"rle4 delta",
       4,
       bytes({0, 2, 1, 1, 2, 0x66, 0, 1}),
       {0, 0, 0, 0, 0, 6, 6, 0, 0, 0, 0, 0},
       true,
       false},
  };
}

TEST_F(BmpFiles, RunLengthFixturesDecodeAsPeersDo) {
  for (const RunCase& c : runCases()) {
    SCOPED_TRACE(c.name);
    BmpFixture fixture;
    fixture.width = c.width;
    fixture.height = c.height;
    fixture.bits = c.bits;
    fixture.compression = c.bits == 8 ? 1 : 2;
    fixture.palette = kRunPalette;
    // The palette has only 8 entries. A count of 0 would announce a full palette, and the data
    // offset would then lie inside it.
    fixture.colorsUsed = static_cast<uint32_t>(kRunPalette.size());
    // Bytes after the end-of-bitmap code are never read; ImageMagick wants
    // the data to be at least as long as the uncompressed rows.
    fixture.pixels = c.data + std::string(static_cast<size_t>(c.width * c.height), '\0');
    const std::string file = bmpBytes(fixture);
    addSeed(std::string(c.name) + ".bmp", file);
    const auto image = readBmpBytes(file);
    ASSERT_NE(image, nullptr);
    std::vector<uint32_t> expected;
    // Comparing colours in place of indices also checks that pixels without a code show entry 0.
    for (int v : c.indices) expected.push_back(kRunPalette[static_cast<size_t>(v)]);
    EXPECT_EQ(rgbOf(*image), expected);
    const std::string path = dir_.file("run.bmp");
    writeFile(path, file);
    int w = 0, h = 0;
    if (c.netpbmAgrees) {
      EXPECT_EQ(peerPixels({"/usr/bin/bmptopnm", path}, w, h), expected);
    }
    if (c.magickAgrees) {
      EXPECT_EQ(peerPixels({"/usr/bin/convert", path, "-depth", "8", "ppm:-"}, w, h), expected);
    }
  }
}

TEST_F(BmpFiles, UncompressedFixtures) {
  // 3 x 2 at 8 bits: one pad byte per row; the bottom file row is the
  // picture's last row.
  BmpFixture eight;
  eight.width = 3;
  eight.height = 2;
  eight.palette = {0x112233, 0x445566, 0x778899, 0xAABBCC};
  eight.colorsUsed = 4;
  // The first three indices, 3 2 1, are the lower row and the next three, 0 1 2, the upper one.
  // The fourth byte of each row is padding; being 0 it would show as an extra entry 0 if it were
  // read as a pixel.
  eight.pixels = bytes({3, 2, 1, 0, 0, 1, 2, 0});
  auto image = readBmpBytes(bmpBytes(eight));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(rgbOf(*image),
            (std::vector<uint32_t>{0x112233, 0x445566, 0x778899, 0xAABBCC, 0x778899, 0x445566}));

  // 16 bits: 0x7FFF reads as 252 in every channel, 0x0000 as 4; red in the
  // high five bits, blue in the low.
  BmpFixture sixteen;
  sixteen.width = 3;
  sixteen.height = 1;
  sixteen.bits = 16;
  // Values are stored low byte first: 0x7FFF, 0x0000 and 0x7C00, then two pad bytes to make 8. The
  // last has 31 in the red bits, read as 31 * 8 + 4 = 252, and 0 in the others, read as 4.
  sixteen.pixels = bytes({0xFF, 0x7F, 0x00, 0x00, 0x00, 0x7C, 0, 0});
  image = readBmpBytes(bmpBytes(sixteen));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(rgbOf(*image), (std::vector<uint32_t>{0xFCFCFC, 0x040404, 0xFC0404}));
}

TEST_F(BmpFiles, ReadsFromTheStreamPosition) {
  const auto picture = patternColor(13, 7);
  // The text in front is 13 bytes long, which is the seek position below. The offsets in the BMP
  // header count from its own first byte, so the reader has to add the position at which it
  // started.
  std::string data = "leading bytes" + written(*picture);
  MemoryStream stream(data);
  ASSERT_EQ(fseeko(stream.file.get(), 13, SEEK_SET), 0);
  ImageReaderHolder holder;
  const auto image = readImageStream(stream.file.get(), holder);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(rgbOf(*image), rgbOf(*picture));
}

TEST_F(BmpFiles, ReadSizeGivesTheStoredSize) {
  const auto picture = patternGray(21, 9);
  MemoryStream stream(written(*picture));
  int w = 0, h = 0;
  EXPECT_EQ(BmpReader().readSize(stream.file.get(), w, h), 1);
  EXPECT_EQ(w, 21);
  EXPECT_EQ(h, 9);
  // Three bytes hold the signature but no size, so readSize must report failure.
  MemoryStream shortStream("BM\x10");
  EXPECT_EQ(BmpReader().readSize(shortStream.file.get(), w, h), 0);
}

// --- Damaged files ---

TEST_F(BmpFiles, DamagedFilesAreRefused) {
  BmpFixture base;
  base.width = 4;
  base.height = 3;
  base.bits = 8;
  base.palette = kRunPalette;
  base.colorsUsed = 8;
  base.pixels = std::string(12, '\x01');
  // The unchanged fixture has to be readable. Otherwise the refusals below would say nothing about
  // the single change made in each case.
  ASSERT_NE(readBmpBytes(bmpBytes(base)), nullptr);
  // Changes a copy of the fixture before the file is built, so the sizes and offsets in the header
  // follow the change.
  const auto edited = [&](auto change) {
    BmpFixture s = base;
    change(s);
    return bmpBytes(s);
  };
  // Overwrites four bytes of the finished file, so a header field can contradict the rest, which
  // bmpBytes cannot produce by itself.
  const auto patched = [&](size_t at, uint32_t value) {
    std::string f = bmpBytes(base);
    encodeFixed32(reinterpret_cast<unsigned char*>(f.data()) + at, value);
    return f;
  };
  struct Case {
    const char* name;
    std::string file;
  };
  // In the sound file the palette takes bytes 54 to 85 and the pixels start at 86. Offset 60
  // therefore points into the palette and 5000 past the end. A colour count of 0 at byte 46 stands
  // for 256 entries, and 1024 bytes do not fit into the 32 before the pixels.
  const Case cases[] = {
      {"negative height (top-down rows)", edited([](BmpFixture& s) { s.height = -3; })},
      {"zero width", edited([](BmpFixture& s) { s.width = 0; })},
      {"32 bits", edited([](BmpFixture& s) { s.bits = 32; })},
      {"2 bits", edited([](BmpFixture& s) { s.bits = 2; })},
      {"rle8 on 4 bits", edited([](BmpFixture& s) {
         // Compression 1 belongs to 8-bit indices, so it is refused together with a depth of 4.
         s.bits = 4;
         s.compression = 1;
       })},
      {"jpeg compression", edited([](BmpFixture& s) {
         s.bits = 24;
         s.compression = 4;
       })},
      {"index beyond the colours used", edited([](BmpFixture& s) { s.pixels[5] = 9; })},
      {"rows missing", edited([](BmpFixture& s) { s.pixels.resize(10); })},
      {"short information header", patched(14, 12)},
      {"data offset past the end", patched(10, 5000)},
      {"data offset inside the palette", patched(10, 60)},
      {"palette larger than the room before the data", patched(46, 0)},
      {"size beyond the image limit", edited([](BmpFixture& s) {
         // The product is 10,000,000,000 pixels, more than 32 bits can hold, so the limit has to
         // be tested without a 32-bit multiplication.
         s.width = 100000;
         s.height = 100000;
       })},
      {"rle8 ends before its rows", edited([](BmpFixture& s) {
         s.compression = 1;
         // Two of the three rows are coded and no end-of-bitmap code follows. A picture that stops
         // early is accepted only when it has that code, as in the run-length fixtures.
         s.pixels = bytes({4, 1, 0, 0, 4, 1});
       })},
      {"rle8 index beyond the palette", edited([](BmpFixture& s) {
         s.compression = 1;
         s.pixels = bytes({4, 200, 0, 1});
       })},
      {"rle8 literal cut short", edited([](BmpFixture& s) {
         s.compression = 1;
         // The block announces nine literals and holds two.
         s.pixels = bytes({0, 9, 1, 1});
       })},
      {"rle4 delta cut short", edited([](BmpFixture& s) {
         s.bits = 4;
         s.compression = 2;
         s.palette.resize(8);
         // A delta needs two distances and only one is there.
         s.pixels = bytes({0, 2, 1});
       })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    addSeed(std::string("damaged ") + c.name + ".bmp", c.file);
    EXPECT_EQ(readBmpBytes(c.file), nullptr);
  }
  // Every cut of valid files of each depth is refused.
  const auto colour = patternColor(11, 5);
  const GrayImage two = grayLevels(11, 5, 2);
  const GrayImage sixteen = grayLevels(11, 5, 16);
  for (const BaseImage* image :
       std::initializer_list<const BaseImage*>{colour.get(), &two, &sixteen}) {
    const std::string file = written(*image);
    addSeed("valid " + std::to_string(headerOf(file).bits) + ".bmp", file);
    // The lengths stop at the points where the reader changes from one part to the next: 53 is one
    // byte short of the headers, 54 has headers but no palette, and 60 ends inside the palette,
    // which each of these pictures has because 55 pixels cannot show more than 256 colours. The
    // last length drops a single pad byte, so even the padding of the final row is required.
    for (size_t keep : {size_t{0}, size_t{1}, size_t{2}, size_t{20}, size_t{53}, size_t{54},
                        size_t{60}, file.size() / 2, file.size() - 1}) {
      SCOPED_TRACE(keep);
      EXPECT_EQ(readBmpBytes(file.substr(0, keep)), nullptr);
    }
  }
}

}  // namespace
}  // namespace orlix

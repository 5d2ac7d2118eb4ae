// EFRM: the exact file layout, the depth and colour map chosen per picture
// kind, lossless round trips, and damaged files.
#include "image/formats/efrm.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "allocation_probe.h"
#include "format_fixtures.h"
#include "image/color_image.h"
#include "image/float_gray_image.h"
#include "image/gif_image.h"
#include "image/gray_image.h"
#include "image/lut_image.h"
#include "platform/byte_coding.h"

namespace orlix {
namespace {

using namespace format_test;

// The writer's own return value reaches the caller only through result, which may be null when the
// caller needs just the bytes.
std::string efrmBytes(const BaseImage& image, int quality = -1, int* result = nullptr) {
  EfrmWriter writer;
  int written = 0;
  std::string bytes = writtenBy(writer, image, quality, &written);
  if (result) *result = written;
  return bytes;
}

// Returns null when the reader refuses the bytes, which the damage tests rely on. A non-zero skip
// moves the stream to that byte before reading. The kind is checked ahead of the cast because
// static_cast does not check it, and release() hands ownership to the returned pointer.
std::unique_ptr<ColorImage> readEfrmBytes(const std::string& bytes, long skip = 0) {
  MemoryStream stream(bytes);
  if (skip) std::fseek(stream.file.get(), skip, SEEK_SET);
  std::unique_ptr<BaseImage> image = EfrmReader().read(stream.file.get());
  if (!image) return nullptr;
  EXPECT_EQ(image->kind(), kKindColor);
  return std::unique_ptr<ColorImage>(static_cast<ColorImage*>(image.release()));
}

// Reads four bytes, least significant first, at a byte offset. Nothing checks the range, so at + 4
// must not pass the end of bytes.
uint32_t word(const std::string& bytes, size_t at) {
  return decodeFixed32(reinterpret_cast<const unsigned char*>(bytes.data() + at));
}

// Takes the bytes by value, so the caller's valid file stays intact and calls can be nested to
// patch several words. The length never changes, and at + 4 must lie within the string.
std::string withWord(std::string bytes, size_t at, uint32_t value) {
  encodeFixed32(reinterpret_cast<unsigned char*>(bytes.data() + at), value);
  return bytes;
}

// Compares pictures by what they show: one 32-bit value per pixel, so a grey, palette or float
// source can be held against the ColorImage the reader returns.
std::vector<uint32_t> coloursOf(const BaseImage& image) {
  std::vector<uint32_t> out(static_cast<size_t>(image.size()));
  image.displayInto(out.data());
  return out;
}

// The height is the number of indices divided by width, so that number must be a multiple of
// width. An index may point past the palette; one depth case does so on purpose.
std::unique_ptr<LutImage> paletteImage(const std::vector<std::array<uint8_t, 3>>& colours,
                                       const std::vector<uint8_t>& indices, int width) {
  std::vector<uint8_t> rgb;
  for (const auto& c : colours) rgb.insert(rgb.end(), c.begin(), c.end());
  GrayImage samples(width, static_cast<int>(indices.size()) / width, indices.data());
  // The table is given a count of colours, not of bytes: rgb holds three bytes for each.
  return std::make_unique<LutImage>(std::move(samples), ColorTable(rgb.data(), static_cast<int>(colours.size())));
}

// Spreads the levels evenly from 0: 12 levels give steps of 255 / 11 = 23, so 0 to 253. The i /
// width term shifts the pattern from row to row. With 5 levels the i * 5 term vanishes, so each
// row has a single level.
std::unique_ptr<GrayImage> greyOf(int width, int height, int levels) {
  auto grey = std::make_unique<GrayImage>(width, height);
  for (int i = 0; i < grey->size(); ++i) {
    // The max keeps the divisor at 1 when levels is 1, where levels - 1 would divide by zero.
    grey->data()[i] = static_cast<uint8_t>((255 / std::max(levels - 1, 1)) * ((i * 5 + i / width) % levels));
  }
  return grey;
}

// The header's width, height and depth words hold 2n + 1: 11 for 5 pixels, 5 for 2 rows, 3 for 1
// bit. Words 20 and 24 hold the offsets of the pixel chunk (28) and the link chunk (44). The pixel
// chunk has its byte count at 32 and its rows from 36. The link chunk's third word leads to the
// colour chunk at 56, whose map of 4-byte entries starts 8 bytes in, at 64.
TEST(EfrmWriterTest, TwoLevelPictureHasTheExactLayout) {
  // A 5-pixel row of 1 bit is one byte whose last three positions are set,
  // then three 0xFF bytes; colours in order of first appearance.
  const uint8_t samples[] = {0, 255, 0, 255, 0, 255, 255, 255, 255, 255};
  const GrayImage grey(5, 2, samples);
  EXPECT_EQ(hex(efrmBytes(grey)),
            "0a000000" "05000000" "0b000000" "05000000" "03000000" "1c000000" "2c000000"
            "07000000" "08000000"
            "57ffffff" "ffffffff"
            "0e000000" "01000000" "38000000"
            "07000000" "08000000"
            "00000000" "ffffff00");
}

// A case holds a plain function pointer, not an image, so each picture is built only when its test
// runs and the case stays copyable. usedEntries is the largest number of non-zero map entries
// expected.
struct DepthCase {
  const char* name;
  std::unique_ptr<BaseImage> (*make)();
  int bits;
  int mapEntries;
  int usedEntries;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in
// messages instead of its raw bytes.
void PrintTo(const DepthCase& c, std::ostream* os) { *os << c.name; }

class EfrmDepthTest : public ::testing::TestWithParam<DepthCase> {};

TEST_P(EfrmDepthTest, DepthAndColourMapFollowTheColours) {
  const DepthCase& c = GetParam();
  const std::unique_ptr<BaseImage> image = c.make();
  const std::string bytes = efrmBytes(*image);
  EXPECT_EQ(word(bytes, 16), 2u * c.bits + 1);
  // Follows the chain from header word 24 to the link chunk, then from that chunk's third word to
  // the colour chunk.
  const uint32_t colourChunk = word(bytes, word(bytes, 24) + 8);
  EXPECT_EQ(word(bytes, colourChunk + 4), 4u * c.mapEntries);
  int nonZero = 0;
  // Unused entries are zero, but so is a used black one. That is why the count may fall one short:
  // 12 grey levels starting at 0 leave 11 non-zero entries.
  for (int k = 0; k < c.mapEntries; ++k) nonZero += word(bytes, colourChunk + 8 + 4 * k) != 0;
  EXPECT_LE(nonZero, c.usedEntries);
  EXPECT_GE(nonZero, c.usedEntries - 1) << "black may be among them";
  // The colour map ends the file, with nothing after its last entry.
  EXPECT_EQ(bytes.size(), colourChunk + 8 + 4 * static_cast<size_t>(c.mapEntries));
  const std::unique_ptr<ColorImage> back = readEfrmBytes(bytes);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(coloursOf(*back), coloursOf(*image));
}

// Two shown colours fit 1 bit and a two-entry map; a third moves the file to 8 bits and a full
// 256-entry map. Index 7 in a two-entry palette counts as such a third colour, black, although
// only two entries are then non-zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, EfrmDepthTest,
    ::testing::Values(
        DepthCase{"TwoLevelGrey", []() -> std::unique_ptr<BaseImage> { return greyOf(13, 7, 2); }, 1, 2, 2},
        DepthCase{"TwelveLevelGreyIsNeverFourBits",
                  []() -> std::unique_ptr<BaseImage> { return greyOf(9, 9, 12); }, 8, 256, 12},
        DepthCase{"ThreeColours",
                  []() -> std::unique_ptr<BaseImage> {
                    auto colour = std::make_unique<ColorImage>(4, 3);
                    for (int i = 0; i < 12; ++i) {
                      colour->plane(0).data()[i] = static_cast<uint8_t>(i % 3 == 0 ? 255 : 0);
                      colour->plane(1).data()[i] = static_cast<uint8_t>(i % 3 == 1 ? 200 : 10);
                      colour->plane(2).data()[i] = 40;
                    }
                    return colour;
                  },
                  8, 256, 3},
        DepthCase{"TwoEntryPalette",
                  []() -> std::unique_ptr<BaseImage> {
                    return paletteImage({{9, 99, 199}, {250, 240, 230}}, {0, 1, 1, 0, 1, 1, 1, 1, 0}, 3);
                  },
                  1, 2, 2},
        DepthCase{"IndexBeyondATwoEntryPaletteShowsBlack",
                  []() -> std::unique_ptr<BaseImage> {
                    return paletteImage({{9, 99, 199}, {250, 240, 230}}, {0, 1, 7, 0}, 2);
                  },
                  8, 256, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// Red holds the low byte of i and green the high one, so all 300 colours differ: pixel 0 is (0, 0,
// 7) and pixel 256 is (0, 1, 7). The first 256 fill the map, and the remaining 44 pixels show the
// colour of pixel 255.
TEST(EfrmWriterTest, ColoursAfterTheFirst256ShareIndex255) {
  auto colour = std::make_unique<ColorImage>(300, 1);
  for (int i = 0; i < 300; ++i) {
    colour->plane(0).data()[i] = static_cast<uint8_t>(i & 255);
    colour->plane(1).data()[i] = static_cast<uint8_t>(i >> 8);
    colour->plane(2).data()[i] = 7;
  }
  const std::string bytes = efrmBytes(*colour);
  // The rows start at byte 36 and the picture is one row of 8-bit indices, so byte 36 + i belongs
  // to pixel i.
  for (int i = 256; i < 300; ++i) EXPECT_EQ(static_cast<uint8_t>(bytes[36 + i]), 255) << i;
  const std::unique_ptr<ColorImage> back = readEfrmBytes(bytes);
  ASSERT_NE(back, nullptr);
  const std::vector<uint32_t> source = coloursOf(*colour);
  const std::vector<uint32_t> shown = coloursOf(*back);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(shown[static_cast<size_t>(i)], source[static_cast<size_t>(i)]);
  for (int i = 256; i < 300; ++i) EXPECT_EQ(shown[static_cast<size_t>(i)], source[255]);
}

struct RoundTripCase {
  const char* name;
  std::unique_ptr<BaseImage> (*make)();
};

void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

class EfrmRoundTripTest : public ::testing::TestWithParam<RoundTripCase> {};

// Colours are compared rather than samples, since the reader returns a ColorImage whatever kind
// was written.
TEST_P(EfrmRoundTripTest, ReadsBackTheColoursWritten) {
  const std::unique_ptr<BaseImage> image = GetParam().make();
  int result = 0;
  const std::string bytes = efrmBytes(*image, -1, &result);
  EXPECT_EQ(result, 1);
  const std::unique_ptr<ColorImage> back = readEfrmBytes(bytes);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->width(), image->width());
  EXPECT_EQ(back->height(), image->height());
  EXPECT_EQ(coloursOf(*back), coloursOf(*image));
}

// Widths 41, 33, 23 and 17 all need row padding: 33 one-bit pixels take 5 bytes, stored as 8. The
// colour case repeats every 30 pixels and the palette case uses 40 entries, so both stay under 256
// colours and nothing is merged.
INSTANTIATE_TEST_SUITE_P(
    Kinds, EfrmRoundTripTest,
    ::testing::Values(
        RoundTripCase{"GreyManyLevels", []() -> std::unique_ptr<BaseImage> { return patternGray(41, 29); }},
        RoundTripCase{"GreyOneBitOddWidth", []() -> std::unique_ptr<BaseImage> { return greyOf(33, 5, 2); }},
        RoundTripCase{"ColourFewColours",
                      []() -> std::unique_ptr<BaseImage> {
                        auto colour = std::make_unique<ColorImage>(23, 11);
                        for (int i = 0; i < colour->size(); ++i) {
                          colour->plane(0).data()[i] = static_cast<uint8_t>(40 * (i % 6));
                          colour->plane(1).data()[i] = static_cast<uint8_t>(17 * (i % 15));
                          colour->plane(2).data()[i] = static_cast<uint8_t>(i % 2 ? 250 : 3);
                        }
                        return colour;
                      }},
        RoundTripCase{"PaletteImage",
                      []() -> std::unique_ptr<BaseImage> {
                        std::vector<std::array<uint8_t, 3>> colours;
                        for (int k = 0; k < 40; ++k) {
                          colours.push_back({static_cast<uint8_t>(6 * k), static_cast<uint8_t>(250 - 5 * k), 77});
                        }
                        std::vector<uint8_t> indices;
                        // 7 and 40 share no factor, so the 221 pixels reach all 40 entries.
                        for (int i = 0; i < 17 * 13; ++i) indices.push_back(static_cast<uint8_t>((i * 7) % 40));
                        return paletteImage(colours, indices, 17);
                      }}),
    [](const auto& info) { return std::string(info.param.name); });

// Numbering by first appearance would turn entry 2 into index 0, since it fills the first row. The
// stored indices 2, 2, 2, padding, 2, 1 show that the palette's own numbers are kept.
TEST(EfrmWriterTest, GifImageKeepsItsOwnPaletteOrder) {
  const auto lut = paletteImage({{1, 2, 3}, {40, 50, 60}, {200, 100, 0}}, {2, 2, 2, 2, 1, 0}, 3);
  const GifImage gif(*lut);
  const std::string bytes = efrmBytes(gif);
  const uint32_t colourChunk = word(bytes, word(bytes, 24) + 8);
  // Blue, green, red, 0 per entry, in the palette's order although entry 2
  // is the most used.
  EXPECT_EQ(hex(bytes.substr(colourChunk + 8, 12)), "03020100" "3c322800" "0064c800");
  EXPECT_EQ(hex(bytes.substr(36, 6)), "020202ff0201");
}

TEST(EfrmWriterTest, OtherKindsAreReducedToTheQualityShare) {
  // 57 levels: one on 200 of 256 pixels, the others once each. 90 % of the
  // pixels are covered by the common level and 31 single ones (32 kept).
  GrayImage levels(16, 16);
  // Pixels 200 to 255 get 4, 8, up to 4 * 56 = 224, so every single level is distinct and fits a
  // byte.
  for (int i = 0; i < 256; ++i) levels.data()[i] = static_cast<uint8_t>(i < 200 ? 0 : 4 * (i - 199));
  const FloatGrayImage image(levels, 0.0f, 1.0f);
  const struct {
    int quality;
    size_t colours;
  } cases[] = {{-1, 32}, {90, 32}, {100, 57}};
  // Quality -1 must give the same result as 90, since 200 + 31 = 231 pixels is the first count to
  // reach 90 % of 256 (230.4). Quality 100 keeps all 57 levels.
  for (const auto& c : cases) {
    int result = 0;
    const std::unique_ptr<ColorImage> back = readEfrmBytes(efrmBytes(image, c.quality, &result));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(result, 1);
    const std::vector<uint32_t> shown = coloursOf(*back);
    EXPECT_EQ(std::set<uint32_t>(shown.begin(), shown.end()).size(), c.colours) << "quality " << c.quality;
  }
}

TEST(EfrmReaderTest, FourBitRowsHoldTwoPixelsPerByteHighNibbleFirst) {
  // 3 x 2 pixels: stride 4, rows 0x01 0x23 and 0x45 0x6F, 16 map entries of
  // blue k, green 0, red 16 k.
  std::string bytes(128, '\0');
  // The width, height and depth words 7, 5 and 9 stand for 3, 2 and 4 bits. The rows take 8 bytes
  // from 36, which puts the link chunk at 44.
  const uint32_t head[] = {10, 5, 7, 5, 9, 28, 44, 7, 8};
  for (size_t i = 0; i < 9; ++i) bytes = withWord(bytes, 4 * i, head[i]);
  bytes.replace(36, 8, std::string("\x01\x23\xFF\xFF\x45\x6F\xFF\xFF", 8));
  // The colour chunk at 56 claims 64 bytes, 16 entries of 4, which end exactly at the string's 128
  // bytes.
  const uint32_t tail[] = {14, 1, 56, 7, 64};
  for (size_t i = 0; i < 5; ++i) bytes = withWord(bytes, 44 + 4 * i, tail[i]);
  for (uint32_t k = 0; k < 16; ++k) bytes = withWord(bytes, 64 + 4 * k, k | (16 * k) << 16);
  const std::unique_ptr<ColorImage> back = readEfrmBytes(bytes);
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->width(), 3);
  ASSERT_EQ(back->height(), 2);
  // The low nibbles 3 and F that end the rows are padding, so neither value may show up among the
  // pixels.
  const int expected[] = {0, 1, 2, 4, 5, 6};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(back->plane(0).constData()[i], 16 * expected[i]) << i;
    EXPECT_EQ(back->plane(2).constData()[i], expected[i]) << i;
  }
}

// The header still holds offsets such as 28 for the pixel chunk, although that chunk now lies at
// 34 in the stream. A reader seeking from the stream's start would land 6 bytes early.
TEST(EfrmReaderTest, OffsetsCountFromWhereTheFileStarts) {
  const std::unique_ptr<GrayImage> grey = greyOf(6, 4, 5);
  const std::unique_ptr<ColorImage> back = readEfrmBytes("prefix" + efrmBytes(*grey), 6);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(coloursOf(*back), coloursOf(*grey));
}

// The height word takes bytes 12 to 15, so 15 bytes are one too few. A failed query must leave
// both outputs untouched, which the -1 values show, and a null file gives 0.
TEST(EfrmReaderTest, SizeQuery) {
  const std::string bytes = efrmBytes(*greyOf(7, 3, 2));
  struct {
    std::string data;
    int result, width, height;
  } cases[] = {{bytes, 1, 7, 3}, {bytes.substr(0, 15), 0, -1, -1}};
  for (const auto& c : cases) {
    MemoryStream stream(c.data);
    int width = -1, height = -1;
    EXPECT_EQ(EfrmReader().readSize(stream.file.get(), width, height), c.result);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
  }
  int width = 0, height = 0;
  EXPECT_EQ(EfrmReader().readSize(nullptr, width, height), 0);
}

// make receives a valid file and returns a damaged copy, so every case starts from the same bytes.
struct DamageCase {
  const char* name;
  std::string (*make)(const std::string& valid);
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

class EfrmDamageTest : public ::testing::TestWithParam<DamageCase> {};

// 10 x 4, 12 levels: 8 bits, stride 12, ds 48; link chunk at 84, colour
// chunk at 96, map at 104.
std::string validEfrm() { return efrmBytes(*greyOf(10, 4, 12)); }

// Refused without allocating for what the header claims: no buffer larger
// than the file's own handful of bytes.
TEST_P(EfrmDamageTest, RefusedQuickly) {
  const std::string valid = validEfrm();
  // The cases patch fixed positions such as 84, 96 and 104, so a change in the writer's layout
  // must stop the test here before they hit the wrong words.
  ASSERT_EQ(word(valid, 24), 84u);
  const auto start = std::chrono::steady_clock::now();
  test::LargestAllocation allocation;
  EXPECT_EQ(readEfrmBytes(GetParam().make(valid)), nullptr);
  EXPECT_LT(allocation.bytes(), size_t{1} << 16);
  // A hang check only.
  EXPECT_LT(std::chrono::steady_clock::now() - start, test::kHangBound);
}

// Sizes are written as 2n + 1: 5 claims 2 bits, 65 claims 32 and a width word of 1 claims no
// pixels. The huge case claims 9000 x 9000, 81 million pixels, in a file of 1128 bytes. A pixel
// chunk of 47 bytes is one short of 4 rows of 12.
INSTANTIATE_TEST_SUITE_P(
    Cases, EfrmDamageTest,
    ::testing::Values(
        DamageCase{"HeaderCut", [](const std::string& v) { return v.substr(0, 20); }},
        DamageCase{"RowsCut", [](const std::string& v) { return v.substr(0, 60); }},
        DamageCase{"ColourMapCut", [](const std::string& v) { return v.substr(0, v.size() - 1); }},
        DamageCase{"DepthTwo", [](const std::string& v) { return withWord(v, 16, 5); }},
        DamageCase{"DepthThirtyTwo", [](const std::string& v) { return withWord(v, 16, 65); }},
        DamageCase{"ZeroWidth", [](const std::string& v) { return withWord(v, 8, 1); }},
        DamageCase{"ZeroHeight", [](const std::string& v) { return withWord(v, 12, 0); }},
        DamageCase{"HugeSizeInASmallFile",
                   [](const std::string& v) { return withWord(withWord(v, 8, 2 * 9000 + 1), 12, 2 * 9000 + 1); }},
        DamageCase{"PixelChunkBeyondTheEnd", [](const std::string& v) { return withWord(v, 20, 0xFFFFFF00u); }},
        DamageCase{"ChunkSmallerThanItsRows", [](const std::string& v) { return withWord(v, 32, 47); }},
        DamageCase{"LinkChunkBeyondTheEnd", [](const std::string& v) { return withWord(v, 24, 5000); }},
        DamageCase{"ColourChunkBeyondTheEnd", [](const std::string& v) { return withWord(v, 84 + 8, 1u << 31); }},
        DamageCase{"MoreThan256Colours", [](const std::string& v) { return withWord(v, 96 + 4, 4 * 257); }},
        DamageCase{"IndexBeyondTheColourMap",
                   [](const std::string& v) {
                     // The map is both declared and cut to 4 entries, so its size agrees with the
                     // file's end. What is wrong is the rows, whose 12 levels need indices beyond
                     // 3.
                     std::string d = withWord(v, 96 + 4, 4 * 4);
                     return d.substr(0, 104 + 16);
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EfrmDamageTest, EveryTruncationIsRefused) {
  const std::string valid = validEfrm();
  for (size_t n = 0; n < valid.size(); ++n) EXPECT_EQ(readEfrmBytes(valid.substr(0, n)), nullptr) << n;
  // Without this check the loop would also pass if the reader refused the complete file.
  EXPECT_NE(readEfrmBytes(valid), nullptr);
}

// Goes through the general read and write functions and a real file, so it covers the choice of
// format by type code as well as the format itself.
TEST(EfrmFactoryTest, TypeCodeThirteenReadsAndWritesEfrm) {
  ScratchFolder folder;
  const std::unique_ptr<GrayImage> grey = greyOf(8, 8, 3);
  ASSERT_EQ(writeImageFile(folder.file("a.efrm"), kFileTypeEfrm, *grey), 1);
  EXPECT_EQ(imageTypeOfFile(folder.file("a.efrm").c_str()), kFileTypeEfrm);
  const std::unique_ptr<BaseImage> back = readImageFile(folder.file("a.efrm"));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->kind(), kKindColor);
  EXPECT_EQ(coloursOf(*back), coloursOf(*grey));
}

}  // namespace
}  // namespace orlix

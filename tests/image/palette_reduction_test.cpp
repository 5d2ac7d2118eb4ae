/*
 * Checks the reduction of a colour table to its most used entries, and the fixed palettes, with
 * small hand-made tables and images. The table tests set pixel counts directly and read the ranks
 * and new positions that the call leaves in the source table. The image tests build an indexed
 * picture, reduce its palette in place, then compare the returned index map, the stored samples or
 * the displayed colours. Since reduction reorders entries, a stored index means something only
 * together with the palette that the image holds at that moment.
 */
#include "image/palette_reduction.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "image/color_image.h"
#include "image/gray_image.h"
#include "image/lut_image.h"

namespace orlix {
namespace {

using Rgb = std::array<uint8_t, 3>;

// A table whose entry i has a colour of its own and counts[i] pixels.
ColorTable countedTable(const std::vector<int>& counts) {
  // Red alone keeps the entries apart: 7 is odd, so 7 * i modulo 256 does not repeat for up to 256
  // entries, though green and blue wrap sooner (31 * 9 = 279 is stored as 23).
  std::vector<uint8_t> rgb;
  for (size_t i = 0; i < counts.size(); ++i) {
    rgb.insert(rgb.end(), {static_cast<uint8_t>(7 * i), static_cast<uint8_t>(255 - 5 * i),
                           static_cast<uint8_t>(31 * i)});
  }
  ColorTable table(rgb.data(), static_cast<int>(counts.size()));
  for (size_t i = 0; i < counts.size(); ++i) table.entry(static_cast<int>(i)).pixels = counts[i];
  return table;
}

// Builds an indexed image with one sample per element of indices. The height is the truncated
// quotient, so width must divide the number of indices or the leftover ones are ignored. An index
// may lie beyond the colours given.
std::unique_ptr<LutImage> paletteImage(const std::vector<Rgb>& colours,
                                       const std::vector<uint8_t>& indices, int width) {
  std::vector<uint8_t> rgb;
  for (const Rgb& c : colours) rgb.insert(rgb.end(), c.begin(), c.end());
  ColorTable table(rgb.data(), static_cast<int>(colours.size()));
  GrayImage samples(width, static_cast<int>(indices.size()) / width, indices.data());
  return std::make_unique<LutImage>(std::move(samples), std::move(table));
}

// One 32-bit colour per pixel as displayed, which stays comparable across a reordering of the
// palette where raw indices do not.
std::vector<uint32_t> shownColours(const LutImage& image) {
  std::vector<uint32_t> out(static_cast<size_t>(image.size()));
  image.displayInto(out.data());
  return out;
}

// One table reduction: the pixel count of each entry, the share of pixels to cover, and the entry
// count expected afterwards.
struct ReduceCase {
  const char* name;
  std::vector<int> counts;
  double fraction;
  int kept;
};

class ReduceTableTest : public ::testing::TestWithParam<ReduceCase> {};

TEST_P(ReduceTableTest, KeepsTheMostUsedEntriesCoveringTheShare) {
  const ReduceCase& c = GetParam();
  ColorTable table = countedTable(c.counts);
  // The source table is changed too: its rank and newIndex fields are read back in the loop below.
  const ColorTable reduced = reduceColorTable(table, c.fraction);
  ASSERT_EQ(reduced.count(), c.kept);
  for (int k = 0; k < reduced.count(); ++k) {
    const ColorEntry& e = reduced.entry(k);
    EXPECT_EQ(e.index, k);
    if (k > 0) {
      EXPECT_GE(reduced.entry(k - 1).pixels, e.pixels) << "most used first";
    }
  }
  // Every kept entry of the source points at its own colour in the result.
  for (int i = 0; i < table.count(); ++i) {
    const ColorEntry& e = table.entry(i);
    ASSERT_LT(e.newIndex, std::max(reduced.count(), 1));
    if (reduced.count() == 0) continue;
    const ColorEntry& target = reduced.entry(e.newIndex);
    // A rank below the kept count means the entry survived, and its rank is then its position in
    // the result. Dropped entries are only checked for a target within range.
    if (e.rank < c.kept) {
      EXPECT_EQ(e.rank, e.newIndex);
      EXPECT_EQ(std::string({char(e.red), char(e.green), char(e.blue)}),
                std::string({char(target.red), char(target.green), char(target.blue)}));
    }
  }
}

// The expected count is the number of entries needed for the share, raised to a power of two and
// to at least four, then capped by the table's size. For RoundedUpToAPowerOfTwo the counts total
// 100: six entries cover 89, the seventh brings 93, and 7 becomes 8. Ten equal entries would round
// up to 16 but stop at 10.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReduceTableTest,
    ::testing::Values(
        ReduceCase{"OneColourKeepsTheMinimumOfFour", {100, 0, 0, 0, 0, 0, 0, 0}, 0.9, 4},
        ReduceCase{"FullShareKeepsEveryEntry", {5, 4, 3, 2, 1}, 1.0, 5},
        ReduceCase{"EntryThatPassesTheShareIsKept", {50, 30, 10, 5, 3, 1, 1}, 0.9, 4},
        ReduceCase{"SmallShareStillKeepsFour", {50, 30, 10, 5, 3, 1, 1}, 0.5, 4},
        ReduceCase{"RoundedUpToAPowerOfTwo", {40, 20, 10, 8, 6, 5, 4, 3, 2, 1, 1}, 0.9, 8},
        ReduceCase{"PowerOfTwoLimitedByTheEntries", {10, 10, 10, 10, 10, 10, 10, 10, 10, 10}, 0.9, 10},
        ReduceCase{"TwoEntries", {3, 1}, 0.5, 2},
        ReduceCase{"EmptyTable", {}, 0.9, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PaletteReductionTest, DroppedEntriesGoToTheNearestKeptColour) {
  // Counts 50, 40, 30, 20, 1, 1 with half the share: the four most used stay.
  std::vector<uint8_t> indices;
  const int counts[] = {50, 40, 30, 20, 1, 1};
  // Pixels lie in runs by index: the first four runs fill positions 0 to 139, so position 140 is
  // the only pixel of index 4 and 141 the only one of index 5.
  for (int v = 0; v < 6; ++v) indices.insert(indices.end(), static_cast<size_t>(counts[v]), static_cast<uint8_t>(v));
  auto image = paletteImage({{0, 0, 0}, {255, 255, 255}, {200, 0, 0}, {0, 0, 200}, {10, 10, 10},
                             {250, 250, 250}},
                            indices, 1);
  // Of 142 pixels, half is 71, which the first two entries already cover with 90; the minimum of
  // four keeps entries 2 and 3 as well.
  const std::array<uint8_t, 256> map = reducePalette(*image, 0.5);
  EXPECT_EQ(image->palette().count(), 4);
  EXPECT_EQ(map[0], 0);
  EXPECT_EQ(map[1], 1);
  EXPECT_EQ(map[2], 2);
  EXPECT_EQ(map[3], 3);
  EXPECT_EQ(map[4], 0) << "near black";
  EXPECT_EQ(map[5], 1) << "near white";
  EXPECT_EQ(image->constData()[140], 0);
  EXPECT_EQ(image->constData()[141], 1);
  EXPECT_EQ(image->palette().argb(1), 0xFFFFFFFFu);
}

TEST(PaletteReductionTest, FullShareKeepsWhatThePictureShows) {
  std::vector<Rgb> colours;
  for (int i = 0; i < 37; ++i) {
    colours.push_back({static_cast<uint8_t>(i * 7), static_cast<uint8_t>(i * 3), static_cast<uint8_t>(255 - i)});
  }
  std::vector<uint8_t> indices;
  uint32_t state = 11;
  for (int i = 0; i < 40 * 30; ++i) {
    state = state * 1664525u + 1013904223u;
    // Squaring before the modulo makes usage uneven: squares modulo 37 take only 19 values, so at
    // least 18 colours have no pixels. The fixed start state repeats the same picture on each run.
    indices.push_back(static_cast<uint8_t>(((state >> 24) * (state >> 24)) % 37));
  }
  auto image = paletteImage(colours, indices, 40);
  const std::vector<uint32_t> before = shownColours(*image);
  reducePalette(*image, 1.0);
  EXPECT_EQ(shownColours(*image), before);
  for (int k = 1; k < image->palette().count(); ++k) {
    EXPECT_GE(image->palette().entry(k - 1).pixels, image->palette().entry(k).pixels);
  }
}

TEST(PaletteReductionTest, IndexWithoutColourGoesToTheKeptColourNearestBlack) {
  // Index 9 has no entry and shows black; after the reduction it must name a
  // real entry, the one closest to what it showed.
  auto image = paletteImage({{255, 255, 255}, {50, 50, 50}, {255, 0, 0}}, {0, 0, 0, 2, 2, 1, 9, 9}, 4);
  const std::array<uint8_t, 256> map = reducePalette(*image, 1.0);
  EXPECT_LT(image->constData()[6], image->palette().count());
  // The two pixels of index 9 now share the entry of (50, 50, 50), the darkest of the three
  // colours.
  EXPECT_EQ(image->palette().argb(image->constData()[6]), 0xFF323232u);
  EXPECT_EQ(map[9], map[1]);
}

TEST(PaletteReductionTest, ReorderedGreyRampStillTurnsGreyByItsColours) {
  const uint8_t levels[] = {200, 200, 200, 10, 10, 128};
  const GrayImage grey(3, 2, levels);
  LutImage image(grey);
  reducePalette(image, 1.0);
  // With the samples no longer equal to the grey levels, toGray can only restore the picture by
  // looking up each entry's colour.
  ASSERT_NE(image.constData()[0], 200) << "the most used level moved to the front";
  const GrayImage back = image.toGray();
  for (int i = 0; i < 6; ++i) EXPECT_EQ(back.constData()[i], levels[i]) << i;
}

// Ranks are written into the entries without moving them: both entries with 9 pixels come first,
// and position decides within each pair.
TEST(PaletteReductionTest, RankOrdersByPixelsWithTiesInPositionOrder) {
  ColorTable table = countedTable({5, 9, 5, 9});
  rankByPixels(table);
  EXPECT_EQ(table.entry(1).rank, 0);
  EXPECT_EQ(table.entry(3).rank, 1);
  EXPECT_EQ(table.entry(0).rank, 2);
  EXPECT_EQ(table.entry(2).rank, 3);
}

// One entry of a fixed palette: the function that fills the table, the expected size, and the
// colour expected at a position.
struct CubeCase {
  const char* name;
  void (*fill)(ColorTable&);
  int count;
  int position;
  Rgb colour;
};

class FixedPaletteTest : public ::testing::TestWithParam<CubeCase> {};

TEST_P(FixedPaletteTest, EntryHoldsItsLevels) {
  const CubeCase& c = GetParam();
  ColorTable table;
  c.fill(table);
  ASSERT_EQ(table.count(), c.count);
  const ColorEntry& e = table.entry(c.position);
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ((Rgb{e.red, e.green, e.blue}), c.colour);
  EXPECT_EQ(e.index, c.position);
  EXPECT_EQ(e.rank, c.position);
  EXPECT_EQ(e.newIndex, c.position);
}

// Positions run with blue fastest and red slowest. In the 252-entry cube a red step is 42 entries
// and a green step 6, so 42 + 12 + 3 is red 1, green 2, blue 3: 51, 2 * 42 = 84, 3 * 51 = 153. In
// the 256-entry cube the steps are 32 and 4, so 64 + 12 + 1 is red 2, green 3, blue 1: 72, 108,
// 85.
INSTANTIATE_TEST_SUITE_P(
    Cases, FixedPaletteTest,
    ::testing::Values(CubeCase{"Cube676First", &fillCube676, 252, 0, {0, 0, 0}},
                      CubeCase{"Cube676Middle", &fillCube676, 252, 42 + 12 + 3, {51, 84, 153}},
                      CubeCase{"Cube676Last", &fillCube676, 252, 251, {255, 252, 255}},
                      CubeCase{"Cube884Middle", &fillCube884, 256, 64 + 12 + 1, {72, 108, 85}},
                      CubeCase{"Cube884Last", &fillCube884, 256, 255, {252, 252, 255}},
                      CubeCase{"BlackWhite", &fillBlackWhite, 2, 1, {255, 255, 255}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orlix

// Overview pictures: the sheet grid, padding, the sheets' cells (skips,
// outlines, discs, degenerate layouts, cancel), the picture names and
// folders with hostile labels, the label, kind and overall sheets written
// into a catalog and decoded again by djpeg, and the choice of the best
// images of a label.
#include "pipeline/overview_pictures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "pipeline/collection_driver.h"
#include "pipeline/ingest_results.h"
#include "pipeline_test_util.h"
#include "platform/msvc_random.h"
#include "tables/label_file_name.h"
#include "tables/string_table.h"

namespace orlix {
namespace {

using test::ScratchFolder;
namespace fs = std::filesystem;

struct Rgb {
  int r, g, b;
};

// Far apart, so that each survives resampling and JPEG coding recognisably.
const Rgb kColors[] = {{200, 30, 30},  {30, 200, 30},  {30, 30, 200},  {200, 200, 30}, {200, 30, 200},
                       {30, 200, 200}, {120, 60, 10},  {10, 60, 120},  {60, 120, 10},  {0, 0, 0},
                       {128, 128, 128}, {90, 0, 160}};
constexpr int kColorCount = static_cast<int>(sizeof kColors / sizeof kColors[0]);
const Rgb kWhite{255, 255, 255};

// A binary PPM of one colour.
void writeSolidPpm(const std::string& path, int width, int height, Rgb c) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << width << " " << height << "\n255\n";
  for (int i = 0; i < width * height; ++i) {
    out.put(static_cast<char>(c.r));
    out.put(static_cast<char>(c.g));
    out.put(static_cast<char>(c.b));
  }
}

struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<Rgb> data;
  Rgb at(int x, int y) const { return data[static_cast<size_t>(y) * width + x]; }
};

Pixels pixelsOf(const Image& image) {
  Pixels p;
  std::unique_ptr<uint32_t[]> argb = image.display(p.width, p.height);
  if (!argb) return p;
  for (int i = 0; i < p.width * p.height; ++i) {
    const uint32_t v = argb[i];
    p.data.push_back({static_cast<int>((v >> 16) & 255), static_cast<int>((v >> 8) & 255), static_cast<int>(v & 255)});
  }
  return p;
}

// The picture as djpeg decodes it (binary PPM); empty when it does not decode.
Pixels decodeJpeg(const std::string& path, const std::string& scratch) {
  Pixels p;
  const std::string ppm = scratch + "/decoded.ppm";
  const test::ProgramRun run = test::runProgram({"/usr/bin/djpeg", "-pnm", "-outfile", ppm, path}, scratch);
  if (run.exitCode != 0) return p;
  std::ifstream in(ppm, std::ios::binary);
  std::string magic;
  int max = 0;
  in >> magic >> p.width >> p.height >> max;
  in.get();
  if (magic != "P6" || max != 255) return Pixels();
  for (int i = 0; i < p.width * p.height; ++i) {
    const int r = in.get(), g = in.get(), b = in.get();
    p.data.push_back({r, g, b});
  }
  return p;
}

bool near(Rgb a, Rgb b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

std::string text(Rgb c) {
  std::ostringstream s;
  s << "(" << c.r << "," << c.g << "," << c.b << ")";
  return s.str();
}

FileNameTable listOf(const std::vector<std::string>& paths) {
  FileNameTable list;
  list.resize(static_cast<int>(paths.size()), 0);
  for (int i = 0; i < static_cast<int>(paths.size()); ++i) list.setEntry(i, i, paths[static_cast<size_t>(i)].c_str());
  return list;
}

// n solid pictures of 40 x 30 in the palette's colours, in order.
std::vector<std::string> solidPictures(const ScratchFolder& dir, int n) {
  std::vector<std::string> paths;
  for (int i = 0; i < n; ++i) {
    paths.push_back(dir / ("pics/p" + std::to_string(i) + ".ppm"));
    writeSolidPpm(paths.back(), 40, 30, kColors[i % kColorCount]);
  }
  return paths;
}

ContactSheetSpec plainLayout(int width, int height, int count) {
  ContactSheetSpec layout;
  layout.width = width;
  layout.height = height;
  layout.count = count;
  return layout;
}

// ---- Grid ----

TEST(ContactSheetGridTest, RowsColumnsAndCells) {
  struct Case {
    int n, width, height;
    int rows, columns, cellWidth, cellHeight;
  };
  const Case cases[] = {
      {36, 320, 240, 5, 7, 45, 48},     // a label sheet: 35 cells
      {36, 640, 480, 5, 7, 91, 96},     // a kind sheet
      {10, 320, 240, 2, 5, 64, 120},
      {1, 320, 240, 1, 1, 320, 240},
      {9, 320, 240, 2, 4, 80, 120},
      {100, 320, 240, 8, 12, 26, 30},
      {2, 10, 1000, 2, 1, 10, 500},     // rows capped at n
      {0, 320, 240, 1, 1, 320, 240},    // nothing to place: one cell
      {5, 0, 240, 5, 1, 0, 48},         // no width: one column, no division by zero
      {5, 320, 0, 1, 5, 64, 0},
      {2000000000, 2000000, 1000000, 31622, 63247, 31, 31},  // no overflow of n * height
  };
  for (const Case& c : cases) {
    const ContactSheetGrid g = contactSheetGrid(c.n, c.width, c.height);
    EXPECT_EQ(g.rows, c.rows) << c.n << " on " << c.width << "x" << c.height;
    EXPECT_EQ(g.columns, c.columns) << c.n << " on " << c.width << "x" << c.height;
    EXPECT_EQ(g.cellWidth, c.cellWidth) << c.n << " on " << c.width << "x" << c.height;
    EXPECT_EQ(g.cellHeight, c.cellHeight) << c.n << " on " << c.width << "x" << c.height;
  }
}

// ---- Padding ----

TEST(PadFileListTest, RepeatsEntriesDrawnFromTheSharedGenerator) {
  const FileNameTable list = listOf({"a.jpg", "b.jpg", "c.jpg"});
  // Seed 1 draws 41, 18467, 6334, 26500, 19169, 15724 (the classic sequence
  // of this generator): positions 2, 2, 1, 1, 2, 1.
  seedRandom(1);
  const FileNameTable padded = padFileList(list, 9);
  ASSERT_EQ(padded.length(), 9);
  const std::vector<std::string> expected = {"a.jpg", "b.jpg", "c.jpg", "c.jpg", "c.jpg",
                                             "b.jpg", "b.jpg", "c.jpg", "b.jpg"};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(padded.stringAt(i), expected[static_cast<size_t>(i)]) << i;
  EXPECT_EQ(padded.idAt(3), 2);

  struct Case {
    int count;
    int length;
  };
  for (const Case c : {Case{2, 3}, Case{3, 3}, Case{0, 3}}) {
    const FileNameTable same = padFileList(list, c.count);
    EXPECT_EQ(same.length(), c.length) << c.count;
  }
  // An empty list has nothing to repeat.
  EXPECT_EQ(padFileList(FileNameTable(), 5).length(), 0);
}

// ---- Sheets ----

// The cell (row, column) of a sheet holds this picture of the palette (-1:
// white), judged at the cell's centre.
struct CellCase {
  const char* name;
  int pictures;
  int width, height, count;
  int rows, columns;
  std::vector<int> cells;  // palette index per cell, row by row
  int percent;
};

TEST(MakeContactSheetTest, CellsHoldThePicturesInOrder) {
  ScratchFolder dir;
  const std::vector<std::string> paths = solidPictures(dir, 36);
  std::vector<int> first35;
  for (int i = 0; i < 35; ++i) first35.push_back(i % kColorCount);
  const CellCase cases[] = {
      {"ten on a label sheet", 10, 320, 240, 36, 2, 5, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 27},
      {"one picture fills the sheet", 1, 320, 240, 36, 1, 1, {0}, 2},
      {"36 pictures, 35 cells", 36, 320, 240, 36, 5, 7, first35, 97},
      {"count below the list", 12, 320, 240, 3, 1, 3, {0, 1, 2}, 100},
  };
  for (const CellCase& c : cases) {
    const std::vector<std::string> some(paths.begin(), paths.begin() + c.pictures);
    SharedCounter percent{0};
    SharedCounter cancel{0};
    Image out;
    makeContactSheet(plainLayout(c.width, c.height, c.count), out, listOf(some), &percent, &cancel);
    const Pixels p = pixelsOf(out);
    ASSERT_EQ(p.width, c.width) << c.name;
    ASSERT_EQ(p.height, c.height) << c.name;
    EXPECT_EQ(percent.load(), c.percent) << c.name;
    for (int r = 0; r < c.rows; ++r) {
      for (int col = 0; col < c.columns; ++col) {
        const int want = c.cells[static_cast<size_t>(r * c.columns + col)];
        const int x = (2 * col + 1) * c.width / (2 * c.columns);
        const int y = (2 * r + 1) * c.height / (2 * c.rows);
        const Rgb expected = want < 0 ? kWhite : kColors[want];
        EXPECT_TRUE(near(p.at(x, y), expected, 2))
            << c.name << " cell " << r << "," << col << " " << text(p.at(x, y)) << " vs " << text(expected);
      }
    }
  }
}

TEST(MakeContactSheetTest, BeforeTheFinalResizeTheSheetIsWholeCells) {
  // 36 icons on a label sheet: 7 cells of 45 make 315 columns, stretched to
  // 320, so the 35th cell ends at the right edge and no white strip is left.
  ScratchFolder dir;
  const std::vector<std::string> paths = solidPictures(dir, 36);
  Image out;
  makeContactSheet(plainLayout(320, 240, 36), out, listOf(paths), nullptr, nullptr);
  const Pixels p = pixelsOf(out);
  ASSERT_EQ(p.width, 320);
  EXPECT_TRUE(near(p.at(319, 239), kColors[34 % kColorCount], 2)) << text(p.at(319, 239));
}

TEST(MakeContactSheetTest, PicturesThatDoNotServeAreSkipped) {
  ScratchFolder dir;
  const std::vector<std::string> paths = solidPictures(dir, 3);
  const std::string thin = dir / "pics/thin.ppm";
  writeSolidPpm(thin, 5, 100, kColors[9]);
  const std::string flat = dir / "pics/flat.ppm";
  writeSolidPpm(flat, 100, 5, kColors[10]);
  const std::string broken = dir / "pics/broken.jpg";
  test::writeFile(broken, "\xFF\xD8\xFF\xE0 not a picture");
  // 7 entries: 2 rows of 3 cells. The thin, flat, broken and missing
  // pictures give their cells to the next ones, but count among the 7, so
  // the last three cells stay white.
  const FileNameTable list = listOf({thin, paths[0], flat, paths[1], broken, dir / "pics/missing.ppm", paths[2]});
  Image out;
  makeContactSheet(plainLayout(320, 240, 7), out, list, nullptr, nullptr);
  const Pixels p = pixelsOf(out);
  ASSERT_EQ(p.width, 320);
  ASSERT_EQ(p.height, 240);
  const std::vector<Rgb> expected = {kColors[0], kColors[1], kColors[2], kWhite, kWhite, kWhite};
  for (int cell = 0; cell < 6; ++cell) {
    const int x = (2 * (cell % 3) + 1) * 320 / 6;
    const int y = (2 * (cell / 3) + 1) * 240 / 4;
    EXPECT_TRUE(near(p.at(x, y), expected[static_cast<size_t>(cell)], 2)) << "cell " << cell << " " << text(p.at(x, y));
  }
}

TEST(MakeContactSheetTest, DegenerateLayoutsAndCancel) {
  ScratchFolder dir;
  const std::vector<std::string> paths = solidPictures(dir, 4);
  struct Case {
    const char* name;
    ContactSheetSpec layout;
    std::vector<std::string> list;
    int cancel;
    int width, height;
    Rgb centre;
  };
  const Case cases[] = {
      {"sheet of 8 pixels", plainLayout(8, 240, 36), paths, 0, 640, 480, kWhite},
      {"flat sheet", plainLayout(320, 8, 36), paths, 0, 640, 480, kWhite},
      {"no pictures wanted", plainLayout(320, 240, 0), paths, 0, 640, 480, kWhite},
      {"empty list", plainLayout(320, 240, 36), {}, 0, 640, 480, kWhite},
      // 4 on 12 x 12: cells of 6 x 6 pixels; the first picture stands alone.
      {"cells below 8 pixels", plainLayout(12, 12, 36), paths, 0, 40, 30, kColors[0]},
      {"cancelled", plainLayout(320, 240, 36), paths, 1, 0, 0, kWhite},
  };
  for (const Case& c : cases) {
    SharedCounter cancel{c.cancel};
    Image out;
    makeContactSheet(c.layout, out, listOf(c.list), nullptr, &cancel);
    const Pixels p = pixelsOf(out);
    EXPECT_EQ(p.width, c.width) << c.name;
    EXPECT_EQ(p.height, c.height) << c.name;
    if (p.width > 0) {
      EXPECT_TRUE(near(p.at(p.width / 2, p.height / 2), c.centre, 2)) << c.name;
    }
    EXPECT_EQ(out.empty(), c.cancel != 0) << c.name;
  }
}

TEST(MakeContactSheetTest, PaddingRepeatsRandomPictures) {
  ScratchFolder dir;
  const std::vector<std::string> paths = solidPictures(dir, 3);
  ContactSheetSpec layout = plainLayout(320, 240, 9);
  layout.pad = 1;
  SharedCounter percent{0};
  seedRandom(1);
  Image out;
  makeContactSheet(layout, out, listOf(paths), &percent, nullptr);
  // 9 entries (0 1 2 2 2 1 1 2 1 with seed 1) on 2 rows of 4 cells of 80 x 120.
  const std::vector<int> expected = {0, 1, 2, 2, 2, 1, 1, 2};
  const Pixels p = pixelsOf(out);
  ASSERT_EQ(p.width, 320);
  for (int cell = 0; cell < 8; ++cell) {
    const Rgb got = p.at((cell % 4) * 80 + 40, (cell / 4) * 120 + 60);
    EXPECT_TRUE(near(got, kColors[expected[static_cast<size_t>(cell)]], 2)) << cell << " " << text(got);
  }
  EXPECT_EQ(percent.load(), 88);  // 8 of 9 tried

  // Without padding the 3 pictures take a row of 3 cells.
  layout.pad = 0;
  makeContactSheet(layout, out, listOf(paths), nullptr, nullptr);
  const Pixels plain = pixelsOf(out);
  EXPECT_TRUE(near(plain.at(320 * 5 / 6, 120), kColors[2], 2)) << text(plain.at(320 * 5 / 6, 120));
}

TEST(MakeContactSheetTest, OutlinesAndDiscs) {
  ScratchFolder dir;
  const std::vector<std::string> paths = solidPictures(dir, 2);
  // 2 pictures on 160 x 80: 1 row of 2 cells of 80 x 80, so no final resize.
  ContactSheetSpec framed = plainLayout(160, 80, 2);
  framed.frame = 1;
  Image out;
  makeContactSheet(framed, out, listOf(paths), nullptr, nullptr);
  Pixels p = pixelsOf(out);
  ASSERT_EQ(p.width, 160);
  for (const auto& [x, y] : {std::pair{0, 40}, std::pair{79, 40}, std::pair{40, 0}, std::pair{40, 79},
                             std::pair{80, 40}, std::pair{159, 79}}) {
    EXPECT_TRUE(near(p.at(x, y), kWhite, 0)) << x << "," << y << " " << text(p.at(x, y));
  }
  EXPECT_TRUE(near(p.at(1, 1), kColors[0], 2)) << text(p.at(1, 1));
  EXPECT_TRUE(near(p.at(81, 78), kColors[1], 2)) << text(p.at(81, 78));

  ContactSheetSpec discs = plainLayout(160, 80, 2);
  discs.circle = 1;
  makeContactSheet(discs, out, listOf(paths), nullptr, nullptr);
  p = pixelsOf(out);
  ASSERT_EQ(p.width, 160);
  EXPECT_TRUE(near(p.at(2, 2), kWhite, 2)) << text(p.at(2, 2));
  EXPECT_TRUE(near(p.at(157, 77), kWhite, 2)) << text(p.at(157, 77));
  EXPECT_TRUE(near(p.at(40, 40), kColors[0], 2)) << text(p.at(40, 40));
  EXPECT_TRUE(near(p.at(120, 40), kColors[1], 2)) << text(p.at(120, 40));
}

// A binary PPM (or, gray, a PGM) of noise drawn from seed: every sample
// differs, so that any sample taken from the wrong place shows.
void writeNoisePicture(const std::string& path, int width, int height, unsigned seed, bool gray) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary);
  out << (gray ? "P5\n" : "P6\n") << width << " " << height << "\n255\n";
  uint32_t state = seed * 2654435761u + 1;
  for (int i = 0; i < width * height * (gray ? 1 : 3); ++i) {
    state = state * 1664525u + 1013904223u;
    out.put(static_cast<char>(state >> 24));
  }
}

// makeContactSheet as plain steps: each picture read, made colour, cropped
// to its disc, resized to its cell, checked, stretched and outlined as a
// copy of its own, pasted on a white sheet, and the sheet resized.
Image plainSheet(const ContactSheetSpec& layout, const std::vector<std::string>& list) {
  const int n = std::min(layout.count, static_cast<int>(list.size()));
  const ContactSheetGrid grid = contactSheetGrid(n, layout.width, layout.height);
  const int cw = grid.cellWidth;
  const int ch = grid.cellHeight;
  Image sheet(kKindColor, grid.columns * cw, grid.rows * ch, true);
  const int cells = grid.rows * grid.columns;
  int k = 0;
  for (int cell = 0; cell < cells && k < n; ++cell) {
    bool filled = false;
    do {
      Image picture(list[static_cast<size_t>(k)].c_str());
      ++k;
      if (picture.width() <= 5 || picture.height() <= 5 || picture.toKind(kKindColor) == nullptr) continue;
      if (layout.circle != 0) picture.circleCrop(255);
      picture.resize(cw, ch);
      if (picture.width() <= 0 || picture.width() > cw || picture.height() > ch) continue;
      if (layout.stretch != 0) picture.stretch();
      if (layout.frame != 0) picture.drawRect(0, 0, -1, -1, 255);
      sheet.paste(picture, (cell % grid.columns) * cw, (cell / grid.columns) * ch, 1.0f);
      filled = true;
    } while (!filled && k < static_cast<int>(list.size()));
  }
  sheet.resize(layout.width, layout.height);
  return sheet;
}

bool samePixels(const Pixels& a, const Pixels& b) {
  if (a.width != b.width || a.height != b.height || a.data.size() != b.data.size()) return false;
  for (size_t i = 0; i < a.data.size(); ++i) {
    if (a.data[i].r != b.data[i].r || a.data[i].g != b.data[i].g || a.data[i].b != b.data[i].b) return false;
  }
  return true;
}

TEST(MakeContactSheetTest, SheetsAreThoseOfThePlainSteps) {
  // The cells are made from the pictures as read without copying them (a
  // disc drawn from the picture, planes resized into new ones), the sheet
  // is left unset where pictures cover it: the sheets must be those of the
  // plain steps, whether the pictures are read now, kept from an earlier
  // sheet with cells of another size, or read ahead (preparePictureRead).
  ScratchFolder dir;
  struct Picture {
    int width, height;
    bool gray;
  };
  const Picture pictures[] = {{96, 96, false},  {97, 61, false}, {61, 97, false}, {320, 240, false},
                              {45, 48, false},  {5, 40, false},  {7, 200, false}, {64, 64, true},
                              {240, 320, false}, {33, 90, false}, {91, 96, false}};
  std::vector<std::string> paths;
  for (const Picture& p : pictures) {
    paths.push_back(dir / ("noise/n" + std::to_string(paths.size()) + (p.gray ? ".pgm" : ".ppm")));
    writeNoisePicture(paths.back(), p.width, p.height, static_cast<unsigned>(paths.size()), p.gray);
  }
  ContactSheetSpec discs = plainLayout(640, 480, 36);
  discs.circle = 1;
  ContactSheetSpec stretched = discs;
  stretched.stretch = 1;
  ContactSheetSpec everything = plainLayout(320, 240, 4);
  everything.circle = everything.frame = everything.stretch = 1;
  struct Case {
    const char* name;
    ContactSheetSpec layout;
  };
  const Case cases[] = {
      {"label sheet (45 x 48 cells, outlined)", kLabelSheetSpec},
      {"overview sheet (discs)", kOverviewSheetSpec},
      {"discs of 640 x 480 for 36", discs},
      {"stretched discs", stretched},
      {"plain, 3 pictures", plainLayout(320, 240, 3)},
      {"plain, cells of 91 x 96 like a picture", plainLayout(637, 480, 35)},
      {"everything on 4", everything},
      {"one cell larger than the pictures", plainLayout(400, 300, 1)},
      {"more cells than pictures", plainLayout(320, 240, 30)},
  };
  for (const Case& c : cases) {
    const Pixels want = pixelsOf(plainSheet(c.layout, paths));
    ASSERT_GT(want.width, 0) << c.name;
    for (const int threads : {1, 3}) {
      for (const int way : {0, 1, 2}) {
        releaseContactSheetCells();
        if (way == 1) {
          // The pictures kept as read by a sheet with other cells first.
          Image other;
          makeContactSheet(plainLayout(300, 300, 2 + static_cast<int>(paths.size())), other, listOf(paths), nullptr,
                           nullptr, threads);
        } else if (way == 2) {
          for (const std::string& path : paths) preparePictureRead(path.c_str());
        }
        Image got;
        makeContactSheet(c.layout, got, listOf(paths), nullptr, nullptr, threads);
        EXPECT_TRUE(samePixels(pixelsOf(got), want)) << c.name << " on " << threads << " threads, way " << way;
        // And again, from the cells kept.
        makeContactSheet(c.layout, got, listOf(paths), nullptr, nullptr, threads);
        EXPECT_TRUE(samePixels(pixelsOf(got), want)) << c.name << " again on " << threads << " threads, way " << way;
      }
    }
  }
  releaseContactSheetCells();
}

IconTable iconsFor(const std::vector<std::string>& paths, const std::vector<int>& ids) {
  IconTable icons;
  icons.resize(static_cast<int>(paths.size()), 0);
  for (int i = 0; i < static_cast<int>(paths.size()); ++i) {
    IconTuple* t = icons.tupleAt(i);
    t->id = ids.empty() ? i : ids[static_cast<size_t>(i)];
    t->setIconFile("0/x.jpg");
    t->setSecondPath(paths[static_cast<size_t>(i)].c_str());
  }
  return icons;
}

TEST(MakeContactSheetTest, SeveralThreadsMakeTheSameSheet) {
  // The pictures are read and fitted ahead on several threads; the sheet,
  // the progress and the padding draws must be those of one thread.
  ScratchFolder dir;
  const std::vector<std::string> paths = solidPictures(dir, 40);
  const std::string thin = dir / "pics/thin.ppm";
  writeSolidPpm(thin, 5, 100, kColors[9]);
  const std::string broken = dir / "pics/broken.jpg";
  test::writeFile(broken, "\xFF\xD8\xFF\xE0 not a picture");
  const std::string missing = dir / "pics/missing.ppm";
  std::vector<std::string> skips = {thin, paths[0], broken, paths[1], missing, paths[2], thin, paths[3]};
  for (int i = 4; i < 40; ++i) skips.push_back(i % 5 == 0 ? broken : paths[static_cast<size_t>(i)]);
  const std::vector<std::string> first36(paths.begin(), paths.begin() + 36);
  const std::vector<std::string> first3(paths.begin(), paths.begin() + 3);
  ContactSheetSpec discs = plainLayout(640, 480, 36);
  discs.circle = 1;
  discs.stretch = 1;
  ContactSheetSpec padded = plainLayout(320, 240, 9);
  padded.pad = 1;
  struct Case {
    const char* name;
    ContactSheetSpec layout;
    std::vector<std::string> list;
  };
  const Case cases[] = {
      {"label sheet of 36", kLabelSheetSpec, first36},
      {"skips at the start and on the way", plainLayout(320, 240, 7), skips},
      {"skips with more entries than count", plainLayout(320, 240, 36), skips},
      {"count below the list", plainLayout(320, 240, 3), paths},
      {"discs, stretched", discs, first36},
      {"padded", padded, first3},
      {"one picture", kLabelSheetSpec, {paths[5]}},
  };
  for (const Case& c : cases) {
    seedRandom(7);
    SharedCounter onePercent{0};
    Image one;
    makeContactSheet(c.layout, one, listOf(c.list), &onePercent, nullptr, 1);
    const int drawAfter = drawRandom();
    const Pixels want = pixelsOf(one);
    ASSERT_GT(want.width, 0) << c.name;
    for (const int threads : {2, 3, 8}) {
      // Copies under another folder: the cells are made again, not taken
      // from those of the first sheet.
      std::vector<std::string> copies;
      for (const std::string& path : c.list) {
        copies.push_back(dir / ("t" + std::to_string(threads) + "/" + fs::path(path).filename().string()));
        fs::create_directories(fs::path(copies.back()).parent_path());
        if (fs::exists(path)) fs::copy_file(path, copies.back(), fs::copy_options::overwrite_existing);
      }
      seedRandom(7);
      SharedCounter percent{0};
      Image several;
      makeContactSheet(c.layout, several, listOf(copies), &percent, nullptr, threads);
      const Pixels got = pixelsOf(several);
      EXPECT_EQ(got.width, want.width) << c.name << " on " << threads;
      EXPECT_EQ(got.height, want.height) << c.name << " on " << threads;
      bool same = got.data.size() == want.data.size();
      for (size_t i = 0; same && i < got.data.size(); ++i) {
        same = got.data[i].r == want.data[i].r && got.data[i].g == want.data[i].g && got.data[i].b == want.data[i].b;
      }
      EXPECT_TRUE(same) << c.name << " on " << threads;
      EXPECT_EQ(percent.load(), onePercent.load()) << c.name << " on " << threads;
      EXPECT_EQ(drawRandom(), drawAfter) << c.name << " on " << threads << ": the draws after the sheet";
    }
  }
  // Cancelled before the first picture, on several threads too.
  SharedCounter cancel{1};
  Image out;
  makeContactSheet(kLabelSheetSpec, out, listOf(first36), nullptr, &cancel, 4);
  EXPECT_TRUE(out.empty());
}

TEST(MakeContactSheetTest, AChangedPictureIsReadAgain) {
  // Cells are kept for later sheets by the bytes of their files: a picture
  // rewritten in place (same name, same size, within the same second) shows
  // its new colour, and a new cell size gives cells of that size.
  ScratchFolder dir;
  const std::vector<std::string> paths = solidPictures(dir, 4);
  Image first;
  makeContactSheet(plainLayout(320, 240, 4), first, listOf(paths), nullptr, nullptr);
  writeSolidPpm(paths[1], 40, 30, kColors[7]);
  Image again;
  makeContactSheet(plainLayout(320, 240, 4), again, listOf(paths), nullptr, nullptr);
  const Pixels before = pixelsOf(first);
  const Pixels after = pixelsOf(again);
  ASSERT_EQ(after.width, 320);
  // 4 on 320 x 240: 1 row of 4 cells of 80 x 240.
  EXPECT_TRUE(near(before.at(120, 30), kColors[1], 2)) << text(before.at(120, 30));
  EXPECT_TRUE(near(after.at(120, 30), kColors[7], 2)) << text(after.at(120, 30));
  EXPECT_TRUE(near(after.at(40, 30), kColors[0], 2)) << text(after.at(40, 30));

  // Two of them: 1 row of 2 cells of 160 x 240, each filled from its left edge
  // to past x = 120 (a cell kept from the sheet of 80-pixel cells would not be).
  Image larger;
  makeContactSheet(plainLayout(320, 240, 4), larger, listOf({paths[0], paths[1]}), nullptr, nullptr);
  const Pixels two = pixelsOf(larger);
  ASSERT_EQ(two.width, 320);
  EXPECT_TRUE(near(two.at(120, 90), kColors[0], 2)) << text(two.at(120, 90));
}

TEST(MakeIconContactSheetTest, UsesTheFirstCountIconsByTheirPrefixedPath) {
  ScratchFolder dir;
  const std::vector<std::string> paths = solidPictures(dir, 4);
  Image out;
  makeIconContactSheet(plainLayout(160, 80, 2), iconsFor(paths, {}), out, nullptr, nullptr);
  const Pixels p = pixelsOf(out);
  ASSERT_EQ(p.width, 160);
  EXPECT_TRUE(near(p.at(40, 40), kColors[0], 2));
  EXPECT_TRUE(near(p.at(120, 40), kColors[1], 2));

  // Shuffled, the same two icons in some order.
  ContactSheetSpec shuffled = plainLayout(160, 80, 2);
  shuffled.shuffle = 1;
  makeIconContactSheet(shuffled, iconsFor(paths, {}), out, nullptr, nullptr);
  const Pixels q = pixelsOf(out);
  ASSERT_EQ(q.width, 160);
  for (const int x : {40, 120}) {
    EXPECT_TRUE(near(q.at(x, 40), kColors[0], 2) || near(q.at(x, 40), kColors[1], 2)) << text(q.at(x, 40));
  }
}

// ---- Names ----

TEST(OverviewPictureNamesTest, FoldersAndPathsStayInsideTheOverviewFolder) {
  struct Case {
    const char* label;
    const char* kind;
    const char* folder;
    const char* path;
  };
  const Case cases[] = {
      {"New York", "Classifiers", "Classifiers/N", "Classifiers/N/Classifiers@New York"},
      {"2008", "Years", "Years/2", "Years/2/Years@2008"},
      {" lead", "Folders", "Folders/ ", "Folders/ /Folders@ lead"},
      {"My Label", "My Kind", "My Kind/M", "My Kind/M/My Kind@My Label"},
      {"../../etc", "Folders", "Folders/:2E", "Folders/:2E/Folders@..:2F..:2Fetc"},
      {"a/b", "Cameras", "Cameras/a", "Cameras/a/Cameras@a:2Fb"},
      {"\\x", "Cameras", "Cameras/:5C", "Cameras/:5C/Cameras@:5Cx"},
      {".hidden", "Videos", "Videos/:2E", "Videos/:2E/Videos@.hidden"},
      {"x\ny", "Videos", "Videos/x", "Videos/x/Videos@x:0Ay"},
      {"", "Years", "Years", "Years/Years@"},
      {"dog", "..", ":2E./d", ":2E./d/:2E.@dog"},
      {"\xD0\x9C\xD0\xBE a", "Folders", "Folders/\xD0\x9C", "Folders/\xD0\x9C/Folders@\xD0\x9C\xD0\xBE a"},
      {"\xF0\x9F\x8C\xB8", "Folders", "Folders/\xF0\x9F\x8C\xB8", "Folders/\xF0\x9F\x8C\xB8/Folders@\xF0\x9F\x8C\xB8"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(overviewPictureFolder(c.label, c.kind), c.folder) << c.label;
    const std::string path = overviewPicturePath(c.label, c.kind);
    EXPECT_EQ(path, c.path) << c.label;
    EXPECT_TRUE(pathIsUnder("/cat/docs/over/" + path + ".jpg", "/cat/docs/over/")) << c.label;
  }
}

TEST(OverviewPictureNamesTest, KeyFromPath) {
  struct Case {
    const char* path;
    const char* key;
  };
  const Case cases[] = {
      {"/cat/docs/over/Classifiers/N/Classifiers@New_York.jpg", "Classifiers@New_York"},
      {"c:\\cat\\docs\\over\\Years\\2\\Years@2008.jpg", "Years@2008"},
      {"Years@2008.jpg", "Years@2008"},
      {"/cat/Years@2008", "Years@2008"},
      {"/cat/docs/over/Places/S/Places@St._Louis.jpg", "Places@St._Louis"},
      {"/cat/docs/over/Classifiers_over.jpg", ""},
      {"/home/me@host/docs/over/Years_over.jpg", ""},  // an "@" of a folder is no label
      {"/home/me@host/docs/over/Years/2/Years@2008.jpg", "Years@2008"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(overviewKeyFromPath(c.path), c.key) << c.path;
  EXPECT_EQ(overviewKeyFromPath(("/cat/docs/over/" + overviewPicturePath("New York", "Classifiers") + ".jpg").c_str()),
            "Classifiers@New York");
}

// ---- Sheets in a catalog ----

class OverviewCatalogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = dir_ / "cat";
    schema_ = std::make_unique<CatalogSchema>(root_.c_str());
    ASSERT_TRUE(schema_->valid());
    schema_->makeDirectories();
    over_ = root_ + "/docs/over/";
    parms_.showPreviews = 0;
    parms_.showStatus = 0;
    setEchoSwitch(true);
  }
  void TearDown() override { setEchoSwitch(false); }

  // Icons with ids 0..n-1 in the catalog's icon folder: the first `red` of
  // them red, the rest blue.
  IconTable catalogIcons(int n, int red) {
    std::vector<std::string> paths;
    for (int i = 0; i < n; ++i) {
      paths.push_back(root_ + "/docs/icons/0/" + std::to_string(i) + ".ppm");
      writeSolidPpm(paths.back(), 64, 48, i < red ? kColors[0] : kColors[2]);
    }
    return iconsFor(paths, {});
  }

  // Counts the cells of a 5 x 7 label sheet near each colour.
  static int cellsNear(const Pixels& p, Rgb colour) {
    int count = 0;
    for (int r = 0; r < 5; ++r) {
      for (int c = 0; c < 7; ++c) {
        if (near(p.at(c * 320 / 7 + 22, r * 48 + 24), colour, 24)) ++count;
      }
    }
    return count;
  }

  ScratchFolder dir_;
  std::string root_;
  std::string over_;
  std::unique_ptr<CatalogSchema> schema_;
  VOrlixParms parms_;
  std::ostringstream log_;
};

TEST_F(OverviewCatalogTest, LabelSheetIsAJpegWhereTheSearchPagesLookForIt) {
  const IconTable icons = catalogIcons(40, 40);
  EXPECT_EQ(writeLabelOverviewPictures(icons, parms_, *schema_, log_, "Classifiers", "New York"), 36);
  const std::string path = over_ + "Classifiers/N/Classifiers@New York.jpg";
  const Pixels p = decodeJpeg(path, dir_.path());
  EXPECT_EQ(p.width, 320);
  EXPECT_EQ(p.height, 240);
  EXPECT_EQ(cellsNear(p, kColors[0]), 35);
  EXPECT_NE(log_.str().find("WRITING OVERVIEW PIX " + path + "\n"), std::string::npos) << log_.str();
  EXPECT_NE(log_.str().find("Using 36 icons\n"), std::string::npos);
  EXPECT_NE(log_.str().find("Writing " + path + "\nDone\n"), std::string::npos);
}

TEST_F(OverviewCatalogTest, LabelSheetRefusals) {
  const IconTable icons = catalogIcons(3, 3);
  struct Case {
    const char* name;
    int createImages;
    int cancel;
    bool withIcons;
    const char* logged;
  };
  const Case cases[] = {
      {"images off", 0, 0, true, ""},
      {"no icons", 1, 0, false, "Problem making overview pix for dog\n"},
      {"cancelled", 1, 1, true, ""},
  };
  for (const Case& c : cases) {
    parms_.options.createImages = c.createImages;
    parms_.cancel.store(c.cancel);
    std::ostringstream log;
    EXPECT_EQ(writeLabelOverviewPictures(c.withIcons ? icons : IconTable(), parms_, *schema_, log, "Animals", "dog"), 0)
        << c.name;
    EXPECT_EQ(log.str(), c.logged) << c.name;
    EXPECT_FALSE(fs::exists(over_ + "Animals")) << c.name;
  }
}

TEST_F(OverviewCatalogTest, HostileLabelsStayUnderTheOverviewFolder) {
  const IconTable icons = catalogIcons(2, 2);
  for (const char* label : {"../../../escaped", "a/../../b", "..", "$(touch pwned)", "x\\..\\y"}) {
    EXPECT_EQ(writeLabelOverviewPictures(icons, parms_, *schema_, log_, "Folders", label), 2) << label;
  }
  std::set<std::string> written;
  for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
    if (entry.path().extension() == ".jpg") written.insert(entry.path().string());
  }
  const std::set<std::string> expected = {
      over_ + "Folders/:2E/Folders@..:2F..:2F..:2Fescaped.jpg", over_ + "Folders/a/Folders@a:2F..:2F..:2Fb.jpg",
      over_ + "Folders/:2E/Folders@...jpg", over_ + "Folders/$/Folders@$(touch pwned).jpg",
      over_ + "Folders/x/Folders@x:5C..:5Cy.jpg"};
  EXPECT_EQ(written, expected);
  EXPECT_FALSE(fs::exists("pwned"));
}

// Labels that escaping makes longer than a file name may be: each has its
// own picture under its label's file stem.
TEST_F(OverviewCatalogTest, LongLabelsHaveTheirOwnPictures) {
  const IconTable icons = catalogIcons(2, 2);
  const std::string backslashes(100, '\\');
  const std::vector<std::string> values = {backslashes.substr(10), backslashes + "a", backslashes + "b",
                                           std::string(80, '/') + "\xC3\xA9t\xC3\xA9"};
  std::set<std::string> expected;
  for (const std::string& value : values) {
    EXPECT_EQ(writeLabelOverviewPictures(icons, parms_, *schema_, log_, "Folders", value.c_str()), 2) << value;
    expected.insert(over_ + labelFileStem("Folders@" + value) + ".jpg");
  }
  std::set<std::string> written;
  for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
    if (entry.path().extension() == ".jpg") written.insert(entry.path().string());
  }
  EXPECT_EQ(written, expected);
  EXPECT_EQ(log_.str().find("Cannot write"), std::string::npos) << log_.str();
}

TEST_F(OverviewCatalogTest, KindAndOverallSheets) {
  const IconTable icons = catalogIcons(4, 4);
  for (const char* label : {"cat", "dog", "New York"}) {
    writeLabelOverviewPictures(icons, parms_, *schema_, log_, "Animals", label);
  }
  writeLabelOverviewPictures(icons, parms_, *schema_, log_, "Years", "2008");

  struct Case {
    const char* kind;
    const char* file;
    int pictures;
  };
  // The overall sheet is made from every picture below the overview folder,
  // the kind sheet of Animals among them; a kind of one letter writes the
  // overall sheet too.
  const Case cases[] = {
      {"Animals", "Animals_over.jpg", 3},
      {"", "overview-all.jpg", 5},
      {"Y", "overview-all.jpg", 0},
  };
  for (const Case& c : cases) {
    std::ostringstream log;
    EXPECT_EQ(writeOverviewPictures(*schema_, c.kind, parms_, log), c.pictures) << c.kind;
    const std::string path = over_ + c.file;
    EXPECT_NE(log.str().find("WRITING OVERALL OVERPIX (" + std::to_string(c.pictures) + " images) to " + path),
              std::string::npos)
        << log.str();
    const Pixels p = decodeJpeg(path, dir_.path());
    EXPECT_EQ(p.width, 640) << c.kind;
    EXPECT_EQ(p.height, 480) << c.kind;
  }
  EXPECT_FALSE(fs::exists(over_ + "Y_over.jpg"));

  parms_.options.createImages = 0;
  fs::remove(over_ + "Animals_over.jpg");
  EXPECT_EQ(writeOverviewPictures(*schema_, "Animals", parms_, log_), 0);
  EXPECT_FALSE(fs::exists(over_ + "Animals_over.jpg"));
}

TEST_F(OverviewCatalogTest, KindSheetShowsDiscsOfTheLabelSheets) {
  const IconTable icons = catalogIcons(3, 3);
  writeLabelOverviewPictures(icons, parms_, *schema_, log_, "Animals", "cat");
  EXPECT_EQ(writeOverviewPictures(*schema_, "Animals", parms_, log_), 1);
  // One label sheet: a single disc cropped from its middle on white.
  const Pixels p = decodeJpeg(over_ + "Animals_over.jpg", dir_.path());
  ASSERT_EQ(p.width, 640);
  EXPECT_TRUE(near(p.at(4, 4), kWhite, 12)) << text(p.at(4, 4));
  EXPECT_TRUE(near(p.at(320, 240), kColors[0], 24)) << text(p.at(320, 240));
}

// Labels "Animals@<value>" for items 0..n-1 with the given scores.
LabelTable labelRows(const std::vector<std::pair<const char*, float>>& rows) {
  LabelTable table;
  table.resize(static_cast<int>(rows.size()), 0);
  for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
    table.setEntry(i, i, rows[static_cast<size_t>(i)].first, rows[static_cast<size_t>(i)].second);
  }
  return table;
}

TEST_F(OverviewCatalogTest, LabelSheetsShowTheBestImagesOfEachLabel) {
  // 40 images labelled Animals@cat: the 36 best-scoring are red, the 4
  // weakest blue, so the sheet shows red cells only. Images 40 and 41 carry
  // Animals@Dog_Show; Animals@none has a count of 0 and gets no sheet.
  schema_->slot(kSlotIcon).setTable(std::make_unique<IconTable>(catalogIcons(42, 36)));
  std::vector<std::pair<const char*, float>> rows;
  for (int i = 0; i < 40; ++i) rows.push_back({"Animals@cat", i < 36 ? 0.9f - i * 0.001f : 0.1f});
  rows.push_back({"Animals@Dog_Show", 0.5f});
  rows.push_back({"Animals@Dog_Show", 0.5f});
  const LabelTable labels = labelRows(rows);
  const LabelTable histogram = labelRows({{"Animals@cat", 40}, {"Animals@Dog_Show", 2}, {"Animals@none", 0}});

  EXPECT_EQ(createLabelTableOverPix("Animals", histogram, parms_, *schema_, log_, labels), 3);
  const Pixels cat = decodeJpeg(over_ + "Animals/c/Animals@cat.jpg", dir_.path());
  ASSERT_EQ(cat.width, 320);
  EXPECT_EQ(cellsNear(cat, kColors[0]), 35);
  EXPECT_EQ(cellsNear(cat, kColors[2]), 0);
  const Pixels dog = decodeJpeg(over_ + "Animals/D/Animals@Dog_Show.jpg", dir_.path());
  EXPECT_EQ(dog.width, 320);
  EXPECT_FALSE(fs::exists(over_ + "Animals/n"));
  EXPECT_TRUE(fs::exists(over_ + "Animals_over.jpg"));
  const std::string log = log_.str();
  EXPECT_NE(log.find("createLabelTableOverPix for Animals\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Found 36 matches for Animals@cat\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Found 2 matches for Animals@Dog_Show\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Making overview picture for Animals (Animals@cat)\n"), std::string::npos) << log;
}

TEST_F(OverviewCatalogTest, LabelSheetsOnSeveralThreadsAreThoseOfOne) {
  // Twelve labels of a kind, each carried by four images of its own colour
  // (so the time-seeded shuffles cannot change a sheet), drawn on one thread
  // and on four: the same pictures byte for byte, and the same log with each
  // sheet's lines in label order.
  std::vector<std::string> paths;
  for (int i = 0; i < 48; ++i) {
    paths.push_back(root_ + "/docs/icons/0/" + std::to_string(i) + ".ppm");
    writeSolidPpm(paths.back(), 64, 48, kColors[i % 12]);
  }
  schema_->slot(kSlotIcon).setTable(std::make_unique<IconTable>(iconsFor(paths, {})));
  std::vector<std::string> names;
  for (int i = 0; i < 12; ++i) names.push_back("Animals@group_" + std::to_string(i));
  std::vector<std::pair<const char*, float>> rows;
  for (int i = 0; i < 48; ++i) rows.push_back({names[static_cast<size_t>(i % 12)].c_str(), 0.5f + 0.01f * i});
  const LabelTable labels = labelRows(rows);
  std::vector<std::pair<const char*, float>> counts;
  for (const std::string& name : names) counts.push_back({name.c_str(), 4.0f});
  const LabelTable histogram = labelRows(counts);

  auto run = [&](int threads, std::string& log) {
    parms_.options.numThreads = threads;
    std::ostringstream out;
    EXPECT_EQ(createLabelTableOverPix("Animals", histogram, parms_, *schema_, out, labels), 12);
    log = out.str();
    std::vector<std::string> files;
    for (const std::string& name : names) {
      files.push_back(test::readFile(over_ + "Animals/g/" + name + ".jpg"));
      EXPECT_FALSE(files.back().empty()) << name;
    }
    EXPECT_TRUE(fs::exists(over_ + "Animals_over.jpg"));
    return files;
  };
  std::string oneLog, severalLog;
  const std::vector<std::string> one = run(1, oneLog);
  const std::vector<std::string> several = run(4, severalLog);
  ASSERT_EQ(one.size(), several.size());
  for (size_t i = 0; i < one.size(); ++i) EXPECT_TRUE(one[i] == several[i]) << names[i];
  EXPECT_EQ(severalLog, oneLog);
  const Pixels sheet = decodeJpeg(over_ + "Animals/g/Animals@group_5.jpg", dir_.path());
  ASSERT_EQ(sheet.width, 320);
  EXPECT_TRUE(near(sheet.at(40, 20), kColors[5], 24)) << text(sheet.at(40, 20));
  for (int i = 0; i + 1 < 12; ++i) {
    const std::string done = names[static_cast<size_t>(i)] + ".jpg\nDone\n";
    const std::string next = "Found 4 matches for " + names[static_cast<size_t>(i + 1)] + "\n";
    EXPECT_LT(severalLog.find("Found 4 matches for " + names[static_cast<size_t>(i)] + "\n"), severalLog.find(done));
    EXPECT_LT(severalLog.find(done), severalLog.find(next)) << severalLog;
  }
}

TEST_F(OverviewCatalogTest, IconsComeFromTheTableFileWhenTheSlotIsEmpty) {
  const IconTable icons = catalogIcons(3, 3);
  const std::string iconFile = schema_->tablePath(schema_->slot(kSlotIcon));
  ASSERT_GT(icons.save(iconFile.c_str(), 1), 0);
  const LabelTable labels = labelRows({{"Years@2008", 1}, {"Years@2008", 1}, {"Years@2009", 1}});
  const LabelTable histogram = labelRows({{"Years@2008", 2}, {"Years@2009", 1}});
  EXPECT_EQ(createLabelTableOverPix("Years", histogram, parms_, *schema_, log_, labels), 2);
  EXPECT_TRUE(fs::exists(over_ + "Years/2/Years@2008.jpg"));
  EXPECT_TRUE(fs::exists(over_ + "Years/2/Years@2009.jpg"));
  ASSERT_NE(schema_->slot(kSlotIcon).tableAs<IconTable>(), nullptr);
  EXPECT_EQ(schema_->slot(kSlotIcon).table()->length(), 3);
}

TEST_F(OverviewCatalogTest, NothingToShow) {
  const LabelTable labels = labelRows({{"Years@2008", 1}});
  const LabelTable histogram = labelRows({{"Years@2008", 1}});
  struct Case {
    const char* name;
    const LabelTable& labels;
    const LabelTable& histogram;
    const char* logged;
  };
  const LabelTable none;
  const Case cases[] = {
      {"no labels", none, histogram, "NO RESULTS FOR Years\n"},
      {"no histogram", labels, none, "NO RESULTS FOR Years\n"},
      {"no icons", labels, histogram, "Problem with icontable, empty!\n"},
  };
  for (const Case& c : cases) {
    std::ostringstream log;
    EXPECT_EQ(createLabelTableOverPix("Years", c.histogram, parms_, *schema_, log, c.labels), 0) << c.name;
    EXPECT_NE(log.str().find(c.logged), std::string::npos) << c.name << ": " << log.str();
  }
  EXPECT_FALSE(fs::exists(over_ + "Years"));
}

TEST_F(OverviewCatalogTest, WaitingKindsDrawTheSheetsOfOneKindAfterTheOther) {
  // The label ingestion's hook leaves each kind's pictures waiting; drawn
  // together on eight threads they are the files that drawing each kind at
  // once on one thread writes. The label sheets of a kind end up alike
  // (icons of the kind's colour, as many for every label), so the
  // time-seeded shuffles cannot change a sheet.
  struct Call {
    const char* kind;
    int colour;
    std::vector<std::pair<std::string, int>> labels;  // value, icons
  };
  // Years: one label, one disc enlarged to the whole kind sheet. Plants
  // twice, as a folder of classifier tables comes: "rose" again with more
  // icons, whose later sheet replaces the first (another grid). Places has
  // no labels: no pictures.
  const std::vector<Call> calls = {
      {"Animals", 0, {{"cat", 3}, {"dog", 3}, {"New York", 3}, {"eel", 3}}},
      {"Plants", 1, {{"rose", 2}, {"fern", 4}}},
      {"Years", 2, {{"2008", 6}}},
      {"Plants", 1, {{"rose", 4}, {"oak", 4}}},
      {"Places", 3, {}},
  };
  std::vector<std::string> paths;
  std::vector<LabelTable> labelTables, histograms;
  std::vector<std::vector<std::string>> names(calls.size());
  for (size_t k = 0; k < calls.size(); ++k) {
    std::vector<std::pair<const char*, float>> rows, counts;
    for (const auto& [value, icons] : calls[k].labels) names[k].push_back(std::string(calls[k].kind) + "@" + value);
    for (size_t l = 0; l < calls[k].labels.size(); ++l) {
      for (int i = 0; i < calls[k].labels[l].second; ++i) {
        const int id = static_cast<int>(paths.size());
        paths.push_back(root_ + "/docs/icons/0/" + std::to_string(id) + ".ppm");
        writeSolidPpm(paths.back(), 64, 48, kColors[calls[k].colour]);
        rows.push_back({names[k][l].c_str(), 0.5f});
      }
      counts.push_back({names[k][l].c_str(), static_cast<float>(calls[k].labels[l].second)});
    }
    // Ids run on over the calls: each call's rows under its icons' ids.
    LabelTable table = labelRows(rows);
    const int first = static_cast<int>(paths.size()) - table.length();
    for (int i = 0; i < table.length(); ++i) table.setIdAt(i, first + i);
    labelTables.push_back(table);
    histograms.push_back(labelRows(counts));
  }
  schema_->slot(kSlotIcon).setTable(std::make_unique<IconTable>(iconsFor(paths, {})));

  // The files below the overview folder but the overall sheet, by path.
  auto overviewFiles = [&] {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(over_)) {
      if (entry.is_regular_file()) files[entry.path().string().substr(over_.size())] = test::readFile(entry.path());
    }
    return files;
  };
  parms_.options.numThreads = 1;
  for (size_t k = 0; k < calls.size(); ++k) {
    std::ostringstream log;
    createLabelTableOverPix(calls[k].kind, histograms[k], parms_, *schema_, log, labelTables[k]);
  }
  const std::map<std::string, std::string> once = overviewFiles();
  EXPECT_EQ(once.size(), 11u);  // 4 + 3 + 1 label sheets, 3 kind sheets

  fs::remove_all(over_);
  fs::create_directories(over_);
  parms_.options.numThreads = 8;
  const OverviewPictureHooks& hooks = overviewPictureHooks();
  ASSERT_TRUE(static_cast<bool>(hooks.finishKindPictures));
  std::ostringstream log;
  for (size_t k = 0; k < calls.size(); ++k) {
    EXPECT_EQ(hooks.createLabelTableOverPix(calls[k].kind, histograms[k], parms_, *schema_, log, labelTables[k]),
              static_cast<int>(calls[k].labels.size()));
  }
  EXPECT_FALSE(fs::exists(over_ + "Animals_over.jpg"));  // waiting
  hooks.finishKindPictures(parms_, log);
  const std::map<std::string, std::string> together = overviewFiles();
  EXPECT_EQ(together.size(), once.size());
  for (const auto& [path, bytes] : once) {
    const auto it = together.find(path);
    ASSERT_NE(it, together.end()) << path;
    EXPECT_TRUE(it->second == bytes) << path;
  }
  // Each kind's lines in turn: its label sheets', then its sheet's.
  const std::string text = log.str();
  EXPECT_LT(text.find("Animals@eel.jpg\nDone\n"), text.find("Animals_over.jpg\nDone\n")) << text;
  EXPECT_LT(text.find("Animals_over.jpg\nDone\n"), text.find("Plants@fern.jpg\nDone\n")) << text;
  EXPECT_LT(text.find("Years_over.jpg\nDone\n"), text.find("Plants@oak.jpg\nDone\n")) << text;
  // Nothing waits after the drawing: another finish draws nothing.
  std::ostringstream again;
  hooks.finishKindPictures(parms_, again);
  EXPECT_EQ(again.str(), "");
}

TEST(OverviewPictureHooksTest, LabelIngestionReachesTheSheets) {
  const OverviewPictureHooks& hooks = overviewPictureHooks();
  EXPECT_TRUE(static_cast<bool>(hooks.createLabelTableOverPix));
  EXPECT_TRUE(static_cast<bool>(hooks.writeOverviewPictures));
}

}  // namespace
}  // namespace orlix

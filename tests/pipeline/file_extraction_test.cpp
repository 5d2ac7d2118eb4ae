// The per-file processing step: ids and rows in every table file, display
// pictures and icons (decoded by djpeg), the size, aspect and blank filters
// with their reasons, EXIF rows (against exiftool), shots, cancel, the file
// label table, the same rows with one and with four workers, and a
// re-processing run's ids, kept rows and stop.
#include "pipeline/file_extraction.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "catalog_fixtures.h"
#include "image/color_image.h"
#include "image/image.h"
#include "pipeline/orlix_collect.h"
#include "support/file_identity.h"
#include "platform/process.h"
#include "platform/utf8_text.h"
#include "tables/file_utils.h"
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

using test::readFile;
using test::ScratchFolder;
namespace fs = std::filesystem;

// The size djpeg decodes a JPEG file to; false when it cannot.
bool djpegSize(const std::string& path, int& width, int& height) {
  std::string out;
  ProcessOptions options;
  options.capture = OutputCapture::kStdout;
  options.timeoutMs = test::kPeerTimeoutMs;
  if (runProcess({"djpeg", "-pnm", path}, options, &out) != 0) return false;
  std::istringstream header(out);
  std::string magic;
  int maxValue = 0;
  header >> magic >> width >> height >> maxValue;
  return (magic == "P6" || magic == "P5") && maxValue == 255;
}

// The colour at the centre of a JPEG as djpeg decodes it; false when
// djpeg refuses the file.
bool djpegCentre(const std::string& path, int rgb[3]) {
  std::string out;
  ProcessOptions options;
  options.capture = OutputCapture::kStdout;
  options.timeoutMs = test::kPeerTimeoutMs;
  if (runProcess({"djpeg", "-pnm", path}, options, &out) != 0) return false;
  std::istringstream header(out);
  std::string magic;
  int width = 0;
  int height = 0;
  int maxValue = 0;
  header >> magic >> width >> height >> maxValue;
  if (magic != "P6" || maxValue != 255) return false;
  const size_t pixels = static_cast<size_t>(header.tellg()) + 1;
  const size_t at = pixels + 3 * (static_cast<size_t>(height / 2) * static_cast<size_t>(width) + width / 2);
  if (at + 3 > out.size()) return false;
  for (int c = 0; c < 3; ++c) rgb[c] = static_cast<unsigned char>(out[at + static_cast<size_t>(c)]);
  return true;
}

std::string md5Of(const std::string& path) {
  Md5Digest md5;
  if (md5.digestFile(path.c_str()) == nullptr) return "";
  return md5.hexDigest();
}

// A schema laid out at root whose file slot holds the paths, ids 0, 1, ...
struct Catalog {
  explicit Catalog(const std::string& root) : schema(root.c_str()) { schema.makeDirectories(); }

  void setFiles(const std::vector<std::string>& paths) {
    auto files = std::make_unique<FileNameTable>(static_cast<int>(paths.size()));
    for (size_t i = 0; i < paths.size(); ++i)
      files->setEntry(static_cast<int>(i), static_cast<int>(i), paths[i].c_str());
    schema.slot(kSlotFiles).setTable(std::move(files));
  }

  std::string db(const std::string& name) const { return std::string(schema.rootDir) + schema.dbDir + name; }

  CatalogSchema schema;
};

struct StepRun {
  int catalogued = 0;
  std::string log;
};

StepRun process(VOrlixParms& parms, Catalog& catalog, int firstId) {
  std::ostringstream log;
  testing::internal::CaptureStdout();
  StepRun run;
  run.catalogued = processFiles(log, parms, catalog.schema, firstId);
  testing::internal::GetCapturedStdout();
  run.log = log.str();
  return run;
}

void quiet(VOrlixParms& parms) {
  parms.showPreviews = 0;
  parms.identifyNearDups = 0;
}

TEST(ProcessFilesTest, PicturesIconsFiltersAndIds) {
  ScratchFolder dir;
  const std::string pics = dir / "pics";
  test::writePicture(pics + "/big.jpg", 3000, 2000, 1);
  test::writePicture(pics + "/small.jpg", 300, 200, 2);
  test::writePicture(pics + "/small.png", 300, 200, 3, kFileTypePng);
  test::writePicture(pics + "/tall.jpg", 100, 1200, 4);
  test::writePicture(pics + "/thin.jpg", 7, 500, 5);
  test::writeFlatPicture(pics + "/black.jpg", 64, 64, 0);
  Catalog catalog(dir / "cat");
  catalog.setFiles({pics + "/big.jpg", pics + "/tall.jpg", pics + "/small.jpg", pics + "/thin.jpg",
                    pics + "/missing.jpg", pics + "/black.jpg", pics + "/small.png"});
  VOrlixParms parms;
  quiet(parms);
  parms.options.imageSize = 1;  // 480
  parms.options.iconSize = 4;   // 192
  const StepRun run = process(parms, catalog, 100);

  ASSERT_EQ(run.catalogued, 3) << run.log;
  EXPECT_EQ(parms.imagesFound.load(), 3);
  struct Expected {
    const char* source;
    int displayWidth;
    int displayHeight;
  };
  const Expected expected[] = {{"big.jpg", 480, 320}, {"small.jpg", 300, 200}, {"small.png", 300, 200}};
  const IconTable icons(catalog.db("icon.bdb").c_str(), 1, 1);
  const FileNameTable files(catalog.db("files.bdb").c_str(), 1, 1);
  const HashTable hashes(catalog.db("hash.bdb").c_str(), 1);
  ASSERT_EQ(icons.length(), 3);
  ASSERT_EQ(files.length(), 3);
  ASSERT_EQ(hashes.length(), 3);
  const std::string root(catalog.schema.rootDir);
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(expected[k].source);
    const int id = 100 + k;
    const std::string relative = "100/" + std::to_string(id) + ".jpg";
    const IconTuple* icon = icons.tupleAt(k);
    EXPECT_EQ(icon->id, id);
    EXPECT_EQ(files.idAt(k), id);
    EXPECT_EQ(hashes.idAt(k), id);
    EXPECT_EQ(std::string(files.stringAt(k)), pics + "/" + expected[k].source);
    EXPECT_EQ(std::string(hashes.tupleAt(k)->digest, 32), md5Of(pics + "/" + expected[k].source));
    EXPECT_STREQ(icon->iconFile, relative.c_str());
    EXPECT_STREQ(icon->imageFile, relative.c_str());
    EXPECT_EQ(std::string(icon->secondPath), root + "docs/icons/" + relative);
    EXPECT_EQ(std::string(icon->fourthPath), root + "docs/images/" + relative);
    EXPECT_EQ(icon->width, 192);
    EXPECT_EQ(icon->height, 192);
    EXPECT_EQ(icon->imageWidth, expected[k].displayWidth);
    EXPECT_EQ(icon->imageHeight, expected[k].displayHeight);
    int w = 0;
    int h = 0;
    ASSERT_TRUE(djpegSize(root + "docs/images/" + relative, w, h));
    EXPECT_EQ(w, expected[k].displayWidth);
    EXPECT_EQ(h, expected[k].displayHeight);
    ASSERT_TRUE(djpegSize(root + "docs/icons/" + relative, w, h));
    EXPECT_EQ(w, 192);
    EXPECT_EQ(h, 192);
  }
  // A JPEG smaller than the display size is the display picture itself; a
  // PNG is re-encoded, never copied under a ".jpg" name.
  EXPECT_EQ(readFile(root + "docs/images/100/101.jpg"), readFile(pics + "/small.jpg"));
  EXPECT_EQ(readFile(root + "docs/images/100/102.jpg").substr(0, 2), "\xFF\xD8");
  // The 3 x 2 icon of a wide picture is fitted on white: the top rows are bars.
  Image icon((root + "docs/icons/100/100.jpg").c_str());
  ASSERT_EQ(icon.width(), 192);
  EXPECT_GE(icon.implementationOrGray().constPixel(96, 2)[0], 240);

  for (const char* reason : {"tall.jpg: aspect ratio 12.00 is above 10", "thin.jpg: 7 x 500 is below the minimum size",
                             " blank image ", " (Skipping non-existent file "}) {
    EXPECT_NE(run.log.find(reason), std::string::npos) << reason << "\n" << run.log;
  }
  EXPECT_NE(run.log.find("Skipped 4 files: 1 missing or empty, 0 unreadable, 1 too small, 0 too large, "
                         "1 too elongated, 1 blank"),
            std::string::npos)
      << run.log;
  EXPECT_NE(run.log.find("Completed tables for 3 images"), std::string::npos);
}

// The default preparation stretches each colour plane of an icon: a flat
// plane has nothing to stretch and keeps its level, so a flat colour
// picture keeps its colour.
TEST(ProcessFilesTest, IconsOfFlatColourPicturesKeepTheirColour) {
  ScratchFolder dir;
  const std::string pics = dir / "pics";
  fs::create_directories(pics);
  struct Flat {
    const char* name;
    int rgb[3];
  };
  const Flat flats[] = {{"green.jpg", {0, 160, 0}}, {"red.jpg", {200, 0, 0}}, {"grey.jpg", {128, 128, 128}},
                        {"white.jpg", {255, 255, 255}}};
  std::vector<std::string> paths;
  for (const Flat& f : flats) {
    Image image(std::unique_ptr<BaseImage>(std::make_unique<ColorImage>(300, 200, f.rgb[0], f.rgb[1], f.rgb[2])));
    paths.push_back(pics + "/" + f.name);
    ASSERT_NE(image.write(paths.back().c_str(), kFileTypeJpeg, 90, 0), 0);
  }
  Catalog catalog(dir / "cat");
  catalog.setFiles(paths);
  VOrlixParms parms;
  quiet(parms);
  ASSERT_EQ(parms.options.normalize, 1);
  const StepRun run = process(parms, catalog, 0);
  ASSERT_EQ(run.catalogued, 4) << run.log;
  const IconTable icons(catalog.db("icon.bdb").c_str(), 1, 1);
  ASSERT_EQ(icons.length(), 4);
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(flats[k].name);
    int rgb[3] = {};
    ASSERT_TRUE(djpegCentre(icons.tupleAt(k)->secondPath, rgb));
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(rgb[c], flats[k].rgb[c], 6) << "plane " << c;
  }
}

// A photograph copied in part is catalogued with the rows it holds.
TEST(ProcessFilesTest, TruncatedPhotographIsCatalogued) {
  ScratchFolder dir;
  const std::string pics = dir / "pics";
  test::writePicture(pics + "/whole.jpg", 600, 400, 7);
  const std::string bytes = readFile(pics + "/whole.jpg");
  ASSERT_TRUE(test::writeFile(pics + "/part.jpg", bytes.substr(0, bytes.size() * 2 / 3)));
  Catalog catalog(dir / "cat");
  catalog.setFiles({pics + "/part.jpg"});
  VOrlixParms parms;
  quiet(parms);
  const StepRun run = process(parms, catalog, 0);
  ASSERT_EQ(run.catalogued, 1) << run.log;
  const IconTable icons(catalog.db("icon.bdb").c_str(), 1, 1);
  ASSERT_EQ(icons.length(), 1);
  EXPECT_EQ(icons.tupleAt(0)->imageWidth * 2, icons.tupleAt(0)->imageHeight * 3) << "the whole picture's shape";
  int w = 0;
  int h = 0;
  EXPECT_TRUE(djpegSize(icons.tupleAt(0)->secondPath, w, h));
}

TEST(ProcessFilesTest, SizeAndShapeFiltersGiveTheirReason) {
  struct Case {
    int width;
    int height;
    int minSize;
    int maxSize;
    int maxAspect;
    const char* reason;  // null: catalogued
  };
  const Case cases[] = {
      {7, 500, 0, 4096, 0, "7 x 500 is below the minimum size"},
      {8, 8, 0, 4096, 10, nullptr},
      {60, 40, 50, 4096, 10, "60 x 40 is below the minimum size"},
      {600, 400, 0, 500, 10, "600 x 400 is above the maximum size of 500"},
      {600, 400, 0, 0, 10, nullptr},
      {100, 1200, 0, 4096, 10, "aspect ratio 12.00 is above 10"},
      {1100, 100, 0, 4096, 10, "aspect ratio 11.00 is above 10"},
      {1000, 100, 0, 4096, 10, nullptr},
      {1100, 100, 0, 4096, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    ScratchFolder dir;
    test::writePicture(dir / "p.jpg", c.width, c.height, 1);
    Catalog catalog(dir / "cat");
    catalog.setFiles({dir / "p.jpg"});
    VOrlixParms parms;
    quiet(parms);
    parms.options.minSize = c.minSize;
    parms.options.maxSize = c.maxSize;
    parms.options.maxAspect = c.maxAspect;
    const StepRun run = process(parms, catalog, 0);
    EXPECT_EQ(run.catalogued, c.reason == nullptr ? 1 : 0);
    if (c.reason != nullptr) {
      EXPECT_NE(run.log.find(dir / "p.jpg" + ": " + c.reason), std::string::npos) << run.log;
      EXPECT_NE(run.log.find("Skipped 1 file: "), std::string::npos) << run.log;
    }
  }
}

// Files whose headers give a side above the maximum size, each with a few
// bytes of data: every format is refused as too large from its header,
// before any decoding (which would need 196 MB, or find the data short and
// call the file unreadable).
TEST(ProcessFilesTest, HeadersAboveTheMaximumSizeAreTooLarge) {
  using test::put16;
  using test::put32;
  const std::string data(64, '\0');
  std::string bmp = "BM";
  for (const uint32_t value : {54u + 64u, 0u, 54u, 40u, 14000u, 14000u}) put32(bmp, value);
  put16(bmp, 1);
  put16(bmp, 24);
  for (int i = 0; i < 6; ++i) put32(bmp, 0);
  std::string gif = "GIF89a";
  put16(gif, 100);  // the screen is small, the image is not
  put16(gif, 100);
  gif += std::string("\0\0\0,", 4);
  for (const int value : {0, 0, 14000, 14000}) put16(gif, value);
  gif += std::string("\0\x08\x02\0\0\0;", 7);
  std::string tiff = "II";
  put16(tiff, 42);
  put32(tiff, 8);
  put16(tiff, 9);
  auto entry = [&tiff](int tag, int type, uint32_t value) {
    put16(tiff, tag);
    put16(tiff, type);
    put32(tiff, 1);
    put32(tiff, value);
  };
  const uint32_t dataAt = 8 + 2 + 9 * 12 + 4;
  entry(256, 4, 14000);
  entry(257, 4, 14000);
  entry(258, 3, 8);
  entry(259, 3, 1);
  entry(262, 3, 1);
  entry(273, 4, dataAt);
  entry(277, 3, 1);
  entry(278, 4, 14000);
  entry(279, 4, 14000u * 14000u);
  put32(tiff, 0);
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"huge.png", test::pngFile(14000, 14000, 0, data)},
      {"huge.gif", gif},
      {"huge.bmp", bmp + data},
      {"huge.tif", tiff + data},
      {"huge.pgm", "P5\n14000 14000\n255\n" + data},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder dir;
    ASSERT_TRUE(test::writeFile(dir / c.name, c.bytes));
    Catalog catalog(dir / "cat");
    catalog.setFiles({dir / c.name});
    VOrlixParms parms;
    quiet(parms);
    testing::internal::CaptureStderr();  // libtiff's warnings
    const StepRun run = process(parms, catalog, 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(run.catalogued, 0);
    EXPECT_NE(run.log.find("(Skipping " + dir / c.name + ": 14000 x 14000 is above the maximum size of 4096)"),
              std::string::npos)
        << run.log;
    EXPECT_NE(run.log.find("Skipped 1 file: 0 missing or empty, 0 unreadable, 0 too small, 1 too large"),
              std::string::npos)
        << run.log;
    EXPECT_STREQ(parms.skippedFiles, "Skipped 1 file: 1 too large");
    // Counted by its reason for the run's last words.
    EXPECT_EQ(parms.leftOutFor[static_cast<int>(LeftOutReason::kTooLarge)].load(), 1);
    EXPECT_EQ(parms.filesLeftOut.load(), 1);
  }
}

TEST(ProcessFilesTest, DisplaySizeIndexTable) {
  struct Case {
    int index;
    int width;
    int height;
    bool copied;
  };
  const Case cases[] = {{0, 360, 240, false}, {2, 600, 400, true}, {7, 600, 400, true}, {-3, 360, 240, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    ScratchFolder dir;
    test::writePicture(dir / "p.jpg", 600, 400, 1);
    Catalog catalog(dir / "cat");
    catalog.setFiles({dir / "p.jpg"});
    VOrlixParms parms;
    quiet(parms);
    parms.options.imageSize = c.index;
    parms.options.createIcons = 0;
    ASSERT_EQ(process(parms, catalog, 0).catalogued, 1);
    const std::string picture = std::string(catalog.schema.rootDir) + "docs/images/0/0.jpg";
    int w = 0;
    int h = 0;
    ASSERT_TRUE(djpegSize(picture, w, h));
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
    EXPECT_EQ(readFile(picture) == readFile(dir / "p.jpg"), c.copied);
    EXPECT_FALSE(fs::exists(std::string(catalog.schema.rootDir) + "docs/icons/0/0.jpg"));
  }
}

// Colour JPEG files larger than the display picture are shrunk as they are
// decoded: their display pictures, blank tests and failures must be those of
// the whole picture read, made colour and shrunk, as for every other file.
// A photograph-like picture: smooth light and colour, a few edges and a
// little grain, the content whose shrinking the display pictures and icons
// are made for. The edges are five pixels wide, as a lens draws them: a
// step from one pixel to the next is no photograph's.
// Along one axis of `cells` cells over `side` pixels: for each pixel the
// cells its five-pixel neighbourhood falls in (at most two) and the share of
// the first.
struct EdgeCells {
  std::vector<int> first, second;
  std::vector<double> share;
  EdgeCells(int side, int cells) : first(static_cast<size_t>(side)), second(first), share(first.size()) {
    auto cellOf = [&](int i) { return std::clamp(i, 0, side - 1) * cells / side; };
    for (int i = 0; i < side; ++i) {
      const size_t at = static_cast<size_t>(i);
      first[at] = cellOf(i - 2);
      second[at] = cellOf(i + 2);
      int in = 0;
      for (int d = -2; d <= 2; ++d) in += cellOf(i + d) == first[at] ? 1 : 0;
      share[at] = in / 5.0;
    }
  }
};

Image photoLike(int width, int height, int seed) {
  auto color = std::make_unique<ColorImage>(width, height);
  uint32_t state = static_cast<uint32_t>(seed) * 2654435761u;
  const EdgeCells across(width, 7);
  const EdgeCells down(height, 5);
  auto patch = [seed](int cx, int cy) { return (cx + cy + seed) % 3 == 0 ? 1.0 : 0.0; };
  for (int y = 0; y < height; ++y) {
    const size_t row = static_cast<size_t>(y);
    for (int x = 0; x < width; ++x) {
      state = state * 1664525u + 1013904223u;
      const double u = static_cast<double>(x) / width;
      const double v = static_cast<double>(y) / height;
      const size_t column = static_cast<size_t>(x);
      const double a = across.share[column];
      const double b = down.share[row];
      const double inPatch = a * b * patch(across.first[column], down.first[row]) +
                             a * (1 - b) * patch(across.first[column], down.second[row]) +
                             (1 - a) * b * patch(across.second[column], down.first[row]) +
                             (1 - a) * (1 - b) * patch(across.second[column], down.second[row]);
      for (int k = 0; k < 3; ++k) {
        double level = 120 + 70 * std::sin(6 * u + 2 * k + seed) * std::cos(4 * v - k) + 30 * std::sin(40 * u * v + k);
        level += inPatch * (255 - level * 1.8);
        level += static_cast<int>((state >> (24 + k)) % 9) - 4;
        color->plane(k).pixel(x, y)[0] = static_cast<uint8_t>(std::clamp(level, 0.0, 255.0));
      }
    }
  }
  return Image(std::unique_ptr<BaseImage>(std::move(color)));
}

// The mean absolute difference of the worst plane of two JPEG files decoded
// whole; -1 when their sizes differ or one does not decode.
double worstPlaneDifference(const std::string& a, const std::string& b) {
  Image first(a.c_str());
  Image second(b.c_str());
  if (first.empty() || second.empty() || first.width() != second.width() || first.height() != second.height()) {
    return -1;
  }
  first.toKind(kKindColor);
  second.toKind(kKindColor);
  const auto& one = static_cast<const ColorImage&>(*first.implementation());
  const auto& two = static_cast<const ColorImage&>(*second.implementation());
  double worst = 0;
  for (int k = 0; k < 3; ++k) worst = std::max(worst, static_cast<double>(one.plane(k).meanAbsDiff(two.plane(k))));
  return worst;
}

TEST(ProcessFilesTest, DisplayPicturesAreThoseOfTheWholePicture) {
  ScratchFolder dir;
  const std::string pics = dir / "pics";
  struct Case {
    const char* name;
    int width;
    int height;
  };
  const Case pictures[] = {{"wide.jpg", 1000, 700},  {"upright.jpg", 700, 1000}, {"square.jpg", 999, 999},
                           {"exact.jpg", 480, 300},  {"long.jpg", 4000, 600},    {"odd.jpg", 1001, 483},
                           {"grey.jpg", 900, 600},   {"picture.png", 900, 600}};
  std::vector<std::string> paths;
  for (const Case& c : pictures) {
    paths.push_back(pics + "/" + c.name);
    const bool png = std::string(c.name).ends_with(".png");
    test::writePicture(paths.back(), c.width, c.height, static_cast<int>(paths.size()),
                       png ? kFileTypePng : kFileTypeJpeg);
  }
  {
    Image grey(paths[6].c_str());
    grey.toKind(kKindGray);
    ASSERT_NE(grey.write(paths[6].c_str(), kFileTypeJpeg, 90, 0), 0);
  }
  // Dark rows above a picture: the blank test reads past them.
  Image dark = test::patternPicture(800, 900, 3);
  dark.fillRect(0, 0, 800, 500, 0);
  paths.push_back(pics + "/dark-top.jpg");
  ASSERT_NE(dark.write(paths.back().c_str(), kFileTypeJpeg, 90, 0), 0);
  // Skipped: a large black picture. Kept: one cut short, with the rows it
  // holds, the same through the shrinking row reader as through the reader.
  paths.push_back(pics + "/black.jpg");
  test::writeFlatPicture(paths.back(), 900, 700, 0);
  test::writePicture(pics + "/whole.jpg", 1200, 900, 5);
  const std::string whole = readFile(pics + "/whole.jpg");
  paths.push_back(pics + "/cut.jpg");
  test::writeFile(paths.back(), whole.substr(0, whole.size() / 2));

  Catalog catalog(dir / "cat");
  catalog.setFiles(paths);
  VOrlixParms parms;
  quiet(parms);
  parms.options.imageSize = 1;  // 480
  parms.options.skipBlank = 1;
  const StepRun run = process(parms, catalog, 0);
  ASSERT_EQ(run.catalogued, static_cast<int>(paths.size()) - 1) << run.log;
  EXPECT_NE(run.log.find(" blank image " + pics + "/black.jpg"), std::string::npos) << run.log;
  EXPECT_EQ(run.log.find("cut.jpg"), std::string::npos) << run.log;

  const FileNameTable files(catalog.db("files.bdb").c_str(), 1, 1);
  const IconTable icons(catalog.db("icon.bdb").c_str(), 1, 1);
  const std::string root(catalog.schema.rootDir);
  for (int k = 0; k < files.length(); ++k) {
    const std::string source = files.stringAt(k);
    SCOPED_TRACE(source);
    Image expected(source.c_str());
    const int width = expected.width();
    const int height = expected.height();
    expected.toKind(kKindColor);
    expected.shrinkToSize(480);
    const std::string made = dir / "expected.jpg";
    ASSERT_NE(expected.write(made.c_str(), kFileTypeJpeg, parms.options.imageQuality, 0), 0);
    const IconTuple* icon = icons.tupleAt(k);
    EXPECT_EQ(icon->imageWidth, expected.width());
    EXPECT_EQ(icon->imageHeight, expected.height());
    const std::string display = root + "docs/images/" + icon->imageFile;
    if (width < 480 && height < 480) {
      EXPECT_EQ(readFile(display), readFile(source));  // the file itself
    } else if (source.ends_with(".png")) {
      EXPECT_EQ(readFile(display), readFile(made));
    } else {
      // A JPEG file whose half is still twice the display picture's size
      // is decoded at a scale: a picture of the same size (how close its pixels stay on photographs
      // is the test below; these sawtooth patterns are no photographs).
      EXPECT_GE(worstPlaneDifference(display, made), 0);
    }
  }
}

// JPEG files whose half, quarter or eighth is still twice the size of the
// pictures made of them are decoded at that scale: their display pictures
// and icons have the sizes a full decoding gives and differ from its
// pictures (the same pictures saved losslessly as PNG, which are decoded
// whole) by at most 2 grey levels on average; the tables hold the files' own
// sizes. With and without display pictures (then the feature picture and
// the icon come from the file decoded at the scale the feature picture
// allows), grey files too.
TEST(ProcessFilesTest, LargeJpegsDecodedAtAScaleKeepThePicturesOfTheFullDecoding) {
  ScratchFolder dir;
  struct Case {
    const char* name;
    int width;
    int height;
    bool grey;
  };
  // The scales for 480-pixel display pictures, then for 320-pixel feature
  // pictures (a scale keeps twice their size): panoramas at 1/8 and 1/4 both
  // times; a 5-megapixel photograph at 1/2 and 1/4, upright too; a
  // 2-megapixel one whole and at 1/2; grey at 1/2 both times; a file decoded
  // whole both times.
  const Case pictures[] = {{"eighth", 7800, 900, false},          {"quarter", 3900, 1000, false},
                           {"five-megapixels", 2592, 1944, false}, {"upright", 1944, 2592, false},
                           {"two-megapixels", 1632, 1224, false},  {"grey", 2000, 1500, true},
                           {"whole", 600, 450, false}};
  std::vector<std::string> jpegs;
  std::vector<std::string> pngs;
  for (const Case& c : pictures) {
    Image picture = photoLike(c.width, c.height, static_cast<int>(jpegs.size()) + 1);
    if (c.grey) picture.toKind(kKindGray);
    jpegs.push_back(dir / (std::string(c.name) + ".jpg"));
    ASSERT_NE(picture.write(jpegs.back().c_str(), kFileTypeJpeg, 90, 0), 0);
    const Image whole(jpegs.back().c_str());
    pngs.push_back(dir / (std::string(c.name) + ".png"));
    ASSERT_NE(whole.write(pngs.back().c_str(), kFileTypePng, -1, 0), 0);
  }
  // Icons only: from the picture shrunk for them, or from the feature
  // picture when descriptors are computed (none selected here, the picture
  // is prepared all the same).
  const struct {
    const char* name;
    bool display;
    bool features;
  } runs[] = {{"display", true, false}, {"icons", false, false}, {"feature-icons", false, true}};
  for (const auto& r : runs) {
    SCOPED_TRACE(r.name);
    const bool display = r.display;
    Catalog scaled(dir / (std::string("scaled-") + r.name));
    Catalog whole(dir / (std::string("whole-") + r.name));
    scaled.setFiles(jpegs);
    whole.setFiles(pngs);
    VOrlixParms parms;
    quiet(parms);
    parms.options.imageSize = 1;  // 480
    parms.options.iconSize = 4;   // 192
    parms.options.createImages = display ? 1 : 0;
    parms.options.maxSize = 0;  // the panorama is wider than the default allows
    parms.features.enabled = r.features ? 1 : 0;
    ASSERT_EQ(process(parms, scaled, 0).catalogued, static_cast<int>(jpegs.size()));
    ASSERT_EQ(process(parms, whole, 0).catalogued, static_cast<int>(pngs.size()));
    const IconTable scaledIcons(scaled.db("icon.bdb").c_str(), 1, 1);
    const IconTable wholeIcons(whole.db("icon.bdb").c_str(), 1, 1);
    for (int k = 0; k < static_cast<int>(jpegs.size()); ++k) {
      SCOPED_TRACE(jpegs[static_cast<size_t>(k)]);
      const IconTuple* mine = scaledIcons.tupleAt(k);
      const IconTuple* theirs = wholeIcons.tupleAt(k);
      ASSERT_NE(mine, nullptr);
      ASSERT_NE(theirs, nullptr);
      EXPECT_EQ(mine->width, theirs->width);
      EXPECT_EQ(mine->height, theirs->height);
      EXPECT_EQ(mine->imageWidth, theirs->imageWidth);
      EXPECT_EQ(mine->imageHeight, theirs->imageHeight);
      if (!display) {
        EXPECT_EQ(mine->imageWidth, pictures[k].width);
        EXPECT_EQ(mine->imageHeight, pictures[k].height);
      }
      const std::vector<std::string> folders =
          display ? std::vector<std::string>{"docs/images/", "docs/icons/"} : std::vector<std::string>{"docs/icons/"};
      for (const std::string& folder : folders) {
        const double difference =
            worstPlaneDifference(std::string(scaled.schema.rootDir) + folder + mine->imageFile,
                                 std::string(whole.schema.rootDir) + folder + theirs->imageFile);
        EXPECT_GE(difference, 0) << folder;
        EXPECT_LE(difference, 2.0) << folder;
      }
    }
  }
}

// The set of (file, digest, icon bytes, sizes) a run made, and the ids that
// every table holds at each position.
using RowSet = std::set<std::tuple<std::string, std::string, std::string, int, int>>;

RowSet rowsOf(const Catalog& catalog, int firstId) {
  const std::string root(catalog.schema.rootDir);
  const IconTable icons(catalog.db("icon.bdb").c_str(), 1, 1);
  const FileNameTable files(catalog.db("files.bdb").c_str(), 1, 1);
  const HashTable hashes(catalog.db("hash.bdb").c_str(), 1);
  const LabelTable paths(catalog.db("files_2.bdb").c_str(), 1, 1);
  EXPECT_EQ(icons.length(), files.length());
  EXPECT_EQ(hashes.length(), files.length());
  RowSet rows;
  for (int k = 0; k < files.length(); ++k) {
    const int id = firstId + k;
    EXPECT_EQ(files.idAt(k), id);
    EXPECT_EQ(icons.idAt(k), id);
    EXPECT_EQ(hashes.idAt(k), id);
    EXPECT_STREQ(files.stringAt(k), hashes.stringAt(k));
    EXPECT_STREQ(paths.stringAt(id), files.stringAt(k));
    const IconTuple* icon = icons.tupleAt(k);
    EXPECT_EQ(std::string(icon->iconFile), std::to_string(id / 100 * 100) + "/" + std::to_string(id) + ".jpg");
    rows.emplace(files.stringAt(k), std::string(hashes.tupleAt(k)->digest, 32),
                 md5Of(root + "docs/icons/" + icon->iconFile), icon->imageWidth, icon->imageHeight);
  }
  return rows;
}

TEST(ProcessFilesTest, OneAndFourWorkersGiveTheSameRows) {
  ScratchFolder dir;
  std::vector<std::string> paths;
  for (int i = 0; i < 23; ++i) {
    paths.push_back(dir / ("pics/p" + std::to_string(i) + ".jpg"));
    test::writePicture(paths.back(), 40 + i * 7, 30 + i * 5, i);
  }
  paths.push_back(dir / "pics/missing.jpg");
  RowSet first;
  for (const int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    Catalog catalog(dir / ("cat" + std::to_string(threads)));
    catalog.setFiles(paths);
    VOrlixParms parms;
    quiet(parms);
    parms.options.numThreads = threads;
    ASSERT_EQ(process(parms, catalog, 98).catalogued, 23);
    const RowSet rows = rowsOf(catalog, 98);
    EXPECT_EQ(rows.size(), 23u);
    if (threads == 1) {
      first = rows;
    } else {
      EXPECT_EQ(rows, first);
    }
    for (const char* table : {"files.bdb", "icon.bdb", "hash.bdb", "shots.bdb"}) {
      EXPECT_EQ(TableHeader::rowCountOf(catalog.db(table)), 23) << table;
    }
  }
}

TEST(ProcessFilesTest, ExifRowsMatchExiftool) {
  ScratchFolder dir;
  test::writeExifPicture(dir / "camera.jpg", 64, 48, 1, test::exifSegment("Canon", "Canon EOS 5D", 24));
  test::writePicture(dir / "plain.jpg", 64, 48, 2);
  test::writeExifPicture(dir / "flash.jpg", 64, 48, 3, test::exifSegment("NIKON", "NIKON D70s", 1));
  Catalog catalog(dir / "cat");
  catalog.setFiles({dir / "camera.jpg", dir / "plain.jpg", dir / "flash.jpg"});
  VOrlixParms parms;
  quiet(parms);
  ASSERT_EQ(process(parms, catalog, 0).catalogued, 3);

  std::string model;
  ProcessOptions options;
  options.capture = OutputCapture::kStdout;
  options.timeoutMs = test::kPeerTimeoutMs;
  ASSERT_EQ(runProcess({"exiftool", "-s3", "-Model", dir / "camera.jpg"}, options, &model), 0);
  const LabelTable cameras(catalog.db("camera.bdb").c_str(), 1, 1);
  ASSERT_EQ(cameras.length(), 2);
  EXPECT_EQ(cameras.idAt(0), 0);
  EXPECT_EQ(std::string(cameras.stringAt(0)) + "\n", model);
  EXPECT_EQ(cameras.idAt(1), 2);
  EXPECT_STREQ(cameras.stringAt(1), "NIKON D70s");
  EXPECT_FLOAT_EQ(cameras.scoreAt(0), 1.0f);
  const LabelTable flashes(catalog.db("flash.bdb").c_str(), 1, 1);
  ASSERT_EQ(flashes.length(), 2);
  EXPECT_STREQ(flashes.stringAt(0), "Flash did not fire, auto mode");
  EXPECT_STREQ(flashes.stringAt(1), "Flash fired");
  const NameValueTable metadata(catalog.db("metadata.bdb").c_str(), 1, 1);
  ASSERT_GT(metadata.length(), 4);
  std::set<int> ids;
  for (int i = 0; i < metadata.length(); ++i) ids.insert(metadata.idAt(i));
  EXPECT_EQ(ids, (std::set<int>{0, 2}));
  EXPECT_STREQ(metadata.tupleAt(0)->name(), "Camera Make");
  EXPECT_STREQ(metadata.tupleAt(0)->value, "Canon");
  // Header counts are the rows written, so the files read back whole.
  for (const char* table : {"camera.bdb", "flash.bdb", "metadata.bdb"}) {
    const int count = TableHeader::rowCountOf(catalog.db(table));
    const int size = std::string(table) == "metadata.bdb" ? NameValueTuple::kRecordSize : LabelTuple::kRecordSize;
    EXPECT_EQ(count, test::recordsInFile(catalog.db(table), size)) << table;
  }
  ASSERT_NE(catalog.schema.slot(kSlotMetadata).table(), nullptr);
  EXPECT_EQ(catalog.schema.slot(kSlotMetadata).table()->length(), metadata.length());
}

TEST(ProcessFilesTest, ShotOfAnotherIdGivesAnEmptyShotRow) {
  ScratchFolder dir;
  test::writePicture(dir / "000001.jpg", 32, 24, 1);
  test::writePicture(dir / "000002.jpg", 32, 24, 2);
  Catalog catalog(dir / "cat");
  catalog.setFiles({dir / "000001.jpg", dir / "000002.jpg"});
  auto shots = std::make_unique<SegmentTable>(2);
  shots->tupleAt(0)->id = 0;
  shots->tupleAt(0)->setPath("/movies/a.avi");
  shots->tupleAt(1)->id = 7;
  shots->tupleAt(1)->setPath("/movies/b.avi");
  catalog.schema.slot(kSlotShots).setTable(std::move(shots));
  VOrlixParms parms;
  quiet(parms);
  const StepRun run = process(parms, catalog, 0);
  ASSERT_EQ(run.catalogued, 2);
  EXPECT_NE(run.log.find("Shot ID=7 does not match frame ID=1, will treat it as an image (non-video frame)"),
            std::string::npos)
      << run.log;
  const SegmentTable written(catalog.db("shots.bdb").c_str(), 1, 1);
  ASSERT_EQ(written.length(), 2);
  EXPECT_EQ(written.idAt(0), 0);
  EXPECT_STREQ(written.stringAt(0), "/movies/a.avi");
  EXPECT_EQ(written.idAt(1), 1);
  EXPECT_STREQ(written.stringAt(1), "");
}

TEST(ProcessFilesTest, CancelledRunLeavesEmptyConsistentTables) {
  ScratchFolder dir;
  test::writePicture(dir / "a.jpg", 32, 24, 1);
  Catalog catalog(dir / "cat");
  catalog.setFiles({dir / "a.jpg"});
  VOrlixParms parms;
  quiet(parms);
  parms.cancel.store(1);
  EXPECT_EQ(process(parms, catalog, 0).catalogued, 0);
  for (const char* table : {"files.bdb", "icon.bdb", "hash.bdb", "metadata.bdb", "camera.bdb", "flash.bdb"}) {
    EXPECT_EQ(TableHeader::rowCountOf(catalog.db(table)), 0) << table;
    EXPECT_EQ(fs::file_size(catalog.db(table)), 56u) << table;
  }
}

// The bytes of record `position` of a binary table file.
std::string recordBytes(const std::string& path, int position, int recordSize) {
  const std::string bytes = readFile(path);
  const size_t at = TableHeader::kRecordSize + static_cast<size_t>(position) * recordSize;
  return at + recordSize <= bytes.size() ? bytes.substr(at, recordSize) : std::string();
}

// A catalog collected on four workers, re-processed on one and on four
// after the file of item 0 became the slowest to process and that of item 5
// went away: every item keeps its file, item 5 keeps the rows the catalog
// held for it, and row k of every table still holds item k.
TEST(ProcessFilesTest, ReprocessingKeepsEveryItemsNumber) {
  ScratchFolder dir;
  for (const int threads : {4, 1}) {
    SCOPED_TRACE(threads);
    const std::string pics = dir / ("pics" + std::to_string(threads) + "/p");
    std::vector<std::string> paths;
    for (int i = 0; i < 12; ++i) {
      paths.push_back(pics + std::to_string(i) + ".jpg");
      test::writePicture(paths.back(), 48 + i * 5, 36 + i * 3, i);
    }
    Catalog catalog(dir / ("cat" + std::to_string(threads)));
    catalog.setFiles(paths);
    VOrlixParms parms;
    quiet(parms);
    parms.options.numThreads = 4;
    ASSERT_EQ(process(parms, catalog, 0).catalogued, 12);
    const FileNameTable before(catalog.db("files.bdb").c_str(), 1, 1);
    ASSERT_EQ(before.length(), 12);
    const std::string icon5 = recordBytes(catalog.db("icon.bdb"), 5, IconTuple().recordSize());
    const std::string hash5 = recordBytes(catalog.db("hash.bdb"), 5, HashTuple().recordSize());
    ASSERT_FALSE(icon5.empty());
    test::writePicture(before.stringAt(0), 2400, 1800, 99);
    fs::remove(before.stringAt(5));

    // What STEP 1 of a re-processing run puts in the file slot.
    catalog.schema.slot(kSlotFiles).setTable(std::make_unique<FileNameTable>(catalog.db("files.bdb").c_str(), 1, 1));
    parms.mode = 2;
    parms.options.numThreads = threads;
    const StepRun run = process(parms, catalog, 0);
    EXPECT_EQ(run.catalogued, 12);
    EXPECT_NE(run.log.find("Kept item 5 as the catalog held it: " + std::string(before.stringAt(5)) +
                           " was not catalogued again\n"),
              std::string::npos)
        << run.log;
    const FileNameTable after(catalog.db("files.bdb").c_str(), 1, 1);
    const IconTable icons(catalog.db("icon.bdb").c_str(), 1, 1);
    const HashTable hashes(catalog.db("hash.bdb").c_str(), 1);
    const LabelTable labels(catalog.db("files_2.bdb").c_str(), 1, 1);
    ASSERT_EQ(after.length(), 12);
    ASSERT_EQ(icons.length(), 12);
    ASSERT_EQ(hashes.length(), 12);
    for (int k = 0; k < 12; ++k) {
      EXPECT_EQ(after.idAt(k), k);
      EXPECT_STREQ(after.stringAt(k), before.stringAt(k)) << k;
      EXPECT_EQ(icons.idAt(k), k);
      EXPECT_EQ(hashes.idAt(k), k);
      EXPECT_STREQ(hashes.stringAt(k), before.stringAt(k)) << k;
      EXPECT_STREQ(labels.stringAt(k), before.stringAt(k)) << k;
    }
    EXPECT_EQ(icons.tupleAt(0)->imageWidth, 480);  // the new picture of item 0
    EXPECT_EQ(recordBytes(catalog.db("icon.bdb"), 5, IconTuple().recordSize()), icon5);
    EXPECT_EQ(recordBytes(catalog.db("hash.bdb"), 5, HashTuple().recordSize()), hash5);
  }
}

// Pictures pics/p0.jpg to p3.jpg of the given size, each a pixel wider than
// the one before.
std::vector<std::string> writeFourPictures(const ScratchFolder& dir, int width, int height) {
  std::vector<std::string> paths;
  for (int i = 0; i < 4; ++i) {
    paths.push_back(dir / ("pics/p" + std::to_string(i) + ".jpg"));
    test::writePicture(paths.back(), width + i, height, i);
  }
  return paths;
}

// A re-processing run stopped before its files were processed writes over
// none of the catalog's tables and leaves no unfinished file.
TEST(ProcessFilesTest, StoppedReprocessingLeavesTheTablesAsTheyWere) {
  ScratchFolder dir;
  const std::vector<std::string> paths = writeFourPictures(dir, 40, 30);
  Catalog catalog(dir / "cat");
  catalog.setFiles(paths);
  VOrlixParms parms;
  quiet(parms);
  ASSERT_EQ(process(parms, catalog, 0).catalogued, 4);
  std::map<std::string, std::string> tables;
  for (const auto& entry : fs::directory_iterator(catalog.db(""))) {
    if (entry.is_regular_file()) tables[entry.path().string()] = readFile(entry.path().string());
  }
  catalog.schema.slot(kSlotFiles).setTable(std::make_unique<FileNameTable>(catalog.db("files.bdb").c_str(), 1, 1));
  parms.mode = 2;
  parms.cancel.store(1);
  const StepRun run = process(parms, catalog, 0);
  EXPECT_EQ(run.catalogued, 0);
  EXPECT_NE(run.log.find("Stopped after 0 of 4 files: the catalog's tables are kept as they were\n"),
            std::string::npos)
      << run.log;
  int files = 0;
  for (const auto& entry : fs::directory_iterator(catalog.db(""))) {
    if (!entry.is_regular_file()) continue;
    ++files;
    const std::string path = entry.path().string();
    EXPECT_TRUE(tables.count(path) == 1 && readFile(path) == tables[path]) << path;
  }
  EXPECT_EQ(files, static_cast<int>(tables.size()));
}

// Every file below folder (relative name -> bytes).
std::map<std::string, std::string> filesBelow(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) files[fs::relative(entry.path(), folder).string()] = readFile(entry.path().string());
  }
  return files;
}

// Stops the run it is set for once the first picture is being written.
VOrlixParms* gStopAtFirstPicture = nullptr;
int writeAndStop(int type, int extra, const BaseImage& image, std::FILE* file, int quality) {
  if (gStopAtFirstPicture != nullptr) gStopAtFirstPicture->cancel.store(1);
  return fileFormatCodecs().writeStream(type, extra, image, file, quality);
}

// A re-processing run stopped after it made some of its pictures leaves
// every picture as the catalog had it, agreeing with the tables it keeps:
// the new pictures wait beside and go in place only with the step's tables.
TEST(ProcessFilesTest, StoppedReprocessingLeavesThePicturesAsTheyWere) {
  ScratchFolder dir;
  const std::vector<std::string> paths = writeFourPictures(dir, 400, 300);
  Catalog catalog(dir / "cat");
  catalog.setFiles(paths);
  VOrlixParms parms;
  quiet(parms);
  parms.options.numThreads = 1;
  ASSERT_EQ(process(parms, catalog, 0).catalogued, 4);
  const std::string docs = dir / "cat/docs";
  const std::map<std::string, std::string> before = filesBelow(docs);
  ASSERT_EQ(before.size(), 8u);  // an icon and a picture per item
  for (int i = 0; i < 4; ++i) test::writePicture(paths[static_cast<size_t>(i)], 300, 400 + i, 10 + i);

  catalog.schema.slot(kSlotFiles).setTable(std::make_unique<FileNameTable>(catalog.db("files.bdb").c_str(), 1, 1));
  parms.mode = 2;
  ImageCodecHooks hooks = fileFormatCodecs();
  hooks.writeStream = &writeAndStop;
  gStopAtFirstPicture = &parms;
  setImageCodecHooks(hooks);
  const StepRun stopped = process(parms, catalog, 0);
  setImageCodecHooks(fileFormatCodecs());
  gStopAtFirstPicture = nullptr;
  EXPECT_NE(stopped.log.find("the catalog's tables are kept as they were\n"), std::string::npos) << stopped.log;
  EXPECT_TRUE(filesBelow(docs) == before) << "no picture changed, none was added";

  // The same run not stopped puts every new picture in place.
  parms.cancel.store(0);
  catalog.schema.slot(kSlotFiles).setTable(std::make_unique<FileNameTable>(catalog.db("files.bdb").c_str(), 1, 1));
  ASSERT_EQ(process(parms, catalog, 0).catalogued, 4);
  const std::map<std::string, std::string> after = filesBelow(docs);
  ASSERT_EQ(after.size(), 8u);
  for (const auto& [name, bytes] : after) EXPECT_NE(bytes, before.at(name)) << name;
}

// A re-processing run rewrites only the pictures that change: those of
// unchanged files keep their file (a reader holding one keeps it too, and
// nothing of them waits for the end of the step), the changed ones are new.
TEST(ProcessFilesTest, ReprocessingRewritesOnlyTheChangedPictures) {
  ScratchFolder dir;
  const std::vector<std::string> paths = writeFourPictures(dir, 400, 300);
  Catalog catalog(dir / "cat");
  catalog.setFiles(paths);
  VOrlixParms parms;
  quiet(parms);
  parms.options.numThreads = 1;  // ids in the order of the files
  ASSERT_EQ(process(parms, catalog, 0).catalogued, 4);
  const std::string docs = dir / "cat/docs";
  const std::map<std::string, std::string> before = filesBelow(docs);
  ASSERT_EQ(before.size(), 8u);
  std::map<std::string, ino_t> inodes;
  for (const auto& [name, bytes] : before) inodes[name] = test::inodeOf(docs + "/" + name);
  for (int i : {1, 3}) test::writePicture(paths[static_cast<size_t>(i)], 300, 400 + i, 10 + i);

  catalog.schema.slot(kSlotFiles).setTable(std::make_unique<FileNameTable>(catalog.db("files.bdb").c_str(), 1, 1));
  parms.mode = 2;
  parms.options.numThreads = 2;
  ASSERT_EQ(process(parms, catalog, 0).catalogued, 4);
  const std::map<std::string, std::string> after = filesBelow(docs);
  ASSERT_EQ(after.size(), 8u);
  for (const auto& [name, bytes] : after) {
    const bool changed = name == "icons/0/1.jpg" || name == "images/0/1.jpg" || name == "icons/0/3.jpg" ||
                         name == "images/0/3.jpg";
    EXPECT_EQ(bytes != before.at(name), changed) << name;
    EXPECT_EQ(test::inodeOf(docs + "/" + name) != inodes.at(name), changed) << name;
  }
}

TEST(ProcessFilesTest, NoFilesIsReported) {
  ScratchFolder dir;
  Catalog catalog(dir / "cat");
  VOrlixParms parms;
  const StepRun run = process(parms, catalog, 0);
  EXPECT_EQ(run.catalogued, 0);
  EXPECT_EQ(run.log, "Problem indexing, no files\n");
}

TEST(ProcessFilesTest, AppendingRunExtendsTheCatalogsFileLabels) {
  ScratchFolder dir;
  test::writePicture(dir / "new.jpg", 32, 24, 1);
  FileNameTable prior(3);
  for (int i = 0; i < 3; ++i) prior.setEntry(i, i, ("/old/" + std::to_string(i) + ".jpg").c_str());
  fs::create_directories(dir / "cat/cgi-bin/db");
  ASSERT_EQ(saveTableReplacing(prior, (dir / "cat/cgi-bin/db/files.bdb").c_str(), 1), 1);
  Catalog catalog(dir / "cat");
  catalog.schema.setLayout((dir / "cat").c_str(), "cgi-bin/db/Sun-Dec-13-05-41-59-2026/");
  catalog.schema.makeDirectories();
  catalog.setFiles({dir / "new.jpg"});
  VOrlixParms parms;
  quiet(parms);
  parms.mode = 1;
  ASSERT_EQ(process(parms, catalog, 3).catalogued, 1);
  const LabelTable labels((dir / "cat/cgi-bin/db/files_2.bdb").c_str(), 1, 1);
  ASSERT_EQ(labels.length(), 4);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(labels.idAt(k), k);
  EXPECT_STREQ(labels.stringAt(2), "/old/2.jpg");
  EXPECT_EQ(std::string(labels.stringAt(3)), dir / "new.jpg");
  EXPECT_FALSE(fs::exists(catalog.db("files_2.bdb")));
}

std::string repeatedText(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

TEST(FileLabelTableTest, LongPathsKeepTheirLastWords) {
  const std::string folder(140, 'f');
  struct Case {
    std::string path;
    std::string label;
  };
  const Case cases[] = {
      {"/pics/a.jpg", "/pics/a.jpg"},
      {"/" + std::string(126, 'x'), "/" + std::string(126, 'x')},
      {"/top/" + folder + "/sub/name.jpg", ".../sub/name.jpg"},
      // A folder name too long to fit whole with the file name keeps its
      // last words, from the punctuation before them, in every script (2
      // and 3 bytes a character: Cyrillic, Devanagari with its signs, CJK).
      {"/photos/Reise_nach_Suedtirol_mit_der_ganzen_Familie_und_den_Grosseltern_im_Sommer_zweitausendeinundzwanzig_am_"
       "Gardasee_und_am_Kalterer_See_Herbst/pic0.jpg",
       "..._der_ganzen_Familie_und_den_Grosseltern_im_Sommer_zweitausendeinundzwanzig_am_Gardasee_und_am_Kalterer_See_"
       "Herbst/pic0.jpg"},
      {"/photos/Путешествие_на_Байкал_с_семьёй_и_бабушкой_летом_две_тысячи_двадцать_первого_года_Осень/pic0.jpg",
       "..._и_бабушкой_летом_две_тысячи_двадцать_первого_года_Осень/pic0.jpg"},
      {"/photos/नमस्ते_दुनिया_क्षत्रिय_श्रृंगार_द्वितीय_स्त्री_long_title_for_cut/pic0.jpg",
       "..._क्षत्रिय_श्रृंगार_द्वितीय_स्त्री_long_title_for_cut/pic0.jpg"},
      {"/photos/北海道の旅_家族と祖父母_夏_二千二十一年_札幌と小樽_富良野のラベンダー畑_旭山動物園_秋の紅葉/pic0.jpg",
       "..._夏_二千二十一年_札幌と小樽_富良野のラベンダー畑_旭山動物園_秋の紅葉/pic0.jpg"},
      // Not only the last folder: the cut falls between the words of
      // whichever folder it meets.
      {"/top/Gardasee_und_am_Kalterer_See_im_Herbst_" + std::string(80, 'g') + "/2021/pic0.jpg",
       "..._am_Kalterer_See_im_Herbst_" + std::string(80, 'g') + "/2021/pic0.jpg"},
      {"/top/" + std::string(100, 'a') + "/" + std::string(20, 'b') + "/c.jpg",
       ".../" + std::string(20, 'b') + "/c.jpg"},
      // A name longer than the room keeps its last whole words, from the
      // blank or punctuation before them: no half word to be found by its
      // end ("side" of "seaside"), no half character.
      {"/" + std::string(200, 'n') + ".jpg", "....jpg"},
      {"/beach/holiday_" + std::string(130, 's') + "_sea_final.jpg", "..._sea_final.jpg"},
      {"/beach/" + std::string(40, 'a') + " " + std::string(100, 'b') + "-x.jpg", "... " + std::string(100, 'b') + "-x.jpg"},
      // An apostrophe stands inside a word, and a skin tone inside the
      // character a reader sees: neither starts the tail.
      {"/p/" + std::string(120, 'x') + "rock\xE2\x80\x99n\xE2\x80\x99roll.jpg", "....jpg"},
      // So do a soft hyphen and a fullwidth apostrophe, inside the word the
      // search reads across them.
      {"/p/" + std::string(120, 'x') + "co\xC2\xADoperate.jpg", "....jpg"},
      {"/p/" + std::string(120, 'x') + "rock\xEF\xBC\x87n\xEF\xBC\x87roll.jpg", "....jpg"},
      {"/p/" + std::string(120, 'x') + "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBDtail",
       "..." + std::string(112, 'x') + "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBDtail"},
      // One long word: its end, from a boundary between grapheme clusters.
      {"/pics/" + repeatedText("\xC3\xA9", 70) + "x", "..." + repeatedText("\xC3\xA9", 61) + "x"},
      {"/pics/" + repeatedText("e\xCC\x81", 50) + "zz", "..." + repeatedText("e\xCC\x81", 40) + "zz"},
  };
  for (const Case& c : cases) {
    const std::string label = fileLabelText(c.path.c_str());
    EXPECT_EQ(label, c.label) << c.path;
    EXPECT_LE(label.size(), 127u);
    EXPECT_TRUE(isValidUtf8(label)) << c.path;
  }
}

TEST(FileLabelTableTest, RecordKIsItemK) {
  ScratchFolder dir;
  FileNameTable prior(2);
  prior.setEntry(0, 0, "/old/a.jpg");
  prior.setEntry(1, 2, "/old/c.jpg");
  FileNameTable files(2);
  files.setEntry(0, 4, "/new/e.jpg");
  files.setEntry(1, 3, "/new/d.jpg");
  ASSERT_EQ(writeFileLabelTable(files, &prior, (dir / "files_2.bdb").c_str()), 1);
  const LabelTable labels((dir / "files_2.bdb").c_str(), 1, 1);
  const char* expected[] = {"/old/a.jpg", "", "/old/c.jpg", "/new/d.jpg", "/new/e.jpg"};
  ASSERT_EQ(labels.length(), 5);
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(labels.idAt(k), k);
    EXPECT_STREQ(labels.stringAt(k), expected[k]);
  }
  // Beside it, sealed with its labels, the folders of the same items and
  // the videos of the key frames by runs of ids, as the shot tables give
  // them (a later table's record counts).
  ItemLabelDigest digest;
  for (int k = 0; k < 5; ++k) digest.add(k, expected[k]);
  const ItemRunsSeal seal{5, digest.value()};
  SegmentTable priorShots(2);
  priorShots.tupleAt(0)->id = 0;
  priorShots.tupleAt(0)->setPath("/v/old.mp4");
  priorShots.tupleAt(1)->id = 2;
  priorShots.tupleAt(1)->setPath("/v/gone.mp4");
  SegmentTable shots(2);
  shots.tupleAt(0)->id = 2;
  shots.tupleAt(1)->id = 3;
  shots.tupleAt(1)->setPath("/v/new.mp4");
  ASSERT_EQ(writeFileLabelTable(files, &prior, (dir / "files_2.bdb").c_str(), {&priorShots, nullptr, &shots}), 1);
  struct Table {
    const char* name;
    std::vector<const char*> textOf;
  };
  const Table tables[] = {{kItemFoldersName, {"/old", "/old", "/old", "/new", "/new"}},
                          {kItemVideosName, {"/v/old.mp4", "", "", "/v/new.mp4", ""}}};
  for (const Table& table : tables) {
    ItemRuns runs;
    ASSERT_TRUE(runs.load(dir / table.name)) << table.name;
    EXPECT_EQ(runs.seal(), seal) << table.name;
    for (int k = 0; k < 5; ++k) EXPECT_EQ(runs.textOf(runs.runOf(k)), table.textOf[static_cast<size_t>(k)]) << k;
  }
  // Without shot tables given, the one beside it.
  ASSERT_NE(shots.save((dir / "shots.bdb").c_str(), 1), 0);
  ASSERT_EQ(writeFileLabelTable(files, &prior, (dir / "files_2.bdb").c_str()), 1);
  ItemRuns runs;
  ASSERT_TRUE(runs.load(dir / kItemVideosName));
  for (int k = 0; k < 5; ++k) EXPECT_EQ(runs.textOf(runs.runOf(k)), k == 3 ? "/v/new.mp4" : "") << k;
}

TEST(DescriptorStoreFolderTest, LocalAndEmptyMeanTheCatalogsStore) {
  const CatalogSchema schema("/data/cat");
  struct Case {
    std::string location;
    std::string folder;
  };
  const Case cases[] = {
      {"", "/data/cat/STORE"}, {"LOCAL", "/data/cat/STORE"}, {"local", "local"}, {"/shared/store", "/shared/store"}};
  for (const Case& c : cases) {
    VOrlixParms parms;
    test::setText(parms.options.storeLocation, c.location);
    EXPECT_EQ(descriptorStoreFolder(parms, schema), c.folder) << c.location;
  }
}

// ---- Videos through a whole run ----

// Runs a quiet collection over dir/in into dir/cat with "jpg" pictures and
// "avi"/"mp4" videos on `threads` workers, key frames detected; the number
// catalogued.
int collectVideos(VOrlixParms& parms, const std::string& dir, int threads, std::string* out = nullptr) {
  static test::Extensions images({"jpg"});
  static test::Extensions videos({"avi", "mp4"});
  test::prepareParms(parms, dir + "/in", dir + "/cat", images);
  parms.videoExtCount = static_cast<int32_t>(videos.pointers.size());
  parms.videoExts = videos.pointers.data();
  parms.options.videoSkipFactor = 1;
  parms.options.videoSampling = 1;
  parms.options.numThreads = threads;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int n = orlix_collect(parms);
  const std::string printed = testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  if (out != nullptr) *out = printed;
  return n;
}

// Videos whose names differ only by a quote, a backslash read as a folder
// or the folder they lie in, and names with "%d", a blank or non-ASCII
// letters: on four workers each keeps its own key-frame folder, its own
// three shots (one per scene) credited to it, numbered one after another
// in time order, so that following each shot's Next link (the next id, when
// it belongs to the same video) walks the video from start to end. A name
// with '#' cannot be stored in the text tables: it is left out by name.
TEST(VideoCatalogTest, EveryVideoKeepsItsOwnFramesAndShotsInTimeOrder) {
  ScratchFolder dir;
  const std::vector<std::string> names = {"Take \"A\".avi", "Take A.avi",  "clash\".avi", "clash.avi",
                                          "back\\slash.avi", "back_slash.avi", "p%d.avi",     "my clip.avi",
                                          "\xC3\xA9t\xC3\xA9.avi", "x/same.avi", "y/same.avi"};
  const std::vector<std::string> scenes = {"color=c=red", "smptebars", "color=c=cyan"};
  for (const std::string& name : names) {
    fs::create_directories(fs::path(dir / ("in/" + name)).parent_path());
    ASSERT_TRUE(test::makeVideo(dir / ("in/" + name), scenes, 1.0)) << name;
  }
  fs::copy_file(dir / "in/clash.avi", dir / "in/a#b.avi");
  test::writePicture(dir / "in/still.jpg", 64, 48, 7);
  VOrlixParms parms;
  std::string printed;
  const int n = collectVideos(parms, dir.path(), 4, &printed);
  ASSERT_EQ(n, static_cast<int>(names.size() * scenes.size()) + 1);

  const std::string db = dir / "cat/cgi-bin/db/";
  const FileNameTable files((db + "files.bdb").c_str(), 1, 1);
  const SegmentTable shots((db + "shots.bdb").c_str(), 1, 1);
  ASSERT_EQ(files.length(), n);
  ASSERT_EQ(shots.length(), n);
  std::map<std::string, std::vector<int>> idsOf;           // video -> its shots' ids
  std::map<std::string, std::set<std::string>> foldersOf;  // video -> its key frames' folders
  std::map<std::string, std::string> videoOfFolder;
  for (int k = 0; k < n; ++k) {
    ASSERT_EQ(files.idAt(k), k);
    ASSERT_EQ(shots.idAt(k), k);
    const char* shotVideo = shots.stringAt(k);
    const std::string video = shotVideo != nullptr ? shotVideo : "";
    if (video.empty()) continue;
    const std::string folder = fs::path(files.stringAt(k)).parent_path().string();
    EXPECT_TRUE(fs::exists(files.stringAt(k))) << files.stringAt(k);
    idsOf[video].push_back(k);
    foldersOf[video].insert(folder);
    const auto [kept, first] = videoOfFolder.emplace(folder, video);
    EXPECT_EQ(kept->second, video) << folder << " holds frames of two videos";
  }
  ASSERT_EQ(idsOf.size(), names.size());
  for (const std::string& name : names) {
    const std::string video = dir / ("in/" + name);
    SCOPED_TRACE(video);
    ASSERT_EQ(idsOf[video].size(), scenes.size());
    EXPECT_EQ(foldersOf[video].size(), 1u);
    // The Next links from the video's first shot reach all of its shots,
    // each starting later than the one before.
    const int first = idsOf[video].front();
    // No Previous link leads out of the video either.
    EXPECT_TRUE(first == 0 || std::string(shots.stringAt(first - 1)) != video);
    int id = first;
    size_t reached = 1;
    while (id + 1 < n && std::string(shots.stringAt(id + 1)) == video) {
      EXPECT_GT(shots.tupleAt(id + 1)->start.frameNumber, shots.tupleAt(id)->start.frameNumber) << id;
      ++id;
      ++reached;
    }
    EXPECT_EQ(reached, scenes.size());
  }
  const std::string log = test::readFile(dir / "cat/log.txt");
  EXPECT_NE(log.find(dir / "in/a#b.avi"), std::string::npos) << log;
  EXPECT_NE(printed.find("Extracted " + std::to_string(names.size() * scenes.size()) + " keyframes from " +
                         std::to_string(names.size()) + " videos"),
            std::string::npos)
      << printed;
}

// Videos that cannot be catalogued are named in log.txt with why, and the
// counts count only the video that was; without ffmpeg on the search path,
// or with one that fails to run, every video is named and the run's record
// counts them with the cause, which is ffmpeg and not the videos.
TEST(VideoCatalogTest, VideosLeftOutAreNamedInTheLog) {
  ScratchFolder dir;
  fs::create_directories(dir / "in");
  ASSERT_TRUE(test::makeVideo(dir / "in/good.avi", {"color=c=red", "smptebars"}, 1.0));
  ASSERT_TRUE(test::makeVideo(dir / "in/black.avi", {"color=c=black"}, 2.0));
  ASSERT_TRUE(test::makeVideo(dir / "in/whole.mp4", {"smptebars"}, 2.0));
  const std::string whole = test::readFile(dir / "in/whole.mp4");
  test::writeFile(dir / "in/truncated.mp4", whole.substr(0, whole.size() / 2));
  fs::remove(dir / "in/whole.mp4");
  std::string noise(8192, '\0');
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 2654435761u) >> 13);
  test::writeFile(dir / "in/noise.avi", noise);
  const bool canDenyReading = ::geteuid() != 0;
  if (canDenyReading) {
    ASSERT_TRUE(test::makeVideo(dir / "in/locked.avi", {"smptebars"}, 1.0));
    fs::permissions(dir / "in/locked.avi", fs::perms::none);
  }
  test::writePicture(dir / "in/still.jpg", 64, 48, 7);
  {
    VOrlixParms parms;
    std::string printed;
    const int n = collectVideos(parms, dir.path(), 2, &printed);
    EXPECT_EQ(n, 3);  // two key frames of good.avi and the picture
    EXPECT_EQ(parms.videosNotCut.load(), canDenyReading ? 4 : 3);
    EXPECT_EQ(parms.ffmpegMissing.load(), 0);
    EXPECT_EQ(parms.ffmpegFailures.load(), 0);
    const std::string log = test::readFile(dir / "cat/log.txt");
    for (const auto& [name, reason] : std::vector<std::pair<std::string, std::string>>{
             {"truncated.mp4", "Cannot decode video"},
             {"noise.avi", "Cannot decode video"},
             {"black.avi", "No key frame found (every frame blank or unreadable)"},
             {"locked.avi", "Cannot decode video"}}) {
      if (name == "locked.avi" && !canDenyReading) continue;
      EXPECT_NE(log.find("Left out video " + dir / ("in/" + name) + ": " + reason + "\n"), std::string::npos)
          << name << "\n" << log;
    }
    EXPECT_EQ(log.find("Left out video " + dir / "in/good.avi"), std::string::npos) << log;
    EXPECT_NE(printed.find("Extracted 2 keyframes from 1 videos"), std::string::npos) << printed;
  }
  // No ffmpeg at all, and broken installs: found, and ending at once with
  // the shell's status for a command it cannot find, or crashing.
  fs::create_directories(dir / "emptybin");
  test::writeFile(dir / "brokenbin/ffmpeg", "#!/bin/sh\nexit 127\n");
  fs::permissions(dir / "brokenbin/ffmpeg", fs::perms::owner_all);
  // Found, and crashing whenever it runs.
  test::writeFile(dir / "crashbin/ffmpeg", "#!/bin/sh\nkill -SEGV $$\n");
  fs::permissions(dir / "crashbin/ffmpeg", fs::perms::owner_all);
  // Found and starting, then killed whenever it reads or cuts a video.
  test::writeFile(dir / "cutcrashbin/ffmpeg", "#!/bin/sh\n[ \"$*\" = \"-v 0\" ] && exit 1\nkill -SEGV $$\n");
  fs::permissions(dir / "cutcrashbin/ffmpeg", fs::perms::owner_all);
  const char* searchPath = std::getenv("PATH");
  const std::string rest = std::string(":") + (searchPath != nullptr ? searchPath : "/usr/bin:/bin");
  struct Case {
    std::string path;
    int missing;
    bool failed;  // ffmpeg itself failed on every video
    std::string reason;
  } cases[] = {
      {dir / "emptybin", 1, false, "Cannot run ffmpeg"},
      {dir / "brokenbin:" + (searchPath != nullptr ? searchPath : "/usr/bin:/bin"), 0, true,
       "ffmpeg failed to run (exit status 127)"},
      {dir / "crashbin:" + (searchPath != nullptr ? searchPath : "/usr/bin:/bin"), 0, true,
       "ffmpeg failed to run (killed by a signal)"},
      // Each video is taken to be the cause, and the log says how it ended.
      {dir / "cutcrashbin" + rest, 0, false, "Cannot decode video (ffmpeg was killed by a signal while cutting it)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    test::EnvironmentGuard path;
    path.set("PATH", c.path);
    VOrlixParms parms;
    const int n = collectVideos(parms, dir.path(), 2);
    EXPECT_EQ(n, 1);  // the picture
    const int videos = canDenyReading ? 5 : 4;
    EXPECT_EQ(parms.videosNotCut.load(), videos);
    EXPECT_EQ(parms.ffmpegMissing.load(), c.missing);
    EXPECT_EQ(parms.ffmpegFailures.load(), c.failed ? videos : 0);
    EXPECT_EQ(std::string(parms.ffmpegTrouble), c.failed ? c.reason : "");
    const std::string log = test::readFile(dir / "cat/log.txt");
    EXPECT_NE(log.find("Left out video " + dir / "in/good.avi" + ": " + c.reason + "\n"), std::string::npos) << log;
    if (c.failed) {
      EXPECT_EQ(log.find("Cannot decode video"), std::string::npos) << log;
    }
  }
}

}  // namespace
}  // namespace orlix

namespace orlix {
namespace {

// A small tree: nested folders, JPEG and PNG, one content twice, EXIF
// cameras, one picture larger than the display size.
void writeFixtureTree(const std::string& pics) {
  test::writePicture(pics + "/2019/summer/beach.jpg", 1200, 900, 1);
  test::writePicture(pics + "/2019/summer/dunes.jpg", 320, 240, 2);
  test::writePicture(pics + "/2019/winter/snow.png", 200, 150, 3, kFileTypePng);
  test::writeExifPicture(pics + "/2019/winter/cabin.jpg", 160, 120, 4, test::exifSegment("Canon", "Canon EOS 5D", 24));
  test::writeExifPicture(pics + "/2020/party.jpg", 160, 120, 5, test::exifSegment("NIKON", "NIKON D70s", 1));
  test::writeExifPicture(pics + "/2020/cake.jpg", 100, 80, 6, test::exifSegment("Canon", "canon eos 5d", 0));
  for (int i = 0; i < 7; ++i) test::writePicture(pics + "/misc/p" + std::to_string(i) + ".jpg", 64 + i, 48, 10 + i);
  fs::copy_file(pics + "/misc/p3.jpg", pics + "/2020/copy-of-p3.jpg");
  fs::copy_file(pics + "/misc/p3.jpg", pics + "/2019/again-p3.jpg");
  fs::copy_file(pics + "/2020/cake.jpg", pics + "/misc/cake.jpg");
}

TEST(CatalogCheckTest, CollectedTreePassesThePythonReader) {
  ScratchFolder dir;
  writeFixtureTree(dir / "pics");
  test::Extensions extensions({"jpg", "png"});
  for (const int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    const std::string root = dir / ("cat" + std::to_string(threads));
    VOrlixParms parms;
    test::prepareParms(parms, dir / "pics", root, extensions);
    parms.options.numThreads = threads;
    CatalogSchema schema(root.c_str());
    std::ostringstream log;
    testing::internal::CaptureStdout();
    const int n = test::collectAndProcess(parms, schema, log);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(n, 16) << log.str();
    test::saveLabelSlots(schema);
    ASSERT_NE(schema.slot(kSlotDups).table(), nullptr);
    EXPECT_EQ(schema.slot(kSlotDupsHist).table()->length(), 2);
    ProcessOptions options;
    options.capture = OutputCapture::kStdoutAndStderr;
    options.timeoutMs = 300000;
    std::string out;
    const int status =
        runProcess({"/usr/bin/python3", std::string(ORLIX_SOURCE_DIR) + "/tests/pipeline/catalog_check.py", root, "0"},
                   options, &out);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("16 items, 32 pictures, 9 label tables checked, 0 problems"), std::string::npos) << out;
    if (threads != 1) continue;
    // The reader is not blind: an icon of another size is reported.
    test::writePicture(root + "/docs/icons/0/3.jpg", 10, 10, 1);
    out.clear();
    EXPECT_EQ(
        runProcess({"/usr/bin/python3", std::string(ORLIX_SOURCE_DIR) + "/tests/pipeline/catalog_check.py", root, "0"},
                   options, &out),
        1);
    EXPECT_NE(out.find("item 3: " + root + "/docs/icons/0/3.jpg decodes to (10, 10), the icon row says (192, 192)"),
              std::string::npos)
        << out;
  }
}

}  // namespace
}  // namespace orlix

namespace orlix {
namespace {

// Two runs, the second appending: the catalog's tables and files_2.bdb
// cover both runs' items, row k = item k, and pass the Python reader.
TEST(CatalogCheckTest, AppendingRunKeepsEveryTableAligned) {
  ScratchFolder dir;
  for (int i = 0; i < 5; ++i) test::writePicture(dir / ("pics/first/p" + std::to_string(i) + ".jpg"), 60 + i, 40, i);
  test::Extensions extensions({"jpg"});
  const std::string root = dir / "cat";
  for (const int run : {0, 1}) {
    SCOPED_TRACE(run);
    if (run == 1) {
      for (int i = 0; i < 3; ++i) {
        test::writePicture(dir / ("pics/second/q" + std::to_string(i) + ".jpg"), 80 + i, 50, 20 + i);
      }
    }
    VOrlixParms parms;
    test::prepareParms(parms, dir / "pics", root, extensions);
    parms.options.append = run;
    parms.options.numThreads = 3;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int n = orlix_collect(parms);
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(n, run == 0 ? 5 : 8);
    const std::string db = root + "/cgi-bin/db/";
    for (const char* table : {"files.bdb", "icon.bdb", "hash.bdb", "files_2.bdb"}) {
      EXPECT_EQ(TableHeader::rowCountOf(db + table), n) << table;
    }
    ProcessOptions options;
    options.capture = OutputCapture::kStdoutAndStderr;
    options.timeoutMs = 300000;
    std::string out;
    EXPECT_EQ(runProcess({"/usr/bin/python3", std::string(ORLIX_SOURCE_DIR) + "/tests/pipeline/catalog_check.py",
                          root, "0", dir / "pics"},
                         options, &out),
              0)
        << out;
  }
}

// Two runs, the second appending, each with a video and a picture: the
// shots table holds one row per item of both runs, row k carrying id k, the
// key frames naming their video and the pictures no video. The search
// program finds a shot at the position of its id and its neighbours beside
// it, so nothing has to be searched in a catalog the collector made.
TEST(CatalogCheckTest, AppendingRunWithAVideoInEachRunKeepsEveryShotAtItsId) {
  ScratchFolder dir;
  test::Extensions images({"jpg"});
  test::Extensions videos({"avi"});
  const std::string root = dir / "cat";
  const std::string runFolders[] = {dir / "pics/first", dir / "pics/second"};
  for (const int run : {0, 1}) {
    SCOPED_TRACE(run);
    const std::string& folder = runFolders[run];
    test::writePicture(folder + "/p" + std::to_string(run) + ".jpg", 64, 48, 30 + run);
    ProcessOptions make;
    make.timeoutMs = test::kPeerTimeoutMs;
    ASSERT_EQ(runProcess({"ffmpeg", "-v", "quiet", "-f", "lavfi", "-i", "testsrc=duration=2:size=96x72:rate=5",
                          "-c:v", "mjpeg", folder + "/clip" + std::to_string(run) + ".avi"},
                         make),
              0);
    VOrlixParms parms;
    test::prepareParms(parms, dir / "pics", root, images);
    parms.videoExtCount = 1;
    parms.videoExts = videos.pointers.data();
    parms.options.videoSkipFactor = 1;
    parms.options.append = run;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int n = orlix_collect(parms);
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    ASSERT_GT(n, 0);

    const std::string db = root + "/cgi-bin/db/";
    const FileNameTable files((db + "files.bdb").c_str(), 1, 1);
    const SegmentTable shots((db + "shots.bdb").c_str(), 1, 1);
    ASSERT_EQ(files.length(), n);
    ASSERT_EQ(shots.length(), n);
    std::map<std::string, int> framesOf;
    int pictures = 0;
    for (int k = 0; k < n; ++k) {
      EXPECT_EQ(files.idAt(k), k);
      EXPECT_EQ(shots.idAt(k), k);
      const fs::path file = files.stringAt(k);
      const std::string video = shots.stringAt(k);
      if (file.string().find("/docs/keyframes/") != std::string::npos) {
        // The frame's folder is named after its video.
        EXPECT_EQ(fs::path(video).filename(), file.parent_path().filename()) << k;
        ++framesOf[video];
      } else {
        EXPECT_EQ(video, "") << file;
        ++pictures;
      }
    }
    EXPECT_EQ(pictures, run + 1);
    ASSERT_EQ(framesOf.size(), static_cast<size_t>(run + 1));
    for (int r = 0; r <= run; ++r) {
      const std::string video = runFolders[r] + "/clip" + std::to_string(r) + ".avi";
      EXPECT_GE(framesOf[video], 2) << video;
    }
  }
}

}  // namespace
}  // namespace orlix

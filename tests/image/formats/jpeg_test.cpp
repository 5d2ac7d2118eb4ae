// JPEG reading and writing, checked against libjpeg-turbo's own djpeg and
// cjpeg: the reader's pixels equal djpeg's for every kind of file cjpeg makes,
// djpeg decodes every file the writer makes, and the writer's quantisation
// settings are read back from the file's marker segments. The row reader
// gives the reader's rows and fails where it fails.
#include "image/formats/jpeg.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "image/color_image.h"
#include "image/gray_image.h"
#include "image/image.h"
#include "image/lut_image.h"
#include "tests/image/formats/format_fixtures.h"

namespace orlix {
namespace {

using namespace format_test;

// The Netpbm text of a picture, for cjpeg's input.
std::string netpbmOf(const BaseImage& image) {
  const bool gray = image.kind() == kKindGray;
  return std::string(gray ? "P5\n" : "P6\n") + std::to_string(image.width()) + " " +
         std::to_string(image.height()) + "\n255\n" + interleaved(image);
}

// The quantisation tables and the tables the frame's components use, as the
// marker segments before the first scan give them.
struct JpegTables {
  std::map<int, std::vector<int>> tables;  // table number -> 64 values
  std::vector<int> componentTables;
  bool adobeRgb = false;  // an Adobe segment saying "no colour transform"
};

JpegTables parseTables(const std::string& jpeg) {
  JpegTables out;
  auto byte = [&](size_t i) { return static_cast<uint8_t>(jpeg[i]); };
  size_t at = 2;
  while (at + 4 <= jpeg.size() && byte(at) == 0xFF) {
    const int marker = byte(at + 1);
    const size_t length = (byte(at + 2) << 8) | byte(at + 3);
    const size_t body = at + 4;
    if (marker == 0xDA) break;  // start of scan
    if (marker == 0xDB) {
      for (size_t p = body; p < at + 2 + length;) {
        const int precision = byte(p) >> 4;
        const int id = byte(p) & 15;
        ++p;
        std::vector<int> values;
        for (int i = 0; i < 64; ++i) {
          values.push_back(precision ? (byte(p) << 8) | byte(p + 1) : byte(p));
          p += precision ? 2 : 1;
        }
        out.tables[id] = values;
      }
    } else if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
      const int components = byte(body + 5);
      for (int c = 0; c < components; ++c)
        out.componentTables.push_back(byte(body + 6 + 3 * c + 2));
    } else if (marker == 0xEE && length >= 12 && jpeg.compare(body, 5, "Adobe") == 0) {
      out.adobeRgb = byte(body + 11) == 0;
    }
    at += 2 + length;
  }
  return out;
}

class JpegFiles : public testing::Test {
 protected:
  // A JPEG made by cjpeg from the picture with the given options.
  std::string cjpeg(const BaseImage& image, const std::vector<std::string>& options,
                    const std::string& name) {
    const std::string source = dir_.file(name + ".pnm");
    const std::string target = dir_.file(name + ".jpg");
    writeFile(source, netpbmOf(image));
    std::vector<std::string> args = {"/usr/bin/cjpeg"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"-outfile", target, source});
    EXPECT_TRUE(peerSucceeds(args)) << name;
    return target;
  }

  std::unique_ptr<BaseImage> readJpegFile(const std::string& path) {
    File file = openFile(path, "rb");
    return JpegReader().read(file.get());
  }

  int writeJpegFile(const std::string& path, const BaseImage& image, int quality, int extra) {
    File file = openFile(path, "wb");
    return JpegWriter().write(&image, file.get(), quality, extra);
  }

  ScratchFolder dir_;
};

// A file cjpeg makes of a picture with the given options.
struct CjpegCase {
  const char* name;
  const BaseImage* image;
  std::vector<std::string> options;
};

TEST_F(JpegFiles, PixelsEqualDjpegForEveryKindOfFile) {
  const auto color = patternColor(97, 61);  // not a whole number of blocks
  const auto gray = patternGray(83, 45);
  const CjpegCase cases[] = {
      {"baseline420", color.get(), {"-quality", "85"}},
      {"sampled444", color.get(), {"-sample", "1x1"}},
      {"sampled422", color.get(), {"-sample", "2x1"}},
      {"progressive", color.get(), {"-progressive"}},
      {"restarts", color.get(), {"-restart", "1", "-quality", "60"}},
      {"optimized", color.get(), {"-optimize", "-quality", "98"}},
      {"arithmetic", color.get(), {"-arithmetic"}},
      {"gray", gray.get(), {}},
      {"grayProgressive", gray.get(), {"-progressive", "-quality", "30"}},
      {"colorToGray", color.get(), {"-grayscale"}},
  };
  for (const CjpegCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = cjpeg(*c.image, c.options, c.name);
    const Netpbm peer = parseNetpbm(peerOutput({"/usr/bin/djpeg", "-pnm", path}));
    ASSERT_NE(peer.channels, 0);
    const auto ours = readJpegFile(path);
    ASSERT_NE(ours, nullptr);
    EXPECT_EQ(ours->kind(), peer.channels == 1 ? kKindGray : kKindColor);
    EXPECT_EQ(ours->width(), peer.width);
    EXPECT_EQ(ours->height(), peer.height);
    EXPECT_TRUE(interleaved(*ours) == peer.samples);
  }
}

TEST_F(JpegFiles, DjpegDecodesWhatTheWriterMakesAndOurReaderAgrees) {
  const auto color = patternColor(131, 77);
  const auto gray = patternGray(64, 40);
  const LutImage palette(*color);  // written as colour
  struct Case {
    const char* name;
    const BaseImage* image;
    int quality;
    int extra;
    int channels;
  };
  const Case cases[] = {
      {"color", color.get(), -1, 0, 3},    {"gray", gray.get(), 75, 0, 1},
      {"palette", &palette, 90, 0, 3},     {"colorFlat", color.get(), 50, 1, 3},
      {"grayFlat", gray.get(), 100, 1, 1}, {"colorLow", color.get(), 5, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.file(std::string(c.name) + ".jpg");
    ASSERT_EQ(writeJpegFile(path, *c.image, c.quality, c.extra), 1);
    const Netpbm peer = parseNetpbm(peerOutput({"/usr/bin/djpeg", "-pnm", path}));
    ASSERT_EQ(peer.channels, c.channels);
    EXPECT_EQ(peer.width, c.image->width());
    EXPECT_EQ(peer.height, c.image->height());
    const auto ours = readJpegFile(path);
    ASSERT_NE(ours, nullptr);
    EXPECT_TRUE(interleaved(*ours) == peer.samples);
  }
}

TEST_F(JpegFiles, WrittenPicturesStayCloseToTheOriginal) {
  // Smooth ramps, one direction per channel: swapped or shifted channels
  // would show at once.
  ColorImage color(120, 80);
  for (int y = 0; y < 80; ++y) {
    for (int x = 0; x < 120; ++x) {
      *color.plane(0).pixel(x, y) = static_cast<uint8_t>(x * 2);
      *color.plane(1).pixel(x, y) = static_cast<uint8_t>(y * 3);
      *color.plane(2).pixel(x, y) = static_cast<uint8_t>(255 - x - y);
    }
  }
  const std::string path = dir_.file("close.jpg");
  ASSERT_EQ(writeJpegFile(path, color, 95, 0), 1);
  const auto back = readJpegFile(path);
  ASSERT_NE(back, nullptr);
  EXPECT_GT(back->psnr(color), 38.0f);
}

// The writer's colour rows (interleaved sixteen pixels at a time where the
// processor allows) make the very file cjpeg makes with the same settings,
// for widths that leave every remainder after the groups of sixteen.
TEST_F(JpegFiles, ColourFilesEqualCjpegsByteForByte) {
  for (const int width : {1, 15, 16, 17, 31, 48, 131}) {
    SCOPED_TRACE(width);
    const auto color = patternColor(width, 19);
    const std::string path = dir_.file("same" + std::to_string(width) + ".jpg");
    ASSERT_EQ(writeJpegFile(path, *color, 90, 0), 1);
    const std::string peer =
        cjpeg(*color, {"-quality", "90", "-optimize", "-dct", "float"}, "peer" + std::to_string(width));
    EXPECT_TRUE(readFile(path) == readFile(peer));
  }
  // Noise compresses badly: a file larger than the writer's first 64 KB
  // block, gathered over its growths, and written twice by one thread.
  ColorImage noise(400, 300);
  uint32_t state = 1;
  for (int k = 0; k < 3; ++k) {
    for (int i = 0; i < noise.size(); ++i) {
      state = state * 1103515245u + 12345u;
      noise.plane(k).data()[i] = static_cast<uint8_t>(state >> 23);
    }
  }
  const std::string peer = cjpeg(noise, {"-quality", "95", "-optimize", "-dct", "float"}, "peerNoise");
  for (int round = 0; round < 2; ++round) {
    const std::string path = dir_.file("noise" + std::to_string(round) + ".jpg");
    ASSERT_EQ(writeJpegFile(path, noise, 95, 0), 1);
    const std::string ours = readFile(path);
    EXPECT_GT(ours.size(), size_t{1} << 16);
    EXPECT_TRUE(ours == readFile(peer)) << round;
  }
}

TEST_F(JpegFiles, QualityBelowOneMeansNinety) {
  const auto color = patternColor(64, 48);
  std::string files[3];
  const int qualities[3] = {-1, 0, 90};
  for (int i = 0; i < 3; ++i) {
    const std::string path = dir_.file("q" + std::to_string(i) + ".jpg");
    ASSERT_EQ(writeJpegFile(path, *color, qualities[i], 0), 1);
    files[i] = readFile(path);
  }
  EXPECT_EQ(files[0], files[2]);
  EXPECT_EQ(files[1], files[2]);
  // Quality 90 scales the standard luminance table's first entry 16 to 3.
  EXPECT_EQ(parseTables(files[2]).tables.at(0)[0], 3);
}

TEST_F(JpegFiles, ExtraQuantisesEveryComponentWithTheFlatTable) {
  const auto color = patternColor(40, 24);
  const auto gray = patternGray(40, 24);
  struct Case {
    const BaseImage* image;
    int quality;
    int expected;  // every entry of table 2
  };
  // Scale 5000 / 25 = 200 gives 32; 200 - 2 x 75 = 50 gives 8; quality 100
  // and above give scale 0, which the library raises to 1.
  const Case cases[] = {{color.get(), 25, 32},
                        {color.get(), 75, 8},
                        {color.get(), 150, 1},
                        {gray.get(), 100, 1},
                        {gray.get(), 50, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quality);
    const std::string path = dir_.file("flat.jpg");
    ASSERT_EQ(writeJpegFile(path, *c.image, c.quality, 1), 1);
    const JpegTables tables = parseTables(readFile(path));
    ASSERT_EQ(tables.tables.count(2), 1u);
    EXPECT_EQ(tables.tables.at(2), std::vector<int>(64, c.expected));
    EXPECT_EQ(tables.componentTables, std::vector<int>(c.image->kind() == kKindColor ? 3 : 1, 2));
    EXPECT_EQ(tables.adobeRgb, c.image->kind() == kKindColor);
  }
}

TEST_F(JpegFiles, CmykFilesAreRefused) {
  const auto color = patternColor(32, 32);
  const std::string source = dir_.file("cmyk.ppm");
  const std::string target = dir_.file("cmyk.jpg");
  writeFile(source, netpbmOf(*color));
  ASSERT_TRUE(peerSucceeds({"/usr/bin/convert", source, "-colorspace", "CMYK", target}));
  ASSERT_EQ(imageTypeOfFile(target.c_str()), kFileTypeJpeg);
  EXPECT_EQ(readJpegFile(target), nullptr);
}

TEST_F(JpegFiles, ReadSizeReadsTheHeaderOnly) {
  const std::string path = cjpeg(*patternColor(97, 61), {}, "size");
  int width = 0;
  int height = 0;
  EXPECT_EQ(JpegReader().readFileSize(path.c_str(), width, height), 1);
  EXPECT_EQ(width, 97);
  EXPECT_EQ(height, 61);
  // The header is enough, so a file cut after it still tells its size.
  const std::string cut = dir_.file("cut.jpg");
  writeFile(cut, readFile(path).substr(0, 700));
  width = height = 0;
  EXPECT_EQ(JpegReader().readFileSize(cut.c_str(), width, height), 1);
  EXPECT_EQ(width, 97);
  const std::string junk = dir_.file("junk.jpg");
  writeFile(junk, "\xFF\xD8 not a jpeg");
  EXPECT_EQ(JpegReader().readFileSize(junk.c_str(), width, height), 0);
}

TEST(JpegScale, TheSmallestScaleThatStillCoversTheBounds) {
  struct Case {
    int width, height, minWidth, minHeight;
    int denominator, scaledWidth, scaledHeight;
  };
  const Case cases[] = {
      {4000, 3000, 480, 360, 8, 500, 375},     // a 480-pixel display picture of a 12-MP photo
      {4000, 3000, 720, 540, 4, 1000, 750},
      {4000, 3000, 1140, 855, 2, 2000, 1500},
      {4000, 3000, 2280, 1710, 1, 4000, 3000},  // no scale keeps it large enough
      {3000, 4000, 360, 480, 8, 375, 500},     // upright
      {2048, 1536, 480, 360, 4, 512, 384},
      {4000, 100, 320, 8, 8, 500, 13},         // a strip: both sides count
      {4000, 100, 320, 16, 4, 1000, 25},
      {959, 719, 480, 359, 2, 480, 360},       // sides rounded up as the library does
      {957, 717, 480, 359, 1, 957, 717},
      {4000, 3000, 4000, 3000, 1, 4000, 3000},
      {4000, 3000, 0, 0, 1, 4000, 3000},       // no bound: full size
      {4000, 3000, 480, -1, 1, 4000, 3000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " to " + std::to_string(c.minWidth) +
                 "x" + std::to_string(c.minHeight));
    const int denominator = jpegScaleDenominator(c.width, c.height, c.minWidth, c.minHeight);
    EXPECT_EQ(denominator, c.denominator);
    EXPECT_EQ(jpegScaledSide(c.width, denominator), c.scaledWidth);
    EXPECT_EQ(jpegScaledSide(c.height, denominator), c.scaledHeight);
  }
}

// A read at a smaller scale gives djpeg's pixels at that scale, in the size
// jpegScaledSide tells, through the picture reader and the row reader; the
// row reader still tells the file's size.
TEST_F(JpegFiles, ScaledReadsGiveDjpegsScaledPixels) {
  const auto color = patternColor(203, 157);  // not a whole number of blocks
  const auto gray = patternGray(131, 90);
  const CjpegCase files[] = {
      {"baseline420", color.get(), {"-quality", "85"}},
      {"progressive", color.get(), {"-progressive"}},
      {"sampled444", color.get(), {"-sample", "1x1"}},
      {"gray", gray.get(), {}},
  };
  for (const CjpegCase& file : files) {
    const std::string path = cjpeg(*file.image, file.options, std::string("scaled-") + file.name);
    const std::string bytes = readFile(path);
    const int width = file.image->width();
    const int height = file.image->height();
    for (const int denominator : {1, 2, 4, 8}) {
      SCOPED_TRACE(std::string(file.name) + " at 1/" + std::to_string(denominator));
      // The bounds of the scale: exactly the picture this scale gives.
      const int minWidth = jpegScaledSide(width, denominator);
      const int minHeight = jpegScaledSide(height, denominator);
      ASSERT_EQ(jpegScaleDenominator(width, height, minWidth, minHeight), denominator);
      const Netpbm peer = parseNetpbm(
          peerOutput({"/usr/bin/djpeg", "-scale", "1/" + std::to_string(denominator), "-pnm", path}));
      ASSERT_EQ(peer.width, minWidth);
      ASSERT_EQ(peer.height, minHeight);
      File stream = openFile(path, "rb");
      const auto whole = JpegReader().readAtLeast(stream.get(), minWidth, minHeight);
      ASSERT_NE(whole, nullptr);
      EXPECT_EQ(whole->width(), minWidth);
      EXPECT_EQ(whole->height(), minHeight);
      EXPECT_TRUE(interleaved(*whole) == peer.samples);

      JpegRowReader reader;
      ASSERT_EQ(reader.readHeader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 1);
      EXPECT_EQ(reader.fileWidth(), width);
      EXPECT_EQ(reader.fileHeight(), height);
      EXPECT_EQ(reader.width(), 0);
      EXPECT_EQ(reader.readRows([](int, const uint8_t*) {}), 0);  // not started
      ASSERT_EQ(reader.startAtLeast(minWidth, minHeight), 1);
      EXPECT_EQ(reader.width(), minWidth);
      EXPECT_EQ(reader.height(), minHeight);
      EXPECT_EQ(reader.fileWidth(), width);
      std::string samples;
      const int channels = reader.components();
      const int stride = reader.stride();
      ASSERT_EQ(reader.readRows([&](int, const uint8_t* row) {
        for (int x = 0; x < minWidth; ++x) {
          samples.append(reinterpret_cast<const char*>(row) + static_cast<size_t>(x) * stride, channels);
        }
      }),
                1);
      EXPECT_TRUE(samples == peer.samples);
    }
  }
  // A header that open refuses is refused by readHeader too.
  const std::string junk = "\xFF\xD8 not a jpeg";
  JpegRowReader reader;
  EXPECT_EQ(reader.readHeader(reinterpret_cast<const uint8_t*>(junk.data()), junk.size()), 0);
  EXPECT_EQ(reader.startAtLeast(1, 1), 0);
}

// The end of the first scan's header: where the picture's data starts.
size_t firstScanData(const std::string& jpeg) {
  const size_t sos = jpeg.find("\xFF\xDA");
  if (sos == std::string::npos || sos + 4 > jpeg.size()) return std::string::npos;
  return sos + 2 + ((static_cast<uint8_t>(jpeg[sos + 2]) << 8) | static_cast<uint8_t>(jpeg[sos + 3]));
}

// A file cut short (a photograph copied in part) keeps the rows decoded
// before the cut, the rest filled as the decoder fills it: the same picture
// djpeg gives, with its "Premature end of JPEG file" warning. A file cut
// before its first scan has no picture.
TEST_F(JpegFiles, TruncatedFilesKeepTheirDecodedRows) {
  const auto color = patternColor(160, 120);
  struct Case {
    const char* name;
    std::vector<std::string> options;
  };
  const Case cases[] = {{"baseline", {}}, {"progressive", {"-progressive"}}, {"gray", {"-grayscale"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string whole = readFile(cjpeg(*color, c.options, c.name));
    const size_t scan = firstScanData(whole);
    ASSERT_NE(scan, std::string::npos);
    for (const size_t keep : {whole.size() / 3, whole.size() * 2 / 3, whole.size() - 2, whole.size() - 1}) {
      SCOPED_TRACE(keep);
      ASSERT_GT(keep, scan + 64);
      const std::string path = dir_.file("part.jpg");
      writeFile(path, whole.substr(0, keep));
      std::string warning;
      const int status = test::runPeer({"/usr/bin/djpeg", "-pnm", "-outfile", dir_.file("part.pnm"), path}, &warning,
                                       {}, OutputCapture::kStdoutAndStderr);
      // djpeg ends with status 2 after a warning.
      EXPECT_TRUE(status == 0 || status == 2) << status;
      if (keep < whole.size() - 2) {
        EXPECT_NE(warning.find("Premature end of JPEG file"), std::string::npos);
      }
      const Netpbm peer = parseNetpbm(readFile(dir_.file("part.pnm")));
      ASSERT_NE(peer.channels, 0);
      const auto ours = readJpegFile(path);
      ASSERT_NE(ours, nullptr);
      EXPECT_EQ(ours->width(), 160);
      EXPECT_EQ(ours->height(), 120);
      EXPECT_TRUE(interleaved(*ours) == peer.samples);
    }
    // Cut inside the header, or before any of the scan's data: refused.
    for (const size_t keep : {size_t{2}, size_t{20}, whole.find("\xFF\xDA"), scan - 1, scan}) {
      SCOPED_TRACE(keep);
      const std::string path = dir_.file("header.jpg");
      writeFile(path, whole.substr(0, keep));
      EXPECT_EQ(readJpegFile(path), nullptr);
    }
    // Bytes after the end marker do not matter.
    const std::string path = dir_.file("tail.jpg");
    writeFile(path, whole + "trailing bytes");
    const auto image = readJpegFile(path);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width(), 160);
  }
}

// A picture wider than its data: the data runs out inside the first row of
// blocks, so no row can be shown and the file is refused.
TEST_F(JpegFiles, DataEndingInsideTheFirstRowOfBlocksIsRefused) {
  const auto color = patternColor(1600, 64);
  const std::string whole = readFile(cjpeg(*color, {}, "wide"));
  const size_t scan = firstScanData(whole);
  ASSERT_NE(scan, std::string::npos);
  // The first row of blocks (16 rows of 1600 pixels) takes far more than 40 bytes.
  const std::string path = dir_.file("firstRow.jpg");
  writeFile(path, whole.substr(0, scan + 40));
  EXPECT_EQ(readJpegFile(path), nullptr);
  writeFile(path, whole.substr(0, scan + 40) + "\xFF\xD9");
  EXPECT_EQ(readJpegFile(path), nullptr);
}

TEST_F(JpegFiles, RowReaderGivesTheReadersRowsAndFailures) {
  const auto color = patternColor(97, 61);
  const auto gray = patternGray(83, 45);
  const std::string baseline = readFile(cjpeg(*color, {"-quality", "85"}, "rowsBaseline"));
  const std::string progressive = readFile(cjpeg(*color, {"-progressive"}, "rowsProgressive"));
  struct Case {
    const char* name;
    std::string bytes;
  };
  std::vector<Case> cases = {
      {"baseline", baseline},
      {"progressive", progressive},
      {"sampled444", readFile(cjpeg(*color, {"-sample", "1x1"}, "rowsSampled"))},
      {"arithmetic", readFile(cjpeg(*color, {"-arithmetic"}, "rowsArithmetic"))},
      {"gray", readFile(cjpeg(*gray, {}, "rowsGray"))},
      {"cut inside the first row of blocks", baseline.substr(0, baseline.size() / 3)},
      {"rows kept: cut after two thirds", baseline.substr(0, baseline.size() * 2 / 3)},
      {"rows kept: cut before the end marker", baseline.substr(0, baseline.size() - 2)},
      {"rows kept: progressive cut before the end marker", progressive.substr(0, progressive.size() - 2)},
      {"header only", baseline.substr(0, 400)},
      {"junk", "\xFF\xD8 not a jpeg"},
  };
  const std::string cmyk = dir_.file("rowsCmyk.jpg");
  writeFile(dir_.file("rowsCmyk.ppm"), netpbmOf(*color));
  ASSERT_TRUE(peerSucceeds({"/usr/bin/convert", dir_.file("rowsCmyk.ppm"), "-colorspace", "CMYK", cmyk}));
  cases.push_back({"cmyk", readFile(cmyk)});
  for (const bool fromMemory : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (fromMemory ? " from memory" : " from a stream"));
      const std::string path = dir_.file("rows.jpg");
      writeFile(path, c.bytes);
      const auto whole = readJpegFile(path);
      File file = openFile(path, "rb");
      JpegRowReader reader;
      const int opened = fromMemory ? reader.open(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size())
                                    : reader.open(file.get());
      std::string samples;
      int rows = 0;
      bool inOrder = true;
      const int width = reader.width();
      const int height = reader.height();
      const int channels = reader.components();
      const int stride = reader.stride();
      const int decoded = opened != 0 ? reader.readRows([&](int y, const uint8_t* row) {
        inOrder = inOrder && y == rows++;
        for (int x = 0; x < width; ++x) {
          samples.append(reinterpret_cast<const char*>(row) + static_cast<size_t>(x) * stride, channels);
        }
      })
                                      : 0;
      ASSERT_EQ(whole != nullptr, decoded == 1);
      const std::string name = c.name;
      if (name.rfind("rows kept", 0) == 0) {
        EXPECT_EQ(decoded, 1);
      } else if (name.rfind("cut inside", 0) == 0) {
        EXPECT_EQ(decoded, 0);
      }
      if (whole == nullptr) continue;
      EXPECT_EQ(channels, whole->kind() == kKindGray ? 1 : 3);
      EXPECT_EQ(width, whole->width());
      EXPECT_EQ(height, whole->height());
      EXPECT_EQ(reader.width(), 0);  // the stream is done with
      EXPECT_EQ(rows, whole->height());
      EXPECT_TRUE(inOrder);
      EXPECT_TRUE(samples == interleaved(*whole));
      // A stream is read once.
      EXPECT_EQ(reader.readRows([](int, const uint8_t*) {}), 0);
    }
  }
  JpegRowReader none;
  EXPECT_EQ(none.open(nullptr), 0);
  EXPECT_EQ(none.open(nullptr, 10), 0);
  EXPECT_EQ(none.width(), 0);
  EXPECT_EQ(none.readRows([](int, const uint8_t*) {}), 0);
}

TEST_F(JpegFiles, WriterRefusesWhatItCannotWrite) {
  const std::string path = dir_.file("none.jpg");
  File file = openFile(path, "wb");
  const GrayImage empty;
  EXPECT_EQ(JpegWriter().write(nullptr, file.get(), 90, 0), 0);
  EXPECT_EQ(JpegWriter().write(&empty, file.get(), 90, 0), 0);
  EXPECT_EQ(JpegWriter().write(patternGray(8, 8).get(), nullptr, 90, 0), 0);
  file.reset();
  EXPECT_EQ(readFile(path), "");
}

TEST_F(JpegFiles, AFullDiskIsAFailedWrite) {
  File full(std::fopen("/dev/full", "wb"));
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(JpegWriter().write(patternColor(64, 64).get(), full.get(), 90, 0), 0);
  // The same through a path, whose stream hands the file over unbuffered.
  EXPECT_EQ(Image(patternColor(64, 64)).write("/dev/full", kFileTypeJpeg, 90, 0), 0);
}

// Image::write sends a JPEG file out unbuffered, in one write: the bytes the
// writer gives a buffered stream, for files below and above a stream
// buffer's size.
TEST_F(JpegFiles, WritingToAPathGivesTheWritersBytes) {
  const struct {
    std::string name;
    std::unique_ptr<BaseImage> image;
  } cases[] = {
      {"grey 33x17", patternGray(33, 17)},
      {"colour 96x72", patternColor(96, 72)},
      {"colour 700x500", patternColor(700, 500)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int result = 0;
    const std::string expected = writtenBy(*std::make_unique<JpegWriter>(), *c.image, 85, &result);
    ASSERT_EQ(result, 1);
    const std::string path = dir_.file(c.name + ".jpg");
    EXPECT_EQ(Image(c.image->clone()).write(path.c_str(), kFileTypeJpeg, 85, 0), 1);
    EXPECT_EQ(readFile(path), expected);
  }
  EXPECT_GT(readFile(dir_.file("colour 700x500.jpg")).size(), size_t{BUFSIZ});
}

}  // namespace
}  // namespace orlix

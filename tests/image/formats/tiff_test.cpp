// TIFF reading and writing: the writer's tags as tiffdump prints them, lossless
// round trips, the compressions tiffcp makes (LZW with predictor, PackBits,
// Group 3 and 4), bilevel and palette files, refused variants, and the
// caller's stream left open and usable.
#include "image/formats/tiff.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdint>
#include <string>
#include <vector>

#include "image/color_image.h"
#include "image/gray_image.h"
#include "image/lut_image.h"
#include "tests/image/formats/format_fixtures.h"

namespace orlix {
namespace {

using namespace format_test;

// The line of a tiffdump listing for the tag number, e.g. "Software (305) ASCII (2) 7<kovbel\0>".
std::string tagLine(const std::string& dump, int tag) {
  // The parentheses keep the number from matching inside a value. The type codes in parentheses
  // are small numbers, so they do not clash with the tags asked for here, which start at 256.
  const std::string key = "(" + std::to_string(tag) + ")";
  size_t at = dump.find(key);
  if (at == std::string::npos) return "";
  // For a tag on the first line rfind gives npos, and adding 1 wraps to 0, the start of the text.
  const size_t start = dump.rfind('\n', at) + 1;
  const size_t end = dump.find('\n', at);
  return dump.substr(start, end - start);
}

std::string tagValue(const std::string& dump, int tag) {
  // Takes what stands between the last < and the closing >, which must end the line: "<8 8 8>"
  // gives "8 8 8". A missing tag gives an empty string.
  const std::string line = tagLine(dump, tag);
  const size_t open = line.rfind('<');
  return open == std::string::npos ? "" : line.substr(open + 1, line.size() - open - 2);
}

// A TIFF made with libtiff itself, for the variants the writer never makes.
struct Layout {
  int width;
  int height;
  int bits;
  int samples;
  int photometric;
  int planar = PLANARCONFIG_CONTIG;
  std::vector<uint16_t> colormap = {};  // red, green, blue runs of 1 << bits
};

// The rows come packed and without gaps, and for separate planes one whole plane follows another.
// There must be at least planes x height x row size bytes, as the copying below does not check.
bool makeTiff(const std::string& path, const Layout& l, const std::vector<uint8_t>& rows) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (tif == nullptr) return false;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, l.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, l.height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, l.bits);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, l.samples);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, l.photometric);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, l.planar);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  if (!l.colormap.empty()) {
    // libtiff takes the three colour runs through separate pointers and reads 1 << bits values
    // from each, so the map must hold exactly three runs of that length.
    const size_t n = l.colormap.size() / 3;
    TIFFSetField(tif, TIFFTAG_COLORMAP, l.colormap.data(), l.colormap.data() + n,
                 l.colormap.data() + 2 * n);
  }
  // Asked for only after the tags are set, since width, depth, samples and planar layout decide
  // it. With separate planes it is the row of a single sample.
  const tmsize_t rowBytes = TIFFScanlineSize(tif);
  bool ok = true;
  const int planes = l.planar == PLANARCONFIG_SEPARATE ? l.samples : 1;
  for (int p = 0; p < planes; ++p) {
    for (int y = 0; y < l.height; ++y) {
      // TIFFWriteScanline takes a pointer to non-const data, so each row is copied out of the
      // const input first.
      std::vector<uint8_t> row(
          rows.begin() + (static_cast<size_t>(p) * l.height + y) * rowBytes,
          rows.begin() + (static_cast<size_t>(p) * l.height + y + 1) * rowBytes);
      // After the first failure the short circuit skips the remaining writes, but the function
      // still gets to TIFFClose.
      ok = ok && TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y),
                                   static_cast<uint16_t>(p)) >= 0;
    }
  }
  // Closing writes the directory with the tags; until then the file is not a complete TIFF.
  TIFFClose(tif);
  return ok;
}

class TiffFiles : public testing::Test {
 protected:
  std::unique_ptr<BaseImage> readTiffFile(const std::string& path) {
    File file = openFile(path, "rb");
    return TiffReader().read(file.get());
  }

  // Gives the writer's result, 1 or 0. The File is gone on return, so tiffdump, tiffcp or a second
  // open can work on the path.
  int writeTiffFile(const std::string& path, const BaseImage& image) {
    File file = openFile(path, "wb");
    return TiffWriter().write(&image, file.get(), -1, 0);
  }

  ScratchFolder dir_;
};

TEST_F(TiffFiles, TiffdumpShowsTheTagsTheWriterSets) {
  const auto gray = patternGray(33, 17);
  const auto color = patternColor(300, 2);
  struct Case {
    const BaseImage* image;
    const char* bits;
    const char* photometric;
    const char* samples;
  };
  // Photometric 1 is grey with black as zero and 2 is RGB. The width of 300 does not fit in a
  // byte, so a truncated size would show.
  const Case cases[] = {{gray.get(), "8", "1", "1"}, {color.get(), "8 8 8", "2", "3"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.photometric);
    const std::string path = dir_.file("tags.tif");
    ASSERT_EQ(writeTiffFile(path, *c.image), 1);
    const std::string dump = peerOutput({"/usr/bin/tiffdump", path});
    EXPECT_EQ(tagValue(dump, 256), std::to_string(c.image->width()));
    EXPECT_EQ(tagValue(dump, 257), std::to_string(c.image->height()));
    EXPECT_EQ(tagValue(dump, 258), c.bits);
    // Compression 1 means none, and the planar configuration checked further down as 1 means that
    // samples are stored pixel by pixel.
    EXPECT_EQ(tagValue(dump, 259), "1");
    EXPECT_EQ(tagValue(dump, 262), c.photometric);
    EXPECT_EQ(tagValue(dump, 277), c.samples);
    EXPECT_EQ(tagValue(dump, 284), "1");
    // tiffdump prints a zero byte as \0, so this also checks that the stored text includes its
    // terminator.
    EXPECT_NE(tagLine(dump, 305).find("<kovbel\\0>"), std::string::npos) << tagLine(dump, 305);
  }
}

TEST_F(TiffFiles, GreyAndColourRoundTripLosslessly) {
  const auto gray = patternGray(41, 23);
  const auto color = patternColor(41, 23);
  for (const BaseImage* image :
       {static_cast<const BaseImage*>(gray.get()), static_cast<const BaseImage*>(color.get())}) {
    SCOPED_TRACE(image->kind());
    const std::string path = dir_.file("round.tif");
    ASSERT_EQ(writeTiffFile(path, *image), 1);
    const auto back = readTiffFile(path);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->kind(), image->kind());
    EXPECT_TRUE(samePixels(*back, *image));
    int width = 0;
    int height = 0;
    // This call takes a path and opens the file itself, unlike readSize, which works on a stream.
    EXPECT_EQ(TiffReader().readFileSize(path.c_str(), width, height), 1);
    EXPECT_EQ(width, 41);
    EXPECT_EQ(height, 23);
  }
}

TEST_F(TiffFiles, CompressedCopiesMadeByTiffcpReadTheSame) {
  const auto gray = patternGray(57, 29);
  const auto color = patternColor(57, 29);
  const std::string grayPath = dir_.file("gray.tif");
  const std::string colorPath = dir_.file("color.tif");
  ASSERT_EQ(writeTiffFile(grayPath, *gray), 1);
  ASSERT_EQ(writeTiffFile(colorPath, *color), 1);
  struct Case {
    const char* compression;
    const char* number;  // the Compression tag tiffdump shows
  };
  // The :2 suffix asks for the horizontal predictor, which stores differences between neighbouring
  // pixels. Undoing the compression without undoing the predictor would give wrong samples, hence
  // LZW both with and without it.
  const Case cases[] = {{"lzw:2", "5"}, {"lzw", "5"}, {"packbits", "32773"}, {"zip:2", "8"}};
  const std::vector<std::pair<std::string, const BaseImage*>> sources = {{grayPath, gray.get()},
                                                                         {colorPath, color.get()}};
  for (const Case& c : cases) {
    for (const auto& [source, image] : sources) {
      SCOPED_TRACE(std::string(c.compression) + " " + source);
      const std::string copy = dir_.file("copy.tif");
      ASSERT_TRUE(peerSucceeds({"/usr/bin/tiffcp", "-c", c.compression, source, copy}));
      const std::string dump = peerOutput({"/usr/bin/tiffdump", copy});
      // Makes sure tiffcp really recompressed the copy; an uncompressed one would read back just
      // as well and test nothing.
      ASSERT_EQ(tagValue(dump, 259), c.number);
      if (std::string(c.compression).find(":2") != std::string::npos) {
        EXPECT_EQ(tagValue(dump, 317), "2");  // horizontal predictor
      }
      const auto back = readTiffFile(copy);
      ASSERT_NE(back, nullptr);
      EXPECT_TRUE(samePixels(*back, *image));
    }
  }
}

TEST_F(TiffFiles, BilevelFilesKeepTheirOneBitValues) {
  // A PBM with known bits (1 = black) made into a TIFF by netpbm, then
  // recompressed by tiffcp; white reads as 1 and black as 0 in every form.
  const int width = 37;
  const int height = 11;
  std::string pbm = "P4\n" + std::to_string(width) + " " + std::to_string(height) + "\n";
  std::vector<uint8_t> expected;
  // 37 pixels round up to 5 bytes, which leaves 3 padding bits that must not turn up as pixels.
  const int rowBytes = (width + 7) / 8;
  for (int y = 0; y < height; ++y) {
    std::string row(static_cast<size_t>(rowBytes), '\0');
    for (int x = 0; x < width; ++x) {
      const bool black = ((x * 3 + y * 5) % 7) < 3 || x == y;
      // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1.
      if (black) row[static_cast<size_t>(x / 8)] |= static_cast<char>(0x80 >> (x % 8));
      // PBM marks black with 1 while the reader gives 0 for black, so the expected values are the
      // inverse of the bits just set.
      expected.push_back(black ? 0 : 1);
    }
    pbm += row;
  }
  const std::string source = dir_.file("bits.pbm");
  writeFile(source, pbm);
  struct Case {
    const char* name;
    std::vector<std::string> tiffOptions;  // pnmtotiff
    const char* compression;               // tiffcp, "" for none
    const char* number;
  };
  // Both photometric meanings are covered, as the stored bits are opposite while the pixels read
  // must be the same. The g3 and g4 options are the fax codings, with g3:2d also coding rows
  // against the row above.
  const Case cases[] = {
      {"whiteIsZero", {"-miniswhite"}, "", "1"},
      {"blackIsZero", {"-minisblack"}, "", "1"},
      {"group3", {"-miniswhite"}, "g3", "3"},
      {"group3TwoD", {"-miniswhite"}, "g3:2d", "3"},
      {"group4", {"-miniswhite"}, "g4", "4"},
      {"group4BlackIsZero", {"-minisblack"}, "g4", "4"},
      {"packbits", {"-minisblack"}, "packbits", "32773"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"/usr/bin/pnmtotiff"};
    args.insert(args.end(), c.tiffOptions.begin(), c.tiffOptions.end());
    args.push_back(source);
    const std::string plain = dir_.file("plain.tif");
    writeFile(plain, peerOutput(args));
    std::string path = plain;
    // An empty compression leaves the file as pnmtotiff made it.
    if (*c.compression != '\0') {
      path = dir_.file("compressed.tif");
      ASSERT_TRUE(peerSucceeds({"/usr/bin/tiffcp", "-c", c.compression, plain, path}));
    }
    const std::string dump = peerOutput({"/usr/bin/tiffdump", path});
    ASSERT_EQ(tagValue(dump, 258), "1");
    ASSERT_EQ(tagValue(dump, 259), c.number);
    const auto image = readTiffFile(path);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->kind(), kKindGray);
    ASSERT_EQ(image->width(), width);
    // The values stay 0 and 1 and are not stretched to 0 and 255, unlike 1-bit grey in the PNG
    // reader.
    EXPECT_TRUE(std::vector<uint8_t>(image->constData(), image->constData() + image->size()) ==
                expected);
  }
}

TEST_F(TiffFiles, PaletteFilesReadAsColour) {
  // Entries 0 .. 3 of a 2-bit palette; the rest of the map stays black.
  const uint8_t colours[4][3] = {{0, 0, 0}, {255, 0, 128}, {12, 200, 7}, {255, 255, 255}};
  std::vector<uint8_t> rows;
  const int width = 10;
  const int height = 3;
  std::vector<uint8_t> indices;
  for (int y = 0; y < height; ++y) {
    // Ten 2-bit indices take 20 bits, so each row has 3 bytes with the last 4 bits unused.
    uint8_t packed[3] = {0, 0, 0};
    for (int x = 0; x < width; ++x) {
      const int v = (x + y) % 4;
      indices.push_back(static_cast<uint8_t>(v));
      // Four indices share a byte, the first in the top bits: x = 5 in row 0 has index 1, is
      // shifted by 4 and sets 0x10 in byte 1.
      packed[x / 4] |= static_cast<uint8_t>(v << (6 - 2 * (x % 4)));
    }
    rows.insert(rows.end(), packed, packed + 3);
  }
  struct Case {
    const char* name;
    int scale;  // how each 8-bit colour is stored in the 16-bit map
  };
  // Most writers scale to 16 bits (x 257); some store the byte as it is.
  for (const Case c : {Case{"sixteenBit", 257}, Case{"eightBit", 1}}) {
    SCOPED_TRACE(c.name);
    Layout layout{width, height, 2, 1, PHOTOMETRIC_PALETTE};
    layout.colormap.assign(12, 0);
    // The map holds all reds, then all greens, then all blues. The green of entry 2 stands at 1 *
    // 4 + 2 = 6, as 200 * 257 = 51400 or as plain 200, and both must read as 200.
    for (int i = 0; i < 4; ++i) {
      for (int k = 0; k < 3; ++k)
        layout.colormap[static_cast<size_t>(k * 4 + i)] =
            static_cast<uint16_t>(colours[i][k] * c.scale);
    }
    const std::string path = dir_.file("palette.tif");
    ASSERT_TRUE(makeTiff(path, layout, rows));
    const auto image = readTiffFile(path);
    ASSERT_NE(image, nullptr);
    // A palette TIFF comes back as a colour image and not as a LutImage, so the planes are
    // compared and not the indices.
    ASSERT_EQ(image->kind(), kKindColor);
    const auto& color = static_cast<const ColorImage&>(*image);
    for (int i = 0; i < image->size(); ++i) {
      for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(color.plane(k).constData()[i], colours[indices[static_cast<size_t>(i)]][k]) << i;
      }
    }
  }
}

TEST_F(TiffFiles, ValuesBelowEightBitsAreNotRescaled) {
  // 4-bit grey and 2-bit RGB with a fourth (extra) sample per pixel.
  const std::string grayPath = dir_.file("gray4.tif");
  // Two 4-bit values per byte, high half first: 0x0F and 0x70 hold 0, 15 and 7, and the final half
  // byte is padding.
  ASSERT_TRUE(makeTiff(grayPath, {3, 1, 4, 1, PHOTOMETRIC_MINISBLACK}, {0x0F, 0x70}));
  const auto gray = readTiffFile(grayPath);
  ASSERT_NE(gray, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(gray->constData(), gray->constData() + 3),
            (std::vector<uint8_t>{0, 15, 7}));

  const std::string whitePath = dir_.file("white4.tif");
  // The same bytes with white as zero are inverted within their own 4 bits, 15 - v, which gives
  // 15, 0 and 8; inverting against 255 would give 255, 240 and 248.
  ASSERT_TRUE(makeTiff(whitePath, {3, 1, 4, 1, PHOTOMETRIC_MINISWHITE}, {0x0F, 0x70}));
  const auto white = readTiffFile(whitePath);
  ASSERT_NE(white, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(white->constData(), white->constData() + 3),
            (std::vector<uint8_t>{15, 0, 8}));

  // Two pixels of (r, g, b, extra) at 2 bits: (3, 2, 1, 0) and (0, 1, 2, 3).
  const std::string rgbPath = dir_.file("rgb2.tif");
  Layout rgb{2, 1, 2, 4, PHOTOMETRIC_RGB};
  // Each pixel is one byte of four 2-bit samples: 0xE4 is 11 10 01 00 and 0x1B is 00 01 10 11. The
  // fourth sample is skipped and must not shift the next pixel.
  ASSERT_TRUE(makeTiff(rgbPath, rgb, {0xE4, 0x1B}));
  const auto color = readTiffFile(rgbPath);
  ASSERT_NE(color, nullptr);
  ASSERT_EQ(color->kind(), kKindColor);
  const auto& c = static_cast<const ColorImage&>(*color);
  EXPECT_EQ(c.plane(0).constData()[0], 3);
  EXPECT_EQ(c.plane(1).constData()[0], 2);
  EXPECT_EQ(c.plane(2).constData()[0], 1);
  EXPECT_EQ(c.plane(0).constData()[1], 0);
  EXPECT_EQ(c.plane(1).constData()[1], 1);
  EXPECT_EQ(c.plane(2).constData()[1], 2);
}

TEST_F(TiffFiles, VariantsThatCannotBeHeldAreRefused) {
  struct Case {
    const char* name;
    Layout layout;
    size_t bytes;
  };
  // The byte counts are the full picture for each layout, for instance 4 x 2 pixels of two bytes
  // are 16, as makeTiff copies that many without checking.
  const Case cases[] = {
      {"sixteenBit", {4, 2, 16, 1, PHOTOMETRIC_MINISBLACK}, 16},
      {"separatePlanes", {4, 2, 8, 3, PHOTOMETRIC_RGB, PLANARCONFIG_SEPARATE}, 24},
      {"rgbWithOneSample", {4, 2, 8, 1, PHOTOMETRIC_RGB}, 8},
      {"separated", {4, 2, 8, 4, PHOTOMETRIC_SEPARATED}, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.file("variant.tif");
    // If the file could not be made, the null below would say nothing about the reader.
    ASSERT_TRUE(makeTiff(path, c.layout, std::vector<uint8_t>(c.bytes, 0x55)));
    EXPECT_EQ(readTiffFile(path), nullptr);
  }
}

TEST_F(TiffFiles, PaletteImagesAreRefusedWithoutWriting) {
  const auto color = patternColor(16, 16);
  const LutImage palette(*color);
  const std::string path = dir_.file("palette.tif");
  EXPECT_EQ(writeTiffFile(path, palette), 0);
  // Opening for writing has already created the file, so being empty shows that the refusal came
  // before any header bytes went out.
  EXPECT_EQ(readFile(path), "");
  EXPECT_EQ(TiffWriter().write(nullptr, nullptr, -1, 0), 0);
}

TEST_F(TiffFiles, TheCallersStreamStaysOpenAndUsable) {
  const auto gray = patternGray(20, 20);
  const std::string path = dir_.file("open.tif");
  // A bare FILE pointer, because the test closes the stream itself and checks the result. The w+
  // mode allows writing and reading through the one stream.
  std::FILE* file = std::fopen(path.c_str(), "w+b");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(TiffWriter().write(gray.get(), file, -1, 0), 1);
  // libtiff did not close the descriptor: the stream still reads it.
  EXPECT_NE(fcntl(fileno(file), F_GETFD), -1);
  // A TIFF is read from the stream's position, as it was written there.
  std::rewind(file);
  auto back = TiffReader().read(file);
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(samePixels(*back, *gray));
  int width = 0;
  int height = 0;
  // The read has moved the position, and readSize also starts from wherever the stream stands.
  std::rewind(file);
  EXPECT_EQ(TiffReader().readSize(file, width, height), 1);
  EXPECT_EQ(width, 20);
  // Moves to the end so that the text is appended and does not overwrite the TIFF, and it also
  // allows the switch from reading back to writing.
  EXPECT_EQ(std::fseek(file, 0, SEEK_END), 0);
  EXPECT_EQ(std::fputs("tail", file) >= 0, true);
  // fclose flushes the text and succeeds only if the descriptor is still open, so this would catch
  // a close by libtiff as well.
  EXPECT_EQ(std::fclose(file), 0);
  EXPECT_EQ(readFile(path).substr(readFile(path).size() - 4), "tail");
}

TEST_F(TiffFiles, AFullDiskIsAFailedWrite) {
  // The device opens normally and refuses the data later, so the failure has to come back from the
  // writing itself; 200 x 200 colour pixels are 120,000 sample bytes.
  File full(std::fopen("/dev/full", "wb"));
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(TiffWriter().write(patternColor(200, 200).get(), full.get(), -1, 0), 0);
}

}  // namespace
}  // namespace orlix

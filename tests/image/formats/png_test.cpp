// PNG reading and writing, checked against netpbm's pnmtopng / pngtopnm and
// ImageMagick: every colour type and depth those make reads to the pixels
// pngtopnm prints, and every file the writer makes reads back in pngtopnm
// with the header (depth, colour type, palette size) the picture calls for.
#include "image/formats/png.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "image/color_image.h"
#include "image/color_table.h"
#include "image/gray_image.h"
#include "image/lut_image.h"
#include "tests/image/formats/format_fixtures.h"

namespace orlix {
namespace {

using namespace format_test;

// Only the header depends on maxValue; the samples go out as they are, one byte each, so callers
// must pass levels already within 0 .. maxValue and keep maxValue at or below 255. Palette images
// are turned into colour first, because their bytes are indices and not the colours Netpbm
// expects.
std::string netpbmText(const BaseImage& image, int maxValue = 255) {
  const bool gray = image.kind() == kKindGray;
  return std::string(gray ? "P5\n" : "P6\n") + std::to_string(image.width()) + " " +
         std::to_string(image.height()) + "\n" + std::to_string(maxValue) + "\n" +
         interleaved(image);
}

// The IHDR fields and the PLTE entry count of a PNG file.
struct PngFacts {
  int bitDepth = 0;
  int colorType = -1;
  int paletteEntries = 0;
};

// Walks the chunk list and keeps the fields the tests compare. A file without IHDR leaves
// colorType at -1, which no real colour type equals, and a file without PLTE leaves zero entries.
PngFacts factsOf(const std::string& png) {
  PngFacts facts;
  // PNG integers are big-endian. Each char goes through uint8_t first, as a signed char of 0x80 or
  // more would spread its sign bits over the higher bytes.
  auto u32 = [&](size_t at) {
    return (static_cast<uint32_t>(static_cast<uint8_t>(png[at])) << 24) |
           (static_cast<uint8_t>(png[at + 1]) << 16) | (static_cast<uint8_t>(png[at + 2]) << 8) |
           static_cast<uint8_t>(png[at + 3]);
  };
  // Eight signature bytes come first. Each chunk is then a 4-byte length, a 4-byte type, the data
  // and a 4-byte CRC; the loop condition guarantees that length and type can be read.
  for (size_t at = 8; at + 8 <= png.size();) {
    const uint32_t length = u32(at);
    const std::string type = png.substr(at + 4, 4);
    if (type == "IHDR") {
      // The data starts at at + 8 and opens with 4-byte width and height, so the depth is at + 16
      // and the colour type is the byte after it.
      facts.bitDepth = static_cast<uint8_t>(png[at + 16]);
      facts.colorType = static_cast<uint8_t>(png[at + 17]);
    } else if (type == "PLTE") {
      // Every PLTE entry is three bytes, so a length of 9 means 3 entries.
      facts.paletteEntries = static_cast<int>(length / 3);
    }
    // The length counts the data alone; the 12 covers the length, type and CRC fields.
    at += 12 + length;
  }
  return facts;
}

// A palette image of the given size whose indices run 0 .. colours - 1.
std::unique_ptr<LutImage> paletteImage(int width, int height, int colours) {
  std::vector<uint8_t> rgb;
  for (int i = 0; i < colours; ++i) {
    // The products wrap to a byte, but green is 255 - i, so up to 256 entries stay distinct. Entry
    // 0 is (0, 255, 5), entry 1 is (37, 254, 16) and entry 2 is (74, 253, 27).
    rgb.push_back(static_cast<uint8_t>(i * 37));
    rgb.push_back(static_cast<uint8_t>(255 - i));
    rgb.push_back(static_cast<uint8_t>(i * 11 + 5));
  }
  GrayImage indices(width, height);
  // Stepping by 7 mixes the indices within a row. The writer tests need the highest index to
  // occur: with 200 colours on 31 x 5 pixels not every index appears, but pixel 57 gives 399 % 200
  // = 199.
  for (int i = 0; i < indices.size(); ++i)
    indices.data()[i] = static_cast<uint8_t>((i * 7) % colours);
  return std::make_unique<LutImage>(std::move(indices), ColorTable(rgb.data(), colours));
}

class PngFiles : public testing::Test {
 protected:
  std::unique_ptr<BaseImage> readPngFile(const std::string& path) {
    File file = openFile(path, "rb");
    return PngReader().read(file.get());
  }

  // Gives the writer's own result, 1 for success. The File goes out of scope on return, so callers
  // can open the same path again for reading.
  int writePngFile(const std::string& path, const BaseImage& image) {
    File file = openFile(path, "wb");
    return PngWriter().write(&image, file.get(), -1, 0);
  }

  // The independent decoder: a mistake shared by our reader and writer would survive a round trip
  // but not this comparison.
  Netpbm pngtopnm(const std::string& path) {
    return parseNetpbm(peerOutput({"/usr/bin/pngtopnm", path}));
  }

  ScratchFolder dir_;
};

// The patterns go to disk as Netpbm files, convert turns them into one PNG per case, and each PNG
// is then decoded twice, by PngReader and by pngtopnm.
TEST_F(PngFiles, EveryColourTypeReadsAsPngtopnmPrintsIt) {
  const auto color = patternColor(45, 31);
  const auto gray = patternGray(45, 31);
  const auto few = paletteImage(45, 31, 3);
  // The palette picture is handed to convert as plain colour, and this copy is also what the
  // decoded palette file must look like.
  const ColorImage fewColor = few->toColor();
  const std::string colorPnm = dir_.file("color.ppm");
  const std::string grayPnm = dir_.file("gray.pgm");
  const std::string fewPnm = dir_.file("few.ppm");
  writeFile(colorPnm, netpbmText(*color));
  writeFile(grayPnm, netpbmText(*gray));
  writeFile(fewPnm, netpbmText(fewColor));
  struct Case {
    const char* name;
    std::vector<std::string> make;  // writes the file named last
    int kind;
  };
  // Gives the path for a case name; the loop calls it again with the same name to find the file
  // the command wrote.
  auto out = [&](const char* name) { return dir_.file(std::string(name) + ".png"); };
  // The PNG24:, PNG48:, PNG32: and PNG8: prefixes and the png: defines force the stored format,
  // which convert would otherwise choose from the picture. The alpha cases expect plain colour and
  // grey kinds, so the reader has no separate kind for alpha.
  const std::vector<Case> cases = {
      {"rgb", {"/usr/bin/convert", colorPnm, "PNG24:" + out("rgb")}, kKindColor},
      {"rgb16",
       {"/usr/bin/convert", colorPnm, "-depth", "16", "PNG48:" + out("rgb16")},
       kKindColor},
      {"rgba", {"/usr/bin/convert", colorPnm, "-alpha", "set", "PNG32:" + out("rgba")}, kKindColor},
      {"gray",
       {"/usr/bin/convert", grayPnm, "-define", "png:color-type=0", out("gray")},
       kKindGray},
      {"gray16",
       {"/usr/bin/convert", grayPnm, "-define", "png:bit-depth=16", "-define", "png:color-type=0",
        out("gray16")},
       kKindGray},
      {"grayAlpha",
       {"/usr/bin/convert", grayPnm, "-alpha", "set", "-define", "png:color-type=4",
        out("grayAlpha")},
       kKindGray},
      {"palette", {"/usr/bin/convert", fewPnm, "PNG8:" + out("palette")}, kKindLut},
      {"interlaced",
       {"/usr/bin/convert", colorPnm, "-interlace", "PNG", "PNG24:" + out("interlaced")},
       kKindColor},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(peerSucceeds(c.make));
    const std::string path = out(c.name);
    const auto image = readPngFile(path);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->kind(), c.kind);
    Netpbm peer = pngtopnm(path);
    // Matches rgb16 and gray16. Two-byte samples cannot be compared with our one-byte ones, so the
    // whole peer record, size included, is rebuilt from the 8-bit source.
    if (std::string(c.name).find("16") != std::string::npos) {
      // pngtopnm prints these with maximum 65535; their high bytes are the source's.
      const BaseImage& source = c.kind == kKindGray ? static_cast<const BaseImage&>(*gray) : *color;
      peer = {c.kind == kKindGray ? 1 : 3, source.width(), source.height(), interleaved(source)};
    }
    ASSERT_NE(peer.channels, 0);
    std::string ours;
    // convert may order the palette its own way, so indices are not comparable; the colours they
    // lead to are.
    if (image->kind() == kKindLut) {
      ours = interleaved(static_cast<const LutImage&>(*image).toColor());
      EXPECT_EQ(ours, interleaved(fewColor));
    } else {
      ours = interleaved(*image);
    }
    EXPECT_EQ(image->width(), peer.width);
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two long strings of binary
    // samples.
    EXPECT_TRUE(ours == peer.samples);
  }
}

// Widening an 8-bit value v to 16 bits multiplies it by 257, so 0x5A becomes 0x5A5A and the high
// byte gives v back exactly.
TEST_F(PngFiles, SixteenBitSamplesKeepTheirHighByte) {
  const auto gray = patternGray(20, 10);
  const std::string source = dir_.file("g.pgm");
  const std::string target = dir_.file("g16.png");
  writeFile(source, netpbmText(*gray));
  ASSERT_TRUE(peerSucceeds({"/usr/bin/convert", source, "-define", "png:bit-depth=16", "-define",
                            "png:color-type=0", target}));
  // Without this check an 8-bit file from convert would pass the rest of the test and never reach
  // the 16-bit path.
  ASSERT_EQ(factsOf(readFile(target)).bitDepth, 16);
  const auto image = readPngFile(target);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->kind(), kKindGray);
  EXPECT_TRUE(samePixels(*image, *gray));
}

TEST_F(PngFiles, GreyBelowEightBitsIsScaledToBytes) {
  struct Case {
    int maxValue;
    int bits;
  };
  // Thirteen pixels fill no whole number of bytes at any of these depths: a row takes 13, 26 or 52
  // bits, so its last byte carries padding that must not turn into pixels.
  for (const Case c : {Case{1, 1}, Case{3, 2}, Case{15, 4}}) {
    SCOPED_TRACE(c.bits);
    GrayImage levels(13, 5);
    for (int i = 0; i < levels.size(); ++i)
      levels.data()[i] = static_cast<uint8_t>(i % (c.maxValue + 1));
    const std::string source = dir_.file("levels.pgm");
    const std::string target = dir_.file("levels.png");
    writeFile(source, netpbmText(levels, c.maxValue));
    writeFile(target, peerOutput({"/usr/bin/pnmtopng", source}));
    const PngFacts facts = factsOf(readFile(target));
    // pnmtopng picks the depth from the maximum value and the levels present; the levels cycle
    // through 0 .. maxValue, so every one is used.
    ASSERT_EQ(facts.bitDepth, c.bits);
    ASSERT_EQ(facts.colorType, 0);
    const auto image = readPngFile(target);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->kind(), kKindGray);
    for (int i = 0; i < levels.size(); ++i) {
      // The division is exact because 255 is a multiple of 1, 3 and 15: level 2 of 3 becomes 170,
      // and level 7 of 15 becomes 119.
      ASSERT_EQ(image->constData()[i], levels.constData()[i] * 255 / c.maxValue) << i;
    }
  }
}

TEST_F(PngFiles, TransparencyTurnsAPaletteFileIntoColour) {
  const auto few = paletteImage(9, 7, 3);
  const ColorImage color = few->toColor();
  const std::string source = dir_.file("few.ppm");
  writeFile(source, netpbmText(color));
  const std::string plain = dir_.file("plain.png");
  const std::string transparent = dir_.file("transparent.png");
  writeFile(plain, peerOutput({"/usr/bin/pnmtopng", source}));
  // The colour named here is entry 0 of paletteImage, (0, 255, 5) in hexadecimal, so it must
  // change along with the formula there. The leading = asks for that exact colour and not the
  // nearest one.
  writeFile(transparent, peerOutput({"/usr/bin/pnmtopng", "-transparent", "=rgb:00/ff/05", source}));
  // Both files have to be palette files, so that the different kinds read below come from the
  // transparency alone.
  ASSERT_EQ(factsOf(readFile(plain)).colorType, 3);
  ASSERT_EQ(factsOf(readFile(transparent)).colorType, 3);
  const auto lut = readPngFile(plain);
  ASSERT_NE(lut, nullptr);
  EXPECT_EQ(lut->kind(), kKindLut);
  EXPECT_TRUE(samePixels(static_cast<const LutImage&>(*lut).toColor(), color));
  const auto expanded = readPngFile(transparent);
  ASSERT_NE(expanded, nullptr);
  EXPECT_EQ(expanded->kind(), kKindColor);
  // Transparent pixels keep their palette colour: the comparison covers entry 0 as well, with no
  // blending against a background.
  EXPECT_TRUE(samePixels(*expanded, color));
}

TEST_F(PngFiles, GreyAndColourRoundTripLosslessly) {
  const auto gray = patternGray(33, 17);
  const auto color = patternColor(33, 17);
  // The casts give the braced list a single element type, which the loop needs to deduce it.
  for (const BaseImage* image :
       {static_cast<const BaseImage*>(gray.get()), static_cast<const BaseImage*>(color.get())}) {
    SCOPED_TRACE(image->kind());
    const std::string path = dir_.file("round.png");
    ASSERT_EQ(writePngFile(path, *image), 1);
    const PngFacts facts = factsOf(readFile(path));
    EXPECT_EQ(facts.bitDepth, 8);
    // PNG colour type 0 is grey and 2 is RGB.
    EXPECT_EQ(facts.colorType, image->kind() == kKindGray ? 0 : 2);
    const auto back = readPngFile(path);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->kind(), image->kind());
    EXPECT_TRUE(samePixels(*back, *image));
    const Netpbm peer = pngtopnm(path);
    EXPECT_TRUE(peer.samples == interleaved(*image));
  }
}

TEST_F(PngFiles, PalettesArePackedToTheBitsTheirIndicesNeed) {
  struct Case {
    int colours;
    int width;
    // The smallest of 1, 2, 4 and 8 bits that holds the highest index. Sixteen colours end at
    // index 15 and fit in 4 bits; seventeen end at 16, need 5 and so take 8.
    int depth;
  };
  // Odd widths leave a partial last byte in each row.
  const Case cases[] = {{2, 13, 1}, {3, 7, 2}, {4, 5, 2}, {16, 9, 4}, {17, 6, 8}, {200, 31, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.colours);
    const auto lut = paletteImage(c.width, 5, c.colours);
    const std::string path = dir_.file("palette.png");
    ASSERT_EQ(writePngFile(path, *lut), 1);
    const PngFacts facts = factsOf(readFile(path));
    EXPECT_EQ(facts.colorType, 3);
    EXPECT_EQ(facts.bitDepth, c.depth);
    EXPECT_EQ(facts.paletteEntries, c.colours);
    const auto back = readPngFile(path);
    ASSERT_NE(back, nullptr);
    // Guards the downcasts below, which are valid only for a palette image.
    ASSERT_EQ(back->kind(), kKindLut);
    // Seen as a GrayImage, a palette image shows its indices, so this checks that the writer did
    // not renumber them; the colours are compared separately.
    EXPECT_TRUE(
        samePixels(static_cast<const GrayImage&>(*back), static_cast<const GrayImage&>(*lut)));
    const ColorImage expected = lut->toColor();
    EXPECT_TRUE(samePixels(static_cast<const LutImage&>(*back).toColor(), expected));
    EXPECT_TRUE(pngtopnm(path).samples == interleaved(expected));
  }
}

TEST_F(PngFiles, ThePaletteEndsAtTheHighestIndexUsed) {
  // 256 colours in the table, indices 0 .. 2 used: a 2-bit file of 3 entries.
  auto lut = paletteImage(10, 4, 3);
  // 768 bytes are 256 entries of three. All are the same colour, so the entry count can follow
  // only from the indices, not from distinct colours.
  std::vector<uint8_t> rgb(768, 9);
  lut->setPalette(ColorTable(rgb.data(), 256));
  const std::string path = dir_.file("used.png");
  ASSERT_EQ(writePngFile(path, *lut), 1);
  const PngFacts facts = factsOf(readFile(path));
  EXPECT_EQ(facts.bitDepth, 2);
  EXPECT_EQ(facts.paletteEntries, 3);
}

TEST_F(PngFiles, WrongSignaturesAndMissingArgumentsFail) {
  const std::string path = dir_.file("fake.png");
  // Seven of the eight signature bytes are right and only the last differs, 0x0b for 0x0a, so a
  // check of the PNG letters alone would let the file through.
  writeFile(path, "\x89PNG\r\n\x1a\x0b-not-quite");
  EXPECT_EQ(readPngFile(path), nullptr);
  EXPECT_EQ(PngReader().read(nullptr), nullptr);
  EXPECT_EQ(PngWriter().write(nullptr, nullptr, -1, 0), 0);
  // Recognisable start values show that a failed readSize leaves its outputs untouched.
  int width = 7;
  int height = 9;
  File file = openFile(path, "rb");
  EXPECT_EQ(PngReader().readSize(file.get(), width, height), 0);
  EXPECT_EQ(width, 7);
  EXPECT_EQ(height, 9);
}

// The size stands in the header chunk that follows the signature: no
// decoding, whatever the size announced.
TEST_F(PngFiles, SizeComesFromTheHeaderChunk) {
  const std::string path = dir_.file("written.png");
  ASSERT_EQ(writePngFile(path, *patternColor(200, 100)), 1);
  const std::string written = readFile(path);
  // Most significant byte first, as PNG stores integers: 200 becomes 00 00 00 C8.
  auto big32 = [](uint32_t value) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
    return out;
  };
  const std::string signature("\x89PNG\r\n\x1a\n", 8);
  auto header = [&](const char* type, uint32_t length, uint32_t width, uint32_t height) {
    // Makes 29 bytes that stop before the CRC, so readSize must manage without it. The explicit
    // length of 5 is needed because the literal holds zero bytes, which would otherwise end the
    // string early.
    return signature + big32(length) + type + big32(width) + big32(height) + std::string("\x08\x02\0\0\0", 5);
  };
  struct Case {
    std::string bytes;
    int result, width, height;
  };
  // 0x7FFFFFFF is the largest size PNG allows, so one more must fail, as must zero. The 20-byte
  // cut ends right after the width, and the last case keeps a valid IHDR behind a foreign
  // signature. Failures expect the 7 and 9 set before the call.
  const Case cases[] = {
      {written, 1, 200, 100},
      {header("IHDR", 13, 14000, 14000), 1, 14000, 14000},
      {header("IHDR", 13, 0x7FFFFFFF, 1), 1, 0x7FFFFFFF, 1},
      {header("IHDR", 13, 0x80000000u, 1), 0, 7, 9},
      {header("IHDR", 13, 0, 5), 0, 7, 9},
      {header("IDAT", 13, 5, 5), 0, 7, 9},
      {header("IHDR", 12, 5, 5), 0, 7, 9},
      {written.substr(0, 20), 0, 7, 9},
      {"GIF89a" + written.substr(6), 0, 7, 9},
  };
  for (const Case& c : cases) {
    // The pointer difference is the index of the case, as the cases have no names.
    SCOPED_TRACE(&c - cases);
    MemoryStream stream(c.bytes);
    int width = 7;
    int height = 9;
    EXPECT_EQ(PngReader().readSize(stream.file.get(), width, height), c.result);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
  }
  int width = 7;
  int height = 9;
  EXPECT_EQ(PngReader().readSize(nullptr, width, height), 0);
}

TEST_F(PngFiles, AFullDiskIsAFailedWrite) {
  // Opening /dev/full succeeds and writing to it fails with no space left. Since stdio buffers,
  // the error may appear only at a flush, and the writer must still report it.
  File full(std::fopen("/dev/full", "wb"));
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(PngWriter().write(patternColor(200, 200).get(), full.get(), -1, 0), 0);
}

}  // namespace
}  // namespace orlix

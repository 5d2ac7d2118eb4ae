// WBMP reading and writing: the exact file layout, multi-byte integers,
// agreement with netpbm's pbmtowbmp and wbmptopbm, round trips of two-level
// pictures, dithering of everything else, and refused files.
#include "image/formats/wbmp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "image/color_image.h"
#include "image/gray_image.h"
#include "tests/image/formats/format_fixtures.h"

namespace orlix {
namespace {

using namespace format_test;

// A two-level picture (0 and 255) with a fixed pattern.
GrayImage twoLevel(int width, int height) {
  // Multiplying by 5 and 3 modulo 7 shifts the pattern from row to row, so a misplaced bit or row
  // shows up. In row 0, x = 0, 1, 2, 3 give remainders 0, 5, 3, 1, which become 255, 0, 0, 255.
  GrayImage image(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) *image.pixel(x, y) = ((x * 5 + y * 3) % 7) < 3 ? 255 : 0;
  }
  return image;
}

// The samples of a raw PBM ("P4", 1 = black) as 0 (black) and 255 (white).
std::vector<uint8_t> pbmSamples(const std::string& pbm, int& width, int& height) {
  // Skips the two magic bytes "P4"; from here on, at is the shared cursor that the lambda moves
  // forward.
  size_t at = 2;
  // Skips blanks, newlines and comments, then collects decimal digits. It stops on the first byte
  // after the number without consuming it.
  auto number = [&] {
    while (at < pbm.size() && (pbm[at] == ' ' || pbm[at] == '\n' || pbm[at] == '#')) {
      // Lands on the newline that ends the comment; the increment below then steps past it.
      if (pbm[at] == '#') at = pbm.find('\n', at);
      ++at;
    }
    int v = 0;
    while (at < pbm.size() && pbm[at] >= '0' && pbm[at] <= '9') v = v * 10 + (pbm[at++] - '0');
    return v;
  };
  width = number();
  height = number();
  // Exactly one separator byte stands between the height and the samples. The skipping loop can't
  // be used here, because a sample byte may equal a blank, a newline or '#'.
  ++at;
  std::vector<uint8_t> out;
  // Rows are padded to whole bytes, so 9 pixels take 2 bytes.
  const size_t rowBytes = static_cast<size_t>((width + 7) / 8);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The leftmost pixel is the top bit: x = 9 reads byte 1 of its row with mask 0x40.
      const uint8_t byte = static_cast<uint8_t>(
          pbm[at + static_cast<size_t>(y) * rowBytes + static_cast<size_t>(x / 8)]);
      out.push_back((byte & (0x80 >> (x % 8))) != 0 ? 0 : 255);
    }
  }
  return out;
}

class WbmpFiles : public testing::Test {
 protected:
  // Returns the exact bytes the writer produced for the picture. The inner block ends the file
  // handle's life before the file is read back, so buffered output isn't missed. The writer's
  // return value is passed out only when the caller asks for it.
  std::string writtenBytes(const BaseImage& image, int* result = nullptr) {
    const std::string path = dir_.file("out.wbmp");
    {
      File file = openFile(path, "wb");
      const int r = WbmpWriter().write(&image, file.get(), -1, 0);
      if (result != nullptr) *result = r;
    }
    return readFile(path);
  }

  ScratchFolder dir_;
};

TEST_F(WbmpFiles, LayoutOfANineWideRow) {
  // Pixel 8 is the first one in the second byte of row 0, and pixel 1 of row 1 is bit 0x40. The
  // rows therefore become 80 80 and 40 00.
  GrayImage image(9, 2, 0);
  *image.pixel(0, 0) = 255;
  *image.pixel(8, 0) = 255;
  *image.pixel(1, 1) = 255;
  int result = 0;
  const std::string bytes = writtenBytes(image, &result);
  EXPECT_EQ(result, 1);
  // type 0, fixed header 0, width 9, height 2, then two bytes a row with the
  // bits after the last pixel 0.
  EXPECT_EQ(bytes, std::string("\x00\x00\x09\x02\x80\x80\x40\x00", 8));
}

TEST_F(WbmpFiles, SidesOfMoreThanSevenBitsUseMultiByteIntegers) {
  // Seven bits go into each byte, with the top bit set on all but the last. 200 needs two bytes
  // and 16385 needs three, including a middle group that is zero and must still be written as
  // 0x80.
  const GrayImage image = twoLevel(200, 16385);
  const std::string bytes = writtenBytes(image);
  // 200 = 1 x 128 + 72; 16385 = 1 x 16384 + 0 x 128 + 1.
  EXPECT_EQ(bytes.substr(0, 7), std::string("\x00\x00\x81\x48\x81\x80\x01", 7));
  // The header is 2 fixed bytes plus 2 for the width and 3 for the height; each row of 200 pixels
  // takes 25 bytes.
  EXPECT_EQ(bytes.size(), 7u + 25u * 16385u);
}

TEST_F(WbmpFiles, TwoLevelPicturesRoundTripAndNetpbmAgrees) {
  // Widths 1 and 9 leave a single pixel in the last byte, 8 ends exactly on a byte boundary, and
  // 31 leaves one bit unused.
  for (const int width : {1, 8, 9, 31}) {
    SCOPED_TRACE(width);
    const GrayImage image = twoLevel(width, 5);
    const std::string path = dir_.file("two.wbmp");
    ASSERT_EQ(writeImageFile(path, kFileTypeWbmp, image), 1);
    const auto back = readImageFile(path);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->kind(), kKindGray);
    EXPECT_TRUE(samePixels(*back, image));
    int w = 0;
    int h = 0;
    // Reading the file with our own reader alone would miss an error shared by reader and writer,
    // such as swapped black and white; the netpbm tool gives an independent answer.
    const std::vector<uint8_t> peer = pbmSamples(peerOutput({"/usr/bin/wbmptopbm", path}), w, h);
    EXPECT_EQ(w, width);
    EXPECT_EQ(h, 5);
    EXPECT_TRUE(peer == std::vector<uint8_t>(image.constData(), image.constData() + image.size()));
  }
}

TEST_F(WbmpFiles, FilesPbmtowbmpWritesReadTheSame) {
  const GrayImage image = twoLevel(21, 6);
  std::string pbm = "P4\n21 6\n";
  for (int y = 0; y < 6; ++y) {
    // 21 pixels need 3 bytes. They start as zero, which is white in PBM, so just the black pixels
    // set a bit and the 3 unused bits at the end stay 0.
    std::string row(3, '\0');
    for (int x = 0; x < 21; ++x) {
      if (*image.constPixel(x, y) == 0)
        row[static_cast<size_t>(x / 8)] |= static_cast<char>(0x80 >> (x % 8));
    }
    pbm += row;
  }
  const std::string source = dir_.file("in.pbm");
  writeFile(source, pbm);
  const std::string path = dir_.file("peer.wbmp");
  writeFile(path, peerOutput({"/usr/bin/pbmtowbmp", source}));
  ASSERT_EQ(imageTypeOfFile(path.c_str()), kFileTypeWbmp);
  const auto back = readImageFile(path);
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(samePixels(*back, image));
}

TEST_F(WbmpFiles, OtherPicturesAreTurnedGreyAndDithered) {
  const auto color = patternColor(40, 30);
  const std::string path = dir_.file("color.wbmp");
  ASSERT_EQ(writeImageFile(path, kFileTypeWbmp, *color), 1);
  const auto back = readImageFile(path);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->width(), 40);
  EXPECT_EQ(back->height(), 30);
  int white = 0;
  // Each sample must be exactly 0 or 255, as one bit can't carry a grey level. Of the 1200
  // samples, more than 240 and fewer than 960 must be white.
  for (int i = 0; i < back->size(); ++i) {
    ASSERT_TRUE(back->constData()[i] == 0 || back->constData()[i] == 255);
    white += back->constData()[i] == 255;
  }
  // Diffusion keeps the mean brightness: neither all black nor all white.
  EXPECT_GT(white, back->size() / 5);
  EXPECT_LT(white, back->size() * 4 / 5);
}

// A flat picture has no grey range to stretch before dithering: white stays
// white and black stays black, and netpbm's wbmptopbm reads the same.
TEST_F(WbmpFiles, FlatPicturesKeepTheirLevel) {
  struct Case {
    const char* name;
    int level;
    int expected;
  };
  for (const Case& c : {Case{"white", 255, 255}, Case{"black", 0, 0}}) {
    SCOPED_TRACE(c.name);
    const ColorImage flat(13, 5, c.level, c.level, c.level);
    const std::string path = dir_.file(std::string(c.name) + ".wbmp");
    ASSERT_EQ(writeImageFile(path, kFileTypeWbmp, flat), 1);
    const auto back = readImageFile(path);
    ASSERT_NE(back, nullptr);
    // 13 x 5 pixels give 65 samples, so the colour picture comes back with one sample per pixel.
    ASSERT_EQ(back->size(), 65);
    for (int i = 0; i < back->size(); ++i) ASSERT_EQ(back->constData()[i], c.expected) << i;
    int width = 0;
    int height = 0;
    EXPECT_EQ(pbmSamples(peerOutput({"/usr/bin/wbmptopbm", path}), width, height),
              std::vector<uint8_t>(65, static_cast<uint8_t>(c.expected)));
  }
}

TEST_F(WbmpFiles, ExtensionValueAndReadSize) {
  // Type 1 carries one extension value before the size.
  MemoryStream stream(std::string("\x01\x00\x05\x03\x02\xA0\x40", 7));
  int width = 0;
  int height = 0;
  EXPECT_EQ(WbmpReader().readSize(stream.file.get(), width, height), 1);
  EXPECT_EQ(width, 3);
  EXPECT_EQ(height, 2);
  // Reading the size has moved the stream on, and read needs to start at the header again.
  std::rewind(stream.file.get());
  const auto image = WbmpReader().read(stream.file.get());
  ASSERT_NE(image, nullptr);
  // 0xA0 is 101 in its top three bits and 0x40 is 010, giving the rows 255 0 255 and 0 255 0. The
  // 5 in the header is the extension value and must not be taken for the width.
  EXPECT_EQ(interleaved(*image), std::string("\xFF\x00\xFF\x00\xFF\x00", 6));
}

TEST_F(WbmpFiles, FilesThatDoNotFitAreRefused) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  // A 9 x 2 picture needs 4 data bytes, so 3 are too few. In the huge case 83 FF 7F decodes to 3 x
  // 16384 + 127 x 128 + 127 = 65535 for both sides, with a single data byte behind them.
  const Case cases[] = {
      {"no rows", std::string("\x00\x00\x09\x02", 4)},
      {"short row", std::string("\x00\x00\x09\x02\x80\x80\x40", 7)},
      {"zero width", std::string("\x00\x00\x00\x02\x80\x80", 6)},
      {"integer of five bytes", std::string("\x00\x00\x81\x81\x81\x81\x01\x01\x00", 9)},
      {"header cut in an integer", std::string("\x00\x00\x81", 3)},
      {"huge claimed size", std::string("\x00\x00\x83\xFF\x7F\x83\xFF\x7F\x00", 9)},
      {"empty", std::string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryStream stream(c.bytes);
    EXPECT_EQ(WbmpReader().read(stream.file.get()), nullptr);
  }
  // With neither a picture nor a stream the writer answers 0, its failure value, where a written
  // picture gives 1.
  EXPECT_EQ(WbmpWriter().write(nullptr, nullptr, -1, 0), 0);
}

}  // namespace
}  // namespace orlix

// Netpbm reading and writing: exact headers, lossless round trips, agreement
// with netpbm's own programs, the header token rules, and files refused for
// what they are (16-bit, short, oversized, malformed).
#include "image/formats/pnm.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "image/color_image.h"
#include "image/gray_image.h"
#include "image/lut_image.h"
#include "tests/image/formats/allocation_probe.h"
#include "tests/image/formats/format_fixtures.h"

namespace orlix {
namespace {

using namespace format_test;

// Taking the reader by rvalue reference lets a test name a temporary such as PgmReader() in the
// call.
std::unique_ptr<BaseImage> readWith(ImageReader&& reader, const std::string& bytes) {
  MemoryStream stream(bytes);
  return reader.read(stream.file.get());
}

// The samples of a plain Netpbm text (after its four header fields).
std::vector<int> plainSamples(const std::string& text) {
  // Stream extraction skips any whitespace, so line breaks in the text do not matter. Reading
  // stops at the end or at the first token that is not a number.
  std::istringstream in(text);
  std::string magic;
  int width = 0;
  int height = 0;
  int maxValue = 0;
  in >> magic >> width >> height >> maxValue;
  std::vector<int> out;
  for (int v; in >> v;) out.push_back(v);
  return out;
}

std::vector<int> samplesOf(const BaseImage& image) {
  std::vector<int> out;
  // The cast keeps samples above 127 positive: where char is signed, 200 would otherwise come out
  // as -56 and never match the printed text.
  for (char c : interleaved(image)) out.push_back(static_cast<uint8_t>(c));
  return out;
}

class PnmFiles : public testing::Test {
 protected:
  // Gives back the whole file as bytes; the writer's return value goes to result when the caller
  // asks for it.
  std::string written(ImageWriter&& writer, const BaseImage& image, int* result = nullptr) {
    const std::string path = dir_.file("out.pnm");
    {
      // The inner block ends the File's life before readFile runs, so samples still sitting in the
      // stdio buffer are not missed.
      File file = openFile(path, "wb");
      const int r = writer.write(&image, file.get(), -1, 0);
      if (result != nullptr) *result = r;
    }
    return readFile(path);
  }

  ScratchFolder dir_;
};

TEST_F(PnmFiles, WritersGiveExactHeadersAndCountTheSampleBytes) {
  GrayImage gray(3, 2);
  // Levels 0, 40 .. 200 go past 127, so a sign error in the writer would show.
  for (int i = 0; i < 6; ++i) gray.data()[i] = static_cast<uint8_t>(i * 40);
  ColorImage color(2, 1, 10, 20, 30);
  int result = 0;
  EXPECT_EQ(written(PgmWriter(), gray, &result), std::string("P5\n3 2 255\n") + interleaved(gray));
  // The result counts samples without the header: 3 x 2 grey pixels give 6, and so do 2 x 1 colour
  // pixels of three samples.
  EXPECT_EQ(result, 6);
  EXPECT_EQ(written(PpmWriter(), color, &result),
            std::string("P6\n2 1 255\n\x0a\x14\x1e\x0a\x14\x1e"));
  EXPECT_EQ(result, 6);
}

TEST_F(PnmFiles, EachWriterConvertsTheKindsItDoesNotWrite) {
  const auto gray = patternGray(6, 4);
  const auto color = patternColor(6, 4);
  const LutImage palette(*gray);
  struct Case {
    const char* name;
    int type;
    const BaseImage* image;
    const char* magic;
  };
  // The raw and pnm types choose between P5 and P6 by the kind of image, with a palette counting
  // as colour. The pgm and ppm types fix the magic and convert the image to suit.
  const Case cases[] = {
      {"raw gray", kFileTypeRaw, gray.get(), "P5"},
      {"raw color", kFileTypeRaw, color.get(), "P6"},
      {"pnm gray", kFileTypePnm, gray.get(), "P5"},
      {"pnm palette", kFileTypePnm, &palette, "P6"},
      {"pgm color", kFileTypePgm, color.get(), "P5"},
      {"pgm palette", kFileTypePgm, &palette, "P5"},
      {"ppm gray", kFileTypePpm, gray.get(), "P6"},
      {"ppm color", kFileTypePpm, color.get(), "P6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.file("kind.pnm");
    // 6 x 4 is 24 pixels, one sample each for P5 and three for P6, so 24 or 72.
    const int expectedBytes = 24 * (c.magic[1] == '5' ? 1 : 3);
    EXPECT_EQ(writeImageFile(path, c.type, *c.image), expectedBytes);
    const std::string bytes = readFile(path);
    EXPECT_EQ(bytes.substr(0, 2), c.magic);
    const auto back = readImageFile(path);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->width(), 6);
  }
}

TEST_F(PnmFiles, GreyAndColourRoundTripLosslessly) {
  const auto gray = patternGray(37, 19);
  const auto color = patternColor(37, 19);
  for (const BaseImage* image :
       {static_cast<const BaseImage*>(gray.get()), static_cast<const BaseImage*>(color.get())}) {
    SCOPED_TRACE(image->kind());
    const std::string path = dir_.file(image->kind() == kKindGray ? "r.pgm" : "r.ppm");
    // Success is the number of sample bytes, here 703 for grey and 2109 for colour, so the check
    // is for more than zero and not for 1.
    ASSERT_GT(
        writeImageFile(path, image->kind() == kKindGray ? kFileTypePgm : kFileTypePpm, *image), 0);
    const auto back = readImageFile(path);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->kind(), image->kind());
    EXPECT_TRUE(samePixels(*back, *image));
    // netpbm reads the same samples from the file.
    EXPECT_EQ(plainSamples(peerOutput({"/usr/bin/pnmtoplainpnm", path})), samplesOf(*image));
  }
}

// readPnm and pnmtoplainpnm decode the very same bytes and must agree. The original pattern is no
// reference here, since the grey and flipped copies hold other samples.
TEST_F(PnmFiles, FilesNetpbmWritesReadTheSame) {
  const auto color = patternColor(23, 11);
  const std::string source = dir_.file("src.ppm");
  ASSERT_GT(writeImageFile(source, kFileTypePpm, *color), 0);
  struct Case {
    const char* name;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"plain P3", {"/usr/bin/pnmtoplainpnm", source}},
      {"grey P5", {"/usr/bin/ppmtopgm", source}},
      {"flipped P6", {"/usr/bin/pamflip", "-lr", source}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = peerOutput(c.args);
    MemoryStream stream(text);
    const auto image = readPnm(stream.file.get());
    ASSERT_NE(image, nullptr);
    const std::string path = dir_.file("peer.pnm");
    // readPnm took the bytes from memory, but the peer program needs a path.
    writeFile(path, text);
    EXPECT_EQ(plainSamples(peerOutput({"/usr/bin/pnmtoplainpnm", path})), samplesOf(*image));
  }
}

TEST_F(PnmFiles, PlainColourIsReadOnlyByReadPnm) {
  const std::string text = "P3\n# made by hand\n2 2\n255\n1 2 3  4 5 6\n7\t8 9\n255 0 128\n";
  MemoryStream stream(text);
  // One stream serves all three calls, so type detection and the failed createReader must not keep
  // readPnm from finding the magic afterwards.
  EXPECT_EQ(imageTypeOfStream(stream.file.get()), kFileTypeBad);
  ImageReaderHolder holder;
  EXPECT_FALSE(createReader(stream.file.get(), holder));
  const auto image = readPnm(stream.file.get());
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(image->kind(), kKindColor);
  // The text mixes double spaces, a tab and line breaks between samples, all of which must
  // separate numbers.
  EXPECT_EQ(samplesOf(*image), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 255, 0, 128}));
}

TEST_F(PnmFiles, CommentsAreSkippedRightAfterTheMagic) {
  const std::string samples = "\x01\x02\x03\x04\x05\x06";
  // Two comments in a row, one ending in CR LF, must both be skipped. The samples begin right
  // after the single line break behind 255.
  const auto image = readWith(PgmReader(), "P5\n# one\n#two\r\n3 2\n255\n" + samples);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(interleaved(*image), samples);
  // Elsewhere a comment is just a token that is not a number.
  EXPECT_EQ(readWith(PgmReader(), "P5\n3 # no\n2\n255\n" + samples), nullptr);
}

TEST_F(PnmFiles, TokensAndSeparators) {
  char token[kPnmTokenMax];
  // Spaces, CR and LF separate tokens and leading ones are skipped. The last token has no
  // separator after it, so the end of the file must end it as well.
  MemoryStream stream("  \r\n12x\tz\nlast");
  EXPECT_TRUE(readPnmToken(stream.file.get(), token));
  EXPECT_STREQ(token, "12x\tz");  // tabs belong to the token
  EXPECT_TRUE(readPnmToken(stream.file.get(), token));
  EXPECT_STREQ(token, "last");
  // With nothing left the call fails and still empties the buffer, so a caller never sees the
  // previous token again.
  EXPECT_FALSE(readPnmToken(stream.file.get(), token));
  EXPECT_STREQ(token, "");
  // A token longer than the buffer is a failure, yet what was stored stays terminated within
  // kPnmTokenMax; the std::string built from it below depends on that.
  MemoryStream longToken(std::string(kPnmTokenMax + 10, '7'));
  EXPECT_FALSE(readPnmToken(longToken.file.get(), token));
  EXPECT_LT(std::string(token).size(), static_cast<size_t>(kPnmTokenMax));
}

TEST_F(PnmFiles, FilesThatDoNotFitAreRefused) {
  // Exactly the samples of a 3 x 2 grey picture, so a bad header is not excused by missing data.
  // The 16-bit case claims 3 x 1 for the same reason: three two-byte samples are also 6 bytes.
  const std::string six(6, '\x11');
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"sixteen bit", "P5\n3 1\n65535\n" + six},
      {"maximum zero", "P5\n3 2\n0\n" + six},
      {"short samples", "P5\n3 2\n255\n" + six.substr(0, 5)},
      {"short colour", "P6\n2 1\n255\n" + six.substr(0, 5)},
      {"zero width", "P5\n0 2\n255\n" + six},
      {"negative height", "P5\n3 -2\n255\n" + six},
      {"not a number", "P5\nthree 2\n255\n" + six},
      {"overflowing number", "P5\n99999999999 2\n255\n" + six},
      {"header cut", "P5\n3 2"},
      {"wrong magic", "P6\n3 2\n255\n" + six},
      {"huge claimed size", "P5\n14000 14000\n255\n" + six},
      {"too large", "P5\n100000 100000\n255\n" + six},
  };
  // Refused without allocating for the claimed size (up to 14000 x 14000).
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto start = std::chrono::steady_clock::now();
    // Created before the read so that it sees what the reader allocates.
    test::LargestAllocation allocation;
    EXPECT_EQ(readWith(PgmReader(), c.bytes), nullptr);
    // The limit is 65536 bytes, while 14000 x 14000 claims 196,000,000; the reader has to find the
    // data short before it reserves room for the picture.
    EXPECT_LT(allocation.bytes(), size_t{1} << 16);
    // A hang check only.
    EXPECT_LT(std::chrono::steady_clock::now() - start, test::kHangBound);
  }
  // One colour pixel needs three samples in 0 .. 255. Each text breaks that in one way, and the
  // whole picture is refused instead of the value being clamped or filled in.
  const Case plain[] = {
      {"sample above a byte", "P3\n1 1\n255\n1 2 256\n"},
      {"negative sample", "P3\n1 1\n255\n1 -2 3\n"},
      {"missing sample", "P3\n1 1\n255\n1 2\n"},
      {"letters", "P3\n1 1\n255\n1 b 3\n"},
  };
  for (const Case& c : plain) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(readWith(PpmRawReader(), c.bytes), nullptr);
  }
}

TEST_F(PnmFiles, ReadSizeNeedsOnlyTheFirstHeaderFields) {
  struct Case {
    const char* name;
    ImageReader* reader;
    const char* bytes;
    int result;
  };
  PgmReader pgm;
  PpmReader ppm;
  PpmRawReader plain;
  // The first text ends right after the height, with no maximum value and no separator, and still
  // succeeds; the second puts the magic and the sizes on one line.
  const Case cases[] = {
      {"pgm", &pgm, "P5\n# c\n640 480", 1}, {"ppm", &ppm, "P6 12 7 255\n", 1},
      {"plain", &plain, "P3\n5 6\n", 1},    {"wrong magic", &pgm, "P6\n1 1\n", 0},
      {"no height", &ppm, "P6\n5", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryStream stream(c.bytes);
    int width = -1;
    int height = -1;
    EXPECT_EQ(c.reader->readSize(stream.file.get(), width, height), c.result);
    // Only successful cases promise a size, so nothing is asked of the outputs after a failure.
    if (c.result != 0) {
      EXPECT_GT(width, 0);
      EXPECT_GT(height, 0);
    }
  }
}

TEST_F(PnmFiles, NullArgumentsGiveNothing) {
  EXPECT_EQ(PgmReader().read(nullptr), nullptr);
  EXPECT_EQ(readPnm(nullptr), nullptr);
  EXPECT_EQ(PnmWriter().write(nullptr, nullptr, -1, 0), 0);
  // An image without pixels counts as nothing written: the result is 0 and not even a header is
  // left at the path.
  const GrayImage empty;
  const std::string path = dir_.file("empty.pgm");
  EXPECT_EQ(writeImageFile(path, kFileTypePgm, empty), 0);
  EXPECT_EQ(readFile(path), "");
}

}  // namespace
}  // namespace orlix

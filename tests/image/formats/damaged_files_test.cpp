// Damaged input through the detecting reader: every format cut short is
// refused, headers claiming sizes the data cannot hold are refused before
// anything large is decoded, and randomly damaged copies never crash or hang.
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "image/color_image.h"
#include "image/formats/image_io.h"
#include "image/gray_image.h"
#include "tests/image/formats/allocation_probe.h"
#include "tests/image/formats/format_fixtures.h"

namespace orlix {
namespace {

using namespace format_test;
using Clock = std::chrono::steady_clock;

std::unique_ptr<BaseImage> readBytesAsImage(const std::string& bytes) {
  MemoryStream stream(bytes);
  ImageReaderHolder holder;
  return readImageStream(stream.file.get(), holder);
}

struct Sample {
  const char* name;
  std::string bytes;
};

// One small valid file per format the detecting reader handles.
std::vector<Sample> validSamples(const ScratchFolder& dir) {
  const auto color = patternColor(48, 32);
  const auto gray = patternGray(40, 24);
  struct Make {
    const char* name;
    int type;
    const BaseImage* image;
  };
  const Make makes[] = {
      {"jpeg", kFileTypeJpeg, color.get()}, {"jpegGray", kFileTypeJpeg, gray.get()},
      {"png", kFileTypePng, color.get()},   {"pngGray", kFileTypePng, gray.get()},
      {"tiff", kFileTypeTiff, color.get()}, {"pgm", kFileTypePgm, gray.get()},
      {"ppm", kFileTypePpm, color.get()},   {"wbmp", kFileTypeWbmp, gray.get()}};
  std::vector<Sample> out;
  for (const Make& m : makes) {
    const std::string path = dir.file(m.name);
    EXPECT_GT(writeImageFile(path, m.type, *m.image), 0) << m.name;
    out.push_back({m.name, readFile(path)});
  }
  const std::string progressive = dir.file("progressive.jpg");
  EXPECT_TRUE(peerSucceeds(
      {"/usr/bin/jpegtran", "-progressive", "-outfile", progressive, dir.file("jpeg")}));
  out.push_back({"jpegProgressive", readFile(progressive)});
  return out;
}

// The end of a JPEG's first scan header: a JPEG cut later keeps the rows
// decoded before the cut (jpeg_test), one cut up to here has no picture.
size_t firstScanData(const std::string& jpeg) {
  const size_t sos = jpeg.find("\xFF\xDA");
  if (sos == std::string::npos || sos + 4 > jpeg.size()) return std::string::npos;
  return sos + 2 + ((static_cast<uint8_t>(jpeg[sos + 2]) << 8) | static_cast<uint8_t>(jpeg[sos + 3]));
}

TEST(DamagedFiles, EveryFormatCutShortIsRefused) {
  ScratchFolder dir;
  for (const Sample& s : validSamples(dir)) {
    SCOPED_TRACE(s.name);
    ASSERT_NE(readBytesAsImage(s.bytes), nullptr);
    const size_t n = s.bytes.size();
    const bool jpeg = std::string(s.name).rfind("jpeg", 0) == 0;
    const size_t scan = jpeg ? firstScanData(s.bytes) : n;
    ASSERT_NE(scan, std::string::npos);
    for (const size_t keep : {size_t{0}, size_t{1}, size_t{2}, size_t{5}, size_t{12}, n / 4, n / 2, n - n / 8,
                              n - 1, scan - 1, scan}) {
      // A TIFF ends with its software text, which libtiff skips when damaged.
      if (std::string(s.name) == "tiff" && keep == n - 1) continue;
      if (keep > scan || keep >= n) continue;
      SCOPED_TRACE(keep);
      EXPECT_EQ(readBytesAsImage(s.bytes.substr(0, keep)), nullptr);
    }
  }
}

// Replaces two bytes at a position, big-endian.
void putBig16(std::string& bytes, size_t at, int value) {
  bytes[at] = static_cast<char>(value >> 8);
  bytes[at + 1] = static_cast<char>(value);
}

void putBig32(std::string& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i)
    bytes[at + static_cast<size_t>(i)] = static_cast<char>(value >> (24 - 8 * i));
}

TEST(DamagedFiles, SizesTheDataCannotHoldAreRefusedQuickly) {
  ScratchFolder dir;
  std::vector<Sample> cases;
  for (const Sample& s : validSamples(dir)) {
    const std::string name = s.name;
    if (name == "jpeg") {
      // The frame header's height and width: far beyond the image limit, and
      // large but allowed (then the data runs out long before the rows do).
      const size_t sof = s.bytes.find("\xFF\xC0");
      ASSERT_NE(sof, std::string::npos);
      for (const int side : {60000, 14000}) {
        std::string bytes = s.bytes;
        putBig16(bytes, sof + 5, side);
        putBig16(bytes, sof + 7, side);
        cases.push_back({side == 60000 ? "jpegHuge" : "jpegLarge", bytes});
      }
    } else if (name == "png") {
      // IHDR width and height with a matching checksum.
      for (const uint32_t side : {100000u, 14000u}) {
        std::string bytes = s.bytes;
        putBig32(bytes, 16, side);
        putBig32(bytes, 20, side);
        const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(bytes.data() + 12), 17);
        putBig32(bytes, 29, static_cast<uint32_t>(crc));
        cases.push_back({side == 100000u ? "pngHuge" : "pngLarge", bytes});
      }
    } else if (name == "tiff") {
      // Little-endian directory: patch the width and length entries.
      auto u32 = [&](size_t at) {
        return static_cast<uint32_t>(static_cast<uint8_t>(s.bytes[at])) |
               (static_cast<uint32_t>(static_cast<uint8_t>(s.bytes[at + 1])) << 8) |
               (static_cast<uint32_t>(static_cast<uint8_t>(s.bytes[at + 2])) << 16) |
               (static_cast<uint32_t>(static_cast<uint8_t>(s.bytes[at + 3])) << 24);
      };
      const size_t ifd = u32(4);
      const size_t count =
          static_cast<uint8_t>(s.bytes[ifd]) | (static_cast<uint8_t>(s.bytes[ifd + 1]) << 8);
      std::string bytes = s.bytes;
      for (size_t e = 0; e < count; ++e) {
        const size_t entry = ifd + 2 + 12 * e;
        const int tag =
            static_cast<uint8_t>(bytes[entry]) | (static_cast<uint8_t>(bytes[entry + 1]) << 8);
        if (tag == 256 || tag == 257) {
          bytes[entry + 8] = '\xFF';
          bytes[entry + 9] = '\xFF';
        }
      }
      cases.push_back({"tiffHuge", bytes});
    }
  }
  ASSERT_EQ(cases.size(), 5u);
  // Each claimed picture needs at least 14000 x 14000 bytes; the data holds
  // a few hundred. Refused before its buffer is allocated, whether the size
  // is over the limit or the first row cannot be decoded.
  constexpr size_t kClaimedPicture = size_t{14000} * 14000;
  for (const Sample& c : cases) {
    SCOPED_TRACE(c.name);
    const auto start = Clock::now();
    test::LargestAllocation allocation;
    EXPECT_EQ(readBytesAsImage(c.bytes), nullptr);
    EXPECT_LT(allocation.bytes(), kClaimedPicture / 100);
    // A hang check only.
    EXPECT_LT(Clock::now() - start, test::kHangBound);
  }
}

TEST(DamagedFiles, RandomDamageNeverCrashesOrHangs) {
  ScratchFolder dir;
  uint32_t state = 12345;
  auto next = [&] {
    state = state * 1103515245u + 12345u;
    return state >> 8;
  };
  for (const Sample& s : validSamples(dir)) {
    SCOPED_TRACE(s.name);
    const auto start = Clock::now();
    for (int round = 0; round < 150; ++round) {
      std::string bytes = s.bytes;
      const int changes = 1 + static_cast<int>(next() % 4);
      for (int i = 0; i < changes; ++i) {
        // Most damage goes to the headers, where the sizes and offsets are.
        const size_t span = next() % 2 == 0 ? std::min<size_t>(bytes.size(), 64) : bytes.size();
        bytes[next() % span] = static_cast<char>(next());
      }
      const auto image = readBytesAsImage(bytes);
      if (image) {
        EXPECT_GT(image->width(), 0);
        EXPECT_GT(image->height(), 0);
      }
    }
    EXPECT_LT(Clock::now() - start, test::kHangBound);
  }
}

}  // namespace
}  // namespace orlix

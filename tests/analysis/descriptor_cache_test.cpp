// The per-image store location: folder and file paths from the 32-digit
// digest only, a root too long for the store refused, the write modes of
// the store files, files written whole under a temporary name, and the
// feature image read back.
#include "analysis/descriptor_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "image/color_image.h"
#include "support/test_support.h"

namespace orlix {
namespace {

namespace fs = std::filesystem;
using test::ScratchFolder;

// 32 hexadecimal digits. The first two characters, A and B, name the two folder levels above the
// folder that carries the whole digest.
constexpr char kDigest[] = "AB0123456789ABCDEF0123456789ABCD";

TEST(DescriptorCache, PathsComeFromTheDigestOnly) {
  DescriptorCache cache(1, 1, "/store");
  EXPECT_TRUE(cache.setHash(kDigest));
  EXPECT_EQ(cache.directory(false), std::string("/store/A/B/") + kDigest);
  EXPECT_EQ(cache.filePath(false, "master_descriptors", ".mtb"),
            std::string("/store/A/B/") + kDigest + "/master_descriptors.mtb");
  // A longer text keeps its first 32 digits.
  EXPECT_TRUE(cache.setHash((std::string(kDigest) + "EXTRA").c_str()));
  EXPECT_EQ(cache.hash(), kDigest);

  struct Case {
    const char* label;
    std::string text;
  };
  // Each text with a bad character still has 32 characters, such as 3 + 29 for the parent folder
  // and 10 + 1 + 21 for the separator, so a length check alone would let it pass. Only "AB01" and
  // the empty text are the wrong length.
  const Case refused[] = {
      {"too short", "AB01"},
      {"a parent folder inside", "../" + std::string(kDigest).substr(3)},
      {"a separator inside", std::string(kDigest).substr(0, 10) + "/" + std::string(kDigest).substr(11)},
      {"not hexadecimal", std::string(31, 'A') + "G"},
      {"empty", ""},
  };
  // The cache still holds the valid digest when the loop starts, so the empty paths show that a
  // refused text also clears the digest set before it.
  for (const Case& c : refused) {
    EXPECT_FALSE(cache.setHash(c.text.c_str())) << c.label;
    EXPECT_EQ(cache.directory(false), "") << c.label;
    EXPECT_EQ(cache.filePath(false, "image_properties", ".txt"), "") << c.label;
  }
  EXPECT_FALSE(cache.setHash(nullptr));
}

TEST(DescriptorCache, RootLongerThanTheStoreFieldIsRefusedNotCut) {
  DescriptorCache cache;
  // 255 characters is the longest root accepted. One more makes 256, which must empty the root,
  // not keep the earlier one or its first 255 characters.
  const std::string longest(255, 'r');
  EXPECT_TRUE(cache.setRoot(longest.c_str()));
  EXPECT_EQ(cache.root(), longest);
  EXPECT_FALSE(cache.setRoot((longest + "x").c_str()));
  EXPECT_EQ(cache.root(), "");
  // With a valid digest in place, the empty directory below can only come from the missing root.
  ASSERT_TRUE(cache.setHash(kDigest));
  EXPECT_EQ(cache.directory(false), "");
  EXPECT_EQ(cache.exists(), 0);
}

TEST(DescriptorCache, PropertiesFollowTheWriteMode) {
  // `existing` puts a file with the text "old" in place first, `result` is the expected return
  // value, and a null `content` means that no file may exist afterwards.
  struct Case {
    int writeMode;
    bool existing;
    int result;
    const char* content;
  };
  // Modes 0 and 3 write nothing, mode 1 writes only where no file exists yet, and mode 2 replaces
  // an existing file.
  const Case cases[] = {
      {0, false, 0, nullptr},          {1, false, 1, "640 480 320 240"}, {1, true, 0, "old"},
      {2, true, 1, "640 480 320 240"}, {3, false, 0, nullptr},
  };
  for (const Case& c : cases) {
    ScratchFolder dir;
    DescriptorCache cache(1, c.writeMode, dir.path().c_str());
    ASSERT_TRUE(cache.setHash(kDigest));
    const std::string path = cache.filePath(false, "image_properties", ".txt");
    if (c.existing) {
      // The folder is made by hand only for an existing file. In the other writing case
      // writeProperties has to create the folders itself.
      fs::create_directories(fs::path(path).parent_path());
      ASSERT_TRUE(test::writeFile(path, "old"));
    }
    EXPECT_EQ(cache.writeProperties(640, 480, 320, 240), c.result) << c.writeMode;
    if (c.content == nullptr) {
      EXPECT_FALSE(fs::exists(path)) << c.writeMode;
    } else {
      EXPECT_EQ(test::readFile(path), c.content) << c.writeMode;
    }
    // Modes that write nothing may leave no folder, and directory_iterator throws on a missing
    // one. Where the folder exists, any extension other than .txt would be a temporary file left
    // behind.
    if (fs::exists(fs::path(path).parent_path())) {
      for (const auto& entry : fs::directory_iterator(fs::path(path).parent_path())) {
        EXPECT_EQ(entry.path().extension(), ".txt") << "left behind: " << entry.path();
      }
    }
  }
}

TEST(DescriptorCache, ReadModeZeroSeesNoStoreFiles) {
  ScratchFolder dir;
  DescriptorCache cache(1, 1, dir.path().c_str());
  ASSERT_TRUE(cache.setHash(kDigest));
  ASSERT_EQ(cache.writeProperties(1, 2, 3, 4), 1);
  // A single byte is enough here, because hasFeatureVec is only expected to find the file, not to
  // read a picture from it.
  test::writeFile(cache.filePath(false, "feature_image", ".vec"), "x");
  EXPECT_EQ(cache.exists(), 1);
  EXPECT_EQ(cache.hasProperties(), 1);
  EXPECT_EQ(cache.hasFeatureVec(), 1);
  // Both files stay on disk and only the mode changes, so the zeros below come from readMode
  // alone.
  cache.readMode = 0;
  EXPECT_EQ(cache.hasProperties(), 0);
  EXPECT_EQ(cache.hasFeatureVec(), 0);
}

TEST(DescriptorCache, FeatureImageRoundTrip) {
  ScratchFolder dir;
  DescriptorCache cache(1, 1, dir.path().c_str());
  ASSERT_TRUE(cache.setHash(kDigest));
  const Image picture(std::make_unique<ColorImage>(40, 30, 200, 120, 60));
  EXPECT_EQ(cache.writeFeatureImage(picture), 1);
  EXPECT_EQ(cache.writeFeatureImage(picture), 0);  // mode 1: already there
  Image back;
  // A successful read returns the number of pixels, 40 x 30 = 1200, and 0 stands for nothing read.
  EXPECT_EQ(cache.readFeatureImage(back), 40 * 30);
  EXPECT_EQ(back.width(), 40);
  cache.readMode = 0;
  EXPECT_EQ(cache.readFeatureImage(back), 0);
}

// Store files go through a buffer of their own: files below, at and above its
// size are written whole, from pieces of any size.
TEST(DescriptorCache, StoreFilesOfAnySizeAreWrittenWhole) {
  ScratchFolder dir;
  // The sizes lie closely around 65536, and 300001 bytes is more than four times that, so a large
  // file passes the limit repeatedly.
  const size_t sizes[] = {0, 1, 4095, 65535, 65536, 65537, 300001};
  for (const size_t size : sizes) {
    SCOPED_TRACE(size);
    std::string bytes(size, '\0');
    // Since 131 is odd, the byte values repeat only after 256 steps. A lost or doubled piece of
    // 1000 bytes, not a multiple of 256, would therefore shift the pattern and show in the
    // comparison.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 131 + size);
    const std::string target = dir / ("f" + std::to_string(size) + ".bin");
    EXPECT_TRUE(writeStoreFile(target, [&](std::FILE* file) {
      // 1000 does not divide 65536, so the piece from 65000 to 65999 runs across that limit. For
      // size 0 the loop writes nothing and the callback still reports success.
      for (size_t at = 0; at < size; at += 1000) {
        const size_t n = std::min<size_t>(1000, size - at);
        if (std::fwrite(bytes.data() + at, 1, n, file) != n) return false;
      }
      return true;
    }));
    EXPECT_EQ(test::readFile(target), bytes);
  }
}

TEST(DescriptorCache, UnwritableStoreFailsWithoutLeavingFiles) {
  // A plain file where the store folder should be: no folder can be made
  // below it, whoever runs the test.
  ScratchFolder dir;
  ASSERT_TRUE(test::writeFile(dir / "blocked", "not a folder"));
  const std::string store = dir / "blocked/store";
  // Write mode 2 would replace an existing file, so the zeros below mean a failed write and not a
  // skipped one.
  DescriptorCache cache(1, 2, store.c_str());
  ASSERT_TRUE(cache.setHash(kDigest));
  EXPECT_EQ(cache.writeProperties(1, 2, 3, 4), 0);
  const Image picture(std::make_unique<ColorImage>(8, 8, 1, 2, 3));
  EXPECT_EQ(cache.writeFeatureImage(picture), 0);
  // A write that fails half-way leaves neither the target nor its temporary file.
  EXPECT_FALSE(writeStoreFile(dir / "half.bin", [](std::FILE* file) {
    // Some bytes are written before the callback reports failure, so there is something to clean
    // up.
    std::fputs("half", file);
    return false;
  }));
  // The listing covers the whole scratch folder, so a leftover under any name would appear beside
  // "blocked".
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir.path())) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"blocked"});
}

}  // namespace
}  // namespace orlix

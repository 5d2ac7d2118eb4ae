// The descriptor set's slots and names, its feature list, and the master
// descriptor file: written as laid out (read back by Python's struct),
// read back into the enabled slots, and bad files (cut short, another
// dimension, a length past the file's end) taken as missing, never read
// past or allocated for.
#include "analysis/descriptor_set.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include "image/color_image.h"
#include "image/formats/image_io.h"
#include "image/gray_image.h"
#include "image/lut_image.h"
#include "platform/byte_coding.h"
#include "support/test_support.h"

namespace orlix {
namespace {

namespace fs = std::filesystem;
using test::ScratchFolder;

constexpr char kDigest[] = "0F0123456789ABCDEF0123456789ABCD";
constexpr int kHistogramGlobal = 0;          // 166 values
constexpr int kHistogramLayout = 2;          // 166 x 5
constexpr int kSizeGlobal = 14 * 8;          // 4 values
constexpr int kSizeHorizontalParts = 14 * 8 + 7;

// A set with the store at root and slots filled with recognisable values.
void fill(DescriptorSet& set, int slot, float base) {
  DescriptorSlot& s = set.slot(slot);
  s.vector = Vector(slotDimension(slot));
  for (int i = 0; i < s.vector.length; ++i) s.vector.values[i] = base + static_cast<float>(i);
  s.vector.id = 7;
  s.present = 1;
}

std::string masterPath(const DescriptorSet& set) {
  return set.cache.filePath(false, DescriptorSet::kMasterBase, DescriptorSet::kMasterExtension);
}

TEST(DescriptorSet, SlotsAreNamedByKindAndLayout) {
  DescriptorSet set;
  EXPECT_STREQ(set.slot(0).key.name, "color_histogram_global");
  EXPECT_STREQ(set.slot(6 * 8 + 4).key.name, "color_wavelet_texture_horizontalcenter");
  EXPECT_STREQ(set.slot(kSizeHorizontalParts).key.name, "size_vector_horizontalparts");
  EXPECT_EQ(set.slot(kSizeHorizontalParts).key.group, 6);
  EXPECT_EQ(set.slot(10 * 8).key.group, 5);
  EXPECT_EQ(slotDimension(1 * 8 + 0), 166);
  EXPECT_EQ(slotDimension(0 * 8 + 1), 166 * 25);
  EXPECT_EQ(slotDimension(9 * 8 + 1), 768 * 25);
  EXPECT_EQ(set.enabledCount(), 0);
}

TEST(DescriptorSet, FeatureImagePreparation) {
  struct Case {
    const char* label;
    Image image;
    int width, height;
  };
  auto grey = [](int w, int h, int level) { return Image(std::make_unique<GrayImage>(w, h, level)); };
  // A mid-grey picture inside a black frame 10 pixels wide.
  Image framed = grey(120, 100, 0);
  {
    auto* g = dynamic_cast<GrayImage*>(framed.implementation());
    for (int y = 10; y < 90; ++y) {
      for (int x = 10; x < 110; ++x) g->pixel(x, y)[0] = 128;
    }
  }
  Case cases[] = {
      {"wide", grey(640, 100, 128), 320, 50},
      {"tall", grey(100, 960, 128), 33, 320},
      {"exactly the side", grey(320, 320, 128), 320, 320},
      {"small stays", grey(64, 48, 128), 64, 48},
      {"1000 x 600 colour", Image(std::make_unique<ColorImage>(1000, 600, 90, 120, 200)), 320, 192},
      {"dark frame cut off", std::move(framed), 98, 78},
      {"1 x 4000 strip", grey(1, 4000, 128), 1, 320},
  };
  for (Case& c : cases) {
    prepareFeatureImage(c.image);
    ASSERT_FALSE(c.image.empty()) << c.label;
    EXPECT_EQ(c.image.implementation()->kind(), kKindColor) << c.label;
    EXPECT_EQ(c.image.width(), c.width) << c.label;
    EXPECT_EQ(c.image.height(), c.height) << c.label;
  }
  // All black: whatever the crop leaves is still a colour picture.
  Image black = grey(50, 40, 0);
  prepareFeatureImage(black);
  EXPECT_TRUE(black.empty() || black.implementation()->kind() == kKindColor);
}

// The feature picture made straight from a source (no copy first, where
// only a shrink is wanted) against a copy prepared in place: the same kind,
// size and bytes, for pictures that shrink, keep their size, lose a dark
// frame, are strips too thin to scale, or are grey.
TEST(DescriptorSet, FeatureImageFromTheSourceIsThePreparedCopy) {
  std::mt19937 gen(11);
  auto colour = [&](int w, int h, bool framed) {
    auto rgb = std::make_unique<ColorImage>(w, h);
    for (int k = 0; k < 3; ++k) {
      uint8_t* p = rgb->plane(k).data();
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          const bool frame = framed && (x < 12 || y < 12 || x >= w - 12 || y >= h - 12);
          p[static_cast<size_t>(y) * w + x] = frame ? 0 : static_cast<uint8_t>(40 + gen() % 200);
        }
      }
    }
    return Image(std::move(rgb));
  };
  struct Case {
    const char* label;
    Image image;
  };
  Case cases[] = {
      {"640 x 480", colour(640, 480, false)},  {"480 x 640", colour(480, 640, false)},
      {"321 x 200", colour(321, 200, false)},  {"1000 x 333", colour(1000, 333, false)},
      {"320 x 320", colour(320, 320, false)},  {"100 x 80", colour(100, 80, false)},
      {"framed 700 x 500", colour(700, 500, true)}, {"5000 x 10 strip", colour(5000, 10, false)},
      {"grey 640 x 480", Image(std::make_unique<GrayImage>(640, 480, 128))},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.label);
    Image copied = c.image;
    prepareFeatureImage(copied);
    Image made;
    prepareFeatureImageFrom(c.image, made);
    ASSERT_FALSE(made.empty());
    ASSERT_EQ(made.kind(), kKindColor);
    ASSERT_EQ(copied.kind(), kKindColor);
    ASSERT_EQ(made.width(), copied.width());
    ASSERT_EQ(made.height(), copied.height());
    const auto& a = static_cast<const ColorImage&>(*made.implementation());
    const auto& b = static_cast<const ColorImage&>(*copied.implementation());
    for (int k = 0; k < 3; ++k) {
      ASSERT_EQ(a.plane(k).size(), b.plane(k).size());
      EXPECT_EQ(std::memcmp(a.plane(k).constData(), b.plane(k).constData(), static_cast<size_t>(a.plane(k).size())), 0)
          << "plane " << k;
    }
  }
}

TEST(DescriptorSet, EnablingMergingAndTheFeatureList) {
  DescriptorSet set;
  EXPECT_EQ(set.enableByName("COLOR_HISTOGRAM_GLOBAL"), 0);  // exact names only
  EXPECT_EQ(set.enableByName("edge_histogram_global"), 1);
  DescriptorSet other;
  other.enableByName("color_histogram_global");
  other.enableByName("edge_histogram_global");
  EXPECT_EQ(set.mergeEnabled(other), 1);
  EXPECT_EQ(set.mergeEnabled(other), 0);
  std::ostringstream enabled;
  set.printEnabled(enabled);
  EXPECT_EQ(enabled.str(), "color_histogram_global;edge_histogram_global;");
  std::ostringstream list;
  set.writeFeatureList(list);
  EXPECT_EQ(list.str(),
            "# Lists the features for Kodran Web app\n"
            "#ID\tBUTTON\tVECTORFILE\t\tTYPE\tDESCRIPTION#\t\tICONS\n"
            "0 1 color_histogram_global.bdb color_histogram_global color histogram global# i5.gif\n"
            "1 1 edge_histogram_global.bdb edge_histogram_global edge histogram global# i5.gif\n");
  Vector out;
  fill(set, kHistogramGlobal, 1.0f);
  EXPECT_EQ(set.vectorByName("color_histogram_global", out), 1);
  EXPECT_EQ(out.length, 166);
  EXPECT_EQ(set.vectorByName("Color_histogram_global", out), 0);
}

TEST(DescriptorSet, CopyGivesAnIndependentSet) {
  DescriptorSet set;
  set.enableByName("size_vector_global");
  set.cache = DescriptorCache(1, 2, "/store");
  fill(set, kSizeGlobal, 3.0f);
  DescriptorSet copy;
  copy.copyFrom(set);
  EXPECT_EQ(copy.slot(kSizeGlobal).enabled, 1);
  EXPECT_EQ(copy.cache.root(), "/store");
  EXPECT_EQ(copy.cache.writeMode, 2);
  copy.slot(kSizeGlobal).vector.values[0] = 99.0f;
  EXPECT_EQ(set.slot(kSizeGlobal).vector.values[0], 3.0f);
}

// A store with a master file holding three present slots.
struct MasterFixture {
  ScratchFolder dir;
  DescriptorSet set;
  MasterFixture() {
    set.cache = DescriptorCache(1, 1, dir.path().c_str());
    set.cache.setHash(kDigest);
    fill(set, kHistogramGlobal, 0.5f);
    fill(set, kHistogramLayout, 2.0f);
    fill(set, kSizeGlobal, 10.0f);
    set.slot(kSizeGlobal).vector.id = 8;
  }
  // A fresh set that reads the same store with every slot enabled.
  int readBack(DescriptorSet& reader) const {
    reader.cache = DescriptorCache(1, 0, dir.path().c_str());
    reader.cache.setHash(kDigest);
    for (int i = 0; i < kDescriptorSlotCount; ++i) reader.slot(i).enabled = 1;
    return reader.readMaster();
  }
};

TEST(DescriptorSet, MasterFileFollowsItsLayout) {
  MasterFixture f;
  ASSERT_EQ(f.set.writeMaster(), 1);
  std::string out;
  ASSERT_EQ(test::runPeer({test::kPython, ORLIX_SOURCE_DIR "/tests/analysis/master_file_check.py", masterPath(f.set)},
                          &out),
            0)
      << out;
  // Sums: 166 x 0.5 + 0..165, 830 x 2 + 0..829, 4 x 10 + 0..3.
  const int bytes = 480 + 120 * 8 + (166 + 830 + 4) * 4;
  EXPECT_EQ(out, "0 7 166 " + std::string("13778.000") + "\n2 7 830 345695.000\n112 8 4 46.000\nbytes " +
                     std::to_string(bytes) + "\n");

  DescriptorSet reader;
  EXPECT_EQ(f.readBack(reader), 3);
  EXPECT_EQ(reader.slot(kHistogramLayout).present, 1);
  EXPECT_EQ(reader.slot(kHistogramLayout).vector.values[829], 831.0f);
  EXPECT_EQ(reader.slot(kSizeGlobal).vector.id, 8);
  EXPECT_EQ(reader.slot(kSizeHorizontalParts).present, 0);
  EXPECT_EQ(reader.hasMissing(), 1);
}

TEST(DescriptorSet, WriteModeZeroWritesNoMaster) {
  MasterFixture f;
  f.set.cache.writeMode = 0;
  EXPECT_EQ(f.set.writeMaster(), 0);
  EXPECT_FALSE(fs::exists(masterPath(f.set)));
}

// The file's bytes with the length word of the slot at the given index
// among the 120 replaced (the vectors before it as written).
std::string withLength(const std::string& bytes, int slotBefore, int32_t length) {
  size_t at = 480;
  for (int i = 0; i < slotBefore; ++i) {
    at += 8 + 4 * static_cast<size_t>(decodeInt32(reinterpret_cast<const unsigned char*>(bytes.data()) + at + 4));
  }
  std::string changed = bytes;
  unsigned char word[4];
  encodeInt32(word, length);
  changed.replace(at + 4, 4, reinterpret_cast<const char*>(word), 4);
  return changed;
}

TEST(DescriptorSet, BadMasterFilesCountAsMissing) {
  MasterFixture f;
  ASSERT_EQ(f.set.writeMaster(), 1);
  const std::string good = test::readFile(masterPath(f.set));
  struct Case {
    const char* label;
    std::string bytes;
    int read;
    bool layoutPresent;  // slot 2 taken
    bool sizePresent;    // slot 112 taken
  };
  const Case cases[] = {
      {"whole", good, 3, true, true},
      {"cut inside the presence words", good.substr(0, 300), 0, false, false},
      {"cut inside slot 2's values", good.substr(0, 480 + 8 + 166 * 4 + 8 + 8 + 100), 1, false, false},
      {"cut inside the last present vector", good.substr(0, good.size() - 7 * 8 - 2), 2, true, false},
      {"slot 2 of another dimension", withLength(good, 2, 166 * 4), 1, false, false},
      {"slot 2 claiming a huge length", withLength(good, 2, 0x7FFFFFF0), 1, false, false},
      {"slot 2 with a negative length", withLength(good, 2, -5), 1, false, false},
      {"empty", "", 0, false, false},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(test::writeFile(masterPath(f.set), c.bytes));
    DescriptorSet reader;
    EXPECT_EQ(f.readBack(reader), c.read) << c.label;
    EXPECT_EQ(reader.slot(kHistogramLayout).present, c.layoutPresent ? 1 : 0) << c.label;
    EXPECT_EQ(reader.slot(kSizeGlobal).present, c.sizePresent ? 1 : 0) << c.label;
  }
}

TEST(DescriptorSet, ExtractTakesEverythingFromTheStoreWithoutComputing) {
  MasterFixture f;
  ASSERT_EQ(f.set.writeMaster(), 1);
  DescriptorSet reader;
  reader.cache = DescriptorCache(1, 1, f.dir.path().c_str());
  reader.enableByName("color_histogram_layout");
  reader.enableByName("size_vector_global");
  const Image picture(std::make_unique<ColorImage>(64, 48, 10, 20, 30));
  EXPECT_EQ(reader.extract(picture, kDigest, 0), 1);
  EXPECT_FALSE(reader.lastComputed);
  EXPECT_EQ(reader.lastRead, 3);
  EXPECT_TRUE(reader.workingImage.empty());  // no reload asked, nothing missing
  EXPECT_EQ(reader.slot(kSizeGlobal).vector.values[0], 10.0f);
}

TEST(DescriptorSet, NoEnabledSlotTouchesNoStore) {
  ScratchFolder dir;
  DescriptorSet set;
  set.cache = DescriptorCache(1, 2, dir.path().c_str());
  const Image picture(std::make_unique<ColorImage>(64, 48, 10, 20, 30));
  EXPECT_EQ(set.extract(picture, kDigest, 0), 1);
  EXPECT_FALSE(set.lastComputed);
  EXPECT_TRUE(fs::is_empty(dir.path()));
}


// Every slot of every kind on pictures that are hard to describe: each
// enabled slot gets values of its full dimension, none NaN or infinite.
TEST(DescriptorSet, EverySlotOnAwkwardPictures) {
  auto scene = [](int width, int height) {
    auto c = std::make_unique<ColorImage>(width, height);
    for (int k = 0; k < 3; ++k) {
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) *c->plane(k).pixel(x, y) = static_cast<uint8_t>((x * 7 + y * (k + 3)) % 256);
      }
    }
    return c;
  };
  struct Case {
    const char* label;
    Image image;
  };
  Case cases[] = {
      {"1 x 1", Image(std::make_unique<ColorImage>(1, 1, 200, 150, 120))},
      {"1 x 4000 strip", Image(scene(1, 4000))},
      {"all black", Image(std::make_unique<ColorImage>(60, 40, 0, 0, 0))},
      {"all white", Image(std::make_unique<ColorImage>(60, 40, 255, 255, 255))},
      {"grey", Image(std::make_unique<GrayImage>(37, 23, 140))},
      {"palette", Image(std::make_unique<LutImage>(*scene(30, 20)))},
      {"scene", Image(scene(90, 70))},
  };
  DescriptorSet set;
  for (int i = 0; i < kDescriptorSlotCount; ++i) set.slot(i).enabled = 1;
  for (Case& c : cases) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    set.imageId = 4;
    const int complete = set.extract(c.image, nullptr, 0);
    testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(set.lastComputed) << c.label;
    for (int i = 0; i < kDescriptorSlotCount; ++i) {
      const DescriptorSlot& s = set.slot(i);
      if (s.present == 0) {
        // Only an image the feature preparation leaves empty may miss slots.
        EXPECT_EQ(complete, 0) << c.label << " " << s.key.name;
        continue;
      }
      ASSERT_EQ(s.vector.length, slotDimension(i)) << c.label << " " << s.key.name;
      EXPECT_EQ(s.vector.id, 4);
      for (int k = 0; k < s.vector.length; ++k) {
        ASSERT_TRUE(std::isfinite(s.vector.values[k])) << c.label << " " << s.key.name << " " << k;
      }
    }
    if (complete == 0) {
      EXPECT_NE(out.find("Unable to fully process descriptors for image (hash=NULL)"), std::string::npos) << c.label;
    }
  }
}

// A set keeps its kinds' descriptors from picture to picture: after other
// pictures of other sizes and kinds, every slot holds exactly what a new set
// computes for the picture.
TEST(DescriptorSet, KeptDescriptorsGiveTheValuesOfANewSet) {
  auto scene = [](int width, int height, int shift) {
    auto c = std::make_unique<ColorImage>(width, height);
    for (int k = 0; k < 3; ++k) {
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          *c->plane(k).pixel(x, y) = static_cast<uint8_t>((x * (5 + shift) + y * (k + 3) + shift * 40) % 256);
        }
      }
    }
    return Image(std::move(c));
  };
  const Image pictures[] = {scene(90, 70, 0), scene(400, 300, 1), Image(std::make_unique<GrayImage>(37, 23, 140)),
                            scene(50, 120, 2), scene(90, 70, 0)};
  DescriptorSet kept;
  for (int i = 0; i < kDescriptorSlotCount; ++i) kept.slot(i).enabled = 1;
  int n = 0;
  for (const Image& picture : pictures) {
    SCOPED_TRACE(n++);
    DescriptorSet fresh;
    for (int i = 0; i < kDescriptorSlotCount; ++i) fresh.slot(i).enabled = 1;
    testing::internal::CaptureStdout();
    kept.extract(picture, nullptr, 0);
    fresh.extract(picture, nullptr, 0);
    testing::internal::GetCapturedStdout();
    for (int i = 0; i < kDescriptorSlotCount; ++i) {
      const DescriptorSlot& a = kept.slot(i);
      const DescriptorSlot& b = fresh.slot(i);
      ASSERT_EQ(a.present, b.present) << a.key.name;
      ASSERT_EQ(a.vector.length, b.vector.length) << a.key.name;
      for (int k = 0; k < a.vector.length; ++k) ASSERT_EQ(a.vector.values[k], b.vector.values[k]) << a.key.name << " " << k;
    }
  }
}

TEST(DescriptorSet, ExtractWritesTheStoreThatTheNextExtractReads) {
  ScratchFolder dir;
  DescriptorSet set;
  set.cache = DescriptorCache(1, 1, dir.path().c_str());
  set.enableByName("color_histogram_global");
  set.enableByName("size_vector_global");
  const Image picture(std::make_unique<ColorImage>(1000, 600, 90, 160, 30));
  EXPECT_EQ(set.extract(picture, kDigest, 0), 1);
  EXPECT_TRUE(set.lastComputed);
  EXPECT_FALSE(set.lastStoreWriteFailed);
  EXPECT_EQ(set.slot(kSizeGlobal).vector.values[0], 320.0f);  // measured on the feature image
  EXPECT_EQ(test::readFile(set.cache.filePath(false, "image_properties", ".txt")), "1000 600 320 192");
  EXPECT_TRUE(fs::exists(set.cache.filePath(false, "feature_image", ".jpg")));

  // Another set enabling one more slot: the stored slots are read, the
  // whole working image comes from the store and every enabled kind is
  // computed again.
  DescriptorSet next;
  next.cache = DescriptorCache(1, 1, dir.path().c_str());
  next.enableByName("color_histogram_global");
  next.enableByName("size_vector_global");
  EXPECT_EQ(next.extract(picture, kDigest, 0), 1);
  EXPECT_FALSE(next.lastComputed);
  EXPECT_EQ(next.lastRead, 2);
  next.enableByName("color_moments_global");
  EXPECT_EQ(next.extract(picture, kDigest, 0), 1);
  EXPECT_TRUE(next.lastComputed);
  EXPECT_EQ(next.workingImage.width(), 320);
  DescriptorSet third;
  third.cache = DescriptorCache(1, 0, dir.path().c_str());
  third.enableByName("color_moments_global");
  EXPECT_EQ(third.extract(picture, kDigest, 0), 1);
  EXPECT_FALSE(third.lastComputed);

  // A digest that is no digest leaves the store out; the slots are computed.
  DescriptorSet stranger;
  stranger.cache = DescriptorCache(1, 1, dir.path().c_str());
  stranger.enableByName("size_vector_global");
  EXPECT_EQ(stranger.extract(picture, "../../../../etc/passwd/0123456789abcdef", 0), 1);
  EXPECT_TRUE(stranger.lastComputed);
  EXPECT_EQ(stranger.cache.hash(), "");
}

TEST(DescriptorSet, StoreThatCannotBeWrittenIsReported) {
  ScratchFolder dir;
  ASSERT_TRUE(test::writeFile(dir / "blocked", "x"));
  DescriptorSet set;
  set.cache = DescriptorCache(1, 1, (dir / "blocked/store").c_str());
  set.enableByName("size_vector_global");
  const Image picture(std::make_unique<ColorImage>(30, 20, 1, 2, 3));
  EXPECT_EQ(set.extract(picture, kDigest, 0), 1);
  EXPECT_TRUE(set.lastStoreWriteFailed);
  EXPECT_EQ(set.slot(kSizeGlobal).present, 1);
}


// The picture a caller makes its icon from is the same whether the
// descriptors were computed or all read from the store, where the store
// keeps only a lossy copy: the same picture gives the same icon in every run.
TEST(DescriptorSet, TheIconsPictureIsTheSameWhetherDescriptorsAreStoredOrComputed) {
  ScratchFolder dir;
  auto scene = std::make_unique<ColorImage>(900, 700);
  for (int k = 0; k < 3; ++k) {
    for (int y = 0; y < 700; ++y) {
      for (int x = 0; x < 900; ++x) *scene->plane(k).pixel(x, y) = static_cast<uint8_t>((x * 13 + y * (k + 5)) % 251);
    }
  }
  const Image picture(std::move(scene));
  const auto iconBytes = [&picture](DescriptorSet& set) {
    set.enableByName("color_histogram_global");
    EXPECT_EQ(set.extract(picture, kDigest, 1), 1);
    std::string bytes;
    EXPECT_NE(set.workingImage.encode(bytes, kFileTypeJpeg, 75, 0), 0);
    return bytes;
  };
  DescriptorSet computing;
  computing.cache = DescriptorCache(1, 1, dir.path().c_str());
  const std::string computed = iconBytes(computing);
  ASSERT_TRUE(computing.lastComputed);
  DescriptorSet reading;
  reading.cache = DescriptorCache(1, 1, dir.path().c_str());
  const std::string read = iconBytes(reading);
  EXPECT_FALSE(reading.lastComputed);
  EXPECT_EQ(reading.lastRead, 1);
  EXPECT_TRUE(read == computed) << "the icon's picture differs with stored descriptors";
}

}  // namespace
}  // namespace orlix

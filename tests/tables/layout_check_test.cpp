// Writes table files and vector records with the C++ classes, then has
// layout_check.py (Python's struct module, no shared code) check their bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "tables/dist_table.h"
#include "tables/icon_table.h"
#include "tables/id_table.h"
#include "tables/vector.h"
#include "tests/tables/layout_manifest.h"

namespace orlix {
namespace {

using testing_tables::expectLayoutsMatch;
using testing_tables::jsonText;
using testing_tables::manifestOf;
using testing_tables::runLayoutCheck;
using testing_tables::tableEntry;

// The manifest the checker reads: JSON built by hand (numbers, texts).
class Manifest {
 public:
  void table(const std::string& path, const char* name, int secondCount, const std::vector<std::string>& records) {
    entries_.push_back(tableEntry(path, name, secondCount, records));
  }
  // Keeps the finished JSON object in entries_; nothing reaches the disk until write(), so a file
  // listed after that call is not in the manifest.
  void vector(const std::string& path, int id, const std::vector<float>& values) {
    std::string e = "{\"path\": " + jsonText(path) + ", \"kind\": \"vector\", \"id\": " + std::to_string(id) +
                    ", \"values\": [";
    for (size_t i = 0; i < values.size(); ++i) e += (i ? ", " : "") + number(values[i]);
    entries_.push_back(e + "]}");
  }
  bool write(const std::string& path) const { return test::writeFile(path, manifestOf(entries_)); }
  // Nine significant digits bring any finite float back to the same value. NaN and the infinities
  // need the spellings Python's json module accepts, which differ from printf's.
  static std::string number(float f) {
    if (std::isnan(f)) return "NaN";
    if (std::isinf(f)) return f > 0 ? "Infinity" : "-Infinity";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.9g", f);
    return buf;
  }

 private:
  std::vector<std::string> entries_;
};

// Fields go in record order, seven numbers and then five texts. With 4-byte ints, 128-byte paths
// and a 16-byte tag that is 28 + 4 * 128 + 16 = 556 bytes, the record size in the patch offsets
// below.
std::string iconRecord(const IconTuple& t) {
  return std::to_string(t.id) + ", " + std::to_string(t.width) + ", " + std::to_string(t.height) + ", " +
         std::to_string(t.imageWidth) + ", " + std::to_string(t.imageHeight) + ", " + std::to_string(t.reserved1) +
         ", " + std::to_string(t.reserved2) + ", " + jsonText(t.iconFile) + ", " + jsonText(t.secondPath) + ", " +
         jsonText(t.imageFile) + ", " + jsonText(t.fourthPath) + ", " + jsonText(t.tag);
}

class LayoutCheck : public testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir.path().empty()); }

  // Writes every kind of file into the folder and lists it in the manifest.
  void writeFiles(Manifest& m) {
    IdTable ids;
    ASSERT_EQ(ids.resize(3, 0), 3);
    const int idValues[] = {7, 9, -3};
    for (int i = 0; i < 3; ++i) ids.setIdAt(i, idValues[i]);
    ASSERT_GT(ids.save(dir.file("ids.bdb").c_str(), 1), 0);
    m.table(dir.file("ids.bdb"), "IdTable", 0, {"7", "9", "-3"});

    DistTable dist(4);
    dist.header.secondCount = 2;
    dist.setEntry(0, 12, 0.25f);
    dist.setEntry(1, -4, 1.5f);
    dist.setEntry(2, 7, DistTuple::kNoDistance);
    dist.setEntry(3, 8, std::numeric_limits<float>::quiet_NaN());
    ASSERT_GT(dist.save(dir.file("dist.bdb").c_str(), 3), 0);
    // Expected values come from idAt and distanceAt, not from the literals above, so the manifest
    // states what the table object holds.
    std::vector<std::string> distRecords;
    for (int i = 0; i < 4; ++i) {
      distRecords.push_back(std::to_string(dist.idAt(i)) + ", " + Manifest::number(dist.distanceAt(i)));
    }
    m.table(dir.file("dist.bdb"), "DistTable", 2, distRecords);

    DistTable empty;
    ASSERT_GT(empty.save(dir.file("empty.bdb").c_str(), 1), 0);
    m.table(dir.file("empty.bdb"), "DistTable", 0, {});

    IconTable icons;
    ASSERT_EQ(icons.resize(2, 0), 2);
    // a and b refer to the table's own tuples: the setters change what save writes, and iconRecord
    // later reads the texts as stored, after any cut.
    IconTuple& a = *icons.tupleAt(0);
    a.id = 1234;
    a.width = 640;
    a.height = 480;
    a.imageWidth = 320;
    a.imageHeight = 240;
    a.setIconFile("1200/1234.jpg");
    a.setSecondPath("icons/1200/1234.jpg");
    a.setImageFile("1200/1234.jpg");
    a.setFourthPath("pics/1200/1234.jpg");
    IconTuple& b = *icons.tupleAt(1);
    b.id = -1;
    b.reserved1 = -7;
    b.reserved2 = 0x7FFFFFFF;
    // 127 characters and the NUL fill a 128-byte path field completely; the damage test needs
    // secondPath to be this long.
    const std::string longest(127, 'q');
    b.setIconFile(std::string(300, 'q').c_str());  // cut to 127
    b.setSecondPath(longest.c_str());
    b.setTag("tag-of-fifteen!!");  // cut to 15
    ASSERT_GT(icons.save(dir.file("icons.bdb").c_str(), 1), 0);
    m.table(dir.file("icons.bdb"), "IconTable", 0, {iconRecord(a), iconRecord(b)});

    const float values[] = {1.0f, 2.5f, -0.0f, std::numeric_limits<float>::infinity(), 1e-40f};
    Vector v(5, 77, values);
    std::FILE* f = std::fopen(dir.file("vector.bin").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(writeVectorBinary(v, f), 5);
    // Closing flushes the stream; until then the checker's process could see a short file.
    std::fclose(f);
    m.vector(dir.file("vector.bin"), 77, std::vector<float>(values, values + 5));
  }

  test::ScratchFolder dir;
};

TEST_F(LayoutCheck, FilesWrittenByTheClassesMatchTheLayouts) {
  Manifest m;
  writeFiles(m);
  ASSERT_TRUE(m.write(dir.file("manifest.json")));
  expectLayoutsMatch(dir.file("manifest.json"), 5);
}

// The checker must see damage: a header and a record changed behind the
// classes' backs are reported.
TEST_F(LayoutCheck, TheCheckerReportsDamagedBytes) {
  Manifest m;
  writeFiles(m);
  ASSERT_TRUE(m.write(dir.file("manifest.json")));
  struct Patch {
    const char* file;
    long offset;
    char byte;
    const char* message;
  };
  // Table offsets count a 56-byte header, then whole records. In dist.bdb, 56 + 8 + 7 is the top
  // byte of record 1's little-endian float: 1.5 is 0x3FC00000, and 0x40 there gives 0x40C00000,
  // which is 6.0. In icons.bdb the sum skips record 0, then the ints and iconFile of record 1, and
  // hits the NUL that ends secondPath. In vector.bin the length 5 becomes 4.
  const Patch patches[] = {
      {"ids.bdb", 12, 'X', "no NUL after the magic"},
      {"ids.bdb", 30, 'Z', "not followed by spaces"},
      {"dist.bdb", 56 + 8 + 7, 0x40, "distance is 6.0"},
      {"icons.bdb", 56 + 556 + 28 + 128 + 127, 'q', "secondPath has no terminating NUL"},
      {"vector.bin", 4, 4, "length 4"},
  };
  for (const Patch& p : patches) {
    SCOPED_TRACE(p.file);
    const std::string path = dir.file(p.file);
    std::FILE* f = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::fseek(f, p.offset, SEEK_SET);
    int old = std::fgetc(f);
    // The read moved the position on by one, and C requires a seek between reading and writing on
    // an update stream.
    std::fseek(f, p.offset, SEEK_SET);
    std::fputc(p.byte, f);
    std::fclose(f);
    std::string out;
    const int status = runLayoutCheck(dir.file("manifest.json"), &out);
    // An uncaught Python exception also exits with 1, so only the message shows that this damage
    // was found.
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find(p.message), std::string::npos) << out;
    // Puts the old byte back so that the next patch is judged alone: each run checks the whole
    // manifest, and ids.bdb is patched twice.
    f = std::fopen(path.c_str(), "r+b");
    std::fseek(f, p.offset, SEEK_SET);
    std::fputc(old, f);
    std::fclose(f);
  }
}

}  // namespace
}  // namespace orlix

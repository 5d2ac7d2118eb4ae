// Corrupt, truncated and hostile table files: each gives its message and
// what can be read (usually an empty table), never a crash or an allocation
// sized by a count the file cannot back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <functional>
#include <sstream>
#include <streambuf>
#include <string>
#include <thread>

#include "support/test_support.h"
#include "tables/id_table.h"
#include "tests/tables/id_table_test_util.h"

namespace orlix {
namespace {

using namespace testing_tables;
using test::readFile;
using test::ScratchFolder;
using test::writeFile;
using Ids = std::vector<int>;

const std::string kMagicLine = "_QORCBR2001_ IdTable\n";

// One damaged file with the ids that must survive, the exact message and a limit for the array.
// That limit catches a reader that allocates by the announced count even when it returns the right
// ids.
struct DamagedCase {
  const char* what;
  const char* fileName;  // the extension picks the reader
  std::string bytes;
  Ids ids;
  int maxCapacity;  // the array may not grow beyond this
  std::string message;
};

std::vector<DamagedCase> damagedCases() {
  std::string noNulName = headerBytes("IdTable", 1) + int32Bytes({4});
  // Overwrites the name field up to its last byte, so no NUL ends it. The record behind it must
  // still be read as id 4 and not be taken for part of the name.
  for (int i = 13; i < 45; ++i) noNulName[i] = 'N';
  return {
      {"empty binary file", "a.bdb", "", {}, 0, "Read invalid TableHeader...\n"},
      {"short header", "a.bdb", headerBytes("IdTable", 2).substr(0, 40), {}, 0,
       "Read invalid TableHeader..._QORCBR2001_\n"},
      {"bad magic", "a.bdb", headerBytes("IdTable", 1, 0, "_QORCBR1999_") + int32Bytes({1}), {}, 0,
       "Read invalid TableHeader..._QORCBR1999_\n"},
      {"count larger than the file", "a.bdb", headerBytes("IdTable", 1000000000) + int32Bytes({7, 8}), {7, 8}, 2,
       ""},
      {"largest count, no records", "a.bdb", headerBytes("IdTable", INT_MAX), {}, 0, ""},
      {"negative count", "a.bdb", headerBytes("IdTable", -5) + int32Bytes({7, 8}), {}, 0, ""},
      {"truncated record", "a.bdb", headerBytes("IdTable", 3) + int32Bytes({7, 8}) + "\x01\x02", {7, 8}, 3, ""},
      {"name without its NUL", "a.bdb", noNulName, {4}, 1, ""},
      {"empty text file", "a.tdb", "", {}, 0, "Read invalid TableHeader...\n"},
      {"text header with garbage", "a.tdb", "\x7f" "ELF\x02\x01 binary junk\n1\n2\n", {}, 0,
       "Read invalid TableHeader...\x7f" "ELF\x02\x01\n"},
      {"text count larger than the lines", "a.tdb", kMagicLine + "  0 2000000000\n1\n2\n3\n", {1, 2, 3}, 8, ""},
      {"text negative count", "a.tdb", kMagicLine + "  0        -20\n1\n2\n", {}, 0, ""},
      {"text count that is not a number", "a.tdb", kMagicLine + "  0 lots\n1\n", {}, 0, ""},
      {"text words that are not ids", "a.tdb", kMagicLine + "  0          3\nabc\n5\n", {0, 5}, 3, ""},
      {"text id beyond int32", "a.tdb", kMagicLine + "  0          2\n99999999999\n-99999999999\n",
       {INT_MAX, INT_MIN}, 2, ""},
  };
}

TEST(IdTableDamaged, FilesGiveTheirMessageAndWhatCanBeRead) {
  ScratchFolder dir;
  for (const DamagedCase& c : damagedCases()) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.file(c.fileName);
    writeFile(path, c.bytes);
    // Starts with one entry, so that old content cannot pass for a result. Where the capacity
    // limit is 0, the load also has to give up the array it had.
    IdTable t = idTableOf({1});
    ::testing::internal::CaptureStderr();
    t.load(path.c_str(), 1, 3);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message);
    EXPECT_EQ(idsOf(t), c.ids);
    EXPECT_LE(t.capacity(), c.maxCapacity);
    IdTable range;
    ::testing::internal::CaptureStderr();
    // Reads the same file from its second record to the end. Its messages are captured to keep the
    // output quiet but are not compared.
    range.loadRange(path.c_str(), 1, -1, 1, 3);
    ::testing::internal::GetCapturedStderr();
    // The expected ids without the first: {7, 8} becomes {8}, while a list of one or none becomes
    // empty.
    EXPECT_EQ(idsOf(range), c.ids.size() > 1 ? Ids(c.ids.begin() + 1, c.ids.end()) : Ids{});
    EXPECT_LE(range.capacity(), c.maxCapacity);
  }
}

// A stream that cannot tell its size (a pipe, a terminal).
class UnseekableBuffer : public std::streambuf {
 public:
  // The pointers have to refer to the member text_, since the parameter has been moved from. The
  // class overrides no seek function, and the default ones report failure, which makes the size
  // unknown to the reader.
  explicit UnseekableBuffer(std::string text) : text_(std::move(text)) {
    setg(text_.data(), text_.data(), text_.data() + text_.size());
  }

 private:
  std::string text_;
};

TEST(IdTableDamaged, HugeTextCountOnAStreamOfUnknownSize) {
  UnseekableBuffer buffer(kMagicLine + "  0 2147483647\n4\n5\n6\n");
  std::istream in(&buffer);
  IdTable t;
  t.readText(in);
  EXPECT_EQ(idsOf(t), (Ids{4, 5, 6}));
  // Only three ids follow, so the array may have taken a first step of growth but not the
  // 2147483647 entries announced.
  EXPECT_LE(t.capacity(), 4096);
}

TEST(IdTableDamaged, HugeBinaryCountThroughAPipe) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const std::string bytes = headerBytes("IdTable", INT_MAX) + int32Bytes({4, 5});
  // The header and two ids are 64 bytes, which a pipe buffers without a reader, so no second
  // thread is needed here.
  ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  // Closed before the read, or the reader would wait for the records that INT_MAX promises.
  close(fds[1]);
  std::FILE* f = fdopen(fds[0], "rb");
  ASSERT_NE(f, nullptr);
  IdTable t;
  EXPECT_EQ(t.readBinary(f), 2);
  std::fclose(f);
  EXPECT_EQ(idsOf(t), (Ids{4, 5}));
  EXPECT_LE(t.capacity(), 4096);
}

TEST(IdTableDamaged, RecordsBeyondTheFirstChunkStillArrive) {
  // A stream of unknown size with more records than one growth step.
  std::string text = kMagicLine + "  0     100000\n";
  // Each id equals its index, so the check of the last one also shows that none was lost or
  // repeated while the array grew.
  for (int i = 0; i < 100000; ++i) text += std::to_string(i) + "\n";
  UnseekableBuffer buffer(text);
  std::istream in(&buffer);
  IdTable t;
  t.readText(in);
  // Stops the test when records are missing, because the next line reads the last index.
  ASSERT_EQ(t.length(), 100000);
  EXPECT_EQ(t.idAt(99999), 99999);
}

TEST(IdTableDamaged, DamagedInputsToTheAppends) {
  ScratchFolder dir;
  const std::string out = dir.file("out.bdb");
  idTableOf({1, 2}).save(out.c_str(), 1);
  const std::string before = std::string(readFile(out));
  struct Case {
    const char* what;
    std::string bytes;
    std::string message;
  };
  const Case cases[] = {
      {"short header", "_QORC", "Read invalid TableHeader..._QORC\nCannot read header in input file\n"},
      {"negative count", headerBytes("IdTable", -3) + int32Bytes({1}), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string in = dir.file("in.bdb");
    writeFile(in, c.bytes);
    IdTable t;
    int offset = 0;
    ::testing::internal::CaptureStderr();
    // Both inputs contribute no records, one because its header is cut and one because its count
    // is below zero, so the append returns 0.
    EXPECT_EQ(t.appendBinaryFile(in.c_str(), out.c_str(), offset), 0);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Only the start of the output is compared, which leaves room for further messages after it.
    EXPECT_EQ(err.substr(0, c.message.size()), c.message);
    IdTable back;
    // Loads the output again to show that a failed or empty append leaves its two records as they
    // were.
    back.load(out.c_str(), 1, 1);
    EXPECT_EQ(idsOf(back), (Ids{1, 2}));
  }
}

}  // namespace
}  // namespace orlix

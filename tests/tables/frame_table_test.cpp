/*
 * Checks that frame records survive being written and read back: single records as text, then a
 * two-record table saved as a binary and as a text file. The records come from one helper, whose
 * time code goes through the same setter that the length test exercises. The table test examines
 * the raw bytes before loading the file again, so a layout change shared by writer and reader
 * would still fail.
 */
#include "tables/frame_table.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "id_table_test_util.h"
#include "platform/byte_coding.h"
#include "support/test_support.h"

namespace orlix {
namespace {

using test::readFile;
using test::ScratchFolder;

FrameTuple frameOf(int id, int frame, const char* timeCode, int a, int b, int c) {
  FrameTuple t;
  t.id = id;
  t.frame = frame;
  t.setTimeCode(timeCode);
  t.value1 = a;
  t.value2 = b;
  t.value3 = c;
  return t;
}

TEST(FrameTuple, TextFormWritesDashForAnEmptyTimeCode) {
  // Fields are split at white space, so an empty time code needs a placeholder: without the dash,
  // the -1 in row two would be read as the time code. The blank in "a b" becomes an underscore for
  // the same reason.
  const struct {
    FrameTuple tuple;
    const char* text;
    const char* timeCodeRead;
  } cases[] = {
      {frameOf(1, 30, "00:00:01:00", 4, 5, 6), "1 30 00:00:01:00 4 5 6", "00:00:01:00"},
      {frameOf(2, 0, "", -1, 0, 1), "2 0 - -1 0 1", "-"},  // "-" is not turned back into ""
      {frameOf(3, 9, "a b", 0, 0, 0), "3 9 a_b 0 0 0", "a_b"},
  };
  for (const auto& c : cases) {
    std::ostringstream out;
    c.tuple.writeText(out);
    EXPECT_EQ(out.str(), c.text);
    std::istringstream in(out.str());
    FrameTuple back;
    back.readText(in);
    EXPECT_EQ(back.id, c.tuple.id);
    EXPECT_EQ(back.frame, c.tuple.frame);
    EXPECT_STREQ(back.timeCode, c.timeCodeRead);
    EXPECT_EQ(back.value1, c.tuple.value1);
    EXPECT_EQ(back.value3, c.tuple.value3);
  }
}

TEST(FrameTuple, TimeCodeKeepsElevenCharacters) {
  // The 16-character word must be consumed whole. If reading stopped after eleven characters, the
  // leftover BCDEF would be taken for value1 instead of 3.
  std::istringstream in("1 2 0123456789ABCDEF 3 4 5");
  FrameTuple t;
  t.readText(in);
  EXPECT_STREQ(t.timeCode, "0123456789A");
  EXPECT_EQ(t.value1, 3);
  EXPECT_EQ(t.value3, 5);
  t.setTimeCode("0123456789ABCDEF");
  EXPECT_STREQ(t.timeCode, "0123456789A");
}

TEST(FrameTable, BinaryRecordIs32BytesAndRoundTrips) {
  ScratchFolder dir;
  FrameTable table;
  table.resize(2, 0);
  *table.tupleAt(0) = frameOf(5, 150, "00:00:05:00", 7, -8, 9);
  *table.tupleAt(1) = frameOf(6, 180, "", 0, 0, 2147483647);
  const std::string path = dir.file("frames.bdb");
  ASSERT_GT(table.save(path.c_str(), 3), 0);
  const std::string bytes = readFile(path);
  ASSERT_EQ(bytes.size(), 56u + 64u);
  // Skips the 56-byte header. Within a record the id is at 0, the frame at 4, the 12-byte time
  // code at 8 and the last two values at 24 and 28.
  const auto* r = reinterpret_cast<const unsigned char*>(bytes.data()) + 56;
  EXPECT_EQ(decodeInt32(r + 4), 150);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r + 8)), "00:00:05:00");
  EXPECT_EQ(decodeInt32(r + 24), -8);
  EXPECT_EQ(decodeInt32(r + 32 + 28), 2147483647);

  ASSERT_EQ(table.save(dir.file("frames.tdb").c_str(), 3), 1);
  for (const char* name : {"frames.bdb", "frames.tdb"}) {
    const FrameTable back(dir.file(name).c_str(), 1, 3);
    ASSERT_EQ(back.length(), 2) << name;
    EXPECT_STREQ(back.header.name, "FrameTable");
    EXPECT_EQ(back.tupleAt(0)->value2, -8);
    EXPECT_STREQ(back.tupleAt(0)->timeCode, "00:00:05:00");
    EXPECT_EQ(back.tupleAt(1)->frame, 180);
  }
}

}  // namespace
}  // namespace orlix

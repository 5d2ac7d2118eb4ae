/*
 * Pins down the header that starts a table file, in its 56-byte binary form and its two-line text
 * form. Binary cases put hand-made bytes in a scratch file, load them through a table and compare
 * the header, the message or the bytes written back; text cases go through string streams. The
 * binary form holds 13 bytes of magic with its NUL, 32 of name, 3 reserved bytes and then length
 * and second count, while the text form puts the second count before the length. A rejected header
 * leaves the table with an empty name and length 0, which is why several tests start from a table
 * that has other values.
 */
#include "tables/table_header.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

#include "support/test_support.h"
#include "tables/id_table.h"
#include "tests/tables/id_table_test_util.h"

namespace orlix {
namespace {

using test::readFile;
using test::ScratchFolder;
using test::writeFile;
using testing_tables::headerBytes;

// Takes the whole 32-byte field, with the NUL and the spaces after it, which a comparison as a C
// string would not reach.
std::string nameField(const TableHeader& h) { return std::string(h.name, sizeof h.name); }

TEST(TableHeader, SetNameFillsWithSpacesAndCutsAt31) {
  struct Case {
    const char* text;
    std::string expected;  // the 32 bytes
  };
  const std::string n31(31, 'x');
  const std::string n33 = n31 + "yz";
  // "IdTable" takes 7 bytes and a NUL, leaving 24 spaces. A name of 31 characters fills the field
  // up to its NUL, and one of 33 loses its last two. Null counts as the empty name.
  const Case cases[] = {
      {"IdTable", std::string("IdTable\0", 8) + std::string(24, ' ')},
      {"", std::string(1, '\0') + std::string(31, ' ')},
      {n31.c_str(), n31 + std::string(1, '\0')},
      {n33.c_str(), n31 + std::string(1, '\0')},
      {nullptr, std::string(1, '\0') + std::string(31, ' ')},
  };
  for (const Case& c : cases) {
    TableHeader h;
    h.setName(c.text);
    EXPECT_EQ(nameField(h), c.expected) << (c.text ? c.text : "(null)");
  }
}

TEST(TableHeader, SetMagicKeepsTwelveCharacters) {
  TableHeader h;
  h.setMagic("_QORCBR2001_EXTRA");
  // The 17 characters given are cut to 12, and the 13th byte must be the NUL. The explicit length
  // 13 keeps that NUL in the compared string.
  EXPECT_EQ(std::string(h.magic, 13), std::string("_QORCBR2001_\0", 13));
  EXPECT_TRUE(h.hasValidMagic());
  h.setMagic(nullptr);
  EXPECT_EQ(h.magic[0], '\0');
  EXPECT_FALSE(h.hasValidMagic());
}

TEST(TableHeader, FreshTableHeaderHasTheExactLayout) {
  ScratchFolder dir;
  IdTable t(3, -2, 0);
  const std::string path = dir.file("h.bdb");
  ASSERT_EQ(t.saveHeaderBinary(path.c_str(), "wb"), 1);
  const std::string bytes = readFile(path);
  // 13 + 32 + 3 + 4 + 4 = 56, so there is no padding between the fields. The checks below take the
  // same parts at offsets 0, 13, 45 and 48.
  ASSERT_EQ(bytes.size(), 56u);
  EXPECT_EQ(bytes.substr(0, 13), std::string("_QORCBR2001_\0", 13));
  EXPECT_EQ(bytes.substr(13, 8), std::string("IdTable\0", 8));
  EXPECT_EQ(bytes.substr(21, 24), std::string(24, ' '));
  EXPECT_EQ(bytes.substr(45, 3), std::string(3, '\0'));  // reserved, zeroed in memory
  EXPECT_EQ(bytes.substr(48, 8), testing_tables::int32Bytes({3, -2}));
  EXPECT_EQ(bytes, headerBytes("IdTable", 3, -2));
}

TEST(TableHeader, ReservedBytesOfAFileAreKeptOnRewrite) {
  ScratchFolder dir;
  std::string bytes = headerBytes("IdTable", 0);
  // Bytes 45 to 47 are the reserved ones. Letters in them show that loading and saving carry them
  // through, where a header made in memory has zeros.
  bytes[45] = 'a';
  bytes[46] = 'b';
  bytes[47] = 'c';
  const std::string in = dir.file("in.bdb"), out = dir.file("out.bdb");
  writeFile(in, bytes);
  IdTable t;
  ASSERT_EQ(t.loadHeaderBinary(in.c_str(), "rb"), 1);
  ASSERT_EQ(t.saveHeaderBinary(out.c_str(), "wb"), 1);
  EXPECT_EQ(readFile(out), bytes);
}

TEST(TableHeader, InvalidBinaryHeadersAreRejectedWithTheMessage) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string message;
  };
  // Byte 12 is the NUL that ends the magic. With an X there the twelve characters are right, yet
  // the header is refused and the message shows the X as well.
  std::string noNul = headerBytes("IdTable", 4);
  noNul[12] = 'X';
  std::string badByte = headerBytes("IdTable", 4);
  badByte[5] = 'c';
  // The message ends with as much of the magic as was read: nothing for an empty file, five
  // characters for "_QORC". A file of 55 bytes shows the whole magic and is still refused, being
  // one byte short.
  const Case cases[] = {
      {"empty file", "", "Read invalid TableHeader...\n"},
      {"short header", headerBytes("IdTable", 4).substr(0, 55), "Read invalid TableHeader..._QORCBR2001_\n"},
      {"magic cut short", "_QORC", "Read invalid TableHeader..._QORC\n"},
      {"wrong magic byte", badByte, "Read invalid TableHeader..._QORCcR2001_\n"},
      {"no NUL after the magic", noNul, "Read invalid TableHeader..._QORCBR2001_X\n"},
  };
  ScratchFolder dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.file("bad.bdb");
    writeFile(path, c.bytes);
    // The table starts with length 9, so the 0 expected below proves that the failed load cleared
    // it.
    IdTable t(9, 0, 1);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(t.loadHeaderBinary(path.c_str(), "rb"), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message);
    EXPECT_EQ(t.header.length, 0);
    EXPECT_STREQ(t.header.name, "");
  }
}

// The row count of a table file is its header's, whatever the records
// after it; no file, or no table header, gives -1.
TEST(TableHeader, RowCountOfAFileIsItsHeadersLength) {
  struct Case {
    const char* what;
    bool file;
    std::string bytes;
    int expected;
  };
  // The first case announces 7 rows and has only 7 stray bytes behind the header, so a count
  // worked out from the file size would differ.
  const Case cases[] = {
      {"header and records", true, headerBytes("LabelTable", 7, 2) + "records", 7},
      {"no rows", true, headerBytes("IdTable", 0), 0},
      {"short header", true, headerBytes("IdTable", 4).substr(0, 55), -1},
      {"no file", false, "", -1},
  };
  ScratchFolder dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.file("t.bdb");
    // Removes the file of the case before; otherwise "no file" would find the short header there.
    std::remove(path.c_str());
    if (c.file) writeFile(path, c.bytes);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(TableHeader::rowCountOf(path), c.expected);
    ::testing::internal::GetCapturedStderr();
  }
}

TEST(TableHeader, TextFormHasFixedWidths) {
  struct Case {
    int secondCount;
    int length;
    const char* line2;
  };
  // The second count is right-aligned in 3 columns and the length in 10, with a space between. -99
  // and 2147483647 just fill their columns; 1000 makes the line one character longer.
  const Case cases[] = {
      {0, 2, "  0          2\n"},
      {-99, 2147483647, "-99 2147483647\n"},
      {1000, 5, "1000          5\n"},  // too wide to be rewritten in place
  };
  for (const Case& c : cases) {
    IdTable t(c.length, c.secondCount, 0);
    std::ostringstream out;
    t.writeHeaderText(out);
    EXPECT_EQ(out.str(), std::string("_QORCBR2001_ IdTable\n") + c.line2);
  }
}

TEST(TableHeader, TextReadCases) {
  struct Case {
    const char* what;
    const char* text;
    const char* name;
    int secondCount;
    int length;
    bool magicValid;
    const char* message;
  };
  // The table starts as "Before" with second count 5 and length 6, so each row shows what a read
  // changes. A bad magic clears the name and length but leaves the 5; unreadable counts both
  // become 0 while the magic stays valid.
  const Case cases[] = {
      {"valid", "_QORCBR2001_ LabelTable\n  3         12\n", "LabelTable", 3, 12, true, ""},
      {"CRLF lines", "_QORCBR2001_ IdTable\r\n  0          4\r\n", "IdTable", 0, 4, true, ""},
      {"bad magic", "_QORCBR2002_ IdTable\n  0 4\n", "", 5, 0, false, "Read invalid TableHeader..._QORCBR2002_\n"},
      {"garbage", "hello world\n", "", 5, 0, false, "Read invalid TableHeader...hello\n"},
      // The magic matches but is glued to the name: the stream fails and the
      // name and counts stay as they were.
      {"magic not followed by a space", "_QORCBR2001_IdTable\n 0 4\n", "Before", 5, 6, true, ""},
      {"counts that are not numbers", "_QORCBR2001_ IdTable\nabc xyz\n", "IdTable", 0, 0, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IdTable t(6, 5, 0);
    t.header.setName("Before");
    std::istringstream in(c.text);
    ::testing::internal::CaptureStderr();
    t.readHeaderText(in);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message);
    EXPECT_STREQ(t.header.name, c.name);
    EXPECT_EQ(t.header.secondCount, c.secondCount);
    EXPECT_EQ(t.header.length, c.length);
    EXPECT_EQ(t.header.hasValidMagic(), c.magicValid);
  }
}

TEST(TableHeader, ReadingTakesTheFilesTypeName) {
  ScratchFolder dir;
  const std::string path = dir.file("x.bdb");
  writeFile(path, headerBytes("LabelTable", 0));
  DistTable t;
  ASSERT_EQ(t.loadHeaderBinary(path.c_str(), "rb"), 1);
  // The header takes over the name found in the file, while typeName still answers for the class
  // of the object.
  EXPECT_STREQ(t.header.name, "LabelTable");
  EXPECT_STREQ(t.typeName(), "DistTable");
}

TEST(TableHeader, NullOrEmptyPathsClearAndDoNothing) {
  IdTable t(4, 0, 1);
  EXPECT_EQ(t.loadHeaderBinary(nullptr, "rb"), 0);
  EXPECT_EQ(t.header.length, 0);
  // Set again because the null path has just cleared it; the empty path must clear it by itself.
  t.header.length = 4;
  EXPECT_EQ(t.loadHeaderBinary("", "rb"), 0);
  EXPECT_EQ(t.header.length, 0);
  EXPECT_STREQ(t.header.name, "");
  EXPECT_EQ(t.loadHeaderText(""), 0);
  EXPECT_EQ(t.saveHeaderBinary("", "wb"), 0);
  EXPECT_EQ(t.saveHeaderText(""), 0);
  EXPECT_EQ(t.saveHeaderBinary("/nonexistent-dir/x.bdb", nullptr), 0);
}

TEST(TableHeader, RewriteHeaderKeepsTheFilePosition) {
  ScratchFolder dir;
  const std::string path = dir.file("r.bdb");
  IdTable t = testing_tables::idTableOf({1, 2, 3});
  std::FILE* f = std::fopen(path.c_str(), "w+b");
  ASSERT_NE(f, nullptr);
  t.writeBinary(f, 1, 0);
  t.header.length = 2;
  EXPECT_EQ(t.rewriteHeaderBinary(f), 1);
  // The position is still behind the three 4-byte ids, at 56 + 12 = 68, so more rows could be
  // written after the header was changed.
  EXPECT_EQ(ftello(f), 56 + 3 * 4);
  std::fclose(f);
  // Read after fclose, which flushes the stream's buffer to the file. Bytes 48 to 51 hold the
  // length, now 2.
  EXPECT_EQ(readFile(path).substr(48, 4), testing_tables::int32Bytes({2}));
  EXPECT_EQ(t.rewriteHeaderBinary(nullptr), 0);
}

}  // namespace
}  // namespace orlix

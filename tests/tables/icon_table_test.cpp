/*
 * Checks the icon record and its table: field limits, the fixed binary layout, the text form, and
 * what remains after reading cut or overlong input. One fully filled sample record feeds most
 * tests, and a field-by-field comparison decides whether it survived a trip through a file or
 * stream. The single-record tests come first, and the table test then saves and loads three
 * records in both file forms, relying on the same record code.
 */
#include "tables/icon_table.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

#include "platform/byte_coding.h"
#include "support/test_support.h"

namespace orlix {
namespace {

// The record the collection makes for item 1234.
IconTuple sample() {
  IconTuple t;
  t.id = 1234;
  t.width = 640;
  t.height = 480;
  t.imageWidth = 320;
  t.imageHeight = 240;
  // A negative number and differing values elsewhere let the layout tests notice a lost sign or
  // swapped numbers.
  t.reserved1 = -1;
  t.reserved2 = 7;
  t.setIconFile("1200/1234.jpg");
  t.setSecondPath("icons/1200/1234.jpg");
  t.setImageFile("1200/1234.jpg");
  t.setFourthPath("pics/1200/1234.jpg");
  t.setTag("best");
  return t;
}

void expectSame(const IconTuple& a, const IconTuple& b) {
  EXPECT_EQ(a.id, b.id);
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.height, b.height);
  EXPECT_EQ(a.imageWidth, b.imageWidth);
  EXPECT_EQ(a.imageHeight, b.imageHeight);
  EXPECT_EQ(a.reserved1, b.reserved1);
  EXPECT_EQ(a.reserved2, b.reserved2);
  EXPECT_STREQ(a.iconFile, b.iconFile);
  EXPECT_STREQ(a.secondPath, b.secondPath);
  EXPECT_STREQ(a.imageFile, b.imageFile);
  EXPECT_STREQ(a.fourthPath, b.fourthPath);
  EXPECT_STREQ(a.tag, b.tag);
}

TEST(IconTuple, SettersKeepAtMostTheFieldWidthMinusOne) {
  // Paths have 128 bytes and the tag 16, one of them for the terminator, which gives the limits
  // 127 and 15. The 127-character text just fits a path, while the 200-character one must be cut.
  const std::string long200(200, 'x'), full127(127, 'y');
  struct Case {
    const char* what;
    const char* text;
    size_t pathLength;
    size_t tagLength;
  };
  const Case cases[] = {
      {"null", nullptr, 0, 0},
      {"empty", "", 0, 0},
      {"short", "abc", 3, 3},
      {"exactly the width minus one", full127.c_str(), 127, 15},
      {"longer", long200.c_str(), 127, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A null argument must leave an empty field, so its expected text is "". The separate pointer
    // below still passes the real null to the setters, which start from filled fields.
    std::string text = c.text ? c.text : "";
    IconTuple t = sample();
    const char* arg = c.text ? text.c_str() : nullptr;
    t.setIconFile(arg);
    t.setSecondPath(arg);
    t.setImageFile(arg);
    t.setFourthPath(arg);
    t.setTag(arg);
    for (const char* field : {t.iconFile, t.secondPath, t.imageFile, t.fourthPath}) {
      EXPECT_EQ(std::strlen(field), c.pathLength);
      EXPECT_EQ(std::string(field), text.substr(0, c.pathLength));
    }
    EXPECT_EQ(std::strlen(t.tag), c.tagLength);
  }
}

TEST(IconTuple, BinaryRecordIs556BytesInFieldOrder) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  const IconTuple t = sample();
  // The result counts items, not bytes: seven numbers, four paths and the tag make 12.
  EXPECT_EQ(t.writeBinary(f), 12);
  ASSERT_EQ(std::ftell(f), 556);
  std::rewind(f);
  unsigned char b[556];
  ASSERT_EQ(std::fread(b, 1, sizeof b, f), sizeof b);
  const int32_t numbers[] = {1234, 640, 480, 320, 240, -1, 7};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(decodeInt32(b + 4 * i), numbers[i]) << i;
  const char* texts[] = {"1200/1234.jpg", "icons/1200/1234.jpg", "1200/1234.jpg", "pics/1200/1234.jpg"};
  for (int i = 0; i < 4; ++i) {
    // The seven numbers take 28 bytes, and the paths follow at 28, 156, 284 and 412. The tag
    // starts at 28 + 4 * 128 = 540, and its 16 bytes complete the 556.
    const unsigned char* field = b + 28 + 128 * i;
    EXPECT_STREQ(reinterpret_cast<const char*>(field), texts[i]);
    // The rest of a path field must be zero, so that no leftover memory reaches the file.
    for (size_t k = std::strlen(texts[i]); k < 128; ++k) ASSERT_EQ(field[k], 0) << i << " " << k;
  }
  EXPECT_STREQ(reinterpret_cast<const char*>(b + 540), "best");

  std::rewind(f);
  IconTuple back;
  EXPECT_EQ(back.readBinary(f), 12);
  expectSame(back, t);
  std::fclose(f);
}

TEST(IconTuple, ShortBinaryRecords) {
  unsigned char b[556];
  {
    std::FILE* f = std::tmpfile();
    sample().writeBinary(f);
    std::rewind(f);
    ASSERT_EQ(std::fread(b, 1, sizeof b, f), sizeof b);
    std::fclose(f);
  }
  struct Case {
    const char* what;
    size_t bytes;
    int items;
    int width, reserved2;
    const char* iconFile;
    const char* fourthPath;
  };
  // Only complete items are counted, yet a partly read text keeps its characters. With 100 bytes,
  // 72 belong to the first path, enough for "1200/1234.jpg", but the count stays at 7. With 10
  // bytes, the id and width are whole and the height is cut, giving 2. With 2 bytes not even the
  // id is read, and the record keeps its earlier contents.
  const Case cases[] = {
      {"whole", 556, 12, 640, 7, "1200/1234.jpg", "pics/1200/1234.jpg"},
      {"without the tag", 540, 11, 640, 7, "1200/1234.jpg", "pics/1200/1234.jpg"},
      {"cut inside the first text", 100, 7, 640, 7, "1200/1234.jpg", ""},
      {"only the id and one number", 10, 2, 640, 0, "", ""},
      {"id only", 4, 1, 0, 0, "", ""},
      {"cut inside the id", 2, 0, 11, 11, "old", "old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::FILE* f = std::tmpfile();
    std::fwrite(b, 1, c.bytes, f);
    std::rewind(f);
    IconTuple t;  // earlier contents must not leak into a short record
    t.width = t.reserved2 = 11;
    t.setIconFile("old");
    t.setFourthPath("old");
    EXPECT_EQ(t.readBinary(f), c.items);
    EXPECT_EQ(t.width, c.width);
    EXPECT_EQ(t.reserved2, c.reserved2);
    EXPECT_STREQ(t.iconFile, c.iconFile);
    EXPECT_STREQ(t.fourthPath, c.fourthPath);
    std::fclose(f);
  }
  IconTuple t;
  EXPECT_EQ(t.readBinary(nullptr), 0);
  EXPECT_EQ(t.writeBinary(nullptr), 0);
}

TEST(IconTuple, TextForm) {
  std::ostringstream out;
  sample().writeText(out);
  EXPECT_EQ(out.str(),
            "1234 640 480 320 240 -1 7 1200/1234.jpg# icons/1200/1234.jpg# 1200/1234.jpg# "
            "pics/1200/1234.jpg# best#");
  std::ostringstream empty;
  IconTuple().writeText(empty);
  EXPECT_EQ(empty.str(), "0 0 0 0 0 0 0 # # # # #");

  // Both records go through one stream, so reading the first must stop where the second can begin;
  // the line end between them is skipped as white space. The stale tag must give way to the empty
  // one.
  std::istringstream in(out.str() + "\r\n" + empty.str() + "\r\n");
  IconTuple a, b;
  a.readText(in);
  b.setTag("stale");
  b.readText(in);
  EXPECT_FALSE(in.fail());
  expectSame(a, sample());
  expectSame(b, IconTuple());
}

TEST(IconTuple, TextReadCutsLongTextsAndFailsOnACutRecord) {
  const std::string long200(200, 'p');
  // The long path must be consumed up to its # sign although only 127 characters are kept, or the
  // next fields would shift. The blank after a # sign is optional, as "b#c#d#" shows. The tag is
  // cut to 15 characters.
  std::istringstream in("5 1 2 3 4 5 6 " + long200 + "# b#c#d# a-very-long-tag-text#\n7 1 2");
  IconTuple t;
  t.readText(in);
  ASSERT_FALSE(in.fail());
  EXPECT_EQ(std::string(t.iconFile), long200.substr(0, 127));
  EXPECT_STREQ(t.secondPath, "b");
  EXPECT_STREQ(t.imageFile, "c");
  EXPECT_STREQ(t.fourthPath, "d");
  EXPECT_STREQ(t.tag, "a-very-long-tag");
  IconTuple cut;
  cut.readText(in);
  EXPECT_TRUE(in.fail());

  // The last text needs its closing # sign too: reaching the end of input first makes the stream
  // fail, even though all the characters of the tag were there.
  std::istringstream noHash("9 1 2 3 4 5 6 a# b# c# d# tag-without-end");
  IconTuple t2;
  t2.readText(noHash);
  EXPECT_TRUE(noHash.fail());
}

TEST(IconTuple, AssignCopiesEveryField) {
  IconTuple t;
  const IconTuple s = sample();
  t.assign(&s);
  expectSame(t, s);
  // Assigning null leaves the record as it was, and so does assigning the record to itself.
  t.assign(nullptr);
  expectSame(t, s);
  t.assign(&t);
  expectSame(t, s);
}

TEST(IconTable, ConstructorsAndFiles) {
  // The constructor argument is only an announced length in the header; the table still has no
  // rows.
  IconTable announced(4);
  EXPECT_EQ(announced.header.length, 4);
  EXPECT_EQ(announced.length(), 0);
  EXPECT_STREQ(announced.header.name, "IconTable");
  EXPECT_EQ(announced.tupleRecordSize(), 556);

  test::ScratchFolder dir;
  ASSERT_FALSE(dir.path().empty());
  IconTable t;
  ASSERT_EQ(t.resize(3, 0), 3);
  for (int i = 0; i < 3; ++i) {
    IconTuple r = sample();
    r.id = 100 + i;
    *t.tupleAt(i) = r;
  }
  const std::string bdb = dir.file("icons.bdb"), tdb = dir.file("icons.tdb");
  EXPECT_GT(t.save(bdb.c_str(), 3), 0);
  EXPECT_GT(t.save(tdb.c_str(), 3), 0);
  // The 56-byte header is followed by three records of 556 bytes without gaps.
  EXPECT_EQ(test::readFile(bdb).size(), 56u + 3 * 556);
  for (const std::string& path : {bdb, tdb}) {
    SCOPED_TRACE(path);
    IconTable back(path.c_str(), 1, 3);
    EXPECT_STREQ(back.header.name, "IconTable");
    ASSERT_EQ(back.length(), 3);
    for (int i = 0; i < 3; ++i) {
      IconTuple expected = sample();
      expected.id = 100 + i;
      expectSame(*back.tupleAt(i), expected);
    }
  }
  // Looks at the last row, so a copy that stopped early would be noticed.
  IconTable copy(t);
  ASSERT_EQ(copy.length(), 3);
  expectSame(*copy.tupleAt(2), *t.tupleAt(2));
}

}  // namespace
}  // namespace orlix

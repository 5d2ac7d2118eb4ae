/*
 * Checks rows of id, name and value in their text, HTML and binary forms, and the table that holds
 * them. The text form ends each of the two texts with "#", which lets them contain spaces but
 * forces the writer to replace any "#" or line end inside them. The binary form has fixed widths
 * instead, so long values are cut to fit. Most tests build their rows with metadataOf, write them
 * out, and compare the bytes or read them into a second object.
 */
#include "tables/name_value_table.h"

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

// The length constructor only announces the rows, so resize has to come before tupleAt can hand
// out rows to fill. Rows keep the order of the list.
NameValueTable metadataOf(std::initializer_list<NameValueTuple> rows) {
  NameValueTable table(static_cast<int>(rows.size()));
  table.resize(static_cast<int>(rows.size()), 0);
  int i = 0;
  for (const NameValueTuple& r : rows) *table.tupleAt(i++) = r;
  return table;
}

TEST(NameValueTuple, TextFormAndItsReading) {
  NameValueTuple row(12, "MAKE", "Kodak EasyShare");
  std::stringstream io;
  row.writeText(io);
  EXPECT_EQ(io.str(), "12 MAKE# Kodak EasyShare# ");
  NameValueTuple back;
  back.readText(io);
  EXPECT_FALSE(io.fail());
  EXPECT_EQ(back.id, 12);
  EXPECT_STREQ(back.name(), "MAKE");
  EXPECT_STREQ(back.value, "Kodak EasyShare");
}

// The two texts treat excess length differently: a long name is cut and reading goes on, while a
// value of 256 characters, or one with no closing "#", fails the stream. A caller must therefore
// check the stream before using the row.
TEST(NameValueTuple, TextFieldLimits) {
  const std::string longName(100, 'n');
  struct Case {
    std::string line;
    bool fails;
    std::string name, value;
  } const cases[] = {
      // A name of 64 or more keeps its first 63; the rest up to "#" is dropped.
      {"1 " + longName + "# v# ", false, std::string(63, 'n'), "v"},
      {"1 a# " + std::string(255, 'v') + "# ", false, "a", std::string(255, 'v')},
      {"1 a# " + std::string(256, 'v') + "# ", true, "", ""},
      {"1 a# no end", true, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.substr(0, 40));
    std::istringstream in(c.line);
    NameValueTuple t;
    t.readText(in);
    EXPECT_EQ(in.fail(), c.fails);
    if (!c.fails) {
      EXPECT_EQ(std::string(t.name()), c.name);
      EXPECT_EQ(std::string(t.value), c.value);
    }
  }
}

TEST(NameValueTuple, HashAndLineEndsInTextsCannotForgeRecords) {
  // Written unchanged, the value would end at "nice#" and the reader would take "2 X# Y# " as the
  // next row, with id 2. The writer turns "#" into "_" and the line end into a space, so two rows
  // stay two.
  NameValueTable table = metadataOf({{1, "COMMENT", "nice#2 X# Y# \nmore"}, {2, "MAKE", "Z"}});
  std::stringstream io;
  table.writeText(io);
  NameValueTable back;
  back.readText(io);
  ASSERT_EQ(back.length(), 2);
  EXPECT_STREQ(back.tupleAt(0)->value, "nice_2 X_ Y_  more");
  EXPECT_EQ(back.tupleAt(1)->id, 2);
  EXPECT_STREQ(back.tupleAt(1)->name(), "MAKE");
}

TEST(NameValueTuple, HtmlCellEscapesNameAndValue) {
  std::ostringstream out;
  // The second argument leaves no trace in the output; the cell class is "metadata" whatever is
  // passed.
  NameValueTuple(1, "A<b>", "x & \"y\" 'z'").writeHtmlCell(out, "ignored");
  EXPECT_EQ(out.str(),
            "<td class=\"metadata\">A&lt;b&gt;</td><td class=\"metadata\">x &amp; &quot;y&quot; &#39;z&#39;</td>\n<tr>");
}

TEST(NameValueTable, WriteHtmlRowsSelectsById) {
  const NameValueTable table = metadataOf({{1, "MAKE", "Kodak"}, {2, "MODEL", "Z1"}, {1, "FLASH", "0"}});
  const std::string row1 = "<td class=\"metadata\">MAKE</td><td class=\"metadata\">Kodak</td>\n<tr>\n";
  const std::string row2 = "<td class=\"metadata\">MODEL</td><td class=\"metadata\">Z1</td>\n<tr>\n";
  const std::string row3 = "<td class=\"metadata\">FLASH</td><td class=\"metadata\">0</td>\n<tr>\n";
  // An id of -1 selects all rows, and an id shared by several rows selects each of them in table
  // order.
  const struct {
    int id;
    std::string html;
  } cases[] = {{-1, row1 + row2 + row3}, {1, row1 + row3}, {2, row2}, {5, ""}};
  for (const auto& c : cases) {
    std::ostringstream out;
    table.writeHtmlRows(out, "m", c.id);
    EXPECT_EQ(out.str(), c.html) << c.id;
  }
}

TEST(NameValueTable, SortByValueIgnoresCase) {
  // By plain character codes ALPHB would come before Alpha, giving 4213, since capitals sort ahead
  // of small letters. Without case, Alpha precedes ALPHB, which gives 2413.
  NameValueTable table = metadataOf({{1, "a", "beta"}, {2, "b", "Alpha"}, {3, "c", "gamma"}, {4, "d", "ALPHB"}});
  table.sortByValue();
  std::string order;
  for (int i = 0; i < table.length(); ++i) order += std::to_string(table.idAt(i));
  EXPECT_EQ(order, "2413");
}

TEST(NameValueTable, BinaryRecordIs324BytesAndRoundTrips) {
  ScratchFolder dir;
  NameValueTable table = metadataOf({{7, "EXPOSURETIME", "1/60"}, {-1, "", std::string(300, 'x').c_str()}});
  const std::string path = dir.file("meta.bdb");
  ASSERT_GT(table.save(path.c_str(), 3), 0);
  const std::string bytes = readFile(path);
  // A 56-byte header comes first, then 324 bytes a row: 4 for the id, 64 for the name and 256 for
  // the value. The value therefore starts at offset 68 of its row.
  ASSERT_EQ(bytes.size(), 56u + 2 * 324u);
  const auto* r = reinterpret_cast<const unsigned char*>(bytes.data()) + 56;
  EXPECT_EQ(decodeInt32(r), 7);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r + 4)), "EXPOSURETIME");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r + 68)), "1/60");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r + 324 + 68)), std::string(255, 'x'));

  NameValueTable back(path.c_str(), 1, 3);
  ASSERT_EQ(back.length(), 2);
  EXPECT_STREQ(back.header.name, "NameValueTable");
  EXPECT_STREQ(back.tupleAt(0)->value, "1/60");
  EXPECT_EQ(std::string(back.tupleAt(1)->value), std::string(255, 'x'));
}

TEST(NameValueTable, LengthConstructorAnnouncesRowsWithoutAllocating) {
  NameValueTable table(5);
  EXPECT_EQ(table.header.length, 5);
  EXPECT_EQ(table.length(), 0);
  EXPECT_STREQ(table.header.name, "NameValueTable");
}

}  // namespace
}  // namespace orlix

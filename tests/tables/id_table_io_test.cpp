// Whole tables, ranges, load/save by format, conversion and appends.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <locale>
#include <sstream>
#include <string>

#include "support/test_support.h"
#include "tables/dist_table.h"
#include "tables/id_table.h"
#include "tables/label_table.h"
#include "tests/tables/id_table_test_util.h"

namespace orlix {
namespace {

using namespace testing_tables;
using test::readFile;
using test::ScratchFolder;
using test::writeFile;

// Returns the stderr output of f as one string, so that a test can compare whole messages.
// Expectations inside f are still recorded, since GoogleTest reports them on stdout.
std::string captureErr(const std::function<void()>& f) {
  ::testing::internal::CaptureStderr();
  f();
  return ::testing::internal::GetCapturedStderr();
}

// Reading skips leading blanks and stops at the first character that cannot belong to the number.
// Text without digits gives 0 and an overlong number is limited to INT32_MAX, both without setting
// the fail bit. Empty input sets it and leaves the id alone.
TEST(IdTuple, TextForms) {
  struct Case {
    const char* text;
    int id;
    bool fails;
  };
  for (const Case& c : {Case{"12", 12, false}, Case{"  -7x rest", -7, false}, Case{"abc", 0, false},
                        Case{"+5", 5, false}, Case{"99999999999", INT32_MAX, false}, Case{"", 3, true}}) {
    SCOPED_TRACE(c.text);
    // Starting from 3 makes an untouched id distinguishable from one that was read as 0.
    IdTuple t(3);
    std::istringstream in(c.text);
    t.readText(in);
    EXPECT_EQ(t.id, c.id);
    EXPECT_EQ(in.fail(), c.fails);
  }
  std::ostringstream out;
  // This precision must not survive: after writeText the 0.5 appears as 0.500000, so the call
  // leaves the stream in fixed notation with six digits for the fields that follow the id.
  out.precision(2);
  IdTuple(42).writeText(out);
  out << ' ' << 0.5;  // what a derived tuple writes after the id
  // The cell call writes just the opening tag, with a class attribute if a name is given and
  // without one for null.
  IdTuple(1).writeHtmlCell(out, "c");
  IdTuple(1).writeHtmlCell(out, nullptr);
  EXPECT_EQ(out.str(), "42 0.500000<td class=c><td>");
}

TEST(IdTuple, AtStepsByTheTupleStride) {
  PairTable t{{1, 10}, {2, 20}, {3, 30}};
  // Stepping an IdTuple pointer with plain arithmetic would use the size of IdTuple and land
  // inside a larger derived tuple. at() has to use the size of the actual class.
  EXPECT_EQ(t.tupleAt(0)->at(2), t.tupleAt(2));
  const PairTable& c = t;
  EXPECT_EQ(static_cast<const IdTuple*>(c.tupleAt(1))->at(1), c.tupleAt(2));
  EXPECT_EQ(t.tupleMemorySize(), static_cast<int>(sizeof(PairTuple)));
  // A record holds just the fields, here two 32-bit integers, so it is 8 bytes long. The size in
  // memory also covers what the class adds for its virtual methods, and the two must not be mixed
  // up.
  EXPECT_EQ(t.tupleRecordSize(), 8);
  EXPECT_EQ(IdTable().tupleRecordSize(), 4);
}

TEST(IdTableIo, TextFileOfTwoIdsHasFourLines) {
  ScratchFolder dir;
  const std::string path = dir.file("t.tdb");
  IdTable t = idTableOf({7, 9});
  // Format 3 picks the form from the file name. A text save answers 1 for success, not a number of
  // rows.
  EXPECT_EQ(t.save(path.c_str(), 3), 1);
  EXPECT_EQ(readFile(path), "_QORCBR2001_ IdTable\n  0          2\n7\n9\n");
  IdTable back;
  // Format 0 asks for text whatever the name. The second argument of 1 asks for the tuples as well
  // as the header.
  EXPECT_EQ(back.load(path.c_str(), 1, 0), 1);
  EXPECT_EQ(idsOf(back), (std::vector<int>{7, 9}));
}

TEST(IdTableIo, BinaryFileIsHeaderThenRecords) {
  ScratchFolder dir;
  const std::string path = dir.file("t.bdb");
  IdTable t = idTableOf({7, -9, 2147483647});
  t.header.secondCount = 4;
  // A binary save counts the header as one item, so three records give 4. The load below counts
  // records alone and gives 3.
  EXPECT_EQ(t.save(path.c_str(), 3), 1 + 3);
  EXPECT_EQ(readFile(path), headerBytes("IdTable", 3, 4) + int32Bytes({7, -9, 2147483647}));
  IdTable back;
  EXPECT_EQ(back.load(path.c_str(), 1, 1), 3);
  EXPECT_EQ(idsOf(back), (std::vector<int>{7, -9, 2147483647}));
  EXPECT_EQ(back.header.secondCount, 4);
}

TEST(IdTableIo, DerivedRecordsRoundTripInBothForms) {
  ScratchFolder dir;
  PairTable t{{3, 30}, {1, -10}, {8, 80}};
  for (const char* name : {"p.bdb", "p.tdb"}) {
    SCOPED_TRACE(name);
    const std::string path = dir.file(name);
    // The two forms return different counts, 4 for binary and 1 for text, so the shared check asks
    // for a positive result.
    EXPECT_GT(t.save(path.c_str(), 3), 0);
    PairTable back;
    EXPECT_GT(back.load(path.c_str(), 1, 3), 0);
    EXPECT_EQ(pairsOf(back), pairsOf(t));
    EXPECT_STREQ(back.header.name, "PairTable");
  }
  EXPECT_EQ(readFile(dir.file("p.tdb")), "_QORCBR2001_ PairTable\n  0          3\n3 30\n1 -10\n8 80\n");
}

TEST(IdTableIo, AnnouncedButUnallocatedTable) {
  ScratchFolder dir;
  // The header says 5 but no array exists, so length() is 0. The text form writes the announced 5
  // unchanged, while the binary save compares it with the records written and reports the
  // difference.
  IdTable t(5, 0, 0);
  EXPECT_EQ(t.length(), 0);
  const std::string text = dir.file("a.tdb"), binary = dir.file("a.bdb");
  t.saveText(text.c_str());
  EXPECT_EQ(readFile(text), "_QORCBR2001_ IdTable\n  0          5\n");
  std::string err = captureErr([&] { EXPECT_EQ(t.saveBinary(binary.c_str(), "wb", 0), 0); });
  EXPECT_EQ(err, "Num entries saved: 0\nTable length in header: 5 (mismatched!)\n");
  IdTable back;
  EXPECT_EQ(back.load(binary.c_str(), 1, 1), 0);
  EXPECT_EQ(back.length(), 0);
}

// length() is limited by the array, so it stays 3 although the header says 10. The save then
// returns 0 because of the mismatch, yet the file is complete: three records under a header
// corrected to 3. A result of 0 therefore does not mean that nothing was written.
TEST(IdTableIo, HeaderLongerThanCapacityWritesWhatIsThereAndCorrectsTheHeader) {
  ScratchFolder dir;
  IdTable t = idTableOf({1, 2, 3});
  t.header.length = 10;
  EXPECT_EQ(t.length(), 3);
  const std::string path = dir.file("m.bdb");
  std::string err = captureErr([&] { EXPECT_EQ(t.saveBinary(path.c_str(), "wb", 0), 0); });
  EXPECT_EQ(err, "Num entries saved: 3\nTable length in header: 10 (mismatched!)\n");
  EXPECT_EQ(readFile(path), headerBytes("IdTable", 3) + int32Bytes({1, 2, 3}));
}

TEST(IdTableIo, ResizeKeepsTheArrayAndGrowsExactly) {
  IdTable t = idTableOf({1, 2, 3, 4});
  // Shrinking keeps the array and the tuples beyond the new length, even without the keep flag.
  // That is why growing back to 4 shows 3 and 4 again.
  EXPECT_EQ(t.resize(2, 0), 2);
  EXPECT_EQ(t.capacity(), 4);
  EXPECT_EQ(t.resize(4, 0), 4);
  EXPECT_EQ(idsOf(t), (std::vector<int>{1, 2, 3, 4}));  // brought back unchanged
  // Beyond the capacity the keep flag matters: with 1 the old tuples are carried over, and the
  // capacity becomes exactly 6 without any reserve.
  EXPECT_EQ(t.resize(6, 1), 6);
  EXPECT_EQ(t.capacity(), 6);
  EXPECT_EQ(idsOf(t), (std::vector<int>{1, 2, 3, 4, 0, 0}));
  EXPECT_EQ(t.resize(8, 0), 8);
  EXPECT_EQ(idsOf(t), std::vector<int>(8, 0));  // growth without keep: default tuples
  // A length of 0 also gives up the array, unlike the shrink to 2 above. A negative length is
  // treated as 0.
  EXPECT_EQ(t.resize(0, 1), 0);
  EXPECT_EQ(t.capacity(), 0);
  EXPECT_EQ(t.resize(-3, 1), 0);
}

TEST(IdTableIo, FormatCodesAndNames) {
  ScratchFolder dir;
  IdTable t = idTableOf({5, 6});
  struct Case {
    const char* name;
    int format;
    int saveResult;
    const char* startsWith;  // of the file written, or nullptr for none
  };
  // Format 0 is text, 1 is binary, and 3 goes by the extension in any letter case. With format 3
  // an unknown extension is refused, as is the unknown code 7, and no file appears. The binary
  // result 3 is the header plus two records.
  const Case cases[] = {
      {"a.BDB", 3, 3, "_QORCBR2001_\0"}, {"b.Tdb", 3, 1, "_QORCBR2001_ IdTable\n"},
      {"c.txt", 3, 0, nullptr},          {"d.txt", 1, 3, "_QORCBR2001_\0"},
      {"e.bdb", 0, 1, "_QORCBR2001_ "},  {"f.bdb", 7, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(c.name);
    EXPECT_EQ(t.save(path.c_str(), c.format), c.saveResult);
    if (c.startsWith == nullptr) {
      EXPECT_FALSE(std::filesystem::exists(path));
      continue;
    }
    // Thirteen characters are just enough to tell the forms apart: the twelve of the tag, then a
    // zero byte in binary or a space in text. The length is passed because a C string would end at
    // that zero.
    EXPECT_EQ(readFile(path).substr(0, 13), std::string(c.startsWith, 13));
    IdTable back;
    EXPECT_GT(back.load(path.c_str(), 1, c.format), 0);
    EXPECT_EQ(idsOf(back), (std::vector<int>{5, 6}));
  }
  // A name that is neither ".bdb" nor ".tdb" is not read by format 3 either.
  writeFile(dir.file("g.txt"), readFile(dir.file("b.Tdb")));
  IdTable other;
  EXPECT_EQ(other.load(dir.file("g.txt").c_str(), 1, 3), 0);
  EXPECT_EQ(other.load(dir.file("missing.bdb").c_str(), 1, 3), 0);
}

TEST(IdTableIo, HeaderOnlyLoads) {
  ScratchFolder dir;
  IdTable t = idTableOf({5, 6, 7});
  const std::string b = dir.file("h.bdb"), x = dir.file("h.tdb");
  t.save(b.c_str(), 3);
  t.save(x.c_str(), 3);
  for (const std::string& path : {b, x}) {
    IdTable back;
    // A second argument of 0 reads the header alone. The result is 1, the header announces 3, and
    // length() stays 0 because no tuples were loaded.
    EXPECT_EQ(back.load(path.c_str(), 0, 3), 1);
    EXPECT_EQ(back.header.length, 3);
    EXPECT_EQ(back.length(), 0);
  }
}

TEST(IdTableIo, SaveToDashWritesTextToStandardOutput) {
  IdTable t = idTableOf({4});
  ::testing::internal::CaptureStdout();
  // The name "-" overrides the format: binary is requested with 1, but text comes out.
  EXPECT_EQ(t.save("-", 1), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "_QORCBR2001_ IdTable\n  0          1\n4\n");
}

TEST(IdTableIo, TextLoadAndSaveReportFailure) {
  ScratchFolder dir;
  IdTable t = idTableOf({1});
  // The folder does not exist, so the file cannot be created. The save returns 0 and names the
  // path on stderr.
  std::string err = captureErr([&] { EXPECT_EQ(t.save((dir.path() + "/no/such/x.tdb").c_str(), 0), 0); });
  EXPECT_EQ(err, "Cannot open " + dir.path() + "/no/such/x.tdb\n");
  const std::string bad = dir.file("bad.tdb");
  // The first word is not the table tag, and the message quotes that word. The numbers below it
  // must not be taken for rows.
  writeFile(bad, "not a table\n1\n2\n");
  IdTable back;
  err = captureErr([&] { EXPECT_EQ(back.load(bad.c_str(), 1, 3), 0); });
  EXPECT_EQ(err, "Read invalid TableHeader...not\n");
  EXPECT_EQ(back.length(), 0);
  EXPECT_EQ(back.load(dir.file("missing.tdb").c_str(), 1, 0), 0);
}

TEST(IdTableIo, ShortBinaryFileGivesTheRecordsPresent) {
  ScratchFolder dir;
  const std::string path = dir.file("s.bdb");
  // The header promises ten records and seven follow. The load accepts what is there and returns
  // 7, so a caller that needs the full table has to compare the result with the announced length.
  writeFile(path, headerBytes("IdTable", 10) + int32Bytes({0, 1, 2, 3, 4, 5, 6}));
  IdTable t;
  EXPECT_EQ(t.load(path.c_str(), 1, 1), 7);
  EXPECT_EQ(idsOf(t), (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
}

TEST(IdTableIo, LastRecordCutAfterItsIdCountsWithDefaultFields) {
  ScratchFolder dir;
  const std::string full = dir.file("full.bdb"), cut = dir.file("cut.bdb");
  // Loading a whole file first leaves 200 in the second tuple, which gives the next load a stale
  // value to expose.
  writeFile(full, headerBytes("PairTable", 2) + int32Bytes({1, 100, 2, 200}));
  // Twelve of the sixteen announced record bytes are present: one whole record and the id of the
  // second. That id is enough for the record to count, hence the result 2.
  writeFile(cut, headerBytes("PairTable", 2) + int32Bytes({5, 500, 6}));
  PairTable t;
  ASSERT_EQ(t.load(full.c_str(), 1, 1), 2);
  // The array is reused; the cut record must not show the 200 read before.
  EXPECT_EQ(t.load(cut.c_str(), 1, 1), 2);
  EXPECT_EQ(pairsOf(t), (Pairs{{5, 500}, {6, PairTuple().value}}));
}

TEST(IdTableIo, BinaryRanges) {
  ScratchFolder dir;
  const std::string path = dir.file("r.bdb");
  IdTable all = idTableOf({10, 11, 12, 13, 14});
  all.save(path.c_str(), 1);
  struct Case {
    int first, count;
    std::vector<int> ids;
  };
  // A count of -1 reads to the end, and too large a count stops there. A negative first gives
  // nothing, unlike keepIndexRange, which starts at 0 instead.
  const Case cases[] = {
      {0, -1, {10, 11, 12, 13, 14}}, {1, 2, {11, 12}},  {3, -1, {13, 14}}, {3, 99, {13, 14}},
      {4, 1, {14}},                  {5, 1, {}},        {-1, 2, {}},       {0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.first << "," << c.count);
    IdTable t;
    EXPECT_EQ(t.loadRange(path.c_str(), c.first, c.count, 1, 1), static_cast<int>(c.ids.size()));
    EXPECT_EQ(idsOf(t), c.ids);
  }
}

TEST(IdTableIo, TextRanges) {
  ScratchFolder dir;
  const std::string path = dir.file("r.tdb");
  IdTable all = idTableOf({10, 11, 12, 13, 14});
  all.save(path.c_str(), 0);
  struct Case {
    int first, count;
    std::vector<int> ids;
  };
  // The same rules as for binary ranges, with 5 just past the last row and 99 far beyond it.
  const Case cases[] = {{0, -1, {10, 11, 12, 13, 14}}, {1, 2, {11, 12}}, {3, 99, {13, 14}},
                        {5, 1, {}},                    {99, 1, {}},      {-1, 2, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.first << "," << c.count);
    IdTable t;
    // The result is not compared here; the ids read decide the case.
    t.loadRange(path.c_str(), c.first, c.count, 1, 0);
    EXPECT_EQ(idsOf(t), c.ids);
  }
}

TEST(IdTableIo, WritingRanges) {
  ScratchFolder dir;
  IdTable t = idTableOf({10, 11, 12, 13});
  const std::string b = dir.file("w.bdb"), x = dir.file("w.tdb");
  // The result is again the header plus the records, and the header in the file announces the 2
  // tuples of the range instead of the 4 in the table.
  EXPECT_EQ(t.saveRange(b.c_str(), 1, 2, 3), 1 + 2);
  EXPECT_EQ(readFile(b), headerBytes("IdTable", 2) + int32Bytes({11, 12}));
  EXPECT_EQ(t.saveRange(x.c_str(), 2, -1, 3), 1);
  EXPECT_EQ(readFile(x), "_QORCBR2001_ IdTable\n  0          2\n12\n13\n");
  // A temporary file that disappears when it is closed. The calls on it return 0 because their
  // ranges hold no tuple: one starts past the end, one before the table, and one belongs to an
  // empty table.
  std::FILE* f = std::tmpfile();
  EXPECT_EQ(t.writeBinaryRange(f, 4, 1), 0);   // first past the end
  EXPECT_EQ(t.writeBinaryRange(f, -1, 1), 0);
  EXPECT_EQ(IdTable().writeBinaryRange(f, 0, 1), 0);
  std::fclose(f);
}

TEST(IdTableIo, AppendingToAFileOfTheSameTypeSumsTheLengths) {
  ScratchFolder dir;
  const std::string path = dir.file("a.bdb");
  idTableOf({1, 2}).save(path.c_str(), 1);
  // The append flag takes priority over the mode "wb", which by itself would empty the file. The
  // result counts the header and the one new record, not the two records already there.
  EXPECT_EQ(idTableOf({3}).saveBinary(path.c_str(), "wb", 1), 2);
  EXPECT_EQ(readFile(path), headerBytes("IdTable", 3) + int32Bytes({1, 2, 3}));
}

TEST(IdTableIo, AppendingToAnotherTypeOverwritesWithoutAStaleTail) {
  ScratchFolder dir;
  const std::string path = dir.file("a.bdb");
  // The old file carries 24 bytes of records and the new one just 4. Without cutting the file, 20
  // bytes of old pairs would remain behind the new record.
  PairTable{{1, 10}, {2, 20}, {3, 30}}.save(path.c_str(), 1);
  std::string err = captureErr([&] { EXPECT_EQ(idTableOf({9}).saveBinary(path.c_str(), "wb", 1), 2); });
  EXPECT_EQ(err, "Cannot read valid header of existing file for append purposes. Will overwrite instead.\n");
  EXPECT_EQ(readFile(path), headerBytes("IdTable", 1) + int32Bytes({9}));
}

TEST(IdTableIo, OverwriteThroughReadWriteModeTruncates) {
  ScratchFolder dir;
  const std::string path = dir.file("o.bdb");
  idTableOf({1, 2, 3, 4, 5}).save(path.c_str(), 1);
  // The mode "r+b" opens without emptying the file, so the save has to shorten it from five
  // records to one by itself.
  EXPECT_EQ(idTableOf({8}).saveBinary(path.c_str(), "r+b", 0), 2);
  EXPECT_EQ(readFile(path), headerBytes("IdTable", 1) + int32Bytes({8}));
}

TEST(IdTableIo, ConvertBinaryToTextAndBack) {
  ScratchFolder dir;
  const std::string b = dir.file("c.bdb"), x = dir.file("c.tdb"), b2 = dir.file("c2.bdb");
  writeFile(b, headerBytes("IdTable", 3, 2) + int32Bytes({4, 5}));  // announces 3, holds 2
  IdTable t;
  std::FILE* in = std::fopen(b.c_str(), "rb");
  std::ostringstream text;
  std::string err = captureErr([&] { t.convertBinaryToText(in, text); });
  std::fclose(in);
  // The header goes into the text as it was read: second count 2 first, then the announced 3, even
  // though two rows follow. The mismatch is reported on stderr.
  EXPECT_EQ(text.str(), "_QORCBR2001_ IdTable\n  2          3\n4\n5\n");
  EXPECT_EQ(err, "Last return code is 0\nNum entries: 2\nTable length in header: 3 (mismatched!)\n");

  // The text announces a row it does not hold: no binary table is made of it.
  writeFile(x, text.str());
  IdTable converter;
  err = captureErr([&] { convertTextFileToBinary(x.c_str(), b2.c_str(), converter); });
  EXPECT_EQ(err, "Cannot convert " + x + ": it holds 2 of 3 rows\n");
  EXPECT_FALSE(std::filesystem::exists(b2));
  // Whole, it converts back.
  writeFile(x, "_QORCBR2001_ IdTable\n  2          2\n4\n5\n");
  // The same converter is used again after the refusal, which shows that a failed conversion
  // leaves it usable.
  convertTextFileToBinary(x.c_str(), b2.c_str(), converter);
  EXPECT_EQ(readFile(b2), headerBytes("IdTable", 2, 2) + int32Bytes({4, 5}));
  EXPECT_EQ(converter.header.length, 2);

  err = captureErr([&] { t.convertBinaryToText(nullptr, text); });
  EXPECT_EQ(err, "Cannot open input or output file\n");
  // Both names appear in the message, the output before the input, although it is the input that
  // is missing.
  err = captureErr([&] { convertTextFileToBinary(dir.file("missing.tdb").c_str(), b2.c_str(), converter); });
  EXPECT_EQ(err, "Cannot open " + b2 + " or " + dir.file("missing.tdb") + "\n");
}

TEST(IdTableIo, ConvertingATextFileWithAnInvalidHeaderWritesNoRecords) {
  ScratchFolder dir;
  const std::string x = dir.file("bad.tdb"), b = dir.file("bad.bdb");
  writeFile(x, "garbage line\n1\n2\n");
  IdTable converter;
  std::string err = captureErr([&] { convertTextFileToBinary(x.c_str(), b.c_str(), converter); });
  // The header is rejected, so neither a header nor records reach the output, which must read as
  // empty.
  EXPECT_EQ(err, "Read invalid TableHeader...garbage\n");
  EXPECT_EQ(readFile(b), "");
}

// Copying through the base class takes over the header first and then refuses the tuples, since
// DistTable is another class. The message shows this order: the new table already says 2. What
// remains is an empty table named "DistTable".
TEST(IdTableIo, CopyConstructingFromAnotherClassKeepsOnlyTheHeaderName) {
  DistTable d(2);
  std::string err;
  err = captureErr([&] {
    IdTable copy(d);
    EXPECT_EQ(copy.length(), 0);
    EXPECT_STREQ(copy.header.name, "DistTable");
  });
  EXPECT_EQ(err, "copyData(): invalid or incompatible table specified\n2 of IdTable <-- 2 of DistTable\n");
  PairTable p{{1, 2}};
  // Between tables of the same class, construction and assignment both bring the tuples along.
  PairTable copy(p);
  EXPECT_EQ(pairsOf(copy), (Pairs{{1, 2}}));
  PairTable assigned;
  assigned = p;
  EXPECT_EQ(pairsOf(assigned), (Pairs{{1, 2}}));
}

// --- Appends ---------------------------------------------------------------------

TEST(IdTableAppend, BinaryAppendShiftsIdsPastTheLargestSoFar) {
  ScratchFolder dir;
  const std::string a = dir.file("a.bdb"), b = dir.file("b.bdb"), out = dir.file("out.bdb");
  idTableOf({0, 1, 5}).save(a.c_str(), 1);
  idTableOf({0, 2}).save(b.c_str(), 1);
  IdTable t;
  // The caller keeps the offset between calls. The first file goes in unshifted and its largest id
  // 5 makes the offset 6. The ids 0 and 2 of the second file then become 6 and 8, and the offset
  // ends at 9. Starting again from 0 would produce duplicate ids.
  int offset = 0;
  EXPECT_EQ(t.appendBinaryFile(a.c_str(), out.c_str(), offset), 3);
  EXPECT_EQ(offset, 6);
  EXPECT_EQ(t.appendBinaryFile(b.c_str(), out.c_str(), offset), 2);
  EXPECT_EQ(offset, 9);
  EXPECT_EQ(readFile(out), headerBytes("IdTable", 5) + int32Bytes({0, 1, 5, 6, 8}));
}

TEST(IdTableAppend, TextAppendShiftsIdsLikeTheBinaryOne) {
  ScratchFolder dir;
  const std::string a = dir.file("a.tdb"), b = dir.file("b.tdb"), out = dir.file("out.tdb");
  PairTable{{0, 1}, {3, 2}}.save(a.c_str(), 0);
  PairTable{{1, 7}}.save(b.c_str(), 0);
  PairTable t;
  int offset = 0;
  // The first file ends with id 3, so the offset becomes 4 and the id 1 of the second file is
  // written as 5. Its value 7 is not shifted, as the offset concerns ids alone. The result counts
  // the rows appended.
  EXPECT_EQ(t.appendTextFile(a.c_str(), out.c_str(), offset), 2);
  EXPECT_EQ(t.appendTextFile(b.c_str(), out.c_str(), offset), 1);
  EXPECT_EQ(offset, 6);
  EXPECT_EQ(readFile(out), "_QORCBR2001_ PairTable\n  0          3\n0 1\n3 2\n5 7\n");
}

TEST(IdTableAppend, RefusedAppends) {
  ScratchFolder dir;
  const std::string a = dir.file("a.bdb"), p = dir.file("p.bdb"), empty = dir.file("e.bdb");
  const std::string link = dir.file("link.bdb");
  idTableOf({1}).save(a.c_str(), 1);
  PairTable{{1, 1}}.save(p.c_str(), 1);
  IdTable().save(empty.c_str(), 1);
  // A hard link has a path of its own but shares the file, so comparing path strings cannot detect
  // it.
  ASSERT_EQ(::link(a.c_str(), link.c_str()), 0);
  // The extra "/./" makes the string differ while it still names the same file.
  const std::string dotted = dir.path() + "/./a.bdb";
  const std::string none = dir.file("none.bdb");
  // The paths are plain pointers into the strings declared above, which therefore have to outlive
  // the cases.
  struct Case {
    const char* what;
    const char* in;
    const char* out;
    std::string message;
  };
  const Case cases[] = {
      {"equal paths", a.c_str(), a.c_str(), "Cannot append same files to each other\n"},
      {"same file by another name", dotted.c_str(), a.c_str(), "Cannot append same files to each other\n"},
      {"hard link", link.c_str(), a.c_str(), "Cannot append same files to each other\n"},
      {"null input", nullptr, a.c_str(), "Invalid input file \"NULL\" or output file \"" + a + "\"...\n"},
      {"empty output", a.c_str(), "", "Invalid input file \"" + a + "\" or output file \"\"...\n"},
      {"missing input", none.c_str(), a.c_str(), "Empty input file " + none + "\n"},
      {"incompatible types", a.c_str(), p.c_str(),
       "Incompatible tables (PairTable vs. IdTable).\nBinary append of " + a + " to " + p + " failed.\n"},
      {"input without records", empty.c_str(), a.c_str(),
       "Binary append of " + empty + " to " + a + " failed.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The contents are read again for each case, so a refusal that alters the file is blamed on
    // the case that caused it.
    const std::string before = readFile(a);
    IdTable t;
    int offset = 0;
    std::string err = captureErr([&] { EXPECT_EQ(t.appendBinaryFile(c.in, c.out, offset), 0); });
    EXPECT_EQ(err, c.message);
    EXPECT_EQ(readFile(a), before);
  }
}

TEST(IdTableAppend, AnInputAnnouncingFewerRecordsIsReadOnlyThatFar) {
  ScratchFolder dir;
  const std::string in = dir.file("in.bdb"), out = dir.file("out.bdb");
  // The file holds four records but announces two. The announced length is the limit, and the
  // records 3 and 4 are not copied.
  writeFile(in, headerBytes("IdTable", 2) + int32Bytes({1, 2, 3, 4}));
  IdTable t;
  int offset = 0;
  EXPECT_EQ(t.appendBinaryFile(in.c_str(), out.c_str(), offset), 2);
  EXPECT_EQ(readFile(out), headerBytes("IdTable", 2) + int32Bytes({1, 2}));
}

TEST(IdTableAppend, AnInputHoldingFewerRecordsThanAnnouncedIsReportedAndCorrected) {
  ScratchFolder dir;
  const std::string in = dir.file("in.bdb"), out = dir.file("out.bdb");
  writeFile(in, headerBytes("IdTable", 4) + int32Bytes({1, 2}));
  IdTable t;
  int offset = 0;
  // The result is 0 and the append is reported as failed, yet the two records found are in the
  // output. Its header says 2, matching what was copied, so the output remains a readable table.
  std::string err = captureErr([&] { EXPECT_EQ(t.appendBinaryFile(in.c_str(), out.c_str(), offset), 0); });
  EXPECT_EQ(err, "Num entries: 2\nTable length in header: 4 (mismatched!)\nBinary append of " + in + " to " +
                     out + " failed.\n");
  EXPECT_EQ(readFile(out), headerBytes("IdTable", 2) + int32Bytes({1, 2}));
}

TEST(IdTableAppend, AppendingOverAnInvalidOutputLeavesNoStaleBytes) {
  ScratchFolder dir;
  const std::string in = dir.file("in.bdb"), out = dir.file("out.bdb");
  idTableOf({4, 5}).save(in.c_str(), 1);
  // A hundred bytes without a valid header. The new content takes 56 for the header and 8 for two
  // records, so the remaining 36 must be cut off.
  writeFile(out, std::string(100, 'z'));
  IdTable t;
  int offset = 0;
  // The message about the invalid output is expected; capturing it keeps it out of the test log.
  captureErr([&] { EXPECT_EQ(t.appendBinaryFile(in.c_str(), out.c_str(), offset), 2); });
  EXPECT_EQ(readFile(out), headerBytes("IdTable", 2) + int32Bytes({4, 5}));
}

TEST(IdTableAppend, AppendingAFileToItselfThroughOpenFilesStops) {
  ScratchFolder dir;
  const std::string path = dir.file("self.bdb");
  idTableOf({1, 2}).save(path.c_str(), 1);
  std::FILE* in = std::fopen(path.c_str(), "rb");
  std::FILE* out = std::fopen(path.c_str(), "r+b");
  IdTable t;
  int offset = 0;
  // With open streams there are no names to compare, so the call cannot refuse as appendBinaryFile
  // does. Each record written lengthens the file being read, and the copying has to stop at a
  // fixed point instead of following its own output.
  captureErr([&] { t.appendBinary(in, out, offset); });
  std::fclose(in);
  std::fclose(out);
  // The limit is the 56-byte header plus four records of 4 bytes, or 72 bytes: the two original
  // records and at most one copy of each.
  EXPECT_LE(readFile(path).size(), 56u + 4 * 4);
}

}  // namespace
}  // namespace orlix

namespace orlix {
namespace {

// A text save holds the lines and writes them in blocks; the file gets the
// very bytes the line writer gives a stream, below, at and across a block.
TEST(IdTableIo, TextSaveWritesTheSameBytesAsTheLineWriter) {
  test::ScratchFolder dir;
  const std::string path = dir.file("labels.tdb");
  for (const int rows : {0, 1, 7, 2500, 9000}) {
    SCOPED_TRACE(rows);
    LabelTable table(rows);
    for (int i = 0; i < rows; ++i) {
      // The ids repeat after 1000 rows and the names after 97, with one or two digits, so the
      // lines differ in length and do not line up with a block. Multiples of 0.25 are exact in a
      // float.
      table.setEntry(i, i * 7 % 1000, ("Folders@photos_" + std::to_string(i % 97)).c_str(), 0.25f * static_cast<float>(i));
    }
    std::ostringstream whole;
    // Saved files use plain digits without grouping, so the stream compared with them must not
    // pick up the global locale.
    whole.imbue(std::locale::classic());
    table.writeText(whole);
    ASSERT_EQ(table.save(path.c_str(), 3), 1);
    EXPECT_EQ(test::readFile(path), whole.str());

    std::ostringstream part;
    part.imbue(std::locale::classic());
    // The arguments are first and count: 7 rows give a start of 2 and a count of 3. With 0 or 1
    // rows the count is 0, which covers the empty range.
    table.writeTextRange(part, rows / 3, rows / 2);
    ASSERT_EQ(table.saveRange(path.c_str(), rows / 3, rows / 2, 0), 1);
    EXPECT_EQ(test::readFile(path), part.str());
  }
}

TEST(IdTableIo, TextSaveToAFullDeviceReportsFailure) {
  // On Linux this device can be opened, but writing to it fails because no space is left. Where it
  // is absent or not writable the test is skipped.
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  LabelTable table(3000);
  for (int i = 0; i < 3000; ++i) table.setEntry(i, i, "Years@2026", 1.0f);
  EXPECT_EQ(table.saveText("/dev/full"), 0);
  // Ten short lines fit into a buffer, so the failure may show up no earlier than the final flush.
  // The result of that last step has to be checked as well.
  EXPECT_EQ(table.saveTextRange("/dev/full", 0, 10), 0);
}

}  // namespace
}  // namespace orlix

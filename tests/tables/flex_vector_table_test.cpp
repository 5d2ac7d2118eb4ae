// FlexVectorTuple records (dense and sparse, binary and text) and the
// FlexVectorTable operations apart from the similarity queries: typing and
// dimension, construction and copying, files, records by position, the
// whole-table operations, damaged input and the layout check in Python.
#include "tables/flex_vector_table.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "platform/msvc_random.h"
#include "support/test_support.h"
#include "tests/tables/flex_vector_test_util.h"
#include "tests/tables/id_table_test_util.h"
#include "tests/tables/layout_manifest.h"

namespace orlix {
namespace {

using test::readFile;
using test::ScratchFolder;
using test::writeFile;
using testing_tables::headerBytes;
using testing_tables::int32Bytes;
using testing_tables::sameFloat;
using testing_tables::tableOf;
using testing_tables::tupleOf;
using testing_tables::valuesOf;

// NaN compares unequal to itself, so rows that hold it are checked with sameFloat or std::isnan. A
// comparison through valuesOf would fail even on a correct result.
const float kNan = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Takes the base class, so a FlexVectorTable can be passed directly and the tests can compare its
// ids in tuple order as one vector.
std::vector<int> idsOf(const IdTable& t) { return testing_tables::idsOf(t); }

// Takes ints so that values above 127, such as 0x80, can stand in the list without a narrowing
// error. Appending byte by byte also keeps zeros, where building from a C string would stop at the
// first one.
std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s += static_cast<char>(c);
  return s;
}

// Temporary stream that starts with given bytes, or empty, and is positioned at its beginning, so
// a test can read damaged records or capture written ones without a path. The object owns the
// stream and closes it on destruction, so tests use get() only while the object lives and never
// close the pointer themselves.
class FileOf {
 public:
  explicit FileOf(const std::string& contents = "") : f_(std::tmpfile()) {
    if (!contents.empty()) std::fwrite(contents.data(), 1, contents.size(), f_);
    // tmpfile opens for update, where C demands a repositioning between writing and reading. The
    // rewind supplies it and puts the first read at byte 0.
    std::rewind(f_);
  }
  ~FileOf() { std::fclose(f_); }
  std::FILE* get() { return f_; }
  // Returns the whole stream whatever the current position, then goes back to that position, so a
  // test can look at the bytes and carry on from where it was.
  std::string contents() {
    // Pending output has to be flushed before the stream may switch from writing to reading.
    std::fflush(f_);
    const long at = std::ftell(f_);
    std::rewind(f_);
    std::string s;
    // An int, because fgetc returns bytes as 0 to 255 and EOF as a separate negative value. In a
    // char, a 0xFF byte could be taken for the end.
    int c;
    while ((c = std::fgetc(f_)) != EOF) s += static_cast<char>(c);
    // Besides restoring the position, the seek clears the end-of-file state left by the loop, so
    // later reads or writes work normally.
    std::fseek(f_, at, SEEK_SET);
    return s;
  }

 private:
  std::FILE* f_;
};

// ---- the tuple's values ---------------------------------------------------------------

TEST(FlexVectorTuple, ResizeKeepsOrReplacesTheValues) {
  FlexVectorTuple t(4);
  EXPECT_EQ(valuesOf(t), (std::vector<float>{0, 0, 0, 0}));
  t.values[0] = 9;
  // The address is kept because equal values alone would not show whether resize allocated a new
  // array.
  const float* before = t.values;
  EXPECT_EQ(t.resize(4, 0), 4);
  EXPECT_EQ(t.values, before) << "same count without force keeps the array";
  EXPECT_EQ(t.values[0], 9);
  EXPECT_EQ(t.resize(6, 0), 6);
  EXPECT_EQ(t.count, 6);
  // Count 0 releases the array and leaves a null pointer. A negative count, as in the next call,
  // ends in the same state and returns 0 rather than -3.
  EXPECT_EQ(t.resize(0, 0), 0);
  EXPECT_EQ(t.values, nullptr);
  EXPECT_EQ(t.resize(-3, 1), 0);
  EXPECT_EQ(t.count, 0);
  EXPECT_EQ(t.resize(2, 1), 2);
  // A record is a 4-byte id, a 4-byte count and 4 bytes per value, so two values give 4 + 4 + 2 x
  // 4 = 16.
  EXPECT_EQ(t.recordSize(), 16);
}

TEST(FlexVectorTuple, AnImpossibleSizeReportsAndLeavesTheTupleEmpty) {
  FlexVectorTuple t = tupleOf(3, {1, 2});
  testing::internal::CaptureStderr();
  // This many floats would need about 8 GB. The failure is reported on stderr and through the
  // return value 0, not by an exception reaching the caller.
  EXPECT_EQ(t.resize(INT32_MAX, 0), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unable to allocate memory...\n");
  // The old values 1 and 2 are gone too. Count and pointer must be reset together, or a loop over
  // count would run through a null pointer.
  EXPECT_EQ(t.count, 0);
  EXPECT_EQ(t.values, nullptr);
}

TEST(FlexVectorTuple, CopiesOwnTheirValues) {
  FlexVectorTuple a = tupleOf(7, {1, 2, 3});
  FlexVectorTuple b(a);
  // Writing through the copy and then checking a shows that the two have separate arrays.
  b.values[0] = 100;
  EXPECT_EQ(b.id, 7);
  EXPECT_EQ(valuesOf(a), (std::vector<float>{1, 2, 3}));
  // Starts with one value, so the assignment has to resize the target to three as well as copy.
  FlexVectorTuple c = tupleOf(1, {5});
  c = a;
  EXPECT_EQ(c.id, 7);
  EXPECT_EQ(valuesOf(c), (std::vector<float>{1, 2, 3}));
  // A tuple without values passes on its id only.
  FlexVectorTuple empty;
  empty.id = 42;
  c = empty;
  EXPECT_EQ(c.id, 42);
  EXPECT_EQ(valuesOf(c), (std::vector<float>{1, 2, 3}));
  // Moving keeps the values with the id.
  FlexVectorTuple moved(std::move(a));
  EXPECT_EQ(moved.id, 7);
  EXPECT_EQ(valuesOf(moved), (std::vector<float>{1, 2, 3}));
}

TEST(FlexVectorTuple, TuplesMovedOutOfATableDoNotShareItsRows) {
  FlexVectorTable table = tableOf(2, {{1, 2}, {3, 4}});
  // The rows of a table lie in one shared block, so a move out of a tuple must not simply take
  // over its pointer. The new tuple needs an array of its own, since it would otherwise free
  // memory inside the block.
  FlexVectorTuple out(std::move(*table.tupleAt(0)));
  out.values[0] = 50;
  *table.tupleAt(1) = std::move(out);
  EXPECT_EQ(valuesOf(*table.tupleAt(1)), (std::vector<float>{50, 2}));
  // Moving into a table tuple has to copy the values into the existing row. Row 1 must still begin
  // two floats after row 0, because the dimension is 2.
  EXPECT_EQ(table.tupleAt(1)->values, table.tupleAt(0)->values + 2) << "the row of index 1 holds them";
}

// ---- dense records ------------------------------------------------------------------------

TEST(FlexVectorTuple, DenseBinaryRecordBytes) {
  FileOf f;
  const FlexVectorTuple t = tupleOf(5, {0, 2, 0, 0.5f});
  // The result counts items, not bytes: id, count and four values make 6, though the record is 24
  // bytes long. In the expected bytes 2.0f is 0x40000000 and 0.5f is 0x3F000000, lowest byte
  // first.
  EXPECT_EQ(t.writeBinary(f.get()), 6);
  EXPECT_EQ(f.contents(), bytes({5, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0, 0x3F}));
  EXPECT_EQ(t.writeBinary(nullptr), 0);
}

TEST(FlexVectorTuple, DenseBinaryRoundTripKeepsEveryBit) {
  // Each value is one that a conversion or a plain comparison could spoil: NaN, an infinity, the
  // sign of zero, a subnormal, and a number close to the largest float.
  const std::vector<float> awkward = {kNan, -kInf, -0.0f, 1e-40f, 3.4e38f, -1.5f};
  FileOf f;
  tupleOf(-9, awkward).writeBinary(f.get());
  FlexVectorTuple().writeBinary(f.get());  // no values: id 0, n 0
  std::rewind(f.get());
  FlexVectorTuple back = tupleOf(1, {7});
  // Two leading items plus six values give 8. The target starts with a single value, so reading
  // has to enlarge it.
  EXPECT_EQ(back.readBinary(f.get()), 8);
  EXPECT_EQ(back.id, -9);
  ASSERT_EQ(back.count, 6);
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(sameFloat(back.values[i], awkward[static_cast<size_t>(i)])) << i;
  // An empty record still yields 2 items, id and count, which sets it apart from the 0 returned at
  // the end of the file. The six earlier values must be dropped.
  EXPECT_EQ(back.readBinary(f.get()), 2);
  EXPECT_EQ(back.count, 0);
  EXPECT_EQ(back.readBinary(f.get()), 0) << "end of file";
  EXPECT_EQ(back.readBinary(nullptr), 0);
}

TEST(FlexVectorTuple, DamagedDenseBinaryRecordsReadAsFailures) {
  struct Case {
    const char* what;
    std::string record;
    const char* message;
  };
  // Every case must return 0. Only the negative count prints a message; truncated records and
  // counts larger than the file fail silently.
  const Case cases[] = {
      {"id cut short", bytes({5, 0}), ""},
      {"no count", int32Bytes({5}), ""},
      {"fewer values than counted", int32Bytes({5, 3, 0, 0}), ""},
      {"negative count", int32Bytes({5, -2}), "Cannot allocate memory for FlexVectorTuple of length -2\n"},
      // A count the file cannot hold is refused before any allocation.
      {"two billion values claimed", int32Bytes({5, 2000000000, 0}), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FileOf f(c.record);
    FlexVectorTuple t = tupleOf(1, {1, 2});
    // Captured in every case, so an empty expected message also proves that nothing was printed.
    testing::internal::CaptureStderr();
    EXPECT_EQ(t.readBinary(f.get()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
  }
}

TEST(FlexVectorTuple, DenseTextRecord) {
  // The record is id, count and then the values with six decimals. It ends without a newline, so
  // whoever writes several records has to separate them.
  std::ostringstream out;
  tupleOf(5, {0, 2, 0, 0.5f}).writeText(out);
  EXPECT_EQ(out.str(), "5 4 0.000000 2.000000 0.000000 0.500000");
  std::ostringstream none;
  FlexVectorTuple().writeText(none);
  EXPECT_EQ(none.str(), "0 0");
}

TEST(FlexVectorTuple, DenseTextReadAcceptsEveryFloatSpelling) {
  // 1.#QNAN and -1.#INF are the spellings of older Microsoft runtimes. Ordinary stream extraction
  // into a float rejects these and also inf, so readText needs its own conversion.
  std::istringstream in("12 5 0.25 -3 1.#QNAN -1.#INF inf\n13 0\n");
  FlexVectorTuple t;
  t.readText(in);
  ASSERT_FALSE(in.fail());
  EXPECT_EQ(t.id, 12);
  ASSERT_EQ(t.count, 5);
  EXPECT_EQ(t.values[0], 0.25f);
  EXPECT_EQ(t.values[1], -3.0f);
  EXPECT_TRUE(std::isnan(t.values[2]));
  EXPECT_EQ(t.values[3], -kInf);
  EXPECT_EQ(t.values[4], kInf);
  // The second read starts at the line break left by the first, which has to be skipped as white
  // space. A count of 0 is a valid record and must not set the fail state.
  t.readText(in);
  EXPECT_FALSE(in.fail());
  EXPECT_EQ(t.id, 13);
  EXPECT_EQ(t.count, 0);
}

TEST(FlexVectorTuple, ANegativeTextCountStopsTheReading) {
  std::istringstream in("4 -2 7 8\n");
  FlexVectorTuple t = tupleOf(1, {1});
  testing::internal::CaptureStderr();
  t.readText(in);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Cannot allocate memory for FlexVectorTuple of length -2\n");
  EXPECT_TRUE(in.fail()) << "7 and 8 must not become further records";
  EXPECT_EQ(t.count, 0);
}

// ---- sparse records -------------------------------------------------------------------------

TEST(FlexVectorTuple, SparseTextRecord) {
  struct Case {
    std::vector<float> values;
    const char* text;
  };
  // The form is id, count, number of pairs, then index and value for each nonzero entry: {0, 2, 0,
  // 0.5} has 2 pairs, 1 with 2 and 3 with 0.5. Whole numbers are written without decimals and
  // others with six. A tuple without nonzero values writes nothing at all, and -0.0 counts as
  // zero.
  const Case cases[] = {
      {{0, 2, 0, 0.5f}, "5 4 2 1 2 3 0.500000"},
      {{0, 0, 0}, ""},
      {{}, ""},
      {{-3, 0, 1e6f, -0.25f}, "5 4 3 0 -3 2 1000000 3 -0.250000"},
      {{0, -0.0f, 7}, "5 3 1 2 7"},
  };
  for (const Case& c : cases) {
    std::ostringstream out;
    tupleOf(5, c.values).writeSparseText(out);
    EXPECT_EQ(out.str(), c.text);
  }
}

TEST(FlexVectorTuple, SparseTextReadZeroesTheRestAndSkipsBadIndices) {
  struct Case {
    const char* text;
    std::vector<float> values;
  };
  // In the third case the three pairs are (-1, 9), (4, 9) and (2, 8). The first two must still be
  // consumed, since otherwise the reader would lose its place and miss the 8 for index 2.
  const Case cases[] = {
      {"5 4 2 1 2 3 0.500000", {0, 2, 0, 0.5f}},
      {"5 4 1 3 -1", {0, 0, 0, -1}},
      {"5 4 3 -1 9 4 9 2 8", {0, 0, 8, 0}},  // indices -1 and 4 lie outside
      {"5 3 0", {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::istringstream in(c.text);
    // The old sixes make it visible if a position without a pair is not cleared. Four of them also
    // force the last case to shrink the tuple to three.
    FlexVectorTuple t = tupleOf(1, {6, 6, 6, 6});
    t.readSparseText(in);
    EXPECT_EQ(t.id, 5);
    EXPECT_EQ(valuesOf(t), c.values);
  }
}

TEST(FlexVectorTuple, SparseBinaryRecordBytesAndRoundTrip) {
  FileOf f;
  // Seven items are id, count, pair count and two pairs of index and value.
  EXPECT_EQ(tupleOf(5, {0, 2, 0, 0.5f}).writeSparseBinary(f.get()), 7);
  // An all-zero tuple returns 0 and leaves no bytes, so its id and length cannot be recovered from
  // the file.
  EXPECT_EQ(tupleOf(6, {0, 0}).writeSparseBinary(f.get()), 0);
  EXPECT_EQ(FlexVectorTuple().writeSparseBinary(f.get()), 0);
  EXPECT_EQ(f.contents(), int32Bytes({5, 4, 2, 1}) + bytes({0, 0, 0, 0x40}) + int32Bytes({3}) +
                              bytes({0, 0, 0, 0x3F}));
  std::rewind(f.get());
  FlexVectorTuple back = tupleOf(1, {9, 9, 9, 9});
  EXPECT_EQ(back.readSparseBinary(f.get()), 7);
  EXPECT_EQ(back.id, 5);
  EXPECT_EQ(valuesOf(back), (std::vector<float>{0, 2, 0, 0.5f}));
  EXPECT_EQ(back.readSparseBinary(f.get()), 0) << "the zero tuples wrote nothing";
}

TEST(FlexVectorTuple, SparseBinaryReadOfBadRecords) {
  const std::string one = bytes({0, 0, 0x80, 0x3F});  // 1.0f
  struct Case {
    const char* what;
    std::string record;
    int result;
    std::vector<float> values;
  };
  // Pairs with a bad index are skipped but still count as read, hence 3 + 2 x 2 = 7 in the first
  // case. Once the count is known the tuple has its zeros, even if the rest fails, so truncated
  // pairs return 0 but leave the 1 already stored at index 0.
  const Case cases[] = {
      {"index past the end", int32Bytes({2, 3, 2, 3}) + one + int32Bytes({1}) + one, 7, {0, 1, 0}},
      {"negative index", int32Bytes({2, 3, 1, -1}) + one, 5, {0, 0, 0}},
      {"pairs cut short", int32Bytes({2, 3, 2, 0}) + one + int32Bytes({1}), 0, {1, 0, 0}},
      {"negative pair count", int32Bytes({2, 3, -1}), 0, {0, 0, 0}},
      {"no pair count", int32Bytes({2, 3}), 0, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FileOf f(c.record);
    FlexVectorTuple t;
    EXPECT_EQ(t.readSparseBinary(f.get()), c.result);
    EXPECT_EQ(valuesOf(t), c.values);
  }
}

// ---- typing and dimension -------------------------------------------------------------------

TEST(FlexVectorTable, TypeNameCarriesTheDimension) {
  struct Case {
    int dimension;
    const char* name;
  };
  // A negative dimension is treated as 0, in the name as well as in dimension().
  const Case cases[] = {{0, "FlexVectorTable<0>"}, {12, "FlexVectorTable<12>"}, {166, "FlexVectorTable<166>"},
                        {-4, "FlexVectorTable<0>"}};
  for (const Case& c : cases) {
    const FlexVectorTable t(0, 0, c.dimension);
    EXPECT_STREQ(t.typeName(), c.name);
    EXPECT_STREQ(t.header.name, c.name);
    EXPECT_EQ(t.dimension(), std::max(c.dimension, 0));
  }
  EXPECT_STREQ(FlexVectorTable().typeName(), "FlexVectorTable<0>");
}

TEST(FlexVectorTable, DimensionFromName) {
  struct Case {
    const char* name;
    int dimension;
    bool message;
  };
  // The number between the angle brackets decides, and the text before them is not checked. A
  // missing bracket, a negative number or one too large for an int gives 0 with a message, whereas
  // <x> gives 0 silently.
  const Case cases[] = {
      {"FlexVectorTable<12>", 12, false}, {"FlexVectorTable<0>", 0, false}, {"VectorTable<7>", 7, false},
      {"FlexVectorTable< 3>", 3, false},  {"IdTable", 0, true},             {"FlexVectorTable<5", 0, true},
      {"FlexVectorTable<-3>", 0, true},   {"FlexVectorTable<99999999999>", 0, true},
      {"FlexVectorTable<x>", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FlexVectorTable t;
    t.header.setName(c.name);
    testing::internal::CaptureStderr();
    EXPECT_EQ(t.dimensionFromName(), c.dimension);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              c.message ? "Cannot determine FlexVectorTable vector dimensionality\n" : "");
  }
}

TEST(FlexVectorTable, SetHeaderKeepsTheOwnDimensionInTheName) {
  FlexVectorTable t(0, 0, 4);
  TableHeader other;
  other.setMagic(TableHeader::kMagic);
  other.setName("FlexVectorTable<9>");
  other.length = 3;
  other.secondCount = 2;
  // The counts come from the other header, but the name is formed again from the table's dimension
  // 4. Taking over <9> would make the name contradict the rows.
  t.setHeader(other);
  EXPECT_STREQ(t.header.name, "FlexVectorTable<4>");
  EXPECT_EQ(t.header.length, 3);
  EXPECT_EQ(t.header.secondCount, 2);
}

TEST(FlexVectorTable, TupleRecordAndMemorySizes) {
  EXPECT_EQ(FlexVectorTable().tupleRecordSize(), 8);
  // 8 bytes for id and count plus 10 x 4 for the values give 48.
  EXPECT_EQ(FlexVectorTable(0, 0, 10).tupleRecordSize(), 48);
  FlexVectorTable scores(2, 1, 0);
  // With dimension 0 the size has to come from a tuple: 8 + 18 x 4 = 80.
  scores.setScoreVector(0, std::vector<float>(18, 1.0f).data());
  EXPECT_EQ(scores.tupleRecordSize(), 80) << "no dimension: the first tuple's";
  EXPECT_EQ(scores.tupleMemorySize(), static_cast<int>(sizeof(FlexVectorTuple)));
}

// ---- construction, copying and storage ---------------------------------------------------------

TEST(FlexVectorTable, AllocatedTablesHoldZeroVectorsInOneBlock) {
  FlexVectorTable t(5, 1, 3);
  ASSERT_EQ(t.length(), 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(valuesOf(*t.tupleAt(i)), (std::vector<float>{0, 0, 0}));
    // Neighbouring rows exactly three floats apart show that there is a single block without gaps.
    if (i > 0) {
      EXPECT_EQ(t.tupleAt(i)->values, t.tupleAt(i - 1)->values + 3) << "row " << i;
    }
  }
  // With 0 as second argument the length is only entered in the header and no tuples are created,
  // so header.length and length() differ.
  const FlexVectorTable announced(7, 0, 3);
  EXPECT_EQ(announced.header.length, 7);
  EXPECT_EQ(announced.length(), 0);
  EXPECT_EQ(FlexVectorTable(3, 1, 0).tupleAt(2)->count, 0);
}

TEST(FlexVectorTable, CopyAndAssignmentTakeTheDimension) {
  FlexVectorTable a = tableOf(2, {{1, 2}, {3, 4}});
  a.header.secondCount = 5;
  FlexVectorTable b(a);
  EXPECT_STREQ(b.typeName(), "FlexVectorTable<2>");
  EXPECT_EQ(b.header.secondCount, 5);
  ASSERT_EQ(b.length(), 2);
  b.tupleAt(0)->values[0] = 100;
  EXPECT_EQ(a.tupleAt(0)->values[0], 1);
  // Begins with another dimension and another number of rows, so the assignment must replace both
  // and rename the header.
  FlexVectorTable c = tableOf(3, {{9, 9, 9}});
  c = a;
  EXPECT_EQ(c.dimension(), 2);
  EXPECT_STREQ(c.header.name, "FlexVectorTable<2>");
  EXPECT_EQ(valuesOf(*c.tupleAt(1)), (std::vector<float>{3, 4}));
  FlexVectorTable moved(std::move(c));
  EXPECT_EQ(moved.dimension(), 2);
  EXPECT_EQ(valuesOf(*moved.tupleAt(1)), (std::vector<float>{3, 4}));
}

TEST(FlexVectorTable, InheritedOperationsCopyValuesBetweenRows) {
  FlexVectorTable t = tableOf(2, {{1, 2}, {3, 4}, {5, 6}});
  // Tuples trade contents while each keeps its place in the block, so swapping pointers would not
  // do.
  t.swapTuples(0, 2);
  EXPECT_EQ(valuesOf(*t.tupleAt(0)), (std::vector<float>{5, 6}));
  EXPECT_EQ(valuesOf(*t.tupleAt(2)), (std::vector<float>{1, 2}));
  t.catTuple(tupleOf(9, {7, 8}));
  ASSERT_EQ(t.length(), 4);
  EXPECT_EQ(valuesOf(*t.tupleAt(3)), (std::vector<float>{7, 8}));
  EXPECT_EQ(valuesOf(*t.tupleAt(1)), (std::vector<float>{3, 4})) << "kept through the growth";
  // Dimension 3 does not fit a table of dimension 2. The call must be refused as a whole, leaving
  // the four tuples as they were.
  FlexVectorTable other = tableOf(3, {{1, 1, 1}});
  testing::internal::CaptureStderr();
  t.cat(other);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Trying to concatenate incompatible tables."),
            std::string::npos);
  EXPECT_EQ(t.length(), 4);
}

// ---- files -------------------------------------------------------------------------------------------

TEST(FlexVectorTable, BinaryAndTextFilesRoundTrip) {
  ScratchFolder dir;
  // The rows cover ordinary values, special ones and all zeros. The id 70 set next differs from
  // its index, so an id regenerated from the position would be noticed.
  FlexVectorTable t = tableOf(3, {{1, 2.5f, -3}, {kNan, kInf, 1e-40f}, {0, 0, 0}});
  t.setIdAt(1, 70);
  t.header.secondCount = 4;
  for (const char* name : {"v.bdb", "v.tdb"}) {
    SCOPED_TRACE(name);
    const std::string path = dir.file(name);
    ASSERT_GT(t.save(path.c_str(), 3), 0);
    FlexVectorTable back(path.c_str(), 1, 3);
    EXPECT_EQ(back.dimension(), 3);
    EXPECT_STREQ(back.header.name, "FlexVectorTable<3>");
    EXPECT_EQ(back.header.secondCount, 4);
    ASSERT_EQ(back.length(), 3);
    EXPECT_EQ(idsOf(back), (std::vector<int>{0, 70, 2}));
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        const float want = t.tupleAt(i)->values[j];
        const float got = back.tupleAt(i)->values[j];
        // The text form keeps six decimals: 1e-40 comes back as 0.
        if (std::string(name) == "v.tdb" && want == 1e-40f) {
          EXPECT_EQ(got, 0.0f);
        } else {
          // NaN may come back from text with other bits, so any NaN is accepted for it. All other
          // values must match bit for bit.
          EXPECT_TRUE(sameFloat(got, want) || (std::isnan(got) && std::isnan(want))) << i << "," << j;
        }
      }
    }
    for (int i = 1; i < 3; ++i) {
      EXPECT_EQ(back.tupleAt(i)->values, back.tupleAt(i - 1)->values + 3);
    }
  }
  // The second header line holds secondCount and then the number of tuples, and each tuple follows
  // as a dense text record on its own line.
  EXPECT_EQ(readFile(dir.file("v.tdb")),
            "_QORCBR2001_ FlexVectorTable<3>\n  4          3\n0 3 1.000000 2.500000 -3.000000\n"
            "70 3 nan inf 0.000000\n2 3 0.000000 0.000000 0.000000\n");
}

TEST(FlexVectorTable, HeaderOnlyLoadGivesCountAndDimension) {
  ScratchFolder dir;
  const std::string path = dir.file("v.bdb");
  ASSERT_GT(tableOf(4, {{1, 2, 3, 4}, {5, 6, 7, 8}}).save(path.c_str(), 1), 0);
  // With 0 as second argument only the header is read: the count 2 and the dimension 4 are known,
  // but no tuples are loaded.
  const FlexVectorTable header(path.c_str(), 0, 1);
  EXPECT_EQ(header.header.length, 2);
  EXPECT_EQ(header.dimension(), 4);
  EXPECT_EQ(header.length(), 0);
}

TEST(FlexVectorTable, RangeLoadsSeekByTheFilesRecordSize) {
  ScratchFolder dir;
  const std::string path = dir.file("v.bdb");
  ASSERT_GT(tableOf(3, {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}}).save(path.c_str(), 1), 0);
  FlexVectorTable range;
  // The table starts with dimension 0, so its own record size of 8 would lead to the wrong offset.
  // With the file's dimension 3 a record takes 20 bytes, and index 2 begins at 56 + 2 x 20 = 96.
  ASSERT_EQ(range.loadRange(path.c_str(), 2, 2, 1, 1), 2);
  EXPECT_EQ(idsOf(range), (std::vector<int>{2, 3}));
  EXPECT_EQ(valuesOf(*range.tupleAt(1)), (std::vector<float>{3, 3, 3}));
}

TEST(FlexVectorTable, ReadRecordAtSeeksToTheRecordOfTheIndex) {
  ScratchFolder dir;
  const std::string path = dir.file("v.bdb");
  std::vector<std::vector<float>> rows;
  for (int i = 0; i < 5; ++i) rows.push_back(std::vector<float>(10, static_cast<float>(i)));
  ASSERT_GT(tableOf(10, rows).save(path.c_str(), 1), 0);
  std::FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  FlexVectorTable reader;
  reader.header.setName("FlexVectorTable<10>");  // dimension 0: taken from the name
  FlexVectorTuple out;
  // 12 items are id, count and ten values.
  EXPECT_EQ(reader.readRecordAt(f, &out, 3), 12);
  EXPECT_EQ(reader.dimension(), 10);
  EXPECT_EQ(ftello(f), 200 + 48) << "record 3 starts at 56 + 3 x 48 = 200";
  EXPECT_EQ(out.id, 3);
  EXPECT_EQ(valuesOf(out), std::vector<float>(10, 3.0f));
  // A plain tuple can hold only the id, yet the whole record is consumed and the result is still
  // 12.
  IdTuple plain;
  EXPECT_EQ(reader.readRecordAt(f, &plain, 4), 12);
  EXPECT_EQ(plain.id, 4);
  EXPECT_EQ(reader.readRecordAt(f, &out, 5), 0) << "past the last record";
  EXPECT_EQ(reader.readRecordAt(f, &out, -1), 0);
  EXPECT_EQ(reader.readRecordAt(f, nullptr, 1), 0);
  // This table has no dimension and its header name supplies none either, so no offset can be
  // computed and the read is refused.
  FlexVectorTable nameless;
  testing::internal::CaptureStderr();
  EXPECT_EQ(nameless.readRecordAt(f, &out, 1), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Cannot determine FlexVectorTable vector dimensionality\n");
  std::fclose(f);
}

TEST(FlexVectorTable, SeeklistFindsRecordsByIdThroughReadRecordAt) {
  ScratchFolder dir;
  const std::string path = dir.file("v.bdb");
  FlexVectorTable t = tableOf(2, {{0, 0}, {1, 1}, {2, 2}, {3, 3}});
  t.setIdAt(1, 3);
  t.setIdAt(3, 1);  // ids 1 and 3 lie at each other's index
  ASSERT_GT(t.save(path.c_str(), 1), 0);
  FlexVectorTable found;
  // Index 1 holds id 3 and index 3 holds id 1, so taking the id as an index would fetch the wrong
  // record. The results must follow the order of the requested ids.
  EXPECT_EQ(found.seeklist(testing_tables::idTableOf({2, 1, 3}), path.c_str()), 0);
  EXPECT_EQ(idsOf(found), (std::vector<int>{2, 1, 3}));
  EXPECT_EQ(valuesOf(*found.tupleAt(1)), (std::vector<float>{3, 3}));
}

TEST(FlexVectorTable, DamagedFilesGiveMessagesAndNoGarbage) {
  ScratchFolder dir;
  // One intact 16-byte record: id 0, count 2 and the floats 1 and 2. It comes first after the
  // header in the cases built on it, so the test can tell whether what precedes the damage
  // survives.
  const std::string good = int32Bytes({0, 2}) + bytes({0, 0, 0x80, 0x3F, 0, 0, 0, 0x40});  // (1, 2)
  struct Case {
    const char* what;
    std::string contents;
    int records;
    const char* message;
  };
  // Loading must end at the first record it cannot read and keep those before it, however many the
  // header announces. Each record carries its own count, so a name without a dimension costs a
  // message but not the record. The cut case keeps 12 of 16 bytes, which lacks just the last
  // value.
  const Case cases[] = {
      {"wrong magic", headerBytes("FlexVectorTable<2>", 1, 0, std::string("_QORCBR2002_\0", 13)) + good, 0,
       "Read invalid TableHeader..._QORCBR2002_\nCannot determine FlexVectorTable vector dimensionality\n"},
      {"shorter than a header", std::string(30, 'x'), 0, "Read invalid TableHeader..."},
      {"name without dimension", headerBytes("VectorTable", 1) + good, 1,
       "Cannot determine FlexVectorTable vector dimensionality\n"},
      {"more records announced than held", headerBytes("FlexVectorTable<2>", 3) + good, 1, ""},
      {"last record cut short", headerBytes("FlexVectorTable<2>", 2) + good + good.substr(0, 12), 1, ""},
      {"negative value count", headerBytes("FlexVectorTable<2>", 2) + good + int32Bytes({1, -5}), 1,
       "Cannot allocate memory for FlexVectorTuple of length -5\n"},
      {"huge value count", headerBytes("FlexVectorTable<2>", 2) + good + int32Bytes({1, 0x7FFFFFF0, 0}), 1, ""},
      {"huge tuple count", headerBytes("FlexVectorTable<2>", 0x7FFFFFF0) + good, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.file("damaged.bdb");
    writeFile(path, c.contents);
    testing::internal::CaptureStderr();
    FlexVectorTable t(path.c_str(), 1, 1);
    const std::string err = testing::internal::GetCapturedStderr();
    // Only the start of the output is compared, because the invalid header's own bytes may follow
    // the message. An empty expectation therefore matches any output, and those cases rest on the
    // record count.
    EXPECT_EQ(err.substr(0, std::strlen(c.message)), c.message) << err;
    ASSERT_EQ(t.length(), c.records);
    if (c.records > 0) {
      EXPECT_EQ(valuesOf(*t.tupleAt(0)), (std::vector<float>{1, 2}));
    }
  }
}

TEST(FlexVectorTable, DamagedTextFilesStopAtTheDamage) {
  ScratchFolder dir;
  struct Case {
    const char* what;
    const char* contents;
    int records;
  };
  // In the first case an intact line follows the damaged one. It must not be loaded, since after a
  // bad count the reader can no longer tell where the next record begins.
  const Case cases[] = {
      {"negative count", "_QORCBR2001_ FlexVectorTable<2>\n  0          3\n0 2 1 2\n1 -2 5 6\n2 2 1 2\n", 1},
      {"count beyond the file", "_QORCBR2001_ FlexVectorTable<2>\n  0          2\n0 2 1 2\n1 900000000 5\n", 1},
      {"value not a number", "_QORCBR2001_ FlexVectorTable<2>\n  0          2\n0 2 1 2\n1 2 x 6\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.file("damaged.tdb");
    writeFile(path, c.contents);
    testing::internal::CaptureStderr();
    FlexVectorTable t(path.c_str(), 1, 3);
    // The capture only keeps the test log quiet; the wording is not part of this check.
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(t.length(), c.records);
    EXPECT_EQ(valuesOf(*t.tupleAt(0)), (std::vector<float>{1, 2}));
  }
}

// ---- whole-table operations -------------------------------------------------------------------

TEST(FlexVectorTable, ExtractRange) {
  const FlexVectorTable source = tableOf(1, {{0}, {1}, {2}, {3}, {4}});
  struct Case {
    int first, count;
    std::vector<int> ids;
  };
  // A range running past the end is cut off there, while a negative start or count, or a start at
  // or beyond the end, gives an empty table. With first 4 and count INT32_MAX the sum would
  // overflow an int, so the limit must not be found by simply adding them.
  const Case cases[] = {
      {1, 3, {1, 2, 3}}, {3, 10, {3, 4}}, {0, 0, {}}, {5, 2, {}}, {-1, 2, {}}, {0, -1, {}}, {4, INT32_MAX, {4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << "," << c.count);
    // Starts with dimension 3 and one row, to show that the old contents go and the source's
    // dimension is taken even when nothing is extracted.
    FlexVectorTable t = tableOf(3, {{9, 9, 9}});
    t.extractRange(source, c.first, c.count);
    EXPECT_EQ(t.dimension(), 1);
    EXPECT_EQ(idsOf(t), c.ids);
    EXPECT_EQ(t.header.length, static_cast<int>(c.ids.size()));
    for (int i = 0; i < t.length(); ++i) EXPECT_EQ(t.tupleAt(i)->values[0], static_cast<float>(c.ids[i]));
  }
  FlexVectorTable self = tableOf(1, {{0}, {1}, {2}});
  // Source and target are the same object here, so the wanted rows must be taken out before the
  // table is cleared.
  self.extractRange(self, 1, 5);
  EXPECT_EQ(idsOf(self), (std::vector<int>{1, 2}));
}

TEST(FlexVectorTable, ZeroVectorsAndScoreVectors) {
  FlexVectorTable t = tableOf(2, {{1, 2}, {3, 4}});
  t.zeroVectors();
  EXPECT_EQ(valuesOf(*t.tupleAt(1)), (std::vector<float>{0, 0}));
  std::vector<float> scores(18);
  // Quarters are exact in binary floating point, so the values can be compared with plain
  // equality.
  for (int i = 0; i < 18; ++i) scores[static_cast<size_t>(i)] = static_cast<float>(i) / 4;
  // The tuple grows from 2 to 18 values although the table's dimension is 2, and the new count is
  // returned.
  EXPECT_EQ(t.setScoreVector(1, scores.data()), 18);
  EXPECT_EQ(valuesOf(*t.tupleAt(1)), scores);
  // A null source changes nothing and returns the count the tuple already has. An index outside
  // the table gives 0 instead.
  EXPECT_EQ(t.setScoreVector(0, nullptr), 2);
  EXPECT_EQ(t.setScoreVector(2, scores.data()), 0);
  EXPECT_EQ(t.setScoreVector(-1, scores.data()), 0);
}

TEST(FlexVectorTable, MaxAndMinVectors) {
  const FlexVectorTable t = tableOf(2, {{1, 5}, {3, 2}});
  // Each component is taken separately, so the result need not be a row of the table: (1, 5) and
  // (3, 2) give the maximum (3, 5) and the minimum (1, 2).
  const Vector mx = t.maxVector(), mn = t.minVector();
  ASSERT_EQ(mx.length, 2);
  EXPECT_EQ(mx.values[0], 3);
  EXPECT_EQ(mx.values[1], 5);
  EXPECT_EQ(mx.id, 0);
  ASSERT_EQ(mn.length, 2);
  EXPECT_EQ(mn.values[0], 1);
  EXPECT_EQ(mn.values[1], 2);
  // Both an empty table and one whose tuples have no values yield a vector of length 0.
  EXPECT_EQ(FlexVectorTable(0, 0, 2).maxVector().length, 0);
  EXPECT_EQ(FlexVectorTable(3, 1, 0).minVector().length, 0);
}

// The in-place fold gives what folding Vector::componentMax/Min from a copy
// of the first tuple gives, NaN included.
TEST(FlexVectorTable, ExtremeVectorsMatchTheComponentFold) {
  seedRandom(5);
  std::vector<std::vector<float>> rows;
  for (int i = 0; i < 40; ++i) {
    std::vector<float> row;
    // On average one value in 50 is NaN, about 7 of the 360. Comparisons with NaN are false, so
    // the outcome depends on operand order, and the fold over the table has to use the same order
    // as the component functions.
    for (int j = 0; j < 9; ++j) row.push_back(drawRandom() % 50 == 0 ? kNan : drawRandom() / 100.0f - 150);
    rows.push_back(row);
  }
  const FlexVectorTable t = tableOf(9, rows);
  for (bool maximum : {true, false}) {
    Vector fold(9, 0, rows[0].data());
    for (size_t i = 1; i < rows.size(); ++i) {
      const Vector row(9, 0, rows[i].data());
      fold = maximum ? Vector::componentMax(fold, row) : Vector::componentMin(fold, row);
    }
    const Vector got = maximum ? t.maxVector() : t.minVector();
    ASSERT_EQ(got.length, 9);
    for (int j = 0; j < 9; ++j) EXPECT_TRUE(sameFloat(got.values[j], fold.values[j])) << j;
  }
}

TEST(FlexVectorTable, SortByComponentOrdersByTheSeventhValue) {
  // The first six values repeat the tuple's index, which is also its id, so a value separated from
  // its id shows up. Sorting is descending with NaN last: 9, 5, 2, -1, NaN.
  FlexVectorTable t = tableOf(7, {{0, 0, 0, 0, 0, 0, 2},
                                  {1, 1, 1, 1, 1, 1, kNan},
                                  {2, 2, 2, 2, 2, 2, 9},
                                  {3, 3, 3, 3, 3, 3, -1},
                                  {4, 4, 4, 4, 4, 4, 5}});
  t.sortByComponent();
  EXPECT_EQ(idsOf(t), (std::vector<int>{2, 4, 0, 3, 1}));
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(t.tupleAt(i)->values[0], static_cast<float>(t.idAt(i))) << "values move with their id";
    if (i > 0) {
      EXPECT_EQ(t.tupleAt(i)->values, t.tupleAt(i - 1)->values + 7) << "rows stay in tuple order";
    }
  }
  // The sort key has index 6, which needs at least seven values. With six the call reports the
  // problem and leaves the order alone.
  FlexVectorTable narrow = tableOf(6, {{0, 0, 0, 0, 0, 1}, {0, 0, 0, 0, 0, 2}});
  testing::internal::CaptureStderr();
  narrow.sortByComponent();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Invalid sort dimension 6 (vector length is 6).\n");
  EXPECT_EQ(idsOf(narrow), (std::vector<int>{0, 1}));
  // Three values would be too few as well, but the number of tuples is checked first, so no
  // message appears.
  FlexVectorTable single = tableOf(3, {{1, 2, 3}});
  testing::internal::CaptureStderr();
  single.sortByComponent();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "fewer than 2 tuples: nothing at all";
}

TEST(FlexVectorTable, SortByIdKeepsValuesWithTheirTuples) {
  seedRandom(3);
  std::vector<std::vector<float>> rows;
  for (int i = 0; i < 300; ++i) rows.push_back({static_cast<float>(i), static_cast<float>(-i)});
  FlexVectorTable t = tableOf(2, rows);
  // Mixes the tuples first, as sorting a table already in order would prove nothing.
  t.shuffle(-1, 17, 0);
  t.sortById();
  for (int i = 0; i < 300; ++i) {
    ASSERT_EQ(t.idAt(i), i);
    EXPECT_EQ(valuesOf(*t.tupleAt(i)), (std::vector<float>{static_cast<float>(i), static_cast<float>(-i)}));
  }
}

// ---- independent layout check ---------------------------------------------------------------------

TEST(FlexVectorTable, PythonLayoutCheckAcceptsTheBinaryFile) {
  ScratchFolder dir;
  const std::string path = dir.file("vectors.bdb");
  // Besides exact fractions the rows hold a near-maximal float, a negative zero and a subnormal,
  // and the second id is made negative, so signs and extreme bit patterns are checked in the file.
  FlexVectorTable t = tableOf(3, {{1, -2.5f, 0.125f}, {3.4e38f, -0.0f, 1e-40f}});
  t.setIdAt(1, -8);
  t.header.secondCount = 6;
  ASSERT_GT(t.save(path.c_str(), 1), 0);
  // The expected rows are typed out as id, count and values instead of being taken from the table,
  // so an error shared by the C++ writer and reader cannot hide here.
  writeFile(dir.file("manifest.json"),
            testing_tables::manifestOf({testing_tables::tableEntry(
                path, "FlexVectorTable<3>", 6, {"0, 3, 1, -2.5, 0.125", "-8, 3, 3.4e38, -0.0, 1e-40"})}));
  testing_tables::expectLayoutsMatch(dir.file("manifest.json"), 1);
}

}  // namespace
}  // namespace orlix

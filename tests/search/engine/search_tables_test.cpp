/*
 * Checks the table loaders, the small table helpers and the vector operations of the search. The
 * loader tests save a table to a scratch folder, read it back whole, by record range or by a list
 * of ids, and compare ids, values and header names. The vector tests work in memory, and one
 * compares ranks with those of an outside SciPy check. The helpers at the top turn tables and
 * vectors into standard containers, so that a failed comparison prints its values.
 */
#include "search/engine/search_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <random>
#include <string>
#include <vector>

#include "search/engine/list_stats_check.h"
#include "support/test_support.h"
#include "tables/file_name_table.h"
#include "tables/string_table.h"

namespace orlix {
namespace {

// Keeps the table's order, so comparing the result checks the order of the rows as well as which
// ids are there.
std::vector<int> idsOf(const IdTable& table) {
  std::vector<int> ids;
  for (int i = 0; i < table.length(); ++i) ids.push_back(table.idAt(i));
  return ids;
}

// The name is a field of fixed size that may have no terminating zero, so the read is bounded by
// kNameSize. Trailing spaces are padding and are dropped before comparing.
std::string headerName(const IdTable& table) {
  std::string name(table.header.name, strnlen(table.header.name, TableHeader::kNameSize));
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

// A binary result list of ids 100, 101, ... with distances i / 10.
std::string writeDistFile(const test::ScratchFolder& folder, int n) {
  DistTable table(n);
  for (int i = 0; i < n; ++i) table.setEntry(i, 100 + i, static_cast<float>(i) / 10.0f);
  const std::string path = folder.file("list.bdb");
  // The ASSERT macros return from the function without a value, so a helper that returns one has
  // to use EXPECT.
  EXPECT_GT(table.saveBinary(path.c_str(), "wb", 0), 0);
  return path;
}

std::vector<float> valuesOf(const Vector& v) { return std::vector<float>(v.values, v.values + v.length); }

Vector vectorOf(const std::vector<float>& values) { return Vector(static_cast<int>(values.size()), 0, values.data()); }

TEST(LoadTableRange, RecordRanges) {
  test::ScratchFolder folder;
  const std::string path = writeDistFile(folder, 10);
  struct Case {
    int first;
    int count;
    std::vector<int> ids;
  };
  // A count of -1 reads to the end. A range running past the end is cut, so 8 and 5 give only 108
  // and 109, and one starting past the end gives an empty table.
  const Case cases[] = {
      {0, -1, {100, 101, 102, 103, 104, 105, 106, 107, 108, 109}},
      {3, 4, {103, 104, 105, 106}},
      {8, 5, {108, 109}},
      {12, 3, {}},
      {0, 0, {}},
  };
  for (const Case& c : cases) {
    const DistTable t = loadTableRange<DistTable>(path.c_str(), c.first, c.count);
    EXPECT_EQ(idsOf(t), c.ids) << "first " << c.first << " count " << c.count;
  }
  const DistTable middle = loadTableRange<DistTable>(path.c_str(), 3, 2);
  // Row 1 of a range starting at 3 is record 4 of the file, whose distance is 4 / 10.
  EXPECT_FLOAT_EQ(middle.distanceAt(1), 0.4f);
}

TEST(LoadTableRange, TypedFormsAndMissingFiles) {
  test::ScratchFolder folder;
  LabelTable labels(3);
  for (int i = 0; i < 3; ++i) labels.setEntry(i, i, ("label" + std::to_string(i)).c_str(), 0.5f);
  const std::string labelPath = folder.file("labels.bdb");
  ASSERT_GT(labels.saveBinary(labelPath.c_str(), "wb", 0), 0);

  const LabelTable two = loadTableHead<LabelTable>(labelPath.c_str(), 2);
  ASSERT_EQ(two.length(), 2);
  EXPECT_STREQ(two.tupleAt(1)->label(), "label1");
  // The header comes from the file, so an IdTable read from a label file still carries the name
  // "LabelTable".
  const IdTable ids = loadTableHead<IdTable>(labelPath.c_str(), -1);
  EXPECT_EQ(headerName(ids), "LabelTable");

  // A file name ending in ".tdb" is still read as binary.
  const std::string odd = folder.file("labels.tdb");
  ASSERT_GT(labels.saveBinary(odd.c_str(), "wb", 0), 0);
  EXPECT_EQ(loadTableHead<StringTable<128>>(odd.c_str(), -1).length(), 3);

  const std::string missing = folder.file("none.bdb");
  // A missing file gives an empty table with the header of a newly made one: "DistTable" for this
  // type, and an empty name for IdTable.
  const DistTable none = loadTableRange<DistTable>(missing.c_str(), 0, -1);
  EXPECT_EQ(none.length(), 0);
  EXPECT_EQ(headerName(none), "DistTable");
  EXPECT_EQ(headerName(loadTableHead<IdTable>(missing.c_str(), -1)), "");

  FlexVectorTable vectors(2, 1, 3);
  for (int i = 0; i < 2; ++i) {
    vectors.tupleAt(i)->id = i;
    // Each value encodes its place as i * 10 + j, so vector 1 at index 2 must read back as 12.
    for (int j = 0; j < 3; ++j) vectors.tupleAt(i)->values[j] = static_cast<float>(i * 10 + j);
  }
  const std::string vectorPath = folder.file("vectors.bdb");
  ASSERT_GT(vectors.saveBinary(vectorPath.c_str(), "wb", 0), 0);
  const FlexVectorTable read = loadTableHead<FlexVectorTable>(vectorPath.c_str(), -1);
  EXPECT_EQ(read.dimension(), 3);
  ASSERT_EQ(read.length(), 2);
  EXPECT_FLOAT_EQ(valuesAt(read, 1)[2], 12.0f);
}

TEST(LoadTableByIds, ListOrderAndSkippedIds) {
  test::ScratchFolder folder;
  IconTable icons;
  ASSERT_EQ(icons.resize(5, 0), 5);
  for (int i = 0; i < 5; ++i) {
    icons.tupleAt(i)->id = i;
    icons.tupleAt(i)->setIconFile(("0/" + std::to_string(i) + ".jpg").c_str());
  }
  const std::string path = folder.file("icon.bdb");
  ASSERT_GT(icons.saveBinary(path.c_str(), "wb", 0), 0);

  DistTable page(4);
  // The result follows the order of this list, not of the file. Id 9 has no icon and is left out
  // without a gap, so four wanted ids give three rows.
  const int wanted[] = {3, 0, 9, 1};
  for (int i = 0; i < 4; ++i) page.setEntry(i, wanted[i], 0.0f);
  const IconTable shown = loadTableByIds<IconTable>(page, path.c_str());
  EXPECT_EQ(idsOf(shown), (std::vector<int>{3, 0, 1}));
  EXPECT_STREQ(shown.tupleAt(0)->iconFile, "0/3.jpg");
}

// A shot table of `held` records whose header says `claimed`.
std::string writeShotTable(const test::ScratchFolder& folder, int held, int claimed) {
  SegmentTable shots;
  EXPECT_EQ(shots.resize(held, 0), held);
  for (int i = 0; i < held; ++i) shots.tupleAt(i)->id = i;
  const std::string path = folder.file("shots.bdb");
  EXPECT_GT(shots.saveBinary(path.c_str(), "wb", 0), 0);
  // Mode r+b overwrites the header in place and keeps the records behind it; wb would empty the
  // file first.
  std::FILE* file = std::fopen(path.c_str(), "r+b");
  EXPECT_NE(file, nullptr);
  // Changed only after the table is saved, so the file keeps its real records and just the count
  // in its header is false.
  shots.header.length = claimed;
  TableHeader::writeBinary(file, shots.header);
  std::fclose(file);
  return path;
}

TEST(HeldTupleCount, TheHeadersCountCutToTheRecordsTheFileHolds) {
  struct Case {
    int held, claimed, counted;
  };
  // The result is the smaller of the two counts and never below 0: a claim of 2147483647 over 3
  // records gives 3, a claim of 1 gives 1, and -5 gives 0.
  const Case cases[] = {{3, 3, 3}, {3, 2147483647, 3}, {3, 1, 1}, {0, 2147483647, 0}, {3, -5, 0}};
  for (const Case& c : cases) {
    test::ScratchFolder folder;
    const std::string path = writeShotTable(folder, c.held, c.claimed);
    EXPECT_EQ(heldTupleCount<SegmentTable>(path.c_str()), c.counted) << c.claimed << " claimed";
  }
  test::ScratchFolder folder;
  EXPECT_EQ(heldTupleCount<SegmentTable>(folder.file("missing.bdb").c_str()), 0);
  // A file that ends after these 12 bytes counts as holding no records, just like a missing one.
  test::writeFile(folder.file("short.bdb"), "_QORCBR2001_");
  EXPECT_EQ(heldTupleCount<SegmentTable>(folder.file("short.bdb").c_str()), 0);
}

TEST(MadeTables, Pages) {
  DistTable results(120);
  for (int i = 0; i < 120; ++i) results.setEntry(i, i, 0.0f);
  // Set to a value the test can recognise, to show that a page takes over the header of the
  // results while its length becomes its own.
  results.header.secondCount = 1;
  struct Case {
    int start;
    int hits;
    int first;
    int count;
  };
  // The last page is cut to what is left: 120 results from 100 on give 20, not 50. A start past
  // the end or zero hits gives an empty page.
  const Case cases[] = {{50, 50, 50, 50}, {100, 50, 100, 20}, {0, 10, 0, 10}, {130, 50, 0, 0}, {50, 0, 0, 0}};
  for (const Case& c : cases) {
    const DistTable page = resultPage(results, c.start, c.hits);
    ASSERT_EQ(page.length(), c.count) << c.start << "+" << c.hits;
    EXPECT_EQ(page.header.length, c.count);
    if (c.count > 0) {
      EXPECT_EQ(page.idAt(0), c.first);
      EXPECT_EQ(page.idAt(c.count - 1), c.first + c.count - 1);
      EXPECT_EQ(page.header.secondCount, 1);
    }
  }
}

TEST(MadeTables, FlexVectorTableAllocatesEveryVector) {
  // Three vectors of four values, all zero from the start. The dimension is part of the header
  // name, and the 2 goes to secondCount.
  const FlexVectorTable t = makeFlexVectorTable(3, 2, 4);
  EXPECT_EQ(headerName(t), "FlexVectorTable<4>");
  EXPECT_EQ(t.header.secondCount, 2);
  ASSERT_EQ(t.length(), 3);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(t.tupleAt(i)->count, 4);
    for (int j = 0; j < 4; ++j) EXPECT_EQ(valuesAt(t, i)[j], 0.0f);
  }
  // Valid indexes are 0 to 2, so both the index equal to the length and a negative one give a null
  // pointer.
  EXPECT_EQ(valuesAt(t, 3), nullptr);
  EXPECT_EQ(valuesAt(t, -1), nullptr);
}

TEST(TupleSetters, OnlyInsideTheTable) {
  DistTable d(2);
  setDistanceAt(d, 1, 0.5f);
  // Index 2 is the first one outside a table of two rows; the call is expected to change nothing.
  setDistanceAt(d, 2, 0.7f);
  EXPECT_FLOAT_EQ(d.distanceAt(1), 0.5f);
  LabelTable l(2);
  setScoreAt(l, 0, 3.0f);
  setScoreAt(l, -1, 4.0f);
  EXPECT_FLOAT_EQ(l.scoreAt(0), 3.0f);
  EXPECT_FLOAT_EQ(l.scoreAt(1), 0.0f);
}

TEST(MinId, SmallestOrZero) {
  DistTable t(3);
  const int ids[] = {7, 3, 9};
  for (int i = 0; i < 3; ++i) t.setEntry(i, ids[i], 0.0f);
  EXPECT_EQ(t.minId(), 3);
  // An empty table gives 0, so a caller cannot tell it from a table whose smallest id is 0 by this
  // value alone.
  EXPECT_EQ(DistTable().minId(), 0);
}

TEST(CompareNames, LastComponentIgnoringCase) {
  TaxonomyTable t(4);
  // Both slash and backslash separate components, so the compared parts are zebra, apple, mango
  // and banana. Comparing whole names would put "a/b/Zebra" first.
  const char* names[] = {"a/b/Zebra", "c\\apple", "Mango", "x/mango/banana"};
  for (int i = 0; i < 4; ++i) t.tupleAt(i)->setName(names[i]);
  std::vector<TaxonomyTuple> tuples(t.data(), t.data() + 4);
  // The comparison returns a negative, zero or positive number; testing for less than 0 turns it
  // into the strict order that std::sort requires.
  std::sort(tuples.begin(), tuples.end(),
            [](const TaxonomyTuple& a, const TaxonomyTuple& b) { return compareNamesAscending(a, b) < 0; });
  std::vector<std::string> order;
  for (const auto& x : tuples) order.push_back(x.name());
  EXPECT_EQ(order, (std::vector<std::string>{"c\\apple", "x/mango/banana", "Mango", "a/b/Zebra"}));
  std::sort(tuples.begin(), tuples.end(),
            [](const TaxonomyTuple& a, const TaxonomyTuple& b) { return compareNamesDescending(a, b) < 0; });
  EXPECT_STREQ(tuples.front().name(), "a/b/Zebra");
  EXPECT_EQ(compareNamesAscending(*t.tupleAt(2), *t.tupleAt(2)), 0);
}

TEST(VectorOperations, RankTransformCases) {
  struct Case {
    std::vector<float> values;
    std::vector<float> ranks;
  };
  // Rank 1 is the largest value. Equal values share the best rank of their group and the ranks
  // after them are skipped, so 5, 3, 3, 1 become 1, 2, 2, 4.
  const Case cases[] = {
      {{0.2f, 0.9f, 0.2f}, {2, 1, 2}},
      {{5, 3, 3, 1}, {1, 2, 2, 4}},
      {{1, 1, 1}, {1, 1, 1}},
      {{-1, 4}, {2, 1}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    const Vector v = vectorOf(c.values);
    EXPECT_EQ(valuesOf(rankTransform(v)), c.ranks);
  }
}

TEST(VectorOperations, KeepTopRankedAndThresholds) {
  struct Case {
    int k;
    std::vector<float> expected;
  };
  // Values ranked beyond k become 0. For k = 1 only 0.9 stays; for k = 2 the ranks 2, 1, 2 all
  // pass. A k of 0 or less leaves the vector as it is.
  const Case cases[] = {
      {1, {0, 0.9f, 0}},       {2, {0.2f, 0.9f, 0.2f}},  // the tie at rank 2 stays whole
      {0, {0.2f, 0.9f, 0.2f}}, {3, {0.2f, 0.9f, 0.2f}}, {-4, {0.2f, 0.9f, 0.2f}},
  };
  for (const Case& c : cases) {
    Vector v = vectorOf({0.2f, 0.9f, 0.2f});
    EXPECT_EQ(valuesOf(keepTopRanked(v, c.k)), c.expected) << "k " << c.k;
  }
  Vector v = vectorOf({0.5f, 0.4f});
  // A value equal to the threshold is kept: 0.5 stays and 0.4 becomes 0.
  EXPECT_EQ(valuesOf(zeroBelow(v, 0.5f)), (std::vector<float>{0.5f, 0.0f}));
  EXPECT_FLOAT_EQ(maxValue(vectorOf({-3, 2, 1})), 2.0f);
  EXPECT_EQ(maxValue(Vector()), -FLT_MAX);
}

TEST(VectorOperations, RankTransformAgreesWithScipy) {
  // The fixed seed repeats the same values on each run, so a failing case can be run again.
  std::mt19937 random(7);
  std::uniform_int_distribution<int> level(0, 9);  // few levels, many ties
  std::vector<test::StatsCase> cases;
  std::vector<Vector> vectors;
  for (int n = 1; n <= 40; n += 3) {
    std::vector<float> values;
    // Quarters are exact in both float and double, so values that tie here also tie in the doubles
    // handed to the check.
    for (int i = 0; i < n; ++i) values.push_back(static_cast<float>(level(random)) / 4.0f);
    vectors.push_back(vectorOf(values));
    cases.push_back({"rank", std::vector<double>(values.begin(), values.end())});
  }
  const auto answers = test::runListStatsCheck(cases);
  // The loop below indexes the answers by case, so a different number of them has to stop the test
  // here.
  ASSERT_EQ(answers.size(), vectors.size());
  for (size_t c = 0; c < vectors.size(); ++c) {
    const std::vector<float> ranks = valuesOf(rankTransform(vectors[c]));
    ASSERT_EQ(ranks.size(), answers[c].size());
    for (size_t i = 0; i < ranks.size(); ++i) EXPECT_EQ(ranks[i], answers[c][i]) << "case " << c << " at " << i;
  }
}

TEST(VectorOperations, Transpose) {
  FlexVectorTable source(3, 1, 2);
  for (int i = 0; i < 3; ++i) {
    // The ids start at 40 to show that they are not carried over: the rows of the result are
    // numbered anew from 0.
    source.tupleAt(i)->id = 40 + i;
    valuesAt(source, i)[0] = static_cast<float>(i);
    valuesAt(source, i)[1] = static_cast<float>(10 + i);
  }
  FlexVectorTable out;
  // Three vectors of two values become two of three, and the return value is the new number of
  // vectors. Row 1 collects the second value of each source vector: 10, 11, 12.
  ASSERT_EQ(transpose(out, source), 2);
  EXPECT_EQ(out.dimension(), 3);
  EXPECT_EQ(idsOf(out), (std::vector<int>{0, 1}));
  EXPECT_EQ(std::vector<float>(valuesAt(out, 1), valuesAt(out, 1) + 3), (std::vector<float>{10, 11, 12}));
  EXPECT_EQ(headerName(out), "FlexVectorTable<3>");

  FlexVectorTable empty;
  // The output still holds two rows from the call above, so this also checks that an empty source
  // clears it.
  EXPECT_EQ(transpose(out, empty), 0);
  EXPECT_EQ(out.length(), 0);
  // Two vectors without values have no columns to turn into rows, so the result is empty as well.
  FlexVectorTable noValues(2, 1, 0);
  EXPECT_EQ(transpose(out, noValues), 0);
}

}  // namespace
}  // namespace orlix

/*
 * Checks tuples of an id and a float distance, and the tables that hold them, from single records
 * up to whole files. Most table tests build a table from pairs with makeList, call one operation
 * and compare the pairs that entriesOf reads back. Order therefore counts as much as content, and
 * ties and NaN get cases of their own. For combine, the expected result also comes from a plain
 * merge over std::map with random tables. One float value marks a missing distance, and it has to
 * survive construction, merging and both file forms.
 */
#include "tables/dist_table.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/byte_coding.h"
#include "platform/msvc_random.h"
#include "tables/label_table.h"
#include "support/dist_list.h"
#include "support/test_support.h"

namespace orlix {
namespace {

using Pairs = test::DistEntries;
using test::entriesOf;
using test::makeList;

// Compares floats by representation, so a marker that is off by one bit shows up. Copying the
// bytes avoids reading a float through an integer pointer, which the language does not allow.
uint32_t bitsOf(float f) {
  uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

// ---- DistTuple ----------------------------------------------------------------

TEST(DistTuple, NewTupleCarriesTheNoDistanceMarker) {
  DistTuple t;
  EXPECT_EQ(t.id, 0);
  // These bits are the largest finite float, so an entry without a distance ranks behind every
  // smaller number, yet before NaN.
  EXPECT_EQ(bitsOf(t.distance), 0x7F7FFFFFu);
  EXPECT_EQ(t.recordSize(), 8);
}

TEST(DistTuple, BinaryRecordIsIdThenFloat) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  DistTuple t(0x0A0B0C0D, 0.25f);
  // Reading and writing return the number of fields handled, so 2 means a whole record and 1 means
  // the id alone.
  EXPECT_EQ(t.writeBinary(f), 2);
  EXPECT_EQ(std::ftell(f), 8);
  std::rewind(f);
  unsigned char b[8];
  ASSERT_EQ(std::fread(b, 1, 8, f), 8u);
  // Both fields are stored with the low byte first: 0.25f is 0x3E800000 and ends in 80 3E.
  const unsigned char expected[8] = {0x0D, 0x0C, 0x0B, 0x0A, 0x00, 0x00, 0x80, 0x3E};
  EXPECT_EQ(0, std::memcmp(b, expected, 8));

  struct Case {
    const char* what;
    size_t bytes;
    int result;
    int id;
    float distance;
  };
  // A record cut after its id keeps that id and gets the marker as its distance. With 6 bytes, the
  // id takes 4 and the 2 left over are no float. If even the id is incomplete, the tuple keeps its
  // former 77 and 9.0.
  const Case cases[] = {
      {"whole record", 8, 2, 0x0A0B0C0D, 0.25f},
      {"cut after the id", 6, 1, 0x0A0B0C0D, DistTuple::kNoDistance},
      {"cut inside the id", 3, 0, 77, 9.0f},
      {"nothing", 0, 0, 77, 9.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::FILE* g = std::tmpfile();
    if (c.bytes) std::fwrite(b, 1, c.bytes, g);
    std::rewind(g);
    DistTuple r(77, 9.0f);
    EXPECT_EQ(r.readBinary(g), c.result);
    EXPECT_EQ(r.id, c.id);
    EXPECT_EQ(r.distance, c.distance);
    std::fclose(g);
  }
  EXPECT_EQ(t.readBinary(nullptr), 0);
  EXPECT_EQ(t.writeBinary(nullptr), 0);
  std::fclose(f);
}

TEST(DistTuple, TextForm) {
  std::ostringstream out;
  DistTuple(12, 0.25f).writeText(out);
  EXPECT_EQ(out.str(), "12 0.250000");

  struct Case {
    const char* text;
    int id;
    float distance;  // NaN: expect NaN
  };
  const float inf = std::numeric_limits<float>::infinity();
  // Besides plain numbers, the reader accepts the spellings of NaN and infinity that older
  // Microsoft runtimes print, such as 1.#QNAN, and a line end with a carriage return. The marker
  // is written out as 39 digits and must read back as the same float.
  const Case cases[] = {
      {"12 0.250000", 12, 0.25f},
      {"-3 1e-2", -3, 0.01f},
      {"8 0.5\r\n", 8, 0.5f},
      {"5 1.#QNAN", 5, std::nanf("")},
      {"5 nan", 5, std::nanf("")},
      {"6 1.#INF", 6, inf},
      {"6 -inf", 6, -inf},
      {"7 340282346638528859811704183484516925440.000000", 7, DistTuple::kNoDistance},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::istringstream in(c.text);
    DistTuple t;
    t.readText(in);
    EXPECT_FALSE(in.fail());
    EXPECT_EQ(t.id, c.id);
    // NaN is not equal to itself, so it needs its own check.
    if (std::isnan(c.distance)) {
      EXPECT_TRUE(std::isnan(t.distance));
    } else {
      EXPECT_EQ(t.distance, c.distance);
    }
  }
  // A distance that is not a number must leave the stream in its failed state, which is how a
  // caller learns of the bad line.
  std::istringstream bad("4 x");
  DistTuple t;
  t.readText(bad);
  EXPECT_TRUE(bad.fail());
}

TEST(DistTuple, AssignTakesIdAndDistance) {
  DistTuple a(3, 0.5f), b;
  b.assign(&a);
  EXPECT_EQ(b.id, 3);
  EXPECT_EQ(b.distance, 0.5f);
  // Null changes nothing. The distance then stays at 0.5 through the next assignment too, because
  // that source has none to give.
  b.assign(nullptr);
  EXPECT_EQ(b.id, 3);
  IdTuple plain(9);
  b.assign(&plain);  // a tuple of another class gives its id only
  EXPECT_EQ(b.id, 9);
  EXPECT_EQ(b.distance, 0.5f);
}

// ---- DistTable entries ------------------------------------------------------------

TEST(DistTable, SizedConstructorGivesMarkedEntries) {
  DistTable t(3);
  EXPECT_STREQ(t.header.name, "DistTable");
  EXPECT_STREQ(t.typeName(), "DistTable");
  EXPECT_EQ(t.tupleRecordSize(), 8);
  ASSERT_EQ(t.length(), 3);
  for (int i = 0; i < 3; ++i) {
    // All new entries share id 0 until they are filled, so ids in a fresh table are not distinct.
    EXPECT_EQ(t.idAt(i), 0);
    EXPECT_EQ(t.distanceAt(i), DistTuple::kNoDistance);
  }
  DistTable empty;
  EXPECT_STREQ(empty.header.name, "DistTable");
  EXPECT_EQ(empty.length(), 0);
}

TEST(DistTable, SizedConstructorWithSecondCount) {
  // The second count is only recorded in the header and does not change the number of entries.
  const DistTable t(3, 1);
  EXPECT_STREQ(t.header.name, "DistTable");
  EXPECT_EQ(t.header.secondCount, 1);
  ASSERT_EQ(t.length(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(t.distanceAt(i), DistTuple::kNoDistance);
  EXPECT_EQ(DistTable(0, 2).length(), 0);
}

TEST(DistTable, FromIdsWithOneDistance) {
  LabelTable source(3);
  // The source entries carry 0.3, which must not come through: the new table takes the ids, in
  // their order, and gives each the one distance passed in.
  for (int i = 0; i < 3; ++i) source.setEntry(i, 7 - i, "x", 0.3f);
  const DistTable constant(source, 0.25f);
  EXPECT_STREQ(constant.header.name, "DistTable");
  EXPECT_EQ(entriesOf(constant), (Pairs{{7, 0.25f}, {6, 0.25f}, {5, 0.25f}}));
  // A header announcing tuples that were never allocated gives no entries.
  LabelTable announced;
  announced.header.length = 4;
  EXPECT_EQ(DistTable(announced, 1.0f).length(), 0);
  EXPECT_EQ(DistTable(LabelTable(), 1.0f).length(), 0);
}

TEST(DistTable, ConstructedFromATableReferenceCopiesADistTable) {
  const DistTable src = makeList({{3, 0.5f}, {4, 1.0f}});
  // The cast hides the static type, so the constructor for a general table is asked to copy. It
  // must still find that the source holds distances and take them along.
  DistTable viaBase(static_cast<const IdTable&>(src));
  EXPECT_STREQ(viaBase.header.name, "DistTable");
  EXPECT_EQ(entriesOf(viaBase), entriesOf(src));
  DistTable copy(src);
  EXPECT_EQ(entriesOf(copy), entriesOf(src));
}

TEST(DistTable, FillSetAndReadEntries) {
  DistTable t(3);
  // An id of -1 numbers the entries by position, 0, 1, 2. With 5, as below, every entry gets that
  // same id.
  t.fillDistances(-1, 0.0f);
  EXPECT_EQ(entriesOf(t), (Pairs{{0, 0}, {1, 0}, {2, 0}}));
  t.fillDistances(5, 1.5f);
  EXPECT_EQ(entriesOf(t), (Pairs{{5, 1.5f}, {5, 1.5f}, {5, 1.5f}}));
  // Changes the distances only, so the ids remain 5 from the fill before.
  t.setAllDistances(2.0f);
  t.setEntry(1, 8, 0.5f);
  t.setEntry(3, 9, 9.0f);   // past the end
  t.setEntry(-1, 9, 9.0f);  // before the start
  EXPECT_EQ(entriesOf(t), (Pairs{{5, 2}, {8, 0.5f}, {5, 2}}));
  // Reading outside the table gives -1.0 and not the marker, while writing outside it, as above,
  // is ignored.
  EXPECT_EQ(t.distanceAt(3), -1.0f);
  EXPECT_EQ(t.distanceAt(-1), -1.0f);
}

TEST(DistTable, MinDistance) {
  const float nan = std::nanf("");
  struct Case {
    const char* what;
    Pairs pairs;
    float distance;
    int id;
  };
  // The first of several equal minima wins, so 7 is reported and not 9. A NaN in first place must
  // not block the search: a NaN compares false with every number, so it cannot simply serve as the
  // starting minimum.
  const Case cases[] = {
      {"first of equal minima", {{4, 0.3f}, {7, 0.1f}, {9, 0.1f}}, 0.1f, 7},
      {"single", {{2, 5.0f}}, 5.0f, 2},
      {"NaN never wins", {{1, nan}, {3, 0.7f}, {5, nan}}, 0.7f, 3},
      {"negative", {{1, 0.0f}, {2, -1.0f}}, -1.0f, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int id = -99;
    EXPECT_EQ(makeList(c.pairs).minDistance(id), c.distance);
    EXPECT_EQ(id, c.id);
  }
  int id = -99;
  // An empty table returns 0 and leaves the id argument as it was, so the caller's initial value
  // shows that nothing was found.
  EXPECT_EQ(DistTable().minDistance(id), 0.0f);
  EXPECT_EQ(id, -99);
}

TEST(DistTable, ScaleDivideAndSquash) {
  DistTable t = makeList({{1, 1.0f}, {2, 3.0f}});
  // With parameter 1, each distance d becomes d / (d + 1): 1 gives 0.5 and 3 gives 0.75. These
  // values are exact in binary, so they can be compared without a tolerance.
  t.squashDistances(1.0f);
  EXPECT_EQ(entriesOf(t), (Pairs{{1, 0.5f}, {2, 0.75f}}));
  // Division by zero is skipped and leaves the distances as they were, instead of turning them
  // into infinities.
  t.divideDistances(0.0f);
  EXPECT_EQ(entriesOf(t), (Pairs{{1, 0.5f}, {2, 0.75f}}));
  t.divideDistances(0.5f);
  EXPECT_EQ(entriesOf(t), (Pairs{{1, 1.0f}, {2, 1.5f}}));
  t.scaleDistances(-2.0f);
  EXPECT_EQ(entriesOf(t), (Pairs{{1, -2.0f}, {2, -3.0f}}));
}

TEST(DistTable, SortByDistancePutsNaNLast) {
  const float nan = std::nanf("");
  DistTable t = makeList({{1, 0.5f}, {2, nan}, {3, -1.0f}, {4, 2.0f}, {5, nan}, {6, 0.0f}});
  t.sortByDistance(false);
  std::vector<int> ids;
  for (int i = 0; i < t.length(); ++i) ids.push_back(t.idAt(i));
  // Only the four numbers are compared by id. The NaN entries are checked for their place at the
  // end.
  EXPECT_EQ(std::vector<int>(ids.begin(), ids.begin() + 4), (std::vector<int>{3, 6, 1, 4}));
  EXPECT_TRUE(std::isnan(t.distanceAt(4)) && std::isnan(t.distanceAt(5)));
  // NaN goes last in this direction too, so a descending sort is not simply the ascending one
  // reversed.
  t.sortByDistance(true);
  ids.clear();
  for (int i = 0; i < t.length(); ++i) ids.push_back(t.idAt(i));
  EXPECT_EQ(std::vector<int>(ids.begin(), ids.begin() + 4), (std::vector<int>{4, 1, 6, 3}));
  EXPECT_TRUE(std::isnan(t.distanceAt(4)) && std::isnan(t.distanceAt(5)));
  DistTable empty;
  empty.sortByDistance(false);
  EXPECT_EQ(empty.length(), 0);
}

// Entries of equal distance keep the order they had, however long the list
// (a sort of a few entries keeps it by chance): a list sorted again, or
// its nearest entries taken again, comes out the same.
TEST(DistTable, SortsKeepTheOrderOfEqualDistances) {
  constexpr int kEntries = 200;
  Pairs entries;
  // 77 and 200 share no factor, so each id occurs once, in scrambled order. An accidental sort by
  // id would therefore show. The distances cycle through 0, 0.25 and 0.5, which makes groups of
  // 67, 67 and 66 equal entries.
  for (int i = 0; i < kEntries; ++i) entries.emplace_back((i * 77) % kEntries, static_cast<float>(i % 3) * 0.25f);
  // A slow stable sort used as the reference: for each distance in turn it collects the entries in
  // their original order, stopping at count.
  auto inOrder = [&](const std::vector<float>& order, size_t count) {
    Pairs out;
    for (const float d : order) {
      for (const auto& entry : entries) {
        if (entry.second == d && out.size() < count) out.push_back(entry);
      }
    }
    return out;
  };
  DistTable ascending = makeList(entries);
  ascending.sortByDistance(false);
  EXPECT_EQ(entriesOf(ascending), inOrder({0.0f, 0.25f, 0.5f}, kEntries));
  DistTable again = ascending;
  again.sortByDistance(false);
  EXPECT_EQ(entriesOf(again), entriesOf(ascending));
  DistTable descending = makeList(entries);
  descending.sortByDistance(true);
  EXPECT_EQ(entriesOf(descending), inOrder({0.5f, 0.25f, 0.0f}, kEntries));
  // Five nearest take the selection passes (5 < 5 ln 200); 150 the sort.
  for (const int n : {5, 80, 150}) {
    SCOPED_TRACE(n);
    DistTable nearest = makeList(entries);
    nearest.nearest(n);
    EXPECT_EQ(entriesOf(nearest), inOrder({0.0f, 0.25f, 0.5f}, static_cast<size_t>(n)));
  }
}

TEST(DistTable, NearestKeepsTheSmallestDistancesInOrder) {
  const float nan = std::nanf("");
  // Twelve entries: 5 ln 12 = 12.4, so every 1 < n < 12 takes the selection
  // passes; the NaN entry must never rank before a number.
  const Pairs entries{{1, 0.7f}, {2, nan}, {3, 0.2f}, {4, 0.9f}, {5, 0.2f}, {6, 0.5f},
                      {7, 0.1f}, {8, 0.8f}, {9, 0.3f}, {10, 0.6f}, {11, 0.4f}, {12, 1.0f}};
  struct Case {
    int n;
    std::vector<float> distances;
  };
  // Zero empties the table. With 11, exactly the eleven numbers remain and the NaN entry is the
  // one left out.
  const Case cases[] = {
      {0, {}},
      {1, {0.1f}},
      {3, {0.1f, 0.2f, 0.2f}},
      {11, {0.1f, 0.2f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    DistTable t = makeList(entries);
    t.nearest(c.n);
    std::vector<float> got;
    for (int i = 0; i < t.length(); ++i) got.push_back(t.distanceAt(i));
    EXPECT_EQ(got, c.distances);
  }
  // A negative count, or one at or above the length, keeps every entry but still sorts them. This
  // sets -1 apart from 0, which keeps none.
  for (int n : {-1, 12, 40}) {  // all of them, sorted, NaN last
    SCOPED_TRACE(n);
    DistTable t = makeList(entries);
    t.nearest(n);
    ASSERT_EQ(t.length(), 12);
    EXPECT_EQ(t.idAt(0), 7);
    EXPECT_FLOAT_EQ(t.distanceAt(10), 1.0f);
    EXPECT_TRUE(std::isnan(t.distanceAt(11)));
  }
  DistTable ties = makeList({{4, 0.5f}, {8, 0.25f}, {2, 0.25f}, {6, 0.75f}});
  ties.nearest(1);
  EXPECT_EQ(entriesOf(ties), (Pairs{{8, 0.25f}}));  // the first holder of the smallest distance
  DistTable empty;
  empty.nearest(3);
  EXPECT_EQ(empty.length(), 0);
}

TEST(DistTable, CutAtThresholdKeepsTheDistancesBelowItInOrder) {
  const float nan = std::nanf("");
  const Pairs entries{{1, 0.5f}, {2, nan}, {3, 0.25f}, {4, 0.75f}, {5, 0.5f}};
  struct Case {
    float threshold;
    std::vector<int> ids;
  };
  const Case cases[] = {
      {0.6f, {3, 1, 5}},  // 1 and 5 share 0.5 in no fixed order; checked as a set below
      {0.5f, {3}},        // a distance equal to the threshold is not below it
      {0.25f, {}},
      {2.0f, {3, 1, 5, 4}},  // NaN is never below the threshold
  };
  // For 0.6, the distances 0.25, 0.5 and 0.5 stay while 0.75 and the NaN go, so the cut shortens
  // the table as well as sorting it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.threshold);
    DistTable t = makeList(entries);
    t.cutAtThreshold(c.threshold);
    std::vector<int> ids;
    for (int i = 0; i < t.length(); ++i) ids.push_back(t.idAt(i));
    ASSERT_EQ(ids.size(), c.ids.size());
    for (int i = 1; i < t.length(); ++i) EXPECT_LE(t.distanceAt(i - 1), t.distanceAt(i));
    EXPECT_EQ(std::multiset<int>(ids.begin(), ids.end()), std::multiset<int>(c.ids.begin(), c.ids.end()));
  }
}

// ---- combine --------------------------------------------------------------------------

TEST(DistTable, CombineKeepsIdsBothHoldInIdOrder) {
  struct Case {
    const char* what;
    Pairs self, other;
    int maxId, mode;
    Pairs expected;
  };
  // In the first case only id 3 is in both tables, so the result is 0.1 + 0.4. The limit maxId is
  // inclusive: with 2, id 2 stays and id 3 goes. For a repeated id the last entry counts, so id 4
  // gives 5 + 2 and not 1 + 2. Mode 8 keeps this table's own distances, which makes the change of
  // order the only visible effect.
  const Case cases[] = {
      {"sum", {{3, 0.1f}, {5, 0.9f}}, {{1, 0.2f}, {3, 0.4f}}, 10, 1, {{3, 0.5f}}},
      {"ids past maxId are dropped", {{1, 1}, {2, 2}, {3, 3}}, {{3, 1}, {2, 1}, {1, 1}}, 2, 1, {{1, 2}, {2, 3}}},
      {"negative ids are dropped", {{-1, 1}, {0, 1}}, {{-1, 1}, {0, 2}}, 5, 1, {{0, 3}}},
      {"later entry of an id wins", {{4, 1}, {4, 5}}, {{4, 2}}, 9, 1, {{4, 7}}},
      {"marker distance counts as absent", {{1, DistTuple::kNoDistance}, {2, 1}}, {{1, 1}, {2, 1}}, 9, 1, {{2, 2}}},
      {"result in increasing id order", {{9, 1}, {2, 1}, {5, 1}}, {{5, 2}, {9, 3}, {2, 4}}, 9, 8,
       {{2, 1}, {5, 1}, {9, 1}}},
      {"negative maxId keeps nothing", {{0, 1}}, {{0, 1}}, -1, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DistTable t = makeList(c.self);
    t.combine(makeList(c.other), c.maxId, c.mode);
    EXPECT_EQ(entriesOf(t), c.expected);
    // The header must be brought up to date along with the entries, down to 0 when nothing is
    // kept.
    EXPECT_EQ(t.header.length, static_cast<int>(c.expected.size()));
  }
}

TEST(DistTable, CombineModes) {
  // o = other's distance 2, t = this table's distance 8.
  struct Case {
    int mode;
    float expected;
  };
  // Modes 1 and 5 add, 3 takes the larger, 4 the mean and 6 the product. Modes 7 and 10 take the
  // other table's distance, 8 and 11 this table's own. Mode 2 and the numbers without a meaning of
  // their own take the smaller. With 2 and 8 the smaller is also the other table's, so these modes
  // look alike here; the random merge further down separates them.
  const Case cases[] = {{1, 10}, {5, 10}, {2, 2}, {3, 8}, {4, 5}, {6, 16}, {7, 2}, {10, 2},
                        {8, 8},  {11, 8}, {0, 2}, {9, 2}, {-4, 2}, {12, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    DistTable t = makeList({{1, 8}});
    t.combine(makeList({{1, 2}}), 4, c.mode);
    EXPECT_EQ(entriesOf(t), (Pairs{{1, c.expected}}));
  }
}

TEST(DistTable, CombineWithEmptyTables) {
  DistTable empty;
  // Only ids held by both sides remain, so an empty table on either side empties the result.
  empty.combine(makeList({{1, 1}}), 10, 1);
  EXPECT_EQ(empty.length(), 0);
  EXPECT_EQ(empty.header.length, 0);

  DistTable t = makeList({{1, 1}});
  t.combine(DistTable(), 10, 1);
  EXPECT_EQ(t.header.length, 0);
  EXPECT_EQ(t.length(), 0);

  DistTable self = makeList({{1, 1}, {2, 2}});
  // Combining a table with itself changes nothing: mode 1 would otherwise have doubled the
  // distances to 2 and 4.
  self.combine(self, 10, 1);
  EXPECT_EQ(entriesOf(self), (Pairs{{1, 1}, {2, 2}}));
}

TEST(DistTable, CombineKeepsThisTablesHeader) {
  DistTable t = makeList({{1, 1}, {2, 1}, {3, 1}});
  t.header.setName("Other");
  t.header.secondCount = 4;
  // Of the header, only the length follows the result. The name and second count are those set
  // beforehand, not the other table's.
  t.combine(makeList({{2, 2}, {3, 2}}), 10, 1);
  EXPECT_STREQ(t.header.name, "Other");
  EXPECT_EQ(t.header.secondCount, 4);
  EXPECT_EQ(t.header.length, 2);
  EXPECT_EQ(entriesOf(t), (Pairs{{2, 3}, {3, 3}}));
}

TEST(DistTable, CombineReadsOnlyAllocatedEntriesOfAnOverAnnouncingHeader) {
  DistTable t(1);
  t.setEntry(0, 5, 1.0f);
  t.header.length = 3;  // announces more entries than are allocated
  // Ids 6 and 7 have no partner among the allocated entries, so only id 5 remains, with 1 + 2, and
  // the header is corrected to 1.
  t.combine(makeList({{5, 2}, {6, 2}, {7, 2}}), 10, 1);
  EXPECT_EQ(t.header.length, 1);
  EXPECT_EQ(entriesOf(t), (Pairs{{5, 3}}));
}

// A reference merge with std::map, over random tables, for ids spread both
// densely (direct slots) and far apart (sort-merge).
TEST(DistTable, CombineMatchesAMapBasedMerge) {
  // A fixed seed lets a failing round be repeated, and SCOPED_TRACE gives its number.
  seedRandom(12345);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    const bool sparse = round % 2 == 1;
    const int maxId = sparse ? 2000000000 : 300;
    // Dense ids lie between -20 and 379 while maxId is 300, so some can fall below zero or past
    // the limit and must be dropped.
    const int spread = sparse ? 0x7FFFFFFF : 400;
    auto randomId = [&] {
      // Two draws are joined for a wider range of ids, in 64 bits so that the shift cannot
      // overflow an int.
      int64_t r = (static_cast<int64_t>(drawRandom()) << 15) | drawRandom();
      return static_cast<int>(r % spread) - (sparse ? 0 : 20);
    };
    Pairs a, b;
    const int an = 1 + drawRandom() % 150, bn = 1 + drawRandom() % 150;
    // Distances are whole numbers below 100, so sums, halves and products up to 9801 are exact in
    // a float and can be compared for equality.
    for (int i = 0; i < an; ++i) a.emplace_back(randomId(), static_cast<float>(drawRandom() % 100));
    for (int i = 0; i < bn; ++i) {
      // The start of the second table reuses ids from the first. Far-apart random ids would hardly
      // ever meet, and the expected result would then be empty.
      int id = i < an / 2 ? a[static_cast<size_t>(i)].first : randomId();  // shared ids
      b.emplace_back(id, static_cast<float>(drawRandom() % 100));
    }
    const int mode = round % 12;
    std::map<int, float> am, bm;
    for (auto& [id, d] : a) {
      // Assigning through the map overwrites an earlier entry of the same id, which gives the rule
      // that the last one wins.
      if (id >= 0 && id <= maxId) am[id] = d;
    }
    for (auto& [id, d] : b) {
      if (id >= 0 && id <= maxId) bm[id] = d;
    }
    Pairs expected;
    // The map is walked in increasing id order, so the expected pairs already stand in the order
    // combine must produce.
    for (auto& [id, t] : am) {
      auto it = bm.find(id);
      if (it == bm.end()) continue;
      const float o = it->second;
      float m;
      switch (mode) {
        case 1: case 5: m = o + t; break;
        case 3: m = std::max(o, t); break;
        case 4: m = (o + t) * 0.5f; break;
        case 6: m = o * t; break;
        case 7: case 10: m = o; break;
        case 8: case 11: m = t; break;
        default: m = std::min(o, t);
      }
      expected.emplace_back(id, m);
    }
    DistTable t = makeList(a);
    t.combine(makeList(b), maxId, mode);
    EXPECT_EQ(entriesOf(t), expected);
  }
}

// One slot per id up to this maxId would mean 2147483648 slots, and maxId + 1 does not even fit in
// an int. Ids 3 and 4 each occur on one side only and drop out.
TEST(DistTable, CombineWithTheLargestMaxIdNeedsNoHugeArray) {
  DistTable t = makeList({{0x7FFFFFFE, 1}, {3, 1}});
  t.combine(makeList({{0x7FFFFFFE, 2}, {4, 2}}), 0x7FFFFFFF, 1);
  EXPECT_EQ(entriesOf(t), (Pairs{{0x7FFFFFFE, 3}}));
}

// ---- files ---------------------------------------------------------------------------

TEST(DistTable, BinaryAndTextFilesRoundTrip) {
  test::ScratchFolder dir;
  ASSERT_FALSE(dir.path().empty());
  // A negative id and the marker distance are included because both must pass through the files
  // unchanged.
  DistTable t = makeList({{12, 0.25f}, {-4, 1.5f}, {7, DistTuple::kNoDistance}});
  const std::string bdb = dir.file("d.bdb"), tdb = dir.file("d.tdb");
  EXPECT_GT(t.save(bdb.c_str(), 3), 0);
  EXPECT_GT(t.save(tdb.c_str(), 3), 0);

  const std::string bytes = test::readFile(bdb);
  // The binary file is a header of 56 bytes followed by 8 bytes per entry, so three entries make
  // 80.
  ASSERT_EQ(bytes.size(), 56u + 3 * 8);
  // The length is passed explicitly so that the closing zero byte is compared too; a plain C
  // string would end before it.
  EXPECT_EQ(bytes.substr(13, 10), std::string("DistTable\0", 10));
  const auto* rec = reinterpret_cast<const unsigned char*>(bytes.data()) + 56;
  EXPECT_EQ(decodeInt32(rec), 12);
  EXPECT_EQ(decodeFloat(rec + 4), 0.25f);
  // The third record starts 16 bytes after the first, and its distance follows 4 bytes of id.
  EXPECT_EQ(decodeFixed32(rec + 16 + 4), 0x7F7FFFFFu);

  EXPECT_EQ(test::readFile(tdb),
            "_QORCBR2001_ DistTable\n  0          3\n12 0.250000\n-4 1.500000\n"
            "7 340282346638528859811704183484516925440.000000\n");

  for (const std::string& path : {bdb, tdb}) {
    SCOPED_TRACE(path);
    DistTable back(path.c_str(), 1, 3);
    EXPECT_STREQ(back.header.name, "DistTable");
    // Equality holds for the text file as well, because these distances are written with enough
    // digits to give the same floats back.
    EXPECT_EQ(entriesOf(back), entriesOf(t));
  }
}

}  // namespace
}  // namespace orlix

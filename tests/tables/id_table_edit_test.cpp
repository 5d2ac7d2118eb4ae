// Id operations in memory: lookups, keeping and removing by id, range and
// index, truncation, concatenation, copies, sets, maps, masks and HTML.
#include <gtest/gtest.h>

#include <climits>
#include <limits>
#include <memory>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tables/dist_table.h"
#include "tables/file_name_table.h"
#include "tables/flex_vector_table.h"
#include "tables/frame_table.h"
#include "tables/hash_table.h"
#include "tables/icon_table.h"
#include "tables/id_table.h"
#include "tables/index_table.h"
#include "tables/label_table.h"
#include "tables/name_value_table.h"
#include "tables/segment_table.h"
#include "tables/string_table.h"
#include "tables/taxonomy_table.h"
#include "tests/tables/id_table_test_util.h"

namespace orlix {
namespace {

using namespace testing_tables;
using Ids = std::vector<int>;

// Runs f and returns what it wrote to stderr. GoogleTest prints its own failures to stdout, so an
// expectation placed inside f still counts and does not disturb the captured text. Captures cannot
// be nested: a second one started inside f aborts the program.
std::string captureErr(const std::function<void()>& f) {
  ::testing::internal::CaptureStderr();
  f();
  return ::testing::internal::GetCapturedStderr();
}

// The third constructor argument of 1 allocates the tuples. With 0, as in IdTable(5, 0, 0), the
// size is merely announced and there would be nothing for setIdAt to write to.
IdTable idTableOfVector(const Ids& ids) {
  IdTable t(static_cast<int>(ids.size()), 0, 1);
  for (size_t i = 0; i < ids.size(); ++i) t.setIdAt(static_cast<int>(i), ids[i]);
  return t;
}

// Id 2 sits at indexes 0 and 2, and the answer is 2 because the tuple at index 2 itself has id 2.
// Id 9 lies beyond the table's four tuples, so it has to be found by searching, at index 1. An
// absent id gives -1.
TEST(IdTableEdit, IndexOfIdPrefersTheTupleAtIndexId) {
  const IdTable t = idTableOf({2, 9, 2, 3});
  struct Case {
    int id, index;
  };
  for (const Case& c : {Case{2, 2}, Case{9, 1}, Case{3, 3}, Case{4, -1}, Case{-1, -1}}) {
    EXPECT_EQ(t.indexOfId(c.id), c.index) << c.id;
  }
  // An index outside the table reads as id -1 on both sides, so -1 alone does not tell a caller
  // whether a tuple exists.
  EXPECT_EQ(t.idAt(7), -1);
  EXPECT_EQ(t.idAt(-1), -1);
}

TEST(IdTableEdit, LargestAndSmallestIds) {
  struct Case {
    Ids ids;
    int maxId, minId;
  };
  // An empty table answers 0 for both. The all-negative row would fail if the running maximum
  // started at 0 instead of at a real id: {-5, -3, -9} must give -3.
  const Case cases[] = {
      {{}, 0, 0}, {{-5, -3, -9}, -3, -9}, {{4, 1, 7}, 7, 1}, {{INT_MIN, INT_MAX}, INT_MAX, INT_MIN}};
  for (const Case& c : cases) {
    const IdTable t = idTableOfVector(c.ids);
    EXPECT_EQ(t.maxId(), c.maxId);
    EXPECT_EQ(t.minId(), c.minId);
  }
}

TEST(IdTableEdit, IdPresenceMask) {
  // Starting at -1, a value no call below produces, shows that size really is written. For an
  // empty table the largest id counts as 0, so the mask has 0 + 1 bytes, holding a single zero.
  int size = -1;
  auto mask = IdTable().idPresenceMask(size);
  ASSERT_NE(mask, nullptr);
  EXPECT_EQ(size, 1);
  EXPECT_EQ(mask[0], 0);

  mask = idTableOf({3, -2, 1}).idPresenceMask(size);
  // The size is the largest id plus one, so 3 gives 4 bytes. Bytes 1 and 3 are set, and the
  // negative id has no byte.
  ASSERT_EQ(size, 4);
  // The explicit length 4 is needed on both sides because the bytes contain zeros, where a C
  // string would end.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(mask.get()), 4), std::string("\0\1\0\1", 4));

  // With a largest id of -1 no byte is left to describe, so the result is null and size is reset
  // to 0.
  EXPECT_EQ(idTableOf({-4, -1}).idPresenceMask(size), nullptr);
  EXPECT_EQ(size, 0);
  // INT_MAX + 1 bytes cannot be described by the int size: refused.
  EXPECT_EQ(idTableOf({INT_MAX}).idPresenceMask(size), nullptr);
  EXPECT_EQ(size, 0);
}

// Both ends are inclusive and an upper bound of -1 means no upper bound. So removing 10 to -1
// drops 12 and 10, and keeping -100 to -1 keeps the whole table instead of just negative ids. A
// reversed range matches nothing: removing 8 to 3 changes nothing, keeping 5 to 3 empties the
// table.
TEST(IdTableEdit, IdRanges) {
  const Ids ids{3, 12, 5, 10, 0, 7};
  struct Case {
    const char* op;
    int lo, hi;
    Ids expected;
  };
  const Case cases[] = {
      {"remove", 10, -1, {3, 5, 0, 7}},          {"remove", 5, 10, {3, 12, 0}},
      {"remove", 7, 7, {3, 12, 5, 10, 0}},       {"remove", 8, 3, {3, 12, 5, 10, 0, 7}},
      {"keep", 5, 3, {}},                        {"keep", 5, -1, {12, 5, 10, 7}},
      {"keep", 3, 7, {3, 5, 7}},                 {"keep", -100, -1, {3, 12, 5, 10, 0, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.op << " " << c.lo << " " << c.hi);
    // The range calls edit the table in place, so the cases cannot share one.
    IdTable t = idTableOfVector(ids);
    if (std::string(c.op) == "remove") {
      t.removeIdRange(c.lo, c.hi);
    } else {
      t.keepIdRange(c.lo, c.hi);
    }
    EXPECT_EQ(idsOf(t), c.expected);
  }
}

// Membership decides, not position or count: the list {4} keeps both tuples with id 4, and {9, 1,
// 77} keeps 1 before 9, in table order. Id 77 matches nothing and is ignored. An empty list
// empties the table when keeping and leaves it as it was when removing.
TEST(IdTableEdit, KeepAndRemoveIdsOfAList) {
  struct Case {
    Ids list;
    Ids kept, removed;
  };
  const Case cases[] = {
      {{}, {}, {4, 1, 4, 9}},
      {{4}, {4, 4}, {1, 9}},
      {{9, 1, 77}, {1, 9}, {4, 4}},
  };
  for (const Case& c : cases) {
    IdTable keep = idTableOf({4, 1, 4, 9});
    IdTable remove = idTableOf({4, 1, 4, 9});
    keep.keepIdsOf(idTableOfVector(c.list));
    remove.removeIdsOf(idTableOfVector(c.list));
    EXPECT_EQ(idsOf(keep), c.kept);
    EXPECT_EQ(idsOf(remove), c.removed);
  }
}

TEST(IdTableEdit, KeepIndexRangeAndEveryNth) {
  struct Case {
    int first, count;
    Ids expected;
  };
  // A negative first is moved to 0 without shortening the count, so -3 with 2 keeps indexes 0 and
  // 1. A negative count means up to the end. In the last case first + count would be 2 + INT_MAX,
  // which does not fit an int, yet the rest of the table must be kept.
  const Case ranges[] = {{1, 2, {11, 12}}, {-3, 2, {10, 11}}, {3, -1, {13, 14}},
                         {3, 99, {13, 14}}, {5, 1, {}},        {2, INT_MAX, {12, 13, 14}}};
  for (const Case& c : ranges) {
    IdTable t = idTableOf({10, 11, 12, 13, 14});
    t.keepIndexRange(c.first, c.count);
    EXPECT_EQ(idsOf(t), c.expected) << c.first << "," << c.count;
  }
  struct Nth {
    int n;
    Ids expected;
  };
  // The kept indexes are 0, n, 2n and so on, so n = 3 keeps indexes 0 and 3. An n of 0 leaves the
  // table unchanged.
  for (const Nth& c : {Nth{2, {10, 12, 14}}, Nth{3, {10, 13}}, Nth{1, {10, 11, 12, 13, 14}},
                       Nth{0, {10, 11, 12, 13, 14}}, Nth{INT_MAX, {10}}}) {
    IdTable t = idTableOf({10, 11, 12, 13, 14});
    t.keepEveryNth(c.n);
    EXPECT_EQ(idsOf(t), c.expected) << c.n;
  }
}

TEST(IdTableEdit, Truncations) {
  const Ids ids{5, 8, 2, 8, 6};
  struct Case {
    const char* op;
    int id;
    Ids expected;
  };
  // "at" drops the matching tuple and what follows, "after" still keeps the match. The first match
  // counts: id 8 is at indexes 1 and 3, and cutting at it leaves {5}. An id that is absent cuts
  // nothing.
  const Case cases[] = {
      {"at", 8, {5}},           {"at", 5, {}},           {"at", 4, {5, 8, 2, 8, 6}},
      {"after", 8, {5, 8}},     {"after", 6, ids},       {"after", 4, ids},
      {"atAlias", 2, {5, 8}},   {"after", 5, {5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.op << " " << c.id);
    IdTable t = idTableOfVector(ids);
    const std::string op = c.op;
    if (op == "at") t.truncateAtId(c.id);
    if (op == "after") t.truncateAfterId(c.id);
    if (op == "atAlias") t.truncateAtIdAlias(c.id);
    EXPECT_EQ(idsOf(t), c.expected);
  }
  IdTable t = idTableOfVector(ids);
  // The order of the list decides, not that of the table. The first listed id is 2, at index 2, so
  // two tuples remain; cutting at 5, which comes earlier in the table, would leave none.
  t.truncateAtFirstIdOf(idTableOf({2, 5}));
  EXPECT_EQ(idsOf(t), (Ids{5, 8}));
  t = idTableOfVector(ids);
  // Here the last listed id counts: the cut falls after 2, although 6 stands later in the table.
  t.truncateAfterLastIdOf(idTableOf({6, 2}));
  EXPECT_EQ(idsOf(t), (Ids{5, 8, 2}));
  t = idTableOfVector(ids);
  // With an empty list there is no id to cut at, and the table stays whole.
  t.truncateAtFirstIdOfAlias(IdTable());
  EXPECT_EQ(idsOf(t), ids);
}

// The original order is lost: 7 came first and ends fourth. Callers that depend on tuple order
// cannot use this call.
TEST(IdTableEdit, RemoveDuplicateIdsEndsSortedById) {
  IdTable t = idTableOf({7, 3, 7, INT_MIN, 3, INT_MAX, 0});
  t.removeDuplicateIds();
  EXPECT_EQ(idsOf(t), (Ids{INT_MIN, 0, 3, 7, INT_MAX}));
}

TEST(IdTableEdit, SortByIdHandlesExtremeIds) {
  // A comparator built on id differences would overflow on these.
  IdTable t = idTableOf({INT_MAX, -1, INT_MIN, 1, 0, INT_MAX - 1, INT_MIN + 1});
  t.sortById();
  EXPECT_EQ(idsOf(t), (Ids{INT_MIN, INT_MIN + 1, -1, 0, 1, INT_MAX - 1, INT_MAX}));
  // The comparator is three-way: a negative result puts a first. Returning -1 for the larger id
  // therefore sorts in descending order.
  t.sort([](const IdTuple& a, const IdTuple& b) { return a.id > b.id ? -1 : (a.id < b.id ? 1 : 0); });
  EXPECT_EQ(idsOf(t), (Ids{INT_MAX, INT_MAX - 1, 1, 0, -1, INT_MIN + 1, INT_MIN}));
}

TEST(IdTableEdit, FloatOrderPutsNaNLastBothWays) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float a, b;
    bool descending;
    int expected;
  };
  // The descending flag swaps the sign for numbers but not for NaN, which goes last either way.
  // Two NaNs compare equal, as do -0 and +0, so that the order stays consistent for a sort.
  const Case cases[] = {{1, 2, false, -1}, {1, 2, true, 1},    {2, 2, false, 0},   {nan, 1, false, 1},
                        {nan, 1, true, 1}, {1, nan, true, -1}, {nan, nan, true, 0}, {-0.0f, 0.0f, false, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(compareFloats(c.a, c.b, c.descending), c.expected) << c.a << " " << c.b << " " << c.descending;
  }
}

TEST(IdTableEdit, RenumberOffsetAndSetIds) {
  IdTable t = idTableOf({9, 9, 9});
  // The old ids do not matter here: the new id is the start value plus the index.
  t.renumberIds(5);
  EXPECT_EQ(idsOf(t), (Ids{5, 6, 7}));
  t.offsetIds(-10);
  EXPECT_EQ(idsOf(t), (Ids{-5, -4, -3}));
  t.setAllIds(4);
  EXPECT_EQ(idsOf(t), (Ids{4, 4, 4}));
  // -1 is not stored as an id. It asks for numbering by index instead.
  t.setAllIds(-1);
  EXPECT_EQ(idsOf(t), (Ids{0, 1, 2}));
  t.renumberIds(INT_MAX);  // wraps instead of overflowing
  EXPECT_EQ(idsOf(t), (Ids{INT_MAX, INT_MIN, INT_MIN + 1}));
}

TEST(IdTableEdit, SwapAndCopyTuples) {
  PairTable t{{1, 10}, {2, 20}, {3, 30}};
  // A swap answers 1 when two tuples changed places, and 0 for equal indexes or an index past the
  // end.
  EXPECT_EQ(t.swapTuples(0, 2), 1);
  EXPECT_EQ(pairsOf(t), (Pairs{{3, 30}, {2, 20}, {1, 10}}));
  EXPECT_EQ(t.swapTuples(1, 1), 0);
  EXPECT_EQ(t.swapTuples(0, 3), 0);
  // The source index comes first: tuple 1 is copied over tuple 0. Copying a tuple onto itself
  // counts as success, unlike swapping it with itself.
  EXPECT_EQ(t.copyTuple(1, 0), 1);
  EXPECT_EQ(pairsOf(t), (Pairs{{2, 20}, {2, 20}, {1, 10}}));
  EXPECT_EQ(t.copyTuple(2, 2), 1);
  EXPECT_EQ(t.copyTuple(-1, 0), 0);
}

TEST(IdTableEdit, Concatenation) {
  PairTable a{{1, 10}};
  PairTable b{{2, 20}, {3, 30}};
  a.cat(b);
  EXPECT_EQ(pairsOf(a), (Pairs{{1, 10}, {2, 20}, {3, 30}}));

  std::string err = captureErr([&] { a.cat(a); });
  EXPECT_EQ(err, "Cannot cat() to self (PairTable)\n");
  err = captureErr([&] { a.cat(idTableOf({5})); });
  EXPECT_EQ(err, "Trying to concatenate incompatible tables.\nPairTable vs. IdTable\n");
  // A tuple class unrelated to PairTuple that also reports a larger memory size. The refusal must
  // leave the three pairs as they were.
  struct WideTuple : IdTuple {
    int64_t extra[4] = {};
    int memorySize() const override { return static_cast<int>(sizeof(WideTuple)); }
  };
  err = captureErr([&] { a.catTuple(WideTuple()); });
  EXPECT_EQ(err, "Trying to concatenate incompatible tuple.\n");
  EXPECT_EQ(pairsOf(a), (Pairs{{1, 10}, {2, 20}, {3, 30}}));

  a.catTuple(PairTuple(4, 40));
  // A tuple of the table itself survives the growth that moves the array.
  a.resize(a.length(), 0);
  const int before = a.capacity();
  a.catTuple(*a.tupleAt(0));
  // Without a growth in capacity the appended reference would not have been put at risk, and the
  // comparison below would prove little.
  EXPECT_GT(a.capacity(), before);
  EXPECT_EQ(pairsOf(a), (Pairs{{1, 10}, {2, 20}, {3, 30}, {4, 40}, {1, 10}}));
}

// Every table class with a tuple of every class: only a tuple of the table's
// own class is appended, whatever the sizes of the two classes.
TEST(IdTableEdit, CatTupleTakesOnlyTuplesOfTheTablesOwnClass) {
  struct Kind {
    const char* name;
    std::function<std::unique_ptr<IdTable>()> make;
  };
  // The widths of StringTable are separate classes, so a tuple of StringTable<16> does not fit
  // StringTable<32>. The 17 kinds give 289 pairs, of which 17 are accepted.
  const Kind kinds[] = {
      {"IdTable", [] { return std::make_unique<IdTable>(); }},
      {"DistTable", [] { return std::make_unique<DistTable>(); }},
      {"LabelTable", [] { return std::make_unique<LabelTable>(); }},
      {"FileNameTable", [] { return std::make_unique<FileNameTable>(); }},
      {"HashTable", [] { return std::make_unique<HashTable>(); }},
      {"SegmentTable", [] { return std::make_unique<SegmentTable>(); }},
      {"TaxonomyTable", [] { return std::make_unique<TaxonomyTable>(); }},
      {"NameValueTable", [] { return std::make_unique<NameValueTable>(); }},
      {"FrameTable", [] { return std::make_unique<FrameTable>(); }},
      {"IconTable", [] { return std::make_unique<IconTable>(); }},
      {"IndexTable", [] { return std::make_unique<IndexTable>(); }},
      {"FlexVectorTable", [] { return std::make_unique<FlexVectorTable>(); }},
      {"StringTable<16>", [] { return std::make_unique<StringTable<16>>(); }},
      {"StringTable<32>", [] { return std::make_unique<StringTable<32>>(); }},
      {"StringTable<128>", [] { return std::make_unique<StringTable<128>>(); }},
      {"StringTable<768>", [] { return std::make_unique<StringTable<768>>(); }},
      {"StringTable<1024>", [] { return std::make_unique<StringTable<1024>>(); }},
  };
  // One table of each class whose single tuple (id 9) is the tuple given.
  std::vector<std::unique_ptr<IdTable>> sources;
  for (const Kind& k : kinds) {
    sources.push_back(k.make());
    ASSERT_EQ(sources.back()->resize(1, 0), 1) << k.name;
    sources.back()->tupleAt(0)->id = 9;
  }
  for (size_t t = 0; t < std::size(kinds); ++t) {
    for (size_t u = 0; u < std::size(kinds); ++u) {
      SCOPED_TRACE(std::string(kinds[u].name) + " tuple into " + kinds[t].name);
      auto table = kinds[t].make();
      ASSERT_EQ(table->resize(1, 0), 1);
      table->tupleAt(0)->id = 4;
      const std::string err = captureErr([&] { table->catTuple(*sources[u]->tupleAt(0)); });
      if (t == u) {
        EXPECT_EQ(err, "");
        ASSERT_EQ(table->length(), 2);
        EXPECT_EQ(table->idAt(1), 9);
      } else {
        EXPECT_EQ(err, "Trying to concatenate incompatible tuple.\n");
        EXPECT_EQ(table->length(), 1);
        // An unchanged capacity shows that a refused tuple does not make the array grow.
        EXPECT_EQ(table->capacity(), 1);
      }
      EXPECT_EQ(table->idAt(0), 4);
    }
  }
}

TEST(IdTableEdit, CopyData) {
  PairTable src{{1, 10}, {2, 20}, {3, 30}};
  PairTable dst{{9, 90}};
  // The result is 0 both for a copy and for a request that changes nothing, such as an empty
  // source; -1 marks an incompatible one.
  EXPECT_EQ(dst.copyData(PairTable(), 0, -1), 0);
  EXPECT_EQ(pairsOf(dst), (Pairs{{9, 90}}));
  // The copy replaces the old contents. Arguments are the source, the first index and a count,
  // where -1 means up to the end.
  EXPECT_EQ(dst.copyData(src, 1, -1), 0);
  EXPECT_EQ(pairsOf(dst), (Pairs{{2, 20}, {3, 30}}));
  EXPECT_EQ(dst.copyData(src, 0, 1), 0);
  EXPECT_EQ(pairsOf(dst), (Pairs{{1, 10}}));
  EXPECT_EQ(dst.copyData(src, 3, 1), 0);  // first past the end: unchanged
  EXPECT_EQ(pairsOf(dst), (Pairs{{1, 10}}));
  std::string err = captureErr([&] { EXPECT_EQ(dst.copyData(dst, 0, -1), 0); });
  EXPECT_EQ(err, "Cannot copyData() to self\n");
  err = captureErr([&] { EXPECT_EQ(dst.copyData(idTableOf({1, 2}), 0, -1), -1); });
  EXPECT_EQ(err, "copyData(): invalid or incompatible table specified\n1 of PairTable <-- 2 of IdTable\n");
  // An incompatible source also empties the destination, while copying from itself leaves it
  // alone.
  EXPECT_EQ(dst.length(), 0);
}

TEST(IdTableEdit, ScatterById) {
  PairTable t{{0, 0}, {1, 0}, {2, 0}};
  // Tuples go to the place of their id: 2 and 0 are overwritten, 7 has no place and is dropped,
  // and 1 keeps its value. In this table ids and indexes are the same.
  t.scatterById(PairTable{{2, 22}, {7, 77}, {0, 11}});
  EXPECT_EQ(pairsOf(t), (Pairs{{0, 11}, {1, 0}, {2, 22}}));
  t.scatterById(idTableOf({1}));  // another type: unchanged
  EXPECT_EQ(pairsOf(t), (Pairs{{0, 11}, {1, 0}, {2, 22}}));
}

TEST(IdTableEdit, KeepIdsOfUnique) {
  struct Case {
    Ids list;
    int maxId;
    Ids expected;
  };
  // The result holds an id once, in ascending order, whatever the order of the list. A maxId of -1
  // sets no limit, while 3 excludes the listed 4. The listed -3 is dropped although the table
  // contains it.
  const Case cases[] = {
      {{4, 2}, -1, {2, 4}},
      {{4, 2}, 3, {2}},
      {{}, -1, {}},
      {{-3, 9}, -1, {9}},
      // Far beyond the tuple count: no mask of a few gigabytes.
      {{INT_MAX - 1, 4}, INT_MAX - 1, {4, INT_MAX - 1}},
      {{INT_MAX, 2}, -1, {2, INT_MAX}},
  };
  for (const Case& c : cases) {
    IdTable t = idTableOf({2, 4, 2, -3, 4, INT_MAX - 1, 9, INT_MAX});
    t.keepIdsOfUnique(idTableOfVector(c.list), c.maxId);
    Ids got = idsOf(t);
    EXPECT_EQ(got, c.expected);
  }
}

TEST(IdTableEdit, SequentialIds) {
  IdTable t = idTableOf({30, 10, 99});
  const IdTable reference = idTableOf({10, 20, 30});
  std::string err = captureErr([&] { t.sequentialIDs(reference); });
  // An id becomes its index in the reference: 30 is at 2 and 10 at 0. The unknown 99 stays in
  // place and is reported.
  EXPECT_EQ(idsOf(t), (Ids{2, 0, 99}));
  EXPECT_EQ(err,
            "\n+++ ERROR in IdTable::sequentialIDs(): Could not look-up original ID (99) to perform mapping to "
            "sequential IDs. ID will be ignored. \n");
}

TEST(IdTableEdit, IdsAsTablesSetsAndMaps) {
  const IdTable t = idTableOf({3, 1, 3});
  IdTable ids = PairTable{{5, 1}, {6, 2}}.toIdTable();
  EXPECT_EQ(idsOf(ids), (Ids{5, 6}));
  EXPECT_EQ(ids.header.secondCount, 1);
  EXPECT_STREQ(ids.header.name, "IdTable");
  EXPECT_EQ(IdTable().toIdTable().length(), 0);

  // The 42 put in beforehand must vanish: toIdSet replaces the contents, whereas the add and
  // remove calls below adjust them.
  std::set<int> set{42};
  t.toIdSet(set);
  EXPECT_EQ(set, (std::set<int>{1, 3}));
  idTableOf({7}).addIdsToSet(set);
  idTableOf({1}).removeIdsFromSet(set);
  EXPECT_EQ(set, (std::set<int>{3, 7}));

  std::map<int, float> map{{42, 1.0f}};
  t.toIdMap(map, 0.5f);
  EXPECT_EQ(map, (std::map<int, float>{{1, 0.5f}, {3, 0.5f}}));
  // Adding overwrites the value of an id already present, so 3 goes from 0.5 to 2.
  idTableOf({3, 8}).addIdsToMap(map, 2.0f);
  idTableOf({1}).removeIdsFromMap(map);
  EXPECT_EQ(map, (std::map<int, float>{{3, 2.0f}, {8, 2.0f}}));
}

TEST(IdTableEdit, WriteHtmlEscapesEverythingItWrites) {
  PairTable t{{1, 2}};
  t.header.setName("A<b>&'\"");
  std::ostringstream out;
  t.writeHtml(out);
  EXPECT_EQ(out.str(), "_QORCBR2001_ A&lt;b&gt;&amp;&#39;&quot;\n  0          1\n<br>\n1 2<br>\n");
  std::ostringstream empty;
  // Five tuples are announced but not allocated. The HTML header then shows 0, and neither rows
  // nor the separating break follow.
  IdTable(5, 0, 0).writeHtml(empty);
  EXPECT_EQ(empty.str(), "_QORCBR2001_ IdTable\n  0          0\n");
}

TEST(IdTableEdit, KeepNamedAnyKeepsWholeTextsOnly) {
  // The base table matches no text.
  IdTable plain = idTableOf({1, 2});
  const char* words[] = {"a"};
  EXPECT_EQ(keepNamedAny(plain, words, 1), 0);
  // A null word list is accepted together with a count of 0.
  EXPECT_EQ(keepNamedAny(plain, nullptr, 0), 0);
}

}  // namespace
}  // namespace orlix

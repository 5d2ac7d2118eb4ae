/*
 * Checks how two score lists are merged by id, with lower scores ranking first, and how stored
 * lists are brought into such a merge. The merge is tested on small tables worked out by hand and
 * then on random lists against denseCombine, a slower array version of the same rules. The later
 * tests work with list files in scratch folders: aggregateResults merges a numbered list into the
 * current result, and unionWeightedLists turns several files into one weighted list. In all of
 * them the result table is changed in place, so a test builds it anew wherever it needs the old
 * content.
 */
#include "search/engine/result_aggregation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/dist_list.h"
#include "support/test_support.h"

namespace orlix {
namespace {

using Entries = test::DistEntries;
using test::entriesOf;
using test::makeList;

// Entries are compared in order, so the same pairs in another sequence fail. The size check guards
// the indexing; when it fails it leaves only this helper, and the calling test goes on with its
// next case.
void expectEntries(const DistTable& t, const Entries& expected, const std::string& what) {
  const Entries got = entriesOf(t);
  ASSERT_EQ(got.size(), expected.size()) << what;
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].first, expected[i].first) << what << " entry " << i;
    EXPECT_FLOAT_EQ(got[i].second, expected[i].second) << what << " entry " << i;
  }
}

TEST(CombineScoreLists, AggregationCodes) {
  struct Case {
    int setOperation;
    int aggregation;
    float defaultScore;
    Entries expected;
  };
  // Id 3 alone is in both lists, so the intersection, operation 2, keeps just that one: sum 0.6,
  // minimum 0.1, mean 0.3, product 0.05. Ids 1 and 4 are in one list each, so the union, operation
  // 3, has to supply the missing score.
  const Entries own = {{1, 0.2f}, {3, 0.5f}};
  const Entries other = {{3, 0.1f}, {4, 0.7f}};
  // In a union the default fills the gap before the rule is applied: the mean with default 0 makes
  // id 1 (0.2 + 0) / 2 = 0.1. Codes 10 and 11 do not use the default. Code 10 keeps own scores and
  // moves the other's extra ids behind them, 0.7 + 0.5 = 1.2 for id 4; code 11 mirrors this, 0.2 +
  // 0.7 = 0.9 for id 1. Codes 0 and 12 act as the minimum, and operations 4 and -2 leave nothing.
  const Case cases[] = {
      {2, 1, 1.0f, {{3, 0.6f}}},
      {2, 2, 1.0f, {{3, 0.1f}}},
      {2, 3, 1.0f, {{3, 0.5f}}},
      {2, 4, 1.0f, {{3, 0.3f}}},
      {2, 5, 1.0f, {{3, 0.6f}}},
      {2, 6, 1.0f, {{3, 0.05f}}},
      {2, 7, 1.0f, {{3, 0.1f}}},
      {2, 8, 1.0f, {{3, 0.5f}}},
      {2, 9, 1.0f, {{3, 0.1f}}},
      {2, 10, 1.0f, {{3, 0.1f}}},
      {2, 11, 1.0f, {{3, 0.5f}}},
      {2, 0, 1.0f, {{3, 0.1f}}},
      {3, 1, 0.0f, {{1, 0.2f}, {3, 0.6f}, {4, 0.7f}}},
      {3, 2, 1.0f, {{1, 0.2f}, {3, 0.1f}, {4, 0.7f}}},
      {3, 3, 1.0f, {{1, 1.0f}, {3, 0.5f}, {4, 1.0f}}},
      {3, 4, 0.0f, {{1, 0.1f}, {3, 0.3f}, {4, 0.35f}}},
      {3, 6, 0.5f, {{1, 0.1f}, {3, 0.05f}, {4, 0.35f}}},
      {3, 7, 0.0f, {{1, 0.0f}, {3, 0.1f}, {4, 0.7f}}},
      {3, 8, 0.0f, {{1, 0.2f}, {3, 0.5f}, {4, 0.0f}}},
      {3, 10, 0.0f, {{1, 0.2f}, {3, 0.5f}, {4, 1.2f}}},
      {3, 11, 0.0f, {{1, 0.9f}, {3, 0.1f}, {4, 0.7f}}},
      {3, 12, 1.0f, {{1, 0.2f}, {3, 0.1f}, {4, 0.7f}}},
      // A negative default: a missing score counts as the largest score of
      // the list that lacks the id (own 0.5, other 0.7).
      {3, 1, -1.0f, {{1, 0.9f}, {3, 0.6f}, {4, 1.2f}}},
      {4, 1, 1.0f, {}},
      {-2, 1, 1.0f, {}},
      {0, 1, 1.0f, own},
      {1, 4, 1.0f, other},
  };
  for (const Case& c : cases) {
    // The first list is overwritten by the call, so each case needs a fresh one.
    DistTable a = makeList(own);
    const DistTable b = makeList(other);
    combineScoreLists(a, b, 10, false, c.setOperation, c.aggregation, c.defaultScore);
    expectEntries(a, c.expected,
                  "set " + std::to_string(c.setOperation) + " aggregation " + std::to_string(c.aggregation));
  }
}

TEST(CombineScoreLists, EarlyResultsAndCopies) {
  const DistTable empty;
  const DistTable other = makeList({{9, 0.4f}, {2, 0.3f}, {99, 0.1f}});

  DistTable own = makeList({{5, 0.5f}, {50, 0.2f}});  // 50 lies beyond maxId, yet stays
  combineScoreLists(own, empty, 10, true, 3, 1, 1.0f);
  expectEntries(own, {{5, 0.5f}, {50, 0.2f}}, "union with an empty other");

  DistTable none;
  combineScoreLists(none, other, 10, true, 2, 1, 1.0f);
  expectEntries(none, {}, "intersection into an empty own");

  // The copies keep the other's order and its ids beyond maxId: no sort.
  DistTable unionEmpty;
  combineScoreLists(unionEmpty, other, 10, true, 3, 1, 1.0f);
  expectEntries(unionEmpty, {{9, 0.4f}, {2, 0.3f}, {99, 0.1f}}, "union into an empty own");
  EXPECT_STREQ(unionEmpty.header.name, "DistTable");

  DistTable intersectEmpty = makeList({{1, 0.5f}});
  combineScoreLists(intersectEmpty, empty, 10, true, 2, 1, 1.0f);
  expectEntries(intersectEmpty, {}, "intersection with an empty other");

  // One object is passed as both arguments. It comes back untouched, repeated id included,
  // although operation 4 empties a list when the two are distinct.
  DistTable self = makeList({{4, 0.5f}, {4, 0.1f}});
  combineScoreLists(self, self, 10, true, 4, 1, 1.0f);
  expectEntries(self, {{4, 0.5f}, {4, 0.1f}}, "combined with itself");
}

TEST(CombineScoreLists, RangeRepeatsAndOrder) {
  // Ids outside 0..maxId take no part; the later entry of a repeated id counts.
  DistTable own = makeList({{11, 0.1f}, {6, 0.9f}, {-1, 0.0f}, {10, 0.3f}, {6, 0.4f}});
  const DistTable other = makeList({{10, 0.2f}, {0, 0.8f}, {10, 0.6f}});
  // Id 10 takes own 0.3 and the other's later 0.6, which makes 0.9. Id 6 takes its later 0.4 plus
  // the default 0, and 11 and -1 fall out.
  combineScoreLists(own, other, 10, false, 3, 1, 0.0f);
  expectEntries(own, {{0, 0.8f}, {6, 0.4f}, {10, 0.9f}}, "union in id order");

  DistTable sorted = makeList({{11, 0.1f}, {6, 0.9f}, {-1, 0.0f}, {10, 0.3f}, {6, 0.4f}});
  // The same input with the ranking flag on: 6 at 0.4 now comes before 0 at 0.8.
  combineScoreLists(sorted, other, 10, true, 3, 1, 0.0f);
  expectEntries(sorted, {{6, 0.4f}, {0, 0.8f}, {10, 0.9f}}, "union in score order");

  // A negative maxId leaves no id in range.
  DistTable gone = makeList({{0, 0.1f}});
  // Both lists have entries, so no early copy applies and the range check removes everything.
  combineScoreLists(gone, makeList({{0, 0.2f}}), -1, false, 3, 1, 0.0f);
  expectEntries(gone, {}, "negative maxId");
}

// Nothing is sized by the largest id: ids near INT_MAX combine at once.
TEST(CombineScoreLists, HugeIdsNeedNoHugeArrays) {
  DistTable own = makeList({{INT_MAX - 1, 0.25f}, {7, 0.5f}});
  const DistTable other = makeList({{INT_MAX - 1, 0.75f}, {INT_MAX, 0.1f}});
  // The mean of 0.25 and 0.75 is 0.5. Id 7 is missing from the other list and gets (0.5 + 1.0) / 2
  // = 0.75. INT_MAX itself lies one beyond maxId.
  combineScoreLists(own, other, INT_MAX - 1, false, 3, 4, 1.0f);
  expectEntries(own, {{7, 0.75f}, {INT_MAX - 1, 0.5f}}, "huge ids");
}

// The combination written the plain way, over arrays indexed by id with the
// largest float marking an absent score.
DistTable denseCombine(const DistTable& ownIn, const DistTable& other, int maxId, int setOperation, int aggregation,
                       float defaultScore) {
  // These exits have to come before the range check below. They hand over a whole list as it is,
  // with its order, its repeats and its ids outside 0..maxId.
  DistTable own = ownIn;
  if (setOperation == 3 && other.length() == 0) return own;
  if (setOperation == 2 && own.length() == 0) return own;
  if (setOperation == 0) return own;
  if ((setOperation == 3 && own.length() == 0) || (setOperation == 2 && other.length() == 0) ||
      setOperation == 1) {
    return other;
  }
  const float absent = FLT_MAX;
  // Ids run up to and including maxId, hence the extra element. b is copied while a still holds
  // nothing but the marker, so both start with all scores absent.
  std::vector<float> a(static_cast<size_t>(maxId + 1), absent), b(a);
  int largestId = -1;
  float largestA = 0.0f, largestB = 0.0f;
  for (int i = 0; i < other.length(); ++i) {
    const int id = other.idAt(i);
    if (id < 0 || id > maxId) continue;
    // A later entry overwrites an earlier one with the same id, but the largest score is taken
    // over all entries in range, overwritten ones included. A merge that looked only at the
    // surviving scores would fill gaps differently.
    b[static_cast<size_t>(id)] = other.distanceAt(i);
    largestId = std::max(largestId, id);
    largestB = std::max(largestB, other.distanceAt(i));
  }
  for (int i = 0; i < own.length(); ++i) {
    const int id = own.idAt(i);
    if (id < 0 || id > maxId) continue;
    a[static_cast<size_t>(id)] = own.distanceAt(i);
    largestId = std::max(largestId, id);
    largestA = std::max(largestA, own.distanceAt(i));
  }
  // In a union, codes 10 and 11 are handled before this rule is reached, so their labels here
  // serve the intersection. Unknown codes fall back to the minimum.
  auto rule = [](int code, float x, float y) {
    switch (code) {
      case 1: case 5: return x + y;
      case 2: return std::min(x, y);
      case 3: return std::max(x, y);
      case 4: return (x + y) * 0.5f;
      case 6: return x * y;
      case 7: case 10: return y;
      case 8: case 11: return x;
      default: return std::min(x, y);
    }
  };
  Entries result;
  // Walking upward yields ascending ids, the order the merge has to produce when ranking is off.
  // If no id was in range, largestId is still -1 and the loop does not run.
  for (int id = 0; id <= largestId; ++id) {
    const float x = a[static_cast<size_t>(id)], y = b[static_cast<size_t>(id)];
    const bool hasA = x != absent, hasB = y != absent;
    if (setOperation == 2 && hasA && hasB) {
      result.emplace_back(id, rule(aggregation, x, y));
    } else if (setOperation == 3 && (hasA || hasB)) {
      // For scores from zero up, y + largestA is never below an own score, so ids known only to
      // the other list rank behind the own ones or level with them.
      if (aggregation == 10) {
        result.emplace_back(id, hasA ? x : y + largestA);
      } else if (aggregation == 11) {
        result.emplace_back(id, hasB ? y : x + largestB);
      } else {
        const float fillA = defaultScore >= 0 ? defaultScore : largestA;
        const float fillB = defaultScore >= 0 ? defaultScore : largestB;
        result.emplace_back(id, rule(aggregation, hasA ? x : fillA, hasB ? y : fillB));
      }
    }
  }
  return makeList(result);
}

TEST(CombineScoreLists, SortMergeEqualsDenseCombineOnRandomLists) {
  // The seed is fixed, so the round number in a failure message leads back to the same lists on
  // the same library.
  std::mt19937 random(20240611);
  auto randomList = [&random](int maxId) {
    const int n = std::uniform_int_distribution<int>(0, 30)(random);
    // Ids reach three beyond either end of the range, and up to 30 entries share at most 47 ids,
    // so strays and repeats are common. A count of zero exercises the early exits.
    std::uniform_int_distribution<int> id(-3, maxId + 3);
    std::uniform_real_distribution<float> score(0.0f, 1.0f);
    Entries e;
    for (int i = 0; i < n; ++i) e.emplace_back(id(random), score(random));
    return makeList(e);
  };
  const float defaults[] = {-1.0f, 0.0f, 0.5f, 1.0f};
  for (int round = 0; round < 4000; ++round) {
    const int maxId = std::uniform_int_distribution<int>(0, 40)(random);
    // The draws go past the defined operations and codes: 4 and 5 are no known operation, and 0
    // and 12 take the fallback rule.
    const int setOperation = std::uniform_int_distribution<int>(0, 5)(random);
    const int aggregation = std::uniform_int_distribution<int>(0, 12)(random);
    const float defaultScore = defaults[round % 4];
    const DistTable own = randomList(maxId);
    const DistTable other = randomList(maxId);
    DistTable merged = own;
    combineScoreLists(merged, other, maxId, false, setOperation, aggregation, defaultScore);
    const DistTable dense = denseCombine(own, other, maxId, setOperation, aggregation, defaultScore);
    // This comparison is exact, without a tolerance, so both versions have to do the same float
    // arithmetic and not merely come close.
    ASSERT_EQ(entriesOf(merged), entriesOf(dense))
        << "round " << round << " set " << setOperation << " aggregation " << aggregation;

    // Ranked: the same entries, by ascending score once both lists merged
    // (the early copies stay as they are).
    DistTable ranked = own;
    combineScoreLists(ranked, other, maxId, true, setOperation, aggregation, defaultScore);
    Entries rankedEntries = entriesOf(ranked);
    // Order can be demanded only after a real merge. With an empty list or operation 0 or 1, the
    // result is a plain copy in its original order.
    const bool merges = (setOperation == 2 || setOperation == 3) && own.length() > 0 && other.length() > 0;
    for (size_t i = 1; merges && i < rankedEntries.size(); ++i) {
      ASSERT_LE(rankedEntries[i - 1].second, rankedEntries[i].second) << "round " << round;
    }
    Entries unranked = entriesOf(merged);
    // Entries with equal scores may stand in either order after ranking, so both sides are sorted
    // as pairs before they are compared.
    std::sort(rankedEntries.begin(), rankedEntries.end());
    std::sort(unranked.begin(), unranked.end());
    ASSERT_EQ(rankedEntries, unranked) << "round " << round;
  }
}

// The starting request asks for a union by sum with list 17 over ids up to 100. A test changes
// only the fields it is about.
class AggregateResults : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.path().empty());
    request_.listsDir = folder_.path() + "/";
    request_.comb = 3;
    request_.aggr = 1;
    request_.listNumber = 17;
    request_.lastItemId = 100;
  }
  std::string run(DistTable& result) {
    std::ostringstream console;
    aggregateResults(result, request_, console);
    return console.str();
  }

  test::ScratchFolder folder_;
  AggregationRequest request_;
};

TEST_F(AggregateResults, CombinesWithTheStoredList) {
  const DistTable earlier = makeList({{2, 0.5f}, {8, 0.1f}, {101, 0.0f}});
  ASSERT_GT(earlier.saveBinary(folder_.file("17.bdb").c_str(), "wb", 0), 0);
  DistTable result = makeList({{8, 0.2f}, {4, 0.3f}});
  // The message counts stored entries, then own entries, then the outcome: 3x2=3. Id 8 is in both
  // lists and gets 0.2 + 0.1 = 0.3, while 4 and 2 each take 1.0 for the missing score.
  EXPECT_EQ(run(result), "Aggregating 17 (3x2=3)\nMAXID=100\n");
  // Sum with default 1.0, sorted; id 101 lies beyond the catalog.
  expectEntries(result, {{8, 0.3f}, {4, 1.3f}, {2, 1.5f}}, "aggregated");
  // Reading the file again shows that aggregation leaves the stored list alone, id 101 included.
  EXPECT_EQ(entriesOf(DistTable(folder_.file("17.bdb").c_str(), 1, 1)), entriesOf(earlier));
}

TEST_F(AggregateResults, LeavesTheResultAloneWhenItCannotAggregate) {
  const DistTable emptyList;
  ASSERT_GT(emptyList.saveBinary(folder_.file("5.bdb").c_str(), "wb", 0), 0);
  // File 6 is a well-formed table of another kind and file 7 no table at all, yet both lead to the
  // same message. File 9 is deliberately not written.
  IdTable ids(2, 0, 1);
  ASSERT_GT(ids.saveBinary(folder_.file("6.bdb").c_str(), "wb", 0), 0);
  test::writeFile(folder_.file("7.bdb"), "not a table at all, just some bytes of text.......");
  ASSERT_GT(makeList({{1, 0.5f}}).saveBinary(folder_.file("8.bdb").c_str(), "wb", 0), 0);

  struct Case {
    int comb, list, r, t;
    const char* console;
  };
  // The third and fourth rows name list 8, which is usable; it is r or t being set that rules it
  // out. A comb of 1 and a missing file are passed over without a message.
  const Case cases[] = {
      {1, 8, 0, 0, ""},
      {3, 0, 0, 0, "Ignoring empty or incompatible result list in aggregation (0).\n"},
      {3, 8, 1, 0, "Ignoring empty or incompatible result list in aggregation (8).\n"},
      {3, 8, 0, 2, "Ignoring empty or incompatible result list in aggregation (8).\n"},
      {3, 9, 0, 0, ""},
      {3, 5, 0, 0, "Ignoring empty or incompatible result list in aggregation (5).\n"},
      {3, 6, 0, 0, "No aggregation (do not have DistTable)\n"},
      {3, 7, 0, 0, "No aggregation (do not have DistTable)\n"},
  };
  for (const Case& c : cases) {
    request_.comb = c.comb;
    request_.listNumber = c.list;
    request_.r = c.r;
    request_.t = c.t;
    DistTable result = makeList({{3, 0.25f}});
    EXPECT_EQ(run(result), c.console) << "list " << c.list;
    expectEntries(result, {{3, 0.25f}}, "list " + std::to_string(c.list));
  }
}

TEST_F(AggregateResults, CombFourEmptiesTheResult) {
  ASSERT_GT(makeList({{1, 0.5f}}).saveBinary(folder_.file("17.bdb").c_str(), "wb", 0), 0);
  request_.comb = 4;
  DistTable result = makeList({{3, 0.25f}});
  // Here an empty result is a success and not a refusal: one stored and one own entry were
  // combined, and the log says that 0 remain.
  EXPECT_EQ(run(result), "Aggregating 17 (1x1=0)\nMAXID=100\n");
  EXPECT_EQ(result.length(), 0);
}

TEST(ListPaths, ConfinedPaths) {
  struct Case {
    std::string path;
    bool confined;
  };
  // Refused are empty and absolute paths, backslashes, zero bytes and any component that is
  // exactly two dots. The name ..a passes, so components have to be compared whole and not
  // searched for dots. The last row states its length of 10, because a string built from the
  // literal alone would end at the zero byte as db/a.
  const Case cases[] = {
      {"db/labels/Genre/n/Genre@news.bdb", true},
      {"topics/cgi-bin/db/labels/a/b/a@b.bdb", true},
      {"db/labels/x/..a/x@..a.bdb", true},
      {"", false},
      {"/etc/passwd", false},
      {"../db/list.bdb", false},
      {"db/../../x.bdb", false},
      {"db/labels/..", false},
      {"db\\labels\\x.bdb", false},
      {std::string("db/a\0b.bdb", 10), false},
  };
  for (const Case& c : cases) EXPECT_EQ(isConfinedListPath(c.path), c.confined) << c.path;
  EXPECT_EQ(listFilePath("lists/", 250001), "lists/250001.bdb");
}

TEST(UnionWeightedLists, WeightsUnitesAndSorts) {
  test::ScratchFolder folder;
  ASSERT_FALSE(folder.path().empty());
  // The lists are named by relative paths, so the working directory has to be the scratch folder
  // while they are read. Being declared after folder, this object is destroyed before it.
  test::WorkingDirectory cwd(folder.path());
  ASSERT_GT(makeList({{1, 0.95f}, {2, 0.5f}}).saveBinary("a.bdb", "wb", 0), 0);
  ASSERT_GT(makeList({{2, 0.8f}, {30, 0.6f}}).saveBinary("b.bdb", "wb", 0), 0);
  ASSERT_GT(makeList({{3, 1.0f}, {1, 0.0f}}).saveBinary("c.bdb", "wb", 0), 0);

  // a: 1 -> 0.05 x 2 = 0.1, 2 -> 0.5 x 2 = 1.0; b: 2 -> 0.2, 30 -> 0.4;
  // c: 3 -> 0.0, 1 -> 1.0 x 0.5 = 0.5. The smaller score wins, a missing one
  // counts 1.0. Id 30 survives the third list although c's ids end at 3.
  const float weights[] = {2.0f, 1.0f, 0.5f};
  const std::string paths[] = {"a.bdb", "b.bdb", "c.bdb"};
  DistTable result;
  unionWeightedLists(weights, result, paths);
  expectEntries(result, {{3, 0.0f}, {1, 0.1f}, {2, 0.2f}, {30, 0.4f}}, "weighted union");
  EXPECT_STREQ(result.header.name, "DistTable");

  const std::string missing[] = {"none.bdb", "a.bdb"};
  // Weights go with paths by position, and a missing file still uses up its own. So a.bdb takes
  // the second weight, 1, and id 1 gets (1 - 0.95) x 1 = 0.05; the first weight would have made it
  // 0.1. The third weight has no path and plays no part.
  unionWeightedLists(weights, result, missing);
  expectEntries(result, {{1, 0.05f}, {2, 0.5f}}, "first list missing");

  const std::string onlyMissing[] = {"", "none.bdb"};
  // The table still holds the previous union, so length 0 shows that it is emptied even when no
  // file can be read.
  unionWeightedLists(weights, result, onlyMissing);
  EXPECT_EQ(result.length(), 0);
}

TEST(UnionWeightedLists, RefusesPathsLeavingTheFolder) {
  test::ScratchFolder folder;
  ASSERT_FALSE(folder.path().empty());
  // The file exists and holds a good entry, so an empty result can come only from the path being
  // refused, once for its leading dots and once for being absolute.
  ASSERT_GT(makeList({{4, 0.5f}}).saveBinary(folder.file("outside.bdb").c_str(), "wb", 0), 0);
  std::filesystem::create_directory(folder.file("cgi-bin"));
  test::WorkingDirectory cwd(folder.file("cgi-bin"));
  const float weights[] = {1.0f, 1.0f};
  const std::string paths[] = {"../outside.bdb", folder.file("outside.bdb")};
  DistTable result = makeList({{9, 0.5f}});
  unionWeightedLists(weights, result, paths);
  EXPECT_EQ(result.length(), 0);
}

}  // namespace
}  // namespace orlix

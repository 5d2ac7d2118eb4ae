// Records read straight from binary table files (by index, id, list and at
// random) and the seeded shuffles.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>

#include "platform/msvc_random.h"
#include "support/test_support.h"
#include "tables/id_table.h"
#include "tests/tables/id_table_test_util.h"

namespace orlix {
namespace {

using namespace testing_tables;
using test::ScratchFolder;
using test::writeFile;
using Ids = std::vector<int>;

std::string captureErr(const std::function<void()>& f) {
  ::testing::internal::CaptureStderr();
  f();
  return ::testing::internal::GetCapturedStderr();
}

class IdTableRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    // Ids equal to their index except at 3, where 30 sits.
    writeFile(path, headerBytes("PairTable", 5) + int32Bytes({0, 100, 1, 101, 2, 102, 30, 130, 4, 104}));
  }
  ScratchFolder dir;
  const std::string path = dir.file("records.bdb");
};

TEST_F(IdTableRecords, ReadRecordByIdUsesTheIndexThenScans) {
  PairTable t;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  PairTuple tuple;
  struct Case {
    int id, found, value;
  };
  // Id 30 is no valid index among five records, so only the scan can find it, at index 3. Id 3
  // meets 30 at its own index and the scan finds nothing either. The -1 values of missing ids are
  // not compared.
  for (const Case& c : {Case{2, 1, 102}, Case{30, 1, 130}, Case{4, 1, 104}, Case{3, 0, -1}, Case{-1, 0, -1},
                        Case{99, 0, -1}}) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(t.readRecordById(f, &tuple, c.id), c.found);
    if (c.found) {
      EXPECT_EQ(tuple.value, c.value);
    }
  }
  // The 2 matches the field count PairTuple::readBinary reports for a whole record, whereas
  // readRecordById answers 1 or 0. The calls above have moved the file position, so this one has
  // to seek for itself.
  EXPECT_EQ(t.readRecordAt(f, &tuple, 4), 2);
  EXPECT_EQ(tuple.id, 4);
  EXPECT_EQ(t.readRecordAt(f, &tuple, -1), 0);
  EXPECT_EQ(t.readRecordAt(nullptr, &tuple, 0), 0);
  std::fclose(f);
}

TEST_F(IdTableRecords, SeeklistReadsInListOrderAndSkipsIdsOutsideTheFile) {
  PairTable t;
  // Skipped ids do not fail the call as long as some records are read.
  EXPECT_EQ(t.seeklist(idTableOf({4, 0, 9, 2, -1, 3}), path.c_str()), 0);
  // 9 and -1 lie outside the file; 3 lies inside but no record carries it.
  EXPECT_EQ(pairsOf(t), (Pairs{{4, 104}, {0, 100}, {2, 102}}));
  EXPECT_STREQ(t.header.name, "PairTable");
}

TEST_F(IdTableRecords, SeeklistFailures) {
  struct Case {
    const char* what;
    IdTable ids;
    std::string file;
    int result;
    std::string message;
  };
  const std::string missing = dir.file("missing.bdb");
  const std::string emptyFile = dir.file("empty.bdb");
  writeFile(emptyFile, headerBytes("PairTable", 0));
  // Each row fails with -1 and empties a table that held one record. Ids 5 and 6 fail without a
  // message although the file is readable, its last index being 4. IdTable(3, 0, 0) has length 0
  // despite the 3, because its last argument is 0 where idTableOf passes 1.
  const Case cases[] = {
      {"ids beyond the file", idTableOf({5, 6}), path, -1, ""},
      {"empty list", IdTable(3, 0, 0), path, -1, "Empty ID table specified in seeklist (length=0)\n"},
      {"missing file", idTableOf({1}), missing, -1, "Can't open " + missing + "\n"},
      {"file without records", idTableOf({0}), emptyFile, -1, "File " + emptyFile + " is empty.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PairTable t{{1, 1}};
    std::string err = captureErr([&] { EXPECT_EQ(t.seeklist(c.ids, c.file.c_str()), c.result); });
    EXPECT_EQ(err, c.message);
    EXPECT_EQ(t.length(), 0);
  }
  IdTable t;
  EXPECT_EQ(t.seeklist(idTableOf({1}), nullptr), 0);
}

TEST(IdTableSeeklistTable, CopiesInListOrder) {
  const PairTable source{{0, 100}, {7, 107}, {2, 102}};
  PairTable t;
  // Id 5 is absent and skipped, and the repeated 2 is copied twice.
  EXPECT_EQ(t.seeklistTable(idTableOf({2, 5, 7, 2}), source), 0);
  EXPECT_EQ(pairsOf(t), (Pairs{{2, 102}, {7, 107}, {2, 102}}));
  std::string err = captureErr([&] { EXPECT_EQ(t.seeklistTable(idTableOf({1}), idTableOf({1})), -1); });
  EXPECT_EQ(err, "Trying to seeklist from incompatible table: IdTable\n");
  EXPECT_EQ(t.seeklistTable(idTableOf({9}), source), -1);
  EXPECT_EQ(t.length(), 0);
  // The source may be the table itself.
  PairTable self{{0, 1}, {1, 2}, {2, 3}};
  // Five entries are built from three, so copying straight into the source's storage would fail:
  // putting id 2's record into slot 0 would destroy {0, 1} before the fourth list entry asks for
  // id 0.
  EXPECT_EQ(self.seeklistTable(idTableOf({2, 1, 2, 0, 1}), self), 0);
  EXPECT_EQ(pairsOf(self), (Pairs{{2, 3}, {1, 2}, {2, 3}, {0, 1}, {1, 2}}));
}

TEST_F(IdTableRecords, LoadRandomRecords) {
  PairTable t;
  EXPECT_EQ(t.loadRandomRecords(3, 5, dir.file("missing.bdb").c_str()), 0);
  EXPECT_EQ(t.loadRandomRecords(0, 5, path.c_str()), -1);
  EXPECT_EQ(t.loadRandomRecords(3, 0, path.c_str()), -1);
  EXPECT_EQ(t.loadRandomRecords(4, 1, path.c_str()), 0);  // range 1: always record 0
  EXPECT_EQ(pairsOf(t), (Pairs{{0, 100}, {0, 100}, {0, 100}, {0, 100}}));
  // A range beyond the file ends the table at the first index past it.
  EXPECT_EQ(t.loadRandomRecords(50, 32768, path.c_str()) <= 0, true);
  // Where the first draw beyond the file falls is left open, so the checks only ask that loaded
  // ids come from the file and that fewer than 50 records are kept.
  const std::set<int> valid{0, 1, 2, 30, 4};
  for (int i = 0; i < t.length(); ++i) EXPECT_TRUE(valid.count(t.tupleAt(i)->id));
  EXPECT_LT(t.length(), 50);
}

TEST_F(IdTableRecords, LoadRandomSubset) {
  // The subset is drawn as record indices and read by id: ids equal to
  // their index here.
  const std::string plain = dir.file("plain.bdb");
  writeFile(plain, headerBytes("PairTable", 6) + int32Bytes({0, 100, 1, 101, 2, 102, 3, 103, 4, 104, 5, 105}));
  PairTable t;
  EXPECT_EQ(t.loadRandomSubset(plain.c_str(), 3, 5), 0);
  ASSERT_EQ(t.length(), 3);
  std::set<int> ids;
  for (int i = 0; i < t.length(); ++i) {
    ids.insert(t.tupleAt(i)->id);
    EXPECT_EQ(t.tupleAt(i)->value, 100 + t.tupleAt(i)->id);
  }
  EXPECT_EQ(ids.size(), 3u);  // distinct records
  EXPECT_LT(*ids.rbegin(), 5);  // among the first 5

  // Neither the count of 9 nor the limit of 2 changes the five records loaded. Their order is
  // random, hence the sort before comparing.
  EXPECT_EQ(t.loadRandomSubset(path.c_str(), 9, 2), 0);  // count >= limit: the whole file, shuffled
  Pairs all = pairsOf(t);
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all, (Pairs{{0, 100}, {1, 101}, {2, 102}, {4, 104}, {30, 130}}));
  EXPECT_EQ(t.loadRandomSubset(path.c_str(), 0, 2), -1);
  EXPECT_EQ(t.loadRandomSubset("", 1, 2), -1);
}

TEST(IdTableShuffle, FollowsTheSeededGenerator) {
  // Seed 1 draws 41, 18467, 6334, 26500, 19169, 15724, ...; the first is
  // discarded, the next five pick the partners 2, 4, 0, 4, 4.
  IdTable t = idTableOf({0, 1, 2, 3, 4});
  // The partner is the draw modulo the length, as in 18467 % 5 = 2. Swapping each entry with its
  // partner in turn gives 2 1 0 3 4, then 2 4 0 3 1, 0 4 2 3 1 and 0 4 2 1 3; the last swap is
  // entry 4 with itself. A count of -1 shuffles the whole table.
  t.shuffle(-1, 1, 0);
  EXPECT_EQ(idsOf(t), (Ids{0, 4, 2, 1, 3}));
  IdTable again = idTableOf({0, 1, 2, 3, 4});
  again.shuffle(5, 1, 1);
  EXPECT_EQ(idsOf(again), idsOf(t));
  IdTable cut = idTableOf({0, 1, 2, 3, 4});
  // The last argument 1 cuts the table to the shuffled count: after two swaps 2 and 4 stand in
  // front and the rest is dropped.
  cut.shuffle(2, 1, 1);  // partners 2 and 4
  EXPECT_EQ(idsOf(cut), (Ids{2, 4}));
  IdTable sample = idTableOf({0, 1, 2, 3, 4});
  sample.randomSample(3, 1);
  EXPECT_EQ(idsOf(sample), (Ids{0, 4, 2}));
}

TEST(IdTableShuffle, PartnersLieAmongTheFirst32768) {
  IdTable t(40000, 0, 1);
  t.renumberIds(0);
  // The generator draws at most 32767, so no partner index reaches 32768 or beyond. The last
  // argument 0 keeps all 40000 entries, which the next loop relies on.
  t.shuffle(100, 7, 0);
  int moved = 0;
  for (int i = 32768; i < 40000; ++i) moved += t.idAt(i) != i;
  EXPECT_EQ(moved, 0);
  int early = 0;
  for (int i = 0; i < 100; ++i) early += t.idAt(i) != i;
  // A draw can hit the entry itself, so a few unmoved entries are allowed.
  EXPECT_GT(early, 90);
}

}  // namespace
}  // namespace orlix

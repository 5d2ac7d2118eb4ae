/*
 * Runs editListByShots on small distance lists and compares the list file it writes with entries
 * worked out by hand. The fixture's edit() removes 42.bdb, runs one mode and reads the file back,
 * so a test can tell an empty list from no list at all. Mode 1 gives the shots missing from the
 * list, and mode 7 carries scores to adjacent shots of the same video.
 */
#include "search/engine/shot_edits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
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

// Ten shots: 0-1 from a.mpg, 2-3 from b.mpg, 4-7 from c.mpg, 8-9 from d.mpg.
SegmentTable tenShots() {
  const char* videos[] = {"a.mpg", "a.mpg", "b.mpg", "b.mpg", "c.mpg", "c.mpg", "c.mpg", "c.mpg", "d.mpg", "d.mpg"};
  SegmentTable shots(10);
  for (int i = 0; i < 10; ++i) {
    shots.tupleAt(i)->id = i;
    shots.tupleAt(i)->setPath(videos[i]);
  }
  return shots;
}

class ShotEdits : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(folder_.path().empty()); }
  std::string listsDir() const { return folder_.path() + "/"; }
  std::string listPath() const { return folder_.file("42.bdb"); }
  // Runs the edit and returns the written list (nothing written: nullopt).
  std::optional<Entries> edit(int mode, const Entries& list, float score = 0.0f) {
    // Tests call this several times on one path. A file left by an earlier call would pass for the
    // output of a call that wrote nothing.
    std::filesystem::remove(listPath());
    editListByShots(mode, makeList(list), listsDir(), 42, shots_, score);
    if (!std::filesystem::exists(listPath())) return std::nullopt;
    return entriesOf(DistTable(listPath().c_str(), 1, 1));
  }

  test::ScratchFolder folder_;
  SegmentTable shots_ = tenShots();
};

TEST_F(ShotEdits, ComplementHoldsEveryOtherShotInRandomOrder) {
  const std::optional<Entries> got = edit(1, {{3, 0.5f}, {0, 0.1f}, {9, 0.2f}});
  ASSERT_TRUE(got.has_value());
  Entries sorted = *got;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (Entries{{1, 0.0f}, {2, 0.0f}, {4, 0.0f}, {5, 0.0f}, {6, 0.0f}, {7, 0.0f}, {8, 0.0f}}));
}

// Repeated and foreign ids in the list do not shrink the complement.
TEST_F(ShotEdits, ComplementCountsDistinctShotIds) {
  // Shot 2 is the only listed id in the table, so 10 - 1 = 9 shots remain; subtracting the five
  // entries would leave 5.
  const std::optional<Entries> got = edit(1, {{2, 0.5f}, {2, 0.4f}, {2, 0.3f}, {50, 0.1f}, {-1, 0.1f}}, 0.25f);
  ASSERT_TRUE(got.has_value());
  std::set<int> ids;
  for (const auto& [id, score] : *got) {
    ids.insert(id);
    EXPECT_EQ(score, 0.25f);
  }
  EXPECT_EQ(ids, (std::set<int>{0, 1, 3, 4, 5, 6, 7, 8, 9}));
  // The set would hide a shot written twice, so the entry count is checked as well.
  EXPECT_EQ(got->size(), 9u);
}

TEST_F(ShotEdits, SpreadToNeighboursOfTheSameVideo) {
  struct Case {
    const char* name;
    Entries list;
    Entries expected;  // in score order; equal scores by shot
  };
  // In the third case shot 5 gives 0.3 to shots 4, 5 and 6. Shot 6 then finds itself and 5 taken
  // and adds only 7, so its own 0.1 does not replace the 0.3. A score of exactly 1.0 gives an
  // empty list that is still written, while 1.5 reaches the neighbours as 0.2 does.
  const Case cases[] = {
      {"both neighbours on the video", {{5, 0.2f}}, {{4, 0.2f}, {5, 0.2f}, {6, 0.2f}}},
      {"the next shot is another video", {{7, 0.2f}}, {{6, 0.2f}, {7, 0.2f}}},
      {"the first mark to reach a shot wins", {{5, 0.3f}, {6, 0.1f}}, {{7, 0.1f}, {4, 0.3f}, {5, 0.3f}, {6, 0.3f}}},
      {"a score of exactly 1.0 spreads nothing", {{5, 1.0f}}, {}},
      {"shot 0 is a neighbour like any other", {{1, 0.4f}}, {{0, 0.4f}, {1, 0.4f}}},
      {"ids outside the shot table", {{10, 0.1f}, {-1, 0.1f}}, {}},
      {"scores above 1.0 mark only their shots", {{5, 1.5f}}, {{4, 1.5f}, {5, 1.5f}, {6, 1.5f}}},
  };
  for (const Case& c : cases) {
    const std::optional<Entries> got = edit(7, c.list);
    ASSERT_TRUE(got.has_value()) << c.name;
    Entries ordered = *got;
    // Equal scores come in no fixed order: order them by shot to compare.
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) {
      return a.second != b.second ? a.second < b.second : a.first < b.first;
    });
    EXPECT_EQ(ordered, c.expected) << c.name;
    // Checked on the list as written, since the sorted copy would hide a wrong order.
    for (size_t i = 1; i < got->size(); ++i) EXPECT_LE((*got)[i - 1].second, (*got)[i].second) << c.name;
  }
}

// Still pictures share the empty video path of the shots table: each is an
// item of no video, so none is another's neighbour.
TEST_F(ShotEdits, StillPicturesHaveNoNeighbours) {
  // 0 still, 1-2 a.mpg, 3-4 still, 5-6 b.mpg, 7 still.
  const char* videos[] = {"", "a.mpg", "a.mpg", "", "", "b.mpg", "b.mpg", ""};
  shots_ = SegmentTable(8);
  for (int i = 0; i < 8; ++i) {
    shots_.tupleAt(i)->id = i;
    shots_.tupleAt(i)->setPath(videos[i]);
  }
  struct Case {
    const char* name;
    Entries list;
    Entries expected;
  };
  // Shots 3 and 4 are adjacent with equal paths, yet 3 must not reach 4: equal paths join shots
  // only when they are not empty.
  const Case cases[] = {
      {"a still between two stills", {{3, 0.2f}}, {{3, 0.2f}}},
      {"stills beside a video", {{0, 0.2f}, {7, 0.3f}}, {{0, 0.2f}, {7, 0.3f}}},
      {"a video's shot beside a still", {{1, 0.4f}}, {{1, 0.4f}, {2, 0.4f}}},
      {"stills and videos together", {{4, 0.1f}, {6, 0.2f}}, {{4, 0.1f}, {5, 0.2f}, {6, 0.2f}}},
  };
  for (const Case& c : cases) {
    const std::optional<Entries> got = edit(7, c.list);
    ASSERT_TRUE(got.has_value()) << c.name;
    Entries ordered = *got;
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) {
      return a.second != b.second ? a.second < b.second : a.first < b.first;
    });
    EXPECT_EQ(ordered, c.expected) << c.name;
  }
}

TEST_F(ShotEdits, FullListsAndOtherModes) {
  Entries full;
  // Ten entries, as many as the table has shots, but only the ids 0, 1 and 2, with falling scores.
  // Getting them back unchanged shows that a list of this length is neither edited nor sorted.
  for (int i = 9; i >= 0; --i) full.emplace_back(i % 3, 0.1f * static_cast<float>(i));
  for (int mode : {1, 7, 3, 0}) EXPECT_EQ(edit(mode, full), full) << "mode " << mode;
  EXPECT_EQ(edit(2, full), std::nullopt);
  EXPECT_EQ(edit(2, {{1, 0.5f}}), std::nullopt);
  EXPECT_EQ(edit(3, {{1, 0.5f}}), std::nullopt);
}

TEST_F(ShotEdits, ReportsAListFileThatCannotBeWritten) {
  // This folder is not created, so the list cannot be opened for writing.
  const std::string missingDir = folder_.file("no-such-folder") + "/";
  ::testing::internal::CaptureStderr();
  editListByShots(7, makeList({{5, 0.2f}}), missingDir, 42, shots_, 0.0f);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Cannot open " + missingDir + "42.bdb\n");
}

}  // namespace
}  // namespace orlix

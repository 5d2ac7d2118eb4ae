// Carrying visitors' tags from the served database folder into a built one,
// when a carry ends part way (a kill, a file that cannot be written) and
// the next call finishes it.
#include "pipeline/carried_tags.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "label_index_check.h"
#include "tables/label_table.h"
#include "support/test_support.h"

namespace orlix {
namespace {

namespace fs = std::filesystem;

bool indexHolds(const std::string& db, int id, const std::string& label) {
  const std::string path = db + "index/0/" + std::to_string(id) + ".tdb";
  if (!fs::exists(path)) return false;
  const LabelTable labels(path.c_str(), 1, 0);
  for (int i = 0; i < labels.length(); ++i) {
    if (labels.stringAt(i) == label) return true;
  }
  return false;
}

// A carry that wrote the items' index files and then stopped among the
// lists; a visitor then takes a tag given during the run. The next carry
// takes it from the item too, though no list names it any more.
TEST(CarriedTags, ACarryEndedAmongTheListsIsFinishedByTheNext) {
  test::ScratchFolder dir;
  const std::string served = dir / "served/";
  const std::string built = dir / "built/";
  fs::create_directories(served + "labels");
  fs::create_directories(built + "labels");
  test::tagItem(served, 1, "late");
  test::tagItem(served, 2, "kept");
  ASSERT_FALSE(testing::Test::HasFatalFailure());

  // The first tag's list cannot be written: a folder stands in its place.
  const std::string blocked = built + "labels/Tags/k/Tags@kept.bdb";
  fs::create_directories(blocked);
  EXPECT_EQ(carryVisitorTags(served, built, 5), -1);
  ASSERT_TRUE(indexHolds(built, 1, "Tags@late"));

  test::untagItem(served, 1, "late");
  fs::remove(blocked);
  EXPECT_GT(carryVisitorTags(served, built, 5), 0);
  EXPECT_FALSE(indexHolds(built, 1, "Tags@late"));
  EXPECT_TRUE(indexHolds(built, 2, "Tags@kept"));
  EXPECT_EQ(test::labelIndexFaults(built), std::vector<std::string>());
  // Nothing of the carry is left beside the catalog's files.
  EXPECT_EQ(carryVisitorTags(served, built, 5), 0);
  for (const auto& entry : fs::directory_iterator(built)) {
    EXPECT_TRUE(entry.path().filename() == "labels" || entry.path().filename() == "index") << entry.path();
  }
}

}  // namespace
}  // namespace orlix

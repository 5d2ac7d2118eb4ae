// A stage's results put in place together: the earlier ones stay until then,
// and a run killed while staging or putting them in place is undone by the
// next.
#include "pipeline/staged_results.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "pipeline_test_util.h"

namespace orlix {
namespace {

using test::ScratchFolder;
namespace fs = std::filesystem;

// The regular files below folder by their path below it, with their bytes.
std::map<std::string, std::string> filesBelow(const std::string& folder) {
  std::map<std::string, std::string> files;
  if (!fs::exists(folder)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) files[fs::relative(entry.path(), folder).string()] = test::readFile(entry.path());
  }
  return files;
}

// A catalog whose db/ holds an earlier run's results: a folder of two
// tables, a taxonomy the new run does not make; the new run makes the
// folder with other tables, and a table the earlier run did not have.
class StagedResultsTest : public testing::Test {
 protected:
  void SetUp() override {
    test::writeFile(root() + "db/groups/a.tdb", "old a");
    test::writeFile(root() + "db/groups/b.tdb", "old b");
    test::writeFile(root() + "db/taxonomy.tdb", "old taxonomy");
    test::writeFile(root() + "db/notes.txt", "not a result");
    earlier_ = filesBelow(root() + "db");
  }
  std::string root() const { return dir_.path() + "/"; }
  std::string stageFolder() const { return root() + ".orlix-temp/stage-Groups/"; }
  std::vector<StagedResults::Target> targets() const {
    return {{"db/groups", true}, {"db/taxonomy.tdb", false}, {"db/counts.bdb", false}};
  }
  // The new results written where `staged` names them.
  void writeNew(const std::function<std::string(const std::string&)>& staged) {
    test::writeFile(staged("db/groups") + "/c.tdb", "new c");
    test::writeFile(staged("db/counts.bdb"), "new counts");
  }
  std::map<std::string, std::string> renewed() const {
    return {{"groups/c.tdb", "new c"}, {"counts.bdb", "new counts"}, {"notes.txt", "not a result"}};
  }

  ScratchFolder dir_;
  std::map<std::string, std::string> earlier_;
};

// The earlier results stay, whole, while the new ones are written, and when
// the stage ends without putting them in place; put in place, the new ones
// replace them all and nothing of the stage is left in the temporary folder.
TEST_F(StagedResultsTest, EarlierResultsStayUntilTheNewOnesArePutInPlace) {
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "put in place" : "not put in place");
    fs::remove_all(root() + "db");
    SetUp();
    {
      StagedResults staged(root(), "Groups", targets());
      ASSERT_TRUE(staged.open());
      writeNew([&staged](const std::string& target) { return staged.staged(target); });
      EXPECT_EQ(filesBelow(root() + "db"), earlier_);
      if (commit) {
        EXPECT_TRUE(staged.commit());
        EXPECT_EQ(filesBelow(root() + "db"), renewed());
      }
    }
    EXPECT_EQ(filesBelow(root() + "db"), commit ? renewed() : earlier_);
    EXPECT_FALSE(fs::exists(stageFolder()));
    EXPECT_TRUE(recoverStagedResults(root()).empty());
  }
}

// A run killed while staging, or after any move of putting in place (the
// folder and the taxonomy set aside, the new folder and table in): the next
// run puts the earlier results back, whole, removes the new ones and says
// so.
TEST_F(StagedResultsTest, KilledWhilePuttingInPlaceIsUndoneByTheNextRun) {
  // The moves of putting in place, in order (from, to), below the catalog.
  const std::string stage = ".orlix-temp/stage-Groups/";
  const std::vector<std::pair<std::string, std::string>> moves = {
      {"db/groups", stage + "old/db/groups"},
      {stage + "new/db/groups", "db/groups"},
      {"db/taxonomy.tdb", stage + "old/db/taxonomy.tdb"},
      {stage + "new/db/counts.bdb", "db/counts.bdb"}};
  for (int killedAfter = -1; killedAfter <= static_cast<int>(moves.size()); ++killedAfter) {
    SCOPED_TRACE(killedAfter < 0 ? std::string("killed while staging")
                                 : "killed after " + std::to_string(killedAfter) + " moves");
    fs::remove_all(root() + "db");
    SetUp();
    writeNew([this](const std::string& target) { return stageFolder() + "new/" + target; });
    if (killedAfter >= 0) {
      test::writeFile(stageFolder() + "putting-in-place", "1\tdb/groups\n0\tdb/taxonomy.tdb\n1\tdb/counts.bdb\n");
      for (int m = 0; m < killedAfter; ++m) {
        fs::create_directories(fs::path(root() + moves[m].second).parent_path());
        fs::rename(root() + moves[m].first, root() + moves[m].second);
      }
    }
    const std::vector<std::string> notes = recoverStagedResults(root());
    EXPECT_EQ(filesBelow(root() + "db"), earlier_);
    EXPECT_FALSE(fs::exists(stageFolder()));
    std::vector<std::string> said = {"Removed the unfinished Groups results of an interrupted run from " + root() +
                                     ".orlix-temp/stage-Groups"};
    if (killedAfter >= 0) {
      said.insert(said.begin(), "Put back the Groups results that an interrupted run was replacing");
    }
    EXPECT_EQ(notes, said);
  }
}

}  // namespace
}  // namespace orlix

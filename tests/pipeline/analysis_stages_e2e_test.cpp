// A whole collection with every analysis stage selected, on photographs
// made by ImageMagick with resized and re-encoded copies of some of them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <tuple>
#include <sstream>
#include <string>
#include <vector>

#include "catalog_fixtures.h"
#include "pipeline/collection_driver.h"
#include "pipeline/orlix_collect.h"
#include "stage_fixtures.h"
#include "support/test_support.h"
#include "tables/file_name_table.h"

namespace orlix {
namespace {

using test::ScratchFolder;
namespace fs = std::filesystem;

constexpr char kConvert[] = "/usr/bin/convert";

// The pictures: (name, ImageMagick source arguments).
const std::vector<std::pair<std::string, std::vector<std::string>>> kOriginals = {
    {"plasma1", {"-seed", "1", "plasma:fractal"}},     {"plasma2", {"-seed", "2", "plasma:fractal"}},
    {"plasma3", {"-seed", "3", "plasma:red-blue"}},    {"plasma4", {"-seed", "4", "plasma:green-yellow"}},
    {"sky", {"gradient:skyblue-navy"}},                {"sunset", {"gradient:orange-purple"}},
    {"grass", {"-seed", "5", "plasma:darkgreen-khaki"}}, {"stone", {"-seed", "6", "plasma:gray30-gray80"}},
    {"rings", {"radial-gradient:white-darkred"}},       {"checks", {"pattern:checkerboard"}},
    {"rose", {"-seed", "7", "plasma:pink-maroon"}},     {"sea", {"gradient:cyan-darkblue"}},
};
// Copies: (original, copy name, ImageMagick operations).
const std::vector<std::tuple<std::string, std::string, std::vector<std::string>>> kCopies = {
    {"plasma1", "plasma1-small", {"-resize", "50%", "-quality", "70"}},
    {"plasma3", "plasma3-recoded", {"-quality", "40"}},
    {"sky", "sky-small", {"-resize", "40%", "-quality", "85"}},
    {"stone", "stone-small", {"-resize", "60%", "-quality", "60"}},
    {"stone", "stone-recoded", {"-quality", "35"}},
    {"rose", "rose-small", {"-resize", "75%", "-quality", "50"}},
};

bool convert(const std::vector<std::string>& arguments) {
  std::vector<std::string> args = {kConvert};
  args.insert(args.end(), arguments.begin(), arguments.end());
  return test::runPeer(args) == 0;
}

class AnalysisStagesE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::access(kConvert, X_OK) != 0) GTEST_SKIP() << "ImageMagick's convert is not installed";
    fs::create_directories(dir / "work");
    fs::create_directories(dir / "pics");
    for (const auto& [name, source] : kOriginals) {
      std::vector<std::string> args = {"-size", "480x360"};
      args.insert(args.end(), source.begin(), source.end());
      args.insert(args.end(), {"-quality", "92", dir / ("pics/" + name + ".jpg")});
      ASSERT_TRUE(convert(args)) << name;
    }
    for (const auto& [from, name, operations] : kCopies) {
      std::vector<std::string> args = {dir / ("pics/" + from + ".jpg")};
      args.insert(args.end(), operations.begin(), operations.end());
      args.push_back(dir / ("pics/" + name + ".jpg"));
      ASSERT_TRUE(convert(args)) << name;
    }
    fs::copy_file(ORLIX_SOURCE_DIR "/resources/NearDupsCS.tdb", dir / "work/NearDupsCS.tdb");
    fs::copy_file(ORLIX_SOURCE_DIR "/resources/ClustersCS.tdb", dir / "work/ClustersCS.tdb");
    test::ModelSpec outdoor;
    outdoor.label = "Outdoor";
    ASSERT_TRUE(test::writeSvmModel(dir / "work/Classifiers/Scenes/outdoor.bmf", outdoor));
  }

  ScratchFolder dir;
  test::StageState state;
};

std::string originalOf(const std::string& path) {
  std::string name = fs::path(path).stem().string();
  const size_t dash = name.find('-');
  return dash == std::string::npos ? name : name.substr(0, dash);
}

// The near-duplicate groups of the catalog, by the files' paths: each copy
// with its original, one original a group, five groups.
void expectCopiesGrouped(const std::string& db, int pictures, const std::string& log) {
  const FileNameTable files((db + "files.bdb").c_str(), 1, 1);
  ASSERT_EQ(files.length(), pictures);
  std::map<int, std::string> pathOf;
  for (int i = 0; i < files.length(); ++i) pathOf[files.idAt(i)] = files.tupleAt(i)->path();
  const LabelTable groups = test::readLabels(db + "labeltables/Near-Duplicates/unlabeled/thumbnail_vector_global.tdb");
  std::map<std::string, std::string> groupOf;  // file name -> group
  std::map<std::string, std::set<std::string>> originalsOfGroup;
  for (int i = 0; i < groups.length(); ++i) {
    const std::string path = pathOf.at(groups.idAt(i));
    groupOf[fs::path(path).stem().string()] = groups.tupleAt(i)->label();
    originalsOfGroup[groups.tupleAt(i)->label()].insert(originalOf(path));
  }
  for (const auto& [from, name, operations] : kCopies) {
    ASSERT_EQ(groupOf.count(name), 1u) << name << "\n" << log;
    ASSERT_EQ(groupOf.count(from), 1u) << from << "\n" << log;
    EXPECT_EQ(groupOf[name], groupOf[from]) << name;
  }
  for (const auto& [group, originals] : originalsOfGroup) {
    EXPECT_EQ(originals.size(), 1u) << group << " holds unrelated photographs";
  }
  EXPECT_EQ(originalsOfGroup.size(), 5u);
}

TEST_F(AnalysisStagesE2e, CopiesShareNearDuplicateGroupsAndEveryStageIsIndexed) {
  test::Extensions extensions({"jpg"});
  VOrlixParms parms;
  test::prepareParms(parms, dir / "pics", dir / "cat", extensions);
  parms.identifyNearDups = 1;
  parms.labelNearDups = 1;
  parms.labelClusters = 1;
  parms.classifiers.enabled = 1;
  parms.classifiers.setNames({"outdoor"});
  parms.classifiers.param = -1000.0f;
  parms.clusters.enabled = 1;
  parms.clusters.setNames({"global"});
  parms.options.numThreads = 2;
  test::setText(parms.options.storeLocation, dir / "store");
  clusterModule().seed = 3;
  nearDupModule().seed = 3;
  const int pictures = static_cast<int>(kOriginals.size() + kCopies.size());
  {
    test::WorkingDirectory here(dir / "work");
    testing::internal::CaptureStdout();
    EXPECT_EQ(orlix_collect(parms), pictures);
    testing::internal::GetCapturedStdout();
  }
  const std::string log = test::readFile(dir / "cat/log.txt");
  EXPECT_EQ(log.find("SKIPPED"), std::string::npos) << log;
  EXPECT_NE(log.find("Done. Evaluated 1 classifiers.\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Done. Evaluated 2 clustering configurations.\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Done. Evaluated 1 near dup configurations.\n"), std::string::npos) << log;

  const std::string db = dir / "cat/cgi-bin/db/";
  expectCopiesGrouped(db, pictures, log);

  // Clusters with the names of their descriptors' initials.
  const std::regex clusterName("(CHG|EHG)_[0-9]{4}(-.*)?");
  for (const char* table : {"color_histogram_global", "edge_histogram_global"}) {
    const LabelTable clusters = test::readLabels(db + "labeltables/Clusters/unlabeled/" + table + ".tdb");
    EXPECT_EQ(clusters.length(), pictures) << table;
    for (int i = 0; i < clusters.length(); ++i) {
      EXPECT_TRUE(std::regex_match(std::string(clusters.tupleAt(i)->label()), clusterName)) << clusters.tupleAt(i)->label();
    }
  }

  // The label index lists every stage's labels; the buttons offer them.
  const LabelTable labels = test::readLabels(db + "labels/labellist.tdb");
  std::set<std::string> facets;
  for (int i = 0; i < labels.length(); ++i) {
    const std::string label = labels.tupleAt(i)->label();
    facets.insert(label.substr(0, label.find('@')));
  }
  for (const char* facet : {"Classifiers", "Clusters", "Near-Duplicates"}) {
    EXPECT_EQ(facets.count(facet), 1u) << facet;
  }
  const std::string buttons = test::readFile(dir / "cat/cgi-bin/buttons.txt");
  for (const char* line : {"CLASSIFIERS_BUT=1", "CLUSTERS_BUT=1", "NEAR_DUPS_BUT=1"}) {
    EXPECT_NE(buttons.find(line), std::string::npos) << line << "\n" << buttons;
  }
  EXPECT_EQ(test::readFile(dir / "cat/cgi-bin/vars.txt").find("RELATED=0"), std::string::npos);
}

// "Label near-duplicates" alone, with no feature, classifier or cluster
// selected, still has the descriptors made that the groups come from.
TEST_F(AnalysisStagesE2e, LabelNearDuplicatesAloneGroupsCopies) {
  test::Extensions extensions({"jpg"});
  VOrlixParms parms;
  test::prepareParms(parms, dir / "pics", dir / "cat", extensions);
  parms.identifyNearDups = 0;
  parms.labelNearDups = 1;
  parms.options.numThreads = 2;
  nearDupModule().seed = 3;
  const int pictures = static_cast<int>(kOriginals.size() + kCopies.size());
  {
    test::WorkingDirectory here(dir / "work");
    testing::internal::CaptureStdout();
    EXPECT_EQ(orlix_collect(parms), pictures);
    testing::internal::GetCapturedStdout();
  }
  const std::string log = test::readFile(dir / "cat/log.txt");
  EXPECT_NE(log.find("Got " + std::to_string(pictures) + " vectors for near duplicate detection\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find("Done. Evaluated 1 near dup configurations.\n"), std::string::npos) << log;
  expectCopiesGrouped(dir / "cat/cgi-bin/db/", pictures, log);
}

}  // namespace
}  // namespace orlix

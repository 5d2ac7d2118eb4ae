// A whole collection with every analysis stage selected, on photographs
// made by ImageMagick with resized and re-encoded copies of some of them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <tuple>
#include <sstream>
#include <string>
#include <vector>

#include "catalog_fixtures.h"
#include "label_index_check.h"
#include "pipeline/collection_driver.h"
#include "pipeline/orlix_collect.h"
#include "pipeline/overview_pictures.h"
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

  // Every analysis stage selected (which classifiers and clusterings is the
  // caller's), two threads, the store in the scratch folder, fixed seeds.
  void selectEveryStage(VOrlixParms& parms) {
    parms.identifyNearDups = 1;
    parms.labelNearDups = 1;
    parms.labelClusters = 1;
    parms.classifiers.enabled = 1;
    parms.clusters.enabled = 1;
    parms.options.numThreads = 2;
    test::setText(parms.options.storeLocation, dir / "store");
    clusterModule().seed = 3;
    nearDupModule().seed = 3;
  }

  // A second classifier, Food, on another descriptor than Outdoor's.
  bool writeFoodModel() {
    test::ModelSpec food;
    food.label = "Food";
    food.descriptor = "edge_histogram_global";
    return test::writeSvmModel(dir / "work/Classifiers/Things/food.bmf", food);
  }

  // Collects in the working folder; the progress it prints is kept out of
  // the test's output. Returns what the collection returns.
  int collect(VOrlixParms& parms) {
    test::WorkingDirectory here(dir / "work");
    testing::internal::CaptureStdout();
    const int n = orlix_collect(parms);
    testing::internal::GetCapturedStdout();
    return n;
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
  selectEveryStage(parms);
  parms.classifiers.setNames({"Classifiers/Scenes/outdoor"});
  parms.classifiers.param = -1000.0f;
  parms.clusters.setNames({"Color/Color Histogram/Global", "Texture/Edge Histogram/Global"});
  const int pictures = static_cast<int>(kOriginals.size() + kCopies.size());
  EXPECT_EQ(collect(parms), pictures);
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
  EXPECT_EQ(collect(parms), pictures);
  const std::string log = test::readFile(dir / "cat/log.txt");
  EXPECT_NE(log.find("Got " + std::to_string(pictures) + " vectors for near duplicate detection\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find("Done. Evaluated 1 near dup configurations.\n"), std::string::npos) << log;
  expectCopiesGrouped(dir / "cat/cgi-bin/db/", pictures, log);
}

// Every label of the label list, lower-cased.
std::set<std::string> listedLabels(const std::string& db) {
  const LabelTable list = test::readLabels(db + "labels/labellist.tdb");
  std::set<std::string> out;
  for (int i = 0; i < list.length(); ++i) out.insert(test::lowerCased(list.tupleAt(i)->label()));
  return out;
}

// The labels of the label pictures below the overview folder, lower-cased.
std::set<std::string> pictureLabels(const std::string& over) {
  std::set<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(over)) {
    const std::string key = overviewKeyFromPath(entry.path().c_str());
    if (entry.is_regular_file() && !key.empty()) out.insert(test::lowerCased(key));
  }
  return out;
}

// A run, a visitor's tag, then a re-processing run (no crawl) that
// deselects the Food classifier, raises the threshold and clusters one
// descriptor instead of two: every index entry and listed label is one
// whose file holds it, and none of the earlier run's is left, nor its
// pictures; the tag stays.
TEST_F(AnalysisStagesE2e, ReprocessingLeavesNoLabelOfTheEarlierRun) {
  ASSERT_TRUE(writeFoodModel());
  test::Extensions extensions({"jpg"});
  const std::string db = dir / "cat/cgi-bin/db/";
  const std::string over = dir / "cat/docs/over/";
  auto collectAll = [&](VOrlixParms& parms) {
    selectEveryStage(parms);
    return collect(parms);
  };
  const int pictures = static_cast<int>(kOriginals.size() + kCopies.size());
  {
    VOrlixParms parms;
    test::prepareParms(parms, dir / "pics", dir / "cat", extensions);
    parms.classifiers.setNames({"Classifiers/Scenes/outdoor", "Classifiers/Things/food"});
    parms.classifiers.param = -1.0f;
    parms.clusters.setNames({"Color/Color Histogram/Global", "Texture/Edge Histogram/Global"});
    ASSERT_EQ(collectAll(parms), pictures);
  }
  EXPECT_EQ(test::labelIndexFaults(db), std::vector<std::string>());
  const std::set<std::string> first = listedLabels(db);
  ASSERT_EQ(first.count("classifiers@food"), 1u);
  ASSERT_TRUE(std::any_of(first.begin(), first.end(), [](const std::string& l) { return l.rfind("clusters@chg_", 0) == 0; }));
  test::tagItem(db, 4, "mine");

  // The new threshold leaves half the Outdoor scores of the first run out.
  const LabelTable outdoor = test::readLabels(db + "labeltables/Classifiers/all/Outdoor.tdb");
  std::vector<float> scores;
  for (int i = 0; i < outdoor.length(); ++i) scores.push_back(outdoor.tupleAt(i)->score);
  ASSERT_FALSE(scores.empty());
  std::sort(scores.begin(), scores.end());
  test::StageState::reset();
  {
    VOrlixParms parms;
    test::prepareParms(parms, dir / "pics", dir / "cat", extensions);
    parms.options.noCrawl = 1;
    parms.classifiers.setNames({"Classifiers/Scenes/outdoor"});
    parms.classifiers.param = scores[scores.size() / 2];
    parms.clusters.setNames({"Texture/Edge Histogram/Global"});
    ASSERT_EQ(collectAll(parms), pictures);
  }
  EXPECT_EQ(test::labelIndexFaults(db), std::vector<std::string>());
  const std::set<std::string> second = listedLabels(db);
  EXPECT_EQ(second.count("tags@mine"), 1u);
  EXPECT_TRUE(std::any_of(second.begin(), second.end(), [](const std::string& l) { return l.rfind("clusters@ehg_", 0) == 0; }));
  for (const std::string& label : second) {
    EXPECT_EQ(label.find("food"), std::string::npos) << label;
    EXPECT_NE(label.rfind("clusters@chg_", 0), 0u) << label;
  }
  int outdoorItems = 0;
  for (const auto& entry : fs::recursive_directory_iterator(db + "index")) {
    if (!entry.is_regular_file()) continue;
    const LabelTable labels = test::readLabels(entry.path().string());
    for (int i = 0; i < labels.length(); ++i) {
      if (std::string(labels.tupleAt(i)->label()) == "Classifiers@Outdoor") ++outdoorItems;
    }
  }
  EXPECT_EQ(outdoorItems, static_cast<int>(scores.end() - std::upper_bound(scores.begin(), scores.end(), scores[scores.size() / 2])));
  const std::vector<std::string> item4 = [&] {
    std::vector<std::string> out;
    const LabelTable labels = test::readLabels(db + "index/0/4.tdb");
    for (int i = 0; i < labels.length(); ++i) out.push_back(labels.tupleAt(i)->label());
    return out;
  }();
  EXPECT_EQ(std::count(item4.begin(), item4.end(), "Tags@mine"), 1);
  // Every label picture shows a label the catalog has.
  for (const std::string& label : pictureLabels(over)) EXPECT_EQ(second.count(label), 1u) << label;
}

// Three runs: every stage; a re-processing run (no crawl) that deselects
// a cluster configuration, or a classifier while the groups go unnamed; a
// re-processing run with the analysis stages off. The last shows the
// labels of the one before it, and nothing of what that one deselected.
TEST_F(AnalysisStagesE2e, WhatARunDeselectedStaysGoneWithTheStageOff) {
  ASSERT_TRUE(writeFoodModel());
  test::Extensions extensions({"jpg"});
  const int pictures = static_cast<int>(kOriginals.size() + kCopies.size());
  struct Case {
    const char* name;
    void (*deselect)(VOrlixParms&);
    const char* gone;  // lower-cased; in a group label of the first run only
  };
  const Case cases[] = {
      {"cluster configuration", [](VOrlixParms& parms) { parms.clusters.setNames({"Color/Color Histogram/Global"}); }, "clusters@ehg_"},
      {"classifier",
       [](VOrlixParms& parms) {
         parms.classifiers.setNames({"Classifiers/Scenes/outdoor"});
         parms.labelClusters = 0;
         parms.labelNearDups = 0;
       },
       "food"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string catalog = dir / (std::string("cat-") + c.name);
    const std::string db = catalog + "/cgi-bin/db/";
    // run 0: every stage; 1: every stage but what the case deselects; 2:
    // the analysis stages off.
    auto run = [&](int n) {
      test::StageState::reset();
      VOrlixParms parms;
      test::prepareParms(parms, dir / "pics", catalog, extensions);
      parms.options.noCrawl = n > 0 ? 1 : 0;
      if (n < 2) {
        selectEveryStage(parms);
        parms.classifiers.setNames({"Classifiers/Scenes/outdoor", "Classifiers/Things/food"});
        parms.classifiers.param = -1.0f;
        parms.clusters.setNames({"Color/Color Histogram/Global", "Texture/Edge Histogram/Global"});
        if (n == 1) c.deselect(parms);
      } else {
        parms.options.numThreads = 2;
        test::setText(parms.options.storeLocation, dir / "store");
      }
      return collect(parms);
    };
    auto holdsGone = [&c](const std::string& label) { return label.find(c.gone) != std::string::npos; };
    ASSERT_EQ(run(0), pictures);
    const std::set<std::string> first = listedLabels(db);
    ASSERT_TRUE(std::any_of(first.begin(), first.end(), [&](const std::string& label) {
      return holdsGone(label) && label.rfind("classifiers@", 0) != 0;
    }));
    ASSERT_EQ(run(1), pictures);
    const std::set<std::string> second = listedLabels(db);
    EXPECT_EQ(std::count_if(second.begin(), second.end(), holdsGone), 0);
    ASSERT_EQ(run(2), pictures);
    EXPECT_EQ(listedLabels(db), second);
    EXPECT_EQ(test::labelIndexFaults(db), std::vector<std::string>());
    for (const std::string& label : pictureLabels(catalog + "/docs/over/")) EXPECT_EQ(second.count(label), 1u) << label;
  }
}

}  // namespace
}  // namespace orlix

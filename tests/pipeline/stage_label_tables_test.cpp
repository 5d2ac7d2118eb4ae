#include "pipeline/stage_label_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "stage_fixtures.h"
#include "support/test_support.h"

namespace orlix {
namespace {

using test::Entry;
using test::ScratchFolder;
namespace fs = std::filesystem;

// The labels of a table by id.
std::map<int, std::string> labelById(const LabelTable& table) {
  std::map<int, std::string> out;
  for (int i = 0; i < table.length(); ++i) out[table.idAt(i)] = table.tupleAt(i)->label();
  return out;
}

// Nine items in three groups: A (0-3), B (4-7) and C (8) alone.
std::vector<Entry> threeGroups() {
  std::vector<Entry> g;
  for (int i = 0; i < 4; ++i) g.push_back({i, "CHG_0001", 1.0f});
  for (int i = 4; i < 8; ++i) g.push_back({i, "CHG_0002", 1.0f});
  g.push_back({8, "CHG_0003", 1.0f});
  return g;
}

// Scores of one class: high on the given items, a little spread so that
// the variances are not zero.
std::vector<Entry> classScores(const std::string& label, const std::vector<int>& high, int items) {
  std::vector<Entry> s;
  for (int i = 0; i < items; ++i) {
    const bool in = std::find(high.begin(), high.end(), i) != high.end();
    s.push_back({i, label, (in ? 0.9f : 0.1f) + 0.01f * static_cast<float>(i % 3)});
  }
  return s;
}

TEST(LabelGroupsFromSourceTest, GroupsTakeTheClassesTheirItemsScoreHighOn) {
  ScratchFolder dir;
  const std::string groups = dir / "Clusters/unlabeled/color_histogram_global.tdb";
  test::writeLabels(groups, threeGroups());
  test::writeLabels(dir / "threshold/Beach.tdb", classScores("Beach", {0, 1, 2, 3}, 9));
  test::writeLabels(dir / "threshold/Sky.tdb", classScores("Sky", {0, 1, 2, 3, 5}, 9));
  // Equal scores everywhere: both variances 0, statistic 0.
  std::vector<Entry> flat;
  for (int i = 0; i < 9; ++i) flat.push_back({i, "Flat", 0.5f});
  test::writeLabels(dir / "threshold/Flat.tdb", flat);
  // Binary result tables are read too.
  fs::create_directories(dir / "threshold/sub");
  test::labelsOf(classScores("Dogs", {4, 5, 6, 7}, 9)).save((dir / "threshold/sub/Dogs.bdb").c_str(), 1);

  const std::string labelled = dir / "Clusters/labeled/color_histogram_global.tdb";
  ASSERT_TRUE(labelGroupsFromSource(labelled.c_str(), groups.c_str(), (dir / "threshold").c_str()));
  const auto names = labelById(test::readLabels(labelled));
  ASSERT_EQ(names.size(), 9u);
  // Beach separates group A completely, Sky only nearly: Beach comes first.
  EXPECT_EQ(names.at(0), "CHG_0001-Beach-Sky");
  EXPECT_EQ(names.at(3), "CHG_0001-Beach-Sky");
  EXPECT_EQ(names.at(4), "CHG_0002-Dogs");
  // A group of one item has no statistic and keeps its name.
  EXPECT_EQ(names.at(8), "CHG_0003");
}

TEST(LabelGroupsFromSourceTest, AtMostFiveClassesStrongestFirst) {
  ScratchFolder dir;
  std::vector<Entry> g;
  for (int i = 0; i < 12; ++i) g.push_back({i, i < 6 ? "NDG_0001" : "NDG_0002", 1.0f});
  test::writeLabels(dir / "groups.tdb", g);
  // Six classes, high on group 1 by decreasing margins.
  const char* classes[] = {"A", "B", "C", "D", "E", "F"};
  for (int c = 0; c < 6; ++c) {
    std::vector<Entry> s;
    for (int i = 0; i < 12; ++i) {
      const float base = i < 6 ? 0.9f - 0.1f * static_cast<float>(c) : 0.1f;
      s.push_back({i, classes[c], base + 0.02f * static_cast<float>(i % 2)});
    }
    test::writeLabels(dir / ("results/" + std::string(classes[c]) + ".tdb"), s);
  }
  ASSERT_TRUE(labelGroupsFromSource((dir / "labelled.tdb").c_str(), (dir / "groups.tdb").c_str(),
                                    (dir / "results").c_str()));
  EXPECT_EQ(labelById(test::readLabels(dir / "labelled.tdb")).at(0), "NDG_0001-A-B-C-D-E");
}

TEST(LabelGroupsFromSourceTest, OneItemOutsideOrNoResultsLeaveTheNames) {
  ScratchFolder dir;
  // Group 1 holds every item but one: the outside variance has no divisor.
  std::vector<Entry> g;
  for (int i = 0; i < 6; ++i) g.push_back({i, i < 5 ? "X_0001" : "X_0002", 1.0f});
  test::writeLabels(dir / "groups.tdb", g);
  test::writeLabels(dir / "results/Beach.tdb", classScores("Beach", {0, 1, 2, 3, 4}, 6));
  ASSERT_TRUE(labelGroupsFromSource((dir / "labelled.tdb").c_str(), (dir / "groups.tdb").c_str(),
                                    (dir / "results").c_str()));
  const auto names = labelById(test::readLabels(dir / "labelled.tdb"));
  EXPECT_EQ(names.at(0), "X_0001");
  EXPECT_EQ(names.at(5), "X_0002");

  // No result table at all: nothing is written.
  fs::create_directories(dir / "empty");
  EXPECT_FALSE(labelGroupsFromSource((dir / "none.tdb").c_str(), (dir / "groups.tdb").c_str(),
                                     (dir / "empty").c_str()));
  EXPECT_FALSE(fs::exists(dir / "none.tdb"));
}

TEST(LabelGroupsFromSourceTest, GroupHoldingEveryItemIsComparedWithNothing) {
  ScratchFolder dir;
  std::vector<Entry> g;
  for (int i = 0; i < 4; ++i) g.push_back({i, "Z_0001", 1.0f});
  test::writeLabels(dir / "groups.tdb", g);
  test::writeLabels(dir / "results/Sun.tdb", {{0, "Sun", 0.9f}, {1, "Sun", 0.8f}, {2, "Sun", 0.85f}, {3, "Sun", 0.95f}});
  ASSERT_TRUE(labelGroupsFromSource((dir / "labelled.tdb").c_str(), (dir / "groups.tdb").c_str(),
                                    (dir / "results").c_str()));
  // The mean against an empty outside (0) is large: the class is named.
  EXPECT_EQ(labelById(test::readLabels(dir / "labelled.tdb")).at(2), "Z_0001-Sun");
}

TEST(ExpandResultsByTaxonomyTest, ParentsGetTheUnionOfTheirChildren) {
  ScratchFolder dir;
  const std::string t = dir / "threshold";
  test::writeLabels(t + "/Dogs.tdb", {{1, "Dogs", 0.9f}, {2, "Dogs", 0.4f}, {5, "Dogs", 0.05f}});
  test::writeLabels(t + "/Cats.tdb", {{2, "Cats", 0.7f}, {3, "Cats", 0.6f}});
  TaxonomyTable taxonomy(6);
  const char* rows[] = {"Animals", "Animals/Dogs", "Animals/Cats", "Unfiled/Misc", "Places (facet)", "Plants"};
  for (int i = 0; i < 6; ++i) {
    taxonomy.tupleAt(i)->id = i;
    taxonomy.tupleAt(i)->setName(rows[i]);
  }
  int percent = 0;
  const LabelTable all = expandResultsByTaxonomy(t.c_str(), &percent, taxonomy, t.c_str(), 0.1f);
  EXPECT_EQ(all.length(), 3);
  const LabelTable animals = test::readLabels(t + "/Animals.tdb");
  ASSERT_EQ(animals.length(), 3);
  // Each item once with its best score, best first, under the parent's name.
  EXPECT_EQ(animals.idAt(0), 1);
  EXPECT_FLOAT_EQ(animals.tupleAt(0)->score, 0.9f);
  EXPECT_EQ(animals.idAt(1), 2);
  EXPECT_FLOAT_EQ(animals.tupleAt(1)->score, 0.7f);
  EXPECT_EQ(animals.idAt(2), 3);
  for (int i = 0; i < 3; ++i) EXPECT_STREQ(animals.tupleAt(i)->label(), "Animals");
  // Categories with a table of their own, Unfiled, facets and categories
  // without results get nothing.
  EXPECT_FALSE(fs::exists(t + "/Misc.tdb"));
  EXPECT_FALSE(fs::exists(t + "/Places (facet).tdb"));
  EXPECT_FALSE(fs::exists(t + "/Plants.tdb"));
  EXPECT_EQ(test::readLabels(t + "/Dogs.tdb").length(), 3);
  EXPECT_GE(percent, 0);
}

TEST(ExpandResultsByTaxonomyTest, ChildTablesAreFoundByTheirFileSafeNames) {
  ScratchFolder dir;
  const std::string t = dir / "threshold";
  // The model's label "Cars/Trucks" was written as Cars_Trucks.tdb.
  test::writeLabels(t + "/Cars_Trucks.tdb", {{4, "Cars/Trucks", 0.8f}});
  TaxonomyTable taxonomy(2);
  taxonomy.tupleAt(0)->setName("Vehicles");
  taxonomy.tupleAt(1)->setName("Vehicles/Cars_Trucks");
  expandResultsByTaxonomy(t.c_str(), nullptr, taxonomy, t.c_str(), 0.0f);
  const LabelTable vehicles = test::readLabels(t + "/Vehicles.tdb");
  ASSERT_EQ(vehicles.length(), 1);
  EXPECT_STREQ(vehicles.tupleAt(0)->label(), "Vehicles");
}

TEST(TaxonomyToLabelTableTest, ValuesBecomeScores) {
  TaxonomyTable taxonomy(3);
  const char* values[] = {"12", "abc", "-1"};
  for (int i = 0; i < 3; ++i) {
    taxonomy.tupleAt(i)->id = 10 + i;
    taxonomy.tupleAt(i)->setName(("CHG_000" + std::to_string(i + 1)).c_str());
    taxonomy.tupleAt(i)->setCountText(values[i]);
  }
  const LabelTable out = taxonomyToLabelTable(taxonomy);
  ASSERT_EQ(out.length(), 3);
  EXPECT_EQ(out.idAt(0), 10);
  EXPECT_STREQ(out.tupleAt(0)->label(), "CHG_0001");
  EXPECT_FLOAT_EQ(out.tupleAt(0)->score, 12.0f);
  EXPECT_FLOAT_EQ(out.tupleAt(1)->score, 0.0f);
  EXPECT_FLOAT_EQ(out.tupleAt(2)->score, -1.0f);
}

}  // namespace
}  // namespace orlix

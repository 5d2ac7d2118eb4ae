/*
 * Checks how the classifying, clustering and near-duplicate stages are set up before a run: which
 * models or configuration rows stay, which descriptors get marked, and when a stage switches
 * itself off. A test writes model files or a configuration table into a scratch folder, sets the
 * selection in the parameters and calls the fixture, which runs the set-up from inside that folder
 * and returns its log. The outcome is then read from the table in the catalog schema, the stage's
 * descriptor set and the switches in the parameters. The set-up changes those parameters, so a
 * second call on one fixture starts from what the first left.
 */
#include "pipeline/stage_configurations.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "pipeline/feature_stage.h"
#include "stage_fixtures.h"
#include "support/test_support.h"
#include "tables/flex_vector_table.h"

namespace orlix {
namespace {

using test::ScratchFolder;
namespace fs = std::filesystem;

// Names of the marked descriptors, in the order of their slots and not in the order they were
// marked. Expected lists in the tests must follow the slot order.
std::vector<std::string> enabledNames(const DescriptorSet& set) {
  std::vector<std::string> names;
  for (int i = 0; i < 120; ++i) {
    if (set.slot(i).enabled != 0) names.emplace_back(set.slot(i).key.name);
  }
  return names;
}

// Names of the rows of a schema slot's table. The cast gives null for a null pointer or a table of
// another type, and the result is then empty, just as for a table without rows. Tests that need
// the table to exist also ask for its length.
std::vector<std::string> rowNames(const IdTable* table) {
  std::vector<std::string> names;
  const auto* rows = dynamic_cast<const TaxonomyTable*>(table);
  for (int i = 0; rows != nullptr && i < rows->length(); ++i) names.emplace_back(rows->stringAt(i));
  return names;
}

// A working folder with a Classifiers tree and a catalog beside it.
struct ClassifierTree {
  // Declared first, so it is destroyed last: the schema below works on a path inside this folder.
  ScratchFolder dir;
  test::StageState state;
  VOrlixParms parms;
  // Held by pointer because it is made in the constructor's body, once the scratch folder exists
  // and can give the catalog's path.
  std::unique_ptr<CatalogSchema> schema;

  ClassifierTree() {
    schema = std::make_unique<CatalogSchema>((dir / "cat").c_str());
    // The set-up writes its validation tables below the catalog, where the first test reads them,
    // so the folders are made before any call of init.
    schema->makeDirectories();
    parms.classifiers.enabled = 1;
  }
  // Writes one model file below the scratch folder, its label and descriptor taken as given: tests
  // pass an empty label or a descriptor ending in ".bdb" on purpose. ASSERT_TRUE leaves just this
  // method, so a failed write marks the test as failed but does not stop it.
  void model(const std::string& path, const std::string& label, const std::string& descriptor, float validation) {
    test::ModelSpec wanted;
    wanted.label = label;
    wanted.descriptor = descriptor;
    wanted.validation = validation;
    ASSERT_TRUE(test::writeSvmModel(dir / path, wanted));
  }
  // Runs the classifier set-up and returns its log. The models are looked up by names relative to
  // the working directory, such as Classifiers/Faces/faces.bmf, so the scratch folder has to be
  // entered first. The call may set parms.classifiers.enabled to 0, and it stays so for a later
  // call.
  std::string init() {
    test::WorkingDirectory here(dir.path());
    std::ostringstream log;
    initClassifiers(parms, log, *schema);
    return log.str();
  }
};

TEST(ClassifierConfigurationsTest, SelectionKeepsMatchingModelsAndMarksTheirDescriptors) {
  ClassifierTree tree;
  tree.model("Classifiers/Faces/faces.bmf", "Faces", "color_histogram_global", 0.5f);
  tree.model("Classifiers/Sky/sky.bmf", "Sky", "edge_histogram_global.bdb", 0.25f);
  // The selection gives the name without its extension, while the row kept for it below ends in
  // ".bmf".
  tree.parms.classifiers.setNames({"Classifiers/Faces/faces"});
  const std::string log = tree.init();
  EXPECT_EQ(rowNames(tree.schema->slot(kSlotClassifiersCS).table()),
            std::vector<std::string>{"Classifiers/Faces/faces.bmf"})
      << log;
  // The Sky model exists but was not selected, so its descriptor must stay unmarked; otherwise it
  // would be extracted for nothing.
  EXPECT_EQ(enabledNames(classifierDescriptorSet()), std::vector<std::string>{"color_histogram_global"});
  EXPECT_NE(log.find("CHECKING NEEDED DESCRIPTORS FOR (SVMModel) Classifiers/Faces/faces.bmf\n"), std::string::npos)
      << log;
  EXPECT_EQ(classifierModule().configurations.length(), 1);
  EXPECT_EQ(tree.parms.classifiers.enabled, 1);

  // Every model selected: the descriptor with ".bdb" is marked too, and the
  // validation rows hold each model's measures.
  tree.parms.classifiers.setNames({"Classifiers/Faces/faces", "Classifiers/Sky/sky"});
  // The second call replaces the result of the first: the tables read below hold two rows, not the
  // earlier Faces row and two more.
  tree.init();
  EXPECT_EQ(enabledNames(classifierDescriptorSet()),
            (std::vector<std::string>{"color_histogram_global", "edge_histogram_global"}));
  const FlexVectorTable scores((tree.dir / "cat/cgi-bin/db/labeltables/Classifiers/validation_scores.tdb").c_str(), 1,
                               0);
  ASSERT_EQ(scores.length(), 2);
  // ASSERT guards the reads below, which go up to index 17, the last of the 18 values.
  ASSERT_EQ(scores.tupleAt(0)->count, 18);
  // The two models have different validation figures, 0.5 and 0.25, and the checks look at both
  // ends of the row: index 17 for Faces and index 0 for Sky. Swapped rows would fail.
  EXPECT_FLOAT_EQ(scores.tupleAt(0)->values[17], 0.5f);
  EXPECT_FLOAT_EQ(scores.tupleAt(1)->values[0], 0.25f);
  const TaxonomyTable listed((tree.dir / "cat/cgi-bin/db/labeltables/Classifiers/validation_classifiers.tdb").c_str(),
                             1, 0);
  // The scores carry no model name in these checks; row i of this list names the model of row i in
  // the scores, so both must keep the same order.
  EXPECT_EQ(rowNames(&listed), (std::vector<std::string>{"Classifiers/Faces/faces.bmf", "Classifiers/Sky/sky.bmf"}));
}

TEST(ClassifierConfigurationsTest, NothingSelectedOrNothingFoundSwitchesTheStageOff) {
  // With withModels false no Classifiers folder is written at all. The messages tell the two
  // situations apart: models that exist but match no name are "selected" none, a missing folder is
  // "found" none.
  struct Case {
    const char* name;
    bool withModels;
    std::vector<std::string> selection;
    const char* message;
  };
  const Case cases[] = {
      {"no names", true, {}, "Initializing classifiers: Nothing to do (no classifiers selected).\n"},
      {"no match", true, {"cars"}, "Initializing classifiers: Nothing to do (no classifiers selected).\n"},
      {"no folder", false, {"faces"}, "Initializing classifiers: Nothing to do (no classifiers found).\n"},
  };
  for (const Case& c : cases) {
    // A new tree for each case, because the set-up turns the enabled switch off and the next case
    // needs it on.
    ClassifierTree tree;
    if (c.withModels) tree.model("Classifiers/Faces/faces.bmf", "Faces", "color_histogram_global", 0.5f);
    tree.parms.classifiers.setNames(c.selection);
    const std::string log = tree.init();
    EXPECT_NE(log.find(c.message), std::string::npos) << c.name << "\n" << log;
    EXPECT_EQ(tree.parms.classifiers.enabled, 0) << c.name;
    // The length is read through the pointer, so the slot must hold a table, though an empty one,
    // even when the stage is switched off.
    EXPECT_EQ(tree.schema->slot(kSlotClassifiersCS).table()->length(), 0) << c.name;
    EXPECT_TRUE(enabledNames(classifierDescriptorSet()).empty()) << c.name;
  }
}

// Models that do not load, have no label or repeat an earlier label are
// dropped with a line in the log; the others stay.
TEST(ClassifierConfigurationsTest, UnusableModelsAreSkippedAndSaidSo) {
  // One usable model and three that must go: a label that differs from "Cars" in letter case
  // alone, an empty label, and a file that is no model. The last two get the same line in the log.
  ClassifierTree tree;
  tree.model("Classifiers/a/cars.bmf", "Cars", "color_histogram_global", 0.5f);
  tree.model("Classifiers/b/cars_again.bmf", "cars", "edge_histogram_global", 0.5f);
  tree.model("Classifiers/c/nolabel.bmf", "", "tamura_texture_global", 0.5f);
  test::writeFile(tree.dir / "Classifiers/d/broken.bmf", "not a model at all");
  tree.parms.classifiers.setNames(
      {"Classifiers/a/cars", "Classifiers/b/cars_again", "Classifiers/c/nolabel", "Classifiers/d/broken"});
  const std::string log = tree.init();
  EXPECT_EQ(rowNames(tree.schema->slot(kSlotClassifiersCS).table()), std::vector<std::string>{"Classifiers/a/cars.bmf"})
      << log;
  // The line names the file that is dropped and that file's own spelling of the label, "cars"; the
  // earlier model with "Cars" stays.
  EXPECT_NE(log.find("Skipping classifier Classifiers/b/cars_again.bmf: an earlier one has the label cars\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Skipping classifier without a label (it may not load): Classifiers/c/nolabel.bmf\n"),
            std::string::npos);
  EXPECT_NE(log.find("Skipping classifier without a label (it may not load): Classifiers/d/broken.bmf\n"),
            std::string::npos);
  // Dropped models must not mark their descriptors: neither the edge histogram of the repeated
  // label nor the texture of the one without a label appears.
  EXPECT_EQ(enabledNames(classifierDescriptorSet()), std::vector<std::string>{"color_histogram_global"});
  EXPECT_EQ(tree.parms.classifiers.enabled, 1);
}

// The stage's record follows each run: a run without classifiers leaves
// none from an earlier run.
TEST(ClassifierConfigurationsTest, RunWithoutClassifiersHoldsNone) {
  ClassifierTree tree;
  tree.model("Classifiers/Faces/faces.bmf", "Faces", "color_histogram_global", 0.5f);
  tree.parms.classifiers.setNames({"Classifiers/Faces/faces"});
  tree.init();
  EXPECT_EQ(classifierModule().configurations.length(), 1);
  // The switch goes off while the selection and the model file stay, so an empty record below can
  // come from the switch alone.
  tree.parms.classifiers.enabled = 0;
  tree.init();
  EXPECT_EQ(classifierModule().configurations.length(), 0);
}

// The counterpart of ClassifierTree for clusters and near-duplicates. It switches nothing on by
// itself: a test sets the switches it needs and writes ClustersCS.tdb or NearDupsCS.tdb into dir
// before calling.
struct GroupingRun {
  ScratchFolder dir;
  test::StageState state;
  VOrlixParms parms;
  CatalogSchema schema;
  // The schema takes its path from dir in the initializer list, so dir has to stay declared before
  // it.
  GroupingRun() : schema((dir / "cat").c_str()) {}
  std::string clusters() {
    test::WorkingDirectory here(dir.path());
    std::ostringstream log;
    initClusterConfigurations(parms, schema, log);
    return log.str();
  }
  std::string nearDups() {
    test::WorkingDirectory here(dir.path());
    std::ostringstream log;
    initNearDupConfigurations(parms, schema, log);
    return log.str();
  }
};

// A selection names a model or a configuration whole: a name that is the
// start of another (animals beside animalsX) or a folder above models keeps
// only what it names itself. A model is a file, named in its own letter
// case (Animals/animals is not animals/animals); a configuration is named
// as a concept, in any case.
TEST(StageSelectionTest, NamesSelectWholeNamesOnly) {
  // One selection serves both stages: each case mixes names of models and of cluster
  // configurations, and a stage must pass over the names that belong to the other.
  struct Case {
    const char* name;
    std::vector<std::string> selection;
    std::vector<std::string> classifiers;
    std::vector<std::string> clusters;
  };
  const Case cases[] = {
      {"the shorter name", {"Classifiers/Animals/animals", "Color/Global"}, {"Classifiers/Animals/animals.bmf"},
       {"Color/Global"}},
      {"the longer name", {"Classifiers/Animals/animalsX", "Color/Global2"}, {"Classifiers/Animals/animalsX.bmf"},
       {"Color/Global2"}},
      {"a folder", {"Classifiers/Animals", "Color"}, {}, {}},
      {"a part of a name", {"animals", "Global"}, {}, {}},
      {"with the extension", {"Classifiers/Animals/animals.bmf"}, {"Classifiers/Animals/animals.bmf"}, {}},
      {"the folder in other case", {"Classifiers/animals/animals", "color/global"},
       {"Classifiers/animals/animals.bmf"}, {"Color/Global"}},
  };
  for (const Case& c : cases) {
    ClassifierTree tree;
    tree.model("Classifiers/Animals/animals.bmf", "Animals", "color_histogram_global", 0.5f);
    tree.model("Classifiers/Animals/animalsX.bmf", "AnimalsX", "edge_histogram_global", 0.5f);
    // Its path differs from the first model's in the case of one folder letter, so the test needs
    // a file system that tells the two apart. The label is a different one, since a repeated label
    // would drop the model before the selection could be judged.
    tree.model("Classifiers/animals/animals.bmf", "Beasts", "color_histogram_global", 0.5f);
    tree.parms.classifiers.setNames(c.selection);
    const std::string log = tree.init();
    EXPECT_EQ(rowNames(tree.schema->slot(kSlotClassifiersCS).table()), c.classifiers) << c.name << "\n" << log;

    GroupingRun run;
    // Each row is an id, a configuration name and a descriptor. Color/Global is the start of
    // Color/Global2, which a match by prefix would confuse.
    test::writeTaxonomy(run.dir / "ClustersCS.tdb", {{0, {"Color/Global", "color_histogram_global"}},
                                                     {1, {"Color/Global2", "edge_histogram_global"}}});
    run.parms.clusters.enabled = 1;
    run.parms.clusters.setNames(c.selection);
    run.clusters();
    EXPECT_EQ(rowNames(run.schema.slot(kSlotClustersCS).table()), c.clusters) << c.name;
  }
}


// All five rows are selected, so each missing one is dropped for another reason: Texture/Global
// has the id -11 of a disabled row, and the two Sneaky rows name unknown descriptors.
// Color_Histogram_Grid shows that descriptor names are matched in their exact letter case, unlike
// the configuration name color/global in the selection.
TEST(ClusterConfigurationsTest, EnabledSelectedRowsOfKnownDescriptors) {
  GroupingRun run;
  test::writeTaxonomy(run.dir / "ClustersCS.tdb", {{0, {"Color/Global", "color_histogram_global"}},
                                                   {1, {"Color/Grid", "color_histogram_global"}},
                                                   {-11, {"Texture/Global", "edge_histogram_global"}},
                                                   {2, {"Sneaky/Up", "../x"}},
                                                   {3, {"Sneaky/Case", "Color_Histogram_Grid"}}});
  run.parms.clusters.enabled = 1;
  run.parms.clusters.setNames({"color/global", "Color/Grid", "Sneaky/Up", "Sneaky/Case", "Texture/Global"});
  const std::string log = run.clusters();
  EXPECT_EQ(rowNames(run.schema.slot(kSlotClustersCS).table()),
            (std::vector<std::string>{"Color/Global", "Color/Grid"}))
      << log;
  // The same descriptor twice is marked once; nothing else is.
  EXPECT_EQ(enabledNames(clusterDescriptorSet()), std::vector<std::string>{"color_histogram_global"});
  EXPECT_NE(log.find("Ignoring configuration with unknown descriptor ../x\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Ignoring configuration with unknown descriptor Color_Histogram_Grid\n"), std::string::npos);
  EXPECT_NE(log.find("CLUSTER SETTING DESCRIPTOR FOR EXTRACTION TO color_histogram_global\n"), std::string::npos);
  EXPECT_EQ(run.parms.clusters.enabled, 1);
}

// A table without rows and a table that is not there give the same message; a table whose single
// row is disabled gives the one about the selection.
TEST(ClusterConfigurationsTest, NothingLeftSwitchesClusteringOffButKeepsLabelling) {
  struct Case {
    const char* name;
    bool file;
    std::vector<std::pair<int, std::pair<std::string, std::string>>> rows;
    const char* message;
  };
  const Case cases[] = {
      {"only disabled", true, {{-11, {"Color/Global", "color_histogram_global"}}},
       "Evaluating clusters: Nothing to do (no cluster configurations selected).\n"},
      {"empty table", true, {}, "Evaluating clusters: Nothing to do (no cluster configuration found).\n"},
      {"no file", false, {}, "Evaluating clusters: Nothing to do (no cluster configuration found).\n"},
  };
  for (const Case& c : cases) {
    GroupingRun run;
    if (c.file) test::writeTaxonomy(run.dir / "ClustersCS.tdb", c.rows);
    run.parms.clusters.enabled = 1;
    run.parms.clusters.setNames({"Color/Global"});
    // Set to 1 so that the check below can tell that switching clustering off leaves labelling as
    // it was.
    run.parms.labelClusters = 1;
    const std::string log = run.clusters();
    EXPECT_NE(log.find(c.message), std::string::npos) << c.name << "\n" << log;
    EXPECT_EQ(run.parms.clusters.enabled, 0) << c.name;
    EXPECT_EQ(run.parms.labelClusters, 1) << c.name;
    EXPECT_EQ(run.schema.slot(kSlotClustersCS).table()->length(), 0) << c.name;
  }
}

// Labelling alone still reads the configurations and marks their
// descriptors, so that they are extracted.
TEST(ClusterConfigurationsTest, LabellingAloneMarksTheDescriptors) {
  GroupingRun run;
  test::writeTaxonomy(run.dir / "ClustersCS.tdb", {{0, {"Texture/Global", "edge_histogram_global"}}});
  // Clustering is off from the start here, so the descriptor marked below is due to labelClusters
  // alone.
  run.parms.clusters.enabled = 0;
  run.parms.clusters.setNames({"Texture/Global"});
  run.parms.labelClusters = 1;
  run.clusters();
  EXPECT_EQ(enabledNames(clusterDescriptorSet()), std::vector<std::string>{"edge_histogram_global"});
  // With both switches off the set-up ends with the message that clustering is off.
  run.parms.labelClusters = 0;
  const std::string off = run.clusters();
  EXPECT_NE(off.find("Evaluating clusters: Nothing to do (clustering is off).\n"), std::string::npos) << off;
}

// Near-duplicate rows take no selection, and here the id -11 does not remove a row as it does for
// clusters. The expected rows stand in the order of their names, although Thumbnail was written
// first.
TEST(NearDupConfigurationsTest, EveryRowStaysWithoutSelection) {
  GroupingRun run;
  test::writeTaxonomy(run.dir / "NearDupsCS.tdb", {{-11, {"Thumbnail", "thumbnail_vector_global"}},
                                                   {0, {"Moments", "color_moments_global"}}});
  EXPECT_EQ(run.nearDups().find("Nothing to do"), std::string::npos);
  EXPECT_EQ(rowNames(run.schema.slot(kSlotNeardupCS).table()), (std::vector<std::string>{"Moments", "Thumbnail"}));
  EXPECT_EQ(enabledNames(nearDupDescriptorSet()),
            (std::vector<std::string>{"color_moments_global", "thumbnail_vector_global"}));
  // The test never sets this switch: it is on by default and has to survive the set-up.
  EXPECT_EQ(run.parms.identifyNearDups, 1);
}

// The descriptor name must match as a whole: a known name with a path in front of it counts as
// unknown, which leaves the table without a usable row.
TEST(NearDupConfigurationsTest, NoUsableRowClearsBothSwitches) {
  GroupingRun run;
  test::writeTaxonomy(run.dir / "NearDupsCS.tdb", {{0, {"Up", "../thumbnail_vector_global"}}});
  const std::string log = run.nearDups();
  EXPECT_NE(log.find("Evaluating near duplicates: Nothing to do (no near duplicates configurations selected).\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(run.parms.identifyNearDups, 0);
  EXPECT_EQ(run.parms.labelNearDups, 0);
  // The second call finds the switch already cleared by the first, so it reports the detection as
  // off and not an empty selection.
  const std::string off = run.nearDups();
  EXPECT_NE(off.find("Evaluating near duplicates: Nothing to do (near duplication detection is off).\n"),
            std::string::npos);
}

// The shipped configurations: the clusters on two global descriptors, the
// near-duplicates on the thumbnail.
TEST(ShippedConfigurationsTest, ResourceTablesSelectSensibleDescriptors) {
  const TaxonomyTable clusters(ORLIX_SOURCE_DIR "/resources/ClustersCS.tdb", 1, 3);
  // removeDisabled changes the table it is given, so it works on a copy of the constant one.
  TaxonomyTable enabled(clusters);
  TaxonomyTable::removeDisabled(enabled);
  ASSERT_EQ(enabled.length(), 2);
  EXPECT_STREQ(enabled.tupleAt(0)->value, "color_histogram_global");
  EXPECT_STREQ(enabled.tupleAt(1)->value, "edge_histogram_global");
  const TaxonomyTable nearDups(ORLIX_SOURCE_DIR "/resources/NearDupsCS.tdb", 1, 3);
  // Counted without removing disabled rows, since the near-duplicate set-up keeps those too: a
  // second row in the shipped table would take part whatever its id.
  ASSERT_EQ(nearDups.length(), 1);
  EXPECT_STREQ(nearDups.tupleAt(0)->value, "thumbnail_vector_global");
}

}  // namespace
}  // namespace orlix

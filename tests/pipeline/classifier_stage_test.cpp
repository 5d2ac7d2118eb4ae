#include "pipeline/classifier_stage.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/models/feature_normalization.h"
#include "pipeline/web_instance.h"
#include "stage_fixtures.h"
#include "support/test_support.h"
#include "tables/file_utils.h"
#include "tables/index_table.h"

namespace orlix {
namespace {

using test::Entry;
using test::Row;
using test::ScratchFolder;
namespace fs = std::filesystem;

std::map<int, float> scoreById(const LabelTable& table) {
  std::map<int, float> out;
  for (int i = 0; i < table.length(); ++i) out[table.idAt(i)] = table.tupleAt(i)->score;
  return out;
}

// A working folder (with the Classifiers tree) and a catalog whose
// database folder holds the feature tables.
struct ClassifierCatalog {
  ScratchFolder dir;
  test::StageState state;
  VOrlixParms parms;
  std::unique_ptr<CatalogSchema> schema;
  std::string db;
  std::string results;

  ClassifierCatalog() {
    schema = std::make_unique<CatalogSchema>((dir / "cat").c_str());
    schema->makeDirectories();
    db = dir / "cat/cgi-bin/db/";
    results = dir / "cat/cgi-bin/db/labeltables/Classifiers/";
    parms.classifiers.enabled = 1;
    parms.showPreviews = 0;
  }
  // initClassifiers for the selection, then the stage and the taxonomy.
  std::string run(const std::vector<std::string>& selection, int threads) {
    test::WorkingDirectory here(dir.path());
    std::ostringstream log;
    parms.classifiers.setNames(selection);
    parms.options.numThreads = threads;
    initClassifiers(parms, log, *schema);
    runClassifierStage(parms, log, *schema);
    buildClassifierTaxonomy(parms, *schema, log);
    return log.str();
  }
};

// Ten items: x0 rises from 0 to 0.9, x1 falls from 1 to 0.1.
std::vector<Row> risingAndFalling() {
  std::vector<Row> rows;
  for (int i = 0; i < 10; ++i) rows.push_back({i, {0.1f * static_cast<float>(i), 1.0f - 0.1f * static_cast<float>(i)}});
  return rows;
}

// decision = x<dimension> - 0.5
std::string machineOn(int dimension) {
  return "svm_type c_svc\nkernel_type linear\nnr_class 2\ntotal_sv 1\nrho 0.5\nlabel 1 -1\nnr_sv 1 0\nSV\n1 " +
         std::to_string(dimension) + ":1\n";
}

// The Animals category's two models: Dogs on the rising dimension, Cats on
// the falling one.
test::ModelSpec dogsModel() {
  test::ModelSpec dogs;
  dogs.label = "Dogs";
  dogs.machine = machineOn(0);
  return dogs;
}

test::ModelSpec catsModel() {
  test::ModelSpec cats = dogsModel();
  cats.label = "Cats";
  cats.machine = machineOn(1);
  return cats;
}

TEST(ClassifierStageTest, ModelsScoreTheCatalogAndFileTheirResults) {
  ClassifierCatalog cat;
  test::writeFeatureTable(cat.db + "color_histogram_global.bdb", risingAndFalling());
  const test::ModelSpec dogs = dogsModel();
  ASSERT_TRUE(test::writeSvmModel(cat.dir / "Classifiers/Animals/dogs.bmf", dogs));
  ASSERT_TRUE(test::writeSvmModel(cat.dir / "Classifiers/Animals/cats.bmf", catsModel()));
  // A model of a descriptor the run has no table of.
  test::ModelSpec trees = dogs;
  trees.label = "Trees";
  trees.descriptor = "tamura_texture_global";
  ASSERT_TRUE(test::writeSvmModel(cat.dir / "Classifiers/Plants/trees.bmf", trees));
  test::writeTaxonomy(cat.dir / "Classifiers/taxonomy.tdb",
                      {{0, {"Animals", "0"}}, {1, {"Animals/Dogs", "0"}}, {2, {"Animals/Cats", "0"}},
                       {3, {"Plants/Trees", "0"}}});

  const std::string log = cat.run({"Classifiers/Animals/dogs", "Classifiers/Animals/cats", "Classifiers/Plants/trees"}, 2);
  EXPECT_NE(log.find("Evaluating 3 classifiers ...\n"), std::string::npos) << log;
  EXPECT_NE(log.find("CANNOT READ " + cat.db + "tamura_texture_global.bdb"), std::string::npos) << log;
  EXPECT_NE(log.find("Done. Evaluated 3 classifiers.\n"), std::string::npos);
  EXPECT_EQ(log.find("SKIPPED"), std::string::npos);

  // Every item in the all table; above the threshold (0; 0.5 - 0.5 = 0 is
  // not above it) in the threshold table, best first.
  const LabelTable all = test::readLabels(cat.results + "all/Dogs.tdb");
  ASSERT_EQ(all.length(), 10);
  EXPECT_NEAR(scoreById(all).at(9), 0.4f, 1e-6);
  EXPECT_NEAR(scoreById(all).at(0), -0.5f, 1e-6);
  const LabelTable dogsAbove = test::readLabels(cat.results + "threshold/Dogs.tdb");
  ASSERT_EQ(dogsAbove.length(), 4);
  EXPECT_EQ(dogsAbove.idAt(0), 9);
  EXPECT_EQ(scoreById(dogsAbove).count(5), 0u);
  // The index of the thresholded entries, although it lies beside the all table.
  EXPECT_EQ(IndexTable((cat.results + "all/Dogs-index.tdb").c_str(), 1, 0).length(), dogsAbove.length());
  EXPECT_EQ(test::readLabels(cat.results + "threshold/Cats.tdb").length(), 5);

  // The parent category: the union of its children's items.
  const LabelTable animals = test::readLabels(cat.results + "threshold/Animals.tdb");
  EXPECT_EQ(animals.length(), 9);
  const LabelTable* master = cat.schema->slot(kSlotClassifiers).tableAs<LabelTable>();
  ASSERT_NE(master, nullptr);
  EXPECT_EQ(master->length(), 4 + 5 + 9);
  const LabelTable* hist = cat.schema->slot(kSlotClassifiersHist).tableAs<LabelTable>();
  ASSERT_NE(hist, nullptr);
  std::map<std::string, float> counts;
  for (int i = 0; i < hist->length(); ++i) counts[hist->tupleAt(i)->label()] = hist->tupleAt(i)->score;
  EXPECT_EQ(counts, (std::map<std::string, float>{{"Animals", 9.0f}, {"Cats", 5.0f}, {"Dogs", 4.0f}}));

  // The catalog's taxonomy: categories with results, their count and best item.
  const TaxonomyTable taxonomy((cat.results + "taxonomy.tdb").c_str(), 1, 0);
  ASSERT_EQ(taxonomy.length(), 3);
  std::map<std::string, std::pair<int, std::string>> rows;
  for (int i = 0; i < 3; ++i) rows[taxonomy.stringAt(i)] = {taxonomy.idAt(i), taxonomy.tupleAt(i)->value};
  EXPECT_EQ(rows.at("Animals/Dogs"), std::make_pair(9, std::string("4")));
  EXPECT_EQ(rows.at("Animals/Cats"), std::make_pair(0, std::string("5")));
  EXPECT_EQ(rows.at("Animals").second, "9");

  // The engine has classifiers: RELATED stays on.
  ASSERT_TRUE(static_cast<bool>(classifierStageCount()));
  EXPECT_EQ(classifierStageCount()(), 3);
}

// A second run over the same catalog (re-processing) files this run's
// results only: a deselected classifier leaves no table, and the parent
// category and the catalog's taxonomy are derived again from the new
// results, here with a higher threshold.
TEST(ClassifierStageTest, RerunReplacesEveryResultOfTheEarlierRun) {
  ClassifierCatalog cat;
  test::writeFeatureTable(cat.db + "color_histogram_global.bdb", risingAndFalling());
  const test::ModelSpec dogs = dogsModel();
  ASSERT_TRUE(test::writeSvmModel(cat.dir / "Classifiers/Animals/dogs.bmf", dogs));
  ASSERT_TRUE(test::writeSvmModel(cat.dir / "Classifiers/Animals/cats.bmf", catsModel()));
  test::writeTaxonomy(cat.dir / "Classifiers/taxonomy.tdb",
                      {{0, {"Animals", "0"}}, {1, {"Animals/Dogs", "0"}}, {2, {"Animals/Cats", "0"}}});
  cat.run({"Classifiers/Animals/dogs", "Classifiers/Animals/cats"}, 1);
  ASSERT_EQ(test::readLabels(cat.results + "threshold/Animals.tdb").length(), 9);
  ASSERT_TRUE(fs::exists(cat.results + "threshold/Cats.tdb"));

  cat.parms.classifiers.param = 0.35f;  // Dogs: only x0 = 0.9 scores above (0.4)
  const std::string log = cat.run({"Classifiers/Animals/dogs"}, 1);
  EXPECT_NE(log.find("Evaluating 1 classifiers ...\n"), std::string::npos) << log;
  for (const char* gone : {"threshold/Cats.tdb", "all/Cats.tdb", "all/Cats-index.tdb"}) {
    EXPECT_FALSE(fs::exists(cat.results + gone)) << gone;
  }
  EXPECT_EQ(test::readLabels(cat.results + "threshold/Dogs.tdb").length(), 1);
  const LabelTable animals = test::readLabels(cat.results + "threshold/Animals.tdb");
  ASSERT_EQ(animals.length(), 1);
  EXPECT_EQ(animals.idAt(0), 9);
  const TaxonomyTable taxonomy((cat.results + "taxonomy.tdb").c_str(), 1, 0);
  std::map<std::string, std::string> rows;
  for (int i = 0; i < taxonomy.length(); ++i) rows[taxonomy.stringAt(i)] = taxonomy.tupleAt(i)->value;
  EXPECT_EQ(rows, (std::map<std::string, std::string>{{"Animals", "1"}, {"Animals/Dogs", "1"}}));
  const LabelTable* hist = cat.schema->slot(kSlotClassifiersHist).tableAs<LabelTable>();
  ASSERT_NE(hist, nullptr);
  EXPECT_EQ(hist->findString("Cats", false, false), -1);
  // The validation tables of the run's initialisation stay.
  EXPECT_TRUE(fs::exists(cat.results + "validation_scores.tdb"));
}

// A stop that reaches a model while it scores the catalog ends it between
// items; a model that scored part of the catalog files nothing (its tables
// would pass for the whole catalog) and is not counted.
TEST(ClassifierStageTest, StopDuringAModelFilesNothingForIt) {
  ClassifierCatalog cat;
  test::writeFeatureTable(cat.db + "color_histogram_global.bdb", risingAndFalling());
  const std::string model = cat.dir / "Classifiers/Animals/dogs.bmf";
  ASSERT_TRUE(test::writeSvmModel(model, dogsModel()));
  cat.parms.cancel.store(1);
  makeDirectories((cat.results + "all/").c_str());
  makeDirectories((cat.results + "threshold/").c_str());
  LabelTable result;
  std::ostringstream log;
  EXPECT_EQ(evaluateClassifier(classifierModule(), cat.parms, *cat.schema, model.c_str(), result, log, true), 0);
  EXPECT_NE(log.str().find("Stopped while evaluating Dogs; its results are not saved"), std::string::npos)
      << log.str();
  EXPECT_EQ(result.length(), 0);
  EXPECT_FALSE(fs::exists(cat.results + "all/Dogs.tdb"));
  EXPECT_FALSE(fs::exists(cat.results + "threshold/Dogs.tdb"));

  cat.parms.cancel.store(0);
  EXPECT_EQ(evaluateClassifier(classifierModule(), cat.parms, *cat.schema, model.c_str(), result, log, true), 1);
  EXPECT_EQ(test::readLabels(cat.results + "all/Dogs.tdb").length(), 10);
}

// The stage with nothing selected logs so and switches itself off.
TEST(ClassifierStageTest, EmptyConfigurationsDoNothing) {
  ClassifierCatalog cat;
  std::ostringstream log;
  cat.schema->slot(kSlotClassifiersCS).setTable(std::make_unique<TaxonomyTable>());
  runClassifierStage(cat.parms, log, *cat.schema);
  EXPECT_NE(log.str().find("Applying classifiers: Nothing to do.\n"), std::string::npos);
  EXPECT_NE(log.str().find("Done. Evaluated 0 classifiers.\n"), std::string::npos);
  EXPECT_EQ(cat.parms.classifiers.enabled, 0);
  EXPECT_EQ(buildClassifierTaxonomy(cat.parms, *cat.schema, log), 0);
}

TEST(ClassifierStageTest, MasterTableKeepsTheBestHundredThousand) {
  CatalogSchema schema;
  schema.slot(kSlotClassifiers).setTable(std::make_unique<LabelTable>());
  schema.slot(kSlotClassifiersHist).setTable(std::make_unique<LabelTable>());
  std::ostringstream log;
  for (int m = 0; m < 60; ++m) {
    LabelTable result(2000);
    for (int i = 0; i < 2000; ++i) result.setEntry(i, i, ("M" + std::to_string(m)).c_str(), 1.0f + m * 2000 + i);
    appendToMasterTable(classifierModule(), log, result, schema);
  }
  const LabelTable& master = *schema.slot(kSlotClassifiers).tableAs<LabelTable>();
  ASSERT_EQ(master.length(), kMaxMasterEntries);
  // The lowest kept score is the 100000th highest of 1 .. 120000.
  float lowest = master.tupleAt(0)->score;
  for (int i = 1; i < master.length(); ++i) lowest = std::min(lowest, master.tupleAt(i)->score);
  EXPECT_FLOAT_EQ(lowest, 20001.0f);
  EXPECT_EQ(schema.slot(kSlotClassifiersHist).table()->length(), 60);
}

// The stage's scores are those of libsvm on the same rows after the model's
// normalisation, less its threshold, times its score factors.
TEST(ClassifierStageTest, ScoresAgreeWithLibsvm) {
  if (access(test::kPython, X_OK) != 0 || access("/usr/bin/svm-train", X_OK) != 0) {
    GTEST_SKIP() << "python3 or libsvm-tools missing (scripts/setup installs them)";
  }
  std::mt19937 random(7);
  std::normal_distribution<float> noise(0.0f, 1.0f);
  const int d = 6;
  for (int kernel = 0; kernel <= 2; ++kernel) {
    SCOPED_TRACE(kernel);
    ClassifierCatalog cat;
    // Training rows of two classes apart on the first dimensions.
    FlexVectorTable train(40, 1, d);
    std::ofstream trainValues(cat.dir / "train.txt");
    for (int i = 0; i < 40; ++i) {
      const float shift = i % 2 == 0 ? 2.0f : -2.0f;
      for (int k = 0; k < d; ++k) {
        train.tupleAt(i)->values[k] = 10.0f + (k < 3 ? shift : 0.0f) + noise(random);
        trainValues << train.tupleAt(i)->values[k] << (k + 1 < d ? " " : "\n");
      }
    }
    trainValues.close();
    FeatureNormalization normalization;
    ASSERT_EQ(normalization.learn(4, train), 40);
    FlexVectorTable scaled(train);
    normalization.applyToTable(scaled);
    std::ofstream problem(cat.dir / "problem.txt");
    for (int i = 0; i < 40; ++i) {
      problem << (i % 2 == 0 ? "1" : "-1");
      for (int k = 0; k < d; ++k) problem << " " << k << ":" << scaled.tupleAt(i)->values[k];
      problem << "\n";
    }
    problem.close();
    ASSERT_EQ(test::runPeer({"/usr/bin/svm-train", "-q", "-t", std::to_string(kernel), cat.dir / "problem.txt",
                             cat.dir / "machine.txt"}),
              0);
    test::ModelSpec wanted;
    wanted.label = "Outdoor";
    wanted.machine = test::readFile(cat.dir / "machine.txt");
    wanted.threshold = 0.125f;
    wanted.scales[0] = 2.0f;
    wanted.scales[1] = 0.5f;
    wanted.normalization = &normalization;
    ASSERT_TRUE(test::writeSvmModel(cat.dir / "Classifiers/outdoor.bmf", wanted));

    // The catalog's rows: new vectors from both classes, ids from 100.
    std::vector<Row> rows;
    std::ofstream rowText(cat.dir / "rows.txt");
    for (int i = 0; i < 30; ++i) {
      Row row{100 + i, {}};
      rowText << row.id;
      for (int k = 0; k < d; ++k) {
        row.values.push_back(10.0f + (k < 3 ? (i % 3 - 1) * 2.0f : 0.0f) + noise(random));
        rowText << " " << row.values.back();
      }
      rowText << "\n";
      rows.push_back(row);
    }
    rowText.close();
    test::writeFeatureTable(cat.db + "color_histogram_global.bdb", rows);
    cat.parms.classifiers.param = -1000.0f;
    cat.run({"Classifiers/outdoor"}, 1);

    ASSERT_EQ(test::runPeer({test::kPython, ORLIX_SOURCE_DIR "/tests/pipeline/classifier_scores_check.py",
                             cat.dir / "machine.txt", cat.dir / "train.txt", cat.dir / "rows.txt", "0.125", "2",
                             "0.5", cat.dir / "peer.txt"}),
              0);
    const std::map<int, float> ours = scoreById(test::readLabels(cat.results + "all/Outdoor.tdb"));
    ASSERT_EQ(ours.size(), rows.size());
    std::ifstream peer(cat.dir / "peer.txt");
    int id = 0;
    double score = 0;
    int compared = 0;
    bool positive = false;
    bool negative = false;
    while (peer >> id >> score) {
      ASSERT_EQ(ours.count(id), 1u) << id;
      // The rows and the machine pass through text with 6 digits.
      EXPECT_NEAR(ours.at(id), score, 1e-4 + 1e-4 * std::fabs(score)) << id;
      positive = positive || score > 0;
      negative = negative || score < 0;
      ++compared;
    }
    EXPECT_EQ(compared, 30);
    EXPECT_TRUE(positive && negative);
  }
}

// STEP 3b: the run's results are merged into the main catalog's files, and
// the run's master table is rebuilt from the merged threshold tables.
TEST(ClassifierStageTest, AppendMergesIntoTheMainCatalog) {
  ScratchFolder dir;
  test::StageState state;
  CatalogSchema main((dir / "cat").c_str());
  CatalogSchema run((dir / "cat").c_str());
  run.setLayout((dir / "cat").c_str(), "cgi-bin/db/Mon-Dec-14-10-00-00-2026/");
  main.makeDirectories();
  run.makeDirectories();
  test::writeLabels(classifierFolder(main) + "/threshold/Dogs.tdb", {{1, "Dogs", 0.9f}});
  test::writeLabels(classifierFolder(main) + "/all/Dogs.tdb", {{1, "Dogs", 0.9f}, {2, "Dogs", -0.5f}});
  test::writeLabels(classifierFolder(run) + "/threshold/Dogs.tdb", {{7, "Dogs", 0.95f}});
  test::writeLabels(classifierFolder(run) + "/all/Dogs.tdb", {{7, "Dogs", 0.95f}});
  test::writeLabels(classifierFolder(run) + "/threshold/Cats.tdb", {{8, "Cats", 0.5f}});
  VOrlixParms parms;
  std::ostringstream log;
  testing::internal::CaptureStdout();
  appendClassifierResults(log, main, parms, run);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(test::readLabels(classifierFolder(main) + "/threshold/Dogs.tdb").length(), 2);
  EXPECT_EQ(test::readLabels(classifierFolder(main) + "/all/Dogs.tdb").length(), 3);
  EXPECT_EQ(test::readLabels(classifierFolder(main) + "/threshold/Cats.tdb").length(), 1);
  const LabelTable* master = run.slot(kSlotClassifiers).tableAs<LabelTable>();
  ASSERT_NE(master, nullptr);
  EXPECT_EQ(master->length(), 3);
  EXPECT_EQ(run.slot(kSlotClassifiersHist).table()->length(), 2);
}

}  // namespace
}  // namespace orlix

// The concept classifiers the resource folder ships (resources/Classifiers):
// they load the way the classifier stage loads them, need only descriptors
// the shipped feature selection computes, and a collection with them
// selected files concept labels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>

#include "analysis/models/evaluation_score.h"
#include "analysis/models/model_mgr.h"
#include "catalog_fixtures.h"
#include "pipeline/orlix_collect.h"
#include "stage_fixtures.h"
#include "support/test_support.h"
#include "tables/taxonomy_table.h"

namespace orlix {
namespace {

using test::ScratchFolder;
namespace fs = std::filesystem;

const fs::path kResources = ORLIX_SOURCE_DIR "/resources";
const std::set<std::string> kConcepts = {"Animals", "Food", "Photographs", "Plants", "Vehicles"};

// The descriptors the shipped FeatureCS.tdb selects (rows not marked -11).
std::set<std::string> selectedDescriptors() {
  const TaxonomyTable features((kResources / "FeatureCS.tdb").c_str(), 1, 0);
  std::set<std::string> names;
  for (int i = 0; i < features.length(); ++i) {
    if (features.tupleAt(i)->id != -11) names.insert(features.tupleAt(i)->value);
  }
  return names;
}

std::string lastComponent(const std::string& path) { return path.substr(path.rfind('/') + 1); }

TEST(ShippedClassifiers, LoadAtTheClassifyingLevelWithSelectedDescriptorsAndTheirTaxonomy) {
  test::StageState state;
  test::WorkingDirectory here(kResources.string());
  ASSERT_EQ(reloadClassifierTaxonomy(), static_cast<int>(kConcepts.size()));
  const TaxonomyTable& rows = classifierModule().configurations;
  const std::set<std::string> computed = selectedDescriptors();
  std::set<std::string> labels;
  uintmax_t bytes = 0;
  for (int i = 0; i < rows.length(); ++i) {
    const std::string path = rows.tupleAt(i)->name();
    SCOPED_TRACE(path);
    bytes += fs::file_size(path);
    ModelMgr model(path.c_str(), 3);
    ASSERT_EQ(model.isTrained(), 1);
    ASSERT_GE(model.labels().length(), 1);
    labels.insert(model.labels().tupleAt(0)->label());
    EXPECT_EQ(computed.count(model.descriptorName()), 1u) << model.descriptorName();
    // The stored validation score is the cross-validated one, well above a
    // ranking by chance (at most a fifth of the pictures are positives).
    EXPECT_GT(model.score()[EvaluationScore::AVERAGE_PRECISION], 0.3f);
  }
  EXPECT_EQ(labels, kConcepts);
  EXPECT_LT(bytes, 3u << 20);

  // Each concept sits in the category taxonomy, below a parent.
  const TaxonomyTable taxonomy("Classifiers/taxonomy.tdb", 1, 0);
  std::set<std::string> listed;
  for (int i = 0; i < taxonomy.length(); ++i) {
    const std::string name = taxonomy.tupleAt(i)->name();
    if (kConcepts.count(lastComponent(name)) != 0) {
      EXPECT_NE(name.find('/'), std::string::npos) << name;
      listed.insert(lastComponent(name));
    }
  }
  EXPECT_EQ(listed, kConcepts);
}

// A binary PPM of noisy colour bands.
void writePicture(const fs::path& path, int seed) {
  std::mt19937 random(static_cast<unsigned>(seed));
  const int w = 160, h = 120;
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << w << " " << h << "\n255\n";
  const int base[3] = {static_cast<int>(random() % 200), static_cast<int>(random() % 200),
                       static_cast<int>(random() % 200)};
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      for (int c = 0; c < 3; ++c) {
        const int band = ((x / 20 + y / 15 + c) % 3) * 25;
        out.put(static_cast<char>(std::min(255, base[c] + band + static_cast<int>(random() % 30))));
      }
    }
  }
}

TEST(ShippedClassifiers, CollectionWithThemSelectedWritesConceptLabels) {
  test::StageState state;
  ScratchFolder dir;
  fs::create_directories(dir / "pics");
  fs::create_directories(dir / "work");
  for (int i = 0; i < 6; ++i) writePicture(dir / ("pics/p" + std::to_string(i) + ".ppm"), i + 1);
  fs::copy(kResources / "Classifiers", dir / "work/Classifiers", fs::copy_options::recursive);
  test::Extensions extensions({"ppm"});
  VOrlixParms parms;
  test::prepareParms(parms, dir / "pics", dir / "cat", extensions);
  parms.classifiers.enabled = 1;
  // Each model by its whole name, as the dialog names the checked ones.
  std::vector<std::string> every;
  for (const auto& entry : fs::recursive_directory_iterator(kResources / "Classifiers")) {
    if (entry.path().extension() != ".bmf") continue;
    every.push_back((fs::path("Classifiers") / entry.path().lexically_relative(kResources / "Classifiers"))
                        .replace_extension()
                        .string());
  }
  parms.classifiers.setNames(every);
  // Every score passes, so every concept's label reaches the index.
  parms.classifiers.param = -1000.0f;
  parms.options.numThreads = 2;
  test::setText(parms.options.storeLocation, dir / "store");
  {
    test::WorkingDirectory here(dir / "work");
    testing::internal::CaptureStdout();
    EXPECT_EQ(orlix_collect(parms), 6);
    testing::internal::GetCapturedStdout();
  }
  const std::string log = test::readFile(dir / "cat/log.txt");
  EXPECT_EQ(log.find("SKIPPED"), std::string::npos) << log;
  EXPECT_NE(log.find("Done. Evaluated 5 classifiers.\n"), std::string::npos) << log;

  const std::string db = dir / "cat/cgi-bin/db/";
  const LabelTable index = test::readLabels(db + "labels/labellist.tdb");
  std::set<std::string> concepts;
  for (int i = 0; i < index.length(); ++i) {
    const std::string label = index.tupleAt(i)->label();
    if (label.rfind("Classifiers@", 0) == 0) concepts.insert(label.substr(label.find('@') + 1));
  }
  for (const std::string& concept_label : kConcepts) EXPECT_EQ(concepts.count(concept_label), 1u) << concept_label;
  // Each model scored every picture with a finite score.
  for (const std::string& concept_label : kConcepts) {
    const LabelTable all = test::readLabels(db + "labeltables/Classifiers/all/" + concept_label + ".tdb");
    ASSERT_EQ(all.length(), 6) << concept_label;
    for (int i = 0; i < all.length(); ++i) EXPECT_TRUE(std::isfinite(all.tupleAt(i)->score)) << concept_label;
  }
}

}  // namespace
}  // namespace orlix

// The collection's feature stage: which slots the configuration table and
// the other stages select (with the stage's log lines), the shipped
// configuration table, and whole collections with features: one feature
// table row per item at the position of its id (read by Python), the
// feature list, a second run that reads every descriptor from the store,
// and a store that cannot be written or whose folder is too long.
#include "pipeline/feature_stage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "catalog_fixtures.h"
#include "image/gray_image.h"
#include "pipeline/file_extraction.h"
#include "pipeline/orlix_collect.h"
#include "tables/feature_key.h"
#include "tables/taxonomy_table.h"

namespace orlix {
namespace {

using test::ScratchFolder;
namespace fs = std::filesystem;

// Writes a configuration table: the selected names, then the others (id -11).
void writeConfigurations(const std::string& path, const std::vector<std::string>& selected,
                         const std::vector<std::string>& unselected = {}) {
  TaxonomyTable table(static_cast<int>(selected.size() + unselected.size()));
  int i = 0;
  for (const std::string& name : selected) {
    *table.tupleAt(i) = TaxonomyTuple(i, ("Features/" + name).c_str(), name.c_str());
    ++i;
  }
  for (const std::string& name : unselected) {
    *table.tupleAt(i++) = TaxonomyTuple(TaxonomyTable::kDisabledId, ("Features/" + name).c_str(), name.c_str());
  }
  ASSERT_EQ(table.save(path.c_str(), 0), 1);
}

// The stages' sets empty and the stage quiet, as a run without the echo
// switch leaves it, from the test's start (runs of other tests may have
// left them otherwise) to its end.
struct StageSets {
  StageSets() { clear(); }
  ~StageSets() { clear(); }
  static void clear() {
    setFeatureStageVerbose(false);
    clusterDescriptorSet().initKeys();
    classifierDescriptorSet().initKeys();
    nearDupDescriptorSet().initKeys();
    featureExtractionSet().initKeys();
  }
};

std::string initLog(VOrlixParms& parms, CatalogSchema& schema, int newTables) {
  std::ostringstream log;
  initFeatureStage(parms, log, schema, newTables);
  return log.str();
}

TEST(FeatureStageTest, SelectionAndItsLogLines) {
  StageSets sets;
  ScratchFolder dir;
  test::WorkingDirectory here(dir.path());
  CatalogSchema schema((dir / "cat").c_str());
  VOrlixParms parms;

  // Off: only the other stages' slots.
  clusterDescriptorSet().enableByName("edge_histogram_grid");
  EXPECT_EQ(initLog(parms, schema, 0),
            "Feature extraction is off\n"
            "ADDED 1 FEATURES FOR CLUSTERS\nADDED 0 FEATURES FOR CLASSIFIERS\nADDED 0 FEATURES FOR NEAR DUPS\n"
            "SET FEATURES TO:\nedge_histogram_grid;\nREUSING EXISTING FEATURE TABLES\n");

  // On without a configuration table.
  parms.features.enabled = 1;
  clusterDescriptorSet().initKeys();
  EXPECT_EQ(initLog(parms, schema, 0),
            "No user-selectable feature configurations found.\n"
            "ADDED 0 FEATURES FOR CLUSTERS\nADDED 0 FEATURES FOR CLASSIFIERS\nADDED 0 FEATURES FOR NEAR DUPS\n"
            "SET FEATURES TO:\n\nREUSING EXISTING FEATURE TABLES\n");
  EXPECT_EQ(featureExtractionSet().enabledCount(), 0);

  // A slot selected twice and also needed by the classifiers is enabled
  // once and counted by no other stage; an unselected entry, an empty
  // value and a name of no slot enable nothing.
  writeConfigurations("FeatureCS.tdb", {"size_vector_global", "size_vector_global", "", "no_such_slot"},
                      {"color_histogram_grid"});
  classifierDescriptorSet().enableByName("size_vector_global");
  nearDupDescriptorSet().enableByName("color_moments_global");
  EXPECT_EQ(initLog(parms, schema, 1),
            "SETTING DESCRIPTOR FOR EXTRACTION TO size_vector_global\n"
            "SETTING DESCRIPTOR FOR EXTRACTION TO size_vector_global\n"
            "SETTING DESCRIPTOR FOR EXTRACTION TO no_such_slot\n"
            "ADDED 0 FEATURES FOR CLUSTERS\nADDED 0 FEATURES FOR CLASSIFIERS\nADDED 1 FEATURES FOR NEAR DUPS\n"
            "SET FEATURES TO:\ncolor_moments_global;size_vector_global;\nINITALIZING FEATURE TABLES\n");
  // New tables: an open file with an empty table of the slot's dimension.
  CatalogTableSlot& slot = schema.featureSlot(14 * 8);
  ASSERT_NE(slot.file(), nullptr);
  EXPECT_STREQ(slot.table()->typeName(), "FlexVectorTable<4>");
  EXPECT_EQ(schema.featureSlot(0).file(), nullptr);

  // The feature list and the finished tables.
  std::ostringstream log;
  EXPECT_EQ(writeFeatureListFile(schema, 0, log), 0);
  EXPECT_EQ(test::readFile(dir / "cat/cgi-bin/db/featurelist.txt"),
            "# Lists the features for Kodran Web app\n#ID\tBUTTON\tVECTORFILE\t\tTYPE\tDESCRIPTION#\t\tICONS\n"
            "0 1 color_moments_global.bdb color_moments_global color moments global# i5.gif\n"
            "1 1 size_vector_global.bdb size_vector_global size vector global# i5.gif\n\n");
  EXPECT_EQ(slot.file(), nullptr);
  EXPECT_EQ(TableHeader::rowCountOf(dir / "cat/cgi-bin/db/size_vector_global.bdb"), 0);
  EXPECT_EQ(log.str(), "");
}

TEST(FeatureStageTest, FeatureListThatCannotBeWrittenIsLogged) {
  StageSets sets;
  ScratchFolder dir;
  ASSERT_TRUE(test::writeFile(dir / "cat", "a file where the catalog should be"));
  CatalogSchema schema((dir / "cat").c_str());
  std::ostringstream log;
  EXPECT_EQ(writeFeatureListFile(schema, 3, log), 3);
  EXPECT_EQ(log.str(), "Cannot write the feature list " + dir.path() + "/cat/cgi-bin/db/featurelist.txt\n");
}

TEST(FeatureStageTest, ShippedConfigurationsListEverySlotAndSelectGlobalColourAndTexture) {
  StageSets sets;
  TaxonomyTable table(ORLIX_SOURCE_DIR "/resources/FeatureCS.tdb", 1, 0);
  ASSERT_EQ(table.length(), kDescriptorSlotCount);
  DescriptorSet all;
  std::vector<std::string> selected;
  for (int i = 0; i < table.length(); ++i) {
    const TaxonomyTuple* entry = table.tupleAt(i);
    EXPECT_EQ(all.enableByName(entry->value), 1) << entry->value;
    if (entry->id != TaxonomyTable::kDisabledId) selected.push_back(entry->value);
  }
  EXPECT_EQ(all.enabledCount(), kDescriptorSlotCount);
  std::vector<std::string> expected;
  for (int kind = 0; kind < kDescriptorKindCount; ++kind) {
    if (kDescriptorKindGroups[kind] == 1 || kDescriptorKindGroups[kind] == 2) {
      expected.push_back(FeatureKey(kind, 0, kDescriptorKindGroups[kind]).name);
    }
  }
  EXPECT_EQ(selected, expected);
}

// ---- Whole collections ----

// A search folder of pictures of many kinds and sizes, the bad ones among
// them (all black, all white, grey, palette, a thin strip).
int writePictures(const std::string& folder) {
  int n = 0;
  const int sizes[][2] = {{64, 48}, {120, 90}, {30, 200}, {333, 101}};
  for (const auto& s : sizes) {
    test::writePicture(folder + "/p" + std::to_string(n) + ".jpg", s[0], s[1], n);
    ++n;
  }
  test::writePicture(folder + "/palette.gif", 50, 40, 9, kFileTypeGif);
  ++n;
  test::writePicture(folder + "/plain.png", 40, 40, 11, kFileTypePng);
  ++n;
  test::writeFlatPicture(folder + "/black.jpg", 40, 30, 0);
  ++n;
  test::writeFlatPicture(folder + "/white.jpg", 40, 30, 255);
  ++n;
  Image grey(std::make_unique<GrayImage>(48, 36, 90));
  EXPECT_NE(grey.write((folder + "/grey.jpg").c_str(), kFileTypeJpeg, 90, 0), 0);
  ++n;
  test::writePicture(folder + "/strip.jpg", 8, 900, 3);
  ++n;
  return n;
}

const std::vector<std::string> kSelection = {
    "color_histogram_global", "color_moments_grid",   "edge_histogram_layout", "shape_moments_global",
    "thumbnail_vector_global", "image_type_global",   "skin_bitmap_global",    "spatial_skin_center",
    "skin_color_horizontalparts", "size_vector_grid", "wavelet_texture_global"};

struct Collection {
  int catalogued = 0;
  std::string log;
  std::string tables;  // the Python reader's output
  int status = -1;
};

// One collection with features of the search folder into root, the stage
// reading dir/FeatureCS.tdb.
Collection collect(const ScratchFolder& dir, const std::string& root, const std::string& store, int threads) {
  Collection run;
  test::Extensions extensions({"jpg", "gif", "png"});
  VOrlixParms parms;
  test::prepareParms(parms, dir / "pics", root, extensions);
  parms.features.enabled = 1;
  parms.options.skipBlank = 0;
  parms.options.maxAspect = 0;
  parms.options.numThreads = threads;
  test::setText(parms.options.storeLocation, store);
  CatalogSchema schema(root.c_str());
  std::ostringstream log;
  {
    test::WorkingDirectory here(dir.path());
    initFeatureStage(parms, log, schema, 1);
  }
  testing::internal::CaptureStdout();
  run.catalogued = test::collectAndProcess(parms, schema, log);
  testing::internal::GetCapturedStdout();
  schema.closeTables();
  schema.closeFeatureTables();
  run.log = log.str();
  const auto python = test::runPythonScript(std::string(ORLIX_SOURCE_DIR) + "/tests/pipeline/feature_tables_check.py",
                                            {root + "/cgi-bin/db", std::to_string(run.catalogued), "0"},
                                            dir.path());
  run.status = python.exitCode;
  run.tables = python.out;
  return run;
}

int occurrences(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(FeatureCollectionTest, FeatureTablesHoldOneRowPerItemAndASecondRunReadsTheStore) {
  StageSets sets;
  ScratchFolder dir;
  const int pictures = writePictures(dir / "pics");
  writeConfigurations(dir / "FeatureCS.tdb", kSelection);
  const std::string store = dir / "store";

  const Collection first = collect(dir, dir / "cat1", store, 3);
  ASSERT_EQ(first.catalogued, pictures) << first.log;
  EXPECT_EQ(first.status, 0) << first.tables;
  EXPECT_EQ(occurrences(first.tables, "\n"), static_cast<int>(kSelection.size())) << first.tables;
  EXPECT_NE(first.tables.find("size_vector_grid " + std::to_string(pictures) + " 100 "), std::string::npos)
      << first.tables;
  EXPECT_NE(first.tables.find("thumbnail_vector_global " + std::to_string(pictures) + " 768 "), std::string::npos);
  EXPECT_NE(first.log.find("Set STORE location to " + store + "\n"), std::string::npos) << first.log;
  EXPECT_NE(first.log.find("Descriptors read from the store for 0 images, computed for " + std::to_string(pictures) +
                           "\n"),
            std::string::npos)
      << first.log;
  EXPECT_EQ(first.log.find("no descriptors selected"), std::string::npos);

  // Every picture has its store folder with the three files.
  int folders = 0;
  for (const auto& entry : fs::recursive_directory_iterator(store)) {
    if (entry.path().filename() != "master_descriptors.mtb") continue;
    ++folders;
    EXPECT_TRUE(fs::exists(entry.path().parent_path() / "image_properties.txt"));
    EXPECT_TRUE(fs::exists(entry.path().parent_path() / "feature_image.jpg"));
    EXPECT_EQ(entry.path().parent_path().filename().string().size(), 32u);
  }
  EXPECT_EQ(folders, pictures);

  // The same files again, one worker: everything from the store, the same
  // values (the sums do not depend on the order of the items).
  const Collection second = collect(dir, dir / "cat2", store, 1);
  ASSERT_EQ(second.catalogued, pictures) << second.log;
  EXPECT_EQ(second.status, 0) << second.tables;
  EXPECT_NE(second.log.find("Descriptors read from the store for " + std::to_string(pictures) +
                            " images, computed for 0\n"),
            std::string::npos)
      << second.log;
  EXPECT_EQ(second.tables, first.tables);
}

TEST(FeatureCollectionTest, StoreThatCannotBeUsedLeavesTheCollectionGoingOn) {
  StageSets sets;
  ScratchFolder dir;
  const int pictures = writePictures(dir / "pics");
  writeConfigurations(dir / "FeatureCS.tdb", {"color_histogram_global", "size_vector_global"});
  ASSERT_TRUE(test::writeFile(dir / "blocked", "a file where the store's folders should go"));
  const std::string part(100, 's');
  const std::string longStore = dir / (part + "/" + part + "/" + part);
  struct Case {
    const char* label;
    std::string store;
    std::string said;
  };
  const Case cases[] = {
      {"not writable", dir / "blocked/store",
       "Cannot write the descriptor store " + dir / "blocked/store" + ": descriptors are computed but not stored\n"},
      {"folder too long", longStore,
       "The descriptor store folder is too long (at most 255 bytes): the store is off\n"},
  };
  for (const Case& c : cases) {
    const Collection run = collect(dir, dir / "cat", c.store, 2);
    EXPECT_EQ(run.catalogued, pictures) << c.label << run.log;
    EXPECT_EQ(run.status, 0) << c.label << run.tables;
    EXPECT_EQ(occurrences(run.log, c.said), 1) << c.label << run.log;
    EXPECT_NE(run.log.find("computed for " + std::to_string(pictures) + "\n"), std::string::npos) << c.label;
    fs::remove_all(dir / "cat");
  }
  EXPECT_FALSE(fs::exists(dir / part));
}


// An appending run adds its rows after the catalog's: in every feature
// table of the catalog, row k still holds item k.
TEST(FeatureCollectionTest, AppendingRunKeepsRowPositionEqualToId) {
  StageSets sets;
  ScratchFolder dir;
  for (int i = 0; i < 4; ++i) test::writePicture(dir / ("pics/first/p" + std::to_string(i) + ".jpg"), 60 + i, 40, i);
  writeConfigurations(dir / "FeatureCS.tdb", {"color_histogram_global", "size_vector_layout"});
  test::Extensions extensions({"jpg"});
  const std::string root = dir / "cat";
  for (const int run : {0, 1}) {
    SCOPED_TRACE(run);
    if (run == 1) {
      for (int i = 0; i < 3; ++i) test::writePicture(dir / ("pics/second/q" + std::to_string(i) + ".jpg"), 90, 50, 20 + i);
    }
    VOrlixParms parms;
    test::prepareParms(parms, dir / "pics", root, extensions);
    parms.features.enabled = 1;
    parms.options.append = run;
    parms.options.numThreads = 3;
    int n = 0;
    {
      test::WorkingDirectory here(dir.path());
      testing::internal::CaptureStdout();
      testing::internal::CaptureStderr();
      n = orlix_collect(parms);
      testing::internal::GetCapturedStdout();
      testing::internal::GetCapturedStderr();
    }
    ASSERT_EQ(n, run == 0 ? 4 : 7);
    const auto python = test::runPythonScript(std::string(ORLIX_SOURCE_DIR) + "/tests/pipeline/feature_tables_check.py",
                                              {root + "/cgi-bin/db", std::to_string(n), "0"}, dir.path());
    EXPECT_EQ(python.exitCode, 0) << python.out;
    EXPECT_NE(python.out.find("size_vector_layout " + std::to_string(n) + " 20 "), std::string::npos) << python.out;
  }
}

}  // namespace
}  // namespace orlix

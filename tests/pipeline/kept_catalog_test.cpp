// Runs that change a catalog leave it as it was or whole: an overwrite that
// finds nothing, and overwrites, appends and re-processing runs stopped or
// killed at each step, followed by the next run.
#include "pipeline/kept_catalog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "catalog_fixtures.h"
#include "label_index_check.h"
#include "pipeline/collection_driver.h"
#include "pipeline/orlix_collect.h"
#include "pipeline/run_leftovers.h"
#include "pipeline/run_summary.h"
#include "pipeline/stage_configurations.h"
#include "pipeline/staged_results.h"
#include "pipeline_test_util.h"
#include "platform/replacing_file.h"
#include "stage_fixtures.h"
#include "support/signal_child.h"
#include "tables/dist_table.h"
#include "tables/file_name_table.h"
#include "tables/label_table.h"
#include "tables/tagging_lock.h"

namespace orlix {
namespace {

using test::ScratchFolder;
namespace fs = std::filesystem;

enum class RunKind { kOverwrite, kAppend, kReprocess };

const char* runName(RunKind run) {
  return run == RunKind::kOverwrite ? "overwrite" : run == RunKind::kAppend ? "append" : "re-processing";
}

// What the next run says of a run of this kind killed before it put its
// catalog in place, built in the catalog cat's build folder.
std::string removedBuild(RunKind run, const std::string& cat) {
  const char* kind = run == RunKind::kOverwrite ? "an overwrite" : run == RunKind::kAppend ? "an append"
                                                                                             : "a re-processing run";
  return std::string("Removed the unfinished catalog of ") + kind + " that was interrupted from " + cat + "/" +
         KeptCatalog::kBuildFolder + "\n";
}

// Where a run is stopped or killed: after the stage of that step has run.
enum class Step { kCrawl, kProcessing, kClassification, kAppendTables, kNearDups, kWebInstance, kIngestion };

const char* stepName(Step step) {
  static const char* const kNames[] = {"crawl",          "processing", "classification", "append tables",
                                       "near-duplicates", "web instance", "ingestion"};
  return kNames[static_cast<int>(step)];
}

// Calls `after` once the stage has run.
template <class R, class... Args>
void runAfter(std::function<R(Args...)>& stage, std::function<void()> after) {
  const std::function<R(Args...)> real = stage;
  stage = [real, after](Args... args) -> R {
    if constexpr (std::is_void_v<R>) {
      real(args...);
      after();
    } else {
      R result = real(args...);
      after();
      return result;
    }
  };
}

void hookStep(CollectionStages& stages, Step step, const std::function<void()>& after) {
  switch (step) {
    case Step::kCrawl: runAfter(stages.collectFiles, after); break;
    case Step::kProcessing: runAfter(stages.processFiles, after); break;
    case Step::kClassification: runAfter(stages.classify, after); break;
    case Step::kAppendTables: runAfter(stages.appendClassifierResults, after); break;
    case Step::kNearDups: runAfter(stages.detectNearDuplicates, after); break;
    case Step::kWebInstance: runAfter(stages.copyWebTemplates, after); break;
    case Step::kIngestion: runAfter(stages.ingestResults, after); break;
  }
}

// The catalog's tables, label files, index, pictures, key frames and the
// files a run writes beside them (feature list, compiled lists, settings,
// pages, gallery) by their path below the catalog, with their bytes.
std::map<std::string, std::string> catalogFiles(const std::string& cat) {
  std::map<std::string, std::string> files;
  for (const char* folder : {"cgi-bin/db", "docs/icons", "docs/images", "docs/over", "docs/keyframes"}) {
    const fs::path top = fs::path(cat) / folder;
    if (!fs::exists(top)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(top)) {
      if (!entry.is_regular_file()) continue;
      files[fs::relative(entry.path(), cat).string()] = test::readFile(entry.path().string());
    }
  }
  for (const char* file : {"cgi-bin/skelda.txt", "cgi-bin/vars.txt", "cgi-bin/buttons.txt", "docs/index.html",
                           "docs/doreziv.css", "docs/gallery.xml"}) {
    const fs::path path = fs::path(cat) / file;
    if (fs::exists(path)) files[file] = test::readFile(path.string());
  }
  return files;
}

void expectSameFiles(const std::map<std::string, std::string>& before,
                     const std::map<std::string, std::string>& after) {
  std::vector<std::string> gone;
  std::vector<std::string> added;
  std::vector<std::string> changed;
  for (const auto& [name, bytes] : before) {
    const auto it = after.find(name);
    if (it == after.end()) {
      gone.push_back(name);
    } else if (it->second != bytes) {
      changed.push_back(name);
    }
  }
  for (const auto& [name, bytes] : after) {
    if (before.count(name) == 0) added.push_back(name);
  }
  EXPECT_EQ(gone, std::vector<std::string>());
  EXPECT_EQ(added, std::vector<std::string>());
  EXPECT_EQ(changed, std::vector<std::string>());
}

int classifierLabelFiles(const std::string& db) {
  int n = 0;
  if (!fs::exists(db + "labels")) return 0;
  for (const auto& entry : fs::recursive_directory_iterator(db + "labels")) {
    if (entry.is_regular_file() && entry.path().string().find("Classifiers") != std::string::npos) ++n;
  }
  return n;
}

// The visitors' tags below the database folder db as "<label> <id>": those of
// the tag lists, and apart those of the items' index files.
std::set<std::string> tagsInLists(const std::string& db) {
  std::set<std::string> tags;
  if (!fs::exists(db + "labels/Tags")) return tags;
  for (const auto& entry : fs::recursive_directory_iterator(db + "labels/Tags")) {
    if (!entry.is_regular_file() || entry.path().extension() != ".bdb") continue;
    const DistTable items(entry.path().c_str(), 1, 1);
    for (int k = 0; k < items.length(); ++k) {
      tags.insert(labelNameFromPath(entry.path().string()) + " " + std::to_string(items.idAt(k)));
    }
  }
  return tags;
}

// The index entries of every item, each "<id> <label> <score>", tags apart.
void readIndex(const std::string& db, std::set<std::string>* tags, std::set<std::string>* others) {
  for (const auto& entry : fs::recursive_directory_iterator(db + "index")) {
    if (!entry.is_regular_file() || entry.path().extension() != ".tdb") continue;
    const LabelTable labels(entry.path().c_str(), 1, 0);
    for (int i = 0; i < labels.length(); ++i) {
      const std::string label = labels.stringAt(i);
      if (label.rfind("Tags@", 0) == 0) {
        tags->insert(label + " " + entry.path().stem().string());
      } else {
        others->insert(entry.path().stem().string() + " " + label + " " + std::to_string(labels.scoreAt(i)));
      }
    }
  }
}

// The tag facet's summary: "<label> <items>" per tag.
// The tags a label table holds, each with its count ("Tags@mine 2").
std::set<std::string> tagCounts(const std::string& table) {
  const LabelTable labels(table.c_str(), 1, 0);
  std::set<std::string> tags;
  for (int i = 0; i < labels.length(); ++i) {
    if (std::string(labels.stringAt(i)).rfind("Tags@", 0) != 0) continue;
    tags.insert(std::string(labels.stringAt(i)) + " " + std::to_string(static_cast<int>(labels.scoreAt(i))));
  }
  return tags;
}

std::set<std::string> tagSummary(const std::string& db) { return tagCounts(db + "labels/Tags_summ.tdb"); }

// The files apart from the visitors' tags: the tag lists, their summary, the
// list of all labels and the index files (whose other labels are compared
// on their own).
std::map<std::string, std::string> withoutTags(std::map<std::string, std::string> files) {
  std::erase_if(files, [](const auto& file) {
    const std::string& name = file.first;
    return name.rfind("cgi-bin/db/labels/Tags", 0) == 0 || name == "cgi-bin/db/labels/labellist.tdb" ||
           name.rfind("cgi-bin/db/index/", 0) == 0;
  });
  return files;
}


// The key frame folders of the catalog, and those its file table names.
std::set<std::string> keyFrameFolders(const std::string& cat) {
  std::set<std::string> names;
  if (!fs::exists(cat + "/docs/keyframes")) return names;
  for (const auto& entry : fs::directory_iterator(cat + "/docs/keyframes")) {
    if (entry.is_directory()) names.insert(entry.path().filename().string());
  }
  return names;
}

std::set<std::string> namedKeyFrameFolders(const std::string& cat) {
  std::set<std::string> names;
  const FileNameTable files((cat + "/cgi-bin/db/files.bdb").c_str(), 1, 1);
  const std::string marker = "docs/keyframes/";
  for (int i = 0; i < files.length(); ++i) {
    const std::string path = files.stringAt(i);
    const size_t at = path.find(marker);
    if (at == std::string::npos) continue;
    const size_t start = at + marker.size();
    names.insert(path.substr(start, path.find('/', start) - start));
  }
  return names;
}

// Copies the catalog, as a kill would leave it, when a run is about to put
// its picture number `at` in place (the replacement batch's step hook).
struct PictureKill {
  static inline std::string catalog;
  static inline std::string copy;
  static inline size_t at = 0;
  static void hook(size_t placed) {
    if (placed == at && !fs::exists(copy)) {
      fs::copy(catalog, copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    }
  }
};

// A catalog of 6 pictures with a tag on item 2, made once (kept in "base")
// and copied to "cat" for each case; the tree then holds 3 pictures more.
class KeptCatalogTest : public testing::Test {
 protected:
  static constexpr int kOld = 6;
  static constexpr int kNew = 3;

  void SetUp() override {
    saved_ = collectionStages();
    // Fixed k-means seeds: two collections of one tree make the same groups.
    savedSeeds_ = {clusterModule().seed, nearDupModule().seed};
    clusterModule().seed = 1;
    nearDupModule().seed = 1;
    for (int i = 0; i < kOld; ++i) picture(i);
    fs::create_directories(dir_ / "work");
    fs::copy_file(ORLIX_SOURCE_DIR "/resources/NearDupsCS.tdb", dir_ / "work/NearDupsCS.tdb");
    fs::copy_file(ORLIX_SOURCE_DIR "/resources/ClustersCS.tdb", dir_ / "work/ClustersCS.tdb");
    test::ModelSpec outdoor;
    outdoor.label = "Outdoor";
    ASSERT_TRUE(test::writeSvmModel(dir_ / "work/Classifiers/Scenes/outdoor.bmf", outdoor));
    ASSERT_EQ(collect(RunKind::kOverwrite), kOld);
    test::tagItem(db(), 2, "mine");
    fs::copy(cat(), dir_ / "base", fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    for (int i = kOld; i < kOld + kNew; ++i) picture(i);
  }
  void TearDown() override {
    collectionStages() = saved_;
    clusterModule().seed = savedSeeds_.first;
    nearDupModule().seed = savedSeeds_.second;
    stagedResultsHook() = nullptr;
    swapStepHook() = nullptr;
  }

  // Runs from now on select features the catalog was made without (its
  // feature list, tables and settings differ from the catalog's).
  void selectOtherFeatures() {
    fs::copy_file(ORLIX_SOURCE_DIR "/resources/FeatureCS.tdb", dir_ / "work/FeatureCS.tdb",
                  fs::copy_options::overwrite_existing);
  }

  void picture(int i) { test::writePicture(dir_ / ("pics/p" + std::to_string(i) + ".jpg"), 48 + i * 6, 40 + i * 2, i); }
  std::string cat() const { return catalog_.empty() ? std::string(dir_ / "cat") : catalog_; }
  std::string db() const { return cat() + "/cgi-bin/db/"; }
  void freshCatalog() {
    fs::remove_all(cat());
    fs::copy(dir_ / "base", cat(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  }

  int collect(RunKind run, const std::function<void(VOrlixParms&)>& adjust = {}) {
    VOrlixParms parms;
    test::prepareParms(parms, dir_ / "pics", cat(), extensions_);
    parms.options.noCrawl = run == RunKind::kReprocess ? 1 : 0;
    parms.options.append = run == RunKind::kAppend ? 1 : 0;
    parms.identifyNearDups = 1;
    parms.clusters.enabled = 1;
    parms.clusters.setNames({"Color/Color Histogram/Global"});
    parms.features.enabled = 1;
    parms.classifiers.enabled = 1;
    parms.classifiers.setNames({"Classifiers/Scenes/outdoor"});
    parms.classifiers.param = -1.0f;
    test::setText(parms.options.storeLocation, dir_ / "store");
    parms.videoExtCount = static_cast<int32_t>(videos_.pointers.size());
    parms.videoExts = videos_.pointers.data();
    parms.options.videoSkipFactor = 1;
    parms.options.videoSampling = 1;
    if (adjust) adjust(parms);
    test::WorkingDirectory here(dir_ / "work");
    running_ = &parms;
    testing::internal::CaptureStdout();
    // As orlix-collect runs it, holding the catalog, when asked.
    std::ostringstream refused;
    const int n = holding_ ? collectHoldingCatalog(parms, "orlix-collect", refused) : orlix_collect(parms);
    out_ = testing::internal::GetCapturedStdout() + refused.str();
    running_ = nullptr;
    skipped_ = parms.skippedFiles;
    found_ = parms.imagesFound.load();
    counts_ = runCountsOf(parms, {});
    return n;
  }

  // Every table of items holds `items` rows, the label index agrees with the
  // labels, and nothing of an unfinished run is left.
  void expectWhole(int items) {
    for (const char* table : {"files.bdb", "icon.bdb", "hash.bdb", "files_2.bdb", "thumbnail_vector_global.bdb"}) {
      EXPECT_EQ(TableHeader::rowCountOf(db() + table), items) << table;
    }
    EXPECT_EQ(test::labelIndexFaults(db()), std::vector<std::string>());
    EXPECT_FALSE(fs::exists(cat() + "/" + KeptCatalog::kFolder));
  }

  // A stage hook standing for a stop (kill false) or a kill: a kill copies
  // the catalog, as the kill would leave it, to `killed` the first time.
  std::function<void()> stopOrKill(bool kill, const std::string& killed) {
    return [this, kill, killed] {
      if (!kill) {
        running_->cancel.store(1);
      } else if (!fs::exists(killed)) {
        fs::copy(cat(), killed, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
      }
    };
  }

  bool itemTagged(int id) {
    const LabelTable labels = test::readLabels(db() + "index/0/" + std::to_string(id) + ".tdb");
    for (int i = 0; i < labels.length(); ++i) {
      if (std::string(labels.stringAt(i)) == "Tags@mine") return true;
    }
    return false;
  }

  ScratchFolder dir_;
  std::string catalog_;  // another catalog folder than dir_/cat
  test::Extensions extensions_{{"jpg"}};
  test::Extensions videos_{{"avi"}};
  VOrlixParms* running_ = nullptr;
  bool holding_ = false;  // collect() runs as orlix-collect does
  std::string out_;
  std::string skipped_;  // the run's skippedFiles and imagesFound
  int found_ = 0;
  RunCounts counts_;  // what the run left out
  CollectionStages saved_;
  std::pair<int, int> savedSeeds_{-1, -1};
};

// An overwrite or an append whose search folder gives no file to catalogue
// (empty, unreadable, every picture too small) leaves the catalog as it was,
// byte for byte, and says so: its feature list too, though the run selects
// other features, and its folder labels, date labels and groups.
TEST_F(KeptCatalogTest, RunThatCataloguesNothingKeepsTheCatalog) {
  struct Case {
    const char* name;
    RunKind run;
    std::function<void(VOrlixParms&)> adjust;
    const char* said;
  };
  fs::create_directories(dir_ / "empty");
  fs::create_directories(dir_ / "closed/inner");
  test::writePicture(dir_ / "closed/inner/p.jpg", 60, 50, 1);
  fs::create_directories(dir_ / "small/a/b");
  test::writePicture(dir_ / "small/a/b/tiny.jpg", 6, 6, 1);
  test::writePicture(dir_ / "small/a/wide.jpg", 8, 5, 2);
  const auto empty = [this](VOrlixParms& p) { test::setText(p.searchDir, dir_ / "empty"); };
  const auto small = [this](VOrlixParms& p) { test::setText(p.searchDir, dir_ / "small"); };
  const std::vector<Case> cases = {
      {"empty", RunKind::kOverwrite, empty, "Found no files to catalogue: the catalog is kept as it was\n"},
      {"unreadable", RunKind::kOverwrite, [this](VOrlixParms& p) { test::setText(p.searchDir, dir_ / "closed"); },
       "Found no files to catalogue: the catalog is kept as it was\n"},
      {"all too small", RunKind::kOverwrite, [](VOrlixParms& p) { p.options.minSize = 4000; },
       "No file could be catalogued: the catalog is kept as it was\n"},
      {"pictures too small to catalogue", RunKind::kOverwrite, small,
       "No file could be catalogued: the catalog is kept as it was\n"},
      {"empty", RunKind::kAppend, empty, "Found no new files to catalogue: the catalog is kept as it was\n"},
      {"all too small", RunKind::kAppend, [](VOrlixParms& p) { p.options.minSize = 4000; },
       "No file could be catalogued: the catalog is kept as it was\n"},
      {"pictures too small to catalogue", RunKind::kAppend, small,
       "No file could be catalogued: the catalog is kept as it was\n"},
  };
  ::chmod((dir_ / "closed/inner").c_str(), 0);
  selectOtherFeatures();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(runName(c.run)) + ", " + c.name);
    // Permissions do not hold for the superuser.
    if (std::string(c.name) == "unreadable" && ::geteuid() == 0) continue;
    freshCatalog();
    const auto before = catalogFiles(cat());
    collect(c.run, c.adjust);
    EXPECT_NE(out_.find(c.said), std::string::npos) << out_;
    // What the run did to the catalog is in its log too.
    if (std::string(c.said).find("kept as it was") != std::string::npos) {
      EXPECT_NE(test::readFile(cat() + "/log.txt").find(c.said), std::string::npos);
    }
    EXPECT_EQ(out_.find("failed"), std::string::npos) << out_;
    expectSameFiles(before, catalogFiles(cat()));
    EXPECT_FALSE(fs::exists(cat() + "/" + KeptCatalog::kFolder));
    EXPECT_FALSE(fs::exists(cat() + "/" + KeptCatalog::kBuildFolder));
  }
  ::chmod((dir_ / "closed/inner").c_str(), 0700);
}

// A run's last line counts what the engine returns: after an append the
// whole catalog's items, with the files the append added beside them. An
// append that finds nothing new returns none and ends saying so.
TEST_F(KeptCatalogTest, LastLineCountsWhatTheRunReturns) {
  fs::create_directories(dir_ / "empty");
  struct Case {
    const char* what;
    RunKind run;
    bool nothingNew;
    int result;
    std::string said;
  } const cases[] = {
      {"an overwrite", RunKind::kOverwrite, false, kOld + kNew, "Cataloged 9 total files (total time: "},
      {"an append with new files", RunKind::kAppend, false, kOld + kNew,
       "Cataloged 9 total files (3 new, total time: "},
      {"an append with no new files", RunKind::kAppend, true, 0,
       "Found no new files to catalogue: the catalog is kept as it was"},
      {"a re-processing run", RunKind::kReprocess, false, kOld, "Cataloged 6 total files (total time: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    freshCatalog();
    EXPECT_EQ(collect(c.run,
                      [this, &c](VOrlixParms& p) {
                        if (c.nothingNew) test::setText(p.searchDir, dir_ / "empty");
                      }),
              c.result);
    ASSERT_FALSE(out_.empty());
    const size_t last = out_.rfind('\n', out_.size() - 2);
    const std::string lastLine = out_.substr(last == std::string::npos ? 0 : last + 1);
    EXPECT_EQ(lastLine.rfind(c.said, 0), 0u) << out_;
    EXPECT_EQ(TableHeader::rowCountOf(db() + "files.bdb"), c.run == RunKind::kOverwrite ? kOld + kNew
                                                           : c.nothingNew || c.run == RunKind::kReprocess ? kOld
                                                                                                         : kOld + kNew);
  }
}

// An append over a tree whose files the catalog holds already finds nothing
// new: it is no failure (the engine returns 0), it leaves the catalog as it
// was and says so, and the files of the catalog it met again are not counted
// as left out. A file the crawl left out (an empty one, new, or one with a
// name the earlier runs left out too) is named with its reason beside that.
TEST_F(KeptCatalogTest, AppendThatFindsNothingNewKeepsTheCatalogAndSaysSo) {
  const std::string why = "; the run's log says which and why: ";
  struct Case {
    const char* what;
    const char* before;  // an empty file of the tree before the earlier append, or none
    const char* added;   // one added after it, or none
    std::string leftOut;
  } const cases[] = {
      {"nothing new", nullptr, nullptr, "The run's log: "},
      {"only an empty file new", nullptr, "pics/empty.jpg", "Left out 1 empty file" + why},
      {"a file left out before", "pics/a#b.jpg", nullptr,
       "Left out 1 file whose name holds '#' or a control character" + why},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    freshCatalog();
    fs::remove(dir_ / "pics/empty.jpg");
    fs::remove(dir_ / "pics/a#b.jpg");
    if (c.before != nullptr) {
      ASSERT_TRUE(test::writeFile(dir_ / c.before, ""));
    }
    // The tree's new pictures go in first; the next append meets only them.
    ASSERT_EQ(collect(RunKind::kAppend), kOld + kNew);
    if (c.added != nullptr) {
      ASSERT_TRUE(test::writeFile(dir_ / c.added, ""));
    }
    const auto before = catalogFiles(cat());
    EXPECT_EQ(collect(RunKind::kAppend), 0) << out_;
    EXPECT_NE(out_.find("Found no new files to catalogue: the catalog is kept as it was\n"), std::string::npos)
        << out_;
    EXPECT_EQ(out_.find("No file could be catalogued"), std::string::npos) << out_;
    EXPECT_EQ(found_, 0);
    EXPECT_EQ(foundAndLeftOut(counts_), 0);
    const std::string said = leftOutText(counts_);
    EXPECT_EQ(said.rfind(c.leftOut, 0), 0u) << said;
    expectSameFiles(before, catalogFiles(cat()));
    EXPECT_EQ(TableHeader::rowCountOf(db() + "files.bdb"), kOld + kNew);
  }
  fs::remove(dir_ / "pics/empty.jpg");
  fs::remove(dir_ / "pics/a#b.jpg");
}

// A first collection stopped or killed at any step leaves no catalog: its
// folder holds the run's log and mark (and a killed run's build folder),
// a Start takes it without asking about a catalog, and the next run
// completes there, saying what it removed.
TEST_F(KeptCatalogTest, FirstCollectionStoppedOrKilledLeavesNoCatalog) {
  const std::string killed = dir_ / "killed";
  catalog_ = dir_ / "first";
  for (const Step step : {Step::kCrawl, Step::kProcessing, Step::kNearDups, Step::kIngestion}) {
    for (const bool kill : {false, true}) {
      SCOPED_TRACE(std::string(kill ? "killed" : "stopped") + " after " + stepName(step));
      fs::remove_all(cat());
      fs::remove_all(killed);
      collectionStages() = saved_;
      hookStep(collectionStages(), step, stopOrKill(kill, killed));
      collect(RunKind::kOverwrite);
      collectionStages() = saved_;
      if (kill) {
        ASSERT_TRUE(fs::exists(killed));
        fs::remove_all(cat());
        fs::rename(killed, cat());
      } else {
        EXPECT_NE(out_.find("Stopped: no catalog was made (total time: "), std::string::npos) << out_;
      }
      std::set<std::string> left;
      for (const auto& entry : fs::directory_iterator(cat())) left.insert(entry.path().filename().string());
      std::set<std::string> expected = {"log.txt", kCatalogMark};
      if (kill) expected.insert(".orlix-new");
      EXPECT_EQ(left, expected);
      EXPECT_TRUE(holdsOnlyRunLeftovers(cat()));
      ASSERT_EQ(collect(RunKind::kOverwrite), kOld + kNew);
      const std::string removed = "Removed the unfinished catalog of a first collection that was interrupted from " +
                                  cat() + "/" + KeptCatalog::kBuildFolder + "\n";
      EXPECT_EQ(out_.find(removed) != std::string::npos, kill) << out_;
      expectWhole(kOld + kNew);
      EXPECT_FALSE(fs::exists(cat() + "/" + KeptCatalog::kBuildFolder));
    }
  }
}

// A complete overwrite replaces the engine's results and removes what it
// set aside; files the engine does not make stay.
TEST_F(KeptCatalogTest, CompleteOverwriteReplacesOnlyItsOwnResults) {
  freshCatalog();
  test::writeFile(db() + "notes.txt", "kept");
  test::writeFile(cat() + "/docs/mine.html", "kept");
  test::writeFile(db() + "labeltables/old.tdb", "old");
  test::writeFile(db() + "old.bdb", "old");
  ASSERT_EQ(collect(RunKind::kOverwrite), kOld + kNew);
  expectWhole(kOld + kNew);
  EXPECT_FALSE(itemTagged(2));
  EXPECT_FALSE(fs::exists(db() + "labeltables/old.tdb"));
  EXPECT_FALSE(fs::exists(db() + "old.bdb"));
  EXPECT_EQ(test::readFile(db() + "notes.txt"), "kept");
  EXPECT_EQ(test::readFile(cat() + "/docs/mine.html"), "kept");
}

// Stopped at any step, an overwrite, an append and a re-processing run leave
// every table, label, index entry, picture, feature list, setting and page
// as it was (though they select other features), the dated folder
// and the new icons of an append included, and leave them so while they
// run too, as visitors are served them. The next re-processing
// run with the classifiers off keeps the classifier labels.
TEST_F(KeptCatalogTest, StoppedRunLeavesTheCatalogAsItWas) {
  const int classifierFiles = classifierLabelFiles(dir_ / "base/cgi-bin/db/");
  ASSERT_GT(classifierFiles, 0);
  selectOtherFeatures();
  for (const RunKind run : {RunKind::kOverwrite, RunKind::kAppend, RunKind::kReprocess}) {
    for (const Step step : {Step::kCrawl, Step::kProcessing, Step::kClassification, Step::kAppendTables,
                            Step::kNearDups, Step::kWebInstance, Step::kIngestion}) {
      if (step == Step::kAppendTables && run != RunKind::kAppend) continue;
      if (step == Step::kCrawl && run == RunKind::kReprocess) continue;
      SCOPED_TRACE(std::string(runName(run)) + " stopped after " + stepName(step));
      freshCatalog();
      const auto before = catalogFiles(cat());
      std::map<std::string, std::string> during;
      collectionStages() = saved_;
      hookStep(collectionStages(), step, [this, &during] {
        during = catalogFiles(cat());
        running_->cancel.store(1);
      });
      collect(run);
      collectionStages() = saved_;
      // The count is the catalog's own, not the run's.
      EXPECT_NE(out_.find("Stopped: the catalog is kept as it was (6 files, "), std::string::npos) << out_;
      expectSameFiles(before, during);
      expectSameFiles(before, catalogFiles(cat()));
      EXPECT_FALSE(fs::exists(cat() + "/" + KeptCatalog::kFolder));
      EXPECT_FALSE(fs::exists(cat() + "/" + KeptCatalog::kBuildFolder));
      if (run == RunKind::kReprocess && step == Step::kClassification) {
        ASSERT_EQ(collect(RunKind::kReprocess, [](VOrlixParms& p) { p.classifiers.enabled = 0; }), kOld);
        EXPECT_EQ(classifierLabelFiles(db()), classifierFiles);
        expectWhole(kOld);
        EXPECT_TRUE(itemTagged(2));
      }
    }
  }
}

// The results of an analysis stage below the database folder db: its
// folder below the label tables and its tables, each with its bytes.
std::map<std::string, std::string> stageResults(const std::string& db, const std::string& folder,
                                                const std::vector<std::string>& tables) {
  std::map<std::string, std::string> files;
  if (fs::exists(db + folder)) {
    for (const auto& entry : fs::recursive_directory_iterator(db + folder)) {
      if (entry.is_regular_file()) files[fs::relative(entry.path(), db).string()] = test::readFile(entry.path());
    }
  }
  for (const std::string& table : tables) {
    if (fs::exists(db + table)) files[table] = test::readFile(db + table);
  }
  return files;
}

// Each analysis stage of a re-processing run writes its results beside the
// catalog's and puts them in place when complete. At the point where they
// are complete but not in place, the catalog still holds the earlier run's
// results, whole (an earlier group table of a configuration since dropped
// and a taxonomy the run makes no more included), for visitors and a later
// run. A stop there leaves them; a kill there (the catalog copied as it
// stands) leaves them too, and the next run removes the unfinished results,
// says so and completes; a run left to complete replaces them.
TEST_F(KeptCatalogTest, StageResultsReplaceTheEarlierOnesOnlyWhenComplete) {
  struct Case {
    const char* stage;
    std::string folder;  // below the database folder
    std::vector<std::string> tables;
    std::string earlier;  // an earlier run's result this run does not make
  };
  const Case cases[] = {
      {"Classifiers", "labeltables/Classifiers/", {}, "labeltables/Classifiers/taxonomy.tdb"},
      {"Clusters", "labeltables/Clusters/", {"clusters.bdb", "clusters_hist.bdb"},
       "labeltables/Clusters/unlabeled/dropped.tdb"},
      {"Near-Duplicates", "labeltables/Near-Duplicates/", {"neardups.bdb", "neardups_hist.bdb"},
       "labeltables/Near-Duplicates/labeled/dropped.tdb"},
  };
  enum class Then { kComplete, kStop, kKill };
  const std::string killed = dir_ / "killed";
  for (const Case& c : cases) {
    for (const Then then : {Then::kComplete, Then::kStop, Then::kKill}) {
      SCOPED_TRACE(std::string(c.stage) + (then == Then::kComplete ? " completed" : then == Then::kStop ? " stopped"
                                                                                                          : " killed"));
      freshCatalog();
      test::writeFile(db() + c.earlier, "0\tearlier\t1\n");
      const auto before = stageResults(db(), c.folder, c.tables);
      ASSERT_GT(before.size(), 1u);
      fs::remove_all(killed);
      bool reached = false;
      stagedResultsHook() = [&](const std::string& stage) {
        if (stage != c.stage) return;
        reached = true;
        EXPECT_EQ(stageResults(db(), c.folder, c.tables), before);
        if (then == Then::kStop) running_->cancel.store(1);
        if (then == Then::kKill) fs::copy(cat(), killed, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
      };
      const int n = collect(RunKind::kReprocess);
      stagedResultsHook() = nullptr;
      EXPECT_TRUE(reached);
      if (then == Then::kStop) {
        EXPECT_NE(out_.find("Stopped: the catalog is kept as it was ("), std::string::npos) << out_;
        EXPECT_EQ(stageResults(db(), c.folder, c.tables), before);
        continue;
      }
      if (then == Then::kKill) {
        ASSERT_TRUE(fs::exists(killed));
        fs::remove_all(cat());
        fs::rename(killed, cat());
        EXPECT_EQ(stageResults(db(), c.folder, c.tables), before);
        EXPECT_EQ(collect(RunKind::kReprocess), kOld);
        // The stage wrote in the run's build folder, which goes whole.
        const std::string removed = removedBuild(RunKind::kReprocess, cat());
        EXPECT_NE(out_.find(removed), std::string::npos) << out_;
        EXPECT_NE(test::readFile(cat() + "/log.txt").find(removed), std::string::npos);
      } else {
        EXPECT_EQ(n, kOld);
      }
      EXPECT_FALSE(fs::exists(db() + c.earlier));
      EXPECT_FALSE(fs::exists(cat() + "/.orlix-temp/stage-" + c.stage));
      expectWhole(kOld);
      EXPECT_TRUE(itemTagged(2));
    }
  }
}

// Killed at any step (the catalog as the step left it is copied, as a kill
// would leave it), every kind of run has left the catalog as it was, having
// built beside it: the next run with the same settings removes what it
// built, says so, and makes the catalog whole: every table of items agrees
// with the labels and the index, and the tag stays unless the run
// overwrote the catalog.
TEST_F(KeptCatalogTest, NextRunUndoesAKilledRunAndCompletes) {
  const std::string killed = dir_ / "killed";
  // The steps where a kill leaves different things behind: files set aside
  // or copied and nothing written, tables written beside the catalog's, the
  // append's tables put in place, labels and index half made.
  const std::pair<RunKind, Step> cases[] = {
      {RunKind::kOverwrite, Step::kCrawl},          {RunKind::kOverwrite, Step::kProcessing},
      {RunKind::kOverwrite, Step::kClassification}, {RunKind::kOverwrite, Step::kNearDups},
      {RunKind::kOverwrite, Step::kWebInstance},    {RunKind::kOverwrite, Step::kIngestion},
      {RunKind::kAppend, Step::kCrawl},             {RunKind::kAppend, Step::kProcessing},
      {RunKind::kAppend, Step::kAppendTables},      {RunKind::kAppend, Step::kIngestion},
      {RunKind::kReprocess, Step::kProcessing},     {RunKind::kReprocess, Step::kNearDups}};
  for (const auto& [run, step] : cases) {
    SCOPED_TRACE(std::string(runName(run)) + " killed after " + stepName(step));
    freshCatalog();
    const auto before = catalogFiles(cat());
    fs::remove_all(killed);
    collectionStages() = saved_;
    hookStep(collectionStages(), step, [this, &killed] {
      if (!fs::exists(killed)) {
        fs::copy(cat(), killed, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
      }
    });
    collect(run);
    collectionStages() = saved_;
    ASSERT_TRUE(fs::exists(killed));
    fs::remove_all(cat());
    fs::rename(killed, cat());
    const bool overwrite = run == RunKind::kOverwrite;
    expectSameFiles(before, catalogFiles(cat()));
    EXPECT_TRUE(fs::exists(cat() + "/" + KeptCatalog::kBuildFolder));

    const int items = run == RunKind::kReprocess ? kOld : kOld + kNew;
    EXPECT_EQ(collect(run), items);
    EXPECT_EQ(out_.find("Put the catalog back"), std::string::npos) << out_;
    const std::string removed = removedBuild(run, cat());
    EXPECT_NE(out_.find(removed), std::string::npos) << out_;
    EXPECT_NE(test::readFile(cat() + "/log.txt").find(removed), std::string::npos);
    expectWhole(items);
    EXPECT_FALSE(fs::exists(cat() + "/" + KeptCatalog::kBuildFolder));
    EXPECT_EQ(itemTagged(2), !overwrite);
    FileNameTable files((db() + "files.bdb").c_str(), 1, 1);
    for (int k = 0; k < files.length(); ++k) EXPECT_EQ(files.idAt(k), k);
  }
}

// Killed at any step while its complete catalog takes the old one's place,
// an overwrite, an append or a re-processing run is finished by the next
// run, which says so, also when the catalog was copied meanwhile (restored
// from a backup, moved to another disk): the catalog is the one the run
// made. Meanwhile visitors meet each folder it swaps (the database folder
// with every table, label and index file, the pictures, the key frames)
// whole, old or new.
TEST_F(KeptCatalogTest, RunKilledWhileSwappingIsFinishedByTheNextRun) {
  const std::vector<std::string> folders = {"cgi-bin/db/", "docs/over/", "docs/icons/", "docs/images/",
                                            "docs/keyframes/"};
  // The files of a catalog below folder.
  const auto below = [](const std::map<std::string, std::string>& files, const std::string& folder) {
    std::map<std::string, std::string> part;
    for (const auto& [name, bytes] : files) {
      if (name.rfind(folder, 0) == 0) part[name] = bytes;
    }
    return part;
  };
  struct Case {
    std::string step;
    bool copied;  // the killed catalog copied before the next run
    RunKind run = RunKind::kOverwrite;
  };
  const std::vector<Case> cases = {{"cgi-bin/db", false},
                                   {"docs/over", false},
                                   {"docs/icons", false},
                                   {"docs/images", false},
                                   {"docs/keyframes", false},
                                   {"rest", false},
                                   {"", false},
                                   {"docs/over", true},
                                   {"docs/images", true},
                                   {"cgi-bin/db", false, RunKind::kAppend},
                                   {"docs/icons", false, RunKind::kAppend},
                                   {"rest", true, RunKind::kAppend},
                                   {"docs/images", false, RunKind::kReprocess}};
  for (const Case& c : cases) {
    const std::string& step = c.step;
    SCOPED_TRACE(std::string(runName(c.run)) + " killed before step \"" + step + "\"" +
                 (c.copied ? ", then copied" : ""));
    freshCatalog();
    const auto before = catalogFiles(cat());
    ASSERT_TRUE(test::childEndsBySignal(SIGKILL, [this, &step, &c] {
      swapStepHook() = [&step](const std::string& at) {
        if (at == step) ::raise(SIGKILL);
      };
      collect(c.run);
      return false;  // the step never came
    }));
    // The new catalog: what still waits in the kept folder, the rest in place.
    const auto served = catalogFiles(cat());
    const auto built = catalogFiles(cat() + "/" + KeptCatalog::kFolder + "new");
    std::map<std::string, std::string> made = served;
    for (const std::string& folder : folders) {
      if (below(built, folder).empty()) continue;
      std::erase_if(made, [&folder](const auto& file) { return file.first.rfind(folder, 0) == 0; });
    }
    for (const auto& [name, bytes] : built) made[name] = bytes;
    if (c.copied) {
      const std::string copy = dir_ / "copy";
      fs::remove_all(copy);
      fs::copy(cat(), copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
      fs::remove_all(cat());
      fs::rename(copy, cat());
    }
    for (const std::string& folder : folders) {
      EXPECT_TRUE(below(served, folder) == below(before, folder) || below(served, folder) == below(made, folder))
          << folder << " is mixed";
    }
    const int items = c.run == RunKind::kReprocess ? kOld : kOld + kNew;
    EXPECT_EQ(collect(RunKind::kAppend), c.run == RunKind::kReprocess ? kOld + kNew : 0);
    const char* kind = c.run == RunKind::kOverwrite ? "an overwrite" : c.run == RunKind::kAppend ? "an append"
                                                                                                  : "a re-processing run";
    EXPECT_NE(out_.find(std::string("Finished putting in place the new catalog of ") + kind +
                        " that was interrupted\n"),
              std::string::npos)
        << out_;
    if (c.run == RunKind::kReprocess) {
      // The append after it added the pictures the re-processing run had not.
      expectWhole(kOld + kNew);
      EXPECT_TRUE(itemTagged(2));
      continue;
    }
    // The swap's marks of its folders go with it.
    std::erase_if(made, [](const auto& file) { return file.first.find("/.orlix-swap-") != std::string::npos; });
    expectSameFiles(made, catalogFiles(cat()));
    expectWhole(items);
    EXPECT_FALSE(fs::exists(cat() + "/" + KeptCatalog::kBuildFolder));
    EXPECT_EQ(itemTagged(2), c.run != RunKind::kOverwrite);
  }
}

// A first collection killed while it put its catalog in place, before its
// database folder took its place, left a complete catalog waiting, which
// the next run finishes putting in place. When that run then catalogues
// nothing, the catalog stays: the folder is no longer taken for one that
// only runs that made no catalog used (whose leftovers a run that
// catalogued nothing takes away), by a Start nor by orlix-collect.
TEST_F(KeptCatalogTest, FirstCollectionKilledWhileSwappingIsKeptByARunThatCataloguesNothing) {
  catalog_ = dir_ / "first";
  fs::create_directories(dir_ / "empty");
  ASSERT_TRUE(test::childEndsBySignal(SIGKILL, [this] {
    swapStepHook() = [](const std::string& at) {
      if (at == "cgi-bin/db") ::raise(SIGKILL);
    };
    collect(RunKind::kOverwrite);
    return false;  // the step never came
  }));
  ASSERT_TRUE(fs::is_directory(cat() + "/" + KeptCatalog::kFolder + "new/cgi-bin/db"));
  EXPECT_FALSE(fs::exists(db() + "files.bdb"));
  EXPECT_TRUE(isCatalogFolder(cat()));
  EXPECT_FALSE(holdsOnlyRunLeftovers(cat()));
  holding_ = true;
  EXPECT_EQ(collect(RunKind::kOverwrite, [this](VOrlixParms& p) { test::setText(p.searchDir, dir_ / "empty"); }), 0);
  EXPECT_NE(out_.find("Finished putting in place the new catalog of a first collection that was interrupted\n"),
            std::string::npos)
      << out_;
  EXPECT_NE(out_.find("Found no files to catalogue: the catalog is kept as it was\n"), std::string::npos) << out_;
  expectWhole(kOld + kNew);
  EXPECT_TRUE(fs::exists(cat() + "/docs/index.html"));
}

// An overwrite killed during its swap whose built catalog was then removed
// by hand cannot be finished: the next run (an overwrite that finds nothing
// to catalogue) puts the old catalog back whole,
// every folder already exchanged included, and says so. When a folder it
// replaced is gone too, the next run and every later one say they could not
// put the catalog back, and none takes away what is in place.
TEST_F(KeptCatalogTest, OverwriteKilledWhileSwappingWithoutItsBuiltCatalogIsPutBack) {
  struct Case {
    std::vector<std::string> removed;  // below the kept folder
    const char* said;
  };
  const std::vector<Case> cases = {
      {{"new"}, "Put the catalog back as it was before a run that was interrupted\n"},
      {{"new", "db"}, "Could not put back the catalog kept in "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.removed.back());
    freshCatalog();
    const auto before = catalogFiles(cat());
    ASSERT_TRUE(test::childEndsBySignal(SIGKILL, [this] {
      swapStepHook() = [](const std::string& at) {
        if (at == "docs/icons") ::raise(SIGKILL);
      };
      collect(RunKind::kOverwrite);
      return false;  // the step never came
    }));
    for (const std::string& name : c.removed) fs::remove_all(cat() + "/" + KeptCatalog::kFolder + name);
    // The next run, and the one after: overwrites that find nothing.
    fs::create_directories(dir_ / "empty");
    const bool lost = c.removed.size() > 1;
    for (int run = 0; run < (lost ? 2 : 1); ++run) {
      collect(RunKind::kOverwrite, [this](VOrlixParms& p) { test::setText(p.searchDir, dir_ / "empty"); });
      EXPECT_NE(out_.find(c.said), std::string::npos) << out_;
      if (lost) {
        EXPECT_EQ(out_.find("Put the catalog back"), std::string::npos) << out_;
      }
    }
    if (!lost) {
      expectSameFiles(before, catalogFiles(cat()));
      EXPECT_TRUE(itemTagged(2));
      EXPECT_FALSE(fs::exists(cat() + "/" + KeptCatalog::kFolder));
    } else {
      // What is left stays: the new database folder, whose old one is gone.
      EXPECT_EQ(TableHeader::rowCountOf(db() + "files.bdb"), kOld + kNew);
    }
  }
}

// An overwrite that cannot put one of its folders in place once it has
// swapped another (here its built overview pictures went missing) swaps the
// first back: the catalog is kept as it was, and the run says so.
TEST_F(KeptCatalogTest, OverwriteThatCannotFinishItsSwapKeepsTheCatalog) {
  freshCatalog();
  const auto before = catalogFiles(cat());
  const std::string built = cat() + "/" + KeptCatalog::kFolder + "new/docs/over";
  swapStepHook() = [&built](const std::string& at) {
    if (at == "docs/over") fs::rename(built, built + ".gone");
  };
  collect(RunKind::kOverwrite);
  swapStepHook() = nullptr;
  EXPECT_EQ(found_, 0);
  EXPECT_NE(out_.find("The new catalog could not be put in place of the one in " + cat() +
                      "/: the catalog is kept as it was\n"),
            std::string::npos)
      << out_;
  expectSameFiles(before, catalogFiles(cat()));
  EXPECT_TRUE(itemTagged(2));
  EXPECT_FALSE(fs::exists(cat() + "/" + KeptCatalog::kFolder));
  EXPECT_FALSE(fs::exists(cat() + "/" + KeptCatalog::kBuildFolder));
}

// An overwrite that sets the catalog's results aside (one too deep to build
// beside), killed with its results set aside and one table of its own in
// place, is undone by the next run before anything else, which says so and
// makes the catalog new and whole.
TEST_F(KeptCatalogTest, OverwriteKilledWithItsResultsSetAsideIsPutBack) {
  const std::string killed = dir_ / "killed";
  freshCatalog();
  const auto before = catalogFiles(cat());
  collectionStages() = saved_;
  hookStep(collectionStages(), Step::kIngestion, [this, &killed] {
    if (!fs::exists(killed)) fs::copy(cat(), killed, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  });
  collect(RunKind::kOverwrite);
  collectionStages() = saved_;
  fs::remove_all(cat());
  fs::rename(killed, cat());
  const std::string built = cat() + "/" + KeptCatalog::kBuildFolder + "cgi-bin/db/";
  ASSERT_TRUE(fs::exists(built + "files.bdb"));
  {
    // As an earlier engine's overwrite left it: the results listed and set
    // aside in the kept folder, and a table of its own in their place.
    const std::string kept = cat() + "/" + KeptCatalog::kFolder;
    fs::create_directories(kept + "tables");
    std::string list = "overwrite\n-1\n";
    std::vector<fs::path> tables;
    for (const auto& entry : fs::directory_iterator(db())) {
      const std::string name = entry.path().filename().string();
      if (entry.is_regular_file() && (entry.path().extension() == ".bdb" || entry.path().extension() == ".tdb" ||
                                      name == "featurelist.txt" || name.rfind("Compiled_", 0) == 0)) {
        tables.push_back(entry.path());
      }
    }
    for (const fs::path& table : tables) {
      const std::string name = table.filename().string();
      list += "tables/" + name + "\tcgi-bin/db/" + name + "\n";
      fs::rename(table, kept + "tables/" + name);
    }
    for (const char* folder : {"cgi-bin/db/labels", "cgi-bin/db/labeltables", "cgi-bin/db/index", "docs/over",
                               "docs/icons", "docs/images", "docs/keyframes"}) {
      if (!fs::exists(cat() + "/" + folder)) continue;
      const std::string name = fs::path(folder).filename().string();
      list += name + "\t" + folder + "\n";
      fs::rename(cat() + "/" + folder, kept + name);
    }
    test::writeFile(kept + "list", list);
    fs::rename(built + "files.bdb", db() + "files.bdb");
  }
  std::map<std::string, std::string> during;
  hookStep(collectionStages(), Step::kCrawl, [this, &during] { during = catalogFiles(cat()); });
  EXPECT_EQ(collect(RunKind::kOverwrite), kOld + kNew);
  collectionStages() = saved_;
  expectSameFiles(before, during);
  EXPECT_NE(out_.find("Put the catalog back as it was before a run that was interrupted\n"
                      "Removed the unfinished catalog of an overwrite that was interrupted from "),
            std::string::npos)
      << out_;
  expectWhole(kOld + kNew);
  EXPECT_FALSE(fs::exists(cat() + "/" + KeptCatalog::kBuildFolder));
  EXPECT_FALSE(itemTagged(2));
}

// A complete overwrite, built beside the catalog and swapped in, gives the
// catalog a first collection of the same tree gives, byte for byte: the
// paths its tables record (items, key frames, icons and pictures) name the
// catalog, none the folder it was built in.
TEST_F(KeptCatalogTest, CompleteOverwriteGivesTheCatalogOfAFirstCollection) {
  const bool video = test::makeVideo(dir_ / "pics/clip.avi", {"color=c=red", "smptebars"}, 1.0);
  // What differs between any two collections of a tree: the file dates
  // the file tables record, and the icons the overview pictures and the
  // gallery pick at random.
  const auto comparable = [this] {
    std::map<std::string, std::string> files = catalogFiles(cat());
    for (auto& [name, bytes] : files) {
      if (name.rfind("docs/over/", 0) == 0 || name == "docs/gallery.xml") bytes.clear();
      if (name == "cgi-bin/db/files.bdb" || name == "cgi-bin/db/videofiles.bdb") {
        const FileNameTable table((cat() + "/" + name).c_str(), 1, 1);
        bytes.clear();
        for (int k = 0; k < table.length(); ++k) bytes += std::to_string(table.idAt(k)) + table.stringAt(k) + "\n";
      }
    }
    return files;
  };
  // Both runs keep their descriptors in the catalog's own store, which is
  // the served catalog's for the overwrite.
  const auto local = [](VOrlixParms& p) { test::setText(p.options.storeLocation, "LOCAL"); };
  fs::remove_all(cat());
  const int items = collect(RunKind::kOverwrite, local);
  ASSERT_EQ(items, kOld + kNew + (video ? 2 : 0));
  const auto first = comparable();
  ASSERT_EQ(collect(RunKind::kOverwrite, local), items);
  const std::string log = test::readFile(cat() + "/log.txt");
  EXPECT_NE(log.find("Building the new catalog in " + cat() + "/" + KeptCatalog::kBuildFolder + "\n"),
            std::string::npos);
  EXPECT_NE(log.find("Set STORE location to " + cat() + "/STORE\n"), std::string::npos);
  EXPECT_TRUE(fs::is_directory(cat() + "/STORE"));
  expectSameFiles(first, comparable());
  expectWhole(items);
  EXPECT_FALSE(fs::exists(cat() + "/" + KeptCatalog::kBuildFolder));
  std::vector<std::string> naming;
  for (const auto& entry : fs::recursive_directory_iterator(cat())) {
    if (!entry.is_regular_file() || entry.path().filename().string().rfind("log", 0) == 0) continue;
    if (test::readFile(entry.path().string()).find(KeptCatalog::kBuildFolder) != std::string::npos) {
      naming.push_back(entry.path().string());
    }
  }
  EXPECT_EQ(naming, std::vector<std::string>());
}

// A catalog whose folder is too deep for the tables' paths below its build
// folder (made by an earlier engine, which took deeper folders) is refused
// by every kind of run before anything is written, with the limit that
// applies.
TEST_F(KeptCatalogTest, CatalogTooDeepForItsBuildFolderIsRefusedWritingNothing) {
  // The deepest folder whose tables' paths fit, less a few characters.
  std::string deep = dir_ / "deep/";
  while (CatalogSchema().setLayout((deep + "x").c_str(), kDefaultDbDir) != 0) deep += "x";
  deep = deep.substr(0, deep.size() - 3);
  ASSERT_EQ(CatalogSchema().setLayout((deep + "/" + KeptCatalog::kBuildFolder).c_str(), kDefaultDbDir), 0);
  fs::create_directories(fs::path(deep).parent_path());
  fs::copy(dir_ / "base", deep, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  catalog_ = deep;
  const auto before = catalogFiles(cat());
  for (const RunKind run : {RunKind::kOverwrite, RunKind::kAppend, RunKind::kReprocess}) {
    SCOPED_TRACE(runName(run));
    testing::internal::CaptureStderr();
    EXPECT_EQ(collect(run), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Output catalog path is too long (at most " +
                                                          std::to_string(CatalogSchema::maxRootLength()) + " bytes)"),
              std::string::npos);
    expectSameFiles(before, catalogFiles(cat()));
    EXPECT_FALSE(fs::exists(cat() + "/" + KeptCatalog::kBuildFolder));
  }
}

// Visitors tag the catalog while an append or a re-processing run goes on
// (a tag added, one taken, a tag's last item taken, a tag new to the
// catalog). Complete, the run's catalog carries them on its items, in the
// tag lists, on the items and in the tag summary; stopped, or killed and
// followed by the next run, the catalog keeps them, and every other file as
// it was.
TEST_F(KeptCatalogTest, VisitorsTagsGivenDuringARunAreOnTheirItemsAfterIt) {
  const std::string killed = dir_ / "killed";
  enum class Then { kComplete, kStop, kKill };
  for (const RunKind run : {RunKind::kAppend, RunKind::kReprocess}) {
    for (const Then then : {Then::kComplete, Then::kStop, Then::kKill}) {
      SCOPED_TRACE(std::string(runName(run)) +
                   (then == Then::kComplete ? " complete" : then == Then::kKill ? " killed" : " stopped"));
      freshCatalog();
      test::tagItem(db(), 3, "old");
      const auto before = catalogFiles(cat());
      std::set<std::string> tagsBefore;
      std::set<std::string> labelsBefore;
      readIndex(db(), &tagsBefore, &labelsBefore);
      fs::remove_all(killed);
      collectionStages() = saved_;
      hookStep(collectionStages(), Step::kIngestion, [this, then, &killed] {
        test::tagItem(db(), 4, "mine");
        test::untagItem(db(), 2, "mine");
        test::untagItem(db(), 3, "old");
        test::tagItem(db(), 1, "fresh");
        if (then == Then::kKill) fs::copy(cat(), killed, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        if (then == Then::kStop) running_->cancel.store(1);
      });
      const int n = collect(run);
      collectionStages() = saved_;
      const int items = run == RunKind::kReprocess ? kOld : kOld + kNew;
      if (then == Then::kKill) {
        ASSERT_TRUE(fs::exists(killed));
        fs::remove_all(cat());
        fs::rename(killed, cat());
        EXPECT_EQ(collect(run), items);
        EXPECT_NE(out_.find(removedBuild(run, cat())), std::string::npos) << out_;
      }
      if (then == Then::kStop) {
        EXPECT_NE(out_.find("Stopped: the catalog is kept as it was (6 files, "), std::string::npos) << out_;
        expectSameFiles(withoutTags(before), withoutTags(catalogFiles(cat())));
        std::set<std::string> tags;
        std::set<std::string> labels;
        readIndex(db(), &tags, &labels);
        EXPECT_EQ(labels, labelsBefore);
      } else if (then == Then::kKill) {
        expectWhole(items);
      } else {
        EXPECT_EQ(n, items);
        for (const char* table : {"files.bdb", "icon.bdb", "hash.bdb", "files_2.bdb"}) {
          EXPECT_EQ(TableHeader::rowCountOf(db() + table), items) << table;
        }
        EXPECT_FALSE(fs::exists(cat() + "/" + KeptCatalog::kFolder));
        // The tag facet's summary, written as tagging writes it.
        EXPECT_EQ(tagSummary(db()), (std::set<std::string>{"Tags@fresh 1", "Tags@mine 1"}));
      }
      const std::set<std::string> tags = {"Tags@fresh 1", "Tags@mine 4"};
      EXPECT_EQ(tagsInLists(db()), tags);
      std::set<std::string> indexed;
      std::set<std::string> others;
      readIndex(db(), &indexed, &others);
      EXPECT_EQ(indexed, tags);
      EXPECT_EQ(test::labelIndexFaults(db()), std::vector<std::string>());
      // The list of all labels counts them, so the text search finds them as words.
      EXPECT_EQ(tagCounts(db() + "labels/labellist.tdb"), (std::set<std::string>{"Tags@fresh 1", "Tags@mine 1"}));
    }
  }
}

// The folder labels a run gives: an append from another search folder, or a
// re-processing run given one, labels its new items by the folders below
// that search folder and leaves the catalog's items the labels they had,
// never the folders above the tree that was searched first.
TEST_F(KeptCatalogTest, RunsGivenAnotherSearchFolderKeepTheFolderLabelsOfTheCatalogsItems) {
  for (int i = 0; i < 2; ++i) {
    test::writePicture(dir_ / ("more/harbour/q" + std::to_string(i) + ".jpg"), 60 + i * 8, 44, 20 + i);
  }
  test::writePicture(dir_ / "more/top.jpg", 70, 50, 30);
  const auto folderLabels = [this] {
    std::set<std::string> labels;
    for (const auto& entry : fs::recursive_directory_iterator(db() + "labels/Folders")) {
      if (entry.path().extension() != ".bdb") continue;
      const DistTable items(entry.path().c_str(), 1, 1);
      labels.insert(labelNameFromPath(entry.path().string()) + " " + std::to_string(items.length()));
    }
    return labels;
  };
  struct Case {
    RunKind run;
    int items;
    std::set<std::string> labels;
  } cases[] = {
      {RunKind::kAppend, kOld + 3, {"Folders@harbour 2"}},
      {RunKind::kReprocess, kOld, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(runName(c.run));
    freshCatalog();
    ASSERT_FALSE(fs::exists(db() + "labels/Folders"));
    EXPECT_EQ(collect(c.run, [this](VOrlixParms& p) { test::setText(p.searchDir, dir_ / "more"); }), c.items) << out_;
    EXPECT_EQ(fs::exists(db() + "labels/Folders") ? folderLabels() : std::set<std::string>(), c.labels);
    expectWhole(c.items);
  }
}

// A video in the kept catalog: a stopped append that added one leaves no
// key frame folder or shot row of it, and a stopped overwrite of a catalog
// holding one keeps its key frames and shots.
TEST_F(KeptCatalogTest, StoppedRunsKeepTheKeyFramesOfTheCatalog) {
  if (!test::makeVideo(dir_ / "pics/clip.avi", {"color=c=red", "smptebars"}, 1.0)) {
    GTEST_SKIP() << "ffmpeg cannot make a video here (scripts/setup installs it)";
  }
  struct Case {
    RunKind run;
    Step step;
  };
  for (const Case& c : {Case{RunKind::kAppend, Step::kProcessing}, Case{RunKind::kAppend, Step::kAppendTables},
                        Case{RunKind::kOverwrite, Step::kProcessing}}) {
    SCOPED_TRACE(std::string(runName(c.run)) + " stopped after " + stepName(c.step));
    freshCatalog();
    if (c.run == RunKind::kOverwrite) {
      // A catalog that holds the video and its shots already.
      ASSERT_EQ(collect(RunKind::kAppend), kOld + kNew + 2);
      ASSERT_EQ(keyFrameFolders(cat()).count("clip.avi"), 1u);
      ASSERT_EQ(TableHeader::rowCountOf(db() + "shots.bdb"), kOld + kNew + 2);
    }
    const auto before = catalogFiles(cat());
    const std::set<std::string> folders = keyFrameFolders(cat());
    collectionStages() = saved_;
    hookStep(collectionStages(), c.step, [this] { running_->cancel.store(1); });
    collect(c.run);
    collectionStages() = saved_;
    EXPECT_NE(out_.find("Stopped: the catalog is kept as it was ("), std::string::npos) << out_;
    expectSameFiles(before, catalogFiles(cat()));
    EXPECT_EQ(keyFrameFolders(cat()), folders);
    EXPECT_FALSE(fs::exists(cat() + "/" + KeptCatalog::kFolder));
  }
}

// A catalog an earlier engine left unfinished (its file table appended, its
// icon, digest and path tables not): an append and a re-processing run that
// extracts no features say what is missing, change nothing and do not show
// the run as a success; a re-processing run that extracts features makes
// every table whole.
TEST_F(KeptCatalogTest, UnfinishedCatalogIsNamedAndFinishedByReprocessing) {
  freshCatalog();
  ASSERT_EQ(collect(RunKind::kAppend), kOld + kNew);
  const std::string appended = test::readFile(db() + "files.bdb");
  freshCatalog();
  test::writeFile(db() + "files.bdb", appended);
  const auto before = catalogFiles(cat());
  const std::string note =
      "The catalog is unfinished: files.bdb holds 9 items, icon.bdb 6, hash.bdb 6, files_2.bdb 6";
  struct Case {
    const char* name;
    RunKind run;
    int features;
  };
  for (const Case& c : {Case{"append", RunKind::kAppend, 1}, Case{"re-processing", RunKind::kReprocess, 0}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(collect(c.run, [&c](VOrlixParms& p) { p.features.enabled = c.features; }), -1);
    EXPECT_EQ(skipped_, note);
    EXPECT_EQ(found_, 0);
    EXPECT_NE(out_.find(note + ". Re-process the catalog with features selected to finish it\n"), std::string::npos)
        << out_;
    expectSameFiles(before, catalogFiles(cat()));
  }
  ASSERT_EQ(collect(RunKind::kReprocess), kOld + kNew);
  EXPECT_NE(out_.find(note + "; this run processes every item again\n"), std::string::npos) << out_;
  EXPECT_NE(out_.find("Cataloged 9 total files"), std::string::npos) << out_;
  expectWhole(kOld + kNew);
  EXPECT_TRUE(itemTagged(2));
}

// A visitor tags and untags an item over and over, as the search program
// does (each change under the tagging lock, every file replaced whole),
// while appends and re-processing runs start and end: each run completes,
// and the catalog's tag lists and items agree after it.
TEST_F(KeptCatalogTest, RunsStartedWhileAVisitorTagsComplete) {
  for (const RunKind run : {RunKind::kReprocess, RunKind::kAppend}) {
    SCOPED_TRACE(runName(run));
    freshCatalog();
    const std::string stop = dir_ / "stop-tagging";
    fs::remove(stop);
    const pid_t visitor = ::fork();
    ASSERT_GE(visitor, 0);
    if (visitor == 0) {
      // Bounded: a run that never ends must not leave the visitor behind.
      for (int k = 0; k < 20000 && !fs::exists(stop); ++k) {
        {
          const TaggingLock lock(db());
          test::tagItem(db(), 1, "busy");
        }
        {
          const TaggingLock lock(db());
          test::untagItem(db(), 1, "busy");
        }
      }
      ::_exit(0);
    }
    const int n = collect(run);
    test::writeFile(stop, "");
    int status = 0;
    ::waitpid(visitor, &status, 0);
    EXPECT_EQ(n, run == RunKind::kReprocess ? kOld : kOld + kNew) << out_;
    EXPECT_EQ(out_.find("Cannot"), std::string::npos) << out_;
    std::set<std::string> indexed;
    std::set<std::string> others;
    readIndex(db(), &indexed, &others);
    EXPECT_EQ(tagsInLists(db()), indexed);
    EXPECT_TRUE(itemTagged(2));
    EXPECT_FALSE(fs::exists(cat() + "/" + KeptCatalog::kBuildFolder));
  }
}

// A run killed while it wrote its swap down leaves its built catalog in
// the kept folder's unfinished form: the next run removes it, says so, and
// the catalog is as it was.
TEST_F(KeptCatalogTest, BuiltCatalogLeftWhileTheSwapWasWrittenDownIsRemovedSayingSo) {
  freshCatalog();
  const auto before = catalogFiles(cat());
  const std::string part = cat() + "/cgi-bin/kept.part/";
  ASSERT_TRUE(test::writeFile(part + "new/.orlix-build", "overwrite"));
  ASSERT_TRUE(test::writeFile(part + "new/cgi-bin/db/files.bdb", "built"));
  EXPECT_EQ(collect(RunKind::kAppend), kOld + kNew);
  EXPECT_NE(out_.find("Removed the unfinished catalog of an overwrite that was interrupted from " + part + "\n"),
            std::string::npos)
      << out_;
  EXPECT_FALSE(fs::exists(part));
  expectWhole(kOld + kNew);
  EXPECT_TRUE(itemTagged(2));
}

// A tagging request killed outright leaves temporary files beside the tag
// lists and label files: a run removes those some minutes old while it holds
// the tagging lock (a younger one may be another writer's), and never keeps
// them with the catalog it may put back.
TEST_F(KeptCatalogTest, TemporaryFilesOfKilledTaggingRequestsGo) {
  freshCatalog();
  const fs::file_time_type old = fs::file_time_type::clock::now() - std::chrono::hours(1);
  struct Case {
    std::string path;
    bool old;
    bool stays;
  };
  const std::vector<Case> cases = {
      {db() + "labels/Tags/m/.orlix-new-4242-7", true, false},
      {db() + "labels/Tags/m/Tags@mine.bdb.tmp4242_0", true, false},
      {db() + "index/0/2.tdb.tmp4242_1", true, false},
      {db() + "labels/Tags_summ.tdb.tmp4242_2", true, false},
      {db() + "labels/Tags/m/.orlix-new-4242-8", false, true},
      {db() + "labels/Tags/m/notes.tmp", true, true},
  };
  for (const Case& c : cases) {
    test::writeFile(c.path, "");
    if (c.old) fs::last_write_time(c.path, old);
  }
  KeptCatalog kept(cat() + "/");
  ASSERT_FALSE(kept.startBuilding(KeptCatalog::BuildKind::kReprocess).empty());
  const std::string copy = cat() + "/" + KeptCatalog::kBuildFolder + "cgi-bin/db/";
  EXPECT_TRUE(fs::exists(copy + "labels/Tags/m/Tags@mine.bdb"));
  // The run's copy holds what the run keeps: a young file may be another
  // writer's.
  for (const Case& c : cases) EXPECT_EQ(fs::exists(copy + fs::relative(c.path, db()).string()), c.stays) << c.path;
  kept.discardBuild();

  ASSERT_EQ(collect(RunKind::kReprocess), kOld);
  for (const Case& c : cases) EXPECT_EQ(fs::exists(c.path), c.stays) << c.path;
  EXPECT_TRUE(itemTagged(2));
}

// A re-processing run whose pictures changed puts its tables in place and
// then its pictures, in its build folder. Killed before its first picture,
// half-way through them or after them, or stopped after its tables and
// pictures are in place, it leaves the catalog's pictures with the tables
// they agree with: the next run (an append that finds nothing new) leaves
// every picture and table as it was before.
TEST_F(KeptCatalogTest, PicturesStayWithTheirTables) {
  const std::string killed = dir_ / "killed";
  for (int i = kOld; i < kOld + kNew; ++i) fs::remove(dir_ / ("pics/p" + std::to_string(i) + ".jpg"));
  struct Case {
    const char* name;
    int picture;  // killed before putting this picture in place, or -1
    Step step;    // else killed or stopped after this step
    bool kill;
  };
  const std::vector<Case> cases = {
      {"killed before its first picture", 0, Step::kProcessing, true},
      {"killed half-way through its pictures", 5, Step::kProcessing, true},
      {"killed after its pictures", -1, Step::kProcessing, true},
      {"stopped after classification", -1, Step::kClassification, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshCatalog();
    const auto before = catalogFiles(cat());
    // Every item's icon and picture change.
    for (int i = 0; i < kOld; ++i) {
      test::writePicture(dir_ / ("pics/p" + std::to_string(i) + ".jpg"), 48 + i * 6, 40 + i * 2, i + 50);
    }
    fs::remove_all(killed);
    collectionStages() = saved_;
    if (c.picture >= 0) {
      PictureKill::catalog = cat();
      PictureKill::copy = killed;
      PictureKill::at = static_cast<size_t>(c.picture);
      setReplacementStepHook(&PictureKill::hook);
    } else {
      hookStep(collectionStages(), c.step, stopOrKill(c.kill, killed));
    }
    collect(RunKind::kReprocess);
    setReplacementStepHook(nullptr);
    collectionStages() = saved_;
    if (c.kill) {
      ASSERT_TRUE(fs::exists(killed));
      fs::remove_all(cat());
      fs::rename(killed, cat());
    }
    expectSameFiles(before, catalogFiles(cat()));
    collect(RunKind::kAppend);
    EXPECT_EQ(out_.find(removedBuild(RunKind::kReprocess, cat())) != std::string::npos, c.kill) << out_;
    expectSameFiles(before, catalogFiles(cat()));
    EXPECT_FALSE(fs::exists(cat() + "/" + KeptCatalog::kFolder));
  }
}

// An append stopped, or killed, once its crawl has extracted the frames of
// a new video into its build folder: the catalog's key frame folders stay
// as they were, and the stop, or the next run (which says so), removes the
// video's, so that every key frame folder of the catalog is one its tables
// name.
TEST_F(KeptCatalogTest, AppendEndedInItsCrawlLeavesNoKeyFramesOfItsVideos) {
  if (!test::makeVideo(dir_ / "pics/clip.avi", {"color=c=red", "smptebars"}, 1.0)) {
    GTEST_SKIP() << "ffmpeg cannot make a video here (scripts/setup installs it)";
  }
  const std::string killed = dir_ / "killed";
  for (const bool kill : {false, true}) {
    SCOPED_TRACE(kill ? "killed" : "stopped");
    freshCatalog();
    const auto before = catalogFiles(cat());
    fs::remove_all(killed);
    collectionStages() = saved_;
    hookStep(collectionStages(), Step::kCrawl, stopOrKill(kill, killed));
    collect(RunKind::kAppend);
    collectionStages() = saved_;
    if (kill) {
      ASSERT_TRUE(fs::exists(killed));
      // The frames went into the build folder, not the catalog's.
      EXPECT_EQ(keyFrameFolders(killed), std::set<std::string>());
      EXPECT_EQ(keyFrameFolders(killed + "/" + KeptCatalog::kBuildFolder), std::set<std::string>{"clip.avi"});
      fs::remove_all(cat());
      fs::rename(killed, cat());
    } else {
      EXPECT_NE(out_.find("Stopped: the catalog is kept as it was ("), std::string::npos) << out_;
      expectSameFiles(before, catalogFiles(cat()));
      EXPECT_EQ(keyFrameFolders(cat()), std::set<std::string>());
    }
    ASSERT_EQ(collect(RunKind::kAppend), kOld + kNew + 2);
    EXPECT_EQ(out_.find(removedBuild(RunKind::kAppend, cat())) != std::string::npos, kill) << out_;
    EXPECT_EQ(keyFrameFolders(cat()), std::set<std::string>{"clip.avi"});
    EXPECT_EQ(namedKeyFrameFolders(cat()), std::set<std::string>{"clip.avi"});
  }
}

// The key frame folder's merged lists of a catalog that holds a video: an
// append that adds another video and is stopped, or killed, in its crawl or
// later leaves them as they were, after the stop or after the next run
// (which finds nothing new).
TEST_F(KeptCatalogTest, AppendEndedKeepsTheKeyFrameListsOfTheCatalog) {
  fs::create_directories(dir_ / "more");
  if (!test::makeVideo(dir_ / "pics/clip.avi", {"color=c=red", "smptebars"}, 1.0) ||
      !test::makeVideo(dir_ / "more/clip2.avi", {"color=c=blue", "testsrc"}, 1.0)) {
    GTEST_SKIP() << "ffmpeg cannot make a video here (scripts/setup installs it)";
  }
  freshCatalog();
  ASSERT_EQ(collect(RunKind::kAppend), kOld + kNew + 2);
  for (const char* list : {"dirs.tdb", "files.tdb", "shots.tdb"}) {
    ASSERT_TRUE(fs::exists(cat() + "/docs/keyframes/" + list)) << list;
  }
  const std::string withVideo = dir_ / "with-video";
  fs::copy(cat(), withVideo, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  const std::string killed = dir_ / "killed";
  struct Case {
    Step step;
    bool kill;
  };
  for (const Case& c : {Case{Step::kCrawl, false}, Case{Step::kProcessing, false}, Case{Step::kAppendTables, false},
                        Case{Step::kCrawl, true}, Case{Step::kProcessing, true}, Case{Step::kAppendTables, true}}) {
    SCOPED_TRACE(std::string(c.kill ? "killed" : "stopped") + " after " + stepName(c.step));
    fs::remove_all(cat());
    fs::copy(withVideo, cat(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    fs::copy_file(dir_ / "more/clip2.avi", dir_ / "pics/clip2.avi", fs::copy_options::overwrite_existing);
    const auto before = catalogFiles(cat());
    fs::remove_all(killed);
    collectionStages() = saved_;
    hookStep(collectionStages(), c.step, stopOrKill(c.kill, killed));
    collect(RunKind::kAppend);
    collectionStages() = saved_;
    if (c.kill) {
      ASSERT_TRUE(fs::exists(killed));
      fs::remove_all(cat());
      fs::rename(killed, cat());
    } else {
      EXPECT_NE(out_.find("Stopped: the catalog is kept as it was ("), std::string::npos) << out_;
      expectSameFiles(before, catalogFiles(cat()));
    }
    fs::remove(dir_ / "pics/clip2.avi");
    collect(RunKind::kAppend);
    EXPECT_EQ(out_.find(removedBuild(RunKind::kAppend, cat())) != std::string::npos, c.kill) << out_;
    expectSameFiles(before, catalogFiles(cat()));
    EXPECT_EQ(keyFrameFolders(cat()), std::set<std::string>{"clip.avi"});
    EXPECT_FALSE(fs::exists(cat() + "/" + KeptCatalog::kFolder));
  }
}

}  // namespace
}  // namespace orlix

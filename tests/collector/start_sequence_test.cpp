#include "collector/start_sequence.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "collector/slider_tables.h"
#include "pipeline/catalog_schema.h"
#include "pipeline/run_leftovers.h"
#include "pipeline/run_summary.h"
#include "tables/file_utils.h"
#include "collector/taxonomy_trees.h"
#include "collector_fakes.h"
#include "support/test_support.h"

namespace orlix {
namespace {

namespace fs = std::filesystem;

// A working folder with the configuration files, a search folder with one
// file and settings that point at both.
class StartSequenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    here_ = std::make_unique<test::WorkingDirectory>(work_.path());
    ASSERT_TRUE(test::writeFile(work_ / "images/a.jpg", "x"));
    fs::copy_file(ORLIX_SOURCE_DIR "/resources/FeatureCS.tdb", work_ / "FeatureCS.tdb");
    fillPageTrees(app_, trees_);
    resetSettings();
  }

  void resetSettings() {
    setDefaultSettings(settings_);
    settings_.SEARCHDIR = work_ / "images";
    settings_.CATALOGROOT = work_ / "catalogs";
    settings_.CATALOGNAME = "beach";
  }

  // A Start as the dialog makes it; its run holds the catalog until the
  // next start() or release.
  bool start() {
    lock_.release();
    StartContext context{settings_, app_, {&trees_.features, &trees_.concepts, &trees_.classifiers, &trees_.clusters},
                         prompts_, prompts_, "", previews_};
    const bool started = prepareStart(context, parms_, texts_);
    made_ = context.made;
    lock_ = std::move(context.lock);
    return started;
  }

  std::string lastMessage() const { return prompts_.shown.empty() ? std::string() : prompts_.shown.back(); }

  test::ScratchFolder work_;
  std::unique_ptr<test::WorkingDirectory> here_;
  AppSettings app_;
  CollectSettings settings_;
  PageTrees trees_;
  test::RecordingPrompts prompts_;
  bool previews_ = true;
  VOrlixParms parms_;
  EngineTexts texts_;
  MadeByStart made_;
  CatalogLock lock_;
};

TEST_F(StartSequenceTest, GoodStartWritesTablesAndPreferencesAndFillsTheRecord) {
  ASSERT_TRUE(start()) << lastMessage();
  EXPECT_TRUE(prompts_.shown.empty());
  EXPECT_TRUE(fs::is_directory(work_ / "catalogs/beach"));
  EXPECT_EQ(settings_.CATALOGDIR, work_ / "catalogs/beach");
  EXPECT_EQ(settings_.ALIASFAKENAME, "kodran/beach");
  EXPECT_EQ(settings_.SCRIPTALIAS, "cgi-kodran-bin/beach");
  EXPECT_STREQ(parms_.docAlias, "kodran/beach");
  // preflast.txt holds the settings as started.
  std::ostringstream expected;
  writePreferences(settings_, expected);
  EXPECT_EQ(test::readFile(work_ / "preflast.txt"), expected.str());
  // The feature table is written back with the same marks; its selection
  // reaches the record; the classifier selection (empty) is written too.
  TaxonomyTable features;
  ASSERT_EQ(loadTaxonomyFile(work_ / "FeatureCS.tdb", features), TableFile::kRead);
  EXPECT_EQ(features.length(), 120);
  EXPECT_EQ(parms_.features.count, countSelected(features));
  EXPECT_GT(parms_.features.count, 0);
  EXPECT_TRUE(fs::exists(work_ / "ClassifiersCS.tdb"));
  EXPECT_TRUE(fs::exists(work_ / "ClustersCS.tdb"));
  EXPECT_EQ(parms_.showPreviews, 1);
  EXPECT_EQ(parms_.progress.count, 4);
  EXPECT_EQ(parms_.progress.cancelFlag, &parms_.cancel);
}

TEST_F(StartSequenceTest, RunWithoutPreviewsOrInBatchMakesNoSlots) {
  previews_ = false;
  ASSERT_TRUE(start());
  EXPECT_EQ(parms_.showPreviews, 0);
  EXPECT_EQ(parms_.progress.count, 0);
  previews_ = true;
  settings_.BATCH = 1;
  ASSERT_TRUE(start());
  EXPECT_EQ(parms_.showPreviews, 0);
  EXPECT_EQ(parms_.progress.count, 0);
}

// Each refused Start shows its message and writes nothing.
TEST_F(StartSequenceTest, RefusedStartsShowTheirMessage) {
  struct Case {
    const char* what;
    std::function<void(CollectSettings&, const test::ScratchFolder&)> change;
    const char* message;
  } cases[] = {
      {"missing search folder", [](CollectSettings& s, auto& w) { s.SEARCHDIR = w / "nothing"; },
       "ERROR: Invalid search directory:\n\n"},
      {"blank name", [](CollectSettings& s, auto&) { s.CATALOGNAME = ""; },
       "ERROR: Please specify a non-blank name for this collection in the catalog repository:    \n\n"},
      {"search folder inside the catalog (plain text prefix)",
       [](CollectSettings& s, auto& w) {
         s.CATALOGROOT = w.path();
         s.CATALOGNAME = "imag";
       },
       "ERROR: Input search directory \n\n"},
      {"catalog path of 800 characters",
       [](CollectSettings& s, auto&) {
         // Of folder names a file system takes.
         const size_t length = 800 - s.CATALOGROOT.size() - 1;
         s.CATALOGNAME = std::string(length % 101 != 0 ? length % 101 : 101, 'n');
         while (s.CATALOGNAME.size() < length) s.CATALOGNAME += "/" + std::string(100, 'n');
       },
       "ERROR: The catalog folder (the repository folder and the catalog name) is too long for the engine (800 "
       "bytes; at most "},
      {"repository that cannot be made", [](CollectSettings& s, auto& w) { s.CATALOGROOT = w / "images/a.jpg/x"; },
       "ERROR: Cannot create catalog repository in\n\n"},
      {"search folder that is a file", [](CollectSettings& s, auto& w) { s.SEARCHDIR = w / "images/a.jpg"; },
       "ERROR: The search folder cannot be read:\n\n"},
      {"catalog name \".\"", [](CollectSettings& s, auto&) { s.CATALOGNAME = "."; },
       "ERROR: The catalog name \".\" names no folder inside the catalog repository:    \n\n"},
      {"catalog name \"..\"", [](CollectSettings& s, auto&) { s.CATALOGNAME = ".."; },
       "ERROR: The catalog name \"..\" names no folder inside the catalog repository:    \n\n"},
      {"search folder inside the catalog (a repository written with \"..\")",
       [](CollectSettings& s, auto& w) {
         s.CATALOGROOT = w / "images/..";
         s.CATALOGNAME = "imag";
       },
       "ERROR: Input search directory \n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    resetSettings();
    c.change(settings_, work_);
    prompts_.shown.clear();
    EXPECT_FALSE(start());
    ASSERT_EQ(prompts_.shown.size(), 1u);
    EXPECT_EQ(lastMessage().rfind(c.message, 0), 0u) << lastMessage();
    EXPECT_FALSE(fs::exists(work_ / "preflast.txt"));
    EXPECT_FALSE(fs::exists(work_ / "ClassifiersCS.tdb"));
    // The repository a refused Start made is gone again.
    EXPECT_FALSE(fs::exists(work_ / "catalogs"));
  }
}

// After a run that catalogued nothing, the catalog folder the Start made,
// or found unused, holds nothing of the run but its log, which the final
// message may name, and the engine's mark; the next Start takes such a
// folder as unused, without asking about it, and a run there that
// catalogues nothing again leaves no catalog's folders either.
TEST_F(StartSequenceTest, RunThatCataloguesNothingLeavesOnlyItsLog) {
  struct Case {
    const char* what;
    std::function<void()> before;
    std::vector<std::string> left;  // what the catalog folder holds afterwards
  } cases[] = {
      {"no repository", [] {}, {kCatalogMark, "log.txt"}},
      {"an empty catalog folder", [&] { fs::create_directories(work_ / "catalogs/beach"); }, {kCatalogMark, "log.txt"}},
      {"a catalog folder holding an earlier run's log and mark",
       [&] {
         test::writeFile(work_ / "catalogs/beach/log-0.txt", "INCREMENTAL PROCESSING IS SET TO 0\n");
         test::writeFile(work_ / "catalogs/beach" + "/" + kCatalogMark, "");
       },
       {kCatalogMark, "log-0.txt", "log.txt"}},
      {"what a run killed while building left",
       [&] {
         test::writeFile(work_ / "catalogs/beach/log-2.txt", "INCREMENTAL PROCESSING IS SET TO 0\n");
         test::writeFile(work_ / "catalogs/beach" + "/" + kCatalogMark, "");
         fs::create_directories(work_ / "catalogs/beach/.orlix-new/cgi-bin/db");
       },
       {kCatalogMark, "log-2.txt", "log.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(work_ / "catalogs");
    resetSettings();
    c.before();
    prompts_.shown.clear();
    ASSERT_TRUE(start()) << lastMessage();
    EXPECT_TRUE(prompts_.shown.empty()) << lastMessage();
    // What the engine writes before it finds that nothing is to be catalogued.
    test::writeFile(work_ / "catalogs/beach" + "/" + kCatalogMark, "");
    test::writeFile(work_ / "catalogs/beach/log.txt", "the run's lines");
    fs::create_directories(work_ / "catalogs/beach/docs/html");
    test::writeFile(work_ / "catalogs/beach/cgi-bin/db/files.bdb", "t");
    removeUnusedCatalog(made_, lock_);
    EXPECT_FALSE(lock_.held());
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(work_ / "catalogs/beach")) {
      left.push_back(entry.path().filename().string());
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(test::readFile(work_ / "catalogs/beach/log.txt"), "the run's lines");
  }
}

// The catalog folder is the engine's only when it carries a run's mark (or
// it is empty, or an earlier engine's catalog): a folder of the user's is
// refused, named, before anything is written into it, whatever it holds.
TEST_F(StartSequenceTest, UserFolderIsNeverTakenForACatalog) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // inside the catalog folder
    int noCrawl;
    bool started;
    bool asked;
  } cases[] = {
      {"the user's pages", {{"docs/index.html", "<h1>my site</h1>"}, {"docs/help.html", "help"}}, 0, false, false},
      {"the user's log and papers", {{"log.txt", "mine"}, {"letter.odt", "dear"}}, 0, false, false},
      {"the user's folder to re-process", {{"docs/index.html", "<h1>my site</h1>"}}, 1, false, false},
      {"a catalog", {{"cgi-bin/db/files.bdb", "t"}, {"docs/index.html", "catalog"}}, 0, true, true},
      {"a catalog of tables only", {{"cgi-bin/db/files.bdb", "t"}, {"docs/", ""}}, 0, true, true},
      {"an empty folder", {}, 0, true, false},
      {"what a failed run left",
       {{"log.txt", "Invalid search directory:\n\nphotos\n"},
        {"log-3.txt", "INCREMENTAL PROCESSING IS SET TO 0\n"},
        {CatalogLock::kFileName, ""}},
       0,
       true,
       false},
      {"the user's pages and program", {{"docs/index.html", "<h1>mine</h1>"}, {"cgi-bin/run.cgi", "#!"}}, 0, false,
       false},
      {"the user's diary named as a log", {{"log.txt", "Dear diary"}}, 0, false, false},
      {"the user's notes named as an older log", {{"log-2.txt", "notes"}, {"cgi-bin/", ""}}, 0, false, false},
      {"a catalog known by its descriptor", {{"cgi-bin/skelda.txt", "d"}, {"docs/index.html", "catalog"}}, 0, true,
       true},
      {"a first collection killed while it built",
       {{CatalogLock::kFileName, ""}, {".orlix-new/docs/index.html", "catalog"}, {".orlix-new/cgi-bin/", ""}},
       0,
       true,
       false},
      {"a catalog set aside by an overwrite", {{"cgi-bin/kept/db/files.bdb", "t"}, {"docs/index.html", "c"}}, 0,
       true, true},
      {"a catalog built beside the old one",
       {{".orlix-new/.orlix-build", "overwrite"}, {".orlix-new/docs/index.html", "c"}, {"docs/index.html", "c"},
        {"cgi-bin/", ""}},
       0,
       true,
       true},
      {"the user's folder named as a build folder", {{".orlix-new/docs/index.html", "c"}, {"docs/index.html", "c"},
       {"cgi-bin/", ""}}, 0, false, false},
      {"what a run killed while making its folders left",
       {{"log.txt", ""}, {CatalogLock::kFileName, ""}, {"cgi-bin/db/", ""}},
       0,
       true,
       false},
      {"what a run that catalogued nothing left",
       {{"log.txt", "INCREMENTAL PROCESSING IS SET TO 0\nMAX NUMBER OF THREADS IS SET TO 4\n"},
        {".orlix-catalog", "A catalog folder of Orlix\n"}},
       0,
       true,
       false},
      {"a log beginning as a run's, without the mark",
       {{"log.txt", "INCREMENTAL PROCESSING IS SET TO 0\nMAX NUMBER OF THREADS IS SET TO 4\n"},
        {"cgi-bin/db/labels/", ""},
        {"docs/html/frames/", ""}},
       0,
       false,
       false},
      {"an empty log of the user's", {{"log.txt", ""}}, 0, false, false},
      {"a log of the user's beginning \"WARNING: \"", {{"log.txt", "WARNING: the oven is on\n"}}, 0, false, false},
      {"a web site being set up: empty docs and cgi-bin", {{"cgi-bin/", ""}, {"docs/", ""}}, 0, false, false},
      {"the user's files in a temporary folder's name", {{".orlix-temp/notes.txt", "mine"}}, 0, false, false},
      {"the user's program folder holding a script", {{"cgi-bin/run.sh", "echo"}}, 0, false, false},
  };
  const fs::path catalog = work_ / "catalogs/beach";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lock_.release();
    fs::remove_all(work_ / "catalogs");
    fs::remove(work_ / "preflast.txt");
    fs::create_directories(catalog);
    // A name ending in "/" is a folder.
    for (const auto& [name, text] : c.files) {
      if (name.back() == '/') {
        fs::create_directories(catalog / name);
      } else {
        ASSERT_TRUE(test::writeFile(catalog / name, text));
      }
    }
    resetSettings();
    settings_.NOCRAWL = c.noCrawl;
    prompts_.shown.clear();
    prompts_.answer = Answer::kYes;
    EXPECT_EQ(start(), c.started) << lastMessage();
    EXPECT_EQ(fs::exists(work_ / "preflast.txt"), c.started);
    if (!c.started) {
      ASSERT_EQ(prompts_.shown.size(), 1u);
      EXPECT_EQ(lastMessage(), "ERROR: The folder\n\n" + catalog.string() +
                                   "    \n\nholds files of its own and is not a catalog; nothing was written into "
                                   "it.    \n\nPlease specify a different catalog name");
      // Every file as it was, and nothing beside them.
      size_t entries = 0;
      size_t files = 0;
      for (const auto& entry : fs::recursive_directory_iterator(catalog)) entries += entry.is_regular_file() ? 1 : 0;
      for (const auto& [name, text] : c.files) {
        if (name.back() == '/') continue;
        ++files;
        EXPECT_EQ(test::readFile(catalog / name), text) << name;
      }
      EXPECT_EQ(entries, files);
    } else {
      // Besides the question, only what the Start recovered of an
      // interrupted run is said (a kept catalog it could not put back).
      const auto question = [](const std::string& shown) { return shown.rfind("Overwrite existing catalog?", 0) == 0; };
      EXPECT_EQ(std::count_if(prompts_.shown.begin(), prompts_.shown.end(), question), c.asked ? 1 : 0) << lastMessage();
      for (const std::string& shown : prompts_.shown) {
        EXPECT_TRUE(question(shown) || shown.rfind("Interrupted run: ", 0) == 0) << shown;
      }
      // Only a catalog is appended to or overwritten; leftovers make a new one.
      EXPECT_EQ(parms_.mode, 0);
    }
  }
}

// The engine takes a catalog folder of at most CatalogSchema::maxRootLength()
// characters and a file path of at most kMaxPathLength: the Start names
// the root, the name or the search folder that is too long before it
// writes anything, and takes each at its limit.
TEST_F(StartSequenceTest, PathsTheEngineCannotTakeAreNamedBeforeAnythingIsWritten) {
  const size_t longestCatalog = static_cast<size_t>(CatalogSchema::maxRootLength());
  // The search folder leaves room for the shortest picture, "/a.jpg".
  const size_t longestSearch = static_cast<size_t>(kMaxPathLength) - 6;
  // A path of exactly `length` characters below the scratch folder, in
  // steps short enough for the file system.
  const auto pathOf = [&](const std::string& head, size_t length) {
    std::string path = head;
    while (path.size() < length) {
      const size_t remaining = length - path.size();
      size_t step = remaining - 1;
      if (step > 100) step = remaining - 101 >= 2 ? 100 : 98;
      path += "/" + std::string(step, 'd');
    }
    return path;
  };
  // One character more, and the folder a run builds in is too long for the
  // engine's tables.
  EXPECT_EQ(CatalogSchema().setLayout(("/" + std::string(longestCatalog, 'x') + "/" + kBuildFolderName).c_str(),
                                      kDefaultDbDir),
            0);
  const std::string searchBase = work_ / "images";
  const std::string rootBase = work_ / "r";
  // The longest name a file system takes for one folder.
  constexpr size_t kLongestName = 255;
  const char* const rootTooLong = "ERROR: The catalog repository folder is too long for the engine (";
  const char* const catalogTooLong =
      "ERROR: The catalog folder (the repository folder and the catalog name) is too long for the engine (";
  const char* const searchTooLong = "ERROR: The search folder is too long for the engine (";
  struct Case {
    const char* what;
    size_t root;    // 0: the fixture's
    size_t name;    // the catalog folder's length; 1: the name "n"; 0: the fixture's
    size_t search;  // 0: the fixture's
    bool existing;  // the repository or catalog folder is there already (a search folder always is)
    const char* refusal;  // empty: started
  } cases[] = {
      {"root at its limit", longestCatalog - 2, 1, 0, false, ""},
      {"root one past", longestCatalog - 1, 1, 0, false, rootTooLong},
      {"existing root at its limit", longestCatalog - 2, 1, 0, true, ""},
      {"existing root one past", longestCatalog - 1, 1, 0, true, rootTooLong},
      {"existing root past what a file check takes", static_cast<size_t>(kMaxPathLength) + 1, 1, 0, true,
       rootTooLong},
      {"existing root of 829 bytes", 829, 1, 0, true, rootTooLong},
      {"name at its limit", 0, longestCatalog, 0, false, ""},
      {"name one past", 0, longestCatalog + 1, 0, false, catalogTooLong},
      {"existing catalog folder at its limit", 0, longestCatalog, 0, true, ""},
      {"existing catalog folder one past", 0, longestCatalog + 1, 0, true, catalogTooLong},
      {"existing catalog folder of the longest name below the longest root", longestCatalog - 2,
       longestCatalog - 1 + kLongestName, 0, true, catalogTooLong},
      {"search folder at its limit", 0, 0, longestSearch, false, ""},
      {"search folder one past", 0, 0, longestSearch + 1, false, searchTooLong},
      {"search folder past what a file check takes", 0, 0, static_cast<size_t>(kMaxPathLength) + 1, false,
       searchTooLong},
      {"search folder of 829 bytes", 0, 0, 829, false, searchTooLong},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lock_.release();
    fs::remove(work_ / "preflast.txt");
    resetSettings();
    if (c.root > 0) settings_.CATALOGROOT = pathOf(rootBase, c.root);
    if (c.name == 1) settings_.CATALOGNAME = "n";
    if (c.name > 1) settings_.CATALOGNAME = std::string(c.name - settings_.CATALOGROOT.size() - 1, 'n');
    if (c.existing) {
      ASSERT_TRUE(fs::create_directories(settings_.CATALOGROOT + "/" + settings_.CATALOGNAME));
    }
    if (c.search > 0) {
      settings_.SEARCHDIR = pathOf(searchBase, c.search);
      ASSERT_TRUE(fs::create_directories(settings_.SEARCHDIR));
    }
    size_t length = c.search;
    size_t longest = longestSearch;
    if (c.refusal == rootTooLong) {
      length = c.root;
      longest = longestCatalog - 2;
    } else if (c.refusal == catalogTooLong) {
      length = c.name;
      longest = longestCatalog;
    }
    prompts_.shown.clear();
    const bool started = start();
    if (std::string(c.refusal).empty()) {
      EXPECT_TRUE(started) << lastMessage();
      // The engine takes the catalog folder the Start let through.
      CatalogSchema schema;
      EXPECT_NE(schema.setLayout(parms_.catalogDir, kDefaultDbDir), 0);
    } else {
      EXPECT_FALSE(started);
      ASSERT_EQ(prompts_.shown.size(), 1u);
      EXPECT_EQ(lastMessage().rfind(c.refusal + std::to_string(length) + " bytes; at most " +
                                        std::to_string(longest) + "):\n\n",
                                    0),
                0u)
          << lastMessage();
      EXPECT_FALSE(fs::exists(work_ / "preflast.txt"));
      if (!c.existing) {
        EXPECT_FALSE(fs::exists(rootBase));
        EXPECT_FALSE(fs::exists(work_ / "catalogs"));
      }
    }
    fs::remove_all(rootBase);
    fs::remove_all(work_ / "catalogs");
  }
  // The limits count bytes, and the message says so: a name of
  // three-byte characters is refused at a third of the characters.
  lock_.release();
  resetSettings();
  std::string wide;
  while (settings_.CATALOGROOT.size() + 1 + wide.size() <= longestCatalog) wide += "\xE6\x9D\xB1";
  settings_.CATALOGNAME = wide;
  prompts_.shown.clear();
  EXPECT_FALSE(start());
  EXPECT_NE(lastMessage().find("(" + std::to_string(settings_.CATALOGROOT.size() + 1 + wide.size()) +
                               " bytes; at most " + std::to_string(longestCatalog) + ")"),
            std::string::npos)
      << lastMessage();
  // A catalog name longer than a folder's name can be: said so, where the
  // run would end unable to open its log.
  lock_.release();
  resetSettings();
  settings_.CATALOGNAME = std::string(kLongestName + 1, 'n');
  prompts_.shown.clear();
  EXPECT_FALSE(start());
  EXPECT_EQ(lastMessage().rfind("ERROR: The catalog name is too long for the engine (256 bytes; at most 255):\n\n", 0),
            0u)
      << lastMessage();
  EXPECT_FALSE(fs::exists(settings_.CATALOGROOT + "/" + settings_.CATALOGNAME));
}

// A search folder named in UTF-8 whose folder has its name in Latin-1 bytes
// (a preference file can only name the UTF-8 form): the refusal says which
// folder is there and why it cannot be named.
TEST_F(StartSequenceTest, ASearchFolderOfALatin1NameIsNamedAsSuch) {
  ASSERT_TRUE(fs::create_directories(work_ / "caf\xE9"));
  test::writeFile(work_ / "caf\xE9/a.jpg", "x");
  settings_.SEARCHDIR = work_ / "caf\xC3\xA9";
  prompts_.shown.clear();
  EXPECT_FALSE(start());
  EXPECT_EQ(lastMessage().rfind("ERROR: Invalid search directory:\n\n" + work_ / "caf\xC3\xA9", 0), 0u) << lastMessage();
  EXPECT_NE(lastMessage().find("A folder of that name is there, with its name written in Latin-1 bytes (caf\\xE9)"),
            std::string::npos)
      << lastMessage();
  // A folder that is not there in any form is said not to be.
  settings_.SEARCHDIR = work_ / "missing";
  prompts_.shown.clear();
  EXPECT_FALSE(start());
  EXPECT_EQ(lastMessage(), "ERROR: Invalid search directory:\n\n" + work_ / "missing" +
                               "    \n\nThe folder does not exist.    \n\nPlease specify a non-empty directory    ");
}

// One run per catalog: a Start on a catalog that another run holds is
// refused, naming that run, and writes nothing; a lock left by a run that
// was killed holds nothing.
TEST_F(StartSequenceTest, OneRunPerCatalog) {
  ASSERT_TRUE(start()) << lastMessage();
  const fs::path lockFile = fs::path(work_ / "catalogs/beach") / CatalogLock::kFileName;
  EXPECT_TRUE(fs::exists(lockFile));
  const std::string dialogRun = "Orsin in the dialog, process " + std::to_string(::getpid()) + ", started ";

  // A second Start while the first run goes on: from the dialog, and from
  // the run without a window, which names itself so.
  for (const char* runner : {"in the dialog", "without a window"}) {
    SCOPED_TRACE(runner);
    fs::remove(work_ / "preflast.txt");
    prompts_.shown.clear();
    CollectSettings second;
    setDefaultSettings(second);
    second.SEARCHDIR = work_ / "images";
    second.CATALOGROOT = work_ / "catalogs";
    second.CATALOGNAME = "beach";
    StartContext context{second, app_, {}, prompts_, prompts_, "", false};
    context.runner = runner;
    VOrlixParms parms;
    EXPECT_FALSE(prepareStart(context, parms, texts_));
    ASSERT_EQ(prompts_.shown.size(), 1u);
    EXPECT_EQ(lastMessage().rfind("ERROR: The catalog\n\n" + (work_ / "catalogs/beach") +
                                      "    \n\nis in use by another collection:\n\n" + dialogRun,
                                  0),
              0u)
        << lastMessage();
    EXPECT_FALSE(context.lock.held());
    EXPECT_FALSE(fs::exists(work_ / "preflast.txt"));
  }
  // The run's end lets go of the catalog and takes the lock's file away.
  lock_.release();
  EXPECT_FALSE(fs::exists(lockFile));

  // A run killed while it held the catalog: its lock file stays, holds
  // nothing, and the next Start goes through.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    CatalogLock held;
    std::string text;
    const bool taken = held.take(work_ / "catalogs/beach", "Orsin without a window", text) ==
                       CatalogLock::Taken::kTaken;
    const char byte = taken ? 1 : 0;
    if (::write(ready[1], &byte, 1) != 1) ::_exit(1);
    for (;;) ::pause();
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  ::close(ready[1]);
  EXPECT_EQ(byte, 1);
  EXPECT_EQ(CatalogLock::holder(work_ / "catalogs/beach").rfind("Orsin without a window", 0), 0u);
  prompts_.shown.clear();
  EXPECT_FALSE(start());
  EXPECT_EQ(lastMessage().rfind("ERROR: The catalog\n\n", 0), 0u) << lastMessage();
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(fs::exists(lockFile));
  EXPECT_EQ(CatalogLock::holder(work_ / "catalogs/beach"), "");
  prompts_.shown.clear();
  prompts_.answer = Answer::kCancel;
  EXPECT_TRUE(start()) << lastMessage();
}

// A search folder whose path begins with the catalog folder's in other
// letter case lies outside the catalog: a Start takes it.
TEST_F(StartSequenceTest, SearchFolderBeginningWithTheCatalogInOtherCaseStarts) {
  ASSERT_TRUE(test::writeFile(work_ / "Catalogs/beach/a.jpg", "x"));
  settings_.SEARCHDIR = work_ / "Catalogs/beach";
  EXPECT_TRUE(start()) << lastMessage();
  EXPECT_TRUE(prompts_.shown.empty());
}

TEST_F(StartSequenceTest, PriorCatalogModeSkipsTheFolderCheckAndTheQuestion) {
  settings_.SEARCHDIR = work_ / "nothing";
  settings_.NOCRAWL = 1;
  ASSERT_TRUE(test::writeCatalogTables(work_ / "catalogs/beach"));
  EXPECT_TRUE(start()) << lastMessage();
  EXPECT_TRUE(prompts_.shown.empty());
}

// A blank root warns, opens the picker, and after a cancelled picker stops
// instead of making a folder of blanks; a chosen folder is used.
TEST_F(StartSequenceTest, BlankRootWarnsThenPicks) {
  settings_.CATALOGROOT = "   ";
  EXPECT_FALSE(start());
  ASSERT_EQ(prompts_.shown.size(), 3u);
  EXPECT_EQ(prompts_.shown[0].rfind("WARNING: Please specify root directory for catalog repository", 0), 0u);
  EXPECT_EQ(prompts_.shown[1], "picker: Set Catalog Repository Folder");
  EXPECT_EQ(prompts_.shown[2].rfind("ERROR: No catalog repository was chosen.", 0), 0u);
  EXPECT_EQ(prompts_.beeps, 1);
  EXPECT_FALSE(fs::exists(work_ / "   "));

  prompts_.shown.clear();
  prompts_.pickedFolder = work_ / "picked";
  settings_.CATALOGROOT = "";
  ASSERT_TRUE(start());
  EXPECT_EQ(settings_.CATALOGDIR, work_ / "picked/beach");
}

// The blank check comes before relative folders are taken from the user's
// folder: a root of blanks is never made as "<user folder>/   ".
TEST_F(StartSequenceTest, BlankRootIsCaughtBeforeItIsMadeAbsolute) {
  test::ScratchFolder user;
  settings_.SEARCHDIR = "images";
  settings_.CATALOGROOT = "   ";
  fs::create_directories(user / "images");
  StartContext context{settings_, app_, {}, prompts_, prompts_, user.path(), false};
  EXPECT_FALSE(prepareStart(context, parms_, texts_));
  ASSERT_EQ(prompts_.shown.size(), 3u);
  EXPECT_EQ(prompts_.shown[0].rfind("WARNING: Please specify root directory for catalog repository", 0), 0u);
  EXPECT_EQ(prompts_.shown[1], "picker: Set Catalog Repository Folder");
  EXPECT_EQ(prompts_.shown[2].rfind("ERROR: No catalog repository was chosen.", 0), 0u);
  EXPECT_FALSE(fs::exists(user / "   "));
  EXPECT_FALSE(fs::exists(work_ / "preflast.txt"));

  // The picked folder is used; a relative root that is not blank is still
  // taken from the user's folder.
  prompts_.shown.clear();
  prompts_.pickedFolder = work_ / "picked";
  ASSERT_TRUE(prepareStart(context, parms_, texts_)) << lastMessage();
  EXPECT_EQ(std::string(parms_.catalogDir), work_ / "picked/beach");
  settings_.CATALOGROOT = "out";
  ASSERT_TRUE(prepareStart(context, parms_, texts_)) << lastMessage();
  EXPECT_EQ(std::string(parms_.catalogDir), user / "out/beach");
}

TEST_F(StartSequenceTest, ExistingCatalogAsksOverwriteAppendOrCancel) {
  ASSERT_TRUE(test::writeCatalogTables(work_ / "catalogs/beach"));
  // The table is one the engine reads as a catalog's.
  EXPECT_EQ(FileNameTable((work_ / "catalogs/beach/cgi-bin/db/files.bdb").c_str(), 1, 1).length(), 1);
  prompts_.answer = Answer::kNo;
  ASSERT_TRUE(start());
  ASSERT_EQ(prompts_.shown.size(), 1u);
  EXPECT_EQ(lastMessage().rfind("Overwrite existing catalog?: Output catalog already exists:\n\n\"", 0), 0u);
  EXPECT_EQ(parms_.mode, 1);
  EXPECT_EQ(parms_.options.append, 1);
  prompts_.answer = Answer::kYes;
  ASSERT_TRUE(start());
  EXPECT_EQ(parms_.mode, 0);
  fs::remove(work_ / "preflast.txt");
  prompts_.answer = Answer::kCancel;
  EXPECT_FALSE(start());
  EXPECT_FALSE(fs::exists(work_ / "preflast.txt"));
}

// A configuration table that exists but cannot be read is left alone; a
// table or preference file that cannot be written stops the Start.
TEST_F(StartSequenceTest, TablesNotReadAreKeptAndFailedWritesStop) {
  ASSERT_TRUE(test::writeFile(work_ / "ClustersCS.tdb", "garbage that is no table\n"));
  ASSERT_TRUE(start()) << lastMessage();
  EXPECT_EQ(test::readFile(work_ / "ClustersCS.tdb"), "garbage that is no table\n");
  EXPECT_EQ(parms_.clusters.count, 0);

  fs::create_directory(work_ / "preflast.txt.new");
  prompts_.shown.clear();
  EXPECT_FALSE(start());
  EXPECT_EQ(lastMessage().rfind("ERROR: Cannot write the preferences file\n\npreflast.txt", 0), 0u);
  fs::remove(work_ / "preflast.txt.new");

  fs::remove(work_ / "ClassifiersCS.tdb");
  fs::create_directory(work_ / "ClassifiersCS.tdb");
  prompts_.shown.clear();
  EXPECT_FALSE(start());
  EXPECT_EQ(lastMessage().rfind("ERROR: Cannot write the taxonomy table\n\nClassifiersCS.tdb", 0), 0u);
}

// Relative folders are taken from the user folder, and every folder without
// "." and ".." steps: a search folder spelt another way is the same folder,
// whose files an append then finds catalogued.
TEST_F(StartSequenceTest, RelativeFoldersAreTakenFromTheUserFolder) {
  const std::string work = work_.path();
  const struct {
    std::string search, root;
  } cases[] = {
      {"images", "out"},
      {work + "/images/../images", work + "/./out"},
      {work + "/./images", work + "/x/../out"},
  };
  test::ScratchFolder elsewhere;
  test::WorkingDirectory there(elsewhere.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.search);
    settings_.SEARCHDIR = c.search;
    settings_.CATALOGROOT = c.root;
    StartContext context{settings_, app_, {}, prompts_, prompts_, work_.path(), false};
    ASSERT_TRUE(prepareStart(context, parms_, texts_)) << lastMessage();
    EXPECT_EQ(std::string(parms_.searchDir), work_ / "images");
    EXPECT_EQ(std::string(parms_.catalogDir), work_ / "out/beach");
  }
}

TEST(StartSequenceHelpersTest, AliasesFollowTheCatalogName) {
  EXPECT_EQ(aliasForCatalog("kodran/test", "beach"), "kodran/beach");
  EXPECT_EQ(aliasForCatalog("kodran", "beach"), "kodran/beach");
  EXPECT_EQ(aliasForCatalog("a\\b\\c//", "beach"), "a\\b/beach");
  EXPECT_EQ(aliasForCatalog("", "beach"), "beach");
}

// A finished run ends on the static start page only when it was asked for
// and is there; otherwise on the catalog as the local web server serves it,
// at the documents alias the run used.
TEST(StartSequenceHelpersTest, ResultsMessageAddresses) {
  test::ScratchFolder work;
  const std::string catalog = work / "beach";
  const std::string startPage = catalog + "/docs/html/main/0/0.html";
  struct Case {
    int staticPages;
    bool pageMade;
    const char* docAlias;
    std::string address;
    bool isFile;
  } cases[] = {
      {1, false, "kodran/beach", "http://127.0.0.1:8080/kodran/beach/", false},
      {0, false, "kodran/beach", "http://127.0.0.1:8080/kodran/beach/", false},
      {1, true, "kodran/beach", startPage, true},
      {0, true, "kodran/beach", "http://127.0.0.1:8080/kodran/beach/", false},
      // The run's own alias, not the settings': an empty alias became this.
      {1, false, "beach/beach", "http://127.0.0.1:8080/beach/beach/", false},
      {0, false, "my web\\beach", "http://127.0.0.1:8080/my%20web/beach/", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.staticPages) + (c.pageMade ? " page made " : " no page ") + c.docAlias);
    fs::remove_all(catalog);
    if (c.pageMade) {
      ASSERT_TRUE(test::writeFile(startPage, "<html></html>"));
    }
    CollectSettings s;
    setDefaultSettings(s);
    s.CATALOGDIR = catalog + "/";
    s.STATICPAGES = c.staticPages;
    s.ALIASFAKENAME = "settings/alias";
    const ResultsMessage m = resultsMessage(s, c.docAlias, {12, 12}, false);
    EXPECT_EQ(m.caption, "Success");
    EXPECT_EQ(m.address, c.address);
    EXPECT_EQ(m.isFile, c.isFile);
    const std::string shown = c.isFile ? "file://" + c.address : c.address;
    EXPECT_EQ(m.text, "Cataloged 12 files at            \n\n" + shown + "        \n\n");
  }
}

// The settings of the catalog "beach" in /srv/cat/beach/ of the folder /data.
CollectSettings beachSettings() {
  CollectSettings s;
  setDefaultSettings(s);
  s.CATALOGDIR = "/srv/cat/beach/";
  s.SEARCHDIR = "/data";
  s.CATALOGNAME = "beach";
  return s;
}

TEST(StartSequenceHelpersTest, ResultsMessagesWithoutFiles) {
  CollectSettings s = beachSettings();
  ResultsMessage m = resultsMessage(s, "kodran/beach", {}, false);
  EXPECT_EQ(m.caption, "Files not found");
  EXPECT_EQ(m.text, "No new files found in            \n\n    /data        \n\n");
  EXPECT_TRUE(m.address.empty());
  EXPECT_EQ(resultsMessage(s, "kodran/beach", {}, true).text, "No files found in            \n\n    /data        \n\n");
  // Files found but none catalogued: the message says why.
  for (const bool fromPreviewClick : {false, true}) {
    m = resultsMessage(s, "kodran/beach", {}, fromPreviewClick, "Skipped 6 files: 6 too large");
    EXPECT_EQ(m.caption, "Files not cataloged");
    EXPECT_EQ(m.text,
              "No files could be cataloged from            \n\n    /data        \n\nSkipped 6 files: 6 too large\n\n");
    EXPECT_EQ(m.icon, MessageIcon::kStop);
    EXPECT_TRUE(m.address.empty());
  }
  EXPECT_EQ(resultsMessage(s, "kodran/beach", {3, 3}, false, "Skipped 1 file: 1 blank").caption, "Success");
  s.NOCRAWL = 1;
  m = resultsMessage(s, "kodran/beach", {}, false);
  EXPECT_EQ(m.caption, "Catalog not Found");
  EXPECT_EQ(m.text, "Prior catalog not found:            \n\n        beach\n\n");
  EXPECT_TRUE(m.address.empty());
}

// The count a final message gives is the engine's result: after an append
// the whole catalog's, with the files the append added beside it. A run
// whose catalog could not be put in place says so, a re-processing run
// naming the catalog it found.
TEST(StartSequenceHelpersTest, ResultsMessageCountsWhatTheEngineReturned) {
  CollectSettings s = beachSettings();
  s.STATICPAGES = 0;
  const std::string address = "            \n\nhttp://127.0.0.1:8080/kodran/beach/        \n\n";
  const std::string notInPlace = "The new catalog could not be put in place of the one in /srv/cat/beach/";
  struct Case {
    const char* what;
    CatalogedItems items;
    int noCrawl;
    std::string skipped;
    std::string caption;
    std::string text;
  } const cases[] = {
      {"an overwrite", {340, 340, false}, 0, "", "Success", "Cataloged 340 files at" + address},
      {"an append with new files", {346, 6, true}, 0, "", "Success", "Cataloged 346 files (6 new) at" + address},
      {"an append with no new files", {0, 0, true}, 0, "", "Files not found",
       "No new files found in            \n\n    /data        \n\n"},
      {"a re-processing run", {346, 346, false}, 1, "", "Success", "Cataloged 346 files at" + address},
      {"an append not put in place", {346, 0, true}, 0, notInPlace, "Files not cataloged",
       "No files could be cataloged from            \n\n    /data        \n\n" + notInPlace + "\n\n"},
      {"a re-processing run not put in place", {346, 0, false}, 1, notInPlace, "Files not cataloged",
       "No files could be cataloged from            \n\n    /srv/cat/beach/        \n\n" + notInPlace + "\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    s.NOCRAWL = c.noCrawl;
    const ResultsMessage m = resultsMessage(s, "kodran/beach", c.items, false, c.skipped);
    EXPECT_EQ(m.caption, c.caption);
    EXPECT_EQ(m.text, c.text);
    EXPECT_EQ(m.address.empty(), c.caption != "Success");
  }
  // The counts are the record's and the engine's.
  VOrlixParms parms;
  parms.imagesFound.store(6);
  parms.mode = 1;
  const CatalogedItems items = catalogedItems(parms, 346);
  EXPECT_EQ(items.result, 346);
  EXPECT_EQ(items.found, 6);
  EXPECT_TRUE(items.appended);
  parms.mode = 0;
  EXPECT_FALSE(catalogedItems(parms, 6).appended);

  // The message of the record as the engine leaves it. An append that met
  // only the catalog's files found no new ones, whatever its crawl left out
  // (the earlier runs left it out too, or it is new and named beside).
  const std::string log = "; the run's log says which and why: /srv/cat/beach/log.txt\n\n";
  const std::string noNew = "No new files found in            \n\n    /data        \n\n";
  const std::string noneCataloged = "No files could be cataloged from            \n\n    /data        \n\n";
  struct RecordCase {
    const char* what;
    int mode;
    std::vector<LeftOutReason> leftOut;
    std::string skipped;
    std::string caption;
    std::string text;
  } const records[] = {
      {"an append with nothing new", 1, {}, "", "Files not found",
       noNew + "The run's log: /srv/cat/beach/log.txt\n\n"},
      {"an append whose only new file is empty", 1, {LeftOutReason::kEmptyFile}, "", "Files not found",
       noNew + "Left out 1 empty file" + log},
      {"an append over a file the earlier runs left out", 1, {LeftOutReason::kUnusableName}, "", "Files not found",
       noNew + "Left out 1 file whose name holds '#' or a control character" + log},
      {"an append whose only new picture is too small", 1, {LeftOutReason::kTooSmall}, "Skipped 1 file: 1 too small",
       "Files not cataloged", noneCataloged + "Skipped 1 file: 1 too small\nLeft out 1 picture too small" + log},
      {"an overwrite of only an empty file", 0, {LeftOutReason::kEmptyFile}, "", "Files not cataloged",
       noneCataloged + "Left out 1 empty file" + log},
  };
  s.NOCRAWL = 0;
  for (const RecordCase& c : records) {
    SCOPED_TRACE(c.what);
    VOrlixParms record;
    copyField(record.catalogDir, kParmTextSize, "/srv/cat/beach/");
    copyField(record.docAlias, kParmTextSize, "kodran/beach");
    copyField(record.skippedFiles, kStatusTextSize, c.skipped.c_str());
    record.mode = c.mode;
    for (const LeftOutReason reason : c.leftOut) countLeftOut(record, reason);
    const ResultsMessage m = finishedRunMessage(s, record, 0, false);
    EXPECT_EQ(m.caption, c.caption);
    EXPECT_EQ(m.text, c.text);
    EXPECT_TRUE(m.address.empty());
  }
}

// A run that found videos and could take no frame of any says it could
// catalogue nothing, not that it found nothing, with the sentence that
// counts them; one that catalogued other files says it after the address.
TEST(StartSequenceHelpersTest, ResultsMessagesOfVideosNotCut) {
  CollectSettings s;
  setDefaultSettings(s);
  s.CATALOGDIR = "/srv/cat/beach/";
  s.SEARCHDIR = "/data";
  s.STATICPAGES = 0;
  const std::string videos =
      "Left out 2 videos: ffmpeg, needed for videos, was not found; the run's log says which and why: /l.txt";
  struct Case {
    int found;
    std::string skipped;
    std::string caption;
    std::string text;
  } cases[] = {
      {1, "", "Success",
       "Cataloged 1 files at            \n\nhttp://127.0.0.1:8080/kodran/beach/        \n\n" + videos + "\n\n"},
      {0, "", "Files not cataloged",
       "No files could be cataloged from            \n\n    /data        \n\n" + videos + "\n\n"},
      {0, "Skipped 1 file: 1 blank", "Files not cataloged",
       "No files could be cataloged from            \n\n    /data        \n\nSkipped 1 file: 1 blank\n" + videos +
           "\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.found);
    const ResultsMessage m = resultsMessage(s, "kodran/beach", {c.found, c.found}, false, c.skipped, 2, videos);
    EXPECT_EQ(m.caption, c.caption);
    EXPECT_EQ(m.text, c.text);
  }
}

// Files and folders the crawl left out are counted in every final message
// but a missing prior catalog's, with the log that names them.
TEST(StartSequenceHelpersTest, ResultsMessagesNameEntriesLeftOutAndTheLog) {
  VOrlixParms parms;
  copyField(parms.catalogDir, kParmTextSize, "/srv/cat/beach/");
  struct Count {
    int files;
    int folders;
    std::string said;
  } counts[] = {
      // A run that catalogued nothing names its log all the same.
      {0, 0, "The run's log: /srv/cat/beach/log.txt"},
      {1, 0, "Left out 1 file of the search folder; the run's log says which and why: /srv/cat/beach/log.txt"},
      {0, 1, "Left out 1 folder of the search folder; the run's log says which and why: /srv/cat/beach/log.txt"},
      {3, 2,
       "Left out 3 files and 2 folders of the search folder; the run's log says which and why: "
       "/srv/cat/beach/log.txt"},
  };
  for (const Count& c : counts) {
    parms.filesLeftOut.store(c.files);
    parms.foldersLeftOut.store(c.folders);
    EXPECT_EQ(entriesLeftOutText(parms), c.said);
  }
  // One that catalogued something and left nothing out says nothing more.
  parms.imagesFound.store(1);
  parms.filesLeftOut.store(0);
  parms.foldersLeftOut.store(0);
  EXPECT_EQ(entriesLeftOutText(parms), "");
  parms.filesLeftOut.store(3);
  parms.foldersLeftOut.store(2);
  copyField(parms.logFile, kParmTextSize, "/var/log/run.txt");
  EXPECT_EQ(entriesLeftOutText(parms),
            "Left out 3 files and 2 folders of the search folder; the run's log says which and why: /var/log/run.txt");

  CollectSettings s;
  setDefaultSettings(s);
  s.CATALOGDIR = "/srv/cat/beach/";
  s.SEARCHDIR = "/data";
  s.STATICPAGES = 0;
  const std::string left = "Left out 1 folder of the search folder; the run's log says which and why: /l.txt";
  // Files found and left out for a reason the crawl gives (no "Skipped"
  // text of the processing) were found all the same.
  const std::string longPath =
      "Left out 1 file whose path is longer than 767 bytes; the run's log says which and why: /l.txt";
  struct Case {
    int found;
    std::string skipped;
    int noCrawl;
    std::string caption;
    std::string text;
    int foundLeftOut = 0;
    const std::string* said = nullptr;  // else left
  } cases[] = {
      {1, "", 0, "Success",
       "Cataloged 1 files at            \n\nhttp://127.0.0.1:8080/kodran/beach/        \n\n" + left + "\n\n"},
      {0, "", 0, "Files not found", "No new files found in            \n\n    /data        \n\n" + left + "\n\n"},
      {0, "Skipped 1 file: 1 blank", 0, "Files not cataloged",
       "No files could be cataloged from            \n\n    /data        \n\nSkipped 1 file: 1 blank\n" + left +
           "\n\n"},
      {0, "", 0, "Files not cataloged",
       "No files could be cataloged from            \n\n    /data        \n\n" + longPath + "\n\n", 1, &longPath},
      {0, "", 1, "Catalog not Found", "Prior catalog not found:            \n\n        beach\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    s.NOCRAWL = c.noCrawl;
    s.CATALOGNAME = "beach";
    const ResultsMessage m =
        resultsMessage(s, "kodran/beach", {c.found, c.found}, false, c.skipped, c.foundLeftOut,
                       c.said ? *c.said : left);
    EXPECT_EQ(m.caption, c.caption);
    EXPECT_EQ(m.text, c.text);
  }
}

}  // namespace
}  // namespace orlix

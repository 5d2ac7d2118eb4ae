/*
 * Runs whole collections through orlix_collect on catalogs built in scratch folders and checks the
 * returned count, the log, the console output and the table files left on disk; parameter
 * validation, the time table and the appending of label tables are also called directly. A run
 * takes its work from a process-wide table of stage functions, so tests that change it hold a
 * guard that restores it. Some tests empty the table to see the driver alone, some install fake
 * collecting and processing stages, and some wrap a stage to set the stop flag at a known step.
 * Helpers shared by the tests write a prior catalog and fill in the parameters before the run
 * starts.
 */
#include "pipeline/collection_driver.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "catalog_fixtures.h"
#include "label_index_check.h"
#include "pipeline/collect_files.h"
#include "pipeline/orlix_collect.h"
#include "pipeline/run_leftovers.h"
#include "pipeline_test_util.h"
#include "stage_fixtures.h"
#include "tables/file_name_table.h"
#include "tables/hash_table.h"
#include "tables/label_table.h"

namespace orlix {
namespace {

using test::ScratchFolder;
namespace fs = std::filesystem;

// Puts the process-wide stage table back after a test changed it.
class StageGuard {
 public:
  // Takes a copy of the whole table, so a test may then replace single stages without touching the
  // saved set.
  StageGuard() : saved_(collectionStages()) {}
  ~StageGuard() { collectionStages() = saved_; }

 private:
  CollectionStages saved_;
};

// A run with none of the stage modules: only what the driver does itself and
// what the test installs.
class NoStages : public StageGuard {
 public:
  // The base constructor has saved the table by the time this body empties it, so the destructor
  // brings back the stages that were there before.
  NoStages() { collectionStages() = CollectionStages{}; }
};

// Ids count up from firstId while the paths are numbered from 0: fileTable(12, 5, "/new/") gives
// ids 5 to 16 with the paths /new/0.jpg to /new/11.jpg.
FileNameTable fileTable(int n, int firstId, const std::string& prefix) {
  FileNameTable table(n);
  for (int i = 0; i < n; ++i) {
    table.tupleAt(i)->id = firstId + i;
    table.tupleAt(i)->setPath((prefix + std::to_string(i) + ".jpg").c_str());
  }
  return table;
}

// A catalog as an earlier run leaves it, with n files.
void makePriorCatalog(const std::string& root, int n) {
  // The folders have to be made first, because saving a table into a missing folder returns 0 and
  // writes nothing.
  fs::create_directories(root + "/docs");
  fs::create_directories(root + "/cgi-bin/db");
  const FileNameTable files = fileTable(n, 0, "/pics/");
  // A failed ASSERT in a helper leaves only the helper. The test that called it goes on, and shows
  // the failure in its result.
  ASSERT_EQ(saveTableReplacing(files, (root + "/cgi-bin/db/files.bdb").c_str(), 1), 1);
  // The digest table is made from the file table, so both have one row for each file, as a run
  // expects of a catalog it continues.
  const HashTable hashes(files);
  ASSERT_EQ(hashes.length(), n);
  ASSERT_EQ(saveTableReplacing(hashes, (root + "/cgi-bin/db/hash.bdb").c_str(), 1), 1);
}

// Hands kParmTextSize to copyField as the size of the field, so it may only be used on parameter
// fields that have that much room.
void setText(char* field, const std::string& text) { copyField(field, kParmTextSize, text.c_str()); }

struct Validation {
  int result;
  std::string log;
};

// Validation works on parms itself: callers read the settled mode and aliases from there
// afterwards. The schema is built from catalogDir as it stands before the call.
Validation validate(VOrlixParms& parms) {
  CatalogSchema schema(parms.catalogDir);
  std::ostringstream log;
  const int result = validateParameters(parms, log, schema);
  return {result, log.str()};
}

TEST(ValidateParametersTest, SearchAndCatalogFolders) {
  ScratchFolder dir;
  fs::create_directories(dir / "pics");
  fs::create_directories(dir / "cat/images");
  fs::create_directories(dir / "Cat/images");
  fs::create_directories(dir / "plain");
  // The link has a name outside the catalog but leads into it, so the check has to compare the
  // folders that the paths resolve to, not their spelling.
  fs::create_symlink(dir / "cat/images", dir / "link");
  struct Case {
    std::string search;
    std::string catalog;
    int expected;
    const char* message;
  };
  // Nesting is refused in one direction only: a search folder in or equal to the catalog fails,
  // while a catalog below the search folder (pics/catalog) passes. A catalog name of blanks counts
  // as not given.
  const Case cases[] = {
      {dir / "pics/", dir / "out", 1, ""},
      {dir / "missing", dir / "out", 0, "Invalid search directory:\n\n"},
      {dir / "pics", "   ", 0, "Please specify output directory for catalog repository\n\n"},
      {dir / "cat/images", dir / "cat", 0, "should not be contained within output catalog directory"},
      {dir / "cat", dir / "cat", 0, "should not be contained within output catalog directory"},
      {dir / "link", dir / "cat", 0, "should not be contained within output catalog directory"},
      {dir / "Cat/images", dir / "cat", 1, ""},  // another folder on Linux
      {dir / "plain", dir / "pla", 1, ""},       // components, not characters
      {dir / "pics", dir / "pics/catalog", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.search + " in " + c.catalog);
    VOrlixParms parms;
    setText(parms.searchDir, c.search);
    setText(parms.catalogDir, c.catalog);
    const Validation v = validate(parms);
    EXPECT_EQ(v.result, c.expected) << v.log;
    // An empty message is found at position 0 of any log, so the cases without a message are
    // checked by their result alone.
    EXPECT_NE(v.log.find(c.message), std::string::npos) << v.log;
  }
}

TEST(ValidateParametersTest, CatalogNameGoesIntoTheAliases) {
  ScratchFolder dir;
  fs::create_directories(dir / "pics");
  struct Case {
    std::string catalog;
    std::string root;
    const char* docAlias;
    const char* scriptAlias;
    const char* docExpected;
    const char* scriptExpected;
  };
  // The catalog's path below the root replaces the last part of an alias: with the root catalogs,
  // the catalog catalogs/year/2008 turns g/old into g/year/2008. Without a usable root only the
  // last folder name counts. An alias with no separator is kept as a prefix (x becomes x/new), and
  // a backslash counts as a separator too.
  const Case cases[] = {
      {dir / "catalogs/test", dir / "catalogs", "gallery/test", "cgi-gallery/test", "gallery/test", "cgi-gallery/test"},
      {dir / "catalogs/new", dir / "catalogs", "gallery/test", "cgi-gallery/test", "gallery/new", "cgi-gallery/new"},
      {dir / "catalogs/new", dir / "catalogs", "x", "", "x/new", "new"},
      {dir / "catalogs/new/", "", "a/b/old", "\\s\\old", "a/b/new", "\\s/new"},
      {dir / "catalogs/year/2008", dir / "catalogs", "g/old", "c/old", "g/year/2008", "c/year/2008"},
      // A root in other letter case is another folder: the name is the last one.
      {dir / "catalogs/year/2008", dir / "Catalogs", "g/old", "c/old", "g/2008", "c/2008"},
      // Both unset (the command line): the programs get their own URL path.
      {dir / "catalogs/new", dir / "catalogs", "", "", "new", "cgi-new"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.catalog);
    VOrlixParms parms;
    setText(parms.searchDir, dir / "pics");
    setText(parms.catalogDir, c.catalog);
    setText(parms.catalogRoot, c.root);
    setText(parms.docAlias, c.docAlias);
    setText(parms.scriptAlias, c.scriptAlias);
    ASSERT_EQ(validate(parms).result, 1);
    EXPECT_STREQ(parms.docAlias, c.docExpected);
    EXPECT_STREQ(parms.scriptAlias, c.scriptExpected);
    // The test makes none of these folders, so validation must have created the catalog folder,
    // along with the missing folders above it.
    EXPECT_TRUE(fs::is_directory(c.catalog));
  }
}

TEST(ValidateParametersTest, ModeFromSwitchesAndPriorCatalog) {
  struct Case {
    bool prior;
    int mode, append, noCrawl;
    int expected;
    const char* message;
  };
  // Mode 0 makes a new catalog, 1 adds to a prior one and 2 processes a prior one again without a
  // crawl. When append and noCrawl are both set, noCrawl wins. With no prior catalog the request
  // falls back to 0, and validation still succeeds.
  const Case cases[] = {
      {false, 0, 0, 0, 0, ""},
      {true, 0, 0, 0, 0, "Prior catalog instance detected in output folder \n\n"},
      {true, 0, 1, 0, 1, ""},
      {true, 1, 0, 0, 1, ""},
      {true, 0, 1, 1, 2, ""},
      {false, 0, 0, 1, 0, "does not contain a valid catalog. Will create new instance."},
      {false, 1, 0, 0, 0, "does not contain a valid catalog. Will create new instance."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.append) + " " + std::to_string(c.noCrawl));
    // Each case has its own folder, since a catalog left by the case before would count as a prior
    // one.
    ScratchFolder dir;
    fs::create_directories(dir / "pics");
    if (c.prior) makePriorCatalog(dir / "cat", 3);
    VOrlixParms parms;
    setText(parms.searchDir, dir / "pics");
    setText(parms.catalogDir, dir / "cat");
    parms.mode = c.mode;
    parms.options.append = c.append;
    parms.options.noCrawl = c.noCrawl;
    const Validation v = validate(parms);
    EXPECT_EQ(v.result, 1);
    EXPECT_EQ(parms.mode, c.expected);
    EXPECT_NE(v.log.find(c.message), std::string::npos) << v.log;
    // Deciding to make a catalog anew removes nothing: the run sets aside
    // what it replaces only once it goes on.
    EXPECT_EQ(fs::exists(dir / "cat/cgi-bin/db/files.bdb"), c.prior);
  }
}

TEST(ValidateParametersTest, CatalogPathTooLongIsRefusedBeforeAnythingIsDeleted) {
  ScratchFolder dir;
  fs::create_directories(dir / "pics");
  // The longest root that fits, and one character more.
  std::string cat = dir.path() + "/";
  // Fills the path up to one character more than the limit: if the limit were 100 and the scratch
  // path with its slash had 30 characters, 71 are added, giving 101. The scratch path itself must
  // be shorter than the limit, as the subtraction is unsigned.
  cat += std::string(static_cast<size_t>(CatalogSchema::maxRootLength()) - cat.size() + 1, 'c');
  makePriorCatalog(cat, 2);
  VOrlixParms parms;
  setText(parms.searchDir, dir / "pics");
  setText(parms.catalogDir, cat);
  const Validation v = validate(parms);
  EXPECT_EQ(v.result, 0);
  EXPECT_NE(v.log.find("Output catalog path is too long"), std::string::npos) << v.log;
  // The refused path holds a catalog, so this shows that the length is checked before its files
  // are touched.
  EXPECT_TRUE(fs::exists(cat + "/cgi-bin/db/files.bdb"));
  // One character less is exactly the longest root allowed. It names another folder, which does
  // not exist yet, so validation also has to be able to create it.
  cat.pop_back();
  setText(parms.catalogDir, cat);
  EXPECT_EQ(validate(parms).result, 1);
}

// Replaces time stamps, durations and shares, which change from run to run.
std::string normalised(const std::string& log) {
  // The day of the month may be padded with a blank, as in the standard C time text. The line
  // break belongs to the match and is put back by the replacement.
  static const std::regex stamp(R"([A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}\n)");
  // Hours may have more than two digits, so a long run still matches; minutes, seconds and
  // milliseconds have a fixed width.
  static const std::regex duration(R"([0-9]{2,}:[0-9]{2}:[0-9]{2}\.[0-9]{3})");
  // Takes 0 to 100 only. A share such as 101 or a negative one stays in the text, so that the
  // comparison with the expected log fails.
  static const std::regex share(R"(\((100|[0-9]{1,2})%\)\n)");
  std::string text = std::regex_replace(log, stamp, "<STAMP>\n");
  text = std::regex_replace(text, duration, "<D>");
  return std::regex_replace(text, share, "(<P>%)\n");
}

// Each @ stands for the catalog folder, which the test puts in. Prior tables are read from the
// catalog itself while the new ones are built in .orlix-new. The READING lines for videofiles and
// shots appear although makePriorCatalog writes only the file and digest tables. There is no STEP
// 3b, as that step belongs to runs that append.
const char* const kTinyRunLog = R"(Building the new catalog in @/.orlix-new/
INCREMENTAL PROCESSING IS SET TO 2
MAX NUMBER OF THREADS IS SET TO 1

------------
<STAMP>

STEP 1 - START.  COLLECTING  files
READING @/cgi-bin/db/videofiles.bdb FROM PRIOR INSTANCE
READING @/cgi-bin/db/files.bdb FROM PRIOR INSTANCE
READING @/cgi-bin/db/shots.bdb FROM PRIOR INSTANCE
STEP 1 - DONE (TIME: <D>).  FOUND 3 files
------------


------------
<STAMP>

STEP 2 - START.  PROCESSING 3 files
SKIPPED: classifier initialisation (not available)
INITIALIZING UNSUPERVISED EXTRACTORS
SKIPPED: cluster initialisation (not available)
SKIPPED: near-duplicate initialisation (not available)
INITIALIZING FEATURES
SKIPPED: feature initialisation (not available)
STEP 2 - DONE (TIME: <D>).  PROCESSED 3 files
------------


------------
<STAMP>

STEP 3a - START.  Classification for 3 files
STEP 3a - DONE (TIME: <D>).  Classification for 3 files
------------


------------
<STAMP>

STEP 3c - START.  Collection processing on 3 files
SKIPPED: video metadata (not available)
SKIPPED: date metadata (not available)
SKIPPED: folder metadata (not available)
SKIPPED: EXIF label tables (not available)
SKIPPED: duplicate identification (not available)
SKIPPED: near-duplicate detection (not available)
STEP 3c - DONE (TIME: <D>).  Collection processing on 3 files
------------


------------
<STAMP>

STEP 4 - START.  SETTING UP WEB INSTANCE
SKIPPED: web templates (not available)
SKIPPED: search configuration (not available)
SKIPPED: vars.txt (not available)
SKIPPED: gallery (not available)
STEP 4 - DONE (TIME: <D>).  SET UP WEB INSTANCE
------------


------------
<STAMP>

STEP 5 - START.  CREATING LABEL DIRECTORIES, OVERVIEW PIX, SHREDDING, BUILDING INDEX
SKIPPED: result ingestion (not available)
SKIPPED: label index (not available)
STEP 5 - DONE (TIME: <D>).  CREATED LABEL DIRECTORIES, OVERVIEW PIX, SHREDDED AND BUILT INDEX
------------


------------
<STAMP>

STEP 6 - START.  SAVING, CLOSING AND RELEASING TABLES
STEP 6 - DONE (TIME: <D>).  SAVED, CLOSED AND RELEASED TABLES
------------

PROCESSING TIME STATISTICS (HH:MM:SS.MMM)
-----------------------------------------------------------------------------
Crawling:		<D> (<P>%)
Metadata:		<D> (<P>%)
Features:		<D> (<P>%)
Classifiers:	<D> (<P>%)
Duplicates:	<D> (<P>%)
Near-duplicates:	<D> (<P>%)
Clusters:		<D> (<P>%)
Indexing:		<D> (<P>%)
-----------------------------------------------------------------------------
Total processing:	<D> (<P>%)
)";

// A re-processing run of a catalog of 3 files with no features to extract:
// every step is the driver's own or a stage that is not there.
struct TinyRun {
  // Has to be declared before catalog, because members are initialised in order of declaration and
  // the path of the catalog is built from this folder.
  ScratchFolder dir;
  VOrlixParms parms;
  std::string catalog;

  TinyRun() : catalog(dir / "cat") {
    makePriorCatalog(catalog, 3);
    setText(parms.catalogDir, catalog);
    // Gives mode 2, in which the files come from the prior catalog; this is why no search folder
    // is set.
    parms.options.noCrawl = 1;
    parms.showPreviews = 0;
  }
  std::string log() const { return test::readFile(catalog + "/log.txt"); }
};

TEST(RunCollectionTest, TinyRunLogsFramesAndTimeTable) {
  NoStages stages;
  TinyRun run;
  // Stands for the log of a run before this one, which has to be moved to log-0.txt and not
  // overwritten.
  test::writeFile(run.catalog + "/log.txt", "earlier run");
  testing::internal::CaptureStdout();
  EXPECT_EQ(orlix_collect(run.parms), 3);
  const std::string out = testing::internal::GetCapturedStdout();
  std::string expected = kTinyRunLog;
  // The search starts at the front again after each replacement, so the catalog path itself must
  // not contain an @, or the loop would not end.
  for (size_t at = expected.find('@'); at != std::string::npos; at = expected.find('@')) {
    expected.replace(at, 1, run.catalog);
  }
  EXPECT_EQ(normalised(run.log()), expected);
  EXPECT_EQ(test::readFile(run.catalog + "/log-0.txt"), "earlier run");
  EXPECT_TRUE(fs::exists(run.catalog + "/" + kCatalogMark));
  EXPECT_STREQ(run.parms.logFile, "log.txt");
  EXPECT_NE(out.find("STEP 1 - START.  COLLECTING files\n"), std::string::npos);
  // The console names the table at its final place in the catalog, although the run builds it in
  // .orlix-new.
  EXPECT_NE(out.find("Found 3 images and video frames in catalog at " + run.catalog + "/cgi-bin/db/files.bdb\n"),
            std::string::npos);
  EXPECT_NE(out.find("STEP 6 - DONE.  CLOSING TABLES\n"), std::string::npos);
  EXPECT_NE(out.find("Cataloged 3 total files (total time: "), std::string::npos);
  // A search backwards from position 0 can only match at the start, so this tests for a prefix;
  // the time that follows differs from run to run.
  EXPECT_EQ(std::string(run.parms.statusText).rfind("Cataloged 3 total files (total time: ", 0), 0u);
  EXPECT_EQ(run.parms.imagesFound.load(), 3);
  // Neither makePriorCatalog nor a stage makes this folder, as the stage table is empty here, so
  // it comes from the run itself.
  EXPECT_TRUE(fs::is_directory(run.catalog + "/cgi-bin/Sessions"));
}

TEST(RunCollectionTest, EchoSwitchCopiesStatusIntoTheLog) {
  TinyRun run;
  run.parms.options.verbose = 1;
  testing::internal::CaptureStdout();
  EXPECT_EQ(orlix_collect(run.parms), 3);
  testing::internal::GetCapturedStdout();
  const std::string log = run.log();
  // The log's own frame line carries a time in brackets. The echoed status line has none, so the
  // next check can tell the two apart; its leading line break makes sure that the text starts a
  // line.
  EXPECT_NE(log.find("STEP 1 - DONE (TIME: "), std::string::npos);
  EXPECT_NE(log.find("\nSTEP 1 - DONE.  COLLECTING files\n"), std::string::npos);
  EXPECT_NE(log.find("\nCataloged 3 total files (total time: "), std::string::npos);
}

// The temporary table files of a killed run are removed by the next run;
// other files, folders and links of those names stay.
TEST(RunCollectionTest, UnfinishedTableFilesOfAKilledRunAreRemoved) {
  NoStages stages;
  TinyRun run;
  const std::string db = run.catalog + "/cgi-bin/db/";
  // The names to remove are a table name ending in .bdb or .tdb, an optional dash with a number,
  // then .part, at any depth below the db folder.
  const std::vector<std::string> leftovers = {"files.bdb.part", "hash.bdb-3.part", "labels/Tags/t/x.bdb.part",
                                              "Sun-Dec-13-05-41-59-2026/labellist.tdb-0.part"};
  // Each name breaks the pattern in one place: no table ending, letters after .part, a dash
  // followed by x instead of a number, and an ending that is not a table's.
  const std::vector<std::string> kept = {"notes.part", "files.bdb.partial", "files.bdb-x.part", "photo.jpg.part"};
  for (const std::string& name : leftovers) test::writeFile(db + name, "half a table");
  for (const std::string& name : kept) test::writeFile(db + name, "kept");
  // The name fits the pattern, but the file lies in the documents, where unfinished table files
  // are not looked for.
  test::writeFile(run.catalog + "/docs/a.bdb.part", "kept");
  fs::create_directories(db + "folder.bdb.part");
  test::writeFile(run.dir / "outside.bdb.part", "kept");
  // The link's own name fits the pattern. The checks below want both the link and the file it
  // leads to left as they are.
  fs::create_symlink(run.dir / "outside.bdb.part", db + "link.bdb.part");
  testing::internal::CaptureStdout();
  EXPECT_EQ(orlix_collect(run.parms), 3);
  testing::internal::GetCapturedStdout();
  for (const std::string& name : leftovers) EXPECT_FALSE(fs::exists(db + name)) << name;
  for (const std::string& name : kept) EXPECT_EQ(test::readFile(db + name), "kept") << name;
  EXPECT_EQ(test::readFile(run.catalog + "/docs/a.bdb.part"), "kept");
  EXPECT_TRUE(fs::is_directory(db + "folder.bdb.part"));
  EXPECT_TRUE(fs::is_symlink(db + "link.bdb.part"));
  EXPECT_EQ(test::readFile(run.dir / "outside.bdb.part"), "kept");
  // The count is that of the four leftovers, so the folder and the link with matching names were
  // not counted either.
  EXPECT_NE(run.log().find("Removed 4 unfinished table files of an interrupted run\n"), std::string::npos)
      << run.log();
  // The finished table beside files.bdb.part still has its 3 rows after the clean-up and the run.
  EXPECT_EQ(TableHeader::rowCountOf(db + "files.bdb"), 3);
}

// What a run killed between a write and its rename left (a file in the
// catalog's temporary folder, or beside its final name in the documents,
// where an older version made them) is removed by the next run, which says
// so; files of other names stay, and the run leaves the folder empty.
TEST(RunCollectionTest, TemporaryFilesOfAKilledRunAreRemoved) {
  NoStages stages;
  TinyRun run;
  // Two numbers joined by a dash make such a name: bare in the temporary folder, and after
  // .orlix-new- anywhere below the documents.
  const std::vector<std::string> leftovers = {"/.orlix-temp/18789-4", "/docs/.orlix-new-18789-4",
                                              "/docs/html/.orlix-new-3-0"};
  // These miss the leading dot, the two numbers, or the right folder: cgi-bin is not searched for
  // them.
  const std::vector<std::string> kept = {"/docs/orlix-new-1", "/docs/.orlix-newer", "/cgi-bin/.orlix-new-5-1"};
  for (const std::string& name : leftovers) test::writeFile(run.catalog + name, "half a file");
  for (const std::string& name : kept) test::writeFile(run.catalog + name, "kept");
  testing::internal::CaptureStdout();
  EXPECT_EQ(orlix_collect(run.parms), 3);
  testing::internal::GetCapturedStdout();
  for (const std::string& name : leftovers) EXPECT_FALSE(fs::exists(run.catalog + name)) << name;
  for (const std::string& name : kept) EXPECT_EQ(test::readFile(run.catalog + name), "kept") << name;
  // The check throws when the folder does not exist, so it also needs the run to have left the
  // folder itself in place.
  EXPECT_TRUE(fs::is_empty(run.catalog + "/.orlix-temp"));
  // The count includes the two files from the documents, although the line names only the
  // temporary folder.
  EXPECT_NE(run.log().find("Removed 3 unfinished files of an interrupted run from " + run.catalog + "/.orlix-temp\n"),
            std::string::npos)
      << run.log();
}

TEST(RunCollectionTest, LogThatCannotBeCreatedEndsTheRun) {
  TinyRun run;
  // A plain file in the place of a folder makes opening the log fail for every user. A folder
  // without write permission would not stop a test that runs as root.
  test::writeFile(run.dir / "blocker", "a file where the log folder should be");
  setText(run.parms.logFile, run.dir / "blocker/log.txt");
  testing::internal::CaptureStderr();
  EXPECT_EQ(orlix_collect(run.parms), -1);
  // The terminal says why, as there is no log to say it.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Problem creating logfile, exiting\nThe log " + (run.dir / "blocker/log.txt") +
                " cannot be written: Not a directory\n");
}

// Each run moves the earlier log aside under a numbered name; of those, the
// ten newest stay, so that a catalog collected daily does not gather them
// without end.
TEST(RunCollectionTest, LogsOfEarlierRunsAreBounded) {
  NoStages stages;
  TinyRun run;
  // Files written one right after the other can get the same time stamp, so each gets its own, a
  // minute apart and a day in the past. Run 0 is then the oldest, and the log moved aside by this
  // run the newest.
  const auto start = fs::file_time_type::clock::now() - std::chrono::hours(24);
  for (int i = 0; i < 12; ++i) {
    const std::string older = run.catalog + "/log-" + std::to_string(i) + ".txt";
    test::writeFile(older, "run " + std::to_string(i));
    fs::last_write_time(older, start + std::chrono::minutes(i));
  }
  test::writeFile(run.catalog + "/log.txt", "the last run");
  testing::internal::CaptureStdout();
  EXPECT_EQ(orlix_collect(run.parms), 3);
  testing::internal::GetCapturedStdout();
  std::set<std::string> logs;
  for (const auto& entry : fs::directory_iterator(run.catalog)) {
    const std::string name = entry.path().filename().string();
    // Compares what the logs contain and not their names, since the number given to the newest one
    // is not what is tested. The prefix with its dash leaves out log.txt, the log of this run.
    if (name.rfind("log-", 0) == 0) logs.insert(test::readFile(entry.path().string()));
  }
  std::set<std::string> expected = {"the last run"};
  // Twelve older logs and the last run make 13. The ten newest are the last run and runs 3 to 11,
  // so runs 0, 1 and 2 have to go.
  for (int i = 3; i < 12; ++i) expected.insert("run " + std::to_string(i));
  EXPECT_EQ(logs, expected);
  EXPECT_TRUE(fs::exists(run.catalog + "/log.txt"));
}

// The log is named whole, wherever the caller runs: a catalog folder given
// whole, and one given relative to the caller's folder.
TEST(RunCollectionTest, FailedValidationEndsTheRun) {
  ScratchFolder dir;
  // The relative catalog is resolved against the working folder, so that is moved into the scratch
  // folder and rel ends up there.
  test::WorkingDirectory here(dir.path());
  for (const std::string& catalog : {dir / "cat", std::string("rel/")}) {
    SCOPED_TRACE(catalog);
    VOrlixParms parms;
    setText(parms.catalogDir, catalog);
    setText(parms.searchDir, dir / "missing");
    parms.showPreviews = 0;
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_EQ(orlix_collect(parms), -1);
    testing::internal::GetCapturedStdout();
    // For the relative catalog too, the message has to name the log by its whole path.
    const std::string log = catalog == "rel/" ? dir / "rel/log.txt" : dir / "cat/log.txt";
    // The reason is said on the terminal too, and the folder is marked as
    // the engine's: a later Start takes it, with its log.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Problem validating input parameters, exiting.\nInvalid search directory:\n\n" + dir / "missing" +
                  "\n\nThe folder does not exist.\n\nPlease specify a non-empty directory\nPlease see log file for "
                  "details: " + log + "\n");
    EXPECT_TRUE(holdsOnlyRunLeftovers(fs::path(log).parent_path().string()));
  }
}

TEST(RunCollectionTest, CancelDuringWebInstanceStillClosesAndTimes) {
  StageGuard guard;
  TinyRun run;
  bool ingested = false;
  // The function refers to locals of this test, so it must not stay in the stage table afterwards;
  // the guard takes it out.
  collectionStages().copyWebTemplates = [&run](CatalogSchema&, std::ostream&) { run.parms.cancel.store(1); };
  collectionStages().ingestResults = [&ingested](VOrlixParms&, CatalogSchema&, std::ostream&) { ingested = true; };
  testing::internal::CaptureStdout();
  // A stop is not a failure: the run returns its number of files, not the -1 of a run that could
  // not start.
  EXPECT_EQ(orlix_collect(run.parms), 3);
  testing::internal::GetCapturedStdout();
  const std::string log = run.log();
  EXPECT_NE(log.find("STEP 4 - DONE (TIME: "), std::string::npos);
  EXPECT_EQ(log.find("STEP 5 - START"), std::string::npos);
  EXPECT_NE(log.find("STEP 6 - DONE (TIME: "), std::string::npos);
  EXPECT_NE(log.find("Total processing:\t"), std::string::npos);
  EXPECT_FALSE(ingested);
  EXPECT_EQ(run.parms.cancel.load(), 1);  // never cleared
}

// Fake collection and processing stages that write the run's tables as the
// real ones do: rows appended under the processor's lock, files finished with
// the count processed and read back into the slots.
class RowsJob : public ProcessOne {
 public:
  // Keeps plain pointers without owning them, so the processor and the schema have to outlive the
  // job and its clones.
  RowsJob(BaseProcessor* owner, CatalogSchema* schema) : owner_(owner), schema_(schema) {}
  // A clone copies firstId and both pointers, so all copies write through the same processor into
  // the same table files.
  std::unique_ptr<ProcessOne> clone() const override { return std::make_unique<RowsJob>(*this); }
  int run() override {
    // Draws out the processing, so that a stop from another thread can fall in the middle of it.
    std::this_thread::sleep_for(std::chrono::microseconds(300));
    const std::string path = input;
    // Both rows are written within one claim and with the same number, so the two files keep the
    // same order and length whichever worker comes first. The id follows the order of output, not
    // of input: number 0 with firstId 5 gives id 5.
    owner_->claimOutput([&](int number) {
      FileNameTuple file;
      file.id = number + firstId;
      file.setPath(path.c_str());
      HashTuple hash;
      hash.id = number + firstId;
      hash.setString(path.c_str());
      // Tells claimOutput whether both rows were written. If the file row fails, the digest row is
      // not tried.
      return file.writeBinary(schema_->slot(kSlotFiles).file()) != 0 &&
             hash.writeBinary(schema_->slot(kSlotHash).file()) != 0;
    });
    return 1;
  }
  int firstId = 0;

 private:
  BaseProcessor* owner_;
  CatalogSchema* schema_;
};

// Changes the process-wide table without saving it, so the caller must already hold a StageGuard.
void installFakeStages(int files) {
  CollectionStages& stages = collectionStages();
  stages.collectFiles = [files](VOrlixParms&, std::ostream&, CatalogSchema&, CollectedFiles& out) {
    // Fixed at 5 to follow the ids 0 to 4 of the catalog that prepareAppendRun makes.
    out.firstNewId = 5;
    out.files = std::make_unique<FileNameTable>(fileTable(files, 5, "/new/"));
  };
  stages.processFiles = [](std::ostream&, VOrlixParms& parms, CatalogSchema& schema, int firstNewId) {
    // Works from its own copy of the list, because the slot is used for the results from here on.
    FileNameTable input(*schema.slot(kSlotFiles).tableAs<FileNameTable>());
    // Comes before the workers start, since they append their rows to the file of this slot; the
    // digest slot is set up likewise below.
    schema.writeTable(schema.slot(kSlotFiles), 0);
    schema.slot(kSlotHash).setTable(std::make_unique<HashTable>(input.length()));
    schema.writeTable(schema.slot(kSlotHash), 0);
    FileProcessorGeneric processor(".", kCollisionClobber, 0, "", 0);
    // The processor is given addresses of locals here and below, which holds because execute has
    // returned before they go out of scope.
    processor.inputTable = &input;
    processor.inputMode = kInputName;
    processor.outputMode = kOutputNone;
    processor.verbose = 0;
    processor.progress = &parms.progress;
    RowsJob job(&processor, &schema);
    // Must be set before execute, as the workers run clones, which take over the value at the time
    // of copying.
    job.firstId = firstNewId;
    processor.prototype = &job;
    // Uses four threads whatever number the run's own options ask for.
    processor.setNumThreads(4);
    processor.execute();
    // After a stop this can be less than the length of the input. Finishing both tables with this
    // one count keeps their headers equal to each other and to the rows written.
    const int done = processor.outputCount;
    schema.finishTable(schema.slot(kSlotFiles), done, 1);
    schema.finishTable(schema.slot(kSlotHash), done, 1);
    // Reads the file back so that the slot holds the rows as written, in the order in which the
    // workers finished, and no longer the list that was collected.
    schema.slot(kSlotFiles).setTable(
        std::make_unique<FileNameTable>(schema.tablePath(schema.slot(kSlotFiles)).c_str(), 1, 1));
    schema.slot(kSlotHash).setTable(std::make_unique<HashTable>(schema.tablePath(schema.slot(kSlotHash)).c_str(), 1));
    return done;
  };
}

// Every table file below root: header count equal to its whole records and
// no bytes past them.
void expectConsistentTables(const std::string& root) {
  int checked = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string path = entry.path().string();
    // Tested before the .bdb filter, because the extension of files.bdb.part is .part and the
    // filter would pass over it.
    if (entry.path().extension() == ".part") ADD_FAILURE() << "temporary file left: " << path;
    if (entry.path().extension() != ".bdb") continue;
    const std::string name = entry.path().filename().string();
    // Knows only two kinds of record, so it fits catalogs whose .bdb files are digest or file
    // tables, as those from the fake stages are.
    const int recordSize = name == "hash.bdb" ? HashTuple::kRecordSize : FileNameTuple::kRecordSize;
    const int count = TableHeader::rowCountOf(path);
    EXPECT_EQ(static_cast<int64_t>(count), test::recordsInFile(path, recordSize)) << path;
    // What is not records takes up 56 bytes, so two records of size r make a file of 56 + 2r. The
    // count is widened before the product to keep it from overflowing an int.
    EXPECT_EQ(fs::file_size(path), static_cast<uintmax_t>(56 + static_cast<int64_t>(count) * recordSize)) << path;
    ++checked;
  }
  // A catalog has at least the file and the digest table; without this a walk that met no table
  // would pass.
  EXPECT_GE(checked, 2);
}

// An appending run on four threads over dir/pics into dir/cat, a catalog an
// earlier run left with 5 files.
void prepareAppendRun(const ScratchFolder& dir, VOrlixParms& parms) {
  fs::create_directories(dir / "pics");
  // Five files take the ids 0 to 4, so new files from the fake stages go on at 5 without a gap.
  makePriorCatalog(dir / "cat", 5);
  setText(parms.searchDir, dir / "pics");
  setText(parms.catalogDir, dir / "cat");
  parms.options.append = 1;
  parms.options.numThreads = 4;
  parms.showPreviews = 0;
}

TEST(RunCollectionTest, CancelFromAnotherThreadLeavesConsistentTables) {
  NoStages stages;
  // Installed after NoStages has emptied the table, so these two are the only stages of the run.
  installFakeStages(120);
  // With 120 files, four threads and 300 microseconds for each file, processing takes at least 9
  // ms. The delays thus put the stop before, during and after it.
  for (const int delayMs : {0, 1, 3, 8, 15, 30, 60, 200}) {
    SCOPED_TRACE(delayMs);
    ScratchFolder dir;
    VOrlixParms parms;
    prepareAppendRun(dir, parms);
    // Takes parms by reference, so the thread must be joined before parms goes out of scope. An
    // ASSERT before the join would return early and end the program, since a running thread may
    // not be destroyed.
    std::thread stopper([&parms, delayMs] {
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
      parms.cancel.store(1);
    });
    testing::internal::CaptureStdout();
    const int result = orlix_collect(parms);
    testing::internal::GetCapturedStdout();
    stopper.join();
    // How many files get through depends on the timing, so the test only asks that a stop is not
    // reported as an error.
    EXPECT_GE(result, 0);
    expectConsistentTables(dir / "cat");
    // The main catalog keeps its 5 files; whatever was appended, the file
    // and digest tables were appended together.
    const int main = TableHeader::rowCountOf(dir / "cat/cgi-bin/db/files.bdb");
    // Stays at 5 when the stop comes before anything is appended, and is higher when new rows went
    // in.
    EXPECT_GE(main, 5);
    if (main > 5) {
      EXPECT_EQ(main, TableHeader::rowCountOf(dir / "cat/cgi-bin/db/hash.bdb"));
    }
  }
}

TEST(RunCollectionTest, AppendRunAddsNewFilesAfterTheOldOnes) {
  StageGuard guard;
  installFakeStages(12);
  ScratchFolder dir;
  VOrlixParms parms;
  prepareAppendRun(dir, parms);
  testing::internal::CaptureStdout();
  // The returned count covers the whole catalog: 5 old files and 12 new ones.
  EXPECT_EQ(orlix_collect(parms), 17);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Found 12 new images and/or video frames to process, starting build at ID=5\n"),
            std::string::npos);
  FileNameTable all((dir / "cat/cgi-bin/db/files.bdb").c_str(), 1, 1);
  ASSERT_EQ(all.length(), 17);
  // Checks the ids of all rows but not the paths of the new ones, since four workers may finish
  // them in any order.
  for (int i = 0; i < 17; ++i) EXPECT_EQ(all.tupleAt(i)->id, i);
  EXPECT_STREQ(all.tupleAt(4)->path(), "/pics/4.jpg");
  const std::string log = test::readFile(dir / "cat/log.txt");
  // New results first go to a build folder inside the catalog and are appended to the main tables
  // from there in STEP 3b.
  EXPECT_NE(log.find("Saving extraction results to " + dir.path() + "/cat/.orlix-new/cgi-bin/db/"), std::string::npos);
  EXPECT_NE(log.find("STEP 3b - DONE (TIME: "), std::string::npos);
  EXPECT_NE(log.find(").  Appended new results for 17 files\n"), std::string::npos);
}

// A run over dir/pics (made empty; the fake stages give the files) into
// dir/cat, limited to `limit` files, without previews.
void pointAtLimitedRun(VOrlixParms& parms, const ScratchFolder& dir, int limit) {
  fs::create_directories(dir / "pics");
  setText(parms.searchDir, dir / "pics");
  setText(parms.catalogDir, dir / "cat");
  parms.options.limit = limit;
  parms.showPreviews = 0;
}

TEST(RunCollectionTest, LimitKeepsTheFirstFiles) {
  StageGuard guard;
  installFakeStages(30);
  ScratchFolder dir;
  VOrlixParms parms;
  pointAtLimitedRun(parms, dir, 20);
  testing::internal::CaptureStdout();
  // The fake collecting stage gives 30 files whatever the limit is, so the cut to 20 is made by
  // the driver after collecting.
  EXPECT_EQ(orlix_collect(parms), 20);
  testing::internal::GetCapturedStdout();
  const std::string log = test::readFile(dir / "cat/log.txt");
  EXPECT_NE(log.find("Keeping only the first 20 images and/or video frames for processing\n\n"
                     "NOTE: This tool is configured to process no more than 20 images and/or video frames at a "
                     "time...\nIf you would like to process more images and/or video files, you can limit the max "
                     "number of frames extracted per video and/or partition the data in batches for incremental "
                     "processing.\n"),
            std::string::npos)
      << log;
}

// The key frames come first in the collected files: of those the limit cuts,
// the frames are counted as frames of videos and the rest as files, so that
// the last words never call 40 frames of one video 40 files.
TEST(RunCollectionTest, FramesCutPastTheLimitAreCountedApartFromFiles) {
  struct Case {
    int frames;
    int limit;
    int filesBeyond;
    int framesBeyond;
  };
  // There are 30 entries, frames first. With 25 frames and a limit of 20, entries 0 to 19 stay, so
  // 5 frames and the 5 files after them are cut. With 10 frames, all the frames and 10 files stay,
  // and the cut takes 10 files.
  for (const Case& c : {Case{25, 20, 5, 5}, Case{30, 20, 0, 10}, Case{10, 20, 10, 0}, Case{0, 20, 10, 0}}) {
    StageGuard guard;
    installFakeStages(30);
    CollectionStages& stages = collectionStages();
    // Has to be a copy: through a reference the new function would call itself without end.
    const auto collect = stages.collectFiles;
    stages.collectFiles = [collect, c](VOrlixParms& parms, std::ostream& log, CatalogSchema& schema,
                                       CollectedFiles& out) {
      collect(parms, log, schema, out);
      // Set after the wrapped stage has run, so that the stage cannot overwrite it.
      out.frames = c.frames;
    };
    ScratchFolder dir;
    VOrlixParms parms;
    pointAtLimitedRun(parms, dir, c.limit);
    testing::internal::CaptureStdout();
    EXPECT_EQ(orlix_collect(parms), c.limit);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(parms.filesBeyondLimit.load(), c.filesBeyond) << c.frames;
    EXPECT_EQ(parms.framesBeyondLimit.load(), c.framesBeyond) << c.frames;
  }
}

// A run over a tree one file past the limit says, in the log and on the
// standard output, how many files there were and how many it left out.
TEST(RunCollectionTest, RunPastTheLimitSaysHowManyWereLeftOut) {
  StageGuard guard;
  // As many files as the limit allows, so the driver has nothing to cut and the one left out comes
  // from imagesLeftOut alone.
  installFakeStages(20);
  CollectionStages& stages = collectionStages();
  const auto collect = stages.collectFiles;
  stages.collectFiles = [collect](VOrlixParms& parms, std::ostream& log, CatalogSchema& schema, CollectedFiles& out) {
    collect(parms, log, schema, out);
    out.imagesLeftOut = 1;  // the crawl stopped at 20 of 21
  };
  ScratchFolder dir;
  VOrlixParms parms;
  pointAtLimitedRun(parms, dir, 20);
  testing::internal::CaptureStdout();
  EXPECT_EQ(orlix_collect(parms), 20);
  const std::string out = testing::internal::GetCapturedStdout();
  // The number found is the 20 kept plus the 1 left out.
  const std::string line = "Found 21 images and/or video frames; the limit of 20 left out 1\n";
  EXPECT_NE(out.find(line), std::string::npos) << out;
  EXPECT_NE(test::readFile(dir / "cat/log.txt").find(line), std::string::npos);
  EXPECT_NE(out.find("Cataloged 20 total files"), std::string::npos) << out;
}

// A tree 15 levels deep: the crawl searches 12 of them, and the run says, in
// the log and on the standard output, how many folders the limit left out.
TEST(RunCollectionTest, RunOverADeepTreeSaysHowManyFoldersWereLeftOut) {
  StageGuard guard;
  installFakeStages(0);
  // Only the processing stage stays a fake. It takes its files from the slot and not from the
  // number given above, so it handles what the real crawl finds.
  collectionStages().collectFiles = &collectFiles;
  ScratchFolder dir;
  std::string folder = dir / "pics";
  // Puts a picture into pics, which is level 1, and into each of the 14 folders nested below it.
  // The path gets an l15 at the end, but that folder is not made. The crawl reaches levels 1 to
  // 12, so 12 pictures are found and 3 of 15 folders are left out.
  for (int level = 1; level <= 15; ++level) {
    test::writeFile(folder + "/p.jpg", "data");
    folder += "/l" + std::to_string(level);
  }
  VOrlixParms parms;
  // With -1 the number of files is not limited, so only the depth decides what is found.
  pointAtLimitedRun(parms, dir, -1);
  char jpg[] = "jpg";
  // The parameters take pointers to text that may be written to, so the ending is an array here
  // and not a literal. Both arrays have to last until the run is over.
  char* extensions[] = {jpg};
  parms.imageExtCount = 1;
  parms.imageExts = extensions;
  testing::internal::CaptureStdout();
  EXPECT_EQ(orlix_collect(parms), 12);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string line = "Found 15 folders; the depth limit of 12 left out 3\n";
  EXPECT_NE(out.find(line), std::string::npos) << out;
  EXPECT_NE(test::readFile(dir / "cat/log.txt").find(line), std::string::npos);
}

// After a stop the run's last line, on the standard output and in the log,
// says what visitors are served: no catalog after a first collection
// (stopped here during the crawl), whose folder then holds only the run's
// log and mark, and the catalog a run was changing as it was, with its own
// item count.
TEST(RunCollectionTest, StoppedRunEndsSayingWhatIsServed) {
  StageGuard guard;
  for (const bool duringCrawl : {false, true}) {
    SCOPED_TRACE(duringCrawl ? "during the crawl" : "during the web instance");
    TinyRun run;
    if (duringCrawl) {
      // Turns the re-processing run into a first collection into another, still missing folder.
      // The prior catalog of TinyRun plays no part in it.
      run.parms.options.noCrawl = 0;
      setText(run.parms.searchDir, run.dir.path());
      setText(run.parms.catalogDir, run.dir / "first");
      collectionStages().collectFiles = [](VOrlixParms& parms, std::ostream&, CatalogSchema&, CollectedFiles& out) {
        // Files are handed over before the stop is set, so the run ends without a catalog because
        // of the stop and not for lack of files.
        out.files = std::make_unique<FileNameTable>(fileTable(4, 0, "/new/"));
        parms.cancel.store(1);
      };
    } else {
      collectionStages().copyWebTemplates = [&run](CatalogSchema&, std::ostream&) { run.parms.cancel.store(1); };
    }
    testing::internal::CaptureStdout();
    orlix_collect(run.parms);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string log = test::readFile(run.dir / (duringCrawl ? "first/log.txt" : "cat/log.txt"));
    const std::string stopped = duringCrawl ? "Stopped: no catalog was made (total time: "
                                            : "Stopped: the catalog is kept as it was (3 files, total time: ";
    // Starts before the final line break and looks for the one that ends the line above. In
    // "a\nbc\n" it finds position 1, so the last line starts at 2. With a single line nothing is
    // found, and adding 1 wraps to 0, the start of the text.
    const size_t lastLine = out.rfind('\n', out.size() - 2);
    EXPECT_EQ(out.compare(lastLine + 1, stopped.size(), stopped), 0) << out;
    EXPECT_EQ(out.find("Cataloged"), std::string::npos) << out;
    const size_t lastLogLine = log.rfind('\n', log.size() - 2);
    EXPECT_EQ(log.compare(lastLogLine + 1, stopped.size(), stopped), 0) << log;
    // The length leaves out the final line break, since the status text has none.
    EXPECT_STREQ(run.parms.statusText, out.substr(lastLine + 1, out.size() - lastLine - 2).c_str());
    if (duringCrawl) {
      std::set<std::string> left;
      for (const auto& entry : fs::directory_iterator(run.dir / "first")) left.insert(entry.path().filename());
      // With exactly these two names, the build folder and the folder for temporary files must be
      // gone as well.
      EXPECT_EQ(left, (std::set<std::string>{"log.txt", kCatalogMark}));
    }
  }
}

// Stops a run when it opens the file at path: the file is set aside and a
// named pipe stands in its place, whose reader (the run) is held until the
// stop is set. The run then finds no picture there and goes on to notice
// the stop. The file is put back when the object goes.
class StopWhenOpened {
 public:
  // The file at path must exist, and the parameters must outlive this object, whose thread writes
  // to them.
  StopWhenOpened(const std::string& path, VOrlixParms& parms) : path_(path) {
    fs::rename(path_, path_ + ".aside");
    EXPECT_EQ(::mkfifo(path_.c_str(), 0600), 0);
    waiter_ = std::thread([this, &parms] {
      while (!done_.load()) {
        // Refused while the pipe has no reader.
        const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        // Opening succeeds only once the run has the pipe open for reading, so this is the moment
        // at which the run reaches the file.
        if (fd >= 0) {
          // The stop is set before the pipe is closed. Closing lets the reader see the end of the
          // file and go on, and by then it must be able to notice the stop.
          parms.cancel.store(1);
          opened_.store(true);
          ::close(fd);
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  ~StopWhenOpened() {
    // Needed before the join, as the thread would wait for ever if the run never opened the file.
    done_.store(true);
    waiter_.join();
    fs::remove(path_);
    fs::rename(path_ + ".aside", path_);
  }
  // The thread uses the address of this object, and the destructor moves one file back, so there
  // must be just one object for each.
  StopWhenOpened(const StopWhenOpened&) = delete;
  StopWhenOpened& operator=(const StopWhenOpened&) = delete;
  // Lets a test check that the stop really came from opening this file and that the run did not
  // pass it by.
  bool opened() const { return opened_.load(); }

 private:
  std::string path_;
  std::atomic<bool> done_{false};
  std::atomic<bool> opened_{false};
  std::thread waiter_;
};

// Where a re-processing run is stopped.
enum class StopAt { kProcessing, kClassification, kDuplicates, kWebInstance, kIngestion };

// A catalog of 12 pictures collected on four workers with a classifier and
// near-duplicates; a visitor tags item 7. A re-processing run stopped in
// STEP 2 or in any later step leaves all 12 items, each with its file, in
// every table of items (files, icons, digests, the feature table), and the
// next re-processing run, on four workers, catalogues every item again with
// its file, the tag still on item 7 and a sound label index.
TEST(ReprocessingRunTest, StoppedRunKeepsEveryItemAndItsTag) {
  struct Case {
    StopAt at;
    const char* name;
  };
  const Case cases[] = {{StopAt::kProcessing, "processing"},
                        {StopAt::kClassification, "classification"},
                        {StopAt::kDuplicates, "duplicates"},
                        {StopAt::kWebInstance, "web instance"},
                        {StopAt::kIngestion, "ingestion"}};
  constexpr int kItems = 12;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StageGuard guard;
    test::StageState state;
    ScratchFolder dir;
    for (int i = 0; i < kItems; ++i) {
      // The sizes differ from picture to picture, from 48 and 40 for the first to 114 and 62 for
      // the last.
      test::writePicture(dir / ("pics/p" + std::to_string(i) + ".jpg"), 48 + i * 6, 40 + i * 2, i);
    }
    fs::create_directories(dir / "work");
    // The near-duplicate table and the classifier model are put into the folder in which the runs
    // work, because the classifier is named by a relative path.
    fs::copy_file(ORLIX_SOURCE_DIR "/resources/NearDupsCS.tdb", dir / "work/NearDupsCS.tdb");
    test::ModelSpec outdoor;
    outdoor.label = "Outdoor";
    ASSERT_TRUE(test::writeSvmModel(dir / "work/Classifiers/Scenes/outdoor.bmf", outdoor));
    test::Extensions extensions({"jpg"});
    const std::string db = dir / "cat/cgi-bin/db/";
    // Points to the parameters of the run in progress, which live inside collect, so it may be
    // used only by a stage of that run.
    VOrlixParms* running = nullptr;
    auto collect = [&](bool reprocess, int threads, bool stopAtAFile = false) {
      // New parameters for each run: a run does not clear the stop flag, so the stopped one would
      // hand it on to the next.
      VOrlixParms parms;
      test::prepareParms(parms, dir / "pics", dir / "cat", extensions);
      parms.options.noCrawl = reprocess ? 1 : 0;
      parms.options.numThreads = threads;
      parms.identifyNearDups = 1;
      parms.features.enabled = 1;  // a re-processing run then processes every file again
      parms.classifiers.enabled = 1;
      parms.classifiers.setNames({"Classifiers/Scenes/outdoor"});
      parms.classifiers.param = -1.0f;
      test::setText(parms.options.storeLocation, dir / "store");
      test::WorkingDirectory here(dir / "work");
      running = &parms;
      testing::internal::CaptureStdout();
      int n = 0;
      if (stopAtAFile) {
        const FileNameTable files((db + "files.bdb").c_str(), 1, 1);
        // Uses the path the catalog holds for the picture in row 3. The object ends with this
        // block, which puts the picture back in time for the next run.
        StopWhenOpened stop(files.stringAt(3), parms);
        n = orlix_collect(parms);
        EXPECT_TRUE(stop.opened());
      } else {
        n = orlix_collect(parms);
      }
      testing::internal::GetCapturedStdout();
      return n;
    };
    ASSERT_EQ(collect(false, 4), kItems);
    // Four workers may number the pictures in any order, so later runs are compared with this
    // table and not with the names of the pictures.
    const FileNameTable first((db + "files.bdb").c_str(), 1, 1);
    ASSERT_EQ(first.length(), kItems);
    test::tagItem(db, 7, "mine");

    // The stopped run: the stop is set when the step's stage has run.
    CollectionStages& stages = collectionStages();
    // A copy of the stages, so that the wrappers below call the real ones and not themselves. They
    // refer to it and are taken out again before it goes.
    const CollectionStages real = stages;
    // Captures the pointer by reference, because it is set to the run's parameters only when
    // collect is called.
    auto stop = [&running] { running->cancel.store(1); };
    if (c.at == StopAt::kClassification) {
      stages.classify = [&real, stop](VOrlixParms& p, std::ostream& log, CatalogSchema& schema) {
        real.classify(p, log, schema);
        stop();
      };
    } else if (c.at == StopAt::kDuplicates) {
      stages.identifyDuplicates = [&real, stop](VOrlixParms& p, CatalogSchema& schema) {
        real.identifyDuplicates(p, schema);
        stop();
      };
    } else if (c.at == StopAt::kWebInstance) {
      stages.copyWebTemplates = [&real, stop](CatalogSchema& schema, std::ostream& log) {
        real.copyWebTemplates(schema, log);
        stop();
      };
    } else if (c.at == StopAt::kIngestion) {
      stages.ingestResults = [&real, stop](VOrlixParms& p, CatalogSchema& schema, std::ostream& log) {
        real.ingestResults(p, schema, log);
        stop();
      };
    }
    collect(true, 1, c.at == StopAt::kProcessing);
    // The next run must go through to the end, so the wrappers that set the stop are removed
    // first.
    stages = real;
    const std::string log = test::readFile(dir / "cat/log.txt");
    EXPECT_NE(log.find("Stopped: "), std::string::npos) << log;
    // An equal count in these tables shows that the stopped run did not put some of its results in
    // place and leave out others.
    for (const char* table : {"files.bdb", "icon.bdb", "hash.bdb", "files_2.bdb", "thumbnail_vector_global.bdb"}) {
      EXPECT_EQ(TableHeader::rowCountOf(db + table), kItems) << table;
    }
    const FileNameTable kept((db + "files.bdb").c_str(), 1, 1);
    // The same count could hide a lost or exchanged file, so the path in each row is compared as
    // well.
    for (int k = 0; k < kept.length(); ++k) EXPECT_STREQ(kept.stringAt(k), first.stringAt(k)) << k;

    ASSERT_EQ(collect(true, 4), kItems);
    const FileNameTable again((db + "files.bdb").c_str(), 1, 1);
    ASSERT_EQ(again.length(), kItems);
    for (int k = 0; k < kItems; ++k) {
      // Ids equal row numbers again although four workers took part, and each id keeps its
      // picture, which is what ties the tag to the right item.
      EXPECT_EQ(again.idAt(k), k);
      EXPECT_STREQ(again.stringAt(k), first.stringAt(k)) << k;
    }
    EXPECT_EQ(TableHeader::rowCountOf(db + "thumbnail_vector_global.bdb"), kItems);
    EXPECT_EQ(test::labelIndexFaults(db), std::vector<std::string>());
    // Item 7 has a label file of its own in the index, where the tag is stored with Tags@ in
    // front.
    const LabelTable item7 = test::readLabels(db + "index/0/7.tdb");
    bool tagged = false;
    for (int i = 0; i < item7.length(); ++i) tagged = tagged || std::string(item7.stringAt(i)) == "Tags@mine";
    EXPECT_TRUE(tagged);
  }
}

TEST(TimeTableTest, RowsShowDurationAndShare) {
  RunTimes times;
  // The shares refer to the total of 5 seconds: 1.5 is 30 percent, 3.0 is 60 and 0.5 is 10. The
  // total is set by the caller and not added up from the rows.
  times.crawling = 1.5;
  times.features = 3.0;
  times.indexing = 0.5;
  times.total = 5.0;
  std::ostringstream log;
  writeTimeTable(log, times);
  const std::string rule(77, '-');
  EXPECT_EQ(log.str(), "PROCESSING TIME STATISTICS (HH:MM:SS.MMM)\n" + rule +
                           "\n"
                           "Crawling:\t\t00:00:01.500 (30%)\n"
                           "Metadata:\t\t00:00:00.000 (0%)\n"
                           "Features:\t\t00:00:03.000 (60%)\n"
                           "Classifiers:\t00:00:00.000 (0%)\n"
                           "Duplicates:\t00:00:00.000 (0%)\n"
                           "Near-duplicates:\t00:00:00.000 (0%)\n"
                           "Clusters:\t\t00:00:00.000 (0%)\n"
                           "Indexing:\t\t00:00:00.500 (10%)\n" +
                           rule + "\nTotal processing:\t00:00:05.000 (100%)\n");
  // With a total of zero the shares have to come out as 0 percent, although there is nothing to
  // divide by.
  RunTimes none;
  std::ostringstream empty;
  writeTimeTable(empty, none);
  EXPECT_NE(empty.str().find("Crawling:\t\t00:00:00.000 (0%)\n"), std::string::npos);
}

TEST(AppendLabelTablesTest, MergesIntoExistingAndCopiesNew) {
  ScratchFolder dir;
  LabelTable source(2);
  source.setEntry(0, 7, "zebra", 0.5f);
  source.setEntry(1, 8, "Apple", 0.9f);
  LabelTable existing(1);
  existing.setEntry(0, 1, "apple", 0.95f);
  ASSERT_EQ(saveTableReplacing(source, (dir / "new/threshold/a.tdb").c_str(), 0), 0);  // folder missing
  fs::create_directories(dir / "new/threshold/sub");
  fs::create_directories(dir / "main/threshold");
  ASSERT_EQ(saveTableReplacing(source, (dir / "new/threshold/a.tdb").c_str(), 0), 1);
  // Lies one folder deeper, to show that tables in subfolders are found too. Its copy lands
  // directly in the main folder, without the sub.
  ASSERT_EQ(saveTableReplacing(source, (dir / "new/threshold/sub/b.cls.tdb").c_str(), 0), 1);
  ASSERT_EQ(saveTableReplacing(existing, (dir / "main/threshold/a.tdb").c_str(), 0), 1);
  VOrlixParms parms;
  std::ostringstream log;
  // Returns the number of tables dealt with: a.tdb is merged with the one already there, and
  // b.cls.tdb has no counterpart and is copied.
  EXPECT_EQ(appendLabelTables(log, (dir / "new/threshold/").c_str(), parms, (dir / "main/threshold/").c_str()), 2);
  EXPECT_NE(log.str().find("APPENDING " + dir.path() + "/new/threshold/a.tdb to " + dir.path() +
                           "/main/threshold/a.tdb\n"),
            std::string::npos)
      << log.str();
  // The status names the last table without its folder and without either of its two endings.
  EXPECT_STREQ(parms.statusText, "Appending b");
  LabelTable merged((dir / "main/threshold/a.tdb").c_str(), 1, 0);
  ASSERT_EQ(merged.length(), 3);
  // The merged rows are ordered by label regardless of case, and rows with equal labels by falling
  // value, so the new Apple goes between the old apple and zebra.
  EXPECT_EQ(merged.tupleAt(0)->id, 1);  // apple 0.95 before Apple 0.9
  EXPECT_EQ(merged.tupleAt(1)->id, 8);
  EXPECT_STREQ(merged.tupleAt(2)->label(), "zebra");
  EXPECT_EQ(test::readFile(dir / "main/threshold/b.cls.tdb"), test::readFile(dir / "new/threshold/sub/b.cls.tdb"));
  parms.cancel.store(1);
  // With the stop set beforehand no table is dealt with, so the count is 0 although both source
  // tables are still there.
  EXPECT_EQ(appendLabelTables(log, (dir / "new/threshold/").c_str(), parms, (dir / "main/threshold/").c_str()), 0);
}

}  // namespace
}  // namespace orlix

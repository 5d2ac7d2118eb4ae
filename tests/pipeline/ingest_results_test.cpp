/*
 * Runs the step that turns a catalog's result tables into per-label files, label lists and button
 * states, and the one that builds the index of labels per item. A test fills schema slots or saves
 * tables in the result folders, ingests, builds the index where it needs one, and reads the files
 * back; the index is made from the label files, so ingestion comes first. Tests of repeated runs
 * go over the same folder twice and expect labels of dropped results to vanish while a visitor's
 * tags stay. Overview pictures are replaced by shared hooks, which a guard puts back.
 */
#include "pipeline/ingest_results.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "label_index_check.h"
#include "pipeline/collection_driver.h"
#include "pipeline/overview_pictures.h"
#include "pipeline_test_util.h"
#include "tables/dist_table.h"
#include "tables/label_file_name.h"
#include "tables/tagging_lock.h"

namespace orlix {
namespace {

using test::ScratchFolder;
namespace fs = std::filesystem;

using Row = std::tuple<int, const char*, float>;

// Each row is item id, label and score, and rows keep the order given. An empty list makes a table
// of length 0.
LabelTable labelsOf(std::initializer_list<Row> rows) {
  LabelTable table(static_cast<int>(rows.size()));
  int i = 0;
  for (const auto& [id, label, score] : rows) table.setEntry(i++, id, label, score);
  return table;
}

// (label, score) of every entry, in table order.
std::vector<std::pair<std::string, float>> entriesOf(const LabelTable& table) {
  // Item ids are dropped, so tests that depend on them read the table directly.
  std::vector<std::pair<std::string, float>> out;
  for (int i = 0; i < table.length(); ++i) out.emplace_back(table.stringAt(i), table.scoreAt(i));
  return out;
}

std::vector<std::pair<std::string, float>> textTable(const std::string& path) {
  // Keeps the file's order, so comparing the result unsorted also checks the order in which rows
  // were written.
  return entriesOf(LabelTable(path.c_str(), 1, 0));
}

// Puts the overview picture hooks back after a test set them.
class HookGuard {
 public:
  // Copies the whole set of hooks, so the guard has to be made before a test assigns its own.
  HookGuard() : saved_(overviewPictureHooks()) {}
  // Runs also when an ASSERT leaves the test early; otherwise hooks that refer to a finished
  // test's local variables would remain set for the next one.
  ~HookGuard() { overviewPictureHooks() = saved_; }

 private:
  OverviewPictureHooks saved_;
};

// A catalog laid out by its schema, with a record that makes no pictures.
struct Catalog {
  ScratchFolder dir;
  // Members are initialised in the order declared: the folder has to exist before schema takes its
  // path, and root below is read from schema.
  CatalogSchema schema{(dir / "cat").c_str()};
  VOrlixParms parms;
  std::ostringstream log;
  std::string root = schema.rootDir;

  Catalog() {
    schema.makeDirectories();
    // With pictures off, entries such as Videos and Duplicates are listed with type 4; with
    // pictures on they get type 1.
    parms.options.createImages = 0;
    parms.showStatus = 0;
  }
  // The table moves to the heap and the slot takes it over, as an earlier stage of the same run
  // would leave it.
  void put(int slot, LabelTable table) { schema.slot(slot).setTable(std::make_unique<LabelTable>(std::move(table))); }
  std::string read(const std::string& relative) const { return test::readFile(root + relative); }
  int ingest() {
    // gtest allows one capture of stdout at a time, so a caller must not be capturing when it
    // calls this.
    testing::internal::CaptureStdout();
    const int result = ingestResults(parms, schema, log);
    status = testing::internal::GetCapturedStdout();
    return result;
  }
  // What the last ingest call printed; the next call replaces it.
  std::string status;
};

// The first line of a compiled list. A list without entries is a file holding this line alone.
const char* const kListHeader = "#NUM \tTYPE \tKEYNAME\t\tDESCRIPTION\n";

TEST(CompiledListTest, EntriesNumbersAndLimits) {
  CompiledList list;
  // -1 asks for the entry's position as its number, while a number given is kept. The third entry
  // therefore gets 2, although the one before it is numbered 14.
  addCompiledEntry("Classifiers", -1, list, 1, "Classifiers");
  addCompiledEntry("Cameras", 14, list, 0, "Camera Model");
  addCompiledEntry("***", -1, list, 0, "Current result page");
  ASSERT_EQ(list.entries.size(), 3u);
  EXPECT_EQ(list.entries[0].number, 0);
  EXPECT_EQ(list.entries[2].number, 2);
  // The file names come from the key name, with _summ.tdb and _over.jpg added.
  EXPECT_EQ(list.entries[1].summaryTable, "Cameras_summ.tdb");
  EXPECT_EQ(list.entries[1].overviewPicture, "Cameras_over.jpg");
  std::ostringstream out;
  printCompiledList(out, list);
  EXPECT_EQ(out.str(), std::string(kListHeader) +
                           "0 \t1 \tClassifiers \tClassifiers\n14 \t0 \tCameras \tCamera Model\n"
                           "2 \t0 \t*** \tCurrent result page\n");

  // One name of 300 characters tests both limits on text: key name and description are each cut to
  // 255.
  const std::string longName(300, 'k');
  CompiledList full;
  for (int i = 0; i < 33; ++i) addCompiledEntry(i == 0 ? longName.c_str() : "F", -1, full, 0, longName.c_str());
  EXPECT_EQ(full.entries.size(), 32u);  // the 33rd is ignored
  EXPECT_EQ(full.entries[0].keyName, std::string(255, 'k'));
  EXPECT_EQ(full.entries[0].description.size(), 255u);
  // Position 31 is the last of the 32 places, so the ignored entry has not disturbed the
  // numbering.
  EXPECT_EQ(full.entries[31].number, 31);
}

TEST(CompiledListTest, FilesEmptyAndUnwritable) {
  ScratchFolder dir;
  EXPECT_EQ(writeCompiledList(CompiledList(), (dir / "Compiled_Tags.txt").c_str()), 1);
  EXPECT_EQ(test::readFile(dir / "Compiled_Tags.txt"), kListHeader);
  // The missing folder is not created; the failure is reported by the result 0.
  EXPECT_EQ(writeCompiledList(CompiledList(), (dir / "missing/Compiled_Tags.txt").c_str()), 0);
}

TEST(IngestResultsTest, LabelTextsBecomeFileSafe) {
  // Space, '&', '#', tab and line ends become '_', angle brackets become round ones, ':' and '/'
  // become '-', and straight quotes are dropped. In "cats & dogs" three characters are replaced
  // one by one, which gives three underscores. Typeset double quotes stay, unlike the typeset
  // apostrophes.
  const std::pair<const char*, const char*> cases[] = {
      {"cats & dogs", "cats___dogs"}, {"a<b>", "a(b)"},       {"12:30/7", "12-30-7"},
      {"it's \"x\"", "its_x"},        {"tab\tnl\ncr\r", "tab_nl_cr_"}, {"plain", "plain"},
      {"no#1", "no_1"},  // as a text table would write it
      // The typeset apostrophes go as the ASCII one; other characters stay.
      {"o\xE2\x80\x99neil", "oneil"}, {"o\xE2\x80\x98neil", "oneil"}, {"o\xCA\xBCneil", "oneil"},
      {"\xE2\x80\x9Cq\xE2\x80\x9D", "\xE2\x80\x9Cq\xE2\x80\x9D"}, {"caf\xC3\xA9", "caf\xC3\xA9"},
  };
  for (const auto& [text, safe] : cases) {
    LabelTable table = labelsOf({{0, text, 1.0f}});
    makeLabelsFileSafe(table);
    EXPECT_STREQ(table.stringAt(0), safe) << text;
  }
}

// A catalog of images with EXIF camera models, folders and dates only.
TEST(IngestResultsTest, MetadataOnlyCatalog) {
  Catalog c;
  c.put(kSlotCamera, labelsOf({{0, "Canon EOS", 1}, {1, "Canon EOS", 1}, {2, "Nikon D70", 1}}));
  // An empty histogram asks the ingestion to count the labels itself: Canon EOS twice, Nikon D70
  // once. The other histograms here come already filled.
  c.put(kSlotCameraHist, LabelTable());
  c.put(kSlotFolders, labelsOf({{0, "pics", 1}, {1, "pics", 1}, {2, "trip", 1}}));
  c.put(kSlotFoldersHist, labelsOf({{0, "pics", 2}, {1, "trip", 1}}));
  c.put(kSlotYear, labelsOf({{0, "2008", 1}, {1, "2008", 1}, {2, "2009", 1}}));
  c.put(kSlotYearHist, labelsOf({{0, "2008", 2}, {1, "2009", 1}}));
  c.put(kSlotDate, labelsOf({{0, "2008-05-01", 1}}));
  c.put(kSlotDateHist, labelsOf({{0, "2008-05-01", 1}}));
  EXPECT_EQ(c.ingest(), 0);

  const std::string db = "cgi-bin/db/";
  // The metadata entries keep fixed numbers, so the column is not in ascending order.
  EXPECT_EQ(c.read(db + "Compiled_Metadata.txt"), std::string(kListHeader) +
                                                       "14 \t0 \tCameras \tCamera Model\n5 \t0 \tFolders \tFolders\n"
                                                       "8 \t0 \tYears \tYear\n12 \t4 \tDates \tFull Date\n");
  // Tags and *** are numbered by position after the four metadata entries: 4 and 5. The 5 of ***
  // thus equals the fixed number of Folders.
  EXPECT_EQ(c.read(db + "Compiled_Groups.txt"),
            std::string(kListHeader) +
                "14 \t0 \tCameras \tCamera Model\n5 \t0 \tFolders \tFolders\n8 \t0 \tYears \tYear\n"
                "12 \t4 \tDates \tFull Date\n4 \t4 \tTags \tUser tags\n5 \t0 \t*** \tCurrent result page\n");
  EXPECT_EQ(c.read(db + "Compiled_Tags.txt"), std::string(kListHeader) + "0 \t4 \tTags \tUser tags\n");
  // Lists without entries are still written, with their header alone.
  for (const char* empty : {"Compiled_Classifiers", "Compiled_Clusters", "Compiled_Duplicates",
                            "Compiled_NearDuplicates"}) {
    EXPECT_EQ(c.read(db + empty + ".txt"), kListHeader) << empty;
  }
  EXPECT_EQ(c.read("cgi-bin/buttons.txt"),
            "CLASSIFIERS_BUT=0\nQUILLORY_BUT=0\nCLUSTERS_BUT=0\nMETADATA_BUT=1\nDUPS_BUT=0\nNEAR_DUPS_BUT=0\n");
  EXPECT_NE(c.log.str().find("WRITING " + c.root + "cgi-bin/buttons.txt\n"), std::string::npos);

  using Entries = std::vector<std::pair<std::string, float>>;
  // The label list joins all facets, sorted by label. Each name has its facet and '@' in front and
  // has been cleaned, so "Canon EOS" appears as Canon_EOS, and the score is the number of items.
  const Entries labels = {{"Cameras@Canon_EOS", 2}, {"Cameras@Nikon_D70", 1}, {"Dates@2008-05-01", 1},
                          {"Folders@pics", 2},      {"Folders@trip", 1},      {"Years@2008", 2},
                          {"Years@2009", 1}};
  const std::string labelsDir = c.root + "cgi-bin/db/labels/";
  EXPECT_EQ(textTable(labelsDir + "labellist.tdb"), labels);
  const LabelTable list((labelsDir + "labellist.tdb").c_str(), 1, 0);
  for (int i = 0; i < list.length(); ++i) EXPECT_EQ(list.idAt(i), i);
  Entries suggestions = labels;
  // Position 2 is Dates@2008-05-01. Full dates are in the label list but are not offered as
  // completion words.
  suggestions.erase(suggestions.begin() + 2);  // no Dates@
  EXPECT_EQ(textTable(labelsDir + "suggestlist.tdb"), suggestions);
  EXPECT_EQ(textTable(labelsDir + "Cameras_summ.tdb"), (Entries{{"Cameras@Canon_EOS", 2}, {"Cameras@Nikon_D70", 1}}));

  // The slot tables went to their files, the histogram filled from the labels.
  EXPECT_EQ(entriesOf(LabelTable((c.root + db + "camera_hist.bdb").c_str(), 1, 1)),
            (Entries{{"Canon EOS", 2}, {"Nikon D70", 1}}));
  // One row for each item, unlike the histogram beside it, which has one row per label. Both keep
  // the camera names as they were, without facet or underscore.
  EXPECT_EQ(LabelTable((c.root + db + "camera.bdb").c_str(), 1, 1).length(), 3);

  // The per-label file the search program reads, checked byte by byte by an
  // independent reader.
  const std::string perLabel = labelsDir + "Cameras/C/Cameras@Canon_EOS.bdb";
  ASSERT_TRUE(fs::is_regular_file(perLabel));
  // States the records the reader has to find, as item id and score: items 0 and 1 carry the Canon
  // label, while item 2, a Nikon, must be absent.
  test::writeFile(c.dir / "manifest.json", "[{\"path\": \"" + perLabel +
                                                "\", \"kind\": \"table\", \"name\": \"DistTable\", "
                                                "\"records\": [[0, 1.0], [1, 1.0]]}]");
  // A separate Python program reads the file, so an error shared by this code's writer and reader
  // would still show.
  const auto check = test::runProgram(
      {"/usr/bin/python3", std::string(ORLIX_SOURCE_DIR) + "/tests/tables/layout_check.py", c.dir / "manifest.json"},
      c.dir.path());
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
  EXPECT_NE(check.out.find("1 files checked, 0 problems"), std::string::npos) << check.out;
}

TEST(IngestResultsTest, PictureSwitchSetsTheTypeAndCallsTheOverviewStage) {
  for (const int createImages : {0, 1}) {
    SCOPED_TRACE(createImages);
    // Saves the hooks before the assignments below change them, once in each round of the loop.
    HookGuard guard;
    std::vector<std::string> kinds;
    int overall = 0;
    overviewPictureHooks().createLabelTableOverPix = [&kinds](const char* kind, LabelTable& histogram, VOrlixParms&,
                                                              CatalogSchema&, std::ostream&, LabelTable& labels) {
      // Records the first row of both tables as the hook sees them, which shows that labels
      // already carry their facet by then.
      kinds.push_back(std::string(kind) + " " + histogram.stringAt(0) + " " + labels.stringAt(0));
      return histogram.length();
    };
    overviewPictureHooks().writeOverviewPictures = [&overall](CatalogSchema&, const char* kind, VOrlixParms&,
                                                              std::ostream&) {
      // Of the calls to this hook, those with an empty kind are counted.
      overall += std::string(kind).empty() ? 1 : 0;
      return 0;
    };
    Catalog c;
    c.parms.options.createImages = createImages;
    c.put(kSlotVideonames, labelsOf({{0, "a.avi", 1}, {1, "a.avi", 1}}));
    c.put(kSlotVideonamesHist, LabelTable());
    // The second item has score 2, but the facet's row counts items and not scores.
    c.put(kSlotDups, labelsOf({{3, "DUP-000001", 1}, {4, "DUP-000001", 2}}));
    c.put(kSlotDupsHist, LabelTable());
    c.ingest();
    const std::string type = createImages != 0 ? "1" : "4";
    EXPECT_EQ(c.read("cgi-bin/db/Compiled_Metadata.txt"), std::string(kListHeader) + "18 \t" + type + " \tVideos \tVideos\n");
    EXPECT_EQ(c.read("cgi-bin/db/Compiled_Duplicates.txt"),
              std::string(kListHeader) + "20 \t" + type + " \tDuplicates \tDuplicates\n");
    EXPECT_NE(c.read("cgi-bin/buttons.txt").find("DUPS_BUT=1\n"), std::string::npos);
    // The duplicate labels are missing here because they are no completion words.
    EXPECT_EQ(textTable(c.root + "cgi-bin/db/labels/suggestlist.tdb"),
              (std::vector<std::pair<std::string, float>>{{"Videos@a.avi", 2}}));
    if (createImages != 0) {
      // The order of calls is checked too: Duplicates come before Videos.
      EXPECT_EQ(kinds, (std::vector<std::string>{"Duplicates Duplicates@DUP-000001 Duplicates@DUP-000001",
                                                 "Videos Videos@a.avi Videos@a.avi"}));
    } else {
      EXPECT_TRUE(kinds.empty());
    }
    // The call with an empty kind comes once whether or not pictures are made.
    EXPECT_EQ(overall, 1);
  }
}

TEST(IngestResultsTest, ClassifierResultFolder) {
  Catalog c;
  const std::string threshold = c.root + "cgi-bin/db/labeltables/Classifiers/threshold/";
  // Tables in a subfolder such as Animals have to be found too; the subfolder's name does not
  // become part of the label, which stays Classifiers@Sky.
  fs::create_directories(threshold + "Animals");
  ASSERT_EQ(labelsOf({{0, "Dogs", 0.9f}, {2, "Dogs", 0.7f}}).save((threshold + "Dogs.tdb").c_str(), 0), 1);
  ASSERT_EQ(labelsOf({{1, "Sky", 0.8f}}).save((threshold + "Animals/Sky.tdb").c_str(), 0), 1);
  c.ingest();
  EXPECT_EQ(c.read("cgi-bin/db/Compiled_Classifiers.txt"),
            std::string(kListHeader) + "2 \t4 \tClassifiers \tClassifiers\n");
  // rfind with position 0 tests for a beginning. In this list the classifiers are numbered by
  // position, hence 0 and not the 2 of their own list.
  EXPECT_EQ(c.read("cgi-bin/db/Compiled_Groups.txt").rfind(std::string(kListHeader) + "0 \t4 \tClassifiers \tClassifiers\n", 0),
            0u);
  // "CLASSIFIERS_BUT=1" and its line end are 18 characters.
  EXPECT_EQ(c.read("cgi-bin/buttons.txt").substr(0, 18), "CLASSIFIERS_BUT=1\n");
  const std::string labels = c.root + "cgi-bin/db/labels/";
  EXPECT_EQ(textTable(labels + "Classifiers_summ.tdb"),
            (std::vector<std::pair<std::string, float>>{{"Classifiers@Dogs", 2}, {"Classifiers@Sky", 1}}));
  const DistTable dogs((labels + "Classifiers/D/Classifiers@Dogs.bdb").c_str(), 1, 1);
  ASSERT_EQ(dogs.length(), 2);
  // The label file keeps the item ids and scores of the classifier table: its second row is item 2
  // with 0.7, and item 1 does not appear.
  EXPECT_EQ(dogs.idAt(1), 2);
  EXPECT_FLOAT_EQ(dogs.distanceAt(1), 0.7f);
  EXPECT_NE(c.log.str().find("Ingesting Classifiers from " + threshold + "\n"), std::string::npos) << c.log.str();
  // The log names the folder, while standard output names each classifier as it is taken in.
  EXPECT_NE(c.status.find("Ingesting Classifiers (Dogs)\n"), std::string::npos) << c.status;
}

// A visitor tags an item in another process (the search program) while a
// run builds the label index: both take the tagging lock, so the index is
// built from the lists before or after the tagging, never from the lists
// before it written over the label file after it. The tag stays on its item.
TEST(IngestResultsTest, ATagGivenInAnotherProcessDuringTheIndexStays) {
  Catalog c;
  const std::string threshold = c.root + "cgi-bin/db/labeltables/Classifiers/threshold/";
  const std::string db = c.root + "cgi-bin/db/";
  fs::create_directories(threshold);
  ASSERT_EQ(labelsOf({{0, "Dogs", 0.9f}, {1, "Dogs", 0.7f}}).save((threshold + "Dogs.tdb").c_str(), 0), 1);
  c.ingest();
  // The pipe lets the visitor say that it holds the lock. Without that signal the parent could
  // build the index before the visitor had started.
  int locked[2];
  ASSERT_EQ(::pipe(locked), 0);
  const pid_t visitor = ::fork();
  ASSERT_GE(visitor, 0);
  // The child leaves through _exit, which runs no destructors, so it does not delete the scratch
  // folder the parent is still using.
  if (visitor == 0) {
    // The visitor holds the lock as tagging does, and tags while the run
    // would, without the lock, read the lists and write the index.
    const TaggingLock lock(db);
    ::close(locked[0]);
    // Sent after the lock is taken, so the parent starts indexing against a lock that is already
    // held.
    const bool told = ::write(locked[1], "L", 1) == 1;
    ::usleep(300000);
    // The pause before this, 300000 microseconds, gives the parent time to reach the index step.
    // The tag is written while the lock is still held, and a failure in here reaches the parent
    // through the exit code.
    test::tagItem(db, 1, "mine");
    ::_exit(told && !::testing::Test::HasFailure() ? 0 : 1);
  }
  ::close(locked[1]);
  char byte = 0;
  // The parent has closed its own writing end, so a child that dies early makes this read return 0
  // instead of blocking for ever.
  ASSERT_EQ(::read(locked[0], &byte, 1), 1);
  ::close(locked[0]);
  testing::internal::CaptureStderr();
  // Has to wait until the visitor lets go of the lock, and then sees the tag's label file.
  EXPECT_EQ(buildLabelIndex(c.schema, 0), 0);
  testing::internal::GetCapturedStderr();
  int status = -1;
  ASSERT_EQ(::waitpid(visitor, &status, 0), visitor);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::vector<std::string> labels;
  for (const auto& [label, score] : textTable(db + "index/0/1.tdb")) labels.push_back(label);
  // Item 1 keeps the classifier's label and gains the tag; losing either would mean that one
  // writer had overwritten the other.
  EXPECT_EQ(labels, (std::vector<std::string>{"Classifiers@Dogs", "Tags@mine"}));
  // Checks the whole index against the label files, beyond the one item looked at above.
  EXPECT_TRUE(test::labelIndexFaults(db).empty());
}

// Re-processing: the classifier stage wrote its tables afresh without Food
// (deselected). Ingesting and indexing again leaves no Food label: not its
// label file, not in the label list, not in an item's index file; a
// visitor's tag on the item stays.
TEST(IngestResultsTest, ClassifierDroppedOnReprocessingLeavesNoLabel) {
  Catalog c;
  const std::string threshold = c.root + "cgi-bin/db/labeltables/Classifiers/threshold/";
  const std::string labels = c.root + "cgi-bin/db/labels/";
  const std::string index = c.root + "cgi-bin/db/index/";
  fs::create_directories(threshold);
  ASSERT_EQ(labelsOf({{0, "Dogs", 0.9f}, {2, "Dogs", 0.7f}}).save((threshold + "Dogs.tdb").c_str(), 0), 1);
  ASSERT_EQ(labelsOf({{0, "Food", 0.8f}, {1, "Food", 0.6f}}).save((threshold + "Food.tdb").c_str(), 0), 1);
  c.ingest();
  testing::internal::CaptureStderr();
  ASSERT_EQ(buildLabelIndex(c.schema, 0), 0);
  ASSERT_TRUE(fs::exists(labels + "Classifiers/F/Classifiers@Food.bdb"));
  // Tagged between the two runs, so the second run meets a label that no stage of its own
  // produced.
  test::tagItem(c.root + "cgi-bin/db/", 0, "mine");

  // Stands in for a classifier stage that no longer writes this table.
  fs::remove(threshold + "Food.tdb");
  c.ingest();
  // Mode 2 adds to the index already there, so the old Food entries have to be removed from it and
  // do not vanish by starting afresh.
  EXPECT_EQ(buildLabelIndex(c.schema, 2), 0);
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(fs::exists(labels + "Classifiers/F/Classifiers@Food.bdb"));
  EXPECT_TRUE(fs::exists(labels + "Classifiers/D/Classifiers@Dogs.bdb"));
  EXPECT_NE(c.log.str().find("Removed the label Classifiers@Food of an earlier run\n"), std::string::npos)
      << c.log.str();
  using Entries = std::vector<std::pair<std::string, float>>;
  for (const auto& [label, count] : entriesOf(LabelTable((labels + "labellist.tdb").c_str(), 1, 0))) {
    EXPECT_EQ(label.find("Food"), std::string::npos) << label;
  }
  std::vector<std::string> first;
  for (const auto& [label, score] : entriesOf(LabelTable((index + "0/0.tdb").c_str(), 1, 3))) first.push_back(label);
  EXPECT_EQ(first, (std::vector<std::string>{"Classifiers@Dogs", "Tags@mine"}));
  // Food was the one label item 1 had, so nothing is left for it.
  EXPECT_EQ(entriesOf(LabelTable((index + "0/1.tdb").c_str(), 1, 3)), Entries{});
}

// Two runs over one catalog through the collection's ingestion and index
// steps: a first run, a visitor's tag, then a re-processing run that
// deselects a classifier (Food), raises the threshold (fewer Outdoor and
// Things items), clusters anew (CHG_0002 gone, CHG_0001 without item 0,
// EHG_0001 new) and names its near-duplicate group without Food; the dates
// stage does not run again. The overview hook draws a file per label.
struct TwoRuns {
  ScratchFolder dir;
  std::string root = dir / "cat/";
  std::string db = root + "cgi-bin/db/";
  std::string over = root + "docs/over/";

  // Makes a fresh schema over the same folder, as a separate program run would, so results pass
  // from one run to the next through the files on disk alone. fill is called once the directories
  // exist and before the ingestion.
  void run(int mode, int threads, const std::function<void(CatalogSchema&)>& fill) {
    CatalogSchema schema((dir / "cat").c_str());
    schema.makeDirectories();
    VOrlixParms parms;
    parms.mode = mode;
    parms.options.createImages = 1;
    parms.options.numThreads = threads;
    parms.showStatus = 0;
    fill(schema);
    // Made before the hooks are replaced, and it puts them back at the end of each run.
    HookGuard guard;
    OverviewPictureHooks& hooks = overviewPictureHooks();
    // Clears all hooks first, so the one set below is the only one a test adds.
    hooks = OverviewPictureHooks();
    hooks.createLabelTableOverPix = [this](const char* kind, LabelTable& histogram, VOrlixParms&, CatalogSchema&,
                                           std::ostream&, LabelTable&) {
      for (int i = 0; i < histogram.length(); ++i) {
        const std::string label = histogram.stringAt(i);
        // The hook receives whole labels, while the path function takes the part after the '@' and
        // the kind: Years@2008 is passed as 2008 and Years.
        const std::string path = over + overviewPicturePath(label.substr(label.find('@') + 1).c_str(), kind) + ".jpg";
        fs::create_directories(fs::path(path).parent_path());
        test::writeFile(path, "picture");
      }
      return histogram.length();
    };
    // Goes through the collection's stages and not the plain functions, because with several
    // threads the ingestion stage may already make the index.
    const CollectionStages& stages = collectionStages();
    std::ostringstream log;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    stages.ingestResults(parms, schema, log);
    stages.buildLabelIndex(schema, mode == 0 ? 0 : 2);
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
  }
  void classifiers(std::initializer_list<std::pair<const char*, LabelTable>> tables) {
    const std::string threshold = db + "labeltables/Classifiers/threshold/";
    // Empties the folder first, so a classifier missing from the new list leaves no table behind.
    fs::remove_all(threshold);
    fs::create_directories(threshold);
    for (const auto& [name, table] : tables) {
      ASSERT_EQ(table.save((threshold + name + ".tdb").c_str(), 0), 1);
    }
  }
  static void put(CatalogSchema& schema, int slot, LabelTable table) {
    schema.slot(slot).setTable(std::make_unique<LabelTable>(std::move(table)));
  }
  // Every label of the index files, the label files and the lists.
  std::vector<std::string> everyLabel() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(db)) {
      const std::string path = entry.path().string();
      // A label file names its label by its path, while index files and lists hold labels as rows.
      // The two kinds are therefore read differently, and one label can appear many times in the
      // result.
      if (entry.path().extension() == ".bdb" && path.find("/labels/") != std::string::npos) {
        out.push_back(labelNameFromPath(path));
      } else if (entry.path().extension() == ".tdb" &&
                 (path.find("/index/") != std::string::npos || path.find("/labels/") != std::string::npos)) {
        for (const auto& [label, score] : textTable(path)) out.push_back(label);
      }
    }
    return out;
  }
};

// Folder names that earlier rules gave one label file, or a file the search
// did not find: every label the facet's list shows has its own file, under
// the name the search program reads (labelFileStem), holding its own items,
// and its own picture there; the label index names them alike. Files and
// pictures a catalog made before named otherwise give way.
TEST(IngestResultsTest, EveryListedLabelHasItsOwnFileAndPicture) {
  TwoRuns runs;
  // Paths under which such a label was once filed, with '_' as the letter folder. The run has to
  // remove both.
  const std::string legacyList = runs.db + "labels/Folders/_/Folders@.hidden-folder.bdb";
  const std::string legacyPicture = runs.over + "Folders/_/Folders@.hidden-folder.jpg";
  for (const std::string& path : {legacyList, legacyPicture}) {
    fs::create_directories(fs::path(path).parent_path());
    test::writeFile(path, "old");
  }
  runs.run(0, 1, [](CatalogSchema& schema) {
    TwoRuns::put(schema, kSlotFolders,
                 labelsOf({{0, "x\\y", 1}, {1, "x\\y", 1}, {2, "x_y", 1}, {3, ".hidden-folder", 1},
                           {4, "_hidden-folder", 1}, {5, "back\\slash dir", 1}, {7, "x\x7Fy", 1}}));
    TwoRuns::put(schema, kSlotFoldersHist, LabelTable());
  });
  using Entries = std::vector<std::pair<std::string, float>>;
  Entries listed = textTable(runs.db + "labels/Folders_summ.tdb");
  // Sorted so that the comparison does not depend on the order of the list file.
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (Entries{{"Folders@.hidden-folder", 1}, {"Folders@_hidden-folder", 1},
                             {"Folders@back\\slash_dir", 1}, {"Folders@x\\y", 2}, {"Folders@x_y", 1},
                             {"Folders@x\x7Fy", 1}}));
  for (const auto& [label, count] : listed) {
    SCOPED_TRACE(label);
    // Looks the file up by the name function that the search uses, so a file stored under another
    // name would not be found.
    const DistTable list((runs.db + "labels/" + labelFileStem(label) + ".bdb").c_str(), 1, 1);
    EXPECT_EQ(list.length(), static_cast<int>(count));
    EXPECT_TRUE(fs::is_regular_file(runs.over + labelFileStem(label) + ".jpg"));
  }
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(runs.db + "labels/Folders")) files += entry.is_regular_file();
  // As many files as labels means that no two labels share a file and that no old one remains.
  EXPECT_EQ(files, static_cast<int>(listed.size()));
  EXPECT_FALSE(fs::exists(legacyList));
  EXPECT_FALSE(fs::exists(legacyPicture));

  Entries indexed = textTable(runs.db + "labels/labellist.tdb");
  std::sort(indexed.begin(), indexed.end());
  EXPECT_EQ(indexed, listed);
  // Item 0 belongs to x\y alone. Had x\y, x_y and the name with the control character been merged,
  // this row would carry another name.
  EXPECT_EQ(textTable(runs.db + "index/0/0.tdb"), (Entries{{"Folders@x\\y", 1}}));
}

// Folders whose labels the cleaning makes one ("a:b" and "a-b", "x#y" and
// "x_y"), counted as the metadata stage counts them, before cleaning; two
// configurations' groups named alike; and folders whose labels escaping
// makes longer than a file name may be. Each label is listed once, with the
// items its file holds, has its picture, and the label index names it.
TEST(IngestResultsTest, EachLabelIsListedOnceWithTheItemsItsFileHolds) {
  TwoRuns runs;
  // A backslash takes three characters in a file name, as :5C, so 100 of them need 300 and 90 need
  // 270, more than the 255 many file systems allow. longA and longB differ in their last character
  // alone, so merely cutting the names would give both the same file.
  const std::string backslashes(100, '\\');
  const std::string longest = backslashes.substr(10);
  const std::string longA = backslashes + "a";
  const std::string longB = backslashes + "b";
  const LabelTable folders = labelsOf({{0, "a:b", 1}, {1, "a:b", 1}, {2, "a-b", 1}, {3, "x#y", 1}, {4, "x_y", 1},
                                       {5, longest.c_str(), 1}, {6, longA.c_str(), 1}, {7, longB.c_str(), 1}});
  // Two configurations each name a group "beach". The groups become one label whose file has to
  // hold the items of both, 0 and 2.
  const std::string labeled = runs.db + "labeltables/Clusters/labeled/";
  fs::create_directories(labeled);
  ASSERT_EQ(labelsOf({{0, "beach", 1}, {1, "snow", 1}}).save((labeled + "colour.tdb").c_str(), 0), 1);
  ASSERT_EQ(labelsOf({{2, "beach", 1}}).save((labeled + "texture.tdb").c_str(), 0), 1);
  runs.run(0, 1, [&folders](CatalogSchema& schema) {
    TwoRuns::put(schema, kSlotFolders, folders);
    // Counted on the raw names, this histogram has a:b with 2 and a-b with 1. After cleaning they
    // are one label, which has to be listed once with 3.
    TwoRuns::put(schema, kSlotFoldersHist, countLabels(folders, -1.0f));
  });
  using Entries = std::vector<std::pair<std::string, float>>;
  Entries listed = textTable(runs.db + "labels/Folders_summ.tdb");
  std::sort(listed.begin(), listed.end());
  const std::string facet = "Folders@";
  EXPECT_EQ(listed, (Entries{{facet + backslashes.substr(10), 1}, {facet + longA, 1}, {facet + longB, 1},
                             {"Folders@a-b", 3}, {"Folders@x_y", 2}}));
  Entries groups = textTable(runs.db + "labels/Clusters_summ.tdb");
  std::sort(groups.begin(), groups.end());
  EXPECT_EQ(groups, (Entries{{"Clusters@beach", 2}, {"Clusters@snow", 1}}));
  Entries both = listed;
  both.insert(both.end(), groups.begin(), groups.end());
  // Checks for both facets that the count shown equals the number of rows in the label's file.
  for (const auto& [label, count] : both) {
    SCOPED_TRACE(label);
    const DistTable list((runs.db + "labels/" + labelFileStem(label) + ".bdb").c_str(), 1, 1);
    EXPECT_EQ(list.length(), static_cast<int>(count));
    EXPECT_TRUE(fs::is_regular_file(runs.over + labelFileStem(label) + ".jpg"));
  }
  Entries indexed = textTable(runs.db + "labels/labellist.tdb");
  std::sort(indexed.begin(), indexed.end());
  std::sort(both.begin(), both.end());
  EXPECT_EQ(indexed, both);
  // The index keeps the label in full, even where its file name had to be made differently.
  EXPECT_EQ(textTable(runs.db + "index/0/6.tdb"), (Entries{{facet + longA, 1}}));
}

TEST(IngestResultsTest, ReprocessingLeavesOnlyTheLabelsOfThisRun) {
  // Run with one thread and with four, because the label index is made at different points in the
  // two cases.
  for (const int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    TwoRuns runs;
    // The first run's tables. Outdoor loses item 1 in the second run, Things loses item 0, and
    // Food disappears as a whole.
    runs.classifiers({{"Outdoor", labelsOf({{0, "Outdoor", 0.9f}, {1, "Outdoor", -0.5f}, {2, "Outdoor", 0.4f}})},
                      {"Food", labelsOf({{1, "Food", 0.3f}, {2, "Food", -0.9f}})},
                      {"Things", labelsOf({{0, "Things", -0.92f}, {3, "Things", 0.2f}})}});
    runs.run(0, threads, [](CatalogSchema& schema) {
      TwoRuns::put(schema, kSlotClusters, labelsOf({{0, "CHG_0001", 1}, {1, "CHG_0001", 1}, {2, "CHG_0002", 1}, {3, "CHG_0002", 1}}));
      TwoRuns::put(schema, kSlotClustersHist, LabelTable());
      // The group's name contains "Food", so dropping that classifier also has to remove this
      // near-duplicate label.
      TwoRuns::put(schema, kSlotNeardups, labelsOf({{1, "TVG_0001-Food", 1}, {2, "TVG_0001-Food", 1}}));
      TwoRuns::put(schema, kSlotNeardupsHist, LabelTable());
      TwoRuns::put(schema, kSlotYear, labelsOf({{0, "2008", 1}, {1, "2008", 1}, {2, "2009", 1}, {3, "2009", 1}}));
      TwoRuns::put(schema, kSlotYearHist, LabelTable());
      // A label whose file name differs from it (a '\\' is escaped in a file name).
      TwoRuns::put(schema, kSlotFolders, labelsOf({{0, "C:\\pics", 1}}));
      TwoRuns::put(schema, kSlotFoldersHist, LabelTable());
    });
    EXPECT_EQ(test::labelIndexFaults(runs.db), std::vector<std::string>());
    ASSERT_TRUE(fs::exists(runs.over + "Clusters/C/Clusters@CHG_0002.jpg"));
    // Given after the first run's index was checked and before the second run starts.
    test::tagItem(runs.db, 2, "mine");

    runs.classifiers({{"Outdoor", labelsOf({{0, "Outdoor", 0.9f}, {2, "Outdoor", 0.4f}})},
                      {"Things", labelsOf({{3, "Things", 0.2f}})}});
    // Mode 2, with the year and folder slots left unfilled: their labels from the first run have
    // to stay, since that stage did not run again.
    runs.run(2, threads, [](CatalogSchema& schema) {
      // Item 0 moves from CHG_0001 to the new EHG_0001, and items 2 and 3 move into CHG_0001, so
      // the label CHG_0002 has no items left.
      TwoRuns::put(schema, kSlotClusters, labelsOf({{1, "CHG_0001", 1}, {2, "CHG_0001", 1}, {3, "CHG_0001", 1}, {0, "EHG_0001", 1}}));
      TwoRuns::put(schema, kSlotClustersHist, LabelTable());
      TwoRuns::put(schema, kSlotNeardups, labelsOf({{2, "TVG_0001", 1}, {3, "TVG_0001", 1}}));
      TwoRuns::put(schema, kSlotNeardupsHist, LabelTable());
    });

    EXPECT_EQ(test::labelIndexFaults(runs.db), std::vector<std::string>());
    using Entries = std::vector<std::pair<std::string, float>>;
    // The tag and the labels of the stage that did not run again stay.
    EXPECT_EQ(textTable(runs.db + "index/0/2.tdb"),
              (Entries{{"Classifiers@Outdoor", 0.4f}, {"Clusters@CHG_0001", 1}, {"Near-Duplicates@TVG_0001", 1},
                       {"Tags@mine", 1}, {"Years@2009", 1}}));
    // "C:\pics" becomes the label C-\pics: the colon is replaced and the backslash stays. In a
    // file name that backslash is written :5C, as in the list of kept pictures below.
    EXPECT_EQ(textTable(runs.db + "index/0/0.tdb"),
              (Entries{{"Classifiers@Outdoor", 0.9f}, {"Clusters@EHG_0001", 1}, {"Folders@C-\\pics", 1}, {"Years@2008", 1}}));
    for (const std::string& label : runs.everyLabel()) {
      // Compared in lower case and anywhere in the label, so TVG_0001-Food would be caught as
      // well.
      EXPECT_EQ(test::lowerCased(label).find("food"), std::string::npos) << label;
      EXPECT_NE(label, "Clusters@CHG_0002");
    }
    // The pictures of labels no longer written are gone; the others stay.
    for (const char* gone : {"Classifiers/F/Classifiers@Food.jpg", "Clusters/C/Clusters@CHG_0002.jpg",
                             "Near-Duplicates/T/Near-Duplicates@TVG_0001-Food.jpg"}) {
      EXPECT_FALSE(fs::exists(runs.over + gone)) << gone;
    }
    for (const char* kept : {"Classifiers/O/Classifiers@Outdoor.jpg", "Clusters/C/Clusters@CHG_0001.jpg",
                             "Clusters/E/Clusters@EHG_0001.jpg", "Near-Duplicates/T/Near-Duplicates@TVG_0001.jpg",
                             "Years/2/Years@2008.jpg", "Folders/C/Folders@C-:5Cpics.jpg"}) {
      EXPECT_TRUE(fs::exists(runs.over + kept)) << kept;
    }
  }
}

TEST(IngestResultsTest, MissingResultFoldersAreLoggedAndUnlabeledGroupsUsed) {
  Catalog c;
  const std::string tables = c.root + "cgi-bin/db/labeltables/";
  fs::create_directories(tables + "Clusters/unlabeled");
  // There is no folder of labeled groups in this catalog, so the ingestion falls back to the
  // unlabeled ones.
  ASSERT_EQ(labelsOf({{0, "CHG-01", 1}, {1, "CHG-01", 1}}).save((tables + "Clusters/unlabeled/chg.tdb").c_str(), 0), 1);
  c.ingest();
  // A missing result folder is noted in the log and the ingestion carries on with the clusters.
  EXPECT_NE(c.log.str().find("TRYING TO READ " + tables +
                             "Classifiers/threshold/ FOR SHREDDING AND SUMMARIZING, DIRECTORY DOES NOT EXIST\n"),
            std::string::npos)
      << c.log.str();
  EXPECT_EQ(c.read("cgi-bin/db/Compiled_Clusters.txt"), std::string(kListHeader) + "3 \t4 \tClusters \tClusters\n");
  EXPECT_NE(c.read("cgi-bin/buttons.txt").find("CLUSTERS_BUT=1\n"), std::string::npos);
  // Group labels are not offered as completion words.
  EXPECT_EQ(textTable(c.root + "cgi-bin/db/labels/labellist.tdb").size(), 1u);
  // The one label is a cluster, so the list of completion words is empty while the label list is
  // not.
  EXPECT_TRUE(textTable(c.root + "cgi-bin/db/labels/suggestlist.tdb").empty());
}

TEST(IngestResultsTest, SlotPairFromTheFilesOfAnEarlierRun) {
  // Nothing is put into the slots in these cases; the tables have to come from files in the
  // catalog.
  struct Case {
    const char* name;
    bool histogramFile;
    bool histogramEmpty;
    int expected;
  };
  const Case cases[] = {
      {"both files", true, false, 2},
      {"empty histogram file is filled", true, true, 2},
      {"no histogram file", false, false, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Catalog c;
    const std::string db = c.root + "cgi-bin/db/";
    ASSERT_EQ(saveTableReplacing(labelsOf({{0, "2008", 1}, {1, "2008", 1}}), (db + "year.bdb").c_str(), 1), 1);
    if (k.histogramFile) {
      // An empty table saved as a file differs from no file: it is filled from the labels, whereas
      // a missing file makes the pair count as absent.
      const LabelTable histogram = k.histogramEmpty ? LabelTable() : labelsOf({{0, "2008", 2}});
      ASSERT_EQ(saveTableReplacing(histogram, (db + "year_hist.bdb").c_str(), 1), 1);
    }
    LabelTable summary;
    testing::internal::CaptureStdout();
    EXPECT_EQ(ingestLabelTablePair(c.schema, c.parms, c.log, kSlotYear, kSlotYearHist, "Years", nullptr, summary),
              k.expected);
    testing::internal::GetCapturedStdout();
    // With no histogram file the result is 0 and the summary stays empty, so the checks on written
    // files below do not apply.
    if (k.expected == 0) {
      EXPECT_EQ(summary.length(), 0);
      continue;
    }
    EXPECT_EQ(entriesOf(summary), (std::vector<std::pair<std::string, float>>{{"Years@2008", 2}}));
    // Read from disk again, which shows that the filled histogram was saved and not merely counted
    // in memory.
    EXPECT_EQ(entriesOf(LabelTable((db + "year_hist.bdb").c_str(), 1, 1)),
              (std::vector<std::pair<std::string, float>>{{"2008", 2}}));
    EXPECT_TRUE(fs::is_regular_file(db + "labels/Years/2/Years@2008.bdb"));
  }
}

// ---- Label index ----

// Writes the per-label file of a label as the ingestion does.
void writeLabelFile(const std::string& labelsDir, std::initializer_list<Row> rows) {
  // Goes through the table's own writer, so the index is tested on files in their real layout and
  // under their real names.
  ASSERT_GT(labelsOf(rows).writeLabelFiles(labelsDir.c_str()), 0);
}

TEST(LabelIndexTest, ItemFilesAndLabelLists) {
  Catalog c;
  const std::string labels = c.root + "cgi-bin/db/labels";
  writeLabelFile(labels, {{0, "Years@2008", 1}, {1, "Years@2008", 1}, {2, "Years@2008", 1}});
  writeLabelFile(labels, {{1, "Cameras@Canon", 1}});
  // The duplicate scores 1 and 2 are kept per item, while the label list counts the items.
  writeLabelFile(labels, {{0, "Duplicates@DUP-000001", 1}, {2, "Duplicates@DUP-000001", 2}});
  writeLabelFile(labels, {{2, "Near-Duplicates@ND-1", 1}});
  writeLabelFile(labels, {{1, "Folders@My_CLUSTERS", 1}});
  writeLabelFile(labels, {{150, "Dates@2008-05-01", 1}});
  // The name has no '@', so this file is no label file and must not add a seventh label.
  test::writeFile(labels + "/Years/notalabel.bdb", "x");

  testing::internal::CaptureStderr();
  EXPECT_EQ(buildLabelIndex(c.schema, 0), 0);
  testing::internal::GetCapturedStderr();

  using Entries = std::vector<std::pair<std::string, float>>;
  const std::string index = c.root + "cgi-bin/db/index/";
  EXPECT_EQ(textTable(index + "0/0.tdb"), (Entries{{"Duplicates@DUP-000001", 1}, {"Years@2008", 1}}));
  EXPECT_EQ(textTable(index + "0/1.tdb"), (Entries{{"Cameras@Canon", 1}, {"Folders@My_CLUSTERS", 1}, {"Years@2008", 1}}));
  // Item files are grouped by hundreds: 150 rounds down to the folder 100, and items 0 to 2 are in
  // folder 0.
  EXPECT_EQ(textTable(index + "100/150.tdb"), (Entries{{"Dates@2008-05-01", 1}}));
  const LabelTable item2((index + "0/2.tdb").c_str(), 1, 0);
  ASSERT_EQ(item2.length(), 3);
  // Rows of an item file carry the item's id, unlike the label list, whose ids count up from 0.
  EXPECT_EQ(item2.idAt(0), 2);

  const LabelTable list((labels + "/labellist.tdb").c_str(), 1, 0);
  EXPECT_EQ(list.length(), 6);
  // The highest item id plus one: 150 + 1 = 151, although just four different items carry labels.
  EXPECT_EQ(list.header.secondCount, 151);
  float years = -1;
  for (int i = 0; i < list.length(); ++i) {
    EXPECT_EQ(list.idAt(i), i);
    if (std::string(list.stringAt(i)) == "Years@2008") years = list.scoreAt(i);
  }
  EXPECT_EQ(years, 3.0f);
  // Completion words leave out every label holding "duplicates" or "clusters".
  for (const auto& [label, count] : textTable(labels + "/suggestlist.tdb")) {
    // Folders@My_CLUSTERS is left out too: the word is looked for in the whole label and without
    // regard to case.
    EXPECT_TRUE(label == "Years@2008" || label == "Cameras@Canon" || label == "Dates@2008-05-01") << label;
  }
  // The loop above would also pass on an empty list, so the count is checked as well.
  EXPECT_EQ(textTable(labels + "/suggestlist.tdb").size(), 3u);
}

TEST(LabelIndexTest, ACollectionsIngestionMakesTheIndexOnce) {
  // A collection of several threads makes the label index alongside the
  // ingestion's pictures, and the index step that follows finds it made;
  // one of one thread makes it in the index step. The files are those of
  // the ingestion and the index one after the other either way.
  auto fill = [](Catalog& c) {
    c.put(kSlotCamera, labelsOf({{0, "Canon EOS", 1}, {1, "Canon EOS", 1}, {2, "Nikon D70", 1}}));
    c.put(kSlotCameraHist, LabelTable());
    c.put(kSlotYear, labelsOf({{0, "2008", 1}, {1, "2008", 1}, {2, "2009", 1}}));
    c.put(kSlotYearHist, labelsOf({{0, "2008", 2}, {1, "2009", 1}}));
    c.put(kSlotDups, labelsOf({{0, "DUP-000001", 1}, {2, "DUP-000001", 2}}));
    c.put(kSlotDupsHist, LabelTable());
  };
  auto files = [](const Catalog& c) {
    std::vector<std::pair<std::string, std::string>> out;
    const std::string db = c.root + "cgi-bin/db/";
    for (const auto& entry : fs::recursive_directory_iterator(db)) {
      // Paths are taken relative to db, so catalogs in different scratch folders can be compared,
      // and contents are compared byte by byte.
      if (entry.is_regular_file()) out.emplace_back(entry.path().string().substr(db.size()), test::readFile(entry.path()));
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  // The reference: ingestion and index called directly, one after the other.
  Catalog plain;
  fill(plain);
  plain.ingest();
  testing::internal::CaptureStderr();
  EXPECT_EQ(buildLabelIndex(plain.schema, 0), 0);
  testing::internal::GetCapturedStderr();

  const CollectionStages& stages = collectionStages();
  // An unset stage is reported here instead of being called below.
  ASSERT_TRUE(static_cast<bool>(stages.ingestResults));
  ASSERT_TRUE(static_cast<bool>(stages.buildLabelIndex));
  for (const int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    Catalog collected;
    fill(collected);
    collected.parms.options.numThreads = threads;
    testing::internal::CaptureStdout();
    stages.ingestResults(collected.parms, collected.schema, collected.log);
    testing::internal::GetCapturedStdout();
    const std::string item0 = collected.root + "cgi-bin/db/index/0/0.tdb";
    if (threads == 1) {
      // With one thread the ingestion leaves the index to the next step, so no item file exists
      // yet.
      EXPECT_FALSE(fs::exists(item0));
      stages.buildLabelIndex(collected.schema, 0);
      EXPECT_EQ(files(collected), files(plain));
      continue;
    }
    // With four threads the index is already complete when the ingestion returns.
    EXPECT_TRUE(fs::exists(item0));
    EXPECT_EQ(files(collected), files(plain));
    // The index step of the same run: nothing made again; a later one makes it.
    fs::remove(item0);
    stages.buildLabelIndex(collected.schema, 0);
    // The deleted file shows whether the step did any work. The first call finds the index made by
    // the ingestion and leaves the gap; that skip is then used up, so the second call builds the
    // index again.
    EXPECT_FALSE(fs::exists(item0));
    stages.buildLabelIndex(collected.schema, 0);
    EXPECT_TRUE(fs::exists(item0));
    EXPECT_EQ(files(collected), files(plain));
  }
}

TEST(LabelIndexTest, DamagedLabelFileIsLeftOutOfTheIndex) {
  Catalog c;
  const std::string labels = c.root + "cgi-bin/db/labels";
  writeLabelFile(labels, {{0, "Years@2008", 1}});
  writeLabelFile(labels, {{0, "Cameras@Canon", 1}, {1, "Cameras@Canon", 1}, {2, "Cameras@Canon", 1}});
  const std::string damaged = labels + "/Cameras/C/Cameras@Canon.bdb";
  // The header still announces three records, so the file's length no longer matches it.
  fs::resize_file(damaged, fs::file_size(damaged) - 8);  // the last record is gone

  testing::internal::CaptureStderr();
  EXPECT_EQ(buildLabelIndex(c.schema, 0), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Failed (index separately in append mode).\n"), std::string::npos) << err;
  // Item 0's own record in the damaged file was intact, yet Cameras@Canon is missing here: the
  // file is left out as a whole and not read as far as it goes.
  EXPECT_EQ(textTable(c.root + "cgi-bin/db/index/0/0.tdb"), (std::vector<std::pair<std::string, float>>{{"Years@2008", 1}}));
  // The label stays in the list, with nothing counted for it.
  bool listed = false;
  for (const auto& [label, count] : textTable(labels + "/labellist.tdb")) {
    if (label == "Cameras@Canon") {
      listed = true;
      EXPECT_EQ(count, 0.0f);
    }
  }
  EXPECT_TRUE(listed);
}

TEST(LabelIndexTest, BatchesWrittenOutKeepEveryLabelOfAnItem) {
  // Both an index made afresh and one added to have to gather an item's labels over several
  // batches.
  for (const int mode : {0, 2}) {
    SCOPED_TRACE(mode);
    Catalog c;
    const std::string labels = c.root + "cgi-bin/db/labels";
    writeLabelFile(labels, {{0, "Cameras@Canon", 1}, {1, "Cameras@Canon", 1}});
    writeLabelFile(labels, {{0, "Folders@pics", 1}});
    writeLabelFile(labels, {{0, "Years@2008", 1}, {1, "Years@2008", 1}});
    testing::internal::CaptureStderr();
    // With a limit of 1, item 0's file is written once for each of the three label files. A later
    // batch has to add to what the same run wrote before, even in mode 0.
    EXPECT_EQ(buildLabelIndex(c.schema, mode, 1), 0);  // out after every file
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(textTable(c.root + "cgi-bin/db/index/0/0.tdb"),
              (std::vector<std::pair<std::string, float>>{{"Cameras@Canon", 1}, {"Folders@pics", 1}, {"Years@2008", 1}}));
  }
}

// Indexing again over an earlier index: the per-label files, a visitor's
// tag among them, are all the index holds. Entries of labels whose file is
// gone or no longer holds the item, and the item files of an earlier, larger
// index, go; each label is listed once. Whether the index is new or added
// to, and however many batches it is written in.
TEST(LabelIndexTest, IndexingAgainKeepsTagsAndDropsWhatNoFileHolds) {
  struct Case {
    int mode;
    int pendingLimit;
  };
  // Both modes, each with the usual limit and with a batch written after every file.
  for (const Case& k : {Case{2, kIndexPendingLimit}, Case{2, 1}, Case{0, kIndexPendingLimit}, Case{0, 1}}) {
    SCOPED_TRACE(std::to_string(k.mode) + " " + std::to_string(k.pendingLimit));
    Catalog c;
    const std::string db = c.root + "cgi-bin/db/";
    const std::string labels = db + "labels";
    const std::string index = db + "index";
    // The earlier index: item 0 tagged by a visitor; items 1 and 250 with
    // labels of an earlier run whose files are gone or changed since.
    test::tagItem(db, 0, "mine");
    // Neither label has a file any more, so both rows have to go from item 1.
    ASSERT_EQ(labelsOf({{1, "Cameras@Nikon", 1}, {1, "Years@2007", 1}}).save((index + "/0/1.tdb").c_str(), 0), 1);
    fs::create_directories(index + "/200");
    // Years@2008 does get a file below, but one without item 250, so this item file has to be
    // removed altogether.
    ASSERT_EQ(labelsOf({{250, "Years@2008", 1}}).save((index + "/200/250.tdb").c_str(), 0), 1);
    // years@2008 with a count of 5 is an older spelling of a label whose file is named Years@2008;
    // one of the two may remain, the file's. Cameras@Nikon has no file and has to go.
    LabelTable before = labelsOf({{0, "Tags@mine", 1}, {1, "years@2008", 5}, {2, "Cameras@Nikon", 1}});
    // More than the items the files name, so the header tells the modes apart: mode 2 keeps 40,
    // while mode 0 takes the highest item plus one, 1 + 1 = 2.
    before.header.secondCount = 40;
    ASSERT_EQ(before.save((labels + "/labellist.tdb").c_str(), 0), 1);
    writeLabelFile(labels, {{0, "Years@2008", 1}, {1, "Years@2008", 1}});
    writeLabelFile(labels, {{1, "Cameras@Canon", 1}});

    testing::internal::CaptureStderr();
    EXPECT_EQ(buildLabelIndex(c.schema, k.mode, k.pendingLimit), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(test::labelIndexFaults(db), std::vector<std::string>());
    using Entries = std::vector<std::pair<std::string, float>>;
    // The tag stays in mode 0 as well, because it has a label file of its own like any other
    // label.
    EXPECT_EQ(textTable(index + "/0/0.tdb"), (Entries{{"Tags@mine", 1}, {"Years@2008", 1}}));
    EXPECT_EQ(textTable(index + "/0/1.tdb"), (Entries{{"Cameras@Canon", 1}, {"Years@2008", 1}}));
    EXPECT_FALSE(fs::exists(index + "/200/250.tdb"));
    const LabelTable list((labels + "/labellist.tdb").c_str(), 1, 0);
    std::vector<std::string> listed;
    for (int i = 0; i < list.length(); ++i) {
      EXPECT_EQ(list.idAt(i), i);
      listed.push_back(list.stringAt(i));
    }
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"Cameras@Canon", "Tags@mine", "Years@2008"}));
    // Added to, the index keeps the number of items of the earlier list.
    EXPECT_EQ(list.header.secondCount, k.mode == 2 ? 40 : 2);
  }
}

TEST(LabelIndexTest, NothingToIndex) {
  Catalog c;
  test::writeFile(c.root + "cgi-bin/db/labels/Years/plain.bdb", "x");
  // The one .bdb file here has no '@' in its name and so counts as no label. The result is -1, and
  // no empty label list is written.
  EXPECT_EQ(buildLabelIndex(c.schema, 0), -1);
  EXPECT_FALSE(fs::exists(c.root + "cgi-bin/db/labels/labellist.tdb"));
}

TEST(LabelIndexTest, LabelNameOfAPerLabelFile) {
  // The label is the last part of the path without its final extension, so an '@' in a folder name
  // is ignored and 2008.05 keeps its dot. Both kinds of slash separate folders. A ':' followed by
  // two hex digits is turned back into its character, :5C into a backslash, while :zz stays as it
  // is. Without an '@' the result is empty.
  const std::pair<const char*, const char*> cases[] = {
      {"/cat/cgi-bin/db/labels/Years/2/Years@2008.bdb", "Years@2008"},
      {"/home/me@host/cat/cgi-bin/db/labels/Years/2/Years@2008.bdb", "Years@2008"},
      {"labels/Years/@/Years@@x.bdb", "Years@@x"},
      {"labels\\Dates\\2\\Dates@2008.05.bdb", "Dates@2008.05"},
      {"labels/Years/notalabel.bdb", ""},
      {"labels/Folders/x/Folders@x:5Cy.bdb", "Folders@x\\y"},
      {"labels/Folders/:2E/Folders@.hidden:3Ax.bdb", "Folders@.hidden:x"},
      {"labels/Folders/a/Folders@a:zz.bdb", "Folders@a:zz"},
  };
  for (const auto& [path, label] : cases) EXPECT_EQ(labelNameFromPath(path), label) << path;
}

}  // namespace
}  // namespace orlix

// The metadata and duplicate label tables: video names with the frames'
// moved paths and dates, the five date forms, folder labels and taxonomy,
// EXIF camera tables read back from their files, duplicate groups, and the
// histograms of each.
#include "pipeline/metadata_labels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "pipeline/collection_driver.h"
#include "pipeline_test_util.h"
#include "tables/file_name_table.h"
#include "tables/hash_table.h"
#include "tables/segment_table.h"
#include "tables/taxonomy_table.h"

namespace orlix {
namespace {

using test::ScratchFolder;
namespace fs = std::filesystem;

using Entry = std::tuple<int, std::string, float>;

// Copies a table's rows, in table order, as (id, label, score). A null pointer and a table that is
// not a LabelTable both give an empty vector, as dynamic_cast yields null for each, so a test that
// must tell an empty slot from an empty table has to look at the slot itself. Tests that leave the
// row order open sort the result first.
std::vector<Entry> entriesOf(const IdTable* table) {
  std::vector<Entry> entries;
  const auto* labels = dynamic_cast<const LabelTable*>(table);
  if (labels == nullptr) return entries;
  for (int i = 0; i < labels->length(); ++i) {
    entries.emplace_back(labels->idAt(i), labels->stringAt(i), labels->scoreAt(i));
  }
  return entries;
}

// Sets the echo switch for one test and puts it back.
class EchoSwitch {
 public:
  // The old setting is saved in the initializer list, before the body changes the switch. The
  // destructor puts it back on every way out of the scope, also when a failed ASSERT returns from
  // the test early, so the setting does not leak into later tests.
  explicit EchoSwitch(bool on) : saved_(echoSwitch()) { setEchoSwitch(on); }
  ~EchoSwitch() { setEchoSwitch(saved_); }

 private:
  bool saved_;
};

// Builds a files table from (id, path, date) rows. The one date fills both the created and the
// modified field, and an empty string stands for a file without a date. The ids come from the rows
// and need not equal the row numbers: the date test uses 4 to 7.
std::unique_ptr<FileNameTable> fileTable(const std::vector<std::tuple<int, std::string, std::string>>& rows) {
  auto table = std::make_unique<FileNameTable>(static_cast<int>(rows.size()));
  for (size_t i = 0; i < rows.size(); ++i) {
    FileNameTuple* t = table->tupleAt(static_cast<int>(i));
    t->id = std::get<0>(rows[i]);
    t->setPath(std::get<1>(rows[i]).c_str());
    t->setCreated(std::get<2>(rows[i]).c_str());
    t->setModified(std::get<2>(rows[i]).c_str());
  }
  return table;
}

// Three frames for three cases: frame 0 belongs to a video listed in the video files, frame 1 to
// no video, and frame 2 to a video that has a shot but no entry among the video files. Frame 2
// still gets its video's name and folder, but keeps its own dates because there is no entry to
// take them from.
TEST(VideoMetadataTest, FramesTakeTheirVideosNameFolderAndDates) {
  CatalogSchema schema("/cat");
  schema.slot(kSlotFiles)
      .setTable(fileTable({{0, "/cat/docs/keyframes/a/000001.jpg", " Mon Jan  7 10:00:00 2019"},
                           {1, "/pics/x.jpg", " Tue Mar  4 12:05:09 2008"},
                           {2, "/cat/docs/keyframes/z/000001.jpg", " Mon Jan  7 10:00:00 2019"}}));
  schema.slot(kSlotVideofiles).setTable(fileTable({{0, "c:/movies/a.avi", " Sat Feb  3 09:30:00 2001"}}));
  auto shots = std::make_unique<SegmentTable>(3);
  shots->tupleAt(0)->id = 0;
  shots->tupleAt(0)->setPath("c:/movies/a.avi");
  // Shot 1 is given no path, which makes frame 1 an ordinary picture: it must get no video name
  // and keep its path.
  shots->tupleAt(1)->id = 1;
  shots->tupleAt(2)->id = 2;
  shots->tupleAt(2)->setPath("c:/movies/z.avi");
  schema.slot(kSlotShots).setTable(std::move(shots));
  EchoSwitch echo(true);
  std::ostringstream log;
  ASSERT_EQ(extractVideoMetadata(log, schema), 1);

  // The ids here are those of the frames, so 1 is absent. In the histogram below they are row
  // numbers counted from 0, and the score is the number of frames with that name.
  EXPECT_EQ(entriesOf(schema.slot(kSlotVideonames).table()),
            (std::vector<Entry>{{0, "a.avi", 1.0f}, {2, "z.avi", 1.0f}}));
  EXPECT_EQ(entriesOf(schema.slot(kSlotVideonamesHist).table()),
            (std::vector<Entry>{{0, "a.avi", 1.0f}, {1, "z.avi", 1.0f}}));
  const auto* files = schema.slot(kSlotFiles).tableAs<FileNameTable>();
  // The frame's folder is replaced by its video's and its file name stays:
  // /cat/docs/keyframes/a/000001.jpg with c:/movies/a.avi becomes c:/movies/000001.jpg. Frame 2
  // ends at the same path, since its file name and its video's folder are the same, so paths need
  // not be unique afterwards.
  EXPECT_STREQ(files->stringAt(0), "c:/movies/000001.jpg");
  EXPECT_STREQ(files->createdAt(0), " Sat Feb  3 09:30:00 2001");
  EXPECT_STREQ(files->modifiedAt(0), " Sat Feb  3 09:30:00 2001");
  EXPECT_STREQ(files->stringAt(1), "/pics/x.jpg");
  EXPECT_STREQ(files->stringAt(2), "c:/movies/000001.jpg");
  EXPECT_STREQ(files->modifiedAt(2), " Mon Jan  7 10:00:00 2019");
  // The message for the unlisted video shows the frame's path as already moved, not the keyframes
  // path it started from.
  EXPECT_NE(log.str().find("Cannot find full video name for c:/movies/000001.jpg (frame is c:/movies/000001.jpg)"),
            std::string::npos)
      << log.str();
}

// A backslash is a character of a video's or a folder's name: a video's
// name keeps it, and its frames get the folder labels of the folders the
// video lies in, none made of a part of its name.
TEST(VideoMetadataTest, ABackslashIsACharacterOfAVideosName) {
  struct Case {
    std::string video;
    std::string name;                  // the video's label
    std::vector<std::string> folders;  // its frame's folder labels, sorted
  };
  // The first case has the backslash in the file name: splitting there would give the name
  // xxx_name.mp4 and a false folder yyy. The second has it in a folder, which must stay the one
  // label a\b and not become a and b.
  const Case cases[] = {
      {"/v/d4/yyy\\xxx_name.mp4", "yyy\\xxx_name.mp4", {"d4", "v"}},
      {"/v/a\\b/c.mp4", "c.mp4", {"a\\b", "v"}},
  };
  for (const Case& c : cases) {
    CatalogSchema schema("/cat");
    schema.slot(kSlotFiles).setTable(fileTable({{0, "/cat/docs/keyframes/a/000001.jpg", ""}}));
    schema.slot(kSlotVideofiles).setTable(fileTable({{0, c.video, ""}}));
    auto shots = std::make_unique<SegmentTable>(1);
    shots->tupleAt(0)->id = 0;
    shots->tupleAt(0)->setPath(c.video.c_str());
    schema.slot(kSlotShots).setTable(std::move(shots));
    std::ostringstream log;
    ASSERT_EQ(extractVideoMetadata(log, schema), 1) << c.video;
    EXPECT_EQ(entriesOf(schema.slot(kSlotVideonames).table()), (std::vector<Entry>{{0, c.name, 1.0f}})) << c.video;
    // This has to follow extractVideoMetadata, which moves the frame's path into the video's
    // folder. Run first, it would label the frame by the folders of /cat/docs/keyframes/a.
    ASSERT_EQ(extractFolderMetadata(schema), 1) << c.video;
    std::vector<std::string> folders;
    for (const Entry& e : entriesOf(schema.slot(kSlotFolders).table())) folders.push_back(std::get<1>(e));
    std::sort(folders.begin(), folders.end());
    EXPECT_EQ(folders, c.folders) << c.video;
  }
}

TEST(VideoMetadataTest, WithoutVideosTheSlotsStay) {
  for (const bool on : {true, false}) {
    CatalogSchema schema("/cat");
    schema.slot(kSlotFiles).setTable(fileTable({{0, "/pics/x.jpg", ""}}));
    // A table of two rows serves as a marker: finding length 2 afterwards shows that the slot was
    // neither cleared nor refilled when the call returned 0.
    schema.slot(kSlotVideonames).setTable(std::make_unique<LabelTable>(2));
    EchoSwitch echo(on);
    std::ostringstream log;
    EXPECT_EQ(extractVideoMetadata(log, schema), 0);
    EXPECT_EQ(log.str(), on ? "No video metadata found\n" : "");
    ASSERT_NE(schema.slot(kSlotVideonames).table(), nullptr);
    EXPECT_EQ(schema.slot(kSlotVideonames).table()->length(), 2);
  }
}

// Files 4 and 5 share year and month, file 6 differs in both, and file 7 has no date and must be
// counted as UNKNOWN in every form instead of being dropped. Rows are sorted by the label's text,
// not by calendar, which puts UNKNOWN between Tuesday and Wednesday.
TEST(DateMetadataTest, FiveFormsWithTheirHistograms) {
  CatalogSchema schema("/cat");
  schema.slot(kSlotFiles)
      .setTable(fileTable({{4, "/p/a.jpg", " Tue Mar  4 12:05:09 2008"},
                           {5, "/p/b.jpg", " Wed Mar  5 12:00:00 2008"},
                           {6, "/p/c.jpg", " Sat Jan 16 12:00:00 2010"},
                           {7, "/p/d.jpg", ""}}));
  ASSERT_EQ(extractDateMetadata(schema), 1);
  struct Case {
    int slot;
    int histogram;
    std::vector<std::string> labels;  // in the order of the sorted table
    std::vector<Entry> counts;
  };
  const Case cases[] = {
      {kSlotYear,
       kSlotYearHist,
       {"2008", "2008", "2010", "UNKNOWN"},
       {{0, "2008", 2.0f}, {1, "2010", 1.0f}, {2, "UNKNOWN", 1.0f}}},
      {kSlotMonthname,
       kSlotMonthnameHist,
       {"January", "March", "March", "UNKNOWN"},
       {{0, "January", 1.0f}, {1, "March", 2.0f}, {2, "UNKNOWN", 1.0f}}},
      {kSlotWeekday,
       kSlotWeekdayHist,
       {"Saturday", "Tuesday", "UNKNOWN", "Wednesday"},
       {{0, "Saturday", 1.0f}, {1, "Tuesday", 1.0f}, {2, "UNKNOWN", 1.0f}, {3, "Wednesday", 1.0f}}},
      {kSlotMonth,
       kSlotMonthHist,
       {"2008-03 (March)", "2008-03 (March)", "2010-01 (January)", "UNKNOWN"},
       {{0, "2008-03 (March)", 2.0f}, {1, "2010-01 (January)", 1.0f}, {2, "UNKNOWN", 1.0f}}},
      {kSlotDate,
       kSlotDateHist,
       {"2008-03-04", "2008-03-05", "2010-01-16", "UNKNOWN"},
       {{0, "2008-03-04", 1.0f}, {1, "2008-03-05", 1.0f}, {2, "2010-01-16", 1.0f}, {3, "UNKNOWN", 1.0f}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(catalogSlotName(c.slot));
    std::vector<std::string> labels;
    // Only the labels are compared, so the order of files with equal labels, such as the two of
    // 2008, stays open.
    for (const Entry& e : entriesOf(schema.slot(c.slot).table())) labels.push_back(std::get<1>(e));
    EXPECT_EQ(labels, c.labels);
    EXPECT_EQ(entriesOf(schema.slot(c.histogram).table()), c.counts);
  }
  // The dates above carry a time of day, yet the call must leave the time slot empty.
  EXPECT_EQ(schema.slot(kSlotTime).table(), nullptr);
}

// Each folder on a file's path gives one label: a/b/x.jpg yields a and b, a/c/y.jpg yields a and
// c, so a counts 2 in the histogram.
TEST(FolderMetadataTest, SiblingFoldersUnderOneParent) {
  CatalogSchema schema("/cat");
  schema.slot(kSlotFiles).setTable(fileTable({{0, "a/b/x.jpg", ""}, {1, "a/c/y.jpg", ""}}));
  ASSERT_EQ(extractFolderMetadata(schema), 1);
  std::vector<Entry> folders = entriesOf(schema.slot(kSlotFolders).table());
  std::sort(folders.begin(), folders.end());
  EXPECT_EQ(folders, (std::vector<Entry>{{0, "a", 1.0f}, {0, "b", 1.0f}, {1, "a", 1.0f}, {1, "c", 1.0f}}));
  EXPECT_EQ(entriesOf(schema.slot(kSlotFoldersHist).table()),
            (std::vector<Entry>{{0, "a", 2.0f}, {1, "b", 1.0f}, {2, "c", 1.0f}}));
  const auto* taxonomy = schema.slot(kSlotDirnames).tableAs<TaxonomyTable>();
  ASSERT_NE(taxonomy, nullptr);
  // Taxonomy nodes are keyed by the whole path and hold their count as text. A node also counts
  // the files in the folders below it: a has the value 2 although no file lies directly in it. The
  // histogram of the same nodes shows just the last folder name.
  std::vector<std::pair<std::string, std::string>> nodes;
  for (int i = 0; i < taxonomy->length(); ++i) nodes.emplace_back(taxonomy->stringAt(i), taxonomy->tupleAt(i)->value);
  EXPECT_EQ(nodes, (std::vector<std::pair<std::string, std::string>>{{"a", "2"}, {"a/b", "1"}, {"a/c", "1"}}));
  EXPECT_EQ(entriesOf(schema.slot(kSlotDirnamesHist).table()),
            (std::vector<Entry>{{0, "a", 2.0f}, {1, "b", 1.0f}, {2, "c", 1.0f}}));
}

// A tree searched below the root: its items are grouped by the user's own
// folders, not by the folders above the search folder.
TEST(FolderMetadataTest, FolderLabelsComeFromBelowTheSearchFolder) {
  // File 0 lies directly in the search folder and so gets no label at all, while file 2 gets one
  // for each of the two folders below it. Its folder name holds the single Latin-1 byte E9, which
  // must come out as the UTF-8 pair C3 A9.
  CatalogSchema schema("/cat");
  schema.slot(kSlotFiles).setTable(fileTable({{0, "/a/b/c/tree/x.jpg", ""},
                                              {1, "/a/b/c/tree/trip/y.jpg", ""},
                                              {2, "/a/b/c/tree/trip/caf\xE9/z.jpg", ""}}));
  ASSERT_EQ(extractFolderMetadata(schema, "/a/b/c/tree/"), 1);
  std::vector<Entry> folders = entriesOf(schema.slot(kSlotFolders).table());
  std::sort(folders.begin(), folders.end());
  EXPECT_EQ(folders, (std::vector<Entry>{{1, "trip", 1.0f}, {2, "caf\xC3\xA9", 1.0f}, {2, "trip", 1.0f}}));
  EXPECT_EQ(entriesOf(schema.slot(kSlotFoldersHist).table()),
            (std::vector<Entry>{{0, "caf\xC3\xA9", 1.0f}, {1, "trip", 2.0f}}));
}

TEST(FolderMetadataTest, NothingWithoutFiles) {
  CatalogSchema schema("/cat");
  EXPECT_EQ(extractFolderMetadata(schema), 0);
  EXPECT_EQ(extractDateMetadata(schema), 0);
  // A files table without rows is a different case from an empty slot, and must also give 0 and no
  // folder table.
  schema.slot(kSlotFiles).setTable(std::make_unique<FileNameTable>());
  EXPECT_EQ(extractFolderMetadata(schema), 0);
  EXPECT_EQ(schema.slot(kSlotFolders).table(), nullptr);
}

// Rows are expected sorted by label without regard to case, and equal labels by falling score: 3,
// 2, 1, then D70. The histogram joins the three spellings under that of the first sorted row, and
// its 3 is the number of rows, not the sum of their scores, which would be 6.
TEST(ExifLabelTablesTest, CameraTableFromItsFile) {
  ScratchFolder dir;
  CatalogSchema schema(dir.path().c_str());
  // The folders must exist before the camera table can be saved below them.
  schema.makeDirectories();
  LabelTable cameras(4);
  cameras.setEntry(0, 0, "Canon EOS 5D", 1.0f);
  cameras.setEntry(1, 1, "canon eos 5d", 3.0f);
  cameras.setEntry(2, 2, "D70", 1.0f);
  cameras.setEntry(3, 3, "Canon EOS 5D", 2.0f);
  const std::string path = std::string(schema.rootDir) + schema.dbDir + "camera.bdb";
  ASSERT_EQ(saveTableReplacing(cameras, path.c_str(), 1), 1);
  std::ostringstream log;
  ASSERT_EQ(compileExifLabelTables(log, kSlotCamera, kSlotCameraHist, schema), 1);
  EXPECT_EQ(entriesOf(schema.slot(kSlotCamera).table()),
            (std::vector<Entry>{
                {1, "canon eos 5d", 3.0f}, {3, "Canon EOS 5D", 2.0f}, {0, "Canon EOS 5D", 1.0f}, {2, "D70", 1.0f}}));
  EXPECT_EQ(entriesOf(schema.slot(kSlotCameraHist).table()),
            (std::vector<Entry>{{0, "canon eos 5d", 3.0f}, {1, "D70", 1.0f}}));
  EXPECT_STREQ(schema.slot(kSlotCamera).path, path.c_str());
}

TEST(ExifLabelTablesTest, AnEmptyOrMissingFileGivesNoTables) {
  ScratchFolder dir;
  CatalogSchema schema(dir.path().c_str());
  schema.makeDirectories();
  const std::string path = std::string(schema.rootDir) + schema.dbDir + "flash.bdb";
  for (const bool exists : {true, false}) {
    if (exists) {
      ASSERT_EQ(saveTableReplacing(LabelTable(), path.c_str(), 1), 1);
    }
    for (const bool on : {true, false}) {
      // A new schema for each run, so that an empty histogram slot cannot be owed to an earlier
      // one.
      CatalogSchema fresh(dir.path().c_str());
      EchoSwitch echo(on);
      std::ostringstream log;
      EXPECT_EQ(compileExifLabelTables(log, kSlotFlash, kSlotFlashHist, fresh), 0);
      EXPECT_EQ(log.str(), on ? "Cannot read " + path + "\n" : "");
      EXPECT_EQ(fresh.slot(kSlotFlashHist).table(), nullptr);
    }
    // Removing the file at the end of the first pass is what makes it missing in the second.
    fs::remove(path);
  }
}

// Items 10 to 15 carry the digests A, B, A, C, B, A. That gives a group of 10, 12 and 15 and one
// of 11 and 14; item 13 has no equal and must not appear, which leaves five rows.
TEST(DuplicatesTest, GroupsOfEqualContent) {
  CatalogSchema schema("/cat");
  auto hashes = std::make_unique<HashTable>();
  ASSERT_EQ(hashes->resize(6, 0), 6);
  const char* digests[] = {"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", "BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB",
                           "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", "CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC",
                           "BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"};
  for (int i = 0; i < 6; ++i) {
    hashes->setEntry(i, 10 + i, ("/p/" + std::to_string(i) + ".jpg").c_str());
    hashes->setDigestAt(i, digests[i]);
  }
  schema.slot(kSlotHash).setTable(std::move(hashes));
  VOrlixParms parms;
  identifyDuplicates(parms, schema);
  // The call empties the hash slot, so the digests can no longer be read from the schema
  // afterwards.
  EXPECT_EQ(schema.slot(kSlotHash).table(), nullptr);
  std::vector<Entry> dups = entriesOf(schema.slot(kSlotDups).table());
  ASSERT_EQ(dups.size(), 5u);
  // The score numbers the members of a group from 1. Labels with scores and labels with ids are
  // compared apart, so the test does not fix which member gets which number.
  std::vector<std::pair<std::string, float>> groups;
  std::vector<std::pair<std::string, int>> members;
  for (const Entry& e : dups) {
    groups.emplace_back(std::get<1>(e), std::get<2>(e));
    members.emplace_back(std::get<1>(e), std::get<0>(e));
  }
  EXPECT_EQ(groups, (std::vector<std::pair<std::string, float>>{{"DUP-000001", 1.0f},
                                                                {"DUP-000001", 2.0f},
                                                                {"DUP-000001", 3.0f},
                                                                {"DUP-000002", 1.0f},
                                                                {"DUP-000002", 2.0f}}));
  std::sort(members.begin(), members.end());
  EXPECT_EQ(members,
            (std::vector<std::pair<std::string, int>>{
                {"DUP-000001", 10}, {"DUP-000001", 12}, {"DUP-000001", 15}, {"DUP-000002", 11}, {"DUP-000002", 14}}));
  EXPECT_EQ(entriesOf(schema.slot(kSlotDupsHist).table()),
            (std::vector<Entry>{{0, "DUP-000001", 3.0f}, {1, "DUP-000002", 2.0f}}));
  EXPECT_STREQ(parms.statusText, "Identifying duplicates");
}

// Switched off, the call must leave both the hash table and the status text untouched. Switched on
// with a hash table of no rows, it must make no duplicates table.
TEST(DuplicatesTest, SwitchedOffOrNoDigests) {
  CatalogSchema schema("/cat");
  schema.slot(kSlotHash).setTable(std::make_unique<HashTable>());
  VOrlixParms parms;
  parms.identifyDuplicates = 0;
  identifyDuplicates(parms, schema);
  EXPECT_NE(schema.slot(kSlotHash).table(), nullptr);
  EXPECT_STREQ(parms.statusText, "");
  parms.identifyDuplicates = 1;
  identifyDuplicates(parms, schema);
  EXPECT_EQ(schema.slot(kSlotDups).table(), nullptr);
}

}  // namespace
}  // namespace orlix

/*
 * Checks the catalog schema against real scratch folders: the paths it gives its table slots, the
 * folders it makes, and how table files are written, finished and merged. A slot holds a table in
 * memory and, while a run writes, an open file beside it. Opening leaves the old file in place,
 * rows are then written straight to the slot's file, and finishing sets the row count and swaps
 * the new file in. The append tests use two schemas over one root, the run's layout pointing to a
 * folder below the main database folder. Results are mostly read back from disk, so the header's
 * count is compared with the records really there.
 */
#include "pipeline/catalog_schema.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <sstream>
#include <string>

#include "pipeline_test_util.h"
#include "tables/file_name_table.h"
#include "tables/flex_vector_table.h"
#include "tables/label_table.h"

namespace orlix {
namespace {

using test::ScratchFolder;
namespace fs = std::filesystem;

// Files and folders both count as entries, named relative to root. Being a set, two results can be
// compared without regard to the order in which the file system lists them.
std::set<std::string> treeOf(const std::string& root) {
  std::set<std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    entries.insert(fs::relative(entry.path(), root).string());
  }
  return entries;
}

// Ids count up from firstId while the numbers in the paths start again at 0: files(10, 100,
// "/new/") ends with id 109 and path /new/9.jpg. This lets a test tell a kept id from a row
// position.
FileNameTable files(int n, int firstId, const char* prefix) {
  FileNameTable table(n);
  for (int i = 0; i < n; ++i) {
    table.tupleAt(i)->id = firstId + i;
    table.tupleAt(i)->setPath((std::string(prefix) + std::to_string(i) + ".jpg").c_str());
  }
  return table;
}

TEST(CatalogSchemaTest, LayoutAndSlotPaths) {
  // A backslash and a quote are characters of the catalog folder's name.
  CatalogSchema schema("/srv/c\\at \"test\"");
  ASSERT_TRUE(schema.valid());
  // The root gains a closing slash, while the folders below stay relative to it; makePath joins
  // the two.
  EXPECT_STREQ(schema.rootDir, "/srv/c\\at \"test\"/");
  EXPECT_STREQ(schema.dbDir, "cgi-bin/db/");
  EXPECT_STREQ(schema.labelTablesDir, "cgi-bin/db/labeltables/");
  EXPECT_STREQ(schema.indexDir, "cgi-bin/db/index/");
  EXPECT_STREQ(schema.header.name, "PellSchema");
  EXPECT_EQ(schema.header.length, 1);

  struct Case {
    int slot;
    const char* path;
  };
  const Case cases[] = {{kSlotIcon, "cgi-bin/db/icon.bdb"},
                        {kSlotFiles, "cgi-bin/db/files.bdb"},
                        {kSlotShots, "cgi-bin/db/shots.bdb"},
                        {kSlotConcepts, "cgi-bin/db/labeltables/concepts.bdb"},
                        {kSlotConceptsHist, "cgi-bin/db/concepts_hist.bdb"},
                        {kSlotDate, "cgi-bin/db/labeltables/date.bdb"},
                        {kSlotDups, "cgi-bin/db/dups.bdb"},
                        {kSlotDummyTable, "cgi-bin/db/dummy_table.bdb"}};
  for (const Case& c : cases) EXPECT_STREQ(schema.slot(c.slot).path, c.path);
  EXPECT_STREQ(schema.slot(kSlotFiles).makePath(schema.dbDir, schema.rootDir),
               "/srv/c\\at \"test\"/cgi-bin/db/files.bdb");
  // Without a root the result is the slot's path relative to the catalog.
  EXPECT_STREQ(schema.slot(kSlotFiles).makePath(schema.dbDir, nullptr), "cgi-bin/db/files.bdb");

  // Feature slot kind x 8 + layout, with the group of its kind.
  const CatalogTableSlot& first = schema.featureSlot(0);
  EXPECT_STREQ(first.name, "color_histogram_global");
  EXPECT_STREQ(first.path, "cgi-bin/db/color_histogram_global.bdb");
  EXPECT_EQ(first.group, 1);
  // Slot 57 is kind 7, layout 1. The layout shows in the name's ending, here grid where slot 0 has
  // global, while the group follows from the kind alone.
  const CatalogTableSlot& edge = schema.featureSlot(7 * 8 + 1);
  EXPECT_STREQ(edge.keyName, "edge_histogram_grid");
  EXPECT_EQ(edge.group, 2);
  EXPECT_EQ(schema.featureSlot(14 * 8 + 7).group, 6);
}

TEST(CatalogSchemaTest, EmptyOrDotRoot) {
  // The two spellings differ: only the schema built without an argument is relative to the working
  // folder.
  EXPECT_STREQ(CatalogSchema("").rootDir, "/");
  EXPECT_STREQ(CatalogSchema().rootDir, "./");
}

// The name is cut to 255 characters, but the file name and path are left empty rather than built
// from the cut name, since two long names with the same beginning would otherwise share one file.
TEST(CatalogSchemaTest, LongSlotNameIsNotCutIntoAnotherFile) {
  CatalogTableSlot slot;
  EXPECT_EQ(slot.setName(std::string(300, 'n').c_str(), "cgi-bin/db/"), 0);
  EXPECT_EQ(std::strlen(slot.name), 255u);
  EXPECT_STREQ(slot.fileName, "");
  EXPECT_STREQ(slot.path, "");
}

TEST(CatalogSchemaTest, RootTooLongMakesTheSchemaInvalid) {
  ScratchFolder dir;
  // The longest root: a catalog folder of the longest length, with the
  // folder a run builds it in.
  const size_t longest = CatalogSchema::maxRootLength() + std::strlen(kBuildFolderName);
  // The 1 taken off is for the slash, so the whole path is exactly the longest length and one more
  // character must fail.
  const std::string fits = dir.path() + "/" + std::string(longest - dir.path().size() - 1, 'c');
  CatalogSchema good(fits.c_str());
  EXPECT_TRUE(good.valid());
  const std::string tooLong = fits + "x";
  CatalogSchema bad(tooLong.c_str());
  EXPECT_FALSE(bad.valid());
  EXPECT_STREQ(bad.rootDir, "");
  EXPECT_STREQ(bad.slot(kSlotFiles).path, "");
  EXPECT_EQ(bad.makeDirectories(), 0);
  // The slot gets a table first, so that the null below comes from the invalid root and not from
  // an empty slot.
  bad.slot(kSlotFiles).setTable(std::make_unique<FileNameTable>());
  EXPECT_EQ(bad.openTableFile(bad.slot(kSlotFiles)), nullptr);
  EXPECT_FALSE(fs::exists(tooLong));
}

TEST(CatalogSchemaTest, MakeDirectoriesTwiceChangesNothing) {
  ScratchFolder dir;
  CatalogSchema schema(dir.path().c_str());
  ASSERT_EQ(schema.makeDirectories(), 1);
  const std::set<std::string> tree = treeOf(dir.path());
  for (const char* folder : {"docs/html", "docs/icons", "docs/images", "docs/keyframes", "docs/over", "docs/speech",
                             "docs/html/info", "docs/html/frames", "docs/clips", "cgi-bin/db", "cgi-bin/db/index",
                             "cgi-bin/db/labels", "cgi-bin/db/labeltables", "cgi-bin/db/text", "cgi-bin/history",
                             "cgi-bin/lib", "cgi-bin/lists", "cgi-bin/queries"}) {
    EXPECT_EQ(tree.count(folder), 1u) << folder;
  }
  // The total catches folders made beyond the listed ones, which the loop above would not notice.
  EXPECT_EQ(tree.size(), 18u + 2u);  // and docs/, cgi-bin/
  ASSERT_EQ(schema.makeDirectories(), 1);
  EXPECT_EQ(treeOf(dir.path()), tree);
}

TEST(CatalogSchemaTest, OpenFileReplacesTheTableOnlyWhenFinished) {
  ScratchFolder dir;
  CatalogSchema schema(dir.path().c_str());
  schema.makeDirectories();
  const std::string path = dir / "cgi-bin/db/files.bdb";
  test::writeFile(path, "old table");
  CatalogTableSlot& slot = schema.slot(kSlotFiles);
  slot.setTable(std::make_unique<FileNameTable>(files(3, 0, "/a/")));
  // This opens the slot's file and writes the header but none of the rows; the loop below adds
  // them.
  ASSERT_GT(schema.writeTable(slot, 0), 0);
  ASSERT_NE(slot.file(), nullptr);
  for (int i = 0; i < 3; ++i) static_cast<FileNameTable*>(slot.table())->tupleAt(i)->writeBinary(slot.file());
  EXPECT_EQ(test::readFile(path), "old table");  // untouched while the run writes
  // Finishing moves the part file over the old table and also releases the slot's table, so rows
  // must be read back from disk afterwards.
  EXPECT_EQ(schema.finishTable(slot, 3, 1), 1);
  EXPECT_EQ(slot.table(), nullptr);
  EXPECT_EQ(TableHeader::rowCountOf(path), 3);
  EXPECT_EQ(test::recordsInFile(path, FileNameTuple::kRecordSize), 3);
  EXPECT_EQ(treeOf(dir / "cgi-bin/db").count("files.bdb.part"), 0u);
  FileNameTable back(path.c_str(), 1, 1);
  ASSERT_EQ(back.length(), 3);
  EXPECT_STREQ(back.tupleAt(2)->path(), "/a/2.jpg");
}

// The slot's file helpers: the header is written where the file stands,
// flushed rows reach the disk while the file stays open, and a rewound file
// takes a new header over the old one. Without a file (or a table) each
// gives 0.
TEST(CatalogSchemaTest, SlotFileHelpers) {
  ScratchFolder dir;
  CatalogSchema schema(dir.path().c_str());
  schema.makeDirectories();
  CatalogTableSlot& slot = schema.slot(kSlotFiles);
  EXPECT_EQ(slot.flushFile(), 0);
  EXPECT_EQ(slot.rewindFile(), 0);
  EXPECT_EQ(slot.writeHeader(), 0);
  slot.setTable(std::make_unique<FileNameTable>(files(2, 0, "/h/")));
  EXPECT_EQ(slot.writeHeader(), 0);  // no file yet
  ASSERT_NE(schema.openTableFile(slot), nullptr);
  EXPECT_EQ(slot.writeHeader(), 1);
  // The header takes 56 bytes, so the first record starts there; the size checks build on the same
  // number.
  EXPECT_EQ(std::ftell(slot.file()), 56);
  for (int i = 0; i < 2; ++i) slot.tableAs<FileNameTable>()->tupleAt(i)->writeBinary(slot.file());
  EXPECT_EQ(slot.flushFile(), 1);
  std::string part;
  for (const auto& entry : fs::directory_iterator(dir / "cgi-bin/db")) {
    if (entry.path().string().find(".part") != std::string::npos) part = entry.path().string();
  }
  ASSERT_FALSE(part.empty());
  EXPECT_EQ(fs::file_size(part), static_cast<uintmax_t>(56 + 2 * FileNameTuple::kRecordSize));
  EXPECT_EQ(TableHeader::rowCountOf(part), 2);
  // Rewinding only moves the position. The two records stay, as the unchanged file size below
  // shows.
  EXPECT_EQ(slot.rewindFile(), 1);
  EXPECT_EQ(std::ftell(slot.file()), 0);
  // The new header now announces one row although two records follow it, a mismatch that
  // finishTable must settle.
  slot.table()->header.length = 1;
  EXPECT_EQ(slot.writeHeader(), 1);
  EXPECT_EQ(slot.flushFile(), 1);
  EXPECT_EQ(TableHeader::rowCountOf(part), 1);
  EXPECT_EQ(fs::file_size(part), static_cast<uintmax_t>(56 + 2 * FileNameTuple::kRecordSize));
  // Finishing with 2 corrects the count of 1 in the header, so both rows are read back.
  schema.finishTable(slot, 2, 1);
  FileNameTable back((dir / "cgi-bin/db/files.bdb").c_str(), 1, 1);
  ASSERT_EQ(back.length(), 2);
  EXPECT_STREQ(back.tupleAt(1)->path(), "/h/1.jpg");
}

// The final count is the smaller of the count asked for and the whole records written: asking for
// 5 with 3 rows gives 3, asking for 2 with 5 rows cuts the file to 2. A table closed unfinished
// keeps its whole records.
TEST(CatalogSchemaTest, HeaderCountAlwaysMatchesTheRecords) {
  struct Case {
    const char* what;
    int rowsWritten;
    bool partialRecord;
    int finishLength;  // -2: closed by closeTables without finishing
    int expected;
  };
  const Case cases[] = {{"finished with the count written", 5, false, 5, 5},
                        {"finished with a count above the rows", 3, false, 5, 3},
                        {"finished with a count below the rows", 5, false, 2, 2},
                        {"closed unfinished", 4, false, -2, 4},
                        {"closed with a cut last record", 4, true, -2, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder dir;
    {
      // The schema lives in an inner block, so it is destroyed before the file is examined.
      CatalogSchema schema(dir.path().c_str());
      schema.makeDirectories();
      CatalogTableSlot& slot = schema.slot(kSlotVideofiles);
      slot.setTable(std::make_unique<FileNameTable>(files(c.rowsWritten, 0, "/v/")));
      schema.writeTable(slot, 0);
      for (int i = 0; i < c.rowsWritten; ++i) slot.tableAs<FileNameTable>()->tupleAt(i)->writeBinary(slot.file());
      // Seven bytes after the fourth record stand for a write that broke off. Closing must cut
      // them away, or the exact file size below would not hold.
      if (c.partialRecord) std::fwrite("partial", 1, 7, slot.file());
      if (c.finishLength != -2) schema.finishTable(slot, c.finishLength, 0);
      schema.closeTables();
      schema.closeTables();  // harmless
    }
    const std::string path = dir / "cgi-bin/db/videofiles.bdb";
    EXPECT_EQ(TableHeader::rowCountOf(path), c.expected);
    EXPECT_EQ(test::recordsInFile(path, FileNameTuple::kRecordSize), c.expected);
    EXPECT_EQ(fs::file_size(path), static_cast<uintmax_t>(56 + c.expected * FileNameTuple::kRecordSize));
  }
}

TEST(CatalogSchemaTest, AppendNewTablesPutsOldEntriesFirst) {
  ScratchFolder dir;
  CatalogSchema main(dir.path().c_str());
  main.makeDirectories();
  ASSERT_EQ(saveTableReplacing(files(100, 0, "/old/"), (dir / "cgi-bin/db/files.bdb").c_str(), 1), 1);

  CatalogSchema run(dir.path().c_str());
  // The run shares the main catalog's root but keeps its tables in a folder of its own, so its
  // files do not overwrite the main ones before the merge.
  run.setLayout(dir.path().c_str(), "cgi-bin/db/Sun-Dec-13-05-41-59-2026/");
  run.makeDirectories();
  run.slot(kSlotFiles).setTable(std::make_unique<FileNameTable>(files(10, 100, "/new/")));
  // The main catalog has no camera table, so this append has to create the file, with just these
  // two rows.
  LabelTable cameras(2);
  cameras.setEntry(0, 100, "Canon", 1.0f);
  cameras.setEntry(1, 101, "Nikon", 1.0f);
  run.slot(kSlotCamera).setTable(std::make_unique<LabelTable>(cameras));

  std::ostringstream log;
  appendNewTables(run, main, log);
  EXPECT_EQ(log.str(), "Appending new FileNameTable to " + dir.path() + "/cgi-bin/db/files.bdb\n" +
                           "Appending new camera model LabelTable to " + dir.path() + "/cgi-bin/db/camera.bdb\n");
  FileNameTable all((dir / "cgi-bin/db/files.bdb").c_str(), 1, 1);
  ASSERT_EQ(all.length(), 110);
  EXPECT_STREQ(all.tupleAt(0)->path(), "/old/0.jpg");
  EXPECT_STREQ(all.tupleAt(99)->path(), "/old/99.jpg");
  EXPECT_STREQ(all.tupleAt(100)->path(), "/new/0.jpg");
  // Row 109 is the tenth new row and keeps its id of 100 + 9; the merge relies on the run
  // numbering its items after the old ones.
  EXPECT_EQ(all.tupleAt(109)->id, 109);
  // The run's slot now holds the merged table, 100 old rows and 10 new, not just its own.
  EXPECT_EQ(run.slot(kSlotFiles).table()->length(), 110);
  LabelTable labels((dir / "cgi-bin/db/camera.bdb").c_str(), 1, 1);
  EXPECT_EQ(labels.length(), 2);
}

TEST(CatalogSchemaTest, AppendFeatureTablesAppendsRecords) {
  ScratchFolder dir;
  CatalogSchema main(dir.path().c_str());
  main.makeDirectories();
  CatalogSchema run(dir.path().c_str());
  run.setLayout(dir.path().c_str(), "cgi-bin/db/new/");
  run.makeDirectories();
  const std::string name = run.featureSlot(0).fileName;
  // Both tables have the same vector shape and go to disk only. No slot is given a table, so the
  // merge has to work from the run's files.
  FlexVectorTable older(3, 1, 2);
  FlexVectorTable newer(2, 1, 2);
  for (int i = 0; i < 3; ++i) older.setIdAt(i, i);
  for (int i = 0; i < 2; ++i) newer.setIdAt(i, 3 + i);
  ASSERT_GT(older.save((dir / "cgi-bin/db/" + name).c_str(), 1), 0);
  ASSERT_GT(newer.save((dir / "cgi-bin/db/new/" + name).c_str(), 1), 0);
  // A feature this run has but the main catalog lacks is created there.
  const std::string second = run.featureSlot(1).fileName;
  ASSERT_GT(newer.save((dir / "cgi-bin/db/new/" + second).c_str(), 1), 0);

  // The result is 120 although only two features have a file here, so it is not the number of
  // tables merged.
  EXPECT_EQ(run.appendFeatureTables(main), 120);
  EXPECT_EQ(TableHeader::rowCountOf(dir / "cgi-bin/db/" + name), 5);
  FlexVectorTable merged((dir / "cgi-bin/db/" + name).c_str(), 1, 1);
  ASSERT_EQ(merged.length(), 5);
  // The older rows have ids 0 to 2 and the newer 3 and 4, so id 4 in the last row shows that the
  // new records follow the old ones.
  EXPECT_EQ(merged.idAt(4), 4);
  EXPECT_EQ(TableHeader::rowCountOf(dir / "cgi-bin/db/" + second), 2);
}

}  // namespace
}  // namespace orlix

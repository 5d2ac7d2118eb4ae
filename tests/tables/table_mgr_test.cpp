/*
 * Tests how a table file is opened as the class its header names, how text tables become binary
 * ones, and how a folder and a name are joined into a binary table path. writeFixture saves a
 * two-row table for a position in tableTypeNames, and hasExpectedClass says which class TableMgr
 * should then hold, so both switches follow the order of that list. The conversion tests keep the
 * earlier bytes and folder listing and compare them afterwards, since a failed conversion must
 * leave both alone. The last tests damage headers class by class and hand the record layouts to a
 * separate checker through a manifest.
 */
#include "tables/table_mgr.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "id_table_test_util.h"
#include "platform/byte_coding.h"
#include "support/test_support.h"
#include "tables/file_name_table.h"
#include "tables/flex_vector_table.h"
#include "tables/frame_table.h"
#include "tables/icon_table.h"
#include "tables/index_table.h"
#include "tables/name_value_table.h"
#include "tables/segment_table.h"
#include "tables/taxonomy_table.h"
#include "tests/tables/layout_manifest.h"

namespace orlix {
namespace {

using test::readFile;
using test::ScratchFolder;
using test::writeFile;
using testing_tables::expectLayoutsMatch;
using testing_tables::jsonText;
using testing_tables::manifestOf;
using testing_tables::tableEntry;

// Replaces the type name in a binary table file's header.
void renameBinaryTable(const std::string& path, const std::string& name) {
  std::string bytes = readFile(path);
  // Builds the name field as setName does: the name, a NUL, then spaces. The name can have at most
  // 31 characters, or the NUL would fall outside the 32-byte field.
  std::string field(32, ' ');
  field.replace(0, name.size(), name);
  field[name.size()] = '\0';
  // The field starts at 13, after the magic and its NUL. Replacing 32 bytes with 32 keeps the
  // counts and records where they were. A text file has no such offsets, so this works on the
  // binary form only.
  bytes.replace(13, 32, field);
  writeFile(path, bytes);
}

// Two tuples of the class that list entry `index` names, saved with the
// format that the path's ending chooses. The entries without a class are
// IdTables renamed after the entry.
void writeFixture(int index, const std::string& path) {
  const char* p = path.c_str();
  // Every fixture has ids 4 and 5 in that order, which the opening tests rely on. A failed ASSERT
  // leaves only this function, and the calling test runs on.
  switch (index) {
    case 0:
    case 9:
    case 14:
    case 19: {
      IdTable t(2, 0, 1);
      t.setIdAt(0, 4);
      t.setIdAt(1, 5);
      t.header.setName(tableTypeNames[index]);
      ASSERT_GT(t.save(p, 3), 0);
      return;
    }
    case 1: {
      DistTable t(2);
      t.setEntry(0, 4, 0.5f);
      t.setEntry(1, 5, 0.25f);
      ASSERT_GT(t.save(p, 3), 0);
      return;
    }
    case 2:
    case 10:
    case 11:
    case 12:
    case 13: {
      // Each StringTable size is a type of its own, so the pointer to their common base lets the
      // filling and saving be written once.
      std::unique_ptr<StringTableBase> t;
      if (index == 2) t = std::make_unique<StringTable<768>>(2, 0, 1);
      if (index == 10) t = std::make_unique<StringTable<16>>(2, 0, 1);
      if (index == 11) t = std::make_unique<StringTable<32>>(2, 0, 1);
      if (index == 12) t = std::make_unique<StringTable<128>>(2, 0, 1);
      if (index == 13) t = std::make_unique<StringTable<1024>>(2, 0, 1);
      t->setEntry(0, 4, "four");
      t->setEntry(1, 5, "five");
      // The 768-character table is the class behind the name "NameTable", so the file must carry
      // that name instead of the table's own.
      if (index == 2) t->header.setName("NameTable");
      ASSERT_GT(t->save(p, 3), 0);
      return;
    }
    case 3: {
      FileNameTable t(2);
      t.setEntry(0, 4, "a/four.jpg");
      t.setEntry(1, 5, "a/five.jpg");
      // Only the second row gets a time, so the file holds a row with the field left alone and one
      // with it filled.
      t.tupleAt(1)->setModified(" Tue Mar  4 17:05:09 2008");
      ASSERT_GT(t.save(p, 3), 0);
      return;
    }
    case 4:
    case 17: {
      // Two rows of three values, numbered through as i * 3 + k: row 0 holds 0, 1, 2 and row 1
      // holds 3, 4, 5. The path tests read back the 5.
      FlexVectorTable t(2, 1, 3);
      for (int i = 0; i < 2; ++i) {
        t.tupleAt(i)->id = 4 + i;
        for (int k = 0; k < 3; ++k) t.tupleAt(i)->values[k] = static_cast<float>(i * 3 + k);
      }
      ASSERT_GT(t.save(p, 3), 0);
      // Entry 4 is the same table under its old name. The name is changed in the saved file, as
      // the class itself writes the new one.
      if (index == 4) renameBinaryTable(path, "VectorTable<3>");
      return;
    }
    case 5: {
      IconTable t;
      t.resize(2, 0);
      t.tupleAt(0)->id = 4;
      t.tupleAt(1)->id = 5;
      t.tupleAt(1)->setImageFile("0/5.jpg");
      ASSERT_GT(t.save(p, 3), 0);
      return;
    }
    case 6: {
      SegmentTable t(2);
      MediaTime a, b, k;
      a.setFromFrame(30, 29.97);
      b.setFromFrame(90, 29.97);
      k.setFromFrame(60, 29.97);
      t.setShot(0, 4, a, b, k, 0.5f);
      t.setShot(1, 5, b, b, b, 0.25f);
      t.setEntry(0, 4, "v.mpg");
      t.setEntry(1, 5, "v.mpg");
      ASSERT_GT(t.save(p, 3), 0);
      return;
    }
    case 7: {
      LabelTable t(2);
      t.setEntry(0, 4, "dog", 0.5f);
      t.setEntry(1, 5, "cat", 0.25f);
      ASSERT_GT(t.save(p, 3), 0);
      return;
    }
    case 8: {
      FrameTable t;
      t.resize(2, 0);
      t.tupleAt(0)->id = 4;
      t.tupleAt(1)->id = 5;
      t.tupleAt(1)->setTimeCode("00:00:01:00");
      ASSERT_GT(t.save(p, 3), 0);
      return;
    }
    case 15: {
      TaxonomyTable t(2);
      *t.tupleAt(0) = TaxonomyTuple(4, "animals", "-1");
      *t.tupleAt(1) = TaxonomyTuple(5, "animals/dog", "3");
      ASSERT_GT(t.save(p, 3), 0);
      return;
    }
    case 16: {
      NameValueTable t;
      t.resize(2, 0);
      *t.tupleAt(0) = NameValueTuple(4, "MAKE", "Kodak");
      *t.tupleAt(1) = NameValueTuple(5, "MODEL", "Z1");
      ASSERT_GT(t.save(p, 3), 0);
      return;
    }
    case 18: {
      // Both rows have the label "dog", so the index has two entries that share one label.
      LabelTable labels(2);
      labels.setEntry(0, 4, "dog", 0.5f);
      labels.setEntry(1, 5, "dog", 0.25f);
      const IndexTable t(labels);
      ASSERT_GT(t.save(p, 3), 0);
      return;
    }
    default:
      FAIL() << index;
  }
}

// The class TableMgr must build for list entry index.
bool hasExpectedClass(int index, const IdTable* t) {
  // All these classes are IdTables, so a dynamic_cast to IdTable would accept any of them; typeid
  // asks for the exact class. The null test has to come first, because typeid on a dereferenced
  // null pointer throws.
  switch (index) {
    case 0: return t != nullptr && typeid(*t) == typeid(IdTable);
    case 1: return dynamic_cast<const DistTable*>(t) != nullptr;
    case 2: return t != nullptr && typeid(*t) == typeid(StringTable<768>);
    case 3: return dynamic_cast<const FileNameTable*>(t) != nullptr;
    case 4:
    case 17: return dynamic_cast<const FlexVectorTable*>(t) != nullptr;
    case 5: return dynamic_cast<const IconTable*>(t) != nullptr;
    case 6: return dynamic_cast<const SegmentTable*>(t) != nullptr;
    case 7: return t != nullptr && typeid(*t) == typeid(LabelTable);
    case 8: return dynamic_cast<const FrameTable*>(t) != nullptr;
    case 10: return t != nullptr && typeid(*t) == typeid(StringTable<16>);
    case 11: return t != nullptr && typeid(*t) == typeid(StringTable<32>);
    case 12: return t != nullptr && typeid(*t) == typeid(StringTable<128>);
    case 13: return t != nullptr && typeid(*t) == typeid(StringTable<1024>);
    case 15: return dynamic_cast<const TaxonomyTable*>(t) != nullptr;
    case 16: return dynamic_cast<const NameValueTable*>(t) != nullptr;
    case 18: return dynamic_cast<const IndexTable*>(t) != nullptr;
    // Entries 9, 14 and 19 come here: their names are on the list, but no table may be built for
    // them.
    default: return t == nullptr;  // ClusterTable, StringTable<256>, InvalidTable
  }
}

TEST(TableMgr, TypeNameListInMatchOrder) {
  // The positions matter as much as the names: they are the type indexes that the fixtures and the
  // class checks switch on, and names are matched in this order.
  const char* const expected[] = {"IdTable",          "DistTable",         "NameTable",        "FileNameTable",
                                  "VectorTable",      "IconTable",         "SegmentTable",     "LabelTable",
                                  "FrameTable",       "ClusterTable",      "StringTable<16>",  "StringTable<32>",
                                  "StringTable<128>", "StringTable<1024>", "StringTable<256>", "TaxonomyTable",
                                  "NameValueTable",   "FlexVectorTable",   "IndexTable",       "InvalidTable"};
  for (int i = 0; i < kTableTypeCount; ++i) EXPECT_STREQ(tableTypeNames[i], expected[i]) << i;
}

TEST(TableMgr, OpensEachOfTheTwentyTypeNamesWithItsClass) {
  ScratchFolder dir;
  for (int index = 0; index < kTableTypeCount; ++index) {
    for (const char* ext : {".bdb", ".tdb"}) {
      if (index == 4 && std::string(ext) == ".tdb") continue;  // renamed in binary form only
      SCOPED_TRACE(std::string(tableTypeNames[index]) + ext);
      const std::string path = dir.file("t" + std::to_string(index) + ext);
      writeFixture(index, path);
      // The second argument 1 loads the rows, 0 further down only the header. The format 3 goes by
      // the path's ending, so the same call opens both forms.
      const TableMgr manager(path.c_str(), 1, 3);
      EXPECT_TRUE(hasExpectedClass(index, manager.table.get()));
      // For the names without a class there is no table to ask, and the type index has to say so
      // as well.
      if (!manager.table) {
        EXPECT_EQ(manager.typeIndex(), kInvalidTableType);
        continue;
      }
      EXPECT_EQ(manager.table->length(), 2);
      EXPECT_EQ(manager.table->idAt(1), 5);
      // A vector table read under its old name is renamed after its dimension.
      EXPECT_EQ(manager.typeIndex(), index == 4 ? 17 : index);
      EXPECT_TRUE(manager.isType(manager.typeIndex()));

      // Opened for its header only, the table has no rows, while header.length still tells the 2
      // that the file announces.
      const TableMgr headerOnly(path.c_str(), 0, 3);
      ASSERT_NE(headerOnly.table, nullptr);
      EXPECT_EQ(headerOnly.table->length(), 0);
      EXPECT_EQ(headerOnly.table->header.length, 2);
    }
  }
}

TEST(TableMgr, NameMatchingIsByPrefixInListOrder) {
  ScratchFolder dir;
  const struct {
    // A listed name matches when the file's name starts with it: "LabelTableX" opens as entry 7
    // and "IdTableOfSorts" as entry 0. "StringTable<64>" starts with no listed name, and
    // "ClusterTable" is listed but has no class.
    const char* name;
    int index;  // kInvalidTableType: no table
  } cases[] = {{"LabelTableX", 7},        {"StringTable<1024>", 13}, {"StringTable<64>", kInvalidTableType},
               {"HashTable", kInvalidTableType}, {"FlexVectorTable<12>", 17}, {"ClusterTable", kInvalidTableType},
               {"", kInvalidTableType},   {"IdTableOfSorts", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("n.bdb");
    IdTable t(1, 0, 1);
    t.header.setName(c.name);
    ASSERT_GT(t.save(path.c_str(), 1), 0);
    // Only the header is read, because the one record in the file is an IdTable's, whatever class
    // the name stands for.
    const TableMgr manager(path.c_str(), 0, 1);
    EXPECT_EQ(manager.table != nullptr, c.index != kInvalidTableType);
    EXPECT_EQ(manager.typeIndex(), c.index);
    EXPECT_EQ(TableMgr::isType(c.index, t), c.index != kInvalidTableType);
  }
  // Indexes just outside the list, -1 and kTableTypeCount, must answer false.
  EXPECT_FALSE(TableMgr::isType(-1, IdTable()));
  EXPECT_FALSE(TableMgr::isType(kTableTypeCount, IdTable()));
  const TableMgr missing(dir.file("missing.bdb").c_str(), 1, 3);
  EXPECT_EQ(missing.table, nullptr);
  EXPECT_EQ(missing.typeIndex(), kInvalidTableType);
  EXPECT_FALSE(missing.isType(0));
}

TEST(TableMgr, ForwardsQueriesAndAnswersEmptyWithoutATable) {
  ScratchFolder dir;
  const std::string labels = dir.file("labels.bdb");
  writeFixture(7, labels);
  const TableMgr manager(labels.c_str(), 1, 3);
  // The fixture labels id 4 "dog" and id 5 "cat", so one row comes back.
  const IdTable dogs = manager.queryByText("dog", 0, 0, 0);
  ASSERT_EQ(dogs.length(), 1);
  EXPECT_EQ(dogs.idAt(0), 4);

  const std::string vectors = dir.file("vectors.bdb");
  writeFixture(17, vectors);
  const TableMgr vectorManager(vectors.c_str(), 1, 3);
  // With -1 as the count both rows come back. Vector 5 is compared with itself too, and so comes
  // first at distance 0.
  const DistTable nearest = vectorManager.nearestById(5, -1, true, 0);
  ASSERT_EQ(nearest.length(), 2);
  EXPECT_EQ(nearest.idAt(0), 5);
  EXPECT_EQ(nearest.distanceAt(0), 0.0f);
  EXPECT_EQ(vectorManager.queryFileById(vectors.c_str(), 4, -1, 0).length(), 2);

  // A manager made without a path holds no table. Each forwarded query must then give an empty
  // result and not reach through the null pointer.
  const TableMgr none;
  IdTuple tuple(1);
  EXPECT_EQ(none.queryByText("dog", 0, 0, 0).length(), 0);
  EXPECT_EQ(none.queryFilesById(vectors.c_str(), vectors.c_str(), 4, -1, 0).length(), 0);
  EXPECT_EQ(none.queryFileById(vectors.c_str(), 4, -1, 0).length(), 0);
  EXPECT_EQ(none.queryFileByTuple(vectors.c_str(), tuple, -1, 0).length(), 0);
  EXPECT_EQ(none.queryById(4, -1, 0).length(), 0);
  EXPECT_EQ(none.queryByTuple(tuple, -1, 0).length(), 0);
  EXPECT_EQ(none.nearestFilesById(vectors.c_str(), vectors.c_str(), 4, 1, true, 0).length(), 0);
  EXPECT_EQ(none.nearestFileById(vectors.c_str(), 4, 1, true, 0).length(), 0);
  EXPECT_EQ(none.nearestFileByTuple(vectors.c_str(), tuple, 1, true, 0).length(), 0);
  EXPECT_EQ(none.nearestById(4, 1, true, 0).length(), 0);
  EXPECT_EQ(none.nearestByTuple(tuple, 1, true, 0).length(), 0);
}

// The text form of a table, for comparing two tables of any class.
std::string textOf(const IdTable& t) {
  std::ostringstream out;
  t.writeText(out);
  return out.str();
}

TEST(TableMgr, ConvertsTextFilesOfEveryListedClass) {
  ScratchFolder dir;
  // Left out are 9, 14 and 19, which have no class, 4, whose fixture is renamed in binary form
  // only, and 18.
  for (int index : {0, 1, 2, 3, 5, 6, 7, 8, 10, 11, 12, 13, 15, 16, 17}) {
    SCOPED_TRACE(tableTypeNames[index]);
    const std::string text = dir.file("c" + std::to_string(index) + ".tdb");
    const std::string binary = dir.file("c" + std::to_string(index) + ".bdb");
    writeFixture(index, text);
    // The converter starts without a table and afterwards keeps the one it built from the text,
    // which is how the test sees the chosen class.
    TableMgr converter;
    converter.convertTextToBinary(binary.c_str(), text.c_str());
    ASSERT_NE(converter.table, nullptr);
    EXPECT_TRUE(hasExpectedClass(index, converter.table.get()));
    // The formats are given outright here, 0 for text and 1 for binary, so neither file is opened
    // by its ending.
    const TableMgr fromText(text.c_str(), 1, 0);
    const TableMgr fromBinary(binary.c_str(), 1, 1);
    ASSERT_NE(fromBinary.table, nullptr);
    // Checked before the texts are compared, as two empty tables could agree as well.
    EXPECT_EQ(fromBinary.table->length(), 2);
    EXPECT_EQ(textOf(*fromBinary.table), textOf(*fromText.table));
  }
}

TEST(TableMgr, ConversionWithoutAClassWritesNothing) {
  ScratchFolder dir;
  const std::string text = dir.file("cluster.tdb");
  // Entry 9 is "ClusterTable", a valid header whose name has no class. Without a class the rows
  // can't be read, so no binary file may appear.
  writeFixture(9, text);
  TableMgr converter;
  converter.convertTextToBinary(dir.file("cluster.bdb").c_str(), text.c_str());
  EXPECT_EQ(converter.table, nullptr);
  EXPECT_FALSE(std::filesystem::exists(dir.file("cluster.bdb")));

  testing::internal::CaptureStderr();
  // The message names the binary path first and the text second, though it is the text that is
  // missing.
  converter.convertTextToBinary(dir.file("out.bdb").c_str(), dir.file("missing.tdb").c_str());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Cannot open " + dir.file("out.bdb") + " or " + dir.file("missing.tdb") + "\n");
  ASSERT_NE(converter.table, nullptr);  // an unreadable file counts as an IdTable
  EXPECT_EQ(converter.typeIndex(), 0);
}

TEST(TableMgr, IsVectorTableFile) {
  ScratchFolder dir;
  writeFixture(17, dir.file("v.bdb"));
  writeFixture(17, dir.file("v.tdb"));
  // A file under the old name "VectorTable<3>" must count as a vector table too.
  writeFixture(4, dir.file("old.bdb"));
  writeFixture(7, dir.file("l.bdb"));
  EXPECT_EQ(isVectorTableFile(dir.file("v.bdb").c_str()), 1);
  EXPECT_EQ(isVectorTableFile(dir.file("v.tdb").c_str()), 1);
  EXPECT_EQ(isVectorTableFile(dir.file("old.bdb").c_str()), 1);
  EXPECT_EQ(isVectorTableFile(dir.file("l.bdb").c_str()), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(isVectorTableFile(dir.file("none.bdb").c_str()), 0);
  // The empty path is reported like a missing file, with nothing between the two spaces of the
  // message.
  EXPECT_EQ(isVectorTableFile(""), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Error: file " + dir.file("none.bdb") + " does not exist!\nError: file  does not exist!\n");
}

TEST(BinaryTablePath, JoinsAndAppendsTheBinaryEnding) {
  // A slash is put in only when the folder isn't empty and doesn't end in one. The ending is added
  // when it is missing, and ".BDB" counts as present and keeps its capitals.
  const struct {
    const char* dir;
    const char* name;
    const char* out;
  } cases[] = {{"db/", "x.bdb", "db/x.bdb"}, {"db", "x", "db/x.bdb"}, {"db", "x.BDB", "db/x.BDB"},
               {"a/b", "sub/x", "a/b/sub/x.bdb"}, {"", "x", "x.bdb"}};
  for (const auto& c : cases) {
    // The old content shows that the path is assigned and not appended to.
    std::string out = "stale";
    binaryTablePath(c.dir, out, c.name);
    EXPECT_EQ(out, c.out) << c.dir << " + " << c.name;
  }
}

TEST(BinaryTablePath, ConvertsTextTablesAndRemovesOnlyVectorTexts) {
  ScratchFolder dir;
  writeFixture(17, dir.file("f.tdb"));
  writeFixture(7, dir.file("labels.tdb"));
  std::string out;
  testing::internal::CaptureStderr();
  // The name keeps its .tdb and gets .bdb behind it, so f.tdb becomes f.tdb.bdb.
  binaryTablePath(dir.path().c_str(), out, "f.tdb");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Warning: remove " + dir.file("f.tdb") + " and convert to " + dir.file("f.tdb.bdb") + "\n");
  EXPECT_EQ(out, dir.file("f.tdb.bdb"));
  EXPECT_FALSE(std::filesystem::exists(dir.file("f.tdb")));
  const FlexVectorTable vectors(out.c_str(), 1, 1);
  ASSERT_EQ(vectors.length(), 2);
  // Row 1, value 2 of the fixture is 1 * 3 + 2 = 5, so the values came through the conversion and
  // not just the row count.
  EXPECT_EQ(vectors.tupleAt(1)->values[2], 5.0f);

  // The folder ends in a slash here, and the path must not get a second one. Unlike the vector
  // text, the label text stays after it has been converted.
  binaryTablePath((dir.path() + "/").c_str(), out, "labels.tdb");
  EXPECT_EQ(out, dir.file("labels.tdb.bdb"));
  EXPECT_TRUE(std::filesystem::exists(dir.file("labels.tdb")));
  EXPECT_EQ(LabelTable(out.c_str(), 1, 1).length(), 2);

  // A name without a text table behind it still ends in .tdb.bdb.
  binaryTablePath(dir.path().c_str(), out, "absent.tdb");
  EXPECT_EQ(out, dir.file("absent.tdb.bdb"));
}

TEST(BinaryTablePath, KeepsTheTextWhenTheBinaryCopyIsNotWhole) {
  ScratchFolder dir;
  // The header announces three vectors, the text holds two: no binary copy
  // is made, and the text stays as the only record of what was meant.
  writeFixture(17, dir.file("short.tdb"));
  std::string text = readFile(dir.file("short.tdb"));
  // The row count is right-aligned in 10 columns, so it is nine spaces and the 2, 11 characters
  // with the line end. The replacement is as long, and the rest of the text doesn't move.
  const size_t count = text.find("         2\n");
  // Must hold before the replace, which throws when its position is npos.
  ASSERT_NE(count, std::string::npos);
  text.replace(count, 11, "         3\n");
  writeFile(dir.file("short.tdb"), text);
  std::string out;
  testing::internal::CaptureStderr();
  binaryTablePath(dir.path().c_str(), out, "short.tdb");
  const std::string messages = testing::internal::GetCapturedStderr();
  EXPECT_NE(messages.find("Cannot convert " + dir.file("short.tdb") + ": it holds 2 of 3 rows\n"), std::string::npos)
      << messages;
  // The path is still given although no file was made, so a path that isn't empty doesn't mean
  // that the table exists.
  EXPECT_EQ(out, dir.file("short.tdb.bdb"));
  EXPECT_TRUE(std::filesystem::exists(dir.file("short.tdb")));
  EXPECT_FALSE(std::filesystem::exists(out));
}

// Names of the files in a folder, sorted.
std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  // directory_iterator promises no order, and the callers compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(BinaryTablePath, ASecondConversionKeepsTheBinaryTable) {
  ScratchFolder dir;
  writeFixture(17, dir.file("f.tdb"));
  std::string out;
  testing::internal::CaptureStderr();
  binaryTablePath(dir.path().c_str(), out, "f.tdb");
  testing::internal::GetCapturedStderr();
  // Kept in memory, since the second call works on the same path and could empty or replace the
  // file there.
  const std::string converted = readFile(out);
  ASSERT_FALSE(converted.empty());
  ASSERT_FALSE(std::filesystem::exists(dir.file("f.tdb")));

  // The text is gone now: the binary table is what there is to read.
  testing::internal::CaptureStderr();
  // The name still ends in .tdb, so a conversion is tried again and finds no text. It may report
  // that, but it must not put an empty table over the only copy of the vectors.
  binaryTablePath(dir.path().c_str(), out, "f.tdb");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Cannot open " + dir.file("f.tdb.bdb") + " or " + dir.file("f.tdb") + "\n");
  EXPECT_EQ(out, dir.file("f.tdb.bdb"));
  EXPECT_EQ(readFile(out), converted);
  EXPECT_EQ(FlexVectorTable(out.c_str(), 1, 1).length(), 2);
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"f.tdb.bdb"});
}

TEST(TableMgr, ConversionReplacesTheBinaryTableOnlyWhenItSucceeds) {
  // What the text file holds: the label fixture, nothing at all, lines without a header, or the
  // fixture with its count or its last row altered.
  enum Source { kTable, kMissing, kNoTable, kMoreAnnounced, kLastRowCut, kRowsAfterAnnounced };
  const struct {
    const char* what;
    Source source;
    bool blocked;   // the binary table's folder is a regular file
    bool replaced;  // the binary table is the converted text afterwards
  } cases[] = {{"a table", kTable, false, true},
               {"a missing text", kMissing, false, false},
               {"a text that is no table", kNoTable, false, false},
               {"an unwritable folder", kTable, true, false},
               {"a header announcing a row more than the text holds", kMoreAnnounced, false, false},
               {"a text whose last row is cut before its score", kLastRowCut, false, false},
               {"a row more than announced", kRowsAfterAnnounced, false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder dir;
    const std::string text = dir.file("t.tdb");
    if (c.source != kMissing && c.source != kNoTable) writeFixture(7, text);
    if (c.source == kNoTable) writeFile(text, "no table here\n1 2 3\n");
    // The fixture's two rows are "4 dog# <score>" and "5 cat# <score>".
    std::string rows = c.source == kMissing ? std::string() : readFile(text);
    // The count goes from 2 to 3 while two rows follow, so the text looks as if it had lost a row.
    if (c.source == kMoreAnnounced) rows.replace(rows.find("         2\n"), 11, "         3\n");
    // Cuts right behind "cat#", so the last row has its id and label but no score. The announced
    // count still says 2.
    if (c.source == kLastRowCut) rows.resize(rows.rfind("cat#") + 4);
    // The count is lowered to 1 with two rows in the text. This one converts, and both rows are
    // expected in the binary table, not just the announced one.
    if (c.source == kRowsAfterAnnounced) rows.replace(rows.find("         2\n"), 11, "         1\n");
    if (c.source == kMoreAnnounced || c.source == kLastRowCut || c.source == kRowsAfterAnnounced) {
      writeFile(text, rows);
    }
    std::string binary = dir.file("t.bdb");
    if (c.blocked) {
      writeFile(dir.file("blocker"), "a file, not a folder");
      // A path below a regular file can't be opened by anyone, so the case doesn't depend on
      // folder permissions.
      binary = dir.file("blocker") + "/t.bdb";
    } else {
      // The earlier table holds vectors, so its bytes can't pass for the converted labels. Whether
      // it was replaced shows in the comparison of bytes or in loading it as a LabelTable.
      writeFixture(17, binary);  // an earlier binary table of another class
    }
    const std::string before = c.blocked ? std::string() : readFile(binary);
    // Taken once the text, the old table and the blocker are in place. An equal list afterwards
    // means that no temporary file was left and none of these was removed.
    const std::vector<std::string> namesBefore = namesIn(dir.path());

    TableMgr converter;
    testing::internal::CaptureStderr();
    converter.convertTextToBinary(binary.c_str(), text.c_str());
    const std::string messages = testing::internal::GetCapturedStderr();
    // Only a missing text or an unwritable folder may be reported as "Cannot open"; the damaged
    // texts could be opened and fail later.
    EXPECT_EQ(messages.find("Cannot open") != std::string::npos, c.source == kMissing || c.blocked) << messages;
    if (c.replaced) {
      ASSERT_NE(converter.table, nullptr);
      EXPECT_EQ(LabelTable(binary.c_str(), 1, 1).length(), 2);
    } else if (!c.blocked) {
      EXPECT_EQ(readFile(binary), before);
    }
    // No file is left beside it, and the text stays.
    EXPECT_EQ(namesIn(dir.path()), namesBefore);
  }
}

TEST(BinaryTablePath, NamesThatLeaveTheFolderTouchNothing) {
  ScratchFolder dir;
  std::filesystem::create_directory(dir.file("db"));
  // A vector text, because that is the kind removed after conversion: if one of the names got
  // through to it, the file would be gone.
  writeFixture(17, dir.file("outside.tdb"));
  // "sub/../../outside.tdb" starts inside the folder and still ends one level above it. A
  // backslash counts as a separator here too, and the empty name and "." name no file in the
  // folder.
  for (const char* name : {"../outside.tdb", "sub/../../outside.tdb", "..\\outside.tdb", "", "."}) {
    SCOPED_TRACE(name);
    std::string out = "stale";
    testing::internal::CaptureStderr();
    binaryTablePath(dir.file("db").c_str(), out, name);
    testing::internal::GetCapturedStderr();
    // A refused name gives an empty path, unlike a failed conversion, which still gives the path
    // of the binary table.
    EXPECT_EQ(out, "");
  }
  std::string out = "stale";
  binaryTablePath("", out, dir.file("outside.tdb").c_str());  // absolute name, no folder
  EXPECT_EQ(out, "");
  EXPECT_TRUE(std::filesystem::exists(dir.file("outside.tdb")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("outside.tdb.bdb")));
}

TEST(TwoClassLabels, FirstThenSecondWithZeroScores) {
  const LabelTable labels = twoClassLabels("positive", "negative");
  ASSERT_EQ(labels.length(), 2);
  EXPECT_STREQ(labels.header.name, "LabelTable");
  // The ids are the row numbers, 0 for the first label and 1 for the second.
  EXPECT_EQ(labels.idAt(0), 0);
  EXPECT_STREQ(labels.tupleAt(0)->label(), "positive");
  EXPECT_EQ(labels.scoreAt(0), 0.0f);
  EXPECT_EQ(labels.idAt(1), 1);
  EXPECT_STREQ(labels.tupleAt(1)->label(), "negative");
  EXPECT_EQ(labels.scoreAt(1), 0.0f);
}

// ---- Damaged files, per class -------------------------------------------------------

TEST(TableFiles, DamagedFilesGiveTheMessageAndAnEmptyTable) {
  ScratchFolder dir;
  // The index chooses the fixture and open calls the class's own constructor, so each class is
  // tested directly and not by way of TableMgr.
  const struct {
    int index;
    std::function<std::unique_ptr<IdTable>(const char*)> open;
  } classes[] = {
      {3, [](const char* p) { return std::make_unique<FileNameTable>(p, 1, 3); }},
      {6, [](const char* p) { return std::make_unique<SegmentTable>(p, 1, 3); }},
      {8, [](const char* p) { return std::make_unique<FrameTable>(p, 1, 3); }},
      {15, [](const char* p) { return std::make_unique<TaxonomyTable>(p, 1, 3); }},
      {16, [](const char* p) { return std::make_unique<NameValueTable>(p, 1, 3); }},
      {18, [](const char* p) { return std::make_unique<IndexTable>(p, 1, 3); }},
  };
  const struct {
    const char* what;
    const char* ext;
    // Gets the bytes of a good file and returns the damaged ones. The damage is confined to the
    // header: a cut at 40 of its 56 bytes, another first character, a missing NUL, or another
    // magic of the same length in the text.
    std::function<std::string(const std::string&)> damage;
  } damages[] = {
      {"binary shorter than a header", ".bdb", [](const std::string& b) { return b.substr(0, 40); }},
      {"binary magic changed", ".bdb", [](const std::string& b) { return "X" + b.substr(1); }},
      {"binary magic without its NUL", ".bdb", [](const std::string& b) { return b.substr(0, 12) + "!" + b.substr(13); }},
      {"text magic changed", ".tdb", [](const std::string& b) { return "_QORCBR2002_" + b.substr(12); }},
  };
  for (const auto& c : classes) {
    for (const auto& d : damages) {
      SCOPED_TRACE(std::string(tableTypeNames[c.index]) + ": " + d.what);
      const std::string path = dir.file(std::string("d") + d.ext);
      // The fixture is written anew for each pair, so no damage carries over from the one before.
      writeFixture(c.index, path);
      writeFile(path, d.damage(readFile(path)));
      testing::internal::CaptureStderr();
      const std::unique_ptr<IdTable> t = c.open(path.c_str());
      const std::string err = testing::internal::GetCapturedStderr();
      EXPECT_NE(err.find("Read invalid TableHeader..."), std::string::npos) << err;
      EXPECT_EQ(t->length(), 0);
      // For the same file the class's constructor gives an empty table, while TableMgr, with no
      // type name to go by, gives none.
      const TableMgr manager(path.c_str(), 1, 3);
      EXPECT_EQ(manager.table, nullptr);
    }
  }
}

// ---- Independent layout check of the record layouts ----------------------------------

std::string number(double d) {
  char buf[64];
  // 17 significant digits are enough to bring back any double exactly, and a float widened to
  // double as well.
  std::snprintf(buf, sizeof buf, "%.17g", d);
  return buf;
}

std::string mediaFields(const MediaTime& t) {
  // The order of the fields is what the checker compares, so it must stay the order in which they
  // lie in the record.
  return std::to_string(t.hours) + ", " + std::to_string(t.minutes) + ", " + std::to_string(t.seconds) + ", " +
         std::to_string(t.frames) + ", " + std::to_string(t.frameNumber) + ", " + number(t.frameRate);
}

TEST(TableFiles, RecordLayoutsMatchTheIndependentChecker) {
  ScratchFolder dir;
  std::vector<std::string> entries;

  SegmentTable shots(2);
  MediaTime a, b, k;
  // The times cover ordinary values as well as a negative frame number and a frame rate of 0.
  a.setFromFrame(1234, 29.97);
  b.setFromFrame(90000, 25.0);
  k.setFromFrame(-4, 0.0);
  shots.setShot(0, 7, a, b, k, 0.53f);
  shots.setEntry(0, 7, "clips/a.mpg");
  shots.tupleAt(0)->kind = 5;
  shots.tupleAt(0)->number = -3;
  shots.setShot(1, 8, b, k, a, -1.5f);
  // 800 characters, to try a long path. The expected record below takes the path back from the
  // tuple, so it is what the table kept of it.
  shots.setEntry(1, 8, std::string(800, 'p').c_str());
  ASSERT_GT(shots.save(dir.file("shots.bdb").c_str(), 1), 0);
  std::vector<std::string> shotRecords;
  for (int i = 0; i < 2; ++i) {
    // The expected fields are read from the tuples in memory, as the times are worked out by
    // setFromFrame. The checker then finds whether the file has the same values at the right
    // places.
    const SegmentTuple& s = *shots.tupleAt(i);
    shotRecords.push_back(std::to_string(s.id) + ", " + jsonText(s.path()) + ", " + mediaFields(s.start) + ", " +
                          mediaFields(s.end) + ", " + mediaFields(s.keyFrame) + ", " + number(s.value) + ", " +
                          std::to_string(s.kind) + ", " + std::to_string(s.number));
  }
  entries.push_back(tableEntry(dir.file("shots.bdb"), "SegmentTable", 0, shotRecords));

  TaxonomyTable taxonomy(2);
  *taxonomy.tupleAt(0) = TaxonomyTuple(0, "animals", "-1");
  *taxonomy.tupleAt(1) = TaxonomyTuple(-11, "animals/dog", std::string(70, 'v').c_str());
  // Gives the header a second count other than 0; the same 3 is passed to tableEntry below.
  taxonomy.header.secondCount = 3;
  ASSERT_GT(taxonomy.save(dir.file("taxonomy.bdb").c_str(), 1), 0);
  // The 70 characters are cut to 63, which leaves one byte of a 64-byte field for the NUL.
  entries.push_back(tableEntry(dir.file("taxonomy.bdb"), "TaxonomyTable", 3,
                               {"0, \"animals\", \"-1\"", "-11, \"animals/dog\", " + jsonText(std::string(63, 'v'))}));

  FileNameTable files(1);
  files.setEntry(0, 42, "photos/a.jpg");
  files.tupleAt(0)->setCreated(" Tue Mar  4 17:05:09 2008");
  // 200 characters are cut to 127. The date between the two that are set stays empty and is
  // expected as "".
  files.tupleAt(0)->setModified(std::string(200, 'm').c_str());
  ASSERT_GT(files.save(dir.file("files.bdb").c_str(), 1), 0);
  entries.push_back(tableEntry(dir.file("files.bdb"), "FileNameTable", 0,
                               {"42, \"photos/a.jpg\", \" Tue Mar  4 17:05:09 2008\", \"\", " +
                                jsonText(std::string(127, 'm'))}));

  NameValueTable meta;
  meta.resize(2, 0);
  *meta.tupleAt(0) = NameValueTuple(1, "MAKE", "Kodak");
  *meta.tupleAt(1) = NameValueTuple(2, std::string(70, 'n').c_str(), std::string(300, 'v').c_str());
  ASSERT_GT(meta.save(dir.file("meta.bdb").c_str(), 1), 0);
  // The name is cut from 70 characters to 63 and the value from 300 to 255, each leaving room for
  // its NUL.
  entries.push_back(tableEntry(dir.file("meta.bdb"), "NameValueTable", 0,
                               {"1, \"MAKE\", \"Kodak\"",
                                "2, " + jsonText(std::string(63, 'n')) + ", " + jsonText(std::string(255, 'v'))}));

  FrameTable frames;
  frames.resize(2, 0);
  frames.tupleAt(0)->id = 3;
  frames.tupleAt(0)->frame = 90;
  frames.tupleAt(0)->setTimeCode("00:00:03:00x");  // cut to 11 characters
  frames.tupleAt(0)->value1 = -1;
  frames.tupleAt(1)->id = 4;
  frames.tupleAt(1)->value3 = 2147483647;
  ASSERT_GT(frames.save(dir.file("frames.bdb").c_str(), 1), 0);
  entries.push_back(tableEntry(dir.file("frames.bdb"), "FrameTable", 0,
                               {"3, 90, \"00:00:03:00\", -1, 0, 0", "4, 0, \"\", 0, 0, 2147483647"}));

  // An index file is its header, a whole LabelTable file and the entries:
  // the checker sees the two parts as the two tables they are.
  LabelTable source(3);
  // Three rows with two different labels: the index gets a dictionary of two, "dog" as row 0 with
  // 2 uses and "cat" as row 1 with 1, and three entries.
  source.setEntry(0, 10, "dog", 0.5f);
  source.setEntry(1, 11, "dog", 0.75f);
  source.setEntry(2, 12, "cat", -2.0f);
  const IndexTable index(source);
  ASSERT_GT(index.save(dir.file("index.bdb").c_str(), 1), 0);
  const std::string bytes = readFile(dir.file("index.bdb"));
  // The index's header, the dictionary's header and two label records of 136 bytes: 56 + 56 + 272
  // = 384. With three entries of 12 bytes, the file has 420.
  const size_t dictionaryEnd = 56 + 56 + 2 * 136;
  ASSERT_EQ(bytes.size(), dictionaryEnd + 3 * 12);
  // Bytes 56 to 383 already form a LabelTable file, header included. The entries have no header
  // next to them, so the index's own is set in front of them in the other file.
  writeFile(dir.file("index_labels.bdb"), bytes.substr(56, dictionaryEnd - 56));
  writeFile(dir.file("index_entries.bdb"), bytes.substr(0, 56) + bytes.substr(dictionaryEnd));
  entries.push_back(tableEntry(dir.file("index_labels.bdb"), "LabelTable", 0, {"0, \"dog\", 2", "1, \"cat\", 1"}));
  // An entry is the id, the row of its label in the dictionary and the score: id 12 has the label
  // "cat", which is row 1.
  entries.push_back(tableEntry(dir.file("index_entries.bdb"), "IndexTable", 1,
                               {"10, 0, 0.5", "11, 0, 0.75", "12, 1, -2"}));

  writeFile(dir.file("manifest.json"), manifestOf(entries));
  // The number passed is 7: five whole tables and the two parts of the index.
  expectLayoutsMatch(dir.file("manifest.json"), entries.size());
}

}  // namespace
}  // namespace orlix

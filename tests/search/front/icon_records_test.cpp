/*
 * Checks lookups in an icon table file, where a record's position is expected to equal its id.
 * Each test that needs records writes a table with writeIcons into its own scratch folder, then
 * reads it through the list reader, the single-record reader or an open IconTableFile. The first
 * two accept a record only if its stored id matches the one asked for, while IconTableFile goes by
 * position alone.
 */
#include "search/front/icon_records.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/test_support.h"
#include "tables/dist_table.h"

namespace orlix {
namespace {

// Items 0 .. n-1 at their own index, except the ids given in `moved`.
bool writeIcons(const std::string& path, int n, int movedIndex = -1, int movedId = -1) {
  // Leaving both optional arguments at -1 moves nothing, since no loop index is -1. With n = 0 the
  // save must still count as a success, which the empty-table test relies on.
  IconTable icons;
  if (icons.resize(n, 0) != n) return false;
  for (int i = 0; i < n; ++i) {
    IconTuple* icon = static_cast<IconTuple*>(icons.tupleAt(i));
    icon->id = i == movedIndex ? movedId : i;
    icon->setIconFile(("0/" + std::to_string(i) + ".jpg").c_str());
  }
  return icons.saveBinary(path.c_str(), "wb", 0) > 0;
}

DistTable ids(std::initializer_list<int> list) {
  DistTable table(static_cast<int>(list.size()));
  int i = 0;
  for (int id : list) table.setEntry(i++, id, 0.0f);
  return table;
}

TEST(IconRecords, RecordsAreReadAtTheirIndexInListOrder) {
  test::ScratchFolder dir;
  const std::string path = dir / "icon.bdb";
  ASSERT_TRUE(writeIcons(path, 10));
  IconTable icons;
  // A repeated id yields a repeated row: the result has the length and order of the request, not
  // of the file.
  EXPECT_EQ(readIconRecords(path, ids({7, 2, 2, 9}), icons), 4);
  ASSERT_EQ(icons.length(), 4);
  EXPECT_EQ(icons.idAt(0), 7);
  EXPECT_EQ(icons.idAt(2), 2);
  EXPECT_STREQ(static_cast<const IconTuple*>(icons.tupleAt(3))->iconFile, "0/9.jpg");
  EXPECT_EQ(iconTableCount(path), 10);
}

TEST(IconRecords, IdsOutsideTheTableOrNotAtTheirIndexAreSkippedWithoutAScan) {
  test::ScratchFolder dir;
  const std::string path = dir / "icon.bdb";
  // Record 3 carries id 42: a scan would find 42 there, a seek never does.
  ASSERT_TRUE(writeIcons(path, 10, 3, 42));
  IconTable icons;
  // Only 5 survives: position 3 holds id 42, and 42, -1, 10 and 2147483647 lie outside the ten
  // positions.
  EXPECT_EQ(readIconRecords(path, ids({42, 3, -1, 10, 2147483647, 5}), icons), 1);
  EXPECT_EQ(icons.idAt(0), 5);
  IconTuple one;
  EXPECT_FALSE(readIconRecord(path, 42, one));
  EXPECT_FALSE(readIconRecord(path, 3, one));
  EXPECT_TRUE(readIconRecord(path, 4, one));
  EXPECT_EQ(one.id, 4);
}

TEST(IconRecords, TheTableFileReadsAnyRecordAtItsPosition) {
  test::ScratchFolder dir;
  const std::string path = dir / "icon.bdb";
  ASSERT_TRUE(writeIcons(path, 10, 3, 42));
  const IconTableFile table(path);
  EXPECT_EQ(table.count(), 10);
  // The id a record carries, whether or not it is its position.
  EXPECT_EQ(table.idAt(0), 0);
  EXPECT_EQ(table.idAt(3), 42);
  EXPECT_EQ(table.idAt(9), 9);
  // Cut to 32 bits, 1 << 40 would become 0 and wrongly find the first record, so the index has to
  // stay 64 bits wide up to the range check.
  for (int64_t outside : {int64_t{-1}, int64_t{10}, int64_t{1} << 40}) EXPECT_EQ(table.idAt(outside), -1);
  IconTuple icon;
  ASSERT_TRUE(table.readAt(3, icon));
  EXPECT_EQ(icon.id, 42);
  EXPECT_STREQ(icon.iconFile, "0/3.jpg");
  EXPECT_FALSE(table.readAt(10, icon));

  const IconTableFile missing(dir / "absent.bdb");
  EXPECT_EQ(missing.count(), -1);
  EXPECT_EQ(missing.idAt(0), -1);
  EXPECT_FALSE(missing.readAt(0, icon));
}

TEST(IconRecords, AFifoInTheTablesPlaceIsNotWaitedFor) {
  test::ScratchFolder dir;
  const std::string path = dir / "icon.bdb";
  // A blocking open of a FIFO for reading waits until a writer appears, so a reader that did this
  // would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  EXPECT_EQ(iconTableCount(path), -1);
}

TEST(IconRecords, MissingEmptyAndTruncatedTables) {
  test::ScratchFolder dir;
  IconTable icons;
  EXPECT_EQ(iconTableCount(dir / "absent.bdb"), -1);
  EXPECT_EQ(readIconRecords(dir / "absent.bdb", ids({0}), icons), 0);
  EXPECT_EQ(iconTableCount(dir.path()), -1);  // a folder

  const std::string path = dir / "icon.bdb";
  ASSERT_TRUE(writeIcons(path, 0));
  EXPECT_EQ(iconTableCount(path), 0);
  EXPECT_EQ(readIconRecords(path, ids({0}), icons), 0);

  // The header announces 10 records; the file holds 2 and a half.
  ASSERT_TRUE(writeIcons(path, 10));
  // The file keeps the 56-byte header, two whole records of 556 bytes and 300 bytes of the third.
  // The count must come from what is really there, so ids 2 and 9 are not read.
  std::filesystem::resize_file(path, 56 + 556 * 2 + 300);
  EXPECT_EQ(iconTableCount(path), 2);
  EXPECT_EQ(readIconRecords(path, ids({0, 1, 2, 9}), icons), 2);
}

}  // namespace
}  // namespace orlix

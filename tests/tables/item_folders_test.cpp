// The folders of a catalog's items by runs of ids: the runs made of the
// items' paths, read back from the table file, and an item's folder.
#include "tables/item_folders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace orlix {
namespace {

TEST(ItemFolders, ConsecutiveItemsOfAFolderMakeOneRun) {
  test::ScratchFolder dir;
  ASSERT_FALSE(dir.path().empty());
  // Ids 2 and 6 have no item: they join the run before them. A backslash
  // is a character of a folder's name.
  const std::vector<const char*> pathOf = {
      "/photos/a/1.jpg", "/photos/a/2.jpg", nullptr, "/photos/a/3.jpg", "/photos/b/1.jpg", "/photos/b\\old/x.jpg",
      nullptr,           "top.jpg",         "/photos/a/4.jpg"};
  const StringTable<768> runs = itemFolderRuns(pathOf);
  ASSERT_EQ(runs.length(), 5);
  const std::pair<int, const char*> expected[] = {
      {0, "/photos/a"}, {4, "/photos/b"}, {5, "/photos/b\\old"}, {7, ""}, {8, "/photos/a"}};
  for (int r = 0; r < runs.length(); ++r) {
    EXPECT_EQ(runs.idAt(r), expected[r].first) << r;
    EXPECT_STREQ(runs.stringAt(r), expected[r].second) << r;
  }
  const std::string path = dir / kItemFoldersName;
  ASSERT_NE(runs.save(path.c_str(), 1), 0);
  ItemFolders folders;
  ASSERT_TRUE(folders.load(path));
  const std::pair<int, const char*> items[] = {{-1, ""},         {0, "/photos/a"}, {2, "/photos/a"}, {3, "/photos/a"},
                                               {4, "/photos/b"}, {5, "/photos/b\\old"}, {6, "/photos/b\\old"},   {7, ""},
                                               {8, "/photos/a"}, {99, "/photos/a"}, {1, "/photos/a"}};
  for (const auto& [id, folder] : items) EXPECT_EQ(folders.folderOf(id), folder) << id;
  EXPECT_FALSE(ItemFolders().load(dir / "none.bdb"));
}

}  // namespace
}  // namespace orlix

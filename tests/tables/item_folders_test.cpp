// The folders of a catalog's items by runs of ids: the runs made of the
// items' paths, sealed, read back from the table file, and an item's run;
// tables a reader must not believe.
#include "tables/item_folders.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "tables/item_runs.h"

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
  // Sealed and read back: each item's run and its first item.
  const std::string path = dir / kItemFoldersName;
  const ItemRunsSeal seal{10, 0x1234};
  ASSERT_NE(sealedRuns(runs, seal).save(path.c_str(), 1), 0);
  ItemRuns folders;
  ASSERT_TRUE(folders.load(path));
  EXPECT_EQ(folders.seal(), seal);
  const std::pair<int, const char*> items[] = {{0, "/photos/a"}, {2, "/photos/a"}, {3, "/photos/a"}, {4, "/photos/b"},
                                               {5, "/photos/b\\old"}, {6, "/photos/b\\old"},   {7, ""},          {8, "/photos/a"},
                                               {9, "/photos/a"}, {1, "/photos/a"}};
  for (const auto& [id, folder] : items) {
    ASSERT_GE(folders.runOf(id), 0) << id;
    EXPECT_EQ(folders.textOf(folders.runOf(id)), folder) << id;
  }
  EXPECT_EQ(folders.runOf(-1), -1);
  EXPECT_EQ(folders.runOf(10), -1);  // past the last item
  EXPECT_EQ(folders.firstOf(folders.runOf(6)), 5);
  EXPECT_EQ(folders.firstOf(folders.runOf(9)), 8);
  EXPECT_FALSE(ItemRuns().load(dir / "none.bdb"));
}

// A runs table is read only when it holds its seal and the runs the seal
// was made of: unsealed (written before the seal), damaged, or with runs
// out of order or past the last item, it is none.
TEST(ItemRuns, OnlyTheRunsTheSealWasMadeOfAreRead) {
  test::ScratchFolder dir;
  ASSERT_FALSE(dir.path().empty());
  const std::vector<const char*> videoOf = {"", "", "/v/a.mp4", "/v/a.mp4", "", "/v/b.mp4"};
  const StringTable<768> runs = itemTextRuns(videoOf);
  ASSERT_EQ(runs.length(), 4);
  const ItemRunsSeal seal{6, 77};
  struct Case {
    const char* what;
    std::function<StringTable<768>()> table;
    bool read;
  };
  const Case cases[] = {
      {"sealed", [&] { return sealedRuns(runs, seal); }, true},
      {"unsealed", [&] { return runs; }, false},
      {"a run's text changed", [&] {
         StringTable<768> table = sealedRuns(runs, seal);
         table.setEntry(2, table.idAt(2), "/v/else.mp4");
         return table;
       }, false},
      {"a run's first item changed", [&] {
         StringTable<768> table = sealedRuns(runs, seal);
         table.setEntry(2, 1, table.stringAt(2));
         return table;
       }, false},
      {"runs past the last item", [&] { return sealedRuns(runs, ItemRunsSeal{5, 77}); }, false},
      {"the seal's text changed", [&] {
         StringTable<768> table = sealedRuns(runs, seal);
         std::string text = table.stringAt(0);
         text[6] = '7';
         table.setEntry(0, -1, text.c_str());
         return table;
       }, false},
  };
  for (const Case& c : cases) {
    const std::string path = dir / kItemVideosName;
    ASSERT_NE(c.table().save(path.c_str(), 1), 0) << c.what;
    ItemRuns read;
    EXPECT_EQ(read.load(path), c.read) << c.what;
    if (!c.read) continue;
    EXPECT_EQ(read.seal(), seal);
    const char* expected[] = {"", "", "/v/a.mp4", "/v/a.mp4", "", "/v/b.mp4"};
    for (int id = 0; id < 6; ++id) EXPECT_EQ(read.textOf(read.runOf(id)), expected[id]) << id;
  }
  // The digest of a file label table tells the number of its labels,
  // their lengths in their places and the bytes of every 16th.
  auto digestOf = [](std::vector<std::string> labels) {
    ItemLabelDigest digest;
    for (size_t k = 0; k < labels.size(); ++k) digest.add(static_cast<int32_t>(k), labels[k]);
    return digest.value();
  };
  std::vector<std::string> labels;
  for (int k = 0; k < 40; ++k) labels.push_back("/a/" + std::to_string(k % 10) + ".jpg");
  const uint64_t base = digestOf(labels);
  EXPECT_EQ(base, digestOf(labels));
  auto changed = [&](size_t at, const std::string& label) {
    std::vector<std::string> other = labels;
    other[at] = label;
    return digestOf(other);
  };
  EXPECT_NE(base, changed(16, "/b/6.jpg"));   // a digested label's bytes
  EXPECT_NE(base, changed(0, "/a/0.jpeg"));
  EXPECT_NE(base, changed(7, "/a/77.jpg"));  // any label's length
  EXPECT_NE(base, changed(39, ""));
  labels.emplace_back();
  EXPECT_NE(base, digestOf(labels));  // one more label
}

}  // namespace
}  // namespace orlix

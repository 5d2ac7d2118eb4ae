/*
 * Checks how a result list is split into groups and how the grouped page is printed. Tests put
 * label files, a file table and a list of group types under db/, choose a type through
 * requestParams.GRP, then call buildGroups for the tables or groupResults for the HTML. The
 * grouped table has one row per item, holding its id and its group's label; an item with nothing
 * to group by is left out. The settings must be in place before the call.
 */
#include "search/engine/grouped_results.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "search/engine/page_catalog.h"

namespace orlix {
namespace {

using test::distList;
using test::writeIconTable;

class GroupedResults : public test::PageCatalog {
 protected:
  void SetUp() override {
    PageCatalog::SetUp();
    withoutSuggestions();
    displaySettings.DO_QUERY_COMPLETION = 0;
    ASSERT_TRUE(writeIconTable("db/icon.bdb", 300));
    // GRP counts these rows from 0: 0 picks Folders, 1 Nodes and 3 the single entry for the whole
    // page, while 4 is already out of range.
    ASSERT_TRUE(test::writeFile("db/Compiled_Groups.txt",
                                "1 1 Folders Folder\n2 6 Nodes Node\n3 6 Other Other\n4 1 *** Current result page\n"));
  }
  // The labels of one item, as the catalog writes its label file.
  static void itemLabels(int id, std::initializer_list<const char*> labels) {
    LabelTable table;
    for (const char* label : labels) table.catTuple(LabelTuple(id, label, 1.0f));
    // Integer division drops the last two digits: item 4 goes to db/index/0/4.tdb, item 250 would
    // go to db/index/200/250.tdb.
    const int hundreds = id / 100 * 100;
    std::filesystem::create_directories("db/index/" + std::to_string(hundreds));
    table.saveText(("db/index/" + std::to_string(hundreds) + "/" + std::to_string(id) + ".tdb").c_str());
  }
  std::string labelAt(const LabelTable& t, int i) { return static_cast<const LabelTuple*>(t.tupleAt(i))->label(); }
};

TEST_F(GroupedResults, AllInOneEntryKeepsTheListOrder) {
  requestParams.GRP = 3;
  // Starts out nonzero so that the reset to 0 by buildGroups can be seen.
  requestParams.SEL = 2;
  DistTable list = distList(4, 10);
  LabelTable grouped;
  LabelTable summary;
  ASSERT_TRUE(buildGroups(env, list, grouped, summary));
  EXPECT_EQ(requestParams.SEL, 0);
  ASSERT_EQ(grouped.length(), 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(grouped.idAt(i), 10 + i);
    EXPECT_EQ(labelAt(grouped, i), "Current result page");
  }
  EXPECT_EQ(summary.length(), 0);
}

TEST_F(GroupedResults, AnItemGoesOnlyToItsBestGroup) {
  requestParams.GRP = 0;
  requestParams.AGGR = 1;  // sum: the group of more items scores higher
  // Folders@b gathers items 1, 2 and 3 against one item for Folders@a, so item 1 is listed under b
  // alone. Item 3's two spellings count as one label, shown as first written. Item 4 has a label,
  // but none of the Folders type, and becomes Ungrouped; item 5 drops out, hence four rows for
  // five items.
  itemLabels(1, {"Folders@a", "Folders@b", "People@x"});
  itemLabels(2, {"Folders@b"});
  itemLabels(3, {"folders@B", "Folders@b"});
  itemLabels(4, {"People@y"});
  DistTable list = distList(5, 1);  // item 5 has no label file
  LabelTable grouped;
  LabelTable summary;
  ASSERT_TRUE(buildGroups(env, list, grouped, summary));
  ASSERT_EQ(grouped.length(), 4);
  EXPECT_EQ(labelAt(grouped, 0), "Folders@b");
  EXPECT_EQ(labelAt(grouped, 1), "Folders@b");
  EXPECT_EQ(labelAt(grouped, 2), "folders@B");
  EXPECT_EQ(labelAt(grouped, 3), "Ungrouped");
  EXPECT_EQ(grouped.idAt(3), 4);
}

// Items of one group with equal scores are listed in the order of the list,
// however many there are.
TEST_F(GroupedResults, ItemsOfEqualScoreKeepTheListOrder) {
  requestParams.GRP = 0;
  // A sort that isn't stable may still keep a handful of equal items in order by luck; sixty make
  // a change of order show.
  constexpr int kItems = 60;
  DistTable list(kItems);
  for (int i = 0; i < kItems; ++i) {
    // 7 and 60 share no factor, so each id from 1 to 60 turns up exactly once: 1, 8, 15, ... 57,
    // 4. A sort by id would fail the test.
    const int id = (i * 7) % kItems + 1;  // no order of ids
    list.setEntry(i, id, 0.5f);
    itemLabels(id, {"Folders@a"});
  }
  LabelTable grouped;
  LabelTable summary;
  ASSERT_TRUE(buildGroups(env, list, grouped, summary));
  ASSERT_EQ(grouped.length(), kItems);
  for (int i = 0; i < kItems; ++i) EXPECT_EQ(grouped.idAt(i), list.idAt(i)) << i;
}

TEST_F(GroupedResults, NodesGroupByTheFolderOfTheFileSeekingEachRecord) {
  LabelTable files;
  ASSERT_EQ(files.resize(300, 0), 300);
  for (int i = 0; i < 300; ++i) {
    files.setEntry(i, i, (std::string("/pics/") + (i % 2 == 0 ? "even" : "odd") + "/f" + std::to_string(i) + ".jpg").c_str(), 1.0f);
  }
  // Without a slash there is no folder to group by, so item 7 is missing from the result.
  files.setEntry(7, 7, "nofolder.jpg", 1.0f);
  // A backslash is a character of a folder's name.
  files.setEntry(9, 9, "/pics/odd\\even/f9.jpg", 1.0f);
  ASSERT_GT(files.saveBinary("db/files_2.bdb", "wb", 0), 0);
  requestParams.GRP = 1;
  requestParams.AGGR = 1;
  DistTable list(5);
  list.setEntry(0, 2, 0.1f);
  list.setEntry(1, 3, 0.2f);
  list.setEntry(2, 7, 0.3f);
  list.setEntry(3, 250, 0.4f);
  list.setEntry(4, 9, 0.5f);
  LabelTable grouped;
  LabelTable summary;
  ASSERT_TRUE(buildGroups(env, list, grouped, summary));
  ASSERT_EQ(grouped.length(), 4);
  // Items 2 and 250 share a folder, and their summed score puts it first; the groups of one
  // follow, item 3 at distance 0.2 before item 9 at 0.5.
  EXPECT_EQ(labelAt(grouped, 0), "Nodes@even");
  EXPECT_EQ(labelAt(grouped, 1), "Nodes@even");
  EXPECT_EQ(labelAt(grouped, 2), "Nodes@odd");
  EXPECT_EQ(labelAt(grouped, 3), "Nodes@odd\\even");
}

TEST_F(GroupedResults, PageWithTogglesGroupHeadsAndNote) {
  requestParams.GRP = 0;
  displaySettings.TAGGING = 1;
  itemLabels(1, {"Folders@a"});
  itemLabels(2, {"Folders@b"});
  // Items 1 to 3, of which 3 has no label file: the page counts two images in two groups and
  // mentions the third in its note.
  DistTable list = distList(3, 1);
  const std::string html = page([&] { groupResults(env, catalogT, list, 3); });
  EXPECT_NE(html.find("Displaying <span style=\"font-weight: bold\">2</span> Images in <span style=\"font-weight: bold\">2</span> Group(s)"),
            std::string::npos)
      << html;
  EXPECT_NE(html.find("<a href=\"javascript:setBulkVisibility('grpBody', 'grpToggle', '<img class=&quot;groupToggle&quot; "
                      "src=&quot;/docs/expand.gif&quot;"),
            std::string::npos);
  EXPECT_NE(html.find("NOTE: Found no corresponding entry for 1 Image(s)"), std::string::npos);
  EXPECT_NE(html.find("<form class=\"tagForm\" method=\"post\" name=\"addTagForm1\""), std::string::npos);
  EXPECT_NE(html.find("&amp;OP=47&amp;TEXT=Folders%40a\">Folders@a</a> (1&nbsp;items)"), std::string::npos);
  EXPECT_NE(html.find("Group&nbsp;1&nbsp;["), std::string::npos);
  // A narrow screen may break a head before its label and before its item count.
  EXPECT_NE(html.find("]:&nbsp; <a href="), std::string::npos);
  EXPECT_EQ(count(html, "<input type=\"hidden\" name=\"tagids\""), 2);
  EXPECT_EQ(count(html, "<form class=\"tagForm\""), count(html, "</form>") - 2);  // plus the two search bar forms
}

TEST_F(GroupedResults, BadGroupNumbersAndEmptyGroupsGiveTheNoMatchPage) {
  for (int grp : {-5, 4, 1000}) {
    requestParams.GRP = grp;
    PageBuffer::instance()->loadHtmlTemplate("header.html");
    DistTable list = distList(3);
    const std::string html = page([&] { groupResults(env, catalogT, list, 3); });
    EXPECT_NE(html.find("No matches!"), std::string::npos) << grp;
    EXPECT_NE(html.find("Error occured while trying to group."), std::string::npos);
  }
  requestParams.GRP = 0;
  PageBuffer::instance()->loadHtmlTemplate("header.html");
  // The group type is valid this time, but items 50 to 52 have no label files, so no group comes
  // out.
  DistTable list = distList(3, 50);
  EXPECT_NE(page([&] { groupResults(env, catalogT, list, 3); }).find("No matches!"), std::string::npos);
}

TEST_F(GroupedResults, LongLabelsAreCutWithDorezivAndLabelsEscaped) {
  displaySettings.DOREZIV = 1;
  requestParams.GRP = 0;
  // 8 + 72 = 80 characters: the link shows the first 71 and dots, and the title keeps the whole
  // label.
  const std::string longLabel = "Folders@" + std::string(72, 'x');
  itemLabels(1, {longLabel.c_str()});
  itemLabels(2, {"Folders@<script>alert(1)</script>"});
  DistTable list = distList(2, 1);
  const std::string html = page([&] { groupResults(env, catalogT, list, 2); });
  EXPECT_NE(html.find(" title=\"" + longLabel + "\">" + longLabel.substr(0, 71) + "&nbsp;...</a>"), std::string::npos);
  EXPECT_EQ(html.find("<script>alert"), std::string::npos);
  EXPECT_NE(html.find("&lt;script&gt;"), std::string::npos);
}

}  // namespace
}  // namespace orlix

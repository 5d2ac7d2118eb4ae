/*
 * Checks the HTML of the classifier models page and the classifier taxonomy page, and the text
 * form of percentage shares. A test writes small index, taxonomy and picture files, sets the
 * global request parameters, then captures what the page function prints to std::cout and searches
 * it for exact markup. The files must be in place before a page is shown. The parameters are
 * global and a page may change them, so they are set again before a later call that depends on
 * them. Pictures go into a docs folder beside the test directory, which the tests that make it
 * also remove.
 */
#include "search/engine/classifier_models.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "page_catalog.h"
#include "tables/label_table.h"
#include "tables/taxonomy_table.h"

namespace orlix {
namespace {

using Node = std::tuple<int, std::string, std::string>;  // id, name, count

class ClassifierModels : public test::PageCatalog {
 protected:
  // The base SetUp comes first because dir is used below. LIST 7 and HIS 3 are arbitrary but must
  // agree with the "&LIST=7&HIS=3" in the links the tests expect.
  void SetUp() override {
    PageCatalog::SetUp();
    withoutSuggestions();
    requestParams.LIST = 7;
    requestParams.HIS = 3;
    std::filesystem::create_directories(dir / "db/labeltables/Classifiers");
  }
  // Saves the nodes as the taxonomy file, row i from nodes[i], so the vector's order is the file
  // order. An empty vector still writes a file, which is a different case from having none. A
  // failed ASSERT in here leaves only this helper, and the calling test runs on.
  void taxonomy(const std::vector<Node>& nodes) {
    TaxonomyTable table(static_cast<int>(nodes.size()));
    for (size_t i = 0; i < nodes.size(); ++i) {
      TaxonomyTuple* t = table.tupleAt(static_cast<int>(i));
      t->id = std::get<0>(nodes[i]);
      t->setName(std::get<1>(nodes[i]).c_str());
      t->setCountText(std::get<2>(nodes[i]).c_str());
    }
    ASSERT_EQ(table.saveText((dir / kClassifierTaxonomyPath).c_str()), 1);
  }
  // Sets LS and TAGSPACE on every call, since showing the page can change TAGSPACE. The sort
  // column is left to the caller.
  std::string taxonomyPage() {
    requestParams.LS = 0;
    requestParams.TAGSPACE = 4;
    return page([&] { showClassifierTaxonomy(catalogT, env, std::cout); });
  }
  // The short names of the rows in page order.
  static std::vector<std::string> rowNames(const std::string& shown) {
    std::vector<std::string> names;
    // Matches only centred cells that open with a link: the name cells and the filled preview
    // cells. Count and share cells hold no link, and the path cell has no align attribute.
    const std::string mark = "<td align=\"center\"><a href=\"";
    for (size_t at = shown.find(mark); at != std::string::npos; at = shown.find(mark, at + 1)) {
      const size_t title = shown.find("title=\"", at);
      // The 7 is the length of title=" and the 2 used below skips the quote and the bracket after
      // the title. In title="Car">Car</a></td>, counted from the t, end is 10, the name starts at
      // 12 and close is 15, so 15 - 10 - 2 gives the 3 characters of Car. Names come back as
      // printed, still escaped.
      const size_t end = shown.find('"', title + 7);
      const size_t close = shown.find("</a></td>", end);
      // Name cells hold text, preview cells a picture.
      if (shown.compare(end + 2, 4, "<img") == 0) continue;
      names.push_back(shown.substr(end + 2, close - end - 2));
    }
    return names;
  }
};

TEST_F(ClassifierModels, TheModelsPageListsTheFacetsOfTheChosenKind) {
  // The leading 4 returns as LE=4 in the links, the first Dogs is the facet's name, and the rest
  // of the line is its description, which must be escaped both in the picture's title and in its
  // own cell.
  ASSERT_TRUE(test::writeFile(dir / "db/Compiled_Classifiers.txt", "4 0 Dogs Dogs & <cats>\n"));
  ASSERT_TRUE(test::writeFile(dir / "db/Compiled_Clusters.txt", "1 1 Colours By colour\n2 1 Shapes By shape\n"));
  ASSERT_TRUE(test::writeFile(dir / "../docs/over/Dogs_over.jpg", "jpg"));
  linkR = 0;
  requestParams.T = 0;
  std::string shown = page([&] { showClassifierModels(env, std::cout); });
  EXPECT_NE(shown.find("<table class=\"models\" cellpadding=\"4\" cellspacing=\"4\"></th><th>Overview</th><th>Source"
                       "</th><th>Description</th><tr>\n<td align=\"center\"><A HREF=\"/cgi/Skelda06.exe&LIST=7&HIS=3"
                       "&OP=9&LE=4&R=0&T=0&LS=0\"><img src=\"/docs/over/Dogs_over.jpg\" width=\"320\" height=\"240\" "
                       "title=\"Dogs &amp; &lt;cats&gt;\"></a></td><td align=\"center\"><A HREF=\"/cgi/Skelda06.exe"
                       "&LIST=7&HIS=3&OP=9&LE=4&R=0&T=0&LS=0\">Dogs</a></td><td align=\"center\">Dogs &amp; &lt;cats"
                       "&gt;</td><tr>\n</table>\n"),
            std::string::npos)
      << shown;

  // Pairs of LS and expected rows. Both cluster descriptions start with "By ", which is what gets
  // counted. A kind without facets still prints the table's heading.
  const std::pair<int, int> kinds[] = {{1, 2}, {11, 0}};
  for (const auto& [kind, rows] : kinds) {
    WebEnv fresh;
    fresh.setPaths("/docs/", "/cgi/");
    requestParams.LS = kind;
    shown = page([&] { showClassifierModels(fresh, std::cout); });
    EXPECT_EQ(count(shown, "<td align=\"center\">By "), rows) << kind;
    EXPECT_NE(shown.find("<th>Description</th><tr>"), std::string::npos);
  }
  std::filesystem::remove_all(dir / "../docs");
}

// A facet without an overview picture (none made, or an empty file) keeps
// its overview cell, empty, instead of a broken picture; its name still
// links to its page. The pictures are looked for in the documents folder
// their addresses lead to.
TEST_F(ClassifierModels, FacetsWithoutAnOverviewPictureKeepAnEmptyCell) {
  ASSERT_TRUE(test::writeFile(dir / "db/Compiled_Clusters.txt", "1 1 Colours By colour\n2 1 Shapes By shape\n"));
  struct Case {
    const char* what;
    // Goes into docsPrefixT and stands between "/docs/" and "over/" in the picture's address. In
    // the last case Colours has a picture only in the plain folder, so with the prefix
    // "topics/docs/" just Shapes shows one.
    std::string docsPrefix;
    std::vector<std::pair<std::string, std::string>> pictures;  // below the documents folder
    std::vector<std::string> shown;                             // the facets with a picture
  } cases[] = {
      {"both pictures", "", {{"over/Colours_over.jpg", "jpg"}, {"over/Shapes_over.jpg", "jpg"}}, {"Colours", "Shapes"}},
      {"one missing", "", {{"over/Colours_over.jpg", "jpg"}}, {"Colours"}},
      {"one empty", "", {{"over/Colours_over.jpg", ""}, {"over/Shapes_over.jpg", "jpg"}}, {"Shapes"}},
      {"a picture of the other documents folder", "topics/docs/",
       {{"over/Colours_over.jpg", "jpg"}, {"topics/docs/over/Shapes_over.jpg", "jpg"}}, {"Shapes"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the previous case's pictures. Otherwise Shapes_over.jpg from the first case would
    // still be there for "one missing". On the first pass there may be nothing to remove, which is
    // no error.
    std::filesystem::remove_all(dir / "../docs");
    for (const auto& [name, bytes] : c.pictures) ASSERT_TRUE(test::writeFile(dir / ("../docs/" + name), bytes));
    WebEnv fresh;
    fresh.setPaths("/docs/", "/cgi/");
    requestParams.LS = 1;
    docsPrefixT = c.docsPrefix;
    const std::string shown = page([&] { showClassifierModels(fresh, std::cout); });
    // The prefix is global, so it is reset right after the page is made, before any check, and
    // does not carry over into other tests.
    docsPrefixT.clear();
    EXPECT_EQ(count(shown, "<img src="), static_cast<int>(c.shown.size())) << shown;
    for (const std::string& facet : c.shown) {
      EXPECT_NE(shown.find("<img src=\"/docs/" + c.docsPrefix + "over/" + facet + "_over.jpg\""), std::string::npos)
          << shown;
    }
    // Every row keeps its three cells, and its name its link.
    EXPECT_EQ(count(shown, "<td align=\"center\"></td><td align=\"center\"><A HREF="),
              2 - static_cast<int>(c.shown.size()))
        << shown;
    // A picture's link closes after an img tag, not after the facet's name, so only the name cells
    // count here, one for each of the two facets.
    EXPECT_EQ(count(shown, "\">Colours</a></td>") + count(shown, "\">Shapes</a></td>"), 2) << shown;
  }
  std::filesystem::remove_all(dir / "../docs");
}

TEST_F(ClassifierModels, TaxonomyRowsLinkTheirClassifierAndSortByColumn) {
  // In name order, so that the file order keeps ids and positions equal.
  taxonomy({{0, "Concepts/Scenes/Beach", "10"}, {1, "Concepts/Scenes/Indoor Scene", "30"},
            {2, "Concepts/Things/Car", "60"}});
  // The folder is the first letter of the classifier's name, and the blank in the name becomes an
  // underscore.
  ASSERT_TRUE(test::writeFile(dir / "../docs/over/Classifiers/I/Classifiers@Indoor_Scene.jpg", "jpg"));
  // 0 keeps the file order, so no preview column is expected. The counts add up to 100, which
  // makes each share equal its count: 30 of 100 is 30%.
  requestParams.SORT_TAXONOMY_COLUMN = 0;
  std::string shown = taxonomyPage();
  EXPECT_NE(shown.find("<th></th><th align=\"center\"><a href=\"/cgi/Skelda06.exe&LIST=7&HIS=3&OP=3&LE=0&LS=0"
                       "&TAGSPACE=4&SORT_TAXONOMY_COLUMN=1\">NAME</a></th>\n"),
            std::string::npos)
      << shown;
  EXPECT_EQ(shown.find("PREVIEW"), std::string::npos);
  EXPECT_NE(shown.find("<td align=\"center\"><a href=\"/cgi/Skelda06.exe&LIST=7&HIS=3&OP=8&TEXT=Classifiers%40"
                       "Indoor_Scene\" title=\"Indoor Scene\">Indoor Scene</a></td><td align=\"center\">30</td>"
                       "<td align=\"center\">30%</td><td><a href=\"/cgi/Skelda06.exe&LIST=7&HIS=3&OP=8&TEXT="
                       "Classifiers%40Indoor_Scene\" title=\"Indoor Scene\">Scenes/Indoor Scene</a></td><tr>"),
            std::string::npos)
      << shown;
  EXPECT_EQ(rowNames(shown), (std::vector<std::string>{"Beach", "Indoor Scene", "Car"}));
  EXPECT_NE(shown.find("<td align=\"center\">10%</td>"), std::string::npos);
  EXPECT_NE(shown.find("<td align=\"center\">60%</td>"), std::string::npos);

  // Column 2 sorts by count, largest first, and -2 smallest first; 1 sorts by short name from Z to
  // A, and -1 from A to Z. The COUNT heading links to -2 only when the page is already sorted by
  // 2, and otherwise to 2. Order -2 gives 10, 30, 60, which is the file order again, so it brings
  // no previews.
  struct Case {
    int sort;
    std::vector<std::string> rows;
    const char* countLink;
    bool preview;  // some row moved
  };
  const Case cases[] = {
      {2, {"Car", "Indoor Scene", "Beach"}, "&SORT_TAXONOMY_COLUMN=-2\">COUNT", true},
      {-2, {"Beach", "Indoor Scene", "Car"}, "&SORT_TAXONOMY_COLUMN=2\">COUNT", false},
      {-1, {"Beach", "Car", "Indoor Scene"}, "&SORT_TAXONOMY_COLUMN=2\">COUNT", true},
      {1, {"Indoor Scene", "Car", "Beach"}, "&SORT_TAXONOMY_COLUMN=2\">COUNT", true},
  };
  for (const Case& c : cases) {
    requestParams.SORT_TAXONOMY_COLUMN = c.sort;
    shown = taxonomyPage();
    EXPECT_EQ(rowNames(shown), c.rows) << c.sort;
    EXPECT_NE(shown.find(c.countLink), std::string::npos) << c.sort;
    EXPECT_NE(shown.find("&SORT_TAXONOMY_COLUMN=3\">%</a></th>"), std::string::npos) << c.sort;
    // Rows that moved bring previews of the classifiers' overview pictures.
    EXPECT_EQ(shown.find("\">PREVIEW</a></th>") != std::string::npos, c.preview) << c.sort;
    // The number in img1 is the node's id, not its row: Indoor Scene keeps it wherever sorting
    // puts the row.
    EXPECT_EQ(shown.find("<img class=\"icon\" id=\"img1\" src=\"/docs/over/Classifiers/I/Classifiers@Indoor_Scene.jpg"
                         "\" border=\"1\" height=\"120\">") != std::string::npos,
              c.preview)
        << shown;
  }
  std::filesystem::remove_all(dir / "../docs");
}

// With sort column 5 the preview is the icon of the item whose id the node carries, 1234 in folder
// 1200, instead of a classifier's overview picture.
TEST_F(ClassifierModels, PreviewsOfItemIconsAndShares) {
  taxonomy({{1234, "A/Whole", "3"}, {5, "A/None", "0"}});
  requestParams.SORT_TAXONOMY_COLUMN = 5;
  std::string shown = taxonomyPage();
  EXPECT_NE(shown.find("src=\"/docs/icons/1200/1234.jpg\" border=\"1\" width=\"120\" height=\"120\">"),
            std::string::npos)
      << shown;
  EXPECT_NE(shown.find("<td align=\"center\">100%</td>"), std::string::npos);
  EXPECT_NE(shown.find("<td align=\"center\">0%</td>"), std::string::npos);

  // Value, total and expected text. 2 of 3 is 66.7 and rounds to 67, and 199 of 200 is 99.5 and
  // rounds to 100, while 1 of 200 keeps its decimal as 0.5. A total of 0 gives "0", whatever the
  // value.
  const std::tuple<double, int64_t, const char*> shares[] = {
      {2, 3, "67"}, {30, 100, "30"}, {3, 3, "100"}, {0, 0, "0"}, {5, 0, "0"}, {1, 200, "0.5"}, {199, 200, "100"}};
  for (const auto& [value, total, expected] : shares) EXPECT_EQ(shareText(value, total), expected) << value;
}

// A parent category that no classifier names has no overview picture: its
// row keeps an empty preview cell, as does a row without a best item, and
// no picture is asked for that the catalog does not have.
TEST_F(ClassifierModels, RowsWithoutAPictureKeepAnEmptyPreviewCell) {
  // Sorting by name from Z to A leaves these rows as written, yet previews are expected: the ids
  // 3, 4 and -1 differ from the row positions 0, 1 and 2. The -1 marks a row without a best item.
  taxonomy({{3, "Objects/Things", "2"}, {4, "Objects/Things/Cup", "1"}, {-1, "Objects/Things/Car", "1"}});
  ASSERT_TRUE(test::writeFile(dir / "../docs/over/Classifiers/C/Classifiers@Cup.jpg", "jpg"));
  requestParams.SORT_TAXONOMY_COLUMN = 1;
  const std::string shown = taxonomyPage();
  // Stops the test if there is no preview column, because the checks for absent pictures below
  // would then pass without proving anything.
  ASSERT_NE(shown.find("\">PREVIEW</a></th>"), std::string::npos) << shown;
  EXPECT_NE(shown.find("<img class=\"icon\" id=\"img4\" src=\"/docs/over/Classifiers/C/Classifiers@Cup.jpg\""),
            std::string::npos)
      << shown;
  EXPECT_EQ(shown.find("Classifiers@Things.jpg"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("Classifiers@Car.jpg"), std::string::npos) << shown;
  // Every row has its five cells: the empty preview cells of Things and Car.
  EXPECT_EQ(count(shown, "<td align=\"center\"></td><td align=\"center\"><a href="), 2) << shown;
  EXPECT_EQ(count(shown, "<td><a href="), 3);
  std::filesystem::remove_all(dir / "../docs");
}

// The same name needs a different escape in each place: the apostrophe is %27 in the link's
// address but &#39; in the title and the cell text.
TEST_F(ClassifierModels, NodeNamesCannotCarryScript) {
  taxonomy({{0, "A/it's <script>", "1"}, {1, "A/x');alert(1);('", "1"}});
  const std::string shown = taxonomyPage();
  EXPECT_EQ(shown.find("<script>"), std::string::npos);
  EXPECT_EQ(shown.find("alert(1);('"), std::string::npos);
  EXPECT_NE(shown.find("&TEXT=Classifiers%40it%27s_%3Cscript%3E\" title=\"it&#39;s &lt;script&gt;\">it&#39;s &lt;script&gt;</a>"),
            std::string::npos)
      << shown;
}

// The missing file has to be tried first, as taxonomy({}) then creates an empty one for the rest
// of the test.
TEST_F(ClassifierModels, AnEmptyTaxonomyFallsBackToTheLabelPageAndAMissingOneShowsNothing) {
  const std::string none = taxonomyPage();
  EXPECT_EQ(none.find("<table"), std::string::npos);
  taxonomy({});
  ASSERT_TRUE(test::writeFile(dir / "db/Compiled_Classifiers.txt", "0 0 Classifiers All\n"));
  LabelTable summary;
  summary.catTuple(LabelTuple(0, "Classifiers@Dogs", 4.0f));
  ASSERT_EQ(summary.saveText((dir / "db/labels/Classifiers_summ.tdb").c_str()), 1);
  const std::string shown = taxonomyPage();
  // taxonomyPage() set this to 4, so a 0 here shows that the page function itself switched over to
  // the label page.
  EXPECT_EQ(requestParams.TAGSPACE, 0);
  EXPECT_NE(shown.find("&OP=8&TEXT=Classifiers%40Dogs\""), std::string::npos) << shown;
}

}  // namespace
}  // namespace orlix

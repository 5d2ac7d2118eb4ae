/*
 * Checks the HTML of a taxonomy tree and of the picture pages behind its nodes. tree() sends one
 * action, level and root to showTaxonomyTree, which reads the relations written by SetUp;
 * results() asks showTaxonomyResults for one page of a node's pictures. The tree is loaded in
 * steps: each answer holds one level, and its links carry the action, root and level of the next
 * request. Expected link texts go through jsAttr, because they sit in script strings inside
 * attributes.
 */
#include "search/engine/taxonomy_page.h"

#include <gtest/gtest.h>

#include <climits>
#include <iostream>
#include <sstream>

#include "page_catalog.h"
#include "search/front/page_links.h"

namespace orlix {
namespace {

// A taxonomy under "Top": Animals (Dogs, Cats), Plants, a node whose text
// holds a quote and markup, and a classifier node below Dogs; Cats and the
// classifier are related to nodes elsewhere.
constexpr const char* kRelations =
    "_QORCBR2001_ RelationTable\n1 9\n"
    "1 Top# Top/Animals# parent#\n"
    "2 Top/Animals# Top/Animals/Dogs# parent#\n"
    "3 Top/Animals# Top/Animals/Cats# parent#\n"
    "4 Top# Top/Plants# parent#\n"
    "5 Top/Animals/Dogs# Classifiers@Dogs# parent#\n"
    "6 Top/Animals/Cats# Top/Plants/Catnip# related#\n"
    "7 Top# Top/It's <b>bold</b># parent#\n"
    "8 Classifiers@Dogs# Classifiers@Wolves# related#\n"
    "9 Top/It's <b>bold</b># Top/It's <b>bold</b>/x'<i># parent#\n";

class TaxonomyPage : public test::PageCatalog {
 protected:
  void SetUp() override {
    PageCatalog::SetUp();
    ASSERT_TRUE(test::writeFile(dir.file("db/relations.tdb"), kRelations));
    requestParams.OP = 54;
    d.setCgiPath("/cgi/");
    d.setProgramName("Skelda06.exe");
    copyBounded(d.relationTable, sizeof d.relationTable, "relations.tdb");
    copyBounded(d.iconsTable, sizeof d.iconsTable, "icon.bdb");
    // The links in the page carry these arguments without the leading question mark.
    d.setLinkArgs("?SessID=5&LIST=2&HIS=0&OP=54");
  }
  // Actions 0 and 7 give the frame with the top level, 2 the children of root, 3 its related nodes
  // and 4 related pictures. The return value is the action itself, even when nothing is written.
  std::string tree(int action, int64_t level, const std::string& root) {
    std::ostringstream out;
    std::string topName;
    TaxonomyRequest request;
    request.action = action;
    request.level = level;
    request.root = root;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(showTaxonomyTree(out, d, request, topName), action);
    ::testing::internal::GetCapturedStderr();
    return out.str();
  }
  WebDefaults d;
};

TEST_F(TaxonomyPage, WholeTreeHoldsTheTopLevelWithHiddenEmptyContainers) {
  const std::string html = tree(7, 0, "");
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. An
  // element id is the node's path below Top followed by its level, here "Animals" and 0.
  EXPECT_EQ(html.rfind("<div>\n\t\t<div id=\"taxonomyTree\">\n<div id=\"Animals0\">\n", 0), 0u) << html;
  // One click does two things: it requests the children at level 1 into the container subAnimals0,
  // then opens or closes the row. The container starts out empty and hidden.
  EXPECT_NE(html.find("<span id=\"Animals0icon\" class=\"expandTree\" onclick=\"xmlHttpPost('/cgi/Skelda06.exe', '" +
                      jsAttr("SessID=5&LIST=2&HIS=0&OP=54&action=2&root=%2FAnimals&level=1") +
                      "', 'subAnimals0'); expandCollapseTree('Animals0');\">&nbsp;</span>\n"),
            std::string::npos)
      << html;
  // Plants has no child by a "parent" relation; Catnip occurs only as a related node, so there is
  // nothing to expand.
  EXPECT_NE(html.find("<div id=\"Plants0\">\n<span class=\"noTree\">&nbsp;</span>\n"), std::string::npos);
  EXPECT_NE(html.find("<div id=\"subAnimals0\" style=\"display: none;\">\n</div>\n"), std::string::npos);
  EXPECT_EQ(html.find("Dogs"), std::string::npos);  // one level a request
  EXPECT_NE(html.find("\t\t</div>\n\t\t<div id=\"images\">\n\t\t</div>\n</div>\n"), std::string::npos);
}

TEST_F(TaxonomyPage, ExpandingANodeAnswersItsChildrenOneLevelDown) {
  const std::string html = tree(2, 1, "/Animals");
  // Cats comes first although the table lists Dogs before it, so the answer does not follow the
  // table order. The four spaces are the indent of level 1.
  EXPECT_EQ(html.rfind("<div id=\"Animals/Cats1\">\n&nbsp;&nbsp;&nbsp;&nbsp;<span id=\"Animals/Cats1icon\"", 0), 0u)
      << html;
  // Cats has a related taxonomy: a hidden "rel" row whose icon loads it.
  EXPECT_NE(html.find("<div id=\"relAnimals/Cats1\" style=\"display: none;\">"), std::string::npos);
  EXPECT_NE(html.find(jsAttr("action=3&root=%2FAnimals%2FCats&level=2") + "', '" + jsAttr("subrelAnimals/Cats1") + "')"),
            std::string::npos)
      << html;
  EXPECT_NE(html.find(">Animals/Dogs</a>"), std::string::npos);
  EXPECT_NE(html.find(jsAttr("action=1&root=%2FAnimals%2FDogs&page=1") + "', 'images');\">Animals/Dogs</a>"),
            std::string::npos);
  // The classifier node below Dogs: its whole text is its root, its label the text after "@".
  const std::string dogs = tree(2, 2, "/Animals/Dogs");
  EXPECT_NE(dogs.find("<div id=\"Classifiers@Dogs2\">"), std::string::npos) << dogs;
  EXPECT_NE(dogs.find(jsAttr("root=Classifiers%40Dogs&page=1") + "', 'images');\">Dogs</a>"), std::string::npos);
  // Wolves is tied to this node by a "related" relation, so action 3 finds it where action 2 would
  // not.
  const std::string related = tree(3, 3, "Classifiers@Dogs");
  EXPECT_NE(related.find(">Wolves</a>"), std::string::npos) << related;
}

TEST_F(TaxonomyPage, EmptyAnswers) {
  // In turn: a negative level, no root, a node without related nodes, a node without children, and
  // an action that draws no tree.
  EXPECT_EQ(tree(2, -1, "/Animals"), "");
  EXPECT_EQ(tree(2, 0, ""), "");
  EXPECT_EQ(tree(3, 1, "/Plants"), "");
  EXPECT_EQ(tree(2, 1, "/Plants"), "");
  EXPECT_EQ(tree(1, 0, "/Animals"), "");
  // This replaces the relations for the rest of the test, so it has to follow the checks that need
  // them. The frame is still written without a readable table.
  ASSERT_TRUE(test::writeFile(dir.file("db/relations.tdb"), "not a table"));
  EXPECT_EQ(tree(2, 1, "/Animals"), "");
  EXPECT_EQ(tree(0, 0, ""), "<div>\n\t\t<div id=\"taxonomyTree\">\n\t\t</div>\n\t\t<div id=\"images\">\n\t\t</div>\n</div>\n");
}

TEST_F(TaxonomyPage, DeepLevelsAndEmptyLinkArguments) {
  d.setLinkArgs("");
  const std::string html = tree(2, kMaxTaxonomyLevel, "/Animals");
  // With no arguments to carry on, the query starts at "action=2", without an ampersand before it.
  EXPECT_NE(html.find("xmlHttpPost('/cgi/Skelda06.exe', '" + jsAttr("action=2")), std::string::npos) << html.substr(0, 300);
  // Rows are indented more at deeper levels, so the size is bounded at the deepest level allowed.
  EXPECT_LT(html.size(), 64u * 1024u);
}

TEST_F(TaxonomyPage, NodeTextsWithQuotesAndMarkupStayText) {
  const std::string top = tree(0, 0, "");
  const std::string sub = tree(2, 1, "/It's <b>bold</b>");
  for (const std::string& html : {top, sub}) {
    SCOPED_TRACE(html);
    // The raw node text must not turn up anywhere, neither as a label nor inside a link.
    EXPECT_EQ(html.find("<b>"), std::string::npos);
    EXPECT_EQ(html.find("<i>"), std::string::npos);
    EXPECT_EQ(html.find("It's"), std::string::npos);
  }
  // The same text is escaped in two ways: as HTML where it is shown, and through jsAttr where it
  // is a script argument.
  EXPECT_NE(top.find(">It&#39;s &lt;b&gt;bold&lt;/b&gt;</a>"), std::string::npos) << top;
  EXPECT_NE(top.find("expandCollapseTree('" + jsAttr("It's <b>bold</b>0") + "')"), std::string::npos) << top;
  EXPECT_NE(sub.find("x&#39;&lt;i&gt;</a>"), std::string::npos) << sub;
}

TEST(TaxonomyRoot, DotDotComponentsAreRefused) {
  // Only a component that is exactly ".." is refused, with the backslash counting as a separator
  // too. Two dots within a name, or three dots, are fine.
  for (const char* bad : {"..", "../db/icon", "a/../../b", "Classifiers@x/..", "..\\vars.txt", "/a/../etc"}) {
    EXPECT_FALSE(isSafeTaxonomyRoot(bad)) << bad;
  }
  for (const char* good : {"", "Classifiers@Dogs", "/Animals/Dogs", "a..b", "...", "x/.../y"}) {
    EXPECT_TRUE(isSafeTaxonomyRoot(good)) << good;
  }
}

class TaxonomyResults : public TaxonomyPage {
 protected:
  void SetUp() override {
    TaxonomyPage::SetUp();
    ASSERT_TRUE(test::writeIconTable(dir.file("db/icon.bdb"), 200));
    std::filesystem::create_directories(dir.file("db/labels/Classifiers/D"));
    // The list sits under the facet, then the first letter of the label, then the full name. Its
    // 150 entries make three pages of 50.
    ASSERT_GT(test::distList(150).saveBinary(dir.file("db/labels/Classifiers/D/Classifiers@Dogs.bdb").c_str(), "wb", 0), 0);
    env.defaults = d;
    copyBounded(env.defaults.dbDir, sizeof env.defaults.dbDir, "db/");
    env.defaults.setDocsPath("/docs/");
  }
  std::string results(const std::string& root, int64_t page) {
    // The parameter hides the inherited page(), hence the "this".
    return this->page([&] { showTaxonomyResults(env, root, page); });
  }
};

TEST_F(TaxonomyResults, ThirdPageOfANodesListFromIndex100) {
  requestParams.H = 50;
  const std::string html = results("Classifiers@Dogs", 3);
  EXPECT_EQ(requestParams.TEXT, "Dogs");
  // Page 3 starts at (3 - 1) * 50 = 100, so the last page runs from 100 to 149.
  EXPECT_EQ(requestParams.S, 100);
  EXPECT_NE(html.find("/100.jpg"), std::string::npos) << html.substr(0, 2000);
  EXPECT_NE(html.find("/149.jpg"), std::string::npos);
  EXPECT_EQ(html.find("/99.jpg\""), std::string::npos);
  EXPECT_EQ(html.find("<form"), std::string::npos);
}

// A parent node without a list of its own shows the pictures of the nodes
// below it (Animals: Dogs' classifier two levels down), the largest score
// first; a node with none below it says so under its own name.
TEST_F(TaxonomyResults, ParentNodeShowsThePicturesOfTheNodesBelowIt) {
  requestParams.H = 50;
  // A stale text shows that the node's name replaces it.
  requestParams.TEXT = "before";
  std::string html = results("/Animals", 1);
  EXPECT_EQ(requestParams.TEXT, "Animals");
  // The first page holds 149 to 100, where the node's own list above has these on its third page.
  EXPECT_NE(html.find("/149.jpg\""), std::string::npos) << html.substr(0, 2000);
  EXPECT_NE(html.find("/100.jpg\""), std::string::npos);
  EXPECT_EQ(html.find("/99.jpg\""), std::string::npos);
  EXPECT_EQ(html.find("No images in category"), std::string::npos);
  html = results("/Plants", 1);
  EXPECT_NE(html.find("No images in category Plants"), std::string::npos) << html.substr(0, 2000);
}

TEST_F(TaxonomyResults, MissingListsTraversalAndHugePagesGiveTheEmptyFragment) {
  requestParams.H = 50;
  requestParams.TEXT = "before";
  // A node without a list or nodes below it is named, not the query before.
  EXPECT_NE(results("Classifiers@Cats", 1).find("No images in category Cats"), std::string::npos);
  // The root contains a ".." component, so no pictures come back even though Classifiers@Dogs has
  // a list.
  EXPECT_NE(results("Classifiers@D/../D/Classifiers@Dogs", 1).find("No images in category"), std::string::npos);
  // A category with pictures: a page past them says so, not that it has none.
  for (int64_t page : {int64_t{4}, INT64_MAX / 2}) {
    const std::string html = results("Classifiers@Dogs", page);
    EXPECT_NE(html.find("Page " + std::to_string(page) + " is past the end of category Dogs (150 images)"),
              std::string::npos)
        << html;
    EXPECT_EQ(html.find("No images in category"), std::string::npos) << html;
  }
  requestParams.H = 0;
  EXPECT_NE(results("Classifiers@Dogs", 2).find("No images in category"), std::string::npos);
}

}  // namespace
}  // namespace orlix

namespace orlix {
namespace {

TEST_F(TaxonomyResults, RelatedPicturesShowTheFirstFourMatchingFilesInIdOrder) {
  LabelTable files(6);
  // The first five rows match Wolves, whatever the letter case. The first four of them in table
  // order are 9, 3, 7 and 1, shown as 1, 3, 7, 9. Item 5 is the fifth match and is left out
  // although its id is below 7; item 2 has another label.
  const int ids[] = {9, 3, 7, 1, 5, 2};
  for (int i = 0; i < 6; ++i) {
    files.setEntry(i, ids[i], i < 5 ? "classifiers@wolves/pic.jpg" : "Other/pic.jpg", 1.0f);
  }
  ASSERT_GT(files.saveBinary(dir.file("db/files_2.bdb").c_str(), "wb", 0), 0);
  const std::string html = tree(4, 0, "Classifiers@Dogs");
  EXPECT_NE(html.find("<h3>Taxonomies related to "), std::string::npos) << html;
  EXPECT_NE(html.find("<fieldset>\n<legend><a href=\"javascript:;\""), std::string::npos);
  const size_t i1 = html.find("icons/0/1.jpg"), i3 = html.find("icons/0/3.jpg"), i7 = html.find("icons/0/7.jpg"),
               i9 = html.find("icons/0/9.jpg");
  // npos is the largest value of its type, so once item 9 is found, the rising order below proves
  // that the others were found too.
  ASSERT_NE(i9, std::string::npos);
  EXPECT_LT(i1, i3);
  EXPECT_LT(i3, i7);
  EXPECT_LT(i7, i9);
  EXPECT_EQ(html.find("icons/0/5.jpg"), std::string::npos);
  EXPECT_EQ(html.find("icons/0/2.jpg"), std::string::npos);
  EXPECT_EQ(tree(4, 0, ""), "");
}

}  // namespace
}  // namespace orlix

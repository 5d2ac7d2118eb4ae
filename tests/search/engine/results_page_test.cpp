/*
 * Checks the HTML of search result pages, from icon records on disk to the finished markup. A
 * typical test writes an icon table to db/icon.bdb, builds a list of ids with distances and runs
 * readResultIcons inside page(), which returns the output as a string to search. Display settings
 * and request values are shared state, so they are set before rendering and changed between two
 * renderings in one test. The tests of cellScore and printIconTable call those functions directly.
 */
#include "search/engine/results_page.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "search/engine/page_catalog.h"
#include "search/front/icon_records.h"

namespace orlix {
namespace {

using test::distList;
using test::writeIconTable;

class ResultsPage : public test::PageCatalog {
 protected:
  // The base fixture goes first, so these settings hold whatever values it left behind.
  void SetUp() override {
    PageCatalog::SetUp();
    withoutSuggestions();
    displaySettings.DO_QUERY_COMPLETION = 0;
    displaySettings.TAGGING = 0;
  }
};

TEST_F(ResultsPage, FirstPageOfALongListAndItsConsoleLine) {
  ASSERT_TRUE(writeIconTable("db/icon.bdb", 120));
  DistTable list = distList(120);
  // The last argument is the total; with -1 it comes from the list's own length, here 120.
  const std::string html = page([&] { readResultIcons(catalogT, env, list, 0, -1); });
  EXPECT_EQ(count(html, "<div class=\"resultItem"), 50);
  EXPECT_NE(html.find("id=\"td0\""), std::string::npos);
  EXPECT_NE(html.find("id=\"td49\""), std::string::npos);
  EXPECT_EQ(html.find("id=\"td50\""), std::string::npos);
  EXPECT_NE(html.find("Displaying results 1 through 50 of 120"), std::string::npos);
  EXPECT_NE(html.find("Results&nbsp;1&nbsp;to&nbsp;50&nbsp;of&nbsp;120"), std::string::npos);
  // Rendering cuts the caller's list down to the page shown, from 120 entries to 50.
  EXPECT_EQ(list.length(), 50);
  // No template placeholder in the form {NAME} may be left unfilled.
  EXPECT_FALSE(std::regex_search(html, std::regex("\\{[A-Z_]+\\}")));
  // Five cells a row for COLS 4: a clearing line before cells 0, 5, 10, ...
  EXPECT_EQ(count(html, "<div class=\"clearing\">&nbsp;</div>\n\n<div class=\"resultItem"), 10);
}

TEST_F(ResultsPage, AStoredListShownFromAHundredAndTheRememberedStart) {
  ASSERT_TRUE(writeIconTable("db/icon.bdb", 120));
  // The list holds only this page's 20 entries, so the total of 120 has to be passed in: start 100
  // gives results 101 through 120.
  DistTable list = distList(20, 100);
  const std::string html = page([&] { readResultIcons(catalogT, env, list, 100, 120); });
  EXPECT_EQ(count(html, "<div class=\"resultItem"), 20);
  EXPECT_NE(html.find("Displaying results 101 through 120 of 120"), std::string::npos);
  EXPECT_EQ(requestParams.S, 100);
}

TEST_F(ResultsPage, SecondPageReadsResults51To100Of120) {
  ASSERT_TRUE(writeIconTable("db/icon.bdb", 120));
  displaySettings.DOREZIV = 1;
  requestParams.OP = 4;
  DistTable list = distList(50, 50);
  const std::string html = page([&] { readResultIcons(catalogT, env, list, 50, 120); });
  std::smatch m;
  ASSERT_TRUE(std::regex_search(html, m, std::regex("Results&nbsp;[^<]*")));
  EXPECT_EQ(std::regex_replace(m.str(), std::regex("&nbsp;"), " "), "Results 51 to 100 of 120");
  EXPECT_NE(html.find("<div id=\"searchColumn\">"), std::string::npos);
}

TEST_F(ResultsPage, NoHitsPerPageOrAnEmptyListGiveTheNoMatchPage) {
  ASSERT_TRUE(writeIconTable("db/icon.bdb", 10));
  // Each pass has one cause only: ten entries with H at 0, then an empty list with H at 50.
  for (int h : {0, 50}) {
    requestParams.H = h;
    DistTable list = h == 0 ? distList(10) : DistTable();
    PageBuffer::instance()->loadHtmlTemplate("header.html");
    const std::string html = page([&] { readResultIcons(catalogT, env, list, 0, -1); });
    EXPECT_NE(html.find("No matches!  Please try something else."), std::string::npos) << h;
    EXPECT_EQ(count(html, "name=\"searchform\""), 1);
    EXPECT_NE(html.find("<html>"), std::string::npos);
  }
}

TEST_F(ResultsPage, MissingOrEmptyIconTableGivesOneClearNoMatchPage) {
  // The missing table has to come first, because the file written in the second pass would stay in
  // place.
  for (bool empty : {false, true}) {
    if (empty) {
      ASSERT_TRUE(writeIconTable("db/icon.bdb", 0));
    }
    PageBuffer::instance()->loadHtmlTemplate("header.html");
    DistTable list = distList(5);
    const std::string html = page([&] { readResultIcons(catalogT, env, list, 0, -1); });
    EXPECT_NE(html.find("<html>"), std::string::npos) << empty;
    EXPECT_NE(html.find("No matches!"), std::string::npos);
    EXPECT_EQ(count(html, "name=\"searchform\""), 1);
    EXPECT_NE(html.find("WARNING: Could not retrieve some tuples (got 0 out of 5)"), std::string::npos);
  }
}

TEST_F(ResultsPage, IdsWithoutTheirRecordAreLeftOutAndScoresDropped) {
  ASSERT_TRUE(writeIconTable("db/icon.bdb", 10));
  displaySettings.SHOW_IDSCORE = 1;
  // Only id 2 has a record among the ten; 5000 and -7 have none.
  DistTable list(3);
  list.setEntry(0, 2, 0.25f);
  list.setEntry(1, 5000, 0.5f);
  list.setEntry(2, -7, 0.75f);
  const std::string html = page([&] { readResultIcons(catalogT, env, list, 0, -1); });
  EXPECT_EQ(count(html, "<div class=\"resultItem"), 1);
  // With records missing, the page shows -1 instead of the stored 0.25, the same value cellScore
  // gives a table without scores.
  EXPECT_NE(html.find("<b>[-1]</b>"), std::string::npos);
  EXPECT_NE(html.find("got 1 out of 3"), std::string::npos);
}

TEST_F(ResultsPage, LabelTableScoresShowAsDistancesOnTheResultsPageAndAsIsInTheIconTable) {
  LabelTable labels(1);
  labels.setEntry(0, 3, "a@b", 0.8f);
  // The label score is turned into a distance, 1 - 0.8 = 0.2, unless the last argument asks for it
  // as stored.
  EXPECT_NEAR(cellScore(labels, 0, false), 0.2f, 1e-6);
  EXPECT_NEAR(cellScore(labels, 0, true), 0.8f, 1e-6);
  IdTable ids(1, 1, 1);
  EXPECT_EQ(cellScore(ids, 0, false), -1.0f);
}

TEST_F(ResultsPage, IconTableWithNoHitsPerPageWritesAnEmptyTable) {
  ASSERT_TRUE(writeIconTable("db/icon.bdb", 10));
  IconTable records;
  ASSERT_EQ(readIconRecords("db/icon.bdb", distList(3), records), 3);
  requestParams.H = 0;
  const std::string html = page([&] { printIconTable(records, distList(3), env, "A red car"); });
  EXPECT_NE(html.find("<left><font size=\"+1\">A red car.</font></left><br>"), std::string::npos);
  EXPECT_NE(html.find("<table id=\"icontable\" cellspacing=\"7\">\n</tr>\n</table>"), std::string::npos) << html;
  requestParams.H = 50;
  requestParams.COLS = 1;
  const std::string two = page([&] { printIconTable(records, distList(3), env, "x"); });
  // COLS 1 gives two cells a row, so three records fill one row and half of the next: one empty
  // cell and one row break.
  EXPECT_EQ(count(two, "<td></td>"), 1);
  EXPECT_EQ(count(two, "</tr>\n\n<tr>"), 1);
}

TEST_F(ResultsPage, ProbesInTheQueryTextStayInert) {
  ASSERT_TRUE(writeIconTable("db/icon.bdb", 10));
  displaySettings.SHOW_IDSCORE = 1;
  displaySettings.DOREZIV = 1;
  // Written unescaped, the leading quote and bracket would end an attribute value and its tag, and
  // the rest would become an element.
  requestParams.TEXT = "\"><img src=x onerror=alert(1)>";
  DistTable list = distList(10);
  const std::string html = page([&] { readResultIcons(catalogT, env, list, 0, -1); });
  EXPECT_EQ(html.find("<img src=x"), std::string::npos);
  EXPECT_EQ(html.find(requestParams.TEXT), std::string::npos);
}

}  // namespace
}  // namespace orlix

/*
 * Runs paginateResults() through a fixture that returns the bar as a string, and looks for pieces
 * of HTML in it. The bar depends on the start and count passed in, on the global displaySettings
 * and requestParams, and on the paths in env. DOREZIV selects the layout: 1 gives page buttons
 * with a select box of pages, 0 a table with two arrows. The page size is H, which is 50 unless a
 * test changes it.
 */
#include "search/front/pagination.h"

#include <gtest/gtest.h>

#include <climits>
#include <regex>
#include <sstream>
#include <string>

#include "search/front/catalog_globals.h"
#include "search/front/request_params.h"

namespace orlix {
namespace {

class Pagination : public ::testing::Test {
 protected:
  // The settings are global and outlive a test, so they are rebuilt before each one. Otherwise an
  // H of 1 or an ARROWS of 0 left by one test would change the bar of the next.
  void SetUp() override {
    resetProgramGlobals();
    displaySettings = DisplaySettings();
    requestParams = RequestParams();
    programName = "Skelda06.exe";
    env.setPaths("/docs/", "/cgi/");
  }
  // start is the zero-based offset of the first result shown and count the length of the whole
  // list, so a start of 50 reads as result 51.
  std::string bar(int64_t start, int64_t count) {
    std::ostringstream out;
    paginateResults(env, start, count, out);
    return out.str();
  }
  // The visible results line with the non-breaking spaces as blanks.
  static std::string resultsLine(const std::string& html) {
    // The match refers into html, which therefore has to outlive it. A bar without a results line
    // gives an empty string, which equals none of the expected lines.
    std::smatch m;
    if (!std::regex_search(html, m, std::regex("Results&nbsp;[^<]*"))) return "";
    return std::regex_replace(m.str(), std::regex("&nbsp;"), " ");
  }
  WebEnv env;
};

TEST_F(Pagination, ResultsLineAndPagesOfTheDivLayout) {
  // With 50 a page, a start of 100 in 120 results ends at 120 rather than 150 and is page 100 / 50
  // + 1 = 3. Exactly 100 results make two pages, not three. A page with a single result drops the
  // "to", as 121 of 121 shows, and a start of 30 still counts as page 1.
  displaySettings.DOREZIV = 1;
  struct Case {
    int64_t start, count;
    const char* line;
    const char* pageText;
  } cases[] = {
      {0, 120, "Results 1 to 50 of 120", "Page 1 of 3"},
      {50, 120, "Results 51 to 100 of 120", "Page 2 of 3"},
      {100, 120, "Results 101 to 120 of 120", "Page 3 of 3"},
      {0, 100, "Results 1 to 50 of 100", "Page 1 of 2"},
      {120, 121, "Results 121 of 121", "Page 3 of 3"},
      {30, 120, "Results 31 to 80 of 120", "Page 1 of 3"},
  };
  for (const Case& c : cases) {
    const std::string html = bar(c.start, c.count);
    EXPECT_EQ(resultsLine(html), c.line) << c.start << " of " << c.count;
    EXPECT_NE(html.find(c.pageText), std::string::npos) << html;
  }
}

TEST_F(Pagination, FirstPageHasInactivePreviousButtonsAndLinksToTheNextAndLast) {
  displaySettings.DOREZIV = 1;
  const std::string html = bar(0, 120);
  // The two positions agree when the first page_first.png in the bar is the one carrying the
  // inactive title.
  EXPECT_EQ(html.find("<img src=\"/docs/page_first.png\" title=\"No previous page\">"), html.find("<img src=\"/docs/page_first.png\""));
  EXPECT_NE(html.find("<img src=\"/docs/page_previous.png\" title=\"No previous page\">"), std::string::npos);
  // Links and option values carry result offsets, not page numbers: the next page is 0 + 50, and
  // the last of three pages starts at 100.
  EXPECT_NE(html.find("&amp;S=50&amp;OP=4\"><img src=\"/docs/page_next.png\" title=\"Next page\">"), std::string::npos);
  EXPECT_NE(html.find("&amp;S=100&amp;OP=4\"><img src=\"/docs/page_last.png\" title=\"Last page\">"), std::string::npos);
  EXPECT_NE(html.find("<option selected=\"selected\" value=\"0\">1</option>"), std::string::npos);
  EXPECT_NE(html.find("<option value=\"50\">2</option>"), std::string::npos);
  EXPECT_NE(html.find("<option value=\"100\">3</option>"), std::string::npos);
}

TEST_F(Pagination, LastPageHasInactiveNextButtons) {
  displaySettings.DOREZIV = 1;
  const std::string html = bar(100, 120);
  EXPECT_NE(html.find("<img src=\"/docs/page_next.png\" title=\"No next page\">"), std::string::npos);
  EXPECT_NE(html.find("<img src=\"/docs/page_last.png\" title=\"No next page\">"), std::string::npos);
  // One page back from 100 is 100 - 50 = 50.
  EXPECT_NE(html.find("&amp;S=50&amp;OP=4\"><img src=\"/docs/page_previous.png\""), std::string::npos);
}

TEST_F(Pagination, StartOffAPageBoundarySelectsNoOption) {
  displaySettings.DOREZIV = 1;
  // The options carry 0, 50 and 100, and a start of 30 equals none of them.
  EXPECT_EQ(bar(30, 120).find("selected="), std::string::npos);
}

// A page that starts off a boundary (results 31 to 80 with 50 a page) still
// leads back to the results before it: the previous page starts at 0.
TEST_F(Pagination, ResultsBeforeAStartOffAPageBoundaryStayOneStepBack) {
  struct Case {
    int doreziv;
    const char* previous;
  } cases[] = {
      {1, "&amp;S=0&amp;OP=4\"><img src=\"/docs/page_previous.png\" title=\"Previous page\">"},
      {0, "&amp;OP=4&amp;S=0&amp;R=0"},
  };
  // 30 - 50 would fall below zero, so the step back stops at 0. Both layouts have to do this, each
  // with its own form of link.
  for (const Case& c : cases) {
    displaySettings.DOREZIV = c.doreziv;
    const std::string html = bar(30, 120);
    EXPECT_NE(html.find(c.previous), std::string::npos) << html;
    EXPECT_EQ(html.find("No previous page"), std::string::npos) << html;
  }
  // The first-page button stays a link too, although a start of 30 is reported as page 1 of 3.
  displaySettings.DOREZIV = 1;
  EXPECT_NE(bar(30, 120).find("&amp;S=0&amp;OP=4\"><img src=\"/docs/page_first.png\" title=\"First page\">"),
            std::string::npos);
}

// A start has to lie between 0 and count - 1, which rules out 120 of 120, 0 of 0 and -1. A page
// size of zero or less cannot divide a list into pages and gives no bar either.
TEST_F(Pagination, NothingForNoArrowsAnEmptyListAStartAtTheEndOrABadPageSize) {
  EXPECT_EQ(bar(120, 120), "");
  EXPECT_EQ(bar(0, 0), "");
  EXPECT_EQ(bar(-1, 10), "");
  for (int h : {0, -5}) {
    requestParams.H = h;
    EXPECT_EQ(bar(0, 120), "") << h;
  }
  // H gets a valid size again, so that ARROWS is the only reason left for the empty bar.
  requestParams.H = 50;
  displaySettings.ARROWS = 0;
  EXPECT_EQ(bar(0, 120), "");
}

// The arrow's link repeats LIST and HIS so that the page it opens shows the same list. No session
// is open, so the parameters follow the program name directly. From 50, the arrows lead to 50 - 50
// = 0 and 50 + 50 = 100.
TEST_F(Pagination, TableLayoutHasTwoArrowsThatKeepTheListState) {
  displaySettings.DOREZIV = 0;
  requestParams.LIST = 77;
  requestParams.HIS = 5;
  const std::string html = bar(50, 120);
  EXPECT_EQ(resultsLine(html), "Results 51 to 100 of 120");
  EXPECT_NE(html.find("<a href=\"/cgi/Skelda06.exe&amp;LIST=77&amp;HIS=5&amp;OP=4&amp;S=0&amp;R=0&amp;T=0&amp;GRP=-1&amp;SEL=0&amp;TEXT=\">"
                      "<img src=\"/docs/left.png\" width=\"12\" height=\"20\" border=\"0\" title=\"Previous page\"></a>"),
            std::string::npos)
      << html;
  EXPECT_NE(html.find("S=100"), std::string::npos);
  EXPECT_EQ(html.find("page_first.png"), std::string::npos);
}

// With OP 54 and a taxonomy root, the buttons call a script function instead of linking. The query
// stands in a script string inside an attribute, hence \x26 for & and \x3D for =, and it ends in a
// page value where the other links carry S.
TEST_F(Pagination, TaxonomyButtonsPostThroughTheScript) {
  displaySettings.DOREZIV = 1;
  requestParams.OP = 54;
  env.defaults.setTaxonomyRoot("animals");
  const std::string html = bar(0, 120);
  EXPECT_NE(html.find("<a href=\"javascript:;\" onclick=\"xmlHttpPost('/cgi/Skelda06.exe', '"), std::string::npos);
  EXPECT_NE(html.find("\\x26OP\\x3D54\\x26action\\x3D1\\x26root\\x3Danimals\\x26page\\x3D2', 'images');\">"), std::string::npos)
      << html;
}

TEST_F(Pagination, QueryTextIsEscapedInEveryLink) {
  for (int doreziv : {0, 1}) {
    displaySettings.DOREZIV = doreziv;
    // The leading quote and bracket would close the href and its tag if they were copied as they
    // are; percent-encoded, they remain part of the TEXT value.
    requestParams.TEXT = "\"><img src=x onerror=alert(1)>";
    const std::string html = bar(50, 120);
    EXPECT_EQ(html.find("<img src=x"), std::string::npos);
    EXPECT_NE(html.find("TEXT=%22%3E%3Cimg%20src%3Dx%20onerror%3Dalert%281%29%3E"), std::string::npos) << html;
  }
}

TEST_F(Pagination, HugeListsNeitherOverflowNorListEveryPage) {
  displaySettings.DOREZIV = 1;
  // One result a page makes as many pages as results, 2147483647. The start used here is the last
  // valid offset; adding the page size and one more gives 2147483648, which no longer fits in 32
  // bits.
  requestParams.H = 1;
  const std::string html = bar(INT_MAX - 1, INT_MAX);
  EXPECT_EQ(resultsLine(html), "Results 2147483647 of 2147483647");
  size_t options = 0;
  for (size_t at = html.find("<option"); at != std::string::npos; at = html.find("<option", at + 1)) ++options;
  // The box must leave out nearly all pages and still offer the selected last page and the first
  // one.
  EXPECT_LE(options, 1002u);
  EXPECT_NE(html.find("<option selected=\"selected\" value=\"2147483646\">2147483647</option>"), std::string::npos);
  EXPECT_NE(html.find("<option value=\"0\">1</option>"), std::string::npos);
}

}  // namespace
}  // namespace orlix

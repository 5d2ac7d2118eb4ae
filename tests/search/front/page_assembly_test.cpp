/*
 * Checks how a page template is filled and written to standard output. Each test sets the
 * operation and other globals, then calls assemble, which loads the template into the shared
 * PageBuffer, runs assemblePage and returns the captured output. The template wraps every
 * placeholder in bracket markers, so a test can cut out one block with between and judge it alone.
 */
#include "search/front/page_assembly.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "search/front/catalog_globals.h"
#include "search/front/page_buffer.h"
#include "search/front/request_params.h"
#include "support/test_support.h"

namespace orlix {
namespace {

// The bracket markers are plain text to the page code and survive into the output; only the names
// in braces are replaced.
constexpr const char* kTemplate =
    "<body>\n[TABS]{TABS_NAV}[/TABS]\n[HC]{HISTORY_AND_SHOPPINGCART}[/HC]\n[SC]{SEARCH_COLUMN}[/SC]\n"
    "[PREFS]{PREFSBLOCK}[/PREFS]\n";

class PageAssembly : public ::testing::Test {
 protected:
  void SetUp() override {
    resetProgramGlobals();
    displaySettings = DisplaySettings();
    requestParams = RequestParams();
    programName = "Skelda06.exe";
    env.setPaths("/docs/", "/cgi/");
    ASSERT_TRUE(test::writeFile(dir / "header.html", kTemplate));
    // The text after the third field is the label shown in the boxes, and it may contain blanks,
    // as in "Current result page".
    ASSERT_TRUE(test::writeFile(dir / "db/Compiled_Groups.txt",
                                "1 1 Folders Folder\n2 6 Nodes Node\n3 1 People People\n4 1 *** Current result page\n"));
  }
  // The buffer is one instance for the whole process, so it is released here to keep a loaded
  // template from reaching the next test.
  void TearDown() override { PageBuffer::release(); }

  std::string assemble(int64_t start, int64_t total, int full) {
    // The template and db/Compiled_Groups.txt are opened by relative paths, so the scratch folder
    // must be the working directory during the whole call.
    test::WorkingDirectory here(dir.path());
    PageBuffer::instance()->loadHtmlTemplate("header.html");
    testing::internal::CaptureStdout();
    assemblePage(env, start, total, full);
    return testing::internal::GetCapturedStdout();
  }
  // Returns "<missing>" when a marker is absent, so a test expecting an empty block cannot pass
  // merely because the block vanished. The 2 counts the brackets: for [SC]x[/SC] the text starts
  // at 4 and its length is 5 - 0 - 2 - 2 = 1.
  static std::string between(const std::string& html, const std::string& tag) {
    const size_t from = html.find("[" + tag + "]");
    const size_t to = html.find("[/" + tag + "]");
    if (from == std::string::npos || to == std::string::npos) return "<missing>";
    return html.substr(from + tag.size() + 2, to - from - tag.size() - 2);
  }
  test::ScratchFolder dir;
  WebEnv env;
};

TEST_F(PageAssembly, ResultPageFillsEveryPlaceholder) {
  requestParams.OP = 3;
  const std::string html = assemble(0, 120, 1);
  // A placeholder that nobody filled would remain as a name in braces.
  EXPECT_FALSE(std::regex_search(html, std::regex("\\{[A-Z_]+\\}"))) << html;
  EXPECT_NE(between(html, "TABS").find("<div id=\"mainheader\">"), std::string::npos);
  EXPECT_NE(between(html, "HC").find("<div class=\"history\">&nbsp;</div>"), std::string::npos);
  const std::string prefs = between(html, "PREFS");
  EXPECT_NE(prefs.find("<div class=\"prefs\">"), std::string::npos);
  EXPECT_NE(prefs.find("Group by Folder</option>"), std::string::npos);
  EXPECT_NE(prefs.find("Group by Current result page</option>"), std::string::npos) << prefs;
  EXPECT_NE(prefs.find("<option selected=\"selected\" value=\"-1\">Ungrouped</option>"), std::string::npos);
  EXPECT_NE(prefs.find("Combination:"), std::string::npos);
  // Positions are shown from 1 although start is 0, and the first page ends at 50 under the
  // default settings.
  EXPECT_NE(prefs.find("Results&nbsp;1&nbsp;to&nbsp;50&nbsp;of&nbsp;120"), std::string::npos);
  EXPECT_NE(prefs.find("Columns per page"), std::string::npos);
  // Assembling empties the buffer, so the template has to be loaded again before each page, as
  // assemble does.
  EXPECT_EQ(PageBuffer::instance()->loaded(), false);
}

TEST_F(PageAssembly, NoMatchPageLeavesThePreferencesOut) {
  requestParams.OP = 3;
  // The last argument 0 marks the page without matches. A total of 0 alone does not remove the
  // preferences: the visualisation test passes 0 with a last argument of 1 and still gets its
  // boxes.
  const std::string html = assemble(0, 0, 0);
  EXPECT_EQ(between(html, "PREFS"), "");
  EXPECT_NE(between(html, "TABS"), "");
  EXPECT_FALSE(std::regex_search(html, std::regex("\\{[A-Z_]+\\}"))) << html;
}

TEST_F(PageAssembly, ResultsFileAndItemPagesShowNoHistoryOrBoxes) {
  requestParams.OP = 22;
  std::string html = assemble(0, 10, 1);
  EXPECT_EQ(between(html, "HC"), "");
  EXPECT_EQ(html.find("groupBox"), std::string::npos);
  // OP 22 drops the grouping boxes but keeps the column choice; OP 50 below drops both.
  EXPECT_NE(html.find("Columns per page"), std::string::npos);

  requestParams.OP = 50;
  html = assemble(0, 0, 1);
  EXPECT_EQ(html.find("Columns per page"), std::string::npos);
  EXPECT_EQ(html.find("groupBox"), std::string::npos);
}

TEST_F(PageAssembly, DorezivOpensTheSearchColumnOnListPages) {
  displaySettings.DOREZIV = 1;
  requestParams.OP = 4;
  // The div stays open at the end of the block, so its end tag has to come from later in the page.
  EXPECT_EQ(between(assemble(0, 5, 1), "SC"), "<div id=\"searchColumn\">\n\n");
  requestParams.OP = 24;
  EXPECT_EQ(between(assemble(0, 0, 1), "SC"), "");
}

TEST_F(PageAssembly, OtherCatalogsGetDisabledBoxes) {
  requestParams.OP = 3;
  requestParams.T = 1;
  const std::string prefs = between(assemble(0, 20, 1), "PREFS");
  EXPECT_NE(prefs.find("<option selected=\"selected\" value=\"-1\">Group by (disabled)</option>"), std::string::npos);
  // The box is labelled as disabled but still carries its change handler with a complete link.
  EXPECT_NE(prefs.find("&OP=4&GRP=' + this.options[this.selectedIndex].value + '';\">"), std::string::npos) << prefs;
  EXPECT_NE(prefs.find("Combination (disabled)"), std::string::npos);
  EXPECT_NE(prefs.find("Aggregation (disabled)"), std::string::npos);
}

TEST_F(PageAssembly, VisualisationBoxesOfferAllButTheLastGroup) {
  requestParams.OP = 55;
  const std::string prefs = between(assemble(0, 0, 1), "PREFS");
  EXPECT_NE(prefs.find("name=\"visBox1\""), std::string::npos);
  EXPECT_NE(prefs.find(">People</option>"), std::string::npos);
  // The fourth group of the test file is the one left out here, while the result page's grouping
  // box does offer it.
  EXPECT_EQ(prefs.find(">Current result page</option>"), std::string::npos) << prefs;
  EXPECT_NE(prefs.find("Top 100 Most Significant"), std::string::npos);
}

TEST_F(PageAssembly, ProbesInTheQueryTextStayInert) {
  requestParams.OP = 3;
  requestParams.TEXT = "\"><img src=x onerror=alert(1)>";
  const std::string html = assemble(0, 120, 1);
  EXPECT_EQ(html.find("<img src=x"), std::string::npos);
  // The text may appear escaped, but never in its raw form anywhere on the page, including the
  // links that repeat the query.
  EXPECT_EQ(html.find(requestParams.TEXT), std::string::npos);
}

}  // namespace
}  // namespace orlix

/*
 * Checks the table of display options: select boxes that reload the page with the chosen value,
 * and switches that show the current value in bold and link to the others. Most tests render the
 * whole table through table(), while some call a single box printer. The output depends on the
 * global displaySettings and requestParams as well as on env, so the fixture resets them before
 * each test.
 */
#include "search/front/prefs_table.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "search/front/catalog_globals.h"
#include "search/front/request_params.h"

namespace orlix {
namespace {

class PrefsTable : public ::testing::Test {
 protected:
  // Values set by one test, such as an H of 7 or a LIST of 12, would otherwise show up in the
  // table of the next.
  void SetUp() override {
    resetProgramGlobals();
    displaySettings = DisplaySettings();
    requestParams = RequestParams();
    programName = "Skelda06.exe";
    env.setPaths("/docs/", "/cgi/");
  }
  std::string table(int firstHit) {
    std::ostringstream out;
    printPrefsTable(firstHit, env, out);
    return out.str();
  }
  WebEnv env;
};

// COLS counts from zero, so the value 0 is labelled 1 column and 9 is labelled 10. The hits box
// carries the number itself.
TEST_F(PrefsTable, ColumnsBoxValuesAreOneBelowTheirLabels) {
  requestParams.COLS = 0;
  const std::string html = table(50);
  EXPECT_NE(html.find("<option selected=\"selected\" value=\"0\">1 Columns per page</option>"), std::string::npos);
  EXPECT_NE(html.find("<option value=\"9\">10 Columns per page</option>"), std::string::npos);
  EXPECT_NE(html.find("<option selected=\"selected\" value=\"50\">50 Hits per page</option>"), std::string::npos);
  // The script joins the chosen value between two strings. Decoded, the second one is &S=50&SEL=0,
  // where 50 is the first hit passed to table(), so a change of columns keeps the reader's place.
  EXPECT_NE(html.find("&OP=4&COLS=' + this.options[this.selectedIndex].value + '\\x26S\\x3D50\\x26SEL\\x3D0'\">"), std::string::npos)
      << html;
}

// Neither 7 hits nor a column value of 42 is on offer. The boxes then mark nothing rather than the
// nearest value, and the count covers the whole table, so no other box may mark an option either.
TEST_F(PrefsTable, AValueNoOptionCarriesMarksNone) {
  requestParams.H = 7;
  requestParams.COLS = 42;
  const std::string html = table(0);
  EXPECT_EQ(html.find("selected=\"selected\" value=\"7\""), std::string::npos);
  size_t selected = 0;
  for (size_t at = html.find("<option selected"); at != std::string::npos; at = html.find("<option selected", at + 1)) ++selected;
  EXPECT_EQ(selected, 0u);
}

// A kind is offered only if its folder switch is on: Skin, with its switch at 0, is left out
// although Face, further along, is offered. Lo-Res is the current kind, so it is bold text and not
// a link.
TEST_F(PrefsTable, IconSwitchOffersTheCatalogsPictureKinds) {
  displaySettings.maxPictureView = 5;
  displaySettings.DIR_SHOTVIZ = 1;
  displaySettings.DIR_SKIN = 0;
  displaySettings.DIR_BODY = 1;
  displaySettings.DIR_FACE = 1;
  const std::string html = table(0);
  EXPECT_NE(html.find("Icons:&nbsp;<span style=\"font-weight: bold;\">Lo-Res</span>&nbsp;<a href="), std::string::npos) << html;
  EXPECT_NE(html.find(">Overpix</a>"), std::string::npos);
  EXPECT_EQ(html.find("Skin"), std::string::npos);
  EXPECT_NE(html.find(">Face</a> </div>"), std::string::npos);
  // A maxPictureView of 0 removes the whole switch, even with the folder switches still at 1.
  displaySettings.maxPictureView = 0;
  EXPECT_EQ(table(0).find("Icons:"), std::string::npos);
}

TEST_F(PrefsTable, AdvancedSwitchLinksBothWaysForListOperationSelections) {
  // 4 is neither the 0 of Hide nor the 1 of Show, so neither is current and both become links.
  requestParams.SEL = 4;
  requestParams.LIST = 12;
  requestParams.HIS = 5;
  const std::string html = table(0);
  EXPECT_NE(html.find("<div class=\"box3\">Advanced:&nbsp;<a href=\"/cgi/Skelda06.exe&amp;LIST=12&amp;HIS=5&amp;OP=4&amp;"
                      "R=0&amp;T=0&amp;TEXT=&amp;SEL=0\">Hide</a>&nbsp;<a href=\"/cgi/Skelda06.exe&amp;LIST=12&amp;"
                      "HIS=5&amp;OP=4&amp;R=0&amp;T=0&amp;TEXT=&amp;SEL=1\">Show</a> </div>"),
            std::string::npos)
      << html;
}

// A page reached through the browser's Back button: its switches change
// how its own list is shown, not the list the session named last.
TEST_F(PrefsTable, EverySwitchLinkNamesThePagesListAndHistoryEntry) {
  displaySettings.SHOW_ASR = 50;
  displaySettings.LTINCELL = 1;
  displaySettings.maxPictureView = 1;
  requestParams.LIST = 12;
  requestParams.HIS = 5;
  const std::string html = table(20);
  int links = 0;
  for (size_t at = html.find("<a href=\""); at != std::string::npos; at = html.find("<a href=\"", at + 1)) {
    // The opening <a href=" is nine characters long, so the search from at + 9 finds the quote
    // that ends the address. The rfind() below, limited to position 0, tests whether the address
    // starts with the expected text.
    const std::string href = html.substr(at, html.find('"', at + 9) - at);
    EXPECT_EQ(href.rfind("<a href=\"/cgi/Skelda06.exe&amp;LIST=12&amp;HIS=5&amp;OP=4&amp;", 0), 0u) << href;
    ++links;
  }
  // Without this count, a table that holds no links at all would pass the loop.
  EXPECT_EQ(links, 4) << html;  // Text, Icons, Metadata and Advanced each offer one other value
}

TEST_F(PrefsTable, BoxesShareOneCellOfTheTable) {
  const std::string html = table(0);
  EXPECT_EQ(html.rfind("<table class=\"prefs\"><tr><td>\n", 0), 0u) << html;
  // 19 is the length of the closing tags and the line feed: 5 + 5 + 8 + 1.
  EXPECT_EQ(html.substr(html.size() - 19), "</td></tr></table>\n");
}

TEST_F(PrefsTable, SelectBoxesWriteNothingWithoutAParameter) {
  std::ostringstream out;
  // An empty parameter name and a null one both mean no box. The null labels and values must then
  // stay unread, although the count says 3.
  printViewSelectBox(out, "box", "", env, 3, nullptr, nullptr, 0, nullptr, nullptr);
  printVisSelectBox(out, "box", nullptr, env, 3, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
  EXPECT_EQ(out.str(), "");
}

TEST_F(PrefsTable, VisualisationBoxHasALeadingOptionAndPrefixedLabels) {
  std::ostringstream out;
  const int values[] = {1, 2};
  const char* labels[] = {"1", "2"};
  // The -1 goes with the leading option, which is the one marked. The other labels are put
  // together from prefix, label and suffix, as in "Top " + "2" + " Most Significant".
  printVisSelectBox(out, "visBox5", "VISMAX", env, 2, labels, values, -1, "Display All Categories", "Top ",
                    " Most Significant");
  EXPECT_NE(out.str().find("<div class=\"box4\">"), std::string::npos);
  EXPECT_NE(out.str().find("<option selected=\"selected\" value=\"-1\">Display All Categories</option>"), std::string::npos);
  EXPECT_NE(out.str().find("<option value=\"2\">Top 2 Most Significant</option>"), std::string::npos);
  EXPECT_NE(out.str().find("&OP=55&VISMAX=' + this.options[this.selectedIndex].value\">"), std::string::npos) << out.str();
}

// Index 0 leaves the word as it is. The colours start at index 1 and repeat after five, so 6 gets
// the colour of 1. A size of 0 leaves out the font-size.
TEST_F(PrefsTable, ColorSpanCyclesFiveColours) {
  EXPECT_EQ(colorSpan(0, "sun", 12), "sun");
  EXPECT_EQ(colorSpan(1, "sun", 12), "<span style=\"background-color: #ffff66; font-size: 12pt;\">sun</span>");
  EXPECT_EQ(colorSpan(6, "sun", 0), "<span style=\"background-color: #ffff66\">sun</span>");
  EXPECT_EQ(colorSpan(5, "sun", 0), "<span style=\"background-color: #ff66ff\">sun</span>");
}

TEST_F(PrefsTable, DisplayOptionsReturnTheFallbackForDefault) {
  // -1 means that no choice was made: Default is shown in bold and the caller's fallback, 4, is
  // returned. A choice such as 1 is returned itself.
  requestParams.TAGSPACE = -1;
  // The function takes no stream and prints to stdout, so its output has to be captured.
  testing::internal::CaptureStdout();
  EXPECT_EQ(printDisplayOptionsBox(env, 4), 4);
  const std::string html = testing::internal::GetCapturedStdout();
  EXPECT_NE(html.find("<b>Display options: </b><span style=\"font-weight: bold;\">Default</span>, <a href="), std::string::npos)
      << html;
  requestParams.TAGSPACE = 1;
  testing::internal::CaptureStdout();
  EXPECT_EQ(printDisplayOptionsBox(env, 4), 1);
  // The text is not needed, but stdout stays redirected until the capture is ended.
  testing::internal::GetCapturedStdout();
}

// The same text stands in plain links and in script strings. Percent-encoding its quotes and
// brackets serves both, since the quote can then no longer end the string.
TEST_F(PrefsTable, QueryTextIsEscapedInSwitchesAndBoxes) {
  requestParams.TEXT = "x');alert(1);('";
  const std::string html = table(0);
  EXPECT_EQ(html.find("');alert"), std::string::npos) << html;
  EXPECT_NE(html.find("TEXT=x%27%29%3Balert%281%29%3B%28%27"), std::string::npos);
}

}  // namespace
}  // namespace orlix

/*
 * Prints the search bar into a string and looks for pieces of its HTML. What the bar shows depends
 * on shared state: the request parameters, the display settings, the suggestion tables and the
 * word scores. The fixture empties the last two before each test, so a test fills in only what it
 * needs and then calls bar(). Files the bar reads, under db/ and lists/, must be written before
 * that call. The plain tests at the end call the text helpers directly, without a catalog.
 */
#include "search/engine/search_bar.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "platform/utf8_text.h"
#include "search/engine/page_catalog.h"
#include "search/front/folder_budget.h"
#include "support/test_support.h"

namespace orlix {
namespace {

class SearchBar : public test::PageCatalog {
 protected:
  void SetUp() override {
    PageCatalog::SetUp();
    suggestedConcepts = LabelTable();
    suggestedFilters = LabelTable();
    suggestedWords = LabelTable();
    knownWordScores.clear();
  }
  // Each call prints into a new stream, so a test can change a parameter and call again to see
  // only the new bar. Printing can also write the list's concept file, and some tests call this
  // for that effect alone.
  std::string bar() {
    std::ostringstream out;
    printSearchBar(env, out);
    return out.str();
  }
  // Numbers the rows from 0 in the order given, so labels({{"people", 3}, {"sea", 1}}) holds the
  // tuples (0, people, 3) and (1, sea, 1).
  static LabelTable labels(std::initializer_list<std::pair<const char*, float>> entries) {
    LabelTable table;
    int i = 0;
    for (const auto& [label, score] : entries) table.catTuple(LabelTuple(i++, label, score));
    return table;
  }
};

TEST_F(SearchBar, FormsKeepTheListAndTheRandomFormKeepsTheSession) {
  requestParams.LIST = 77;
  requestParams.HIS = 5;
  requestParams.TEXT = "red car";
  const std::string html = bar();
  EXPECT_NE(html.find("<form name=\"searchform\" class=\"searchBar\" autocomplete=\"off\" method=\"post\" "
                      "action=\"/cgi/Skelda06.exe&amp;LIST=77&amp;HIS=5&amp;OP=47&amp;X=1&amp;R=0&amp;T=0\">"
                      "<input type=\"text\" id=\"searchbox\" name=\"TEXT\" size=\"113\" value=\"red car\">&nbsp;"),
            std::string::npos)
      << html;
  EXPECT_NE(html.find("<form class=\"searchBar\" method=\"post\" action=\"/cgi/Skelda06.exe&amp;LIST=77&amp;HIS=5&amp;"
                      "OP=3&amp;X=0&amp;R=0&amp;T=0\"><input type=\"submit\" value=\"Random\">&nbsp;</form>"),
            std::string::npos);
  // TEXT still holds "red car" here, yet the box must come out empty: the query is put back for
  // T=0 but not for T=1.
  requestParams.T = 1;
  EXPECT_NE(bar().find("name=\"TEXT\" size=\"113\" value=\"\">"), std::string::npos);
}

TEST_F(SearchBar, QueryCatalogShowsTheQueryOfItsNumber) {
  // The row for 170 comes first and also starts with "17", so a lookup that compared only leading
  // digits would show "other". The number and its space are not part of the shown query.
  labels({{"170 other", 1.0f}, {"17 find the red car", 1.0f}}).saveText("db/querieslist.tdb");
  requestParams.T = 2;
  requestParams.TEXT = "topic@17";
  EXPECT_NE(bar().find("value=\"find the red car\">"), std::string::npos);
}

TEST_F(SearchBar, CompletionListIsEscapedForItsScriptAndCapped) {
  // A hundred rows more than the limit, so that the cap has something to cut. Later rows are named
  // after their index, which lets the checks below name the last row kept and the first one
  // dropped.
  LabelTable words(kCompletionLimit + 100);
  words.setEntry(0, 0, "it's", 1.0f);
  words.setEntry(1, 1, "</script><script>alert(1)</script>", 1.0f);
  for (int i = 2; i < kCompletionLimit + 100; ++i) words.setEntry(i, i, ("w" + std::to_string(i)).c_str(), 1.0f);
  ASSERT_GT(words.saveText("db/labels/suggestlist.tdb"), 0);
  const std::string html = bar();
  // Inside the script a quote becomes \x27 and a less-than sign \x3C, so a label can end neither
  // its string nor the script element. That is why the closing tag is counted once below: it is
  // the bar's own.
  const size_t script = html.find("<script type=\"text/javascript\">\nvar tagarray=new Array('it\\x27s', '\\x3C/script\\x3E");
  EXPECT_NE(script, std::string::npos) << html.substr(0, 1200);
  EXPECT_EQ(count(html, "</script>"), 1);
  // The quotes are part of the searched text, so that a shorter name is not found inside a longer
  // one, as w1 would be in w10.
  EXPECT_NE(html.find("'w" + std::to_string(kCompletionLimit - 1) + "'"), std::string::npos);
  EXPECT_EQ(html.find("'w" + std::to_string(kCompletionLimit) + "'"), std::string::npos);
  displaySettings.DO_QUERY_COMPLETION = 0;
  EXPECT_EQ(bar().find("tagarray"), std::string::npos);
}

TEST_F(SearchBar, QueryTermsSizedByTheirCollectionCounts) {
  displaySettings.SHOW_ASR = 50;
  requestParams.TSIZE = 1;
  requestParams.TEXT = "sunset beach";
  // With two terms the higher count gets the largest font and the lower one the smallest: 10 hits
  // give 18pt and 2 hits give 7pt.
  knownWordScores["sunset"] = 10.0f;
  knownWordScores["beach"] = 2.0f;
  const std::string html = bar();
  EXPECT_NE(html.find("Query&nbsp;terms&nbsp;(<span style=\"white-space:nowrap;\" onclick=\"javascript:appendWord("
                      "document.searchform.TEXT, 'sunset beach');\"><a href=\"#sunset%20beach\""),
            std::string::npos)
      << html;
  EXPECT_NE(html.find("title=\"sunset (10 hits in collection)\"><span style=\"background-color: #ffff66; font-size: 18pt;\">sunset</span>"),
            std::string::npos);
  EXPECT_NE(html.find("title=\"beach (2 hits in collection)\"><span style=\"background-color: #a0ffff; font-size: 7pt;\">beach</span>"),
            std::string::npos);
  // The scores are still set, so it is TSIZE alone that removes the row.
  requestParams.TSIZE = 0;
  EXPECT_EQ(bar().find("Query&nbsp;terms"), std::string::npos);
}

TEST_F(SearchBar, VisualTermsAreSearchLinksWithoutAQuery) {
  // Equal scores leave no spread to scale by, so the link gets the smallest size, 7pt. The shown
  // text drops the facet but keeps NOT, while the link carries the full label with its space as
  // %20 and its @ as %40.
  suggestedConcepts = labels({{"NOT water@sea", 3.0f}, {"people", 3.0f}});
  const std::string html = bar();
  EXPECT_NE(html.find("<div class=\"keywords\">Search for:&nbsp;"), std::string::npos);
  EXPECT_NE(html.find(">NOT SEA</a>"), std::string::npos);
  EXPECT_NE(html.find(">PEOPLE</a>"), std::string::npos);
  EXPECT_NE(html.find("&amp;OP=47&amp;X=1&amp;R=0&amp;T=0&amp;LIST=0&amp;HIS=0&amp;TEXT=NOT%20water%40sea\" style=\"font-size: 7pt;\""),
            std::string::npos)
      << html;
}

TEST_F(SearchBar, FilterRowNeedsTwoFiltersAndShortensLongOnes) {
  // The scores fall from 4 to 1, and the row with score 1 is the one expected to be missing from
  // the bar.
  suggestedFilters = labels({{"colour@dark_red_and_black_tones", 4.0f}, {"colour@blue", 3.0f}, {"place@home", 2.0f},
                             {"place@weak", 1.0f}});
  requestParams.TEXT = "dog";
  std::string html = bar();
  EXPECT_NE(html.find("Filter results by&nbsp;\nCOLOUR:&nbsp;"), std::string::npos) << html;
  EXPECT_NE(html.find(">DARK RED AND ... (4)</a>"), std::string::npos);
  EXPECT_NE(html.find(" &nbsp; PLACE:&nbsp;"), std::string::npos);
  // A filter's link extends the current query instead of replacing it: "dog" becomes "dog AND
  // place@home", percent-encoded.
  EXPECT_NE(html.find("TEXT=dog%20AND%20place%40home\""), std::string::npos);
  EXPECT_EQ(html.find("WEAK"), std::string::npos);
  suggestedFilters = labels({{"colour@red", 4.0f}, {"place@home", 2.0f}});
  // Two filters are on offer, but the setting lets only one through, and a single filter gets no
  // row.
  displaySettings.FILTERS_TO_SUGGEST = 1;
  EXPECT_EQ(bar().find("Filter results by"), std::string::npos);
}

TEST_F(SearchBar, ConceptFileIsWrittenOnlyForAnExistingList) {
  suggestedConcepts = labels({{"people@crowd", 3.0f}});
  requestParams.LIST = 77;
  // There is no lists/77.bdb yet, so this print must leave no concept file behind. Once the list
  // is saved, the same call writes one.
  bar();
  EXPECT_FALSE(std::filesystem::exists("lists/77.concepts.tdb"));
  test::distList(3).saveBinary("lists/77.bdb", "wb", 0);
  bar();
  EXPECT_TRUE(std::filesystem::is_regular_file("lists/77.concepts.tdb"));
  LabelTable saved;
  saved.loadText("lists/77.concepts.tdb");
  EXPECT_EQ(saved.length(), 1);
}

// A new concept file takes its room in the lists folder as a list does, and
// is not kept when the folder has none left; one that is there is rewritten
// in place whatever the room.
TEST_F(SearchBar, ANewConceptFileIsKeptOnlyWithRoomInTheListsFolder) {
  suggestedConcepts = labels({{"people@crowd", 3.0f}});
  requestParams.LIST = 77;
  struct Case {
    bool room;
    bool there;  // the list's concept file is there already
    bool kept;
  };
  for (const Case& c : {Case{true, false, true}, Case{false, false, false}, Case{false, true, true}}) {
    SCOPED_TRACE(std::string(c.room ? "room" : "no room") + (c.there ? ", a file there" : ", no file"));
    // Each case starts from an empty folder. The concept file written by the first case would
    // otherwise still be there for the second, which needs it absent.
    std::filesystem::remove_all("lists");
    std::filesystem::create_directories("lists");
    test::distList(3).saveBinary("lists/77.bdb", "wb", 0);
    // The old text is a marker: a case counts as kept only if the file exists and no longer holds
    // it, so the third case proves a rewrite and not mere presence.
    if (c.there) ASSERT_TRUE(test::writeFile("lists/77.concepts.tdb", "old\n"));
    // The check leaves the folder one block of room, or none: beside the
    // block, its name's record and a block for the folder's own growth
    // stay free.
    FolderBudgets budgets;
    // Measured after the list and any old concept file are written, so both are counted as used.
    // Without room the budget equals what the folder already takes.
    budgets.listsBytes = folderDiskBytes("lists", 0) + (c.room ? 2 * kRoomUnitBytes + kRoomRecordBytes : 0);
    // Has to run before bar(), because this check sets the room that a new concept file is held
    // to.
    ASSERT_TRUE(keepFoldersWithinBudget({"lists/", "history/", "sessions/"}, budgets));
    bar();
    EXPECT_EQ(std::filesystem::exists("lists/77.concepts.tdb") && test::readFile("lists/77.concepts.tdb") != "old\n",
              c.kept);
  }
}

// A lists folder replaced by a link to elsewhere is not written through:
// the list's concepts there stay as they were, and no file is added.
TEST_F(SearchBar, ConceptFileIsNotWrittenThroughALinkedListsFolder) {
  suggestedConcepts = labels({{"people@crowd", 3.0f}});
  requestParams.LIST = 77;
  test::ScratchFolder elsewhere;
  // The list exists behind the link, so a missing list cannot be the reason that nothing is
  // written.
  test::distList(3).saveBinary(elsewhere.file("77.bdb").c_str(), "wb", 0);
  ASSERT_TRUE(test::writeFile(elsewhere.file("77.concepts.tdb"), "planted\n"));
  std::filesystem::remove_all("lists");
  std::filesystem::create_directory_symlink(elsewhere.path(), "lists");
  bar();
  // Removes only the link itself; the folder it points to stays for the checks below, which expect
  // just the list and the planted file.
  std::filesystem::remove("lists");
  EXPECT_EQ(test::readFile(elsewhere.file("77.concepts.tdb")), "planted\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(elsewhere.path()), {}), 2);
}

TEST_F(SearchBar, TermsAndLabelsAreEscapedByContext) {
  displaySettings.SHOW_ASR = 50;
  requestParams.TSIZE = 1;
  // The query holds a single quote that could end the script string in onclick, a double quote
  // that could end an attribute, and a tag of its own. Each of these places needs its own
  // escaping.
  requestParams.TEXT = "x');alert(1);(' \"><img src=x onerror=alert(1)>";
  suggestedConcepts = labels({{"tag@<script>alert(1)</script>", 3.0f}});
  // Two filters, because a single one would print no filter row and leave its escaping untested.
  suggestedFilters = labels({{"tag@a'b", 3.0f}, {"tag@<b>x</b>", 3.0f}});
  const std::string html = bar();
  EXPECT_EQ(html.find("');alert"), std::string::npos);
  EXPECT_EQ(html.find("<img src=x"), std::string::npos);
  EXPECT_EQ(html.find("<script>alert"), std::string::npos);
  EXPECT_EQ(html.find("<b>x"), std::string::npos);
}

TEST(SearchBarText, SizesAndShownTexts) {
  // The three sizes fit 7 + 11 * (first - second) * third, cut to a whole number: 5 - 5 gives 7,
  // 10 * 0.1 gives 18, and 5 * 0.1 gives 12.5, shown as 12.
  EXPECT_EQ(termFontSize(5.0f, 5.0f, 0.0f), 7);
  EXPECT_EQ(termFontSize(10.0f, 0.0f, 0.1f), 18);
  EXPECT_EQ(termFontSize(5.0f, 0.0f, 0.1f), 12);
  EXPECT_EQ(filterDisplayText("colour@dark_red_and_black_tones"), "DARK RED AND ...");
  EXPECT_EQ(filterDisplayText("colour@red"), "RED");
  EXPECT_EQ(conceptDisplayText("water@deep_sea"), "DEEP SEA");
  EXPECT_EQ(conceptDisplayText("people"), "PEOPLE");
  EXPECT_EQ(conceptDisplayText("Folders@\xD0\xBA\xD0\xBE\xD1\x88\xD0\xBA\xD0\xB0"), "\xD0\x9A\xD0\x9E\xD0\xA8\xD0\x9A\xD0\x90");
  // The letter e followed by the combining mark CC 81 comes out as the single character C3 89, the
  // same bytes as the capital of C3 A9.
  EXPECT_EQ(conceptDisplayText("Folders@cafe\xCC\x81_r\xC3\xA9sum\xC3\xA9"), "CAF\xC3\x89 R\xC3\x89SUM\xC3\x89");
  EXPECT_EQ(conceptDisplayText("Folders@gro\xC3\x9F" "stadt"), "GROSSSTADT");
}

// The facet summary cuts a label at 20 bytes, between the characters a
// reader sees, and upper-cases it in every script.
TEST(SearchBarText, FilterTextsAreCutBetweenCharacters) {
  // The 20 bytes are counted from the start of the whole label, facet and @ included. "Folders@"
  // takes 8 and leaves 12 for the value; "Tags@" takes 5 and leaves 15, so twelve letters fit but
  // the 6-byte pair after them does not. Some literals are split because a hex escape runs on
  // through following hex digits, as \xB1 would through the next a.
  const struct {
    std::string label;
    std::string shown;
  } cases[] = {
      {"Folders@\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC",
       "\xCE\x95\xCE\x9B\xCE\x9B\xCE\x97\xCE\x9D\xCE\x99..."},
      {"Folders@fotos_espa\xC3\xB1" "a_2019", "FOTOS ESPA\xC3\x91..."},
      // Ligatures become the capitals they stand for, after the cut.
      {"Folders@\xEF\xAC\x82ower \xEF\xAC\x81" "elds", "FLOWER FIE..."},  // ﬂower ﬁelds
      {"Folders@\xD1\x84\xD0\xBE\xD1\x82\xD0\xBE\xD0\xB3\xD1\x80\xD0\xB0\xD1\x84", "\xD0\xA4\xD0\x9E\xD0\xA2\xD0\x9E\xD0\x93\xD0\xA0..."},
      // A family emoji (three people and two joiners) and a consonant with
      // its vowel sign are never cut inside.
      {"Tags@ab\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", "AB..."},
      {"Tags@abcdefghijkl\xE0\xA4\x95\xE0\xA4\xBF", "ABCDEFGHIJKL..."},
      {"EMOJI@\xF0\x9F\x93\xB7\xF0\x9F\x93\xB7\xF0\x9F\x93\xB7\xF0\x9F\x93\xB7", "\xF0\x9F\x93\xB7\xF0\x9F\x93\xB7\xF0\x9F\x93\xB7..."},
      {"Tags@\xF0\x9F\x8C\xB8\xE8\x8A\xB1\xE8\xA6\x8B\xE3\x81\xA8\xF0\x9F\x9A\x97",
       "\xF0\x9F\x8C\xB8\xE8\x8A\xB1\xE8\xA6\x8B\xE3\x81\xA8..."},
      {"Folders@\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7\xD9\x85\xD8\xB1\xD8\xB1", "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7\xD9\x85..."},
  };
  for (const auto& c : cases) {
    const std::string shown = filterDisplayText(c.label);
    EXPECT_EQ(shown, c.shown) << c.label;
    // A cut inside a multi-byte character would leave a broken sequence at the end, which this
    // catches for whatever label is added to the cases.
    EXPECT_TRUE(isValidUtf8(shown)) << c.label;
  }
}

}  // namespace
}  // namespace orlix

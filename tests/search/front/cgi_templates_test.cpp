// The CGI template tree that every catalog starts from (templates/cgi-bin):
// its settings files as the programs merge them, and the page templates.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "search/front/key_value_file.h"
#include "search/front/request_params.h"
#include "support/test_support.h"

namespace orlix {
namespace {

using test::readFile;

// The path starts from ORLIX_SOURCE_DIR and not from the working directory, so the tests find the
// tree wherever they are started. The closing slash lets file names be appended directly.
const std::string kTree = std::string(ORLIX_SOURCE_DIR) + "/templates/cgi-bin/";

// Every setting the search program reads, in its reading order.
const char* const kSettingKeys[] = {
    "DIR_ICONS", "DIR_IMAGES", "DIR_SHOTVIZ", "DIR_SKIN", "DIR_BODY", "DIR_FACE", "SHOW_ASR", "DOREZIV", "TAGGING",
    "TAGGING_BUT", "HOME_BUT", "METADATA_BUT", "CLUSTERS_BUT", "DUPS_BUT", "NEAR_DUPS_BUT", "VISUALIZATION_BUT",
    "EXPERIMENTS_BUT", "RANDOM_BUT", "CLASSIFIERS_BUT", "TEXT_BUT", "FUNCTIONS_BUT", "ADVANCED_BUT", "TREC_BUT",
    "QUERIES_BUT", "EXPORT_BUT", "ADMIN_BUT", "ARROWS", "BANNER", "LOGIN", "USERINFO", "MINIBUTTONS", "HELP_BUT",
    "QUILLORY_BUT", "VIEWOPS", "SHOW_CONSOLE", "LTINCELL", "FILTERS_TO_SUGGEST", "WORDS_TO_SUGGEST",
    "CONCEPTS_TO_SUGGEST", "CONCEPTS_TO_ADD", "PRT_SCORE_CONF", "SHOW_IDSCORE", "DO_QUERY_COMPLETION",
    "CLASSIFIER_THRESHOLD", "DYNAMIC_VISUALIZATION", "ALLOW_VIDEO", "DOWNLOAD_VIDEO", "PLAY_VIDEO_FILE",
    "PLAY_VIDEO_PLAYLIST", "VIDEO_MAX_SIZE_KB", "GROUP_BY_BOX", "COMBINATION_BOX", "AGGREGATION_BOX",
    "SIMILARITY_BOX", "REFINE_AND_FILTER", "SEARCH_RESULTS_TEXT", "SHOW_ICONTABLEHEADER_ICONS", "DADO2008_SEND",
    "CIVRSERVER", "CIVRTEAM", "WEBEV", "VIDEOPATH", "SDRSEARCHY", "SDRSEARCHA", "SDRSEARCHH", "SDRSEARCHP",
    "RFSEARCHI", "ZEVOVODOVI", "QASEARCH", "RFSEARCH",
    // The entry's own and the video program's.
    "SESSION_DIR", "HEADER_HTML_TEMPLATE", "FOOTER_HTML_TEMPLATE", "VIDEOTABLE", "MIMETABLE"};

// Written by the collection: RELATED=0 appended to vars.txt, and buttons.txt.
const char* const kCollectionKeys[] = {"RELATED",      "CLASSIFIERS_BUT", "QUILLORY_BUT", "CLUSTERS_BUT",
                                       "METADATA_BUT", "DUPS_BUT",        "NEAR_DUPS_BUT"};

// Both files are merged into one table, so a key may come from either of them. Only the presence
// of a key is checked, not its value.
TEST(CgiTemplates, TheSettingsFilesHoldEverySettingTheProgramsRead) {
  KeyValueFile config;
  config.mergeFile((kTree + "vars.txt").c_str());
  config.mergeFile((kTree + "buttons-def.txt").c_str());
  // A failed EXPECT lets the loop go on, so one run names each missing key.
  for (const char* key : kSettingKeys) EXPECT_TRUE(config.contains(key)) << key;
}

// The first value merged for a key is the one that counts, so a key the collection writes later
// must not already stand in vars.txt. A RELATED line in the template, for example, would win over
// the RELATED=0 appended below it.
TEST(CgiTemplates, WhatTheCollectionDecidesIsLeftToItsFiles) {
  KeyValueFile vars;
  vars.mergeFile((kTree + "vars.txt").c_str());
  for (const char* key : kCollectionKeys) EXPECT_FALSE(vars.contains(key)) << key;

  // A catalog without classifiers: the appended line must take effect.
  std::string appended = readFile(kTree + "vars.txt") + "\nRELATED=0\n";
  // The changed copies go to a scratch folder, which leaves the template tree untouched.
  test::ScratchFolder dir;
  test::writeFile(dir.file("vars.txt"), appended);
  test::writeFile(dir.file("buttons.txt"), "CLASSIFIERS_BUT=0\nCLUSTERS_BUT=0\n");
  KeyValueFile config;
  config.mergeFile(dir.file("vars.txt").c_str());
  config.mergeFile(dir.file("buttons.txt").c_str());
  // The defaults come last so that they fill in only what is still unset. CLASSIFIERS_BUT is 0 in
  // buttons.txt and also has an entry in buttons-def.txt, yet it must stay 0. Merging the defaults
  // before buttons.txt would undo the collection's choice.
  config.mergeFile((kTree + "buttons-def.txt").c_str());
  readDisplaySettings(config);
  EXPECT_EQ(displaySettings.RELATED, 0);
  EXPECT_EQ(displaySettings.CLASSIFIERS_BUT, 0);
  EXPECT_EQ(displaySettings.CLUSTERS_BUT, 0);
  // Neither written file names HOME_BUT beyond the template's own text, so its 1 shows that
  // switching some buttons off leaves the others alone.
  EXPECT_EQ(displaySettings.HOME_BUT, 1);
  // The settings are a global shared by the tests of this program, so they are put back to their
  // defaults.
  displaySettings = DisplaySettings();
}

// The check works on the text of the path alone, so the session folder need not exist.
// "../sessions/" becomes "sessions/" and passes, while "../docs/s/" becomes "docs/s/" and fails.
TEST(CgiTemplates, SessionsLieInTheCatalogOutsideBothServedFolders) {
  KeyValueFile vars;
  vars.mergeFile((kTree + "vars.txt").c_str());
  const std::string sessions = vars.getValue("SESSION_DIR");
  // This must stop the test, because back() on an empty string is undefined.
  ASSERT_FALSE(sessions.empty());
  ASSERT_EQ(sessions.back(), '/');
  // The program runs in cgi-bin; the path as seen from the catalog root.
  const std::string fromRoot = (std::filesystem::path("cgi-bin") / sessions).lexically_normal().string();
  // Searching backwards from position 0 can match only at the start, so a result of 0 means that
  // the path begins with the prefix.
  EXPECT_NE(fromRoot.rfind("cgi-bin/", 0), 0u) << fromRoot;
  EXPECT_NE(fromRoot.rfind("docs/", 0), 0u) << fromRoot;
  // A path that climbs too far keeps its leading dots when normalized: "../../tmp/" becomes
  // "../tmp/", which lies outside the catalog.
  EXPECT_NE(fromRoot.rfind("..", 0), 0u) << fromRoot;
  // Joining an absolute path drops the "cgi-bin" before it, so an absolute SESSION_DIR would show
  // up here with its leading slash.
  EXPECT_NE(fromRoot[0], '/') << fromRoot;
}

TEST(CgiTemplates, TheVideoLinkFormatTakesAnAddressAndTwoNumbers) {
  KeyValueFile vars;
  vars.mergeFile((kTree + "vars.txt").c_str());
  const std::string format = vars.getValue("WEBEV");
  std::string conversions;
  // The bound leaves room for the two characters taken below, and adding to i instead of
  // subtracting from the size keeps an empty format from wrapping around.
  for (size_t i = 0; i + 1 < format.size(); ++i) {
    if (format[i] == '%') {
      conversions += format.substr(i, 2);
      // The character after the percent sign is used up too, so "%%d" counts as the pair "%%" and
      // not also as "%d".
      ++i;
    }
  }
  // The order matters as much as the number, since a printf format takes its arguments by
  // position. A width is refused as well: "%02d" would be collected as "%0".
  EXPECT_EQ(conversions, "%s%d%d") << format;
  EXPECT_EQ(vars.getValue("VIDEOTABLE"), "db/shots.bdb");
  // An empty value would leave the path of the tree folder itself, which is no regular file, so it
  // fails too.
  EXPECT_TRUE(std::filesystem::is_regular_file(kTree + vars.getValue("MIMETABLE")));
  EXPECT_TRUE(std::filesystem::is_regular_file(kTree + vars.getValue("HEADER_HTML_TEMPLATE")));
  EXPECT_TRUE(std::filesystem::is_regular_file(kTree + vars.getValue("FOOTER_HTML_TEMPLATE")));
}

TEST(CgiTemplates, TheHeaderHoldsEveryPlaceholderOnce) {
  const std::string header = readFile(kTree + "header.html");
  // The head's own, and the two blocks that bring the others.
  for (const char* name : {"DOCURL", "CSSFILE", "SHOW_ASR", "BANNER", "TABS_NAV", "HISTORY_AND_SHOPPINGCART",
                           "SEARCH_COLUMN", "PREFSBLOCK"}) {
    // The braces belong to the search key, so that a name is not found inside a longer one.
    const std::string key = std::string("{") + name + "}";
    const size_t at = header.find(key);
    EXPECT_NE(at, std::string::npos) << key;
    // DOCURL may stand in the header more than once; the other names may not.
    if (std::string(name) != "DOCURL") {
      // If the first search found nothing, at + 1 wraps to 0 and the search simply runs again from
      // the start without a second failure.
      EXPECT_EQ(header.find(key, at + 1), std::string::npos) << key;
    }
  }
  // Filled only through the blocks; a second copy would show twice.
  for (const char* name :
       {"HISTORY", "SHOPPINGCARTBOX", "VISOPSBAR", "VIEWOPSBAR", "NAVARROWS", "GROUPBOX", "SEARCHMODEBOX"}) {
    // "{HISTORY}" does not match within "{HISTORY_AND_SHOPPINGCART}", because the closing brace
    // must follow the name.
    EXPECT_EQ(header.find(std::string("{") + name + "}"), std::string::npos) << name;
  }
  // The speech row's end tag belongs to the template.
  EXPECT_NE(header.find("{SHOW_ASR}</tr>"), std::string::npos);
  // getline drops the line end, so the longest line allowed has 1023 characters without it.
  for (const std::string file : {"header.html", "footer.html", "vars.txt", "buttons-def.txt"}) {
    std::istringstream in(readFile(kTree + file));
    std::string line;
    while (std::getline(in, line)) EXPECT_LT(line.size(), 1024u) << file;
  }
  // Tags opened in the header may be closed in the footer, so only the two joined can balance.
  const std::string page = header + readFile(kTree + "footer.html");
  for (const char* tag : {"html", "head", "body", "table"}) {
    // The blank or bracket after the name keeps "<head" from also counting a tag such as
    // "<header>".
    const std::regex open(std::string("<") + tag + "[ >]");
    const std::regex close(std::string("</") + tag + ">");
    EXPECT_EQ(std::distance(std::sregex_iterator(page.begin(), page.end(), open), std::sregex_iterator()),
              std::distance(std::sregex_iterator(page.begin(), page.end(), close), std::sregex_iterator()))
        << tag;
  }
}

}  // namespace
}  // namespace orlix

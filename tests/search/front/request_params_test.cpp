/*
 * Checks how a request becomes program state: display settings come from a configuration,
 * parameters from the query string and the remembered session, and the cart, example tables and
 * catalog selection are derived from those. The results land in globals, so the fixture opens a
 * new session for each request and resets the globals after each test. The order is fixed: a
 * session has to exist before the parameters are read, and the parameters before relevance marks
 * are read or catalogs selected.
 */
#include "search/front/request_params.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "search/front/catalog_globals.h"
#include "search/front/page_buffer.h"
#include "search/front/search_session.h"
#include "support/session_file.h"
#include "support/test_support.h"

namespace orlix {
namespace {

using test::EnvironmentGuard;
using test::readFile;
using test::ScratchFolder;

// ---- Display settings ----

struct SettingCase {
  const char* name;
  // Holds only the keys a case is about; an empty list tests what a missing key gives.
  std::vector<std::pair<std::string, std::string>> config;
  // A function rather than a value, because the table is built before any configuration is read.
  // Real settings are scaled to whole numbers here: 0.25 * 100 is 25.
  std::function<int()> value;
  int expected;
};

// A missing key does not mean the same everywhere: TAGGING becomes -1 and counts as on, while
// DOREZIV becomes 0 and is on only for exactly 1. SHOW_ASR turns 1 into 50 but keeps 2. For the
// picture view the highest kind whose folder switch is 1 wins: skin and images together give 3,
// and DIR_FACE 2 with images gives 1, not 5.
TEST(DisplaySettings, ReadAndAdjustedAsTheConfigurationSays) {
  const SettingCase cases[] = {
      {"missing switch is on", {}, [] { return displaySettings.TAGGING; }, -1},
      {"switch off", {{"TAGGING", "0"}}, [] { return displaySettings.TAGGING; }, 0},
      {"missing DOREZIV is off", {}, [] { return displaySettings.DOREZIV; }, 0},
      {"DOREZIV 1 stays", {{"DOREZIV", "1"}}, [] { return displaySettings.DOREZIV; }, 1},
      {"DOREZIV 2 is off", {{"DOREZIV", "2"}}, [] { return displaySettings.DOREZIV; }, 0},
      {"DADO2008_SEND missing", {}, [] { return displaySettings.DADO2008_SEND; }, 0},
      {"DADO2008_SEND -1", {{"DADO2008_SEND", "-1"}}, [] { return displaySettings.DADO2008_SEND; }, 0},
      {"SHOW_ASR 1 is 50", {{"SHOW_ASR", "1"}}, [] { return displaySettings.SHOW_ASR; }, 50},
      {"SHOW_ASR 2 stays", {{"SHOW_ASR", "2"}}, [] { return displaySettings.SHOW_ASR; }, 2},
      {"no picture folder", {}, [] { return displaySettings.maxPictureView; }, 0},
      {"face folder", {{"DIR_FACE", "1"}, {"DIR_IMAGES", "0"}}, [] { return displaySettings.maxPictureView; }, 5},
      {"skin folder", {{"DIR_SKIN", "1"}, {"DIR_IMAGES", "1"}}, [] { return displaySettings.maxPictureView; }, 3},
      {"images folder",
       {{"DIR_IMAGES", "1"}, {"DIR_FACE", "2"}},
       [] { return displaySettings.maxPictureView; },
       1},
      {"external search missing", {}, [] { return displaySettings.hasZevoVodovi; }, 0},
      {"external search empty", {{"ZEVOVODOVI", ""}}, [] { return displaySettings.hasZevoVodovi; }, 0},
      {"external search set", {{"ZEVOVODOVI", "search.sh"}}, [] { return displaySettings.hasZevoVodovi; }, 1},
      {"question answering set", {{"QASEARCH", "qa"}}, [] { return displaySettings.hasQaSearch; }, 1},
      {"feedback search empty", {{"RFSEARCH", ""}}, [] { return displaySettings.hasRfSearch; }, 0},
      {"count", {{"CONCEPTS_TO_ADD", "3"}}, [] { return displaySettings.CONCEPTS_TO_ADD; }, 3},
      {"atoi of a word", {{"ARROWS", "yes"}}, [] { return displaySettings.ARROWS; }, 0},
      {"real threshold",
       {{"CLASSIFIER_THRESHOLD", "0.25"}},
       [] { return static_cast<int>(displaySettings.CLASSIFIER_THRESHOLD * 100); },
       25},
      {"missing real", {}, [] { return static_cast<int>(displaySettings.PRT_SCORE_CONF); }, -1},
  };
  for (const SettingCase& c : cases) {
    KeyValueFile config;
    for (const auto& [key, value] : c.config) config.setString(key, value);
    // displaySettings is not reset between cases, so reading has to set a value for missing keys
    // as well; otherwise the one from the case before would remain.
    readDisplaySettings(config);
    EXPECT_EQ(c.value(), c.expected) << c.name;
  }
}

// A value that is too long is not refused but cut: WEBEV keeps its first 511 characters and
// CIVRSERVER its first 127, while a short value stays whole.
TEST(DisplaySettings, TextSettingsAreCutToTheirFields) {
  KeyValueFile config;
  config.setString("WEBEV", std::string(600, 'w'));
  config.setString("CIVRSERVER", std::string(200, 'c'));
  config.setString("RFSEARCHI", "ranker --fast");
  readDisplaySettings(config);
  EXPECT_EQ(displaySettings.WEBEV, std::string(511, 'w'));
  EXPECT_EQ(displaySettings.CIVRSERVER, std::string(127, 'c'));
  EXPECT_EQ(displaySettings.RFSEARCHI, "ranker --fast");
}

// ---- Request parameters ----

// Each request() is one request of the search program: a GET with the given
// query string on a fresh process-wide session, parameters read.
class ParamsFixture : public ::testing::Test {
 protected:
  // The content and cookie variables are cleared so that nothing in the environment of the test
  // run, such as a cookie, is read as part of the request.
  void SetUp() override {
    env_.set("REQUEST_METHOD", "GET");
    env_.set("SERVER_PROTOCOL", "HTTP/1.1");
    env_.set("CONTENT_TYPE", std::nullopt);
    env_.set("CONTENT_LENGTH", std::nullopt);
    env_.set("HTTP_COOKIE", std::nullopt);
    sessions_ = dir_.file("sessions") + "/";
    std::filesystem::create_directory(sessions_);
  }
  // The session writes its file when it ends, so it is destroyed here, while the scratch folder is
  // still a living member of the fixture.
  void TearDown() override {
    SearchSession::destroy();
    resetProgramGlobals();
    Cart.clear();
  }

  // The old session ends before the query string changes, so that it is written under its own
  // request. create() then opens the session for the new query, and readRequestParameters() fills
  // the globals from it. The pointer returned is good only until the next call of request() or
  // next(), since both destroy the session.
  SearchSession* request(const std::string& query) {
    SearchSession::destroy();
    env_.set("QUERY_STRING", query);
    SearchSession* session = SearchSession::create(sessions_.c_str());
    readRequestParameters();
    return session;
  }
  // Ends the request (the session writes its file) and continues the same
  // session with the next query.
  SearchSession* next(const std::string& query) {
    // The id is copied because request() destroys the session it comes from. An empty query adds
    // no "&", which leaves a request that names nothing but its session.
    const std::string id = SearchSession::current()->sessionId();
    return request("SessID=" + id + (query.empty() ? "" : "&" + query));
  }
  // Reads the file while the session is still open, so it shows only what was saved before the end
  // of the request.
  std::map<std::string, std::string> sessionFile() const {
    return test::sessionValuesOf(readFile(SearchSession::current()->sessionFile()));
  }

  EnvironmentGuard env_;
  ScratchFolder dir_;
  std::string sessions_;
};

TEST_F(ParamsFixture, AFirstRequestTakesTheDefaultsAndRemembersThemAll) {
  request("");
  const RequestParams& p = requestParams;
  EXPECT_EQ(p.S, 0);
  EXPECT_EQ(p.H, 50);
  EXPECT_EQ(p.LIST, 0);  // no draw hands it out: no list yet
  EXPECT_EQ(p.OP, 3);
  EXPECT_EQ(p.COLS, 4);
  EXPECT_EQ(p.COMB, 1);
  EXPECT_EQ(p.AGGR, 4);
  EXPECT_EQ(p.SS, 4);
  EXPECT_EQ(p.GRP, -1);
  // The path is copied before the session goes. Ending the session writes its values, so the file
  // is read only after that.
  const std::string file = SearchSession::current()->sessionFile();
  SearchSession::destroy();
  std::map<std::string, std::string> values = test::sessionValuesOf(readFile(file));

  const std::map<std::string, std::string>& expected = test::rememberedDefaults();
  for (const auto& [name, value] : expected) {
    ASSERT_TRUE(values.count(name)) << name;
    EXPECT_EQ(values[name], value) << name;
  }
  EXPECT_TRUE(values.count("Created"));
  // The one value more is Created. A parameter that is remembered but not listed in
  // rememberedDefaults() makes this count fail.
  EXPECT_EQ(values.size(), expected.size() + 1);
}

// The empty request must bring back both values, and a newly given H must replace the remembered
// 20 instead of losing to it.
TEST_F(ParamsFixture, ALaterRequestKeepsTheRememberedValues) {
  request("H=20&COLS=6");
  EXPECT_EQ(requestParams.H, 20);
  next("");
  EXPECT_EQ(requestParams.H, 20);
  EXPECT_EQ(requestParams.COLS, 6);
  next("H=30");
  EXPECT_EQ(requestParams.H, 30);
}

// The hits box reloads the page with the new H and the first result shown
// (S): the page shown is the one of the new size that holds that result.
TEST_F(ParamsFixture, ANewPageSizeShowsThePageHoldingTheFirstResultShown) {
  // When H changes, S is rounded down to a multiple of the new size: 30 with 20 a page gives 30 /
  // 20 * 20 = 20, and 100 with 30 a page gives 90. When H stays the same, S is taken as asked, so
  // 25 stands although it is no multiple of 10.
  struct Case {
    const char* shown;  // the page shown before
    const char* chosen;
    int start;
  } cases[] = {
      {"H=10&S=20", "H=100&S=20", 0},   // page 3 of 10, then 100 a page: page 1
      {"H=10&S=20", "H=20&S=20", 20},   // already a page boundary
      {"H=10&S=30", "H=20&S=30", 20},   // result 31 is on the page 21 to 40
      {"H=50&S=100", "H=30&S=100", 90},
      {"H=10&S=30", "H=10&S=25", 25},   // the same size: S as asked
      {"H=10&S=30", "H=100", 0},        // S remembered from the page before
  };
  for (const Case& c : cases) {
    request(c.shown);
    next(c.chosen);
    EXPECT_EQ(requestParams.S, c.start) << c.shown << " then " << c.chosen;
    // The session keeps the adjusted start, not the one asked for. The empty request has the same
    // H, so it is not adjusted again.
    next("");
    EXPECT_EQ(requestParams.S, c.start) << "remembered";
  }
}

// A query and the value it must lead to; which parameter is compared is decided by the loop that
// walks the table.
struct RangeCase {
  const char* query;
  int expected;
};

// A value a parameter cannot take is as if the request gave none: the
// remembered value stands, for this request and the next.
TEST_F(ParamsFixture, AValueOutOfRangeOrNoNumberLeavesTheRememberedOne) {
  // Sets the values that the refused inputs below have to leave in place.
  request("TD=3&SORT_TAXONOMY_COLUMN=-5&TAGSPACE=-1&VISSRT1=1");
  // Only TD=6 is taken. %2B5 decodes to "+5" and is refused although 5 lies between the accepted 3
  // and 6, so the spelling counts as well as the range; -0 is refused too.
  const RangeCase td[] = {{"TD=9", 3},  {"TD=-1", 3}, {"TD=", 3},  {"", 3},
                          {"TD=6", 6},  {"TD=x", 3},  {"TD=%2B5", 3}, {"TD=-0", 3}};
  for (const RangeCase& c : td) {
    // Puts 3 back before each case, because the accepted 6 would otherwise be the remembered value
    // for the cases after it.
    next("TD=3");
    next(c.query);
    EXPECT_EQ(requestParams.TD, c.expected) << c.query;
    next("");
    EXPECT_EQ(requestParams.TD, c.expected) << c.query << " then nothing";
  }
  next("");
  EXPECT_EQ(requestParams.SORT_TAXONOMY_COLUMN, -5);
  // Negative columns such as -5 are allowed, but the lowest 32-bit number is not; its positive
  // counterpart would not fit in an int.
  next("SORT_TAXONOMY_COLUMN=-2147483648");
  EXPECT_EQ(requestParams.SORT_TAXONOMY_COLUMN, -5);
  EXPECT_EQ(requestParams.TAGSPACE, -1);
  next("TAGSPACE=-2");
  EXPECT_EQ(requestParams.TAGSPACE, -1);
  next("VISSRT1=2");
  EXPECT_EQ(requestParams.VISSRT1, 1);
  next("COMB=5");
  EXPECT_EQ(requestParams.COMB, 1);
  // A new session names no item until a request does.
  EXPECT_EQ(requestParams.ID, -1);
  next("ID=7");
  next("ID=abc");
  EXPECT_EQ(requestParams.ID, 7);
  // One more than the largest int: it has to be refused, not wrapped round to a negative id.
  next("ID=2147483648");
  EXPECT_EQ(requestParams.ID, 7);
  next("");
  EXPECT_EQ(requestParams.ID, 7);
}

// SEL=1 overrules the GRP=5 of the same request. This is not permanent: with SEL=0, a GRP given in
// the request is taken again.
TEST_F(ParamsFixture, ASelectionCancelsGroupingAndIsSavedAtOnce) {
  request("SEL=1&GRP=5");
  EXPECT_EQ(requestParams.SEL, 1);
  EXPECT_EQ(requestParams.GRP, -1);
  // Before the session ends: the file already holds both.
  const auto values = sessionFile();
  EXPECT_EQ(values.at("SEL"), "1");
  EXPECT_EQ(values.at("GRP"), "-1");
  next("SEL=0&GRP=5");
  EXPECT_EQ(requestParams.GRP, 5);
}

// 27 is in force for the current request, but the file already says 0, so neither a reload without
// ED nor the next page repeats the action. Another code, such as 5, is remembered as usual.
TEST_F(ParamsFixture, EditCode27ActsForOneRequest) {
  request("ED=27");
  EXPECT_EQ(requestParams.ED, 27);
  EXPECT_EQ(sessionFile().at("ED"), "0");
  next("");
  EXPECT_EQ(requestParams.ED, 0);
  next("ED=5");
  next("");
  EXPECT_EQ(requestParams.ED, 5);
}

// T takes the leading number of its text, so 2junk counts as 2, while 7 and -2 are out of range
// and give 0. The cases use request() and not next(), so each starts a new session and cannot
// inherit a value from the case before.
TEST_F(ParamsFixture, RequestOnlyValuesFallBackToZeroOrTheirLastValue) {
  const RangeCase t[] = {{"T=7", 0}, {"T=-2", 0}, {"T=3", 3}, {"T=4", 4}, {"", 0}, {"T=2junk", 2}};
  for (const RangeCase& c : t) {
    request(c.query);
    EXPECT_EQ(requestParams.T, c.expected) << c.query;
  }
  const RangeCase ta[] = {{"TA=4", 0}, {"TA=3", 3}, {"TA=-1", 0}};
  for (const RangeCase& c : ta) {
    request(c.query);
    EXPECT_EQ(requestParams.TA, c.expected) << c.query;
  }
  const RangeCase rf[] = {{"", 0}, {"RF=-3", 0}, {"RF=2", 2}};
  for (const RangeCase& c : rf) {
    request(c.query);
    EXPECT_EQ(requestParams.RF, c.expected) << c.query;
  }
  // T is not remembered.
  request("T=2");
  next("");
  EXPECT_EQ(requestParams.T, 0);
}

// Tab, CR, LF and form feed each become one blank, and the ends are trimmed afterwards. CR LF
// therefore leaves two blanks inside the text, and a query of blanks alone ends up empty.
TEST_F(ParamsFixture, QueryTextIsCleanedTrimmedAndCut) {
  struct TextCase {
    const char* query;
    std::string expected;
  };
  const TextCase cases[] = {
      {"TEXT=%20a%09b%20", "a b"}, {"TEXT=x%0D%0Ay%0Cz", "x  y z"}, {"TEXT=%20%20", ""}, {"", ""},
      {"TEXT=red+car", "red car"},
  };
  for (const TextCase& c : cases) {
    request(c.query);
    EXPECT_EQ(requestParams.TEXT, c.expected) << c.query;
  }
  // Three hundred letters without a blank are a single word, so there is no word boundary to cut
  // at and the first 199 bytes are kept.
  request("TEXT=" + std::string(300, 'q'));
  EXPECT_EQ(requestParams.TEXT, std::string(199, 'q'));
  // The notice waits in the process-wide page buffer as a held message, to go out with the page.
  EXPECT_NE(PageBuffer::instance()->heldMessages().find("so it was cut after its first 199 bytes"), std::string::npos);
}

// A query that is not UTF-8 text (typed on a Latin-1 page, or cut inside a
// character) is refused with a sentence on the page, and nothing searched.
TEST_F(ParamsFixture, QueryTextThatIsNotUtf8IsRefused) {
  struct TextCase {
    const char* query;
    std::string expected;
    bool refused;
  };
  // The refused texts hold a lone Latin-1 byte, a four-byte character without its last byte, an
  // overlong encoding and an encoded surrogate. In the last of them a valid word comes first, yet
  // the whole text is dropped and not just the bad part.
  const TextCase cases[] = {
      {"TEXT=caf%E9", "", true},
      {"TEXT=%F0%9F%8E", "", true},
      {"TEXT=%C0%AF", "", true},
      {"TEXT=red+%ED%A0%80", "", true},
      {"TEXT=caf%C3%A9", "caf\xC3\xA9", false},
      {"TEXT=%F0%9F%8E%89+party", "\xF0\x9F\x8E\x89 party", false},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.query);
    // Held messages outlive a request. Without this release, an accepted query would still find
    // the sentence of a refused one before it.
    PageBuffer::release();
    request(c.query);
    EXPECT_EQ(requestParams.TEXT, c.expected);
    // Compares everything that is held, so a refusal must add this sentence and nothing else.
    EXPECT_EQ(PageBuffer::instance()->heldMessages() == kQueryNotUtf8Sentence, c.refused)
        << PageBuffer::instance()->heldMessages();
  }
  EXPECT_NE(std::string(kQueryNotUtf8Sentence).find("not UTF-8 text, so nothing was searched"), std::string::npos);
}

// A query longer than 199 bytes keeps its whole words that fit, never part
// of a word or of a UTF-8 character; the page says where it was cut.
TEST(QueryText, ALongQueryIsCutBetweenWordsAndCharactersAndThePageSaysWhere) {
  const std::string sun = "\xE6\x97\xA5";  // one character, three bytes
  // The sizes run across the limit of 199, so the cut falls at different places inside the last
  // word and inside a three-byte character.
  for (size_t size = 198; size <= 205; ++size) {
    SCOPED_TRACE(size);
    // Ending in an excluded word: it is kept whole or left out whole.
    std::string words = "boat";
    while (words.size() + 2 + 9 <= size) words += " q";
    // Adds no letter or one, so that the total is exactly size once the nine bytes of " -harbour"
    // follow. For 200 the loop stops at 190 bytes, one q makes it 191, and 191 + 9 = 200.
    words.append(size - 9 - words.size(), 'q');
    const std::string excluding = words + " -harbour";
    ASSERT_EQ(excluding.size(), size);
    // At 200 bytes the last word would lose only its final letter, but "-harbou" would exclude a
    // different word from the one typed, so the whole word goes.
    EXPECT_EQ(cleanQueryText(excluding, 199), size <= 199 ? excluding : words);

    // Ending in a word of multi-byte characters: a word after others goes
    // whole; a first word alone keeps the whole characters that fit.
    const std::string characters = "boat " + std::string(size - 8, 'x') + sun;
    EXPECT_EQ(cleanQueryText(characters, 199), characters.size() <= 199 ? characters : "boat");
    // The bytes left over after division by three go in front, so that whole characters fill the
    // rest exactly: 200 is 2 + 66 * 3.
    const size_t lead = size % 3;
    std::string alone(lead, 'y');
    while (alone.size() < size) alone += sun;
    ASSERT_EQ(alone.size(), size);
    // For 200 bytes the lead is 2 and (199 - 2) / 3 = 65 characters fit, so 2 + 195 = 197 bytes
    // are kept. Filling up to 199 would leave two bytes of a broken character.
    EXPECT_EQ(cleanQueryText(alone, 199), alone.substr(0, size <= 199 ? size : lead + (199 - lead) / 3 * 3));
  }
  // The first six bytes are "boat q", and the rest is quoted without the blank in front of it. In
  // the check after this one, the 60 bytes are counted before escaping: one "<" and 59 letters b.
  EXPECT_EQ(shortenedQuerySentence("boat q -harbour", 6, 6),
            "<p class=\"fontNOK\">The query is longer than 6 bytes, so it was cut after its first 6 bytes; what "
            "followed (&quot;-harbour&quot;) was not searched.</p>\n");
  // A long rest is named by its first 60 bytes, escaped.
  EXPECT_NE(shortenedQuerySentence("a <" + std::string(70, 'b'), 1, 1)
                .find("(&quot;&lt;" + std::string(59, 'b') + "...&quot;)"),
            std::string::npos);
}

TEST_F(ParamsFixture, TermsComeFromTheSessionAndTextsFromTheRequest) {
  SearchSession* session = request("");
  // Written straight into the session, so that the TERMS of the next request has something to lose
  // against. The tab and the carriage return come back as blanks.
  setSessionString("TERMS", "sun\tset\rbeach", true);
  (void)session;
  next("TERMS=ignored&LEVEL=" + std::string(600, 'l') + "&RESULTS=runs.txt&SELOP=Find+similar");
  EXPECT_EQ(requestParams.TERMS, "sun set beach");
  EXPECT_EQ(requestParams.LEVEL, std::string(511, 'l'));
  EXPECT_EQ(requestParams.RESULTS, "runs.txt");
  EXPECT_EQ(requestParams.SELOP, "Find similar");
}

TEST_F(ParamsFixture, TheCartIsRebuiltFromTheSession) {
  request("");
  // Each entry is an item id and a value, so "12:0" becomes Cart[12] = 0. The first request has
  // already read its parameters by now, so the entries reach the cart only when next() reads the
  // session again.
  setSessionString("CART_0", "12:0", false);
  setSessionString("CART_1", "40:1", true);
  next("");
  ASSERT_EQ(Cart.size(), 2u);
  EXPECT_FLOAT_EQ(Cart.at(12), 0.0f);
  EXPECT_FLOAT_EQ(Cart.at(40), 1.0f);
}

// Keeps the order of the table, so that the comparisons check the order of the entries as well as
// their ids.
std::vector<int> idsOf(const IdTable& table) {
  std::vector<int> ids;
  for (int i = 0; i < table.length(); ++i) ids.push_back(table.idAt(i));
  return ids;
}

TEST_F(ParamsFixture, RelevanceMarksFillTheExampleTablesInSidOrder) {
  // The number behind SID sets the order, not the place in the query: SID0, SID5 and SID7 give 12,
  // 123, 5. The marks np and Y count as positive, and x as neutral like o. SID3 has an id without
  // a mark and enters no table, SID999 is still read, and SID1000 is not.
  request("RF=1&SID5=123-p&SID9=77-n&SID2=55-o&SID3=9&SID7=5-Y&SID1=8-x&SID0=12-np&SID999=3-n&SID1000=4-p");
  readRelevanceMarks(1000);
  EXPECT_EQ(idsOf(positiveExamples), (std::vector<int>{12, 123, 5}));
  EXPECT_EQ(idsOf(negativeExamples), (std::vector<int>{77, 3}));
  EXPECT_EQ(idsOf(neutralExamples), (std::vector<int>{8, 55}));
}

// Marks of ids beyond the catalog's last item (7 here) are returned as the
// request gave them and enter no table.
TEST_F(ParamsFixture, MarksOfItemsTheCatalogDoesNotHoldAreReturnedAndNotKept) {
  request("RF=1&SID0=424242-p&SID1=7-n&SID2=8-o&SID3=99999999999-p&SID4=0-p&SID5=424242-n");
  // 424242 is marked under two numbers and is returned twice. 99999999999 does not fit in 32 bits
  // and comes back digit for digit because the result is text. The limit itself, 7, is still held,
  // and so is 0.
  EXPECT_EQ(readRelevanceMarks(7), (std::vector<std::string>{"424242", "8", "99999999999", "424242"}));
  EXPECT_EQ(idsOf(positiveExamples), (std::vector<int>{0}));
  EXPECT_EQ(idsOf(negativeExamples), (std::vector<int>{7}));
  EXPECT_EQ(idsOf(neutralExamples), (std::vector<int>{}));
  // With -1 as the last id, even 0 lies beyond the catalog, so all six marks come back.
  EXPECT_EQ(readRelevanceMarks(-1).size(), 6u) << "a catalog without items holds none of them";
}

TEST_F(ParamsFixture, CatalogSelectionFollowsRAndT) {
  struct CatalogCase {
    const char* query;
    std::string rootR, prefix, rootT, docsPrefix;
    int link;
    // True where the request gives T a value. The display switches, TA and LINKS must then be 0,
    // GRP -1 and COMB 1, even where both roots are "./" as in the last case.
    bool taggingOff;
  };
  const CatalogCase cases[] = {
      {"", "./", "", "./", "", 0, false},
      {"T=2&R=1", "testing_iframes_indexed/cgi-bin/", "testing_iframes_indexed/cgi-bin/", "topics/cgi-bin/",
       "topics/docs/", 2, true},
      {"T=1&R=3", "topics/cgi-bin/", "topics/cgi-bin/", "testing_iframes_indexed/cgi-bin/",
       "testing_iframes_indexed/docs/", 1, true},
      {"T=4&R=4", "./", "", "./", "", 4, true},
  };
  for (const CatalogCase& c : cases) {
    KeyValueFile config;
    // The switches start on and the parameters get values other than those expected after a reset,
    // so that a reset can be seen. They are read anew for each case because selectCatalogs() turns
    // them off in the global settings.
    config.setString("TAGGING", "1");
    config.setString("LTINCELL", "1");
    config.setString("SHOW_ASR", "1");
    readDisplaySettings(config);
    request(std::string(c.query) + (c.query[0] ? "&" : "") + "TA=1&GRP=3&COMB=2&LINKS=1");
    selectCatalogs();
    // R picks this catalog and T the one below: with T=2 and R=1 the two roots differ, so a mix-up
    // of the two would show. The link value equals T in all four cases.
    EXPECT_EQ(catalogR.root, c.rootR) << c.query;
    EXPECT_EQ(prefixR, c.prefix) << c.query;
    EXPECT_EQ(catalogT.root, c.rootT) << c.query;
    EXPECT_EQ(docsPrefixT, c.docsPrefix) << c.query;
    EXPECT_EQ(linkR, c.link) << c.query;
    EXPECT_EQ(displaySettings.TAGGING == 0, c.taggingOff) << c.query;
    EXPECT_EQ(displaySettings.LTINCELL == 0, c.taggingOff) << c.query;
    EXPECT_EQ(displaySettings.SHOW_ASR == 0, c.taggingOff) << c.query;
    EXPECT_EQ(requestParams.TA == 0, c.taggingOff) << c.query;
    EXPECT_EQ(requestParams.LINKS == 0, c.taggingOff) << c.query;
    EXPECT_EQ(requestParams.GRP, c.taggingOff ? -1 : 3) << c.query;
    EXPECT_EQ(requestParams.COMB, c.taggingOff ? 1 : 2) << c.query;
    // The session keeps what the visitor chose.
    EXPECT_EQ(sessionFile().at("GRP"), "3") << c.query;
  }
}

}  // namespace
}  // namespace orlix

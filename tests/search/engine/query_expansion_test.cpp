/*
 * Drives the question path end to end, with shell scripts standing in for the rewriting and search
 * commands. The typed text goes to the first script, its answer to the second, and the list that
 * one leaves feeds the results page. The tests compare the recorded arguments with the page,
 * requestParams.TEXT and the stored list. Scripts, settings and argument files outlive a single
 * query, so a test calls nextRequest() and replaces or deletes what it needs before asking again.
 */
#include "search/engine/query_expansion.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "search/engine/boolean_query.h"
#include "search/front/request_params.h"
#include "search_fixture.h"

namespace orlix {
namespace {

class QueryExpansion : public test::SearchFixture {
 protected:
  void SetUp() override {
    SearchFixture::SetUp();
    // The fake rewriter answers with markup and records its arguments; the
    // fake search records the words it was given and finds items 6 and 2.
    writeScript("fake-qa", "printf '%s\\n' \"$@\" > qa-argv.txt\nprintf 'dog <b>beach</b>\\n& sea' > \"$2\"\n");
    writeScript("fake-search", "printf '%s\\n' \"$@\" > search-argv.txt\ncp found.bdb \"$2\"\n");
    ASSERT_GT(test::makeList({{6, 0.1f}, {2, 0.3f}}).saveBinary("found.bdb", "wb", 0), 0);
    // The first %s becomes the question as one argument, spaces included, and the second the path
    // for the answer: $1 and $2 in the scripts.
    displaySettings.QASEARCH = "./fake-qa %s %s";
    displaySettings.ZEVOVODOVI = "./fake-search %s %s";
  }
};

TEST_F(QueryExpansion, TheRewrittenQuestionIsSearchedAndKeptRawInText) {
  const std::string html = page([&] { runBooleanQuery(env, "where is the \"dog\"?", catalogT); });
  EXPECT_EQ(test::readFile("qa-argv.txt").substr(0, 17), "where is the dog?");
  // The line break in the rewriting is dropped without leaving a blank, so "</b>" and "&" meet.
  // The 28 characters are 21 of text, the newline after the first argument and the 6 of "lists/",
  // where the output path starts.
  EXPECT_EQ(test::readFile("search-argv.txt").substr(0, 28), "dog <b>beach</b>& sea\nlists/");
  EXPECT_EQ(requestParams.TEXT, "dog <b>beach</b>& sea");
  EXPECT_EQ(idsOf(storedList()), (std::set<int>{6, 2}));
  EXPECT_EQ(strayListFiles(), std::vector<std::string>{});
  // TEXT keeps the markup raw for the search, so the page has to escape it when showing it.
  EXPECT_EQ(html.find("<b>beach"), std::string::npos);
  EXPECT_NE(html.find("Expanded query: &quot;dog &lt;b&gt;beach&lt;/b&gt;&amp; sea&quot;"), std::string::npos);
  EXPECT_NE(html.find("Autoexpand text search &quot;where is the dog?&quot; (2)"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists("log.txt"));
}

TEST_F(QueryExpansion, AShortOrMissingRewritingLeavesTheQuestionAndFailuresShowTheEmptyPage) {
  // A one-character answer is too short to replace the question, which is then searched as typed,
  // question mark included.
  writeScript("fake-qa", "printf 'x' > \"$2\"\n");
  page([&] { expandQuery(env, "red cars?", catalogT); });
  EXPECT_EQ(test::readFile("search-argv.txt").substr(0, 9), "red cars?");

  nextRequest();
  displaySettings.QASEARCH = "./no-such-rewriter %s %s";
  page([&] { expandQuery(env, "blue cars?", catalogT); });
  EXPECT_EQ(test::readFile("search-argv.txt").substr(0, 10), "blue cars?");
  for (const auto& entry : std::filesystem::directory_iterator("lists")) {
    EXPECT_NE(entry.path().extension(), ".qry");
  }

  nextRequest();
  // Without this file the fake search has nothing to copy, so it fails and leaves no list.
  std::filesystem::remove("found.bdb");
  EXPECT_NE(page([&] { expandQuery(env, "green cars?", catalogT); }).find("No matches!"), std::string::npos);

  nextRequest();
  displaySettings.QASEARCH.clear();
  displaySettings.RFSEARCH.clear();
  EXPECT_NE(page([&] { expandQuery(env, "cars?", catalogT); }).find("No matches!"), std::string::npos);
  EXPECT_TRUE(readQuestionFile("missing.qry").empty());
}

// The rewriter never sees the excluded words, and the search gets them as
// "-word" whatever the rewriter wrote: through a question in the search box
// and through OP 48, with and without a rewriter.
TEST_F(QueryExpansion, ExcludedWordsReachTheSearchOnEveryPath) {
  writeScript("fake-qa", "printf '%s\\n' \"$@\" > qa-argv.txt\nprintf 'Screenshots' > \"$2\"\n");
  struct Case {
    const char* text;
    bool box;           // through the search box (OP 47), else OP 48
    bool rewriter;      // QASEARCH set
    const char* asked;  // the rewriter's question ("" when it does not run)
    const char* searched;
  };
  // With a rewriter, "Screenshots" in the searched text shows that its answer was used. When only
  // excluded words remain there is nothing to ask, so "not autumn?" goes straight to the search as
  // "-autumn".
  const Case cases[] = {
      {"screenshot -autumn?", true, true, "screenshot", "Screenshots -autumn"},
      {"screenshot not autumn?", true, true, "screenshot", "Screenshots -autumn"},
      {"screenshot -autumn", false, true, "screenshot", "Screenshots -autumn"},
      {"screenshot not autumn", false, true, "screenshot", "Screenshots -autumn"},
      {"not autumn?", true, true, "", "-autumn"},
      {"-autumn", false, true, "", "-autumn"},
      {"screenshot not autumn?", true, false, "", "screenshot -autumn"},
      {"screenshot WITHOUT autumn", false, false, "", "screenshot -autumn"},
  };
  for (const Case& c : cases) {
    nextRequest();
    // A file left from the case before would pass for a call in this one, hiding that the rewriter
    // did not run.
    std::filesystem::remove("qa-argv.txt");
    std::filesystem::remove("search-argv.txt");
    // Without a rewriter the search runs as RFSEARCH.
    displaySettings.QASEARCH = c.rewriter ? "./fake-qa %s %s" : "";
    displaySettings.RFSEARCH = c.rewriter ? "" : "./fake-search %s %s";
    page([&] {
      if (c.box) {
        runBooleanQuery(env, c.text, catalogT);
      } else {
        expandQuery(env, c.text, catalogT);
      }
    });
    const std::string asked = test::readFile("qa-argv.txt");
    EXPECT_EQ(asked.substr(0, asked.find('\n')), c.asked) << c.text;
    const std::string searched = test::readFile("search-argv.txt");
    EXPECT_EQ(searched.substr(0, searched.find('\n')), c.searched) << c.text;
    if (c.rewriter) EXPECT_EQ(requestParams.TEXT, c.searched) << c.text;
  }
}

}  // namespace
}  // namespace orlix

#include "search/engine/boolean_query.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "search/engine/results_page.h"
#include "search/front/result_lists.h"
#include "search_fixture.h"

namespace orlix {
namespace {

struct Expected {
  std::vector<int> ops;  // the operator before each clause
  std::vector<std::string> text, plus, minus, neutral;
  std::vector<std::vector<int>> positive = {}, negative = {};
};

TEST(BooleanQueryGrammar, WordsSortIntoClausesAndKinds) {
  struct Case {
    const char* query;
    Expected want;
  };
  const Case cases[] = {
      {"sunset beach", {{3}, {"sunset beach "}, {""}, {""}, {""}}},
      {"sunset AND beach", {{3, 2}, {"sunset ", "beach "}, {"", ""}, {"", ""}, {"", ""}}},
      {"sunset OR beach AND sky", {{3, 3, 2}, {"sunset ", "beach ", "sky "}, {"", "", ""}, {"", "", ""}, {"", "", ""}}},
      // Lower-case operators are words; runs of blanks make no empty words.
      {"cats  and   dogs or mice", {{3}, {"cats and dogs or mice "}, {""}, {""}, {""}}},
      // Negation words in any case, signs, and a sign overriding a negation.
      {"NOT rain Not snow not +sun -fog", {{3}, {"-rain -snow sun -fog "}, {""}, {""}, {""}}},
      {"without e except b minus c no d", {{3}, {"-e -b -c -d "}, {""}, {""}, {""}}},
      {"without a e", {{3}, {"-e "}, {""}, {""}, {""}}},  // past the article
      // A lone sign is dropped and cancels a pending negation.
      {"- sunset", {{3}, {"sunset "}, {""}, {""}, {""}}},
      {"not - sunset", {{3}, {"sunset "}, {""}, {""}, {""}}},
      // Labels by sign.
      {"animal@dog +place@beach -time@night not sky@blue",
       {{3}, {""}, {"place@beach "}, {"time@night sky@blue "}, {"animal@dog "}}},
      // Visual examples, the prefix in any case; a text that is no id is
      // no example (refusedExamples, below).
      {"LIKE@12 like@7 not LIKE@3 -Like@4 LIKE@",
       {{3}, {""}, {""}, {""}, {""}, {{12, 7}}, {{3, 4}}}},
      // Every sign before a label or an example is read as before a word:
      // one "-" excludes.
      {"sunset --LIKE@21 +-LIKE@22 ++LIKE@5 -+a@b ++c@d --e@f +-g",
       {{3}, {"sunset -g "}, {"c@d "}, {"a@b e@f "}, {""}, {{5}}, {{21, 22}}}},
      // Signs are read through brackets, quotes and punctuation, and "-NOT"
      // is the negation word.
      {"(-sunset) ,-fog \xC2\xAB-rain\xC2\xBB -(snow) (-LIKE@21) [+c@d] (-e@f) (g@h) sky -NOT sea",
       {{3}, {"-sunset -fog -rain -snow sky -sea "}, {"c@d "}, {"e@f "}, {"g@h "}, {{}}, {{21}}}},
      // Empty clauses stay, and searching nothing they are passed over.
      {"AND", {{3, 2}, {"", ""}, {"", ""}, {"", ""}, {"", ""}}},
      {"sunset AND", {{3, 2}, {"sunset ", ""}, {"", ""}, {"", ""}, {"", ""}}},
      {"not no", {{3}, {""}, {""}, {""}, {""}}},
      {"", {{3}, {""}, {""}, {""}, {""}}},
  };
  for (const Case& c : cases) {
    const std::vector<BooleanClause> clauses = parseBooleanQuery(c.query);
    ASSERT_EQ(clauses.size(), c.want.ops.size()) << c.query;
    for (size_t i = 0; i < clauses.size(); ++i) {
      SCOPED_TRACE(std::string(c.query) + " clause " + std::to_string(i));
      EXPECT_EQ(clauses[i].op, c.want.ops[i]);
      EXPECT_EQ(clauses[i].textWords, c.want.text[i]);
      EXPECT_EQ(clauses[i].plusLabels, c.want.plus[i]);
      EXPECT_EQ(clauses[i].minusLabels, c.want.minus[i]);
      EXPECT_EQ(clauses[i].neutralLabels, c.want.neutral[i]);
      EXPECT_EQ(clauses[i].positiveExamples, i < c.want.positive.size() ? c.want.positive[i] : std::vector<int>{});
      EXPECT_EQ(clauses[i].negativeExamples, i < c.want.negative.size() ? c.want.negative[i] : std::vector<int>{});
    }
  }
}

// Text that is not a whole decimal number names no item: it is kept to be
// named on the page, never read as item 0 or cut to some number.
TEST(BooleanQueryGrammar, AnExampleThatIsNoWholeNumberIsRefusedAndOperatorsAloneMakeEmptyClauses) {
  for (const char* id : {"abc", "0x10", "5abc", "-7", "1e3", "2147483648", "999999999999999999999", "+5", "-0"}) {
    const BooleanClause clause = parseBooleanQuery(std::string("LIKE@") + id + " -LIKE@" + id)[0];
    EXPECT_EQ(clause.positiveExamples, std::vector<int>{}) << id;
    EXPECT_EQ(clause.negativeExamples, std::vector<int>{}) << id;
    EXPECT_EQ(clause.refusedExamples, std::vector<std::string>{id}) << id;
    EXPECT_EQ(clause.refusedNegativeExamples, std::vector<std::string>{id}) << id;
    EXPECT_TRUE(clause.asksAnything()) << id;
    EXPECT_TRUE(parseBooleanQuery(std::string("-LIKE@") + id)[0].asksAnything()) << id;
  }
  // "LIKE@ 5" is an example of no id and the word "5".
  const BooleanClause blank = parseBooleanQuery("LIKE@ 5")[0];
  EXPECT_EQ(blank.refusedExamples, std::vector<std::string>{""});
  EXPECT_EQ(blank.textWords, "5 ");
  EXPECT_EQ(parseBooleanQuery("LIKE@2147483647")[0].positiveExamples, std::vector<int>{2147483647});
  EXPECT_EQ(parseBooleanQuery("LIKE@007")[0].positiveExamples, std::vector<int>{7});
  std::string operators;
  while (operators.size() + 4 <= 199) operators += "AND ";
  const std::vector<BooleanClause> clauses = parseBooleanQuery(operators);
  EXPECT_EQ(clauses.size(), operators.size() / 4 + 1);
  EXPECT_TRUE(std::all_of(clauses.begin(), clauses.end(), [](const BooleanClause& c) {
    return c.textWords.empty() && c.neutralLabels.empty() && c.positiveExamples.empty();
  }));
}

class BooleanQuery : public test::SearchFixture {
 protected:
  void SetUp() override {
    SearchFixture::SetUp();
    writeList("animal@dog", {{1, 0.9f}, {2, 0.8f}, {3, 0.7f}, {5, 0.6f}});
    writeList("place@beach", {{2, 0.9f}, {3, 0.5f}, {8, 0.4f}});
  }
};

TEST_F(BooleanQuery, AndOfTwoLabelsIsTheIntersectionOfTheirSearchesAndOrTheUnion) {
  const std::set<int> dog{1, 2, 3, 5};
  const std::set<int> beach{2, 3, 8};
  std::set<int> both;
  std::set<int> either;
  std::set_intersection(dog.begin(), dog.end(), beach.begin(), beach.end(), std::inserter(both, both.end()));
  std::set_union(dog.begin(), dog.end(), beach.begin(), beach.end(), std::inserter(either, either.end()));

  std::string html = page([&] { runBooleanQuery(env, "animal@dog AND place@beach", catalogT); });
  EXPECT_EQ(idsOf(storedList()), both);
  EXPECT_EQ(html.find("&amp;quot;"), std::string::npos) << "the history label is escaped once";
  EXPECT_NE(html.find("[ Semantic search &quot;dog&quot; (4) AND Semantic search &quot;beach&quot; (3) ]"),
            std::string::npos)
      << html;

  nextRequest();
  page([&] { runBooleanQuery(env, "animal@dog OR place@beach", catalogT); });
  EXPECT_EQ(idsOf(storedList()), either);
}

TEST_F(BooleanQuery, MalformedQueriesGiveTheEmptyResultPage) {
  std::string operators;
  while (operators.size() + 3 <= 199) operators += "OR ";
  for (const std::string& query :
       {std::string("AND"), std::string("not no without"), std::string("LIKE@"), std::string("-LIKE@99999999999999"),
        operators, std::string("- + -")}) {
    SCOPED_TRACE(query);
    nextRequest();
    const std::string html = page([&] { runBooleanQuery(env, query, catalogT); });
    EXPECT_NE(html.find("No matches!"), std::string::npos);
  }
  nextRequest();
  const std::string html = page([&] { runBooleanQuery(env, "", catalogT); });
  EXPECT_NE(html.find("Sorry, no string was provided for this search."), std::string::npos);
  EXPECT_NE(html.find("No matches!"), std::string::npos);
}

TEST_F(BooleanQuery, HostileTextReachesTheSearchCommandAsLiteralArgumentsOnly) {
  // The fake search command records its arguments, one a line, and finds
  // item 4.
  writeScript("fake-search", "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done >> argv.txt\n"
                             "cp found.bdb \"$2\"\n");
  ASSERT_GT(test::makeList({{4, 0.2f}}).saveBinary("found.bdb", "wb", 0), 0);
  displaySettings.ZEVOVODOVI = "./fake-search %s %s";
  const std::string hostile = "$(touch X1) `touch X2` ; touch X3 | 'q' \\ &&";
  const std::string html = page([&] { runBooleanQuery(env, hostile, catalogT); });
  for (const char* made : {"X1", "X2", "X3"}) EXPECT_FALSE(std::filesystem::exists(made)) << made;
  const std::string argv = test::readFile("argv.txt");
  // The words that hold nothing to search (";", "|", "\\", "&&") are named
  // on the page and left out of the search.
  EXPECT_EQ(argv.substr(0, argv.find('\n') + 1), "[$(touch X1) `touch X2` touch X3 q]\n") << argv;
  EXPECT_NE(html.find("&quot;&amp;&amp;&quot; holds nothing that can be searched"), std::string::npos);
  EXPECT_NE(argv.find("[lists/"), std::string::npos);
  EXPECT_EQ(idsOf(storedList()), std::set<int>{4});
  EXPECT_EQ(strayListFiles(), std::vector<std::string>{});
  // Shown as text wherever it is printed.
  EXPECT_EQ(html.find("`touch X2` ; touch X3 | 'q'"), std::string::npos);
}

TEST_F(BooleanQuery, AFilterNarrowsTheTextSearchAndAVisualAtomWithoutFeatureTableAddsNothing) {
  writeScript("fake-search", "cp found.bdb \"$2\"\n");
  ASSERT_GT(test::makeList({{1, 0.1f}, {8, 0.2f}, {9, 0.3f}}).saveBinary("found.bdb", "wb", 0), 0);
  displaySettings.ZEVOVODOVI = "./fake-search %s %s";
  page([&] { runBooleanQuery(env, "sunset +animal@dog", catalogT); });
  EXPECT_EQ(idsOf(storedList()), std::set<int>{1});

  nextRequest();
  const std::string html = page([&] { runBooleanQuery(env, "sunset LIKE@3", catalogT); });
  EXPECT_EQ(idsOf(storedList()), (std::set<int>{1, 8, 9}));
  // The catalog has no feature table: the visual atom searches nothing.
  EXPECT_EQ(html.find("Visual search with IDs"), std::string::npos);
}

// Excluded words beside labels are looked up alone: the command's list of
// the items without them narrows the labels' items. Without a command no
// item can be told free of them, and the clause keeps none.
TEST_F(BooleanQuery, ExcludedWordsNarrowTheLabelsOfTheirClauseOrKeepNothing) {
  writeScript("fake-search", "printf '[%s]\\n' \"$1\" >> argv.txt\ncp without.bdb \"$2\"\n");
  ASSERT_GT(test::makeList({{1, 0.0f}, {3, 0.0f}, {8, 0.0f}, {40, 0.0f}}).saveBinary("without.bdb", "wb", 0), 0);
  displaySettings.ZEVOVODOVI = "./fake-search %s %s";
  const BooleanClause clause = parseBooleanQuery("animal@dog place@beach not sunset")[0];
  DistTable result;
  LabelTable labels;
  std::string description;
  EXPECT_EQ(evaluateBooleanClause(env, result, catalogT, labels, clause, description, searchCommandDeadline()), 3);
  EXPECT_EQ(idsOf(result), (std::set<int>{1, 3, 8}));
  EXPECT_EQ(test::readFile("argv.txt"), "[-sunset]\n") << "one search, of the excluded word alone";
  EXPECT_EQ(description.rfind("(Semantic search"), 0u) << description;
  EXPECT_NE(description.find(") AND Text search &quot;-sunset&quot; (4)"), std::string::npos) << description;

  displaySettings.ZEVOVODOVI.clear();
  EXPECT_EQ(evaluateBooleanClause(env, result, catalogT, labels, clause, description, searchCommandDeadline()), 2);
  EXPECT_EQ(result.length(), 0);
}

// The labels a page says its query was widened to; empty when it was not.
std::set<std::string> widenedLabels(const std::string& html) {
  static const std::string kSentence = "Nothing matched the whole query, so it was widened to ";
  const size_t at = html.find(kSentence);
  if (at == std::string::npos) return {};
  const size_t from = at + kSentence.size();
  std::string names = html.substr(from, html.find(".</p>", from) - from);
  std::set<std::string> labels;
  for (size_t cut; (cut = names.find(" OR ")) != std::string::npos; names.erase(0, cut + 4)) {
    labels.insert(names.substr(0, cut));
  }
  labels.insert(names);
  return labels;
}

// An AND that leaves nothing is widened to the query's labels, and the
// page body says so even when the console is not shown. The widened query
// keeps what the query excluded: a label the query excluded is never
// widened to, and the items of a "-label" stay out, in a clause of its own
// or beside a label.
TEST_F(BooleanQuery, AWidenedQueryIsAnnouncedAndNeverWidenedToAnExcludedLabel) {
  writeList("animal@cat", {{10, 0.9f}, {11, 0.8f}});
  // Item 1, the best of dog or cat, is on a pier with a low score.
  writeList("place@pier", {{1, 0.2f}, {7, 0.9f}});
  displaySettings.SHOW_CONSOLE = 0;
  const std::set<std::string> dogOrCat{"animal@dog", "animal@cat"};
  struct Case {
    const char* query;
    std::set<std::string> widenedTo;  // empty: not widened
    std::set<int> shown;
  };
  const Case cases[] = {
      {"animal@dog AND animal@cat", dogOrCat, {1, 2, 3, 5, 10, 11}},
      {"animal@dog AND place@beach", {}, {2, 3}},
      // A "-label" clause of its own takes its items out of the other side
      // of an AND, and a "+label" with nothing else asked for finds its items.
      {"animal@dog AND -place@beach", {}, {1, 5}},
      {"-place@beach AND animal@dog", {}, {1, 5}},
      {"+animal@dog", {}, {1, 2, 3, 5}},
      {"+animal@dog -place@beach", {}, {1, 5}},
      // Widened to one label: its items, less what the query excluded.
      {"animal@cat AND LIKE@999", {"animal@cat"}, {10, 11}},
      {"animal@dog AND LIKE@999 AND -place@beach", {"animal@dog"}, {1, 5}},
      // The items of a "-label" clause are not brought back by the widening.
      {"animal@dog animal@cat AND -place@beach", {}, {1, 5, 10, 11}},
      {"animal@dog AND animal@cat AND -place@beach", dogOrCat, {1, 5, 10, 11}},
      // Nor are those of a "-label" beside a label.
      {"animal@dog -place@beach AND animal@cat", dogOrCat, {1, 5, 10, 11}},
      {"animal@dog -place@pier AND animal@cat", dogOrCat, {2, 3, 5, 10, 11}},
      // A label one clause asks for is widened to, and the clause that
      // excludes it still takes its items out.
      {"animal@cat -animal@dog AND animal@dog", dogOrCat, {10, 11}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    nextRequest();
    requestParams.LIST = 0;
    const std::string html = page([&] { runBooleanQuery(env, c.query, catalogT); });
    const DistTable shown = requestParams.LIST > 0 ? storedList() : DistTable();
    EXPECT_EQ(idsOf(shown), c.shown);
    EXPECT_EQ(widenedLabels(html), c.widenedTo) << html;
    EXPECT_EQ(html.find("No matches!") != std::string::npos, c.shown.empty());
    if (!c.widenedTo.empty()) {
      const size_t at = html.find("Nothing matched the whole query");
      EXPECT_LT(html.find("id=\"searchbox\""), at) << "under the search bar";
      EXPECT_LT(at, html.find("<div id=\"icontable\">")) << "above the results";
    }
  }
}

// The widening reads each label it names, one as well as several, a label
// with a blank as the one label it is.
TEST_F(BooleanQuery, TheWideningReadsEachLabelItNames) {
  writeList("place@sandy beach", {{7, 0.9f}, {9, 0.6f}});
  struct Case {
    std::vector<std::string> labels;
    std::set<int> items;
  };
  const Case cases[] = {
      {{"animal@dog"}, {1, 2, 3, 5}},
      {{"place@sandy beach"}, {7, 9}},
      {{"place@sandy beach", "animal@dog"}, {1, 2, 3, 5, 7, 9}},
      {{"animal@nosuchlabel"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.labels.front() + " of " + std::to_string(c.labels.size()));
    suggestedConcepts = LabelTable();
    for (const std::string& label : c.labels) suggestedConcepts.catTuple(LabelTuple(0, label.c_str(), 1.0f));
    LabelTable labels;
    DistTable result;
    EXPECT_EQ(searchWidenedQuery(labels, result), !c.items.empty());
    EXPECT_EQ(idsOf(result), c.items);
    if (!c.items.empty()) EXPECT_EQ(labels.length(), static_cast<int>(c.labels.size()));
  }
}

// With every list number taken by a fresh list, a text search is still run
// and shown, with the sentence that it could not be stored, once.
TEST_F(BooleanQuery, ATextSearchThatCannotBeStoredIsShownWithTheSentence) {
  writeScript("fake-search", "cp found.bdb \"$2\"\n");
  ASSERT_GT(test::makeList({{4, 0.2f}, {7, 0.4f}}).saveBinary("found.bdb", "wb", 0), 0);
  displaySettings.ZEVOVODOVI = "./fake-search %s %s";
  for (int n = kFirstDrawnNumber; n < kFirstDrawnNumber + kListNumberRange; ++n) {
    const int fd = ::open(("lists/" + std::to_string(n) + ".bdb").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << n;
    ::close(fd);
  }
  const std::string html = page([&] { runBooleanQuery(env, "sunset", catalogT); });
  EXPECT_EQ(html.find("No matches!"), std::string::npos);
  EXPECT_EQ(count(html, "This result could not be stored"), 1) << html;
  EXPECT_NE(html.find("Text search &quot;sunset&quot; (2)"), std::string::npos);
  EXPECT_NE(html.find("id=\"td4\""), std::string::npos);
  EXPECT_NE(html.find("id=\"td7\""), std::string::npos);
  // The command's output went to a private file beside the lists, removed.
  for (const auto& entry : std::filesystem::directory_iterator("lists")) {
    EXPECT_EQ(entry.path().filename().string().rfind("search-", 0), std::string::npos) << entry.path();
  }
}

}  // namespace
}  // namespace orlix

#include "search/engine/query_expansion.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "platform/utf8_text.h"
#include "platform/process.h"
#include "search/engine/external_commands.h"
#include "search/engine/finish_search.h"
#include "search/engine/full_text_search.h"
#include "search/engine/ignored_parts.h"
#include "search/engine/query_words.h"
#include "search/engine/result_aggregation.h"
#include "search/engine/results_page.h"
#include "search/engine/text_searches.h"
#include "search/engine/visual_atom.h"
#include "search/front/catalog_items.h"
#include "search/front/page_links.h"
#include "search/front/request_params.h"
#include "search/front/result_lists.h"
#include "search/front/search_session.h"
#include "tables/html_escape.h"
#include "tables/string_utils.h"

namespace orlix {
namespace {

// Runs the question-rewriting command on q and returns what it wrote; "" when
// it could not run or wrote nothing.
std::string rewriteQuestion(const std::string& commandTemplate, const std::string& q, const SearchCatalog& catalog,
                            int timeoutMs) {
  // The claimed file reserves the name; the question file beside it is ours
  // too.
  std::string claimed;
  const std::string questionFile = claimWorkFile(catalog.listsDir, ".qry", claimed);
  if (questionFile.empty()) return std::string();
  if (questionFile != claimed) removeWorkFile(questionFile);
  std::string rewritten;
  const std::optional<CommandLine> line = buildCommandLine(commandTemplate, q, questionFile);
  if (!line) {
    ConsoleLog << "The question command setting is not usable." << std::endl;
  } else {
    ConsoleLog << htmlEscape(line->display) << std::endl;
    ProcessOptions options;
    options.timeoutMs = timeoutMs > 0 ? timeoutMs : 1;
    options.outputPath = line->outputFile;
    const int status = runProcess(line->args, options);
    if (status == kProcessTimedOut) ConsoleLog << "The question command took too long and was stopped." << std::endl;
    if (status != kProcessNotStarted && status != kProcessTimedOut) rewritten = readQuestionFile(questionFile);
  }
  removeWorkFile(questionFile);
  removeWorkFile(claimed);
  return rewritten;
}

// A question as the search reads it: the words asked for, as typed, and
// the excluded words and examples. Operators, words that hold nothing to
// search and names both asked for and excluded are left out; the page names
// what was ignored, as the Boolean query does.
struct QuestionParts {
  std::string asked;
  std::vector<std::string> excluded;
  std::vector<int> unlike;       // excluded examples the catalog holds
  std::vector<std::string> unlabels;  // excluded labels, as typed
  bool asksForWords = false;     // a word asked for, perhaps excluded too
};

QuestionParts questionPartsOf(const std::string& q) {
  QuestionParts parts;
  holdIgnoredWordSentences(q);
  const std::vector<QueryWord> words = readQueryWords(q, true);
  std::set<std::string> excludedNames;
  for (const QueryWord& word : words) {
    if (word.isOperator) {
      holdQuerySentence(quotedPart(word.text) + " joins nothing in a question, so it was left out.");
      continue;
    }
    if (holdsNothingToSearch(word.text) || word.sign >= 0) continue;
    if (isExampleWord(word.text)) {
      const std::optional<int> id = parseItemId(stripClosingMarks(word.text.substr(5)));
      if (id && isCatalogItem(*id, lastItemId)) {
        parts.unlike.push_back(*id);
      } else {
        // Named without the marks that close the question or a bracket.
        holdMissingItemSentence(id ? std::to_string(*id) : std::string(stripClosingMarks(word.text.substr(5))),
                                "it was left out of the search");
      }
      continue;
    }
    const std::string_view bare = stripClosingMarks(word.text);
    if (bare.empty()) continue;
    if (bare.find('@') != std::string_view::npos) {
      // The label look-up reads a label's closing marks as it needs.
      parts.unlabels.emplace_back(word.text);
      continue;
    }
    parts.excluded.emplace_back(bare);
    excludedNames.insert(fullTextName(bare));
  }
  for (const QueryWord& word : words) {
    if (word.isOperator || word.sign < 0 || holdsNothingToSearch(word.text)) continue;
    parts.asksForWords = true;
    // A name asked for and excluded finds nothing.
    if (excludedNames.count(fullTextName(word.text)) > 0) continue;
    if (!parts.asked.empty()) parts.asked += ' ';
    parts.asked.append(word.text);
  }
  return parts;
}

}  // namespace

std::string readQuestionFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string joined;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > kQuestionLineSize) line.resize(cutToByteBudget(line, kQuestionLineSize).size());
    joined += line;
  }
  return joined;
}

void expandQuery(WebEnv& env, const std::string& text, const SearchCatalog& catalog) {
  RequestParams& p = requestParams;
  const DisplaySettings& s = displaySettings;
  if (text.empty()) {
    ConsoleLog << "Sorry, no string was provided for this search.  Please try again" << std::endl;
    storeAndShowResults(env, std::cout);
    return;
  }
  const std::string q = cleanQueryText(text, std::string::npos);
  if (s.QASEARCH.empty() && s.RFSEARCH.empty()) {
    storeAndShowResults(env, std::cout);
    return;
  }
  const SearchDeadline deadline = searchCommandDeadline();
  ConsoleLog << "Expanding query: " << htmlEscape("\"" + q + "\"") << std::endl;
  // The rewriter sees the words asked for; the excluded ones go to the search
  // as "-word" whatever the rewriter makes of the rest, and the excluded
  // examples leave the result.
  const QuestionParts asked = questionPartsOf(q);
  holdUnknownLabelSentences(q, searchContextFor(catalog));
  const std::string& question = asked.asked;
  std::string expansion = withExcludedWords(question, asked.excluded);
  updateQueryTerms(text, text);

  if (!s.QASEARCH.empty()) {
    std::string rewritten;
    if (!question.empty()) rewritten = rewriteQuestion(s.QASEARCH, question, catalog, commandTimeLeftMs(deadline));
    if (rewritten.size() < 3) rewritten = question;
    expansion = withExcludedWords(rewritten, asked.excluded);
    // TEXT keeps the raw words, the excluded labels too; the pages escape
    // it where they print it.
    p.TEXT = std::string(cutToGraphemeBudget(withExcludedWords(expansion, asked.unlabels), RequestParams::kTextSize));
    ConsoleLog << "Expanded query: " << htmlEscape("\"" + expansion + "\"") << std::endl;
  }

  const std::string& command = s.RFSEARCH.empty() ? s.ZEVOVODOVI : s.RFSEARCH;
  const int listNumber = env.listNumber;
  DistTable result;
  const int timeout = commandTimeLeftMs(deadline);
  // A question whose every word asked for is excluded too finds nothing.
  const bool findsNothing = asked.asksForWords && question.empty();
  if (!findsNothing && !expansion.empty() && timeout > 0) {
    runTextSearchCommand(command, expansion, catalog.listsDir, timeout, result, ConsoleLog);
  }
  // A question of exclusions alone shows every item but those.
  const bool excludesItems = !asked.unlike.empty() || !asked.unlabels.empty();
  if (!findsNothing && expansion.empty() && excludesItems) result = everyItemBut(asked.unlike);
  if (!asked.unlike.empty() && result.length() > 0) result.removeIdsOf(idTableOf(asked.unlike));
  if (!asked.unlabels.empty() && result.length() > 0) {
    std::string labels;
    for (const std::string& label : asked.unlabels) labels += label + ' ';
    result.removeIdsOf(itemsOfLabels(catalog, labels));
  }
  env.listNumber = listNumber;
  if (result.length() == 0) {
    storeAndShowResults(env, std::cout);
    return;
  }
  aggregateResults(result, aggregationRequestFor(catalog), ConsoleLog);
  const std::string description = "Autoexpand text search \"" + q + "\" (" + std::to_string(result.length()) + ")";
  const std::string link = selfLink(env) + historyLinkFor(p.TEXT);
  p.HIS = addHistoryLink(env, link.c_str(), catalog.historyDir.c_str(), description.c_str());
  if (SearchSession* session = SearchSession::current()) setSessionInt(*session, "HIS", p.HIS, true);
  storeNewResultList(env, catalog, result);
  readResultIcons(catalog, env, result, 0, -1);
}

}  // namespace orlix

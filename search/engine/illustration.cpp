/*
 * Cuts the query into sentences, runs the configured search command on them one after another, and
 * prints a picture table for each sentence that gets a hit. An empty text or an empty command
 * setting leads straight to the results page. Otherwise the search bar comes first, then the
 * pictures, then the console text gathered on the way. The run changes the global request's COLS
 * and may change env.listNumber, so both are saved before the loop and put back after it.
 */
#include "search/engine/illustration.h"

#include <chrono>

#include "search/engine/external_commands.h"
#include "search/engine/results_page.h"
#include "search/engine/search_bar.h"
#include "search/front/console_box.h"
#include "search/front/icon_records.h"
#include "search/front/page_assembly.h"
#include "search/front/request_params.h"
#include "tables/html_escape.h"
#include "tables/icon_table.h"

namespace orlix {

// "A cat. . A dog." gives "A cat" and " A dog": the blank piece is dropped, but a kept sentence is
// not trimmed.
std::vector<std::string> illustrationSentences(const std::string& text) {
  std::vector<std::string> sentences;
  size_t start = 0;
  for (size_t dot = text.find('.'); dot != std::string::npos; dot = text.find('.', start)) {
    std::string sentence = text.substr(start, dot - start);
    start = dot + 1;
    if (sentence.find_first_not_of(" \t") != std::string::npos) sentences.push_back(std::move(sentence));
  }
  return sentences;
}

void showIllustration(const SearchCatalog& catalog, const std::string& caption, WebEnv& env, const DistTable& ids,
                      std::ostream& out) {
  IconTable icons;
  const int found = readIconRecords(catalog.iconTablePath(), ids, icons);
  if (found == ids.length()) {
    // printIconTable is not handed out, so pending page text is flushed first to stay ahead of the
    // table.
    out.flush();
    printIconTable(icons, ids, env, caption.c_str());
    return;
  }
  ConsoleLog << "WARNING: Could not retrieve some tuples (got " << found << " out of " << ids.length()
             << ")...<br>" << std::endl;
  storeAndShowResults(env, out);
}

void illustrateQuery(const std::string& text, WebEnv& env, const SearchCatalog& catalogT, std::ostream& out) {
  RequestParams& p = requestParams;
  if (text.empty()) {
    ConsoleLog << "Sorry, no string was provided for this search.  Please try again" << std::endl;
    storeAndShowResults(env, out);
    return;
  }
  const std::string command = displaySettings.ZEVOVODOVI;
  if (command.empty()) {
    storeAndShowResults(env, out);
    return;
  }
  // substr throws when its start lies past the end, so a one-character text must not reach it. An
  // empty query yields no sentences and the loop does not run.
  const std::string query = text.size() > 2 ? text.substr(2) : std::string();
  assemblePage(env, 0, 0, 1);
  ConsoleLog << "Illustrating \"" << htmlEscape(query) << "\"" << std::endl;
  const int columns = p.COLS;
  p.COLS = 1;
  printSearchBar(env, out);

  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kIllustrationTimeMs);
  const int listNumber = env.listNumber;
  int runs = 0;
  for (const std::string& sentence : illustrationSentences(query)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (runs >= kMaxIllustratedSentences || left <= 0) {
      ConsoleLog << "Illustration stopped after " << runs << " sentences." << std::endl;
      break;
    }
    // Counted before the command runs, so a failed or empty search also uses up one of the allowed
    // runs.
    ++runs;
    DistTable found;
    // The deadline is shared by the sentences: with 1500 ms left, a command gets 1500 ms, or
    // kCommandTimeoutMs if that is smaller.
    const int timeout = static_cast<int>(left < kCommandTimeoutMs ? left : kCommandTimeoutMs);
    if (runTextSearchCommand(command, sentence, catalogT.listsDir, timeout, found, ConsoleLog) && found.length() > 0) {
      found.keepIndexRange(0, 1);
      showIllustration(catalogT, sentence, env, found, out);
    }
    out.flush();
  }
  env.listNumber = listNumber;
  p.COLS = columns;
  out << "<center>";
  out.flush();
  printConsole(out);
  out << "</center>" << std::endl;
}

}  // namespace orlix

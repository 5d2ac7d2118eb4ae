/*
 * Runs the searches that start from typed text or chosen label lists. semanticSearch,
 * weightedSearch and searchKeywords are whole operations: each reads its input, builds a table and
 * writes a page, falling back to storeAndShowResults when there is nothing to show. runTextSearch
 * and semanticFilter only fill the caller's tables and title and leave page and storage to the
 * caller. The first two operations pass a found list through aggregation, storing and icon reading
 * in that order.
 */
#include "search/engine/text_searches.h"

#include <algorithm>
#include <array>
#include <iostream>
#include <vector>

#include "platform/compiler_warnings.h"
#include "platform/file_system.h"
#include "platform/utf8_text.h"
#include "search/engine/external_commands.h"
#include "search/engine/facet_labels.h"
#include "search/engine/finish_search.h"
#include "search/engine/label_search.h"
#include "search/engine/query_words.h"
#include "search/engine/list_operations.h"
#include "search/engine/result_aggregation.h"
#include "search/engine/results_page.h"
#include "search/engine/classifier_models.h"
#include "search/engine/search_forms.h"
#include "search/engine/taxonomy_children.h"
#include "search/front/console_box.h"
#include "search/front/page_assembly.h"
#include "search/front/page_links.h"
#include "search/front/request_params.h"
#include "search/front/result_lists.h"
#include "search/front/search_session.h"
#include "search/front/text_helpers.h"
#include "tables/html_escape.h"

namespace orlix {
namespace {

// The form's fields are L0 to L3 for the lists and W0 to W3 for their weights.
constexpr int kWeightedLists = 4;
constexpr size_t kWeightedPathSize = 255;
constexpr std::string_view kLabelsDir = "db/labels/";

std::string blankedAndTrimmed(std::string text) { return cleanQueryText(std::move(text), std::string::npos); }

void noStringMessage() {
  ConsoleLog << "Sorry, no string was provided for this search.  Please try again" << std::endl;
}

}  // namespace

// A fixed point in time, not a duration, so that several commands run in turn can share one
// budget. The steady clock is unaffected by changes of the system time.
SearchDeadline searchCommandDeadline() {
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(kSearchCommandBudgetMs);
}

// Gives what is left of the budget, at most kCommandTimeoutMs, and 0 once the deadline has passed.
// The limit is applied in 64 bits before the cast to int.
int commandTimeLeftMs(SearchDeadline deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
  if (left <= 0) return 0;
  return static_cast<int>(std::min<long long>(left, kCommandTimeoutMs));
}

// Ranks by strength whatever the sign: 0.2, -0.8, 0.5 becomes -0.8, 0.5, 0.2. Labels of equal
// strength keep their order.
void sortByAbsoluteScore(LabelTable& labels) {
  std::vector<LabelTuple> tuples;
  tuples.reserve(static_cast<size_t>(labels.length()));
  for (int i = 0; i < labels.length(); ++i) tuples.push_back(*labels.tupleAt(i));
  std::stable_sort(tuples.begin(), tuples.end(), [](const LabelTuple& a, const LabelTuple& b) {
    return std::abs(a.score) > std::abs(b.score);
  });
  labels = makeLabelTable(tuples);
}

// ---- OP 8 ----

void semanticSearch(WebEnv& env, const SearchCatalog& catalog, const std::string& text) {
  RequestParams& p = requestParams;
  if (text.empty()) {
    noStringMessage();
    storeAndShowResults(env, std::cout);
    return;
  }
  env.compiledList.count = 0;
  env.loadCompiledList(0);

  // The label names its own list; a label that could leave the labels
  // folder names none.
  const std::string shown = labelListPath(prefixR, text);
  // The label in every case and form it is kept in: "Tags@Éclair" given
  // composed and decomposed shows the items of both.
  LabelListFinder lists(std::string(), prefixR);
  const std::vector<std::string> paths = lists.findEverySpelling(text);
  DistTable result;
  std::string nothing;  // what the empty page says in place of "No matches!"
  if (!paths.empty()) {
    ConsoleLog << "Searching for " << htmlEscape(text) << " in " << htmlEscape(shown) << std::endl;
    // Several spellings of the label can each have a list; their union is shown.
    result = loadLabelListUnion(paths);
  } else {
    // A parent category of the classifiers' taxonomy may have no list of
    // its own: it shows the pictures of the categories below it, or says
    // that nothing carries it.
    const std::vector<std::string> below =
        classifierDescendantLabels(prefixR + kClassifierTaxonomyPath, text);
    // With no descendants this is an empty list, and the message below is set for the page.
    result = joinLabelLists(lists, below);
    if (!below.empty()) {
      ConsoleLog << "Searching for " << htmlEscape(text) << " in the " << below.size() << " categories below it"
                 << std::endl;
    }
    if (result.length() == 0) {
      nothing = "No pictures carry the label " + text;
      ConsoleLog << htmlEscape(nothing) << std::endl;
    }
  }
  // A negative threshold switches the filter off. It runs before the test for an empty list, so a
  // list it empties ends there as well, with nothing left empty.
  if (displaySettings.CLASSIFIER_THRESHOLD >= 0.0f) keepDistancesAbove(result, displaySettings.CLASSIFIER_THRESHOLD);
  ConsoleLog << "Found " << result.length() << " matches " << std::endl;
  if (result.length() == 0) {
    storeAndShowResults(env, std::cout, nothing);
    env.compiledList.count = 0;
    return;
  }

  aggregateResults(result, aggregationRequestFor(catalog), ConsoleLog);
  // Built after aggregation, which may shorten the list, so the count in the title is that of the
  // list stored.
  const std::string title = "Semantic search \"" + labelPart(text) + "\" (" + std::to_string(result.length()) + ")";
  updateQueryTerms(title, " " + title);

  // The link is made while p.HIS still has its old value; addHistoryLink then returns the new one,
  // which the session also gets when there is one.
  const std::string link = selfLink(env) + historyLinkFor(p.TEXT);
  p.HIS = addHistoryLink(env, link.c_str(), catalog.historyDir.c_str(), title.c_str());
  if (SearchSession* session = SearchSession::current()) setSessionInt(*session, "HIS", p.HIS, true);

  ConsoleLog << "After aggregation and filtering: " << result.length() << " matches " << std::endl;
  storeNewResultList(env, catalog, result);
  readResultIcons(catalog, env, result, 0, -1);
  env.compiledList.count = 0;
}

// ---- OP 21 ----

bool isWeightedListPath(std::string_view path) {
  if (path.substr(0, kLabelsDir.size()) != kLabelsDir) return false;
  // The size test comes first because size() - 4 would wrap round for a shorter path.
  if (path.size() < 4 || path.substr(path.size() - 4) != ".bdb") return false;
  return isConfinedListPath(path);
}

void weightedSearch(WebEnv& env, const SearchCatalog& catalog) {
  std::vector<std::string> paths;
  std::vector<float> weights;
  for (int i = 0; i < kWeightedLists; ++i) {
    ORLIX_STRING_RESTRICT_BEGIN
    std::string path = getRequestValue("L" + std::to_string(i));
    ORLIX_STRING_RESTRICT_END
    if (path == "None") continue;
    // Cut before the check, so that the path tested is the very one used. A cut that loses the
    // ".bdb" ending makes the path fail.
    if (path.size() > kWeightedPathSize) path.resize(cutToByteBudget(path, kWeightedPathSize).size());
    if (!path.empty() && !isWeightedListPath(path)) {
      ConsoleLog << "Ignoring " << htmlEscape(path) << ": not a label list" << std::endl;
      // Cleared, not skipped: its weight is still read below, and paths and weights must stay the
      // same length. "None" skips both, so with L0 "None" the path of L1 and the weight W1 take
      // index 0.
      path.clear();
    }
    paths.push_back(path);
    // An empty weight field counts as -1.
    ORLIX_STRING_RESTRICT_BEGIN
    const std::string weight = getRequestValue("W" + std::to_string(i));
    ORLIX_STRING_RESTRICT_END
    weights.push_back(weight.empty() ? -1.0f : static_cast<float>(parseDecimalDouble(weight)));
  }
  // Reached only when all four fields are "None"; an empty or refused field still adds an empty
  // path.
  if (paths.empty()) {
    ConsoleLog << "Sorry, no values were provided for this search.  Please try again" << std::endl;
    storeAndShowResults(env, std::cout);
    return;
  }
  DistTable result;
  unionWeightedLists(weights, result, paths);
  if (result.length() == 0) {
    storeAndShowResults(env, std::cout);
    return;
  }
  aggregateResults(result, aggregationRequestFor(catalog), ConsoleLog);
  storeNewResultList(env, catalog, result);
  readResultIcons(catalog, env, result, 0, -1);
}

// ---- OP 42 ----

void searchKeywords(const SearchCatalog& catalog, WebEnv& env, const std::string& text, std::ostream& out) {
  // Lists the labels that match the text as links, and does not change the stored result list when
  // it finds some.
  const RequestParams& p = requestParams;
  if (text.empty()) {
    noStringMessage();
    storeAndShowResults(env, std::cout);
    return;
  }
  const std::string indexPath = catalog.root + "db/labels/labellist.tdb";
  // Without the index there is nothing to match against, so the current results are shown again.
  if (!isRegularFile(indexPath)) {
    storeAndShowResults(env, std::cout);
    return;
  }
  LabelTable index(indexPath.c_str(), 1, 0);
  // The matches name positions in the index.
  for (int i = 0; i < index.length(); ++i) index.tupleAt(i)->id = i;
  const std::string query = blankedAndTrimmed(text);
  ConsoleLog << "Searching for \"" << htmlEscape(query) << "\" in " << htmlEscape(indexPath) << " ("
             << index.length() << " matches)" << std::endl;
  const DistTable matches = index.matchLabels(query.c_str(), p.SS, -1, true, false);
  ConsoleLog << "Got " << matches.length() << " matches" << std::endl;
  updateQueryTerms(p.TEXT, p.TEXT);
  // A page that lists nothing still says so.
  if (matches.length() == 0) {
    storeAndShowResults(env, out);
    return;
  }

  assemblePage(env, 0, 0, 1);
  // TEXT stands last so that each label can be appended to the same base; OP=8 makes the link run
  // semanticSearch for it.
  const std::string base = selfLink(env) + "&LIST=" + std::to_string(p.LIST) + "&HIS=" + std::to_string(p.HIS) +
                           "&OP=8&TEXT=";
  out << "    <table class=\"keywordMatches\" cellpadding=\"4\" cellspacing=\"4\">\n";
  for (int i = 0; i < matches.length(); ++i) {
    // idAt gives a row of the index, because the ids were overwritten with positions above.
    const LabelTuple* label = index.tupleAt(matches.idAt(i));
    if (label == nullptr) continue;
    const std::string name = label->label();
    const std::string picture = findLabelPicture(name, kOverviewFolder);
    const std::string link = attr(base + urlArg(name));
    out << "      <td align=\"center\">\n";
    // A label without an overview picture keeps its cell, without a broken
    // picture; its name beside it still links to its search.
    if (!picture.empty()) {
      out << "        <a HREF=\"" << link << "\"><img src=\"" << docsAttr(env) << "over/" << attr(urlPathEscape(picture))
          << "\" width=\"320\" height=\"240\" title=\"" << attr(name) << "\"></a>\n";
    }
    out << "      </td>\n"
        << "      <td align=\"center\">\n"
        << "        <a HREF=\"" << link << "\">" << htmlEscape(name) << "</a>\n"
        << "      </td>\n"
        << "      <td align=\"center\">(" << static_cast<long long>(label->score) << ")</td>\n"
        << "      <tr>";
  }
  out << "    </table>\n";
  out.flush();
  printConsole(out);
}

// ---- Text search ----

int runTextSearch(WebEnv& env, const std::string& text, const SearchCatalog& catalog, DistTable& result,
                  std::string& title, int timeoutMs) {
  // Outputs are cleared first, so an early return does not leave the caller with an earlier
  // search's list or title.
  result = DistTable();
  title.clear();
  const std::string& command = displaySettings.ZEVOVODOVI;
  // A command shorter than 10 characters counts as not configured, and the search is skipped.
  if (command.size() < 10 || text.empty()) return 0;
  // A double quote separates a word's parts, as in a name; an apostrophe
  // joins them, as the word rule reads it.
  std::string query = withQuotesAsSeparators(blankedAndTrimmed(text));
  // "don't" becomes "dont". The second cleaning removes blanks that the replaced quotes may have
  // left at the ends.
  deleteCharsFromText(query, "'");
  query = blankedAndTrimmed(query);

  // Saved and put back, so that env.listNumber is the same after the command as before it.
  const int listNumber = env.listNumber;
  const bool read = runTextSearchCommand(command, query, catalog.listsDir, timeoutMs, result, ConsoleLog);
  env.listNumber = listNumber;
  title = "Text search &quot;" + htmlEscape(query) + "&quot; (" + std::to_string(result.length()) + ")";
  if (result.length() > 0) {
    // Every item the command did not find counts as its worst score, so the
    // centre is the mean over the whole catalog.
    const double length = result.length();
    // At least the list's length, so the number of missing items below is not negative and the
    // division is not by zero.
    const double m = std::max<double>(lastItemId + 1.0, length);
    const double c = (maxDistance(result) + 1.0) * 0.5;
    // In a catalog of 10 items with the found values 0.8 and 0.6, c is (0.8 + 1) * 0.5 = 0.9 and
    // the centre is (1.4 + 8 * 0.9) / 10 = 0.86.
    const double centre = (sumDistances(result) + (m - length) * c) / m;
    centreDistances(result, static_cast<float>(centre));
  }
  // Tells whether the command's output was read, not whether it found anything; 1 can come with an
  // empty list.
  return read ? 1 : 0;
}

// ---- Semantic filter ----

int semanticFilter(const SearchCatalog& catalog, DistTable& result, const std::string& positiveText,
                   const std::string& negativeText, LabelTable& labels, std::string& title, int maxLabels) {
  result = DistTable();
  labels = LabelTable();
  title.clear();
  const LabelSearchContext context = searchContextFor(catalog);
  int read = 0;
  if (!positiveText.empty()) {
    read = searchLabelsByWords(title, labels, context, positiveText.c_str(), result, maxLabels, false);
  }
  // With positive text alone, the title and labels are those set by searchLabelsByWords.
  if (negativeText.empty()) return read;
  // Negative text alone is searched with the last argument true, the same mode the combined case
  // uses for its negative half.
  if (positiveText.empty()) {
    return searchLabelsByWords(title, labels, context, negativeText.c_str(), result, maxLabels, true);
  }
  std::string names;
  // Bounded by both the returned count and the table, since the two need not agree.
  for (int i = 0; i < read && i < labels.length(); ++i) {
    ORLIX_STRING_RESTRICT_BEGIN
    names += "+" + htmlEscape(labelPart(labels.tupleAt(i)->label())) + ", ";
    ORLIX_STRING_RESTRICT_END
  }
  // The negative search gets its own list, labels and title, so that it does not overwrite the
  // positive ones before they are combined.
  DistTable excluded;
  LabelTable negative;
  std::string unused;
  const int m = searchLabelsByWords(unused, negative, context, negativeText.c_str(), excluded, maxLabels, true);
  // Excluded labels that no item carries leave out nothing.
  if (m > 0) combineScoreLists(result, excluded, lastItemId, true, kCombineIntersection, 4, 1.0f);
  // The return value counts the labels of both halves.
  read += m;
  for (int i = 0; i < m && i < negative.length(); ++i) {
    ORLIX_STRING_RESTRICT_BEGIN
    names += "-" + htmlEscape(labelPart(negative.tupleAt(i)->label())) + ", ";
    ORLIX_STRING_RESTRICT_END
  }
  // Drops the last separator: "+Cup, -Red, " becomes "+Cup, -Red".
  if (names.size() > 2) names.resize(names.size() - 2);
  // Replaces the title of the positive search, and takes its count from the combined list.
  title = "Semantic filtering &quot;" + names + "&quot; (" + std::to_string(result.length()) + ")";
  // The negative labels join the positive ones, repeats are removed, and the sort comes last so
  // that strong labels of either sign lead the table.
  for (int i = 0; i < negative.length(); ++i) labels.catTuple(*negative.tupleAt(i));
  labels = uniqueLabels(labels, 1);
  sortByAbsoluteScore(labels);
  return read;
}

}  // namespace orlix

/*
 * Turns a result list into the HTML page the visitor sees, or into a wider search when there is
 * nothing to show. readResultIcons cuts the list to one page, reads its icon records and passes
 * both to printResultsPage, which pairs records and scores by index. An empty page goes to
 * storeAndShowResults, which may search again by suggestedConcepts and re-enter readResultIcons
 * through showWidenedResult; the expanding flag keeps that to one level. Request and display
 * settings are globals, and resultNotice carries the widening sentence from showWidenedResult to
 * the page body.
 */
#include "search/engine/results_page.h"

#include <cstring>
#include <iostream>
#include <string>

#include "search/engine/finish_search.h"
#include "search/engine/grouped_results.h"
#include "search/engine/label_search.h"
#include "search/engine/list_files.h"
#include "search/engine/result_cell.h"
#include "search/engine/saved_lists.h"
#include "search/engine/search_bar.h"
#include "search/engine/suggestions.h"
#include "tables/text_tokenizer.h"
#include "search/front/cart_box.h"
#include "search/front/feature_list.h"
#include "search/front/icon_records.h"
#include "search/front/list_edit_form.h"
#include "search/front/page_assembly.h"
#include "search/front/pagination.h"
#include "search/front/request_params.h"
#include "search/front/result_lists.h"
#include "search/front/search_session.h"
#include "search/front/tab_bar.h"
#include "search/front/text_helpers.h"
#include "tables/dist_table.h"
#include "tables/html_escape.h"
#include "tables/label_table.h"

namespace orlix {

namespace {

bool isSet(int setting) { return setting != 0; }

bool isSelectionPage() { return requestParams.SEL == 1 || requestParams.SEL == 2 || requestParams.SEL == 3; }

// Runs after readResultIcons has cut the list, so the suggestions come from the items of the shown
// page, not from the whole result.
void computePageSuggestions(const SearchCatalog& catalog, WebEnv& env, const IdTable& list) {
  SuggestionState state{suggestedConcepts, suggestedFilters, suggestedWords, knownLabelScores, knownWordScores};
  SuggestionSettings settings;
  settings.conceptsToSuggest = displaySettings.CONCEPTS_TO_SUGGEST;
  settings.filtersToSuggest = displaySettings.FILTERS_TO_SUGGEST;
  settings.wordsToSuggest = displaySettings.WORDS_TO_SUGGEST;
  const LabelSearchContext context = searchContextFor(catalog);
  // The class is told by its type name, which makes the cast valid; a list of another class is
  // first converted into a temporary DistTable.
  if (std::strcmp(list.typeName(), "DistTable") == 0) {
    computeSuggestions(state, env, static_cast<const DistTable&>(list), settings, context);
  } else {
    computeSuggestions(state, env, DistTable(list), settings, context);
  }
}

// The query tokens of the page: the session's terms, else the query text.
TokenList pageTokens(const std::string& title) {
  TokenList tokens;
  tokenizeQueryText(title, tokens);
  return tokens;
}

std::string pageQuery() { return requestParams.TERMS.empty() ? requestParams.TEXT : requestParams.TERMS; }

FacetKindMap pageFacetKinds(WebEnv& env) {
  FacetKindMap kinds;
  if (isSet(displaySettings.LTINCELL) && requestParams.LINKS > 0) buildFacetKindMap(env, kinds);
  return kinds;
}

void readFeaturesOnce(WebEnv& env) {
  if (env.featureList.count == 0) readFeatureList(env.featureList);
}

// Works in 64 bits so that a total can be capped at INT32_MAX before it is narrowed to int.
int64_t smaller(int64_t a, int64_t b) { return a < b ? a : b; }

// Guards the automatic expansion: an expanded list shown empty must not
// expand again.
bool expanding = false;

// The sentence of the page of a widened query (HTML), until it is written.
std::string resultNotice;

}  // namespace

// Both special classes are recognised by type name before the cast. A label score of 0.8 comes
// back as 0.2, so that it runs the same way as a distance, unless the caller wants it as it is; -1
// means the list has no score to show.
float cellScore(const IdTable& list, int i, bool labelScoreAsIs) {
  if (std::strcmp(list.typeName(), "DistTable") == 0) return static_cast<const DistTable&>(list).distanceAt(i);
  if (std::strcmp(list.typeName(), "LabelTable") == 0) {
    const float score = static_cast<const LabelTable&>(list).scoreAt(i);
    return labelScoreAsIs ? score : 1.0f - score;
  }
  return -1.0f;
}

void readResultIcons(const SearchCatalog& catalog, WebEnv& env, IdTable& list, int64_t start, int64_t total) {
  RequestParams& p = requestParams;
  // 1. The page start, remembered.
  if (start < 0) start = 0;
  // The cap keeps the cast to int below from overflowing; the session is written only when the
  // start really changes.
  if (start > INT32_MAX) start = INT32_MAX;
  if (p.S != start) {
    p.S = static_cast<int>(start);
    if (SearchSession* session = SearchSession::current()) setSessionInt(*session, "S", p.S, true);
  }
  // 2-5. The page of the list.
  if (total < 1) total = list.length() + start;
  // A negative H, or one beyond the list, takes the whole list: with 35 items, H 20 gives 20,
  // while H 50 and H -1 give 35. The total had to be settled before this, because the cut below
  // shortens the list.
  const int page = p.H < 0 || p.H > list.length() ? list.length() : p.H;
  // An empty list and H 0 both end here, before any suggestions are computed, so the widening
  // works with what suggestedConcepts already holds.
  if (page < 1) {
    storeAndShowResults(env, std::cout);
    return;
  }
  list.header.length = page;

  // 6-7. Suggestions, then the grouped page when asked.
  const DisplaySettings& s = displaySettings;
  if (s.CONCEPTS_TO_SUGGEST != 0 || s.WORDS_TO_SUGGEST != 0 || s.FILTERS_TO_SUGGEST != 0) {
    computePageSuggestions(catalog, env, list);
  }
  // Any GRP other than -1 leaves the whole page, its head included, to groupResults.
  if (p.GRP != -1) {
    groupResults(env, catalog, list, total);
    return;
  }

  // 8-10. The page's icon records, the head and the body.
  const std::string path = catalog.iconTablePath();
  ConsoleLog << "Reading " << page << " icons from " << htmlEscape(path) << std::endl;
  IconTable records;
  const int read = readIconRecords(path, list, records);
  ConsoleLog << "Read " << read << " icons (expected " << page << ")" << std::endl;
  // A short read is only logged. The page still appears with the records that were found, but
  // printResultsPage then shows no scores.
  if (read != page) {
    ConsoleLog << "WARNING: Could not retrieve some tuples (got " << read << " out of " << page << ")...<br>"
               << std::endl;
  }
  assemblePage(env, p.S, total, 1);
  printResultsPage(records, list, env, total);
}

std::ostream& printResultsPage(const IconTable& records, const IdTable& list, WebEnv& env, int64_t total) {
  std::ostream& out = std::cout;
  const RequestParams& p = requestParams;
  const DisplaySettings& s = displaySettings;
  const bool taxonomy = p.OP == 54;

  // Without records the no-match page brings its own search bar: one bar
  // per page.
  if (records.length() == 0) {
    if (taxonomy) {
      out << "No images in category " << htmlEscape(p.TEXT);
    } else {
      storeAndShowResults(env, out);
    }
    return out;
  }
  if (!taxonomy) printSearchBar(env, out);
  const int n = static_cast<int>(smaller(records.length(), p.H < 0 ? records.length() : p.H));
  readFeaturesOnce(env);
  // Record i belongs to list tuple i only while both have the same length. If 19 of 20 records
  // were read, the indexes could be shifted, so every cell gets -1 rather than a neighbour's
  // score.
  const bool scored = list.length() == records.length();

  // The result cells are written between this form and the closing form tag near the end of the
  // function, so the two conditions must stay alike. The name forms of SEL 4 and 5 close
  // themselves.
  if (!taxonomy && isSelectionPage()) {
    printListEditForm(env, env.featureList, out);
  } else if (p.SEL == 4) {
    printSaveListForm(out, env);
  } else if (p.SEL == 5) {
    printFinalizeForm(out, env);
  } else if (p.SEL == 3 && taxonomy) {
    printFeedbackForm(env, out);
  }

  const TokenList tokens = pageTokens(pageQuery());
  FacetKindMap kinds = pageFacetKinds(env);

  if (!isSet(s.DOREZIV)) {
    out << "<div class=\"clearing\">&nbsp</div>" << std::endl;
  } else if (p.OP == 3 || p.OP == 4 || p.OP == 8 || p.OP == 47) {
    out << std::endl << "</div>";
  }
  printResultNotice(out);
  out << std::endl << "<div id=\"icontable\">" << std::endl;
  if (isSet(s.DOREZIV)) printResultsHeaderTabs(out, env, static_cast<int>(smaller(total, INT32_MAX)));
  // The column count is a divisor below and must not be zero. With 4 columns a clearing div comes
  // before cells 0, 4, 8 and so on.
  const int columns = iconColumns(p.COLS);
  for (int i = 0; i < n; ++i) {
    if (i % columns == 0) out << "<div class=\"clearing\">&nbsp;</div>" << std::endl << std::endl;
    const IconTuple& item = *static_cast<const IconTuple*>(records.tupleAt(i));
    printResultItem(item, scored ? cellScore(list, i, false) : -1.0f, env, out, i, kinds, env.featureList, tokens);
  }
  if (!isSet(s.DOREZIV)) out << "<div class=\"clearing\">&nbsp;</div>" << std::endl;
  out << "</div>" << std::endl;
  printResultsNavigation(env, out, total);
  if (!taxonomy) {
    if (isSelectionPage()) out << "</form>" << std::endl;
    out << "<center>";
    // printConsole is given no stream here, so the text written so far is flushed first to keep it
    // ahead of the console.
    out.flush();
    printConsole();
    out << "</center>" << std::endl;
  }
  return out;
}

void printResultsNavigation(WebEnv& env, std::ostream& out, int64_t total) {
  const RequestParams& p = requestParams;
  if (!isSet(displaySettings.DOREZIV)) {
    out << "<hr><div class=\"clearing\">&nbsp;</div>" << std::endl;
    paginateResults(env, p.S, total, out);
  }
  // S can be as large as INT32_MAX, so the sum is made in 64 bits. With S 20, H 20 and a total of
  // 35 the line reads 21 through 35 of 35.
  const int64_t shownTo = smaller(static_cast<int64_t>(p.S) + (p.H < 0 ? 0 : p.H), total);
  ConsoleLog << "Displaying results " << static_cast<int64_t>(p.S) + 1 << " through " << shownTo << " of " << total
             << std::endl;
}

std::ostream& printIconTable(const IconTable& records, const IdTable& list, WebEnv& env, const char* title) {
  std::ostream& out = std::cout;
  const RequestParams& p = requestParams;
  if (records.length() == 0) {
    storeAndShowResults(env, out);
    return out;
  }
  const int n = static_cast<int>(smaller(records.length(), p.H < 0 ? records.length() : p.H));
  readFeaturesOnce(env);
  const bool scored = list.length() == records.length();
  const std::string caption = title == nullptr ? std::string() : std::string(title);
  const TokenList tokens = pageTokens(caption);
  FacetKindMap kinds = pageFacetKinds(env);

  out << "<left><font size=\"+1\">" << htmlEscape(caption) << ".</font></left><br>" << std::endl
      << std::endl
      << "<table id=\"icontable\" cellspacing=\"7\">" << std::endl;
  const int columns = iconColumns(p.COLS);
  char width[32];
  std::snprintf(width, sizeof width, "%g", cellWidthPercent(p.COLS));
  int written = 0;
  for (int i = 0; i < n; ++i) {
    if (i == 0) {
      out << "<tr>" << std::endl;
    } else if (i % columns == 0) {
      out << "</tr>\n\n<tr>" << std::endl;
    }
    const IconTuple& item = *static_cast<const IconTuple*>(records.tupleAt(i));
    out << "<td class=\"" << feedbackClass(item.id) << "\" width=\"" << width << "%\" id=\"td" << item.id
        << "\" align=\"center\" border=\"0\" valign=\"top\">" << std::endl;
    // Unlike the result grid, this table shows a LabelTable's score unchanged, not as 1 - score.
    printResultItem(item, scored ? cellScore(list, i, true) : -1.0f, env, out, i, kinds, env.featureList, tokens);
    out << std::endl << "</td>" << std::endl << std::endl;
    ++written;
  }
  // Fills the last row with empty cells: 10 items in 4 columns get two more, making 12.
  while (written > 0 && written % columns != 0) {
    out << "<td></td>" << std::endl;
    ++written;
  }
  out << "</tr>\n</table>" << std::endl << std::endl;
  return out;
}

std::string widenedQuerySentence(const LabelTable& labels) {
  std::string names;
  for (int i = 0; i < labels.length(); ++i) {
    if (i > 0) names += " OR ";
    // Each name is escaped by itself before joining, since the sentence is later written as raw
    // HTML.
    names += htmlEscape(labels.tupleAt(i)->label());
  }
  return "<p class=\"fontNOK\">Nothing matched the whole query, so it was widened to " + names + ".</p>\n";
}

void printResultNotice(std::ostream& out) {
  out << resultNotice;
  resultNotice.clear();
}

bool searchWidenedQuery(LabelTable& labels, DistTable& result) {
  const RequestParams& p = requestParams;
  labels = LabelTable();
  result = DistTable();
  const int conceptsToAdd = displaySettings.CONCEPTS_TO_ADD;
  // The expanding test ends the recursion: a widened list that shows up empty comes back here and
  // must fall through to the no-match page.
  if (expanding || suggestedConcepts.length() == 0 || conceptsToAdd == 0 || p.T != 0 || p.H <= 0) return false;
  suggestedConcepts.sortByScore();
  // A label the query excluded carries a negative weight: widening to it
  // would show what the visitor asked to leave out.
  int length = 0;
  // Counting stops at the first score that is not positive, so it depends on the sort above.
  // Scores 0.9, 0.4 and -0.2 give a length of 2.
  while (length < suggestedConcepts.length() &&
         static_cast<const LabelTuple*>(suggestedConcepts.tupleAt(length))->score > 0.0f) {
    ++length;
  }
  // CONCEPTS_TO_ADD 1 would take one of two positive labels; 5, or a negative setting, takes both.
  const int n = conceptsToAdd > 0 && conceptsToAdd < length ? conceptsToAdd : length;
  if (n == 0) return false;
  // The labels themselves, each read and of the same weight: one label as
  // well as several, and a label with a blank as the one label it is.
  constexpr float kSameWeight = 1.0f;
  LabelTable chosen;
  std::string expansion;
  for (int i = 0; i < n; ++i) {
    const char* label = static_cast<const LabelTuple*>(suggestedConcepts.tupleAt(i))->label();
    chosen.catTuple(LabelTuple(0, label, kSameWeight));
    expansion += label;
    expansion += " ";
  }
  ConsoleLog << "Auto-expanding query with &quot;" << htmlEscape(expansion) << "&quot;" << std::endl;
  SearchCatalog here;
  std::string title;
  // The search reads the chosen table, not the expansion text, which serves the console line only.
  // The labels it hands back are the ones the notice will name.
  searchLabels(title, chosen, searchContextFor(here), result, labels, n, 0.0f, kSameWeight, false);
  return result.length() > 0;
}

void showWidenedResult(WebEnv& env, const LabelTable& labels, DistTable& result) {
  SearchCatalog here;
  // A widened result that cannot be stored is still shown; the page
  // says that it could not be stored.
  if (const int number = claimNewList(here, env); number >= 0) writeResultList(result, here.listsDir, number);
  // The sentence must be set before readResultIcons, which writes the body that prints it. Passing
  // -1 as the total makes the list's own length count, and start 0 returns the visitor to the
  // first page.
  resultNotice = widenedQuerySentence(labels);
  expanding = true;
  readResultIcons(here, env, result, 0, -1);
  expanding = false;
  // Drops a sentence that was not printed, as can happen when the page took a path other than
  // printResultsPage.
  resultNotice.clear();
}

std::ostream& storeAndShowResults(WebEnv& env, std::ostream& out, const std::string& nothing) {
  LabelTable labels;
  DistTable result;
  // A widened result has already written a complete page, so nothing may follow it.
  if (searchWidenedQuery(labels, result)) {
    showWidenedResult(env, labels, result);
    return out;
  }
  assemblePage(env, 0, 0, 0);
  printSearchBar(env, std::cout);
  // A given reason gets a full stop added, so it should come without one; the standard text brings
  // its own exclamation mark.
  std::cout << "<div class=\"clearing\">&nbsp;</div><table><td align=\"center\" cellspacing=\"16\">"
            << (nothing.empty() ? std::string("No matches!") : htmlEscape(nothing) + ".")
            << "  Please try something else.</td></table>";
  std::cout.flush();
  printConsole();
  return out;
}

}  // namespace orlix

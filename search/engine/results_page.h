// The results page every search and list operation ends with:
// readResultIcons remembers the page start, cuts the list to one page,
// computes the suggestions, hands a grouped page to grouped_results.h, and
// otherwise reads the page's icon records (by seeking, icon_records.h) and
// writes the page head (page_assembly.h) and the body: search bar, optional
// form, the grid of result cells, navigation and console. storeAndShowResults
// is the empty-result end: an automatic query expansion with the best
// suggested concepts, else the "No matches!" page. printIconTable writes the
// cells as a table for the illustration page. Single-threaded; once per
// request.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "search/front/catalog_globals.h"
#include "search/front/web_env.h"
#include "tables/icon_table.h"
#include "tables/id_table.h"
#include "tables/label_table.h"

namespace orlix {

// Shows one page of `list` (its first tuple is hit `start` of the whole list
// of `total` items; total < 1: the list is the whole list). Cuts `list` to
// the page.
void readResultIcons(const SearchCatalog& catalog, WebEnv& env, IdTable& list, int64_t start, int64_t total);

// The page body for the icon records of the page list; returns the stream.
std::ostream& printResultsPage(const IconTable& records, const IdTable& list, WebEnv& env, int64_t total);

// The navigation (without DOREZIV) and the "Displaying results" status line.
void printResultsNavigation(WebEnv& env, std::ostream& out, int64_t total);

// The cells as an HTML table under a caption (the illustration page).
std::ostream& printIconTable(const IconTable& records, const IdTable& list, WebEnv& env, const char* title);

// The sentence a page gives when the query found nothing and was widened to
// the labels read instead (their names joined by " OR ").
std::string widenedQuerySentence(const LabelTable& labels);

// Writes the sentence of a widened query, once, where the result page's
// body begins (under the search bar); nothing on other pages.
void printResultNotice(std::ostream& out);

// The search of an empty result widened to the best positive labels of
// suggestedConcepts: labels and result become what those labels find.
// False, with nothing found, when the page widens nothing (no such label,
// CONCEPTS_TO_ADD 0, another catalog, no page size, or a widened page
// being shown already).
bool searchWidenedQuery(LabelTable& labels, DistTable& result);

// Stores result as the session's list when it can and shows it under the
// sentence of a query widened to labels.
void showWidenedResult(WebEnv& env, const LabelTable& labels, DistTable& result);

// The empty-result end of a search: the query widened to its best positive
// labels when they find something (the page says so), else the "No matches!"
// page, which says `nothing` (plain text, escaped here) instead of "No
// matches!" when the search knows why it found nothing; returns out.
std::ostream& storeAndShowResults(WebEnv& env, std::ostream& out, const std::string& nothing = std::string());

// The score a cell shows for tuple i of the list: a DistTable's distance, a
// LabelTable's 1 - score (its score with labelScoreAsIs), else -1.
float cellScore(const IdTable& list, int i, bool labelScoreAsIs);

}  // namespace orlix

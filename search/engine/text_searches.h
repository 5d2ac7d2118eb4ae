// The searches over the catalog's label lists and text index: the search of
// one label (OP 8), the weighted union of up to four label lists (OP 21),
// the keyword search that lists the labels matching a text (OP 42), and two
// building blocks of Boolean queries: the full-text search through the
// outside command ZEVOVODOVI and the semantic filter (labels of a positive
// text, less those of a negative one). Single-threaded; once per request.
#pragma once

#include <chrono>
#include <ostream>
#include <string>
#include <string_view>

#include "search/front/catalog_globals.h"
#include "search/front/web_env.h"
#include "tables/dist_table.h"
#include "tables/label_table.h"

namespace orlix {

// OP 8: the label list of the label `text` (a facet@value), above the
// CLASSIFIER_THRESHOLD when that is 0 or more, combined with the previous
// list and shown. A label without a list shows nothing.
void semanticSearch(WebEnv& env, const SearchCatalog& catalog, const std::string& text);

// OP 21: the label lists of L0 to L3 (not "None") weighted by W0 to W3,
// united and shown. Only label-list paths as the advanced form offers them
// are read.
void weightedSearch(WebEnv& env, const SearchCatalog& catalog);

// OP 42: the catalog's labels that match the text (match mode SS), as a
// table of links that each run the label's search.
void searchKeywords(const SearchCatalog& catalog, WebEnv& env, const std::string& text, std::ostream& out);

// A path a weighted search may read: relative, below "db/labels/", a ".bdb"
// file, no ".." and no backslash.
bool isWeightedListPath(std::string_view path);

// The longest time all outside commands of one request may take together.
constexpr int kSearchCommandBudgetMs = 60000;

// When the outside commands of one request must have ended.
using SearchDeadline = std::chrono::steady_clock::time_point;
SearchDeadline searchCommandDeadline();
// The time the next command may take: what is left before the deadline, at
// most one command's time-out; 0 when none is left.
int commandTimeLeftMs(SearchDeadline deadline);

// The full-text search of text by the ZEVOVODOVI command, run for at most
// timeoutMs: result becomes its list, spread around the catalog-wide mean
// (items it did not find counting as its worst score); title
// "Text search &quot;...&quot; (n)". 1 when the command searched (its list
// may be empty), 0 when nothing could be searched.
int runTextSearch(WebEnv& env, const std::string& text, const SearchCatalog& catalog, DistTable& result,
                  std::string& title, int timeoutMs = kSearchCommandBudgetMs);

// The items of the labels of positiveText, less (with negativeText) the
// items of its labels (labels that no item carries take out nothing); labels
// receives the labels used, negative ones with
// negated weights. Returns the number of label lists read.
int semanticFilter(const SearchCatalog& catalog, DistTable& result, const std::string& positiveText,
                   const std::string& negativeText, LabelTable& labels, std::string& title, int maxLabels);

// Labels sorted by descending absolute score.
void sortByAbsoluteScore(LabelTable& labels);

}  // namespace orlix

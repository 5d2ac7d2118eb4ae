// The common end of the searches that make a new result list: the result is
// combined with the visitor's previous list, a history entry records the
// request that made it, the list is stored under a newly claimed number and
// its first page is shown. Also the small pieces those searches share: the
// label-search context of a catalog, the history link of the current
// request, the session's query terms. Single-threaded; once per request.
#pragma once

#include <string>
#include <string_view>

#include "search/engine/label_search.h"
#include "search/engine/result_aggregation.h"
#include "search/front/catalog_globals.h"
#include "search/front/web_env.h"
#include "tables/dist_table.h"

namespace orlix {

// The label search over catalog, reporting to ConsoleLog.
LabelSearchContext searchContextFor(const SearchCatalog& catalog);

// The items of the labels in text ("Folders@a Tags@b"), as a query's label
// filter reads them: what an excluded label removes.
DistTable itemsOfLabels(const SearchCatalog& catalog, const std::string& text);

// COMB, AGGR, LIST, R and T of the request, for aggregateResults.
AggregationRequest aggregationRequestFor(const SearchCatalog& catalog);

// The address that repeats the current request (its OP, HIS, LIST, COMB,
// AGGR, R and T as they were before this search) with the given TEXT.
// Plain text: addHistoryLink escapes it.
std::string historyLinkFor(std::string_view text);

// A description written as page text (entities for quotes and markup)
// turned back into plain text, for the history line, which escapes it.
std::string plainDescription(std::string_view html);

// TERMS becomes its old value + " " + addition with COMB 2 or 3, else
// replacement; stored in the session at once (storeQueryTerms).
void updateQueryTerms(const std::string& addition, const std::string& replacement);

// The most bytes of query words a session keeps in TERMS: queries joined
// with AND (COMB 2 and 3) add theirs each time, and a session file must not
// grow without bound.
constexpr size_t kMaxQueryTermsBytes = 1024;

// Stores TERMS in the session at once, its latest kMaxQueryTermsBytes at
// most, from a blank on (no word cut).
void storeQueryTerms();

// Claims a new list number in catalog's lists folder, makes it LIST (request,
// session and env.listNumber) and writes the list there. False, with a
// console warning and LIST unchanged, when no number could be claimed or
// the file not written.
bool storeNewResultList(WebEnv& env, const SearchCatalog& catalog, const DistTable& result);

// The empty-result page for an empty result; otherwise aggregation with the
// previous list, a history entry named by description (none for an empty
// description) whose link carries queryText as TEXT, a new stored list, and
// its first page.
void finishSearch(WebEnv& env, DistTable& result, const SearchCatalog& catalog, const std::string& description,
                  const std::string& queryText);

}  // namespace orlix

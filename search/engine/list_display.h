// The pages that show a stored list without searching: the current result
// list of the session, one page of it (OP 4), and a finalised results file
// named by the request, made the current list (OP 22). OP 22 opens only
// names below "finalized/" made of plain components ending in ".tdb".
// Single-threaded; once per request.
#pragma once

#include <ostream>
#include <string_view>

#include "search/front/catalog_globals.h"
#include "search/front/web_env.h"

namespace orlix {

// Shows the page of the list of LIST from S; nothing when that list stands
// in for a LIST the request named that was refused (standsInForRefusedList).
void displayResultList(WebEnv& env, const SearchCatalog& catalogR, std::ostream& out);
void displayResultsFile(const SearchCatalog& catalogT, WebEnv& env, std::ostream& out);

// True for "finalized/" followed by one or more components of
// [A-Za-z0-9._-] (none "." or ".."), the last ending in ".tdb".
bool isFinalizedResultsName(std::string_view name);

}  // namespace orlix

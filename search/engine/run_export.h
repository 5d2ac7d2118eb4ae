// The export of a search run (OP 15): the first 100 shots of the visitor's
// current result list as the XML text of a video search run (one topic,
// QRYNUM, the items in list order), shown escaped in a preformatted cell of
// the page for the visitor to copy. Reads only as much of the list as the
// printed items need. Single-threaded; once per request.
#pragma once

#include <ostream>
#include <string>

#include "search/front/catalog_globals.h"
#include "search/front/web_env.h"

namespace orlix {

// Items a run holds at most.
constexpr int kRunItemLimit = 100;

void exportSearchRun(const SearchCatalog& catalogT, WebEnv& env, std::ostream& out);

// The run text for the list file and the shots table: at most kRunItemLimit
// item lines, one per list id that is a shot, ranked 1, 2, ... in list
// order. Empty when the list cannot be read or none of its ids is a shot.
// `listRecordsRead` (may be null) receives the list records read.
std::string searchRunText(const std::string& listPath, const std::string& shotsPath, int queryNumber,
                          int* listRecordsRead = nullptr);

}  // namespace orlix

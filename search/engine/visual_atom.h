// The visual atom of Boolean queries ("LIKE@<id>"): the items that look
// like the positive examples and unlike the negative ones. Kept behind this
// one function so that the query code does not depend on how the visual
// search is made. Single-threaded; once per request.
#pragma once

#include <string>
#include <vector>

#include "search/front/catalog_globals.h"
#include "search/front/web_env.h"
#include "tables/dist_table.h"

namespace orlix {

// The ids as a table of ids, in order.
IdTable idTableOf(const std::vector<int>& ids);

// Every item of the catalog but the examples, at distance 0: what examples
// only excluded ("-LIKE@n" alone) find, so that an AND with them keeps its
// other side.
DistTable everyItemBut(const std::vector<int>& examples);

// Fills result (best first) and description for the examples and returns
// how many examples took part; 0, with result empty, when no visual search
// ran (no examples, T set, or no feature table).
int searchVisualAtom(std::string& description, WebEnv& env, const SearchCatalog& catalog,
                     const std::vector<int>& positive, const std::vector<int>& negative, DistTable& result);

}  // namespace orlix

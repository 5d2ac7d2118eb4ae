// Related items (OP 53): the items that share the strongest labels of one
// item. The item's own labels are read from the catalog's item index; those
// of classifier, near-duplicate and tag facets above 0.5 are searched
// together and the merged list is shown as a new result list, the labels
// serving as its query text. Single-threaded; once per request.
#pragma once

#include "search/front/catalog_globals.h"
#include "search/front/web_env.h"

namespace orlix {

// The label weight a related label must pass.
constexpr float kRelatedMinWeight = 0.5f;

// Writes the results page, the empty-result page, a page whose one
// sentence says that no labels of the item were found (no index file for
// the item ID, or an ID the request layer could not take), or nothing (T
// not 0). Only an item that has labels is marked positive and put in the
// cart.
void searchRelated(WebEnv& env, const SearchCatalog& catalog);

}  // namespace orlix

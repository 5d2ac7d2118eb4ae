// The visual searches of the search program: the example search (OP 2: the
// items that look like the item ID), the feature search (OP 30, "Find
// similar": like the items marked positive on the previous page) and the
// visual atom of Boolean queries (LIKE@<id> words as positive or negative
// examples). All compare the vectors of one feature of the catalog's
// feature list, the one CBQ names (else the first), read from the feature
// tables of the catalog's database folder, and rank through
// example_ranking.h. Single-threaded; once per request.
#pragma once

#include <string>

#include "search/front/catalog_globals.h"
#include "search/front/web_env.h"
#include "tables/dist_table.h"
#include "tables/id_table.h"

namespace orlix {

// root + database folder + the feature's vector file: the feature table of
// that feature in the catalog.
std::string featureTablePath(const SearchCatalog& catalog, const FeatureListEntry& feature);

// OP 30: ranks catalogT by the mean (SAGGR) distance to the positive marks
// (their vectors read from catalogR), distances spread onto 0 .. 1, combined
// with the previous list, stored as a new list and shown; the marks go into
// the cart. Without positive marks, with T set or without the feature
// table: the empty-result page.
void searchByFeature(WebEnv& env, const SearchCatalog& catalogR, const SearchCatalog& catalogT);

// OP 2 (M 0): ranks catalogT by the distance to item ID (its vector read
// from catalogR), combined with the previous list, stored as a new list with
// a history entry and shown; an empty TEXT becomes "LIKE@<ID>". An ID that
// the feature table does not hold, T set or no feature table: the
// empty-result page.
void searchByExample(WebEnv& env, const SearchCatalog& catalogR, const SearchCatalog& catalogT);

// The visual atom of a Boolean query: ranks catalogT by the distance to the
// nearest positive example, far from the negative ones (distances centred
// on 0 .. 1, sorted), and describes the examples in `description` ("Visual
// search with IDs &quot;1, 2, -3&quot; (n)", HTML). Returns the number of
// examples, or 0 (result empty) when it did not search: no examples, T set,
// or no feature table. Writes no page output; the marks go into the cart
// when R is 0.
int searchVisualExamples(std::string& description, WebEnv& env, const SearchCatalog& catalogT,
                         const IdTable& positive, const IdTable& negative, DistTable& result);

}  // namespace orlix

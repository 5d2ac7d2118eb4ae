// A results page grouped by a facet of the catalog's group list (GRP): every
// item of the page is labelled with its labels of that facet (from its label
// file, or for "Nodes" from the folder of its file), one group per distinct
// label ordered by aggregated score, each item in its best group only; then
// the page body with collapse/expand controls, a header per group (toggle,
// number, score, label as a search link, item count, tag form) and its
// cells. Works on the current page only. Single-threaded.
#pragma once

#include <cstdint>
#include <ostream>

#include "search/front/catalog_globals.h"
#include "search/front/web_env.h"
#include "tables/icon_table.h"
#include "tables/id_table.h"
#include "tables/label_table.h"

namespace orlix {

// Groups the page list and shows the page (or the no-match page).
void groupResults(WebEnv& env, const SearchCatalog& catalog, const IdTable& pageList, int64_t total);

// Builds the grouped list (item id, group label, item score) in group order
// and the group summary; returns false for a GRP outside the group list.
bool buildGroups(WebEnv& env, const IdTable& pageList, LabelTable& grouped, LabelTable& summary);

// The page body; unmatched = page items left out of every group.
std::ostream& printGroupedResults(const IconTable& records, WebEnv& env, const LabelTable& grouped,
                                  const LabelTable& summary, int64_t total, int unmatched);

}  // namespace orlix

// The facet chart (OP 55): for a primary facet, one row per label of the
// facet (a category), each a bar chart over the labels of a secondary
// facet whose bar heights say how strongly that label goes with the row's
// category. Scores come from the cache tables of "db/joins/" or, with
// DYNAMIC_VISUALIZATION above 0, are computed by a FacetScorer and cached.
// Bars, pictures and labels link to the searches of their labels.
// Single-threaded; once per request.
#pragma once

#include <ostream>
#include <string>

#include "search/front/search_main.h"
#include "search/front/web_env.h"

namespace orlix {

// The page body between the header and footer templates.
void visualizeFacets(WebEnv& env, std::ostream& out);
// The same as an entry of the operation table.
void visualizeFacetsOperation(OpContext& context);

// "#RRGGBB" of entry i (0 to 255) of the chart's jet colour map.
std::string chartColour(int i);
// The palette entry of column k of n: neighbouring columns from opposite
// ends of the map.
int chartColourIndex(int k, int n);

}  // namespace orlix

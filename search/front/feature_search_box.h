// The "Feature Search" box of an item's page: one link per visual feature
// of the catalog, each starting a visual search (OP 2) with that feature
// and the item as the example. Single-threaded.
#pragma once

#include <ostream>

#include "search/front/web_env.h"
#include "tables/id_tuple.h"

namespace orlix {

// Reads the environment's feature list first when it is empty; writes
// nothing when it stays empty.
void printFeatureSearchBox(const IdTuple& item, WebEnv& env, std::ostream& out);

}  // namespace orlix

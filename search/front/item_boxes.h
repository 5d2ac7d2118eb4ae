// The boxes of an item page (metadata, concepts, user tags) and the label
// line of a result cell. Write text only; single-threaded.
#pragma once

#include <map>
#include <ostream>
#include <string>

#include "tables/id_tuple.h"

namespace orlix {

// The label line of a result cell for the item (only its id is used): the
// item's labels as appendWord links; kinds maps lower-cased facet names to
// their kind. Returns out.
std::ostream& printItemLabels(const IdTuple& item, std::ostream& out, std::map<std::string, std::string>& kinds);

}  // namespace orlix

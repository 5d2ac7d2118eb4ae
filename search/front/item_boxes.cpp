#include "search/front/item_boxes.h"

namespace orlix {

// The label line comes with the item pages; until then a cell shows none.
std::ostream& printItemLabels(const IdTuple&, std::ostream& out, std::map<std::string, std::string>&) { return out; }

}  // namespace orlix

#include "search/engine/item_view.h"

namespace orlix {

// Item texts come with the item pages; until then a cell shows no snippet.
std::ostream& printTextSnippet(const TokenList&, const IdTuple&, std::ostream& out, int) { return out; }

}  // namespace orlix

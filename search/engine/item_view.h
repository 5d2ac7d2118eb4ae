// The item text snippet around the query words, written into result cells
// and item pages. Writes text only; single-threaded.
#pragma once

#include <ostream>

#include "search/engine/text_tokenizer.h"
#include "tables/id_tuple.h"

namespace orlix {

// The snippet of the item's text (only its id is used); maxWords below 0
// means all words. Returns out.
std::ostream& printTextSnippet(const TokenList& query, const IdTuple& item, std::ostream& out, int maxWords);

}  // namespace orlix

// Which ids name items of a catalog, and the page's sentence for an id that
// names none: an id the visitor typed or marked reaches a search, the cart
// or a stored list only when it lies between 0 and the catalog's last item
// id. Single-threaded: the sentences go to the request's page buffer.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "search/front/catalog_globals.h"

namespace orlix {

// Items of the catalog minus 1, from its icon table's header; -1 without a
// readable table. A damaged header's count is cut to the records the file
// can hold: operations size tables by this number.
int readLastItemId(const SearchCatalog& catalog);

// The last item id of the catalog shown (R), whose items the request's
// marks and example id name: lastItemId when it is the catalog searched.
int lastShownItemId();

constexpr bool isCatalogItem(int id, int lastId) { return id >= 0 && id <= lastId; }

// The id a text names: a whole decimal number from 0 to INT_MAX, nothing
// else. Any other text ("abc", "0x10", " 5", "5abc", "-7", "1e3",
// "2147483648") names no item: it is never read as item 0 or cut to a
// number, and a page names it like a missing item.
std::optional<int> parseItemId(std::string_view text);

// The one sentence (a fontNOK paragraph and a line end) that names an item
// the request asked for and the catalog does not hold, with what follows
// from it: "No labels of item <item> were found, so <consequence>." The item
// is shown as the visitor gave it, escaped, and quoted unless it is digits
// with an optional "-"; an empty one gives "No item id was given, so
// <consequence>."
std::string missingItemSentence(std::string_view item, std::string_view consequence);

// The sentence held for the page (PageBuffer::holdMessage), once a request.
void holdMissingItemSentence(std::string_view item, std::string_view consequence);

}  // namespace orlix

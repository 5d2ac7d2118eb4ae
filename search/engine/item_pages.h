// The pages of one item: the item page (OP 50: picture, navigation, text,
// video links, feature search, info box and the item's labels by facet
// kind) and the video page (OP 19: the shot's player, feature search and
// video info box). Each reads the one icon record of the item at its index
// in the icon table; an id whose record is not there gets the "No matches!"
// page. Single-threaded; once per request.
#pragma once

#include <ostream>

#include "search/front/catalog_globals.h"
#include "search/front/web_env.h"

namespace orlix {

void showItemPage(const SearchCatalog& catalogR, WebEnv& env, std::ostream& out);
void showItemDetails(const SearchCatalog& catalogT, WebEnv& env, std::ostream& out);

}  // namespace orlix

// The item's own view: the snippet of its text around the query words
// (result cells and item pages), and the central column of the item page
// (previous and next links, the display picture, the text, the video links
// and the add-tag form). Text from the catalog and the request is escaped;
// only the highlight marks are markup. Single-threaded.
#pragma once

#include <ostream>
#include <string>

#include "tables/text_tokenizer.h"
#include "search/front/catalog_globals.h"
#include "search/front/web_env.h"
#include "tables/icon_table.h"
#include "tables/id_tuple.h"

namespace orlix {

// The snippet of the item's text (only its id is used); maxWords below 0
// means all words. Returns out.
std::ostream& printTextSnippet(const TokenList& query, const IdTuple& item, std::ostream& out, int maxWords);

// The central column of the item page.
void printItemMainView(const SearchCatalog& schema, const WebEnv& env, const IconTuple& item, std::ostream& out);

// "db/text/<hundreds>/<id>.txt": the item's text file.
std::string itemTextFile(int id);

}  // namespace orlix

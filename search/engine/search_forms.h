// The pages of the search forms and the help: the text search forms
// (keyword, and semantic search and query expansion when their commands are
// set; OP 24), the weighted label search form over the catalog's label list
// (OP 20) and the help page (OP 39). Single-threaded; once per request.
#pragma once

#include <ostream>

#include "search/front/web_env.h"

namespace orlix {

void showTextSearchForm(WebEnv& env, std::ostream& out);
void showAdvancedSearchForm(WebEnv& env, std::ostream& out);
void showHelp(WebEnv& env, std::ostream& out);

}  // namespace orlix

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

// The folder of a label's list in the label index: the label cut after the
// first character that follows its first "@", that "@" made "/" (colour@red
// gives colour/r); a label without "@" is its own folder.
std::string labelIndexFolder(const std::string& label);

}  // namespace orlix

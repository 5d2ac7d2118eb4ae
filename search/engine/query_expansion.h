// Query expansion (OP 48, and Boolean queries holding "?"): the outside
// question-rewriting command (QASEARCH) turns the question into search
// words, and the full-text search command (RFSEARCH, else ZEVOVODOVI) runs
// on them; the list is combined with the previous one, stored and shown.
// Both commands run as argument vectors within one time budget; their
// output files are list numbers this request claimed, removed after
// reading. Single-threaded; once per request.
#pragma once

#include <string>

#include "search/front/catalog_globals.h"
#include "search/front/web_env.h"

namespace orlix {

// The question file's longest line that is read, and the most lines.
constexpr size_t kQuestionLineSize = 511;

// The rewritten question: the lines of the file joined without separators;
// "" for a missing file.
std::string readQuestionFile(const std::string& path);

// Reads the question as the Boolean query reads a clause: excluded words
// go to the search as "-word", an excluded example (-LIKE@n) takes item n
// out of the result, a name asked for and excluded finds nothing, and the
// page names every part left out (AND and OR, which join nothing here,
// words and labels that hold nothing to search, a negation word at the end).
void expandQuery(WebEnv& env, const std::string& text, const SearchCatalog& catalog);

}  // namespace orlix

// Illustration (OP 52, and OP 47 with a text beginning "I:"): the text is
// cut into sentences at full stops, each sentence is searched with the
// full-text search command (ZEVOVODOVI), and the best picture found is shown
// under its sentence. Empty sentences are skipped; at most
// kMaxIllustratedSentences commands run, within kIllustrationTimeMs
// together. Single-threaded; once per request.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "search/front/catalog_globals.h"
#include "search/front/web_env.h"
#include "tables/dist_table.h"

namespace orlix {

constexpr int kMaxIllustratedSentences = 10;
constexpr int kIllustrationTimeMs = 60000;

// text is the request's TEXT; its first two characters (the "I:") are
// dropped.
void illustrateQuery(const std::string& text, WebEnv& env, const SearchCatalog& catalogT, std::ostream& out);

// The pictures of the table's ids under the caption, or a console warning
// and the empty-result page when some id has no icon record.
void showIllustration(const SearchCatalog& catalog, const std::string& caption, WebEnv& env, const DistTable& ids,
                      std::ostream& out);

// The sentences of a text: each piece before a ".", text after the last
// "." left out, pieces of blanks only skipped.
std::vector<std::string> illustrationSentences(const std::string& text);

}  // namespace orlix

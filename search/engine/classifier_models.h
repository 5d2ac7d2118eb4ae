// The pages that present a catalog's facets for browsing: the models page
// (OP 10), a row per facet of a compiled facet list with its overview
// picture, name and description, each leading to the facet's label page;
// and the classifier taxonomy table that the label page shows for the
// classifiers with TAGSPACE 4: every classifier with a preview, its count,
// its share of the total and its category path, sortable by column, each
// leading to the search for that classifier. Single-threaded; once per
// request.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "search/front/catalog_globals.h"
#include "search/front/web_env.h"

namespace orlix {

// The catalog's classifier taxonomy, relative to the CGI directory.
constexpr const char* kClassifierTaxonomyPath = "db/labeltables/Classifiers/taxonomy.tdb";

void showClassifierModels(WebEnv& env, std::ostream& out);

// One row per entry of the list.
std::ostream& printCompiledListRows(const CompiledList& list, const WebEnv& env, std::ostream& out);

void showClassifierTaxonomy(const SearchCatalog& catalogT, WebEnv& env, std::ostream& out);

// A share of the total in percent, two significant digits ("67", "0.5");
// "100" for the whole and "0" when the total is 0.
std::string shareText(double value, int64_t total);

}  // namespace orlix

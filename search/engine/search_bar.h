// The search bar at the top of results pages: the text search form, a
// one-button form for a random page, the completion word list for the page
// script, and the rows of clickable terms that refine the query (the query's
// own terms, suggested text terms, suggested visual terms and filters by
// facet). The suggestion tables are computed before (suggestions.h); the bar
// orders, cuts and prints them, and keeps the concept suggestions of the
// current list in "lists/<LIST>.concepts.tdb". Single-threaded.
#pragma once

#include <ostream>
#include <string>

#include "search/front/web_env.h"

namespace orlix {

// Most labels of "db/labels/suggestlist.tdb" the completion list carries.
constexpr int kCompletionLimit = 2000;

void printSearchBar(WebEnv& env, std::ostream& out);

// The font size (7 to 18 pt) of a term of score s on a scale from min with
// factor 1 / range (factor 0: every size is 7).
int termFontSize(float s, float min, float factor);

// The shown text of a suggested filter: its first 20 characters (and "..."
// when longer) without the facet name and "@", upper-cased, "_" as blanks.
std::string filterDisplayText(const std::string& label);

// The shown text of a suggested concept: the part after "@", upper-cased,
// "_" as blanks.
std::string conceptDisplayText(const std::string& label);

}  // namespace orlix

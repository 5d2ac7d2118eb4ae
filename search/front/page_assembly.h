// The head of every page of the search program: assemblePage builds the page
// furniture blocks (tab bar, history, cart box, preference block with its
// option boxes, navigation, view options), fills each placeholder of the
// loaded header template with its block and writes the finished head to
// standard output; the operation's own body follows it. Also the select box
// over a compiled facet list and the combination, aggregation and similarity
// boxes. Single-threaded; runs once per request.
#pragma once

#include <cstdint>
#include <ostream>

#include "search/front/web_env.h"

namespace orlix {

// start and total describe the page's result list (0 and 0 for pages without
// one); full 0 leaves out the preference blocks (the no-match page).
void assemblePage(WebEnv& env, int64_t start, int64_t total, int full);

// The select box over the compiled facet list of `kind`; reloads the page
// with OP `op` and name=<chosen index>. Nothing for an empty name.
std::ostream& printFacetSelectBox(const char* boxClass, WebEnv& env, std::ostream& out, int kind, int op,
                                  int current, const char* name, const char* id, const char* firstLabel,
                                  const char* prefix, const char* extra);

// The combination, aggregation and similarity boxes.
std::ostream& printSearchModeBoxes(WebEnv& env, std::ostream& out);

// OP values whose pages show a result list (preference blocks allowed).
bool isResultOperation(int op);
// OP values of the list pages (random page, list display, semantic search,
// boolean query).
bool isListOperation(int op);

}  // namespace orlix

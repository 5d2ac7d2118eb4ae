// The controls by which a visitor changes how results are shown: the view
// options bar of a results page (columns, hits per page, text, icon kind,
// metadata and advanced switches), the two drop-down box kinds that reload
// the page with a new value, the group size and display option rows of the
// facet pages, and the coloured span that highlights query terms. Write text
// only; read the request's globals. Single-threaded.
#pragma once

#include <ostream>
#include <string>

#include "search/front/web_env.h"

namespace orlix {

// The view options bar; firstHit is the first hit S of the page.
void printPrefsTable(int firstHit, const WebEnv& env, std::ostream& out);

// A box of class "box3" reloading the list display (OP 4) with param set to
// the chosen value; labels are integers. Null labels/values/suffix/urlTail
// mean none; nothing is written for a null or empty param.
std::ostream& printViewSelectBox(std::ostream& out, const char* boxName, const char* param, const WebEnv& env,
                                 int count, const int* labels, const int* values, int selected, const char* suffix,
                                 const char* urlTail);

// A box of class "box4" reloading the facet visualisation (OP 55); labels are
// texts, a noneLabel adds a leading option of value -1.
std::ostream& printVisSelectBox(std::ostream& out, const char* boxName, const char* param, const WebEnv& env,
                                int count, const char* const* labels, const int* values, int selected,
                                const char* noneLabel, const char* prefix, const char* suffix);

// The "Group size: " and "Display options: " rows of the facet pages,
// written to standard output. printDisplayOptionsBox returns TAGSPACE, or
// fallback when TAGSPACE is -1.
void printGroupSizeBox(const WebEnv& env);
int printDisplayOptionsBox(const WebEnv& env, int fallback);

// The text (already markup-safe) in a span coloured by colorIndex (1 is the
// first colour; 0 gives the text unchanged) with an optional size in pt.
std::string colorSpan(int colorIndex, const char* text, int fontSize);

}  // namespace orlix

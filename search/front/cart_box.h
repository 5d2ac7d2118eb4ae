// The cart box of the page head, the status console at the end of results
// pages and the navigation arrows of the item pages. Write text only;
// single-threaded.
#pragma once

#include <ostream>

#include "search/front/web_env.h"

namespace orlix {

// The cart box placed into {SHOPPINGCARTBOX}; returns out.
std::ostream& printCartBox(const WebEnv& env, std::ostream& out);

// Ends ConsoleLog and, when SHOW_CONSOLE is set, writes it to standard output
// in a read-only text area.
void printConsole();

// The previous / next item arrows of the item pages, to standard output.
void printNavArrows(const WebEnv& env);

}  // namespace orlix

// The saved-results cart box of the page head: its caption and the links of
// the four cart commands (View, Save, Aggregate, Clear), which the cart
// operation (OP 51) carries out. Only writes text; single-threaded.
#pragma once

#include <ostream>

// The page head writes the console and the item arrows beside the cart box.
#include "search/front/console_box.h"
#include "search/front/nav_arrows.h"
#include "search/front/web_env.h"

namespace orlix {

std::ostream& printCartBox(const WebEnv& env, std::ostream& out);

}  // namespace orlix

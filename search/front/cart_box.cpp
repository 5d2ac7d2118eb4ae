#include "search/front/cart_box.h"

#include <iostream>

#include "search/front/catalog_globals.h"
#include "search/front/request_params.h"

namespace orlix {

// The cart box and the item arrows belong to the cart and item pages; until
// those pages are in, the head shows no cart box and items no arrows.
std::ostream& printCartBox(const WebEnv&, std::ostream& out) { return out; }

void printNavArrows(const WebEnv&) {}

void printConsole() {
  // What went into ConsoleLog is HTML text already (outside values were
  // escaped on the way in); inside a textarea only its end tag could break
  // out, which escaped text cannot hold.
  ConsoleLog.flush();
  if (displaySettings.SHOW_CONSOLE == 0) return;
  std::cout << "<div class=\"console\"><textarea cols=\"72\" rows=\"5\" readonly>" << ConsoleLog.str()
            << "</textarea></div>";
}

}  // namespace orlix

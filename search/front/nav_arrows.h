// The two arrows of an item's page that lead back to the result list: Back
// (the page the session remembers) and Start (its first hit). Only writes
// text; single-threaded.
#pragma once

#include <ostream>

#include "search/front/web_env.h"

namespace orlix {

void printNavArrows(const WebEnv& env, std::ostream& out);
// The same to standard output.
void printNavArrows(const WebEnv& env);

}  // namespace orlix

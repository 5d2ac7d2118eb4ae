// The save-list and finalise forms that a results page shows in place of the
// list-edit form (SEL 4 and 5). Write text only; single-threaded.
#pragma once

#include <ostream>

#include "search/front/web_env.h"

namespace orlix {

std::ostream& printSaveListForm(std::ostream& out, const WebEnv& env);
std::ostream& printFinalizeForm(std::ostream& out, const WebEnv& env);

}  // namespace orlix

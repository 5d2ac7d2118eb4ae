#include "search/engine/saved_lists.h"

namespace orlix {

// Saving and finalising come with the list pages; until then SEL 4 and 5
// show the plain results page.
std::ostream& printSaveListForm(std::ostream& out, const WebEnv&) { return out; }

std::ostream& printFinalizeForm(std::ostream& out, const WebEnv&) { return out; }

}  // namespace orlix

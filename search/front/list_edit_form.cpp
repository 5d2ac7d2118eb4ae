#include "search/front/list_edit_form.h"

namespace orlix {

// The list-edit and feedback pages are not in yet; a results page without
// them shows its cells without a surrounding form.
std::ostream& printListEditForm(const WebEnv&, const FeatureList&, std::ostream& out) { return out; }

std::ostream& printFeedbackForm(const WebEnv&, std::ostream& out) { return out; }

}  // namespace orlix

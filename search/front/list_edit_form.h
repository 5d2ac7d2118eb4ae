// The forms that wrap the cells of a results page: the list-edit form of a
// selection page (SEL 1 to 3, posting to OP 31) and the relevance-feedback
// form (posting to OP 35). Write text only; single-threaded.
#pragma once

#include <ostream>

#include "search/front/web_env.h"

namespace orlix {

// The start of the list-edit form; the results page closes it.
std::ostream& printListEditForm(const WebEnv& env, const FeatureList& features, std::ostream& out);

// The start of the relevance-feedback form.
std::ostream& printFeedbackForm(const WebEnv& env, std::ostream& out);

}  // namespace orlix

// The forms a results page writes above its grid of result cells: the
// list-edit forms (operations on the whole list and on the marked items,
// with the buttons that mark every item) and the relevance-feedback form.
// They only write text; the operations they post to carry the choices out.
// Single-threaded (they read the request's globals).
#pragma once

#include <ostream>

#include "search/front/web_env.h"

namespace orlix {

// Writes the list form (only when T is 0) and opens the selection form,
// which is left open: the results page writes its cells inside it and
// closes it.
std::ostream& printListEditForm(const WebEnv& env, const FeatureList& features, std::ostream& out);

// Opens a centred table holding the form of the relevance-feedback search
// (OP 35) with its colour, edge and motion weights; the form and the
// centring are left open.
std::ostream& printFeedbackForm(const WebEnv& env, std::ostream& out);

}  // namespace orlix

// The forms a results page writes above its grid of result cells: the
// list-edit forms (operations on the whole list and on the marked items,
// with the buttons that mark every item), the relevance-feedback form, and
// the forms that save or finalise the current list under a name. They only
// write text; the operations they post to carry the choices out.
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

// One-line forms that post the name typed into TEXT: save the current list
// (OP 32, LM 1) or finalise it (OP 43, QM 1).
std::ostream& printSaveListForm(std::ostream& out, const WebEnv& env);
std::ostream& printFinalizeForm(std::ostream& out, const WebEnv& env);

}  // namespace orlix

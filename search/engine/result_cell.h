// One cell of a results page: the thumbnail of an item with its links, the
// score or file name box under it, and the controls acting on the item
// (relevance radio buttons on a selection page; otherwise similar, related,
// add-to-query, tag and send links, the feature buttons, the item's text
// snippet and its label line). The cell's classes, ids and field names are
// the interface to the catalog's style sheet and page script (OnMouseOver,
// appendWord, checkTags, changeVisibility). Writes text only; single-threaded.
#pragma once

#include <ostream>
#include <string>

#include "search/engine/label_search.h"
#include "tables/text_tokenizer.h"
#include "search/front/web_env.h"
#include "tables/icon_table.h"

namespace orlix {

// Cells per row and the matching cell width (percent) for COLS 0 to 9; COLS
// outside that range is clamped.
int iconColumns(int cols);
double cellWidthPercent(int cols);

// The colour of a score on the cell's 17-step scale.
const char* scoreColour(float score);

// "resultItemPOS", "resultItemNEG", "resultItemIGN" or "resultItemUNK" for the
// item's place in the cart (always "resultItemUNK" when T is not 0).
const char* feedbackClass(int id);

// Writes the cell of the item at page position `position`. The feature list
// and the query tokens are the page's; kinds is empty when labels in cells
// are off. May set CBQ to the first feature's id. Returns out.
std::ostream& printResultItem(const IconTuple& item, float score, WebEnv& env, std::ostream& out, int position,
                              FacetKindMap& kinds, const FeatureList& features, const TokenList& queryTokens);

}  // namespace orlix

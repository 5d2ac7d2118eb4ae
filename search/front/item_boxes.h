// The labels of an item on the pages: the three boxes of the item page
// ("Metadata", "Auto-Tagged Concepts (Confidence)", "User Tags"), filled one
// entry at a time into a text stream per box, and the compact label line of
// a result cell. Every entry links to a label search (OP 8); a user tag also
// offers its removal. Labels come from the item's label file and are escaped
// for each place they land in (link argument, text, script string).
// Single-threaded (reads the request's globals).
#pragma once

#include <map>
#include <ostream>
#include <string>

#include "search/front/web_env.h"
#include "tables/id_tuple.h"
#include "tables/label_table.h"

namespace orlix {

// Each appends one list entry to its box, writing the box head first when
// the box stream is still empty; the caller closes the box ("</ul></div>").
std::ostream& printMetadataEntry(std::ostream& box, const LabelTuple& label, const WebEnv& env);
std::ostream& printConceptEntry(std::ostream& box, const LabelTuple& label, const WebEnv& env);
std::ostream& printUserTagEntry(std::ostream& box, const LabelTuple& label, const WebEnv& env);

// The label line of a result cell: the item's labels of the shown kinds,
// sorted ignoring case, separated by " | ", each adding itself to the search
// form's query field when clicked. Nothing with T not 0 or without a label
// file. kinds maps a lower-case facet name to its kind.
std::ostream& printItemLabels(const IdTuple& item, std::ostream& out, std::map<std::string, std::string>& kinds);

// "db/index/<hundreds>/<id>.tdb" below prefix: the item's label file.
std::string itemLabelFile(const std::string& prefix, int id);

// The lower-cased facet of a label: the text before its first "@", or the
// whole label.
std::string labelFacet(const char* label);

}  // namespace orlix

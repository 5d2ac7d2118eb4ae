// Facet label browsing (OP 9): the labels of one facet of a compiled facet
// list (LS the list, LE the facet) as a cloud of links sized by weight, as
// boxes with each label's overview picture, or, for query facets, a grid of
// query topics against the finalised search runs; a facet with more labels
// than one page (TOCSIZE) first shows a table of contents of label groups.
// Every label, name and picture path goes into the page through the escaping
// module. Single-threaded; once per request.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "search/front/catalog_globals.h"
#include "search/front/web_env.h"

namespace orlix {

// OP 9. A facet list the catalog lacks (or an LS the request layer could
// not take), or a facet without labels, gets one sentence saying what was
// not found inside the page's layout table.
void browseFacetLabels(const SearchCatalog& catalogT, WebEnv& env, std::ostream& out);

// The text a label shows: after its first "@", or the whole label.
std::string labelDisplayText(std::string_view label);

// The overview picture of a label below "over/", named as the collection
// names it: the label's file stem (labelFileStem) + ".jpg",
// "facet/<first character of the value>/<label>.jpg" with each part escaped,
// or "<label>/<label>.jpg" without "@".
std::string labelPictureName(std::string_view label);

// The catalog's documents folder and its overview pictures, from its CGI
// directory.
constexpr const char* kDocsFolder = "../docs/";
constexpr const char* kOverviewFolder = "../docs/over/";

// True when the catalog has the picture `name` below overFolder: a
// non-empty regular file. A page shows an overview picture only then, so
// that none shows a broken picture.
bool hasOverviewPicture(const std::string& name, const std::string& overFolder);

// The label's overview picture that the catalog has below overFolder
// (hasOverviewPicture): its name, else a name that catalogs made before
// gave it (legacyLabelFileStem); "" when there is none.
std::string findLabelPicture(std::string_view label, const std::string& overFolder);

// A query description as the run links carry it: without a leading "Find
// shots of" or "Find more shots of" (any case), and " the ", " and ",
// " one ", " more ", " than ", " etc ", " both " each made one blank.
std::string runLinkDescription(std::string description);

// Rebuilds the summary of the tag facet (the list of all tags) when it is
// missing or older than a change below tagsFolder (a tag list written,
// added or removed renames a file in its folder). Written aside and renamed
// into place. True when it was rebuilt.
bool refreshTagSummary(const std::string& summaryPath, const std::string& tagsFolder, const std::string& workDir);

}  // namespace orlix

// The visitors' tag lists of a catalog: one binary list (id, score) per tag
// below the database folder's "labels/Tags/", found, named and summed up in
// the summary the search program shows as the tag facet. The search program
// writes the summary after every tagging, a run after putting back a kept
// catalog. Stateless; thread-safe.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tables/label_table.h"

namespace orlix {

// Below the CGI folder: the summary of the tag facet (the facet's summary
// table in the label folder), so that a chart or a page drawn after a tag
// was given or taken sees it.
constexpr const char* kTagSummary = "db/labels/Tags_summ.tdb";

// How deep below dbFolder + kUserTagsFolder tag lists are found:
// "<initial>/<label>.bdb", and room for names made before.
constexpr int kTagListDepth = 5;

// The tag lists (".bdb" files) below dbFolder + kUserTagsFolder, not through
// links, in byte order of their names, folder by folder.
std::vector<std::string> findTagLists(const std::string& dbFolder);

// The label ("Tags@tag") whose list the file at path is.
std::string tagListLabel(const std::string& path);

// Writes the list of all tags (id, "Tags@tag", items tagged) as a text label
// table to outputFile: the tag lists found under workDir + "db/labels/Tags/",
// the 2000 most used in label order when there are more. Returns 1.
int compileTagList(const char* outputFile, const std::string& workDir = std::string());

// The catalog's label list (where the text search looks for words: every
// label with the number of items holding it) with the tags counted in
// itemsByLabel ("Tags@tag" -> items tagged) brought in line: a tag keeps its
// entry's place with its new count, a new one is added at the end, one that
// no item holds any more loses its entry. Every other entry and the header
// stay as they were. Nothing when the list holds those counts already.
std::optional<LabelTable> labelListWithTagCounts(const LabelTable& list, const std::map<std::string, int>& itemsByLabel);

}  // namespace orlix

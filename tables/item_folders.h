// The folders of a catalog's items, by runs of item ids: the table
// "itemfolders.bdb" holds, after its seal (tables/item_runs.h), the first id
// of each run of consecutive item ids whose paths lie in one folder, and
// that folder's whole path (empty for paths without one). A file label
// holds a long path's end alone: the full-text search reads the rest of the
// path here, once per folder however many items it holds, instead of each
// item's whole path. Every run writes it beside the file label table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tables/string_table.h"

namespace orlix {

inline constexpr const char* kItemFoldersName = "itemfolders.bdb";

// Where the last separator ("/" or "\") of a path stands, npos for none.
size_t lastSeparator(std::string_view path);

// The folder of a path: what stands before its last separator, "" when it
// holds none.
std::string_view folderOfPath(std::string_view path);

// The runs of the items' paths: pathOf[k] is the path of item k, null for
// an id no item has (it joins the run before it).
StringTable<768> itemFolderRuns(const std::vector<const char*>& pathOf);

}  // namespace orlix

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

#include "tables/item_path.h"
#include "tables/string_table.h"

namespace orlix {

inline constexpr const char* kItemFoldersName = "itemfolders.bdb";

// The runs of the items' paths: pathOf[k] is the path of item k, null for
// an id no item has (it joins the run before it).
StringTable<768> itemFolderRuns(const std::vector<const char*>& pathOf);

}  // namespace orlix

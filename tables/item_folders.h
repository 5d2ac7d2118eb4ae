// The folders of a catalog's items, by runs of item ids: record r of the
// table "itemfolders.bdb" (a binary StringTable<768>) holds the first id of
// a run of consecutive item ids whose paths lie in one folder, and that
// folder's whole path (empty for paths without one); a run ends where the
// next begins. A file label holds a long path's end alone: the full-text
// search reads the rest of the path here, once per folder however many
// items it holds, instead of each item's whole path. Every run writes it
// beside the file label table. Not thread-safe.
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

// An item's folder as the runs of a catalog give it.
class ItemFolders {
 public:
  // The runs of the table at path; false when there is none to read.
  bool load(const std::string& path);
  // The folder path of item id, "" for an id before the first run.
  std::string_view folderOf(int32_t id) const;

 private:
  StringTable<768> runs_;
  std::vector<int32_t> firsts_;           // the first id of each run, ascending
  std::vector<std::string_view> folders_;  // each run's folder, in runs_
  mutable size_t last_ = 0;                // the run found last: ids mostly come in order
};

}  // namespace orlix

#include "tables/item_folders.h"

#include <algorithm>

#include "tables/file_utils.h"

namespace orlix {

StringTable<768> itemFolderRuns(const std::vector<const char*>& pathOf) {
  std::vector<std::pair<int32_t, std::string_view>> runs;
  for (size_t k = 0; k < pathOf.size(); ++k) {
    if (pathOf[k] == nullptr) continue;
    const std::string_view folder = folderOfPath(pathOf[k]);
    if (runs.empty() || runs.back().second != folder) runs.emplace_back(static_cast<int32_t>(k), folder);
  }
  StringTable<768> table(static_cast<int>(runs.size()));
  if (table.length() != static_cast<int>(runs.size())) return StringTable<768>();
  for (size_t r = 0; r < runs.size(); ++r) {
    table.setEntry(static_cast<int>(r), runs[r].first, std::string(runs[r].second).c_str());
  }
  return table;
}

}  // namespace orlix

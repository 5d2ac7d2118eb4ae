#include "tables/item_folders.h"

#include <string>

#include "tables/file_utils.h"
#include "tables/item_runs.h"

namespace orlix {

StringTable<768> itemFolderRuns(const std::vector<const char*>& pathOf) {
  // Each item's folder, held while the runs are made of them.
  std::vector<std::string> folders(pathOf.size());
  std::vector<const char*> folderOf(pathOf.size(), nullptr);
  for (size_t k = 0; k < pathOf.size(); ++k) {
    if (pathOf[k] == nullptr) continue;
    folders[k] = folderOfPath(pathOf[k]);
    folderOf[k] = folders[k].c_str();
  }
  return itemTextRuns(folderOf);
}

}  // namespace orlix

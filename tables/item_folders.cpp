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

bool ItemFolders::load(const std::string& path) {
  if (fileExists(path.c_str()) == 0) return false;
  StringTable<768> runs;
  if (runs.load(path.c_str(), 1, 1) == 0) return false;
  runs_ = std::move(runs);
  firsts_.clear();
  folders_.clear();
  for (int r = 0; r < runs_.length(); ++r) {
    // Runs out of order (a table not written by the collection) are left out.
    if (!firsts_.empty() && runs_.idAt(r) <= firsts_.back()) continue;
    const char* folder = runs_.stringAt(r);
    firsts_.push_back(runs_.idAt(r));
    folders_.emplace_back(folder != nullptr ? folder : "");
  }
  return true;
}

std::string_view ItemFolders::folderOf(int32_t id) const {
  // The last run that begins at or before id.
  if (last_ < firsts_.size() && firsts_[last_] <= id && (last_ + 1 == firsts_.size() || id < firsts_[last_ + 1])) {
    return folders_[last_];
  }
  const auto after = std::upper_bound(firsts_.begin(), firsts_.end(), id);
  if (after == firsts_.begin()) return std::string_view();
  last_ = static_cast<size_t>(after - firsts_.begin() - 1);
  return folders_[last_];
}

}  // namespace orlix

#include "pipeline/run_leftovers.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "platform/catalog_lock.h"
#include "platform/replacing_file.h"

namespace orlix {

namespace {

namespace fs = std::filesystem;

// True for a folder with nothing below it but folders (links not followed):
// what a run leaves of the catalog's folders before it writes a file.
bool holdsOnlyFolders(const fs::directory_entry& folder) {
  std::error_code error;
  if (!folder.is_directory(error) || folder.is_symlink(error)) return false;
  for (fs::recursive_directory_iterator entry(folder.path(), error), end; !error && entry != end;
       entry.increment(error)) {
    if (entry->is_symlink(error) || !entry->is_directory(error)) return false;
  }
  return !error;
}

}  // namespace

bool isRunLogName(const std::string& name) {
  if (name == "log.txt") return true;
  return name.size() > 8 && name.compare(0, 4, "log-") == 0 && name.compare(name.size() - 4, 4, ".txt") == 0 &&
         std::all_of(name.begin() + 4, name.end() - 4, [](char c) { return c >= '0' && c <= '9'; });
}

bool holdsOnlyRunLeftovers(const std::string& folder) {
  std::error_code error;
  if (!fs::is_directory(folder, error)) return false;
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (name == CatalogLock::kFileName || isRunLogName(name)) continue;
    if ((name == "cgi-bin" || name == "docs" || name == kTemporaryFolderName) && holdsOnlyFolders(*entry)) continue;
    return false;
  }
  return !error;
}

void removeAllButRunLogs(const std::string& folder) {
  std::error_code error;
  std::vector<fs::path> written;
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (name != CatalogLock::kFileName && !isRunLogName(name)) written.push_back(entry->path());
  }
  for (const fs::path& path : written) fs::remove_all(path, error);
}

}  // namespace orlix

#include "pipeline/run_leftovers.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "pipeline/collection_driver.h"
#include "pipeline/kept_catalog.h"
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

bool isRunLogFile(const std::string& path) {
  std::error_code error;
  if (!fs::is_regular_file(fs::symlink_status(path, error))) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string first;
  if (!std::getline(in, first)) return in.eof() && first.empty();
  return beginsAsRunLog(first);
}

bool isCatalogFolder(const std::string& folder) {
  std::error_code error;
  if (!fs::is_directory(folder, error)) return false;
  const fs::path root(folder);
  // The temporary folder alone is no mark: a run removes the files in it,
  // and a run that made one leaves its lock's file or tables beside it.
  for (const char* mark : {CatalogLock::kFileName, "cgi-bin/skelda.txt"}) {
    if (fs::exists(fs::symlink_status(root / mark, error))) return true;
  }
  const std::string build(KeptCatalog::kBuildFolder);
  if (fs::exists(fs::symlink_status(root / build.substr(0, build.find('/')), error))) return true;
  // cgi-bin/kept/ and its .part, .done, .frames and .lists forms.
  for (fs::directory_iterator entry(root / "cgi-bin", error), end; !error && entry != end; entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (name == "kept" || name.compare(0, 5, "kept.") == 0) return true;
  }
  // A table the engine wrote, in the database folder or one of its dated
  // folders.
  error.clear();
  for (fs::recursive_directory_iterator entry(root / kDefaultDbDir, error), end; !error && entry != end;
       entry.increment(error)) {
    if (entry->path().extension() == ".bdb" && entry->is_regular_file(error)) return true;
  }
  return false;
}

bool holdsOnlyRunLeftovers(const std::string& folder) {
  std::error_code error;
  if (!fs::is_directory(folder, error)) return false;
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (name == CatalogLock::kFileName || (isRunLogName(name) && isRunLogFile(entry->path().string()))) continue;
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

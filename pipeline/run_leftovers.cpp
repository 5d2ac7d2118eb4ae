#include "pipeline/run_leftovers.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "pipeline/catalog_schema.h"
#include "pipeline/kept_catalog.h"
#include "platform/catalog_lock.h"
#include "platform/file_system.h"
#include "platform/replacing_file.h"

namespace orlix {

namespace {

namespace fs = std::filesystem;

bool present(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

bool marked(const fs::path& root) { return present(root / kCatalogMark) || present(root / CatalogLock::kFileName); }

// A catalog in place: its descriptor, or a table the engine wrote in the
// database folder or one of its dated folders. Or one a run was killed while
// putting in place (its kept folder), which the next run finishes putting in
// place, perhaps before any of its folders took their places.
bool holdsCatalog(const fs::path& root) {
  if (present(root / "cgi-bin/skelda.txt") || present(root / KeptCatalog::kFolder)) return true;
  std::error_code error;
  for (fs::recursive_directory_iterator entry(root / kDefaultDbDir, error), end; !error && entry != end;
       entry.increment(error)) {
    if (entry->path().extension() == ".bdb" && entry->is_regular_file(error)) return true;
  }
  return false;
}

// The catalog folder itself may be a link of the user's to a folder.
bool emptyFolder(const fs::path& folder) {
  std::error_code error;
  return fs::is_directory(folder, error) && fs::is_empty(folder, error) && !error;
}

}  // namespace

bool isRunLogName(const std::string& name) {
  if (name == "log.txt") return true;
  return name.size() > 8 && name.compare(0, 4, "log-") == 0 && name.compare(name.size() - 4, 4, ".txt") == 0 &&
         std::all_of(name.begin() + 4, name.end() - 4, [](char c) { return c >= '0' && c <= '9'; });
}

bool isCatalogFolder(const std::string& folder) {
  std::error_code error;
  if (!fs::is_directory(folder, error)) return false;
  const fs::path root(folder);
  if (marked(root) || holdsCatalog(root)) return true;
  // What a run of an earlier engine left while it changed the catalog: the
  // build folder, cgi-bin/kept/ and its .part, .done, .frames and .lists forms.
  if (present(root / kBuildFolderName / kBuildNoteName)) return true;
  for (fs::directory_iterator entry(root / "cgi-bin", error), end; !error && entry != end; entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (name == "kept" || name.compare(0, 5, "kept.") == 0) return true;
  }
  return false;
}

bool isMarkedCatalogFolder(const std::string& folder) { return marked(fs::path(folder)); }

bool holdsOnlyRunLeftovers(const std::string& folder) {
  const fs::path root(folder);
  return emptyFolder(root) || (marked(root) && !holdsCatalog(root) && isCatalogFolder(folder));
}

std::string claimCatalogFolder(const std::string& folder) {
  if (folder.empty()) return std::string();
  const fs::path root = fs::path(folder).lexically_normal();
  std::error_code error;
  // A file where the folder should be: the log cannot be made there, which
  // the run says.
  if (present(root) && !fs::is_directory(root, error)) return std::string();
  if (present(root) && !emptyFolder(root) && !isCatalogFolder(root.string())) {
    return "The folder " + root.string() + " holds files of its own and is not a catalog; nothing was written into it.";
  }
  if (present(root / kCatalogMark)) return std::string();
  fs::create_directories(root, error);
  // A folder that cannot be written is refused later, by the checks that
  // say why; the mark is then written by the run that can.
  replaceFileContents((root / kCatalogMark).c_str(), "A catalog folder of Orlix: its runs write here.\n");
  return std::string();
}

void removeAllButRunLogs(const std::string& folder) {
  if (!marked(fs::path(folder))) return;
  std::error_code error;
  std::vector<fs::path> written;
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (name != CatalogLock::kFileName && name != kCatalogMark && !isRunLogName(name)) {
      written.push_back(entry->path());
    }
  }
  for (const fs::path& path : written) fs::remove_all(path, error);
}

}  // namespace orlix

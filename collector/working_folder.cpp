#include "collector/working_folder.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace orlix {

namespace fs = std::filesystem;

std::string userWorkingFolder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') return (fs::path(config) / "orsin").string();
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return (fs::path(home) / ".config" / "orsin").string();
  return {};
}

std::string installedResourceFolder() {
  std::error_code error;
  const fs::path program = fs::canonical("/proc/self/exe", error);
  if (error) return {};
  return (program.parent_path().parent_path() / "share" / "orlix").lexically_normal().string();
}

namespace {

// True when link is a symbolic link whose target is the folder (or would be,
// when the folder is missing).
bool linksTo(const fs::path& link, const fs::path& folder) {
  std::error_code failure;
  if (!fs::is_symlink(fs::symlink_status(link, failure))) return false;
  fs::path target = fs::read_symlink(link, failure);
  if (failure) return false;
  if (target.is_relative()) target = link.parent_path() / target;
  const fs::path resolved = fs::weakly_canonical(target, failure);
  if (failure) return false;
  const fs::path wanted = fs::weakly_canonical(folder, failure);
  return !failure && resolved == wanted;
}

// The descriptor store of the working folder is a folder of its own. Older
// versions linked it to the install's store, shared by every user; such a
// link becomes an empty folder (the install's store is left as it is). A
// link the user made to a store elsewhere stays.
bool ownStore(const fs::path& folder, const fs::path& resources, std::string& error) {
  const fs::path store = folder / kStoreFolderName;
  if (resources.empty() || !linksTo(store, resources / kStoreFolderName)) return true;
  std::error_code failure;
  fs::remove(store, failure);
  if (!failure) fs::create_directory(store, failure);
  if (failure) {
    error = "cannot replace the link " + store.string() + " with a folder: " + failure.message();
    return false;
  }
  return true;
}

}  // namespace

bool seedWorkingFolder(const std::string& folder, const std::string& resources, std::string& error) {
  std::error_code failure;
  if (folder.empty()) {
    error = "no working folder: neither XDG_CONFIG_HOME nor HOME is set";
    return false;
  }
  fs::create_directories(folder, failure);
  if (failure || !fs::is_directory(folder)) {
    error = "cannot create the working folder " + folder;
    return false;
  }
  if (resources.empty() || !fs::is_directory(resources, failure)) return true;
  if (!ownStore(folder, resources, error)) return false;
  for (const fs::directory_entry& entry : fs::directory_iterator(resources, failure)) {
    // A store in the install (left by a run there) is never shared.
    if (entry.path().filename() == kStoreFolderName) continue;
    const fs::path target = fs::path(folder) / entry.path().filename();
    if (fs::exists(fs::symlink_status(target, failure))) continue;
    if (entry.is_directory(failure)) {
      fs::create_directory_symlink(entry.path(), target, failure);
    } else if (entry.is_regular_file(failure)) {
      fs::copy_file(entry.path(), target, failure);
    }
    if (failure) {
      error = "cannot seed " + target.string() + ": " + failure.message();
      return false;
    }
  }
  return true;
}

}  // namespace orlix

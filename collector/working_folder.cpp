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
  for (const fs::directory_entry& entry : fs::directory_iterator(resources, failure)) {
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

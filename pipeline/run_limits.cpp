#include "pipeline/run_limits.h"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "pipeline/catalog_schema.h"
#include "platform/utf8_text.h"
#include "tables/file_utils.h"

namespace orlix {

namespace fs = std::filesystem;

size_t longestSearchFolder() { return static_cast<size_t>(kMaxPathLength) - std::string("/a.jpg").size(); }

std::string tooLongMessage(const char* what, const std::string& text, size_t most, const char* advice) {
  return std::string(what) + " is too long for the engine (" + std::to_string(text.size()) + " bytes; at most " +
         std::to_string(most) + "):\n\n" + shownText(text) + "    \n\n" + advice;
}

std::string searchFolderLimitMessage(const std::string& searchDir) {
  if (searchDir.size() <= longestSearchFolder()) return {};
  return tooLongMessage("The search folder", searchDir, longestSearchFolder(), "Please choose a shorter search folder");
}

std::string overlongName(const std::string& path) {
  for (size_t begin = 0; begin <= path.size();) {
    size_t end = path.find('/', begin);
    if (end == std::string::npos) end = path.size();
    if (end - begin > kLongestName) return path.substr(begin, end - begin);
    begin = end + 1;
  }
  return {};
}

std::string catalogFolderLimitMessage(const std::string& catalogDir, const char* nameWhat) {
  const size_t longest = static_cast<size_t>(CatalogSchema::maxRootLength());
  std::string folder = catalogDir;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // A name too long for the file system first: it is what the user chose,
  // and the whole path is then too long as well.
  const size_t cut = folder.rfind('/');
  const std::string last = cut == std::string::npos ? folder : folder.substr(cut + 1);
  if (last.size() > kLongestName) return tooLongMessage(nameWhat, last, kLongestName, "Please choose a shorter name");
  if (const std::string name = overlongName(folder); !name.empty()) {
    return tooLongMessage("A folder name of the catalog folder", name, kLongestName,
                          "Please choose a catalog folder of shorter names");
  }
  if (folder.size() <= longest) return {};
  return tooLongMessage("The catalog folder", folder, longest,
                        "Please choose a shorter catalog name or repository folder");
}

std::string latin1TwinMessage(const std::string& searchDir) {
  std::string folder = searchDir;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  const fs::path path(folder);
  const std::string wanted = path.filename().string();
  if (wanted.empty() || !isValidUtf8(wanted)) return {};
  std::error_code error;
  fs::directory_iterator it(path.has_parent_path() ? path.parent_path() : fs::path("."), error);
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (isValidUtf8(name) || validUtf8(name) != wanted) continue;
    return "A folder of that name is there, with its name written in Latin-1 bytes (" + shownText(name) +
           "), which a UTF-8 text such as a preference file cannot name. Please give the folder a UTF-8 name, or "
           "choose it with Browse.";
  }
  return {};
}

bool searchFolderExists(const std::string& folder) {
  return isDirectory(folder.c_str()) != 0 || fileExists(folder.c_str()) != 0 ||
         isDirectory((folder + ".").c_str()) != 0;
}

std::string whyNotReadableFolder(const std::string& folder) {
  std::error_code error;
  const fs::file_status status = fs::status(folder, error);
  if (fs::is_regular_file(status)) return "It is a file, not a folder";
  if (!fs::is_directory(status)) return "It is not a folder";
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr || ::access(folder.c_str(), R_OK | X_OK) != 0) {
    const std::string why = std::strerror(errno);
    if (listing != nullptr) ::closedir(listing);
    return why;
  }
  ::closedir(listing);
  return {};
}

std::string unreadableSearchFolderMessage(const std::string& searchDir, const std::string& pad) {
  const std::string why = whyNotReadableFolder(searchDir);
  if (why.empty()) return {};
  return "The search folder cannot be read:\n\n" + searchDir + pad + "\n\n" + why + pad +
         "\n\nThe collection was not started";
}

std::string invalidSearchFolderMessage(const std::string& searchDir, const std::string& pad) {
  std::string text = "Invalid search directory:\n\n" + searchDir + pad + "\n\n";
  if (pathExists(searchDir.c_str()) == 0) {
    const std::string twin = latin1TwinMessage(searchDir);
    text += "The folder does not exist." + (twin.empty() ? "" : " " + twin) + pad + "\n\n";
  }
  return text + "Please specify a non-empty directory" + pad;
}

std::string searchFolderRefusal(const std::string& searchDir, const std::string& pad) {
  if (!searchFolderExists(searchDir)) return invalidSearchFolderMessage(searchDir, pad);
  return unreadableSearchFolderMessage(searchDir, pad);
}

}  // namespace orlix

// Walks over folder trees: the crawl list, the plain name and subfolder
// lists, and the removal of a whole tree. Every walk reads a folder's names
// in byte order and never follows a symbolic link, so a listing is
// repeatable and a link cycle cannot trap it.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/msvc_random.h"
#include "tables/file_utils.h"

namespace orlix {
namespace {

// Names holding a line end cannot be written one per line; '#' ends a path
// in the crawl list.
bool hasLineEnd(const std::string& name) { return name.find_first_of("\r\n") != std::string::npos; }
bool hasHash(const std::string& name) { return name.find('#') != std::string::npos; }

// The 24-character local time text "Www Mmm dd hh:mm:ss yyyy" stored in the
// crawl list and in file-name tables.
std::string timeText(int64_t value) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  time_t t = static_cast<time_t>(value);
  struct tm fields;
  if (localtime_r(&t, &fields) == nullptr || fields.tm_wday < 0 || fields.tm_wday > 6 ||
      fields.tm_mon < 0 || fields.tm_mon > 11) {
    return {};
  }
  char text[64];
  std::snprintf(text, sizeof text, "%.3s %.3s%3d %.2d:%.2d:%.2d %d", kDays[fields.tm_wday],
                kMonths[fields.tm_mon], fields.tm_mday, fields.tm_hour, fields.tm_min,
                fields.tm_sec, fields.tm_year + 1900);
  return text;
}

// One folder entry with the status of the entry itself (links not followed).
struct Entry {
  std::string name;
  FileStatus status;
};

std::vector<Entry> readFolder(const std::string& folder) {
  std::vector<std::string> names;
  std::vector<Entry> entries;
  if (!listDirectory(folder.c_str(), "", &names)) return entries;
  entries.reserve(names.size());
  for (std::string& name : names) {
    Entry entry;
    statPath((folder + "/" + name).c_str(), &entry.status, LinkMode::kNoFollow);
    entry.name = std::move(name);
    entries.push_back(std::move(entry));
  }
  return entries;
}

bool cancelled(const std::atomic<int>* cancel) { return cancel != nullptr && cancel->load() != 0; }

// The folder as written into the lists, and the folder to open: "/" stays
// openable even though its written form loses the separator.
std::string openableFolder(const std::string& written, const char* original) {
  if (written.empty() && original[0] != '\0') return "/";
  return nativePath(written.c_str());
}

}  // namespace

int listFilesToStream(const char* folder, int extensionCount, const char* const* extensions,
                      std::ostream& out, const std::atomic<int>* cancel, std::string* statusText,
                      int* listedCount, int maxCount, int depth, int maxDepth,
                      float sampleFraction) {
  if (cancelled(cancel) || folder == nullptr || extensions == nullptr || extensionCount < 1 ||
      out.fail() || maxCount == 0 || maxDepth == 0 || depth + 1 > maxDepth) {
    return 0;
  }
  int ownCount = 0;
  if (listedCount == nullptr) listedCount = &ownCount;

  char stripped[kPathBufferSize];
  stripTrailingSlashes(folder, stripped);
  const std::string written(stripped);
  if (statusText != nullptr) {
    char shortened[kPathBufferSize];
    abbreviatePath(shortened, stripped);
    *statusText = std::string("Searching ") + shortened;
  }
  if (*listedCount >= maxCount) return 0;
  const bool sampling = sampleFraction > 0.0f && sampleFraction < 1.0f;
  // Seeded once per walk: reseeding every folder from the same second would
  // repeat the same draws in each folder and keep or drop them all together.
  if (sampleFraction != 1.0f && depth == 0) seedRandom(static_cast<uint32_t>(std::time(nullptr)));

  const std::vector<Entry> entries = readFolder(openableFolder(written, folder));
  int result = 0;
  // Each name is listed once, by the first extension it matches, however
  // often the list repeats a type.
  std::vector<bool> taken(entries.size(), false);
  for (int e = 0; e < extensionCount && !cancelled(cancel); ++e) {
    const char* extension = extensions[e] != nullptr ? extensions[e] : "";
    for (size_t i = 0; i < entries.size(); ++i) {
      const Entry& entry = entries[i];
      if (cancelled(cancel) || *listedCount >= maxCount) break;
      if (taken[i] || !nameHasExtension(entry.name, extension)) continue;
      taken[i] = true;
      const bool isFile = entry.status.kind == FileKind::kRegular && entry.status.size > 0;
      const bool isFolder = entry.status.kind == FileKind::kDirectory;
      if (!(isFile || isFolder) || hasHash(entry.name) || hasLineEnd(entry.name)) continue;
      if (sampling && !(sampleFraction >= static_cast<float>(drawRandom()) / 32768.0f)) continue;
      ++result;
      ++*listedCount;
      out << written << '/' << entry.name << "# " << timeText(entry.status.created) << "# "
          << timeText(entry.status.accessed) << "# " << timeText(entry.status.modified) << "# "
          << '\n';
    }
  }
  for (const Entry& entry : entries) {
    if (*listedCount >= maxCount || cancelled(cancel)) break;
    if (entry.status.kind != FileKind::kDirectory || hasHash(entry.name) || hasLineEnd(entry.name)) {
      continue;
    }
    std::string sub = written + "/" + entry.name;
    result += listFilesToStream(sub.c_str(), extensionCount, extensions, out, cancel, statusText,
                                listedCount, maxCount, depth + 1, maxDepth, sampleFraction);
  }
  return result;
}

int listFiles(const char* folder, int extensionCount, const char* const* extensions,
              std::ostream& out, int* listedCount, int maxCount, int maxDepth,
              float sampleFraction) {
  if (folder == nullptr) return 0;
  std::atomic<int> cancel{0};
  std::string status;
  return listFilesToStream(folder, extensionCount, extensions, out, &cancel, &status, listedCount,
                           maxCount, 0, maxDepth, sampleFraction);
}

int listFolderFiles(const char* folder, const char* pattern, std::ostream& out, int depth,
                    int maxDepth) {
  if (folder == nullptr || pattern == nullptr || depth + 1 > maxDepth) return 0;
  const std::string written(folder);
  int count = 0;
  const std::vector<Entry> entries = readFolder(nativePath(folder));
  for (const Entry& entry : entries) {
    if (hasLineEnd(entry.name) || !matchesNameSuffix(entry.name, pattern)) continue;
    out << written << '/' << entry.name << '\n';
    ++count;
  }
  for (const Entry& entry : entries) {
    if (entry.status.kind != FileKind::kDirectory || hasLineEnd(entry.name)) continue;
    std::string sub = written + "/" + entry.name;
    count += listFolderFiles(sub.c_str(), pattern, out, depth + 1, maxDepth);
  }
  return count;
}

int listSubfolders(const char* folder, std::ostream& out, int depth, int maxDepth, int maxCount) {
  if (folder == nullptr || depth + 1 > maxDepth) return 0;
  const std::string written(folder);
  int count = 0;
  const std::vector<Entry> entries = readFolder(nativePath(folder));
  int examined = 0;
  for (const Entry& entry : entries) {
    if (maxCount > 0 && examined >= maxCount) break;
    ++examined;
    if (entry.status.kind != FileKind::kDirectory || hasHash(entry.name) ||
        hasLineEnd(entry.name)) {
      continue;
    }
    std::string sub = written + "/" + entry.name;
    out << sub << '\n';
    ++count;
    count += listSubfolders(sub.c_str(), out, depth + 1, maxDepth, maxCount);
  }
  return count;
}

namespace {

// Deeper trees are left in place rather than holding a descriptor per level
// without bound.
constexpr int kMaxRemovalDepth = 256;

// Removes everything inside the folder `name` (relative to parentFd), then
// the folder itself; returns the number of entries removed. Works on
// descriptors so that a folder swapped for a link mid-walk is not followed.
int removeTreeAt(int parentFd, const char* name, int depth) {
  if (depth > kMaxRemovalDepth) return 0;
  int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return 0;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return 0;
  }
  std::vector<std::string> names;
  while (struct dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      names.emplace_back(entry->d_name);
    }
  }
  std::sort(names.begin(), names.end());
  int removed = 0;
  for (const std::string& child : names) {
    struct stat st;
    if (::fstatat(fd, child.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      removed += removeTreeAt(fd, child.c_str(), depth + 1);
    } else if (::unlinkat(fd, child.c_str(), 0) == 0) {
      ++removed;
    }
  }
  ::closedir(dir);
  if (::unlinkat(parentFd, name, AT_REMOVEDIR) == 0) ++removed;
  return removed;
}

}  // namespace

int removeDirectoryTree(const char* folder) {
  if (folder == nullptr || folder[0] == '\0') return 0;
  static const char* const kRefused[] = {".", "..", "./", "../", ".\\", "..\\"};
  for (const char* refused : kRefused) {
    if (std::strcmp(folder, refused) == 0) return 0;
  }
  // "link/" would name the link's target: the folder is taken without
  // trailing separators, which also turns "/" into the refused "".
  char stripped[kPathBufferSize];
  stripTrailingSlashes(folder, stripped);
  if (stripped[0] == '\0' || std::strlen(folder) > static_cast<size_t>(kMaxPathLength)) return 0;
  const std::string path = nativePath(stripped);
  FileStatus status;
  if (!statPath(path.c_str(), &status, LinkMode::kNoFollow) ||
      status.kind != FileKind::kDirectory) {
    return 0;
  }
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return 0;
  const bool isRoot = std::strcmp(resolved, "/") == 0;
  std::free(resolved);
  if (isRoot) return 0;
  return removeTreeAt(AT_FDCWD, path.c_str(), 0);
}

bool removeEntry(const std::string& path) {
  const FileKind kind = entryKind(path);
  if (kind == FileKind::kDirectory) {
    removeDirectoryTree(path.c_str());
  } else if (kind != FileKind::kMissing) {
    removeFile(path.c_str());
  }
  return entryKind(path) == FileKind::kMissing;
}

}  // namespace orlix

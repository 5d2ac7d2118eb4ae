#include "platform/no_follow_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <vector>

namespace orlix {
namespace {

// A folder held only to reach names below it; O_PATH needs no read right.
#ifdef O_PATH
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// The names of the path, without empty ones and ".".
std::vector<std::string> namesOf(const std::string& path) {
  std::vector<std::string> names;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start && path.compare(start, end - start, ".") != 0) names.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

bool isAbsolute(const std::string& path) { return !path.empty() && path[0] == '/'; }

// Closes fd keeping errno.
void closeKeepingError(int fd) {
  const int error = errno;
  ::close(fd);
  errno = error;
}

// Opens the first `count` names of the path one below the other, making
// the missing ones with `create`. The descriptor of the last or -1. A
// relative path starts at the working directory without opening it: a
// request walks several paths, and each system call counts.
int walk(const std::string& path, const std::vector<std::string>& names, size_t count, bool create) {
  const bool absolute = isAbsolute(path);
  if (count == 0) return ::open(absolute ? "/" : ".", kFolderFlags);
  int fd = absolute ? ::open("/", kFolderFlags) : AT_FDCWD;
  if (absolute && fd < 0) return -1;
  for (size_t i = 0; i < count; ++i) {
    int next = ::openat(fd, names[i].c_str(), kFolderFlags | O_NOFOLLOW);
    if (next < 0 && create && errno == ENOENT &&
        (::mkdirat(fd, names[i].c_str(), 0777) == 0 || errno == EEXIST)) {
      next = ::openat(fd, names[i].c_str(), kFolderFlags | O_NOFOLLOW);
    }
    if (fd != AT_FDCWD) closeKeepingError(fd);
    fd = next;
    if (fd < 0) return -1;
  }
  return fd;
}

// How many of the path's names (namesOf) lead to the folder that holds its
// last name, which goes into *name; all of them, and "", when the path
// names a folder.
size_t parentCount(const std::string& path, const std::vector<std::string>& names, std::string* name) {
  name->clear();
  if (path.empty() || path.back() == '/' || names.empty() || names.back() == "..") return names.size();
  *name = names.back();
  return names.size() - 1;
}

int openParent(const std::string& path, std::string* name, bool create) {
  const std::vector<std::string> names = namesOf(path);
  return walk(path, names, parentCount(path, names, name), create);
}

}  // namespace

int openFolderNoFollow(const std::string& folder) {
  const std::vector<std::string> names = namesOf(folder);
  return walk(folder, names, names.size(), false);
}

int openParentNoFollow(const std::string& path, std::string* name) { return openParent(path, name, false); }

int openNoFollow(const std::string& path, int flags, unsigned mode) {
  std::string name;
  const int folder = openParentNoFollow(path, &name);
  if (folder < 0) return -1;
  if (name.empty()) {
    ::close(folder);
    errno = EISDIR;
    return -1;
  }
  const int fd = ::openat(folder, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
  closeKeepingError(folder);
  return fd;
}

bool makeFoldersNoFollow(const std::string& folder) {
  const std::vector<std::string> names = namesOf(folder);
  const int fd = walk(folder, names, names.size(), true);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

int renameNoFollow(const std::string& from, const std::string& to) {
  const std::vector<std::string> fromNames = namesOf(from);
  const std::vector<std::string> toNames = namesOf(to);
  std::string fromName;
  std::string toName;
  const size_t fromCount = parentCount(from, fromNames, &fromName);
  const size_t toCount = parentCount(to, toNames, &toName);
  const int fromFolder = walk(from, fromNames, fromCount, false);
  if (fromFolder < 0) return errno;
  // A file put in place of another in its own folder (a writer's temporary)
  // needs that folder opened once.
  const bool sameFolder = isAbsolute(from) == isAbsolute(to) &&
                          fromCount == toCount &&
                          std::equal(fromNames.begin(), fromNames.begin() + static_cast<std::ptrdiff_t>(fromCount),
                                     toNames.begin());
  const int toFolder = sameFolder ? fromFolder : walk(to, toNames, toCount, false);
  int error = toFolder < 0 ? errno : 0;
  if (error == 0 && (fromName.empty() || toName.empty())) error = EISDIR;
  if (error == 0 && ::renameat(fromFolder, fromName.c_str(), toFolder, toName.c_str()) != 0) error = errno;
  ::close(fromFolder);
  if (toFolder >= 0 && toFolder != fromFolder) ::close(toFolder);
  return error;
}

bool removeNoFollow(const std::string& path) {
  std::string name;
  const int folder = openParentNoFollow(path, &name);
  if (folder < 0) return false;
  const bool removed = !name.empty() && ::unlinkat(folder, name.c_str(), 0) == 0;
  closeKeepingError(folder);
  return removed;
}

}  // namespace orlix

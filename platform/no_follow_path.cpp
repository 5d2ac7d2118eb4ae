#include "platform/no_follow_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

// Closes fd keeping errno.
void closeKeepingError(int fd) {
  const int error = errno;
  ::close(fd);
  errno = error;
}

// Opens the first `count` names of the path one below the other, making
// the missing ones with `create`. The descriptor of the last or -1.
int walk(const std::string& path, const std::vector<std::string>& names, size_t count, bool create) {
  int fd = ::open(!path.empty() && path[0] == '/' ? "/" : ".", kFolderFlags);
  for (size_t i = 0; i < count && fd >= 0; ++i) {
    int next = ::openat(fd, names[i].c_str(), kFolderFlags | O_NOFOLLOW);
    if (next < 0 && create && errno == ENOENT &&
        (::mkdirat(fd, names[i].c_str(), 0777) == 0 || errno == EEXIST)) {
      next = ::openat(fd, names[i].c_str(), kFolderFlags | O_NOFOLLOW);
    }
    closeKeepingError(fd);
    fd = next;
  }
  return fd;
}

int openParent(const std::string& path, std::string* name, bool create) {
  const std::vector<std::string> names = namesOf(path);
  const bool folderOnly = path.empty() || path.back() == '/' || names.empty() || names.back() == "..";
  name->clear();
  if (folderOnly) return walk(path, names, names.size(), create);
  *name = names.back();
  return walk(path, names, names.size() - 1, create);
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
  std::string fromName;
  std::string toName;
  const int fromFolder = openParentNoFollow(from, &fromName);
  if (fromFolder < 0) return errno;
  const int toFolder = openParentNoFollow(to, &toName);
  int error = toFolder < 0 ? errno : 0;
  if (error == 0 && (fromName.empty() || toName.empty())) error = EISDIR;
  if (error == 0 && ::renameat(fromFolder, fromName.c_str(), toFolder, toName.c_str()) != 0) error = errno;
  ::close(fromFolder);
  if (toFolder >= 0) ::close(toFolder);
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

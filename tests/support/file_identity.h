// What a test sees of a file beside its bytes: which file a name gives (its
// inode) and what a descriptor held open on a file reads, for tests of files
// replaced under readers.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace orlix::test {

// The inode the name gives (a link's own); 0 when nothing has that name.
inline ino_t inodeOf(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// The whole text an open descriptor reads from its start.
inline std::string bytesOf(int fd) {
  std::string text;
  char buffer[65536];
  for (off_t offset = 0;;) {
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
    if (n <= 0) return text;
    text.append(buffer, static_cast<size_t>(n));
    offset += n;
  }
}

}  // namespace orlix::test

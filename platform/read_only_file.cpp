/*
 * Opens a file for reading and serves it by pread, which takes its offset with each call, so that
 * reads may come in any order and leave the descriptor's position alone.
 */
#include "platform/read_only_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace orlix {

bool readBytesAt(int fd, void* data, size_t size, int64_t offset, size_t* got) {
  *got = 0;
  auto* bytes = static_cast<unsigned char*>(data);
  while (*got < size) {
    const ssize_t n = ::pread(fd, bytes + *got, size - *got, static_cast<off_t>(offset + static_cast<int64_t>(*got)));
    // A signal that arrives before any byte was read is no failure: the same range is asked for
    // again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    *got += static_cast<size_t>(n);
  }
  return true;
}

ReadOnlyFile::ReadOnlyFile(const char* path) {
  if (path != nullptr && *path != '\0') fd_ = ::open(path, O_RDONLY | O_CLOEXEC);
}

ReadOnlyFile::~ReadOnlyFile() {
  if (fd_ >= 0) ::close(fd_);
}

int64_t ReadOnlyFile::size() const {
  struct stat status {};
  if (fd_ < 0 || ::fstat(fd_, &status) != 0) return -1;
  return static_cast<int64_t>(status.st_size);
}

bool ReadOnlyFile::readExactlyAt(void* data, size_t size, int64_t offset) const {
  size_t got = 0;
  // readBytesAt returns true at the end of the file too, so got tells a short read.
  return fd_ >= 0 && offset >= 0 && readBytesAt(fd_, data, size, offset, &got) && got == size;
}

}  // namespace orlix

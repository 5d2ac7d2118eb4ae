#include "platform/whole_file_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

#include "platform/read_only_file.h"

namespace orlix {

bool WholeFileReader::read(const char* path) {
  size_ = 0;
  if (path == nullptr || *path == '\0') return false;
  const ReadOnlyFile file(path);
  struct stat status {};
  if (!file.isOpen() || ::fstat(file.descriptor(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0) {
    return false;
  }
  const size_t want = static_cast<size_t>(status.st_size);
  if (want > capacity_) {
    // Doubling: a run of files each a little larger than the last costs a
    // few allocations, and pages never read into are never touched.
    const size_t grow = std::max({want, 2 * capacity_, size_t{4096}});
    std::unique_ptr<unsigned char[]> grown(new (std::nothrow) unsigned char[grow]);
    if (!grown) return false;
    buffer_ = std::move(grown);
    capacity_ = grow;
  }
  size_t got = 0;
  // The size the status gave: a file cut meanwhile fails, bytes added
  // meanwhile are not read.
  while (got < want) {
    const ssize_t n = ::read(file.descriptor(), buffer_.get() + got, want - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  if (got != want) return false;
  size_ = got;
  return true;
}

}  // namespace orlix

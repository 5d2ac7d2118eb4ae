#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/read_only_file.h"
#include "platform/replacing_file.h"

namespace orlix {
namespace {

constexpr size_t kCopyChunk = 16384;
// Asked of the kernel per call; it may copy less.
constexpr size_t kKernelCopyChunk = size_t{1} << 30;

FileKind kindOfMode(unsigned mode) {
  if (S_ISREG(mode)) return FileKind::kRegular;
  if (S_ISDIR(mode)) return FileKind::kDirectory;
  if (S_ISLNK(mode)) return FileKind::kSymlink;
  return FileKind::kOther;
}

unsigned char foldAscii(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

// Closes a descriptor on every path out of a function.
class FdCloser {
 public:
  explicit FdCloser(int fd) : fd_(fd) {}
  ~FdCloser() {
    if (fd_ >= 0) ::close(fd_);
  }
  FdCloser(const FdCloser&) = delete;
  FdCloser& operator=(const FdCloser&) = delete;
  // Closes now and reports whether the close succeeded.
  bool close() {
    int fd = fd_;
    fd_ = -1;
    return fd < 0 || ::close(fd) == 0;
  }

 private:
  int fd_;
};

bool writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Copies what is left of `in` (a file of inStat) to `out`: the kernel copies
// without the bytes passing through this process (or shares the blocks,
// where the file system can); where it cannot, a loop of reads and writes
// goes on from wherever it stopped.
CopyResult copyOpenFile(int in, const struct stat& inStat, int out) {
  // Files that report no size (those of /proc) go through the loop; an end
  // reported before the size the source had is not trusted either.
  bool copied = false;
  off_t done = 0;
  while (S_ISREG(inStat.st_mode) && inStat.st_size > 0) {
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, kKernelCopyChunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 && done >= inStat.st_size) copied = true;
    if (n <= 0) break;
    done += n;
  }
  std::vector<char> buffer(copied ? 0 : kCopyChunk);
  while (!copied) {
    ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return CopyResult::kReadFailed;
    }
    if (n == 0) break;
    if (!writeAll(out, buffer.data(), static_cast<size_t>(n))) return CopyResult::kWriteFailed;
  }
  return CopyResult::kOk;
}

// True when the open file holds exactly `bytes`.
bool holdsBytes(int fd, std::string_view bytes) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<size_t>(st.st_size) != bytes.size()) return false;
  std::vector<char> buffer(std::min(kCopyChunk, bytes.size()));
  for (size_t offset = 0; offset < bytes.size();) {
    size_t got = 0;
    const size_t want = std::min(buffer.size(), bytes.size() - offset);
    if (!readBytesAt(fd, buffer.data(), want, static_cast<int64_t>(offset), &got) || got == 0 ||
        std::memcmp(buffer.data(), bytes.data() + offset, got) != 0) {
      return false;
    }
    offset += got;
  }
  // A file that grew meanwhile is not the same.
  char extra = 0;
  size_t got = 0;
  return readBytesAt(fd, &extra, 1, static_cast<int64_t>(bytes.size()), &got) && got == 0;
}

}  // namespace

bool fileHoldsBytes(const char* path, std::string_view bytes) {
  if (path == nullptr || path[0] == '\0') return false;
  // Not blocking: a pipe of that name is not waited on; it holds no bytes.
  const int existing = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (existing < 0) return false;
  FdCloser closer(existing);
  return holdsBytes(existing, bytes);
}

bool writeAllBytes(int fd, std::string_view bytes) { return writeAll(fd, bytes.data(), bytes.size()); }

bool sameFileBytes(int a, int b) {
  struct stat as;
  struct stat bs;
  if (::fstat(a, &as) != 0 || ::fstat(b, &bs) != 0 || as.st_size != bs.st_size) return false;
  // Room for the bytes the files hold, and one more to tell a file that
  // grew meanwhile.
  const size_t chunk = std::min(kCopyChunk, static_cast<size_t>(as.st_size) + 1);
  std::vector<char> left(chunk);
  std::vector<char> right(chunk);
  for (off_t offset = 0;;) {
    size_t leftGot = 0;
    size_t rightGot = 0;
    if (!readBytesAt(a, left.data(), left.size(), offset, &leftGot) ||
        !readBytesAt(b, right.data(), right.size(), offset, &rightGot) || leftGot != rightGot ||
        std::memcmp(left.data(), right.data(), leftGot) != 0) {
      return false;
    }
    if (leftGot == 0) return true;
    offset += static_cast<off_t>(leftGot);
  }
}

namespace {

// A new file for target (see createTemporaryFor): in the temporary folder
// of a served tree, else beside it under a hidden name.
int createBeside(const char* target, mode_t mode, std::string& name) {
  return createTemporaryFor(target, mode, name);
}

// Closes the new file and puts it in the place of target; on failure the
// new file is removed. 0 or the errno value.
int closeAndReplace(FdCloser& file, const std::string& name, const char* target) {
  int error = file.close() ? 0 : (errno != 0 ? errno : EIO);
  if (error == 0) error = replaceFile(name.c_str(), target);
  if (error != 0) ::unlink(name.c_str());
  return error;
}

}  // namespace

bool statPath(const char* path, FileStatus* status, LinkMode mode) {
  FileStatus result;
  if (path == nullptr || path[0] == '\0') {
    if (status) *status = result;
    return false;
  }
  int flags = AT_STATX_SYNC_AS_STAT | (mode == LinkMode::kNoFollow ? AT_SYMLINK_NOFOLLOW : 0);
  struct statx sx;
  bool ok = false;
  if (::statx(AT_FDCWD, path, flags, STATX_BASIC_STATS | STATX_BTIME, &sx) == 0) {
    ok = true;
    result.kind = kindOfMode(sx.stx_mode);
    result.size = static_cast<int64_t>(sx.stx_size);
    result.accessed = sx.stx_atime.tv_sec;
    result.modified = sx.stx_mtime.tv_sec;
    result.modifiedNanoseconds = sx.stx_mtime.tv_nsec;
    result.created = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec : result.modified;
  } else if (errno == ENOSYS) {
    struct stat st;
    int rc = mode == LinkMode::kNoFollow ? ::lstat(path, &st) : ::stat(path, &st);
    if (rc == 0) {
      ok = true;
      result.kind = kindOfMode(st.st_mode);
      result.size = static_cast<int64_t>(st.st_size);
      result.accessed = st.st_atime;
      result.modified = st.st_mtime;
      result.modifiedNanoseconds = st.st_mtim.tv_nsec;
      result.created = st.st_mtime;
    }
  }
  if (status) *status = result;
  return ok;
}

FileKind entryKind(const std::string& path) {
  FileStatus status;
  return statPath(path.c_str(), &status, LinkMode::kNoFollow) ? status.kind : FileKind::kMissing;
}

bool isRegularFile(const std::string& path) {
  FileStatus status;
  return !path.empty() && statPath(path.c_str(), &status) && status.kind == FileKind::kRegular;
}

bool matchesNameSuffix(std::string_view name, std::string_view suffix) {
  // Wildcard match of name against "*" + suffix, backtracking to the last '*'.
  std::string pattern = "*";
  pattern.append(suffix);
  size_t n = 0, p = 0;
  size_t starP = std::string::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || foldAscii(static_cast<unsigned char>(pattern[p])) ==
                                         foldAscii(static_cast<unsigned char>(name[n])))) {
      ++p;
      ++n;
    } else if (starP != std::string::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool nameHasExtension(std::string_view name, std::string_view extension) {
  if (!matchesNameSuffix(name, extension)) return false;
  if (extension.empty() || extension.front() == '.' || extension.find_first_of("*?") != std::string_view::npos) {
    return true;
  }
  // Without a wildcard the suffix matched the name's last bytes exactly.
  return name.size() > extension.size() && name[name.size() - extension.size() - 1] == '.';
}

bool listDirectory(const char* folder, std::string_view suffix, std::vector<std::string>* names) {
  names->clear();
  if (folder == nullptr || folder[0] == '\0') return false;
  DIR* dir = ::opendir(folder);
  if (dir == nullptr) return false;
  while (struct dirent* entry = ::readdir(dir)) {
    std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    if (matchesNameSuffix(name, suffix)) names->emplace_back(name);
  }
  ::closedir(dir);
  std::sort(names->begin(), names->end());
  return true;
}

namespace {

int removeFilesBelow(const std::string& folder, int depth, int maxDepth,
                     const std::function<bool(const std::string&, const FileStatus&)>& chosen) {
  std::vector<std::string> names;
  if (depth > maxDepth || !listDirectory(folder.c_str(), "", &names)) return 0;
  int removed = 0;
  for (const std::string& name : names) {
    const std::string path = folder + name;
    FileStatus status;
    if (!statPath(path.c_str(), &status, LinkMode::kNoFollow)) continue;
    if (status.kind == FileKind::kDirectory) {
      removed += removeFilesBelow(path + "/", depth + 1, maxDepth, chosen);
    } else if (status.kind == FileKind::kRegular && chosen(name, status) && removeFile(path.c_str())) {
      ++removed;
    }
  }
  return removed;
}

}  // namespace

int removeFilesBelow(const std::string& folder, int maxDepth,
                     const std::function<bool(const std::string&, const FileStatus&)>& chosen) {
  return removeFilesBelow(folder, 0, maxDepth, chosen);
}

std::string readOpenFile(int fd) {
  std::string text;
  char buffer[8192];
  off_t offset = 0;
  while (true) {
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
    offset += n;
  }
  return text;
}

bool makeDirectory(const char* path) { return path != nullptr && ::mkdir(path, 0777) == 0; }

bool removeDirectory(const char* path) { return path != nullptr && ::rmdir(path) == 0; }

bool removeFile(const char* path) { return path != nullptr && ::unlink(path) == 0; }

int renamePath(const char* from, const char* to) {
  if (from == nullptr || to == nullptr) return EINVAL;
  return ::rename(from, to) == 0 ? 0 : errno;
}

int replaceFile(const char* from, const char* to) {
  if (from == nullptr || to == nullptr) return EINVAL;
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE) != 0) return renamePath(from, to);
  if (::unlink(from) == 0) return 0;
  // What stood at `to` cannot be removed as a file (a folder): put both
  // back, so `from` is still the caller's to discard.
  const int error = errno;
  ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE);
  return error;
}

int exchangePaths(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return EINVAL;
  return ::renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE) == 0 ? 0 : errno;
}

CopyResult copyFileBytes(const char* source, const char* target, bool sync) {
  if (source == nullptr || target == nullptr) return CopyResult::kSourceUnreadable;
  int in = ::open(source, O_RDONLY | O_CLOEXEC);
  if (in < 0) return CopyResult::kSourceUnreadable;
  FdCloser inCloser(in);
  struct stat inStat;
  if (::fstat(in, &inStat) != 0) return CopyResult::kSourceUnreadable;

  // Opening the source itself for writing would truncate it before a byte
  // is read; the same file under another name is caught here.
  struct stat outStat;
  if (::stat(target, &outStat) == 0 && outStat.st_dev == inStat.st_dev &&
      outStat.st_ino == inStat.st_ino) {
    return CopyResult::kSameFile;
  }

  // A new copy takes the source's permission bits (less the umask), so a
  // copied program stays runnable, as with cp.
  int out = ::open(target, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, inStat.st_mode & 0777);
  if (out < 0) return CopyResult::kTargetUnwritable;
  FdCloser outCloser(out);

  CopyResult result = copyOpenFile(in, inStat, out);
  if (result == CopyResult::kOk && sync && ::fsync(out) != 0) result = CopyResult::kWriteFailed;
  // A failed close can be the first report of a full disk (NFS, quotas).
  struct stat written;
  const bool regularTarget = ::fstat(out, &written) == 0 && S_ISREG(written.st_mode);
  if (!outCloser.close() && result == CopyResult::kOk) result = CopyResult::kWriteFailed;
  // A partial copy is removed; a device or pipe named as target is not.
  if (result != CopyResult::kOk && regularTarget) ::unlink(target);
  return result;
}

int replaceFileContents(const char* path, std::string_view bytes, unsigned mode) {
  if (path == nullptr || path[0] == '\0') return EINVAL;
  // A pipe of that name is not waited on, only replaced.
  if (fileHoldsBytes(path, bytes)) return 0;
  std::string name;
  const int fd = createBeside(path, static_cast<mode_t>(mode), name);
  if (fd < 0) return errno;
  FdCloser file(fd);
  if (!writeAll(fd, bytes.data(), bytes.size())) {
    const int error = errno != 0 ? errno : EIO;
    ::unlink(name.c_str());
    return error;
  }
  return closeAndReplace(file, name, path);
}

CopyResult replaceWithCopy(const char* source, const char* target) {
  if (source == nullptr || target == nullptr) return CopyResult::kSourceUnreadable;
  const int in = ::open(source, O_RDONLY | O_CLOEXEC);
  if (in < 0) return CopyResult::kSourceUnreadable;
  FdCloser inCloser(in);
  struct stat inStat;
  if (::fstat(in, &inStat) != 0) return CopyResult::kSourceUnreadable;

  const int existing = ::open(target, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (existing >= 0) {
    FdCloser existingCloser(existing);
    struct stat outStat;
    if (::fstat(existing, &outStat) == 0) {
      if (outStat.st_dev == inStat.st_dev && outStat.st_ino == inStat.st_ino) return CopyResult::kSameFile;
      // A program stays runnable (or not) as its source is.
      if (S_ISREG(inStat.st_mode) && S_ISREG(outStat.st_mode) && (outStat.st_mode & 0111) == (inStat.st_mode & 0111) &&
          sameFileBytes(in, existing)) {
        return CopyResult::kOk;
      }
    }
  }

  // The copy takes the source's permission bits (less the umask), as with cp.
  std::string name;
  const int out = createBeside(target, inStat.st_mode & 0777, name);
  if (out < 0) return CopyResult::kTargetUnwritable;
  FdCloser outCloser(out);
  const CopyResult result = copyOpenFile(in, inStat, out);
  if (result != CopyResult::kOk) {
    ::unlink(name.c_str());
    return result;
  }
  return closeAndReplace(outCloser, name, target) == 0 ? CopyResult::kOk : CopyResult::kWriteFailed;
}

bool movePath(const char* from, const char* to) {
  int err = renamePath(from, to);
  if (err == 0) return true;
  if (err != EXDEV) return false;
  FileStatus before;
  if (!statPath(from, &before) || before.kind != FileKind::kRegular) return false;
  if (copyFileBytes(from, to, true) != CopyResult::kOk) return false;
  FileStatus after;
  if (!statPath(to, &after) || after.size != before.size) {
    ::unlink(to);
    return false;
  }
  return removeFile(from);
}

}  // namespace orlix

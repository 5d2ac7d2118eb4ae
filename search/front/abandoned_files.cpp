/*
 * Deletes work files that were left behind in the upload, list and session folders. A sweep runs
 * only on a random draw; it screens each name by age, type and pattern without opening it, then
 * opens and locks the candidates and repeats the checks before removing. The lock is held until
 * after the removal, so a file that another process has locked is passed over.
 */
#include "search/front/abandoned_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "platform/file_system.h"
#include "platform/no_follow_path.h"

namespace orlix {

namespace {

// An empty folder yields the bare name, relative to the working directory; "a" and "a/" both give
// "a/x".
std::string inFolder(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// One draw in kAbandonedSweepOdds from the kernel's generator.
bool sweepDrawn() {
  uint32_t word = 0;
  // A failed or short read counts as not drawn, so the sweep is simply skipped.
  if (::getrandom(&word, sizeof word, 0) != static_cast<ssize_t>(sizeof word)) return false;
  return word % kAbandonedSweepOdds == 0;
}

// A command's output beside a claimed list number: "<number>.qry" (a
// rewritten question) or "<number>.txt" (a feedback ranking).
bool isNumberedOutput(std::string_view name) {
  if (!name.ends_with(".qry") && !name.ends_with(".txt")) return false;
  // Both endings are four bytes long. "12.qry" passes; ".qry" and "a12.txt" do not.
  const std::string_view number = name.substr(0, name.size() - 4);
  return !number.empty() && number.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

bool isWorkFileName(WorkFolder kind, std::string_view name, int64_t size) {
  switch (kind) {
    case WorkFolder::kUploads:
      return name.starts_with("upload");
    case WorkFolder::kLists:
      return name.starts_with("search-") || isNumberedOutput(name);
    case WorkFolder::kSessions:
      // A new session's file is empty until the end of its request.
      return name.find(".sess.tmp") != std::string_view::npos || (name.ends_with(".sess") && size == 0);
  }
  return false;
}

bool isStaleFile(const struct stat& status, time_t now, int64_t age) {
  // The comparison is strict and in whole seconds: with now 1000 and age 100, a file changed at
  // 899 is stale and one changed at 900 is not.
  return S_ISREG(status.st_mode) && static_cast<int64_t>(status.st_mtime) < static_cast<int64_t>(now) - age;
}

bool isBefore(const struct timespec& time, const struct timespec& cutoff) {
  return time.tv_sec < cutoff.tv_sec || (time.tv_sec == cutoff.tv_sec && time.tv_nsec < cutoff.tv_nsec);
}

int openStaleFile(const std::string& path, time_t now, int64_t age) {
  // Zero nanoseconds make this cutoff agree with isStaleFile: a file changed at any point within
  // the cutoff second is kept.
  return openFileChangedBefore(path, timespec{static_cast<time_t>(static_cast<int64_t>(now) - age), 0});
}

// Returns a descriptor that holds an exclusive lock, or -1. The caller owns it, and closing it
// releases the lock.
int openFileChangedBefore(const std::string& path, const struct timespec& cutoff) {
  // O_NONBLOCK keeps the open from waiting on something that is not a plain file, such as a pipe,
  // before its type is checked.
  const int fd = openNoFollow(path, O_RDWR | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat held;
  struct stat named;
  // The lock comes first, so that the time is read while cooperating writers are kept out; a file
  // already locked is given up at once. The device and inode comparison shows that the path still
  // names the opened file. Without it, a caller removing by path could delete a newer file renamed
  // into its place.
  const bool stale = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
                     isBefore(held.st_mtim, cutoff) && ::lstat(path.c_str(), &named) == 0 &&
                     named.st_dev == held.st_dev && named.st_ino == held.st_ino;
  if (!stale) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int sweepAbandonedFiles(const std::string& folder, WorkFolder kind, time_t now) {
  std::vector<std::string> names;
  if (!listDirectory(folder.empty() ? "." : folder.c_str(), "", &names)) return 0;
  int removed = 0;
  for (const std::string& name : names) {
    const std::string path = inFolder(folder, name);
    struct stat status;
    // This look costs no open or lock, and it spares files that are too young or not of this
    // folder's kind.
    if (::lstat(path.c_str(), &status) != 0 || !isStaleFile(status, now, kAbandonedFileAge) ||
        !isWorkFileName(kind, name, static_cast<int64_t>(status.st_size))) {
      continue;
    }
    const int fd = openStaleFile(path, now, kAbandonedFileAge);
    if (fd < 0) continue;
    // Looked at again under the lock: a session file may have been written.
    struct stat held;
    if (::fstat(fd, &held) == 0 && isWorkFileName(kind, name, static_cast<int64_t>(held.st_size)) &&
        removeNoFollow(path)) {
      ++removed;
    }
    ::close(fd);
  }
  return removed;
}

int sweepAbandonedFilesNowAndThen(const std::string& folder, WorkFolder kind, time_t now) {
  if (!sweepDrawn()) return 0;
  return sweepAbandonedFiles(folder, kind, now);
}

}  // namespace orlix

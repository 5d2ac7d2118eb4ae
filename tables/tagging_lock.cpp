#include "tables/tagging_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>

#include "platform/file_identity.h"
#include "platform/file_system.h"
#include "platform/no_follow_path.h"
#include "platform/replacing_file.h"
#include "tables/file_utils.h"

namespace orlix {
namespace {

// Far more than a folder is ever replaced while one request waits.
constexpr int kLockAttempts = 100;

std::string recordPath(const std::string& dbFolder) { return dbFolder + kUserTagsFolder + "/.change"; }
std::string lockPath(const std::string& dbFolder) { return dbFolder + kUserTagsFolder + "/.lock"; }

TaggingStepHook& stepHook() {
  static TaggingStepHook hook = nullptr;
  return hook;
}

// Paths are recorded relative to the database folder, so that the search
// program (in the CGI folder) and a run (anywhere) name the same files.
std::string relativeTo(const std::string& dbFolder, const std::string& path) {
  return !dbFolder.empty() && path.compare(0, dbFolder.size(), dbFolder) == 0 ? path.substr(dbFolder.size()) : path;
}

std::string resolved(const std::string& dbFolder, const std::string& path) {
  return !path.empty() && path[0] == '/' ? path : dbFolder + path;
}

// The database folder as the lock opens it. The folders above it are where
// the catalog lies, which a run may name through a link of the user's (a
// home folder on another disk); the database folder and what is below it
// are opened without following links.
std::string lockedFolder(const std::string& dbFolder) {
  if (dbFolder.empty() || dbFolder[0] != '/') return dbFolder;
  std::string folder = dbFolder;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  const size_t cut = folder.find_last_of('/');
  if (cut == 0 || cut == std::string::npos) return dbFolder;
  char place[PATH_MAX];
  if (::realpath(folder.substr(0, cut).c_str(), place) == nullptr) return dbFolder;
  return std::string(place) + folder.substr(cut) + "/";
}

}  // namespace

TaggingLock::TaggingLock(std::string dbFolder) : dbFolder_(std::move(dbFolder)) {
  const std::string opened = lockedFolder(dbFolder_);
  const std::string folder = opened + kUserTagsFolder;
  const std::string path = lockPath(opened);
  // A run that puts a kept catalog back puts another database folder, and
  // so another lock file, in place while holding both locks: a holder that
  // waited on the file set aside takes the lock again on the one in place.
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    if (fd_ >= 0) ::close(fd_);
    // Never through a folder replaced by a link (no_follow_path.h).
    makeFoldersNoFollow(folder);
    fd_ = openNoFollow(path, O_RDWR | O_CREAT, 0666);
    if (fd_ < 0) return;
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
    if (openFileIsAt(fd_, path)) break;
  }
  finishedSteps_ = finishRecordedTaggingChange(dbFolder_);
}

TaggingLock::~TaggingLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

int finishLeftTaggingChange(const std::string& dbFolder) {
  // Every request pays this one stat; the lock only when a change was left.
  struct stat record {};
  if (::stat(recordPath(dbFolder).c_str(), &record) != 0) return 0;
  const int fd = ::open(lockPath(dbFolder).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return 0;
  int steps = 0;
  int locked = -1;
  while ((locked = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (locked == 0) steps = finishRecordedTaggingChange(dbFolder);
  ::close(fd);  // closing releases the lock
  return steps;
}

void TaggingChange::replace(const std::string& temporary, const std::string& target) {
  text_ += "R\t" + relativeTo(dbFolder_, temporary) + "\t" + relativeTo(dbFolder_, target) + "\n";
}

void TaggingChange::remove(const std::string& target) { text_ += "D\t" + relativeTo(dbFolder_, target) + "\n"; }

bool TaggingChange::record() {
  // Written beside and renamed into place in the database folder reached
  // without following a link, as every tagging write.
  static unsigned serial = 0;
  const std::string path = recordPath(dbFolder_);
  const std::string temporary = taggingTemporaryName(path, serial++);
  const int fd = openNoFollow(temporary, O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < text_.size()) {
    const ssize_t n = ::write(fd, text_.data() + done, text_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  const bool written = ::close(fd) == 0 && done == text_.size();
  if (written && renameNoFollow(temporary, path) == 0) return true;
  removeNoFollow(temporary);
  return false;
}

void TaggingChange::madeStep() const {
  if (stepHook() != nullptr) stepHook()(recordPath(dbFolder_));
}

std::string taggingTemporaryName(const std::string& target, unsigned serial) {
  return target + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(serial);
}

bool isTaggingTemporaryName(const std::string& name) {
  if (name.rfind(kBesideTemporaryPrefix, 0) == 0) return true;
  // "<target>.tmp<digits>_<digits>"
  const size_t tmp = name.rfind(".tmp");
  if (tmp == std::string::npos) return false;
  const std::string tail = name.substr(tmp + 4);
  const size_t underscore = tail.find('_');
  const auto digits = [](const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
  };
  return underscore != std::string::npos && digits(tail.substr(0, underscore)) && digits(tail.substr(underscore + 1));
}

namespace {

// Tag lists and item label files lie a few folders below the database folder.
constexpr int kLeftoverDepth = 4;

}  // namespace

int removeTaggingLeftovers(const std::string& dbFolder, int64_t before) {
  const auto leftover = [before](const std::string& name, const FileStatus& status) {
    return isTaggingTemporaryName(name) && status.modified < before;
  };
  return removeFilesBelow(dbFolder + "labels/", kLeftoverDepth, leftover) +
         removeFilesBelow(dbFolder + "index/", kLeftoverDepth, leftover);
}

void setTaggingStepHook(TaggingStepHook hook) { stepHook() = hook; }

void TaggingChange::forget() { removeNoFollow(recordPath(dbFolder_)); }

int finishRecordedTaggingChange(const std::string& dbFolder) {
  const std::string path = recordPath(dbFolder);
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) return 0;
  int steps = 0;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string kind, first, second;
    std::getline(fields, kind, '\t');
    std::getline(fields, first, '\t');
    std::getline(fields, second, '\t');
    if (kind == "R" && !first.empty() && !second.empty()) {
      const std::string temporary = resolved(dbFolder, first);
      // A temporary file that is gone was put in place before the kill.
      if (fileExists(temporary.c_str()) != 0 && renameNoFollow(temporary, resolved(dbFolder, second)) == 0) {
        ++steps;
      }
    } else if (kind == "D" && !first.empty()) {
      if (removeNoFollow(resolved(dbFolder, first))) ++steps;
    }
  }
  in.close();
  removeNoFollow(path);
  return steps;
}

}  // namespace orlix

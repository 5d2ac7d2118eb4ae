#include "tables/tagging_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <utility>

#include "platform/file_system.h"
#include "tables/file_utils.h"

namespace orlix {
namespace {

// Far more than a folder is ever replaced while one request waits.
constexpr int kLockAttempts = 100;

// Whether the open file fd is the file now at path.
bool isFileAt(int fd, const std::string& path) {
  struct stat held {};
  struct stat named {};
  return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

std::string recordPath(const std::string& dbFolder) { return dbFolder + kUserTagsFolder + "/.change"; }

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

}  // namespace

TaggingLock::TaggingLock(std::string dbFolder) : dbFolder_(std::move(dbFolder)) {
  const std::string folder = dbFolder_ + kUserTagsFolder;
  const std::string path = folder + "/.lock";
  // A run that puts a kept catalog back puts another database folder, and
  // so another lock file, in place while holding both locks: a holder that
  // waited on the file set aside takes the lock again on the one in place.
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    if (fd_ >= 0) ::close(fd_);
    makeDirectories(folder.c_str());
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd_ < 0) return;
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
    if (isFileAt(fd_, path)) break;
  }
  finishedSteps_ = finishRecordedTaggingChange(dbFolder_);
}

TaggingLock::~TaggingLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

void TaggingChange::replace(const std::string& temporary, const std::string& target) {
  text_ += "R\t" + relativeTo(dbFolder_, temporary) + "\t" + relativeTo(dbFolder_, target) + "\n";
}

void TaggingChange::remove(const std::string& target) { text_ += "D\t" + relativeTo(dbFolder_, target) + "\n"; }

bool TaggingChange::record() { return replaceFileContents(recordPath(dbFolder_).c_str(), text_) == 0; }

void TaggingChange::madeStep() const {
  if (stepHook() != nullptr) stepHook()(recordPath(dbFolder_));
}

void setTaggingStepHook(TaggingStepHook hook) { stepHook() = hook; }

void TaggingChange::forget() { removeFile(recordPath(dbFolder_).c_str()); }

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
      if (fileExists(temporary.c_str()) != 0 && renamePath(temporary.c_str(), resolved(dbFolder, second).c_str()) == 0) {
        ++steps;
      }
    } else if (kind == "D" && !first.empty()) {
      if (removeFile(resolved(dbFolder, first).c_str())) ++steps;
    }
  }
  in.close();
  removeFile(path.c_str());
  return steps;
}

}  // namespace orlix

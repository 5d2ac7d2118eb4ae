#include "tables/tagging_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <utility>

#include "platform/file_system.h"
#include "tables/file_utils.h"

namespace orlix {
namespace {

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
  makeDirectories(folder.c_str());
  const std::string path = folder + "/.lock";
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd_ < 0) return;
  while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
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

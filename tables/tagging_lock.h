// Visitors' tags are stored twice, in the tag's own list under
// "labels/Tags/" and in each tagged item's label file under "index/", and
// both the search program (tagging) and a collection run (the label index)
// rewrite them. TaggingLock is the one catalog-wide lock both take
// (an exclusive flock on "labels/Tags/.lock" of the database folder) for
// every read-modify-write of these files. A TaggingChange is the set of
// file replacements of one tagging, recorded before the first of them is
// made: when a request is killed half-way, the next holder of the lock
// finishes the recorded change, so the tag's list and its items' label
// files agree again. Safe across processes; an object is used by one thread.
#pragma once

#include <string>
#include <utility>

namespace orlix {

class TaggingLock {
 public:
  // dbFolder: the catalog's database folder ending in '/' ("db/" from the
  // CGI folder, root + "cgi-bin/db/" for a run). Waits for the lock, then
  // finishes a change a killed holder left. Without a lock file (a catalog
  // that cannot be written) the holder goes on and its writes fail on
  // their own.
  explicit TaggingLock(std::string dbFolder);
  ~TaggingLock();
  TaggingLock(const TaggingLock&) = delete;
  TaggingLock& operator=(const TaggingLock&) = delete;

  const std::string& dbFolder() const { return dbFolder_; }
  bool held() const { return fd_ >= 0; }
  // The number of files the lock's constructor put in place or removed
  // for a change a killed holder left.
  int finishedSteps() const { return finishedSteps_; }

 private:
  std::string dbFolder_;
  int fd_ = -1;
  int finishedSteps_ = 0;
};

class TaggingChange {
 public:
  // dbFolder as the lock's; the caller holds the lock.
  explicit TaggingChange(std::string dbFolder) : dbFolder_(std::move(dbFolder)) {}
  // The finished file `temporary` is to take the place of target.
  void replace(const std::string& temporary, const std::string& target);
  // target is to be removed.
  void remove(const std::string& target);
  // Writes the record of the change (whole, in one rename). False when it
  // cannot be written: the change must then not be made.
  bool record();
  // The writer made one recorded step (calls the step hook).
  void madeStep() const;
  // Drops the record once every step was made (or undone).
  void forget();

 private:
  std::string dbFolder_;
  std::string text_;
};

// Finishes a recorded change that its writer did not forget: each
// temporary file still there takes its target's place, each removal is
// made, then the record goes. The caller holds the lock. The steps made.
int finishRecordedTaggingChange(const std::string& dbFolder);

// Called with the record's path after each step a writer makes; tests end
// the process there as a kill would. Null (the default) does nothing.
using TaggingStepHook = void (*)(const std::string& recordPath);
void setTaggingStepHook(TaggingStepHook hook);

// Below the database folder: the tag lists and the lock and record files.
constexpr const char* kUserTagsFolder = "labels/Tags";

}  // namespace orlix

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

#include <cstdint>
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

// For a request that only reads: one stat of the record, and only when a
// change was left behind, the lock without waiting, and the change
// finished. A held lock means its holder finished any left change when it
// took the lock, and the record there now is the holder's own: the reader
// goes on without waiting. The steps made.
int finishLeftTaggingChange(const std::string& dbFolder);

// The name of a tagging's temporary file beside target:
// target + ".tmp<pid>_<serial>".
std::string taggingTemporaryName(const std::string& target, unsigned serial);
// A file a tagging request writes only while it holds the lock: its own
// temporaries and the table writers' ".orlix-new-" files beside them.
bool isTaggingTemporaryName(const std::string& name);
// Removes such files below the tag lists and item label files ("labels/"
// and "index/" of dbFolder) last changed before `before` (seconds since
// 1970): a request killed outright leaves them. The caller holds the lock,
// so none is a running request's. The number removed.
int removeTaggingLeftovers(const std::string& dbFolder, int64_t before);
// The age in seconds from which a run takes such a file for a leftover:
// a file some minutes old is no other writer's either.
constexpr int64_t kTaggingLeftoverAge = 10 * 60;

// Called with the record's path after each step a writer makes; tests end
// the process there as a kill would. Null (the default) does nothing.
using TaggingStepHook = void (*)(const std::string& recordPath);
void setTaggingStepHook(TaggingStepHook hook);

// Below the database folder: the tag lists and the lock and record files.
constexpr const char* kUserTagsFolder = "labels/Tags";

}  // namespace orlix

// Files that change whole: a ReplacingFile is written under a temporary name
// and put in the place of its target only when complete, so that a reader
// of the target (a web server, the search program) meets the old file or
// the new one, never a part; a target whose bytes would not change is left
// as it is. A ReplacementBatch holds changed files back until a step's
// other results are in place too.
//
// Where the temporary files are made: a program that writes a tree that is
// served (a catalog) names the tree's root with a TemporaryFolderScope;
// files below that root are then written in its folder ".orlix-temp", which
// the web server never answers, on the root's file system so that the final
// rename stays one step. Elsewhere a temporary file is made beside its
// target under a hidden name. removeTemporaryLeftovers empties the folder
// that a killed program left behind.
//
// A folder that must appear whole (the frames a program writes one by one)
// is filled as a temporary folder made the same way and then renamed.
//
// ReplacingFile is single-owner; ReplacementBatch is thread-safe; the scope
// registry is process-wide and thread-safe.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace orlix {

// The folder of a tree's root that holds its temporary files.
constexpr const char* kTemporaryFolderName = ".orlix-temp";

class ReplacingFile {
 public:
  ReplacingFile() = default;
  // Makes a new temporary file for target (with `mode` less the umask);
  // isOpen() is false, and error() the errno value, when none can be made.
  // A target that exists but is no regular file (a device, a pipe) is
  // written directly, as it cannot be replaced.
  explicit ReplacingFile(std::string target, unsigned mode = 0666);
  ReplacingFile(ReplacingFile&& other) noexcept;
  ReplacingFile& operator=(ReplacingFile&& other) noexcept;
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;
  // A file not committed is removed.
  ~ReplacingFile();

  bool isOpen() const { return fd_ >= 0; }
  int error() const { return error_; }
  const std::string& target() const { return target_; }
  const std::string& temporary() const { return temporary_; }
  int descriptor() const { return fd_; }
  // A stdio stream on the file (read and write), made on the first call
  // and closed by finish; null when the file is not open.
  std::FILE* stream();
  // Gives the temporary file the bytes of source (in place of what it
  // held); the position is at the start afterwards. False when source
  // cannot be read or the bytes not written.
  bool copyFrom(const std::string& source);
  // copyFrom the target's present bytes, for a writer that adds to or
  // patches the target. True also when there is no target yet.
  bool copyTargetIn();

  // Closes the file; it then waits under its temporary name. 0 or the
  // errno value (the file is then removed).
  int finish();
  // Finishes and puts the file in place of the target, or removes it when
  // the target already holds the same bytes. 0 or the errno value; on
  // failure the target is unchanged and the temporary file removed.
  int commit();
  // Removes the temporary file; the target is unchanged.
  void discard();

 private:
  friend class ReplacementBatch;
  friend int replaceWithBytes(const std::string& target, std::string_view bytes);
  // Puts the finished file in place without comparing it with the target
  // (already found to differ). 0 or the errno value.
  int commitChanged();
  int commitAfterComparing(bool compare);

  std::string target_;
  std::string temporary_;
  int fd_ = -1;
  std::FILE* stream_ = nullptr;
  int error_ = 0;
  bool finished_ = false;
  bool direct_ = false;  // writing the target itself
};

// Gives target the bytes through a ReplacingFile; a target that holds them
// already is compared from memory and not written at all. 0 or the errno
// value (the target then unchanged).
int replaceWithBytes(const std::string& target, std::string_view bytes);

// Finished files that are put in place together, for a step whose results
// must agree with each other (pictures with the table rows describing
// them): until commitAll, their targets stay as they were. A file is
// compared with its target when it is added, on the adding thread (a
// step's workers), so that only the changed ones wait and commitAll does
// nothing but rename them.
class ReplacementBatch {
 public:
  ReplacementBatch() = default;
  ReplacementBatch(const ReplacementBatch&) = delete;
  ReplacementBatch& operator=(const ReplacementBatch&) = delete;
  // What still waits is removed: the targets keep their old files.
  ~ReplacementBatch();

  // Finishes the file and keeps it waiting, or removes it when its target
  // already holds its bytes. False (the file removed) when it could not be
  // finished.
  bool add(ReplacingFile&& file);
  // The bytes target is to hold: when it holds them already nothing is
  // written; otherwise they go into a temporary file now and wait. False
  // when they could not be written (the target keeps its file).
  bool addBytes(const std::string& target, std::string_view bytes);
  // The targets of the waiting files, in the order added.
  std::vector<std::string> targets() const;
  // Puts every waiting file in place in the order added. The number that
  // failed (their targets unchanged).
  int commitAll();
  // Removes every waiting file.
  void discardAll();
  size_t size() const;

 private:
  // Keeps a finished file that differs from its target.
  void hold(ReplacingFile&& file);

  mutable std::mutex mutex_;
  std::vector<ReplacingFile> waiting_;
};

// Called by ReplacementBatch::commitAll before it puts each file in place,
// with the number already put in place; tests stop the process there as a
// kill would. Null (the default) does nothing.
using ReplacementStepHook = void (*)(size_t placed);
void setReplacementStepHook(ReplacementStepHook hook);

// While it lives, files written through ReplacingFile (and the platform's
// replaceFileContents and replaceWithCopy) below root are made in
// root + "/.orlix-temp/" (created when missing). Scopes may nest and name
// several roots.
class TemporaryFolderScope {
 public:
  explicit TemporaryFolderScope(const std::string& root);
  ~TemporaryFolderScope();
  TemporaryFolderScope(const TemporaryFolderScope&) = delete;
  TemporaryFolderScope& operator=(const TemporaryFolderScope&) = delete;

 private:
  std::string root_;
};

// Removes the files and folders in root's temporary folder, which only a
// killed program leaves there. The number removed.
int removeTemporaryLeftovers(const std::string& root);

// A new temporary file for target (see above), created exclusively, never
// through a link, with `mode` less the umask. Its descriptor and name in
// `name`, or -1 with errno set.
int createTemporaryFor(const std::string& target, unsigned mode, std::string& name);

// Makes a new empty temporary folder for the folder target (which must not
// exist yet when it is renamed there): in the temporary folder of the
// deepest root named by a scope when that lies on the file system of
// target's parent, else beside target under a hidden name. 0 and its path
// in `name`, or the errno value.
int createTemporaryFolderFor(const std::string& target, std::string& name);

// The hidden name a temporary file beside its target starts with.
constexpr const char* kBesideTemporaryPrefix = ".orlix-new-";

}  // namespace orlix

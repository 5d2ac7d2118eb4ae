/*
 * Writes new contents under a temporary name and moves them over the target in one rename. A file
 * passes from createTemporaryFor through the caller's writes to finish, which closes it, and then
 * to putInPlace; an exit before that ends in discard, which unlinks whatever temporary_ names, so
 * an empty temporary_ means nothing to remove. A batch guards its waiting files with its own mutex
 * and takes the list out before working on it. The roots that choose the temporary folder form one
 * process-wide list under registryMutex. Temporary folders are named by the same numbering, but
 * filling and renaming them is left to the caller.
 */
#include "platform/replacing_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "platform/file_system.h"

namespace orlix {
namespace {

std::mutex& registryMutex() {
  // Made on first use, so that a scope built during static initialization elsewhere finds it
  // ready.
  static std::mutex mutex;
  return mutex;
}

// Roots named by the living scopes (absolute, without a trailing '/'), one
// entry per scope.
std::vector<std::string>& registeredRoots() {
  // Guarded by registryMutex, which callers hold for as long as they use the reference.
  static std::vector<std::string> roots;
  return roots;
}

// The absolute form of path with "." and ".." resolved by name (links are
// not followed: a root and the paths below it are named the same way).
std::string absoluteByName(const std::string& path) {
  std::string full = path;
  if (full.empty() || full[0] != '/') {
    char cwd[PATH_MAX];
    // Empty means that no absolute form exists: a scope then registers nothing, and a target
    // matches no root.
    if (::getcwd(cwd, sizeof cwd) == nullptr) return std::string();
    full = std::string(cwd) + "/" + path;
  }
  std::vector<std::string> parts;
  size_t start = 0;
  // "/srv/a/../b" is read as "", "srv", "a", ".." and "b"; ".." takes "a" off again, which leaves
  // "/srv/b". After the last part start is one past full.size(), which ends the loop.
  while (start <= full.size()) {
    size_t end = full.find('/', start);
    if (end == std::string::npos) end = full.size();
    const std::string part = full.substr(start, end - start);
    if (part == "..") {
      // At the top ".." has nothing to take off and is dropped: "/../a" is "/a".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string result;
  for (const std::string& part : parts) result += "/" + part;
  return result.empty() ? "/" : result;
}

// The temporary folder for target: that of the deepest registered root
// above it, "" when none is.
std::string temporaryFolderFor(const std::string& target) {
  std::lock_guard<std::mutex> lock(registryMutex());
  if (registeredRoots().empty()) return std::string();
  const std::string full = absoluteByName(target);
  const std::string* best = nullptr;
  for (const std::string& root : registeredRoots()) {
    // The name must go on with a '/' after the root: "/srv/cat" takes "/srv/cat/a" but not
    // "/srv/catalog/a". The root "/" is itself that slash, so the character after it is not
    // tested.
    const bool below = full.size() > root.size() + 1 && full.compare(0, root.size(), root) == 0 &&
                       (root == "/" || full[root.size()] == '/');
    // Roots that match are all leading parts of the same path, so the longest is the deepest.
    if (below && (best == nullptr || root.size() > best->size())) best = &root;
  }
  if (best == nullptr) return std::string();
  return (*best == "/" ? std::string() : *best) + "/" + kTemporaryFolderName + "/";
}

// O_EXCL fails with EEXIST on a name that exists, even as a link, so another writer's file is
// never opened here. O_RDWR is what the "w+b" of stream() needs.
int openExclusive(const std::string& name, unsigned mode) {
  return ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, static_cast<mode_t>(mode));
}

// prefix + a number no other writer of this process uses.
std::string numberedName(const std::string& prefix) {
  // The process id keeps programs apart, the atomic serial the threads of one: process 812 makes
  // "812-0", then "812-1". A killed program's file can still hold a name when its id comes round
  // again, hence the retries on EEXIST.
  static std::atomic<unsigned> serial{0};
  return prefix + std::to_string(::getpid()) + "-" + std::to_string(serial++);
}

// A new file named prefix + a number no other writer uses.
int createNumbered(const std::string& prefix, unsigned mode, std::string& name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = numberedName(prefix);
    const int fd = openExclusive(name, mode);
    // Only a taken name is worth another number; other errors, such as a missing folder, go back
    // at once with errno as open left it.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// Keeps the trailing '/', so that a name can be appended directly: "a/b.txt" gives "a/", and
// "b.txt" gives "", which leaves the new name in the working directory.
std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

ReplacementStepHook& stepHook() {
  static ReplacementStepHook hook = nullptr;
  return hook;
}

int createBesideFor(const std::string& target, unsigned mode, std::string& name) {
  return createNumbered(folderOf(target) + kBesideTemporaryPrefix, mode, name);
}

// True when target is a regular file holding the bytes of the file `name`.
bool targetHoldsSame(const std::string& name, const std::string& target) {
  // O_NONBLOCK keeps the open from waiting for a writer when target is a pipe, which S_ISREG then
  // rules out.
  const int existing = ::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (existing < 0) return false;
  struct stat targetStat;
  struct stat nameStat;
  bool same = false;
  const int fresh = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  // Sizes are compared before bytes, so files of unequal length are not read. A failure here
  // counts as different, which costs no more than a needless replacement.
  if (fresh >= 0 && ::fstat(existing, &targetStat) == 0 && ::fstat(fresh, &nameStat) == 0 &&
      S_ISREG(targetStat.st_mode) && targetStat.st_size == nameStat.st_size) {
    same = sameFileBytes(fresh, existing);
  }
  if (fresh >= 0) ::close(fresh);
  ::close(existing);
  return same;
}

// Puts the finished file `name` in place of target. A temporary folder on
// another file system than the target (a folder of the tree that is a
// mount or a link) cannot be renamed from: the bytes are then copied
// beside the target first. 0 or the errno value; `name` is gone afterwards.
int putInPlace(const std::string& name, const std::string& target) {
  int error = replaceFile(name.c_str(), target.c_str());
  if (error == EXDEV) {
    std::string beside;
    const int fd = createBesideFor(target, 0666, beside);
    error = fd < 0 ? errno : 0;
    // The descriptor served only to claim the name; the bytes are copied by path.
    if (fd >= 0) {
      ::close(fd);
      error = copyFileBytes(name.c_str(), beside.c_str()) == CopyResult::kOk ? replaceFile(beside.c_str(), target.c_str())
                                                                             : EIO;
      if (error != 0) ::unlink(beside.c_str());
    }
  }
  ::unlink(name.c_str());  // gone already when it was renamed
  return error;
}

}  // namespace

// When nothing can be made in the root's temporary folder, for instance because it was removed,
// the target's own folder is tried; name and errno are then those of the second try.
int createTemporaryFor(const std::string& target, unsigned mode, std::string& name) {
  const std::string folder = temporaryFolderFor(target);
  if (!folder.empty()) {
    const int fd = createNumbered(folder, mode, name);
    if (fd >= 0) return fd;
  }
  return createBesideFor(target, mode, name);
}

// ---- ReplacingFile ----

ReplacingFile::ReplacingFile(std::string target, unsigned mode) : target_(std::move(target)) {
  if (target_.empty()) {
    error_ = EINVAL;
    return;
  }
  struct stat existing;
  // stat follows links, so a link to a device is written directly too. A missing target fails the
  // stat and goes on to a temporary file.
  if (::stat(target_.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode) && !S_ISDIR(existing.st_mode)) {
    direct_ = true;
    fd_ = ::open(target_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd_ < 0) error_ = errno != 0 ? errno : EIO;
    return;
  }
  fd_ = createTemporaryFor(target_, mode, temporary_);
  if (fd_ < 0) {
    error_ = errno != 0 ? errno : EIO;
    // The last name tried can belong to another writer (EEXIST); left here, discard would unlink
    // that writer's file.
    temporary_.clear();
  }
}

ReplacingFile::ReplacingFile(ReplacingFile&& other) noexcept
    : target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)),
      fd_(std::exchange(other.fd_, -1)),
      stream_(std::exchange(other.stream_, nullptr)),
      error_(other.error_),
      finished_(other.finished_),
      direct_(other.direct_) {
  // A moved-from string may keep its value; cleared, it cannot make other unlink the file that now
  // belongs to this object.
  other.temporary_.clear();
}

ReplacingFile& ReplacingFile::operator=(ReplacingFile&& other) noexcept {
  if (this != &other) {
    // The file held so far is given up first, as its name and descriptor are about to be
    // overwritten.
    discard();
    target_ = std::move(other.target_);
    temporary_ = std::move(other.temporary_);
    other.temporary_.clear();
    fd_ = std::exchange(other.fd_, -1);
    stream_ = std::exchange(other.stream_, nullptr);
    error_ = other.error_;
    finished_ = other.finished_;
    direct_ = other.direct_;
  }
  return *this;
}

ReplacingFile::~ReplacingFile() { discard(); }

std::FILE* ReplacingFile::stream() {
  if (stream_ == nullptr && fd_ >= 0) {
    // From here the stream owns the descriptor, and fd_ is only a copy of its number that must not
    // be closed on its own. A direct target was opened write-only, so its mode must not ask for
    // reading.
    stream_ = ::fdopen(fd_, direct_ ? "wb" : "w+b");
    if (stream_ == nullptr) error_ = errno;
  }
  return stream_;
}

bool ReplacingFile::copyTargetIn() {
  FileStatus status;
  if (!statPath(target_.c_str(), &status)) return fd_ >= 0;
  return status.kind == FileKind::kRegular && copyFrom(target_);
}

bool ReplacingFile::copyFrom(const std::string& source) {
  if (fd_ < 0 || direct_) return false;
  // Bytes still buffered would otherwise be written later, over the copy.
  if (stream_ != nullptr && std::fflush(stream_) != 0) return false;
  // Copied through the descriptor, which the stream (if any) shares.
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  // ftruncate does not move the position: without the seek, the copy would begin at the old one,
  // after a gap of zeros.
  bool ok = ::ftruncate(fd_, 0) == 0 && ::lseek(fd_, 0, SEEK_SET) == 0;
  char buffer[16384];
  while (ok) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    ok = writeAllBytes(fd_, std::string_view(buffer, static_cast<size_t>(n)));
  }
  ::close(in);
  if (stream_ != nullptr) {
    // Rewound through the stream, so that its own position agrees with the descriptor's. ok stands
    // last so that the rewind is made after a failed copy too.
    ok = std::fseek(stream_, 0, SEEK_SET) == 0 && ok;
  } else {
    ok = ::lseek(fd_, 0, SEEK_SET) == 0 && ok;
  }
  return ok;
}

int ReplacingFile::finish() {
  // Lets commit follow a finish already made, as it does for the files of a batch.
  if (finished_) return 0;
  if (fd_ < 0) return error_ != 0 ? error_ : EBADF;
  bool ok = true;
  if (stream_ != nullptr) {
    // A failed flush or close can be the first report of a full disk.
    ok = std::ferror(stream_) == 0;
    // fclose stands before ok so that the stream is closed even when ferror has reported a
    // failure.
    ok = std::fclose(stream_) == 0 && ok;
  } else {
    ok = ::close(fd_) == 0;
  }
  // Forgotten before discard can run, which would otherwise close them a second time.
  stream_ = nullptr;
  fd_ = -1;
  if (!ok) {
    error_ = errno != 0 ? errno : EIO;
    discard();
    return error_;
  }
  // finished_ says that a complete file waits under its temporary name; a direct target has none.
  finished_ = !direct_;
  return 0;
}

int ReplacingFile::commit() { return commitAfterComparing(true); }

int ReplacingFile::commitChanged() { return commitAfterComparing(false); }

int ReplacingFile::commitAfterComparing(bool compare) {
  const int closed = finish();
  // Bytes written directly are in the target already, with nothing to compare or rename.
  if (closed != 0 || direct_) return closed;
  if (temporary_.empty()) return error_ != 0 ? error_ : EBADF;
  // The local name takes over the duty to unlink, and the destructor finds temporary_ empty. With
  // finished_ cleared as well, a second commit gets an error from finish instead of renaming
  // again.
  const std::string name = std::move(temporary_);
  temporary_.clear();
  finished_ = false;
  if (compare && targetHoldsSame(name, target_)) {
    ::unlink(name.c_str());
    return 0;
  }
  error_ = putInPlace(name, target_);
  return error_;
}

void ReplacingFile::discard() {
  // fclose closes the descriptor too, hence the else: a second close could hit a file that another
  // thread has just opened under the same number.
  if (stream_ != nullptr) {
    std::fclose(stream_);
  } else if (fd_ >= 0) {
    ::close(fd_);
  }
  stream_ = nullptr;
  fd_ = -1;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
  finished_ = false;
}

int replaceWithBytes(const std::string& target, std::string_view bytes) {
  if (fileHoldsBytes(target.c_str(), bytes)) return 0;
  ReplacingFile file(target);
  if (!file.isOpen()) return file.error();
  // The errno value is read before file's destructor removes the temporary file, which could
  // change it.
  if (!writeAllBytes(file.descriptor(), bytes)) return errno != 0 ? errno : EIO;
  return file.commitChanged();
}

// ---- ReplacementBatch ----

ReplacementBatch::~ReplacementBatch() { discardAll(); }

bool ReplacementBatch::add(ReplacingFile&& file) {
  // Held locally, so that a return before hold removes the file. The comparison below runs without
  // the mutex, which lets several threads compare at once.
  ReplacingFile held(std::move(file));
  if (held.finish() != 0) return false;
  if (!held.direct_ && targetHoldsSame(held.temporary_, held.target_)) {
    held.discard();
    return true;
  }
  hold(std::move(held));
  return true;
}

bool ReplacementBatch::addBytes(const std::string& target, std::string_view bytes) {
  // Compared from memory: an unchanged target costs a read and no write.
  if (fileHoldsBytes(target.c_str(), bytes)) return true;
  ReplacingFile file(target);
  if (!file.isOpen() || !writeAllBytes(file.descriptor(), bytes) || file.finish() != 0) return false;
  hold(std::move(file));
  return true;
}

void ReplacementBatch::hold(ReplacingFile&& file) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Files come here finished, so a long batch keeps names but no open descriptors.
  waiting_.push_back(std::move(file));
}

std::vector<std::string> ReplacementBatch::targets() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> names;
  names.reserve(waiting_.size());
  for (const ReplacingFile& file : waiting_) names.push_back(file.target_);
  return names;
}

int ReplacementBatch::commitAll() {
  std::vector<ReplacingFile> files;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Taken out under the lock and placed without it: a file added meanwhile waits for the next
    // commitAll, and other threads are not held up by the renames.
    files.swap(waiting_);
  }
  const ReplacementStepHook hook = stepHook();
  int failed = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    if (hook != nullptr) hook(i);
    // A failure does not stop the rest, and nothing placed is undone: if the second of three
    // fails, the other two are in place and 1 is returned.
    if (files[i].commitChanged() != 0) ++failed;
  }
  return failed;
}

void setReplacementStepHook(ReplacementStepHook hook) { stepHook() = hook; }

void ReplacementBatch::discardAll() {
  std::vector<ReplacingFile> files;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // files outlives the lock's block, so the unlinking happens after the mutex is released.
    files.swap(waiting_);
  }
  // Each file is removed as the vector goes.
}

size_t ReplacementBatch::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return waiting_.size();
}

// ---- Temporary folders ----

TemporaryFolderScope::TemporaryFolderScope(const std::string& root) : root_(absoluteByName(root)) {
  if (root_.empty()) return;
  const std::string folder = (root_ == "/" ? std::string() : root_) + "/" + kTemporaryFolderName;
  // Made before the root is registered, so that other threads do not find the root first. A
  // failure is not reported: createTemporaryFor then falls back to the target's folder.
  makeDirectory(folder.c_str());
  std::lock_guard<std::mutex> lock(registryMutex());
  registeredRoots().push_back(root_);
}

TemporaryFolderScope::~TemporaryFolderScope() {
  if (root_.empty()) return;
  std::lock_guard<std::mutex> lock(registryMutex());
  std::vector<std::string>& roots = registeredRoots();
  // Erases a single entry, so that of two scopes naming the same root the one still living keeps
  // it registered.
  const auto found = std::find(roots.begin(), roots.end(), root_);
  if (found != roots.end()) roots.erase(found);
}

// Names are not checked for a living owner, so this must run while no writer is at work below
// root: its unfinished files would go too.
int removeTemporaryLeftovers(const std::string& root) {
  std::string folder = root;
  if (folder.empty() || folder.back() != '/') folder += '/';
  folder += kTemporaryFolderName;
  folder += '/';
  std::vector<std::string> names;
  if (!listDirectory(folder.c_str(), "", &names)) return 0;
  int removed = 0;
  for (const std::string& name : names) {
    const std::string path = folder + name;
    FileStatus status;
    if (!statPath(path.c_str(), &status, LinkMode::kNoFollow)) continue;
    if (status.kind == FileKind::kDirectory) {
      // A folder that was being filled (createTemporaryFolderFor).
      std::error_code error;
      // A folder counts as one, whatever it held. On an error remove_all returns the largest
      // uintmax_t, which is above 0 as well, so error must be tested too.
      if (std::filesystem::remove_all(path, error) > 0 && !error) ++removed;
    } else if (removeFile(path.c_str())) {
      ++removed;
    }
  }
  return removed;
}

int createTemporaryFolderFor(const std::string& target, std::string& name) {
  std::string parent = target;
  while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
  // Without its trailing slashes "out/frames/" gives "out/"; with them the folder would be taken
  // for its own parent.
  parent = folderOf(parent);
  if (parent.empty()) parent = "./";
  auto makeNumbered = [&name](const std::string& prefix) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      name = numberedName(prefix);
      // mkdir refuses a name that exists, which makes the claim exclusive as O_EXCL does for
      // files.
      if (::mkdir(name.c_str(), 0777) == 0) return 0;
      if (errno != EEXIST) return errno != 0 ? errno : EIO;
    }
    return EEXIST;
  };
  // The final rename must stay one step: the temporary folder is used only
  // on the file system of the target's parent (of its nearest folder that
  // exists yet).
  const std::string folder = temporaryFolderFor(target);
  struct stat folderStat;
  struct stat parentStat;
  std::string existing = parent;
  // Climbs one folder at a time: when only "out" exists, "out/a/b/" becomes "out/a/" and then
  // "out/". The '/' is popped first, as folderOf would otherwise return the same path again.
  while (::stat(existing.c_str(), &parentStat) != 0 && existing.size() > 1) {
    existing.pop_back();
    existing = folderOf(existing);
    if (existing.empty()) existing = "./";
  }
  // A rename between file systems fails with EXDEV, and for folders there is no copying step as in
  // putInPlace. existing is looked up again because the loop can also end on a failed stat.
  if (!folder.empty() && ::stat(folder.c_str(), &folderStat) == 0 && ::stat(existing.c_str(), &parentStat) == 0 &&
      folderStat.st_dev == parentStat.st_dev) {
    if (makeNumbered(folder) == 0) return 0;
  }
  // Missing parents are not created: mkdir then fails and its errno value is returned.
  return makeNumbered(parent + kBesideTemporaryPrefix);
}

}  // namespace orlix

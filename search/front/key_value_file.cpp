#include "search/front/key_value_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>
#include <utility>

#include "platform/file_system.h"
#include "platform/no_follow_path.h"
#include "search/front/text_helpers.h"

namespace orlix {

namespace {

// Configuration lines are read into fixed 1024-byte buffers by the programs
// that write and share these files; a longer line is where reading stops.
constexpr size_t kMaxMergedLine = 1023;

// A file replaced by a save while another process waited for its lock is
// let go and its successor locked; each retry follows a finished save.
constexpr int kMaxLockAttempts = 1000;

void stripCarriageReturn(std::string& line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
}

void closeQuietly(int fd) {
  if (fd >= 0) ::close(fd);
}

// Waits for the lock, at most waitMs when that is not negative; false when
// the time passed first.
bool waitForExclusiveLock(int fd, int waitMs) {
  if (waitMs < 0) {
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    return true;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) return true;  // no locks here: used unlocked
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

bool writeWhole(int fd, const std::string& text) {
  size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n > 0) {
      written += static_cast<size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      return false;
    }
  }
  return true;
}

// The path still names the file open on fd: no save replaced it meanwhile.
bool pathNamesOpenFile(const std::string& path, int fd) {
  struct stat open;
  struct stat named;
  return ::fstat(fd, &open) == 0 && ::stat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
         open.st_ino == named.st_ino;
}

// A new file beside target that only this save writes, created exclusively
// in the folder reached without following a link (no_follow_path.h),
// readable by its owner only. The name and an open descriptor, or -1 when
// none can be made.
int createTemporaryBeside(const std::string& target, std::string& name) {
  static std::atomic<unsigned> serial{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = target + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(serial++);
    const int fd = openNoFollow(name, O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

KeyValueFile::KeyValueFile(std::string fileName) : fileName_(std::move(fileName)) {
  if (!fileName_.empty() && fileExists()) load();
}

KeyValueFile::~KeyValueFile() {
  if (!fileName_.empty() && dirty_) save();
  unlock();
}

void KeyValueFile::bind(std::string fileName) {
  if (fileName != fileName_) unlock();
  fileName_ = std::move(fileName);
}

bool KeyValueFile::lock() { return lockWithin(-1, nullptr); }

bool KeyValueFile::lockWithin(int waitMs, bool* busy) {
  if (busy != nullptr) *busy = false;
  const auto start = std::chrono::steady_clock::now();
  if (locked()) return true;
  if (fileName_.empty()) return false;
  for (int attempt = 0; attempt < kMaxLockAttempts; ++attempt) {
    // Non-blocking, so that a FIFO put in a file's place does not hold the
    // request; only a regular file is locked.
    const int fd = ::open(fileName_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
      ::close(fd);
      return false;
    }
    int left = waitMs;
    if (waitMs >= 0) {
      const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
      left = std::max(0, waitMs - static_cast<int>(spent.count()));
    }
    if (!waitForExclusiveLock(fd, left)) {
      ::close(fd);
      if (busy != nullptr) *busy = true;
      return false;
    }
    if (pathNamesOpenFile(fileName_, fd)) {
      lockFd_ = fd;
      return true;
    }
    ::close(fd);
  }
  return false;
}

void KeyValueFile::unlock() {
  closeQuietly(lockFd_);  // closing releases the lock
  lockFd_ = -1;
}

bool KeyValueFile::fileExists() const {
  if (fileName_.empty()) return false;
  std::ifstream in(fileName_);
  return in.is_open();
}

void KeyValueFile::insertIfAbsent(std::string name, std::string value) {
  values_.emplace(std::move(name), std::move(value));
}

void KeyValueFile::addBoundText(const std::string& text) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    stripCarriageReturn(line);
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    insertIfAbsent(line.substr(0, eq), line.substr(eq + 1));
  }
}

void KeyValueFile::load() {
  if (fileName_.empty()) return;
  if (locked()) {
    addBoundText(readOpenFile(lockFd_));
    return;
  }
  const int fd = ::open(fileName_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  addBoundText(readOpenFile(fd));
  ::close(fd);
}

bool KeyValueFile::reload() {
  if (fileName_.empty()) return false;
  values_.clear();
  load();
  dirty_ = false;
  return true;
}

void KeyValueFile::mergeFile(const char* fileName) {
  if (fileName == nullptr || *fileName == '\0') return;
  std::ifstream in(fileName, std::ios::binary);
  if (!in.is_open()) return;
  std::string line;
  while (std::getline(in, line)) {
    stripCarriageReturn(line);
    if (line.size() > kMaxMergedLine) break;
    if (!line.empty() && line[0] == '#') continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    insertIfAbsent(line.substr(0, eq), line.substr(eq + 1));
  }
}

void KeyValueFile::save() {
  if (fileName_.empty()) return;
  std::string text;
  for (const auto& [name, value] : values_) {
    text.append(name).append(1, '=').append(value).append(1, '\n');
  }
  std::string temporary;
  const int fd = createTemporaryBeside(fileName_, temporary);
  if (fd < 0) return;
  // The new file is locked before it takes the old one's place, so that the
  // lock stays with whatever file the name holds; nobody else knows the
  // new file yet, so this does not wait.
  if (locked()) waitForExclusiveLock(fd, -1);
  // The mode last, so that a save cut short leaves a file the sweep of
  // abandoned files can open for writing.
  if (!writeWhole(fd, text) || (fileMode_ != 0600 && ::fchmod(fd, fileMode_) != 0) || renameNoFollow(temporary, fileName_) != 0) {
    removeNoFollow(temporary);
    ::close(fd);
    return;
  }
  if (locked()) {
    // Those waiting for the replaced file find it replaced and lock this one.
    unlock();
    lockFd_ = fd;
  } else {
    ::close(fd);
  }
}

bool KeyValueFile::saveIfDirty() {
  if (fileName_.empty() || !dirty_) return false;
  save();
  dirty_ = false;
  return true;
}

void KeyValueFile::getString(const std::string& name, std::string& out) const {
  out = getValue(name);
}

std::string KeyValueFile::getValue(const std::string& name) const {
  const auto it = values_.find(name);
  return it == values_.end() ? std::string() : it->second;
}

int KeyValueFile::getInt(const std::string& name) const {
  const auto it = values_.find(name);
  return it == values_.end() ? -1 : parseDecimalInt(it->second);
}

int64_t KeyValueFile::getLong(const std::string& name) const {
  const auto it = values_.find(name);
  return it == values_.end() ? -1 : parseDecimalLong(it->second);
}

double KeyValueFile::getDouble(const std::string& name) const {
  const auto it = values_.find(name);
  return it == values_.end() ? -1.0 : parseDecimalDouble(it->second);
}

bool KeyValueFile::contains(const std::string& name) const { return values_.count(name) != 0; }

void KeyValueFile::setString(const std::string& name, const std::string& value) {
  // Setting the value a name already holds changes nothing to write.
  const auto [it, inserted] = values_.try_emplace(name, value);
  if (!inserted) {
    if (it->second == value) return;
    it->second = value;
  }
  dirty_ = true;
}

void KeyValueFile::setInt(const std::string& name, int value) {
  setString(name, std::to_string(value));
}

void KeyValueFile::remove(const std::string& name) {
  if (name.empty()) {
    values_.clear();
  } else {
    values_.erase(name);
  }
  dirty_ = true;
}

}  // namespace orlix

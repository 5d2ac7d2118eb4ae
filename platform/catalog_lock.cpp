#include "platform/catalog_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <utility>

#include "platform/file_identity.h"

namespace orlix {

namespace {

// A file that was replaced between its opening and its locking is tried
// again; more than this many replacements in a row is given up on.
constexpr int kLockAttempts = 10;

std::string contentsOf(int descriptor) {
  std::string text;
  char buffer[512];
  off_t offset = 0;
  for (;;) {
    const ssize_t got = ::pread(descriptor, buffer, sizeof buffer, offset);
    if (got <= 0) break;
    text.append(buffer, static_cast<size_t>(got));
    offset += got;
    if (text.size() > 4096) break;
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

std::string lockPath(const std::string& catalogDir) {
  std::string path = catalogDir;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path + "/" + CatalogLock::kFileName;
}

// What a lock held by a run that wrote no description yet is called.
constexpr const char* kUnnamedRun = "another collection";

}  // namespace

CatalogLock::CatalogLock(CatalogLock&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), path_(std::move(other.path_)) {}

CatalogLock& CatalogLock::operator=(CatalogLock&& other) noexcept {
  if (this != &other) {
    release();
    descriptor_ = std::exchange(other.descriptor_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

CatalogLock::Taken CatalogLock::take(const std::string& catalogDir, const std::string& runner, std::string& text) {
  release();
  const std::string path = lockPath(catalogDir);
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    // Close-on-exec: a child program of the run (ffmpeg) must not keep the
    // catalog held after the run itself was killed.
    const int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (descriptor < 0) {
      text = std::strerror(errno);
      return Taken::kFailed;
    }
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      text = error == EWOULDBLOCK ? contentsOf(descriptor) : std::string(std::strerror(error));
      ::close(descriptor);
      if (error != EWOULDBLOCK) return Taken::kFailed;
      if (text.empty()) text = kUnnamedRun;
      return Taken::kHeld;
    }
    // The run that held it may have removed the file meanwhile: a lock on a
    // file no longer in the folder would hold nothing.
    if (!openFileIsAt(descriptor, path)) {
      ::close(descriptor);
      continue;
    }
    // Without its description the lock still holds; a refused Start then
    // names "another collection".
    const std::string line = runner + "\n";
    if (::ftruncate(descriptor, 0) == 0) {
      const ssize_t written = ::pwrite(descriptor, line.data(), line.size(), 0);
      static_cast<void>(written);
    }
    descriptor_ = descriptor;
    path_ = path;
    return Taken::kTaken;
  }
  text = kUnnamedRun;
  return Taken::kHeld;
}

void CatalogLock::release() {
  if (descriptor_ < 0) return;
  // Removed while still held, and only when it is still this lock's file:
  // a Start that opened it meanwhile finds it gone and opens a new one.
  if (openFileIsAt(descriptor_, path_)) ::unlink(path_.c_str());
  ::close(descriptor_);
  descriptor_ = -1;
  path_.clear();
}

std::string CatalogLock::holder(const std::string& catalogDir) {
  const int descriptor = ::open(lockPath(catalogDir).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (descriptor < 0) return {};
  std::string who;
  if (::flock(descriptor, LOCK_SH | LOCK_NB) == 0) {
    ::flock(descriptor, LOCK_UN);
  } else if (errno == EWOULDBLOCK) {
    who = contentsOf(descriptor);
    if (who.empty()) who = kUnnamedRun;
  }
  ::close(descriptor);
  return who;
}

std::string CatalogLock::describeRunner(const std::string& who) {
  char started[32] = "";
  const std::time_t now = std::time(nullptr);
  std::tm local {};
  if (::localtime_r(&now, &local) != nullptr) std::strftime(started, sizeof started, "%Y-%m-%d %H:%M:%S", &local);
  return who + ", process " + std::to_string(::getpid()) + ", started " + started;
}

std::string CatalogLock::refusal(Taken taken, const std::string& catalogDir, const std::string& text) {
  if (taken == Taken::kHeld) {
    return "The catalog\n\n" + catalogDir + "    \n\nis in use by another collection:\n\n" + text +
           "    \n\nThe collection was not started";
  }
  return "The catalog folder cannot be reserved for this run:\n\n" + catalogDir + "    \n\n" + text +
         "    \n\nThe collection was not started";
}

}  // namespace orlix

#include "search/front/upload_cleanup.h"

#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/no_follow_path.h"

namespace orlix {

namespace {

constexpr int kCleanupSignals[] = {SIGTERM, SIGINT, SIGPIPE};
constexpr size_t kSlotPathSize = 4096;

// Written only with the cleanup signals blocked, so the handler never sees
// a slot half filled; `used` is set after the path is complete.
struct Slot {
  char path[kSlotPathSize];
  volatile sig_atomic_t used;
};
Slot slots[kUploadCleanupSlots];
bool handlersInstalled = false;

void removeUploadsAndRaiseAgain(int signal) {
  for (Slot& slot : slots) {
    if (slot.used != 0) ::unlink(slot.path);
  }
  struct sigaction defaultAction;
  std::memset(&defaultAction, 0, sizeof defaultAction);
  defaultAction.sa_handler = SIG_DFL;
  sigemptyset(&defaultAction.sa_mask);
  ::sigaction(signal, &defaultAction, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal);
}

// Keeps the cleanup signals away for a scope of this thread.
class CleanupSignalsBlocked {
 public:
  CleanupSignalsBlocked() {
    sigset_t blocked;
    sigemptyset(&blocked);
    for (int signal : kCleanupSignals) sigaddset(&blocked, signal);
    ::pthread_sigmask(SIG_BLOCK, &blocked, &previous_);
  }
  ~CleanupSignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  CleanupSignalsBlocked(const CleanupSignalsBlocked&) = delete;
  CleanupSignalsBlocked& operator=(const CleanupSignalsBlocked&) = delete;

 private:
  sigset_t previous_;
};

void installHandlers() {
  if (handlersInstalled) return;
  handlersInstalled = true;
  for (int signal : kCleanupSignals) {
    struct sigaction current;
    if (::sigaction(signal, nullptr, &current) != 0) continue;
    if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) continue;
    struct sigaction cleanup;
    std::memset(&cleanup, 0, sizeof cleanup);
    cleanup.sa_handler = removeUploadsAndRaiseAgain;
    sigemptyset(&cleanup.sa_mask);
    for (int other : kCleanupSignals) sigaddset(&cleanup.sa_mask, other);
    ::sigaction(signal, &cleanup, nullptr);
  }
}

// The path as the handler will unlink it: absolute, so that it names the
// same file whatever the working folder is by then. Empty when unknown.
std::string absolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char* folder = ::getcwd(nullptr, 0);
  if (folder == nullptr) return std::string();
  std::string absolute(folder);
  ::free(folder);
  return absolute + "/" + path;
}

}  // namespace

int createRegisteredUpload(std::string& path) { return createRegisteredWorkFile(path, 0); }

int createRegisteredWorkFile(std::string& path, int suffixLength) {
  // Never in a folder that a link put elsewhere (no_follow_path.h).
  std::string name;
  const int folder = openParentNoFollow(path, &name);
  if (folder < 0) return -1;
  ::close(folder);
  CleanupSignalsBlocked blocked;
  installHandlers();
  const int fd = ::mkstemps(path.data(), suffixLength);
  if (fd < 0) return fd;
  const std::string absolute = absolutePath(path);
  if (absolute.empty() || absolute.size() >= kSlotPathSize) return fd;
  for (Slot& slot : slots) {
    if (slot.used != 0) continue;
    std::memcpy(slot.path, absolute.c_str(), absolute.size() + 1);
    slot.used = 1;
    break;
  }
  return fd;
}

void forgetUpload(const std::string& path) {
  const std::string absolute = absolutePath(path);
  CleanupSignalsBlocked blocked;
  for (Slot& slot : slots) {
    if (slot.used != 0 && absolute == slot.path) slot.used = 0;
  }
}

bool isRegisteredUpload(const std::string& path) {
  const std::string absolute = absolutePath(path);
  CleanupSignalsBlocked blocked;
  for (const Slot& slot : slots) {
    if (slot.used != 0 && absolute == slot.path) return true;
  }
  return false;
}

}  // namespace orlix

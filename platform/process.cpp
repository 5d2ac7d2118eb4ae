#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>

extern char** environ;

namespace orlix {
namespace {

// Longest sleep between looks at the cancel flag.
constexpr int kCancelPollMs = 50;

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

class SpawnActions {
 public:
  SpawnActions() { ok_ = posix_spawn_file_actions_init(&actions_) == 0; }
  ~SpawnActions() {
    if (ok_) posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  bool ok() const { return ok_; }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
  bool ok_ = false;
};

class SpawnAttributes {
 public:
  SpawnAttributes() { ok_ = posix_spawnattr_init(&attr_) == 0; }
  ~SpawnAttributes() {
    if (ok_) posix_spawnattr_destroy(&attr_);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  bool ok() const { return ok_; }
  posix_spawnattr_t* get() { return &attr_; }

 private:
  posix_spawnattr_t attr_;
  bool ok_ = false;
};

// Owns a started child: one that is still running when the owner leaves
// (error, exception) is killed and reaped, never left as a zombie.
class Child {
 public:
  explicit Child(pid_t pid) : pid_(pid) {}
  ~Child() {
    if (!reaped_) {
      ::kill(pid_, SIGKILL);
      int status;
      waitBlocking(&status);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  bool reaped() const { return reaped_; }

  // True once the child has ended; its wait status in *status.
  bool tryReap(int* status) {
    for (;;) {
      pid_t r = ::waitpid(pid_, status, WNOHANG);
      if (r == pid_) return reaped_ = true;
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return reaped_ = true;  // nothing left to wait for
      return false;
    }
  }
  void killAndReap(int* status) {
    ::kill(pid_, SIGKILL);
    waitBlocking(status);
  }

 private:
  void waitBlocking(int* status) {
    while (::waitpid(pid_, status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
  }
  pid_t pid_;
  bool reaped_ = false;
};

// A descriptor that becomes readable when the child ends, so short runs are
// not held up by polling; -1 where the kernel has none.
int openPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
  long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) {
    ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    return static_cast<int>(fd);
  }
#endif
  (void)pid;
  return -1;
}

// Reads what is available; false at end of stream.
bool drainPipe(int fd, std::string* sink) {
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      sink->append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
}

// The calling process's environment with the entries laid over it; false
// when an entry is not "NAME=value".
bool childEnvironment(const std::vector<std::string>& entries, std::vector<std::string>* merged) {
  std::vector<std::string> names;
  names.reserve(entries.size());
  for (const std::string& entry : entries) {
    const size_t equals = entry.find('=');
    if (equals == 0 || equals == std::string::npos) return false;
    names.push_back(entry.substr(0, equals + 1));
  }
  for (char** variable = environ; variable != nullptr && *variable != nullptr; ++variable) {
    bool replaced = false;
    for (const std::string& name : names) {
      if (std::strncmp(*variable, name.c_str(), name.size()) == 0) {
        replaced = true;
        break;
      }
    }
    if (!replaced) merged->push_back(*variable);
  }
  merged->insert(merged->end(), entries.begin(), entries.end());
  return true;
}

int exitResult(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return kProcessKilledBySignal;
}

int runChecked(const std::vector<std::string>& args, const ProcessOptions& options,
               std::string* captured) {
  if (args.empty() || args[0].empty()) return kProcessNotStarted;
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  std::vector<std::string> environment;
  std::vector<char*> envp;
  if (!options.environment.empty()) {
    if (!childEnvironment(options.environment, &environment)) return kProcessNotStarted;
    envp.reserve(environment.size() + 1);
    for (std::string& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
  }

  const bool capture = options.capture != OutputCapture::kNone;
  Fd readEnd, writeEnd, outputFile;
  if (capture) {
    int fds[2];
    // Close-on-exec so that children started by other threads do not hold
    // the write end open and delay the end of stream.
    if (::pipe2(fds, O_CLOEXEC) != 0) return kProcessNotStarted;
    readEnd.reset(fds[0]);
    writeEnd.reset(fds[1]);
  }

  SpawnActions actions;
  SpawnAttributes attributes;
  if (!actions.ok() || !attributes.ok()) return kProcessNotStarted;
  bool setup = posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0) == 0;
  if (capture) {
    setup = setup && posix_spawn_file_actions_adddup2(actions.get(), writeEnd.get(), 1) == 0;
  } else if (!options.outputPath.empty()) {
    // Opened here rather than in the child, so a bad path is reported as a
    // start failure instead of a child that ends at once.
    outputFile.reset(::open(options.outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (outputFile.get() < 0) return kProcessNotStarted;
    setup = setup && posix_spawn_file_actions_adddup2(actions.get(), outputFile.get(), 1) == 0;
  } else {
    setup = setup && posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0) == 0;
  }
  if (options.capture == OutputCapture::kStdoutAndStderr) {
    setup = setup && posix_spawn_file_actions_adddup2(actions.get(), writeEnd.get(), 2) == 0;
  } else {
    setup = setup && posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0) == 0;
  }
  // The child starts with no blocked signals and default SIGPIPE handling,
  // whatever the calling thread had.
  sigset_t empty, defaults;
  sigemptyset(&empty);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  setup = setup && posix_spawnattr_setsigmask(attributes.get(), &empty) == 0 &&
          posix_spawnattr_setsigdefault(attributes.get(), &defaults) == 0 &&
          posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
  if (!setup) return kProcessNotStarted;

  pid_t pid;
  char** childEnv = envp.empty() ? environ : envp.data();
  if (posix_spawnp(&pid, argv[0], actions.get(), attributes.get(), argv.data(), childEnv) != 0) {
    return kProcessNotStarted;
  }
  Child child(pid);
  writeEnd.reset();
  if (capture) ::fcntl(readEnd.get(), F_SETFL, O_NONBLOCK);
  Fd pidFd(openPidFd(pid));

  using Clock = std::chrono::steady_clock;
  const bool timed = options.timeoutMs > 0;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(options.timeoutMs);
  int status = 0;
  bool streamOpen = capture;
  for (;;) {
    if (options.cancel != nullptr && options.cancel->load() != 0) {
      child.killAndReap(&status);
      if (streamOpen) drainPipe(readEnd.get(), captured);
      return kProcessCancelled;
    }
    if (child.tryReap(&status)) break;
    int waitMs = kCancelPollMs;
    if (timed) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) {
        child.killAndReap(&status);
        if (streamOpen) drainPipe(readEnd.get(), captured);
        return kProcessTimedOut;
      }
      if (left < waitMs) waitMs = static_cast<int>(left);
    }
    if (pidFd.get() < 0 && waitMs > 10) waitMs = 10;
    struct pollfd fds[2];
    int count = 0;
    if (streamOpen) fds[count++] = {readEnd.get(), POLLIN, 0};
    if (pidFd.get() >= 0) fds[count++] = {pidFd.get(), POLLIN, 0};
    int ready = ::poll(fds, count, waitMs);
    if (ready < 0 && errno != EINTR) return kProcessFailed;
    if (streamOpen && ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
      streamOpen = drainPipe(readEnd.get(), captured);
    }
  }
  // What the child wrote before it ended is still in the pipe; a grandchild
  // holding the pipe open is not waited for.
  if (streamOpen) drainPipe(readEnd.get(), captured);
  return exitResult(status);
}

}  // namespace

int runProcess(const std::vector<std::string>& args, const ProcessOptions& options,
               std::string* output) {
  std::string captured;
  int result;
  try {
    result = runChecked(args, options, &captured);
  } catch (const std::bad_alloc&) {
    result = kProcessFailed;
  }
  if (output != nullptr) output->swap(captured);
  return result;
}

}  // namespace orlix

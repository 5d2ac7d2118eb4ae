#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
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

// The paths to try for a program, in order: the name itself when it holds a
// '/', else the name in each folder of PATH (the system's default search path
// when PATH is not set; an empty entry is the working folder), as execvp
// searches.
std::vector<std::string> programCandidates(const std::string& program) {
  if (program.find('/') != std::string::npos) return {program};
  std::string search;
  if (const char* path = std::getenv("PATH")) {
    search = path;
  } else {
    const size_t n = ::confstr(_CS_PATH, nullptr, 0);
    search.resize(n > 0 ? n - 1 : 0);
    if (n > 0) ::confstr(_CS_PATH, search.data(), n);
  }
  std::vector<std::string> candidates;
  size_t start = 0;
  for (;;) {
    const size_t end = search.find(':', start);
    const std::string folder = search.substr(start, end == std::string::npos ? std::string::npos : end - start);
    candidates.push_back(folder.empty() ? program : folder + "/" + program);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return candidates;
}

// Everything the child needs between fork and exec, made beforehand: the
// child of a process with threads may only make async-signal-safe calls.
struct ChildSetup {
  pid_t parent = 0;
  int stdoutFd = -1;  // -1: /dev/null
  int stderrFd = -1;  // -1: /dev/null
  int errorFd = -1;   // close-on-exec pipe for the errno of a failed start
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  const char* const* programs = nullptr;
  size_t programCount = 0;
};

// Makes fd the child's descriptor `target`, or /dev/null there when fd < 0;
// false when it cannot.
bool placeDescriptor(int fd, int target, int openFlags) {
  if (fd < 0) {
    const int null = ::open("/dev/null", openFlags);
    if (null < 0) return false;
    if (null == target) return true;
    const bool placed = ::dup2(null, target) == target;
    ::close(null);
    return placed;
  }
  // dup2 onto itself would keep the close-on-exec flag.
  if (fd == target) return ::fcntl(fd, F_SETFD, 0) == 0;
  return ::dup2(fd, target) == target;
}

[[noreturn]] void failChild(int errorFd, int error) {
  ssize_t ignored = ::write(errorFd, &error, sizeof error);
  (void)ignored;
  ::_exit(127);
}

// The child's side of a start: it asks the kernel to kill it when the
// thread that started it ends (with the run however the run ends: killed,
// crashed or returned), gets its standard streams, no blocked signals and
// the default SIGPIPE action, and becomes the program.
[[noreturn]] void startChild(const ChildSetup& setup) {
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) failChild(setup.errorFd, errno);
  // The run ended before the request above took effect.
  if (::getppid() != setup.parent) ::_exit(127);
  if (!placeDescriptor(-1, 0, O_RDONLY) || !placeDescriptor(setup.stdoutFd, 1, O_WRONLY) ||
      !placeDescriptor(setup.stderrFd, 2, O_WRONLY)) {
    failChild(setup.errorFd, errno);
  }
  struct sigaction defaultAction {};
  defaultAction.sa_handler = SIG_DFL;
  sigemptyset(&defaultAction.sa_mask);
  ::sigaction(SIGPIPE, &defaultAction, nullptr);
  sigset_t empty;
  sigemptyset(&empty);
  ::sigprocmask(SIG_SETMASK, &empty, nullptr);
  // As execvp: a folder that has no such program, or one that may not be
  // searched, passes the search on; the first other failure ends it. A file
  // of that name that the system cannot execute (not a program, a broken
  // copy, a link that leads back to itself) passes it on as well, where
  // execvp would hand it to a shell: a later one on the path may be the
  // working program. The search then ends with the first such file's
  // error, not as though none was found.
  int notRunnable = 0;
  for (size_t i = 0; i < setup.programCount; ++i) {
    ::execve(setup.programs[i], setup.argv, setup.envp);
    const int error = errno;
    if (error == EACCES || error == ENOEXEC || error == ELOOP) {
      if (notRunnable == 0) notRunnable = error;
    } else if (error != ENOENT && error != ENOTDIR) {
      failChild(setup.errorFd, error);
    }
  }
  failChild(setup.errorFd, notRunnable != 0 ? notRunnable : ENOENT);
}

int exitResult(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return kProcessKilledBySignal;
}

int runChecked(const std::vector<std::string>& args, const ProcessOptions& options,
               std::string* captured, int* startError) {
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

  if (!capture && !options.outputPath.empty()) {
    // Opened here rather than in the child, so a bad path is reported as a
    // start failure instead of a child that ends at once.
    // Never through a link planted in the output's place.
    outputFile.reset(::open(options.outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (outputFile.get() < 0) return kProcessNotStarted;
  }
  const std::vector<std::string> candidates = programCandidates(args[0]);
  if (candidates.empty()) return kProcessNotStarted;
  std::vector<const char*> candidatePaths;
  candidatePaths.reserve(candidates.size());
  for (const std::string& candidate : candidates) candidatePaths.push_back(candidate.c_str());
  ChildSetup setup;
  setup.parent = ::getpid();
  setup.stdoutFd = capture ? writeEnd.get() : outputFile.get();
  setup.stderrFd = options.capture == OutputCapture::kStdoutAndStderr ? writeEnd.get() : -1;
  setup.argv = argv.data();
  setup.envp = envp.empty() ? environ : envp.data();
  setup.programs = candidatePaths.data();
  setup.programCount = candidatePaths.size();
  int errorPipe[2];
  if (::pipe2(errorPipe, O_CLOEXEC) != 0) return kProcessNotStarted;
  Fd errorRead(errorPipe[0]);
  Fd errorWrite(errorPipe[1]);
  setup.errorFd = errorWrite.get();

  const pid_t pid = ::fork();
  if (pid < 0) return kProcessNotStarted;
  if (pid == 0) startChild(setup);
  Child child(pid);
  errorWrite.reset();
  // The child writes its errno here when no program could be started; the
  // pipe closes without a word when one was.
  int childErrno = 0;
  ssize_t got;
  do {
    got = ::read(errorRead.get(), &childErrno, sizeof childErrno);
  } while (got < 0 && errno == EINTR);
  if (got == static_cast<ssize_t>(sizeof childErrno)) {
    int status;
    child.killAndReap(&status);
    *startError = childErrno;
    return kProcessNotStarted;
  }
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
               std::string* output, int* startError) {
  std::string captured;
  int error = 0;
  int result;
  try {
    result = runChecked(args, options, &captured, &error);
  } catch (const std::bad_alloc&) {
    result = kProcessFailed;
  }
  if (output != nullptr) output->swap(captured);
  if (startError != nullptr) *startError = result == kProcessNotStarted ? error : 0;
  return result;
}

}  // namespace orlix

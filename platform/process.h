// Runs a child program from an argument vector, never through a shell, so
// no argument text is ever interpreted. Standard streams go to /dev/null
// unless the output is captured; a time-out or a cancel flag set by another
// thread kills the child, and so does the end of the calling process (even
// by SIGKILL), so no child outlives the run that started it. Thread-safe:
// each call owns its child and pipe.
#pragma once

#include <atomic>
#include <string>
#include <vector>

namespace orlix {

enum class OutputCapture {
  kNone,
  kStdout,
  // Standard error joins the captured text, for programs that report on it.
  kStdoutAndStderr,
};

struct ProcessOptions {
  OutputCapture capture = OutputCapture::kNone;
  // Milliseconds before the child is killed; 0 or less waits without limit.
  int timeoutMs = 0;
  // Polled while the child runs; non-zero kills it.
  const std::atomic<int>* cancel = nullptr;
  // "NAME=value" entries for the child's environment, each replacing the
  // inherited variable of that name or added to the rest, which is inherited
  // unchanged. An entry not of that form gives kProcessNotStarted.
  std::vector<std::string> environment;
  // Without a capture: standard output goes to this file (created with
  // owner-only permissions, or truncated) instead of /dev/null, the way a
  // shell's ">" would send it, never through a symbolic link in its place.
  // A file that cannot be opened (a link there among them) gives
  // kProcessNotStarted.
  std::string outputPath;
};

// Results below 0; 0 to 255 is the child's own exit status.
constexpr int kProcessNotStarted = -1;  // missing program, no permission, no resources
constexpr int kProcessTimedOut = -2;
constexpr int kProcessCancelled = -3;
constexpr int kProcessKilledBySignal = -4;
constexpr int kProcessFailed = -5;      // the parent could not follow the child

// Runs args[0] (looked up in PATH when it holds no '/') with args as its
// argument vector and waits for it. A file of that name on the path that
// cannot be executed (no permission, not a program, a link that leads back
// to itself) gives way to the next one. With a capture, `output` (when not
// null) receives what the child wrote, even when it was killed. When no
// program was started (kProcessNotStarted), `startError` (when not null)
// tells a missing program from one that is there but cannot run: the errno
// of the search, ENOENT when no file of that name was found, EACCES,
// ENOEXEC or ELOOP when the first one found cannot be executed; 0 when the
// start failed before the search (bad arguments, no resources). 0 after any
// other result.
int runProcess(const std::vector<std::string>& args, const ProcessOptions& options = {},
               std::string* output = nullptr, int* startError = nullptr);

}  // namespace orlix

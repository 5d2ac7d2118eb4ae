// A child process that does some work and is then ended by a signal: how a
// test shows what a request leaves behind when a signal ends it half-way.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

namespace orlix::test {

// Runs `work` in a child that then raises `signal`; success when the child
// ended by that signal. `work` returning false, or the signal not ending
// the child, is a failure that says which.
template <typename Work>
::testing::AssertionResult childEndsBySignal(int signal, Work work) {
  const pid_t child = ::fork();
  if (child < 0) return ::testing::AssertionFailure() << "fork: " << std::strerror(errno);
  if (child == 0) {
    // As a web server starts a program: a signal this test was started
    // ignoring (a shell's background job ignores SIGINT) is at its default.
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) ::signal(signal, SIG_DFL);
    if (!work()) ::_exit(2);
    ::raise(signal);
    ::_exit(3);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return ::testing::AssertionFailure() << "waitpid failed";
  if (!WIFSIGNALED(status)) {
    return ::testing::AssertionFailure() << "the child exited with " << WEXITSTATUS(status)
                                         << (WEXITSTATUS(status) == 2 ? " (its work failed)" : "");
  }
  if (WTERMSIG(status) != signal) return ::testing::AssertionFailure() << "ended by " << strsignal(WTERMSIG(status));
  return ::testing::AssertionSuccess();
}

}  // namespace orlix::test

#include "platform/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"

namespace orlix {
namespace {

namespace fs = std::filesystem;

using test::kPython;
using test::ScratchFolder;

struct ExitCase {
  std::vector<std::string> args;
  int expected;
};

TEST(Process, ReturnsTheChildsExitStatus) {
  const std::vector<ExitCase> cases = {
      {{"true"}, 0},
      {{"false"}, 1},
      {{kPython, "-c", "import sys; sys.exit(3)"}, 3},
      {{kPython, "-c", "import sys; sys.exit(255)"}, 255},
      {{"/bin/ls", "/no/such/folder/anywhere"}, 2},
      {{kPython, "-c", "import os, signal; os.kill(os.getpid(), signal.SIGKILL)"},
       kProcessKilledBySignal},
  };
  for (const ExitCase& c : cases) {
    EXPECT_EQ(runProcess(c.args), c.expected) << c.args.back();
  }
}

TEST(Process, ProgramThatCannotStart) {
  EXPECT_EQ(runProcess({"orlix-no-such-program-xyz"}), kProcessNotStarted);
  EXPECT_EQ(runProcess({"/no/such/dir/program"}), kProcessNotStarted);
  EXPECT_EQ(runProcess({}), kProcessNotStarted);
  EXPECT_EQ(runProcess({""}), kProcessNotStarted);
  ScratchFolder dir;
  std::string notExecutable = dir.path() + "/plain.txt";
  FILE* f = std::fopen(notExecutable.c_str(), "w");
  ASSERT_TRUE(f);
  std::fclose(f);
  EXPECT_EQ(runProcess({notExecutable}), kProcessNotStarted);
}

// Files of the program's name that cannot be executed give way to the next
// folder of the search path; when no program runs, the start error tells
// one that is there but cannot run from one that is not there at all.
TEST(Process, SearchPathPassesOverFilesThatCannotBeExecuted) {
  ScratchFolder dir;
  const std::map<std::string, std::pair<std::string, fs::perms>> programs = {
      {"garbage", {"garbage\n", fs::perms::owner_all}},
      {"plain", {"#!/bin/sh\necho plain\n", fs::perms::owner_read | fs::perms::owner_write}},
      {"good", {"#!/bin/sh\necho good\n", fs::perms::owner_all}},
  };
  for (const auto& [folder, program] : programs) {
    fs::create_directories(dir.path() + "/" + folder);
    const std::string path = dir.path() + "/" + folder + "/orlix-test-program";
    std::ofstream(path) << program.first;
    fs::permissions(path, program.second);
  }
  fs::create_directories(dir.path() + "/empty");
  fs::create_directories(dir.path() + "/loop");
  fs::create_symlink("orlix-test-program", dir.path() + "/loop/orlix-test-program");  // leads back to itself
  struct Case {
    std::vector<const char*> folders;  // the search path, in order
    int status;
    int startError;
    const char* output;
  } cases[] = {
      {{"garbage", "good"}, 0, 0, "good\n"},
      {{"plain", "empty", "good"}, 0, 0, "good\n"},
      {{"garbage"}, kProcessNotStarted, ENOEXEC, ""},
      {{"plain"}, kProcessNotStarted, EACCES, ""},
      {{"empty", "plain", "garbage"}, kProcessNotStarted, EACCES, ""},
      {{"empty"}, kProcessNotStarted, ENOENT, ""},
      {{"loop", "good"}, 0, 0, "good\n"},
      {{"loop"}, kProcessNotStarted, ELOOP, ""},
  };
  test::EnvironmentGuard guard;
  for (const Case& c : cases) {
    std::string search;
    for (const char* folder : c.folders) search += (search.empty() ? "" : ":") + dir.path() + "/" + folder;
    guard.set("PATH", search);
    ProcessOptions options;
    options.capture = OutputCapture::kStdout;
    std::string out;
    int startError = -1;
    EXPECT_EQ(runProcess({"orlix-test-program"}, options, &out, &startError), c.status) << search;
    EXPECT_EQ(startError, c.startError) << search;
    EXPECT_EQ(out, c.output) << search;
  }
}

TEST(Process, CapturesStandardOutputOnly) {
  std::string out;
  ProcessOptions options;
  options.capture = OutputCapture::kStdout;
  EXPECT_EQ(runProcess({kPython, "-c",
                        "import sys; sys.stdout.write('to out\\n'); sys.stderr.write('to err\\n')"},
                       options, &out),
            0);
  EXPECT_EQ(out, "to out\n");

  options.capture = OutputCapture::kStdoutAndStderr;
  EXPECT_EQ(runProcess({kPython, "-c",
                        "import sys; sys.stdout.write('A'); sys.stdout.flush(); "
                        "sys.stderr.write('B'); sys.stderr.flush()"},
                       options, &out),
            0);
  EXPECT_EQ(out, "AB");
}

TEST(Process, CapturesOutputLargerThanThePipe) {
  std::string out;
  ProcessOptions options;
  options.capture = OutputCapture::kStdout;
  EXPECT_EQ(runProcess({"head", "-c", "3000000", "/dev/zero"}, options, &out), 0);
  EXPECT_EQ(out.size(), 3000000u);
  EXPECT_EQ(out.find_first_not_of('\0'), std::string::npos);
}

TEST(Process, StandardInputIsEmpty) {
  std::string out = "stale";
  ProcessOptions options;
  options.capture = OutputCapture::kStdout;
  options.timeoutMs = test::kPeerTimeoutMs;
  EXPECT_EQ(runProcess({"cat"}, options, &out), 0);
  EXPECT_EQ(out, "");
}

TEST(Process, ArgumentIsPassedAsOneWordAndNeverInterpreted) {
  ScratchFolder dir;
  // The child runs in the temporary folder, so a shell would create X there.
  char previous[4096];
  ASSERT_TRUE(::getcwd(previous, sizeof previous));
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  const std::string tricky = "my photo $(touch X) `touch X`; touch X & \"q\" 'q' * ?.jpg";
  const std::string target = dir.path() + "/" + tricky;

  int touched = runProcess({"touch", target});
  std::string out;
  ProcessOptions options;
  options.capture = OutputCapture::kStdout;
  int printed = runProcess({"printf", "%s|", tricky, "with space"}, options, &out);
  ASSERT_EQ(::chdir(previous), 0);

  EXPECT_EQ(touched, 0);
  struct stat st;
  EXPECT_EQ(::stat(target.c_str(), &st), 0) << "the file of that exact name exists";
  EXPECT_EQ(printed, 0);
  EXPECT_EQ(out, tricky + "|with space|");
  EXPECT_NE(::stat((dir.path() + "/X").c_str(), &st), 0) << "nothing was run";
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// The child would sleep ten minutes: the result says it was killed, and a
// generous bound shows that nobody waited for it.
TEST(Process, TimeOutKillsTheChild) {
  ProcessOptions options;
  options.timeoutMs = 300;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(runProcess({"sleep", "600"}, options), kProcessTimedOut);
  auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, std::chrono::milliseconds(250));
  EXPECT_LT(elapsed, test::kHangBound);
}

// What the child wrote before its time ran out is kept. A child that had
// not written yet when its time ran out (a slow machine) leaves nothing, and
// is run again with more time.
TEST(Process, TimeOutKeepsWhatWasCaptured) {
  std::string out;
  for (int timeoutMs = 1000; timeoutMs <= test::kPeerTimeoutMs && out.empty(); timeoutMs *= 4) {
    ProcessOptions options;
    options.capture = OutputCapture::kStdout;
    options.timeoutMs = timeoutMs;
    EXPECT_EQ(runProcess({"/bin/sh", "-c", "echo started; exec sleep 600"}, options, &out), kProcessTimedOut);
    EXPECT_TRUE(out.empty() || out == "started\n") << out;
  }
  EXPECT_EQ(out, "started\n");
}

TEST(Process, ShortRunWithinTheTimeOutIsNotKilled) {
  ProcessOptions options;
  options.timeoutMs = test::kPeerTimeoutMs;
  EXPECT_EQ(runProcess({"sleep", "0.2"}, options), 0);
}

TEST(Process, CancelFlagFromAnotherThreadStopsTheChild) {
  std::atomic<int> cancel{0};
  ProcessOptions options;
  options.cancel = &cancel;
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    cancel = 1;
  });
  auto start = std::chrono::steady_clock::now();
  int result = runProcess({"sleep", "600"}, options);
  canceller.join();
  EXPECT_EQ(result, kProcessCancelled);
  // A hang check only: the result says the child was stopped.
  EXPECT_LT(std::chrono::steady_clock::now() - start, test::kHangBound);
}

// True while the process runs: it exists and is not a zombie waiting for a
// parent that does not reap it.
bool processRuns(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// A run killed while its child program works: the child ends with it
// instead of running on (and writing on) for a dead run. Both ways a run
// starts children are covered: from its main thread and from a worker.
TEST(Process, ChildEndsWithTheProcessThatStartedIt) {
  for (const bool fromWorker : {false, true}) {
    ScratchFolder dir;
    const std::string pidFile = dir.path() + "/child.pid";
    const pid_t run = ::fork();
    ASSERT_GE(run, 0);
    if (run == 0) {
      auto start = [&] {
        runProcess({"/bin/sh", "-c", "echo $$ > \"$0.part\" && mv \"$0.part\" \"$0\" && exec sleep 600", pidFile});
      };
      if (fromWorker) {
        std::thread worker(start);
        worker.join();
      } else {
        start();
      }
      ::_exit(0);
    }
    pid_t child = 0;
    const auto deadline = std::chrono::steady_clock::now() + test::kHangBound;
    while (child == 0 && std::chrono::steady_clock::now() < deadline) {
      std::ifstream in(pidFile);
      if (!(in >> child)) {
        child = 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    ::kill(run, SIGKILL);
    int status = 0;
    ::waitpid(run, &status, 0);
    ASSERT_GT(child, 0) << "the child program never started";
    // A hang check only: the child goes as soon as the kernel tells it.
    while (processRuns(child) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_FALSE(processRuns(child)) << (fromWorker ? "started from a worker" : "started from the main thread");
    if (processRuns(child)) ::kill(child, SIGKILL);
  }
}

TEST(Process, EnvironmentEntriesReplaceOrAddToTheInheritedOnes) {
  test::EnvironmentGuard guard;
  guard.set("ORLIX_PROCESS_KEPT", "kept");
  guard.set("ORLIX_PROCESS_REPLACED", "old");
  guard.set("ORLIX_PROCESS_ADDED", std::nullopt);
  std::string out;
  ProcessOptions options;
  options.capture = OutputCapture::kStdout;
  options.environment = {"ORLIX_PROCESS_REPLACED=new", "ORLIX_PROCESS_ADDED=a=b c;$(x)", "TZ=Europe/Berlin"};
  ASSERT_EQ(runProcess({"env"}, options, &out), 0);

  std::map<std::string, std::vector<std::string>> seen;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    const size_t equals = line.find('=');
    if (equals != std::string::npos) seen[line.substr(0, equals)].push_back(line.substr(equals + 1));
  }
  const std::map<std::string, std::vector<std::string>> expected = {
      {"ORLIX_PROCESS_KEPT", {"kept"}},
      {"ORLIX_PROCESS_REPLACED", {"new"}},
      {"ORLIX_PROCESS_ADDED", {"a=b c;$(x)"}},
      {"TZ", {"Europe/Berlin"}},
  };
  for (const auto& [name, values] : expected) EXPECT_EQ(seen[name], values) << name;
  EXPECT_EQ(seen["PATH"].size(), 1u) << "the rest is inherited";
  // The caller's own environment stays as it was.
  EXPECT_STREQ(std::getenv("ORLIX_PROCESS_REPLACED"), "old");
  EXPECT_EQ(std::getenv("ORLIX_PROCESS_ADDED"), nullptr);
}

TEST(Process, EnvironmentEntryWithoutANameAndValueStartsNothing) {
  for (const char* entry : {"NO_EQUALS_SIGN", "=value", ""}) {
    ProcessOptions options;
    options.environment = {"GOOD=1", entry};
    EXPECT_EQ(runProcess({"true"}, options), kProcessNotStarted) << entry;
  }
}

TEST(Process, RunsFromSeveralThreadsAtOnce) {
  // Each capture must see only its own child's output and end of stream.
  constexpr int kThreads = 6;
  std::vector<std::string> outputs(kThreads);
  std::vector<int> results(kThreads, -100);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ProcessOptions options;
      options.capture = OutputCapture::kStdout;
      options.timeoutMs = test::kPeerTimeoutMs;
      results[t] = runProcess({"printf", "thread %s", std::to_string(t)}, options, &outputs[t]);
    });
  }
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(results[t], 0);
    EXPECT_EQ(outputs[t], "thread " + std::to_string(t));
  }
}

TEST(Process, OutputGoesToTheNamedFileReplacingItsContent) {
  test::ScratchFolder folder;
  const std::string file = folder.file("out.txt");
  ASSERT_TRUE(test::writeFile(file, "an older and longer content"));
  ProcessOptions options;
  options.outputPath = file;
  EXPECT_EQ(runProcess({"printf", "%s", "a;b > c"}, options), 0);
  EXPECT_EQ(test::readFile(file), "a;b > c");
  options.outputPath = folder.file("missing/out.txt");
  EXPECT_EQ(runProcess({"true"}, options), kProcessNotStarted);
  // A link planted in the output's place is not written through.
  const std::string outside = folder.file("outside.txt");
  ASSERT_TRUE(test::writeFile(outside, "kept"));
  const std::string planted = folder.file("planted.txt");
  ASSERT_EQ(::symlink(outside.c_str(), planted.c_str()), 0);
  options.outputPath = planted;
  EXPECT_EQ(runProcess({"printf", "x"}, options), kProcessNotStarted);
  EXPECT_EQ(test::readFile(outside), "kept");
}

}  // namespace
}  // namespace orlix

// Helpers of the engine tests: table records counted, small file-name
// tables, error-stream captures and the programs under test run in a folder
// of their own, over the shared test support. Not thread-safe.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/byte_coding.h"
#include "support/test_support.h"
#include "tables/file_name_table.h"
#include "tables/table_header.h"

extern char** environ;

namespace orlix::test {

namespace fs = std::filesystem;

// The whole records after the header of a binary table file.
inline int64_t recordsInFile(const std::string& path, int recordSize) {
  std::error_code error;
  const auto size = static_cast<int64_t>(fs::file_size(path, error));
  if (error || size < TableHeader::kRecordSize) return -1;
  return (size - TableHeader::kRecordSize) / recordSize;
}

// A file-name table of the paths, each with its index as id.
inline FileNameTable fileNameTableOf(const std::vector<std::string>& paths) {
  FileNameTable table(static_cast<int>(paths.size()));
  for (size_t i = 0; i < paths.size(); ++i) {
    table.tupleAt(static_cast<int>(i))->id = static_cast<int>(i);
    table.tupleAt(static_cast<int>(i))->setPath(paths[i].c_str());
  }
  return table;
}

// The ".jpg" files directly in folder.
inline int jpegCount(const std::string& folder) {
  int n = 0;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    if (entry.path().extension() == ".jpg") ++n;
  }
  return n;
}

// Captures what the code under test writes on std::cerr while it lives.
class ErrorCapture {
 public:
  ErrorCapture() : old_(std::cerr.rdbuf(text_.rdbuf())) {}
  ~ErrorCapture() { std::cerr.rdbuf(old_); }
  ErrorCapture(const ErrorCapture&) = delete;
  ErrorCapture& operator=(const ErrorCapture&) = delete;
  std::string text() const { return text_.str(); }

 private:
  std::ostringstream text_;
  std::streambuf* old_;
};

// A 64 x 48 video of lavfi sources shown one after another, each for
// `seconds`, at `rate` frames per second (a rational text such as
// "30000/1001"), made by ffmpeg from the search path; true when it was made.
inline bool makeVideo(const std::string& path, const std::vector<std::string>& sources, double seconds,
                      const std::string& rate = "10") {
  std::vector<std::string> args = {"ffmpeg", "-v", "error", "-y"};
  std::string graph;
  for (size_t i = 0; i < sources.size(); ++i) {
    std::ostringstream input;
    input << sources[i] << (sources[i].find('=') == std::string::npos ? "=" : ":") << "s=64x48:r=" << rate
          << ":d=" << seconds;
    args.insert(args.end(), {"-f", "lavfi", "-i", input.str()});
    graph += "[" + std::to_string(i) + ":v]";
  }
  graph += "concat=n=" + std::to_string(sources.size()) + ":v=1:a=0";
  args.insert(args.end(), {"-filter_complex", graph, "-c:v", "mpeg4", "-q:v", "2", "-r", rate, "file:" + path});
  ProcessOptions options;
  options.timeoutMs = test::kPeerTimeoutMs;
  return runProcess(args, options) == 0;
}

struct ProgramRun {
  int exitCode = -1;  // -1 also for a program killed at the time-out
  std::string out;
  std::string err;
  long peakMemoryKb = 0;  // the program's largest resident set
};

// Runs program with args (argv[0] first) in folder cwd (empty: the test's
// own), capturing both output streams through files in scratch; a program
// still running after timeoutMs is killed.
inline ProgramRun runProgram(const std::vector<std::string>& args, const std::string& scratch,
                             const std::string& cwd = "", int timeoutMs = kPeerTimeoutMs) {
  ProgramRun run;
  const std::string outPath = scratch + "/stdout.txt";
  const std::string errPath = scratch + "/stderr.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  std::vector<char*> argv;
  std::vector<std::string> copies(args);
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return run;
  int status = 0;
  struct rusage usage {};
  constexpr int kPollMs = 20;
  bool ended = false;
  for (int waited = 0; !ended && waited < timeoutMs; waited += kPollMs) {
    ended = wait4(pid, &status, WNOHANG, &usage) == pid;
    if (!ended) usleep(kPollMs * 1000);
  }
  if (!ended) {
    kill(pid, SIGKILL);
    wait4(pid, &status, 0, &usage);
    status = -1;
  }
  run.exitCode = ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.peakMemoryKb = usage.ru_maxrss;
  run.out = readFile(outPath);
  run.err = readFile(errPath);
  return run;
}

}  // namespace orlix::test

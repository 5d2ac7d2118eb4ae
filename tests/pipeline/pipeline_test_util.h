// Helpers of the engine tests: table headers read back and the programs
// under test run in a folder of their own, over the shared test support.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/byte_coding.h"
#include "support/test_support.h"
#include "tables/table_header.h"

extern char** environ;

namespace orlix::test {

namespace fs = std::filesystem;

// The tuple count of a binary table file's header, or -1.
inline int headerCount(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return -1;
  TableHeader header;
  const int ok = TableHeader::readBinary(file, header);
  std::fclose(file);
  return ok != 0 ? header.length : -1;
}

// The whole records after the header of a binary table file.
inline int64_t recordsInFile(const std::string& path, int recordSize) {
  std::error_code error;
  const auto size = static_cast<int64_t>(fs::file_size(path, error));
  if (error || size < TableHeader::kRecordSize) return -1;
  return (size - TableHeader::kRecordSize) / recordSize;
}

struct ProgramRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs program with args (argv[0] first) in folder cwd (empty: the test's
// own), capturing both output streams through files in scratch.
inline ProgramRun runProgram(const std::vector<std::string>& args, const std::string& scratch,
                             const std::string& cwd = "") {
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
  waitpid(pid, &status, 0);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = readFile(outPath);
  run.err = readFile(errPath);
  return run;
}

}  // namespace orlix::test

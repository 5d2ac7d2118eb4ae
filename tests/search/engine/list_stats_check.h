// Runs tests/search/engine/list_stats_check.py (Debian python3 with NumPy and
// SciPy) on a list of cases and returns its answers, one vector per case.
// Test helper; not thread-safe.
#pragma once

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "search/front/scratch_folder.h"

extern char** environ;

namespace orlix::testing {

// Each case is a command word and its values ("rank", {3, 1, 2}).
struct StatsCase {
  std::string command;
  std::vector<double> values;
};

inline std::vector<std::vector<double>> runListStatsCheck(const std::vector<StatsCase>& cases) {
  const std::string python = "/usr/bin/python3";
  const std::string script = std::string(ORLIX_SOURCE_DIR) + "/tests/search/engine/list_stats_check.py";
  EXPECT_EQ(::access(python.c_str(), X_OK), 0) << "python3 is needed (Debian python3-numpy, python3-scipy)";
  ScratchFolder folder;
  const std::string input = folder.file("cases.txt"), output = folder.file("answers.txt");
  std::ostringstream text;
  for (const StatsCase& c : cases) {
    text << c.command;
    for (double v : c.values) {
      char buffer[40];
      std::snprintf(buffer, sizeof buffer, " %.9g", v);
      text << buffer;
    }
    text << "\n";
  }
  writeWholeFile(input, text.str());

  std::vector<std::string> args = {python, script, input, output};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int status = -1;
  if (::posix_spawn(&pid, python.c_str(), nullptr, nullptr, argv.data(), environ) == 0) ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "list_stats_check.py failed";

  std::vector<std::vector<double>> answers;
  std::ifstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::vector<double> answer;
    std::string word;
    while (fields >> word) answer.push_back(std::strtod(word.c_str(), nullptr));
    answers.push_back(answer);
  }
  return answers;
}

}  // namespace orlix::testing

// Runs tests/search/engine/list_stats_check.py (Debian python3 with NumPy and
// SciPy) on a list of cases and returns its answers, one vector per case.
// Test helper; not thread-safe.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace orlix::test {

// Each case is a command word and its values ("rank", {3, 1, 2}).
struct StatsCase {
  std::string command;
  std::vector<double> values;
};

inline std::vector<std::vector<double>> runListStatsCheck(const std::vector<StatsCase>& cases) {
  const std::string script = std::string(ORLIX_SOURCE_DIR) + "/tests/search/engine/list_stats_check.py";
  EXPECT_EQ(::access(kPython, X_OK), 0) << "python3 is needed (Debian python3-numpy, python3-scipy)";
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
  writeFile(input, text.str());

  std::string log;
  EXPECT_EQ(runPeer({kPython, script, input, output}, &log, {}, OutputCapture::kStdoutAndStderr), 0)
      << "list_stats_check.py failed\n" << log;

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

}  // namespace orlix::test

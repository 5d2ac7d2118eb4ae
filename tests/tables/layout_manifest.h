// The manifest tests/tables/layout_check.py reads (JSON written by hand: the
// files, their table names and their records) and the run of that
// independent checker (Python's struct module, no shared code) on it.
// Not thread-safe.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace orlix::testing_tables {

// A JSON string of the text: quotes and backslashes escaped.
inline std::string jsonText(const std::string& s) {
  std::string q = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') q += '\\';
    q += c;
  }
  return q + "\"";
}

// The manifest entry of a table file; each record is its fields already in
// JSON, separated by ", ".
inline std::string tableEntry(const std::string& path, const char* name, int secondCount,
                              const std::vector<std::string>& records) {
  std::string e = "{\"path\": " + jsonText(path) + ", \"kind\": \"table\", \"name\": " + jsonText(name) +
                  ", \"secondCount\": " + std::to_string(secondCount) + ", \"records\": [";
  for (size_t i = 0; i < records.size(); ++i) e += (i ? ", [" : "[") + records[i] + "]";
  return e + "]}";
}

// The manifest's text: the entries as one JSON list.
inline std::string manifestOf(const std::vector<std::string>& entries) {
  std::string text = "[\n";
  for (size_t i = 0; i < entries.size(); ++i) text += (i ? ",\n" : "") + entries[i];
  return text + "\n]\n";
}

// Runs the checker on the manifest file; its exit status (0 when every file
// matches, 1 when it found problems), its report in *out.
inline int runLayoutCheck(const std::string& manifestPath, std::string* out) {
  const std::string script = std::string(ORLIX_SOURCE_DIR) + "/tests/tables/layout_check.py";
  return test::runPeer({test::kPython, script, manifestPath}, out);
}

// The checker finds every one of the manifest's files as it says.
inline void expectLayoutsMatch(const std::string& manifestPath, size_t files) {
  std::string out;
  EXPECT_EQ(runLayoutCheck(manifestPath, &out), 0) << out;
  EXPECT_NE(out.find(std::to_string(files) + " files checked, 0 problems"), std::string::npos) << out;
}

}  // namespace orlix::testing_tables

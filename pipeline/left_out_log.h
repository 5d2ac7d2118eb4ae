// The lines of a run's log that name what one limit left out: a
// "Skipping <path>: <why>" line for each of the first entries, then one line
// with the count of the rest, as a tree may hold thousands. Not thread-safe.
#pragma once

#include <ostream>
#include <string>

namespace orlix {

// A path as the log shows it: control characters written as \xHH.
std::string printablePath(const std::string& path);

class LeftOutLog {
 public:
  // Entries named each in a line of their own.
  static constexpr int kNamed = 50;

  // log may be null (nothing is written); why follows the path ("below the
  // depth limit of 12 folders"); one and many name the entries in the last
  // line ("folder", "folders").
  LeftOutLog(std::ostream* log, std::string why, const char* one, const char* many);

  // Counts the entry and names it while fewer than kNamed were.
  void name(const std::string& path);
  // "Skipping <n> more <folders> <why>" for those not named, if any.
  void finish() const;
  int count() const { return count_; }

 private:
  std::ostream* log_;
  std::string why_;
  const char* one_;
  const char* many_;
  int count_ = 0;
};

}  // namespace orlix

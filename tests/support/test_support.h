// Support shared by the test programs: a scratch folder removed with all it
// holds, whole-file reads and writes, environment and working-folder changes
// undone at the end of a test, and peer programs run by argument vector.
// Not thread-safe: the environment and the working folder are the process's.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "platform/process.h"

namespace orlix::test {

// A fresh folder (mkdtemp) in the system's temporary folder, or in `base`,
// removed with everything in it when the object goes. path() is empty when
// the folder could not be made.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& base = std::string()) {
    std::error_code error;
    std::string parent = base.empty() ? std::filesystem::temp_directory_path(error).string() : base;
    if (error || parent.empty()) return;
    std::string pattern = parent + "/orlix-test-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScratchFolder() {
    if (path_.empty()) return;
    std::error_code error;
    std::filesystem::remove_all(path_, error);
    if (error) {
      // A test took rights away from a folder; give them back and try again.
      allowOwner(path_);
      std::filesystem::remove_all(path_, error);
    }
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& path() const { return path_; }
  // A path inside the folder; `name` may hold folders ("a/b.txt").
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  std::string operator/(const std::string& name) const { return file(name); }

 private:
  static void allowOwner(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, error);
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
      std::error_code ignored;
      if (entry->symlink_status(ignored).type() == fs::file_type::directory) allowOwner(entry->path());
    }
  }

  std::string path_;
};

// The whole file as bytes; "" when it cannot be read.
inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Everything the stream holds, read from its start; the stream stays open.
inline std::string streamBytes(std::FILE* file) {
  std::rewind(file);
  std::string bytes;
  char block[4096];
  size_t n = 0;
  while ((n = std::fread(block, 1, sizeof block, file)) > 0) bytes.append(block, n);
  return bytes;
}

// Creates or replaces the file with exactly these bytes, making its folders.
inline bool writeFile(const std::string& path, const std::string& bytes) {
  std::error_code error;
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent, error);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out.flush());
}

// The permission bits of a file (07777), or -1 when it does not exist.
inline int fileMode(const std::string& path) {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) return -1;
  return static_cast<int>(status.st_mode & 07777);
}

// Sets (or, with nullopt, unsets) environment variables of the test process
// and restores them all when the object goes.
class EnvironmentGuard {
 public:
  EnvironmentGuard() = default;
  EnvironmentGuard(const EnvironmentGuard&) = delete;
  EnvironmentGuard& operator=(const EnvironmentGuard&) = delete;
  ~EnvironmentGuard() {
    for (const auto& [name, value] : saved_) apply(name, value);
  }

  void set(const std::string& name, const std::optional<std::string>& value) {
    if (saved_.count(name) == 0) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
    }
    apply(name, value);
  }

 private:
  static void apply(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }

  std::map<std::string, std::optional<std::string>> saved_;
};

// Makes `path` the working folder until the object goes.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::string& path) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(path);
  }
  ~WorkingDirectory() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
  }
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;

 private:
  std::filesystem::path previous_;
};

// The Python of the system (Debian's, with python3-numpy, -scipy, -nltk ...).
inline constexpr char kPython[] = "/usr/bin/python3";

// How a test states a deadline. A test checks what the program promises
// however slow the machine is, never how fast the machine is. Where the
// program has a deadline of its own (a session waited for, a child program's
// time-out), the test accepts the program's own answer at that deadline (a
// busy page, a refusal) and checks that it changed nothing; it then asks
// again, or checks that enough of the work still took effect to show what
// it is about. A test's own wait (a poll for a file, a child's end, a read
// from a server) is only a bound on hanging: kHangBound or kPeerTimeoutMs,
// never a figure a loaded 2-core machine under the sanitizers can miss, and
// never a sleep that orders two events (wait for what the first one left).
// Speed is measured by the benchmarks, not by tests.

// Longest a peer program, or one of the system's own programs run by a test,
// may run before it is killed: a hang check, sized for a loaded 2-core
// machine under the sanitizers, where a test's child may queue behind
// hundreds of others.
inline constexpr int kPeerTimeoutMs = 300000;

// Longest a test waits for something the code under test does (a thread, a
// child, a file it writes) before it fails as hung.
inline constexpr std::chrono::seconds kHangBound{300};

// Runs a peer program, one that does the same job as the code under test
// (md5sum, date, python3 with a check script ...), from an argument vector
// and never through a shell; args[0] is looked up in PATH when it holds no
// '/'. `environment` holds "NAME=value" entries that replace or add to the
// test's own variables. `output` (when not null) receives the standard
// output, and with kStdoutAndStderr the standard error too. Returns the exit
// status (0 to 255) or one of the kProcess... results below 0.
inline int runPeer(const std::vector<std::string>& args, std::string* output = nullptr,
                   const std::vector<std::string>& environment = {},
                   OutputCapture capture = OutputCapture::kStdout) {
  ProcessOptions options;
  options.capture = output != nullptr ? capture : OutputCapture::kNone;
  options.timeoutMs = kPeerTimeoutMs;
  options.environment = environment;
  return runProcess(args, options, output);
}

}  // namespace orlix::test

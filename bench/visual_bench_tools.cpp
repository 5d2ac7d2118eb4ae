// Helpers of bench/search_visual_bench.sh, built by it against the release
// build's libraries:
//   visual_bench_tools features DB_DIR COUNT DIMENSION
//       writes a global colour histogram feature table of COUNT items
//       (random histograms summing to 1) and the feature list naming it;
//   visual_bench_tools floor FEATURE_FILE RUNS
//       the floor of a search by example: one sequential read of the
//       feature file (from the page cache after a first read), taking each
//       record's first value as its distance, and the sort of the (id,
//       distance) pairs; prints the best time of RUNS in milliseconds;
//   visual_bench_tools run CGI_DIR RUNS QUERY
//       runs ./Skelda06.exe in CGI_DIR as a web server does for a GET
//       request with QUERY, RUNS times one after the other, emptying the
//       lists, history and session folders between runs (not timed); prints
//       the mean and the best time in milliseconds.
// Single-threaded.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/byte_coding.h"
#include "tables/flex_vector_table.h"
#include "tables/table_header.h"

extern char** environ;

namespace orlix {
namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

int writeFeatures(const std::string& dbDir, int count, int dimension) {
  const std::string path = dbDir + "/color_histogram_global.bdb";
  // The header through the table library, the records streamed.
  FlexVectorTable head(0, 0, dimension);
  head.header.length = count;
  if (head.saveHeaderBinary(path.c_str(), "wb") == 0) return 1;
  std::FILE* file = std::fopen(path.c_str(), "ab");
  if (file == nullptr) return 1;
  std::mt19937 random(7);
  std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
  std::vector<float> values(static_cast<size_t>(dimension));
  std::vector<unsigned char> record(8 + 4 * static_cast<size_t>(dimension));
  for (int id = 0; id < count; ++id) {
    float sum = 0.0f;
    for (float& v : values) {
      // Most bins of a real histogram are empty.
      v = uniform(random) < 0.8f ? 0.0f : uniform(random);
      sum += v;
    }
    encodeInt32(record.data(), id);
    encodeInt32(record.data() + 4, dimension);
    for (int i = 0; i < dimension; ++i) encodeFloat(record.data() + 8 + 4 * i, sum > 0 ? values[i] / sum : 0.0f);
    if (std::fwrite(record.data(), 1, record.size(), file) != record.size()) return 1;
  }
  if (std::fclose(file) != 0) return 1;
  std::ofstream list(dbDir + "/featurelist.txt");
  list << "# Lists the features\n#ID\tBUTTON\tVECTORFILE\t\tTYPE\tDESCRIPTION#\t\tICONS\n"
       << "0 1 color_histogram_global.bdb color_histogram_global color histogram global# i5.gif\n";
  return list ? 0 : 1;
}

// One read of the file in 1 MiB pieces through one buffer, and the sort of
// its (id, first value) pairs; milliseconds, or -1.
double floorOnce(const std::string& path) {
  const auto start = Clock::now();
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return -1;
  unsigned char head[TableHeader::kRecordSize + 8];
  if (::read(fd, head, sizeof head) != static_cast<ssize_t>(sizeof head)) {
    ::close(fd);
    return -1;
  }
  const int count = decodeInt32(head + 48);
  const size_t recordSize = 8 + 4 * static_cast<size_t>(decodeInt32(head + TableHeader::kRecordSize + 4));
  ::lseek(fd, TableHeader::kRecordSize, SEEK_SET);
  std::vector<std::pair<float, int>> pairs;
  pairs.reserve(static_cast<size_t>(std::max(count, 0)));
  std::vector<unsigned char> buffer((1 << 20) + recordSize);
  size_t held = 0;
  for (ssize_t got; (got = ::read(fd, buffer.data() + held, buffer.size() - held)) > 0;) {
    held += static_cast<size_t>(got);
    size_t at = 0;
    for (; at + recordSize <= held; at += recordSize) {
      pairs.emplace_back(decodeFloat(buffer.data() + at + 8), decodeInt32(buffer.data() + at));
    }
    std::memmove(buffer.data(), buffer.data() + at, held - at);
    held -= at;
  }
  ::close(fd);
  std::sort(pairs.begin(), pairs.end());
  const double ms = millisecondsSince(start);
  return pairs.empty() ? -1 : ms;
}

int floorTime(const std::string& path, int runs) {
  floorOnce(path);  // into the page cache
  double best = 1e300;
  for (int i = 0; i < runs; ++i) best = std::min(best, floorOnce(path));
  if (best < 0) return 1;
  std::printf("%.2f\n", best);
  return 0;
}

void emptyFolder(const std::filesystem::path& folder) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) std::filesystem::remove(entry.path(), ec);
}

int runProgram(const std::string& cgiDir, int runs, const std::string& query) {
  std::vector<std::string> env = {"REQUEST_METHOD=GET", "SERVER_PROTOCOL=HTTP/1.1", "REMOTE_ADDR=127.0.0.1",
                                  "QUERY_STRING=" + query, "PATH=/usr/bin:/bin"};
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = cgiDir + "/Skelda06.exe";
  char* argv[] = {program.data(), nullptr};
  double total = 0, best = 1e300;
  for (int i = 0; i < runs; ++i) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, cgiDir.c_str());
    const auto start = Clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return 1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    const double ms = millisecondsSince(start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
    total += ms;
    best = std::min(best, ms);
    for (const char* folder : {"lists", "history", "../sessions"}) emptyFolder(std::filesystem::path(cgiDir) / folder);
  }
  std::printf("%.2f %.2f\n", total / runs, best);
  return 0;
}

}  // namespace
}  // namespace orlix

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "features" && argc == 5) return orlix::writeFeatures(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  if (mode == "floor" && argc == 4) return orlix::floorTime(argv[2], std::atoi(argv[3]));
  if (mode == "run" && argc == 5) return orlix::runProgram(argv[2], std::atoi(argv[3]), argv[4]);
  std::fprintf(stderr, "usage: visual_bench_tools features DB_DIR COUNT DIMENSION | floor FILE RUNS | "
                       "run CGI_DIR RUNS QUERY\n");
  return 2;
}

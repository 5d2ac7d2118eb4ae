// The facet score matrix of 100 x 100 labels over a catalog of 1,000,000
// items (synthetic label lists: every item one of 100 primary labels, each
// of 100 secondary labels on about 2% of the items), against one read of
// all 200 label files. The binarised methods score a column from one pass
// over its list, so the matrix should cost about that read (ratio_to_read,
// goal 2 or less).
//
// The read is the floor the scorer itself stands on: every label file read
// whole from the page cache with the same calls (open, status, one read
// into one buffer kept across files, close), nothing decoded. A second
// floor also adds up each record's id once (read_touch_ms,
// ratio_to_read_touch): the bytes looked at, which any use of them costs.
// Each round times the reads and the matrix one after the other, in
// alternating order, so that all see the same machine load; the figures
// are medians over the rounds: wall-clock ms, processor ms (user + system)
// and page faults.
// The Cold benchmarks run each round's read and matrix in a child process
// of their own, as a CGI request starts: there every page the request
// touches is a page fault. The walk over the whole master table per row
// and column is timed on a tenth of the columns for comparison. The
// catalog is written once into a temporary folder.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/byte_coding.h"
#include "platform/whole_file_reader.h"
#include "search/engine/facet_scorer.h"
#include "tables/dist_table.h"
#include "tables/file_utils.h"
#include "tables/label_table.h"
#include "tables/table_header.h"

namespace orlix {
namespace {

constexpr int kItems = 1000000;
constexpr int kLabels = 100;
constexpr double kSecondaryDensity = 0.02;
constexpr int kRounds = 15;
constexpr int kColdRounds = 9;

std::string labelName(const char* facet, int i) {
  char name[64];
  std::snprintf(name, sizeof name, "%s@label%03d", facet, i);
  return name;
}

struct Catalog {
  Catalog() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orlix_facets_bench_XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    dir = pattern + "/";
    std::mt19937 random(20);
    std::uniform_real_distribution<float> score(0.0f, 1.0f);
    std::vector<std::vector<int>> members(kLabels);
    for (int id = 0; id < kItems; ++id) members[random() % kLabels].push_back(id);
    write("Genre", members, random, score);
    for (auto& m : members) m.clear();
    // Each item carries a secondary label with the same chance: the gaps
    // between carriers are geometric.
    std::geometric_distribution<int> gap(kSecondaryDensity);
    for (int k = 0; k < kLabels; ++k) {
      for (int id = gap(random); id < kItems; id += 1 + gap(random)) members[static_cast<size_t>(k)].push_back(id);
    }
    write("Concepts", members, random, score);
  }
  ~Catalog() { removeDirectoryTree(dir.c_str()); }

  void write(const char* facet, const std::vector<std::vector<int>>& members, std::mt19937& random,
             std::uniform_real_distribution<float>& score) {
    LabelTable summary(kLabels);
    for (int i = 0; i < kLabels; ++i) {
      const std::string label = labelName(facet, i);
      summary.setEntry(i, i, label.c_str(), static_cast<float>(members[static_cast<size_t>(i)].size()));
      const std::vector<int>& ids = members[static_cast<size_t>(i)];
      DistTable list(static_cast<int>(ids.size()));
      for (size_t k = 0; k < ids.size(); ++k) list.setEntry(static_cast<int>(k), ids[k], score(random));
      const std::string path = labelListFile(dir, label);
      makeDirectories(directoryOf(path.c_str()).c_str());
      if (list.saveBinary(path.c_str(), "wb", 0) <= 0) std::abort();
      files.push_back(path);
      entries += static_cast<int64_t>(ids.size());
    }
    if (summary.saveText((dir + facet + "_summ.tdb").c_str()) != 1) std::abort();
  }

  std::string dir;
  std::vector<std::string> files;
  int64_t entries = 0;
};

Catalog& catalog() {
  static Catalog instance;
  return instance;
}

struct Sample {
  double wallMs = 0, cpuMs = 0, faults = 0;
  bool ok = true;
};

double processorMs(const rusage& u) {
  return 1000.0 * (static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
                   1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec));
}

Sample measure(const std::function<bool()>& work) {
  rusage before{}, after{};
  ::getrusage(RUSAGE_SELF, &before);
  const auto start = std::chrono::steady_clock::now();
  Sample s;
  s.ok = work();
  s.wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  ::getrusage(RUSAGE_SELF, &after);
  s.cpuMs = processorMs(after) - processorMs(before);
  s.faults = static_cast<double>((after.ru_minflt + after.ru_majflt) - (before.ru_minflt + before.ru_majflt));
  return s;
}

// The work once in a child process, measured there.
Sample measureInChild(const std::function<bool()>& work) {
  int pipe[2];
  if (::pipe(pipe) != 0) return Sample{0, 0, 0, false};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe[0]);
    const Sample s = measure(work);
    const ssize_t written = ::write(pipe[1], &s, sizeof s);
    ::_exit(written == static_cast<ssize_t>(sizeof s) ? 0 : 1);
  }
  ::close(pipe[1]);
  Sample s{0, 0, 0, false};
  if (child > 0 && ::read(pipe[0], &s, sizeof s) != static_cast<ssize_t>(sizeof s)) s.ok = false;
  ::close(pipe[0]);
  int status = 0;
  if (child > 0) ::waitpid(child, &status, 0);
  return s;
}

// One read of every label file, primary and secondary; with touch, each
// record's id is also added up once (the bytes looked at, no more).
bool readAll(const Catalog& c, bool touch) {
  WholeFileReader reader;
  size_t bytes = 0;
  int64_t sum = 0;
  for (const std::string& f : c.files) {
    if (!reader.read(f.c_str())) return false;
    bytes += reader.size();
    for (size_t at = TableHeader::kRecordSize; touch && at + DistTuple::kRecordSize <= reader.size();
         at += DistTuple::kRecordSize) {
      sum += decodeInt32(reader.data() + at);
    }
  }
  benchmark::DoNotOptimize(bytes);
  benchmark::DoNotOptimize(sum);
  return bytes > 0;
}

bool computeMatrix(const Catalog& c, const char* method, bool counting, int columns) {
  const std::string primary = c.dir + "Genre_summ.tdb", secondary = c.dir + "Concepts_summ.tdb";
  FacetScorer scorer(method, 0.0f, 0.01f);
  scorer.setCountingPass(counting);
  scorer.setOutputDirectory((c.dir + "joins").c_str());
  if (scorer.loadInputs(c.dir.c_str(), primary.c_str(), c.dir.c_str(), secondary.c_str(), kItems) != kLabels) {
    return false;
  }
  if (columns < kLabels) {
    scorer.secondaryFiles.resize(columns, 1);
    scorer.secondaryHistogram.resize(columns, 1);
    scorer.scoreMatrix = FlexVectorTable(scorer.primaryHistogram.length(), 1, columns);
  }
  return scorer.computeScoreMatrix() == kLabels;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t h = v.size() / 2;
  return v.size() % 2 == 1 ? v[h] : (v[h - 1] + v[h]) / 2;
}

// Rounds of a read and a matrix, alternately first; medians as counters,
// the matrix's wall-clock time as the benchmark's time.
void rounds(benchmark::State& state, const char* method, bool counting, int columns, bool cold) {
  Catalog& c = catalog();
  std::vector<double> readMs, readCpu, readFaults, touchMs, matrixMs, matrixCpu, matrixFaults, ratios;
  const auto read = [&c] { return readAll(c, false); };
  const auto touch = [&c] { return readAll(c, true); };
  const auto matrix = [&c, method, counting, columns] { return computeMatrix(c, method, counting, columns); };
  const auto run = [cold](const std::function<bool()>& work) { return cold ? measureInChild(work) : measure(work); };
  int round = 0;
  for (auto _ : state) {
    Sample r, t, m;
    if (round++ % 2 == 0) {
      r = run(read);
      t = run(touch);
      m = run(matrix);
    } else {
      m = run(matrix);
      t = run(touch);
      r = run(read);
    }
    if (!r.ok || !t.ok || !m.ok) {
      state.SkipWithError("label files not read or matrix not computed");
      return;
    }
    state.SetIterationTime(m.wallMs / 1000.0);
    readMs.push_back(r.wallMs);
    readCpu.push_back(r.cpuMs);
    readFaults.push_back(r.faults);
    touchMs.push_back(t.wallMs);
    matrixMs.push_back(m.wallMs);
    matrixCpu.push_back(m.cpuMs);
    matrixFaults.push_back(m.faults);
    ratios.push_back(m.wallMs / r.wallMs);
  }
  state.counters["read_ms"] = median(readMs);
  state.counters["matrix_ms"] = median(matrixMs);
  state.counters["ratio_to_read"] = median(matrixMs) / median(readMs);
  state.counters["ratio_median"] = median(ratios);
  state.counters["read_touch_ms"] = median(touchMs);
  state.counters["ratio_to_read_touch"] = median(matrixMs) / median(touchMs);
  state.counters["read_cpu_ms"] = median(readCpu);
  state.counters["matrix_cpu_ms"] = median(matrixCpu);
  state.counters["cpu_ratio"] = median(matrixCpu) / std::max(median(readCpu), 1e-3);
  state.counters["read_faults"] = median(readFaults);
  state.counters["matrix_faults"] = median(matrixFaults);
  state.counters["columns"] = columns;
  state.counters["entries"] = static_cast<double>(c.entries);
}

void BM_ScoreMatrixG(benchmark::State& state) { rounds(state, "G", true, kLabels, false); }
BENCHMARK(BM_ScoreMatrixG)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kRounds);

void BM_ScoreMatrixMean(benchmark::State& state) { rounds(state, "MEAN", true, kLabels, false); }
BENCHMARK(BM_ScoreMatrixMean)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kRounds);

void BM_ColdScoreMatrixG(benchmark::State& state) { rounds(state, "G", true, kLabels, true); }
BENCHMARK(BM_ColdScoreMatrixG)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kColdRounds);

void BM_ColdScoreMatrixMean(benchmark::State& state) { rounds(state, "MEAN", true, kLabels, true); }
BENCHMARK(BM_ColdScoreMatrixMean)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kColdRounds);

// The walk over the master table, ten columns only (it grows with rows x
// columns x items).
void BM_ScoreMatrixWalkTenColumns(benchmark::State& state) { rounds(state, "G", false, 10, false); }
BENCHMARK(BM_ScoreMatrixWalkTenColumns)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace orlix

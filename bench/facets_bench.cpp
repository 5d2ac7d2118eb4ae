// The facet score matrix of 100 x 100 labels over a catalog of 1,000,000
// items (synthetic label lists: every item one of 100 primary labels, each
// of 100 secondary labels on about 2% of the items), against one read of
// all 200 label files, read in the same iteration. The binarised methods
// score a column from one pass over its list, so the matrix should cost
// about that read (ratio_to_read, goal 2 or less); the walk over the whole master table per row and column
// is timed on a tenth of the columns for comparison. The catalog is written
// once into a temporary folder.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "search/engine/facet_scorer.h"
#include "tables/dist_table.h"
#include "tables/file_utils.h"
#include "tables/label_table.h"

namespace orlix {
namespace {

constexpr int kItems = 1000000;
constexpr int kLabels = 100;
constexpr double kSecondaryDensity = 0.02;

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
    std::bernoulli_distribution carries(kSecondaryDensity);
    for (int k = 0; k < kLabels; ++k) {
      for (int id = 0; id < kItems; ++id) {
        if (carries(random)) members[static_cast<size_t>(k)].push_back(id);
      }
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
    }
    if (summary.saveText((dir + facet + "_summ.tdb").c_str()) != 1) std::abort();
  }

  std::string dir;
  std::vector<std::string> files;
};

Catalog& catalog() {
  static Catalog instance;
  return instance;
}

double seconds(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// One read of every label file, primary and secondary; its seconds.
double readAll(const Catalog& c) {
  const auto start = std::chrono::steady_clock::now();
  int64_t entries = 0;
  for (const std::string& f : c.files) entries += DistTable(f.c_str(), 1, 1).length();
  benchmark::DoNotOptimize(entries);
  return seconds(start);
}

void BM_ReadLabelFiles(benchmark::State& state) {
  Catalog& c = catalog();
  for (auto _ : state) readAll(c);
}
BENCHMARK(BM_ReadLabelFiles)->Unit(benchmark::kMillisecond)->Iterations(5);

// Each iteration reads the label files once, untimed, then computes the
// matrix: the ratio compares the two under the same machine load.
void scoreMatrix(benchmark::State& state, const char* method, bool counting, int columns) {
  Catalog& c = catalog();
  const std::string primary = c.dir + "Genre_summ.tdb", secondary = c.dir + "Concepts_summ.tdb";
  double total = 0, loading = 0, reading = 0;
  for (auto _ : state) {
    state.PauseTiming();
    reading += readAll(c);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    FacetScorer scorer(method, 0.0f, 0.01f);
    scorer.setCountingPass(counting);
    scorer.setOutputDirectory((c.dir + "joins").c_str());
    if (scorer.loadInputs(c.dir.c_str(), primary.c_str(), c.dir.c_str(), secondary.c_str(), kItems) != kLabels) {
      state.SkipWithError("inputs not loaded");
      return;
    }
    if (columns < kLabels) {
      scorer.secondaryFiles.resize(columns, 1);
      scorer.secondaryHistogram.resize(columns, 1);
      scorer.scoreMatrix = FlexVectorTable(scorer.primaryHistogram.length(), 1, columns);
    }
    loading += seconds(start);
    if (scorer.computeScoreMatrix() != kLabels) {
      state.SkipWithError("matrix not computed");
      return;
    }
    total += seconds(start);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["read_ms"] = 1000 * reading / n;
  state.counters["inputs_ms"] = 1000 * loading / n;
  state.counters["matrix_ms"] = 1000 * total / n;
  state.counters["ratio_to_read"] = total / reading;
  state.counters["columns"] = columns;
}

void BM_ScoreMatrixG(benchmark::State& state) { scoreMatrix(state, "G", true, kLabels); }
BENCHMARK(BM_ScoreMatrixG)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ScoreMatrixMean(benchmark::State& state) { scoreMatrix(state, "MEAN", true, kLabels); }
BENCHMARK(BM_ScoreMatrixMean)->Unit(benchmark::kMillisecond)->Iterations(5);

// The walk over the master table, ten columns only (it grows with rows x
// columns x items).
void BM_ScoreMatrixWalkTenColumns(benchmark::State& state) { scoreMatrix(state, "G", false, 10); }
BENCHMARK(BM_ScoreMatrixWalkTenColumns)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace orlix

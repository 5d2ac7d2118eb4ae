// Label search over a catalog of 1,000,000 items and 1,000 labels: reading
// and merging the label lists of every label, and of a typical query of ten,
// for growing list lengths; then the same search with the items' ids spread
// over ever larger ranges (the cost must follow the lists' lengths, not the
// largest id). The catalogs are written once into a temporary folder.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <utility>

#include "search/engine/label_search.h"
#include "tables/dist_table.h"
#include "tables/file_utils.h"

namespace orlix {
namespace {

constexpr int kCatalogItems = 1000000;
constexpr int kLabels = 1000;

std::string labelName(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "concepts@label%04d", i);
  return name;
}

// One catalog folder per (list length, id range), removed at exit.
class Catalogs {
 public:
  ~Catalogs() {
    for (const auto& [key, dir] : dirs_) removeDirectoryTree(dir.c_str());
  }

  const std::string& get(int length, int idRange) {
    auto found = dirs_.find({length, idRange});
    if (found != dirs_.end()) return found->second;
    std::string pattern = (std::filesystem::temp_directory_path() / "orlix_label_bench_XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    const std::string dir = pattern + "/";
    std::mt19937 random(static_cast<unsigned>(length) ^ static_cast<unsigned>(idRange));
    std::uniform_int_distribution<int> id(0, idRange - 1);
    std::uniform_real_distribution<float> score(0.0f, 1.0f);
    for (int i = 0; i < kLabels; ++i) {
      DistTable list(length);
      for (int k = 0; k < length; ++k) list.setEntry(k, id(random), score(random));
      const std::string path = dir + labelListPath("", labelName(i));
      makeDirectories(directoryOf(path.c_str()).c_str());
      if (list.saveBinary(path.c_str(), "wb", 0) <= 0) std::abort();
    }
    return dirs_.emplace(std::make_pair(length, idRange), dir).first->second;
  }

 private:
  std::map<std::pair<int, int>, std::string> dirs_;
};

Catalogs& catalogs() {
  static Catalogs instance;
  return instance;
}

LabelTable queryLabels(int count) {
  LabelTable labels(count);
  for (int i = 0; i < count; ++i) labels.setEntry(i, 0, labelName(i * (kLabels / count)).c_str(), 6.0f);
  return labels;
}

void runSearch(benchmark::State& state, int labelCount, int length, int idRange) {
  LabelSearchContext context;
  context.workDir = catalogs().get(length, idRange);
  context.lastItemId = idRange - 1;
  const LabelTable query = queryLabels(labelCount);
  for (auto _ : state) {
    std::string title;
    LabelTable used;
    DistTable result;
    const int read = searchLabels(title, query, context, result, used, -1, 0.01f, 5.0f, false);
    if (read != labelCount) state.SkipWithError("not every list was read");
    benchmark::DoNotOptimize(result.length());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(labelCount) * length);
}

// Every label of the catalog, lists of 100 to 10,000 items.
void BM_LabelSearchAllLabels(benchmark::State& state) {
  runSearch(state, kLabels, static_cast<int>(state.range(0)), kCatalogItems);
}
BENCHMARK(BM_LabelSearchAllLabels)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// A typical query of ten labels.
void BM_LabelSearchTenLabels(benchmark::State& state) {
  runSearch(state, 10, static_cast<int>(state.range(0)), kCatalogItems);
}
BENCHMARK(BM_LabelSearchTenLabels)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Ten lists of 10,000 items with ids spread over ranges from 100,000 to
// INT_MAX: the time stays flat.
void BM_LabelSearchIdRange(benchmark::State& state) { runSearch(state, 10, 10000, static_cast<int>(state.range(0))); }
BENCHMARK(BM_LabelSearchIdRange)->Arg(100000)->Arg(kCatalogItems)->Arg(INT_MAX)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orlix

// Aggregating two result lists over a catalog of 1,000,000 items: the union
// and intersection of combineScoreLists for growing list lengths, the same
// union with ever larger id ranges (the cost must follow the lengths, not
// the largest id), and aggregateResults with the earlier list read from its
// file. Each iteration copies the own list first, since combining changes it.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <climits>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>

#include "search/engine/result_aggregation.h"
#include "tables/dist_table.h"

namespace orlix {
namespace {

constexpr int kCatalogItems = 1000000;

DistTable randomList(int n, int idRange, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> id(0, idRange - 1);
  std::uniform_real_distribution<float> score(0.0f, 1.0f);
  DistTable t(n);
  for (int i = 0; i < n; ++i) t.setEntry(i, id(random), score(random));
  t.sortByDistance(false);  // result lists come ranked, not in id order
  return t;
}

// Combines a copy of one random list of n entries with another, both over
// ids below idRange, once an iteration.
void combineLists(benchmark::State& state, int n, int idRange, unsigned seed, int setOperation, int aggregation) {
  const DistTable own = randomList(n, idRange, seed);
  const DistTable other = randomList(n, idRange, seed + 1);
  for (auto _ : state) {
    DistTable result = own;
    combineScoreLists(result, other, idRange - 1, true, setOperation, aggregation, 1.0f);
    benchmark::DoNotOptimize(result.length());
  }
}

void BM_CombineUnion(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  combineLists(state, n, kCatalogItems, 1, kCombineUnion, 4);
  state.SetItemsProcessed(state.iterations() * 2 * n);
}
BENCHMARK(BM_CombineUnion)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_CombineIntersection(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  combineLists(state, n, kCatalogItems, 3, kCombineIntersection, 1);
  state.SetItemsProcessed(state.iterations() * 2 * n);
}
BENCHMARK(BM_CombineIntersection)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Two lists of 10,000 entries spread over id ranges from a million to
// INT_MAX: the time stays flat.
void BM_CombineUnionIdRange(benchmark::State& state) {
  combineLists(state, 10000, static_cast<int>(state.range(0)), 5, kCombineUnion, 4);
}
BENCHMARK(BM_CombineUnionIdRange)->Arg(kCatalogItems)->Arg(100000000)->Arg(INT_MAX)->Unit(benchmark::kMillisecond);

void BM_AggregateResults(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  char pattern[] = "/tmp/orlix_search_bench_XXXXXX";
  if (!mkdtemp(pattern)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  AggregationRequest request;
  request.comb = kCombineUnion;
  request.aggr = 4;
  request.listNumber = 12345;
  request.lastItemId = kCatalogItems - 1;
  request.listsDir = std::string(pattern) + "/";
  randomList(n, kCatalogItems, 7).saveBinary(listFilePath(request.listsDir, request.listNumber).c_str(), "wb", 0);
  const DistTable fresh = randomList(n, kCatalogItems, 8);
  for (auto _ : state) {
    DistTable result = fresh;
    std::ostringstream console;
    aggregateResults(result, request, console);
    benchmark::DoNotOptimize(result.length());
  }
  std::filesystem::remove_all(pattern);
}
BENCHMARK(BM_AggregateResults)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orlix

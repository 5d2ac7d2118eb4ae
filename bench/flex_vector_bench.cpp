// Nearest-neighbour queries over a FlexVectorTable of 100,000 vectors of
// dimension 166, next to one pass summing the same floats. Each query
// benchmark reports queries per second and "x_sum_pass": its time per query
// over the time of the summing pass (the memory-speed bound; 1 is as fast as
// reading the values once). The summing pass keeps eight partial sums, so it
// runs at memory speed and not at the latency of one chain of additions; the
// single-chain pass is measured too, for comparison.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

#include "platform/msvc_random.h"
#include "tables/dist_table.h"
#include "tables/flex_vector_table.h"
#include "tables/vector.h"

namespace orlix {
namespace {

constexpr int kVectors = 100000;
constexpr int kDimension = 166;

class Fixture {
 public:
  static Fixture& get() {
    static Fixture fixture;
    return fixture;
  }
  const FlexVectorTable& table() const { return table_; }
  const FlexVectorTuple& query() const { return query_; }
  // The query with a variance per value after its means (metric 3).
  const FlexVectorTable& weightedQuery() const { return weighted_; }
  const std::string& file() const { return file_; }
  // Seconds of the fastest of several summing passes.
  double sumSeconds() const { return sumSeconds_; }

  static float sumPass(const FlexVectorTable& table) {
    float partial[8] = {};
    for (int i = 0; i < table.length(); ++i) {
      const FlexVectorTuple& t = *table.tupleAt(i);
      const float* v = t.values;
      int j = 0;
      for (; j + 8 <= t.count; j += 8) {
        for (int k = 0; k < 8; ++k) partial[k] += v[j + k];
      }
      for (; j < t.count; ++j) partial[0] += v[j];
    }
    float s = 0.0f;
    for (float p : partial) s += p;
    return s;
  }

 private:
  Fixture() : table_(kVectors, 1, kDimension), query_(kDimension), weighted_(1, 1, 2 * kDimension) {
    seedRandom(11);
    for (int i = 0; i < kVectors; ++i) {
      FlexVectorTuple& t = *table_.tupleAt(i);
      t.id = i;
      for (int j = 0; j < kDimension; ++j) t.values[j] = static_cast<float>(drawRandom()) / kRandMax;
    }
    query_ = *table_.tupleAt(kVectors / 2);
    FlexVectorTuple& w = *weighted_.tupleAt(0);
    for (int j = 0; j < kDimension; ++j) {
      w.values[j] = query_.values[j];
      w.values[kDimension + j] = 0.05f + static_cast<float>(drawRandom()) / kRandMax;
    }
    double best = 1e9;
    for (int rep = 0; rep < 7; ++rep) {
      const auto start = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(sumPass(table_));
      const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
      best = std::min(best, took.count());
    }
    sumSeconds_ = best;
    char tmpl[] = "/tmp/orlix_flexbench_XXXXXX";
    if (const char* made = mkdtemp(tmpl)) {
      dir_ = made;
      file_ = dir_ + "/vectors.bdb";
      if (table_.save(file_.c_str(), 1) == 0) file_.clear();
    }
  }
  ~Fixture() {
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }

  FlexVectorTable table_;
  FlexVectorTuple query_;
  FlexVectorTable weighted_;
  std::string dir_, file_;
  double sumSeconds_ = 0;
};

// Reports queries per second and the time per query over the summing pass.
template <class Query>
void timeQueries(benchmark::State& state, Query query) {
  const Fixture& f = Fixture::get();
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    query();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    seconds += took.count();
  }
  state.counters["queries_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                       benchmark::Counter::kIsRate);
  state.counters["x_sum_pass"] = seconds / static_cast<double>(state.iterations()) / f.sumSeconds();
}

void sumPass(benchmark::State& state) {
  const Fixture& f = Fixture::get();
  timeQueries(state, [&f] { benchmark::DoNotOptimize(Fixture::sumPass(f.table())); });
}
BENCHMARK(sumPass)->Unit(benchmark::kMillisecond);

void singleChainSumPass(benchmark::State& state) {
  const Fixture& f = Fixture::get();
  timeQueries(state, [&f] {
    float s = 0.0f;
    for (int i = 0; i < f.table().length(); ++i) {
      const FlexVectorTuple& t = *f.table().tupleAt(i);
      for (int j = 0; j < t.count; ++j) s += t.values[j];
    }
    benchmark::DoNotOptimize(s);
  });
}
BENCHMARK(singleChainSumPass)->Unit(benchmark::kMillisecond);

// Argument: the metric (0 root-mean-square, 1 mean absolute, 2 largest
// absolute, 3 variance-weighted, 4 divergence, 7 cosine, 8 chi-square).
void queryByTuple(benchmark::State& state) {
  const Fixture& f = Fixture::get();
  const int metric = static_cast<int>(state.range(0));
  DistTable result;
  timeQueries(state, [&] {
    f.table().queryByTuple(result, f.query(), 0, metric);
    benchmark::DoNotOptimize(result.data());
  });
  if (result.length() != kVectors) state.SkipWithError("wrong result length");
}
BENCHMARK(queryByTuple)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Arg(4)->Arg(7)->Arg(8)->Unit(benchmark::kMillisecond);

// Metric 3 with variances: a query table of twice the dimension holds each
// query's means and then its variances.
void queryByTableWithVariances(benchmark::State& state) {
  const Fixture& f = Fixture::get();
  DistTable result;
  timeQueries(state, [&] { f.table().queryByTable(result, f.weightedQuery(), -1, 1, 0, 3); });
  if (result.length() != kVectors) state.SkipWithError("wrong result length");
}
BENCHMARK(queryByTableWithVariances)->Unit(benchmark::kMillisecond);

// The ten nearest, ranked (the scan plus the selection of the ten).
void nearestByTuple(benchmark::State& state) {
  const Fixture& f = Fixture::get();
  DistTable result;
  timeQueries(state, [&] { f.table().nearestByTuple(result, f.query(), 10, true, 0); });
  if (result.length() != 10 || result.idAt(0) != kVectors / 2) state.SkipWithError("wrong nearest");
}
BENCHMARK(nearestByTuple)->Unit(benchmark::kMillisecond);

// The same scan one tuple at a time through Vector::metricDistance, the
// reference the block scan must match.
void perTupleMetricDistance(benchmark::State& state) {
  const Fixture& f = Fixture::get();
  DistTable result(kVectors);
  timeQueries(state, [&] {
    Vector q, t;
    q.attach(kDimension, f.query().values, 0);
    for (int i = 0; i < kVectors; ++i) {
      const FlexVectorTuple& row = *f.table().tupleAt(i);
      t.attach(row.count, row.values, row.id);
      result.setEntry(i, row.id, Vector::metricDistance(q, -1, t, kDimension, 0));
    }
    benchmark::DoNotOptimize(result.data());
  });
}
BENCHMARK(perTupleMetricDistance)->Unit(benchmark::kMillisecond);

// The query against the table's binary file, read record by record.
void queryFileByTuple(benchmark::State& state) {
  const Fixture& f = Fixture::get();
  if (f.file().empty()) {
    state.SkipWithError("could not write the table file");
    return;
  }
  DistTable result;
  timeQueries(state, [&] { f.table().queryFileByTuple(result, f.file().c_str(), f.query(), 0, 0); });
  if (result.length() != kVectors) state.SkipWithError("wrong result length");
}
BENCHMARK(queryFileByTuple)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orlix

// k-means: one iteration (every vector assigned to its nearest centre, then
// the centres recomputed) over 20,000 vectors of 166 values with 50 centres,
// next to the plain loop that compares every vector with every centre in
// full; the bench fails when the assignments differ.
#include <benchmark/benchmark.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "analysis/clustering/kmeans_clustering.h"

namespace orlix {
namespace {

// Times one k-means iteration against a brute-force assignment loop on the same synthetic vectors.
// Both benchmarks read one shared data set, built on first use before either timed loop starts.
// After its timing, the k-means benchmark checks its last assignments against the brute-force
// ones. The plain benchmark covers assignment alone, without recomputing centres.
constexpr int kVectors = 20000;
constexpr int kDimension = 166;
constexpr int kClusters = 50;

struct Data {
  FlexVectorTable vectors{kVectors, 1, kDimension};
  FlexVectorTable centres{kClusters, 1, kDimension};
  Data() {
    std::mt19937 rng(5);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    for (int i = 0; i < kVectors; ++i) {
      FlexVectorTuple* t = vectors.tupleAt(i);
      t->id = i;
      // The vectors form 37 groups by i % 37 under unit noise: for i = 38, j = 7 the offset is 1 *
      // 2 * 0.2 = 0.4.
      for (int j = 0; j < kDimension; ++j) t->values[j] = static_cast<float>((i % 37) * (j % 5)) * 0.2f + noise(rng);
    }
    for (int c = 0; c < kClusters; ++c) {
      // The last row taken is 49 * 397 = 19453, which must stay below kVectors if the constants
      // change.
      centres.tupleAt(c)->assign(vectors.tupleAt(c * 397));
      // Makes id and row index equal, as the plain loop reports indices.
      centres.tupleAt(c)->id = c;
    }
  }
  static Data& get() {
    static Data data;
    return data;
  }
};

// Every centre in full, the mean absolute difference summed in order.
std::vector<int> plainAssignments(const FlexVectorTable& vectors, const FlexVectorTable& centres) {
  std::vector<int> ids(static_cast<size_t>(vectors.length()));
  for (int i = 0; i < vectors.length(); ++i) {
    const float* v = vectors.tupleAt(i)->values;
    int best = -1;
    float bestDistance = std::numeric_limits<float>::infinity();
    for (int c = 0; c < centres.length(); ++c) {
      const float* w = centres.tupleAt(c)->values;
      float s = 0;
      for (int j = 0; j < kDimension; ++j) s += std::fabs(w[j] - v[j]);
      const float d = s / kDimension;
      // Strict comparison, so a tie keeps the lowest centre index.
      if (d < bestDistance) {
        bestDistance = d;
        best = c;
      }
    }
    ids[static_cast<size_t>(i)] = best;
  }
  return ids;
}

void BM_KMeansIteration(benchmark::State& state) {
  const Data& data = Data::get();
  KMeansClustering kmeans(1, kClusters, 0, kVectors, 1.0f);
  DistTable assignments, counts;
  for (auto _ : state) {
    // A fresh copy, timed too, gives each iteration the same starting centres; the check below
    // relies on that, since it uses data.centres.
    FlexVectorTable centres(data.centres);
    kmeans.classify(data.vectors, assignments, centres, counts);
    kmeans.computeNewClusters(data.vectors, assignments, centres, counts);
    benchmark::DoNotOptimize(centres.tupleAt(0)->values[0]);
  }
  const std::vector<int> plain = plainAssignments(data.vectors, data.centres);
  for (int i = 0; i < kVectors; ++i) {
    if (assignments.idAt(i) != plain[static_cast<size_t>(i)]) {
      state.SkipWithError("assignments differ from the plain loop");
      return;
    }
  }
}

void BM_PlainLoopIteration(benchmark::State& state) {
  const Data& data = Data::get();
  for (auto _ : state) {
    const std::vector<int> ids = plainAssignments(data.vectors, data.centres);
    benchmark::DoNotOptimize(ids.data());
  }
}

BENCHMARK(BM_KMeansIteration)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainLoopIteration)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orlix

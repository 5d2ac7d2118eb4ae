/*
 * Groups vectors around centres by alternating two steps: a measuring pass gives each vector the
 * id of its nearest centre, and an averaging pass moves the centres to the mean of their members.
 * The in-memory and the file path share the same helpers and differ in where the rows come from.
 * Starting centres come from the caller or from a seeded random draw, the passes repeat until no
 * id changes or the limit is met, then thin centres are dropped and a few more passes follow.
 * Centre ids double as indices into the centre and count tables, so they must be renumbered
 * whenever centres are drawn or removed.
 */
#include "analysis/clustering/kmeans_clustering.h"

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <iostream>
#include <limits>
#include <vector>

#include "analysis/clustering/centre_lanes.h"
#include "analysis/feature_file_reader.h"
#include "platform/msvc_random.h"
#include "platform/parallel_for.h"

namespace orlix {
namespace {

// Sets n tuple positions of a table to (index, 0) after a resize.
bool sizeCounts(DistTable& counts, int k) {
  // A failed resize ends here, and the callers then treat the whole pass as failed. The zeros
  // matter because countAssignments adds 1 per member on top of whatever the entry holds.
  if (counts.resize(k, 0) != k) return false;
  for (int i = 0; i < k; ++i) counts.setEntry(i, i, 0.0f);
  return true;
}

// Describes a rejected set of tables by the sizes they have at that moment. The file variants pass
// their path as name, the in-memory ones pass null and get no name line; the averaging step leaves
// out the assignments line.
void tableLines(std::ostream& err, const char* head, const char* name, int vectors, int d, int assignments,
                int clusters, int clusterDim, int counts, bool withAssignments) {
  err << head << "\n";
  if (name) err << "table name=" << name << ", \n";
  err << "table len=" << vectors << ", \n";
  err << "table dim=" << d << ", \n";
  if (withAssignments) err << "disttable len=" << assignments << ", \n";
  err << "clusters len=" << clusters << ", \n";
  err << "clusters dim=" << clusterDim << ", \n";
  err << "counts len=" << counts << "\n";
}

// Draws count distinct indices below n with the MSVC-compatible generator
// (the table shuffle's swaps over an index list).
std::vector<int> drawIndices(int n, int count, int seed) {
  std::vector<int> index(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) index[static_cast<size_t>(i)] = i;
  // A seed of 0 or more repeats the same draw; a negative one takes the clock in whole seconds.
  seedRandom(seed >= 0 ? static_cast<uint32_t>(seed) : static_cast<uint32_t>(std::time(nullptr)));
  // One value is thrown away before the swaps, as in cluster(). With the same non-negative seed, n
  // and count, both therefore pick the same rows, so a file and a table of equal content start
  // from equal centres.
  drawRandom();
  count = std::min(count, n);
  // The partner is drawn from all n positions, so an earlier pick may be swapped out again.
  // Swapping only permutes the list, which is why the indices stay distinct. With n = 0 the loop
  // does not run and the modulo is not reached.
  for (int i = 0; i < count; ++i) std::swap(index[static_cast<size_t>(i)], index[static_cast<size_t>(drawRandom() % n)]);
  index.resize(static_cast<size_t>(count));
  return index;
}

// Loads the records at the given indices of a feature file into a table.
bool loadRecords(FeatureFileReader& file, const std::vector<int>& indices, FlexVectorTable& out) {
  // Filled as a local table and moved out at the end, so a record that cannot be read leaves the
  // caller's table as it was.
  FlexVectorTable table(static_cast<int>(indices.size()), 1, file.dimension());
  if (table.length() != static_cast<int>(indices.size())) return false;
  for (size_t i = 0; i < indices.size(); ++i) {
    if (!file.at(indices[i], *table.tupleAt(static_cast<int>(i)), std::cerr)) return false;
  }
  out = std::move(table);
  return true;
}

}  // namespace

// ---- BaseClustering ----------------------------------------------------------------

int BaseClustering::clusterFileToLabels(const char* path, LabelTable& out, FlexVectorTable& clusters,
                                        DistTable& counts, const char* prefix) {
  // The result of clusterFile is not needed: when it stops early the fresh table is still empty,
  // and writing labels from it empties out and returns 0.
  DistTable assignments;
  clusterFile(path, assignments, clusters, counts);
  return writeClusterLabels(assignments, out, prefix);
}

int BaseClustering::clusterToLabels(const FlexVectorTable& vectors, LabelTable& out, FlexVectorTable& clusters,
                                    DistTable& counts, const char* prefix) {
  DistTable assignments;
  cluster(vectors, assignments, clusters, counts);
  return writeClusterLabels(assignments, out, prefix);
}

// ---- KMeansClustering ----------------------------------------------------------------

KMeansClustering::KMeansClustering(int maxIterations, int numClusters, int minCount, int sampleSize,
                                   float overCluster)
    : numClusters_(numClusters),
      minCount_(minCount),
      maxIterations_(maxIterations < 0 ? 10 : maxIterations),
      sampleSize_(sampleSize),
      overCluster_(overCluster) {}

// Needs vectors >= 1, since the final clamp requires its lower bound not to exceed the upper; both
// callers return earlier on an empty input. Example: 10 clusters with an overCluster of 1.5 give k
// = 15, or 12 when there are just 12 vectors.
int KMeansClustering::initialCount(int vectors) {
  // The result is stored in the member, so a later clustering with another vector count keeps the
  // first value: 10 vectors give 3, and 1000 vectors afterwards still give 3.
  if (numClusters_ == -1) numClusters_ = static_cast<int>(std::sqrt(static_cast<double>(vectors)));
  // One vector still makes one cluster.
  numClusters_ = std::max(numClusters_, 1);
  int k = numClusters_;
  if (overCluster_ > 1) k = static_cast<int>(numClusters_ * overCluster_);
  return std::clamp(k, 1, vectors);
}

// Scans the centres in index order and remembers the best one together with its raw sum and
// length, which let later centres be abandoned early. An empty vector gets -1 against each centre,
// so the first centre stays.
int KMeansClustering::distanceTo(const float* v, int n, const FlexVectorTable& clusters, int* clusterId,
                                 float* distance) const {
  const int k = clusters.length();
  int best = -1;
  float bestDistance = std::numeric_limits<float>::quiet_NaN();
  // The raw sum behind bestDistance. It becomes NaN when the winner was not measured by summing; s
  // >= NaN is false, so nothing is pruned against such a winner.
  float bestSum = std::numeric_limits<float>::infinity();
  int bestLength = -1;
  for (int c = 0; c < k; ++c) {
    const FlexVectorTuple* centre = clusters.tupleAt(c);
    const int m = std::min(n, centre->values ? centre->count : 0);
    float d;
    float sum = std::numeric_limits<float>::quiet_NaN();  // no pruning after this one
    if (m <= 0) {
      d = -1.0f;
    } else if (metric_ == 1) {
      // Vector::metricDistance's mean absolute difference, summed in the same
      // order. The partial sum only grows, so a centre of the same length
      // is dropped once it reaches the best sum: it could no longer be
      // nearer, and the first of equal distances stays the winner.
      float s = 0.0f;
      const float* w = centre->values;
      // Sums compare like distances only over equal lengths: 6 over 3 values is a distance of 2,
      // while the larger sum 8 over 8 values is a distance of 1.
      const bool prune = m == bestLength;
      int j = 0;
      constexpr int kBlock = 16;
      // The test runs once per 16 values rather than after each one. With m = 40 there are two
      // such blocks, and the loop further down adds the last 8 values.
      for (; j + kBlock <= m; j += kBlock) {
        for (int t = 0; t < kBlock; ++t) s += std::fabs(w[j + t] - v[j + t]);
        if (prune && s >= bestSum) break;
      }
      // Repeats the test because the break leaves just the inner loop. It also covers vectors
      // shorter than a block: after a perfect match bestSum is 0, so s = 0 already drops the next
      // centre of that length.
      if (prune && s >= bestSum) continue;
      for (; j < m; ++j) s += std::fabs(w[j] - v[j]);
      d = s / static_cast<float>(m);
      sum = s;
    } else {
      Vector a, b;
      a.attach(m, const_cast<float*>(v), 0);
      b.attach(m, centre->values, 0);
      d = Vector::metricDistance(a, -1, b, m, metric_);
    }
    // NaN is never nearer than a number; the first of equal distances stays.
    if (best < 0 || (!std::isnan(d) && (std::isnan(bestDistance) || d < bestDistance))) {
      // These four values describe one centre and must change together; a stale sum or length
      // would make the pruning compare against the wrong centre.
      best = c;
      bestDistance = d;
      bestSum = sum;
      bestLength = m;
    }
  }
  // Happens only with no centres at all, because the first centre is accepted whatever its
  // distance, NaN included.
  if (best < 0) {
    *clusterId = -1;
    *distance = -1.0f;
    return 0;
  }
  *clusterId = clusters.idAt(best);
  *distance = bestDistance;
  return 1;
}

namespace {

// Keeps the first n assignments, counts them by centre and squashes their
// distances: n.
int countAssignments(DistTable& assignments, int n, DistTable& counts) {
  for (int i = 0; i < n; ++i) {
    const int c = assignments.idAt(i);
    // The id is used directly as an index into counts, which holds because centre ids equal their
    // positions. An id of -1 (no centre) is counted nowhere.
    if (c >= 0 && c < counts.length()) counts.tupleAt(c)->distance += 1.0f;
  }
  assignments.resize(n, 1);
  // Must come after the nearest centres are found, since it replaces the raw distances: a distance
  // of 3 becomes 3 / 4 = 0.75.
  assignments.squashDistances(1.0f);
  return n;
}

// distanceTo through the centres' lanes where they serve.
template <class DistanceTo>
void nearestThroughLanes(const CentreLanes& lanes, std::vector<float>& sums, const float* v, int n,
                         const FlexVectorTable& clusters, int* clusterId, float* distance, DistanceTo distanceTo) {
  // nearest() divides by the number of values compared, so an empty vector must not reach it; that
  // case goes to the plain scan, as do centres of unequal length.
  if (lanes.usable() && v != nullptr && n > 0) {
    *clusterId = clusters.idAt(lanes.nearest(v, n, distance, sums));
    return;
  }
  distanceTo(v, n, clusters, clusterId, distance);
}

}  // namespace

int KMeansClustering::nearestCluster(const Vector& v, int* clusterId, float* distance,
                                     const FlexVectorTable& clusters) const {
  return distanceTo(v.values, v.values ? v.length : 0, clusters, clusterId, distance);
}

// The caller must have sized assignments to at least first + n entries, and row must not return
// null. n = 0 is fine: it makes one run with an empty range.
void KMeansClustering::nearestOfRows(int n, const std::function<const FlexVectorTuple*(int)>& row,
                                     const CentreLanes& lanes, const FlexVectorTable& clusters,
                                     DistTable& assignments, int first) const {
  auto plain = [this](const float* v, int m, const FlexVectorTable& centres, int* c, float* d) {
    distanceTo(v, m, centres, c, d);
  };
  // Each vector's nearest centre depends on nothing but the centres: with
  // several threads, runs of vectors are measured at once, each into its own
  // entries. Small passes stay on this thread (waking helpers would cost
  // more than they save).
  const double work = static_cast<double>(n) * clusters.length() * clusters.dimension();
  // Four runs per thread let a thread that finishes early take another. Example: 1000 vectors x 32
  // centres x 8 values = 256000 stays below the limit of 262144, while 1024 vectors reach it
  // exactly and are split.
  const int runs = threads_ > 1 && work >= kLeastWorkOnThreads ? std::min(n, 4 * threads_) : 1;
  parallelFor(runs, threads_, [&](int run) {
    // One buffer per run, because nearest() overwrites it for each vector; sharing it between
    // threads would mix their sums.
    std::vector<float> sums = lanes.sums();
    // The end of one run is computed exactly like the start of the next, so the runs meet without
    // gap or overlap: n = 10 in 4 runs gives the bounds 0, 2, 5, 7, 10. The 64-bit product keeps n
    // * run from overflowing.
    const int end = static_cast<int>(static_cast<int64_t>(n) * (run + 1) / runs);
    for (int i = static_cast<int>(static_cast<int64_t>(n) * run / runs); i < end; ++i) {
      const FlexVectorTuple* t = row(i);
      int c = -1;
      float dist = -1.0f;
      nearestThroughLanes(lanes, sums, t->values, t->values ? t->count : 0, clusters, &c, &dist, plain);
      assignments.setEntry(first + i, c, dist);
    }
  });
}

int KMeansClustering::classify(const FlexVectorTable& vectors, DistTable& assignments,
                               const FlexVectorTable& clusters, DistTable& counts) {
  const int n = vectors.length(), k = clusters.length(), d = vectors.dimension();
  // The order of the tests matters: assignments and counts are resized only once the inputs are
  // known to fit together. On success counts starts from zero, so nothing carries over from an
  // earlier pass.
  if (n == 0 || k == 0 || d <= 0 || clusters.dimension() != d || assignments.resize(n, 0) != n ||
      !sizeCounts(counts, k)) {
    tableLines(std::cerr, "classify(): Incompatible or empty tables found: ", nullptr, n, d, assignments.length(), k,
               clusters.dimension(), counts.length(), true);
    assignments.resize(0, 0);
    return 0;
  }
  // Built once per pass, because the centres move between passes, and then read by the threads
  // without being changed. Below 16 centres it is built unusable, which sends each vector to
  // distanceTo with its early stop.
  const CentreLanes lanes(clusters, metric_ == 1 && clusters.length() >= CentreLanes::kFewest);
  nearestOfRows(n, [&vectors](int i) { return vectors.tupleAt(i); }, lanes, clusters, assignments, 0);
  return countAssignments(assignments, n, counts);
}

int KMeansClustering::classifyFile(const char* path, DistTable& assignments, const FlexVectorTable& clusters,
                                   DistTable& counts) {
  FeatureFileReader file(path);
  const int n = file.count(), k = clusters.length(), d = file.dimension();
  if (!file.ok() || n == 0 || k == 0 || d <= 0 || clusters.dimension() != d || assignments.resize(n, 0) != n ||
      !sizeCounts(counts, k)) {
    tableLines(std::cerr, "classify(): Incompatible or empty tables found: ", path, n, d, assignments.length(), k,
               clusters.dimension(), counts.length(), true);
    assignments.resize(0, 0);
    return 0;
  }
  const CentreLanes lanes(clusters, metric_ == 1 && clusters.length() >= CentreLanes::kFewest);
  // The file is read a block of records at a time on this thread, and each
  // block is measured as classify measures a table (on the threads when
  // there are several): the block bounds the memory, not the result.
  std::vector<FlexVectorTuple> block(static_cast<size_t>(std::min(n, kFileBlock)));
  int i = 0;
  bool more = true;
  // With 10000 records the blocks hold 4096, 4096 and 1808. A failed read ends the loop after the
  // records before it have been measured.
  while (more && i < n) {
    int got = 0;
    const int want = std::min(n - i, kFileBlock);
    for (; got < want && more; ++got) more = file.next(block[static_cast<size_t>(got)], std::cerr);
    // The loop's ++got also runs after the failing read, so that record has to be taken off again;
    // if the first read of a block fails, got returns to 0.
    if (!more) --got;  // the last read failed
    nearestOfRows(got, [&block](int r) { return &block[static_cast<size_t>(r)]; }, lanes, clusters, assignments,
                  i);
    i += got;
  }
  // Passes the number of records really read, so assignments may end up shorter than the file's
  // record count. The averaging step stops at the length of assignments for this reason.
  return countAssignments(assignments, i, counts);
}

namespace {

// Adds each assigned vector to its centre, then divides by the counts.
template <class NextVector>
int accumulateCentres(int n, const DistTable& assignments, FlexVectorTable& clusters, const DistTable& counts,
                      NextVector next) {
  const int k = clusters.length();
  for (int i = 0; i < n && i < assignments.length(); ++i) {
    // Fetched before the id is looked at: in the file variant each call advances the reader, so
    // skipping it for a bad id would pair all later records with the wrong assignments.
    const FlexVectorTuple* v = next(i);
    if (!v) break;
    const int c = assignments.idAt(i);
    if (c < 0 || c >= k) {
      std::cerr << "Cannot find vector with id=" << c << "\n";
      continue;
    }
    FlexVectorTuple* centre = clusters.tupleAt(c);
    const int m = std::min(v->count, centre->count);
    for (int j = 0; j < m; ++j) centre->values[j] += v->values[j];
  }
  for (int c = 0; c < k; ++c) {
    // An empty cluster keeps its zeros: never a division by its zero count.
    const float count = counts.distanceAt(c);
    // The counts must come from the same pass as the assignments, since the sum of a centre's
    // members is divided by them. Two members 2 and 4 sum to 6 and give 3.
    if (count == 0) continue;
    FlexVectorTuple* centre = clusters.tupleAt(c);
    for (int j = 0; j < centre->count; ++j) centre->values[j] /= count;
  }
  return k;
}

}  // namespace

int KMeansClustering::computeNewClusters(const FlexVectorTable& vectors, const DistTable& assignments,
                                         FlexVectorTable& clusters, const DistTable& counts) {
  // The old centres are erased before the checks because the sums are built up in the same table.
  // After a failure they are gone, and the table is cut to length 0.
  clusters.zeroVectors();
  const int n = vectors.length(), d = vectors.dimension(), k = clusters.length();
  if (n == 0 || d <= 0 || k == 0 || clusters.dimension() != d || counts.length() != k) {
    tableLines(std::cerr, "computeNewClusters(): Incompatible tables found: ", nullptr, n, d, 0, k,
               clusters.dimension(), counts.length(), false);
    clusters.resize(0, 0);
    return 0;
  }
  return accumulateCentres(n, assignments, clusters, counts, [&](int i) { return vectors.tupleAt(i); });
}

int KMeansClustering::computeNewClustersFile(const char* path, const DistTable& assignments,
                                             FlexVectorTable& clusters, const DistTable& counts) {
  clusters.zeroVectors();
  FeatureFileReader file(path);
  const int n = file.count(), d = file.dimension(), k = clusters.length();
  if (!file.ok() || n == 0 || d <= 0 || k == 0 || clusters.dimension() != d || counts.length() != k) {
    tableLines(std::cerr, "computeNewClusters(): Incompatible or empty tables found: ", path, n, d, 0, k,
               clusters.dimension(), counts.length(), false);
    clusters.resize(0, 0);
    return 0;
  }
  // One tuple is reused for each record, so a pass holds a single vector in memory; the pointer
  // handed on is valid until the next read.
  FlexVectorTuple t;
  return accumulateCentres(n, assignments, clusters, counts,
                           [&](int) { return file.next(t, std::cerr) ? &t : nullptr; });
}

// Compares the ids alone, so a changed distance does not count as movement. Empty tables are
// reported as different, which means a failed pass is not mistaken for convergence.
int KMeansClustering::sameAssignments(const DistTable& a, const DistTable& b) {
  const int n = a.length();
  if (n == 0 || n != b.length()) return 0;
  for (int i = 0; i < n; ++i) {
    if (a.idAt(i) != b.idAt(i)) return 0;
  }
  return 1;
}

namespace {

// The passes of iterate and iterateFile: classify, stop when nothing moved,
// else new centres, until the iteration limit.
int iteratePasses(int maxIterations, int depth, DistTable& assignments,
                  const std::function<int(DistTable&)>& classifyAll, const std::function<void(const DistTable&)>& update) {
  // With maxIterations 10, a start at depth 0 allows 10 passes and a start at depth 7 allows three
  // (7, 8, 9). With maxIterations 0 there is one pass and depth comes back unchanged.
  while (true) {
    DistTable next;
    classifyAll(next);
    // Returns 0 at whichever pass the ids stop changing. The new table is dropped here, so
    // assignments keeps the distances of the pass before, while counts already holds the matching
    // new tallies.
    if (KMeansClustering::sameAssignments(next, assignments)) return 0;
    assignments = std::move(next);
    // The centres are moved after the last classification too, so when the limit ends the loop
    // they are one step newer than the assignments.
    update(assignments);
    if (maxIterations > 0 && depth + 1 < maxIterations) {
      ++depth;
      continue;
    }
    return maxIterations > 0 ? depth + 1 : depth;
  }
}

}  // namespace

int KMeansClustering::iterate(const FlexVectorTable& vectors, DistTable& assignments, FlexVectorTable& clusters,
                              DistTable& counts, int depth) {
  return iteratePasses(
      maxIterations_, depth, assignments, [&](DistTable& next) { return classify(vectors, next, clusters, counts); },
      [&](const DistTable& a) { computeNewClusters(vectors, a, clusters, counts); });
}

int KMeansClustering::iterateFile(const char* path, DistTable& assignments, FlexVectorTable& clusters,
                                  DistTable& counts, int depth) {
  // Both steps open the file themselves and read it from the start, so each pass that moves the
  // centres reads it twice.
  return iteratePasses(
      maxIterations_, depth, assignments, [&](DistTable& next) { return classifyFile(path, next, clusters, counts); },
      [&](const DistTable& a) { computeNewClustersFile(path, a, clusters, counts); });
}

int KMeansClustering::pruneClusters(FlexVectorTable& clusters, DistTable& counts) {
  // With neither a minimum above 1 nor extra clusters there is nothing to prune by, and even empty
  // clusters stay.
  if (minCount_ <= 1 && overCluster_ <= 1) return 0;
  const int k = std::min(clusters.length(), counts.length());
  int threshold = 0;
  // The length test also keeps the index numClusters_ inside the sorted list below.
  if (overCluster_ > 1 && counts.length() > numClusters_) {
    std::vector<float> sorted;
    for (int i = 0; i < counts.length(); ++i) sorted.push_back(counts.distanceAt(i));
    std::sort(sorted.begin(), sorted.end(), [](float a, float b) { return compareFloats(a, b, true) < 0; });
    threshold = static_cast<int>(sorted[static_cast<size_t>(numClusters_)]);
  }
  const float limit = static_cast<float>(std::max(minCount_, threshold));
  std::vector<int> keep;
  for (int c = 0; c < k; ++c) {
    const int remaining = k - c;  // this one included
    // The second condition fills up to numClusters_ from the last centres when too few reach the
    // limit. Example: with 5 centres, 3 wanted and none reaching it, centres 0 and 1 are dropped
    // (5 and 4 remaining) and 2, 3 and 4 are kept.
    if (counts.distanceAt(c) >= limit ||
        (static_cast<int>(keep.size()) < numClusters_ && remaining <= numClusters_)) {
      keep.push_back(c);
    }
  }
  const int dropped = clusters.length() - static_cast<int>(keep.size());
  if (dropped == 0) return 0;
  if (keep.empty()) {
    std::cerr << "No clusters found with counts >= " << limit << "\n";
    clusters.resize(0, 0);
    return dropped;
  }
  for (size_t i = 0; i < keep.size(); ++i) {
    // Moving the rows down in place works because keep is ascending and keep[i] >= i, so a row is
    // read before it is overwritten: for 0, 2, 3 row 2 goes to 1, then row 3 to 2.
    if (static_cast<int>(i) != keep[i]) clusters.copyTuple(keep[i], static_cast<int>(i));
  }
  clusters.resize(static_cast<int>(keep.size()), 1);
  // Restores ids equal to positions. Assignments and counts still refer to the old numbering, so
  // both callers run further passes after a removal.
  clusters.renumberIds(0);
  return dropped;
}

int KMeansClustering::cluster(const FlexVectorTable& vectors, DistTable& assignments, FlexVectorTable& clusters,
                              DistTable& counts) {
  const int n = vectors.length();
  if (n == 0) {
    std::cerr << "Empty input vector table for clustering\n";
    return 0;
  }
  // A table that already holds centres is used as the starting point, and no random draw takes
  // place.
  if (clusters.length() == 0) {
    const int k = initialCount(n);
    // The rows a copy of the table shuffled and cut to k would hold
    // (IdTable::shuffle's draws and swaps, over an index list): only those
    // k rows are copied.
    const uint32_t state = seed_ >= 0 ? static_cast<uint32_t>(seed_)
                                      : static_cast<uint32_t>(std::time(nullptr)) + static_cast<uint32_t>(std::clock());
    std::vector<int> index(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) index[static_cast<size_t>(i)] = i;
    seedRandom(state);
    drawRandom();
    // k does not exceed n, since initialCount clamps it, so index i stays inside the list.
    for (int i = 0; i < k; ++i) std::swap(index[static_cast<size_t>(i)], index[static_cast<size_t>(drawRandom() % n)]);
    FlexVectorTable first(k, 1, vectors.dimension());
    if (first.length() != k) return 0;
    first.header = vectors.header;
    // Copying the header brings along the length of the full table, so it has to be set back to k.
    first.header.length = k;
    for (int i = 0; i < k; ++i) first.tupleAt(i)->assign(vectors.tupleAt(index[static_cast<size_t>(i)]));
    clusters = std::move(first);
    clusters.renumberIds(0);
  }
  if (sampleSize_ > 0 && sampleSize_ < n) {
    FlexVectorTable sample(vectors);
    // The next seed is used so that the sample is not simply a repeat of the draw that chose the
    // centres.
    sample.shuffle(sampleSize_, seed_ >= 0 ? seed_ + 1 : -1, 1);
    iterate(sample, assignments, clusters, counts, 0);
    // The passes so far labelled the sample rows alone; this one replaces assignments and counts
    // with those of all n vectors.
    classify(vectors, assignments, clusters, counts);
  } else {
    iterate(vectors, assignments, clusters, counts, 0);
  }
  if (pruneClusters(clusters, counts) > 0) {
    // Starting three below the limit leaves three passes to settle after pruning, or fewer when
    // maxIterations is itself below 3. They run over the full input even if the centres were
    // learned on a sample.
    iterate(vectors, assignments, clusters, counts, std::max(maxIterations_ - 3, 0));
  }
  return assignments.length();
}

int KMeansClustering::clusterFile(const char* path, DistTable& assignments, FlexVectorTable& clusters,
                                  DistTable& counts) {
  FeatureFileReader file(path);
  const int n = file.count();
  if (n == 0) {
    std::cerr << "Empty input vector table " << (path ? path : "") << "\n";
    return 0;
  }
  if (clusters.length() == 0) {
    const int k = initialCount(n);
    if (!loadRecords(file, drawIndices(n, k, seed_), clusters)) return 0;
    clusters.renumberIds(0);
  }
  if (sampleSize_ > 0 && sampleSize_ < n) {
    FlexVectorTable sample;
    if (!loadRecords(file, drawIndices(n, sampleSize_, seed_ >= 0 ? seed_ + 1 : -1), sample)) return 0;
    // The sample fits in memory as a table, so learning needs no further file passes; the file is
    // read again just for the final classification.
    iterate(sample, assignments, clusters, counts, 0);
    classifyFile(path, assignments, clusters, counts);
  } else {
    iterateFile(path, assignments, clusters, counts, 0);
  }
  if (pruneClusters(clusters, counts) > 0) {
    iterateFile(path, assignments, clusters, counts, std::max(maxIterations_ - 3, 0));
  }
  return assignments.length();
}

// ---- Labels and the stages' working set ------------------------------------------------

int writeClusterLabels(const DistTable& assignments, LabelTable& out, const char* prefix) {
  const int n = assignments.length();
  if (out.resize(n, 0) != n) {
    out.resize(0, 0);
    return 0;
  }
  char label[LabelTuple::kRecordSize];
  for (int i = 0; i < n; ++i) {
    // The width is a minimum and includes a minus sign: with prefix c, id 7 gives c_0007, 12345
    // gives c_12345 and -1 gives c_-001. snprintf cuts a long prefix to the buffer and still ends
    // the text with a zero.
    std::snprintf(label, sizeof label, "%s_%04d", prefix ? prefix : "", assignments.idAt(i));
    out.setEntry(i, i, label, assignments.distanceAt(i));
  }
  return out.length();
}

// The text is not copied, so the pointer must not be used once the table has changed or gone.
const char* taxonomyValueAt(int i, const TaxonomyTable& taxonomy) {
  const TaxonomyTuple* t = taxonomy.tupleAt(i);
  return t ? t->value : nullptr;
}

// Leaves mode, id, the two values, counts, texts and flags as they are; a caller that reuses the
// object for another run has to set those itself.
void ClusterLabeler::reset() {
  vectors.clear();
  labels.clear();
  secondLabels.clear();
  files.clear();
  secondVectors.clear();
  thirdLabels.clear();
  ready = 0;
}

}  // namespace orlix

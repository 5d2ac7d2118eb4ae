/*
 * Checks k-means clustering on small tables built in memory, comparing each result with
 * hand-worked values, with a Python script or with a second route through the same class. tableOf
 * turns rows into a table, blobs draws repeatable points, and flat lays the centres out as one
 * list for comparison. The centre table passed to cluster is both input and output: filled, it
 * gives the starting centres, and empty, they are drawn with the seed. Tests that compare two
 * routes therefore build a fresh table or clusterer for each one. Tests that read files write them
 * first into a scratch folder.
 */
#include "analysis/clustering/kmeans_clustering.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace orlix {
namespace {

// Each row must hold at least d values. Ids are the row positions, so when the table serves as
// centres, an assignment's id is also the index of its centre.
FlexVectorTable tableOf(const std::vector<std::vector<float>>& rows, int d) {
  FlexVectorTable t(static_cast<int>(rows.size()), 1, d);
  for (size_t i = 0; i < rows.size(); ++i) {
    FlexVectorTuple* tuple = t.tupleAt(static_cast<int>(i));
    tuple->id = static_cast<int>(i);
    for (int j = 0; j < d; ++j) tuple->values[j] = rows[i][static_cast<size_t>(j)];
  }
  return t;
}

// Points around a few well-separated centres.
std::vector<std::vector<float>> blobs(int n, int d, int groups, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> noise(0.0f, 1.0f);
  std::vector<std::vector<float>> rows;
  for (int i = 0; i < n; ++i) {
    std::vector<float> r(static_cast<size_t>(d));
    // Every third coordinate carries the group, the others only noise around 0. Point 7 of 4
    // groups is in group 3, so its coordinates 0, 3 and 6 lie around 18. Neighbouring groups are
    // six standard deviations apart in each of those coordinates.
    for (int j = 0; j < d; ++j) r[static_cast<size_t>(j)] = 6.0f * static_cast<float>((i % groups) * (j % 3 == 0)) + noise(rng);
    rows.push_back(r);
  }
  return rows;
}

std::vector<float> flat(const FlexVectorTable& t) {
  std::vector<float> out;
  // Takes each tuple's own count, so a centre of the wrong length changes the size of the list and
  // shows up in the comparison.
  for (int i = 0; i < t.length(); ++i) out.insert(out.end(), t.tupleAt(i)->values, t.tupleAt(i)->values + t.tupleAt(i)->count);
  return out;
}

// Gives the same vectors and starting centres to a Python script and to the clusterer, then
// expects equal ids and nearly equal distances and centres. Where the interpreter is not installed
// the test is skipped, not failed.
TEST(KMeansPeer, GivenCentresGiveNumpysAssignmentsAndCentres) {
  if (access(test::kPython, X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3";
  test::ScratchFolder dir;
  ASSERT_FALSE(dir.path().empty());
  const int n = 300, d = 7, k = 6;
  // 0 allows no repeat, 2 sets a low limit and 20 a roomier one.
  for (int maxIterations : {0, 2, 20}) {
    SCOPED_TRACE(maxIterations);
    const auto rows = blobs(n, d, 4, 5);
    const FlexVectorTable vectors = tableOf(rows, d);
    // Rows 10 to 15 belong to groups 2, 3, 0, 1, 2 and 3, so two groups start with two centres
    // each and have to be split between them.
    std::vector<std::vector<float>> start(rows.begin() + 10, rows.begin() + 10 + k);
    FlexVectorTable clusters = tableOf(start, d);
    {
      // Raw float32 values, row after row, without a header. The enclosing block closes both
      // streams, so the data is on disk before the script reads it.
      std::ofstream v(dir / "v.f32", std::ios::binary), c(dir / "c.f32", std::ios::binary);
      for (const auto& r : rows) v.write(reinterpret_cast<const char*>(r.data()), d * 4);
      for (const auto& r : start) c.write(reinterpret_cast<const char*>(r.data()), d * 4);
    }
    std::string log;
    ASSERT_EQ(test::runPeer({test::kPython, std::string(ORLIX_SOURCE_DIR) + "/tests/analysis/clustering/kmeans_check.py",
                             std::to_string(n), std::to_string(k), std::to_string(d), std::to_string(maxIterations),
                             dir / "v.f32", dir / "c.f32", dir / "out.bin"},
                            &log, {}, OutputCapture::kStdoutAndStderr),
              0)
        << log;
    const std::string out = test::readFile(dir / "out.bin");
    // The script writes n int32 ids, n float distances and then k * d centre values: 300 * 8 + 6 *
    // 7 * 4 = 2568 bytes. The size must be right before the copies below read from fixed offsets.
    ASSERT_EQ(out.size(), static_cast<size_t>(n * 8 + k * d * 4));
    std::vector<int32_t> ids(n);
    std::vector<float> dists(n), centres(static_cast<size_t>(k * d));
    std::memcpy(ids.data(), out.data(), n * 4);
    std::memcpy(dists.data(), out.data() + n * 4, n * 4);
    std::memcpy(centres.data(), out.data() + n * 8, centres.size() * 4);

    KMeansClustering kmeans(maxIterations, k, 0, n, 1.0f);
    DistTable assignments, counts;
    ASSERT_EQ(kmeans.cluster(vectors, assignments, clusters, counts), n);
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(assignments.idAt(i), ids[static_cast<size_t>(i)]) << i;
      // Ids must match exactly, but distances and centres get a tolerance, because two
      // implementations may round their sums differently.
      EXPECT_NEAR(assignments.distanceAt(i), dists[static_cast<size_t>(i)], 1e-5f) << i;
    }
    const std::vector<float> ours = flat(clusters);
    ASSERT_EQ(ours.size(), centres.size());
    for (size_t i = 0; i < ours.size(); ++i) EXPECT_NEAR(ours[i], centres[i], 1e-4f) << i;

    // The same pass by pass over the table's file.
    const std::string path = dir / "v.bdb";
    ASSERT_GT(vectors.saveBinary(path.c_str(), "wb", 0), 0);
    // The in-memory run has already overwritten its centre table with the final centres, so the
    // file run needs the starting ones again.
    FlexVectorTable fileClusters = tableOf(start, d);
    DistTable fileAssignments, fileCounts;
    ASSERT_EQ(kmeans.clusterFile(path.c_str(), fileAssignments, fileClusters, fileCounts), n);
    for (int i = 0; i < n; ++i) EXPECT_EQ(fileAssignments.idAt(i), ids[static_cast<size_t>(i)]) << i;
    // Both routes belong to the same class, so here the centres must be equal without a tolerance.
    EXPECT_EQ(flat(fileClusters), ours);
  }
}

// With a cluster count of -1 the count comes from the table: 100 vectors give 10 clusters. The
// second run uses a new clusterer with the same seed and must reach the same centres.
TEST(KMeans, ClusterCountFromTheSquareRootAndAFixedSeedRepeats) {
  const FlexVectorTable vectors = tableOf(blobs(100, 4, 5, 1), 4);
  std::vector<float> first;
  for (int run = 0; run < 2; ++run) {
    KMeansClustering kmeans(20, -1, 0, 1000, 1.0f);
    kmeans.setSeed(42);
    FlexVectorTable clusters;
    DistTable assignments, counts;
    ASSERT_EQ(kmeans.cluster(vectors, assignments, clusters, counts), 100);
    EXPECT_EQ(kmeans.numClusters(), 10);
    EXPECT_EQ(clusters.length(), 10);
    // Drawn centres must carry their positions as ids, not the ids of the vectors they were copied
    // from.
    for (int c = 0; c < clusters.length(); ++c) EXPECT_EQ(clusters.idAt(c), c);
    if (run == 0) {
      first = flat(clusters);
    } else {
      EXPECT_EQ(flat(clusters), first);
    }
  }
}

// The smallest table: the square root of 1 gives one cluster. The only vector is its own centre,
// so its distance is 0 and the centre update returns it unchanged.
TEST(KMeans, OneVectorMakesOneCluster) {
  const FlexVectorTable vectors = tableOf({{1, 2, 3}}, 3);
  KMeansClustering kmeans(10, -1, 0, 1000, 2.0f);
  kmeans.setSeed(1);
  FlexVectorTable clusters;
  DistTable assignments, counts;
  ASSERT_EQ(kmeans.cluster(vectors, assignments, clusters, counts), 1);
  EXPECT_EQ(clusters.length(), 1);
  EXPECT_EQ(assignments.idAt(0), 0);
  EXPECT_EQ(assignments.distanceAt(0), 0.0f);
  EXPECT_EQ(flat(clusters), (std::vector<float>{1, 2, 3}));
}

TEST(KMeans, IterationLimitsAndConvergence) {
  const FlexVectorTable vectors = tableOf({{0, 0}, {1, 0}, {10, 10}, {11, 10}}, 2);
  {
    // maxIterations 0: one classification, one centre update.
    KMeansClustering kmeans(0, 2, 0, 100, 1.0f);
    FlexVectorTable clusters = tableOf({{0, 0}, {10, 10}}, 2);
    DistTable assignments, counts;
    // The return value is 0 although the centres were updated once.
    EXPECT_EQ(kmeans.iterate(vectors, assignments, clusters, counts, 0), 0);
    // Each centre moves to the mean of its two points: 0 and 1 give 0.5, 10 and 11 give 10.5.
    EXPECT_EQ(flat(clusters), (std::vector<float>{0.5f, 0, 10.5f, 10}));
  }
  {
    // Assignments that the first classification repeats: nothing moves.
    KMeansClustering kmeans(5, 2, 0, 100, 1.0f);
    FlexVectorTable clusters = tableOf({{0, 0}, {10, 10}}, 2);
    DistTable assignments(4), counts;
    // i / 2 yields 0, 0, 1, 1, which is what classifying against these centres gives. With no
    // assignment changed, iterate stops before the update, so the centres stay at 0 and 10 instead
    // of moving to 0.5 and 10.5.
    for (int i = 0; i < 4; ++i) assignments.setEntry(i, i / 2, 0.0f);
    EXPECT_EQ(kmeans.iterate(vectors, assignments, clusters, counts, 0), 0);
    EXPECT_EQ(flat(clusters), (std::vector<float>{0, 0, 10, 10}));
  }
}

TEST(KMeans, ClassifyingAllCentresAtOnceMatchesOneCentreAfterTheOther) {
  // classify sums eight centres' differences side by side (from sixteen
  // centres on); nearestCluster measures one centre after the other. Values
  // of a few halves make exact ties (the first of equal distances wins); NaN
  // never wins over a number.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    int k;
    int d;
    int nanVector;  // a vector holding NaN, -1 for none
    int nanCentre;  // a centre holding NaN, -1 for none
    bool ties;
  };
  // Counts lie on both sides of sixteen, and 17 and 33 leave one centre over after the blocks of
  // eight.
  const Case cases[] = {
      {1, 1, -1, -1, false}, {7, 5, -1, -1, false}, {8, 16, -1, -1, true},  {9, 3, 2, -1, true},
      {17, 37, -1, 4, false}, {33, 8, 5, 30, true}, {40, 64, -1, -1, false}, {64, 1, -1, -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("k " + std::to_string(c.k) + " d " + std::to_string(c.d));
    std::mt19937 rng(static_cast<unsigned>(c.k * 100 + c.d));
    std::uniform_real_distribution<float> any(-50.0f, 50.0f);
    std::uniform_int_distribution<int> halves(-4, 4);
    auto rowsOf = [&](int n) {
      std::vector<std::vector<float>> rows(static_cast<size_t>(n), std::vector<float>(static_cast<size_t>(c.d)));
      for (auto& row : rows) {
        // Steps of 0.5 between -2 and 2 are exact in a float, so equal distances come out exactly
        // equal and not merely close.
        for (float& x : row) x = c.ties ? 0.5f * static_cast<float>(halves(rng)) : any(rng);
      }
      return rows;
    };
    std::vector<std::vector<float>> centreRows = rowsOf(c.k);
    // The last centre repeats the first, so every vector is equally far from both, and the id of
    // the first must come out if that distance is the smallest.
    if (c.ties && c.k > 2) centreRows[static_cast<size_t>(c.k - 1)] = centreRows[0];  // a twin, last
    if (c.nanCentre >= 0) centreRows[static_cast<size_t>(c.nanCentre)][0] = nan;
    std::vector<std::vector<float>> vectorRows = rowsOf(50);
    // One NaN coordinate makes this vector's distance to every centre NaN, so both routes must
    // also agree on what they report when no distance is a number.
    if (c.nanVector >= 0) vectorRows[static_cast<size_t>(c.nanVector)][static_cast<size_t>(c.d - 1)] = nan;
    const FlexVectorTable vectors = tableOf(vectorRows, c.d);
    FlexVectorTable clusters = tableOf(centreRows, c.d);
    // Ids from 1000 up cannot be mistaken for positions, which stay below 64 here.
    for (int i = 0; i < c.k; ++i) clusters.setIdAt(i, 1000 + i);  // ids, not positions, come out

    KMeansClustering kmeans(5, c.k, 0, 100, 1.0f);
    DistTable assignments, counts;
    ASSERT_EQ(kmeans.classify(vectors, assignments, clusters, counts), 50);
    DistTable want(50);
    for (int i = 0; i < 50; ++i) {
      Vector v;
      v.attach(c.d, vectors.tupleAt(i)->values, 0);
      // Centre ids start at 1000, so a -1 left in place would stand out as no centre chosen.
      int id = -1;
      float distance = -1.0f;
      kmeans.nearestCluster(v, &id, &distance, clusters);
      want.setEntry(i, id, distance);
    }
    // classify returns squashed distances while nearestCluster gives them before that step, so the
    // expected table needs the same squashing, with the factor given to the constructor.
    want.squashDistances(1.0f);
    for (int i = 0; i < 50; ++i) {
      EXPECT_EQ(assignments.idAt(i), want.idAt(i)) << i;
      const float got = assignments.distanceAt(i), expected = want.distanceAt(i);
      // Compares bits, because a NaN is not equal to itself under == and because the two routes
      // must not differ even in rounding.
      EXPECT_TRUE(std::memcmp(&got, &expected, sizeof got) == 0) << i << ": " << got << " " << expected;
    }
  }
}

TEST(KMeans, FirstCentresAreTheShuffledTablesFirstRows) {
  // cluster() copies only the rows the table's shuffle would put first: the
  // same clustering as starting from a shuffled copy of the whole table.
  struct Case {
    int n;
    int d;
    int k;
    int seed;
  };
  // Includes a table where each vector becomes a centre (7 of 7) and one with a single vector.
  const Case cases[] = {{100, 4, 10, 42}, {120, 48, 60, 0}, {7, 3, 7, 5}, {1, 2, 1, 9}, {300, 16, 17, 12345}};
  for (const Case& c : cases) {
    SCOPED_TRACE("n " + std::to_string(c.n) + " k " + std::to_string(c.k) + " seed " + std::to_string(c.seed));
    const FlexVectorTable vectors = tableOf(blobs(c.n, c.d, 5, static_cast<unsigned>(c.seed)), c.d);
    KMeansClustering drawn(10, c.k, 0, c.n, 1.0f);
    drawn.setSeed(c.seed);
    FlexVectorTable clusters;
    DistTable assignments, counts;
    ASSERT_EQ(drawn.cluster(vectors, assignments, clusters, counts), c.n);

    // Works on a copy, since the vectors must keep their order: assignments are compared by
    // position below.
    FlexVectorTable shuffled = vectors;
    shuffled.shuffle(c.k, c.seed, 1);
    // After the shuffle the rows still carry their old ids. Assignments hold centre ids, so
    // without renumbering they could not match those of the drawn run.
    shuffled.renumberIds(0);
    KMeansClustering given(10, c.k, 0, c.n, 1.0f);
    DistTable wantAssignments, wantCounts;
    // The filled table serves as the starting centres and holds the final ones afterwards, which
    // is why it is read as the expected result.
    ASSERT_EQ(given.cluster(vectors, wantAssignments, shuffled, wantCounts), c.n);

    const std::vector<float> got = flat(clusters), want = flat(shuffled);
    ASSERT_EQ(got.size(), want.size());
    // Equal starting centres lead through the same arithmetic, so the final centres must agree bit
    // for bit.
    EXPECT_EQ(std::memcmp(got.data(), want.data(), got.size() * sizeof(float)), 0);
    for (int i = 0; i < c.n; ++i) EXPECT_EQ(assignments.idAt(i), wantAssignments.idAt(i)) << i;
    for (int i = 0; i < clusters.length(); ++i) EXPECT_EQ(clusters.idAt(i), i);
  }
}

TEST(KMeans, SeveralThreadsGiveTheSameClustersAsOne) {
  // With threads, classify measures runs of vectors at once, and
  // classifyFile the blocks it reads from the file; every centre,
  // assignment and count must keep its bits. Cases above and below the work
  // that goes to threads, one or eight centres a lane block, with NaN, a
  // file of more than one block.
  struct Case {
    int n;
    int d;
    int k;
    int threads;
    bool withNan;
  };
  const Case cases[] = {
      {600, 16, 40, 2, false}, {1000, 64, 20, 8, false}, {513, 37, 17, 3, true},
      {300, 24, 60, 8, false}, {40, 4, 6, 8, false},     {2000, 8, 12, 5, false},
      {KMeansClustering::kFileBlock * 2 + 9, 8, 12, 5, false},
  };
  test::ScratchFolder dir;
  for (const Case& c : cases) {
    SCOPED_TRACE("n " + std::to_string(c.n) + " d " + std::to_string(c.d) + " k " + std::to_string(c.k) +
                 " threads " + std::to_string(c.threads));
    std::vector<std::vector<float>> rows = blobs(c.n, c.d, c.k, static_cast<unsigned>(c.n + c.d));
    // Needs more than seven vectors and more than two dimensions, which the case that sets the
    // flag has.
    if (c.withNan) rows[7][2] = std::numeric_limits<float>::quiet_NaN();
    const FlexVectorTable vectors = tableOf(rows, c.d);
    const std::string path = dir / "vectors.bdb";
    ASSERT_GT(vectors.saveBinary(path.c_str(), "wb", 0), 0);
    // One thread in memory; the threads in memory; the threads from the file.
    FlexVectorTable clusters[3];
    DistTable assignments[3], counts[3];
    for (int run = 0; run < 3; ++run) {
      // A new clusterer with the same seed in each run, so that the three runs start from the same
      // centres and only the threads and the source differ.
      KMeansClustering kmeans(10, c.k, 0, c.n, 1.0f);
      kmeans.setSeed(7);
      kmeans.setThreads(run == 0 ? 1 : c.threads);
      ASSERT_EQ(run < 2 ? kmeans.cluster(vectors, assignments[run], clusters[run], counts[run])
                        : kmeans.clusterFile(path.c_str(), assignments[run], clusters[run], counts[run]),
                c.n);
    }
    for (int run = 1; run < 3; ++run) {
      SCOPED_TRACE(run == 1 ? "in memory" : "from the file");
      const std::vector<float> one = flat(clusters[0]), many = flat(clusters[run]);
      ASSERT_EQ(one.size(), many.size());
      // A byte comparison also accepts a NaN in a centre, which == would reject.
      EXPECT_EQ(std::memcmp(one.data(), many.data(), one.size() * sizeof(float)), 0);
      ASSERT_EQ(assignments[0].length(), assignments[run].length());
      for (int i = 0; i < assignments[0].length(); ++i) {
        EXPECT_EQ(assignments[0].idAt(i), assignments[run].idAt(i)) << i;
        const float a = assignments[0].distanceAt(i), b = assignments[run].distanceAt(i);
        EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << i;
      }
      ASSERT_EQ(counts[0].length(), counts[run].length());
      // The count table keeps the size of each cluster in its distance field.
      for (int i = 0; i < counts[0].length(); ++i) EXPECT_EQ(counts[0].distanceAt(i), counts[run].distanceAt(i)) << i;
    }
  }
}

TEST(KMeans, EmptyCentreKeepsZeros) {
  KMeansClustering kmeans(5, 3, 0, 100, 1.0f);
  const FlexVectorTable vectors = tableOf({{1, 1}, {2, 2}}, 2);
  // Both vectors lie exactly on the first two centres, so nothing is assigned to the third. Its
  // count is 0 and its values become 0 instead of staying at 50.
  FlexVectorTable clusters = tableOf({{1, 1}, {2, 2}, {50, 50}}, 2);
  DistTable assignments, counts;
  kmeans.cluster(vectors, assignments, clusters, counts);
  EXPECT_EQ(counts.distanceAt(2), 0.0f);
  EXPECT_EQ(flat(clusters), (std::vector<float>{1, 1, 2, 2, 0, 0}));
}

TEST(KMeans, PruningKeepsEnoughCentres) {
  for (int wanted : {1, 2}) {
    SCOPED_TRACE(wanted);
    // The third argument is the smallest cluster size that pruning accepts. Of the sizes 9, 3 and
    // 7 only the middle one is below 5.
    KMeansClustering kmeans(5, wanted, 5, 100, 1.0f);
    FlexVectorTable clusters = tableOf({{1}, {2}, {3}}, 1);
    DistTable counts(3);
    const float n[] = {9, 3, 7};
    for (int i = 0; i < 3; ++i) counts.setEntry(i, i, n[i]);
    // With one cluster wanted, the small centre goes and two remain. With two wanted, the same
    // removal is not made, so the call returns 0 and the three centres stay.
    EXPECT_EQ(kmeans.pruneClusters(clusters, counts), wanted == 1 ? 1 : 0);
    EXPECT_EQ(flat(clusters), wanted == 1 ? (std::vector<float>{1, 3}) : (std::vector<float>{1, 2, 3}));
    // Ids must stay equal to positions after a removal: the centre with value 3 moves from id 2 to
    // id 1.
    EXPECT_EQ(clusters.idAt(clusters.length() - 1), clusters.length() - 1);
  }
}

TEST(KMeans, MismatchedTablesReportAndLeaveEmptyResults) {
  KMeansClustering kmeans(5, 2, 0, 100, 1.0f);
  const FlexVectorTable vectors = tableOf({{1, 1}}, 2);
  FlexVectorTable clusters = tableOf({{1, 1, 1}}, 3);
  DistTable assignments, counts;
  testing::internal::CaptureStderr();
  EXPECT_EQ(kmeans.classify(vectors, assignments, clusters, counts), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  // The message lists the sizes of the four tables involved; the mismatch is in the dimensions, 2
  // against 3.
  EXPECT_EQ(err,
            "classify(): Incompatible or empty tables found: \ntable len=1, \ntable dim=2, \ndisttable len=0, \n"
            "clusters len=1, \nclusters dim=3, \ncounts len=0\n");
  EXPECT_EQ(assignments.length(), 0);
  // Reading the captured text ended the first capture, so the second message needs a new one.
  testing::internal::CaptureStderr();
  EXPECT_EQ(kmeans.cluster(FlexVectorTable(), assignments, clusters, counts), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Empty input vector table for clustering\n");
}

TEST(KMeans, FeatureFileShorterThanItsHeaderEndsTheReading) {
  test::ScratchFolder dir;
  const FlexVectorTable vectors = tableOf(blobs(10, 3, 2, 3), 3);
  const std::string path = dir / "v.bdb";
  ASSERT_GT(vectors.saveBinary(path.c_str(), "wb", 0), 0);
  const std::string bytes = test::readFile(path);
  // A row's three floats alone take 12 bytes, so cutting 5 damages only the last of the ten rows,
  // while the header still announces ten.
  ASSERT_TRUE(test::writeFile(path, bytes.substr(0, bytes.size() - 5)));
  KMeansClustering kmeans(5, 2, 0, 100, 1.0f);
  FlexVectorTable clusters = tableOf({{0, 0, 0}, {6, 0, 0}}, 3);
  DistTable assignments, counts;
  testing::internal::CaptureStderr();
  EXPECT_EQ(kmeans.classifyFile(path.c_str(), assignments, clusters, counts), 9);
  // Ends the capture and drops the text: this test checks the counts, not the wording.
  testing::internal::GetCapturedStderr();
  // The table must shrink to the nine vectors actually read, with no entry for the damaged one.
  EXPECT_EQ(assignments.length(), 9);
}

TEST(ClusterLabels, PrefixAndFourDigitIds) {
  DistTable assignments(2);
  assignments.setEntry(0, 7, 0.25f);
  assignments.setEntry(1, 12345, 0.5f);
  LabelTable out;
  ASSERT_EQ(writeClusterLabels(assignments, out, "clusters"), 2);
  // The number is padded to at least four digits: 7 becomes 0007, while 12345 below keeps its five
  // digits.
  EXPECT_STREQ(out.tupleAt(0)->label(), "clusters_0007");
  // The label's id is the position of the vector; the cluster id appears only in the text, and the
  // distance becomes the score.
  EXPECT_EQ(out.idAt(0), 0);
  EXPECT_EQ(out.scoreAt(0), 0.25f);
  EXPECT_STREQ(out.tupleAt(1)->label(), "clusters_12345");
  // A null prefix counts as no prefix but keeps the underscore. The second call replaces the
  // earlier labels in the same table instead of adding to them.
  EXPECT_EQ(writeClusterLabels(assignments, out, nullptr), 2);
  EXPECT_STREQ(out.tupleAt(0)->label(), "_0007");
}

}  // namespace
}  // namespace orlix

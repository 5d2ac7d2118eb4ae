// k-means clustering of feature tables: BaseClustering is the interface of
// the collection's clustering and near-duplicate stages, KMeansClustering
// its one implementation (in memory, or pass by pass over a binary feature
// file), and writeClusterLabels turns an assignment into one label per item.
// ClusterLabeler is the working set those stages build around labelling.
// One thread per object (classify and classifyFile may share their work with
// helpers: setThreads).
//
// Tables of every operation: vectors (a FlexVectorTable or its file, of
// dimension d); assignments (a DistTable, one entry per vector in vector
// order: the centre's id and the squashed distance d / (d + 1)); clusters (a
// FlexVectorTable of centres, ids 0 .. k - 1 equal to their index); counts
// (a DistTable, one entry per centre with its member count as distance).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "tables/dist_table.h"
#include "tables/file_name_table.h"
#include "tables/flex_vector_table.h"
#include "tables/label_table.h"
#include "tables/taxonomy_table.h"
#include "tables/vector.h"

namespace orlix {

class CentreLanes;

class BaseClustering {
 public:
  virtual ~BaseClustering() = default;
  // Cluster into a fresh assignment table, then writeClusterLabels.
  virtual int clusterFileToLabels(const char* path, LabelTable& out, FlexVectorTable& clusters, DistTable& counts,
                                  const char* prefix);
  virtual int clusterToLabels(const FlexVectorTable& vectors, LabelTable& out, FlexVectorTable& clusters,
                              DistTable& counts, const char* prefix);
  virtual int clusterFile(const char* path, DistTable& assignments, FlexVectorTable& clusters, DistTable& counts) = 0;
  virtual int cluster(const FlexVectorTable& vectors, DistTable& assignments, FlexVectorTable& clusters,
                      DistTable& counts) = 0;
};

class KMeansClustering : public BaseClustering {
 public:
  // numClusters -1: the integer part of the square root of the vector count,
  // fixed at the first clustering. maxIterations below 0 becomes 10 (0 is a
  // single pass). A sampleSize below the vector count learns the centres on
  // a random sample; overCluster above 1 starts with that many times the
  // clusters and prunes back.
  KMeansClustering(int maxIterations, int numClusters, int minCount, int sampleSize, float overCluster);

  // The initial centres and samples are drawn from the MSVC-compatible
  // generator; a seed of 0 or more fixes them (tests, benchmarks), a
  // negative one takes the time.
  void setSeed(int seed) { seed_ = seed; }
  // Threads that classify and classifyFile may measure the vectors on (1,
  // the default: the calling one only). The assignments and centres do not
  // depend on it.
  void setThreads(int threads) { threads_ = threads > 1 ? threads : 1; }
  // Passes with fewer vector-centre values than this (vectors x centres x
  // dimension) stay on the calling thread.
  static constexpr double kLeastWorkOnThreads = 1 << 18;
  // classifyFile reads this many records at a time and measures them
  // together.
  static constexpr int kFileBlock = 4096;

  int clusterFile(const char* path, DistTable& assignments, FlexVectorTable& clusters, DistTable& counts) override;
  int cluster(const FlexVectorTable& vectors, DistTable& assignments, FlexVectorTable& clusters,
              DistTable& counts) override;
  // The nearest centre by the metric (mean absolute difference; NaN counts
  // as farthest, ties go to the first centre): 1, or 0 with -1 and -1 when
  // there is no centre.
  virtual int nearestCluster(const Vector& v, int* clusterId, float* distance, const FlexVectorTable& clusters) const;
  virtual int classifyFile(const char* path, DistTable& assignments, const FlexVectorTable& clusters,
                           DistTable& counts);
  virtual int classify(const FlexVectorTable& vectors, DistTable& assignments, const FlexVectorTable& clusters,
                       DistTable& counts);

  int computeNewClusters(const FlexVectorTable& vectors, const DistTable& assignments, FlexVectorTable& clusters,
                         const DistTable& counts);
  int computeNewClustersFile(const char* path, const DistTable& assignments, FlexVectorTable& clusters,
                             const DistTable& counts);
  // Passes from depth until the assignments stop changing or maxIterations
  // is reached: 0 when converged at once, else the passes' depth.
  int iterate(const FlexVectorTable& vectors, DistTable& assignments, FlexVectorTable& clusters, DistTable& counts,
              int depth);
  int iterateFile(const char* path, DistTable& assignments, FlexVectorTable& clusters, DistTable& counts, int depth);
  // Number of centres removed.
  int pruneClusters(FlexVectorTable& clusters, DistTable& counts);
  static int sameAssignments(const DistTable& a, const DistTable& b);

  int numClusters() const { return numClusters_; }
  int maxIterations() const { return maxIterations_; }

 private:
  // The first k centres: numClusters (fixed here when -1) times overCluster.
  int initialCount(int vectors);
  int distanceTo(const float* v, int n, const FlexVectorTable& clusters, int* clusterId, float* distance) const;
  // The nearest centre of rows row(0) .. row(n - 1) into assignments first
  // .. first + n - 1 (unsquashed distances), on the threads.
  void nearestOfRows(int n, const std::function<const FlexVectorTuple*(int)>& row, const CentreLanes& lanes,
                     const FlexVectorTable& clusters, DistTable& assignments, int first) const;

  int numClusters_;
  int minCount_;
  int metric_ = 1;
  int maxIterations_;
  int sampleSize_;
  float overCluster_;
  int seed_ = -1;
  int threads_ = 1;
};

// (i, prefix "_" cluster id in at least 4 digits, the assignment's distance)
// for every assignment i: the length of out, 0 when it cannot be sized.
int writeClusterLabels(const DistTable& assignments, LabelTable& out, const char* prefix);

// The second text field of entry i of a taxonomy table; null for an invalid i.
const char* taxonomyValueAt(int i, const TaxonomyTable& taxonomy);

// The working set of the clustering and near-duplicate stages' labelling.
struct ClusterLabeler {
  ClusterLabeler(float first, float second) : firstValue(first), secondValue(second) { reset(); }
  // Empties every table and drops the ready flag.
  void reset();

  FlexVectorTable vectors;
  LabelTable labels;
  LabelTable secondLabels;
  FileNameTable files;
  FlexVectorTable secondVectors;
  LabelTable thirdLabels;
  unsigned char ready = 0;
  int mode = 2;
  float firstValue;
  int id = -1;
  float secondValue;
  int counts[2] = {0, 0};
  std::string texts[3];
  int flags[3] = {0, 0, 0};
};

}  // namespace orlix

// Prototype models: VectorModel holds prototype vectors with their class
// labels and answers with the nearest one; KNNModel votes among the k nearest
// (KNNParameters "-k", "-aggr", "-dist", "-th"); RecognitionModel accepts a
// vector whose nearest prototypes lie within a radius ("-r"). Binary file
// form only: the text forms transfer nothing. One thread per model.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "analysis/models/base_model.h"

namespace orlix {

// One stored training vector. File form: a 1-byte flag (its lowest byte),
// int32 label, three float32 values, then the Vector binary form.
struct PrototypeEntry {
  static constexpr int kFixedSize = 1 + 4 + 12;

  int32_t flag = 1;
  int32_t label = 0;
  float values[3] = {1.0f, 1.0f, 1.0f};
  Vector vector;
};

// The distance of a query to a prototype by metric number over their common
// length m: 1 city-block, 2 largest difference, 4 Kullback-Leibler, 8 chi-
// square, others squared Euclidean (each with normalisation); 3 weights the
// squared differences by the prototype's values after its first m (its
// variances, so m is at most half its length); 7 (1 - cosine) / 2. -1 when
// m <= 0; NaN becomes +infinity.
float prototypeDistance(const float* query, int n, const Vector& prototype, int metric);

// Folds a table of (class id, distance) into one entry per class by mode (1
// sum, 3 maximum, 4 and 5 mean, 6 product, others minimum), in increasing
// class id, then sorts by distance, smallest first. Negative ids are ignored.
void aggregateByClass(DistTable& table, int maxId, int mode);

class VectorModel : public BaseModel {
 public:
  VectorModel() : BaseModel("VectorModel") {}
  const char* className() const override { return "VectorModel"; }
  void clear() override { prototypes.clear(); }
  int isTrained() const override { return prototypes.empty() ? 0 : 1; }
  int get(std::FILE* file, int level) override;
  int save(std::FILE* file, int level) const override;
  std::istream& read(std::istream& in, int) override { return in; }
  std::ostream& write(std::ostream& out, int) const override { return out; }
  // The nearest prototype by squared Euclidean distance: its label, and the
  // distance as score. The number of prototypes.
  int classifyValues(float* values, int n, int* label, double* score) override;
  // Clears, then n default entries.
  virtual void allocatePrototypes(int n);

  std::vector<PrototypeEntry> prototypes;

 protected:
  explicit VectorModel(const char* typeName) : BaseModel(typeName) {}
  // The prototype count and entries (level 3).
  int getPrototypes(std::FILE* file);
  int savePrototypes(std::FILE* file) const;
  // (label, distance) per prototype that shares a dimension with the query;
  // with keepEmpty, a prototype without values keeps (0, no distance).
  DistTable distances(const float* values, int n, int metric, bool keepEmpty) const;
};

class KNNModel : public VectorModel {
 public:
  KNNModel() : VectorModel("KNNModel") {}
  const char* className() const override { return "KNNModel"; }
  BaseClassifyParameters* parameters() override { return &knn; }
  const BaseClassifyParameters* parameters() const override { return &knn; }
  int get(std::FILE* file, int level) override;
  int save(std::FILE* file, int level) const override;
  // Votes among the k nearest; class 1 answers as class 0 with a negated
  // score. No class (no prototype in reach, k < 1): label -1, score 0.
  int classifyValues(float* values, int n, int* label, double* score) override;
  virtual void copyFrom(const KNNModel& other);

  KNNParameters knn;

 protected:
  explicit KNNModel(const char* typeName) : VectorModel(typeName) {}
};

class RecognitionModel : public KNNModel {
 public:
  RecognitionModel() : KNNModel("RecognitionModel") {}
  const char* className() const override { return "RecognitionModel"; }
  BaseClassifyParameters* parameters() override { return &recognition; }
  const BaseClassifyParameters* parameters() const override { return &recognition; }
  int get(std::FILE* file, int level) override;
  int save(std::FILE* file, int level) const override;
  // +1/d within the radius "-r" of the k nearest, -1/d outside.
  int classifyValues(float* values, int n, int* label, double* score) override;
  virtual void copyRecognitionFrom(const RecognitionModel& other);

  RecognitionParameters recognition;
};

}  // namespace orlix

// NaiveBayesModel: scores a feature vector dimension by dimension: each
// value falls into one of a fixed number of bins of its dimension, every bin
// carries a learned score, and the model's score is the mean of the bin
// scores. Always answers class 0, the score saying how strongly. Binary and
// text file forms. One thread per model.
#pragma once

#include "analysis/models/base_model.h"

namespace orlix {

class NaiveBayesModel : public BaseModel {
 public:
  NaiveBayesModel() : BaseModel("NaiveBayesModel") {}
  const char* className() const override { return "NaiveBayesModel"; }
  // Empties the three tables.
  void clear() override;
  BaseClassifyParameters* parameters() override { return &params; }
  const BaseClassifyParameters* parameters() const override { return &params; }
  int isTrained() const override { return scores.length() > 0 ? 1 : 0; }
  int get(std::FILE* file, int level) override;
  int save(std::FILE* file, int level) const override;
  std::istream& read(std::istream& in, int level) override;
  std::ostream& write(std::ostream& out, int level) const override;
  // The mean bin score over the n values (0 for n = 0); the values are not
  // normalised. A model whose prior is not strictly between 0 and 1 scores
  // 0 and says so once.
  int classifyValues(float* values, int n, int* label, double* score) override;
  virtual void copyFrom(const NaiveBayesModel& other);
  // Clears, then (both above 0) dimension tuples of bins - 1 boundaries and
  // of bins scores, and dimension names.
  void allocateTables(int dimensions, int bins);

  NaiveBayesParameters params;
  int32_t dimensionCount = 0;
  int32_t binCount = 0;
  float classPrior = -1.0f;
  StringTable<768> names;
  FlexVectorTable boundaries;
  FlexVectorTable scores;

 private:
  // Takes the dimensions read into the three tables.
  void setDimensions(std::vector<StringTuple<768>>& n, std::vector<FlexVectorTuple>& b, std::vector<FlexVectorTuple>& s);
  bool warned_ = false;
};

}  // namespace orlix

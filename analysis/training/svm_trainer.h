// SVMTrainer trains a two-class support vector machine (C-SVC) for an
// SVMModel: positives labelled +1 and negatives -1, normalised with the
// normalisation it learns, the kernel, its parameter, C, the positives'
// weight, the tolerance and probability fitting from SVMParameters. The
// machine of model() refers to the trainer's copy of the vectors, which
// lives until the next training, clear or destruction; releaseModel gives
// a model that owns its support vectors. One thread per trainer.
#pragma once

#include <vector>

#include "analysis/models/svm_model.h"
#include "analysis/training/base_trainer.h"

namespace orlix {

class SVMTrainer : public BaseTrainer {
 public:
  void clear() override;
  const char* name() const override { return "SVM"; }
  BaseClassifyParameters* parameters() override { return &params; }
  const BaseClassifyParameters* parameters() const override { return &params; }
  std::unique_ptr<BaseModel> releaseModel() override;
  int train(const TrainingData& data, const char* featureFile) override;
  virtual int trainAndSaveAll(const TrainingData& data, const char* featureFile, const char* modelFile) {
    return trainAndSave(data, featureFile, modelFile, 0);
  }
  // The machine's parameter for the data's vectors as given (before any
  // scaling of a negative gamma).
  svm_parameter machineParameter() const;

  SVMParameters params;

 private:
  // The problem of the last training: labels, nodes and one block of values.
  std::vector<double> labels_;
  std::vector<svm_node> nodes_;
  std::vector<double> values_;
  int32_t weightLabel_[1] = {+1};
  double weight_[1] = {1.0};
};

// The mean squared Euclidean (metric 0) or chi-square (metric 8) distance
// over all ordered pairs of different rows of positives and negatives
// together, on a random 3000 of them (seed 1) when there are more.
float meanTrainingDistance(const FlexVectorTable& positives, const FlexVectorTable& negatives, int metric);

}  // namespace orlix

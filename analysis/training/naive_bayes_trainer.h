// NaiveBayesTrainer learns a NaiveBayesModel: per dimension, fixed bins on
// the logit scale and a smoothed log-likelihood ratio of the positives
// against the negatives per bin. The dimension names come from the
// ":"-separated feature-file text. One thread per trainer.
#pragma once

#include "analysis/models/naive_bayes_model.h"
#include "analysis/training/base_trainer.h"

namespace orlix {

class NaiveBayesTrainer : public BaseTrainer {
 public:
  void clear() override { model_.reset(); }
  const char* name() const override { return "NaiveBayes"; }
  BaseClassifyParameters* parameters() override { return &params; }
  const BaseClassifyParameters* parameters() const override { return &params; }
  // Also refuses fewer than 1 bin and a probability floor ("--eps_prob")
  // that is not above 0.
  int train(const TrainingData& data, const char* featureFile) override;
  virtual int trainAndSaveAll(const TrainingData& data, const char* featureFile, const char* modelFile) {
    return trainAndSave(data, featureFile, modelFile, 0);
  }

  NaiveBayesParameters params;
};

}  // namespace orlix

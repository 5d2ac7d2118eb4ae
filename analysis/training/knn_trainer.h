// KNNTrainer keeps every training vector as a prototype of a KNNModel
// (positives with class 0, negatives with class 1), normalised with the
// normalisation it learns. RecognitionTrainer does the same with the
// positives alone for a RecognitionModel. One thread per trainer.
#pragma once

#include "analysis/models/vector_model.h"
#include "analysis/training/base_trainer.h"

namespace orlix {

class KNNTrainer : public BaseTrainer {
 public:
  void clear() override { model_.reset(); }
  const char* name() const override { return "KNN"; }
  BaseClassifyParameters* parameters() override { return &params; }
  const BaseClassifyParameters* parameters() const override { return &params; }
  int train(const TrainingData& data, const char* featureFile) override;
  virtual int trainAndSaveAll(const TrainingData& data, const char* featureFile, const char* modelFile) {
    return trainAndSave(data, featureFile, modelFile, 0);
  }

  KNNParameters params;

 protected:
  // The prototype of a row: a copy of its values (the table's dimension),
  // normalised in mode 2, its id, and the three values 1.
  void fillPrototype(PrototypeEntry& entry, const FlexVectorTuple& row, int dimension, int flag, int label,
                     const BaseModel& model) const;
};

class RecognitionTrainer : public KNNTrainer {
 public:
  const char* name() const override { return "Recognition"; }
  BaseClassifyParameters* parameters() override { return &recognition; }
  const BaseClassifyParameters* parameters() const override { return &recognition; }
  int train(const TrainingData& data, const char* featureFile) override;

  RecognitionParameters recognition;
};

}  // namespace orlix

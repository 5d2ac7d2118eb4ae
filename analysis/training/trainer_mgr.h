// TrainerMgr: creates a trainer from its name ("KNN", "NaiveBayes",
// "Recognition", "SVM", any letter case) and option text, or from a
// component text ("SVM -c 10 : ..."), holds it and forwards the
// trainer operations to it. Empty (no trainer, or an unknown name), the
// forwarded operations give null or 0. One thread per manager.
//
// Training a concept model from code:
//   TrainingData data;
//   data.setPositiveLabel("beach");
//   data.positives = positiveVectors;         // FlexVectorTable, one row per image
//   data.negatives = negativeVectors;
//   data.updateCount();
//   TrainerMgr trainer;
//   trainer.createTrainer("SVM", "-kernel 2 -kernelparam -1 -c 10", "");
//   trainer.setSeed(1);
//   int ok = trainer.trainAndSave(data, "color_histogram_global", "beach.umf", 0);
//   // ModelMgr("beach.umf", 3) loads it back.
#pragma once

#include <memory>
#include <string>

#include "analysis/training/base_trainer.h"

namespace orlix {

class TrainerMgr : public BaseTrainer {
 public:
  void clear() override { trainer_.reset(); }
  const char* name() const override { return "Base"; }
  void setNormalizationType(int type) override;
  int normalizationType() const override;
  BaseModel* model() override { return trainer_ ? trainer_->model() : nullptr; }
  const BaseModel* model() const override { return trainer_ ? trainer_->model() : nullptr; }
  std::unique_ptr<BaseModel> releaseModel() override { return trainer_ ? trainer_->releaseModel() : nullptr; }
  BaseClassifyParameters* parameters() override { return trainer_ ? trainer_->parameters() : nullptr; }
  const BaseClassifyParameters* parameters() const override { return trainer_ ? trainer_->parameters() : nullptr; }
  void parseParameters(std::string options) override {
    if (trainer_) trainer_->parseParameters(std::move(options));
  }
  int trainAndSave(const TrainingData& data, const char* featureFile, const char* modelFile,
                   int negativeRatio) override {
    return trainer_ ? trainer_->trainAndSave(data, featureFile, modelFile, negativeRatio) : 0;
  }
  int train(const TrainingData& data, const char* featureFile) override {
    return trainer_ ? trainer_->train(data, featureFile) : 0;
  }
  void setSeed(int seed) override;
  int seed() const override { return trainer_ ? trainer_->seed() : seed_; }

  // Replaces the held trainer.
  virtual void setTrainer(std::unique_ptr<BaseTrainer> trainer) { trainer_ = std::move(trainer); }
  // "" without a trainer, else " " + name + the parameters' text (or " " +
  // name alone).
  virtual std::string describe() const;

  // Drops the held trainer and creates the named one; an unknown name
  // prints "Cannot created trainer with name " and the name. Options go to
  // its parameters; component options to their setComponents. The number
  // of trainers that could not be made: 0, 1 for an unknown name, or
  // setComponents' count of components without a trainer.
  int createTrainer(const std::string& name, const std::string& options, const std::string& componentOptions);
  // The name, options and component options of one component string.
  int createFromSpec(const std::string& component);
  BaseTrainer* trainer() { return trainer_.get(); }
  const BaseTrainer* trainer() const { return trainer_.get(); }

 private:
  std::unique_ptr<BaseTrainer> trainer_;
};

}  // namespace orlix

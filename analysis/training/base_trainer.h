// Trainers turn TrainingData (the positive and negative feature vectors of
// one concept) into a trained model of their family and can save it as a
// model file that ModelMgr opens. BaseTrainer holds what they share: the
// normalisation learned from the data, model initialisation (labels,
// descriptor name, parameters), trainAndSave and the random seed of the
// row sampling and of the machine's probability fitting. KNNTrainer,
// RecognitionTrainer, NaiveBayesTrainer and SVMTrainer are the families;
// TrainerMgr creates one by name. One thread per trainer.
//
// Typical use (see trainer_mgr.h for creating a trainer by name):
//   TrainingData data;                       // fill data.positives / negatives
//   SVMTrainer trainer;
//   trainer.parseParameters("-kernel 2 -kernelparam -1 -c 10");
//   trainer.setSeed(1);                      // repeatable sampling
//   trainer.trainAndSave(data, "color_histogram_global", "concept.umf", 0);
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "analysis/models/base_model.h"
#include "analysis/training/training_data.h"

namespace orlix {

class BaseTrainer {
 public:
  BaseTrainer() = default;
  BaseTrainer(const BaseTrainer&) = delete;
  BaseTrainer& operator=(const BaseTrainer&) = delete;
  virtual ~BaseTrainer() = default;

  virtual void clear() {}
  virtual const char* name() const { return "Base"; }
  virtual void setNormalizationType(int type) { normalizationType_ = type; }
  virtual int normalizationType() const { return normalizationType_; }
  // The trained model, still owned by the trainer (null before training).
  virtual BaseModel* model() { return model_.get(); }
  virtual const BaseModel* model() const { return model_.get(); }
  // Gives the model away; it stays valid whatever the trainer does next.
  virtual std::unique_ptr<BaseModel> releaseModel() { return std::move(model_); }
  virtual BaseClassifyParameters* parameters() { return nullptr; }
  virtual const BaseClassifyParameters* parameters() const { return nullptr; }
  virtual void parseParameters(std::string options);
  // Labels {0: positive label, 1: negative label} and the descriptor name
  // from the file-name part of featureFile. Nothing for a null model.
  virtual void initModelInfo(BaseModel* model, const TrainingData& data, const char* featureFile);
  // type >= 0 first becomes the trainer's type. The normalisation learned
  // from positives and negatives together (mode 2), else the data's own.
  virtual void learnNormalization(BaseModel* model, const TrainingData& data, int type, int verbosity);
  // Trains on the data (reducedCopy with negativeRatio >= 1) and, with a
  // model file named, saves the model at level 3: 1, or 0 when the
  // training or the saving failed.
  virtual int trainAndSave(const TrainingData& data, const char* featureFile, const char* modelFile,
                           int negativeRatio);
  // 1 on success, 0 on failure (after a message on the error stream).
  virtual int train(const TrainingData&, const char*) { return 0; }
  // Seed of the random row choice and of the machine's shuffles; below 0
  // (the default) a seed is taken from the time at each use.
  virtual void setSeed(int seed) { seed_ = seed; }
  virtual int seed() const { return seed_; }

 protected:
  // The first steps of every train: clear, take the new model, copy the
  // parameters into it, initModelInfo and learnNormalization.
  BaseModel* initModel(std::unique_ptr<BaseModel> model, const TrainingData& data, const char* featureFile);
  // Seeds the calling thread's generator with the seed (or the time).
  void seedGenerator() const;

  int32_t normalizationType_ = 0;
  // 2: learn a normalisation from the data and normalise the vectors with
  // it; any other mode takes the data's normalisation as it is.
  int32_t mode_ = 2;
  std::unique_ptr<BaseModel> model_;
  int seed_ = -1;
};

// True when both tables have a dimension and at least one row.
bool hasTwoClasses(const TrainingData& data);
// True when the table has a dimension and at least one row.
bool hasRows(const FlexVectorTable& table);

}  // namespace orlix

/*
 * Carries the steps that the trainer families share. A family's train calls initModel, which
 * replaces the held model and gives it parameters, labels and a normalisation, and then fills in
 * the learned content. trainAndSave wraps that call: it chooses full or reduced data before it and
 * writes the held model after it.
 */
#include "analysis/training/base_trainer.h"

#include <ctime>
#include <iostream>

#include "platform/msvc_random.h"
#include "tables/table_mgr.h"

namespace orlix {

bool hasRows(const FlexVectorTable& table) { return table.dimension() >= 1 && table.length() >= 1; }

bool hasTwoClasses(const TrainingData& data) { return hasRows(data.positives) && hasRows(data.negatives); }

// Options are dropped silently when the trainer has no parameters object, as in the base class.
void BaseTrainer::parseParameters(std::string options) {
  if (BaseClassifyParameters* p = parameters()) p->parse(options);
}

void BaseTrainer::initModelInfo(BaseModel* model, const TrainingData& data, const char* featureFile) {
  if (!model) return;
  model->setLabels(twoClassLabels(data.positiveLabel(), data.negativeLabel()));
  setDescriptorNameFromPath(*model, featureFile);
}

void BaseTrainer::learnNormalization(BaseModel* model, const TrainingData& data, int type, int verbosity) {
  // The type is stored before the null test, so it changes the trainer even when there is no model
  // to normalise.
  if (type >= 0) normalizationType_ = type;
  if (!model) return;
  if (mode_ != 2) {
    model->setNormalization(data.normalization());
    return;
  }
  if (verbosity > 2) std::cerr << "Learning Normalization: " << normalizationType_ << "\n";
  const FlexVectorTable all = concatenatedRows(data.positives, data.negatives);
  FeatureNormalization n;
  n.learn(normalizationType_, all);
  model->setNormalization(n);
}

int BaseTrainer::trainAndSave(const TrainingData& data, const char* featureFile, const char* modelFile,
                              int negativeRatio) {
  int trained = 0;
  if (negativeRatio < 1) {
    trained = train(data, featureFile);
  } else {
    // The reduced data ends with this branch, so train must not leave pointers to its rows in the
    // model.
    TrainingData reduced;
    reducedCopy(data, negativeRatio, reduced, seed_);
    trained = train(reduced, featureFile);
  }
  if (trained <= 0) return 0;
  // A model file that could not be written is a failed run, not a success.
  if (modelFile && *modelFile && model() && model()->saveFile(modelFile, 3, "wb") <= 0) return 0;
  return 1;
}

BaseModel* BaseTrainer::initModel(std::unique_ptr<BaseModel> model, const TrainingData& data,
                                  const char* featureFile) {
  // Clearing must come before the new model is taken, since a family's clear may reset model_.
  clear();
  model_ = std::move(model);
  BaseModel* m = model_.get();
  const BaseClassifyParameters* mine = parameters();
  // Every parameters class keeps its values in the shared base part.
  if (mine && m->parameters()) *m->parameters() = *mine;
  initModelInfo(m, data, featureFile);
  // Without parameters the type is -1, which keeps the normalisation type set on the trainer.
  const int type = mine ? optionAsInt(mine->classifyValue("-n")) : -1;
  const int verbosity = mine ? optionAsInt(mine->verbosity()) : 0;
  learnNormalization(m, data, type, verbosity);
  return m;
}

void BaseTrainer::seedGenerator() const {
  // The time counts whole seconds, so two unseeded uses within one second get the same seed.
  seedRandom(seed_ >= 0 ? static_cast<uint32_t>(seed_) : static_cast<uint32_t>(std::time(nullptr)));
}

}  // namespace orlix

// Validators: train a trainer on one part of a TrainingData, classify the
// other part with the model, score the ranking (ClassificationEvaluator),
// learn the decision threshold that maximises a chosen measure, store the
// score (and threshold) in the model and, when asked, rebuild the model on
// all the data. TrainTestValidator splits by a leading fraction of each
// class; the fold operations split into contiguous folds. Training runs on
// the calling thread; one thread per validator.
#pragma once

#include <cstdint>

#include "analysis/models/evaluation_score.h"
#include "analysis/training/base_trainer.h"
#include "tables/label_table.h"

namespace orlix {

class BaseValidator {
 public:
  virtual ~BaseValidator() = default;
  virtual void clear() {}
  virtual const char* className() const { return "BaseValidator"; }
  // validateWith with two new label tables.
  virtual int validate(BaseTrainer& trainer, const TrainingData& data, EvaluationScore& score,
                       const char* featureFile, int rebuild);
  // > 0 on success.
  virtual int validateWith(BaseTrainer& trainer, const TrainingData& data, EvaluationScore& score,
                           LabelTable& results, LabelTable& truth, const char* featureFile, int rebuild) = 0;
  // The evaluator's score at threshold 0: 1, or 0 when it refused.
  virtual int evaluateScores(const LabelTable& results, const LabelTable& truth, const char* positiveLabel,
                             const char* negativeLabel, EvaluationScore& score);

  // Validation over `folds` contiguous folds of each class: each fold is
  // tested by a model trained on the others; the score is the mean of the
  // folds' scores. The sum of the folds' results; 0 after a message for
  // empty data or a fold count below 2 or above the smaller class, -1 when
  // a fold cannot be cut.
  int validateWithFolds(BaseTrainer& trainer, const TrainingData& data, EvaluationScore& score,
                        LabelTable& results, LabelTable& truth, const char* featureFile, int rebuild);
  // The mean score of `folds` slices of results and truth (each slice of
  // (positives + negatives) / folds entries, the last one to the end): 1, or
  // 0 after a message for a fold count below 2 or above the smaller class.
  int evaluateByFolds(const LabelTable& results, const LabelTable& truth, const char* positiveLabel,
                      const char* negativeLabel, EvaluationScore& score);

  // Above 0 prints results, above 1 also sizes.
  int32_t verbosity = 0;
  // The measure the threshold maximises; below 0 no threshold is learned.
  int32_t scoreIndex = -1;
  // Passed to trainAndSave.
  int32_t negativeRatio = 0;
  // A model's own score replaces the validation score when its average
  // precision is above 0.
  bool modelScore = false;
  // TrainTestValidator: the test part is this leading fraction of each
  // class; 0 or 1 (or anything outside) tests on the training data.
  float fraction = 0.0f;
  int32_t folds = 5;
};

class TrainTestValidator : public BaseValidator {
 public:
  const char* className() const override { return "TrainTestValidator"; }
  int validateWith(BaseTrainer& trainer, const TrainingData& data, EvaluationScore& score, LabelTable& results,
                   LabelTable& truth, const char* featureFile, int rebuild) override;
  // Trains on train, classifies test and scores it: 1, or 0.
  virtual int trainAndTest(BaseTrainer& trainer, const TrainingData& train, const TrainingData& test,
                           EvaluationScore& score, LabelTable& results, LabelTable& truth, const char* featureFile);
};

// The trainer's model classifies the test negatives, then the positives
// (negative scores turn into the negative label); truth is the data's
// ground truth in the same order; score is their evaluation. 1 (0 without a
// model or when the evaluation refuses).
int evaluateModel(const TrainingData& test, EvaluationScore& score, BaseTrainer& trainer, LabelTable& results,
                  LabelTable& truth);
// The threshold, in steps of 0.1 from the smallest signed score up, whose
// score at scoreIndex beats the given score (strictly); threshold 0 when
// none does. 1; -1 for a negative index, -2 for average precision (which no
// threshold changes), each after a message.
int learnThreshold(const LabelTable& truth, const char* negativeLabel, BaseValidator& validator,
                   const LabelTable& results, const char* positiveLabel, int scoreIndex, float& threshold,
                   EvaluationScore& score);
// Learns the threshold (when asked), relabels the results at it, gives the
// model the threshold and the score, and with rebuild retrains on all the
// data: 1, or the rebuilding trainAndSave's result.
int finishValidation(LabelTable& results, BaseValidator& validator, BaseTrainer& trainer, const TrainingData& data,
                     EvaluationScore& score, const LabelTable& truth, const char* featureFile, int rebuild);

}  // namespace orlix

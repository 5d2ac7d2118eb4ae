/*
 * Measures how well a trainer's models classify examples, either on one split or over folds, and
 * can then tune the decision threshold and retrain on everything. Each round goes through
 * trainAndTest, which trains on one part, and evaluateModel, which classifies the other and builds
 * matching result and truth tables. finishValidation runs once after the rounds: it learns a
 * threshold from the collected results, applies it to model and results, stores the score and
 * rebuilds if asked. The trainer is shared state throughout, since each training replaces the
 * model that the later steps read.
 */
#include "analysis/training/validator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>

#include "analysis/models/feature_file_classification.h"
#include "analysis/training/classification_evaluator.h"

namespace orlix {
namespace {

// The most thresholds learnThreshold tries: far beyond any score range
// met in practice, and an end for ranges a 0.1 step cannot cross.
constexpr int kMaxThresholdSteps = 1000000;

bool hasLabel(const LabelTuple& t, const char* label) { return label && std::strcmp(t.label(), label) == 0; }

LabelTable slice(const LabelTable& table, int first, int count) { return LabelTable::extractRange(table, first, count); }

// Appends b to a (a copy of b when a is empty).
void append(LabelTable& a, const LabelTable& b) {
  if (a.length() == 0) {
    a = b;
  } else {
    a.cat(b);
  }
}

// The fold count of a validator for classes of sizes a and b: 2 .. min.
bool foldsUsable(const BaseValidator& v, int a, int b) {
  // Holding folds to the smaller class size gives each fold at least one row of both classes,
  // because size / folds is then 1 or more.
  const int smaller = std::min(a, b);
  if (v.folds >= 2 && v.folds <= smaller) return true;
  std::cerr << v.className() << " Error: cannot validate with folds = " << v.folds << " (2 to " << smaller
            << " for classes of " << a << " and " << b << " items)\n";
  return false;
}

}  // namespace

int BaseValidator::validate(BaseTrainer& trainer, const TrainingData& data, EvaluationScore& score,
                            const char* featureFile, int rebuild) {
  LabelTable results, truth;
  return validateWith(trainer, data, score, results, truth, featureFile, rebuild);
}

// The last argument to evaluate is fixed at 0, which is why learnThreshold tries a threshold by
// shifting the scores instead of passing it in.
int BaseValidator::evaluateScores(const LabelTable& results, const LabelTable& truth, const char* positiveLabel,
                                  const char* negativeLabel, EvaluationScore& score) {
  ClassificationEvaluator evaluator;
  const int r = evaluator.evaluate(results, truth, positiveLabel, negativeLabel, 0.0f);
  score = evaluator.score;
  return r;
}

int TrainTestValidator::validateWith(BaseTrainer& trainer, const TrainingData& data, EvaluationScore& score,
                                     LabelTable& results, LabelTable& truth, const char* featureFile, int rebuild) {
  TrainingData train, test;
  // The leading fraction is held out for testing and the remainder trains. Any fraction outside
  // the open range 0 to 1 trains and tests on the same full data, so the score then says nothing
  // about unseen rows.
  if (fraction > 0 && fraction < 1) {
    splitFraction(test, data, train, fraction);
  } else {
    train = data;
    test = data;
  }
  const int r = trainAndTest(trainer, train, test, score, results, truth, featureFile);
  if (r > 0) finishValidation(results, *this, trainer, data, score, truth, featureFile, rebuild);
  return r;
}

int TrainTestValidator::trainAndTest(BaseTrainer& trainer, const TrainingData& train, const TrainingData& test,
                                     EvaluationScore& score, LabelTable& results, LabelTable& truth,
                                     const char* featureFile) {
  score = EvaluationScore();
  if (verbosity > 1) {
    std::cerr << className() << ", # train data: " << train.count << ", # validation data: " << test.count << "\n";
  }
  if (train.positives.length() == 0 || train.negatives.length() == 0) {
    std::cerr << className() << " Warning: There is no positive or negative data in the training data\n";
  }
  if (test.positives.length() == 0 || test.negatives.length() == 0) {
    std::cerr << className() << " Warning: There is no positive or negative data in the validation data\n";
  }
  // The null file name goes with a model that is only needed in memory, where evaluateModel picks
  // it up from the trainer.
  if (trainer.trainAndSave(train, featureFile, nullptr, negativeRatio) <= 0) {
    std::cerr << className() << " Error: training process failed in TrainTestValidator.\n";
    return 0;
  }
  if (!trainer.model()) return 0;
  const int result = evaluateModel(test, score, trainer, results, truth);
  // Replaces only the score, and only when the model carries a positive average precision from its
  // training; results and truth still come from the test rows.
  if (result != 0 && modelScore && trainer.model()->score()[EvaluationScore::AVERAGE_PRECISION] > 0) {
    score = trainer.model()->score();
    if (verbosity > 0) std::cerr << "Training Score: ";
  }
  if (verbosity > 0) {
    score.print(std::cerr);
    std::cerr << "\n";
  }
  return result;
}

int evaluateModel(const TrainingData& test, EvaluationScore& score, BaseTrainer& trainer, LabelTable& results,
                  LabelTable& truth) {
  BaseModel* model = trainer.model();
  if (!model) return 0;
  LabelTable positives, negatives;
  classifyVectorTable(*model, test.positives, positives);
  relabelNegatives(positives, *model);
  classifyVectorTable(*model, test.negatives, negatives);
  relabelNegatives(negatives, *model);
  // Negatives go first to match the row order of groundTruthLabels. evaluateByFolds cuts both
  // tables at the same positions, so the two orders must change together.
  results = negatives;
  append(results, positives);
  truth = groundTruthLabels(test);
  ClassificationEvaluator evaluator;
  const int r = evaluator.evaluate(results, truth, test.positiveLabel(), test.negativeLabel(), 0.0f);
  score = evaluator.score;
  return r;
}

// Tries thresholds from the lowest signed score upwards in steps of 0.1 and keeps the best. score
// is both input and output: its incoming value is the mark to beat, and if no trial beats it,
// threshold stays 0 and score is unchanged.
int learnThreshold(const LabelTable& truth, const char* negativeLabel, BaseValidator& validator,
                   const LabelTable& results, const char* positiveLabel, int scoreIndex, float& threshold,
                   EvaluationScore& score) {
  threshold = 0;
  if (scoreIndex < 0) {
    std::cerr << "Error: invalid score index!\n";
    return -1;
  }
  if (scoreIndex == EvaluationScore::AVERAGE_PRECISION) {
    std::cerr << "Error: unable to learn threshold on average precision!\n";
    return -2;
  }
  if (scoreIndex >= EvaluationScore::kMeasureCount) {
    std::cerr << "Error: invalid score index!\n";
    return -1;
  }
  LabelTable signedResults(results);
  for (int i = 0; i < signedResults.length(); ++i) {
    LabelTuple& t = *signedResults.tupleAt(i);
    // Puts all rows on one scale where higher means more positive: a row with another label and
    // score 0.4 becomes -0.4. They can then all carry the positive label and be moved by one
    // shift.
    if (!hasLabel(t, positiveLabel)) t.score = -t.score;
    t.setString(positiveLabel);
  }
  const float lowest = signedResults.minScore();
  const float highest = signedResults.maxScore();
  float t = lowest;
  // The highest score itself is not tried. Scores from -0.25 to 0.1 give trials at about -0.25,
  // -0.15, -0.05 and 0.05; if all scores are equal there is no trial.
  for (int step = 0; highest > t && step < kMaxThresholdSteps; ++step) {
    // A fresh copy for each trial, as the shift is t itself and must not add up over the steps.
    LabelTable shifted(signedResults);
    shifted.addToScores(-t);
    EvaluationScore trial;
    validator.evaluateScores(shifted, truth, positiveLabel, negativeLabel, trial);
    // The strict comparison keeps the lowest of several equally good thresholds.
    if (trial[scoreIndex] > score[scoreIndex]) {
      threshold = t;
      score = trial;
    }
    const float next = t + 0.1f;
    if (next == t) break;  // the step no longer moves a threshold this large
    t = next;
  }
  if (validator.verbosity > 0) {
    std::cerr << "Learned Threshold: " << threshold << ", Performance: ";
    score.print(std::cerr);
    std::cerr << "\n";
  }
  return 1;
}

int finishValidation(LabelTable& results, BaseValidator& validator, BaseTrainer& trainer, const TrainingData& data,
                     EvaluationScore& score, const LabelTable& truth, const char* featureFile, int rebuild) {
  float t = 0;
  const char* positive = data.positiveLabel();
  const char* negative = data.negativeLabel();
  if (BaseModel* model = trainer.model()) {
    BaseClassifyParameters* params = model->parameters();
    if (validator.scoreIndex >= 0 && params) {
      // An index that learnThreshold refuses leaves t at 0, and the code below goes on with that.
      learnThreshold(truth, negative, validator, results, positive, validator.scoreIndex, t, score);
      params->setThreshold(t);
      for (int i = 0; i < results.length(); ++i) {
        LabelTuple& e = *results.tupleAt(i);
        const bool isPositive = hasLabel(e, positive);
        // Applies the shift used in learning to scores stored without the sign. With t = 0.3, a
        // positive of 0.2 gives -0.1 and turns into a negative of 0.1; with t = -0.5, a negative
        // of 0.2 gives -0.3 and turns into a positive of 0.3.
        const float g = isPositive ? e.score - t : e.score + t;
        if (g < 0) e.setString(isPositive ? negative : positive);
        e.score = std::fabs(g);
      }
    }
    model->setScore(score);
  }
  if (rebuild == 0) return 1;
  if (validator.verbosity > 0) {
    std::cerr << "\nRebuilding validated model on " << (featureFile ? featureFile : "") << " using " << data.count
              << " vectors \n\n";
  }
  // Set before the training, so the trainer's parameters hold the learned threshold when the
  // rebuild starts, or 0 if none was learned.
  if (BaseClassifyParameters* params = trainer.parameters()) params->setThreshold(t);
  const int r = trainer.trainAndSave(data, featureFile, nullptr, validator.negativeRatio);
  // The rebuilt model keeps the validation's score.
  if (r > 0 && trainer.model()) trainer.model()->setScore(score);
  return r;
}

int BaseValidator::validateWithFolds(BaseTrainer& trainer, const TrainingData& data, EvaluationScore& score,
                                     LabelTable& results, LabelTable& truth, const char* featureFile, int rebuild) {
  if (data.count < 1) {
    std::cerr << "Empty training data " << (featureFile ? featureFile : "") << "\n";
    return 0;
  }
  if (!foldsUsable(*this, data.positives.length(), data.negatives.length())) return 0;
  if (verbosity > 1) {
    std::cerr << className() << " : " << data.count << " vectors with " << data.positives.dimension()
              << " features using " << folds << " folds\n";
  }
  score = EvaluationScore();
  results = LabelTable();
  truth = LabelTable();
  int sum = 0;
  for (int k = 0; k < folds; ++k) {
    TrainingData train, test;
    if (splitFold(folds, k, data, train, test) < 0) return -1;
    TrainTestValidator fold;
    // One level lower, so a verbosity of 1 prints just the average and 2 adds each fold's score.
    fold.verbosity = verbosity - 1;
    // A threshold is learned once from the results of all folds together, not per fold.
    fold.scoreIndex = -1;
    fold.negativeRatio = negativeRatio;
    fold.modelScore = modelScore;
    EvaluationScore foldScore;
    LabelTable foldResults, foldTruth;
    sum += fold.trainAndTest(trainer, train, test, foldScore, foldResults, foldTruth, featureFile);
    // A fold that failed still counts in the division by folds below.
    score.add(foldScore);
    append(results, foldResults);
    append(truth, foldTruth);
  }
  score.divide(static_cast<float>(folds));
  if (verbosity > 0) {
    std::cerr << className() << " Average: ";
    score.print(std::cerr);
    std::cerr << "\n";
  }
  // One fold with a positive result is enough to go on. Without a rebuild, the threshold and score
  // go to the model the trainer holds after the last fold, which was trained without that fold's
  // rows.
  if (sum > 0) finishValidation(results, *this, trainer, data, score, truth, featureFile, rebuild);
  return sum;
}

// Scores tables laid out as validateWithFolds leaves them, one fold after another. The fold sizes
// are worked out again from the truth table, so other row orders would mix the folds.
int BaseValidator::evaluateByFolds(const LabelTable& results, const LabelTable& truth, const char* positiveLabel,
                                   const char* negativeLabel, EvaluationScore& score) {
  // Truth rows from groundTruthLabels have score 1, so a limit of 0.5 counts every positive one.
  const int Pc = truth.countAbove(positiveLabel, 0.5f);
  const int Nc = truth.length() - Pc;
  if (!foldsUsable(*this, Pc, Nc)) return 0;
  const int p = Pc / folds, n = Nc / folds;
  score = EvaluationScore();
  for (int k = 0; k < folds; ++k) {
    // With 10 positives, 20 negatives and 3 folds, p + n is 3 + 6 = 9: the folds start at rows 0,
    // 9 and 18, and the last takes the remaining 12, the same 4 + 8 that splitFold gives it.
    const int first = k * (p + n);
    const int count = k == folds - 1 ? truth.length() - first : p + n;
    EvaluationScore part;
    evaluateScores(slice(results, first, count), slice(truth, first, count), positiveLabel, negativeLabel, part);
    score.add(part);
  }
  score.divide(static_cast<float>(folds));
  return 1;
}

}  // namespace orlix

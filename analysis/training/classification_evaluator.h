// ClassificationEvaluator: scores a list of classified items against their
// ground truth: both lists hold (item id, label, score) entries in the same
// item order; the items are ranked by their signed classification score and
// every rank gets the 18 measures of EvaluationScore (kept in the score's
// per-item table). The evaluator's result is the row at the decision
// threshold, with the average precision of the whole list. One thread per
// evaluator.
#pragma once

#include "analysis/models/evaluation_score.h"
#include "tables/label_table.h"

namespace orlix {

class BaseEvaluator {
 public:
  virtual ~BaseEvaluator() = default;
  virtual void clear() {}
  virtual const char* className() const { return "BaseEvaluator"; }
  virtual int evaluate(const LabelTable& results, const LabelTable& truth, const char* positiveLabel,
                       const char* negativeLabel, float threshold) = 0;
};

class ClassificationEvaluator : public BaseEvaluator {
 public:
  const char* className() const override { return "ClassificationEvaluator"; }
  // 1, or 0 after a message on the error stream (different lengths, no
  // entries, ids that differ at one position). A score is negated when its
  // entry carries negativeLabel; an item is relevant when its signed truth
  // score is above 0. The cut-off is the last rank whose signed score is
  // above the threshold (rank 0 when none is).
  int evaluate(const LabelTable& results, const LabelTable& truth, const char* positiveLabel,
               const char* negativeLabel, float threshold) override;

  EvaluationScore score;
};

}  // namespace orlix

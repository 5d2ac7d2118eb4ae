/*
 * Joins two parallel lists into one row of measures per item, ranks the rows, and walks down them
 * with running counts of hits and false alarms. Each rank is measured as if the list were cut just
 * below it. The row at the decision threshold then becomes the overall result in score.
 */
#include "analysis/training/classification_evaluator.h"

#include <cstring>
#include <iostream>

namespace orlix {
namespace {

bool hasLabel(const LabelTuple& t, const char* label) { return label && std::strcmp(t.label(), label) == 0; }

// A negative label with score 0.8 counts as -0.8, so the surer a negative decision is, the further
// it lies from the positives.
float signedScore(const LabelTuple& t, const char* negativeLabel) {
  return hasLabel(t, negativeLabel) ? -t.score : t.score;
}

// Measures in single precision; a denominator of 0 gives 0.
float ratio(float a, float b) { return b != 0 ? a / b : 0.0f; }

}  // namespace

int ClassificationEvaluator::evaluate(const LabelTable& results, const LabelTable& truth, const char*,
                                      const char* negativeLabel, float threshold) {
  const int n = results.length();
  if (n != truth.length()) {
    std::cerr << className() << " Error: classification results (" << n << ") not same size as ground-truth ("
              << truth.length() << ")\n";
    return 0;
  }
  if (n == 0) {
    std::cerr << className() << " Error: have empty results\n";
    return 0;
  }
  // From here on score is being overwritten, and an id mismatch below stops halfway; its contents
  // count only after a return of 1.
  score.setItemCount(n);
  FlexVectorTable& rows = *score.items();
  float P = 0, N = 0;
  for (int i = 0; i < n; ++i) {
    const LabelTuple& r = *results.tupleAt(i);
    const LabelTuple& t = *truth.tupleAt(i);
    if (r.id != t.id) {
      std::cerr << "Error: id[" << r.id << "] in Results does not match id [ " << t.id << "] in GroundTruth\n";
      return 0;
    }
    float m[EvaluationScore::kMeasureCount] = {};
    m[EvaluationScore::RETRIEVED_SCORE] = signedScore(r, negativeLabel);
    m[EvaluationScore::RELEVANCE_SCORE] = signedScore(t, negativeLabel);
    const bool hit = m[EvaluationScore::RELEVANCE_SCORE] > 0;
    m[EvaluationScore::HIT] = hit ? 1.0f : 0.0f;
    (hit ? P : N) += 1;
    rows.setIdAt(i, r.id);
    rows.setScoreVector(i, m);
  }
  // The running counts need rank order, so the sort precedes the second loop. Each row carries its
  // own HIT flag and id, which therefore move with it.
  rows.sortByComponent();

  float D = 0, precisionSum = 0;
  int cutoff = 0;
  for (int r = 0; r < n; ++r) {
    float* m = rows.tupleAt(r)->values;
    const float seen = static_cast<float>(r + 1);
    if (m[EvaluationScore::HIT] > 0) {
      D += 1;
      precisionSum += D / seen;
    }
    const float FA = seen - D;
    // Correct decisions are the hits so far plus the negatives not yet reached. With P = 2, N = 2
    // and hits at ranks 0 and 2, rank 2 has D = 2 and FA = 1: accuracy 3/4, precision 2/3, recall
    // 1, F1 0.8. P + N equals n, so it is not 0 here.
    m[EvaluationScore::ACCURACY] = (D + N - FA) / (P + N);
    // The divisor is the total of relevant items, not those found so far, so the value is complete
    // only at the last rank. In the example above it ends at (1 + 2/3) / 2 = 0.83.
    m[EvaluationScore::AVERAGE_PRECISION] = ratio(precisionSum, P);
    m[EvaluationScore::PRECISION] = D / seen;
    m[EvaluationScore::RECALL] = ratio(D, P);
    const float pr = m[EvaluationScore::PRECISION] + m[EvaluationScore::RECALL];
    m[EvaluationScore::F1] = pr > 0 ? 2 * m[EvaluationScore::PRECISION] * m[EvaluationScore::RECALL] / pr : 0.0f;
    m[EvaluationScore::RANK] = static_cast<float>(r);
    m[EvaluationScore::NUM_DETECT] = D;
    m[EvaluationScore::NUM_MISS] = P - D;
    m[EvaluationScore::NUM_FALSE_ALARM] = FA;
    m[EvaluationScore::NUM_CORRECT_DISMISSAL] = N - FA;
    m[EvaluationScore::PROB_DETECT] = D / seen;
    m[EvaluationScore::PROB_MISS] = ratio(P - D, P);
    m[EvaluationScore::PROB_FALSE_ALARM] = FA / seen;
    m[EvaluationScore::PROB_CORRECT_DISMISSAL] = ratio(N - FA, N);
    m[EvaluationScore::FALLOUT] = ratio(FA, N);
    if (m[EvaluationScore::RETRIEVED_SCORE] > threshold) cutoff = r;
  }
  const float* at = rows.tupleAt(cutoff)->values;
  for (int k = 0; k < EvaluationScore::kMeasureCount; ++k) score.measures[k] = at[k];
  // This replaces the partial average precision copied from the cut-off row with the one for the
  // full ranking.
  score.measures[EvaluationScore::AVERAGE_PRECISION] =
      rows.tupleAt(n - 1)->values[EvaluationScore::AVERAGE_PRECISION];
  return 1;
}

}  // namespace orlix

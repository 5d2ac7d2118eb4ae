/*
 * Scores how strongly a label goes with the high scores of a table by comparing the tuples that
 * carry it with all the others. A method name is parsed to a code, prepareLabelScores transforms
 * the table in place and settles the threshold, and labelAssociationScore passes the table to the
 * function for that code. Those functions share one pass over the table, which gathers counts,
 * sums, squares and logarithms, and they return 0 for a result the threshold rejects. Preparation
 * has to come first and once per table, since it overwrites the scores.
 */
#include "search/engine/association_scores.h"

#include "search/engine/list_operations.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <string_view>

namespace orlix {
namespace {

// The floor of the log methods: ln of a score never goes below ln(0.00001).
constexpr float kLogFloor = 0.00001f;

// Sums over the in tuples (label equal to the primary label, byte for byte)
// and the out tuples (all others) of a score table.
struct LabelSums {
  int nIn = 0, nOut = 0;
  double sumIn = 0, sumOut = 0;
  float floatSumIn = 0;            // the mean method sums in single precision
  double squaresIn = 0, squaresOut = 0;  // each square rounded to a float first
  double logsIn = 0, logsOut = 0;  // ln of max(score, kLogFloor)
};

void addScore(LabelSums& sums, bool in, float s) {
  const float square = s * s;
  // The floor keeps the logarithm finite for scores of zero or below.
  const double logScore = std::log(static_cast<double>(std::max(s, kLogFloor)));
  if (in) {
    ++sums.nIn;
    sums.sumIn += s;
    sums.floatSumIn += s;
    sums.squaresIn += square;
    sums.logsIn += logScore;
  } else {
    ++sums.nOut;
    sums.sumOut += s;
    sums.squaresOut += square;
    sums.logsOut += logScore;
  }
}

// False for an empty table or a null or empty label. Tuples that the header
// announces beyond the tuple array are out tuples scoring -1 (kLogFloor in
// the logarithms); they are counted in one step, whatever their number.
bool sumScores(const LabelTable& scores, const char* primaryLabel, LabelSums& sums) {
  if (!primaryLabel || !*primaryLabel || scores.header.length <= 0) return false;
  const int n = scores.length();
  for (int i = 0; i < n; ++i) {
    // At most the size of the text field is compared, so a label that fills it needs no
    // terminator.
    const LabelTuple* t = scores.tupleAt(i);
    addScore(sums, std::strncmp(t->label(), primaryLabel, sizeof(t->text)) == 0, t->score);
  }
  // With 10 tuples announced and 8 held, nOut grows by 2, sumOut falls by 2, squaresOut grows by 2
  // and logsOut falls by about 23.03.
  const int missing = scores.header.length - n;
  if (missing > 0) {
    sums.nOut += missing;
    sums.sumOut -= missing;
    sums.squaresOut += missing;
    sums.logsOut += missing * std::log(static_cast<double>(kLogFloor));
  }
  return true;
}

// The magnitude is tested, so strong negative scores survive; a NaN fails the comparison and
// becomes 0.
float keepAtLeast(double v, float threshold) { return std::fabs(v) >= threshold ? static_cast<float>(v) : 0.0f; }

// G = 2 Σ O ln(O / E) over the cells whose O and E are above 0.
double gStatistic(const double observed[4], const double expected[4]) {
  double g = 0;
  for (int i = 0; i < 4; ++i) {
    // A cell at 0 adds nothing in the limit, and skipping it avoids the logarithm of zero or a
    // division by it.
    if (observed[i] > 0 && expected[i] > 0) g += observed[i] * std::log(observed[i] / expected[i]);
  }
  return 2 * g;
}

void invalidMethod(int method) { std::cerr << "Invalid scoring method requested: " << method << std::endl; }

}  // namespace

int parseFusionMode(const char* name) {
  if (!name || !*name) return kScoringInvalid;
  std::string upper(name, strnlen(name, 29));
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  // A leading R is dropped, so "rg" and "G" both give kScoringG; a caller that wants the
  // correction must read the R itself. "R" alone leaves an empty view and is invalid.
  const std::string_view s = upper[0] == 'R' ? std::string_view(upper).substr(1) : std::string_view(upper);
  if (s.starts_with("MEAN") || s == "AVG") return kScoringMean;
  if (s.starts_with("DOM")) return kScoringDominant;
  if (s.starts_with("T")) return kScoringT;
  if (s.starts_with("G")) return kScoringG;
  if (s.starts_with("CHI")) return kScoringChi;
  if (s.starts_with("LIKELIHOOD") || s == "ENTROPY" || s == "LR") return kScoringLr;
  if (s.starts_with("ALL")) return kScoringAll;
  return kScoringInvalid;
}

std::string fusionModeName(int code, bool correction) {
  switch (code) {
    case kScoringAll: return "ALL";
    case kScoringMean: return "MEAN";
    case kScoringDominant: return "DOMINANT";
    case kScoringT: return "T";
    case kScoringG: return correction ? "RG" : "G";
    case kScoringChi: return "CHI";
    case kScoringLr: return "LR";
    default: return "INVALID";
  }
}

// Builds the 2x2 table from one cell and its margins. With a=8, nX=10, nY=20, N=100 the cells are
// 8, 2, 12, 78 against expected 2, 8, 18, 72, and G is about 19.39.
float g2Score(float threshold, bool correction, double a, double nX, double nY, double N) {
  const double observed[4] = {a, nX - a, nY - a, N - nX - nY + a};
  double expected[4] = {nX * nY / N, nX * (N - nY) / N, (N - nX) * nY / N, (N - nX) * (N - nY) / N};
  const double minE = std::min(std::min(expected[0], expected[1]), std::min(expected[2], expected[3]));
  double g = gStatistic(observed, expected);
  if (correction) {
    // Small expected counts move half a unit towards the observed one, which damps G: expected 2
    // with observed 8 becomes 2.5. Cells already within half a unit stay.
    for (int i = 0; i < 4; ++i) {
      if (!(observed[i] > 0 && expected[i] < 4.5)) continue;
      if (observed[i] > expected[i] + 0.5) {
        expected[i] += 0.5;
      } else if (observed[i] < expected[i] - 0.5) {
        expected[i] -= 0.5;
      }
    }
    g = gStatistic(observed, expected);
  }
  const float gf = static_cast<float>(g);
  if (threshold > gf) return 0.0f;
  // G itself carries no direction, so it is negated when the label is rarer inside nY than
  // outside: 8/50 outside against 2/50 inside gives -G.
  if ((nX - a) / (N - nY) > a / nY) return -gf;
  // With both margins strictly between 0 and N, this and the test above both reduce to a * N < nX
  // * nY, so only rounding can make them differ.
  if ((nY - a) / (N - nX) > a / nX) {
    std::cerr << "Sign change for G2 score: " << -g << ", a=" << a << ", b=" << observed[1]
              << ", c=" << observed[2] << ", d=" << observed[3] << ", N=" << N << ", minE=" << minE << ")."
              << std::endl;
    return -gf;
  }
  return gf;
}

float meanLabelScore(LabelTable& scores, const char* primaryLabel, float threshold) {
  LabelSums s;
  if (!sumScores(scores, primaryLabel, s) || s.nIn < 1) return 0.0f;
  const float v = s.floatSumIn / static_cast<float>(s.nIn);
  // Unlike keepAtLeast this compares the signed mean, so a negative mean never passes a threshold
  // of 0 or more.
  return v >= threshold ? v : 0.0f;
}

float dominanceScore(LabelTable& scores, const char* primaryLabel, float threshold) {
  LabelSums s;
  if (!sumScores(scores, primaryLabel, s) || s.nIn < 1 || s.nOut < 1) return 0.0f;
  // No variance is estimated here; the formula takes it as 1, which is why preparation
  // standardizes the scores. Means 1.5 and 0.5 over 4 tuples each give 1.41, which a threshold of
  // 1.64 turns into 0.
  const double v = (s.sumIn / s.nIn - s.sumOut / s.nOut) / std::sqrt(1.0 / s.nIn + 1.0 / s.nOut);
  return keepAtLeast(v, threshold);
}

float welchScore(LabelTable& scores, const char* primaryLabel, float threshold) {
  LabelSums s;
  // Each variance divides by n - 1, so both sides need two tuples.
  if (!sumScores(scores, primaryLabel, s) || s.nIn < 2 || s.nOut < 2) return 0.0f;
  const double mIn = s.sumIn / s.nIn, mOut = s.sumOut / s.nOut;
  const double varIn = (s.squaresIn - s.nIn * mIn * mIn) / (s.nIn - 1);
  const double varOut = (s.squaresOut - s.nOut * mOut * mOut) / (s.nOut - 1);
  const double radicand = varIn / s.nIn + varOut / s.nOut;
  // Catches equal scores on both sides, a slightly negative variance from rounding, and NaN.
  if (!(radicand > 0)) return 0.0f;
  return keepAtLeast((mIn - mOut) / std::sqrt(radicand), threshold);
}

float softG2Score(LabelTable& scores, const char* primaryLabel, float threshold, bool correction) {
  LabelSums s;
  if (!sumScores(scores, primaryLabel, s) || s.nIn < 1 || s.nOut < 1) return 0.0f;
  // Scores act as fractional counts: 3 in tuples summing to 2.4 and 5 out tuples summing to 1.0
  // give cells 2.4, 0.6, 1.0 and 4.0. Scores from 0 to 1 keep these cells from going negative.
  return g2Score(threshold, correction, s.sumIn, s.nIn, s.sumIn + s.sumOut, s.nIn + s.nOut);
}

float logRatioScore(LabelTable& scores, const char* primaryLabel, float threshold) {
  LabelSums s;
  if (!sumScores(scores, primaryLabel, s) || s.nIn < 1 || s.nOut < 1) return 0.0f;
  // Twice the logarithm of the ratio of geometric means: 0.8 against 0.4 gives 2 ln 2, about 1.39.
  return keepAtLeast(2 * (s.logsIn / s.nIn - s.logsOut / s.nOut), threshold);
}

float meanLogScore(LabelTable& scores, const char* primaryLabel, float threshold) {
  LabelSums s;
  if (!sumScores(scores, primaryLabel, s) || s.nIn < 1) return 0.0f;
  return keepAtLeast(s.logsIn / s.nIn, threshold);
}

float labelAssociationScore(int method, LabelTable& scores, const char* primaryLabel, float threshold,
                            bool correction) {
  switch (method) {
    case kScoringMean: return meanLabelScore(scores, primaryLabel, threshold);
    case kScoringDominant: return dominanceScore(scores, primaryLabel, threshold);
    case kScoringT: return welchScore(scores, primaryLabel, threshold);
    case kScoringG: return softG2Score(scores, primaryLabel, threshold, correction);
    case kScoringChi: return logRatioScore(scores, primaryLabel, threshold);
    case kScoringLr: return meanLogScore(scores, primaryLabel, threshold);
    // kScoringAll also lands here, so a caller must run the methods one by one. The 0 returned
    // looks the same as a score below the threshold.
    default:
      invalidMethod(method);
      return 0.0f;
  }
}

void prepareLabelScores(int method, LabelTable& scores, float& threshold, float floor) {
  static constexpr float kDefaultThresholds[] = {0.4f, 1.64f, 1.64f, 3.84f, 0.9f, 0.9f};
  switch (method) {
    case kScoringMean:
    case kScoringT:
    case kScoringG:
      if (!(floor == 0)) binarizeScores(scores, floor);
      break;
    case kScoringDominant:
      // The floor applies to the raw scale, so this must precede standardizing. A floor of 0
      // switches it off.
      if (!(floor == 0)) binarizeScores(scores, floor);
      standardizeScores(scores);
      break;
    case kScoringChi:
    case kScoringLr:
      squashScores(scores, 0.0f, 0.0f);
      break;
    default:
      invalidMethod(method);
      return;
  }
  // A negative threshold asks for the default. The code is the index, so the six methods must be
  // numbered 0 to 5 in the table's order; other codes have returned above.
  if (threshold < 0) threshold = kDefaultThresholds[method];
}

float scaleForDisplay(int method, float value, float reference) {
  float knee = 0, fallback = 0;
  switch (method) {
    case kScoringDominant:
    case kScoringT:
      knee = 1.64f;
      fallback = 3.28f;
      break;
    case kScoringG:
      knee = 3.84f;
      fallback = 7.68f;
      break;
    case kScoringChi:
    case kScoringLr:
      knee = 0.9f;
      fallback = 1.8f;
      break;
    default:
      return value;
  }
  const float sign = value >= 0 ? 1.0f : -1.0f;
  const float x = std::fabs(value);
  if (reference < knee) reference = fallback;
  // Two straight pieces meet at 0.5, because fallback is twice the knee, and reference maps to 1.
  // For kScoringT with reference 3.28, 0.82 gives 0.25 and 2.46 gives 0.75; values beyond the
  // reference exceed 1.
  const float y = x < knee ? x / fallback : (x - knee) / (2.0f * (reference - knee)) + 0.5f;
  return sign * y;
}

}  // namespace orlix

// Facet association scoring: how strongly a primary label of one facet goes
// together with a secondary label of another over the catalog's items. A
// score table is a LabelTable with one tuple per item (the item's primary
// label and its score for one secondary label). Holds the scoring method
// codes and names, the signed G² of a 2 x 2 table, the six per-label scores,
// their score preparation and the chart scaling. No files, no page; the
// diagnostics go to standard error. Stateless functions; thread-safe on
// distinct tables.
#pragma once

#include <string>

#include "tables/label_table.h"

namespace orlix {

// Scoring method codes; 6 and every other value are invalid.
enum ScoringMethod : int {
  kScoringAll = -1,
  kScoringMean = 0,
  kScoringDominant = 1,
  kScoringT = 2,
  kScoringG = 3,
  kScoringChi = 4,
  kScoringLr = 5,
  kScoringInvalid = 6,
};

// The code of a method name (case-insensitive; a leading "R" is skipped):
// MEAN*/AVG 0, DOM* 1, T* 2, G* 3, CHI* 4, LIKELIHOOD*/ENTROPY/LR 5, ALL* -1,
// anything else (null and empty too) 6.
int parseFusionMode(const char* name);
// "ALL", "MEAN", "DOMINANT", "T", "G" ("RG" with the correction), "CHI",
// "LR", else "INVALID".
std::string fusionModeName(int code, bool correction);

// G² of the table (a, nX - a; nY - a, N - nX - nY + a), signed negative when
// the first label is rarer with the second than without it; 0 below the
// threshold. With the correction, expectations under 4.5 move half a count
// towards the observation. Counts may be fractional sums.
float g2Score(float threshold, bool correction, double a, double nX, double nY, double N);

// The association of primaryLabel with the table's secondary label by the
// method; an invalid method writes "Invalid scoring method requested: "
// and the code to standard error and gives 0.
float labelAssociationScore(int method, LabelTable& scores, const char* primaryLabel, float threshold,
                            bool correction);

// The per-label scores. Each gives 0 for an empty table, a null or empty
// label, too few in or out tuples, or a value below the threshold.
float meanLabelScore(LabelTable& scores, const char* primaryLabel, float threshold);
float dominanceScore(LabelTable& scores, const char* primaryLabel, float threshold);
float welchScore(LabelTable& scores, const char* primaryLabel, float threshold);
float softG2Score(LabelTable& scores, const char* primaryLabel, float threshold, bool correction);
float logRatioScore(LabelTable& scores, const char* primaryLabel, float threshold);
float meanLogScore(LabelTable& scores, const char* primaryLabel, float threshold);

// Rewrites the scores as the method needs them (binarised at floor unless
// floor is 0, standardised, squashed) and, when threshold is negative, sets
// the method's default threshold (0.4, 1.64, 1.64, 3.84, 0.9, 0.9).
void prepareLabelScores(int method, LabelTable& scores, float& threshold, float floor);

// Maps |value| onto the chart range, the method's significance level at 0.5
// and the reference (or its default) at 1.0, keeping the sign; methods
// without a significance level return the value unchanged.
float scaleForDisplay(int method, float value, float reference);

}  // namespace orlix

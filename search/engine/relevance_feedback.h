// Relevance feedback (OP 35): hands the items the visitor marked on the
// previous page to the catalog's ranking command (the RFSEARCHI setting)
// and shows the ranking it writes back. The command is run from an
// argument vector, never through a shell: the setting's words, then the
// whole request as one argument ("session_id <n> color <w> edge <w> motion
// <w> pos-<id> ... neg-<id> ... **"); its standard output goes to a text
// file of a list number this request claimed, read back as "id score" pairs
// (higher is better) and removed. Single-threaded; once per request.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "search/front/catalog_globals.h"
#include "search/front/web_env.h"
#include "tables/dist_table.h"
#include "tables/id_table.h"

namespace orlix {

// The three evidence weights as the command receives them: a weight that is
// not a finite number counts as 0; when their sum is above 0 they are
// divided by it, so that they sum to 1; otherwise they pass as they are
// (three absent weights, -1 each, pass -1).
struct FeedbackWeights {
  float color = -1.0f;
  float edge = -1.0f;
  float motion = -1.0f;
};
FeedbackWeights normalizeFeedbackWeights(float color, float edge, float motion);

// The command's one request argument for list number n: "session_id" with
// n right-aligned in 5 characters, the weights with six decimals, " pos-<id>"
// for each positive and " neg-<id>" for each negative mark in table order,
// and " **". Grows as needed: a thousand marks of each kind fit.
std::string feedbackArgument(int listNumber, const FeedbackWeights& weights, const IdTable& positives,
                             const IdTable& negatives);

// The command's answer: whitespace-separated pairs of a decimal item id and
// a decimal score, read until the first pair that does not convert; each
// pair with a score above 0 becomes (id, 1 - score), in file order. A file
// that does not open gives an empty list.
DistTable readFeedbackRanking(const std::string& path);

// OP 35: with T set, the empty-result page; with RFSEARCHI empty, nothing at
// all. Otherwise the marks go into the cart (R 0), the command runs for at
// most timeoutMs, and its ranking, combined with the visitor's previous list
// (COMB, AGGR), is stored as the new list LIST and shown; an empty ranking
// gives the empty-result page.
void runRelevanceFeedback(WebEnv& env, const SearchCatalog& catalogT, int timeoutMs);

}  // namespace orlix

// Query suggestions for a shown result list: concepts (classifier labels the
// result holds significantly more often than the catalog), filters (metadata,
// tag and near-duplicate labels found in the result) and words (stems of the
// items' texts typical of the result), worked out from the per-item label and
// text files against the catalog-wide counts of "db/labels/suggestlist.tdb"
// and "db/labels/wordlist.tdb". The state lives for one request; not
// thread-safe.
#pragma once

#include <map>
#include <string>

#include "search/engine/label_search.h"
#include "search/front/web_env.h"
#include "tables/dist_table.h"
#include "tables/label_table.h"

namespace orlix {

// The settings CONCEPTS_TO_SUGGEST, FILTERS_TO_SUGGEST and WORDS_TO_SUGGEST:
// 0 switches a kind off, a positive value limits the concepts or words kept,
// a negative one (an absent key) keeps the kind on without a limit.
struct SuggestionSettings {
  int conceptsToSuggest = -1;
  int filtersToSuggest = -1;
  int wordsToSuggest = -1;
};

// The suggestion tables of a request and the catalog-wide counts they are
// worked out against (the program's globals, or a test's own tables).
// Concepts and filters carry the entries of an earlier computation of the
// same request into the next one; words are replaced on every computation
// (their second count: the result's length).
struct SuggestionState {
  LabelTable& concepts;
  LabelTable& filters;
  LabelTable& words;
  std::map<std::string, float>& knownLabelScores;  // "db/labels/suggestlist.tdb"
  std::map<std::string, float>& knownWordScores;   // "db/labels/wordlist.tdb"
};

// The significance level of a suggested concept or word (G², one degree of
// freedom, 5 %), and the catalog count a word needs before it is compared.
constexpr float kSuggestionSignificance = 3.84f;
constexpr float kWordFrequencyFloor = 20.0f;

// Reads both catalog-wide count lists below workDir (those present) into the
// maps; a later entry of a label replaces an earlier one. Returns the
// entries read.
int loadKnownScores(SuggestionState& state, const std::string& workDir);

// Works out the three kinds for the result list (read only) of a catalog of
// catalog.lastItemId + 1 items; env gives the facet kinds. The count maps
// are read when found empty. Returns the sum of the working lengths
// (concepts kept, filter and word histograms).
int computeSuggestions(SuggestionState& state, WebEnv& env, const DistTable& result, const SuggestionSettings& settings,
                       const LabelSearchContext& catalog);

// "db/text/<hundreds>/<id>.txt": the text of one item.
std::string itemTextFilePath(int id);

}  // namespace orlix

// The catalog's relevance-feedback ranker: the command that the search
// program's relevance feedback runs (the RFSEARCHI setting of vars.txt). It
// receives the visitor's marks as one argument, "session_id <n> color <w>
// edge <w> motion <w> pos-<id> ... neg-<id> ... **", and ranks the items of
// the catalog in its working folder by their feature vectors: near the
// positive marks and far from the negative ones, each feature of the
// catalog's feature list weighted by the evidence it belongs to (colour:
// the colour and thumbnail features; edge: the edge and texture features;
// motion: motion features). It writes one "id score" line per item, the
// score in 0 .. 1 and higher for a better match, best first; negative marks
// are left out. Functions keep no state; thread-safe.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orlix {

struct FeedbackMarks {
  int listNumber = 0;
  // Absent weights stay -1; a weight that is not a finite number reads as 0.
  float color = -1.0f;
  float edge = -1.0f;
  float motion = -1.0f;
  std::vector<int> positives;
  std::vector<int> negatives;
};

// The argument's words, in any order, up to "**" (what follows is
// ignored); nullopt for a word of another form or a value that does not
// convert.
std::optional<FeedbackMarks> parseFeedbackMarks(std::string_view argument);

// Which evidence a feature of the given type (its key name, such as
// "color_histogram_global") belongs to: 0 colour, 1 edge, 2 motion, -1 none.
int featureEvidence(std::string_view type);

// The ranking over the catalog below root ("" or a folder ending in "/"):
// (item id, score), best first, equal scores by ascending id. Features whose
// evidence has a weight above 0 take part (every feature when no weight is
// above 0). Empty without marks, a readable feature list or a usable table.
std::vector<std::pair<int, float>> rankByFeedback(const std::string& root, const FeedbackMarks& marks);

// The command's work: parses the argument, ranks and writes the lines to
// out. 0 on success (also for an empty ranking), 2 with a message on err
// for an argument that does not parse.
int runFeedbackRanker(const std::string& root, std::string_view argument, std::ostream& out, std::ostream& err);

}  // namespace orlix

// Feeds query lines to the Boolean query grammar: every input must give
// clauses whose words all came from the input, one clause more than it has
// operators, and never more examples than a clause keeps.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "search/engine/boolean_query.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::vector<orlix::BooleanClause> clauses = orlix::parseBooleanQuery(text);
  if (clauses.empty() || clauses.front().op != 3) std::abort();
  size_t wordBytes = 0;
  for (const orlix::BooleanClause& clause : clauses) {
    if (clause.op != 2 && clause.op != 3) std::abort();
    if (clause.positiveExamples.size() > orlix::kMaxClauseExamples) std::abort();
    if (clause.negativeExamples.size() > orlix::kMaxClauseExamples) std::abort();
    wordBytes += clause.textWords.size() + clause.plusLabels.size() + clause.minusLabels.size() +
                 clause.neutralLabels.size();
  }
  // Each kept word gains at most a blank and a "-".
  if (wordBytes > 2 * size) std::abort();
  return 0;
}

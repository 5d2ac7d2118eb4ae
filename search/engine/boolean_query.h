// Boolean queries (OP 47): a line of text words, labels (facet@value),
// visual examples (LIKE@<id>), negations and the operators AND and OR. The
// words between two operators form a clause; a clause runs up to four
// searches (full text, visual, labels, label filter) and merges them; the
// clauses are merged strictly from left to right, each with the operator
// before it. A query holding "?" goes to query expansion instead, unless it
// holds labels or examples, which no question rewriting reads.
// Single-threaded; once per request.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "search/engine/text_searches.h"
#include "search/front/catalog_globals.h"
#include "search/front/web_env.h"
#include "tables/dist_table.h"
#include "tables/label_table.h"

namespace orlix {

// The most examples one clause keeps of each kind.
constexpr size_t kMaxClauseExamples = 1000;

// The words of one clause, sorted by kind.
struct BooleanClause {
  int op = 3;                 // operator before it: 3 OR (the first clause), 2 AND
  std::string textWords;      // each followed by a blank; "-" before negated ones
  std::string plusLabels;     // "+facet@value" atoms, each followed by a blank
  std::string minusLabels;    // "-facet@value" and negated label atoms
  std::string neutralLabels;  // unsigned label atoms
  std::vector<int> positiveExamples;
  std::vector<int> negativeExamples;
  std::vector<std::string> refusedExamples;          // LIKE@ texts that are no item id
  std::vector<std::string> refusedNegativeExamples;  // the same of -LIKE@
  std::string typed;  // the clause as typed, negation words included, trimmed

  bool operator==(const BooleanClause&) const = default;

  // False for a clause of no words (an operator alone, "not" alone): it
  // searches nothing and takes no part in the query.
  bool asksAnything() const;
};

// The clauses of a cleaned query, one more than it has operators (empty
// clauses included: they search nothing). Never fails.
std::vector<BooleanClause> parseBooleanQuery(std::string_view text);

// Runs the searches of one clause into result, labels and description;
// returns the number of atomic searches run (0: nothing searchable). The
// clause's excluded words leave out every item that holds them, whatever
// else the clause holds, and so do its excluded labels (their items) and
// its excluded examples ("-LIKE@n" takes item n out, and only that). A clause that only excludes (examples,
// labels) finds every item of the catalog but those; one whose only asked
// part is "+label" finds the label's items, less what it excludes. The full-text search
// runs only while the deadline has not passed. A search the clause needs
// that could not run at all (no search command, no feature table, no time
// left) is named in *unsearched (when given), "" when every part was
// searched.
int evaluateBooleanClause(WebEnv& env, DistTable& result, const SearchCatalog& catalog, LabelTable& labels,
                          const BooleanClause& clause, std::string& description, SearchDeadline deadline,
                          std::string* unsearched = nullptr);

// OP 47: the query's result stored as a new list with its history entry and
// shown, or the empty-result page. Every clause that asks for something
// takes part with what it found, nothing included: an AND with a clause
// that found nothing finds nothing, and an example the catalog does not
// hold finds nothing. A clause that could not be searched is named on the
// page and left out, as is one that only excludes examples the catalog does
// not hold. The page names every part it ignored: an operator with nothing
// on one side, a negation with nothing after it, words that hold nothing
// to search ("!!!"); a clause of nothing else is left out. An exclusion
// only ever removes items: a clause that only leaves items out is named and
// left out where an OR joins it to clauses that ask for something (a query
// of nothing else finds every item but theirs), and the words it excludes
// are excluded from the clauses an AND joins it to.
// A query that holds "?" and asks for a label or an example, or excludes a
// label, is read as here, its question marks blanks, and the page says so:
// the question rewriter reads no labels or examples.
void runBooleanQuery(WebEnv& env, const std::string& text, const SearchCatalog& catalog);

// OP 48: query expansion of the text, or, for a text that asks for a label
// or an example or excludes a label, the Boolean query of it as above, so
// that both forms read such a query alike.
void runQuestionQuery(WebEnv& env, const std::string& text, const SearchCatalog& catalog);

}  // namespace orlix

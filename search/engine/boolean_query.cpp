#include "search/engine/boolean_query.h"

#include <algorithm>
#include <iostream>
#include <set>

#include "platform/compiler_warnings.h"
#include "search/engine/external_commands.h"
#include "search/engine/finish_search.h"
#include "search/engine/full_text_search.h"
#include "search/engine/ignored_parts.h"
#include "search/engine/label_search.h"
#include "search/engine/list_operations.h"
#include "search/engine/query_expansion.h"
#include "search/engine/query_words.h"
#include "search/engine/result_aggregation.h"
#include "search/engine/results_page.h"
#include "search/engine/text_searches.h"
#include "search/engine/visual_atom.h"
#include "search/front/catalog_items.h"
#include "search/front/page_buffer.h"
#include "search/front/request_params.h"
#include "search/front/search_session.h"
#include "search/front/text_helpers.h"
#include "tables/html_escape.h"
#include "tables/string_utils.h"

namespace orlix {
namespace {

// Applies one atom with its sign (-1, 0 or +1) to the clause.
void addAtom(BooleanClause& clause, std::string_view atom, int sign) {
  if (isExampleWord(atom)) {
    std::vector<int>& examples = sign < 0 ? clause.negativeExamples : clause.positiveExamples;
    // "(-LIKE@21 -LIKE@22)" closes its bracket after an id.
    const std::optional<int> id = parseItemId(stripClosingMarks(atom.substr(5)));
    if (!id) {
      // Read as a number it would search by some other item.
      std::vector<std::string>& refused = sign < 0 ? clause.refusedNegativeExamples : clause.refusedExamples;
      if (refused.size() < kMaxClauseExamples) refused.emplace_back(stripClosingMarks(atom.substr(5)));
    } else if (examples.size() < kMaxClauseExamples) {
      examples.push_back(*id);
    }
    return;
  }
  if (atom.find('@') != std::string_view::npos) {
    std::string& labels = sign < 0 ? clause.minusLabels : sign > 0 ? clause.plusLabels : clause.neutralLabels;
    labels.append(atom);
    labels += ' ';
    return;
  }
  if (sign < 0) clause.textWords += '-';
  clause.textWords.append(atom);
  clause.textWords += ' ';
}

// own becomes the union of own and other (distances added, a missing one
// counting 1.0).
void unite(DistTable& own, const DistTable& other) {
  if (own.length() == 0) {
    own = other;
    own.sortByDistance(false);
    return;
  }
  if (other.length() == 0) return;
  combineScoreLists(own, other, lastItemId, true, kCombineUnion, 1, 1.0f);
}

void appendDescription(std::string& description, const std::string& part) {
  if (!description.empty()) description += " OR ";
  description += part;
}

void appendLabels(LabelTable& labels, const LabelTable& more) {
  for (int i = 0; i < more.length(); ++i) labels.catTuple(*more.tupleAt(i));
}

// The sentences' ends for an example the catalog does not hold: as one the
// clause looks like, it finds nothing (and an AND with nothing else in its
// clause finds nothing); as one the clause excludes, it excludes nothing.
constexpr const char* kExampleFoundNothing = "the example found nothing";
constexpr const char* kExampleLeftOut = "it was left out of the search";

// The examples the catalog holds; the others are named on the page and
// search nothing, so that they neither enter the cart nor stand for some
// other item.
std::vector<int> heldExamples(const std::vector<int>& ids, const std::vector<std::string>& refused,
                              const char* consequence) {
  for (const std::string& text : refused) holdMissingItemSentence(text, consequence);
  std::vector<int> held;
  for (const int id : ids) {
    if (isCatalogItem(id, lastItemId)) {
      held.push_back(id);
    } else {
      holdMissingItemSentence(std::to_string(id), consequence);
    }
  }
  return held;
}

// A clause of nothing but excluded examples the catalog does not hold asks
// for nothing and excludes nothing: it takes no part, like a clause of no
// words.
bool excludesOnlyMissingItems(const BooleanClause& clause) {
  if (!clause.textWords.empty() || !clause.plusLabels.empty() || !clause.minusLabels.empty() ||
      !clause.neutralLabels.empty() || !clause.positiveExamples.empty() || !clause.refusedExamples.empty()) {
    return false;
  }
  return std::none_of(clause.negativeExamples.begin(), clause.negativeExamples.end(),
                      [](int id) { return isCatalogItem(id, lastItemId); });
}

// The clause's text words as the full-text command reads them, split into
// those asked for and the excluded ones ("-a -b").
// A word of a clause's textWords that the clause excludes ("-" before it).
bool isExcludedWord(std::string_view word) { return word.size() > 1 && word.front() == '-'; }

struct ClauseWords {
  bool asksForWords = false;
  std::string excluded;
};

ClauseWords clauseWordsOf(std::string_view textWords) {
  ClauseWords words;
  std::vector<std::string> split;
  splitString(textWords, split, " ", false);
  for (const std::string& word : split) {
    // The full-text search excludes the name "-red_boat" and nothing of
    // "-!!!", whatever else the clause holds.
    if (isExcludedWord(word)) {
      if (!holdsSearchWord(word)) continue;
      if (!words.excluded.empty()) words.excluded += ' ';
      words.excluded.append(word);
    } else {
      words.asksForWords = true;
    }
  }
  return words;
}

// True for a clause that asks for nothing and only leaves items out (words,
// labels, examples): alone it finds every other item.
bool onlyLeavesOut(const BooleanClause& clause) {
  return !clauseWordsOf(clause.textWords).asksForWords && clause.neutralLabels.empty() && clause.plusLabels.empty() &&
         clause.positiveExamples.empty() && clause.refusedExamples.empty();
}

// The clauses but those that only leave items out where an OR would add
// every other item to what the query asks for: such a clause joined by OR to
// clauses that ask for something, and a run of them before an OR that
// brings the first clause asking for something. Each is named on the page.
// A query of nothing else keeps them: it asks for every item but theirs.
std::vector<BooleanClause> withoutExclusionsBesideOr(std::vector<BooleanClause> clauses) {
  const auto leftOut = [](const BooleanClause& clause) {
    holdQuerySentence("The part " + quotedPart(clause.typed) +
                      " of the query only leaves items out, and beside OR it would add every other item, so it "
                      "was left out.");
  };
  std::vector<BooleanClause> kept;
  bool keptAsks = false;
  for (BooleanClause& clause : clauses) {
    const bool leavesOut = onlyLeavesOut(clause);
    if (!kept.empty() && clause.op == 3 && leavesOut && keptAsks) {
      leftOut(clause);
      continue;
    }
    if (!kept.empty() && clause.op == 3 && !leavesOut && !keptAsks) {
      for (const BooleanClause& before : kept) leftOut(before);
      kept.clear();
    }
    keptAsks = keptAsks || !leavesOut;
    kept.push_back(std::move(clause));
  }
  return kept;
}

// The full-text search of the excluded words alone lists every item that
// holds none of them: result keeps only those items, with their distances.
// Without that list (no command, no time left) no item can be told free of
// the words, and none is kept.
int keepItemsWithoutWords(WebEnv& env, DistTable& result, const SearchCatalog& catalog, const std::string& excluded,
                          std::string& description, SearchDeadline deadline) {
  DistTable without;
  std::string title;
  int n = 0;
  const int timeout = commandTimeLeftMs(deadline);
  if (timeout > 0) {
    n = runTextSearch(env, excluded, catalog, without, title, timeout);
  } else {
    ConsoleLog << "No time left for another text search" << std::endl;
  }
  result.keepIdsOf(without);
  if (!description.empty()) description = "(" + description + ") AND ";
  description += title;
  return n;
}

// What a query leaves out, gathered from all its clauses: an empty result
// widened to the query's labels still leaves out the items holding an
// excluded word, the excluded examples and the items of an excluded label.
struct QueryExclusions {
  std::string words;  // "-a -b"
  std::string labels;
  std::vector<int> examples;

  void add(const BooleanClause& clause, const std::string& excludedWords) {
    if (!excludedWords.empty()) words += (words.empty() ? "" : " ") + excludedWords;
    labels += clause.minusLabels;
    for (const int id : clause.negativeExamples) {
      if (isCatalogItem(id, lastItemId)) examples.push_back(id);
    }
  }
};

// What a query asks for, gathered from all its clauses: its labels, and
// whether it asks for anything else (words, examples).
struct QueryAsks {
  std::set<std::string> labels;
  bool other = false;

  void add(const BooleanClause& clause, bool asksForWords) {
    if (asksForWords || !clause.positiveExamples.empty() || !clause.refusedExamples.empty()) other = true;
    std::vector<std::string> split;
    for (const std::string* text : {&clause.neutralLabels, &clause.plusLabels}) {
      splitString(*text, split, " ", false);
      labels.insert(split.begin(), split.end());
    }
  }
  // Widened to its labels, a query of one label and exclusions would be
  // itself again: "+a@b" or "a@b AND -c@d" found nothing and is not widened.
  bool widens() const { return other || labels.size() > 1; }
};

// The widened query of an empty result with the query's exclusions kept.
// False when it finds nothing.
bool widenKeepingExclusions(WebEnv& env, const SearchCatalog& catalog, const QueryExclusions& excluded,
                            SearchDeadline deadline) {
  LabelTable labels;
  DistTable result;
  if (!searchWidenedQuery(labels, result)) return false;
  std::string description;
  if (!excluded.words.empty()) keepItemsWithoutWords(env, result, catalog, excluded.words, description, deadline);
  if (!excluded.labels.empty() && result.length() > 0) result.removeIdsOf(itemsOfLabels(catalog, excluded.labels));
  if (!excluded.examples.empty()) result.removeIdsOf(idTableOf(excluded.examples));
  if (result.length() == 0) return false;
  showWidenedResult(env, labels, result);
  return true;
}

// The page's sentence for a clause that could not be searched.
void holdUnsearchedClauseSentence(const std::string& description, const std::string& why) {
  PageBuffer& page = *PageBuffer::instance();
  page.holdMessage("<p class=\"fontNOK\">The part &quot;" + htmlEscape(description) + "&quot; of the query could not be "
                   "searched (" + why + "), so it was left out.</p>\n");
}

// The clause as the visitor typed it, near enough to name it on the page.
std::string clauseText(const BooleanClause& clause) {
  std::string text = clause.textWords + clause.neutralLabels;
  for (const int id : clause.positiveExamples) text += "LIKE@" + std::to_string(id) + " ";
  for (const int id : clause.negativeExamples) text += "-LIKE@" + std::to_string(id) + " ";
  for (const std::string& id : clause.refusedExamples) text += "LIKE@" + id + " ";
  for (const std::string& id : clause.refusedNegativeExamples) text += "-LIKE@" + id + " ";
  std::vector<std::string> split;
  splitString(clause.plusLabels, split, " ", false);
  for (const std::string& label : split) text += "+" + label + " ";
  splitString(clause.minusLabels, split, " ", false);
  for (const std::string& label : split) text += "-" + label + " ";
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

const char* operatorName(int op) { return op == 2 ? "AND" : "OR"; }

// The labels of a clause's label text ("a@b c@d ") but the empty ones.
std::string labelsNamingSomething(const std::string& labels) {
  std::vector<std::string> split;
  splitString(labels, split, " ", false);
  std::string kept;
  for (const std::string& label : split) {
    if (!isEmptyLabel(label)) kept += label + ' ';
  }
  return kept;
}

// The clause without its text words that hold nothing to search and its
// empty labels.
BooleanClause searchablePart(const BooleanClause& clause) {
  BooleanClause searchable = clause;
  searchable.textWords.clear();
  std::vector<std::string> split;
  splitString(clause.textWords, split, " ", false);
  for (const std::string& word : split) {
    if (!holdsSearchWord(word)) continue;
    searchable.textWords += word;
    searchable.textWords += ' ';
  }
  searchable.neutralLabels = labelsNamingSomething(clause.neutralLabels);
  searchable.plusLabels = labelsNamingSomething(clause.plusLabels);
  searchable.minusLabels = labelsNamingSomething(clause.minusLabels);
  return searchable;
}

// The page's sentences for the parts of the query that are ignored: an
// operator with nothing on one side, a clause or a word that holds nothing
// to search, a negation word with nothing after it. Of two operators with
// nothing between them the first is left out: the one written before the
// next words joins them, as it would with nothing left out.
void holdIgnoredPartSentences(const std::vector<BooleanClause>& clauses) {
  // Clause k follows the k-th operator.
  bool typedBefore = !clauses.front().typed.empty();
  for (size_t k = 1; k < clauses.size(); ++k) {
    const std::string name = operatorName(clauses[k].op);
    if (clauses[k].typed.empty()) {
      if (k + 1 == clauses.size()) {
        holdQuerySentence("Nothing stands after the last " + name + " of the query, so it was left out.");
      } else {
        holdQuerySentence("Nothing stands between " + name + " and " + operatorName(clauses[k + 1].op) +
                          " in the query, so the " + name + " was left out.");
      }
    } else if (!typedBefore) {
      holdQuerySentence("Nothing stands before the " + std::string(k == 1 ? "first " : "") + name +
                        " of the query, so it was left out.");
    }
    typedBefore = typedBefore || !clauses[k].typed.empty();
  }
  for (const BooleanClause& clause : clauses) {
    if (clause.typed.empty()) continue;
    if (!searchablePart(clause).asksAnything()) {
      holdQuerySentence("The part " + quotedPart(clause.typed) +
                        " of the query holds nothing that can be searched, so it was left out.");
      continue;
    }
    holdIgnoredWordSentences(clause.typed);
  }
}

// True when the query asks for a label or an example: parts the question
// rewriter does not read. Excluded ones leave the question's result as
// excluded words do.
bool asksLabelsOrExamples(std::string_view text) {
  for (const QueryWord& word : readQueryWords(text, true)) {
    if (word.isOperator || word.sign < 0 || holdsNothingToSearch(word.text)) continue;
    if (stripClosingMarks(word.text).find('@') != std::string_view::npos) return true;
  }
  return false;
}

// The query read as a Boolean query, its question marks blanks (but a
// label's own), and the page's sentence that says so.
std::string readWithoutQuestionMarks(const std::string& text) {
  holdQuerySentence(
      "The question rewriter reads no labels or examples, so the query was searched as it is written, its "
      "question marks aside.");
  return withoutQuestionMarks(text);
}

}  // namespace

void runQuestionQuery(WebEnv& env, const std::string& typed, const SearchCatalog& catalog) {
  const std::string text = withAsciiSigns(typed);
  if (asksLabelsOrExamples(text)) {
    runBooleanQuery(env, readWithoutQuestionMarks(text), catalog);
  } else {
    expandQuery(env, text, catalog);
  }
}

bool BooleanClause::asksAnything() const {
  return !textWords.empty() || !plusLabels.empty() || !minusLabels.empty() || !neutralLabels.empty() ||
         !positiveExamples.empty() || !negativeExamples.empty() || !refusedExamples.empty() ||
         !refusedNegativeExamples.empty();
}

std::vector<BooleanClause> parseBooleanQuery(std::string_view text) {
  std::vector<BooleanClause> clauses(1);
  size_t clauseStart = 0;
  auto setTyped = [&](size_t end) {
    std::string_view typed = text.substr(clauseStart, end - clauseStart);
    while (!typed.empty() && typed.front() == ' ') typed.remove_prefix(1);
    while (!typed.empty() && typed.back() == ' ') typed.remove_suffix(1);
    clauses.back().typed = std::string(typed);
  };
  for (const QueryWord& word : readQueryWords(text, true)) {
    if (word.isOperator) {
      const size_t at = static_cast<size_t>(word.text.data() - text.data());
      setTyped(at);
      clauseStart = at + word.text.size();
      clauses.emplace_back().op = word.text == "AND" ? 2 : 3;
    } else {
      addAtom(clauses.back(), word.text, word.sign);
    }
  }
  setTyped(text.size());
  return clauses;
}

int evaluateBooleanClause(WebEnv& env, DistTable& result, const SearchCatalog& catalog, LabelTable& labels,
                          const BooleanClause& clause, std::string& description, SearchDeadline deadline,
                          std::string* unsearched) {
  RequestParams& p = requestParams;
  std::string missed;
  result = DistTable();
  labels = LabelTable();
  description.clear();
  const LabelSearchContext context = searchContextFor(catalog);
  const int maxLabels = displaySettings.CONCEPTS_TO_ADD;
  int parts = 0;
  int n = 0;
  // Excluded words take out of the united parts (examples, labels) the
  // items that hold them. Without such parts the text search applies them
  // itself: excluded words alone give every item without them, which a
  // label filter may then narrow.
  const std::vector<int> positive = heldExamples(clause.positiveExamples, clause.refusedExamples, kExampleFoundNothing);
  const std::vector<int> negative =
      heldExamples(clause.negativeExamples, clause.refusedNegativeExamples, kExampleLeftOut);
  // Examples to look like of which the catalog holds none find nothing, with
  // or without examples to look unlike.
  const bool examplesAsked = !clause.positiveExamples.empty() || !clause.refusedExamples.empty();
  const bool examplesFindNothing = examplesAsked && positive.empty();
  const ClauseWords words = clauseWordsOf(clause.textWords);
  // "+label" with nothing else asked for finds the label's items, as the
  // label alone does, less what the clause excludes.
  const bool filterAsks =
      !clause.plusLabels.empty() && !words.asksForWords && clause.neutralLabels.empty() && !examplesAsked;
  const bool narrowsOthers =
      !words.excluded.empty() && (examplesAsked || !clause.neutralLabels.empty() || filterAsks);
  // Nothing asked for, only examples or labels left out: every other item.
  const bool onlyExcludes = !words.asksForWords && words.excluded.empty() && clause.neutralLabels.empty() &&
                            clause.plusLabels.empty() && !examplesAsked &&
                            (!negative.empty() || !clause.minusLabels.empty());

  if (!clause.textWords.empty()) {
    if (words.asksForWords || !narrowsOthers) {
      DistTable part;
      std::string partDescription;
      const int timeout = commandTimeLeftMs(deadline);
      if (timeout > 0) {
        n = runTextSearch(env, clause.textWords, catalog, part, partDescription, timeout);
        unite(result, part);
        appendDescription(description, partDescription);
        if (n == 0) missed = "the text search did not run";
      } else {
        ConsoleLog << "No time left for another text search" << std::endl;
        missed = "no time was left for the text search";
      }
      parts = 1;
    }
    p.TERMS += clause.textWords + " ";
    storeQueryTerms();
    std::string unusedTitle;
    LabelTable wordLabels;
    DistTable unusedList;
    searchLabelsByWords(unusedTitle, wordLabels, context, clause.textWords.c_str(), unusedList, 0, false);
    appendLabels(labels, wordLabels);
  }

  // The examples to look unlike order the visual search; they leave the
  // result below, whatever else the clause holds.
  if (!examplesFindNothing && !positive.empty()) {
    DistTable part;
    std::string partDescription;
    const int visual = searchVisualAtom(partDescription, env, catalog, positive, negative, part);
    if (visual == 0) missed = "the catalog has no feature table for a visual search";
    n += visual;
    unite(result, part);
    if (!partDescription.empty()) appendDescription(description, partDescription);
    ++parts;
  }

  if (onlyExcludes) {
    result = everyItemBut(negative);
    appendDescription(description, "Every item but " + clauseText(clause));
    ++n;
    parts = 1;
  }

  if (!clause.neutralLabels.empty()) {
    DistTable part;
    std::string partDescription;
    LabelTable partLabels;
    n += searchLabelsByWords(partDescription, partLabels, context, clause.neutralLabels.c_str(), part, maxLabels,
                             false);
    appendLabels(labels, partLabels);
    unite(result, part);
    appendDescription(description, partDescription);
    ++parts;
  }

  if (!clause.plusLabels.empty() || !clause.minusLabels.empty()) {
    DistTable filter;
    std::string filterDescription;
    LabelTable filterLabels;
    const int filtered = semanticFilter(catalog, filter, clause.plusLabels, clause.minusLabels, filterLabels,
                                        filterDescription, maxLabels);
    n += filtered;
    appendLabels(labels, filterLabels);
    // A filter narrows the other parts and adds nothing by itself; the
    // excluded labels' items leave the result below, and excluded labels
    // that no item carries leave out nothing.
    const bool filtersNothing = clause.plusLabels.empty() && filtered == 0;
    if (filterAsks) {
      result = std::move(filter);
    } else if (!onlyExcludes && result.length() > 0 && !filtersNothing) {
      combineScoreLists(result, filter, lastItemId, true, kCombineIntersection, 1, 1.0f);
    }
    if (!description.empty()) description = "(" + description + ") AND ";
    description += filterDescription;
    ++parts;
  }

  if (narrowsOthers) {
    const int narrowed = keepItemsWithoutWords(env, result, catalog, words.excluded, description, deadline);
    if (narrowed == 0) missed = "the text search of the excluded words did not run";
    n += narrowed;
  }
  // An exclusion only ever removes items: the items of an excluded label go,
  // whatever else the clause holds, as an excluded example does.
  if (!clause.minusLabels.empty() && result.length() > 0) {
    result.removeIdsOf(itemsOfLabels(catalog, clause.minusLabels));
  }
  if (!negative.empty() && result.length() > 0) result.removeIdsOf(idTableOf(negative));
  if (unsearched != nullptr) *unsearched = missed;

  if (parts > 1) result.scaleDistances(1.0f / static_cast<float>(parts));
  labels = uniqueLabels(labels, 1);
  sortByAbsoluteScore(labels);
  return n;
}

namespace {

// The clause as asked, without what it leaves out: its excluded words,
// labels and examples.
BooleanClause withoutExclusions(BooleanClause clause) {
  std::vector<std::string> split;
  splitString(clause.textWords, split, " ", false);
  clause.textWords.clear();
  for (const std::string& word : split) {
    if (!isExcludedWord(word)) clause.textWords += word + " ";
  }
  clause.minusLabels.clear();
  clause.negativeExamples.clear();
  clause.refusedNegativeExamples.clear();
  return clause;
}

// Joins a clause's result to the query's: AND keeps what both found, OR
// unites.
void joinClauseResult(DistTable& overall, DistTable& clauseResult, int op, bool first) {
  if (first) {
    overall = std::move(clauseResult);
  } else if (op == 2) {
    if (clauseResult.length() == 0) {
      overall = DistTable();
    } else if (overall.length() > 0) {
      combineScoreLists(overall, clauseResult, lastItemId, true, kCombineIntersection, 1, 1.0f);
    }
  } else {
    unite(overall, clauseResult);
  }
}

// True when the query's clauses without their exclusions find something:
// an empty result is then what the exclusions left, and widening the query
// would only bring back items they or its ANDs left out.
bool askedPartsFindSomething(WebEnv& env, const SearchCatalog& catalog, const std::vector<BooleanClause>& clauses,
                             SearchDeadline deadline) {
  RequestParams& p = requestParams;
  const std::string terms = p.TERMS;
  DistTable overall;
  bool first = true;
  for (const BooleanClause& clause : clauses) {
    const BooleanClause asked = withoutExclusions(clause);
    if (asked.textWords.empty() && asked.plusLabels.empty() && asked.neutralLabels.empty() &&
        asked.positiveExamples.empty() && asked.refusedExamples.empty()) {
      continue;
    }
    DistTable result;
    LabelTable labels;
    std::string description;
    std::string unsearched;
    evaluateBooleanClause(env, result, catalog, labels, asked, description, deadline, &unsearched);
    if (result.length() == 0 && !unsearched.empty()) continue;
    joinClauseResult(overall, result, asked.op, first);
    first = false;
  }
  // The searches above were only a look: the query's own words stay.
  p.TERMS = terms;
  storeQueryTerms();
  return overall.length() > 0;
}

}  // namespace

void runBooleanQuery(WebEnv& env, const std::string& text, const SearchCatalog& catalog) {
  RequestParams& p = requestParams;
  if (text.empty()) {
    ConsoleLog << "Sorry, no string was provided for this search.  Please try again" << std::endl;
    storeAndShowResults(env, std::cout);
    return;
  }
  // Quotes stay for the reading of signs, which reads them as it reads
  // brackets: an excluded quotation leaves out every word in it, up to the
  // quote that closes it, standing alone or not; the full-text search reads
  // them as blanks. A word of nothing but quotes searches nothing, and the
  // page names it. A sign typed as a dash is read as the "-" it stands for.
  std::string cleaned = cleanQueryText(withAsciiSigns(text), std::string::npos);

  if (p.COMB == 2 || p.COMB == 3) {
    p.TERMS += " ";
  } else {
    ORLIX_STRING_RESTRICT_BEGIN
    p.TERMS = " ";
    ORLIX_STRING_RESTRICT_END
  }
  storeQueryTerms();

  if (cleaned.find('?') != std::string::npos) {
    if (!asksLabelsOrExamples(cleaned)) {
      // The question rewriter and the question command read words without
      // quotes: the words of an excluded group, or of a quoted word a
      // negation word excludes, are marked excluded each before the quotes
      // go.
      // What that leaves out is named as typed.
      holdIgnoredWordSentences(cleaned);
      std::string question = withQuotesAsSeparators(withExclusionsMarked(cleaned));
      expandQuery(env, cleanQueryText(question, std::string::npos), catalog);
      return;
    }
    cleaned = cleanQueryText(readWithoutQuestionMarks(cleaned), std::string::npos);
  }

  const SearchDeadline deadline = searchCommandDeadline();
  DistTable overall;
  std::string overallDescription;
  LabelTable queryLabels;
  LabelTable askedLabels;  // the labels some clause asks for
  int kept = 0;
  int atomic = 0;
  int labelClauses = 0;
  QueryExclusions exclusions;
  QueryAsks asks;
  const std::vector<BooleanClause> clauses = parseBooleanQuery(cleaned);
  holdIgnoredPartSentences(clauses);
  if (groupsAnOperator(cleaned)) {
    holdQuerySentence("The brackets and quotes of " + quotedPart(cleaned) +
                      " group nothing: a query joins its parts from left to right, each by the AND or OR before it.");
  }
  holdUnknownLabelSentences(cleaned, searchContextFor(catalog));
  std::vector<BooleanClause> searched;  // the clauses that take part
  for (const BooleanClause& typedClause : clauses) {
    BooleanClause clause = searchablePart(typedClause);
    if (!clause.asksAnything()) continue;
    if (excludesOnlyMissingItems(clause)) {
      heldExamples(clause.negativeExamples, clause.refusedNegativeExamples, kExampleLeftOut);
      continue;
    }
    searched.push_back(std::move(clause));
  }
  searched = withoutExclusionsBesideOr(std::move(searched));
  for (size_t c = 0; c < searched.size(); ++c) {
    const BooleanClause& clause = searched[c];
    const ClauseWords words = clauseWordsOf(clause.textWords);
    exclusions.add(clause, words.excluded);
    asks.add(clause, words.asksForWords);
    DistTable clauseResult;
    LabelTable clauseLabels;
    std::string clauseDescription;
    std::string unsearched;
    const int n = evaluateBooleanClause(env, clauseResult, catalog, clauseLabels, clause, clauseDescription,
                                        deadline, &unsearched);
    // A clause that found nothing is part of the query: an AND with it
    // finds nothing. One that could not be searched at all would only
    // pretend to have found nothing, so it is named and left out.
    if (clauseResult.length() == 0 && !unsearched.empty()) {
      holdUnsearchedClauseSentence(clauseText(clause), unsearched);
    } else {
      ConsoleLog << "Executed and aggregated " << n << " atomic queries" << std::endl;
      atomic += n;
      joinClauseResult(overall, clauseResult, clause.op, kept == 0);
      if (kept > 0) overallDescription += clause.op == 2 ? " AND " : " OR ";
      overallDescription += clauseDescription;
      ++kept;
    }
    if (clauseLabels.length() > 0) {
      appendLabels(queryLabels, clauseLabels);
      for (int i = 0; i < clauseLabels.length(); ++i) {
        if (clauseLabels.tupleAt(i)->score > 0.0f) askedLabels.catTuple(*clauseLabels.tupleAt(i));
      }
      ++labelClauses;
    }
  }
  if (kept > 1) {
    overall.divideDistances(static_cast<float>(kept));
    overallDescription = "[ " + overallDescription + " ]";
  }
  ConsoleLog << "Aggregated " << kept << " result lists (" << atomic << " atomic queries)" << std::endl;
  if (labelClauses > 1) {
    queryLabels = uniqueLabels(queryLabels, 1);
    sortByAbsoluteScore(queryLabels);
  }
  suggestedConcepts = queryLabels;
  if (overall.length() == 0) {
    // Widened to every label a clause asks for, also one that another
    // clause excludes: the widening keeps that exclusion itself, where the
    // summed weights would drop the label.
    suggestedConcepts = uniqueLabels(askedLabels, 1);
    const bool excludes = !exclusions.words.empty() || !exclusions.labels.empty() || !exclusions.examples.empty();
    if (asks.widens() && !(excludes && askedPartsFindSomething(env, catalog, searched, deadline)) &&
        widenKeepingExclusions(env, catalog, exclusions, deadline)) {
      return;
    }
    // The empty page would widen again, to the query itself or without
    // what the visitor left out.
    suggestedConcepts = LabelTable();
  }
  overall.sortByDistance(false);
  finishSearch(env, overall, catalog, overallDescription, text);
}

}  // namespace orlix

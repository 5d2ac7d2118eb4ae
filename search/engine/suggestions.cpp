/*
 * Derives concepts, filters and words to suggest from the items of a result list and stores them
 * in the caller's SuggestionState. computeSuggestions reads each item's label file, sorts the
 * labels by the kind of their facet and hands them to suggestConcepts and suggestFilters;
 * suggestWords reads the item texts itself. Concepts and words are counted over the result and
 * tested with g2Score against the known scores, which are loaded on first need and kept in the
 * state. Concepts and filters also build on what an earlier call left there, whereas words are
 * replaced. The returned number sums the entries found on the way and is not the number finally
 * suggested.
 */
#include "search/engine/suggestions.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <set>
#include <vector>

#include "platform/utf8_text.h"
#include "platform/file_system.h"
#include "search/engine/association_scores.h"
#include "search/engine/list_operations.h"
#include "tables/text_tokenizer.h"
#include "tables/string_table.h"

namespace orlix {
namespace {

constexpr float kLabelScoreFloor = 0.5f;  // an item's labels scoring above this count
constexpr int kTextLineBytes = 1024;      // item texts are read in lines of up to 1023 bytes
constexpr int kLabelChars = 127;

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string facetOf(const char* label) {
  std::string facet(label);
  // find gives npos when there is no "@", and erasing from npos would throw; the cut at size()
  // leaves such a label whole. "Color@Red" becomes "color".
  facet.erase(std::min(facet.find('@'), facet.size()));
  for (char& c : facet) c = lowerAscii(c);
  return facet;
}

struct LessIgnoringCase {
  bool operator()(const std::string& a, const std::string& b) const {
    return compareTextIgnoringCase(a.c_str(), b.c_str()) < 0;
  }
};

// The table sorted by label, replaced by its histogram (label, count).
LabelTable histogramOf(LabelTable& candidates) {
  // The sort works on the caller's table, which is left reordered.
  candidates.sortByLabel();
  return LabelTable::labelHistogram(candidates, -1.0f, false);
}

// A missing file leaves the map as it was. When a label occurs twice the later row wins, yet both
// are counted, so entries can exceed the growth of the map.
void readKnownScores(const std::string& path, std::map<std::string, float>& map, int& entries) {
  if (!isRegularFile(path)) return;
  const LabelTable table(path.c_str(), 1, 0);
  for (int i = 0; i < table.length(); ++i) {
    const LabelTuple* t = table.tupleAt(i);
    map.insert_or_assign(std::string(t->label()), t->score);
    ++entries;
  }
}

// The item's text as the suggestions read it: lines of at most 1023 bytes,
// each followed by a blank; false when the file does not open.
bool readItemText(const std::string& path, std::string& text) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "r"), &std::fclose);
  if (!file) return false;
  char line[kTextLineBytes];
  text.clear();
  // A line longer than 1023 bytes arrives in pieces with a blank put between them, so a word
  // across the boundary is read as two.
  while (std::fgets(line, sizeof line, file.get()) != nullptr) {
    text += line;
    text += ' ';
  }
  return true;
}

void suggestConcepts(SuggestionState& s, LabelTable& candidates, const SuggestionSettings& settings, int resultLength,
                     int catalogSize, const std::string& workDir, int& working) {
  LabelTable histogram = histogramOf(candidates);
  // loadKnownScores fills both the label and the word map, so suggestWords usually finds its
  // scores loaded. A map that stays empty is tried again on the next call.
  if (s.knownLabelScores.empty()) loadKnownScores(s, workDir);
  for (int i = 0; i < histogram.length(); ++i) {
    LabelTuple* entry = histogram.tupleAt(i);
    const float c = entry->score;
    const auto known = s.knownLabelScores.find(entry->label());
    const float v = known != s.knownLabelScores.end() ? known->second : 0.0f;
    // The sign carries the verdict and the size carries the count: a concept on 6 items enters as
    // -6 and turns to +6 only if the test finds it significant. A concept without a known score is
    // not tested and stays negative.
    float score = -c;
    if (v > 0.0f && c > 0.0f) {
      const float g = g2Score(-1.0f, false, c, resultLength, v, catalogSize);
      if (g > kSuggestionSignificance) score = c;
    }
    entry->score = score;
  }
  // Concepts suggested earlier in this request stay suggested while the new
  // result still carries them, significant or not.
  if (s.concepts.length() > 0 && histogram.length() > 0) {
    LabelTable kept(histogram);
    // What remains in the copy are the concepts that failed the test. Those suggested before are
    // appended a second time with the sign turned, so -6 gains a twin of +6; keepScoresAbove below
    // then drops the -6 and leaves one entry.
    keepScoresBelow(kept, 0.0f);
    std::set<std::string, LessIgnoringCase> earlier;  // concepts compare ignoring case
    for (int i = 0; i < s.concepts.length(); ++i) earlier.insert(s.concepts.tupleAt(i)->label());
    std::vector<LabelTuple> all;
    for (int i = 0; i < histogram.length(); ++i) all.push_back(*histogram.tupleAt(i));
    for (int i = 0; i < kept.length(); ++i) {
      const LabelTuple* t = kept.tupleAt(i);
      if (earlier.count(t->label()) > 0) all.emplace_back(t->id, t->label(), -t->score);
    }
    histogram = makeLabelTable(all);
  }
  histogram.keepScoresAbove(0.0f);
  working += histogram.length();
  if (histogram.length() > 0) {
    s.concepts = histogram;
  } else {
    // When nothing passes, the earlier concepts remain listed but their scores no longer claim a
    // count in this result.
    s.concepts.setAllScores(0.0f);
  }
  s.concepts.sortByScore();
  // The cut shortens the header's length after the sort, so it keeps the front of the score order.
  // A negative setting turns the suggestions on without a limit, as it does for words.
  if (settings.conceptsToSuggest > 0 && settings.conceptsToSuggest < s.concepts.length()) {
    s.concepts.header.length = settings.conceptsToSuggest;
  }
}

void suggestFilters(SuggestionState& s, LabelTable& candidates, int& working) {
  LabelTable histogram = histogramOf(candidates);
  // The count is taken before merging, so filters left by an earlier call are not included.
  working += histogram.length();
  if (s.filters.length() > 0) {
    if (histogram.length() > 0) {
      // Labels are appended first and then made unique, so a filter present in both tables ends up
      // as one entry. An empty histogram leaves the earlier filters standing.
      s.filters.cat(histogram);
      s.filters = uniqueLabels(s.filters, kMergeMax);
    }
  } else if (histogram.length() > 0) {
    s.filters = histogram;
  }
  s.filters.sortByScore();
}

void suggestWords(SuggestionState& s, const DistTable& result, const SuggestionSettings& settings, int catalogSize,
                  const std::string& workDir, int& working) {
  const int n = result.length();
  // Word -> number of result items whose text holds it (the words are
  // lower-cased stems, so byte order is the folded order of the labels).
  std::map<std::string, int> counts;
  std::string text;
  TokenList tokens;
  for (int i = 0; i < n; ++i) {
    if (!readItemText(workDir + itemTextFilePath(result.idAt(i)), text)) continue;
    queryTokenizer().tokenize(text, tokens);
    // A set per item makes a word count once however often the text repeats it. Words are cut to
    // 127 bytes before they enter it, so long words with the same beginning count as one.
    std::set<std::string> words;
    for (const TokenRecord& token : tokens.tokens) words.insert(std::string(cutToByteBudget(token.word, kLabelChars)));
    for (const std::string& word : words) ++counts[word];
  }
  const int distinct = static_cast<int>(counts.size());
  working += distinct;
  LabelTable words(distinct);
  // If the table cannot be had in full, an empty one is used and no words are suggested, though
  // working already includes them.
  if (words.length() != distinct) words = LabelTable();
  std::vector<float> countAt;
  countAt.reserve(counts.size());
  int position = 0;
  for (const auto& [word, count] : counts) {
    // The id records the word's position in countAt. The score is about to be overwritten by the
    // test value, and the id is the way back to the count after filtering and sorting have moved
    // the entries.
    if (position < words.length()) words.setEntry(position, position, word.c_str(), static_cast<float>(count));
    countAt.push_back(static_cast<float>(count));
    ++position;
  }
  // n counts every item of the result, including those whose text could not be opened, and g2Score
  // gets the same number as the sample size.
  words.header.secondCount = n;
  if (s.knownWordScores.empty()) loadKnownScores(s, workDir);
  for (int i = 0; i < words.length(); ++i) {
    LabelTuple* word = words.tupleAt(i);
    const auto known = s.knownWordScores.find(word->label());
    const float v = known != s.knownWordScores.end() ? known->second : 0.0f;
    // Words that are unknown or too rare in the catalog get 0 without a test.
    word->score = v > kWordFrequencyFloor ? g2Score(-1.0f, false, word->score, n, v, catalogSize) : 0.0f;
  }
  words.keepScoresAbove(kSuggestionSignificance);
  words.sortByScore();
  if (settings.wordsToSuggest > 0 && settings.wordsToSuggest < words.length()) {
    words.header.length = settings.wordsToSuggest;
  }
  for (int i = 0; i < words.length(); ++i) {
    LabelTuple* word = words.tupleAt(i);
    // The test value has done its work in choosing and ordering, so the count is put back: a word
    // found in 5 texts at position 0 takes countAt[0] = 5 again. The order by test value remains.
    word->score = word->id >= 0 && word->id < distinct ? countAt[static_cast<size_t>(word->id)] : -1.0f;
  }
  s.words = std::move(words);
}

}  // namespace

std::string itemTextFilePath(int id) {
  // Texts lie in folders of one hundred ids, named by the first: 1234 * 0.01 is cut to 12, giving
  // "db/text/1200/1234.txt", and id 99 goes to folder 0.
  const int hundreds = static_cast<int>(id * 0.01) * 100;
  return "db/text/" + std::to_string(hundreds) + "/" + std::to_string(id) + ".txt";
}

// Running out of memory ends the loading early; the scores read so far stay in the maps and are
// included in the returned count.
int loadKnownScores(SuggestionState& suggestions, const std::string& workDir) {
  int entries = 0;
  try {
    readKnownScores(workDir + "db/labels/wordlist.tdb", suggestions.knownWordScores, entries);
    readKnownScores(workDir + "db/labels/suggestlist.tdb", suggestions.knownLabelScores, entries);
  } catch (const std::bad_alloc&) {
  }
  return entries;
}

int computeSuggestions(SuggestionState& suggestions, WebEnv& env, const DistTable& result,
                       const SuggestionSettings& settings, const LabelSearchContext& catalog) {
  int working = 0;
  try {
    const int n = result.length();
    // Item ids start at 0, so the last id plus one is the catalog size that g2Score works with.
    const int catalogSize = catalog.lastItemId + 1;
    if (settings.conceptsToSuggest != 0 || settings.filtersToSuggest != 0) {
      std::vector<LabelTuple> conceptLabels;
      std::vector<LabelTuple> filterLabels;
      FacetKindMap kinds;
      buildFacetKindMap(env, kinds, catalog.workDir);
      for (int i = 0; i < n; ++i) {
        const std::string file = catalog.workDir + itemLabelFilePath(result.idAt(i));
        // An item without a label file adds no labels but still counts in n, the sample size of
        // the concept test.
        if (!isRegularFile(file)) continue;
        LabelTable itemLabels(file.c_str(), 1, 0);
        itemLabels.keepScoresAbove(kLabelScoreFloor);
        for (int j = 0; j < itemLabels.length(); ++j) {
          const LabelTuple* label = itemLabels.tupleAt(j);
          // Looking up an unknown facet adds it with an empty kind, which matches no branch, so
          // its labels are ignored.
          const std::string& kind = kinds[facetOf(label->label())];
          if (kind == "classifiers") {
            conceptLabels.push_back(*label);
          } else if (kind == "metadata" || kind == "tags" || kind == "neardupes") {
            filterLabels.push_back(*label);
          }
        }
      }
      LabelTable concepts = makeLabelTable(conceptLabels);
      LabelTable filters = makeLabelTable(filterLabels);
      if (settings.conceptsToSuggest != 0) {
        suggestConcepts(suggestions, concepts, settings, n, catalogSize, catalog.workDir, working);
      }
      if (settings.filtersToSuggest != 0) suggestFilters(suggestions, filters, working);
    }
    if (settings.wordsToSuggest != 0)
      suggestWords(suggestions, result, settings, catalogSize, catalog.workDir, working);
  } catch (const std::bad_alloc&) {
  }
  return working;
}

}  // namespace orlix

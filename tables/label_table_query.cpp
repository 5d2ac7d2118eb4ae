// LabelTable: the label search and the query operations that replace the
// inherited ones. A label search gives distance 1 - score, so the highest
// score is the nearest.
#include <cstring>
#include <iostream>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/utf8_text.h"
#include "tables/file_utils.h"
#include "tables/label_table.h"

namespace orlix {

namespace {

// The text's first maxChars bytes in the form labels are compared in: case
// folded and composed in every script (foldedText), so that "КОШКА" or
// "Café" typed composed finds "кошка" or a name stored decomposed.
std::string lowered(const char* text, size_t maxChars) {
  // Compared with stored labels, which end at a character boundary.
  return foldedText(cutToByteBudget(text, maxChars));
}

bool endsWithNoCase(const char* text, const char* suffix) {
  const std::string folded = lowered(text, std::string::npos);
  const std::string end = lowered(suffix, std::string::npos);
  return folded.ends_with(end);
}

// The words of a mode-3 query: lower-cased, split at blanks, tabs, carriage
// returns, line feeds and form feeds.
std::vector<std::string> queryWords(const char* query) {
  std::vector<std::string> words;
  std::string word;
  for (char c : lowered(query, std::string::npos)) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f') {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word.push_back(c);
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

void fillResult(DistTable& result, const std::vector<std::pair<int, float>>& matches) {
  const int k = static_cast<int>(matches.size());
  result = DistTable(k);
  if (result.length() != k) {
    result = DistTable();
    return;
  }
  for (int i = 0; i < k; ++i)
    result.setEntry(i, matches[static_cast<size_t>(i)].first, matches[static_cast<size_t>(i)].second);
}

}  // namespace

DistTable LabelTable::matchLabels(const char* query, int mode, int maxResults, bool sorted, bool invert) const {
  try {
    DistTable result;
    const int n = length();
    if (n == 0 || query == nullptr || *query == '\0') return result;
    std::vector<std::pair<int, float>> matches;
    matches.reserve(static_cast<size_t>(n));
    auto take = [&](const LabelTuple* t, float share) { matches.emplace_back(t->id, 1.0f - share); };

    if (mode == 4) {
      for (int i = 0; i < n; ++i) take(tupleAt(i), tupleAt(i)->score);
      fillResult(result, matches);
      return result;
    }
    if (mode == 3) {
      const std::vector<std::string> words = queryWords(query);
      if (words.empty()) return result;
      for (int i = 0; i < n; ++i) {
        const LabelTuple* t = tupleAt(i);
        const std::string label = lowered(t->text, std::string::npos);
        // An empty label shares nothing with any query (and has no length to
        // divide by).
        if (label.empty()) continue;
        float share = 0.0f;
        for (const std::string& w : words) {
          const bool found = label.find(w) != std::string::npos;
          if (found != invert) share += static_cast<float>(w.size()) / static_cast<float>(label.size());
        }
        if (share > 0.0f) take(t, share);
      }
    } else {
      const std::string loweredQuery = mode == 2 ? lowered(query, 127) : std::string();
      for (int i = 0; i < n; ++i) {
        const LabelTuple* t = tupleAt(i);
        bool match;
        switch (mode) {
          case 1:
            match = (std::strcmp(t->text, query) == 0) != invert;
            break;
          case 2:
            match = (lowered(t->text, std::string::npos).find(loweredQuery) != std::string::npos) != invert;
            break;
          case 7:
            match = endsWithNoCase(t->text, query);
            break;
          default:
            match = (lowered(t->text, std::string::npos) == lowered(query, std::string::npos)) != invert;
            break;
        }
        if (match) take(t, t->score);
      }
    }
    fillResult(result, matches);
    if (sorted || maxResults > 0) result.nearest(maxResults);
    return result;
  } catch (const std::bad_alloc&) {
    return DistTable();
  }
}

IdTable LabelTable::queryByText(const char* query, int matchMode, int /*stemming*/, int invert) const {
  const DistTable found = matchLabels(query, matchMode, -1, true, invert != 0);
  IdTable ids;
  const int k = found.length();
  if (k > 0 && ids.resize(k, 0) == k) {
    for (int i = 0; i < k; ++i) ids.setIdAt(i, found.idAt(i));
  }
  return ids;
}

DistTable& LabelTable::queryByTuple(DistTable& result, const IdTuple& tuple, float threshold, int /*metric*/) const {
  const auto* labelled = dynamic_cast<const StringTuple<128>*>(&tuple);
  if (labelled == nullptr) {
    result = DistTable();
    return result;
  }
  result = matchLabels(labelled->text, 1, -1, true, false);
  result.squashDistances(1.0f);
  if (threshold > 0.0f && threshold < 1.0f) result.cutAtThreshold(threshold);
  return result;
}

DistTable& LabelTable::queryFileByTuple(DistTable& result, const char* path, const IdTuple& tuple, float threshold,
                                        int metric) const {
  const LabelTable database(path, 1, 3);
  return database.queryByTuple(result, tuple, threshold, metric);
}

DistTable& LabelTable::queryFilesById(DistTable& result, const char* queryPath, const char* databasePath, int id,
                                      float threshold, int metric) const {
  result = DistTable();
  std::FILE* file = queryPath ? std::fopen(nativePath(queryPath).c_str(), "rb") : nullptr;
  if (file == nullptr) {
    std::cerr << "CanNot open file " << (queryPath ? queryPath : "") << std::endl;
    return result;
  }
  LabelTuple entry;
  // readRecordById is a virtual of IdTable that only reads; a scratch table
  // of this class runs it without touching this one.
  LabelTable reader;
  const int found = reader.readRecordById(file, &entry, id);
  std::fclose(file);
  if (!found) {
    std::cerr << "CanNot open find " << id << std::endl;
    return result;
  }
  return queryFileByTuple(result, databasePath, entry, threshold, metric);
}

DistTable& LabelTable::queryFileById(DistTable& result, const char* path, int id, float threshold, int metric) const {
  return queryFilesById(result, path, path, id, threshold, metric);
}

DistTable& LabelTable::queryByTable(DistTable& result, const IdTable& query, int maxId, int mode, float threshold,
                                    int /*metric*/) const {
  try {
    result = DistTable();
    const auto* labels = dynamic_cast<const StringTableBase*>(&query);
    const int q = query.length();
    if (labels == nullptr || q == 0) return result;
    for (int i = 0; i < q; ++i) {
      const DistTable partial = matchLabels(labels->stringAt(i), 1, -1, false, false);
      if (result.length() == 0) {
        result = partial;
        if (maxId < 1) maxId = result.maxId();
      } else {
        result.combine(partial, maxId, mode);
      }
    }
    if ((mode == 1 || mode == 5) && q > 1) result.scaleDistances(1.0f / static_cast<float>(q));
    if (threshold > 0.0f && threshold < 1.0f) result.cutAtThreshold(threshold);
    return result;
  } catch (const std::bad_alloc&) {
    result = DistTable();
    return result;
  }
}

}  // namespace orlix

// LabelTable: merging repeated entries, histograms, regrouping, ranges,
// conversions, duplicate-file groups and the label builders from file paths.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/utf8_text.h"
#include "tables/hash_table.h"
#include "tables/item_path.h"
#include "tables/label_table.h"
#include "tables/taxonomy_table.h"

namespace orlix {

namespace {

// Staging row for the builders below: the number of results is only known after the scan, so rows
// are collected in a vector and tableOf then allocates the table once at its final size.
struct Entry {
  int id;
  std::string label;
  float score;
};

// A length other than n means the entries could not be allocated; the caller then gets an empty
// table, never a partly filled one.
LabelTable tableOf(const std::vector<Entry>& entries) {
  const int n = static_cast<int>(entries.size());
  LabelTable table(n);
  if (table.length() != n) return LabelTable();
  for (int i = 0; i < n; ++i) {
    const Entry& e = entries[static_cast<size_t>(i)];
    table.setEntry(i, e.id, e.label.c_str(), e.score);
  }
  return table;
}

// Folds only ASCII letters ('D' is 68 and becomes 100, 'd'); the bytes of other characters pass
// unchanged, so accented capitals stay distinct. Null gives the empty key.
std::string foldedKey(const char* text) {
  std::string s = text ? text : "";
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return s;
}

// The path after a drive such as "C:".
const char* withoutDrive(const char* path) { return (path[0] != '\0' && path[1] == ':') ? path + 2 : path; }

}  // namespace

// Compacts in place: i reads, kept is the end of the finished part, and kept never exceeds i, so
// no unread entry is overwritten. Only neighbours are compared, so without sortFirst equal entries
// that lie apart remain separate. For scores 0.2 and 0.5 of one id and label, strategy 3 leaves
// 0.5 and strategy 4 leaves 0.7.
void LabelTable::mergeDuplicates(int strategy, bool sortFirst) {
  if (length() == 0) return;
  if (sortFirst) sortByIdLabel();
  const int n = length();
  int kept = 0;
  for (int i = 0; i < n; ++i) {
    LabelTuple* t = tupleAt(i);
    LabelTuple* last = kept > 0 ? tupleAt(kept - 1) : nullptr;
    // The comparison is exact, so "Dog" and "dog" of one item are not folded together.
    if (last == nullptr || last->id != t->id || std::strcmp(last->text, t->text) != 0) {
      copyTuple(i, kept++);
      continue;
    }
    switch (strategy) {
      case 2:
        last->score = std::min(last->score, t->score);
        break;
      case 3:
        last->score = std::max(last->score, t->score);
        break;
      case 6:
        last->score *= t->score;
        break;
      case 7:
        break;
      // First and last mean table order, and the sort is unstable. saveItemFiles therefore appends
      // the new entries after the stored ones, groups them with groupByLabel and passes sortFirst
      // as false, so that the newest score wins here.
      case 8:
        last->score = t->score;
        break;
      case 1:
      case 4:
      case 5:
        last->score += t->score;
        break;
      default:
        std::cerr << "WARNING: Specified aggregation strategy (Value " << strategy << ") Not implemented!" << std::endl;
        break;
    }
  }
  header.length = kept;
}

// Relies on equal digests being neighbours once keepDuplicateDigests has run. Digests A A B B B
// give DUP-000001 with scores 1, 2 and DUP-000002 with scores 1, 2, 3.
LabelTable LabelTable::duplicateGroups(const IdTable& files) {
  try {
    if (files.length() < 2) return LabelTable();
    HashTable hashes(files);
    hashes.keepDuplicateDigests();
    std::vector<Entry> entries;
    int group = 0;
    int position = 0;
    const int n = hashes.length();
    for (int i = 0; i < n; ++i) {
      const HashTuple* h = hashes.tupleAt(i);
      // The test for i == 0 must come first, as it opens group 1 and keeps tupleAt(i - 1) from
      // being asked for index -1.
      if (i == 0 || std::memcmp(h->digest, hashes.tupleAt(i - 1)->digest, HashTuple::kDigestSize) != 0) {
        ++group;
        position = 0;
      }
      char label[32];
      std::snprintf(label, sizeof label, "DUP-%06d", group);
      entries.push_back({h->id, label, static_cast<float>(++position)});
    }
    return tableOf(entries);
  } catch (const std::bad_alloc&) {
    return LabelTable();
  }
}

LabelTable LabelTable::labelHistogram(const LabelTable& sorted, float threshold, bool weighted) {
  try {
    const int n = sorted.length();
    if (n == 0) return LabelTable();
    std::vector<Entry> runs;
    std::string runLabel = sorted.tupleAt(0)->text;
    float count = 0.0f;
    for (int i = 0; i < n; ++i) {
      const LabelTuple* t = sorted.tupleAt(i);
      // A negative threshold turns the filter off, so even negative scores count; a score equal to
      // the threshold is kept.
      if (threshold >= 0.0f && t->score < threshold) continue;
      const float weight = weighted ? t->score : 1.0f;
      if (compareTextIgnoringCase(t->text, runLabel.c_str()) == 0) {
        count += weight;
      } else {
        runs.push_back({static_cast<int>(runs.size()), runLabel, count});
        runLabel = t->text;
        count = weight;
      }
    }
    // A run is stored only when a different label follows, so the last one has to be stored after
    // the loop.
    runs.push_back({static_cast<int>(runs.size()), runLabel, count});
    return tableOf(runs);
  } catch (const std::bad_alloc&) {
    return LabelTable();
  }
}

// Collects entry indices per folded label, then copies group by group. Order within a group is
// kept, which mergeDuplicates needs for its first and last strategies: dog, cat, Dog becomes dog,
// Dog, cat.
LabelTable LabelTable::groupByLabel() const {
  try {
    const int n = length();
    if (n == 0) return LabelTable();
    std::unordered_map<std::string, size_t> groupOf;
    std::vector<std::vector<int>> groups;
    for (int i = 0; i < n; ++i) {
      // groups.size() is the index the new group will get; for a known label emplace changes
      // nothing and returns the existing index.
      auto [it, added] = groupOf.emplace(foldedKey(tupleAt(i)->text), groups.size());
      if (added) groups.emplace_back();
      groups[it->second].push_back(i);
    }
    LabelTable result(n);
    if (result.length() != n) return LabelTable();
    int next = 0;
    for (const std::vector<int>& g : groups) {
      for (int i : g) result.tupleAt(next++)->assign(tupleAt(i));
    }
    return result;
  } catch (const std::bad_alloc&) {
    return LabelTable();
  }
}

LabelTable LabelTable::extractRange(const LabelTable& source, int first, int maxCount) {
  // A negative start is moved to 0 without shortening maxCount.
  if (first < 0) first = 0;
  const int available = source.length() - first;
  LabelTable result;
  if (available > 0 && maxCount != 0) {
    // With 10 entries, first 8 and maxCount 5, two are available and two are copied.
    const int count = maxCount > 0 ? std::min(maxCount, available) : available;
    if (result.resize(count, 0) == count) {
      for (int i = 0; i < count; ++i) result.tupleAt(i)->assign(source.tupleAt(first + i));
    }
  }
  result.header.secondCount = 1;
  return result;
}

TaxonomyTable LabelTable::toTaxonomyTable() const {
  const int n = length();
  TaxonomyTable result(n);
  if (result.length() != n) return TaxonomyTable();
  // The longest "%f" text of a finite float has 47 characters (sign, 39 digits, point, 6
  // decimals), so it fits.
  char value[64];
  for (int i = 0; i < n; ++i) {
    const LabelTuple* t = tupleAt(i);
    TaxonomyTuple* out = result.tupleAt(i);
    std::snprintf(value, sizeof value, "%f", static_cast<double>(t->score));
    out->id = t->id;
    out->setName(t->text);
    out->setCountText(value);
  }
  return result;
}

// Scores are stored as they are, not turned into 1 - score as matchLabels does.
DistTable LabelTable::toDistTable() const {
  const int n = length();
  DistTable result(n);
  if (result.length() != n) return DistTable();
  for (int i = 0; i < n; ++i) result.setEntry(i, tupleAt(i)->id, tupleAt(i)->score);
  return result;
}

LabelTable LabelTable::fromDistTable(const DistTable& distances, const char* label) {
  const int n = distances.length();
  LabelTable result(n);
  if (result.length() != n) return LabelTable();
  for (int i = 0; i < n; ++i) result.setEntry(i, distances.idAt(i), label, distances.distanceAt(i));
  return result;
}

LabelTable countLabels(const LabelTable& table, float minimumScore) {
  LabelTable copy(table);
  // labelHistogram needs equal labels side by side; sorting a copy leaves the caller's order
  // alone.
  copy.sortByLabel();
  return LabelTable::labelHistogram(copy, minimumScore, false);
}

LabelTable baseNameLabels(const StringTableBase& files) {
  try {
    std::vector<Entry> entries;
    const int n = files.length();
    for (int i = 0; i < n; ++i) {
      const std::string path = withoutDrive(files.stringAt(i));
      size_t start = path.size();
      while (start > 0 && !isItemPathSeparator(path[start - 1])) --start;
      std::string base = path.substr(start);
      // Only the last extension goes: "b.tar.gz" gives "b.tar". A name such as ".profile" becomes
      // empty and is skipped below, as is a path ending in a separator.
      const size_t dot = base.rfind('.');
      if (dot != std::string::npos) base.resize(dot);
      if (base.empty() || base == "/" || base == "\\") continue;
      entries.push_back({files.idAt(i), validUtf8(base), 1.0f});
    }
    return tableOf(entries);
  } catch (const std::bad_alloc&) {
    return LabelTable();
  }
}

namespace {

// The part of a path below folder ("x/y.jpg" of "/a/tree/x/y.jpg" below
// "/a/tree/"), or the whole path when it does not lie below it.
std::string_view pathBelow(std::string_view path, std::string_view folder) {
  while (!folder.empty() && isItemPathSeparator(folder.back())) folder.remove_suffix(1);
  // The separator test keeps "/a/trees/x.jpg" from counting as below "/a/tree"; the size test
  // before it keeps that index inside the path. The prefix comparison is case-sensitive.
  if (folder.empty() || path.size() <= folder.size() || !path.starts_with(folder) ||
      !isItemPathSeparator(path[folder.size()])) {
    return path;
  }
  return path.substr(folder.size() + 1);
}

}  // namespace

bool liesBelowFolder(const char* path, const char* folder) {
  if (path == nullptr || folder == nullptr) return false;
  const std::string_view inside = withoutDrive(path);
  // pathBelow returns the path unchanged when it is not below the folder and a strictly shorter
  // text when it is, so inequality is the answer.
  return pathBelow(inside, withoutDrive(folder)) != inside;
}

LabelTable pathComponentLabels(const StringTableBase& files, const char* searchFolder) {
  try {
    std::vector<Entry> entries;
    const std::string_view root = searchFolder != nullptr ? withoutDrive(searchFolder) : "";
    const int n = files.length();
    for (int i = 0; i < n; ++i) {
      std::string folder(pathBelow(withoutDrive(files.stringAt(i)), root));
      // Drop the file name.
      size_t end = folder.size();
      while (end > 0 && !isItemPathSeparator(folder[end - 1])) --end;
      folder.resize(end);
      // Each pass strips trailing separators, then takes the last component, so "x/y/" gives "y"
      // and then "x". The folder gets shorter every time, which ends the loop. A name occurring
      // twice in one path gives two entries.
      for (;;) {
        while (!folder.empty() && isItemPathSeparator(folder.back())) folder.pop_back();
        if (folder.empty() || folder == " ") break;
        size_t start = folder.size();
        while (start > 0 && !isItemPathSeparator(folder[start - 1])) --start;
        // The folder's bytes stay in the path for reading; its label is
        // text to show and search, so it is made valid UTF-8.
        entries.push_back({files.idAt(i), validUtf8(std::string_view(folder).substr(start)), 1.0f});
        folder.resize(start);
      }
    }
    return tableOf(entries);
  } catch (const std::bad_alloc&) {
    return LabelTable();
  }
}

}  // namespace orlix

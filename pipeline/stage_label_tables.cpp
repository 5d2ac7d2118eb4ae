// Group names from classifier results, parent categories from their
// children's results, and the histogram form of a taxonomy.
#include "pipeline/stage_label_tables.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/utf8_text.h"
#include "pipeline/catalog_schema.h"
#include "tables/file_name_table.h"
#include "tables/file_utils.h"
#include "tables/string_table.h"
#include "tables/string_utils.h"

namespace orlix {

namespace {

// The listing of result tables of a folder: at most this many, this deep.
constexpr int kMaxSourceFiles = 120000;
constexpr int kSourceDepth = 5;
constexpr int kTaxonomySourceDepth = 20;

std::string lowered(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

bool endsWithIgnoringCase(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && lowered(text.substr(text.size() - tail.size())) == lowered(tail);
}

// The paths of a listing, sorted so that a run does not depend on the order
// the file system lists a folder in.
std::vector<std::string> listTables(const char* folder, int depth, std::vector<const char*> extensions) {
  std::vector<std::string> paths;
  if (folder == nullptr || isDirectory(folder) == 0) return paths;
  for (const char* extension : extensions) {
    FileNameTable files(folder, depth == kSourceDepth ? kMaxSourceFiles : -1, depth, 1, &extension, 1.0f);
    std::vector<std::string> some;
    for (int i = 0; i < files.length(); ++i) some.emplace_back(files.tupleAt(i)->path());
    std::sort(some.begin(), some.end());
    paths.insert(paths.end(), some.begin(), some.end());
  }
  return paths;
}

// A result table: binary for ".bdb", text for ".tdb", empty otherwise or
// when the file is not a regular file.
LabelTable readResultTable(const std::string& path) {
  if (fileExists(path.c_str()) == 0) return LabelTable();
  if (endsWithIgnoringCase(path, ".bdb")) return LabelTable(path.c_str(), 1, 1);
  if (endsWithIgnoringCase(path, ".tdb")) return LabelTable(path.c_str(), 1, 0);
  return LabelTable();
}

// Mean and sum of squared deviations of a set of scores.
struct Moments {
  double n = 0;
  double mean = 0;
  double m2 = 0;
};

Moments momentsOf(const std::vector<float>& values, const std::vector<int>& at) {
  Moments m;
  m.n = static_cast<double>(at.size());
  if (at.empty()) return m;
  double sum = 0;
  for (int i : at) sum += values[i];
  m.mean = sum / m.n;
  for (int i : at) {
    const double d = values[i] - m.mean;
    m.m2 += d * d;
  }
  return m;
}

// The moments of the items outside a group from those of all items and of
// the group's (the parallel-variance identity run backwards).
Moments outsideMoments(const Moments& all, const Moments& in) {
  Moments out;
  out.n = all.n - in.n;
  if (out.n <= 0) return out;
  out.mean = (all.mean * all.n - in.mean * in.n) / out.n;
  const double shift = in.mean - out.mean;
  out.m2 = std::max(0.0, all.m2 - in.m2 - shift * shift * in.n * out.n / all.n);
  return out;
}

// The class's two-sample statistic for a group of nIn items against nOut
// others; the variances are sample variances (n - 1).
float groupStatistic(const Moments& in, const Moments& out) {
  const double vIn = in.n >= 2 ? in.m2 / (in.n - 1) : 0.0;
  const double vOut = out.n >= 2 ? out.m2 / (out.n - 1) : 0.0;
  double den = vIn / (in.n - 1);
  if (out.n > 0) den += vOut / (out.n - 1);
  if (!(den > 0) || !std::isfinite(den)) return 0.0f;
  const double mOut = out.n > 0 ? out.mean : 0.0;
  return static_cast<float>((in.mean - mOut) / std::sqrt(den));
}

}  // namespace

std::string lastPathComponent(const char* path) {
  std::string text = path != nullptr ? path : "";
  while (!text.empty() && (text.back() == '/' || text.back() == '\\')) text.pop_back();
  const size_t cut = text.find_last_of("/\\");
  return cut == std::string::npos ? text : text.substr(cut + 1);
}

bool labelGroupsFromSource(const char* labelledPath, const char* groupPath, const char* sourceFolder) {
  if (labelledPath == nullptr || groupPath == nullptr) return false;
  const std::string groupLower = lowered(groupPath);
  std::vector<std::string> files;
  for (const std::string& path : listTables(sourceFolder, kSourceDepth, {"bdb", "tdb"})) {
    if (lowered(path).find(groupLower) == std::string::npos) files.push_back(path);
  }
  if (files.empty()) return false;

  LabelTable groups = readResultTable(groupPath);
  groups.sortByLabel();
  const int n = groups.length();
  if (n <= 0) return false;

  // The items by position in the score vectors: ids may be any numbers, so
  // each group entry's id is mapped to its own position.
  std::unordered_map<int, int> positionOfId;
  for (int i = 0; i < n; ++i) positionOfId.emplace(groups.idAt(i), static_cast<int>(positionOfId.size()));
  const int items = static_cast<int>(positionOfId.size());
  // Members per group, in label order (names compared ignoring case).
  std::vector<std::string> names;
  std::vector<std::vector<int>> members;
  for (int i = 0; i < n; ++i) {
    const char* label = groups.tupleAt(i)->label();
    if (names.empty() || compareTextIgnoringCase(names.back().c_str(), label) != 0) {
      names.emplace_back(label);
      members.emplace_back();
    }
    members.back().push_back(positionOfId[groups.idAt(i)]);
  }
  for (auto& m : members) {
    std::sort(m.begin(), m.end());
    m.erase(std::unique(m.begin(), m.end()), m.end());
  }

  // Per group, the statistic of every class of every table, summed by class.
  std::vector<std::map<std::string, std::pair<std::string, double>>> sums(names.size());
  std::vector<float> scores(items);
  std::vector<int> everyone(items);
  for (int i = 0; i < items; ++i) everyone[i] = i;
  for (const std::string& path : files) {
    LabelTable source = readResultTable(path);
    source.sortByLabel();
    for (int first = 0; first < source.length();) {
      const char* label = source.tupleAt(first)->label();
      int end = first + 1;
      while (end < source.length() && compareTextIgnoringCase(source.tupleAt(end)->label(), label) == 0) ++end;
      std::fill(scores.begin(), scores.end(), 0.0f);
      for (int j = first; j < end; ++j) {
        const auto at = positionOfId.find(source.idAt(j));
        if (at != positionOfId.end()) scores[at->second] = source.tupleAt(j)->score;
      }
      const Moments all = momentsOf(scores, everyone);
      for (size_t g = 0; g < names.size(); ++g) {
        const Moments in = momentsOf(scores, members[g]);
        const Moments out = outsideMoments(all, in);
        // One item inside or outside leaves a variance without a divisor.
        if (in.n <= 1 || out.n == 1) continue;
        auto& slot = sums[g][lowered(label)];
        if (slot.first.empty()) slot.first = std::string(cutToByteBudget(label, 127));
        slot.second += groupStatistic(in, out);
      }
      first = end;
    }
  }

  std::unordered_map<std::string, std::string> renamed;
  for (size_t g = 0; g < names.size(); ++g) {
    std::vector<std::pair<double, std::string>> chosen;
    for (const auto& [key, value] : sums[g]) {
      if (value.second > kGroupClassThreshold) chosen.emplace_back(value.second, value.first);
    }
    if (chosen.empty()) continue;
    std::stable_sort(chosen.begin(), chosen.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::string name = names[g];
    for (size_t k = 0; k < chosen.size() && k < static_cast<size_t>(kMaxGroupClasses); ++k) name += "-" + chosen[k].second;
    renamed.emplace(names[g], name);
  }
  for (int i = 0; i < n; ++i) {
    LabelTuple* t = groups.tupleAt(i);
    const auto to = renamed.find(t->label());
    if (to != renamed.end()) t->setString(to->second.c_str());
  }
  const std::string folder = directoryOf(labelledPath);
  if (!folder.empty()) makeDirectories(folder.c_str());
  return saveTableReplacing(groups, labelledPath, 0) != 0;
}

LabelTable expandResultsByTaxonomy(const char* outFolder, int* percentDone, const TaxonomyTable& taxonomy,
                                   const char* sourceFolder, float threshold) {
  LabelTable result;
  const int rows = taxonomy.length();
  if (rows <= 0 || outFolder == nullptr) return result;
  const std::vector<std::string> files = listTables(sourceFolder, kTaxonomySourceDepth, {"tdb", "bdb"});
  if (files.empty()) return result;
  // The first table of each base name (case ignored).
  std::unordered_map<std::string, std::string> tableOfName;
  for (const std::string& path : files) tableOfName.emplace(lowered(baseNameOf(path.c_str())), path);
  makeDirectories(outFolder);
  std::unordered_map<std::string, LabelTable> kept;  // thresholded tables, read once
  std::string folder(outFolder);
  if (!folder.empty() && folder.back() == '/') folder.pop_back();

  for (int i = 0; i < rows; ++i) {
    if (percentDone != nullptr && *percentDone >= 0) *percentDone = static_cast<int>(100.0 / rows * i);
    const std::string name = taxonomy.stringAt(i);
    const std::string base = lastPathComponent(name.c_str());
    if (name.find("Unfiled") != std::string::npos || endsWithIgnoringCase(name, "(facet)") || base.empty()) continue;
    if (tableOfName.count(lowered(safeFileComponent(base.c_str()))) != 0) continue;
    const std::string lowerName = lowered(name);
    LabelTable acc;
    for (int j = 0; j < rows; ++j) {
      const std::string child = taxonomy.stringAt(j);
      if (lowered(child).find(lowerName) == std::string::npos) continue;
      const std::string childBase = lastPathComponent(child.c_str());
      const auto table = tableOfName.find(lowered(safeFileComponent(childBase.c_str())));
      if (table == tableOfName.end()) continue;
      auto cached = kept.find(table->second);
      if (cached == kept.end()) {
        LabelTable read = readResultTable(table->second);
        read.keepScoresAbove(threshold);
        cached = kept.emplace(table->second, std::move(read)).first;
      }
      // The child's entries under the parent's name: the labels that name
      // the child by the same rule its file was found by.
      LabelTable part(cached->second);
      const std::string childKey = lowered(safeFileComponent(childBase.c_str()));
      for (int k = 0; k < part.length(); ++k) {
        LabelTuple* t = part.tupleAt(k);
        if (lowered(safeFileComponent(t->label())) == childKey) t->setString(base.c_str());
      }
      acc.cat(part);
    }
    if (acc.length() <= 0) continue;
    acc.mergeDuplicates(3, true);
    acc.sortByScore();
    saveTableReplacing(acc, (folder + "/" + safeFileComponent(base.c_str()) + ".tdb").c_str(), 0);
    result.cat(acc);
  }
  return result;
}

LabelTable taxonomyToLabelTable(const TaxonomyTable& taxonomy) {
  const int n = taxonomy.length();
  LabelTable out(n > 0 ? n : 0);
  for (int i = 0; i < n; ++i) {
    const TaxonomyTuple* row = taxonomy.tupleAt(i);
    const double value = std::strtod(row->value, nullptr);
    out.setEntry(i, row->id, row->name(), std::isfinite(value) ? static_cast<float>(value) : 0.0f);
  }
  return out;
}

}  // namespace orlix

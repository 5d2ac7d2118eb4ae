// The catalog's full-text search over a catalog of 20,000 items in 200
// folders (every twentieth named in Cyrillic, Greek or with decomposed
// accents, as users name them), as the search command answers a query: the
// file names, the label list and the item lists of the labels that match
// (some of them kept in another case, some gone: the label list still
// holds them).
// Beside it, in the same run and over the same files, the reading of words
// the search had before: ASCII lower-casing only, every byte above 127 a
// letter, and an excluded run split into its words. The search that folds
// every script and keeps excluded names whole must answer no slower.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/bench_folder_names.h"
#include "pipeline/file_extraction.h"
#include "search/engine/full_text_search.h"
#include "search/engine/label_search.h"
#include "search/engine/query_words.h"
#include "tables/dist_table.h"
#include "tables/file_name_table.h"
#include "tables/file_utils.h"
#include "tables/label_file_name.h"
#include "tables/label_table.h"
#include "tables/porter_stemmer.h"
#include "tables/segment_table.h"

namespace orlix {
namespace {

constexpr int kItems = 20000;
constexpr int kFolders = 200;
constexpr int kGoneLists = kFolders / 2;

std::string upperAscii(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string folderName(int f) {
  static const char* kNamed[] = {
      "sunset", "beach", "red_boat", "harbour", "\xD0\xBA\xD0\xBE\xD1\x88\xD0\xBA\xD0\xB0",
      "Cafe\xCC\x81 re\xCC\x81sume\xCC\x81", "\xCE\xB8\xCE\xAC\xCE\xBB\xCE\xB1\xCF\x83\xCF\x83\xCE\xB1",
      "comma,list", "pine", "dogs"};
  char name[64];
  if (f % 20 < 10) {
    std::snprintf(name, sizeof name, "%s_%d", kNamed[f % 20], f);
  } else {
    std::snprintf(name, sizeof name, "holiday %d album", f);
  }
  return name;
}

// The catalog, written once into a temporary folder and removed at exit.
class Catalog {
 public:
  Catalog() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orlix-fulltext-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root_ = pattern + "/";
    std::filesystem::create_directories(root_ + "db/labels");
    LabelTable files(kItems);
    for (int i = 0; i < kItems; ++i) {
      const std::string path = "/photos/" + folderName(i % kFolders) + "/img_" + std::to_string(i) + ".jpg";
      files.setEntry(i, i, path.c_str(), 1.0f);
    }
    if (files.save((root_ + "db/files_2.bdb").c_str(), 1) == 0) std::abort();
    LabelTable list(kFolders + kGoneLists);
    for (int f = 0; f < kFolders; ++f) {
      const std::string label = "Folders@" + folderName(f);
      DistTable items(kItems / kFolders);
      for (int k = 0; k < items.length(); ++k) items.setEntry(k, f + k * kFolders, 1.0f);
      // Every fortieth list is kept in capitals, as a copy from a file
      // system blind to case may keep it: found by listing its folders.
      const std::string path = labelListPath(root_, f % 40 == 1 ? "Folders@" + upperAscii(folderName(f)) : label);
      std::filesystem::create_directories(std::filesystem::path(path).parent_path());
      if (items.save(path.c_str(), 1) == 0) std::abort();
      list.setEntry(f, f, label.c_str(), static_cast<float>(items.length()));
    }
    // Labels the label list still holds whose lists are gone (folders
    // removed since): each named folder's label and " old", found by no
    // lookup.
    for (int g = 0; g < kGoneLists; ++g) {
      const int f = g / 10 * 20 + g % 10;
      const std::string label = "Folders@" + folderName(f) + " old";
      list.setEntry(kFolders + g, kFolders + g, label.c_str(), 1.0f);
    }
    if (list.save((root_ + "db/labels/labellist.tdb").c_str(), 0) == 0) std::abort();
  }
  ~Catalog() { removeDirectoryTree(root_.c_str()); }

  const std::string& root() const { return root_; }

 private:
  std::string root_;
};

const Catalog& catalog() {
  static const Catalog kCatalog;
  return kCatalog;
}

// ---- The reading of words before: kept here as the baseline ----

namespace before {

bool isWordByte(unsigned char c) { return std::isalnum(c) != 0 || c >= 0x80; }

std::string stemOf(std::string word, PorterStemmer& stemmer) {
  if (word.size() < 3 || word.size() > 64) return word;
  for (unsigned char c : word) {
    if (c < 'a' || c > 'z') return word;
  }
  const int last = porterStem(stemmer, word.data(), static_cast<int>(word.size()) - 1);
  word.resize(static_cast<size_t>(last) + 1);
  return word;
}

template <typename Visit>
void forEachWord(std::string_view text, PorterStemmer& stemmer, Visit&& visit) {
  size_t i = 0;
  bool runOpen = true;
  bool runNegated = false;
  while (i < text.size()) {
    while (i < text.size() && !isWordByte(static_cast<unsigned char>(text[i]))) {
      const char c = text[i];
      if (std::isspace(static_cast<unsigned char>(c)) != 0) {
        runOpen = true;
        runNegated = false;
      } else if (runOpen && c == '-') {
        runOpen = false;
        runNegated = true;
      } else if (c != '"' && c != '\'') {
        runOpen = false;
      }
      ++i;
    }
    runOpen = false;
    size_t end = i;
    while (end < text.size() && isWordByte(static_cast<unsigned char>(text[end]))) ++end;
    if (end > i) {
      const bool negated = runNegated || (i >= 1 && text[i - 1] == '-' &&
                                          (i == 1 || !isWordByte(static_cast<unsigned char>(text[i - 2]))));
      std::string word(text.substr(i, end - i));
      for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      visit(stemOf(std::move(word), stemmer), negated);
    }
    i = end;
  }
}

struct Query {
  std::vector<std::string> included;
  std::vector<std::string> excluded;
};

Query parse(std::string_view typed) {
  Query query;
  std::string unquoted(typed);
  std::replace(unquoted.begin(), unquoted.end(), '"', ' ');
  const std::string text = markExcludedWords(unquoted);
  auto stemmer = createPorterStemmer();
  auto has = [](const std::vector<std::string>& words, const std::string& word) {
    return std::find(words.begin(), words.end(), word) != words.end();
  };
  forEachWord(text, *stemmer, [&](const std::string& stem, bool negated) {
    if (negated) {
      if (has(query.excluded, stem)) return;
      query.included.erase(std::remove(query.included.begin(), query.included.end(), stem), query.included.end());
      query.excluded.push_back(stem);
    } else if (!has(query.included, stem) && !has(query.excluded, stem)) {
      query.included.push_back(stem);
    }
  });
  return query;
}

struct Hits {
  uint64_t words = 0;
  int occurrences = 0;
};

class Matcher {
 public:
  explicit Matcher(const Query& query) : stemmer_(createPorterStemmer()) {
    terms_ = query.included;
    terms_.insert(terms_.end(), query.excluded.begin(), query.excluded.end());
    included_ = query.included.size();
  }
  Hits match(std::string_view text) {
    Hits hits;
    forEachWord(text, *stemmer_, [&](const std::string& stem, bool) {
      for (size_t t = 0; t < terms_.size(); ++t) {
        if (terms_[t] == stem) {
          hits.words |= uint64_t{1} << t;
          if (t < included_) ++hits.occurrences;
        }
      }
    });
    return hits;
  }

 private:
  std::vector<std::string> terms_;
  size_t included_ = 0;
  std::unique_ptr<PorterStemmer> stemmer_;
};

void add(std::unordered_map<int32_t, Hits>& found, int32_t id, const Hits& hits) {
  if (hits.words == 0 || id < 0) return;
  Hits& item = found[id];
  item.words |= hits.words;
  item.occurrences += hits.occurrences;
}

// The search as it ran before, over the same files: file names, then label
// values, then the ranking.
int search(const std::string& root, std::string_view typed) {
  const Query query = parse(typed);
  Matcher matcher(query);
  std::unordered_map<int32_t, Hits> found;
  const std::string files = root + "db/files_2.bdb";
  int names = 0;
  for (int first = 0;; first += 4096) {
    LabelTable chunk(files.c_str(), RecordRange{first, 4096});
    const int n = chunk.length();
    for (int i = 0; i < n; ++i) {
      const char* name = chunk.stringAt(i);
      if (name != nullptr) add(found, first + i, matcher.match(name));
    }
    names += n;
    if (n < 4096) break;
  }
  LabelTable labels;
  labels.load((root + "db/labels/labellist.tdb").c_str(), 1, 0);
  for (int i = 0; i < labels.length(); ++i) {
    const char* label = labels.stringAt(i);
    const char* at = label != nullptr ? std::strchr(label, '@') : nullptr;
    if (at == nullptr) continue;
    const Hits hits = matcher.match(at + 1);
    if (hits.words == 0) continue;
    const std::string file = findLabelListFile(std::string(), root, label);
    if (file.empty()) continue;
    DistTable items(file.c_str(), 1, 1);
    for (int k = 0; k < items.length(); ++k) add(found, items.idAt(k), hits);
  }
  const uint64_t includedBits =
      query.included.size() >= 64 ? ~uint64_t{0} : (uint64_t{1} << query.included.size()) - 1;
  std::vector<std::pair<int, int32_t>> ranked;
  auto excluded = [&](int32_t id) {
    const auto it = found.find(id);
    return it != found.end() && (it->second.words & ~includedBits) != 0;
  };
  if (query.included.empty()) {
    for (int32_t id = 0; id < names; ++id) {
      if (!excluded(id)) ranked.emplace_back(0, id);
    }
  } else {
    for (const auto& [id, hits] : found) {
      const int matched = std::popcount(hits.words & includedBits);
      if (matched > 0 && !excluded(id)) ranked.emplace_back(-matched, id);
    }
  }
  std::sort(ranked.begin(), ranked.end());
  return static_cast<int>(ranked.size());
}

}  // namespace before

// ---- Long folder names against short ones ----

// The same pictures under two nested folders whose names are about 120
// bytes each (every file label cut to the path's end, the whole paths in
// db/files.bdb and the folders' in db/itemfolders.bdb, every folder label
// cut), or under short ones ("f5/herbst_52"): a hundred pictures a folder,
// ten folders a parent. The file, shot and file label tables and the runs
// beside them are written by the collection's writers (the shot table
// holds a record per picture, as a collection that reads videos writes
// it). The search over the long names must cost about what it costs over
// the short ones; bench/full_text_compare.sh times whole runs of the
// search command over such catalogs.
class PathCatalog {
 public:
  PathCatalog(int items, bool longNames) {
    std::string pattern = (std::filesystem::temp_directory_path() / "orlix-paths-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root_ = pattern + "/";
    std::filesystem::create_directories(root_ + "db/labels");
    auto parent = [&](int p) { return bench::parentFolderName(p, longNames); };
    auto leaf = [&](int f) { return bench::leafFolderName(f, longNames); };
    FileNameTable whole(items);
    SegmentTable shots(items);
    std::map<std::string, std::vector<int>> folders;
    for (int i = 0; i < items; ++i) {
      const int f = i / 100;
      const std::string path = "/photos/" + parent(f / 10) + "/" + leaf(f) + "/img_" + std::to_string(i) + ".jpg";
      whole.setEntry(i, i, path.c_str());
      shots.tupleAt(i)->id = i;
      folders[labelOfName("Folders", parent(f / 10))].push_back(i);
      folders[labelOfName("Folders", leaf(f))].push_back(i);
    }
    if (whole.save((root_ + "db/files.bdb").c_str(), 1) == 0) std::abort();
    if (shots.save((root_ + "db/shots.bdb").c_str(), 1) == 0) std::abort();
    if (writeFileLabelTable(whole, nullptr, (root_ + "db/files_2.bdb").c_str()) == 0) std::abort();
    LabelTable list(static_cast<int>(folders.size()));
    int row = 0;
    for (const auto& [label, ids] : folders) {
      DistTable items(static_cast<int>(ids.size()));
      for (size_t k = 0; k < ids.size(); ++k) items.setEntry(static_cast<int>(k), ids[k], 1.0f);
      const std::string path = labelListPath(root_, label);
      std::filesystem::create_directories(std::filesystem::path(path).parent_path());
      if (items.save(path.c_str(), 1) == 0) std::abort();
      list.setEntry(row, row, label.c_str(), static_cast<float>(ids.size()));
      ++row;
    }
    if (list.save((root_ + "db/labels/labellist.tdb").c_str(), 0) == 0) std::abort();
  }
  ~PathCatalog() { removeDirectoryTree(root_.c_str()); }
  const std::string& root() const { return root_; }

 private:
  std::string root_;
};

const PathCatalog& pathCatalog(int items, bool longNames) {
  static std::map<std::pair<int, bool>, std::unique_ptr<PathCatalog>> catalogs;
  auto& catalog = catalogs[{items, longNames}];
  if (!catalog) catalog = std::make_unique<PathCatalog>(items, longNames);
  return *catalog;
}

// A word no item holds, a file's name, and a word of every folder's name.
const char* const kPathQueries[] = {"zebra", "img_777", "herbst"};

// Arguments: the items, long names (1) or short (0), the query.
void BM_PathLengths(benchmark::State& state) {
  const int items = static_cast<int>(state.range(0));
  const PathCatalog& catalog = pathCatalog(items, state.range(1) != 0);
  const char* query = kPathQueries[state.range(2)];
  int found = 0;
  for (auto _ : state) {
    DistTable result;
    fullTextSearch(catalog.root(), query, result);
    found = result.length();
    benchmark::DoNotOptimize(found);
  }
  state.counters["found"] = found;
  state.SetLabel(std::string(state.range(1) != 0 ? "long " : "short ") + query);
  state.SetItemsProcessed(state.iterations() * items);
}
BENCHMARK(BM_PathLengths)
    ->ArgsProduct({{4000, 20000}, {0, 1}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);

const char* const kQueries[] = {
    "sunset",
    "beach harbour -sunset",
    "photos -red_boat",
    "\xD0\x9A\xD0\x9E\xD0\xA8\xD0\x9A\xD0\x90 holiday",  // КОШКА holiday
    "cafe\xCC\x81 album -comma,list",
    "red_boat sunset",  // a name asked for: its words one after the other
};

void BM_FullTextSearch(benchmark::State& state) {
  const std::string& root = catalog().root();
  const char* query = kQueries[state.range(0)];
  int found = 0;
  for (auto _ : state) {
    DistTable result;
    fullTextSearch(root, query, result);
    found = result.length();
    benchmark::DoNotOptimize(found);
  }
  state.counters["found"] = found;
  state.SetLabel(query);
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_FullTextSearch)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

void BM_FullTextSearchBefore(benchmark::State& state) {
  const std::string& root = catalog().root();
  const char* query = kQueries[state.range(0)];
  int found = 0;
  for (auto _ : state) {
    found = before::search(root, query);
    benchmark::DoNotOptimize(found);
  }
  state.counters["found"] = found;
  state.SetLabel(query);
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_FullTextSearchBefore)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orlix

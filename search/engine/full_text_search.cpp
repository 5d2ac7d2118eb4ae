#include "search/engine/full_text_search.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <unordered_map>

#include "search/engine/label_search.h"
#include "search/engine/query_words.h"
#include "tables/label_table.h"
#include "tables/porter_stemmer.h"

namespace orlix {

namespace {

// File paths are read this many records at a time, so a catalog of a
// million items never sits in memory whole.
constexpr int kFileChunk = 4096;

// The longest word that is stemmed; longer runs are compared as they are.
constexpr int kMaxStemmed = 64;

bool isWordByte(unsigned char c) { return std::isalnum(c) != 0 || c >= 0x80; }

// The stem of a lower-cased word (Porter's stemmer touches ASCII words only).
std::string stemOf(std::string word, PorterStemmer& stemmer) {
  if (word.size() < 3 || word.size() > static_cast<size_t>(kMaxStemmed)) return word;
  for (unsigned char c : word) {
    if (c < 'a' || c > 'z') return word;
  }
  const int last = porterStem(stemmer, word.data(), static_cast<int>(word.size()) - 1);
  word.resize(static_cast<size_t>(last) + 1);
  return word;
}

// Calls visit(stem, negated) for every word of text. A word is negated
// when a "-" stands right before it and that "-" opens a word of the text
// (it follows a blank, a quote or the start): "-autumn" excludes autumn,
// while "ice-cold" is the two words ice and cold. Every word of a run of
// non-blanks that opens with "-" is negated too: "-ice-cold" and
// "-red_boat" exclude both their words, in every search alike.
template <typename Visit>
void forEachWord(std::string_view text, PorterStemmer& stemmer, Visit&& visit) {
  size_t i = 0;
  bool runOpen = true;      // no byte of the current run of non-blanks seen but quotes
  bool runNegated = false;  // the current run opened with "-"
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

// Per item: which query words it holds (one bit each) and how often.
struct ItemHits {
  uint64_t words = 0;
  int occurrences = 0;
};

// Matches texts against the query's words: the included words take the
// low bits (the first included.size()), the excluded ones the bits above.
class Matcher {
 public:
  explicit Matcher(const FullTextQuery& query) : stemmer_(createPorterStemmer()) {
    terms_ = query.included;
    terms_.insert(terms_.end(), query.excluded.begin(), query.excluded.end());
    included_ = query.included.size();
  }

  // The query words that text holds, one bit each, and how often it holds
  // the included ones.
  ItemHits match(std::string_view text) {
    ItemHits hits;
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

void addHits(std::unordered_map<int32_t, ItemHits>& found, int32_t id, const ItemHits& hits) {
  if (hits.words == 0 || id < 0) return;
  ItemHits& item = found[id];
  item.words |= hits.words;
  item.occurrences += hits.occurrences;
}

// db/files_2.bdb: the item's file path, record by record.
int searchFileNames(const std::string& root, Matcher& matcher, std::unordered_map<int32_t, ItemHits>& found) {
  const std::string path = root + "db/files_2.bdb";
  if (!std::filesystem::is_regular_file(path)) return 0;
  int read = 0;
  for (int first = 0;; first += kFileChunk) {
    LabelTable chunk(path.c_str(), RecordRange{first, kFileChunk});
    const int n = chunk.length();
    for (int i = 0; i < n; ++i) {
      const char* name = chunk.stringAt(i);
      if (name != nullptr) addHits(found, first + i, matcher.match(name));
    }
    read += n;
    if (n < kFileChunk) break;
  }
  return read;
}

// db/labels/labellist.tdb: a label whose value holds query words gives
// those words to every item of its item list.
int searchLabelValues(const std::string& root, Matcher& matcher, std::unordered_map<int32_t, ItemHits>& found) {
  const std::string listPath = root + "db/labels/labellist.tdb";
  if (!std::filesystem::is_regular_file(listPath)) return 0;
  LabelTable labels;
  if (labels.load(listPath.c_str(), 1, 0) == 0) return 0;
  int read = 0;
  for (int i = 0; i < labels.length(); ++i) {
    const char* label = labels.stringAt(i);
    if (label == nullptr) continue;
    const char* at = std::strchr(label, '@');
    if (at == nullptr) continue;
    const ItemHits hits = matcher.match(at + 1);
    if (hits.words == 0) continue;
    const std::string file = findLabelListFile(std::string(), root, label);
    if (file.empty()) continue;
    DistTable items(file.c_str(), 1, 1);
    for (int k = 0; k < items.length(); ++k) addHits(found, items.idAt(k), hits);
    ++read;
  }
  return read;
}

// A decimal number that fits an int32, else -1.
int32_t decimalId(std::string_view text) {
  if (text.empty() || text.size() > 9) return -1;
  int32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

// db/text/<h>/<id>.txt: the item texts that the catalog holds.
int searchItemTexts(const std::string& root, Matcher& matcher, std::unordered_map<int32_t, ItemHits>& found) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path folder = fs::path(root + "db/text");
  if (!fs::is_directory(folder, ec)) return 0;
  int read = 0;
  for (const fs::directory_entry& group : fs::directory_iterator(folder, ec)) {
    if (!group.is_directory(ec)) continue;
    std::error_code inner;
    for (const fs::directory_entry& entry : fs::directory_iterator(group.path(), inner)) {
      const fs::path& file = entry.path();
      if (file.extension() != ".txt" || !entry.is_regular_file(inner)) continue;
      const int32_t id = decimalId(file.stem().string());
      if (id < 0) continue;
      std::ifstream in(file, std::ios::binary);
      if (!in) continue;
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      addHits(found, id, matcher.match(text));
      ++read;
    }
  }
  return read;
}

}  // namespace

bool holdsSearchWord(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return isWordByte(static_cast<unsigned char>(c)); });
}

FullTextQuery parseFullTextQuery(std::string_view typed) {
  FullTextQuery query;
  // Quotes only separate words; "not autumn" excludes as "-autumn" does, as
  // in every search of a typed text.
  std::string unquoted(typed);
  std::replace(unquoted.begin(), unquoted.end(), '"', ' ');
  const std::string text = markExcludedWords(unquoted);
  auto stemmer = createPorterStemmer();
  auto has = [](const std::vector<std::string>& words, const std::string& word) {
    return std::find(words.begin(), words.end(), word) != words.end();
  };
  forEachWord(text, *stemmer, [&](const std::string& stem, bool negated) {
    if (query.included.size() + query.excluded.size() >= static_cast<size_t>(kFullTextMaxTerms)) return;
    if (negated) {
      // A word both asked for and excluded is excluded.
      if (has(query.excluded, stem)) return;
      query.included.erase(std::remove(query.included.begin(), query.included.end(), stem), query.included.end());
      query.excluded.push_back(stem);
    } else if (!has(query.included, stem) && !has(query.excluded, stem)) {
      query.included.push_back(stem);
    }
  });
  return query;
}

FullTextCounts fullTextSearch(const std::string& root, std::string_view query, DistTable& result) {
  FullTextCounts counts;
  result = DistTable();
  const FullTextQuery words = parseFullTextQuery(query);
  if (words.included.empty() && words.excluded.empty()) return counts;

  Matcher matcher(words);
  std::unordered_map<int32_t, ItemHits> found;
  counts.fileNames = searchFileNames(root, matcher, found);
  counts.labelsRead = searchLabelValues(root, matcher, found);
  counts.textsRead = searchItemTexts(root, matcher, found);

  const uint64_t includedBits =
      words.included.size() >= 64 ? ~uint64_t{0} : (uint64_t{1} << words.included.size()) - 1;
  auto excluded = [&](int32_t id) {
    const auto it = found.find(id);
    return it != found.end() && (it->second.words & ~includedBits) != 0;
  };
  struct Ranked {
    int32_t id;
    int matched;
    int occurrences;
  };
  std::vector<Ranked> ranked;
  if (words.included.empty()) {
    // Only excluded words: every item of the catalog (one per file path
    // record) that holds none of them, each a full match.
    for (int32_t id = 0; id < counts.fileNames; ++id) {
      if (!excluded(id)) ranked.push_back({id, 0, 0});
    }
  } else {
    ranked.reserve(found.size());
    for (const auto& [id, hits] : found) {
      const int matched = std::popcount(hits.words & includedBits);
      if (matched > 0 && !excluded(id)) ranked.push_back({id, matched, hits.occurrences});
    }
  }
  std::sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
    if (a.matched != b.matched) return a.matched > b.matched;
    if (a.occurrences != b.occurrences) return a.occurrences > b.occurrences;
    return a.id < b.id;
  });

  DistTable table(static_cast<int>(ranked.size()));
  if (table.length() != static_cast<int>(ranked.size())) return counts;
  const float termCount = static_cast<float>(words.included.size());
  for (size_t i = 0; i < ranked.size(); ++i) {
    const float distance = words.included.empty() ? 0.0f : 1.0f - static_cast<float>(ranked[i].matched) / termCount;
    table.setEntry(static_cast<int>(i), ranked[i].id, distance);
  }
  result = std::move(table);
  return counts;
}

int runFullTextSearch(const std::string& root, std::string_view query, const std::string& outputPath,
                      std::ostream& err) {
  DistTable result;
  fullTextSearch(root, query, result);
  if (result.save(outputPath.c_str(), 1) == 0) {
    err << "Cannot write " << outputPath << "\n";
    return 1;
  }
  return 0;
}

}  // namespace orlix

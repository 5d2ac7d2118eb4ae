#include "search/engine/label_search.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/file_system.h"
#include "platform/utf8_text.h"
#include "search/engine/list_operations.h"
#include "search/engine/query_words.h"
#include "search/engine/result_aggregation.h"
#include "tables/text_tokenizer.h"
#include "search/front/text_helpers.h"
#include "tables/html_escape.h"
#include "tables/id_set.h"
#include "tables/item_index_file.h"
#include "tables/label_file_name.h"
#include "tables/string_utils.h"

namespace orlix {
namespace {

constexpr float kTypedLabelWeight = 100.0f;
constexpr float kWordsMinWeight = 0.01f;
constexpr float kWordsStrongWeight = 5.0f;

std::ostream& consoleOf(const LabelSearchContext& catalog) {
  static std::ostream discard(nullptr);
  return catalog.console != nullptr ? *catalog.console : discard;
}

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowerCased(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lowerAscii(c);
  return out;
}

bool isKind(const char* path, FileKind kind) {
  FileStatus status;
  return statPath(path, &status) && status.kind == kind;
}

std::string joinComponent(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The facet of a label: the text before its first "@" (the whole label
// when there is none), lower-cased.
std::string facetOf(std::string_view label) { return lowerCased(label.substr(0, label.find('@'))); }

// The label's part after its first "@", escaped for the page.
std::string labelNameHtml(const char* label) { return htmlEscape(labelPart(label)); }

// A label list, read whole; empty when the file is missing.
DistTable loadLabelList(const std::string& file) { return file.empty() ? DistTable() : DistTable(file.c_str(), 1, 1); }

// Keeps the label tuples at the given indices, in order.
void keepLabelsAt(LabelTable& labels, const std::vector<int>& indices) {
  int kept = 0;
  for (int index : indices) {
    if (kept != index) labels.tupleAt(kept)->assign(labels.tupleAt(index));
    ++kept;
  }
  labels.header.length = kept;
}

// The union of weighted label lists under the sum rule, an item missing from
// a list counting 0 there, as a chain of pairwise unions (combineScoreLists,
// code 3, aggregation 1, default 0) would give it: the first list alone
// stays as read; from the second on, ids outside 0..maxId drop out and a
// list's later entry of an id replaces its earlier one. The sums are added
// in list order (x + 0 is x), so they are the chain's to the bit, but the
// entries are sorted once at the end instead of once per list.
class SumUnion {
 public:
  explicit SumUnion(int maxId) : maxId_(maxId) {}

  // Adds the next list and returns the union's length so far.
  int add(DistTable&& list) {
    if (lists_ == 0) {
      first_ = std::move(list);
      lists_ = 1;
      return first_.length();
    }
    if (lists_ == 1) addEntries(first_, 0);
    addEntries(list, lists_);
    ++lists_;
    return static_cast<int>(seen_.size());
  }

  // The union (ids in increasing order once two lists were added).
  DistTable take() {
    if (lists_ < 2) return std::move(first_);
    sortById();
    DistTable result;
    result.header = first_.header;
    const int n = static_cast<int>(seen_.size());
    if (result.resize(n, 0) != n) return std::move(first_);
    int out = 0;
    for (size_t i = 0; i < entries_.size();) {
      const int id = static_cast<int>(entries_[i].key >> 32);
      float sum = 0.0f;
      while (i < entries_.size() && static_cast<int>(entries_[i].key >> 32) == id) {
        // The last entry of each list for this id.
        const int list = entries_[i].list;
        float score = entries_[i].score;
        for (++i; i < entries_.size() && static_cast<int>(entries_[i].key >> 32) == id && entries_[i].list == list;
             ++i) {
          score = entries_[i].score;
        }
        sum += score;
      }
      result.setEntry(out++, id, sum);
    }
    return result;
  }

 private:
  struct Entry {
    uint64_t key;  // id, then the order of arrival
    float score;
    int list;
  };

  // The entries by id, each id's in their order of arrival (the order they
  // are in): a stable radix sort on the id, eleven bits a pass, as many
  // passes as the largest id needs.
  void sortById() {
    constexpr int kBits = 11;
    constexpr uint32_t kMask = (1u << kBits) - 1;
    std::vector<Entry> sorted(entries_.size());
    for (int shift = 0; shift < 32 && (static_cast<uint32_t>(maxId_) >> shift) != 0; shift += kBits) {
      std::vector<size_t> start((1u << kBits) + 1, 0);
      for (const Entry& e : entries_) ++start[(idOf(e) >> shift & kMask) + 1];
      for (size_t b = 1; b < start.size(); ++b) start[b] += start[b - 1];
      for (const Entry& e : entries_) sorted[start[idOf(e) >> shift & kMask]++] = e;
      entries_.swap(sorted);
    }
  }

  static uint32_t idOf(const Entry& e) { return static_cast<uint32_t>(e.key >> 32); }

  void addEntries(const DistTable& table, int list) {
    for (int i = 0; i < table.length(); ++i) {
      const DistTuple* t = table.tupleAt(i);
      if (t->id < 0 || t->id > maxId_) continue;
      entries_.push_back(
          {static_cast<uint64_t>(t->id) << 32 | static_cast<uint32_t>(entries_.size()), t->distance, list});
      seen_.insert(t->id);
    }
  }

  int maxId_;
  int lists_ = 0;
  DistTable first_;
  std::vector<Entry> entries_;
  IdSet seen_;
};

}  // namespace

// ---- Paths ----

bool isPlainPathComponent(std::string_view text) {
  if (text == "..") return false;
  return text.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::string labelListPath(const std::string& root, std::string_view label) {
  if (label.find('@') == std::string_view::npos || label.find('\0') != std::string_view::npos) return std::string();
  return root + "db/labels/" + labelFileStem(label) + ".bdb";
}

std::string lexiconPath(std::string_view word) {
  if (word.empty() || !isPlainPathComponent(word)) return std::string();
  std::string path = "db/lexicon//";
  path += word.front();
  path += '/';
  path += word;
  path += ".tdb";
  return path;
}

std::string itemLabelFilePath(int id) { return "db/" + itemIndexFileName(id); }

namespace {

// The text with each apostrophe (apostropheLength) written as the ASCII one.
std::string withPlainApostrophes(std::string_view text) {
  std::string plain;
  plain.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const size_t apostrophe = apostropheLength(text.substr(at));
    plain += apostrophe > 0 ? '\'' : text[at];
    at += std::max<size_t>(apostrophe, 1);
  }
  return plain;
}

// A text folded and decomposed: the initial folder of a label's list ("E"
// of a value kept decomposed, "É" or "é" of one kept composed) starts the
// label's value in this form.
std::string foldedDecomposed(std::string_view text) {
  return withPlainApostrophes(normalizedText(foldedText(text), true));
}

// The label with every "_" of its value a blank: a query is split at
// blanks, so a label holding blanks ("Tags@hello world") is typed with "_"
// in their place, as pages show "_" of a label as a blank.
std::string withBlanksForUnderscores(std::string_view label) {
  std::string blanks(label);
  const size_t at = blanks.find('@');
  if (at != std::string::npos) std::replace(blanks.begin() + static_cast<std::ptrdiff_t>(at), blanks.end(), '_', ' ');
  return blanks;
}

// The label as the collection keeps it: its value through keptLabelValue
// ("Folders@o'neil" is the folder labelled "Folders@oneil"), the whole cut
// between grapheme clusters to what a label's field holds.
std::string withKeptValue(std::string_view label) {
  const size_t at = label.find('@');
  if (at == std::string_view::npos) return std::string(label);
  const std::string kept = std::string(label.substr(0, at + 1)) + keptLabelValue(label.substr(at + 1));
  return std::string(cutToGraphemeBudget(kept, LabelTuple::kTextSize - 1));
}

// The label whose list the file at path is, as its name holds it.
std::string labelOfListFile(std::string_view path) {
  std::string_view name = path.substr(path.rfind('/') + 1);
  if (name.ends_with(".bdb")) name.remove_suffix(4);
  return labelFromFileComponent(name);
}

}  // namespace

std::string labelSpellingKey(std::string_view text) { return withPlainApostrophes(foldedText(text)); }

bool catalogHasLabelKind(const LabelSearchContext& catalog, std::string_view kind) {
  if (kind.empty()) return false;
  const std::string folder = catalog.workDir + catalog.catalogRoot + "db/labels/";
  std::vector<std::string> names;
  if (!listDirectory(folder.c_str(), "", &names)) return false;
  const std::string key = labelSpellingKey(kind);
  return std::any_of(names.begin(), names.end(), [&](const std::string& name) {
    return labelSpellingKey(labelFromFileComponent(name)) == key &&
           isKind((folder + name).c_str(), FileKind::kDirectory);
  });
}

// The folders a lookup listed, each listed once, with the keys of its
// names worked out on first need.
struct LabelListFinder::Listings {
  struct Listing {
    std::vector<std::string> names;   // in name order; none when the folder cannot be listed
    std::vector<std::string> folded;  // labelSpellingKey of each name
    std::vector<std::string> keys;    // foldedDecomposed of the text each name stands for
    // The ".bdb" names by the labelSpellingKey of the label each stands
    // for, in name order.
    std::unordered_map<std::string, std::vector<std::string>> lists;
    bool listsIndexed = false;
  };

  Listing& of(const std::string& folder) {
    auto [entry, added] = listings.try_emplace(folder);
    if (added && !listDirectory(folder.empty() ? "." : folder.c_str(), "", &entry->second.names)) {
      entry->second.names.clear();
    }
    return entry->second;
  }

  const std::vector<std::string>& foldedNames(Listing& listing) {
    if (listing.folded.size() != listing.names.size()) {
      listing.folded.clear();
      for (const std::string& name : listing.names) listing.folded.push_back(labelSpellingKey(name));
    }
    return listing.folded;
  }

  const std::vector<std::string>& keysOf(Listing& listing) {
    if (listing.keys.size() != listing.names.size()) {
      listing.keys.clear();
      for (const std::string& name : listing.names) {
        listing.keys.push_back(foldedDecomposed(labelFromFileComponent(name)));
      }
    }
    return listing.keys;
  }

  const std::unordered_map<std::string, std::vector<std::string>>& listsOf(Listing& listing) {
    if (!listing.listsIndexed) {
      constexpr std::string_view kExtension = ".bdb";
      for (const std::string& name : listing.names) {
        if (!name.ends_with(kExtension)) continue;
        const std::string_view stem = std::string_view(name).substr(0, name.size() - kExtension.size());
        listing.lists[labelSpellingKey(labelFromFileComponent(stem))].push_back(name);
      }
      listing.listsIndexed = true;
    }
    return listing.lists;
  }

  // The entry of parts[i..] below folder, each component matched ignoring
  // case, normalisation form and apostrophe (labelSpellingKey). Every
  // spelling of a component is tried, the exact one first and the others in
  // name order, so a label whose folder exists in two spellings ("c/" and
  // "C/") is found in whichever holds it.
  std::string findComponents(const std::string& folder, const std::vector<std::string>& parts, size_t i) {
    while (i < parts.size() && parts[i].empty()) ++i;  // "a//b" is "a/b"
    if (i == parts.size()) return std::string();
    const bool last = i + 1 == parts.size();
    const FileKind wanted = last ? FileKind::kRegular : FileKind::kDirectory;
    auto tryName = [&](const std::string& name) {
      const std::string candidate = joinComponent(folder, name);
      if (!isKind(candidate.c_str(), wanted)) return std::string();
      return last ? candidate : findComponents(candidate, parts, i + 1);
    };
    std::string found = tryName(parts[i]);
    if (!found.empty()) return found;
    // Case and normalisation form of every script: a label typed "Café" or
    // "КОШКА" finds the list a file system keeps as "Cafe\u0301" or "кошка".
    Listing& listing = of(folder);
    const std::vector<std::string>& folded = foldedNames(listing);
    const std::string wantedKey = labelSpellingKey(parts[i]);
    for (size_t n = 0; n < listing.names.size(); ++n) {
      if (folded[n] != wantedKey || listing.names[n] == parts[i]) continue;
      found = tryName(listing.names[n]);
      if (!found.empty()) return found;
    }
    return std::string();
  }

  std::string findIgnoringCase(const std::string& base, const std::string& relative) {
    if (isRegularFile(base + relative)) return base + relative;
    std::vector<std::string> parts;
    splitString(relative, parts, "/", false);
    return findComponents(base, parts, 0);
  }

  // Calls visit(folder) for each initial folder of the label's facet (in
  // any case and form) whose initial starts the value's folded form, in
  // name order, until visit answers true. An initial that folds to nothing
  // (a value that starts with a zero-width space or a direction mark) may
  // hold any value.
  template <typename Visit>
  void forEachInitialFolder(const std::string& labelsDir, std::string_view label, Visit&& visit) {
    const size_t at = label.find('@');
    if (at == std::string_view::npos || at + 1 >= label.size()) return;
    const std::string facetKey = foldedDecomposed(label.substr(0, at));
    const std::string valueKey = foldedDecomposed(label.substr(at + 1));
    Listing& facets = of(labelsDir);
    const std::vector<std::string>& facetKeys = keysOf(facets);
    for (size_t f = 0; f < facets.names.size(); ++f) {
      if (facetKeys[f] != facetKey) continue;
      const std::string facetDir = labelsDir + facets.names[f] + "/";
      Listing& initials = of(facetDir);
      const std::vector<std::string>& initialKeys = keysOf(initials);
      for (size_t n = 0; n < initials.names.size(); ++n) {
        if (!valueKey.starts_with(initialKeys[n])) continue;
        if (visit(facetDir + initials.names[n] + "/")) return;
      }
    }
  }

  // The list of a label whose initial folder no initial of the typed value
  // folds to: a value that begins with a character folding to more than one
  // ("ﬁsh" kept below "ﬁ/" and typed "fish", "İstanbul" kept below "İ/" and
  // typed "i̇stanbul"). Every initial folder of the facet that starts the
  // value's folded form is looked in; "" for none.
  std::string findBelowFoldedInitial(const std::string& labelsDir, std::string_view label) {
    const std::string name = labelFileComponent(label) + ".bdb";
    std::string found;
    forEachInitialFolder(labelsDir, label, [&](const std::string& folder) {
      found = findIgnoringCase(folder, name);
      return !found.empty();
    });
    return found;
  }

  std::string findLabelList(const std::string& labelsDir, std::string_view label) {
    if (labelListPath(std::string(), label).empty()) return std::string();
    const auto find = [this, &labelsDir](const std::string& name) { return findIgnoringCase(labelsDir, name); };
    std::string found = findLabelFile(label, ".bdb", find);
    // The initial folder is the value's first character as the name was
    // stored: "E" for a folder a file system keeps decomposed ("E\u0301lan"),
    // "\u00c9" for one kept composed. A label typed in the other form looks
    // under the initial of that form.
    for (const bool decomposed : {true, false}) {
      if (!found.empty()) break;
      const std::string other = normalizedText(label, decomposed);
      if (other != label) found = findLabelFile(other, ".bdb", find);
    }
    if (found.empty()) found = findBelowFoldedInitial(labelsDir, label);
    if (found.empty()) {
      const std::string blanks = withBlanksForUnderscores(label);
      if (blanks != label) found = findLabelList(labelsDir, blanks);
    }
    return found;
  }

  // A label typed at the end of a sentence or a bracket ("Folders@harbour.",
  // "Tags@kiwi»") names the label without those marks, when the label with
  // them is none (a folder may be named "Acme Inc."): the longest label
  // without some of them that is one ("Folders@Wien)." names "Wien)"), as
  // the label typed shorter by one character at a time. The label found
  // and its list; none when none is.
  struct ShorterLabel {
    std::string_view label;
    std::string list;
  };
  ShorterLabel withoutTypedClosers(const std::string& labelsDir, std::string_view label) {
    const std::string_view bare = stripClosingMarks(label);
    if (bare.size() >= label.size() || bare.find('@') == std::string_view::npos) return {};
    for (std::string_view shorter = label; shorter.size() > bare.size();) {
      shorter = cutToByteBudget(shorter, shorter.size() - 1);
      if (shorter.size() < bare.size()) shorter = bare;
      if (std::string list = findLabelList(labelsDir, shorter); !list.empty()) return {shorter, std::move(list)};
    }
    return {};
  }

  std::string findTypedLabelList(const std::string& labelsDir, std::string_view label) {
    std::string found = findLabelList(labelsDir, label);
    return found.empty() ? withoutTypedClosers(labelsDir, label).list : found;
  }

  // findLabelList's list first, then the lists of the label's other
  // spellings in name order.
  std::vector<std::string> findFolded(const std::string& labelsDir, std::string_view label) {
    std::vector<std::string> files;
    const std::string first = findLabelList(labelsDir, label);
    if (first.empty()) {
      if (const ShorterLabel shorter = withoutTypedClosers(labelsDir, label); !shorter.list.empty()) {
        return findFolded(labelsDir, shorter.label);
      }
    }
    if (!first.empty()) files.push_back(first);
    // findLabelList finds one of the spellings whenever there is any: a
    // label of none is not looked for further.
    if (first.empty()) return files;
    const std::string folded = labelSpellingKey(label);
    forEachInitialFolder(labelsDir, label, [&](const std::string& folder) {
      const auto& lists = listsOf(of(folder));
      const auto found = lists.find(folded);
      if (found == lists.end()) return false;
      // Only the lists of this label are looked at, not the folder's every one.
      for (const std::string& name : found->second) {
        const std::string path = folder + name;
        if (path != first && isRegularFile(path)) files.push_back(path);
      }
      return false;
    });
    return files;
  }

  // The lists of every spelling of the label; of a label that none is kept
  // as but that is found with blanks for its "_" (findLabelList), every
  // spelling of that one ("Tags@hello_world" finds "Tags@hello world" and
  // "Tags@Hello World"). A label kept with its "_" costs no second look.
  std::vector<std::string> findEverySpelling(const std::string& labelsDir, std::string_view label) {
    std::vector<std::string> files = findFolded(labelsDir, label);
    if (files.empty()) {
      // A value typed with what the collection leaves out of labels.
      const std::string kept = withKeptValue(label);
      return kept == label ? files : findEverySpelling(labelsDir, kept);
    }
    const std::string blanks = withBlanksForUnderscores(label);
    if (files.empty() || blanks == label || labelSpellingKey(labelOfListFile(files.front())) == labelSpellingKey(label)) {
      return files;
    }
    std::vector<std::string> spellings = findFolded(labelsDir, blanks);
    return spellings.empty() ? files : spellings;
  }

  std::unordered_map<std::string, Listing> listings;
};

// The folder above the facets is the catalog's own; only the parts made from
// the label may differ in case.
LabelListFinder::LabelListFinder(const std::string& workDir, const std::string& root)
    : labelsDir_(workDir + root + "db/labels/"), listings_(std::make_unique<Listings>()) {}

LabelListFinder::~LabelListFinder() = default;

std::string LabelListFinder::find(std::string_view label) {
  try {
    return listings_->findTypedLabelList(labelsDir_, label);
  } catch (const std::bad_alloc&) {
    return std::string();
  }
}

std::vector<std::string> LabelListFinder::findEverySpelling(std::string_view label) {
  try {
    return listings_->findEverySpelling(labelsDir_, label);
  } catch (const std::bad_alloc&) {
    return {};
  }
}

std::string LabelListFinder::findFile(const std::string& base, const std::string& relative) {
  try {
    return listings_->findIgnoringCase(base, relative);
  } catch (const std::bad_alloc&) {
    return std::string();
  }
}

std::string findFileIgnoringCase(const std::string& base, const std::string& relative) {
  return LabelListFinder(std::string(), std::string()).findFile(base, relative);
}

std::string findLabelListFile(const std::string& workDir, const std::string& root, std::string_view label) {
  return LabelListFinder(workDir, root).find(label);
}

std::vector<std::string> findFoldedLabelListFiles(const std::string& workDir, const std::string& root,
                                                  std::string_view label) {
  return LabelListFinder(workDir, root).findEverySpelling(label);
}

DistTable loadLabelListUnion(const std::vector<std::string>& files) {
  if (files.size() <= 1) return loadLabelList(files.empty() ? std::string() : files.front());
  try {
    DistTable result;
    std::unordered_map<int, float> best;
    std::vector<int> order;
    for (size_t f = 0; f < files.size(); ++f) {
      DistTable list = loadLabelList(files[f]);
      if (f == 0) result.header = list.header;
      for (int i = 0; i < list.length(); ++i) {
        const auto [entry, added] = best.emplace(list.idAt(i), list.distanceAt(i));
        if (added) {
          order.push_back(list.idAt(i));
        } else {
          entry->second = std::max(entry->second, list.distanceAt(i));
        }
      }
    }
    const int n = static_cast<int>(order.size());
    if (result.resize(n, 0) != n) return DistTable();
    for (int i = 0; i < n; ++i) result.setEntry(i, order[static_cast<size_t>(i)], best[order[static_cast<size_t>(i)]]);
    result.sortByDistance(true);
    return result;
  } catch (const std::bad_alloc&) {
    return DistTable();
  }
}

// ---- Searching ----

int searchLabelsByWords(std::string& title, LabelTable& labels, const LabelSearchContext& catalog, const char* text,
                        DistTable& result, int maxLabels, bool invert) {
  try {
    title.clear();
    labels.header.length = 0;
    result.header.length = 0;
    std::string query = text != nullptr ? text : "";
    stripPrefix(query, " ", true, true);
    stripSuffix(query, " ", true, true);
    if (query.empty()) return 0;

    const int atCount = static_cast<int>(std::count(query.begin(), query.end(), '@'));
    if (atCount == 1 && query.front() != '@') {
      labels.catTuple(LabelTuple(0, query.c_str(), 1.0f));
      return searchLabels(title, labels, catalog, result, labels, maxLabels, kWordsMinWeight, kWordsStrongWeight,
                          invert);
    }

    std::ostream& console = consoleOf(catalog);
    if (query.front() == '@') query.erase(0, 1);
    replaceSubstring(query, " @", " ", true);
    console << "Searching for indexed labels matching &quot;" << htmlEscape(query) << "&quot; (";

    TextTokenizer tokenizer(" ", true, false);
    tokenizer.stem = false;
    TokenList tokens;
    tokenizer.tokenize(query, tokens);
    std::vector<LabelTuple> found;
    // The typed labels' lists and the lexicon's files, each folder listed once.
    LabelListFinder files(catalog.workDir, catalog.prefixR);
    for (const TokenRecord& token : tokens.tokens) {
      std::string word = token.word;
      if (word.find('@') != std::string::npos) {
        // A typed label keeps its spelling, so that of labels differing only
        // in case the one typed is read, as for a query of one label.
        const std::string typed = query.substr(static_cast<size_t>(token.start), static_cast<size_t>(token.length));
        const std::string kept = withKeptValue(typed);
        if (!files.find(typed).empty() || (kept != typed && !files.find(kept).empty())) {
          found.emplace_back(0, typed.c_str(), kTypedLabelWeight);
          continue;
        }
        word = labelPart(word);
      }
      stemText(word);
      const std::string lexicon = lexiconPath(word);
      if (lexicon.empty()) continue;
      const std::string file = files.findFile(catalog.workDir, lexicon);
      if (file.empty()) continue;
      const LabelTable entries(file.c_str(), 1, 0);
      for (int i = 0; i < entries.length(); ++i) found.push_back(*entries.tupleAt(i));
    }

    labels = makeLabelTable(found);
    console << labels.length() << " matches)." << std::endl;
    if (maxLabels >= 0 && maxLabels < atCount) maxLabels = atCount;
    return searchLabels(title, labels, catalog, result, labels, maxLabels, kWordsMinWeight, kWordsStrongWeight, invert);
  } catch (const std::bad_alloc&) {
    result.header.length = 0;
    return 0;
  }
}

int searchLabels(std::string& title, const LabelTable& inputLabels, const LabelSearchContext& catalog,
                 DistTable& result, LabelTable& labels, int maxLabels, float minWeight, float strongWeight,
                 bool invert) {
  try {
    std::ostream& console = consoleOf(catalog);
    title.clear();
    result.header.length = 0;
    if (&inputLabels != &labels) labels = inputLabels;
    labels.filterByString("@", 2, false, false);
    mergeRuns(labels, kMergeSum, true);
    labels.keepScoresAbove(minWeight);
    labels.sortByScore();
    if (labels.length() == 0) return 0;

    int read = 0;
    const int inputCount = &inputLabels == &labels ? labels.length() : inputLabels.length();
    if (inputCount == 1) {
      const LabelTuple& label = *labels.tupleAt(0);
      if (maxLabels == 0 && label.score < strongWeight) {
        labels.header.length = 0;
        return 0;
      }
      const std::vector<std::string> files =
          findFoldedLabelListFiles(catalog.workDir, catalog.catalogRoot, label.label());
      if (!files.empty()) {
        console << "Searching for " << htmlEscape(label.label()) << "..."
                << "Reading " << htmlEscape(labelListPath(catalog.catalogRoot, label.label())) << std::endl;
        result = loadLabelListUnion(files);
        console << "(" << result.length() << " matches). " << std::endl;
        if (result.length() == 0) return 0;
        read = 1;
        title = (invert ? "NOT " : "") + labelNameHtml(label.label());
      }
    } else {
      const int n = labels.length();
      if (maxLabels < 0 || maxLabels > n) maxLabels = n;
      float sum = 0.0f;
      std::vector<int> used;
      SumUnion merged(catalog.lastItemId);
      // A list is read once, under the first label that names it in any
      // case or form.
      std::unordered_set<std::string> readFiles;
      LabelListFinder lists(catalog.workDir, catalog.catalogRoot);
      for (int i = 0; i < n; ++i) {
        const LabelTuple& label = *labels.tupleAt(i);
        const float w = label.score;
        if (w < strongWeight && read >= maxLabels) break;
        console << "Checking label " << htmlEscape(label.label()) << " (weight " << w << ")... ";
        std::vector<std::string> files = lists.findEverySpelling(label.label());
        std::erase_if(files, [&readFiles](const std::string& file) { return !readFiles.insert(file).second; });
        if (files.empty()) continue;
        console << "Reading " << htmlEscape(labelListPath(catalog.catalogRoot, label.label())) << " ";
        DistTable list = loadLabelListUnion(files);
        if (list.length() == 0) {
          console << "(empty). Skipped." << std::endl;
          continue;
        }
        console << "(" << list.length() << " results). ";
        list.scaleDistances(w);
        sum += w;
        console << "Aggregated " << merged.add(std::move(list)) << " results." << std::endl;
        if (!title.empty()) title += ", ";
        if (invert) title += "NOT ";
        title += labelNameHtml(label.label());
        used.push_back(i);
        ++read;
      }
      result = merged.take();
      // What the caller gets back are the labels whose lists went into the result.
      keepLabelsAt(labels, used);
      if (read > 0) console << "Aggregated " << read << " matching labels." << std::endl;
      if (sum > 0.0f) result.scaleDistances(1.0f / sum);
    }

    const int length = result.length();
    if (invert && length > 0 && length < catalog.lastItemId + 1) {
      console << "Inverting result list and adding " << (catalog.lastItemId - length + 1) << " missing items"
              << std::endl;
      DistTable everyItem;
      const int all = catalog.lastItemId + 1;
      if (everyItem.resize(all, 0) == all) {
        for (int i = 0; i < all; ++i) everyItem.setEntry(i, i, 0.0f);
        combineScoreLists(result, everyItem, catalog.lastItemId, false, kCombineUnion, 3, 0.0f);
      }
      negateScores(labels);
    } else if (invert) {
      console << "Inverting result list." << std::endl;
      negateScores(labels);
    } else {
      complementDistances(result);
    }

    result.sortByDistance(false);
    centreDistances(result, -1.0f);
    title = "Semantic search &quot;" + title + "&quot; (" + std::to_string(result.length()) + ")";
    return read;
  } catch (const std::bad_alloc&) {
    result.header.length = 0;
    return 0;
  }
}

// ---- Facets ----

void buildFacetKindMap(WebEnv& env, FacetKindMap& map, const std::string& workDir) {
  static constexpr std::pair<int, const char*> kKinds[] = {
      {0, "classifiers"}, {1, "clusters"}, {4, "metadata"}, {3, "neardupes"}};
  for (const auto& [kind, word] : kKinds) {
    env.compiledList.count = 0;
    const std::string file = workDir + "db/" + compiledListName(kind) + ".txt";
    readCompiledList(file.c_str(), env.compiledList);
    for (int i = 0; i < env.compiledList.count; ++i) map[lowerCased(env.compiledList.entries[i].keyName)] = word;
  }
  map["tags"] = "tags";
  env.compiledList.count = 0;
}

int expandNearDuplicates(const DistTable& filter, WebEnv& env, const LabelSearchContext& catalog, DistTable& list) {
  if (list.tupleAt(0) == nullptr || list.length() < 1 || catalog.catalogT != 0) return 0;
  try {
    std::ostream& console = consoleOf(catalog);
    FacetKindMap kinds;
    buildFacetKindMap(env, kinds, catalog.workDir);
    const int start = list.length();
    console << "Expanding with duplicates for " << (filter.length() > 0 ? filter.length() : start) << " result items"
            << std::endl;

    std::unordered_set<int> wanted;
    for (int i = 0; i < filter.length(); ++i) wanted.insert(filter.idAt(i));
    // A group's list is read once however many of its items the list holds.
    std::unordered_map<std::string, DistTable> groups;
    LabelListFinder lists(catalog.workDir, catalog.catalogRoot);
    std::vector<DistTuple> collected;
    for (int i = 0; i < start; ++i) {
      const DistTuple& item = *list.tupleAt(i);
      if (!wanted.empty() && wanted.count(item.id) == 0) continue;
      const std::string indexFile = catalog.workDir + itemLabelFilePath(item.id);
      if (!isRegularFile(indexFile)) continue;
      const LabelTable itemLabels(indexFile.c_str(), 1, 0);
      for (int j = 0; j < itemLabels.length(); ++j) {
        const char* label = itemLabels.tupleAt(j)->label();
        if (kinds[facetOf(label)] != "neardupes") continue;
        const std::string file = lists.find(label);
        if (file.empty()) continue;
        console << "Reading near-duplicates with label " << htmlEscape(label) << std::endl;
        auto cached = groups.find(file);
        if (cached == groups.end()) cached = groups.emplace(file, loadLabelList(file)).first;
        const DistTable& group = cached->second;
        for (int k = 0; k < group.length(); ++k) collected.emplace_back(group.idAt(k), item.distance);
        console << "Added " << collected.size() << " near-duplicates" << std::endl;
      }
    }
    DistTable additions;
    const int n = static_cast<int>(collected.size());
    if (n > 0 && additions.resize(n, 0) != n) return 0;
    for (int k = 0; k < n; ++k)
      additions.setEntry(k, collected[static_cast<size_t>(k)].id, collected[static_cast<size_t>(k)].distance);
    combineScoreLists(list, additions, catalog.lastItemId, true, kCombineUnion, 2, 1.0f);
    list.sortByDistance(false);
    const int added = list.length() - start;
    console << "Added " << added << " unique near-duplicates" << std::endl;
    return added;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

}  // namespace orlix

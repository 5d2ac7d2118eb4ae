#include "search/engine/full_text_search.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <system_error>
#include <unordered_map>

#include "platform/byte_coding.h"
#include "platform/read_buffer.h"
#include "platform/read_only_file.h"
#include "platform/stdio_file.h"
#include "platform/utf8_text.h"
#include "search/engine/label_search.h"
#include "search/engine/list_files.h"
#include "search/engine/query_words.h"
#include "tables/file_name_table.h"
#include "tables/item_folders.h"
#include "tables/item_runs.h"
#include "tables/label_file_name.h"
#include "tables/label_table.h"
#include "tables/porter_stemmer.h"
#include "tables/segment_table.h"
#include "tables/table_chunks.h"
#include "tables/table_header.h"

namespace orlix {

namespace {

// The longest word that is stemmed; longer runs are compared as they are.
constexpr int kMaxStemmed = 64;

// The stem of a folded word (Porter's stemmer touches ASCII words only).
std::string stemOf(std::string word, PorterStemmer& stemmer) {
  if (word.size() < 3 || word.size() > static_cast<size_t>(kMaxStemmed)) return word;
  for (unsigned char c : word) {
    if (c < 'a' || c > 'z') return word;
  }
  const int last = porterStem(stemmer, word.data(), static_cast<int>(word.size()) - 1);
  word.resize(static_cast<size_t>(last) + 1);
  return word;
}

// ASCII letters and digits, by a table: every byte of a name is asked.
constexpr std::array<bool, 256> kAsciiAlnum = [] {
  std::array<bool, 256> alnum{};
  for (int c = 0; c < 256; ++c) alnum[c] = (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
  return alnum;
}();

bool isAsciiAlnum(unsigned char c) { return kAsciiAlnum[c]; }

// searchWordCharacterLength of text from at (< text.size()), with ASCII
// read in line: most names and queries are ASCII, and every byte passes here.
size_t wordCharacterAt(std::string_view text, size_t at) {
  const auto c = static_cast<unsigned char>(text[at]);
  if (c < 0x80) return isAsciiAlnum(c) ? 1 : 0;
  return wordCharacterLength(text.substr(at));
}

// Whether text is ASCII: most names are, and every file name passes here,
// eight bytes at a time.
bool isAsciiText(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  uint64_t high = 0;
  size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) high |= decodeFixed64(bytes + at);
  for (; at < text.size(); ++at) high |= bytes[at];
  return (high & 0x8080808080808080ULL) == 0;
}

// std::isspace of the "C" locale, read in line.
bool isAsciiSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The search word of a word as written: folded, and stemmed.
std::string searchWordOf(std::string_view written, PorterStemmer& stemmer) {
  return stemOf(foldedText(written), stemmer);
}

// False for a run of word characters that only continue a character
// before them (a lone joiner, a lone accent): nobody can type such a word on
// its own, and no name holds it as one.
bool startsAWord(std::string_view written) {
  if (static_cast<unsigned char>(written.front()) < 0x80) return true;
  std::string behindALetter = "x";
  behindALetter += written;
  return !cutToGraphemeBudget(behindALetter, written.size()).empty();
}

// Calls visit(word, negated, run) for every word of text, as written; run
// counts the runs of non-blanks, so that the words of one run tell
// themselves from the next run's. A word is negated when a "-" stands right before it and that
// "-" opens a word of the text (it follows a blank, a quote, the start or
// other punctuation): "-autumn" excludes autumn, while "ice-cold" is the two
// words ice and cold. Every word of a run of non-blanks whose punctuation
// before its first word holds a "-" is negated too: "-ice-cold",
// "-red_boat" and "(-red_boat)" are excluded together, as the one name they
// were typed as.
template <typename Visit>
void forEachWord(std::string_view text, Visit&& visit) {
  size_t i = 0;
  int run = 0;
  bool runOpen = true;      // no word of the current run of non-blanks seen yet
  bool runNegated = false;  // a "-" stands before the current run's first word
  while (i < text.size()) {
    bool dashOpens = false;     // a "-" that opens a word stands right before i
    bool afterWord = i > 0;     // the character before i is a word character
    size_t length = 0;
    while (i < text.size() && (length = wordCharacterAt(text, i)) == 0) {
      const char c = text[i];
      if (isAsciiSpace(static_cast<unsigned char>(c))) {
        ++run;
        runOpen = true;
        runNegated = false;
      } else if (runOpen && c == '-') {
        runNegated = true;
      }
      dashOpens = c == '-' && !afterWord;
      afterWord = false;
      i += static_cast<unsigned char>(c) < 0x80 ? 1 : std::max<size_t>(utf8CharacterLength(text.substr(i)), 1);
      // An accent or joiner on a character that is no word character
      // belongs to it (a keycap's "#"): a word holds whole clusters.
      while (i < text.size() && static_cast<unsigned char>(text[i]) >= 0x80) {
        const size_t extender = clusterExtenderLength(text.substr(i));
        if (extender == 0) break;
        i += extender;
      }
    }
    if (i >= text.size()) break;
    runOpen = false;
    size_t end = i;
    bool apostrophes = false;
    for (;;) {
      // A character that extends a word character's cluster belongs to its
      // word, whatever it is alone (a regional flag's tags, a non-joiner).
      while (end < text.size() &&
             ((length = wordCharacterAt(text, end)) > 0 ||
              (static_cast<unsigned char>(text[end]) >= 0x80 && (length = clusterExtenderLength(text.substr(end))) > 0))) {
        end += length;
      }
      // An apostrophe (or U+2019) between word characters belongs to the
      // word, which is read without it ("o'brien" is obrien): the search box
      // sends words without apostrophes, and folder labels are made without
      // them. So does an invisible mark inside a word (a soft hyphen, the
      // Persian non-joiner), which folding drops from labels and tags.
      if (end >= text.size()) break;
      // Most words end at an ASCII blank or punctuation, which is no such mark.
      const auto next = static_cast<unsigned char>(text[end]);
      if (next < 0x80 && next != '\'') break;
      // Marks may stand side by side (a soft hyphen and a zero-width space).
      size_t apostrophe = 0;
      while (const size_t mark = inWordMarkLength(text.substr(end + apostrophe))) apostrophe += mark;
      if (apostrophe == 0 || end + apostrophe >= text.size() || wordCharacterAt(text, end + apostrophe) == 0) break;
      apostrophes = true;
      end += apostrophe;
    }
    if (apostrophes) {
      // No byte of a word character is a byte of such a mark.
      std::string word(text.substr(i, end - i));
      size_t kept = 0;
      for (size_t at = 0; at < word.size();) {
        const size_t apostrophe = inWordMarkLength(std::string_view(word).substr(at));
        if (apostrophe == 0) word[kept++] = word[at];
        at += std::max<size_t>(apostrophe, 1);
      }
      word.resize(kept);
      visit(std::string_view(word), runNegated || dashOpens, run);
    } else {
      visit(text.substr(i, end - i), runNegated || dashOpens, run);
    }
    i = end;
  }
}

// Per item: which names of the query it holds (one bit each) and how often
// it holds the asked ones.
struct ItemHits {
  uint64_t words = 0;
  int occurrences = 0;
};

void addTo(ItemHits& to, const ItemHits& hits) {
  to.words |= hits.words;
  to.occurrences += hits.occurrences;
}

struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// The reading of one text, which may come in pieces: what it holds so far,
// and the terms of its last words, which a name of several words may go on
// from into the next piece.
struct Scan {
  ItemHits hits;
  size_t seen = 0;           // the words read
  std::vector<int> recent;   // the terms of the last words read, a ring
};

// Matches texts against the query: the asked names take the low bits (the
// first included.size()), the excluded names the bits above. A name of
// several words ("red boat" of "red_boat" or "-red_boat") is held by a text
// that holds its words one right after the other.
class Matcher {
 public:
  explicit Matcher(const FullTextQuery& query) : stemmer_(createPorterStemmer()) {
    included_ = query.included.size();
    size_t longest = 0;
    for (const std::vector<std::string>* names : {&query.included, &query.excluded}) {
      for (const std::string& name : *names) {
        std::vector<int> terms;
        for (const std::string& word : splitWords(name)) terms.push_back(termOf(word));
        longest = std::max(longest, terms.size());
        names_.push_back(std::move(terms));
      }
    }
    endingIn_.resize(terms_.size());
    for (size_t n = 0; n < names_.size(); ++n) {
      if (!names_[n].empty()) endingIn_[static_cast<size_t>(names_[n].back())].push_back(n);
    }
    // A power of two, so that a place in the ring is a mask away.
    ring_ = std::bit_ceil(std::max<size_t>(longest, 1));
    for (const std::string& term : terms_) {
      if (!term.empty()) firsts_[static_cast<unsigned char>(term.front())] = true;
    }
  }

  Scan startScan() const {
    Scan scan;
    scan.recent.assign(ring_, -1);
    return scan;
  }

  // Reads text on from where state stands.
  void scan(Scan& state, std::string_view text) {
    if (isAsciiText(text)) {
      scanAscii(state, text);
      return;
    }
    forEachWord(text, [&](std::string_view written, bool, int) { read(state, written); });
  }

  // The names that text holds, one bit each, and how often it holds the
  // asked ones.
  ItemHits match(std::string_view text) {
    if (fresh_.recent.empty()) fresh_ = startScan();
    fresh_.hits = ItemHits();
    fresh_.seen = 0;
    std::fill(fresh_.recent.begin(), fresh_.recent.end(), -1);
    scan(fresh_, text);
    return fresh_.hits;
  }

 private:
  static std::vector<std::string> splitWords(const std::string& name) {
    std::vector<std::string> words;
    size_t at = 0;
    while (at <= name.size()) {
      const size_t end = std::min(name.find(' ', at), name.size());
      if (end > at) words.push_back(name.substr(at, end - at));
      at = end + 1;
    }
    return words;
  }

  // The term of a word as written, -1 for none. Stemming keeps a word's
  // first letter, and so does folding unless a combining mark follows it:
  // a word whose ASCII first letter opens no term is no term, without
  // folding or stemming it (most words of most names). The words of names
  // repeat (a folder's name in the path of each of its items), so each
  // word as written is folded and stemmed once per search.
  int termOfWritten(std::string_view written) {
    const auto first = static_cast<unsigned char>(written.front());
    const bool firstStays = first < 0x80 && (written.size() == 1 || static_cast<unsigned char>(written[1]) < 0x80);
    if (firstStays && !firsts_[first >= 'A' && first <= 'Z' ? first | 0x20 : first]) return -1;
    if (const auto known = termsOfWritten_.find(written); known != termsOfWritten_.end()) return known->second;
    const std::string word = searchWordOf(written, *stemmer_);
    const auto found = std::find(terms_.begin(), terms_.end(), word);
    const int term = found == terms_.end() ? -1 : static_cast<int>(found - terms_.begin());
    if (termsOfWritten_.size() < kRememberedWords) termsOfWritten_.emplace(written, term);
    return term;
  }

  // One word as written, read on from where state stands.
  [[gnu::always_inline]] void read(Scan& state, std::string_view written) {
    const int term = termOfWritten(written);
    state.recent[state.seen & (ring_ - 1)] = term;
    ++state.seen;
    if (term < 0) return;
    for (const size_t n : endingIn_[static_cast<size_t>(term)]) {
      if (!endsWith(names_[n], state)) continue;
      state.hits.words |= uint64_t{1} << n;
      if (n < included_) ++state.hits.occurrences;
    }
  }

  // forEachWord's words of an ASCII text, where a word is a run of letters
  // and digits, and apostrophes between two of them belong to it: most
  // names are ASCII, and every byte of them passes here.
  void scanAscii(Scan& state, std::string_view text) {
    const size_t size = text.size();
    size_t at = 0;
    while (at < size) {
      while (at < size && !isAsciiAlnum(static_cast<unsigned char>(text[at]))) ++at;
      if (at >= size) break;
      size_t end = at;
      bool apostrophes = false;
      for (;;) {
        while (end < size && isAsciiAlnum(static_cast<unsigned char>(text[end]))) ++end;
        size_t after = end;
        while (after < size && text[after] == '\'') ++after;
        if (after == end || after >= size || !isAsciiAlnum(static_cast<unsigned char>(text[after]))) break;
        apostrophes = true;
        end = after;
      }
      if (apostrophes) {
        word_.assign(text.substr(at, end - at));
        word_.erase(std::remove(word_.begin(), word_.end(), '\''), word_.end());
        read(state, word_);
      } else {
        read(state, text.substr(at, end - at));
      }
      at = end;
    }
  }

  int termOf(const std::string& word) {
    const auto it = std::find(terms_.begin(), terms_.end(), word);
    if (it != terms_.end()) return static_cast<int>(it - terms_.begin());
    terms_.push_back(word);
    return static_cast<int>(terms_.size() - 1);
  }

  // True when the last words state read are the name's terms.
  bool endsWith(const std::vector<int>& name, const Scan& state) const {
    if (name.size() > state.seen) return false;
    for (size_t k = 0; k < name.size(); ++k) {
      if (state.recent[(state.seen - 1 - k) & (ring_ - 1)] != name[name.size() - 1 - k]) return false;
    }
    return true;
  }

  std::vector<std::string> terms_;             // every distinct word of the query
  std::vector<std::vector<int>> names_;        // the asked, then the excluded names as terms
  std::vector<std::vector<size_t>> endingIn_;  // per term, the names that end with it
  size_t ring_ = 1;                            // the words of the longest name, or more
  Scan fresh_;                                 // match's reading, kept for its ring
  std::string word_;                           // a word read without its apostrophes
  size_t included_ = 0;
  std::unique_ptr<PorterStemmer> stemmer_;
  std::array<bool, 256> firsts_{};  // the first bytes of the terms
  // The term of each word as written met so far, up to kRememberedWords
  // words: item texts may hold many words that no name repeats.
  static constexpr size_t kRememberedWords = 1 << 16;
  std::unordered_map<std::string, int, TextHash, std::equal_to<>> termsOfWritten_;
};

// What one query found so far, item by item. A catalog's items have the
// ids 0, 1, 2 ... up to the length of its file label table: those are kept
// in a vector by id, found and added to without hashing or a node each (a
// common word finds them all); an id past them, which a list or a text may
// name, in a map.
class FoundItems {
 public:
  explicit FoundItems(int32_t items)
      : dense_(static_cast<ItemHits*>(std::calloc(static_cast<size_t>(std::max(items, 1)), sizeof(ItemHits)))),
        size_(dense_ ? static_cast<size_t>(std::max(items, 0)) : 0),
        touched_((size_ + kBlock - 1) / kBlock, false) {}

  void add(int32_t id, const ItemHits& hits) {
    if (hits.words == 0 || id < 0) return;
    if (static_cast<size_t>(id) >= size_) {
      addTo(sparse_[id], hits);
      return;
    }
    touched_[static_cast<size_t>(id) / kBlock] = true;
    addTo(dense_.get()[id], hits);
  }
  // What item id holds, null for nothing.
  const ItemHits* find(int32_t id) const {
    if (id >= 0 && static_cast<size_t>(id) < size_) {
      const ItemHits& hits = dense_.get()[id];
      return hits.words != 0 ? &hits : nullptr;
    }
    const auto known = sparse_.find(id);
    return known != sparse_.end() ? &known->second : nullptr;
  }
  // Calls visit(id, hits) for every item found.
  template <typename Visit>
  void forEach(Visit&& visit) const {
    forEachTouched([&](size_t first, size_t end) {
      for (size_t id = first; id < end; ++id) {
        if (dense_.get()[id].words != 0) visit(static_cast<int32_t>(id), dense_.get()[id]);
      }
    });
    for (const auto& [id, hits] : sparse_) visit(id, hits);
  }
  void clear() {
    forEachTouched([&](size_t first, size_t end) { std::fill(dense_.get() + first, dense_.get() + end, ItemHits()); });
    std::fill(touched_.begin(), touched_.end(), false);
    sparse_.clear();
  }

 private:
  // The items of a memory page: the pages of items nothing was found in
  // are never written nor read, so a word in few items costs no page of a
  // large catalog's.
  static constexpr size_t kBlock = 4096 / sizeof(ItemHits);

  template <typename Visit>
  void forEachTouched(Visit&& visit) const {
    for (size_t block = 0; block < touched_.size(); ++block) {
      if (touched_[block]) visit(block * kBlock, std::min(size_, (block + 1) * kBlock));
    }
  }

  struct Free {
    void operator()(ItemHits* items) const { std::free(items); }
  };
  // Zeroed by the system as its pages are first touched.
  std::unique_ptr<ItemHits, Free> dense_;
  size_t size_;
  std::vector<bool> touched_;
  std::unordered_map<int32_t, ItemHits> sparse_;
};

void addHits(FoundItems& found, int32_t id, const ItemHits& hits) { found.add(id, hits); }

// The facets whose labels the collection makes from the names of an item's
// path: its folders (for a key frame, its video's folders) and its video.
constexpr std::string_view kFolderFacet = "Folders";
constexpr std::string_view kVideoFacet = "Videos";

bool isPathFacet(std::string_view label) {
  const size_t at = label.find('@');
  return at != std::string_view::npos &&
         (label.substr(0, at) == kFolderFacet || label.substr(0, at) == kVideoFacet);
}

// The label of a path too long for it holds "..." and the path's end alone.
bool isCutPathLabel(std::string_view label) { return label.starts_with("..."); }

// The whole names behind the catalog's folder and video labels, read from
// the items' paths. The collection cuts a label between grapheme clusters
// to its field, so a label's length cannot tell whether it was cut; the
// names can. A label cut from a name gives its items none of its words
// (the cut word at its end would answer every word that begins like it):
// the whole name gives them. So does a name whose label dropped some of
// its characters: "say\"hello" is labelled "sayhello", a word it does not
// hold.
//
// Paths are read level by level, each level once for however many items
// and subfolders share it: the levels of the last path read (its folders,
// and itself) are kept, and the next path reads on from the deepest folder
// they share. Only once a folder or video label holds query words does a
// name of a path become a label, and only a name whose label holds query
// words is kept: as a node that names its parent folder's node, so a folder
// costs one node, however deep, and none when no query word is in its label.
//
// The items of a folder label are those whose paths name the folder. When
// the label list gives a label as many items as the paths do, the paths'
// items are taken for its item list, without opening it: a catalog of
// many folders answers a word that many folder labels hold without a file
// a folder. The collection gives an item a folder label only for a folder
// of its path, so where the counts agree the items are the same; otherwise
// (another label of the same text, an item whose path is not to be had)
// the list is read.
class PathNames {
 public:
  PathNames(Matcher& matcher, FoundItems& found) : matcher_(matcher), found_(found) {}

  // A folder or video label of the label list, with the number of items
  // the list gives it, before any path is read. Only a label that holds
  // query words is kept: a name whose label the catalog does not hold (a
  // folder above the search folder) gives no words of its own.
  void addLabel(std::string_view label, const ItemHits& hits, float listed) {
    if (hits.words == 0) return;
    labelsMatched_ = true;
    PathLabel added;
    added.start = labelTexts_.size();
    added.size = static_cast<uint16_t>(label.size());
    added.hits = hits;
    added.listed = listed;
    added.folder = facetOf(label) == kFolderFacet;
    labelTexts_.append(label);
    labels_.push_back(added);
  }

  // Item id's file path, read whole: the words of its folder path (each
  // folder read once) and then of its file name.
  void readPath(int32_t id, std::string_view path) {
    const size_t last = lastSeparator(path);
    if (last == std::string_view::npos) {
      addHits(found_, id, matcher_.match(asText(path, text_)));
      return;
    }
    readPath(id, path.substr(0, last), path.substr(last));
  }

  // The same for the path made of folderPath and rest, which begins with
  // the separator before the file's name.
  void readPath(int32_t id, std::string_view folderPath, std::string_view rest) {
    readInFolder(id, scanOfPath(folderPath, false, false), rest);
  }

  // The same for a folder path whose bytes stay where they are for the
  // whole search (the text of a run of items): the same place is the same
  // folder, told without comparing a long path item by item.
  void readPathInKeptFolder(int32_t id, std::string_view keptFolder, std::string_view rest) {
    readInFolder(id, scanOfPath(keptFolder, true, false), rest);
  }

  // Key frame id of the video at videoPath: its words are those of the
  // video's path, folders and name, as a picture's are those of its own
  // path; where the catalog keeps the frame gives it none. Of the folder
  // and video labels, only those of the video's names stand for it. The
  // collection gives a key frame the folder labels of a path of its own
  // making, so in a catalog of videos the folder labels' items are read
  // from their lists.
  void readVideo(int32_t id, std::string_view videoPath) {
    addHits(found_, id, scanOfPath(videoPath, false, true).hits);
    if (!labelsMatched_) return;
    listsOnly_ = true;
    if (videoPath != lastVideo_) {
      lastVideo_.assign(videoPath);
      const std::string_view level = levelText(videoPath, levelEnds_.size() - 1);
      lastVideoNode_ = nodeOf(kVideoFacet, nameOfLevel(level), lastLevelNode());
    }
    place(id, lastVideoNode_, true);
  }

  // An item whose path is not to be had: the paths cannot tell the items
  // of a folder label, which are read from its list.
  void pathUnknown() { listsOnly_ = true; }

  // Calls give(label, hits, holds) for each folder or video label whose words
  // the query asks for and whose items the paths did not give; holds(id)
  // tells whether the label stands for a whole name of that item. For most
  // labels every picture holds it; a label cut from some name is held only
  // by the items one of whose names it holds whole, and a key frame holds
  // only the labels of its video's names (not those of the folders the
  // catalog keeps it in).
  template <typename Give>
  void forEachListedLabel(Give&& give) {
    giveLabelsOfPaths();
    for (size_t label = 0; label < labels_.size(); ++label) {
      if (labels_[label].ofPaths || labels_[label].again) continue;
      give(labelText(static_cast<int>(label)), labels_[label].hits,
           [&](int32_t id) { return holds(id, static_cast<int>(label)); });
    }
  }

 private:
  // A folder or video label that holds query words, its text in
  // labelTexts_.
  struct PathLabel {
    ItemHits hits;
    int64_t named = 0;      // the names of the items' paths that the collection labels so
    size_t start = 0;
    float listed = 0;       // the items the label list gives it
    uint16_t size = 0;
    bool folder = false;    // a folder label
    bool cut = false;       // some name of the paths is labelled so without being held whole
    bool ofPaths = false;   // its items were given by the paths
    bool again = false;     // the label list holds it before
    bool spelledOtherwise = false;  // a name or label of the catalog differs from it in case alone
  };

  std::string_view labelText(int label) const {
    const PathLabel& at = labels_[static_cast<size_t>(label)];
    return std::string_view(labelTexts_).substr(at.start, at.size);
  }

  // The labels by the hash of their text with A-Z as a-z, as the
  // collection tells labels apart when it writes their item lists and
  // counts: "Folders@Sub" and "Folders@sub" share one list and one count.
  // Made once the label list has been read.
  static uint64_t hashOf(std::string_view facet, std::string_view value) {
    uint64_t hash = facet == kFolderFacet ? 0xcbf29ce484222325ULL : 0x84222325cbf29ce4ULL;
    for (const char c : value) {
      hash = (hash ^ static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c | 0x20 : c)) * 0x100000001b3ULL;
    }
    return hash;
  }
  static bool sameIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return (x >= 'A' && x <= 'Z' ? x | 0x20 : x) == (y >= 'A' && y <= 'Z' ? y | 0x20 : y);
           });
  }
  static std::string_view facetOf(std::string_view label) { return label.substr(0, label.find('@')); }
  void indexLabels() {
    indexed_ = true;
    index_.reserve(labels_.size());
    for (size_t label = 0; label < labels_.size(); ++label) {
      const std::string_view text = labelText(static_cast<int>(label));
      const std::string_view facet = facetOf(text);
      index_.push_back({hashOf(facet, text.substr(facet.size() + 1)), static_cast<int32_t>(label)});
    }
    std::sort(index_.begin(), index_.end(),
              [](const Indexed& a, const Indexed& b) { return a.hash != b.hash ? a.hash < b.hash : a.label < b.label; });
    // A label listed twice is the first's; two spellings of one label
    // share a list that the paths cannot count.
    for (size_t k = 0; k < index_.size(); ++k) {
      PathLabel& label = labels_[static_cast<size_t>(index_[k].label)];
      const std::string_view text = labelText(index_[k].label);
      const std::string_view facet = facetOf(text);
      label.again = find(facet, text.substr(facet.size() + 1)) != index_[k].label;
      for (size_t other = k + 1; other < index_.size() && index_[other].hash == index_[k].hash; ++other) {
        const std::string_view otherText = labelText(index_[other].label);
        if (otherText != text && sameIgnoringCase(otherText, text)) {
          label.spelledOtherwise = true;
          labels_[static_cast<size_t>(index_[other].label)].spelledOtherwise = true;
        }
      }
    }
  }
  // The first label of facet and value, -1 for none; a label of another
  // spelling is marked so.
  int find(std::string_view facet, std::string_view value) {
    const uint64_t hash = hashOf(facet, value);
    auto at = std::lower_bound(index_.begin(), index_.end(), hash,
                               [](const Indexed& a, uint64_t h) { return a.hash < h; });
    int found = -1;
    for (; at != index_.end() && at->hash == hash; ++at) {
      const std::string_view text = labelText(at->label);
      if (text.size() != facet.size() + 1 + value.size() || !text.starts_with(facet) || text[facet.size()] != '@') {
        continue;
      }
      const std::string_view candidate = text.substr(facet.size() + 1);
      if (candidate == value) {
        if (found < 0) found = at->label;
      } else if (sameIgnoringCase(candidate, value)) {
        labels_[static_cast<size_t>(at->label)].spelledOtherwise = true;
      }
    }
    return found;
  }
  struct Indexed {
    uint64_t hash;
    int32_t label;
  };

  // A name of a path whose label holds query words, below the nearest such
  // name above it.
  struct Node {
    int32_t parent = -1;
    int32_t label = -1;
    bool whole = false;
  };

  // Item id's file name, rest, read on from its folder's scan, which the
  // levels hold for the last path read.
  void readInFolder(int32_t id, const Scan& folder, std::string_view rest) {
    work_ = folder;  // the same ring size for every scan: copied, never reallocated
    matcher_.scan(work_, asText(rest, text_));
    addHits(found_, id, work_.hits);
    if (!labelsMatched_) return;
    place(id, lastLevelNode(), false);
    countChain(lastLevelNode());
  }

  // The scan of path from the levels of the last path read: each level
  // ends before a separator but a leading one, and at the end; a path read
  // after another reads on from the deepest folder they share. kept: path
  // stays where it is for the whole search, so the same place is the same
  // path. Once labels hold query words, each level's name is a node of the
  // folder facet, but a video path's last, whose node readVideo makes.
  const Scan& scanOfPath(std::string_view path, bool kept, bool video) {
    const bool asBefore = !labelsMatched_ || video == levelsOfVideo_;
    const bool same = kept && keptLevels_ && path.data() == keptPath_ && path.size() == levelPath_.size();
    if (!levelEnds_.empty() && asBefore && (same || path == levelPath_)) return levelScans_[levelEnds_.size() - 1];
    ends_.clear();
    for (size_t at = path.find(kItemPathSeparator, 1); at != std::string_view::npos;
         at = path.find(kItemPathSeparator, at + 1)) {
      ends_.push_back(at);
    }
    ends_.push_back(path.size());
    size_t shared = 0;
    while (shared < ends_.size() && shared < levelEnds_.size() && ends_[shared] == levelEnds_[shared]) {
      const size_t start = shared == 0 ? 0 : ends_[shared - 1];
      if (std::memcmp(path.data() + start, levelPath_.data() + start, ends_[shared] - start) != 0) break;
      ++shared;
    }
    // The last level of a video path makes no folder node: it is read
    // again where a folder path shares it, and so is a folder's as a video.
    if (labelsMatched_ && shared > 0 &&
        ((levelsOfVideo_ && shared == levelEnds_.size()) || (video && shared == ends_.size()))) {
      --shared;
    }
    if (levelScans_.size() < ends_.size()) levelScans_.resize(ends_.size());
    if (labelsMatched_ && levelNodes_.size() < ends_.size()) levelNodes_.resize(ends_.size(), -1);
    if (fresh_.recent.empty()) fresh_ = matcher_.startScan();
    for (size_t level = shared; level < ends_.size(); ++level) {
      const size_t start = level == 0 ? 0 : ends_[level - 1];
      const std::string_view text = path.substr(start, ends_[level] - start);
      levelScans_[level] = level == 0 ? fresh_ : levelScans_[level - 1];
      matcher_.scan(levelScans_[level], asText(text, text_));
      if (!labelsMatched_) continue;
      const int parent = level == 0 ? -1 : levelNodes_[level - 1];
      const bool videoName = video && level + 1 == ends_.size();
      levelNodes_[level] = videoName ? parent : nodeOf(kFolderFacet, nameOfLevel(text), parent);
    }
    levelEnds_.swap(ends_);
    levelPath_.assign(path);
    keptLevels_ = kept;
    keptPath_ = path.data();
    levelsOfVideo_ = video;
    return levelScans_[levelEnds_.size() - 1];
  }

  // The node of the last path read, by its deepest level.
  int lastLevelNode() const { return levelNodes_[levelEnds_.size() - 1]; }

  // The text of level k of the levels read last, which path holds.
  std::string_view levelText(std::string_view path, size_t k) const {
    const size_t start = k == 0 ? 0 : levelEnds_[k - 1];
    return path.substr(start, levelEnds_[k] - start);
  }
  static std::string_view nameOfLevel(std::string_view level) {
    return !level.empty() && level.front() == kItemPathSeparator ? level.substr(1) : level;
  }

  // The node of a name of facet below parent's, parent itself when its
  // label holds no query word. A name that the collection labels without
  // holding it whole makes its label one held by no item that does not
  // hold it whole by another name.
  int nodeOf(std::string_view facet, std::string_view name, int parent) {
    if (name.empty()) return parent;
    bool whole = true;
    const int label = matchedLabelOf(facet, name, whole);
    if (label < 0) return parent;
    if (!whole) labels_[static_cast<size_t>(label)].cut = true;
    nodes_.push_back(Node{parent, label, whole});
    return static_cast<int>(nodes_.size() - 1);
  }

  // The label, among those that hold query words, that the collection made
  // of a name of facet (-1 for none), and whether it holds the name whole.
  // A folder name of plain ASCII characters short enough for a label is
  // its own label's value, found without making the label.
  int matchedLabelOf(std::string_view facet, std::string_view name, bool& whole) {
    if (!indexed_) indexLabels();
    if (facet == kFolderFacet && isPlainName(name)) {
      whole = true;
      return find(facet, name);
    }
    const std::string label = labelOfName(facet, name, &whole);
    return find(facet, std::string_view(label).substr(facet.size() + 1));
  }

  // A name that labelOfName keeps as it is, whole, after "Folders@": a
  // printable ASCII character that a label keeps, and room in the field.
  static bool isPlainName(std::string_view name) {
    static const std::array<bool, 256> kKept = [] {
      std::array<bool, 256> kept{};
      for (int c = 0x21; c < 0x7f; ++c) kept[static_cast<size_t>(c)] = true;
      for (const char c : std::string_view("&<>:/#\"'\\")) kept[static_cast<unsigned char>(c)] = false;
      return kept;
    }();
    if (name.size() + kFolderFacet.size() + 1 > LabelTuple::kTextSize - 1) return false;
    return std::all_of(name.begin(), name.end(), [](char c) { return kKept[static_cast<unsigned char>(c)]; });
  }

  // Item id holds the names of node's chain, as a key frame (of its video's
  // path) or a picture (of its own).
  void place(int32_t id, int node, bool video) {
    if (id < 0) return;
    if (static_cast<size_t>(id) >= placeOf_.size()) {
      placeOf_.resize(std::max(static_cast<size_t>(id) + 1, 2 * placeOf_.size()), kUnplaced);
    }
    placeOf_[static_cast<size_t>(id)] = (node + 1) * 2 + (video ? 1 : 0);
  }
  static constexpr int32_t kUnplaced = -1;

  // One more item named by each name of node's chain.
  void countChain(int node) {
    for (; node >= 0; node = nodes_[static_cast<size_t>(node)].parent) {
      ++labels_[static_cast<size_t>(nodes_[static_cast<size_t>(node)].label)].named;
    }
  }

  // Whether node's chain holds a whole name labelled label.
  bool holdsWhole(int node, int label) const {
    for (; node >= 0; node = nodes_[static_cast<size_t>(node)].parent) {
      const Node& at = nodes_[static_cast<size_t>(node)];
      if (at.label == label && at.whole) return true;
    }
    return false;
  }

  // Whether label stands for a whole name of item id.
  bool holds(int32_t id, int label) const {
    const bool cut = labels_[static_cast<size_t>(label)].cut;
    const int32_t code =
        id >= 0 && static_cast<size_t>(id) < placeOf_.size() ? placeOf_[static_cast<size_t>(id)] : kUnplaced;
    if (code == kUnplaced) return !cut;
    const bool video = (code & 1) != 0;
    if (!cut && !video) return true;
    return holdsWhole(code / 2 - 1, label);
  }

  // The folder labels whose items the paths give, as many as the label
  // list gives them: their words given to the items that hold them, once
  // for each name of an item's path so labelled, as the item list would
  // have them.
  void giveLabelsOfPaths() {
    if (listsOnly_) return;
    bool any = false;
    for (PathLabel& label : labels_) {
      label.ofPaths = label.folder && !label.again && !label.spelledOtherwise &&
                      static_cast<double>(label.named) == label.listed;
      any = any || label.ofPaths;
    }
    if (!any) return;
    for (size_t id = 0; id < placeOf_.size(); ++id) {
      const int32_t code = placeOf_[id];
      if (code == kUnplaced) continue;
      for (int node = code / 2 - 1; node >= 0; node = nodes_[static_cast<size_t>(node)].parent) {
        const int label = nodes_[static_cast<size_t>(node)].label;
        if (labels_[static_cast<size_t>(label)].ofPaths && holds(static_cast<int32_t>(id), label)) {
          addHits(found_, static_cast<int32_t>(id), labels_[static_cast<size_t>(label)].hits);
        }
      }
    }
  }

  // A name as its labels read it: the bytes of another encoding (an old
  // disk's Latin-1 "caf\xE9") as the characters they stand for, so that a
  // word typed in UTF-8 finds it whatever its length; buffer holds a copy.
  static std::string_view asText(std::string_view name, std::string& buffer) {
    return isAsciiText(name) ? name : asTextOfNonAscii(name, buffer);
  }
  static std::string_view asTextOfNonAscii(std::string_view name, std::string& buffer) {
    if (isValidUtf8(name)) return name;
    buffer = validUtf8(name);
    return buffer;
  }

  Matcher& matcher_;
  FoundItems& found_;
  Scan work_;
  std::string text_;  // asText's copy of a name in another encoding
  // The levels of the last path read: where each ends, its scan, and the
  // node of its deepest name whose label holds query words (-1 for none).
  std::string levelPath_;
  std::vector<size_t> levelEnds_;
  std::vector<Scan> levelScans_;
  std::vector<int> levelNodes_;
  std::vector<size_t> ends_;   // the levels of the path being read
  Scan fresh_;                 // a scan of nothing yet
  bool keptLevels_ = false;    // levelPath_ is a kept path, at keptPath_
  const char* keptPath_ = nullptr;
  bool levelsOfVideo_ = false;  // levelPath_ is a video's path, its last level no folder
  // The labels that hold query words, and where each is.
  std::deque<PathLabel> labels_;  // one by one, never moved: a catalog may hold many
  std::string labelTexts_;
  std::vector<Indexed> index_;  // sorted by hash, then by place
  bool indexed_ = false;
  bool labelsMatched_ = false;  // a folder or video label holds query words
  std::vector<Node> nodes_;
  std::vector<int32_t> placeOf_;  // item id -> (its chain's node + 1) * 2, + 1 for a key frame; kUnplaced for none
  std::string lastVideo_;         // the video path read last, and its node
  int lastVideoNode_ = -1;
  bool listsOnly_ = false;  // the paths do not tell every label's items: each comes from its list
};

// The items whose file labels hold their path's end alone, each with that
// end, in one buffer: a catalog of long paths has one per item.
class CutPathLabels {
 public:
  void add(int32_t id, std::string_view label) {
    if (id < 0) return;
    if (static_cast<size_t>(id) >= slotOf_.size()) slotOf_.resize(static_cast<size_t>(id) + 1, -1);
    slotOf_[static_cast<size_t>(id)] = static_cast<int32_t>(ids_.size());
    ids_.push_back(id);
    starts_.push_back(tails_.size());
    tails_.append(label.substr(3));
    ends_.push_back(tails_.size());
  }
  bool empty() const { return ids_.size() == taken_; }

  // Takes the item's whole path when it ends as its label does: true once.
  bool take(int32_t id, std::string_view whole) {
    if (id < 0 || static_cast<size_t>(id) >= slotOf_.size() || slotOf_[static_cast<size_t>(id)] < 0) return false;
    const auto slot = static_cast<size_t>(slotOf_[static_cast<size_t>(id)]);
    if (!whole.ends_with(tail(slot))) return false;
    slotOf_[static_cast<size_t>(id)] = -1;
    ids_[slot] = -1;
    ++taken_;
    return true;
  }

  // Calls visit(id, label) for each item not taken.
  template <typename Visit>
  void forEachLeft(Visit&& visit) const {
    for (size_t slot = 0; slot < ids_.size(); ++slot) {
      if (ids_[slot] >= 0) visit(ids_[slot], "..." + std::string(tail(slot)));
    }
  }

 private:
  std::string_view tail(size_t slot) const {
    return std::string_view(tails_).substr(starts_[slot], ends_[slot] - starts_[slot]);
  }

  std::vector<int32_t> slotOf_;  // item id -> its slot, -1 for none
  std::vector<int32_t> ids_;     // slot -> item id, -1 once taken
  std::vector<size_t> starts_;
  std::vector<size_t> ends_;
  std::string tails_;
  size_t taken_ = 0;
};

// db/files.bdb: the whole paths of the items whose labels were cut, so
// that every word of every folder of a long path is found, not those of its
// end alone. A path is taken only when it ends as its label does.
void readWholePaths(const std::string& root, PathNames& names, CutPathLabels& cut) {
  const std::string path = root + "db/files.bdb";
  if (!std::filesystem::is_regular_file(path)) return;
  TableChunks chunks(path);
  FileNameTable chunk;
  while (!cut.empty()) {
    const int n = chunks.next(chunk);
    if (n == 0) break;
    for (int i = 0; i < n; ++i) {
      const char* whole = chunk.stringAt(i);
      if (whole != nullptr && cut.take(chunk.idAt(i), whole)) names.readPath(chunk.idAt(i), whole);
    }
  }
}

// The number of records the header of the table file gives, -1 for no
// table header.
int32_t recordCountIn(const ReadOnlyFile& file) {
  unsigned char head[TableHeader::kRecordSize];
  if (!file.readExactlyAt(head, sizeof head, 0)) return -1;
  TableHeader header;
  header.decode(head);
  return header.hasValidMagic() ? header.length : -1;
}

// The records of a table of one path an item (db/files.bdb, db/shots.bdb)
// read by item id when asked: they stand in id order, one per item from the
// first record's id on. Only the first and last item of each run of a runs
// table are asked for, in order: a read takes the record asked for and
// those after it up to the last one of them that a run will ask for next.
// While runs ask for records right after those read, or a few past them,
// as the runs of small folders or short videos do, each read reaches twice
// as far, up to about 128 KiB; it never reaches past the table's end.
template <class Tuple>
class ItemRecords {
 public:
  explicit ItemRecords(std::string path) : path_(std::move(path)) {}

  // Item id's path into path, id the first or last item of a run of runs:
  // false when the table holds no record of it where it stands (or there
  // is no table).
  bool pathOf(int32_t id, std::string& path, const ItemRuns& runs) {
    if (!file_) open();
    const int64_t at = static_cast<int64_t>(id) - first_;
    if (at < 0 || at >= length_) return false;
    if (at < held_ || at >= held_ + heldCount_) {
      // A read that starts right after the last one, or a few records
      // past it (the middle frames of a short video), reaches farther.
      const int64_t next = held_ + heldCount_;
      ahead_ = at >= next && at - next < ahead_ ? std::min(2 * ahead_, kMostAhead) : 2;
      const int64_t reach = std::min(at + ahead_, length_) - 1;
      const int64_t wanted = std::max<int64_t>(runs.lastEndUpTo(static_cast<int32_t>(reach + first_)) - first_, at);
      if (!read(at, wanted - at + 1)) return false;
    }
    Tuple record;
    if (record.decodeRecord(bytes_.data() + (at - held_) * Tuple::kRecordSize, Tuple::kRecordSize) == 0 ||
        record.id != id) {
      return false;
    }
    path = record.path();
    return true;
  }

 private:
  static constexpr int64_t kMostAhead = std::max<int64_t>(2, (128 * 1024) / Tuple::kRecordSize);

  // The whole records among count from record at on into bytes_: false for
  // none.
  bool read(int64_t at, int64_t count) {
    heldCount_ = 0;
    const auto size = static_cast<size_t>(count) * Tuple::kRecordSize;
    bytes_.reserve(size);
    size_t got = 0;
    if (!readBytesAt(file_->descriptor(), bytes_.data(), size, TableHeader::kRecordSize + at * Tuple::kRecordSize,
                     &got) ||
        got < static_cast<size_t>(Tuple::kRecordSize)) {
      return false;
    }
    held_ = at;
    heldCount_ = static_cast<int64_t>(got / Tuple::kRecordSize);
    return true;
  }

  // The header and the first record, whose id the others follow on from.
  // A table whose header claims more records than it holds gives those it
  // holds.
  void open() {
    file_ = std::make_unique<ReadOnlyFile>(path_.c_str());
    const int64_t held = (file_->size() - TableHeader::kRecordSize) / Tuple::kRecordSize;
    length_ = std::clamp<int64_t>(recordCountIn(*file_), 0, std::max<int64_t>(held, 0));
    Tuple record;
    if (length_ == 0 || !file_->isOpen() || !read(0, 1) ||
        record.decodeRecord(bytes_.data(), Tuple::kRecordSize) == 0) {
      length_ = 0;
      return;
    }
    first_ = record.id;
  }

  std::string path_;
  std::unique_ptr<ReadOnlyFile> file_;
  int64_t length_ = 0;
  int64_t first_ = 0;
  ReadBuffer bytes_;  // the records read last, from record held_ on
  int64_t held_ = 0;
  int64_t heldCount_ = 0;
  int64_t ahead_ = 2;  // how far the last read could reach
};

using FileRecords = ItemRecords<FileNameTuple>;
using ShotRecords = ItemRecords<SegmentTuple>;

// Which items are key frames and of which video, and the whole folder of
// an item, as the runs tables beside the file label table give them
// (tables/item_runs.h); else, for the key frames, as db/shots.bdb gives
// them, read whole. The runs are believed only for the file label table
// they were sealed with, and a run only where db/files.bdb (a folder run)
// or db/shots.bdb (a video run) gives its first and last item its text: a
// table of another collection of the same tree, whose labels may be this
// one's to the byte, names other folders and videos. A catalog without the
// tables (made before them) answers the same, more slowly.
class CatalogRuns {
 public:
  CatalogRuns(const std::string& root, bool believe)
      : root_(root), believe_(believe), files_(root + "db/files.bdb"), shots_(root + "db/shots.bdb") {
    if (believe_ && videos_.load(root + "db/" + kItemVideosName)) {
      videosFromRuns_ = true;
      noFrames_ = videos_.runs() == 0 || (videos_.runs() == 1 && videos_.textOf(0).empty());
      videoChecked_.assign(static_cast<size_t>(videos_.runs()), 0);
    } else {
      readShotTable();
    }
  }

  // Every record of the file label table, in order, as read.
  void readLabel(int32_t position, std::string_view label) {
    if (believe_) digest_.add(position, label);
  }

  // The video of item id when it is a key frame, else "".
  std::string_view videoOf(int32_t id) {
    if (videosFromRuns_) {
      if (noFrames_) return std::string_view();
      const int run = videos_.runOf(id);
      if (run < 0) return std::string_view();
      // A run is believed where the shot table gives its first and last
      // item its video: a table of another collection whose labels are
      // this one's names other videos.
      int8_t& checked = videoChecked_[static_cast<size_t>(run)];
      if (checked == 0) {
        checked = runAgrees(shots_, videos_, run, [](const std::string& video) { return video; }) ? 1 : -1;
      }
      if (checked < 0) {
        disagreed_ = true;
        return std::string_view();
      }
      return videos_.textOf(run);
    }
    const auto known = shotVideos_.find(id);
    return known != shotVideos_.end() ? std::string_view(known->second) : std::string_view();
  }

  // The whole folder of item id's path, "" when it is not to be had: the
  // text of its run, which stays where it is for the whole search.
  std::string_view folderOf(int32_t id) {
    if (!believe_) return std::string_view();
    if (!foldersLoaded_) {
      foldersLoaded_ = true;
      if (folders_.load(root_ + "db/" + kItemFoldersName)) folderChecked_.assign(static_cast<size_t>(folders_.runs()), 0);
    }
    const int run = folders_.runOf(id);
    if (run < 0) return std::string_view();
    int8_t& checked = folderChecked_[static_cast<size_t>(run)];
    if (checked == 0) {
      checked = runAgrees(files_, folders_, run, [](const std::string& path) { return std::string(folderOfPath(path)); })
                    ? 1
                    : -1;
    }
    if (checked < 0) {
      disagreed_ = true;
      return std::string_view();
    }
    foldersUsed_ = true;
    return folders_.textOf(run);
  }

  // After the file label table's items were read: whether what the runs
  // gave may stand.
  bool agreed(int32_t items) const {
    const ItemRunsSeal read{items, digest_.value()};
    if (videosFromRuns_ && videos_.seal() != read) return false;
    if (foldersUsed_ && folders_.seal() != read) return false;
    return !disagreed_;
  }

 private:
  // Whether the records of the run's first and last items give the run's
  // text, as textOf reads it of a record's path.
  template <class Records, class TextOf>
  static bool runAgrees(Records& records, const ItemRuns& runs, int run, TextOf textOf) {
    std::string path;
    for (const int32_t id : {runs.firstOf(run), runs.lastOf(run)}) {
      if (!records.pathOf(id, path, runs) || textOf(path) != runs.textOf(run)) return false;
    }
    return true;
  }

  // db/shots.bdb whole: the video of each key frame (the frame's item id).
  void readShotTable() {
    const std::string path = root_ + "db/shots.bdb";
    if (!std::filesystem::is_regular_file(path)) return;
    TableChunks chunks(path);
    SegmentTable chunk;
    while (const int n = chunks.next(chunk)) {
      for (int i = 0; i < n; ++i) {
        const char* video = chunk.stringAt(i);
        if (video != nullptr && video[0] != '\0') shotVideos_[chunk.idAt(i)] = video;
      }
    }
  }

  std::string root_;
  bool believe_;
  FileRecords files_;
  ShotRecords shots_;
  ItemLabelDigest digest_;
  ItemRuns videos_;
  std::vector<int8_t> videoChecked_;  // per run: 0 not yet, 1 agrees, -1 does not
  bool videosFromRuns_ = false;
  bool noFrames_ = false;  // the runs name no video: a catalog of pictures
  std::unordered_map<int32_t, std::string> shotVideos_;
  ItemRuns folders_;
  bool foldersLoaded_ = false;
  bool foldersUsed_ = false;
  std::vector<int8_t> folderChecked_;  // per run: 0 not yet, 1 agrees, -1 does not
  bool disagreed_ = false;
};

// db/files_2.bdb: the item's file path, record by record; a path cut to
// its end there is read whole from db/files.bdb. A key frame is read by
// its video's path instead of its own.
int searchFileNames(const std::string& root, Matcher& matcher, PathNames& names, FoundItems& found,
                    CatalogRuns& runs) {
  const std::string path = root + "db/files_2.bdb";
  if (!std::filesystem::is_regular_file(path)) return 0;
  int read = 0;
  CutPathLabels cut;
  TableChunks chunks(path);
  // One table for every chunk: its records' room is taken once.
  LabelTable chunk;
  while (const int n = chunks.next(chunk)) {
    const int first = chunks.first();
    for (int i = 0; i < n; ++i) {
      const char* text = chunk.stringAt(i);
      const std::string_view name = text != nullptr ? text : "";
      runs.readLabel(first + i, name);
      if (text == nullptr) {
        names.pathUnknown();
        continue;
      }
      if (const std::string_view video = runs.videoOf(first + i); !video.empty()) {
        names.readVideo(first + i, video);
        continue;
      }
      if (!isCutPathLabel(name)) {
        names.readPath(first + i, name);
        continue;
      }
      // The folder's whole path and the label's end make the path, when
      // the label's end holds the file's whole name and its folder's end.
      const std::string_view end = name.substr(3);
      const size_t separator = lastSeparator(end);
      const std::string_view folder = separator != std::string_view::npos ? runs.folderOf(first + i) : std::string_view();
      if (!folder.empty() && folder.ends_with(end.substr(0, separator))) {
        names.readPathInKeptFolder(first + i, folder, end.substr(separator));
      } else {
        cut.add(first + i, name);
      }
    }
    read += n;
  }
  if (!cut.empty()) readWholePaths(root, names, cut);
  // An item whose whole path is not to be had keeps the words of its label.
  cut.forEachLeft([&](int32_t id, const std::string& label) {
    names.pathUnknown();
    addHits(found, id, matcher.match(label));
  });
  return read;
}

// db/labels/labellist.tdb: a label whose value holds query words gives
// those words to every item of its item list. Folder and video labels are
// handed to names, which knows which of them were cut.
int searchLabelValues(const std::string& root, Matcher& matcher, PathNames& names, FoundItems& found,
                      LabelListFinder& lists) {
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
    if (isPathFacet(label)) {
      names.addLabel(label, hits, labels.scoreAt(i));
      continue;
    }
    if (hits.words == 0) continue;
    const std::string file = lists.find(label);
    if (file.empty()) continue;
    DistTable items(file.c_str(), 1, 1);
    for (int k = 0; k < items.length(); ++k) addHits(found, items.idAt(k), hits);
    ++read;
  }
  return read;
}

// The folder and video labels that hold query words, given to the items
// that hold them whole: by the items' paths where they tell a label's
// items, else by its item list.
int searchPathLabels(PathNames& names, FoundItems& found, LabelListFinder& lists) {
  int read = 0;
  names.forEachListedLabel([&](std::string_view label, const ItemHits& hits, auto&& holds) {
    const std::string file = lists.find(label);
    if (file.empty()) return;
    DistTable items(file.c_str(), 1, 1);
    for (int k = 0; k < items.length(); ++k) {
      if (holds(items.idAt(k))) addHits(found, items.idAt(k), hits);
    }
    ++read;
  });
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
int searchItemTexts(const std::string& root, Matcher& matcher, FoundItems& found) {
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

// The words of the catalog's file paths, labels and texts. The label list
// comes first, so that the paths know which labels the catalog holds. False
// when the runs tables were believed and turned out not to be the
// catalog's: what they gave stands in found, and must go.
bool searchSources(const std::string& root, Matcher& matcher, FoundItems& found, FullTextCounts& counts,
                   bool believeRuns) {
  PathNames names(matcher, found);
  // Labels whose lists lie under another name share the folders listed.
  LabelListFinder lists(std::string(), root);
  CatalogRuns runs(root, believeRuns);
  counts.labelsRead = searchLabelValues(root, matcher, names, found, lists);
  counts.fileNames = searchFileNames(root, matcher, names, found, runs);
  if (!runs.agreed(counts.fileNames)) return false;
  counts.labelsRead += searchPathLabels(names, found, lists);
  counts.textsRead = searchItemTexts(root, matcher, found);
  return true;
}

// An empty FoundItems for the items of the catalog at root: as many as
// the file label table holds records (its header may claim more).
FoundItems foundItemsOf(const std::string& root) {
  const ReadOnlyFile file((root + "db/files_2.bdb").c_str());
  const int64_t records = (file.size() - TableHeader::kRecordSize) / LabelTuple::kRecordSize;
  return FoundItems(static_cast<int32_t>(std::clamp<int64_t>(recordCountIn(file), 0, std::max<int64_t>(records, 0))));
}

void searchEverySource(const std::string& root, Matcher& matcher, FoundItems& found, FullTextCounts& counts) {
  if (searchSources(root, matcher, found, counts, true)) return;
  // Runs tables of another catalog: searched again by the items' records.
  found.clear();
  counts = FullTextCounts();
  searchSources(root, matcher, found, counts, false);
}

// A found item as it ranks: by the names of the query it holds, then by
// how often it holds them, then by id.
struct Ranked {
  int32_t id;
  int matched;
  int occurrences;
};

// ranked in the order of the results: more names held first, then more
// occurrences, then the lower id. A common word finds a catalog's worth of
// items, mostly alike in the first two: they sort as one number each, the
// three packed (names held in 7 bits, occurrences in 25, the id in 31),
// several times faster than comparing the fields, unless an item holds the
// words too often to pack.
void sortResults(std::vector<Ranked>& ranked) {
  constexpr int kOccurrenceBits = 25;
  constexpr uint64_t kMostOccurrences = (uint64_t{1} << kOccurrenceBits) - 1;
  const bool packs = std::all_of(ranked.begin(), ranked.end(), [](const Ranked& r) {
    return r.id >= 0 && r.matched >= 0 && r.matched <= kFullTextMaxTerms && r.occurrences >= 0 &&
           static_cast<uint64_t>(r.occurrences) <= kMostOccurrences;
  });
  if (!packs) {
    std::sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
      if (a.matched != b.matched) return a.matched > b.matched;
      if (a.occurrences != b.occurrences) return a.occurrences > b.occurrences;
      return a.id < b.id;
    });
    return;
  }
  std::vector<uint64_t> keys;
  keys.reserve(ranked.size());
  for (const Ranked& r : ranked) {
    keys.push_back(static_cast<uint64_t>(kFullTextMaxTerms - r.matched) << (kOccurrenceBits + 31) |
                   (kMostOccurrences - static_cast<uint64_t>(r.occurrences)) << 31 | static_cast<uint64_t>(r.id));
  }
  std::sort(keys.begin(), keys.end());
  for (size_t i = 0; i < keys.size(); ++i) {
    ranked[i].id = static_cast<int32_t>(keys[i] & 0x7fffffffU);
    ranked[i].occurrences = static_cast<int>(kMostOccurrences - (keys[i] >> 31 & kMostOccurrences));
    ranked[i].matched = kFullTextMaxTerms - static_cast<int>(keys[i] >> (kOccurrenceBits + 31));
  }
}

}  // namespace

size_t searchWordCharacterLength(std::string_view text) {
  if (text.empty()) return 0;
  const auto c = static_cast<unsigned char>(text.front());
  if (c < 0x80) return isAsciiAlnum(c) ? 1 : 0;
  return wordCharacterLength(text);
}

bool holdsSearchWord(std::string_view text) {
  bool holds = false;
  forEachWord(text, [&](std::string_view written, bool, int) { holds = holds || startsAWord(written); });
  return holds;
}

std::string fullTextName(std::string_view run) {
  auto stemmer = createPorterStemmer();
  std::string name;
  forEachWord(run, [&](std::string_view written, bool, int) {
    if (!startsAWord(written)) return;
    if (!name.empty()) name += ' ';
    name += searchWordOf(written, *stemmer);
  });
  return name;
}

FullTextQuery parseFullTextQuery(std::string_view typed) {
  FullTextQuery query;
  // Quotes only separate words; "not autumn" excludes as "-autumn" does, as
  // in every search of a typed text.
  std::string unquoted(typed);
  std::replace(unquoted.begin(), unquoted.end(), '"', ' ');
  const std::string text = markExcludedWords(unquoted);
  auto stemmer = createPorterStemmer();
  // The names of the query in order: the words of one run of non-blanks
  // that are asked for, or that are excluded, each one name ("red_boat" is
  // "red boat").
  struct Name {
    std::vector<std::string> words;
    bool excluded = false;
    int run = -1;
  };
  std::vector<Name> names;
  forEachWord(text, [&](std::string_view written, bool negated, int run) {
    if (!startsAWord(written)) return;
    if (names.empty() || names.back().run != run || names.back().excluded != negated) {
      names.push_back({{}, negated, run});
    }
    names.back().words.push_back(searchWordOf(written, *stemmer));
  });
  auto joined = [](const std::vector<std::string>& words) {
    std::string name;
    for (const std::string& word : words) name += (name.empty() ? "" : " ") + word;
    return name;
  };
  std::vector<std::string> excludedNames;
  for (const Name& name : names) {
    if (name.excluded) excludedNames.push_back(joined(name.words));
  }
  auto has = [](const std::vector<std::string>& words, const std::string& word) {
    return std::find(words.begin(), words.end(), word) != words.end();
  };
  auto full = [&] { return query.included.size() + query.excluded.size() >= static_cast<size_t>(kFullTextMaxTerms); };
  for (const Name& name : names) {
    const std::string whole = joined(name.words);
    if (name.excluded) {
      if (!has(query.excluded, whole) && !full()) query.excluded.push_back(whole);
      continue;
    }
    query.asksForWords = true;
    // A name asked for and excluded finds nothing: "red_boat -red_boat".
    if (has(excludedNames, whole)) continue;
    if (!has(query.included, whole) && !full()) query.included.push_back(whole);
  }
  return query;
}

FullTextCounts fullTextSearch(const std::string& root, std::string_view query, DistTable& result) {
  FullTextCounts counts;
  result = DistTable();
  const FullTextQuery words = parseFullTextQuery(query);
  // Nothing to look for, or every name asked for is excluded too.
  if (words.included.empty() && (words.excluded.empty() || words.asksForWords)) return counts;

  Matcher matcher(words);
  FoundItems found = foundItemsOf(root);
  searchEverySource(root, matcher, found, counts);

  const uint64_t includedBits =
      words.included.size() >= 64 ? ~uint64_t{0} : (uint64_t{1} << words.included.size()) - 1;
  auto excluded = [&](const ItemHits& hits) { return (hits.words & ~includedBits) != 0; };
  std::vector<Ranked> ranked;
  if (words.included.empty()) {
    // Only excluded words: every item of the catalog (one per file path
    // record) that holds none of them, each a full match.
    for (int32_t id = 0; id < counts.fileNames; ++id) {
      const ItemHits* hits = found.find(id);
      if (hits == nullptr || !excluded(*hits)) ranked.push_back({id, 0, 0});
    }
  } else {
    found.forEach([&](int32_t id, const ItemHits& hits) {
      const int matched = std::popcount(hits.words & includedBits);
      if (matched > 0 && !excluded(hits)) ranked.push_back({id, matched, hits.occurrences});
    });
  }
  sortResults(ranked);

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

std::vector<bool> heldByCatalog(const std::string& root, const std::vector<std::string>& runs) {
  std::vector<bool> held(runs.size(), false);
  FullTextQuery query;
  std::vector<int> nameOf(runs.size(), -1);
  for (size_t r = 0; r < runs.size(); ++r) {
    const std::string name = fullTextName(runs[r]);
    if (name.empty()) continue;
    const auto known = std::find(query.included.begin(), query.included.end(), name);
    if (known != query.included.end()) {
      nameOf[r] = static_cast<int>(known - query.included.begin());
    } else if (query.included.size() < static_cast<size_t>(kFullTextMaxTerms)) {
      nameOf[r] = static_cast<int>(query.included.size());
      query.included.push_back(name);
    } else {
      held[r] = true;
    }
  }
  if (query.included.empty()) return held;
  Matcher matcher(query);
  FoundItems found = foundItemsOf(root);
  FullTextCounts counts;
  searchEverySource(root, matcher, found, counts);
  uint64_t any = 0;
  found.forEach([&](int32_t, const ItemHits& hits) { any |= hits.words; });
  for (size_t r = 0; r < runs.size(); ++r) {
    if (nameOf[r] >= 0) held[r] = (any >> nameOf[r] & 1) != 0;
  }
  return held;
}

int runFullTextSearch(const std::string& root, std::string_view query, const std::string& outputPath,
                      std::ostream& err) {
  DistTable result;
  fullTextSearch(root, query, result);
  if (!writeTableReplacing(result, outputPath, TableForm::kBinary)) {
    err << "Cannot write " << outputPath << "\n";
    return 1;
  }
  return 0;
}

}  // namespace orlix

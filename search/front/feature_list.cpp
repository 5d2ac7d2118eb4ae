/*
 * Turns the catalog's text files into the in-memory feature list and score maps that the pages
 * use, and adds a few text and number helpers. Reading a list empties it first and raises count
 * only after an entry has parsed, so a bad line ends the list but keeps the entries before it. The
 * selection then relies on that list and on the shared request parameters.
 */
#include "search/front/feature_list.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "search/front/catalog_globals.h"
#include "search/front/request_params.h"
#include "tables/label_table.h"

namespace orlix {

namespace {

// Comment lines are read into 512-byte buffers; a longer one ends the
// reading, as it does for the compiled facet lists.
constexpr size_t kMaxCommentLine = 511;
constexpr size_t kHelpBlockSize = 16384;
constexpr size_t kShortenAbove = 50;
constexpr int kLastBlankIndex = 47;

bool isRegularFile(const char* path, off_t* size = nullptr) {
  struct stat status;
  if (::stat(path, &status) != 0 || !S_ISREG(status.st_mode)) return false;
  if (size != nullptr) *size = status.st_size;
  return true;
}

// One feature line; false when it does not parse.
bool parseFeatureLine(const std::string& line, FeatureListEntry& entry) {
  std::istringstream in(line);
  std::string vectorFile;
  std::string type;
  if (!(in >> entry.id >> entry.button >> vectorFile >> type)) return false;
  in >> std::ws;
  std::string rest;
  std::getline(in, rest);
  // The "#" is required even without an icon name. "Main colours # c.png" gives the description
  // "Main colours " with its trailing blank, and the icon "c.png" without its leading one.
  const size_t hash = rest.find('#');
  if (hash == std::string::npos) return false;
  std::string icons = rest.substr(hash + 1);
  const size_t iconStart = icons.find_first_not_of(" \t\v\f");
  icons = iconStart == std::string::npos ? std::string() : icons.substr(iconStart);
  copyBounded(entry.vectorFile, sizeof entry.vectorFile, vectorFile.c_str());
  copyBounded(entry.type, sizeof entry.type, type.c_str());
  copyBounded(entry.description, sizeof entry.description, rest.substr(0, hash).c_str());
  copyBounded(entry.icons, sizeof entry.icons, icons.c_str());
  return true;
}

void addLabelScores(const char* path, std::map<std::string, float>& scores) {
  if (!isRegularFile(path)) return;
  LabelTable table;
  table.loadText(path);
  const LabelTuple* tuples = table.data();
  if (tuples == nullptr) return;
  for (int i = 0; i < table.length(); ++i) scores[tuples[i].label()] = tuples[i].score;
}

}  // namespace

int readFeatureList(std::istream& in, FeatureList& list) {
  list.count = 0;
  list.entries.clear();
  std::string line;
  // The limit is tested first, so a full list takes no more from the stream. Skipping white space
  // passes over blank lines and leaves at least one character in the line, which makes line[0]
  // valid below.
  while (list.count < FeatureList::kMaxEntries && (in >> std::ws) && std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line[0] == '#') {
      if (line.size() > kMaxCommentLine) break;
      continue;
    }
    FeatureListEntry& entry = list.entries.emplace_back();
    if (!parseFeatureLine(line, entry)) {
      // The entry was added before parsing and may be half filled; dropping it keeps count equal
      // to the number of entries.
      list.entries.pop_back();
      break;
    }
    ++list.count;
  }
  return list.count;
}

int readFeatureList(FeatureList& list) {
  // Emptied here too, so that a file that does not open leaves no entries from an earlier reading.
  list.count = 0;
  list.entries.clear();
  std::ifstream in("db/featurelist.txt", std::ios::binary);
  if (!in.is_open()) return 0;
  return readFeatureList(in, list);
}

FeatureListEntry& selectedFeature(FeatureList& list) {
  static FeatureListEntry none;
  const int count = std::min(list.count, static_cast<int>(list.entries.size()));
  if (count <= 0) {
    // Reset on each use, because the caller gets a modifiable reference and may have written to
    // the shared entry.
    none = FeatureListEntry();
    return none;
  }
  for (int i = 0; i < count; ++i) {
    if (list.entries[i].id == requestParams.CBQ) return list.entries[i];
  }
  return list.entries[0];
}

void loadKnownWords() {
  addLabelScores("db/labels/wordlist.tdb", knownWordScores);
  addLabelScores("db/labels/suggestlist.tdb", knownLabelScores);
}

void showHelpFile(FILE* out) {
  static constexpr const char* kHelpFile = "../docs/help.html";
  off_t size = 0;
  if (!isRegularFile(kHelpFile, &size) || size <= 0) return;
  FILE* in = std::fopen(kHelpFile, "rb");
  if (in == nullptr) return;
  char block[kHelpBlockSize];
  size_t n = 0;
  while ((n = std::fread(block, 1, sizeof block, in)) > 0) std::fwrite(block, 1, n, out);
  std::fclose(in);
}

void shortenText(char* text) {
  if (text == nullptr || std::strlen(text) <= kShortenAbove) return;
  for (int i = kLastBlankIndex; i >= 1; --i) {
    if (text[i] == ' ') {
      // The four bytes include the end mark. At index 47 they reach index 50, still inside a text
      // of at least 51 characters. Without a blank in the range the text keeps its full length.
      std::memcpy(text + i, "...", 4);
      return;
    }
  }
}

int maxInt(int a, int b) { return a > b ? a : b; }
int minInt(int a, int b) { return a < b ? a : b; }

// With a = 10, b = 20 and t = 0.25 the value is 17.5 and the result 17; t = 1 gives a. The float
// arithmetic may round integers beyond 2^24.
int interpolateInt(int a, float t, int b) {
  const double value = static_cast<float>(b) + t * (static_cast<float>(a) - static_cast<float>(b));
  // Outside the int range (or not a number) the conversion has no meaning.
  if (!(value > static_cast<double>(INT_MIN) - 1.0)) return INT_MIN;
  // Not-a-number has already returned INT_MIN, since the negated test above holds for it.
  if (!(value < static_cast<double>(INT_MAX) + 1.0)) return INT_MAX;
  return static_cast<int>(value);
}

}  // namespace orlix

/*
 * Builds, reads and writes a table whose entries point by index into a dictionary of labels, which
 * is itself a table held in the same object. The readers take the header, then the dictionary,
 * then the entries, and fall back to length 0 when the dictionary's header is not valid. The
 * binary and text readers share one entry loop, readEntries, and give it the header's count as a
 * target and the input's remaining size as a bound. That loop sets the final length from the
 * entries that really arrived, so the header's count is only a claim until then.
 */
#include "tables/index_table.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iostream>
#include <limits>
#include <locale>
#include <new>
#include <sstream>
#include <string>
#include <unordered_map>

#include "platform/byte_coding.h"
#include "tables/html_escape.h"
#include "tables/id_table_internal.h"
#include "tables/string_utils.h"

namespace orlix {
namespace {

// The score word of the text form is read into a work area of 256 characters.
constexpr size_t kScoreWordMax = 255;
// The rest of an entry line that is skipped after the score.
constexpr std::streamsize kLineSkip = 65536;
// Entries allocated up front when the input's size is unknown.
constexpr int64_t kGrowthChunk = 4096;

// Only the text is folded, so the pattern must already be in upper case; a lower-case letter in it
// would never match.
bool containsIgnoringCaseAscii(const std::string& text, const char* pattern) {
  const size_t n = std::strlen(pattern);
  for (size_t i = 0; i + n <= text.size(); ++i) {
    size_t k = 0;
    while (k < n) {
      char c = text[i + k];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (c != pattern[k]) break;
      ++k;
    }
    if (k == n) return true;
  }
  return false;
}

// A score word: NaN and infinity forms (the "1.#QNAN0" and "1.#INF" of other
// writers, and "nan", "inf") read as -bound; any other word as the decimal
// number it begins with (0 when none), kept within [-bound, bound].
float scoreOfWord(const std::string& word) {
  const float bound = IndexTuple::kScoreBound;
  // The forms are looked for anywhere in the word, because other writers put digits around them:
  // "1.#INF" matches at its fourth character.
  if (containsIgnoringCaseAscii(word, "NAN") || containsIgnoringCaseAscii(word, "INF") ||
      containsIgnoringCaseAscii(word, "#IND")) {
    return -bound;
  }
  const char* p = word.c_str();
  const char* end = p + word.size();
  bool negative = false;
  // std::from_chars does not accept a leading plus, so the sign is taken off here and put back
  // after the parse.
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  double value = 0.0;
  if (std::from_chars(p, end, value).ec != std::errc()) value = 0.0;
  if (negative) value = -value;
  if (!(value == value)) return -bound;
  // Clamping happens in double, before the narrowing, so the cast never sees a value beyond the
  // bound: "-2e8" becomes -1e8.
  return static_cast<float>(std::clamp(value, -static_cast<double>(bound), static_cast<double>(bound)));
}

}  // namespace

// ---- IndexTuple ------------------------------------------------------------------

IndexTuple::~IndexTuple() = default;

// A tuple of another class passes on its id alone; the cast decides whether there is a label index
// and a score to copy.
void IndexTuple::assign(const IdTuple* other) {
  if (other == nullptr) return;
  if (other != this) id = other->id;
  if (const auto* e = dynamic_cast<const IndexTuple*>(other)) {
    labelIndex = e->labelIndex;
    score = e->score;
  }
}

std::istream& IndexTuple::readText(std::istream& in) {
  if (!in) return in;
  IdTuple::readText(in);
  in >> labelIndex;
  std::string word;
  if (in >> word) {
    // The extraction has already consumed the whole word, so the cut drops the excess characters
    // instead of leaving them for the next read.
    if (word.size() > kScoreWordMax) word.resize(kScoreWordMax);
    score = scoreOfWord(word);
    // Further columns on the line would otherwise be taken for the next entry's id.
    in.ignore(kLineSkip, '\n');
  }
  return in;
}

std::ostream& IndexTuple::writeText(std::ostream& out) const {
  if (!out) return out;
  // This call must come first: it also sets the fixed notation with six decimals in which the
  // score is then printed.
  IdTuple::writeText(out);
  return out << ' ' << labelIndex << ' ' << score;
}

int IndexTuple::writeBinary(std::FILE* file) const {
  if (file == nullptr) return 0;
  unsigned char record[kRecordSize];
  encodeInt32(record, id);
  encodeInt32(record + 4, labelIndex);
  encodeFloat(record + 8, score);
  return writeRecordBytes(file, record, kRecordSize) ? 3 : 0;
}

int IndexTuple::readBinary(std::FILE* file) {
  if (file == nullptr) return 0;
  unsigned char record[kRecordSize];
  const size_t got = readRecordBytes(file, record, kRecordSize);  // zero-fills the rest
  // Returns before any field is touched, so a tuple keeps its values when not even the id arrived.
  if (got < 4) return 0;
  id = decodeInt32(record);
  labelIndex = decodeInt32(record + 4);
  score = decodeFloat(record + 8);
  // Counts whole fields only: 10 bytes give 2, the id and the label index. The result is still
  // nonzero, so a table read keeps such a cut record.
  return got >= 12 ? 3 : (got >= 8 ? 2 : 1);
}

// ---- IndexTable: construction ---------------------------------------------------------

IndexTable::IndexTable() { header.setName(typeName()); }

IndexTable::IndexTable(const char* path, int withData, int format) {
  // In a constructor the virtual typeName resolves to this class, so a derived class would also
  // start with the name "IndexTable".
  header.setName(typeName());
  load(path, withData, format);
}

IndexTable::IndexTable(const LabelTable& source) {
  header.setName(typeName());
  header.secondCount = source.header.secondCount + 1;
  labels = LabelTable::labelHistogram(source, -1.0f, false);
  // The ids become the entries' label indexes, so they must be final before the maps below copy
  // them.
  labels.renumberIds(0);
  const int n = source.length();
  if (n <= 0 || resize(n, 0) != n) return;
  // The last dictionary entry of each exact label text: when the source is
  // not sorted by label, a label of several runs takes its last run's index.
  // A run keeps the spelling of its first label: a label that differs from
  // it only in case takes the last entry of its case-folded text, so that
  // every source entry keeps its id.
  try {
    const auto folded = [](const char* text) {
      std::string key = text;
      lowerCaseText(key.data());
      return key;
    };
    std::unordered_map<std::string, int> indexOfLabel, indexOfFolded;
    for (int d = 0; d < labels.length(); ++d) {
      // Assignment overwrites an earlier index, which makes the last entry win: for the dictionary
      // cat, dog, cat with ids 0, 1, 2, "cat" maps to 2.
      indexOfLabel[labels.tupleAt(d)->text] = labels.idAt(d);
      indexOfFolded[folded(labels.tupleAt(d)->text)] = labels.idAt(d);
    }
    for (int j = 0; j < n; ++j) {
      const LabelTuple* s = source.tupleAt(j);
      auto it = indexOfLabel.find(s->text);
      // The exact spelling goes first, so a label with an entry of its own is not moved to one
      // that differs in case. "cat" falls through to the folded map only when the dictionary holds
      // no "cat" but, say, "Cat".
      if (it != indexOfLabel.end()) {
        *tupleAt(j) = IndexTuple(s->id, it->second, s->score);
      } else if ((it = indexOfFolded.find(folded(s->text))) != indexOfFolded.end()) {
        *tupleAt(j) = IndexTuple(s->id, it->second, s->score);
      }
    }
  } catch (const std::bad_alloc&) {
    std::cerr << "Unable to allocate " << n << " tuples" << std::endl;
    // Entries and dictionary are dropped together, so no half-filled table remains.
    clear();
    labels.clear();
  }
}

IndexTable::~IndexTable() = default;

// ---- Entries ------------------------------------------------------------------------------

void IndexTable::setAllScores(float score) {
  for (int i = 0; i < length(); ++i) tupleAt(i)->score = score;
}

void IndexTable::setScoreAt(int index, float score) {
  if (IndexTuple* e = tupleAt(index)) e->score = score;
}

// The index is stored without a look at the dictionary; the caller keeps the two in step.
void IndexTable::setLabelIndexAt(int index, int labelIndex) {
  if (IndexTuple* e = tupleAt(index)) e->labelIndex = labelIndex;
}

void IndexTable::setEntry(int index, int id, int labelIndex, float score) {
  if (IndexTuple* e = tupleAt(index)) *e = IndexTuple(id, labelIndex, score);
}

// During the loop header.length is the number of allocated slots and n the number of entries read;
// they agree again only at the end. With a target of 10000 and an unknown bound the slots go from
// 4096 to 8192 to 10000.
int IndexTable::readEntries(int target, int64_t bound, const std::function<bool(IndexTuple&)>& readOne) {
  if (target <= 0) {
    clear();
    return 0;
  }
  const int64_t initial = std::min<int64_t>(target, bound >= 0 ? bound : kGrowthChunk);
  if (initial <= 0) {
    clear();
    return 0;
  }
  if (resize(static_cast<int>(initial), 0) != initial) return 0;
  int n = 0;
  for (;;) {
    if (n < header.length) {
      IndexTuple* e = tupleAt(n);
      *e = IndexTuple();
      if (!readOne(*e)) break;
      ++n;
      continue;
    }
    if (n >= target) break;
    // Full: the array grows only once another entry has arrived.
    IndexTuple next;
    // Reading into a local tuple first means that an input ending exactly at the allocated size
    // causes no further allocation.
    if (!readOne(next)) break;
    // The doubling is done in 64 bits so that it cannot overflow an int. As n is at least 1 and
    // below target here, the new size is always larger than n.
    const int grown = static_cast<int>(std::min<int64_t>(target, 2 * static_cast<int64_t>(n)));
    // The loop relies on the n entries already read surviving this resize, unlike the first one,
    // which starts the array.
    if (resize(grown, 1) != grown) return 0;
    *tupleAt(n++) = next;
  }
  // Cuts off the unused slots, including the one a failed read may have written to.
  header.length = n;
  return n;
}

// ---- Binary forms ---------------------------------------------------------------------------

int IndexTable::writeBinaryWithLabels(std::FILE* file, int withData) const {
  if (file == nullptr) {
    std::cerr << "Invalid file pointer specified." << std::endl;
    return 0;
  }
  if (writeHeaderBinary(file) == 0) return 0;
  if (withData == 0) return 1;
  // The dictionary's items are only tested for failure, not counted: 5 entries written in full
  // give 1 + 5 * 3 = 16.
  if (labels.writeBinary(file, 1, 0) == 0) return 0;
  int items = 1;
  const int n = length();
  for (int i = 0; i < n; ++i) items += tupleAt(i)->writeBinary(file);
  return items;
}

int IndexTable::writeBinary(std::FILE* file, int withData, int) const {
  return writeBinaryWithLabels(file, withData);
}

int IndexTable::readBinary(std::FILE* file) {
  // The old state goes first, so that a failed read does not leave the previous table's entries or
  // labels on show.
  header.length = 0;
  header.setName("");
  labels.clear();
  if (file == nullptr) {
    std::cerr << "Invalid file pointer specified." << std::endl;
    return 0;
  }
  if (readHeaderBinary(file) == 0) return 0;
  const int total = header.length;
  labels.readBinary(file);
  // The header's mark decides here, not the item count of the read, so a dictionary without
  // entries can still be valid.
  if (!labels.header.hasValidMagic()) {
    header.length = 0;
    return 0;
  }
  // Measured after the dictionary, so that only entry records count: 120 bytes left hold 10
  // records of 12 bytes, however large the header's count is.
  const int64_t left = table_files::remainingBytes(file);
  const int64_t bound = left < 0 ? -1 : table_files::tuplesThatFit(left, IndexTuple::kRecordSize);
  return readEntries(total, bound, [file](IndexTuple& e) { return e.readBinary(file) != 0; });
}

int IndexTable::readBinaryRange(std::FILE* file, int first, int count) {
  if (first == 0 && count == -1) return readBinary(file);
  labels.clear();
  // The order matters: header.length is this file's count only after readHeaderBinary has run.
  if (first < 0 || file == nullptr || readHeaderBinary(file) == 0 || first >= header.length) {
    header.length = 0;
    return 0;
  }
  const int total = header.length;
  if (count < 0 || count > total) count = total;
  // With 10 entries, first 7 and count -1, the count becomes 10 above and 3 here.
  count = std::min(count, total - first);
  labels.readBinary(file);
  if (!labels.header.hasValidMagic()) {
    header.length = 0;
    return 0;
  }
  IndexTuple skipped;
  for (int i = 0; i < first; ++i) {
    // A file that ends among the skipped entries has nothing of the range, so the table is left
    // empty.
    if (skipped.readBinary(file) == 0) {
      header.length = 0;
      return 0;
    }
  }
  const int64_t left = table_files::remainingBytes(file);
  const int64_t bound = left < 0 ? -1 : table_files::tuplesThatFit(left, IndexTuple::kRecordSize);
  return readEntries(count, bound, [file](IndexTuple& e) { return e.readBinary(file) != 0; });
}

int IndexTable::writeBinaryRange(std::FILE* file, int first, int count) const {
  if (first == 0 && count == -1) return writeBinaryWithLabels(file, 1);
  return 1;
}

// ---- Text forms ---------------------------------------------------------------------------------

std::istream& IndexTable::readText(std::istream& in) {
  labels.clear();
  readHeaderText(in);
  if (!header.hasValidMagic()) {
    header.length = 0;
    return in;
  }
  const int total = header.length;
  in >> std::ws;  // the line end after the header's counts
  labels.readText(in);
  if (!labels.header.hasValidMagic()) {
    header.length = 0;
    return in;
  }
  // The extra 1 in the bound covers an input that does not end in a separator: 3 characters such
  // as "1 2" can hold two words.
  const int64_t left = table_files::remainingBytes(in);
  // Every entry takes at least one character and a separator.
  const int64_t bound = left < 0 ? -1 : table_files::tuplesThatFit(left + 1, 2);
  // When the input ends before the target, the entries read so far are kept and the caller gets
  // the stream back in its failed state.
  readEntries(total, bound, [&in](IndexTuple& e) {
    e.readText(in);
    return !in.fail();
  });
  return in;
}

std::ostream& IndexTable::writeText(std::ostream& out) const {
  writeHeaderText(out);
  // An empty table ends after its header here, whereas the binary form writes the dictionary even
  // without entries.
  if (tupleAt(0) == nullptr) return out;
  labels.writeText(out);
  const int n = length();
  for (int i = 0; i < n; ++i) {
    tupleAt(i)->writeText(out);
    out << '\n' << std::flush;
  }
  return out;
}

std::istream& IndexTable::readTextRange(std::istream& in, int first, int count) {
  if (first == 0 && count == -1) return readText(in);
  return in;
}

std::ostream& IndexTable::writeTextRange(std::ostream& out, int first, int count) const {
  if (first == 0 && count == -1) return writeText(out);
  return out;
}

std::ostream& IndexTable::writeHtml(std::ostream& out) const {
  std::ostringstream text;
  // Keeps the global locale's digit grouping and decimal sign out of the numbers.
  text.imbue(std::locale::classic());
  if (tupleAt(0) == nullptr) {
    // The method is const, so the zero length is set on a copy of the header.
    TableHeader h = header;
    h.length = 0;
    TableHeader::writeText(text, h);
    return out << htmlEscape(text.str()) << std::flush;
  }
  writeHeaderText(text);
  out << htmlEscape(text.str()) << "<br>\n" << std::flush;
  labels.writeHtml(out);
  out << "<br>\n" << std::flush;
  const int n = length();
  for (int i = 0; i < n; ++i) {
    // Empties the buffer; otherwise each line would repeat those before it.
    text.str("");
    tupleAt(i)->writeText(text);
    out << htmlEscape(text.str()) << "<br>\n" << std::flush;
  }
  return out;
}

// ---- Unsupported record access ---------------------------------------------------------------

int IndexTable::readRecordById(std::FILE*, IdTuple*, int) { return 0; }
int IndexTable::readRecordAt(std::FILE*, IdTuple*, int) { return 0; }
int IndexTable::loadRandomRecords(int, int, const char*) { return 0; }
// Neither file is touched, and idOffset keeps the caller's value.
int IndexTable::appendBinary(std::FILE*, std::FILE*, int&) { return 0; }
int IndexTable::appendText(std::istream&, std::iostream&, int&) { return 0; }
void IndexTable::convertBinaryToText(std::FILE*, std::ostream&) {}
void IndexTable::convertTextToBinary(std::istream&, std::FILE*) {}

}  // namespace orlix

/*
 * Holds the rows of a category tree, each a name with a short value text, and builds such tables
 * from path lists and the model folder. The value is text that serves as a count, a row number or
 * the parent mark "-1", so sorting by number parses it anew. The folder builder expands each path
 * into its folders, sorts them and has runsWithCounts turn equal neighbours into one row each.
 * Running out of memory while listing models or building folders yields an empty table and a
 * message on cerr.
 */
#include "tables/taxonomy_table.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <iostream>
#include <new>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/byte_coding.h"
#include "platform/utf8_text.h"
#include "tables/file_utils.h"
#include "tables/item_path.h"
#include "tables/string_utils.h"

namespace orlix {
namespace {

// The folder "Classifiers" holds the model files ("*.bmf") at most this deep.
constexpr const char* kModelFolder = "Classifiers";
constexpr const char* kModelSuffix = "bmf";
constexpr int kModelFolderDepth = 20;
constexpr int kMaxModelFiles = 9999999;

// The integer a value text begins with (atoi rules); 0 when it has none.
long long leadingNumber(const char* text) {
  const char* p = text;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f') ++p;
  bool negative = false;
  // Reads a single sign only: "-3x" gives -3, while "--3" gives 0.
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  long long value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    // The limit leaves room for one more digit, so value can't overflow; once it is reached,
    // further digits are skipped and the number keeps its leading ones.
    if (value < (LLONG_MAX - 9) / 10) value = value * 10 + (*p - '0');
  }
  return negative ? -value : value;
}

std::string countText(long long n) { return std::to_string(n); }

}  // namespace

// ---- TaxonomyTuple ------------------------------------------------------------

TaxonomyTuple::TaxonomyTuple(int32_t tupleId, const char* name, const char* valueText)
    : StringTuple<768>(tupleId, name) {
  setCountText(valueText);
}

TaxonomyTuple::~TaxonomyTuple() = default;

void TaxonomyTuple::setCountText(const char* valueText) {
  copyBounded(static_cast<int>(sizeof value), value, valueText, true);
}

void TaxonomyTuple::assign(const IdTuple* other) {
  if (other == nullptr || other == this) return;
  if (const auto* node = dynamic_cast<const TaxonomyTuple*>(other)) {
    *this = *node;
  } else {
    // Another tuple class has no value text to give, so this row's value stays as it was.
    StringTuple<768>::assign(other);
  }
}

std::istream& TaxonomyTuple::readText(std::istream& in) {
  if (!in) return in;
  StringTuple<768>::readText(in);
  char field[kValueSize];
  readBoundedTextField(in, field, kValueSize, true);
  // The field goes through a local buffer, so a failed read leaves the old value in place.
  if (in) std::memcpy(value, field, sizeof value);
  return in;
}

std::ostream& TaxonomyTuple::writeText(std::ostream& out) const {
  if (!out) return out;
  StringTuple<768>::writeText(out);
  out << ' ';
  writeTextField(out, value);
  return out << ' ';
}

int TaxonomyTuple::writeBinary(std::FILE* file) const {
  if (file == nullptr) return 0;
  unsigned char record[kRecordSize];
  encodeStringRecord(record);
  encodeText(record + StringTuple<768>::kRecordSize, value, kValueSize);
  // The 3 stands for the id, name and value fields, matching what readBinary returns for a whole
  // record.
  return writeRecordBytes(file, record, kRecordSize) ? 3 : 0;
}

int TaxonomyTuple::readBinary(std::FILE* file) {
  if (file == nullptr) return 0;
  unsigned char record[kRecordSize];
  const size_t got = readRecordBytes(file, record, kRecordSize);  // zero-fills the rest
  // With less than a whole id the tuple is left untouched. A longer but cut record is still
  // decoded, its missing bytes as zeros, and the result tells how far it got: 1 for the id, 2 with
  // the whole name, 3 with the value.
  if (got < static_cast<size_t>(IdTuple::kRecordSize)) return 0;
  decodeStringRecord(record);
  decodeText(value, record + StringTuple<768>::kRecordSize, kValueSize);
  if (got == static_cast<size_t>(kRecordSize)) return 3;
  return got >= static_cast<size_t>(StringTuple<768>::kRecordSize) ? 2 : 1;
}

// ---- TaxonomyTable ------------------------------------------------------------

TaxonomyTable::TaxonomyTable() { header.setName(typeName()); }

TaxonomyTable::TaxonomyTable(int n) {
  header.setName(typeName());
  if (n > 0) {
    resize(n, 0);
  } else {
    header.length = 0;
  }
}

TaxonomyTable::TaxonomyTable(const char* path, int withData, int format) {
  header.setName(typeName());
  load(path, withData, format);
}

TaxonomyTable::TaxonomyTable(const IdTable& other) {
  header.setName(typeName());
  IdTable::operator=(other);
}

TaxonomyTable::~TaxonomyTable() = default;

TaxonomyTable TaxonomyTable::fromModelDirectory() {
  TaxonomyTable table;
  try {
    std::ostringstream listing;
    const int listed = listFolderFiles(kModelFolder, kModelSuffix, listing, 0, kModelFolderDepth);
    const int n = std::min(listed, kMaxModelFiles);
    // Rows are filled by index below, so a table that could not get all n of them is returned
    // empty.
    if (n <= 0 || table.resize(n, 0) != n) {
      table.header.length = 0;
      return table;
    }
    std::istringstream lines(listing.str());
    std::string line;
    int i = 0;
    while (i < n && std::getline(lines, line)) {
      const size_t hash = line.find('#');
      // Only the part of a listing line before '#' is the model's name.
      if (hash != std::string::npos) line.erase(hash);
      TaxonomyTuple* t = table.tupleAt(i);
      t->id = i;
      t->setString(line.c_str());
      // The value here is the row number, not a count.
      t->setCountText(countText(i).c_str());
      ++i;
    }
    // The listing may hold fewer lines than n; the length then shrinks to the rows filled.
    table.header.length = i;
  } catch (const std::bad_alloc&) {
    std::cerr << "Unable to allocate the list of " << kModelFolder << std::endl;
    table.clear();
  }
  return table;
}

void TaxonomyTable::sortByName() { sortByString(false); }

void TaxonomyTable::sortByValueText(bool descending) {
  sortTuples([descending](const TaxonomyTuple& a, const TaxonomyTuple& b) {
    // Compares as text, so "10" comes before "9"; sortByValueNumber puts 9 first.
    const int c = compareTextIgnoringCase(a.value, b.value);
    return descending ? c > 0 : c < 0;
  });
}

void TaxonomyTable::sortByValueNumber(bool descending) {
  sortTuples([descending](const TaxonomyTuple& a, const TaxonomyTuple& b) {
    const long long x = leadingNumber(a.value), y = leadingNumber(b.value);
    return descending ? x > y : x < y;
  });
}

void TaxonomyTable::markParents(TaxonomyTable& table) {
  const int n = table.length();
  if (n <= 0) return;
  table.sortByName();
  for (int i = 0; i < n; ++i) {
    TaxonomyTuple* t = table.tupleAt(i);
    const TaxonomyTuple* next = i + 1 < n ? table.tupleAt(i + 1) : nullptr;
    const size_t len = std::strlen(t->text);
    // Sorting puts a folder ahead of what lies in it, so only the next row is looked at: of "a",
    // "a/b" and "c", just "a" gets "-1". The table stays sorted by name, and the marks replace the
    // counts held before.
    if (len == 0 || (next != nullptr && std::strncmp(next->text, t->text, len) == 0)) t->setCountText("-1");
  }
}

void TaxonomyTable::removeDisabled(TaxonomyTable& table) {
  if (table.length() <= 0) return;
  table.keepIf([&table](int i) { return table.idAt(i) != kDisabledId; });
}

// ---- Building taxonomies ------------------------------------------------------------

namespace {

// The runs of texts equal but for case among n sorted ones (textAt(i) the
// i-th), each once with its length as the count text: sized to the runs,
// not to the texts, as an entry is large.
template <class TextAt>
TaxonomyTable runsWithCounts(int n, const TextAt& textAt) {
  TaxonomyTable result;
  int runs = 0;
  for (int i = 0; i < n; ++i) {
    // The first pass only counts the runs, so that the table can be sized before the second one
    // fills it.
    if (i == 0 || compareTextIgnoringCase(textAt(i), textAt(i - 1)) != 0) ++runs;
  }
  if (runs <= 0 || result.resize(runs, 0) != runs) {
    result.header.length = 0;
    return result;
  }
  int run = 0;
  int runStart = 0;
  // The loop goes one step past the last text to close the final run: "A", "a", "b" give "A" with
  // 2 at i = 2 and "b" with 1 at i = 3. A run takes the spelling of its first text.
  for (int i = 1; i <= n; ++i) {
    if (i < n && compareTextIgnoringCase(textAt(i), textAt(runStart)) == 0) continue;
    TaxonomyTuple* t = result.tupleAt(run);
    t->id = run;
    t->setString(textAt(runStart));
    t->setCountText(countText(i - runStart).c_str());
    ++run;
    runStart = i;
  }
  result.header.length = run;
  return result;
}

}  // namespace

// Only neighbours are compared, so the input must be sorted ignoring case; equal texts lying apart
// would each get a row of their own.
TaxonomyTable distinctWithCounts(const StringTableBase& sorted) {
  return runsWithCounts(sorted.length(), [&sorted](int i) { return sorted.stringAt(i); });
}

namespace {

// The folder part of a path, trailing slashes dropped; empty for none.
std::string slashFolderOf(const std::string& path) {
  // For "a/b//c" the cut falls at the last slash and then moves back over the doubled one, giving
  // "a/b"; "/x" gives an empty text.
  size_t end = lastSeparator(path);
  if (end == std::string::npos) return {};
  while (end > 0 && isItemPathSeparator(path[end - 1])) --end;
  return path.substr(0, end);
}

TaxonomyTable buildFolderTaxonomy(const StringTableBase& paths, bool collapseChains, bool pathsAreFolders) {
  const int n = paths.length();
  // The folder of path p (p itself when pathsAreFolders), then each parent.
  auto forEachFolder = [&paths, pathsAreFolders](int p, auto&& visit) {
    std::string folder = paths.stringAt(p);
    if (!pathsAreFolders) {
      // Drops a drive prefix, so "C:/pics/a.jpg" counts under "pics". The min covers a path of
      // just two characters.
      if (folder.size() >= 2 && folder[1] == ':') folder.erase(0, std::min<size_t>(3, folder.size()));
      folder = slashFolderOf(folder);
    } else {
      std::replace(folder.begin(), folder.end(), '\\', '/');
    }
    // "a/b/c.jpg" visits "a/b" and then "a", so a path adds one to the count of each folder above
    // it.
    while (!folder.empty()) {
      visit(folder);
      std::string parent = slashFolderOf(folder);
      if (parent.size() >= folder.size()) break;  // a root such as "/" has no parent
      folder = std::move(parent);
    }
  };
  // The folders as the name field keeps them, sorted as sortByString sorts
  // the tuples of a table holding them (the same std::sort and comparison,
  // so that of folders equal but for case the same one comes first), then
  // made into runs as distinctWithCounts makes them. Texts instead of
  // entries: an entry is large, and a table of one per folder of every path
  // costs many times the few runs it yields.
  std::vector<std::string> folders;
  for (int p = 0; p < n; ++p) {
    forEachFolder(p, [&folders](const std::string& folder) {
      // Texts are cut before sorting, so folders that differ only beyond the name field's size
      // fall into one run instead of giving two rows with the same name.
      const std::string_view whole(folder.data(), std::min(folder.find('\0'), folder.size()));
      folders.emplace_back(cutToByteBudget(whole, TaxonomyTuple::kNameSize - 1));
    });
  }
  // runsWithCounts counts in int and its index ends at n + 1, which must still fit.
  if (folders.size() + 1 > static_cast<size_t>(INT_MAX)) return TaxonomyTable();
  std::sort(folders.begin(), folders.end(), [](const std::string& a, const std::string& b) {
    return compareTextIgnoringCase(a.c_str(), b.c_str()) < 0;
  });
  TaxonomyTable result =
      runsWithCounts(static_cast<int>(folders.size()), [&folders](int i) { return folders[static_cast<size_t>(i)].c_str(); });
  if (collapseChains) {
    const int m = result.length();
    int kept = 0;
    for (int i = 0; i < m; ++i) {
      const TaxonomyTuple* t = result.tupleAt(i);
      const TaxonomyTuple* next = i + 1 < m ? result.tupleAt(i + 1) : nullptr;
      // An equal count in the next row, whose text contains this one, means that this folder adds
      // no items of its own. So "a" 3, "a/b" 3, "a/b/c" 2 keeps "a/b" and "a/b/c", while "a" is
      // dropped.
      if (next != nullptr && std::strcmp(t->value, next->value) == 0 && std::strstr(next->text, t->text) != nullptr) {
        continue;
      }
      // Rows move down in place; kept is at most i, so no row still to be read is overwritten.
      if (kept != i) result.copyTuple(i, kept);
      ++kept;
    }
    if (m > 0) result.header.length = kept;
  }
  return result;
}

}  // namespace

TaxonomyTable folderTaxonomy(const StringTableBase& paths, bool collapseChains, bool pathsAreFolders) {
  try {
    return buildFolderTaxonomy(paths, collapseChains, pathsAreFolders);
  } catch (const std::bad_alloc&) {
    std::cerr << "Unable to allocate the folder taxonomy of " << paths.length() << " paths" << std::endl;
    return TaxonomyTable();
  }
}

}  // namespace orlix
